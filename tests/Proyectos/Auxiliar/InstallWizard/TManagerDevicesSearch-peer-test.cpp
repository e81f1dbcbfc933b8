// The device search of the device page against real devices: folder devices
// and a stand-alone storage card on drives, an MTP device, the Wi-Fi device
// reached through the dialog (its start reported to the statistics sink), a
// failed Wi-Fi connection, a unit of unknown product; then the choice made by
// clicking the boxes: the records chosen, same-name devices, ticks across
// scrolling and the Next button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Controls/ModelGui.h"
#include "SearchPageFixture.h"
#include "TListStorageElements.h"
#include "TManagerDevices.h"
#include "TRegistra.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "common/LogCapture.h"

namespace {

using searchpage::SearchPage;
namespace model = plat::gui::model;

TListStorageElements& DeviceList() { return *TVisor_Orvela_Comun::getInstance()->DatosC->ListStorageElements; }

class Search : public SearchPage {
 protected:
  // Connections the Wi-Fi device accepted so far.
  size_t Connects() const {
    size_t n = 0;
    for (const peers::Json& e : ftp_.ReadLog()) n += e["kind"].Str() == "connect" ? 1 : 0;
    return n;
  }
};

TEST_F(Search, FindsEveryKindOfDeviceAndReportsTheWifiDevice) {
  Drives("EFG");
  FolderDevice('E', product_Model2, "DEVE");
  FolderDevice('F', product_Model4, "DEVF");
  SdOnlyCard('G', product_Model2, "DEVG");
  MtpDevice("Trip", "DEVM");
  StartWifi();

  TManagerDevices& dev = SearchedPage();
  // Without the Wi-Fi device: the drives and the MTP device.
  EXPECT_EQ(Names().size(), 4u) << ::testing::PrintToString(Names());
  EXPECT_EQ(Rows(dev), Names());
  EXPECT_EQ(Cell("m_txt_warning_no_devices"), "-");
  EXPECT_EQ(Cell("m_button_downloads_hyperlink"), "-");
  EXPECT_EQ(Cell("m_devices_panel").substr(0, 1), "V");
  EXPECT_EQ(Cell("m_info_bmp").substr(0, 1), "V");
  EXPECT_TRUE(Item("m_button_wifi_hyperlink").enabled);
  EXPECT_TRUE(Item("m_button_update_hyperlink").enabled);
  EXPECT_TRUE(SentEvents("FTPServerStarted").empty());

  // The dialog's device joins the list on the search its OK starts.
  LogCapture log;
  ConnectWifi("127.0.0.1", "pagepassword7");
  EXPECT_TRUE(dev.m_isFTP);
  EXPECT_FALSE(dev.m_isFTP_Error);
  EXPECT_EQ(Cell("m_txt_connect_wifi_err"), "-");
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 5u) << ::testing::PrintToString(names);
  EXPECT_EQ(Rows(dev), names);
  int wifi = 0, mtp = 0;
  for (int i = 0; i < Utils().GetDevicesV().Numero(); ++i) {
    wifi += Utils().GetDevicesV()[i].isFTP ? 1 : 0;
    mtp += Utils().GetDevicesV()[i].isMTP ? 1 : 0;
    EXPECT_FALSE(Utils().GetDevicesV()[i].selected) << i;
  }
  EXPECT_EQ(wifi, 1);
  EXPECT_EQ(mtp, 1);
  // Every unit is a device of the list, the stand-alone card among them.
  int sdOnly = 0;
  for (int i = 0; i < DeviceList().devices.Numero(); ++i) {
    auto* p = dynamic_cast<TStorageElementSeyvan_Pocket*>(&DeviceList().devices[i]);
    ASSERT_NE(p, nullptr) << i;
    sdOnly += p->Is_Only_SD_Device() ? 1 : 0;
  }
  EXPECT_EQ(sdOnly, 1);

