// The Wi-Fi device dialog on the window under the model back-end: opened from
// the device page's link, filled from the registry, OK enabled only once both
// fields hold text, the password upper-cased, masked on screen, stored only
// sealed and shown again in the next run, a plain stored password used as it
// stands, the fill-fields message, Cancel, and the password kept out of the
// trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Controls/ModelGui.h"
#include "TManagerDevices.h"
#include "WizardPageFixture.h"
#include "common/LogCapture.h"
#include "platform/protect.h"
#include "platform/registry.h"

namespace {

using wizardpage::PageTest;
namespace model = plat::gui::model;

const char kFtpKey[] = "SOFTWARE\\SeyvanDownloader\\FTP";

// A registry text as stored: UTF-16LE with its terminating unit (ASCII only).
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  out.append(2, '\0');
  return out;
}
std::string Ascii(const std::string& utf16) {
  std::string out;
  for (size_t i = 0; i + 1 < utf16.size() && (utf16[i] != '\0' || utf16[i + 1] != '\0'); i += 2)
    out.push_back(utf16[i]);
  return out;
}
std::string Hex(const std::string& bytes, bool upper) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, upper ? "%02X" : "%02x", c);
    out += b;
  }
  return out;
}

class WifiDialog : public PageTest {
 protected:
  // The device page after a search, with its Wi-Fi link.
  TManagerDevices& DevicePage() {
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    dev.Pinta_Campos(STAT_UPDATE_DEVICES);
    return dev;
  }
  // A stored value of the FTP key as the registry holds it; empty when missing.
  static std::string Stored(const char* name) {
    plat::RegValue v;
    if (plat::RegQueryValue(HKEY_CURRENT_USER, kFtpKey, name, &v) != ERROR_SUCCESS) return "";
    return Ascii(v.data);
  }
  std::string Edit(const char* name) { return static_cast<TEdit*>(model::Find(*form_, name))->TextUtf8(); }
};

TEST_F(WifiDialog, FirstUseOkWaitsForBothFields) {
  TManagerDevices& dev = DevicePage();
  ASSERT_EQ(Cell("m_button_wifi_hyperlink"), "V Txt.MgrDevices.Txt.Link");
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
  // The dialog over the page: the page and its pictures hidden.
  EXPECT_EQ(Cell("m_panelFTP").substr(0, 1), "V");
  EXPECT_EQ(Cell("m_panelMain"), "-");
  EXPECT_EQ(Cell("m_line_bmp"), "-");
  EXPECT_EQ(Cell("m_info_bmp"), "-");
  EXPECT_EQ(Cell("m_txt_ftp"), "V Txt.MgrDevices.Txt.Connect.FTP");
  EXPECT_EQ(Item("m_txt_ftp").x, 20);
  EXPECT_EQ(Cell("m_txt_ftp_1"), "V Txt.MgrDevices.Txt.IPFTP");
  EXPECT_EQ(Cell("m_txt_ftp_2"), "V Txt.LoginDialog.Txt.Pwd");
  EXPECT_EQ(Cell("m_txt_ftp_3"), "V Txt.LoginDialog.Txt.User");
  // Labels centred 60 pixels left (half the edit's 120), edits beside them.
  EXPECT_EQ(Item("m_txt_ftp_1").x, -60 + (650 - 161) / 2);
  EXPECT_EQ(Item("m_txt_ftp_2").x, -60 + (650 - 160) / 2);
  EXPECT_EQ(Item("m_edit_ftp_1").x, 160 + 40 - 60 + (650 - 120) / 2);
  const int edit_x = Item("m_edit_ftp_1").x;
  EXPECT_EQ(Item("m_edit_ftp_3").x, edit_x);
  EXPECT_EQ(Item("m_edit_ftp_1").y, 130);
  EXPECT_EQ(Edit("m_edit_ftp_1"), "");
  EXPECT_EQ(Edit("m_edit_ftp_2"), "");
  EXPECT_EQ(Edit("m_edit_ftp_3"), "Seyvan");
  EXPECT_TRUE(form_->m_edit_ftp_3->ReadOnly());
  EXPECT_TRUE(form_->m_edit_ftp_1->Focused());
  EXPECT_EQ(Cell("m_button_wifi_ok"), "Vd Txt.Button.OK");
  EXPECT_EQ(Cell("m_button_wifi_nook"), "V Txt.Button.Cancel");

  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_1", "192.168.1.20"));
  EXPECT_EQ(Cell("m_button_wifi_ok"), "Vd Txt.Button.OK");
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_2", "x"));
  EXPECT_EQ(Cell("m_button_wifi_ok"), "V Txt.Button.OK");
  // Emptying a field again leaves OK enabled; pressing it then asks for both
  // fields, stores nothing and keeps the dialog open.
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_1", ""));
  EXPECT_EQ(Cell("m_button_wifi_ok"), "V Txt.Button.OK");
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_ok"));
  EXPECT_FALSE(dev.m_isFTP);
  EXPECT_EQ(Item("m_txt_connect_wifi_err").caption, "Txt.MgrDevices.Txt.Fill.Fields.FTP");
  EXPECT_TRUE(Item("m_txt_connect_wifi_err").visible);
  EXPECT_EQ(Item("m_txt_connect_wifi_err").x, -80 + (650 - 336) / 2);
  EXPECT_EQ(Item("m_txt_connect_wifi_err").y, 269);
  EXPECT_EQ(Cell("m_panelFTP").substr(0, 1), "V");
  EXPECT_EQ(Cell("m_line_bmp").substr(0, 1), "V");
  EXPECT_EQ(Stored("IP"), "");
  EXPECT_EQ(Stored("Password"), "");
  // No search was started.
  EXPECT_EQ(dev.Get_State_Machine(), STAT_INIT);
  EXPECT_EQ(devices_refresh_times.load(), -1);
}

