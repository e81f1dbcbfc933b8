// The information under the device list when a device is ticked: the room the
// user's products (from the web-service stand-in's list) need on it and the
// room of its units, on MTP devices of the fake with a set free space and on
// folder devices whose disk no product of that size fits; the colours, the
// no-room list behind the Next button, the footer that comes back on
// unticking, and the extra device folders that the search adds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Controls/ModelGui.h"
#include "SearchPageFixture.h"
#include "SessionGlobals.h"
#include "TDownloaderGlobals.h"
#include "TListStorageElements.h"
#include "TManagerDevices.h"
#include "TSessionRegistry.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "common/LogCapture.h"
#include "platform/registry.h"

namespace {

using searchpage::SearchPage;
namespace model = plat::gui::model;

TListStorageElements& DeviceList() { return *TVisor_Orvela_Comun::getInstance()->DatosC->ListStorageElements; }

TStorageElementSeyvan_Pocket* Handheld(const std::string& name) {
  DString n(name.c_str());
  for (int i = 0; i < DeviceList().devices.Numero(); ++i) {
    auto* p = dynamic_cast<TStorageElementSeyvan_Pocket*>(&DeviceList().devices[i]);
    DString e;
    if (p != nullptr) p->Nom__Elemento(e);
    if (p != nullptr && e == n) return p;
  }
  return nullptr;
}

class Info : public SearchPage {
 protected:
  void SetUp() override {
    SearchPage::SetUp();
    UseCatalog({{"Txt.MgrDevices.Txt.Internal.Unit", "Internal"},
                {"Txt.MgrDevices.Txt.External.Unit", "SD card"},
                {"Txt.MgrDevices.Txt.Products.Size", "Products"},
                {"Txt.MgrDevices.Txt.Products.Already.Installed", "Everything is installed"},
                {"Txt.MgrDevices.Txt.Free.Space", "(%s) %s free"},
                {"Txt.MgrComm.Err.Installing.NoSpaceDevice", "No room (free %s, needed %s). Free some room."},
                {"Txt.MgrDevices.Txt.CheckDevs", "Tick your devices."}});
  }
  void TearDown() override {
    ResetSessionGlobals();
    SearchPage::TearDown();
  }
  // The user's products: one of a file of that many bytes for the maps folder.
  void Products(const std::vector<std::pair<std::string, int64_t>>& files) {
    std::string links;
    for (const auto& [name, size] : files) {
      if (!links.empty()) links += ",";
      links += R"({"Name": ")" + name + R"(", "File": ")" + name +
               R"(", "Path": "/documents/Maps/", "Url": "https://h/)" + name + R"(", "Size": )" + std::to_string(size) +
               "}";
    }
    std::string error;
    ASSERT_TRUE(ws_->SetScript(R"({"products": [{"Id": 7, "Name": "Alps", "Links": [)" + links + "]}]}", &error))
        << error;
    server_www_com = ws_->Text("host").c_str();
    TStringErr_i err;
    ASSERT_TRUE(Utils().GetProducts(err)) << err.c_str();
    ASSERT_EQ(Utils().GetProductsV().Numero(), 1);
  }
  std::string Text2() { return Item("m_txt_2").caption; }
  TColorIG Colour(TControl* c) { return TColorIG(static_cast<uint32_t>(c->Font()->Color())); }
};

