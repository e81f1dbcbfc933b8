// The wizard page on the window under the model back-end: what each state
// shows (read from the scene dump), the buttons of each state, the product
// summary and the version label, the question window over the page and the
// page restored under it, every answer of the question window, the three
// buttons as a user clicks them, the support link and the support report's
// tries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "InstallWizardVCL.h"
#include "ModulosComunes/DriveSandbox.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TLabelWrap.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TSessionErrorRecord.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "WizardPageFixture.h"
#include "WizardWindowFixture.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "platform/messageloop.h"

namespace {

namespace model = plat::gui::model;
using plat::gui::SceneItem;

const std::string kLocale = std::string(SEYVAN_BUILD_DIR) + "/SeyvanDownloader/ovwlocale/";

using wizardpage::RecordedCode;
using wizardpage::ResetRecord;

class Page : public wizardpage::PageTest {
 protected:
  // Step 2's frame on the window with only the page's bottom buttons, its
  // update link and the question window's buttons handed to the controller.
  TManagerDevices& MakeFrame() {
    TManagerDevices& dev = PageTest::MakeFrame(false);
    WireButtons(dev);
    return dev;
  }

  TPoint At(const char* name) {
    const SceneItem& i = Item(name);
    return TPoint{i.x, i.y};
  }
};

// ---------------------------------------------------------------------------
// What each state shows.

TEST_F(Page, ThePageOfEachState) {
  struct Row {
    Estados state;
    const char* error;  // the wizard's error text before the run
    std::string txt_1, txt_cen_1, txt_cen_2, button_1, button_3, wifi_link;
    Estados after;
  } rows[] = {
      {STAT_INIT, "", "V Txt.MgrDevices.Txt.ConnectDevs", "-", "-", "V Txt.Button.Central.StartSearch",
       "Vd Txt.Button.Next", "-", STAT_INIT},
      {STAT_SEARCH_DEVICES, "", "V Txt.MgrDevices.Txt.ConnectDevs", "V Txt.MgrDevices.Txt.Wait",
       "V Txt.MgrDevices.Txt.SearchDevs", "-", "Vd Txt.Button.Next", "-", STAT_SEARCH_DEVICES},
      {STAT_UPDATE_DEVICES, "", "V Txt.MgrDevices.Txt.ConnectDevs", "-", "-", "V Txt.Button.Central.StartSearch",
       "Vd Txt.Button.Next", "V Txt.MgrDevices.Txt.Link", STAT_UPDATE_DEVICES},
      {STAT_SELECT_DEVICES, "", "V Txt.MgrDevices.Txt.ConnectDevs", "-", "-", "V Txt.Button.Central.StartSearch",
       "Vd Txt.Button.Next", "-", STAT_SELECT_DEVICES},
      // The installing page: text 1 is empty, the centred wait text shows.
      {STAT_INSTALL_DEVICES, "", "V ", "V Txt.MgrDevices.Txt.Wait", "-", "-", "V Txt.Button.Cancel", "-",
       STAT_INSTALLING_DEVICES},
      {STAT_CANCELLED, "", "V Txt.MgrDevices.Txt.InstallationCancelled", "-", "-", "V Txt.Button.Central.CancelledEnd",
       "Vd Txt.Button.Next", "-", STAT_CANCELLED},
      {STAT_END, "", "V Txt.MgrDevices.Txt.ProductInstalled", "-", "-", "V Txt.Button.Central.OkEnd",
       "Vd Txt.Button.Next", "-", STAT_END},
      {STAT_END, "The card is full", "V The card is full", "-", "-", "V Txt.Button.Central.NoOkEnd",
       "Vd Txt.Button.Next", "-", STAT_END},
      // The error page goes on to the end page with the error text.
      {STAT_ERROR, "Login refused: 50% off", "V Login refused: 50% off", "-", "-", "V Txt.Button.Central.NoOkEnd", "-",
       "-", STAT_END},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(EstadoTraceName(r.state)) + r.error);
    TManagerDevices& dev = MakeFrame();
    // The page's first look comes with the first state.
    dev.State_Machine(STAT_INIT);
    dev.SetError(r.error);
    dev.State_Machine(r.state);
    EXPECT_EQ(dev.Get_State_Machine(), r.after);
    // The error page sends the support report, whose failed tries (nothing
    // reaches a server here) add their lines below the error.
    const std::string txt_1 = Cell("m_txt_1");
    EXPECT_EQ(txt_1.substr(0, txt_1.find("\r\n")), r.txt_1);
    EXPECT_EQ(txt_1.find("\r\n") != std::string::npos, r.state == STAT_ERROR) << txt_1;
    EXPECT_EQ(Cell("m_txt_cen_1"), r.txt_cen_1);
    EXPECT_EQ(Cell("m_txt_cen_2"), r.txt_cen_2);
    EXPECT_EQ(Cell("m_button_1"), r.button_1);
    EXPECT_EQ(Cell("m_button_3"), r.button_3);
    EXPECT_EQ(Cell("m_button_wifi_hyperlink"), r.wifi_link);
    // Text 1 at the left margin, at its y; the centred texts centred.
    EXPECT_EQ(At("m_txt_1").X, 20);
    EXPECT_EQ(At("m_txt_1").Y, 4);
    if (Item("m_txt_cen_1").visible) {
      EXPECT_EQ(At("m_txt_cen_1").X, (650 - 612) / 2);
    }
    EXPECT_EQ(Cell("m_txt_2"), "-");
    frame_.reset();
    ResetRecord();
  }
}

