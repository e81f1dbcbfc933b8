// The session's three lists: the user's products from the web service, the
// detected units as device records with the folders the support report lists,
// and the install targets built from the units the user chose (their folders
// checked or made, their free space measured), with the small selection and
// lookup operations of the device pages.
#include <cstdio>
#include <cstring>

#include "DownloaderErrors.h"
#include "TFitxUtils.h"
#include "TInstallRules.h"
#include "TListStorageElements.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TRegEditOrvel.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStorageElementUnits.h"
#include "TVisor_Orvela.h"
#include "VLogG.h"
#include "VersionOrvel.h"
#include "WizardTrace.h"
#include "installwizard.h"
#include "platform/sleep.h"

namespace {

// The wait before the product list is asked a second time.
constexpr DWORD kProductsAgainWaitMs = 7000;

// Where the maker's desktop program names its executable, in the order asked.
const char* const kDesktopKeys[] = {"SOFTWARE\\Orvela", "SOFTWARE\\Wow6432Node\\Orvela", "SOFTWARE\\Orvela\\General",
                                    "SOFTWARE\\Wow6432Node\\Orvela\\General"};

// The destination folders of a target, with their texts in the planning's trace.
struct FolderRow {
  const char* field;
  const char* verified;
  const char* label;
};
constexpr FolderRow kMaps{"mapsPath", "Verified - path mapas ", "path mapas "};
constexpr FolderRow kVuelos{"vuelosPath", "Verified - path tracks ", "path tracks "};
constexpr FolderRow kWpts{"wptsPath", "Verified - path waypoints ", "path tracks "};
constexpr FolderRow kRutas{"rutasPath", "Verified - path rutas ", "path tracks "};
constexpr FolderRow kData{"dataPath", "Verified - path data ", "path data "};
constexpr FolderRow kRadars{"radarsPath", "Verified - path radars ", "path radars "};

using wizard_trace::Flag;
using wizard_trace::Trace;

// The folder is checked (made when missing) and the verdict traced; a failed
// folder leaves its text in err and the planning goes on.
void FolderVerdict(const TInstallDevice& inst, const TStringNomFitx& folder, const FolderRow& row, TStringErr& err) {
  // The field name goes into the function text given to CheckFolder, so its messages tell which
  // folder of the target was being checked.
  DString func("TManagerUtils_base::GetDevicesToInstall - inst.");
  func << row.field;
  DString line;
  if (TInstallRules::CheckFolder(func, folder, err, false)) {
    line << row.verified << inst.name << " =" << folder.str;
  } else {
    DString what(row.label);
    what << inst.name << " =" << folder.str;
    // The error text is shared by the folders of the whole planning, so a later failed folder
    // replaces the text of an earlier one.
    err = GetTranslationF("Txt.Err.Access.Path", what);
    line << HEADER_ERROR << err;
  }
  Trace(line);
}

// The wizard shows its error page: the support report then lists every unit.
bool InErrorState(MyFrame* frame) {
  // The frame's own device page is preferred to the global one. Without either the wizard counts
  // as not being in its error state.
  TManagerDevices* devices =
      (frame != nullptr && frame->m_manager_devices != nullptr) ? frame->m_manager_devices : g_manager_devices;
  return devices != nullptr && devices->Get_State_Machine() == STAT_ERROR;
}

// A folder of a desktop program's "gps.ini" (or of the handheld software for
// Windows): a reader that fills dir.
template <typename Reader>
DString ReadFolder(Reader read) {
  DString dir;
  // A reader may have written part of a path before it failed, so the text is emptied and callers
  // need to test for an empty folder only.
  if (!read(dir)) dir.Vacia();
  return dir;
}

// A folder that a "gps.ini" or "gps.default" names for the installation: read as
// ReadFolder does, then used only when it stays on the unit of that file (no ".."
// component, no other unit, no symbolic link on its own way). The planning makes
// the folder and the installation writes into it, so a refused one is left empty,
// with a line behind the error marker.
template <typename Reader>
DString ReadInstallFolder(const TStringNomFitx& ini, Reader read) {
  const DString dir = ReadFolder(read);
  // A folder that is not named at all is no refusal: it returns without a trace line. Both cases
  // give an empty text, so the caller's fallback runs either way.
  if (dir.is_null()) return dir;
  const DString kept = storage_units::CarpetaDeIni(dir, ini.str);
  if (kept.is_null()) {
    DString t(HEADER_ERROR);
    t << "TManagerUtils_base::GetDevicesToInstall . folder refused, it leaves the unit of " << ini.str << " : " << dir;
    Trace(t);
  }
  return kept;
}

}  // namespace

