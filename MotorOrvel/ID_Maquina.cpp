/*
 * Derives a text that identifies the PC and holds it, with the system version record, in one
 * process-wide state. Obten_ID_Maquina prefers a text given to Set_ID_Maquina; without one,
 * machine_id_type chooses between the volume serial and the hardware UUID, and "NA" stays when the
 * chosen source gives nothing. Vacia_ID_Maquina empties the stored texts, so the next call has to
 * derive the identifier again.
 */
#include "ID_Maquina.h"

#include <cstdio>

#include "Codecs.h"
#include "MD5.h"
#include "TCriticalSectionVXR.h"
#include "TRegTimingFunction.h"
#include "VLogG.h"
#include "WindowsUtils.h"
#include "platform/machine.h"

namespace {

// Built on first use: callers may come from static initialisation elsewhere.
struct IdState {
  TCriticalSectionVXR critWMI;
  DString kk_id_maquina;
  DString machineIdUUID;
  DString something_cached;
  DString something_cached_old;
  bool preguntado_version_windows = false;
  OSVERSIONINFOEX windows_version_info{};
  SYSTEM_INFO si{};
};

// The state is never deleted, so code that runs during static destruction can still use it.
IdState& State() {
  static IdState* s = new IdState;
  return *s;
}

}  // namespace

void Obten_ID_Maquina(DString& id_maquina, bool con_checksum, int machine_id_type) {
  IdState& s = State();
  if (!s.kk_id_maquina.IsEmpty()) {
    id_maquina = s.kk_id_maquina;
  } else {
    id_maquina = "NA";
    if (machine_id_type != -1) {
      TCriticalSectionVXREntra guard(&s.critWMI, true, nullptr, nullptr, "Obten_ID_Maquina");
      if (!s.machineIdUUID.IsEmpty()) {
        id_maquina = s.machineIdUUID;
      } else {
        DString uuid;
        bool read;
        {
          // The inner block ends the life of timing right after the query, which keeps the hashing
          // below out of its scope.
          TRegTimingFunction timing("CWMIWrapper::GetWMIWrapper(", 500, true, false, true);
          read = CWMIWrapper::GetWMIWrapper().GetWindowsUUID(uuid);
        }
        if (read) {
          char digest[17];
          MD5_String(uuid.c_str(), -1, digest);
          DString cod5;
          String_to_Cod5Str(digest, cod5, 15);
          const char* c = cod5.c_str();
          char id[21];
          // Sixteen symbols are used, cut 5, 6 and 5 from offsets 0, 5 and 11. With "G-" and the
          // two separators that makes 20 characters, so id[21] has just enough room for the final
          // zero.
          std::snprintf(id, sizeof id, "G-%.5s-%.6s-%.5s", c, c + 5, c + 11);
          id_maquina = id;
          // Stored only after a successful read and before any checksum is added: a failed query
          // is tried again on the next call, and the cached text stays bare.
          s.machineIdUUID = id_maquina;
        } else {
          VLogG("Obten_ID_Maquina", SVL_ERR, Log_Local, 0, NO_TAG, "CWMIWrapper ERROR, mantis13916");
          DString decoded;
          if (!s.something_cached.IsEmpty() && Cod5Str_to_String(s.something_cached.c_str(), decoded) > 0) {
            id_maquina = decoded;
          }
          if (id_maquina.StartsWith("F-")) id_maquina = "NA";
        }
      }
    } else {
      DWORD serial = 0;
      if (plat::ReadVolumeSerial("/", &serial)) {
        char id[16];
        std::snprintf(id, sizeof id, "H-%08X", serial);
        id_maquina = id;
      }
    }
  }
  // Applies to the result of every source, "NA" included, and changes the caller's text alone.
  if (con_checksum) CCheckSum::AddChecksum(id_maquina);
}

void Set_ID_Maquina(DString& id) { State().kk_id_maquina = id; }
void Cache_Something(DString& text) { State().something_cached = text; }
void Cache_Something_Old(DString& text) { State().something_cached_old = text; }

void Vacia_ID_Maquina() {
  IdState& s = State();
  s.kk_id_maquina.Vacia();
  s.machineIdUUID.Vacia();
  s.something_cached.Vacia();
  s.something_cached_old.Vacia();
}

void Obten_ID_CPU_PIII(DString&) {}

void Obten_Datos_Windows_Version() {
  IdState& s = State();
  // The flag is set only by a successful read, so a failed one is repeated on the next call.
  if (s.preguntado_version_windows) return;
  if (WindowsUtils::GetOSInfo(s.windows_version_info, s.si)) s.preguntado_version_windows = true;
}

bool Es_WinXP() {
  Obten_Datos_Windows_Version();
  // Never Windows XP here; the version record holds the kernel's numbers.
  return false;
}

bool Es_Win9xMe() {
  Obten_Datos_Windows_Version();
  return State().windows_version_info.dwPlatformId != 2;
}