TEST_F(Page, TheFirstLookOfThePage) {
  MakeFrame().State_Machine(STAT_INIT);
  EXPECT_EQ(Cell("m_txt_version"), "V v2.08");
  EXPECT_EQ(At("m_txt_version").X, 650 - 78);
  EXPECT_EQ(At("m_txt_version").Y, 15);
  EXPECT_EQ(Cell("m_txt_build_number"), "V 202301121054");
  EXPECT_EQ(At("m_txt_build_number").Y, 30);
  EXPECT_EQ(Cell("m_info_bmp"), "-");
  EXPECT_EQ(Cell("m_progressbar"), "-");
  EXPECT_EQ(At("m_progressbar").X, (650 - 300) / 2);
  EXPECT_EQ(At("m_progressbar").Y, 114);
  // The progress text's box stands centred under the bar, and so do its lines.
  EXPECT_EQ(At("m_progresstext").X + Item("m_progresstext").w / 2, At("m_progressbar").X + 300 / 2);
  EXPECT_EQ(form_->m_progresstext->Alignment(), taCenter);
  EXPECT_EQ(Cell("m_button_faq_hyperlink").substr(0, 1), "V");
  EXPECT_EQ(At("m_button_faq_hyperlink").X, 650 - 45);
  EXPECT_EQ(At("m_button_faq_hyperlink").Y, 50);
  // The question window's buttons left and right of the centre.
  EXPECT_EQ(At("m_button_win_ok").X, 50 + 650 / 6);
  EXPECT_EQ(At("m_button_win_nook").X, 650 * 2 / 3 - 50);
  EXPECT_EQ(At("m_button_win_ok").Y, 179);
  EXPECT_EQ(Cell("m_panelWindow"), "-");
  // The Wi-Fi dialog's buttons and captions, all hidden; its user field read-only.
  EXPECT_EQ(At("m_button_wifi_ok").X, 20 + 650 / 6);
  EXPECT_EQ(At("m_button_wifi_nook").X, 650 * 2 / 3 - 50);
  EXPECT_EQ(At("m_button_wifi_ok").Y, 219);
  EXPECT_EQ(Cell("m_panelFTP"), "-");
  EXPECT_EQ(Item("m_txt_ftp_1").caption, "Txt.MgrDevices.Txt.IPFTP");
  EXPECT_FALSE(Item("m_edit_ftp_3").enabled);
  EXPECT_TRUE(form_->m_edit_ftp_3->ReadOnly());
  EXPECT_FALSE(form_->m_edit_ftp_1->ReadOnly());
  // The Wi-Fi label: bold, 50 pixels wider, at (20, 194); the error label red.
  EXPECT_EQ(Item("m_txt_connect_wifi").caption, "Txt.MgrDevices.Txt.Connect");
  EXPECT_EQ(Item("m_txt_connect_wifi").font_style, fsBold);
  EXPECT_EQ(Item("m_txt_connect_wifi").w, 252 + 50);
  EXPECT_EQ(At("m_txt_connect_wifi").X, 20);
  EXPECT_EQ(At("m_txt_connect_wifi").Y, 194);
  EXPECT_EQ(Item("m_txt_connect_wifi_err").font_colour, 0x0000FFu);
  // The warning for no devices and the downloads link after its text.
  EXPECT_EQ(Cell("m_txt_warning_no_devices"), "-");
  EXPECT_EQ(Item("m_txt_warning_no_devices").caption, "Txt.General.Txt.Warn.NoDevices Txt.Button.Left.update");
  const TPoint p = TLabelWrap::GetWrapSize(form_->m_txt_warning_no_devices, 650 - 65);
  EXPECT_EQ(At("m_button_downloads_hyperlink").X, p.X);
  EXPECT_EQ(At("m_button_downloads_hyperlink").Y, p.Y + 5);
  EXPECT_EQ(Cell("m_button_downloads_hyperlink"), "-");
  // The link reads as the page it opens.
  EXPECT_EQ(Item("m_button_downloads_hyperlink").caption, "Txt.MgrDevices.Button.Downloads.HyperLink");
  EXPECT_EQ(Cell("m_button_update_hyperlink"), "-");
  EXPECT_EQ(Item("m_button_update_hyperlink").caption, "Txt.Button.Left.update");
}