TEST_F(Info, AnMtpDeviceWithRoomAndOneWithout) {
  // 10,240,000 bytes: 10,000 KB, 11,000 KB with the margin.
  MtpDevice("Roomy", "DEVR", 50 * 1024 * 1024);
  MtpDevice("Tight", "DEVT", 10 * 1024 * 1024);
  TManagerDevices& dev = SearchedPage();
  Products({{"alps.map", 10240000}});
  ASSERT_EQ(Names().size(), 2u);
  const std::string roomy = "Seyvan_Egret: Roomy";
  const std::string tight = "Seyvan_Egret: Tight";

  LogCapture log;
  ClickBox(Box(dev, roomy));
  EXPECT_EQ(Text2(), roomy + "\r\n(Products) 10.74Mb\r\n(Internal) 50.00Mb free\r\n");
  EXPECT_TRUE(log.Contains("prodsSizeWithSpaceMarginKb"));
  EXPECT_TRUE(log.Contains("ShowInfoDevice. internal. diskFreeInternalKb=51200 . prodsSizeWithSpaceMarginKb=11000"));
  EXPECT_EQ(Colour(dev.m_txt_2).color, dev.m_blackcolor.color);
  EXPECT_EQ(Colour(Box(dev, roomy)).color, dev.m_blackcolor.color);
  EXPECT_FALSE(dev.m_isFooterVisible);
  EXPECT_EQ(Cell("m_button_update_hyperlink"), "-");
  EXPECT_TRUE(Item("m_button_3").enabled);
  EXPECT_FALSE(dev.IsSentWarningReport());

  // 10,240 KB free for 11,000 needed: red, the message cut at its last ")." and closed.
  ClickBox(Box(dev, tight));
  EXPECT_EQ(Text2(), tight + "\r\n(Products) 10.74Mb\r\n(Internal) No room (free 10.00Mb, needed 10.74Mb)\r\n");
  EXPECT_EQ(Colour(dev.m_txt_2).color, dev.m_redcolor.color);
  EXPECT_EQ(Colour(Box(dev, tight)).color, dev.m_redcolor.color);
  EXPECT_FALSE(Handheld(tight)->Is_Space_Internal_Device());
  EXPECT_TRUE(Handheld(roomy)->Is_Space_Internal_Device());
  EXPECT_TRUE(dev.IsSentWarningReport());
  // Only its internal memory lacks room: it is not on the no-room list.
  EXPECT_EQ(dev.m_devsNoSpace_vec.Numero(), 0);
  EXPECT_TRUE(Item("m_button_3").enabled);

  // Unticked: black again, the hint and its links back.
  ClickBox(Box(dev, tight));
  EXPECT_EQ(Colour(Box(dev, tight)).color, dev.m_blackcolor.color);
  EXPECT_TRUE(dev.m_isFooterVisible);
  EXPECT_EQ(Cell("m_button_update_hyperlink").substr(0, 1), "V");
  EXPECT_EQ(Text2().rfind("Tick your devices.", 0), 0u) << Text2();
  EXPECT_EQ(Colour(dev.m_txt_2).color, dev.m_blackcolor.color);
  EXPECT_EQ(Chosen(), (std::vector<bool>{false, true}));
}

TEST_F(Info, NothingNeededReadsAlreadyInstalled) {
  MtpDevice("Trip", "DEVM", 1024 * 1024);
  // The product's file is on the device already.
  Put("devices/Trip/Internal storage/Seyvan/Maps/alps.map", std::string(5000, 'm'));
  TManagerDevices& dev = SearchedPage();
  Products({{"alps.map", 5000}});
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_EQ(Text2(), "Seyvan_Egret: Trip\r\nEverything is installed\r\n(Internal) 1.00Mb free\r\n");
  EXPECT_EQ(Colour(dev.m_chkbox_devs_vec[0]).color, dev.m_blackcolor.color);
}

// A device without an SD card whose memory lacks room: the unit proposed for
// the installation is its memory, and the room check of the run works with the
// free space this page showed (not with a card that is not there, of no room).
TEST_F(Info, ADeviceWithoutCardThatLacksRoomIsPlannedOnItsMemory) {
  MtpDevice("Trip", "DEVM", 1024 * 1024);
  TManagerDevices& dev = SearchedPage();
  Products({{"alps.map", 3 * 1024 * 1024}});
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_NE(Text2().find("(Internal) No room (free 1.00Mb, needed 3.30Mb)"), std::string::npos) << Text2();
  TStorageElementSeyvan_Pocket* trip = Handheld("Seyvan_Egret: Trip");
  ASSERT_NE(trip, nullptr);
  EXPECT_FALSE(trip->Is_Space_Internal_Device());
  EXPECT_FALSE(trip->Is_Space_SD_Device());
  dev.State_Machine(STAT_CHECK_UNIT_TYPES_DEVICES);
  EXPECT_EQ(trip->Get_Unit_Type(), 1);
  int64_t optional = 0;
  TStringErr err;
  ASSERT_TRUE(Utils().GetDevicesToInstall(DeviceList().devices, optional, err)) << err.c_str();
  err.Reported();
  ASSERT_EQ(Utils().m_installdevices.Numero(), 1);
  EXPECT_EQ(Utils().m_installdevices[0].unitFreeSize, 1024);
}

