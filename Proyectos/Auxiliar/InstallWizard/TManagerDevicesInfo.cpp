// The device information under the device list: how much room the user's
// products need on a device and how much each of its units (internal memory,
// SD card) has, with the marks of the units and devices that lack room. GUI
// thread only.
#include <cstring>

#include "TInstallRules.h"
#include "TListStorageElements.h"
#include "TLocalization.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "installwizard.h"
#include "platform/gui/Controls.h"

namespace {

void Trace(const DString& t) { TSessionTrace::CustomRegistraComun(t.c_str()); }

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

}  // namespace

bool TManagerDevices::ShowInfoDevice(const DString& name, bool showInfo) {
  HideFooter();
  TManagerUtils* utils = m_frameG != nullptr ? m_frameG->m_manager_utils : nullptr;
  DString S(name);
  S += "\r\n";
  bool enough = true;
  int64_t needed = 0;

  // The plan of the chosen devices, made afresh by size only.
  if (utils != nullptr) {
    utils->ResetDownloadFlags();
    TListStorageElements* list = DeviceList();
    const int saved = integrity_type.load();
    integrity_type.store(2);
    TStringErr_i planError;
    int64_t optionalKB = 0;
    const bool planned = list != nullptr && utils->GetDevicesToInstall(list->devices, optionalKB, planError);
    integrity_type.store(saved);
    planError.Reported();
    if (planned) {
      VectorS<TInstallDevice>& plans = utils->GetInstallDeviceV();
      for (int f = 0; f < plans.Numero(); ++f) {
        if (!plans.Existe(f) || std::strcmp(plans[f].name.c_str(), name.c_str()) != 0) continue;
        const int64_t kb = TManagerUtils_base::GetInstallationSizeDeviceKb(*utils, f);
        needed = static_cast<int64_t>(static_cast<double>(kb) * 1.1);
        TSessionStatus::ShowSizeTrace("prodsSizeWithSpaceMarginKb", needed, 2);
        if (needed <= 0) {
          S += GetTranslation("Txt.MgrDevices.Txt.Products.Already.Installed");
        } else {
          S += Labelled(DString(GetTranslation("Txt.MgrDevices.Txt.Products.Size")), SizeText(needed));
        }
        S += "\r\n";
        break;
      }
    }
  }

  // The unit folders of the device.
  DString internalDir, sdDir, deviceId;
  DString lookup(name);
  TStorageElementBase* element = utils != nullptr ? utils->GetDevice(lookup) : nullptr;
  auto* pocket = dynamic_cast<TStorageElementSeyvan_Pocket*>(element);
  if (auto* pc = dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(element)) {
    internalDir = pc->Get_GPS_Ini().npath();
    deviceId = pc->device_id;
  } else if (pocket != nullptr) {
    if (pocket->IsDesktopProduct() || pocket->IsFTPDevice()) {
      internalDir = pocket->prg_dir;
    } else {
      if (!pocket->storage_card_dir.is_null()) internalDir = pocket->storage_card_dir;
      if (!pocket->sd_dir.is_null()) sdDir = pocket->sd_dir;
    }
    // That model offers only its SD card.
    if (pocket->IsSeyvanModel1Product()) internalDir.Vacia();
    deviceId = pocket->device_id;
  }
  {
    DString t("ShowInfoDevice. devicename=");
    t += name;
    t += " . internal_dir=";
    t += internalDir;
    Trace(t);
    DString t2("ShowInfoDevice. devicename=");
    t2 += name;
    t2 += " . external_dir=";
    t2 += sdDir;
    Trace(t2);
  }
  if (showInfo) setForegroundColour(m_txt_2, m_blackcolor);

  bool noInternal = false, noSD = false;
  struct Unit {
    const DString& dir;
    const char* labelKey;
    bool& noRoom;
    bool internal;
  } units[] = {{internalDir, "Txt.MgrDevices.Txt.Internal.Unit", noInternal, true},
               {sdDir, "Txt.MgrDevices.Txt.External.Unit", noSD, false}};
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
    DString t(u.internal ? "ShowInfoDevice. internal. diskFreeInternalKb=" : "ShowInfoDevice. external. diskFreeExternalKb=");
    t << free;
    t += " . prodsSizeWithSpaceMarginKb=";
    t << needed;
    Trace(t);
    S += line;
    S += "\r\n";
  }

  TSessionTrace::CustomRegistraComunHeaderBegin("TManagerDevices::ShowInfoDevice()", false);
  DString b("TManagerDevices::ShowInfoDevice. bools. no_internal_space=");
  b += noInternal ? "1" : "0";
  b += " . no_external_space=";
  b += noSD ? "1" : "0";
  b += " . enough space=";
  b += enough ? "1" : "0";
  Trace(b);
  TSessionTrace::CustomRegistraComunHeaderEnd("TManagerDevices::ShowInfoDevice()", false);

  // A device enters the list only when none of its units has room.
  if (utils != nullptr) {
    if (noInternal && noSD) {
      utils->NoHasSpaceDev(deviceId, m_devsNoSpace_vec);
    } else {
      utils->HasSpaceDev(deviceId, m_devsNoSpace_vec);
    }
  }
  if (showInfo) setLabel(m_txt_2, S.c_str());
  if (noInternal || noSD) SetSentWarningReport(true);
  return enough;
}
