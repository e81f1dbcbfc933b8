/*
 * Implements a map index node that lists no maps but still tracks whether its remote folder was
 * scanned. ObtenHijos_Adv calls Crea_Indice when a remote folder is set and not yet scanned, marks
 * it scanned, then asks ObtenHijos_Adv_Lineal for the children; Vacia clears the mark, so the next
 * listing scans again. These methods hold crit while they call one another, so the lock must let
 * its owner enter again.
 */
#include "TIndiceMapas.h"

#include "TMonitorProc.h"

TIndiceMapas::TIndiceMapas(TElementoGPS* _padre)
    : TElementoGPS(OBJETO_GPS_UNDEF, _padre),
      remote_scanned(false),
      open_maps(true),
      hay_mapas_onroad(true),
      indexmap_dat_ok(false),
      leyendo_mapas(true),
      leyendo_en_modo_tree(false),
      leido_en_modo_tree(false) {}

TIndiceMapas::~TIndiceMapas() {}

void TIndiceMapas::Nom__Elemento(DString& nome) { nome = "Stored Maps"; }

bool TIndiceMapas::GetIconEx(TParamsGetIcon& par) {
  par.imageindex = bits.expanded ? 63 : 9;
  return true;
}

bool TIndiceMapas::Busca_Elemento_GPS(const TElementoGPS&) {
  TCriticalSectionVXREntra guard(crit);
  return false;
}

void TIndiceMapas::Vacia() {
  TCriticalSectionVXREntra guard(crit);
  hay_mapas_onroad = true;
  remote_scanned = false;
}

void TIndiceMapas::Cambia_Datums_Todo(int, int) {}

int TIndiceMapas::ObtenHijos_Adv(VectorP<TElementoGPS>& vec, TObtenHijosParams* params) {
  TCriticalSectionVXREntra guard(crit);
  if (!remote_scanned && !dirs_maps_remoto.is_null()) {
    TMonitorProc local;
    // The local monitor stands in when the caller gives none, so Crea_Indice gets a non-null
    // pointer.
    TMonitorProc* monitor = (params != nullptr && params->monitor != nullptr) ? params->monitor : &local;
    Crea_Indice(monitor, true, nullptr);
    remote_scanned = true;
  }
  ObtenHijos_Adv_Lineal(vec);
  // Counts the whole vector, including entries the caller had put there before the call.
  return vec.Numero();
}

bool TIndiceMapas::Saca_Hijo(TElementoGPS&) { return false; }

bool TIndiceMapas::CanDoObtenHijos_Adv_Delayed() { return true; }

int TIndiceMapas::TieneHijos(TObtenHijosParams*) {
  TCriticalSectionVXREntra guard(crit);
  return 0;
}

void TIndiceMapas::Crea_Indice(TMonitorProc*, bool, const char*) { TCriticalSectionVXREntra guard(crit); }

int TIndiceMapas::ObtenHijos_Adv_Lineal(VectorP<TElementoGPS>&) {
  TCriticalSectionVXREntra guard(crit);
  return 0;
}

bool TIndiceMapas::RemoteScanned() {
  TCriticalSectionVXREntra guard(crit);
  return remote_scanned;
}