// ---------------------------------------------------------------- products

bool TManagerUtils_base::GetProducts(TStringErr& strError) {
  // The session's own client comes first; the global one serves a session that was not linked
  // through Init_Vars_Globals.
  TManagerComm* comm = m_manager_comm != nullptr ? m_manager_comm : g_manager_comm;
  if (comm == nullptr) {
    strError = "No web-service client";
    return false;
  }
  // The answer is collected in a local list, so a failed or half-read answer does not reach
  // m_products.
  VectorS<TProduct> received(5, 5);
  bool ok = comm->Server_User_Products(m_sessionId, m_token, m_userinfo, received, m_language, strError, nullptr);
  if (!ok) {
    // This blocks the calling thread for the full 7 seconds.
    plat::PolicySleep(kProductsAgainWaitMs);
    ResetErrorFlags(strError);
    // Products that the failed request may already have added are dropped, since the second answer
    // would otherwise be appended to them.
    received.Vacia();
    ok = comm->Server_User_Products(m_sessionId, m_token, m_userinfo, received, m_language, strError, nullptr);
  }
  // A successful answer replaces the list even when it holds no products.
  if (ok) m_products = received;
  return ok;
}

// ---------------------------------------------------------------- device records

bool TManagerUtils_base::GetDevices(VectorP<TStorageElementBase>& _devices, TStringErr& _strError) {
  _strError.Vacia();
  // The records are built aside and stored at the end, so the early return for an unknown product
  // leaves m_devices as it was.
  VectorS<TProduct> list(5, 5);
  const DString none(GetProductName(product_None).c_str());
  const bool errorState = InErrorState(m_frameG);
  for (int i = _devices.Base(); i < _devices.Numero() + _devices.Base(); i++) {
    if (!_devices.Existe(i)) continue;
    TStorageElementBase& element = _devices[i];
    TProduct record;
    // Each rebuilt record starts unselected, so a new detection drops the choice the user had
    // made.
    record.selected = false;
    if (auto* pc = dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&element)) {
      pc->Nom__Elemento(record.name);
      record.gpsiniPath = pc->Get_GPS_Ini();
      record.softVersion = pc->soft_version;
      record.isDevice = false;
      record.isMTP = false;
      record.isFTP = false;
    } else if (auto* dev = dynamic_cast<TStorageElementSeyvan_Pocket*>(&element)) {
      dev->Nom__Elemento(record.name);
      record.isMTP = dev->IsMTP();
      record.isFTP = dev->IsFTPDevice();
      record.isDevice = true;
      record.gpsiniPath = dev->Get_GPS_Ini();
      record.softVersion = dev->soft_version;
    } else {
      // An element of neither type takes the name of product_None. The test below then rejects it,
      // or lets it through in the error state, where its folder list stays empty.
      record.name = none;
    }
    // "Seyvan : folder" names its product before the colon, blanks aside.
    DString product = GetProductFromNom(record.name.c_str());
    // The text before the colon still ends in a blank for names such as "Seyvan : folder", and the
    // comparison with the product name would fail without the trim.
    product.Trim();
    if (product == none && !errorState) {
      _strError = GetTranslation("Txt.MgrDevices.Txt.Device.Error");
      DString t(HEADER_ERROR);
      t << "TManagerUtils_base::GetDevices . unit of unknown product=" << record.name;
      Trace(t);
      return false;
    }
    GetPathsDevice(element, record.dirsToList, _strError);
    list.Anyade(record, -1);
  }
  m_devices = list;
  return true;
}