// The room of a folder device is that of the disk under the sandbox: these
// tests look only at the needed side, which no disk holds.
bool NoRoomLine(const std::string& text, const std::string& unit) {
  const std::string start = "(" + unit + ") No room (free ";
  const size_t at = text.find(start);
  return at != std::string::npos && text.find(", needed 1126.40Tb)\r\n", at) != std::string::npos;
}

TEST_F(Info, AFolderDeviceNoDiskHoldsGoesOnTheNoRoomList) {
  Drives("EGH");
  // A device with its storage card, and a storage card alone.
  FolderDevice('E', product_Model2, "DEVE");
  Put("dG/RegInfo.ini",
      "devid=DEVE\r\nversion=2.1\r\nproduct=" + GetProductName(product_Model2) + "\r\nunittype=STORAGE CARD\r\n");
  SdOnlyCard('H', product_Model3, "DEVH");
  TManagerDevices& dev = SearchedPage();
  // Far beyond any disk: 2^50 bytes, 2^40 KB, 1.1 times that needed.
  Products({{"world.map", int64_t{1} << 50}});
  ASSERT_EQ(Names().size(), 2u);
  const std::string device = Names()[0] == "Seyvan_Birch" ? Names()[0] : Names()[1];
  const std::string card = Names()[0] == "Seyvan_Birch" ? Names()[1] : Names()[0];
  ASSERT_EQ(device, "Seyvan_Birch");

  LogCapture log;
  ClickBox(Box(dev, device));
  const std::string text = Text2();
  EXPECT_EQ(text.rfind(device + "\r\n(Products) 1126.40Tb\r\n", 0), 0u) << text;
  EXPECT_TRUE(NoRoomLine(text, "Internal")) << text;
  EXPECT_TRUE(NoRoomLine(text, "SD card")) << text;
  EXPECT_TRUE(log.Contains("prodsSizeWithSpaceMarginKb=" +
                           std::to_string(static_cast<int64_t>(static_cast<double>(int64_t{1} << 40) * 1.1))));
  EXPECT_EQ(Colour(dev.m_txt_2).color, dev.m_redcolor.color);
  EXPECT_EQ(Colour(Box(dev, device)).color, dev.m_redcolor.color);
  EXPECT_FALSE(Handheld(device)->Is_Space_Internal_Device());
  EXPECT_FALSE(Handheld(device)->Is_Space_SD_Device());
  // Neither unit has room: the device is on the list and Next stays off.
  ASSERT_EQ(dev.m_devsNoSpace_vec.Numero(), 1);
  EXPECT_EQ(std::string(dev.m_devsNoSpace_vec[0].c_str()), "DEVE");
  EXPECT_FALSE(Item("m_button_3").enabled);
  EXPECT_TRUE(dev.IsSentWarningReport());

  // The card alone: one unit, red, but not on the list.
  ClickBox(Box(dev, card));
  EXPECT_EQ(Colour(Box(dev, card)).color, dev.m_redcolor.color);
  EXPECT_EQ(dev.m_devsNoSpace_vec.Numero(), 1);
  EXPECT_FALSE(Item("m_button_3").enabled);

  // Leaving the device takes it off the list: Next follows the card alone.
  ClickBox(Box(dev, device));
  EXPECT_EQ(dev.m_devsNoSpace_vec.Numero(), 0);
  EXPECT_EQ(Colour(Box(dev, device)).color, dev.m_blackcolor.color);
  EXPECT_TRUE(Item("m_button_3").enabled);
}

