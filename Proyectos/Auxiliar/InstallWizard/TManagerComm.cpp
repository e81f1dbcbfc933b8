#include "TManagerComm.h"

#include "ID_Maquina.h"

bool TManagerComm::Obten_ID_Maquina(DString& id_maquina, bool, bool) {
  ::Obten_ID_Maquina(id_maquina, false, 0);
  if (id_maquina == "NA") Obten_ID_Maquina_Old(id_maquina);
  return true;
}

bool TManagerComm::Obten_ID_Maquina_Old(DString& id_maquina) {
  ::Obten_ID_Maquina(id_maquina, false, -1);
  return true;
}
