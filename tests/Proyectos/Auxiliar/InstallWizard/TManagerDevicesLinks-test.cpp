// The wizard's links with a recording "xdg-open" first on PATH: the support
// site in the session's language (help button and error link), the downloads
// page from the catalog (only http and https, as one argument), the message box
// when a page cannot be opened, and the folder link that keeps the
// "OtherUnitsPaths" list (in front, once, compared as text, "," read like ";",
// a cancelled picker changing nothing).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "InstallWizardVCL.h"
#include "TManagerDevices.h"
#include "TSessionRecord.h"
#include "TSessionRegistry.h"
#include "WizardPageFixture.h"
#include "installwizard.h"
#include "platform/registry.h"

namespace {

using wizardpage::PageTest;
namespace model = plat::gui::model;

class Links : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    RecordBrowser();
  }
  // Forgets what the browser received so far.
  void Forget() { std::remove(Path("opened.txt").c_str()); }
  // The message boxes shown so far, as "caption|text".
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const model::DialogRecord& d : model::Dialogs()) {
      if (d.kind == "message") out.push_back(d.caption + "|" + d.text);
    }
    return out;
  }
};

TEST_F(Links, TheHelpButtonOpensTheSupportSiteInTheSessionsLanguage) {
  Deploy("SupportUrl=https://help.example.test\n");
  TManagerDevices& dev = MakeFrame();
  struct Case {
    const char* language;
    const char* url;
  } cases[] = {{"es", "https://help.example.test/hc/es/"},
               {"en", "https://help.example.test/hc/en-us/"},
               // A session code outside the table never reaches the address.
               {"x\"; rm -rf /", "https://help.example.test/hc/en-us/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Forget();
    SessionRecordOf(&Utils())->SetIdioma(c.language);
    dev.OnButton_FAQ(nullptr);
    // One run, the address as its only argument.
    EXPECT_EQ(Opened(true), std::string(c.url) + "\n\n");
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Links, TheErrorLinkOpensTheHelpCentreOnlyWhileItHasAnAddress) {
  Deploy("SupportUrl=https://help.example.test/\n");
  TManagerDevices& dev = MakeFrame();
  SessionRecordOf(&Utils())->SetIdioma("es");
  // No address yet: a click does nothing, not even a message.
  ASSERT_TRUE(dev.m_txt_error_hyperlink_url.is_null());
  dev.m_txt_error_hyperlink->Show();
  ASSERT_TRUE(model::Click(*form_, "m_txt_error_hyperlink"));
  EXPECT_EQ(Opened(false), "");
  EXPECT_TRUE(Boxes().empty());
  // The link shows the site and opens its help centre.
  dev.m_txt_error_hyperlink_url = "https://help.example.test/";
  ASSERT_TRUE(model::Click(*form_, "m_txt_error_hyperlink"));
  EXPECT_EQ(Opened(true), "https://help.example.test/hc/es/\n\n");
}

TEST_F(Links, APageThatCannotBeOpenedGetsTheConnectionMessage) {
  // No support site in the settings: its address is no web address.
  TManagerDevices& dev = MakeFrame();
  model::ScriptMessageBox(plat::gui::IDOK);
  dev.OnButton_FAQ(nullptr);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SeyvanDownloader|Txt.MgrDevices.Err.Txt.Connect"}));
  EXPECT_EQ(model::Dialogs().back().flags & 0xF, plat::gui::MB_OK);
  EXPECT_EQ(Opened(false), "");
}

TEST_F(Links, TheDownloadsAddressComesFromTheCatalogAndOnlyWebAddressesOpen) {
  TManagerDevices& dev = MakeFrame();
  struct Case {
    const char* text;
    bool opens;
  } cases[] = {{"https://downloads.example.test/get?a=1&b=2;touch x", true},
               {"http://downloads.example.test/", true},
               {"javascript:alert(1)", false},
               {"file:///etc/passwd", false},
               {"touch /tmp/x", false},
               {"Downloads", false},
               {"HTTPS://", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Forget();
    model::Reset();
    model::SetUnscriptedHandler([](const std::string& what) { ADD_FAILURE() << "unscripted dialog: " << what; });
    UseCatalog({{"Txt.MgrDevices.Button.Downloads.HyperLink", c.text},
                {"Txt.MgrDevices.Err.Txt.Connect", "The connection failed."}});
    if (!c.opens) model::ScriptMessageBox(plat::gui::IDOK);
    dev.OnButton_Downloads(nullptr);
    if (c.opens) {
      EXPECT_EQ(Opened(true), std::string(c.text) + "\n\n");
      EXPECT_TRUE(Boxes().empty());
    } else {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{"SeyvanDownloader|The connection failed."}));
      EXPECT_EQ(Opened(false), "");
    }
  }
}

class ManualSearch : public PageTest {
 protected:
  std::string List() {
    DString v;
    TSessionRegistry::GetValue(v, u"OtherUnitsPaths", u"SOFTWARE\\SeyvanDownloader");
    return v.c_str();
  }
  void SetList(const char* v) { TSessionRegistry::SetValue(v, u"OtherUnitsPaths", u"SOFTWARE\\SeyvanDownloader"); }
  // The user picks the folder (nullptr: cancels).
  void Pick(TManagerDevices& dev, const char* folder) {
    model::ScriptFolder(folder);
    dev.OnButton_ManualSearch(nullptr);
  }
};

TEST_F(ManualSearch, APickedFolderGoesInFrontOnce) {
  TManagerDevices& dev = MakeFrame();
  ASSERT_TRUE(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader") == ERROR_SUCCESS);
  const std::string maps = Path("e/Maps");
  const std::string cloud = Path("e/Cloud");
  Pick(dev, maps.c_str());
  EXPECT_EQ(List(), maps + "/;");
  Pick(dev, cloud.c_str());
  EXPECT_EQ(List(), cloud + "/;" + maps + "/;");
  // The same folder again, with or without its final '/': nothing changes.
  Pick(dev, maps.c_str());
  Pick(dev, (cloud + "/").c_str());
  EXPECT_EQ(List(), cloud + "/;" + maps + "/;");
  // A spelling in other letter case is another folder.
  Pick(dev, Path("e/MAPS").c_str());
  EXPECT_EQ(List(), Path("e/MAPS") + "/;" + cloud + "/;" + maps + "/;");
  // The title of the picker is the catalog's.
  const std::vector<model::DialogRecord> d = model::Dialogs();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back().kind, "folder");
  EXPECT_EQ(d.back().caption, "Txt.MgrDevices.Txt.FindFolder");
}

TEST_F(ManualSearch, AHandWrittenListIsReadLikeTheProgramsOwn) {
  TManagerDevices& dev = MakeFrame();
  ASSERT_TRUE(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader") == ERROR_SUCCESS);
  // "," separates like ";", empty pieces and a missing final '/' aside.
  SetList("/a/one,,/b/two;");
  Pick(dev, "/b/two");
  EXPECT_EQ(List(), "/a/one,,/b/two;");
  Pick(dev, "/a/one/");
  EXPECT_EQ(List(), "/a/one,,/b/two;");
  Pick(dev, "/c");
  EXPECT_EQ(List(), "/c/;/a/one,,/b/two;");
}

TEST_F(ManualSearch, AFolderWhoseNameHoldsASeparatorIsNotAdded) {
  TManagerDevices& dev = MakeFrame();
  ASSERT_TRUE(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader") == ERROR_SUCCESS);
  SetList("/x/;");
  // Read back, "/e/GPS,old" would be the folders "/e/GPS" and "old": another
  // folder than the one picked could become a device. Nothing is written.
  for (const char* name : {"e/GPS,old", "e/GPS;old", "e/a,b;c"}) {
    SCOPED_TRACE(name);
    Pick(dev, Path(name).c_str());
    EXPECT_EQ(List(), "/x/;");
  }
  // A plain name next to them still goes in front.
  Pick(dev, Path("e/GPS").c_str());
  EXPECT_EQ(List(), Path("e/GPS") + "/;/x/;");
}

TEST_F(ManualSearch, ACancelledPickerChangesNothing) {
  TManagerDevices& dev = MakeFrame();
  ASSERT_TRUE(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader") == ERROR_SUCCESS);
  SetList("/x/;");
  Pick(dev, nullptr);
  EXPECT_EQ(List(), "/x/;");
  Pick(dev, "");
  EXPECT_EQ(List(), "/x/;");
}

}  // namespace

namespace {

// The window's own handlers, on a program started through the window (step 2
// without a launch parameter: its error page, no login).
class WindowLinks : public Links {
 protected:
  void TearDown() override {
    delete form_;  // the application object goes with the window
    form_ = nullptr;
    Form_InstallWizard = nullptr;
    myapp = nullptr;
    times = 0;
    MyApp::SetArguments(0, nullptr);
    Links::TearDown();
  }
  TManagerDevices& Start() {
    delete form_;
    form_ = nullptr;
    Form_InstallWizard = nullptr;
    app_.reset();
    app_ = std::make_unique<TApplication>();
    app_->SetShowMainForm(false);
    args_ = {"SeyvanDownloader2"};
    argv_ = {args_[0].data(), nullptr};
    MyApp::SetArguments(1, argv_.data());
    times = 0;
    form_ = new TForm_InstallWizard(nullptr);
    Form_InstallWizard = form_;
    app_->SetMainForm(form_);
    form_->SetVisible(true);
    form_->Activate();
    EXPECT_NE(form_->myapp, nullptr);
    return *form_->myapp->frame->m_manager_devices;
  }
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

TEST_F(WindowLinks, TheHelpButtonAnswersThePointerNotAKey) {
  Deploy("SupportUrl=https://help.example.test/\n");
  Start();
  ASSERT_EQ(Cell("m_button_faq_hyperlink").substr(0, 1), "V");
  model::PointerAway();
  ASSERT_TRUE(model::PressKey(*form_, "m_button_faq_hyperlink"));
  EXPECT_EQ(Opened(false), "");
  ASSERT_TRUE(model::Click(*form_, "m_button_faq_hyperlink"));
  EXPECT_EQ(Opened(true), "https://help.example.test/hc/en-us/\n\n");
}

TEST_F(WindowLinks, TheWindowForwardsItsLinksAndTheDialog) {
  Deploy("SupportUrl=https://help.example.test/\n");
  TManagerDevices& dev = Start();
  const TColor green = static_cast<TColor>(dev.m_lightgreenSeyvancolor.color);
  // The error page's support link: recoloured, then opened.
  ASSERT_FALSE(dev.m_txt_error_hyperlink_url.is_null());
  ASSERT_TRUE(model::Click(*form_, "m_txt_error_hyperlink"));
  EXPECT_EQ(form_->m_txt_error_hyperlink->Font()->Color(), green);
  EXPECT_EQ(Opened(true), "https://help.example.test/hc/en-us/\n\n");
  // The downloads link and the folder link (both hidden on this page).
  form_->m_button_downloads_hyperlink->Show();
  form_->m_panelMain->Show();
  model::ScriptMessageBox(plat::gui::IDOK);
  ASSERT_TRUE(model::Click(*form_, "m_button_downloads_hyperlink"));
  EXPECT_EQ(form_->m_button_downloads_hyperlink->Font()->Color(), green);
  EXPECT_EQ(Boxes().size(), 1u);
  form_->m_button_manualsearch_hyperlink->Show();
  model::ScriptFolder(nullptr);
  ASSERT_TRUE(model::Click(*form_, "m_button_manualsearch_hyperlink"));
  EXPECT_EQ(form_->m_button_manualsearch_hyperlink->Font()->Color(), green);
  // The Wi-Fi link opens the dialog; typing reaches the controller; Cancel closes it.
  form_->m_button_wifi_hyperlink->Show();
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
  EXPECT_EQ(form_->m_button_wifi_hyperlink->Font()->Color(), green);
  EXPECT_EQ(Cell("m_panelFTP").substr(0, 1), "V");
  EXPECT_EQ(Cell("m_button_wifi_ok"), std::string("Vd ") + form_->m_button_wifi_ok->CaptionUtf8());
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_1", "10.0.0.1"));
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_2", "pw"));
  EXPECT_TRUE(Item("m_button_wifi_ok").enabled);
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_nook"));
  EXPECT_EQ(Cell("m_panelFTP"), "-");
  EXPECT_FALSE(dev.m_isFTP);
}

}  // namespace
