#pragma once
// The web-service manager of the wizard: one per process. Only the machine
// identifier is here so far; it is what the usage statistics and the
// web-service queries send as the PC's id.
#include "DString.h"

class TManagerComm {
 public:
  // The machine identifier of this PC, always without checksum and in the
  // normal mode; "NA" falls back to Obten_ID_Maquina_Old. The two trailing
  // parameters are accepted for callers of the three-argument form and do not
  // change the result. Always true.
  static bool Obten_ID_Maquina(DString& id_maquina, bool con_checksum = false, bool crypt = false);
  // The identifier from the system volume's serial number ("H-..."), or "NA".
  static bool Obten_ID_Maquina_Old(DString& id_maquina);
};
