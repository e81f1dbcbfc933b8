#pragma once
// The map index: a node of the element tree that a data hub and every device keep.
// It never lists a map in this program; its child list is always empty.
#include "DString.h"
#include "TCriticalSectionVXR.h"
#include "TElementoGPS.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TMonitorProc;

class TIndiceMapas : public TElementoGPS {
 public:
  TCriticalSectionVXR crit;
  bool remote_scanned;
  DString dirs_maps_remoto;
  DString idmachine_remote;
  DString cid_remote;
  bool open_maps;
  TStringNomFitx nom_indice;
  bool hay_mapas_onroad;
  bool indexmap_dat_ok;
  bool leyendo_mapas;
  bool leyendo_en_modo_tree;
  bool leido_en_modo_tree;

  explicit TIndiceMapas(TElementoGPS* _padre);
  ~TIndiceMapas() override;

  using TElementoGPS::TieneHijos;

  void Nom__Elemento(DString& nome) override;
  bool GetIconEx(TParamsGetIcon& par) override;
  bool Busca_Elemento_GPS(const TElementoGPS& Objeto) override;
  void Vacia() override;
  void Cambia_Datums_Todo(int datum1, int datum2) override;
  int ObtenHijos_Adv(VectorP<TElementoGPS>& vec, TObtenHijosParams* params) override;
  bool Saca_Hijo(TElementoGPS& hijo) override;
  // Slots 68-69.
  virtual bool CanDoObtenHijos_Adv_Delayed();
  virtual int TieneHijos(TObtenHijosParams* params);

  void Crea_Indice(TMonitorProc* monitor, bool escanear, const char* params);
  int ObtenHijos_Adv_Lineal(VectorP<TElementoGPS>& vec);
  bool RemoteScanned();
};
