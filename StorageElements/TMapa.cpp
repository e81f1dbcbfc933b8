/*
 * Resolves the image file a map names: web addresses and "top50" files pass through unchanged,
 * while other names are looked up as given or moved to the map's own folder.
 */
#include "TMapa.h"

#include "TFitxUtils.h"

TChartBase::TChartBase(TElementoGPS* Pare)
    : TElementoGPS(OBJETO_GPS_MAPA2D, Pare), trovat_ok(false), mapid(0), map_reg_status(0) {}

TChartBase::~TChartBase() {}

TMapa::TMapa(TElementoGPS* Pare) : TChartBase(Pare) {}

bool TMapa::Obten_Path_Dib(TStringNomFitx& nom_bmp_2) {
  if (nom_bmp.str.is_null()) return false;
  if (nom_bmp.str.StartsWith("http://", 1) || nom_bmp.str.StartsWith("ecwp://", 1) || nom_bmp.es_extension("top50")) {
    nom_bmp_2 = nom_bmp;
  } else {
    nom_bmp_2 = Pon_Path_Archivo_Mapa(nom_bmp);
  }
  return true;
}

TStringNomFitx TMapa::Pon_Path_Archivo_Mapa(const TStringNomFitx& nom_algo) {
  if (nom_algo.Path_Absoluto() && TFitxUtils::Verifica_Existencia_Archivo(nom_algo, 0)) return nom_algo;
  TStringNomFitx res;
  if (nom_algo.Path_Absoluto()) {
    // A missing absolute file keeps only its name and extension: "D:/old/a.bmp" becomes "a.bmp"
    // beside the map.
    res.str = nom_algo.nom_fitx_ext();
  } else {
    res = nom_algo;
  }
  res.Set_Path_del_Fitx(nom);
  return res;
}