TEST_F(Page, TheVersionLabelTakesTheCharactersTheVersionHas) {
  struct Case {
    const char* version;
    std::string cell;
  } cases[] = {{"208", "V v2.08"}, {"31", "V v3.1"}, {"", "-"}, {"0", "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    downloader_version = c.version;
    MakeFrame().InitAllForm(true);
    EXPECT_EQ(Cell("m_txt_version"), c.cell);
    frame_.reset();
  }
}

TEST_F(Page, TheButtonsOfEachState) {
  TManagerDevices& dev = MakeFrame();
  dev.InitAllForm(false);
  struct Row {
    Estados state;
    std::string button_1, button_3;
  } rows[] = {
      {STAT_STEP_TWO_INIT, "-", "-"},
      {STAT_INIT, "V Txt.Button.Central.StartSearch", "Vd Txt.Button.Next"},
      {STAT_SEARCH_DEVICES, "-", "Vd Txt.Button.Next"},
      {STAT_UPDATE_DEVICES, "-", "Vd Txt.Button.Next"},
      {STAT_SELECT_DEVICES, "-", "Vd Txt.Button.Next"},
      {STAT_CHECK_UNIT_TYPES_DEVICES, "-", "Vd Txt.Button.Next"},
      {STAT_INSTALLING_DEVICES, "-", "V Txt.Button.Cancel"},
      {STAT_INSTALL_DEVICES, "-", "Vd Txt.Button.Cancel"},
      {STAT_CANCELLED, "V Txt.Button.Central.CancelledEnd", "Vd Txt.Button.Cancel"},
      {STAT_END, "V Txt.Button.Central.OkEnd", "Vd Txt.Button.Cancel"},
      {STAT_STEP_ONE_INIT, "-", "-"},
      {STAT_ERROR, "-", "-"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(EstadoTraceName(r.state));
    dev.Update_Botones(r.state);
    EXPECT_EQ(Cell("m_button_1"), r.button_1);
    EXPECT_EQ(Cell("m_button_3"), r.button_3);
  }
  // Next is enabled with a chosen device and no device without room.
  dev.Update_Botones(STAT_STEP_TWO_INIT);
  dev.Update_Botones(STAT_INIT);
  TProduct chosen;
  chosen.name = "Seyvan Pocket";
  chosen.selected = true;
  Utils().GetDevicesV().Anyade(chosen, -1);
  dev.Update_Botones(STAT_SELECT_DEVICES);
  EXPECT_EQ(Cell("m_button_3"), "V Txt.Button.Next");
  dev.m_devsNoSpace_vec.Anyade(DString("Seyvan Pocket"), -1);
  dev.Update_Botones(STAT_SELECT_DEVICES);
  EXPECT_EQ(Cell("m_button_3"), "Vd Txt.Button.Next");
}

TEST_F(Page, TextEighteenWithoutAnErrorRecordsItsCodeOnlyAsTheFirstError) {
  TManagerDevices& dev = MakeFrame();
  EXPECT_EQ(std::string(dev.Strings(18).c_str()), "Txt.Button.Central.ErrorEnd");
  EXPECT_EQ(RecordedCode(), 73122);
  ResetRecord();
  TSessionErrorRecord::ManageError(73110, "f", "d");
  dev.Strings(18);
  EXPECT_EQ(RecordedCode(), 73110);
  dev.SetError("Ends here");
  ResetRecord();
  EXPECT_EQ(std::string(dev.Strings(18).c_str()), "Ends here");
  EXPECT_EQ(std::string(dev.Strings(16).c_str()), "Ends here");
  EXPECT_EQ(RecordedCode(), 73001);
  for (int id : {-1, 0, 2, 3, 4, 9, 14, 15, 19, 100}) EXPECT_TRUE(dev.Strings(id).is_null()) << id;
}

TEST_F(Page, TheProductSummary) {
  TLocalization loc(wxLANGUAGE_ENGLISH);
  loc.AddCatalogLookupPathPrefix(kLocale.c_str());
  ASSERT_TRUE(loc.AddCatalog("messages", wxLANGUAGE_ENGLISH, nullptr));
  TManagerDevices& dev = MakeFrame();
  EXPECT_TRUE(dev.Pinta_text_Un_Producto().is_null());
  auto add = [&](const std::string& name) {
    TProduct p;
    p.name = name.c_str();
    Utils().GetProductsV().Anyade(p, -1);
  };
  add("Maps of Europe");
  EXPECT_STREQ(dev.Pinta_text_Un_Producto().c_str(), "Choose the devices for  Maps of Europe");
  add("Radars");
  add("Data");
  EXPECT_STREQ(dev.Pinta_text_Un_Producto().c_str(), "Choose the devices for 3 Maps of Europe");
  // A first name of 60 bytes in two-byte letters: 45 bytes would cut a letter;
  // the cut keeps whole letters.
  Utils().GetProductsV().Vacia();
  std::string name;
  for (int i = 0; i < 30; ++i) name += "é";
  add(name);
  const std::string text = dev.Pinta_text_Un_Producto().c_str();
  const std::string expected = "Choose the devices for  " + name.substr(0, 44);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(plat::gui::UnicodeToUtf8(plat::gui::Utf8ToUnicode(text.c_str())), text);
  // Plain letters are cut at 45 bytes.
  Utils().GetProductsV().Vacia();
  add(std::string(60, 'm'));
  EXPECT_EQ(std::string(dev.Pinta_text_Un_Producto().c_str()), "Choose the devices for  " + std::string(45, 'm'));
}

// ---------------------------------------------------------------------------
// The question window.

TEST_F(Page, TheQuestionWindowCoversThePageAndThePageComesBackExactly) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  dev.State_Machine(STAT_UPDATE_DEVICES);
  // A second search: the manual-search link shows beside the update link.
  devices_refresh_times.store(1);
  dev.Init_Textos_Update_Devices_Al_Menos_Un_Device();
  dev.Update_Textos();
  form_->m_devices_panel->Show();
  ASSERT_EQ(Cell("m_button_manualsearch_hyperlink").substr(0, 1), "V");
  const std::vector<SceneItem> before = plat::gui::ModelSceneDump(*form_);

  dev.Show_Window("Do you want to install the optional files of your maps now?", "Yes", "No", 0);
  EXPECT_EQ(Cell("m_panelWindow"), "V ");
  EXPECT_EQ(Cell("m_button_win_ok"), "V Yes");
  EXPECT_EQ(Cell("m_button_win_nook"), "V No");
  EXPECT_EQ(Item("m_txt_win_1").caption, "Do you want to install the optional files of your maps now?");
  EXPECT_EQ(At("m_txt_win_1").Y, 99);
  EXPECT_EQ(At("m_txt_win_1").X, (650 - 592) / 2);
  for (const char* hidden : {"m_panelMain", "m_devices_panel", "m_txt_2", "m_button_update_hyperlink", "m_button_1",
                             "m_txt_connect_wifi", "m_button_wifi_hyperlink"}) {
    EXPECT_EQ(Cell(hidden), "-") << hidden;
  }
  EXPECT_EQ(Cell("m_button_3").substr(0, 2), "Vd");

  dev.Hide_Window();
  const std::vector<SceneItem> after = plat::gui::ModelSceneDump(*form_);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i].name == "m_txt_win_1" || before[i].name == "m_button_win_ok" ||
        before[i].name == "m_button_win_nook") {
      continue;  // the window's own controls keep their last texts
    }
    if (before[i].name == "m_button_downloads_hyperlink") {
      // Not its visibility: it comes back when the device list is empty.
      EXPECT_TRUE(after[i].visible);
      continue;
    }
    EXPECT_EQ(after[i], before[i]) << before[i].name;
  }

  // A window closed while the device panel was hidden hides the page too.
  form_->m_devices_panel->Hide();
  dev.Show_Window("?", "a", "b", 0);
  dev.Hide_Window();
  EXPECT_EQ(Cell("m_panelMain"), "-");
}