// A desktop installation gets a newly built list that replaces what _dirsToList held; a handheld
// starts from its program folder and adds its map and data folders through AddPathList. Any other
// element leaves the list as it was.
void TManagerUtils_base::GetPathsDevice(TStorageElementBase& _device, TStringNomFitx& _dirsToList,
                                        TStringErr& /*_strError*/) {
  if (auto* pc = dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&_device)) {
    DString name;
    pc->Nom__Elemento(name);
    VLogG("GetPathsDevice", SVL_INFO, Log_DefaultFlag, 0, NO_TAG, "ddddd Device Name=%s", name.c_str());
    TStringNomFitx exe;
    exe.Set_Path_Exe();
    DString list(exe.str);
    // An empty text is always "contained" and so never added.
    auto add = [&list](const DString& text) {
      // The test compares text with the whole list: once "c:/orvela/maps" is listed, the same
      // folder is skipped, while "c:/orvela/maps/eu" is still added.
      if (text.is_null() || list.strstr(text.c_str()) >= 0) return;
      list << "," << text;
    };
    TStringNomFitx app;
    app.Set_Path_AppData();
    add(app.str);
    const TStringNomFitx ini = pc->Get_GPS_Ini();
    add(ReadFolder([&](DString& d) { return pc->GetPathMapsN(d, ini); }));
    add(ReadFolder([&](DString& d) { return pc->GetPathDataN(d, ini); }));
    add(ReadFolder([&](DString& d) { return pc->GetPathVuelos(d, ini); }));
    add(ReadFolder([&](DString& d) { return pc->GetPathRutas(d, ini); }));
    add(ReadFolder([&](DString& d) { return pc->GetPathWpts(d, ini); }));
    _dirsToList.str = list;
  } else if (auto* dev = dynamic_cast<TStorageElementSeyvan_Pocket*>(&_device)) {
    // The program folder goes in first, so map and data folders that lie inside it are left out by
    // the two calls below.
    _dirsToList.str = dev->prg_dir;
    AddPathList(_dirsToList, dev->dirs_maps);
    AddPathList(_dirsToList, dev->dir_data);
  }
}

void TManagerUtils_base::AddPathList(TStringNomFitx& _dirsList, const DString& _pathToAdd) {
  if (_pathToAdd.is_null()) return;
  VectorS<DString> added(5, 5);
  VectorS<DString> listed(5, 5);
  _pathToAdd.Separa_En_Palabras_SinEspacios(",", added);
  // The entries are taken once, before anything is added, so folders of the same call are not
  // compared with each other. With "/a" listed, adding "/a/b,/c,/c/d" drops "/a/b" and gives
  // "/a,/c,/c/d".
  if (!_dirsList.str.is_null()) _dirsList.str.Separa_En_Palabras_SinEspacios(",", listed);
  for (int a = added.Base(); a < added.Numero() + added.Base(); a++) {
    if (!added.Existe(a) || added[a].is_null()) continue;
    const DString& folder = added[a];
    bool inside = false;
    for (int l = listed.Base(); l < listed.Numero() + listed.Base() && !inside; l++) {
      if (listed.Existe(l) && !listed[l].is_null() && folder.strstr(listed[l].c_str()) >= 0) inside = true;
    }
    if (inside) continue;
    // The comma is written before an entry and not after it, so a list that began empty gets no
    // leading comma.
    if (!_dirsList.str.is_null()) _dirsList.str << ",";
    _dirsList.str << folder;
  }
}

// ---------------------------------------------------------------- folders of the desktop installation

void TManagerUtils_base::GetPathMaps(TStorageElementBase& _device, TInstallDevice& _inst, DString& _gps_ini,
                                     TStringErr& _string_error) {
  // An element that is no desktop installation is left alone: no folder is set and no verdict
  // traced.
  auto* pc = dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&_device);
  if (pc == nullptr) return;
  const TStringNomFitx ini(_gps_ini.c_str());
  _inst.mapsPath.str = ReadInstallFolder(ini, [&](DString& d) { return pc->GetPathMapsN(d, ini); });
  // The registry's "gps.default" is asked when the installation's own ini names no folder, and
  // also when ReadInstallFolder refused the one it named.
  if (_inst.mapsPath.str.is_null()) {
    DString name("gps.default");
    GetPathRegN(_inst.mapsPath, name, pc);
  }
  FolderVerdict(_inst, _inst.mapsPath, kMaps, _string_error);
}

