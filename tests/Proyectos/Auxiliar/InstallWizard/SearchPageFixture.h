#pragma once
// The device page of step 2 on the wizard's window under the model back-end,
// with real devices for its search: folder devices on the drives E: to Z:
// (SEYVAN_DRIVES), MTP devices of the folder-backed fake, the Wi-Fi device
// (pyftpdlib, its port in the deployment's FtpPort) and the web-service
// stand-in whose statistics sink receives the usage events. The page is
// driven as a user drives it: the search, the Wi-Fi dialog, the check boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Controls/ModelGui.h"
#include "ModulosComunes/MtpFakeFixture.h"
#include "StorageElements/StorageSandbox.h"
#include "TDeploymentSettings.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStatusInformation.h"
#include "TStatusInformationClient.h"
#include "TVisor_Orvela.h"
#include "TmtpDevices.h"
#include "VersionOrvel.h"
#include "WizardPageFixture.h"
#include "peers/PeerProcess.h"
#include "peers/WebServiceSuite.h"
#include "platform/drives.h"
#include "platform/mtp.h"

namespace searchpage {

inline const char* const kKey = "search page key 0123456789abcdef";
inline const char* const kWifiPassword = "PAGEPASSWORD7";

// The identity file of a device.
inline std::string RegInfo(EProduct p, const std::string& unittype, const std::string& devid) {
  std::string s = "devid=" + devid + "\r\nversion=2.5\r\nproduct=" + GetProductName(p) + "\r\n";
  if (!unittype.empty()) s += "unittype=" + unittype + "\r\n";
  return s;
}

inline uint32_t StatsClock() { return 1700000000u; }
inline bool StatsOnline(TStringErr&) { return true; }

class SearchPage : public wizardpage::PageTest {
 protected:
  static void SetUpTestSuite() { peers::StartWebServiceForSuite(ws_, kKey); }
  static void TearDownTestSuite() { peers::StopForSuite(ws_); }

  void SetUp() override {
    PageTest::SetUp();
    ASSERT_NE(ws_, nullptr);
    Mk("devices");
    Mk("temp");
    TStringNomFitx::Set_this_Path_Temp((Path("temp") + "/").c_str());
    fake_ = AttachMtpFake(Path("devices"));
    Drives("");
    std::string error;
    ASSERT_TRUE(ws_->SetScript("{}", &error)) << error;
    ws_->ResetLog();
    DeployPeers();
    TStatusInformationClientBase::SetClock(StatsClock);
    TStatusInformationClientBase::SetInternetCheck(StatsOnline);
  }
  void TearDown() override {
    // The frame's device list closes its Wi-Fi session while the device still answers.
    frame_.reset();
    ftp_.Stop();
    TStatusInformationClientBase::SetClock(nullptr);
    TStatusInformationClientBase::SetInternetCheck(nullptr);
    DetachMtpFake(fake_, Path("none"));
    TStringNomFitx::Set_this_Path_Temp("");
    drives_.reset();
    plat::ReloadDrives();
    PageTest::TearDown();
  }

  // ---- the world ----
  void Mk(const std::string& rel) const { MakeFoldersBelow(Dir(), rel); }
  void Put(const std::string& rel, const std::string& bytes) const { ASSERT_TRUE(PutBelow(Dir(), rel, bytes)) << rel; }
  // The drive table: C: and the given letters, each the folder "d<letter>".
  void Drives(const std::string& letters) {
    std::string table = "C=" + Path("c");
    for (char l : letters) {
      Mk(std::string("d") + l);
      table += std::string(";") + l + "=" + Path(std::string("d") + l);
    }
    drives_.reset();
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", table.c_str());
    plat::ReloadDrives();
  }
  // A handheld device on the drive's folder (its drive must be in the table).
  void FolderDevice(char letter, EProduct p, const std::string& devid) {
    const std::string d = std::string("d") + letter;
    Put(d + "/Seyvan/RegInfo.ini", RegInfo(p, "CARD", devid));
    Put(d + "/Seyvan/gps.ini", "[Directorios]\r\nMaps1=\\CARD\\Seyvan\\Maps\r\nData=\\CARD\\SeyvanData\\Data\r\n");
    Mk(d + "/SeyvanData");
  }
  // A storage card whose device is not connected: a device of its own (the
  // program holds the update description of its product).
  void SdOnlyCard(char letter, EProduct p, const std::string& devid) {
    Put(std::string("d") + letter + "/RegInfo.ini",
        "devid=" + devid + "\r\nversion=2.1\r\nproduct=" + GetProductName(p) + "\r\nunittype=STORAGE CARD\r\n");
    std::string update;
    ASSERT_TRUE(plat::toNative(
        (std::string(TStringNomFitx::Ret_Path_Exe().c_str()) + "/update/" + GetProductName(p) + "/update.xml").c_str(),
        &update));
    ASSERT_EQ(update.rfind(Dir(), 0), 0u) << update;
    Put(update.substr(Dir().size() + 1), "<update/>");
  }
  // An MTP device of the fake with one storage (free bytes; -1: the fake's 1 GiB).
  void MtpDevice(const std::string& name, const std::string& devid, int64_t freeBytes = -1) {
    const std::string s = "devices/" + name + "/Internal storage/";
    Put(s + "Seyvan/RegInfo.ini", RegInfo(product_Model5, "CARD", devid));
    Put(s + "Seyvan/gps.ini", "[Directorios]\r\nMaps2=\\CARD\\Seyvan\\Maps\r\nData=\\CARD\\SeyvanData\\Data\r\n");
    Mk(s + "SeyvanData");
    if (freeBytes >= 0) fake_->SetStorage(name, "Internal storage", freeBytes, plat::MTP_STORAGE_FIXED_RAM);
  }
  // The Wi-Fi device; its port goes into the deployment.
  void StartWifi() {
    std::string error;
    ASSERT_TRUE(peers::StartFtpDevice(ftp_, {"--reginfo", "unittype=WIFI", "--password", kWifiPassword}, &error))
        << error;
    DeployPeers();
  }
  void DeployPeers() {
    std::string lines = std::string("SealKey=") + kKey + "\nStatsHost=" + ws_->Text("stats_host") +
                        "\nWebHost=" + ws_->Text("host") + "\nCaFile=" + ws_->CaFile() +
                        "\nFtpConnectTimeout=5000\nFtpReceiveTimeout=20000\n";
    if (ftp_.Port() > 0) lines += "FtpPort=" + std::to_string(ftp_.Port()) + "\n";
    Deploy(lines);
  }