TEST_F(Page, TheBottomButtonsChainStopsAtTheFirstQuestion) {
  // A device that offers both units with room on both: the unit question.
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  dev.State_Machine(STAT_SELECT_DEVICES);
  LogCapture cap;
  dev.OnButton_3_1();
  // Nothing chosen: the checks pass through to the installation.
  EXPECT_TRUE(cap.Contains("State_Machine = STAT_CHECK_UNIT_TYPES_DEVICES=4"));
  EXPECT_TRUE(cap.Contains("State_Machine = STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES=5"));
  EXPECT_TRUE(cap.Contains("State_Machine = STAT_CHECK_OVERWRITE_FILES_DEVICES=6"));
  EXPECT_EQ(dev.Get_State_Machine(), STAT_INSTALLING_DEVICES);
  EXPECT_TRUE(cap.Contains("   TManagerDevices::OnButton_3_1() 1. State=STAT_SELECT_DEVICES=3"));
  // The footer came back.
  EXPECT_EQ(Item("m_txt_2").caption, "Txt.MgrDevices.Txt.CheckDevs");

  // Next while installing cancels.
  dev.OnButton_3_1();
  EXPECT_EQ(dev.Get_State_Machine(), STAT_CANCELLED);
  EXPECT_TRUE(Utils().monitor->stop.load());
  EXPECT_FALSE(frame_->m_manager_comm->IsDownloading());
  EXPECT_TRUE(end_app.load());
}

TEST_F(Page, WhileAQuestionIsOpenTheBottomButtonOnlyShowsTheFooter) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  for (Estados s : {STAT_CHECK_UNIT_TYPES_DEVICES, STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES}) {
    dev.m_current_state = s;
    dev.m_isFooterVisible = false;
    LogCapture cap;
    dev.OnButton_3_1();
    EXPECT_EQ(dev.Get_State_Machine(), s);
    EXPECT_TRUE(dev.m_isFooterVisible);
    EXPECT_FALSE(cap.Contains("State_Machine = "));
  }
}

TEST_F(Page, TheAnswersOfTheQuestionWindow) {
  struct Row {
    Estados state;
    bool ok;
    Estados after;
    bool optional, noOptional;  // the overwrite switches afterwards
  } rows[] = {
      // Nothing installed and no optional files: the chain runs on to the installation.
      {STAT_CHECK_UNIT_TYPES_DEVICES, true, STAT_INSTALLING_DEVICES, false, false},
      {STAT_CHECK_UNIT_TYPES_DEVICES, false, STAT_INSTALLING_DEVICES, false, false},
      {STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES, true, STAT_INSTALLING_DEVICES, true, false},
      {STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES, false, STAT_INSTALLING_DEVICES, false, false},
      // The installed-files answer only records the choice: Next starts the installation.
      {STAT_CHECK_OVERWRITE_FILES_DEVICES, true, STAT_CHECK_OVERWRITE_FILES_DEVICES, false, true},
      {STAT_CHECK_OVERWRITE_FILES_DEVICES, false, STAT_CHECK_OVERWRITE_FILES_DEVICES, false, false},
      {STAT_ERROR, false, STAT_END, false, false},
      {STAT_SEARCH_DEVICES, true, STAT_SEARCH_DEVICES, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(EstadoTraceName(r.state)) + (r.ok ? " ok" : " second"));
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    form_->m_devices_panel->Show();
    dev.m_current_state = r.state;
    dev.Show_Window("question", "one", "two", 0);
    TStorageElementSeyvan_Pocket device(nullptr);
    dev.Set_Device(&device);
    // The switches start opposite to what an answer that sets them writes.
    TManagerComm* comm = frame_->m_manager_comm;
    comm->SetOverWriteOptional(r.state == STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES ? !r.optional : r.optional);
    comm->SetOverWriteNoOptional(r.state == STAT_CHECK_OVERWRITE_FILES_DEVICES ? !r.noOptional : r.noOptional);
    const bool asked = r.state != STAT_SEARCH_DEVICES;
    ASSERT_TRUE(model::Click(*form_, r.ok ? "m_button_win_ok" : "m_button_win_nook"));
    EXPECT_EQ(dev.Get_State_Machine(), r.after);
    EXPECT_EQ(frame_->m_manager_comm->isOverWriteOptional(), r.optional);
    EXPECT_EQ(frame_->m_manager_comm->isOverWriteNoOptional(), r.noOptional);
    if (r.state == STAT_CHECK_UNIT_TYPES_DEVICES) {
      EXPECT_EQ(device.Get_Unit_Type(), r.ok ? 2 : 1);
    }
    if (asked) {
      EXPECT_EQ(Cell("m_panelWindow"), "-");
      EXPECT_EQ(Cell("m_button_win_ok"), "-");
    }
    // The optional-files question answered with the second button keeps the page.
    if (r.state == STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES && !r.ok) {
      EXPECT_EQ(Cell("m_panelMain"), "V ");
    }
    dev.Set_Device(nullptr);
    frame_.reset();
  }
}

