#pragma once
// Map-chart nodes of the element model. Part of the model; this program never
// creates one.
#include <cstdint>

#include "TElementoGPS.h"
#include "TStringNomFitx.h"
#include "TTemps.h"

class TChartBase : public TElementoGPS {
 public:
  TStringNomFitx nom_bmp;
  TTempsUTC hora_archivo;
  bool trovat_ok;
  int32_t mapid;
  int32_t map_reg_status;

  explicit TChartBase(TElementoGPS* Pare);
  ~TChartBase() override;
};

class TMapa : public TChartBase {
 public:
  explicit TMapa(TElementoGPS* Pare);

  // The image file of the map: false when the map names none.
  bool Obten_Path_Dib(TStringNomFitx& nom_bmp_2);
  // A file the map names, placed in the map's own folder unless it is an absolute
  // path that exists.
  TStringNomFitx Pon_Path_Archivo_Mapa(const TStringNomFitx& nom_algo);
};
