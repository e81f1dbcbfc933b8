// The Wi-Fi device dialog drawn over the device page: the device's address and
// password (the user name is fixed), kept for the next runs, the password only
// sealed. Confirming it starts a device search that connects the device.
//
// GUI thread only; every handler ignores a call that arrives while it runs (a
// nested message loop). The password never reaches the trace.
#include "Controls/Controls.h"
#include "ReentryGuard.h"
#include "TLocalization.h"
#include "TManagerDevices.h"
#include "TSessionRegistry.h"
#include "TSessionTrace.h"
#include "installwizard.h"

namespace {

const char16_t kFtpKey[] = u"SOFTWARE\\SeyvanDownloader\\FTP";
// The user name of every Wi-Fi device.
constexpr const char kFtpUser[] = "Seyvan";
// What the password edit shows for each character.
constexpr char16_t kPasswordMask = u'*';

void Header(const char* text) { TSessionTrace::CustomRegistraComunHeader(text, false); }

}  // namespace

DString TManagerDevices::getValue(TEdit* edit) {
  if (edit == nullptr) return DString();
  return DString(edit->TextUtf8().c_str());
}

void TManagerDevices::assign(TEdit* edit, const char* text) {
  if (edit != nullptr) edit->SetText(text != nullptr ? text : "");
}

bool TManagerDevices::GetFTPDataOnly(DString& ip, DString& passw) {
  ip = getValue(m_edit_ftp_1);
  passw = getValue(m_edit_ftp_2);
  passw.A_Mayusculas();
  return !ip.is_null() && !passw.is_null();
}

bool TManagerDevices::GetFTPData(DString& ip, DString& passw) {
  if (!GetFTPDataOnly(ip, passw)) return false;
  TSessionRegistry::SetValue(ip.c_str(), u"IP", kFtpKey);
  // Sealed for the current user by the registry layer; never stored plain.
  TSessionRegistry::SetValue(passw.c_str(), u"Password", kFtpKey);
  return true;
}

void TManagerDevices::OnButton_WIFI(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Header("   TManagerDevices::OnButton_WIFI() 1");
  Hide_Background();
  show(m_line_bmp, false);
  show(m_info_bmp, false);

  if (m_ip.is_null()) TSessionRegistry::GetValue(m_ip, u"IP", kFtpKey);
  if (m_passw.is_null()) TSessionRegistry::GetValue(m_passw, u"Password", kFtpKey);
  // The password is never readable on screen.
  if (m_edit_ftp_2 != nullptr) m_edit_ftp_2->SetPasswordChar(kPasswordMask);
  assign(m_edit_ftp_1, m_ip.c_str());
  assign(m_edit_ftp_2, m_passw.c_str());
  assign(m_edit_ftp_3, kFtpUser);

  const int LW = m_txt_ftp_2 != nullptr ? m_txt_ftp_2->Width() : 0;
  const int EW = m_edit_ftp_1 != nullptr ? m_edit_ftp_1->Width() : 0;
  Update_Texto(m_txt_ftp, GetTranslation("Txt.MgrDevices.Txt.Connect.FTP"), false, 0, true);
  for (TLabel* label : {m_txt_ftp_1, m_txt_ftp_2, m_txt_ftp_3}) Update_Texto(label, nullptr, true, -(EW / 2), false);
  for (TEdit* edit : {m_edit_ftp_1, m_edit_ftp_2, m_edit_ftp_3}) {
    Update_Texto(edit, nullptr, true, LW + 40 - EW / 2, false);
  }

  show(m_panelFTP, true);
  enable(m_button_wifi_ok, !m_ip.is_null() && !m_passw.is_null());
  show(m_button_wifi_ok, true);
  show(m_button_wifi_nook, true);
  // The address edit ends up with the focus.
  if (m_edit_ftp_2 != nullptr && m_edit_ftp_2->CanFocus()) m_edit_ftp_2->SetFocus();
  if (m_edit_ftp_1 != nullptr && m_edit_ftp_1->CanFocus()) m_edit_ftp_1->SetFocus();
}

void TManagerDevices::OnCheckTextEnter(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Header("   TManagerDevices::OnCheckTextEnter() 1");
  DString ip, passw;
  // Never disabled here: emptying a field again leaves OK as it was.
  if (GetFTPDataOnly(ip, passw)) enable(m_button_wifi_ok, true);
  passw.Vacia();
}

namespace {

void HideDialog(TManagerDevices& d) {
  for (TControl* c : std::initializer_list<TControl*>{d.m_txt_ftp, d.m_txt_ftp_1, d.m_txt_ftp_2, d.m_txt_ftp_3,
                                                      d.m_edit_ftp_1, d.m_edit_ftp_2, d.m_edit_ftp_3,
                                                      d.m_button_wifi_ok, d.m_button_wifi_nook, d.m_panelFTP}) {
    TManagerDevices::show(c, false);
  }
  TManagerDevices::show(d.m_devices_panel, true);
  TManagerDevices::show(d.m_panelMain, true);
}

}  // namespace

void TManagerDevices::OnButton_WIFI_OK(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Header("   TManagerDevices::OnButton_WIFI_OK() 1");
  const bool ok = GetFTPData(m_ip, m_passw);
  m_isFTP = ok;
  if (!ok) {
    setPosition(m_txt_connect_wifi_err, TPoint{20, 269});
    Update_Texto(m_txt_connect_wifi_err, GetTranslation("Txt.MgrDevices.Txt.Fill.Fields.FTP"), true, -80, false);
  } else {
    HideDialog(*this);
    // The search this state posts connects the device: m_isFTP is set.
    GoTo(STAT_UPDATE_DEVICES);
  }
  show(m_line_bmp, true);
}

void TManagerDevices::OnButton_WIFI_NOOK(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Header("   TManagerDevices::OnButton_WIFI_NOOK() 1");
  // The stored address and password stay for another time.
  m_isFTP = false;
  HideDialog(*this);
  GoTo(STAT_UPDATE_DEVICES);
  show(m_line_bmp, true);
}