// The one way between states follows a passed check to the next one on the way
// to an installation, and nothing else: a state that only names its successor
// (the list chosen, the search posted) stays on its page, a check that asks
// stops at its question, and a lost device stops the chain at the reconnect.
TEST_F(Page, GoToFollowsOnlyThePassedChecksOfAnInstallation) {
  struct Row {
    Estados state;
    bool installed;  // a product already on the device: the installed-files check asks
    bool lost;       // the device was lost before
    Estados result;
    Estados after;
    std::vector<const char*> ran;  // the states traced, in order
  } rows[] = {
      {STAT_SELECT_DEVICES,
       false,
       false,
       STAT_CHECK_UNIT_TYPES_DEVICES,
       STAT_SELECT_DEVICES,
       {"STAT_SELECT_DEVICES=3"}},
      {STAT_CHECK_UNIT_TYPES_DEVICES,
       false,
       false,
       STAT_INSTALLING_DEVICES,
       STAT_INSTALLING_DEVICES,
       {"STAT_CHECK_UNIT_TYPES_DEVICES=4", "STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES=5",
        "STAT_CHECK_OVERWRITE_FILES_DEVICES=6", "STAT_INSTALL_DEVICES=8", "STAT_INSTALLING_DEVICES=9"}},
      {STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES,
       true,
       false,
       STAT_CHECK_OVERWRITE_FILES_DEVICES,
       STAT_CHECK_OVERWRITE_FILES_DEVICES,
       {"STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES=5", "STAT_CHECK_OVERWRITE_FILES_DEVICES=6"}},
      {STAT_CHECK_UNIT_TYPES_DEVICES,
       false,
       true,
       STAT_RECONNECT_DEVICES,
       STAT_RECONNECT_DEVICES,
       {"STAT_CHECK_UNIT_TYPES_DEVICES=4"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(EstadoTraceName(r.state)) + (r.installed ? " installed" : "") + (r.lost ? " lost" : ""));
    ResetRecord();
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    if (r.installed) {
      TProduct product;
      product.name = "Maps";
      product.anyinstalled = true;
      Utils().m_products.Anyade(product, -1);
    }
    if (r.lost) TManagerUtils_base::ManageError(73126, "No Linked", "Seyvan Pocket");
    LogCapture cap;
    EXPECT_EQ(dev.GoTo(r.state), r.result);
    EXPECT_EQ(dev.Get_State_Machine(), r.after);
    std::vector<std::string> ran;
    for (const std::string& t : tracelines::Texts(cap)) {
      const size_t at = t.find(" State_Machine = ");
      if (at != std::string::npos) ran.push_back(t.substr(at + 17));
    }
    EXPECT_EQ(ran, std::vector<std::string>(r.ran.begin(), r.ran.end()));
    frame_.reset();
  }
}

TEST_F(Page, ADoubleClickOnOkAnswersOnce) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  dev.m_current_state = STAT_CHECK_OVERWRITE_FILES_DEVICES;
  dev.Show_Window("question", "one", "two", 0);
  LogCapture cap;
  EXPECT_TRUE(model::Click(*form_, "m_button_win_ok"));
  EXPECT_FALSE(model::Click(*form_, "m_button_win_ok"));  // the window is gone
  int answers = 0;
  for (const std::string& t : tracelines::Texts(cap)) {
    answers += t.find("OnButton_Win_OK() 1. State=") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(answers, 1);
}

// The optional-files question answered with OK brings up the installed-files
// question in the same place: the second click of that double click, handled
// right behind the first, leaves it unanswered; a click once the pause is over
// answers it. The clock is the test's: it moves only when the test moves it.
uint32_t g_questionNow = 1000;
uint32_t QuestionClock() { return g_questionNow; }

TEST_F(Page, ADoubleClickOnOkDoesNotAnswerTheQuestionItBringsUp) {
  TManagerDevices::SetQuestionClock(&QuestionClock);
  for (const char* second : {"m_button_win_ok", "m_button_win_nook"}) {
    SCOPED_TRACE(second);
    g_questionNow = 1000;
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    TProduct installed;
    installed.name = "Maps";
    installed.anyinstalled = true;
    Utils().m_products.Anyade(installed, -1);
    TManagerComm* comm = frame_->m_manager_comm;
    comm->SetOverWriteOptional(false);
    comm->SetOverWriteNoOptional(false);
    dev.m_current_state = STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES;
    dev.Show_Window("optional?", "one", "two", 0);
    LogCapture cap;
    ASSERT_TRUE(model::Click(*form_, "m_button_win_ok"));
    EXPECT_TRUE(comm->isOverWriteOptional());
    ASSERT_EQ(dev.Get_State_Machine(), STAT_CHECK_OVERWRITE_FILES_DEVICES);
    EXPECT_EQ(Cell("m_txt_win_1"), "V Txt.MgrDevices.Win.Txt.Files.Installed");
    // The second click of the double click.
    g_questionNow += 30;
    EXPECT_TRUE(model::Click(*form_, second));
    EXPECT_EQ(Cell("m_panelWindow"), "V ");
    EXPECT_EQ(Cell("m_txt_win_1"), "V Txt.MgrDevices.Win.Txt.Files.Installed");
    EXPECT_FALSE(comm->isOverWriteNoOptional());
    EXPECT_TRUE(cap.Contains("a click right behind the answer that brought up this question: ignored"));
    // Read and answered.
    g_questionNow += TManagerDevices::kChainedQuestionQuietMs;
    ASSERT_TRUE(model::Click(*form_, "m_button_win_ok"));
    EXPECT_TRUE(comm->isOverWriteNoOptional());
    EXPECT_EQ(Cell("m_panelWindow"), "-");
    int answers = 0;
    for (const std::string& t : tracelines::Texts(cap)) {
      answers += t.find("OnButton_Win_OK() 1. State=STAT_CHECK_OVERWRITE_FILES_DEVICES") != std::string::npos ? 1 : 0;
      answers += t.find("OnButton_Win_NOOK() 1. State=") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(answers, 1);
    frame_.reset();
  }
  // A question that no answer brought up takes a click at once.
  g_questionNow = 5000;
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  dev.m_current_state = STAT_CHECK_OVERWRITE_FILES_DEVICES;
  dev.Show_Window("installed?", "one", "two", 0);
  ASSERT_TRUE(model::Click(*form_, "m_button_win_ok"));
  EXPECT_TRUE(frame_->m_manager_comm->isOverWriteNoOptional());
  EXPECT_EQ(Cell("m_panelWindow"), "-");
  frame_.reset();
  TManagerDevices::SetQuestionClock(nullptr);
}

TEST_F(Page, TheReconnectQuestion) {
  // Answered with its first button: the error and both device-lost flags go,
  // the search count is -2 and step 2 starts again from a posted start.
  {
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    TSessionErrorRecord::ManageError(73126, "No Linked", "Seyvan Pocket");
    dev.State_Machine(STAT_SELECT_DEVICES);
    ASSERT_EQ(dev.Get_State_Machine(), STAT_RECONNECT_DEVICES);
    EXPECT_EQ(Cell("m_panelWindow"), "V ");
    EXPECT_EQ(Cell("m_button_win_ok"), "V Txt.Button.Retry");
    dev.SetError("lost");
    LogCapture cap;
    ASSERT_TRUE(model::Click(*form_, "m_button_win_ok"));
    EXPECT_EQ(RecordedCode(), 73001);
    EXPECT_FALSE(dev.reentraconnlost);
    EXPECT_FALSE(dev.reentraconnlost2);
    EXPECT_EQ(devices_refresh_times.load(), -2);
    EXPECT_TRUE(dev.GetError().is_null());
    EXPECT_EQ(Cell("m_panelMain"), "V ");
    // The new start is posted: it runs after the answer has returned.
    EXPECT_FALSE(cap.Contains("State_Machine = STAT_STEP_TWO_INIT=13"));
    Pump();
    EXPECT_TRUE(cap.Contains("State_Machine = STAT_STEP_TWO_INIT=13"));
    frame_.reset();
  }
  // Answered with its second button: the saved error comes back with the
  // connection-lost text and the device, and the error page shows.
  {
    ResetRecord();
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    TSessionErrorRecord::ManageError(73126, "No Linked", "Seyvan Pocket");
    dev.State_Machine(STAT_SELECT_DEVICES);
    ASSERT_EQ(dev.Get_State_Machine(), STAT_RECONNECT_DEVICES);
    ASSERT_TRUE(model::Click(*form_, "m_button_win_nook"));
    EXPECT_EQ(RecordedCode(), 73126);
    // The error page sends the support report; each of its four failed tries
    // (nothing to zip in this sandbox) adds its line after the error.
    const std::string lost = "Txt.Err.Connection.WPDDevice.Lost . Seyvan Pocket";
    const std::string tries = std::string(dev.GetError().c_str());
    EXPECT_EQ(tries.substr(0, lost.size()), lost);
    EXPECT_EQ(std::count(tries.begin(), tries.end(), '\n'), 4) << tries;
    EXPECT_EQ(dev.Get_State_Machine(), STAT_END);
    EXPECT_EQ(Cell("m_txt_1").substr(0, 2 + lost.size()), "V " + lost);
    EXPECT_EQ(Cell("m_panelMain"), "V ");
  }
}

// ---------------------------------------------------------------------------
// The buttons as a user clicks them.

TEST_F(Page, TheMainButtonRunsTheSearchOncePerPostedCallNeverNested) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  LogCapture cap;
  ASSERT_TRUE(model::Click(*form_, "m_button_1"));
  ASSERT_TRUE(model::Click(*form_, "m_button_1"));  // before the first one's call ran
  Pump();
  int searches = 0, updates = 0;
  for (const std::string& t : tracelines::Texts(cap)) {
    searches += t.find("State_Machine = STAT_SEARCH_DEVICES=1") != std::string::npos ? 1 : 0;
    updates += t.find("State_Machine = STAT_UPDATE_DEVICES=2") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(dev.Get_State_Machine(), STAT_UPDATE_DEVICES);
  // The main button is hidden on the search page: a later click does nothing.
  EXPECT_FALSE(model::Click(*form_, "m_button_1"));

  // The update link runs the search again.
  form_->m_button_update_hyperlink->Show();
  ASSERT_TRUE(model::Click(*form_, "m_button_update_hyperlink"));
  Pump();
  EXPECT_TRUE(cap.Contains("   TManagerDevices::OnButton_2_1() 1. State=STAT_UPDATE_DEVICES=2"));
  EXPECT_EQ(form_->m_button_update_hyperlink->Font()->Color(), static_cast<TColor>(0x24D2A1));
}

TEST_F(Page, TheMainButtonOnTheEndPageQuitsAndSendsTheSpaceWarning) {
  struct Case {
    int earlier;
    bool warning;
  } cases[] = {{0, true}, {73110, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlier);
    ResetRecord();
    if (c.earlier != 0) TSessionErrorRecord::ManageError(c.earlier, "f", "d");
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    dev.State_Machine(STAT_END);
    dev.SetSentWarningReport(c.warning);
    LogCapture cap;
    dev.OnButton_1_1();
    EXPECT_TRUE(app_->Terminated());
    EXPECT_EQ(cap.Contains("TManagerDevices::OnButton_Support . Begin"), c.warning);
    // The record reads as before the report.
    EXPECT_EQ(RecordedCode(), c.earlier != 0 ? c.earlier : 73001);
    if (c.warning) {
      EXPECT_TRUE(cap.Contains("TManagerDevices::OnButton_1_1() OnButton_Support"));
    }
    frame_.reset();
    app_.reset();
    app_ = std::make_unique<TApplication>();
    app_->SetShowMainForm(false);
    app_->SetMainForm(form_);
  }
}

TEST_F(Page, TheSupportReportTriesFourTimesWithFewerAttachments) {
  TManagerDevices& dev = MakeFrame();
  LogCapture cap;
  dev.OnButton_Support();
  const std::vector<std::string> t = tracelines::Texts(cap);
  std::vector<std::string> steps;
  for (const std::string& l : t) {
    if (l.rfind("TManagerDevices::OnButton_Support . ", 0) == 0) steps.push_back(l);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"TManagerDevices::OnButton_Support . Begin",
                                             "TManagerDevices::OnButton_Support . error sending logs - 1",
                                             "TManagerDevices::OnButton_Support . error sending logs - 2",
                                             "TManagerDevices::OnButton_Support . error sending logs - 3",
                                             "TManagerDevices::OnButton_Support . End"}));
  // The last try's switches stay for later reports.
  EXPECT_TRUE(Utils().GetNoSendReportsDevice());
  EXPECT_TRUE(Utils().GetNoSendFilesDevice());
}

