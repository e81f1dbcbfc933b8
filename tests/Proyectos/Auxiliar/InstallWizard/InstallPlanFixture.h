#pragma once
// The units a user installs to, found by a real scan: two folder devices on the
// drives E: and F: (SEYVAN_DRIVES), an MTP device of the folder-backed fake, the
// Wi-Fi device (pyftpdlib, reached through the deployment's FtpPort) and the
// desktop installation that a seeded machine registry names; the session object
// that plans the targets, with the web-service stand-in of ProductFiles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProductFilesFixture.h"
#include "TDeploymentSettings.h"
#include "TFicheroVXR_FTP.h"
#include "TListStorageElements.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStorageElementSeyvan_byIP.h"
#include "TVisor_Orvela.h"
#include "VersionOrvel.h"
#include "platform/drives.h"
#include "platform/registry.h"

namespace installplan {

inline const char* const kWifiPassword = "PLANPASSWORD1";

// The identity file of a device.
inline std::string RegInfo(EProduct p, const std::string& unittype, const std::string& devid) {
  std::string s = "devid=" + devid + "\r\nversion=2.5\r\nproduct=" + GetProductName(p) + "\r\n";
  if (!unittype.empty()) s += "unittype=" + unittype + "\r\n";
  return s;
}

inline std::string Hex(const std::string& bytes) {
  static const char* const h = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += h[c >> 4];
    out += h[c & 15];
  }
  return out;
}

// A text value as the registry store keeps it: UTF-16LE with its final zero unit.
inline std::string Utf16z(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  out += std::string(2, '\0');
  return out;
}