bool TManagerUtils_base::GetPathRegN(TStringNomFitx& _dir, DString& _name_ini,
                                     TStorageElementSeyvan_Orvela_PC* _devPC) {
  // The highest number wins: with both "Maps3" and "Maps1" usable, "Maps3" is taken. A refused
  // folder counts as not found, so the search goes on to the next number. Without a hit there are
  // 21 calls of GetPathReg, each reading the registry again and tracing its own line.
  for (int n = 20; n >= 1; n--) {
    DString key("Maps");
    key << n;
    if (GetPathReg(_dir, _name_ini, key, _devPC)) return true;
  }
  DString key("Mapas");
  return GetPathReg(_dir, _name_ini, key, _devPC);
}

bool TManagerUtils_base::GetPathReg(TStringNomFitx& _dir, DString& _name_ini, DString& _entry_ini,
                                    TStorageElementSeyvan_Orvela_PC* _devPC) {
  DString program;
  bool named = false;
  // The first key with a non-empty "Path_EXE" decides, and the later keys are not read even if the
  // ini beside that program turns out to name no folder.
  for (const char* key : kDesktopKeys) {
    // A key that is absent is an ordinary case in this search, so its error is kept away from the
    // caller.
    TStringErr_i ignored;
    DString value;
    if (TRegEditOrvel::RegGet(HKEY_LOCAL_MACHINE, key, "Path_EXE", value, ignored) && !value.is_null()) {
      program = value;
      named = true;
      break;
    }
  }
  bool ok = false;
  if (named && _devPC != nullptr) {
    TStringNomFitx exe(program.c_str());
    // The folder of the program is cut off and joined with "/" below, so the registry's
    // backslashes are first brought to the same separator.
    exe.str.Sustituye("\\", "/");
    TStringNomFitx ini;
    ini.str = exe.npath();
    ini.str << "/" << _name_ini;
    const DString dir =
        ReadInstallFolder(ini, [&](DString& d) { return _devPC->GetPathIni(_entry_ini.c_str(), ini, d); });
    ok = !dir.is_null();
    // The caller's folder is overwritten on success alone, which lets GetPathRegN try key after
    // key on the same variable.
    if (ok) _dir.str = dir;
  }
  DString t(" ok=");
  t << Flag(ok) << " . after GetPathAnyIni . _dir=" << _dir.str;
  Trace(t);
  return ok;
}

// ---------------------------------------------------------------- install targets