TEST_F(Page, TheSupportLinkUnderTheErrorText) {
  ScopedEnv deployment("SEYVAN_DEPLOYMENT", Path("deployment.cfg").c_str());
  for (const char* site : {"https://support.example.test", ""}) {
    SCOPED_TRACE(site);
    ASSERT_TRUE(sandbox::WriteFile(Path("deployment.cfg"), std::string("SupportUrl=") + site + "\n"));
    TDeploymentSettings::Reload();
    TManagerDevices& dev = MakeFrame();
    dev.SetError("Login refused");
    dev.State_Machine(STAT_ERROR);
    if (*site != '\0') {
      // The link reads as what it offers (here the key: no catalog); a click opens the address.
      EXPECT_EQ(Cell("m_txt_error_hyperlink"), "V Txt.MgrDevices.Txt.Support.HyperLink");
      EXPECT_EQ(At("m_txt_error_hyperlink").X, At("m_txt_1").X);
      EXPECT_EQ(At("m_txt_error_hyperlink").Y, At("m_txt_1").Y + Item("m_txt_1").h);
      EXPECT_STREQ(dev.m_txt_error_hyperlink_url.c_str(), "https://support.example.test/hc/en-us/");
    } else {
      EXPECT_EQ(Cell("m_txt_error_hyperlink"), "-");
    }
    frame_.reset();
  }
  TDeploymentSettings::Reload();
}