TEST_F(WifiDialog, TheUpperCasedPasswordIsStoredSealedAndShownInTheNextRun) {
  LogCapture cap;
  TManagerDevices& dev = DevicePage();
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_1", "10.0.0.7"));
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_2", "s3cr3t-wifi"));
  // Masked on screen: the scene shows one mask character per character.
  EXPECT_EQ(Item("m_edit_ftp_2").caption, std::string(11, '*'));
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_ok"));
  EXPECT_TRUE(dev.m_isFTP);
  EXPECT_STREQ(dev.m_ip.c_str(), "10.0.0.7");
  EXPECT_STREQ(dev.m_passw.c_str(), "S3CR3T-WIFI");
  // The dialog closed, the page back, and a search posted for the device page.
  EXPECT_EQ(Cell("m_panelFTP"), "-");
  EXPECT_EQ(Cell("m_edit_ftp_1"), "-");
  EXPECT_EQ(Cell("m_button_wifi_ok"), "-");
  EXPECT_EQ(Cell("m_panelMain").substr(0, 1), "V");
  EXPECT_EQ(Cell("m_line_bmp").substr(0, 1), "V");
  EXPECT_EQ(dev.Get_State_Machine(), STAT_UPDATE_DEVICES);
  EXPECT_EQ(devices_refresh_times.load(), 0);

  EXPECT_EQ(Stored("IP"), "10.0.0.7");
  const std::string sealed = Stored("Password");
  EXPECT_TRUE(plat::IsProtectedText(sealed)) << sealed;
  std::string plain;
  ASSERT_TRUE(plat::UnprotectForUser(sealed, &plain));
  EXPECT_EQ(plain, "S3CR3T-WIFI");
  // The hive file never holds the password, in any spelling.
  const std::string hive = sandbox::ReadFile(plat::RegistryUserFolder() + "/current_user.reg");
  ASSERT_FALSE(hive.empty());
  for (const std::string& pw : {std::string("S3CR3T-WIFI"), std::string("s3cr3t-wifi")}) {
    EXPECT_EQ(hive.find(pw), std::string::npos);
    for (bool upper : {false, true}) {
      EXPECT_EQ(hive.find(Hex(pw, upper)), std::string::npos);
      EXPECT_EQ(hive.find(Hex(Utf16(pw).substr(0, pw.size() * 2), upper)), std::string::npos);
    }
  }
  // Nor the trace.
  for (const std::string& l : cap.Lines()) {
    EXPECT_EQ(l.find("S3CR3T"), std::string::npos) << l;
    EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
  }

  // The next run: the dialog shows both values again and OK is enabled.
  frame_.reset();
  DevicePage();
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
  EXPECT_EQ(Edit("m_edit_ftp_1"), "10.0.0.7");
  EXPECT_EQ(Edit("m_edit_ftp_2"), "S3CR3T-WIFI");
  EXPECT_EQ(Cell("m_button_wifi_ok"), "V Txt.Button.OK");
}

