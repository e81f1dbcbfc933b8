// The device information under the device list: how much room the user's
// products need on a device and how much each of its units (internal memory,
// SD card) has, with the marks of the units and devices that lack room. GUI
// thread only.
#include <cstring>

#include "Controls/Controls.h"
#include "TInstallRules.h"
#include "TListStorageElements.h"
#include "TLocalization.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "WizardTrace.h"
#include "installwizard.h"

namespace {

using wizard_trace::Trace;

TListStorageElements* DeviceList() {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  return (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
}

DString SizeText(int64_t kb) {
  DString s;
  TSessionStatus::SizeToString(kb, s);
  return s;
}

// "(label) value".
DString Labelled(const DString& label, const DString& value) {
  DString s("(");
  s += label;
  s += ") ";
  s += value;
  return s;
}

// The no-room message cut at its last ")." with ")" after it.
DString NoRoom(int64_t free, int64_t needed) {
  DString m = GetTranslationF("Txt.MgrComm.Err.Installing.NoSpaceDevice", SizeText(free), SizeText(needed));
  std::string s(m.c_str());
  const size_t cut = s.rfind(").");
  if (cut != std::string::npos) s.resize(cut);
  s += ")";
  return DString(s.c_str());
}

// The room the user's products need on the named device, by size only and with
// a tenth more for safety (0 without a plan for it); its line goes into text.
int64_t NeededOnDeviceKb(TManagerUtils* utils, const DString& name, DString& text) {
  if (utils == nullptr) return 0;
  utils->ResetDownloadFlags();
  TListStorageElements* list = DeviceList();
  const int saved = integrity_type.load();
  integrity_type.store(2);
  TStringErr_i planError;
  int64_t optionalKB = 0;
  const bool planned = list != nullptr && utils->GetDevicesToInstall(list->devices, optionalKB, planError);
  integrity_type.store(saved);
  planError.Reported();
  if (!planned) return 0;
  VectorS<TInstallDevice>& plans = utils->GetInstallDeviceV();
  for (int f = 0; f < plans.Numero(); ++f) {
    if (!plans.Existe(f) || std::strcmp(plans[f].name.c_str(), name.c_str()) != 0) continue;
    const int64_t kb = TManagerUtils_base::GetInstallationSizeDeviceKb(*utils, f);
    const int64_t needed = static_cast<int64_t>(static_cast<double>(kb) * 1.1);
    TSessionStatus::ShowSizeTrace("prodsSizeWithSpaceMarginKb", needed, 2);
    if (needed <= 0) {
      text += GetTranslation("Txt.MgrDevices.Txt.Products.Already.Installed");
    } else {
      text += Labelled(DString(GetTranslation("Txt.MgrDevices.Txt.Products.Size")), SizeText(needed));
    }
    text += "\r\n";
    return needed;
  }
  return 0;
}

// The unit folders of a device (empty: no such unit) and its id.
struct DeviceUnits {
  DString internalDir;
  DString sdDir;
  DString deviceId;
  TStorageElementSeyvan_Pocket* pocket = nullptr;  // a handheld device; not owned
};

DeviceUnits FindUnits(TManagerUtils* utils, const DString& name) {
  DeviceUnits units;
  DString lookup(name);
  TStorageElementBase* element = utils != nullptr ? utils->GetDevice(lookup) : nullptr;
  units.pocket = dynamic_cast<TStorageElementSeyvan_Pocket*>(element);
  if (auto* pc = dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(element)) {
    units.internalDir = pc->Get_GPS_Ini().npath();
    units.deviceId = pc->device_id;
  } else if (TStorageElementSeyvan_Pocket* pocket = units.pocket) {
    if (pocket->IsDesktopProduct() || pocket->IsFTPDevice()) {
      units.internalDir = pocket->prg_dir;
    } else {
      if (!pocket->storage_card_dir.is_null()) units.internalDir = pocket->storage_card_dir;
      if (!pocket->sd_dir.is_null()) units.sdDir = pocket->sd_dir;
    }
    // That model offers only its SD card.
    if (pocket->IsSeyvanModel1Product()) units.internalDir.Vacia();
    units.deviceId = pocket->device_id;
  }
  DString t("ShowInfoDevice. devicename=");
  t += name;
  t += " . internal_dir=";
  t += units.internalDir;
  Trace(t);
  DString t2("ShowInfoDevice. devicename=");
  t2 += name;
  t2 += " . external_dir=";
  t2 += units.sdDir;
  Trace(t2);
  return units;
}

void TraceRoomFlags(bool noInternal, bool noSD, bool enough) {
  TSessionTrace::CustomRegistraComunHeaderBegin("TManagerDevices::ShowInfoDevice()", false);
  DString b("TManagerDevices::ShowInfoDevice. bools. no_internal_space=");
  b += noInternal ? "1" : "0";
  b += " . no_external_space=";
  b += noSD ? "1" : "0";
  b += " . enough space=";
  b += enough ? "1" : "0";
  Trace(b);
  TSessionTrace::CustomRegistraComunHeaderEnd("TManagerDevices::ShowInfoDevice()", false);
}

}  // namespace

bool TManagerDevices::ShowInfoDevice(const DString& name, bool showInfo) {
  HideFooter();
  TManagerUtils* utils = m_frameG != nullptr ? m_frameG->m_manager_utils : nullptr;
  DString S(name);
  S += "\r\n";
  bool enough = true;
  const int64_t needed = NeededOnDeviceKb(utils, name, S);
  const DeviceUnits found = FindUnits(utils, name);
  TStorageElementSeyvan_Pocket* pocket = found.pocket;
  if (showInfo) setForegroundColour(m_txt_2, m_blackcolor);

  bool noInternal = false, noSD = false;
  struct Unit {
    const DString& dir;
    const char* labelKey;
    bool& noRoom;
    bool internal;
  } units[] = {{found.internalDir, "Txt.MgrDevices.Txt.Internal.Unit", noInternal, true},
               {found.sdDir, "Txt.MgrDevices.Txt.External.Unit", noSD, false}};
  for (Unit& u : units) {
    if (u.dir.is_null()) {
      // A device without an SD card has no room on one: the unit proposed for
      // the installation must be its internal memory, whose free space this
      // page has shown, and never a card that is not there.
      if (!u.internal && pocket != nullptr) pocket->Set_Space_SD_Device(false);
      continue;
    }
    int64_t free = 0;
    TInstallRules::Disk_Free(TStringNomFitx(u.dir.c_str()), free, needed);
    if (u.internal) TSessionStatus::ShowSizeTrace("diskFreeInternalKb", free, 2);
    const DString label(GetTranslation(u.labelKey));
    DString line = GetTranslationF("Txt.MgrDevices.Txt.Free.Space", label, SizeText(free));
    u.noRoom = free < needed;
    if (u.noRoom) {
      if (pocket != nullptr) {
        if (u.internal) {
          pocket->Set_Space_Internal_Device(false);
        } else {
          pocket->Set_Space_SD_Device(false);
        }
      }
      line = Labelled(label, NoRoom(free, needed));
      if (showInfo) setForegroundColour(m_txt_2, m_redcolor);
      enough = false;
    }
    DString t(u.internal ? "ShowInfoDevice. internal. diskFreeInternalKb="
                         : "ShowInfoDevice. external. diskFreeExternalKb=");
    t << free;
    t += " . prodsSizeWithSpaceMarginKb=";
    t << needed;
    Trace(t);
    S += line;
    S += "\r\n";
  }

  TraceRoomFlags(noInternal, noSD, enough);

  // A device enters the list only when none of its units has room.
  if (utils != nullptr) {
    if (noInternal && noSD) {
      utils->NoHasSpaceDev(found.deviceId, m_devsNoSpace_vec);
    } else {
      utils->HasSpaceDev(found.deviceId, m_devsNoSpace_vec);
    }
  }
  if (showInfo) setLabel(m_txt_2, S.c_str());
  if (noInternal || noSD) SetSentWarningReport(true);
  return enough;
}