// After an installation run that did not install everything, the error page
// and the end page after it say the error once, then which products were
// installed and which were not; when a device lacked room, also how to go on;
// and the help link reads as what it offers. In both languages.
TEST_F(Page, TheErrorPageSaysWhatTheRunInstalledAndWhatNot) {
  ScopedEnv deployment("SEYVAN_DEPLOYMENT", Path("deployment.cfg").c_str());
  ASSERT_TRUE(sandbox::WriteFile(Path("deployment.cfg"), "SupportUrl=https://support.example.test\n"));
  TDeploymentSettings::Reload();
  struct Case {
    int language;
    int code;
    std::vector<std::string> installed, notInstalled;
    const char* expected;
    const char* link;
  } cases[] = {
      {wxLANGUAGE_ENGLISH,
       7310202,
       {"Fjord Maps"},
       {"Fjord Points"},
       "A file failed.\r\nInstalled: Fjord Maps\r\nNot installed: Fjord Points",
       "Get help with this problem on our support page"},
      {wxLANGUAGE_SPANISH,
       7310202,
       {"Fjord Maps"},
       {"Fjord Points", "Fjord Roads"},
       "A file failed.\r\nInstalados: Fjord Maps\r\nNo instalados: Fjord Points, Fjord Roads",
       "Obtenga ayuda con este problema en nuestra p\u00e1gina de soporte"},
      {wxLANGUAGE_ENGLISH,
       73113,
       {},
       {"Fjord Maps", "Fjord Points"},
       "A file failed.\r\nNot installed: Fjord Maps, Fjord Points\r\nMake room on the device, or close the wizard "
       "and start it again from your account page to choose another device.",
       "Get help with this problem on our support page"},
      // Everything installed: the message stands alone.
      {wxLANGUAGE_ENGLISH,
       7310202,
       {"Fjord Maps"},
       {},
       "A file failed.",
       "Get help with this problem on our support page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TLocalization loc(c.language);
    loc.AddCatalogLookupPathPrefix(kLocale.c_str());
    ASSERT_TRUE(loc.AddCatalog("messages", c.language, nullptr));
    ResetRecord();
    TSessionErrorRecord::ManageError(c.code, DOWNLOADER_NO_LINKED, "Trip");
    TManagerDevices& dev = MakeFrame();
    Utils().m_runInstalled = c.installed;
    Utils().m_runNotInstalled = c.notInstalled;
    dev.SetError("A file failed.");
    dev.State_Machine(STAT_ERROR);
    EXPECT_EQ(dev.Get_State_Machine(), STAT_END);
    // The label wraps a long line at a blank ("\n"); the text's own lines end in CR LF.
    std::string caption = Item("m_txt_1").caption;
    for (size_t i = 0; i < caption.size(); ++i) {
      if (caption[i] == '\n' && (i == 0 || caption[i - 1] != '\r')) caption[i] = ' ';
    }
    EXPECT_EQ(caption, c.expected);
    EXPECT_EQ(Cell("m_txt_error_hyperlink"), std::string("V ") + c.link);
    // Every line of the text fits its label (none is cut), and the link
    // stands right under the label.
    int lineHeight = 0;
    TLabelWrap::getTextExtent(form_->m_txt_1, "Xg", nullptr, &lineHeight);
    const std::string wrapped = Item("m_txt_1").caption;
    const int lines = 1 + static_cast<int>(std::count(wrapped.begin(), wrapped.end(), '\n'));
    EXPECT_GE(Item("m_txt_1").h, lines * lineHeight) << lines << " lines";
    EXPECT_GE(Item("m_txt_1").h, 34);
    EXPECT_EQ(At("m_txt_error_hyperlink").Y, At("m_txt_1").Y + Item("m_txt_1").h);
    frame_.reset();
  }
  ResetRecord();
  TDeploymentSettings::Reload();
}

TEST_F(Page, TheStepOneText) {
  TManagerDevices& dev = MakeFrame();
  dev.Init_Textos_Step_One();
  EXPECT_EQ(Cell("m_txt_1"), "V Txt.MgrDevices.Txt.Wait");
  EXPECT_EQ(At("m_txt_1").Y, 74);
  Utils().SetNewVersion("2.09");
  dev.Init_Textos_Step_One();
  EXPECT_EQ(Cell("m_txt_1"), "V Txt.MgrUtils.Warn_UpdateOrvelaUploader 2.09");
}

TEST_F(Page, TheWifiLine) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  dev.Show_Wifi();
  EXPECT_EQ(Cell("m_txt_connect_wifi"), "V Txt.MgrDevices.Txt.Connect");
  EXPECT_EQ(At("m_button_wifi_hyperlink").X, 302 + 10);
  EXPECT_EQ(At("m_button_wifi_hyperlink").Y, 189);
  dev.m_isFTP_Error = true;
  dev.Pinta_Texto_Error_Wifi();
  EXPECT_EQ(Cell("m_txt_connect_wifi_err"), "V Txt.MgrDevices.Err.Txt.Connect");
  EXPECT_EQ(At("m_txt_connect_wifi_err").X, 312 + 153 + 10);
  EXPECT_EQ(At("m_txt_connect_wifi_err").Y, 189);
  dev.m_isFTP_Error = false;
  dev.Pinta_Texto_Error_Wifi();
  EXPECT_EQ(Cell("m_txt_connect_wifi_err"), "-");
  EXPECT_EQ(Item("m_txt_connect_wifi_err").caption, "Txt.General.Txt.Null");
  dev.Hide_Wifi();
  EXPECT_EQ(Cell("m_txt_connect_wifi"), "-");
  EXPECT_EQ(Cell("m_button_wifi_hyperlink"), "-");
}