  // ---- the page, as a user drives it ----
  // Step 2's device page after its first search.
  TManagerDevices& SearchedPage() {
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    dev.State_Machine(STAT_SEARCH_DEVICES);
    dev.State_Machine(STAT_UPDATE_DEVICES);
    Pump();
    return dev;
  }
  // A new search from the Wi-Fi dialog's Cancel (the way left while a
  // device's information hides the update link).
  void SearchFromWifiCancel() {
    namespace model = plat::gui::model;
    ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
    ASSERT_TRUE(model::Click(*form_, "m_button_wifi_nook"));
    Pump();
  }
  // The update link under the list: a new search.
  void SearchAgain() {
    EXPECT_TRUE(plat::gui::model::Click(*form_, "m_button_update_hyperlink"));
    Pump();
  }
  // The Wi-Fi dialog filled and confirmed; the search it starts has run.
  void ConnectWifi(const char* address, const char* password) {
    namespace model = plat::gui::model;
    ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
    ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_1", address));
    ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_2", password));
    ASSERT_TRUE(model::Click(*form_, "m_button_wifi_ok"));
    Pump();
  }
  // The captions of the boxes on show, in row order.
  static std::vector<std::string> Rows(TManagerDevices& dev) {
    std::vector<std::string> out;
    for (int i = 0; i < dev.m_chkbox_devs_vec.Numero(); ++i) out.push_back(dev.m_chkbox_devs_vec[i]->CaptionUtf8());
    return out;
  }
  // The box on show with that caption's start (the first one).
  static TCheckBox* Box(TManagerDevices& dev, const std::string& start) {
    for (int i = 0; i < dev.m_chkbox_devs_vec.Numero(); ++i) {
      if (dev.m_chkbox_devs_vec[i]->CaptionUtf8().rfind(start, 0) == 0) return dev.m_chkbox_devs_vec[i];
    }
    ADD_FAILURE() << "no box " << start;
    return nullptr;
  }
  // A user's click on a box: it toggles, then its handler runs.
  void ClickBox(TCheckBox* box) {
    ASSERT_NE(box, nullptr);
    box->Click();
    Pump();
  }
  // The names of the device records, and their choice.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int i = 0; i < Utils().GetDevicesV().Numero(); ++i) out.push_back(Utils().GetDevicesV()[i].name.c_str());
    return out;
  }
  std::vector<bool> Chosen() {
    std::vector<bool> out;
    for (int i = 0; i < Utils().GetDevicesV().Numero(); ++i) out.push_back(Utils().GetDevicesV()[i].selected);
    return out;
  }

  // The usage events of that key the sink received once the queue was sent
  // (waits a while for want of them).
  std::vector<peers::Json> SentEvents(const std::string& key, size_t want = 1) {
    TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
    if (visor == nullptr || visor->DatosC == nullptr || visor->DatosC->statusInformation == nullptr) {
      ADD_FAILURE() << "no statistics object";
      return {};
    }
    visor->DatosC->statusInformation->SendEventsNow();
    std::vector<peers::Json> out;
    for (int i = 0; i < 200 && out.size() < want; i++) {
      out.clear();
      for (const peers::Json& e : ws_->RequestLog("stats")) {
        const peers::Json& events = e["record"]["orvel_StatusInformation"]["provider_data"]["events"];
        for (size_t k = 0; k < events.Size(); k++) {
          if (events[k]["key"].Str() == key) out.push_back(events[k]);
        }
      }
      if (out.size() < want) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return out;
  }

  static peers::PeerProcess* ws_;
  peers::PeerProcess ftp_;
  std::shared_ptr<plat::MtpFakeTransport> fake_;

 private:
  std::unique_ptr<ScopedEnv> drives_;
};

inline peers::PeerProcess* SearchPage::ws_ = nullptr;

}  // namespace searchpage