  // Its start reached the statistics sink with the device's identity, and the trace.
  const std::vector<peers::Json> started = SentEvents("FTPServerStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["segmentation"]["DevId"].Str(), "PEERDEV0001");
  EXPECT_EQ(started[0]["segmentation"]["DevVer"].Str(), "5.2.0");
  EXPECT_EQ(started[0]["segmentation"]["AppVer"].Str(), "208");
  EXPECT_TRUE(log.Contains("FTPServerStarted"));
  EXPECT_TRUE(log.Contains("devId=PEERDEV0001"));
  // The password was sent upper-cased, and never written to the trace.
  EXPECT_FALSE(log.Contains("PAGEPASSWORD7"));
  EXPECT_FALSE(log.Contains("pagepassword7"));

  // A search again keeps the Wi-Fi device and reports it once more.
  SearchAgain();
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(SentEvents("FTPServerStarted", 2).size(), 2u);
}

TEST_F(Search, AFailedWifiConnectionShowsItsLabelAndIsNotTriedAgain) {
  Drives("E");
  FolderDevice('E', product_Model2, "DEVE");
  StartWifi();
  TManagerDevices& dev = SearchedPage();
  ASSERT_EQ(Names().size(), 1u);

  LogCapture log;
  ConnectWifi("127.0.0.1", "wrongpassword");
  // The search went on with the other devices; the label shows beside the link.
  EXPECT_FALSE(dev.m_isFTP);
  EXPECT_TRUE(dev.m_isFTP_Error);
  EXPECT_EQ(Cell("m_txt_connect_wifi_err"), "V Txt.MgrDevices.Err.Txt.Connect");
  EXPECT_EQ(Names().size(), 1u);
  EXPECT_EQ(Rows(dev), Names());
  EXPECT_EQ(wizardpage::RecordedCode(), 73001);
  EXPECT_TRUE(SentEvents("FTPServerStarted").empty());
  // The values typed stay stored for the next try.
  EXPECT_EQ(std::string(dev.m_ip.c_str()), "127.0.0.1");

  // The next search does not try the device: the label goes.
  const size_t connects = Connects();
  SearchAgain();
  EXPECT_FALSE(dev.m_isFTP_Error);
  EXPECT_EQ(Cell("m_txt_connect_wifi_err"), "-");
  EXPECT_EQ(Connects(), connects);
  EXPECT_EQ(Names().size(), 1u);
}

TEST_F(Search, ControlCharactersInTheWifiValuesAreRefused) {
  Drives("E");
  FolderDevice('E', product_Model2, "DEVE");
  StartWifi();
  TManagerDevices& dev = SearchedPage();
  struct Case {
    const char* address;
    const char* password;
  } cases[] = {{"127.0.0.1", "PAGEPASSWORD7\r\nDELE priv/RegInfo.ini"}, {"127.0.0.1\nx", "PAGEPASSWORD7"}};
  for (const Case& c : cases) {
    ConnectWifi(c.address, c.password);
    EXPECT_FALSE(dev.m_isFTP) << c.address;
    EXPECT_EQ(Cell("m_txt_connect_wifi_err"), "V Txt.MgrDevices.Err.Txt.Connect") << c.address;
    EXPECT_EQ(Names().size(), 1u) << c.address;
  }
  for (const peers::Json& e : ftp_.ReadLog()) EXPECT_NE(e["line"].Str().rfind("DELE", 0), 0u);
}

TEST_F(Search, AnUnreachableWifiAddressFailsWithinTheTimeOuts) {
  Drives("E");
  FolderDevice('E', product_Model2, "DEVE");
  // A port nobody listens on.
  StartWifi();
  const int port = ftp_.Port();
  ftp_.Stop();
  Deploy(std::string("SealKey=") + searchpage::kKey +
         "\nFtpConnectTimeout=2000\nFtpReceiveTimeout=2000\nFtpPort=" + std::to_string(port) + "\n");
  TManagerDevices& dev = SearchedPage();
  ConnectWifi("127.0.0.1", "pagepassword7");
  EXPECT_FALSE(dev.m_isFTP);
  EXPECT_EQ(Cell("m_txt_connect_wifi_err"), "V Txt.MgrDevices.Err.Txt.Connect");
  EXPECT_EQ(Names().size(), 1u);
}

// The scan names a handheld device of unreadable identity "Device Error" and
// lists it; a unit of no kind the wizard knows is refused. Such a unit joins
// the list as the scan ends.
void AddStranger(void*, const char* line) {
  if (std::strstr(line, "TManagerDevices::Update_Devices_1 . units found=") == nullptr) return;
  DeviceList().devices.Anyade(*new TStorageElementBase(nullptr), -1);
}

TEST_F(Search, AUnitOfUnknownProductGivesTheErrorPage) {
  Drives("EH");
  FolderDevice('E', product_Model2, "DEVE");
  Put("dH/Seyvan/RegInfo.ini", "devid=DEVH\r\nversion=1.0\r\nproduct=NoSuchProduct\r\nunittype=CARD\r\n");
  Put("dH/Seyvan/gps.ini", "[Directorios]\r\n");
  TManagerDevices& first = SearchedPage();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Device Error", "Seyvan_Birch"}));
  EXPECT_EQ(first.m_chkbox_devs_vec.Numero(), 2);
  EXPECT_EQ(wizardpage::RecordedCode(), 73001);

  LogCapture log;
  AddLogLineObserver(&AddStranger, nullptr);
  SearchAgain();
  RemoveLogLineObserver(&AddStranger, nullptr);
  TManagerDevices& dev = first;
  EXPECT_EQ(wizardpage::RecordedCode(), 73135);
  // The error page's text begins with the search's message (the support
  // report the error page sends adds its own lines).
  EXPECT_EQ(std::string(dev.GetError().c_str()).rfind("Txt.MgrDevices.Txt.Device.Error", 0), 0u)
      << dev.GetError().c_str();
  EXPECT_TRUE(log.Contains("TManagerUtils_base::GetDevices . unit of unknown product="));
  // The error page: no list, no Wi-Fi link.
  EXPECT_EQ(Cell("m_devices_panel"), "-");
  EXPECT_EQ(Cell("m_button_wifi_hyperlink"), "-");
}

TEST_F(Search, NoDeviceShowsTheWarningAndTheDownloadsLink) {
  Drives("E");
  TManagerDevices& dev = SearchedPage();
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(dev.m_chkbox_devs_vec.Numero(), 0);
  EXPECT_EQ(Cell("m_txt_warning_no_devices").substr(0, 1), "V");
  EXPECT_EQ(Cell("m_button_downloads_hyperlink").substr(0, 1), "V");
  EXPECT_EQ(wizardpage::RecordedCode(), 73001);
  // A device plugged in later shows on the next search, the warning gone.
  FolderDevice('E', product_Model2, "DEVE");
  SearchAgain();
  EXPECT_EQ(Names().size(), 1u);
  EXPECT_EQ(Cell("m_txt_warning_no_devices"), "-");
  EXPECT_EQ(Cell("m_button_downloads_hyperlink"), "-");
}

// ---------------------------------------------------------------- the choice

class Choice : public SearchPage {
 protected:
  // The page searched with two folder devices: E: of the Model2 and F: of
  // the given product.
  TManagerDevices& TwoFolderDevices(EProduct onF) {
    Drives("EF");
    FolderDevice('E', product_Model2, "DEVE");
    FolderDevice('F', onF, "DEVF");
    return SearchedPage();
  }
};

TEST_F(Choice, ClickingBoxesChoosesDevicesAndTheNextButtonFollows) {
  TManagerDevices& dev = TwoFolderDevices(product_Model4);
  ASSERT_EQ(Names().size(), 2u);
  EXPECT_FALSE(Item("m_button_3").enabled);

  ClickBox(dev.m_chkbox_devs_vec[1]);
  EXPECT_EQ(Chosen(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(Item("m_button_3").enabled);
  EXPECT_EQ(dev.Get_State_Machine(), STAT_SELECT_DEVICES);
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_EQ(Chosen(), (std::vector<bool>{true, true}));
  ClickBox(dev.m_chkbox_devs_vec[1]);
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_EQ(Chosen(), (std::vector<bool>{false, false}));
  EXPECT_FALSE(Item("m_button_3").enabled);
  // Unticked, the hint and its links are back under the list.
  EXPECT_TRUE(dev.m_isFooterVisible);
  EXPECT_EQ(Cell("m_button_update_hyperlink").substr(0, 1), "V");

  // A new search brings every record back unchosen.
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_EQ(Cell("m_button_update_hyperlink"), "-");
  SearchFromWifiCancel();
  EXPECT_EQ(Chosen(), (std::vector<bool>{false, false}));
  EXPECT_FALSE(Item("m_button_3").enabled);
  EXPECT_FALSE(dev.m_chkbox_devs_vec[0]->Checked());
}

TEST_F(Choice, DevicesOfTheSameNameShareTheClick) {
  TManagerDevices& dev = TwoFolderDevices(product_Model2);
  ASSERT_EQ(Names().size(), 2u);
  ASSERT_EQ(Names()[0], Names()[1]);
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_EQ(Chosen(), (std::vector<bool>{true, true}));
  // The other box shows its tick once the list is filled again.
  EXPECT_FALSE(dev.m_chkbox_devs_vec[1]->Checked());
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_EQ(Chosen(), (std::vector<bool>{false, false}));
}

TEST_F(Choice, TicksStayAcrossScrollingOfFifteenDevices) {
  // MTP devices carry their own names.
  for (int i = 10; i < 25; ++i) MtpDevice("Trip" + std::to_string(i), "DEV" + std::to_string(i));
  TManagerDevices& dev = SearchedPage();
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(Rows(dev), std::vector<std::string>(names.begin(), names.begin() + 7));
  EXPECT_EQ(Cell("m_scrollbar").substr(0, 1), "V");

  ClickBox(dev.m_chkbox_devs_vec[2]);
  ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", 9));
  Pump();
  EXPECT_EQ(Rows(dev), std::vector<std::string>(names.begin() + 6, names.begin() + 13));
  // Row 8 is the third box of this page.
  ClickBox(dev.m_chkbox_devs_vec[2]);
  ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", 14));
  Pump();
  EXPECT_EQ(Rows(dev), std::vector<std::string>(names.begin() + 12, names.end()));
  ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", 0));
  Pump();
  EXPECT_TRUE(dev.m_chkbox_devs_vec[2]->Checked());
  EXPECT_FALSE(dev.m_chkbox_devs_vec[3]->Checked());
  std::vector<bool> want(15, false);
  want[2] = true;
  want[8] = true;
  EXPECT_EQ(Chosen(), want);
}

}  // namespace