TEST_F(Page, TheControlWrappersActOnOneControl) {
  TManagerDevices& dev = MakeFrame();
  EXPECT_EQ(dev.Centra_Campo_X(form_->m_txt_cen_1, 0), (650 - 612) / 2);
  EXPECT_EQ(dev.Centra_Campo_X(form_->m_txt_cen_1, -7), (650 - 612) / 2 - 7);
  EXPECT_EQ(dev.Button_Pos(5, 9, TSizeIG(140, 30), CENTER, 0).X, 255);
  EXPECT_EQ(dev.Button_Pos(5, 9, TSizeIG(900, 30), CENTER, 0).X, 20);
  EXPECT_EQ(dev.Button_Pos(5, 9, TSizeIG(140, 30), LEFT, 50).X, 50 + 108);
  EXPECT_EQ(dev.Button_Pos(5, 9, TSizeIG(140, 30), RIGHT, 50).X, 433 - 50);
  EXPECT_EQ(dev.Button_Pos(5, 9, TSizeIG(140, 30), FREE, 0).X, 5);
  EXPECT_EQ(dev.Button_Pos(5, 9, TSizeIG(140, 30), FREE, 0).Y, 9);
  EXPECT_EQ(dev.Button_Pos(-5, 9, TSizeIG(140, 30), FREE, 0).X, 20);
  EXPECT_TRUE(TManagerDevices::isWxStaticText(form_->m_txt_1));
  EXPECT_FALSE(TManagerDevices::isWxStaticText(form_->m_button_update_hyperlink));
  EXPECT_TRUE(TManagerDevices::isWxCustomButton(form_->m_button_1));
  EXPECT_FALSE(TManagerDevices::isWxCustomButton(form_->m_txt_1));
  // The progress bar moves only with a total of 1 or more.
  TMonitorProc m;
  m.Start(0);
  form_->m_progressbar->SetPosition(12);
  TManagerDevices::setValue(form_->m_progressbar, &m);
  EXPECT_EQ(form_->m_progressbar->Position(), 12);
  m.Start(8);
  m.iSetnpasos(3);
  TManagerDevices::setValue(form_->m_progressbar, &m);
  EXPECT_EQ(form_->m_progressbar->Position(), 37);
  // An edit's text through the label wrappers.
  TManagerDevices::setLabel(form_->m_edit_ftp_1, "192.168.1.20");
  EXPECT_EQ(form_->m_edit_ftp_1->TextUtf8(), "192.168.1.20");
  EXPECT_STREQ(TManagerDevices::getLabel(form_->m_edit_ftp_1).c_str(), "192.168.1.20");
  TManagerDevices::show(nullptr, true);  // no control: nothing
  EXPECT_TRUE(TManagerDevices::getLabel(nullptr).is_null());
}

}  // namespace