bool TManagerUtils_base::GetDevicesToInstall(VectorP<TStorageElementBase>& _devices, int64_t& _size,
                                             TStringErr& _string_error) {
  // The targets gather here and reach m_installdevices after the loop, so a target that fails
  // CheckInst discards the whole new plan and keeps the former one.
  VectorS<TInstallDevice> targets(5, 5);
  for (int i = _devices.Base(); i < _devices.Numero() + _devices.Base(); i++) {
    if (!_devices.Existe(i)) continue;
    TStorageElementBase& element = _devices[i];
    DString name;
    element.Nom__Elemento(name);
    if (auto* pc = dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&element)) {
      // The choice is looked up by name in m_devices, so GetDevices must have run on these
      // elements and the user's selection must be made before the planning.
      if (!IsDeviceSelected(name)) continue;
      TInstallDevice inst;
      inst.isVessa = true;
      inst.isSeyvan = false;
      inst.installed = false;
      inst.name = name;
      const TStringNomFitx ini = pc->Get_GPS_Ini();
      // GetPathMaps takes the ini's path as a modifiable text, so it gets a copy while ini stays
      // constant for the reads below.
      DString iniText(ini.str);
      GetPathMaps(*pc, inst, iniText, _string_error);
      struct Desk {
        TStringNomFitx TInstallDevice::*field;
        const char* key;
        const FolderRow* row;
        bool (TStorageElementSeyvan_Orvela_PC::*read)(DString&, const TStringNomFitx&);
      };
      // A row joins the target's field, its key in "gps.default", its trace texts and the reader
      // for the installation's own ini. A new folder of the desktop program needs one more row
      // here and no change in the loop.
      const Desk desks[] = {
          {&TInstallDevice::vuelosPath, "Vuelos", &kVuelos, &TStorageElementSeyvan_Orvela_PC::GetPathVuelos},
          {&TInstallDevice::wptsPath, "Balizas", &kWpts, &TStorageElementSeyvan_Orvela_PC::GetPathWpts},
          {&TInstallDevice::rutasPath, "Rutas", &kRutas, &TStorageElementSeyvan_Orvela_PC::GetPathRutas}};
      for (const Desk& d : desks) {
        TStringNomFitx& folder = inst.*(d.field);
        folder.str = ReadInstallFolder(ini, [&](DString& out) { return (pc->*(d.read))(out, ini); });
        if (folder.str.is_null()) {
          DString iniName("gps.default");
          DString key(d.key);
          GetPathReg(folder, iniName, key, pc);
        }
        FolderVerdict(inst, folder, *d.row, _string_error);
      }
      int64_t free = 0;
      // The space is measured on the unit of the map folder, which must therefore be settled
      // before this call. A failed measurement counts as 0 KB free.
      const bool okpc = pc->GetUnitFreeSize(inst.mapsPath, free);
      inst.unitFreeSize = okpc ? free : 0;
      DString t("   TManagerUtils_base::GetDevicesToInstall . After GetUnitFreeSize() PC . okpcsize=");
      t << Flag(okpc) << " . inst.unitFreeSize= " << static_cast<long long>(inst.unitFreeSize)
        << " . inst.mapsPath= " << inst.mapsPath.str;
      Trace(t);
      // The target points at the detected element itself and does not copy it, so the elements
      // have to outlive the use of m_installdevices. A target has either devPC or dev set, and the
      // other is null.
      inst.devPC = pc;
      inst.dev = nullptr;
      targets.Anyade(inst, -1);
      if (!CheckInst(inst, _string_error)) return false;
    } else if (auto* dev = dynamic_cast<TStorageElementSeyvan_Pocket*>(&element)) {
      if (!IsDeviceSelected(name)) continue;
      TInstallDevice inst;
      inst.isVessa = false;
      inst.isSeyvan = true;
      inst.installed = false;
      inst.name = name;
      const int unit = dev->Get_Unit_Type();
      const bool windowsEdition = dev->product == product_Windows;
      const TStringNomFitx ini = dev->Get_GPS_Ini();
      TStringNomFitx defaults;
      defaults.Set_Path_y_Fitx(dev->prg_dir.c_str(), "gps.default");
      // The Windows edition of the handheld software may name its folders only
      // in its gps.ini, or in the "gps.default" beside it.
      auto fallback = [&](DString& out, bool (TStorageElementBase::*read)(DString&, const TStringNomFitx&)) {
        // What the device itself answered has priority; the ini files are read when it gave
        // nothing, first its gps.ini and then "gps.default" in the program folder.
        if (!out.is_null()) return;
        out = ReadInstallFolder(ini, [&](DString& d) { return (dev->*read)(d, ini); });
        if (out.is_null()) out = ReadInstallFolder(defaults, [&](DString& d) { return (dev->*read)(d, defaults); });
      };
      DString maps;
      dev->GetPathMaps(maps, unit);
      // The result goes through FolderVerdict, which may make the folder, so the fallback has to
      // come before it.
      if (!dev->IsiDevice() && windowsEdition) fallback(maps, &TStorageElementBase::GetPathMapsN);
      inst.mapsPath.str = maps;
      FolderVerdict(inst, inst.mapsPath, kMaps, _string_error);
      DString data;
      dev->GetPathData(data, unit);
      if (windowsEdition) fallback(data, &TStorageElementBase::GetPathDataN);
      inst.dataPath.str = data;
      FolderVerdict(inst, inst.dataPath, kData, _string_error);
      DString radars;
      dev->GetPathRadars(radars, unit);
      if (windowsEdition) fallback(radars, &TStorageElementBase::GetPathRadarsN);
      inst.radarsPath.str = radars;
      FolderVerdict(inst, inst.radarsPath, kRadars, _string_error);

      // Unit type 2 is measured on sd_dir, the others on storage_card_dir. A desktop product
      // without such a folder is measured on its program folder.
      DString root = unit == 2 ? dev->sd_dir : dev->storage_card_dir;
      if (root.is_null() && dev->IsDesktopProduct()) root = dev->prg_dir;
      // The Wi-Fi device tells no free space: it is asked, on its data folder as
      // the run asks it, whether what the products need there, with its margin,
      // may be stored, so that the device page shows the verdict the run will
      // reach. The run asks again.
      int64_t request = 0;
      if (dev->IsiDevice()) {
        if (root.is_null()) root = inst.dataPath.str;
        TManagerComm* comm = m_manager_comm != nullptr ? m_manager_comm : g_manager_comm;
        if (comm != nullptr) {
          // The need is computed from m_products, so GetProducts must have filled that list
          // before. The shift turns bytes into KB and drops the remainder: 10485760 bytes give
          // 10240 KB, and the tenth added below makes the request 11264 KB.
          const int64_t neededKb = comm->InstallSizeRequiredBytes(inst, m_products) >> 10;
          request = static_cast<int64_t>(static_cast<double>(neededKb) * 1.1);
        }
      }
      int64_t free = 0;
      // For other devices, or without a client, request is still 0, so the call asks for the free
      // space without demanding a minimum.
      const bool okdev = Disk_Free(TStringNomFitx(root.c_str()), free, request);
      // The value is stored whatever the verdict was. It started at 0, so a call that fails
      // without filling it leaves no space.
      inst.unitFreeSize = free;
      DString t(" TManagerUtils_base::GetDevicesToInstall . After GetUnitFreeSize() devs . okdevsize=");
      t << Flag(okdev) << " . inst.unitFreeSize= " << static_cast<long long>(inst.unitFreeSize)
        << " . inst.dataPath= " << inst.dataPath.str;
      Trace(t);
      Trace(DString(""));
      inst.dev = dev;
      inst.devPC = nullptr;
      targets.Anyade(inst, -1);
      if (!CheckInst(inst, _string_error)) return false;
    }
  }
  // The plan is stored before CheckDownloadFiles runs, because that call is handed nothing but
  // _size. With no unit selected the plan is empty and the method still succeeds.
  m_installdevices = targets;
  CheckDownloadFiles(_size);
  // Success can come with a text in _string_error: a folder that failed its check, such as the one
  // for waypoints, does not stop the planning.
  return true;
}