TEST_F(Info, ANewSearchForgetsTheNoRoomListOfAnUnpluggedDevice) {
  Drives("EFG");
  FolderDevice('E', product_Model2, "DEVE");
  Put("dG/RegInfo.ini",
      "devid=DEVE\r\nversion=2.1\r\nproduct=" + GetProductName(product_Model2) + "\r\nunittype=STORAGE CARD\r\n");
  TManagerDevices& dev = SearchedPage();
  Products({{"world.map", int64_t{1} << 50}});
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_FALSE(Item("m_button_3").enabled);
  // Its device is unplugged, another plugged in.
  ASSERT_EQ(std::system(("rm -rf '" + Path("dE/Seyvan") + "' '" + Path("dG/RegInfo.ini") + "'").c_str()), 0);
  FolderDevice('F', product_Model4, "DEVF");
  Products({{"small.map", 1000}});
  SearchFromWifiCancel();
  ASSERT_EQ(Names().size(), 1u);
  EXPECT_EQ(dev.m_devsNoSpace_vec.Numero(), 0);
  // The information of the device gone gives way to the hint.
  EXPECT_TRUE(dev.m_isFooterVisible);
  EXPECT_EQ(Text2().find("Seyvan_Birch"), std::string::npos) << Text2();
  EXPECT_EQ(Cell("m_button_update_hyperlink").substr(0, 1), "V");
  ClickBox(dev.m_chkbox_devs_vec[0]);
  EXPECT_TRUE(Item("m_button_3").enabled);
}

// ---------------------------------------------------------------- extra device folders

class ExtraFolders : public SearchPage {
 protected:
  // A desktop program's folder elsewhere, and its data folder in the common
  // application-data folder (C:/share) when asked.
  void Program(const std::string& name, bool counterpart) {
    Mk("progs/" + name);
    if (!counterpart) return;
    Put("c/share/" + name + "/gps.ini", "[Directorios]\r\n");
    Put("c/share/" + name + "/RegInfo.ini", "devid=PC" + name + "\r\nversion=3.0\r\nproduct=Seyvan\r\n");
  }
  void SetList(const std::string& value) {
    TSessionRegistry::SetValue(value.c_str(), u"OtherUnitsPaths", u"SOFTWARE\\SeyvanDownloader");
  }
};

TEST_F(ExtraFolders, APickedFolderWithItsDataFolderIsADeviceAtTheNextSearch) {
  Program("MyGPS", true);
  Program("Loose", false);
  TManagerDevices& dev = SearchedPage();
  EXPECT_TRUE(Names().empty());
  // The folder link shows from the second search on.
  SearchAgain();
  for (const char* folder : {"progs/Loose", "progs/MyGPS"}) {
    model::ScriptFolder(Path(folder).c_str());
    ASSERT_TRUE(model::Click(*form_, "m_button_manualsearch_hyperlink")) << folder;
  }
  // Nothing happens before the next search.
  EXPECT_TRUE(Names().empty());
  SearchAgain();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Seyvan : MyGPS"}));
  EXPECT_EQ(Rows(dev), Names());
  auto* e = Handheld("Seyvan : MyGPS");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->prg_dir.c_str()), Path("progs/MyGPS") + "/");
  EXPECT_EQ(wizardpage::RecordedCode(), 73001);
}

TEST_F(ExtraFolders, AHandEditedListIsReadWithoutComplaint) {
  Program("MyGPS", true);
  Program("Other", true);
  Program("Loose", false);
  const std::string gps = Path("progs/MyGPS") + "/";
  const std::string other = Path("progs/Other");
  TManagerDevices& dev = SearchedPage();
  EXPECT_TRUE(Names().empty());
  // Empty pieces, a quoted piece, a missing folder, one without its data
  // folder, a root, "..", and MyGPS listed twice.
  SetList(";;" + gps + ",,\"" + Path("progs/Loose") + "\";" + Path("progs/Missing") + "/;" + other + ",/;..;" +
          Path("progs/..") + ";" + gps);
  SearchAgain();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Seyvan : MyGPS", "Seyvan : Other"}));
  EXPECT_EQ(Rows(dev), Names());
  EXPECT_EQ(wizardpage::RecordedCode(), 73001);
  EXPECT_EQ(Cell("m_txt_warning_no_devices"), "-");
}

}  // namespace
