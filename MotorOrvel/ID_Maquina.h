#pragma once
// A short identifier of the PC that stays the same from run to run: "G-" from the
// hardware UUID, "H-" from the system volume's serial, "NA" when neither is had.
#include "DString.h"

// machine_id_type -1: volume serial; any other value: hardware UUID.
void Obten_ID_Maquina(DString& id_maquina, bool con_checksum, int machine_id_type);
void Set_ID_Maquina(DString& id);
void Cache_Something(DString& text);
void Cache_Something_Old(DString& text);
void Vacia_ID_Maquina();
void Obten_ID_CPU_PIII(DString& id);
void Obten_Datos_Windows_Version();
bool Es_WinXP();
bool Es_Win9xMe();