class Planning : public productfiles::ProductFiles {
 protected:
  void SetUp() override {
    ProductFiles::SetUp();
    Dir_("f");
    Dir_("c/prog");
    Dir_("hklm");
    Dir_("config");
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES",
                                          ("C=" + Path("c") + ";E=" + Path("e") + ";F=" + Path("f")).c_str());
    plat::ReloadDrives();
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    plat::SetRegistryMachineFolder(Path("hklm"));
    TStringNomFitx::Set_this_Path_Exe("C:/prog/SeyvanDownloader2");
    utils_ = std::make_unique<TManagerUtils>(nullptr, 650, 58);
    utils_->m_manager_comm = comm_.get();
  }
  void TearDown() override {
    utils_.reset();
    list_.reset();
    if (TFicheroVXR_FTP::SmellFTPPath_VXR("FTP1:/x", resto_) != nullptr) ADD_FAILURE() << "FTP1: still registered";
    ftp_.Stop();
    TStringNomFitx::Set_this_Path_Exe("");
    plat::SetRegistryMachineFolder("");
    config_.reset();
    drives_.reset();
    plat::ReloadDrives();
    ProductFiles::TearDown();
  }

  // ---- the units ----
  // E: a handheld device of the older family: maps, data and speed cameras named by its gps.ini.
  void FolderDeviceE() {
    Put("e/Seyvan/RegInfo.ini", RegInfo(product_Model2, "CARD", "DEVE"));
    Put("e/Seyvan/gps.ini",
        "[Directorios]\r\nMaps1=\\CARD\\Seyvan\\Maps\r\nData=\\CARD\\SeyvanData\\Data\r\n"
        "SpeedCams=\\CARD\\SeyvanData\\Radars\r\n");
    Dir_("e/SeyvanData");
  }
  // F: a device whose folders lie beside its program folder (made by the planning).
  void FolderDeviceF() {
    Put("f/Seyvan/RegInfo.ini", RegInfo(product_Model4, "", "DEVF"));
    Put("f/Seyvan/gps.ini", "[Directorios]\r\n");
    Dir_("f/Data");
  }
  // An MTP device with free space in bytes (-1: the fake's 1 GiB).
  void MtpDevice(int64_t freeBytes = -1) {
    DevFile("Trip/Internal storage/Seyvan/RegInfo.ini", RegInfo(product_Model5, "CARD", "DEVM"));
    DevFile("Trip/Internal storage/Seyvan/gps.ini",
            "[Directorios]\r\nMaps2=\\CARD\\Seyvan\\Maps\r\nData=\\CARD\\SeyvanData\\Data\r\n");
    Dir_("devices/Trip/Internal storage/SeyvanData");
    if (freeBytes >= 0) fake_->SetStorage("Trip", "Internal storage", freeBytes, plat::MTP_STORAGE_FIXED_RAM);
  }
  // The Wi-Fi device (free space in KB: a larger request is refused); the
  // deployment names its port.
  void StartWifi(int freeKb = -1) {
    std::vector<std::string> args = {"--reginfo", "unittype=WIFI", "--password", kWifiPassword};
    if (freeKb >= 0) {
      args.push_back("--free-kb");
      args.push_back(std::to_string(freeKb));
    }
    std::string error;
    ASSERT_TRUE(peers::StartFtpDevice(ftp_, args, &error)) << error;
    const std::string cfg = Path("deployment.cfg");
    std::string text = sandbox::ReadFile(cfg);
    text += "FtpPort=" + std::to_string(ftp_.Port()) + "\n";
    ASSERT_TRUE(sandbox::WriteFile(cfg, text));
    TDeploymentSettings::Reload();
  }
  // The machine registry names the desktop program (under the third of its
  // keys), whose "gps.default" names its folders.
  void DesktopInRegistry(const std::string& defaults) {
    const std::string key = "SOFTWARE\\Orvela\\General";
    ASSERT_TRUE(sandbox::WriteFile(Path("hklm/local_machine.reg"), "k " + Hex(key) + "\nv " + Hex("Path_EXE") + " 1 " +
                                                                       Hex(Utf16z("C:/Orvela/Orvela.exe")) + "\n"));
    Put("c/Orvela/Orvela.exe", "program");
    Put("c/Orvela/gps.default", defaults);
  }

  // The scan of the drives and MTP devices (the desktop element first), then
  // the Wi-Fi connection when its device runs.
  TListStorageElements& Scan() {
    list_ = std::make_unique<TListStorageElements>(&visor_);
    TMonitorProc monitor;
    list_->Scan_Th(monitor);
    if (ftp_.Port() > 0) {
      TStringErr_i err;
      EXPECT_TRUE(list_->Click_Command_Comm_Connect_Seyvan_byIP(1, err, "127.0.0.1", kWifiPassword, nullptr))
          << err.c_str();
    }
    return *list_;
  }

  // The device records of the scan, every one selected.
  void SelectAll() {
    for (int i = 0; i < utils_->m_devices.Numero(); i++) utils_->SelectDevice(i, true);
  }
  // The handheld devices' records selected, the desktop installation's not.
  void SelectHandhelds() {
    for (int i = 0; i < utils_->m_devices.Numero(); i++) {
      if (utils_->m_devices[i].isDevice) utils_->SelectDevice(i, true);
    }
  }
  // The record of that name's start.
  const TProduct* Record(const std::string& start) const {
    for (int i = 0; i < utils_->m_devices.Numero(); i++) {
      if (std::string(utils_->m_devices[i].name.c_str()).rfind(start, 0) == 0) return &utils_->m_devices[i];
    }
    return nullptr;
  }
  const TInstallDevice* Target(const std::string& start) const {
    for (int i = 0; i < utils_->m_installdevices.Numero(); i++) {
      if (std::string(utils_->m_installdevices[i].name.c_str()).rfind(start, 0) == 0) {
        return &utils_->m_installdevices[i];
      }
    }
    return nullptr;
  }

  TVisor_Orvela visor_;
  std::unique_ptr<TListStorageElements> list_;
  std::unique_ptr<TManagerUtils> utils_;
  peers::PeerProcess ftp_;
  DString resto_;

 private:
  std::unique_ptr<ScopedEnv> drives_;
  std::unique_ptr<ScopedEnv> config_;
};

}  // namespace installplan