// Tests whether the paths are filled and does not look at the disk, so a named folder that failed
// FolderVerdict still passes. Waypoint, route and radar folders are not required.
bool TManagerUtils_base::CheckInst(const TInstallDevice& _installDevice, DString& strError) {
  bool failed = false;
  DString details;
  DString label;
  // Gathers a line and a label for a missing folder and goes on, so that one error text names all
  // the required folders that are absent.
  auto missing = [&](const TStringNomFitx& folder, const char* field) {
    if (!folder.str.is_null()) return;
    failed = true;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "  - %s = ", field);
    details << "\r\n" << buf << folder.str;
    label << " -" << field << "-";
  };
  missing(_installDevice.mapsPath, "mapsPath");
  if (_installDevice.isVessa) {
    missing(_installDevice.vuelosPath, "vuelosPath");
  } else {
    missing(_installDevice.dataPath, "dataPath");
  }
  if (!failed) return true;
  DString what("--- ");
  what << _installDevice.name << details << label;
  strError = GetTranslationF("Txt.MgrUtils.Err.DataDevice", what);
  // The failure is also put on the session's error record with the target's name, while strError
  // carries the text for the caller.
  ManageError(kErrDeviceData, DOWNLOADER_NO_LINKED, _installDevice.name.c_str());
  DString t(HEADER_ERROR);
  t << "   TManagerUtils::CheckInst . " << strError << label;
  Trace(t);
  return false;
}

