/*
 * Defines the one globals object and rewinds its settings with separate stores and no lock,
 * skipping the code-page part while no helper exists.
 */
#include "TCommonGlobals.h"

#include "TCodePageHelper.h"
#include "TRegistra.h"

constinit TCommonGlobals g_common_globals;

void TCommonGlobals::ResetSettings() {
  hora_local_global = TDifTemps(0.0);
  globalPosTimezone = 0;
  globalDaylightAuto = false;
  tLastInetState.store(true);
  tLastInet.store(0);
  _RegistraComun.store(&RegistraGPS);
  if (_CodePageHelper != nullptr) {
    _CodePageHelper->codepages.Vacia();
    _CodePageHelper->doArabicTransform = true;
  }
}