TEST_F(WifiDialog, APlainStoredPasswordIsShownAndUsedAsItStands) {
  TManagerDevices& dev = DevicePage();
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, kFtpKey, "IP", REG_SZ, Utf16("10.1.1.1")), ERROR_SUCCESS);
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, kFtpKey, "Password", REG_SZ, Utf16("legacy-pw")), ERROR_SUCCESS);
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
  EXPECT_STREQ(dev.m_passw.c_str(), "legacy-pw");
  EXPECT_EQ(Edit("m_edit_ftp_2"), "legacy-pw");
  EXPECT_EQ(Edit("m_edit_ftp_1"), "10.1.1.1");
  EXPECT_EQ(Cell("m_button_wifi_ok"), "V Txt.Button.OK");
}

TEST_F(WifiDialog, CancelForgetsTheWifiDeviceButKeepsTheStoredValues) {
  TManagerDevices& dev = DevicePage();
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_1", "10.0.0.9"));
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_2", "PW"));
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_ok"));
  ASSERT_TRUE(dev.m_isFTP);
  const std::string sealed = Stored("Password");
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink"));
  ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_1", "10.0.0.10"));
  ASSERT_TRUE(model::Click(*form_, "m_button_wifi_nook"));
  EXPECT_FALSE(dev.m_isFTP);
  EXPECT_EQ(Stored("IP"), "10.0.0.9");
  EXPECT_EQ(Stored("Password"), sealed);
  EXPECT_EQ(Cell("m_panelFTP"), "-");
  EXPECT_EQ(Cell("m_button_wifi_nook"), "-");
  EXPECT_EQ(Cell("m_panelMain").substr(0, 1), "V");
  EXPECT_EQ(Cell("m_line_bmp").substr(0, 1), "V");
  EXPECT_EQ(dev.Get_State_Machine(), STAT_UPDATE_DEVICES);
}

TEST_F(WifiDialog, TheDialogReadsItsFields) {
  TManagerDevices& dev = DevicePage();
  struct Case {
    const char* ip;
    const char* pw;
    bool ok;
    const char* upper;
  } cases[] = {{"", "", false, ""},
               {"1.2.3.4", "", false, ""},
               {"", "abc", false, "ABC"},
               {"host", "aBc\xc3\xa9", true, "ABC\xc3\x89"},
               {"h", "123", true, "123"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pw);
    TManagerDevices::assign(dev.m_edit_ftp_1, c.ip);
    TManagerDevices::assign(dev.m_edit_ftp_2, c.pw);
    DString ip, pw;
    EXPECT_EQ(dev.GetFTPDataOnly(ip, pw), c.ok);
    EXPECT_STREQ(ip.c_str(), c.ip);
    EXPECT_STREQ(pw.c_str(), c.upper);
    EXPECT_STREQ(TManagerDevices::getValue(dev.m_edit_ftp_2).c_str(), c.pw);
  }
  EXPECT_TRUE(TManagerDevices::getValue(nullptr).is_null());
}

}  // namespace