// ---------------------------------------------------------------- selection and lookups

bool TManagerUtils_base::IsDeviceSelected(DString _nom) {
  // Several records can bear the same name; one selected record among them is enough.
  for (int i = m_devices.Base(); i < m_devices.Numero() + m_devices.Base(); i++) {
    if (m_devices.Existe(i) && m_devices[i].selected && m_devices[i].name == _nom) return true;
  }
  return false;
}

void TManagerUtils_base::SelectDevice(int _f, bool _select) {
  // Rows count from the top of the visible part: with m_posScrollBar at 5, row 2 is record 7. A
  // row beyond the list or on a gap is ignored.
  const int i = _f + m_posScrollBar;
  if (i < m_devices.Base() || i >= m_devices.Numero() + m_devices.Base() || !m_devices.Existe(i)) return;
  m_devices[i].selected = _select;
}

// Here _f is the index in m_products itself, with no scroll offset added, unlike in SelectDevice.
void TManagerUtils_base::SelectProduct(int _f, bool _select) {
  if (_f < m_products.Base() || _f >= m_products.Numero() + m_products.Base() || !m_products.Existe(_f)) return;
  m_products[_f].selected = _select;
}

bool TManagerUtils_base::IsAnyInstalled() {
  for (int i = m_products.Base(); i < m_products.Numero() + m_products.Base(); i++) {
    if (m_products.Existe(i) && m_products[i].anyinstalled) return true;
  }
  return false;
}

// Searches the live list of detected elements and not m_devices, so it can find a unit that
// GetDevices has not yet recorded. The result points into that list and the caller does not own
// it.
TStorageElementBase* TManagerUtils_base::GetDevice(DString& _devicename) {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  TListStorageElements* list =
      (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
  if (list == nullptr) return nullptr;
  for (int i = list->devices.Base(); i < list->devices.Numero() + list->devices.Base(); i++) {
    if (!list->devices.Existe(i)) continue;
    TStorageElementBase& element = list->devices[i];
    // Elements of other kinds are passed over even when their name would match.
    if (dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&element) == nullptr &&
        dynamic_cast<TStorageElementSeyvan_Pocket*>(&element) == nullptr) {
      continue;
    }
    DString name;
    element.Nom__Elemento(name);
    if (name == _devicename) return &element;
  }
  return nullptr;
}

// The name is taken from the path of the documents folder: "c:/users/user1/documents" has the
// parent "c:/users/user1", whose last part is "user1". When the path can't be had or split, _user
// stays empty.
void TSessionFolders::GetComputerUser(DString& _user) {
  _user.Vacia();
  DString docs;
  DString display;
  if (!TStringNomFitx::GetMyDocsPath(docs, display) || docs.is_null()) return;
  TStringNomFitx folder(docs.c_str());
  // With a slash left at the end, npath would cut off nothing but that slash and the documents
  // folder itself would pass for its parent.
  folder.Quita_Final_Slash();
  TStringNomFitx parent;
  parent.str = folder.npath();
  parent.Quita_Final_Slash();
  DString up;
  DString last;
  if (parent.Separa_Carpeta_Padre_y_Esta(up, last)) _user = last;
}

// Works on a copy of the path. After the users folder is taken off, the text up to the first "/"
// is the result: "user1/documents" gives "user1", and a remainder without a slash is returned
// whole.
DString TSessionFolders::GetUserFromPath(const TStringNomFitx _path) {
  TStringNomFitx path(_path);
  path.Resta_Path("c:\\users\\");
  DString rest(path.str);
  const char* slash = std::strchr(rest.c_str(), '/');
  if (slash != nullptr) rest = rest.Mid(0, static_cast<int>(slash - rest.c_str()));
  return rest;
}
