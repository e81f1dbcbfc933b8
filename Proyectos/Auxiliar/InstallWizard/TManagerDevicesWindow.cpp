// The page's three buttons, the question window over the page with its two
// answers, the saving and restoring of the page under it, the footer, the
// support link and the support report's tries.
//
// GUI thread only. The window's click handlers post; the posted calls and the
// answers carry re-entry flags, so a nested message loop never runs one twice.
#include <atomic>

#include "Controls/Controls.h"
#include "DownloaderErrors.h"
#include "ReentryGuard.h"
#include "TDeploymentSettings.h"
#include "TListStorageElements.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "WizardTrace.h"
#include "installwizard.h"
#include "platform/clock.h"

namespace {

TManagerUtils* Utils(MyFrame* frame) { return frame != nullptr ? frame->m_manager_utils : nullptr; }
TManagerComm* Comm(MyFrame* frame) { return frame != nullptr ? frame->m_manager_comm : nullptr; }

using wizard_trace::Trace;

// Null means the platform's own millisecond clock. SetQuestionClock stores another function here,
// and passing it null brings the platform clock back.
std::atomic<uint32_t (*)()> g_questionClock{nullptr};

// The pointer is loaded once into a local, so the null check and the call see the same function
// even if SetQuestionClock stores a new one in between.
uint32_t QuestionNow() {
  uint32_t (*clock)() = g_questionClock.load();
  return clock != nullptr ? clock() : plat::MillisSinceBoot();
}

// A header block of the text followed by the state's trace name and number.
void HeaderWithState(const char* text, Estados state) {
  DString t(text);
  t += EstadoTraceName(state);
  t << static_cast<int32_t>(state);
  TSessionTrace::CustomRegistraComunHeader(t.c_str(), false);
}

// True only for a list that exists and holds no devices. A missing instance, data block or list
// gives false, so "not known yet" is never taken for "empty".
bool DeviceListEmpty() {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  TListStorageElements* list =
      (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
  return list != nullptr && list->devices.Numero() == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The question window and the page under it.

void TManagerDevices::SetQuestionClock(uint32_t (*now)()) { g_questionClock.store(now); }

// Tells an answer handler whether to drop the click. Only a question raised while another was
// being answered is quiet, and only for kChainedQuestionQuietMs after it was shown: the second
// half of a double click on one question must not answer the next one, whose buttons are the same
// controls.
bool TManagerDevices_base::QuestionStillQuiet(const char* handler) {
  if (!m_question_quiet) return false;
  if (QuestionNow() - m_question_shown_ms < TManagerDevices::kChainedQuestionQuietMs) {
    DString t("   TManagerDevices::");
    t << handler << " . a click right behind the answer that brought up this question: ignored";
    Trace(t.c_str());
    return true;
  }
  // The first click after the quiet time ends it for good, so later clicks on this question return
  // at the first test without reading the clock.
  m_question_quiet = false;
  return false;
}

void TManagerDevices::Show_Window(const char* text_, const char* button1_, const char* button2_, int offsetY) {
  // The texts may be translations, whose buffer the next lookup (in the page
  // that is hidden below) replaces: they are copied first.
  const DString text(text_ != nullptr ? text_ : "");
  const DString button1(button1_ != nullptr ? button1_ : "");
  const DString button2(button2_ != nullptr ? button2_ : "");
  // m_answering is set only while AnswerQuestion runs, so a question opened from there starts
  // quiet, and one opened at any other time takes clicks at once.
  m_question_quiet = m_answering;
  m_question_shown_ms = QuestionNow();
  show(m_panelWindow, true);
  Hide_Background();
  if (m_txt_win_1 != nullptr) {
    setLabel(m_txt_win_1, text.c_str());
    // Centres the label by the width it has with the new text, which is why setLabel comes first.
    // With m_width 600, a 400 wide label goes to x = 100; a 700 wide one would give -50 and is put
    // at 20 instead.
    int x = (m_width - m_txt_win_1->Width()) / 2;
    if (x < 0) x = 20;
    setPosition(m_txt_win_1, TPoint{x, 99 - offsetY});
    Wrapping_Text(m_txt_win_1, false);
  }
  setLabel(m_button_win_ok, button1.c_str());
  setLabel(m_button_win_nook, button2.c_str());
  show(m_txt_win_1, true);
  show(m_button_win_ok, true);
  show(m_button_win_nook, true);
}

// Puts the page back from the states Hide_Background saved, then takes the window's controls away.
// Changes to what the page shows belong either in the saved states before this call or on the
// controls after it.
void TManagerDevices::Hide_Window() {
  Show_Background();
  show(m_txt_win_1, false);
  show(m_button_win_ok, false);
  show(m_button_win_nook, false);
  show(m_panelWindow, false);
}

// Saves what the page shows and then hides it, for Show_Background to undo. Each state must be
// read before its control is hidden. A second call on a page already hidden overwrites the saved
// states with hidden ones.
void TManagerDevices::Hide_Background() {
  const bool error = m_current_state == STAT_ERROR;
  // One saved state serves two controls: Show_Background gives m_panelMain the same visibility as
  // m_devices_panel.
  m_devices_panel_show_status = isShown(m_devices_panel);
  show(m_devices_panel, false);
  show(m_panelMain, false);
  m_txt_1_show_status = isShown(m_txt_1);
  // On the error page this text stays visible next to the question.
  if (!error) show(m_txt_1, false);
  m_txt_2_show_status = isShown(m_txt_2);
  show(m_txt_2, false);
  m_button_update_hyperlink_show_status = isShown(m_button_update_hyperlink);
  show(m_button_update_hyperlink, false);
  // No state of its own is saved for this link; it comes back together with
  // m_button_update_hyperlink.
  show(m_button_manualsearch_hyperlink, false);
  m_button_1_show_status = isShown(m_button_1);
  show(m_button_1, false);
  // This button stays in view and is only disabled, so its enabled state is what gets saved.
  m_button_3_enable_status = isEnabled(m_button_3);
  disable(m_button_3);
  m_txt_connect_wifi_show_status = isShown(m_txt_connect_wifi);
  show(m_txt_connect_wifi, false);
  m_txt_connect_wifi_err_show_status = isShown(m_txt_connect_wifi_err);
  show(m_txt_connect_wifi_err, false);
  m_button_wifi_hyperlink_show_status = isShown(m_button_wifi_hyperlink);
  show(m_button_wifi_hyperlink, false);
  m_txt_warning_no_devices_show_status = isShown(m_txt_warning_no_devices);
  show(m_txt_warning_no_devices, false);
  // Worked out from the device list instead of read from the control: after the question the link
  // shows when the list is known to be empty, whether or not it showed before, and not after a
  // question on the error page.
  m_button_downloads_hyperlink_show_status = !error && DeviceListEmpty();
  show(m_button_downloads_hyperlink, false);
}

void TManagerDevices::Show_Background() {
  // Shown without a saved state, since Hide_Background leaves this bitmap alone; OnButton_WIFI
  // hides it by itself.
  show(m_line_bmp, true);
  show(m_devices_panel, m_devices_panel_show_status);
  show(m_panelMain, m_devices_panel_show_status);
  show(m_txt_1, m_txt_1_show_status);
  show(m_txt_2, m_txt_2_show_status);
  show(m_button_update_hyperlink, m_button_update_hyperlink_show_status);
  show(m_button_manualsearch_hyperlink, m_button_update_hyperlink_show_status);
  show(m_button_1, m_button_1_show_status);
  enable(m_button_3, m_button_3_enable_status);
  show(m_txt_connect_wifi, m_txt_connect_wifi_show_status);
  show(m_txt_connect_wifi_err, m_txt_connect_wifi_err_show_status);
  show(m_button_wifi_hyperlink, m_button_wifi_hyperlink_show_status);
  show(m_txt_warning_no_devices, m_txt_warning_no_devices_show_status);
  show(m_button_downloads_hyperlink, m_button_downloads_hyperlink_show_status);
}

void TManagerDevices::Manage_Error_Link() {
  TManagerUtils* utils = Utils(m_frameG);
  // Without a support site in the settings there is nothing to link to.
  const DString url = utils != nullptr ? utils->GetSupportUrl() : DString();
  if (TManagerComm::ShowErrorLink() && !TDeploymentSettings::SupportUrl().is_null() &&
      m_txt_error_hyperlink != nullptr) {
    m_txt_error_hyperlink_url = url;
    // The link sits right under the error text and lines up with its left edge: a text at top 40
    // with height 60 puts it at y = 100. Call this after the text has its final position and size.
    const int x = m_txt_1 != nullptr ? m_txt_1->Left() : 20;
    const int y = m_txt_1 != nullptr ? m_txt_1->Top() + m_txt_1->Height() : 0;
    setPosition(m_txt_error_hyperlink, TPoint{x, y});
    // The link reads as what it offers; the address is opened by a click.
    setLabel(m_txt_error_hyperlink, GetTranslation("Txt.MgrDevices.Txt.Support.HyperLink"));
    show(m_txt_error_hyperlink, true);
  } else {
    show(m_txt_error_hyperlink, false);
  }
}

void TManagerDevices::ShowFooter() {
  setLabel(m_txt_2, GetTranslation("Txt.MgrDevices.Txt.CheckDevs"));
  setForegroundColour(m_txt_2, m_blackcolor);
  show(m_button_update_hyperlink, true);
  show(m_button_manualsearch_hyperlink, true);
  m_isFooterVisible = true;
}

// ---------------------------------------------------------------------------
// The support report.

void TManagerDevices::OnButton_Support() {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Trace("TManagerDevices::OnButton_Support . Begin");
  TManagerUtils* utils = Utils(m_frameG);
  bool ok = OnButtonSupportManageSendLogs();
  if (!ok) {
    Trace("TManagerDevices::OnButton_Support . error sending logs - 1");
    if (utils != nullptr) utils->SetNoSendReportsDevice(true);
    ok = OnButtonSupportManageSendLogs();
  }
  if (!ok) {
    Trace("TManagerDevices::OnButton_Support . error sending logs - 2");
    if (utils != nullptr) {
      // The reports are allowed again here, so the third try leaves out the files alone; the
      // fourth leaves out both.
      utils->SetNoSendReportsDevice(false);
      utils->SetNoSendFilesDevice(true);
    }
    ok = OnButtonSupportManageSendLogs();
  }
  if (!ok) {
    Trace("TManagerDevices::OnButton_Support . error sending logs - 3");
    if (utils != nullptr) {
      utils->SetNoSendReportsDevice(true);
      utils->SetNoSendFilesDevice(true);
    }
    // The result is not read because there is nothing further to leave out.
    OnButtonSupportManageSendLogs();
  }
  Trace("TManagerDevices::OnButton_Support . End");
}

// ---------------------------------------------------------------------------
// The three buttons of the page.

void TManagerDevices::OnButton_1(TObject*) {
  // A second click before the first one's call has run adds nothing.
  if (m_button1Posted) return;
  // Set before posting and cleared again when Post fails; otherwise no call would ever clear it
  // and the button would stay dead.
  m_button1Posted = true;
  if (!Post(&TManagerDevices::doPost_OnButton_1_1, nullptr)) m_button1Posted = false;
}

void TManagerDevices::OnButton_2(TObject*) {
  if (m_button2Posted) return;
  m_button2Posted = true;
  if (!Post(&TManagerDevices::doPost_OnButton_2_1, nullptr)) m_button2Posted = false;
}

void TManagerDevices::OnButton_3(TObject*) {
  if (m_button3Posted) return;
  m_button3Posted = true;
  if (!Post(&TManagerDevices::doPost_OnButton_3_1, nullptr)) m_button3Posted = false;
}

void TManagerDevices::doPost_OnButton_1_1(TObject*) {
  // Cleared before the work, so a new click can be posted while OnButton_1_1 runs; that method's
  // own guard turns away a nested call.
  m_button1Posted = false;
  if (g_manager_devices != nullptr) g_manager_devices->OnButton_1_1();
}

void TManagerDevices::doPost_OnButton_2_1(TObject*) {
  m_button2Posted = false;
  if (g_manager_devices != nullptr) g_manager_devices->OnButton_2_1();
}

void TManagerDevices::doPost_OnButton_3_1(TObject*) {
  m_button3Posted = false;
  if (g_manager_devices != nullptr) g_manager_devices->OnButton_3_1();
}

// Quits from the cancelled and end states; from any other state it starts the device search again.
void TManagerDevices::OnButton_1_1() {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  HeaderWithState("   TManagerDevices::OnButton_1_1() 1. State=", m_current_state);
  if (m_current_state == STAT_CANCELLED || m_current_state == STAT_END) {
    setCursor(wxCURSOR_WAIT);
    if (m_current_state == STAT_END && IsSentWarningReport()) {
      // The current error is set aside first, because ManageError records the no-space one for the
      // report to carry. RestoreError brings the earlier error back once the report and the event
      // are sent.
      TSessionErrorRecord::BackupError();
      TSessionErrorRecord::ManageError(kErrNoSpaceWarningQuit, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
      OnButton_Support();
      TManagerUtils* utils = Utils(m_frameG);
      if (utils != nullptr) utils->SendCountlyEventInfoUser();
      TSessionErrorRecord::RestoreError("TManagerDevices::OnButton_1_1() OnButton_Support");
    }
    if (m_frameG != nullptr) m_frameG->OnQuit();
  } else {
    // Starting over passes through the search state first, while OnButton_2_1 goes straight to the
    // update.
    GoTo(STAT_SEARCH_DEVICES);
    GoTo(STAT_UPDATE_DEVICES);
  }
}

void TManagerDevices::OnButton_2_1() {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  HeaderWithState("   TManagerDevices::OnButton_2_1() 1. State=", m_current_state);
  GoTo(STAT_UPDATE_DEVICES);
}

// Moves the wizard on according to its state. In states without a case, only the footer is shown
// and the info bitmap hidden.
void TManagerDevices::OnButton_3_1() {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  HeaderWithState("   TManagerDevices::OnButton_3_1() 1. State=", m_current_state);
  ShowFooter();
  show(m_info_bmp, false);
  switch (m_current_state) {
    case STAT_SELECT_DEVICES: {
      TrazaDevicesSelected();
      GoTo(STAT_CHECK_UNIT_TYPES_DEVICES);
      break;
    }
    case STAT_CHECK_OVERWRITE_FILES_DEVICES: GoTo(STAT_INSTALL_DEVICES); break;
    case STAT_INSTALLING_DEVICES: {
      TManagerUtils* utils = Utils(m_frameG);
      // Cancelling tells the monitor first, then clears the downloading flag, then changes state.
      // In STAT_CANCELLED the first button quits the program.
      if (utils != nullptr) utils->MonitorCancel();
      TManagerComm* comm = Comm(m_frameG);
      if (comm != nullptr) comm->SetIsDownloading(false);
      GoTo(STAT_CANCELLED);
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------
// The answers of the question window.

void TManagerDevices::OnButton_Win_OK(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  // The guard is tested first, so a nested click returns without touching the quiet flag.
  if (!guard.Entered() || QuestionStillQuiet("OnButton_Win_OK()")) return;
  AnswerQuestion(true);
}

void TManagerDevices::OnButton_Win_NOOK(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered() || QuestionStillQuiet("OnButton_Win_NOOK()")) return;
  AnswerQuestion(false);
}

// Both answers end here, first being true for the OK button, and the current state decides what
// they mean. m_answering stays true until the end, so a question shown in between starts quiet.
// Example: OK on the unit type question sets type 2 and moves to the optional files state; if that
// state's question opens during the call, a quick second click is ignored.
void TManagerDevices::AnswerQuestion(bool first) {
  m_answering = true;
  HeaderWithState(
      first ? "   TManagerDevices::OnButton_Win_OK() 1. State=" : "   TManagerDevices::OnButton_Win_NOOK() 1. State=",
      m_current_state);
  TManagerComm* comm = Comm(m_frameG);
  switch (m_current_state) {
    case STAT_ERROR:
      // Only the first button sends the report, while the window is still up; both answers then go
      // to STAT_END.
      if (first) OnButton_Support();
      Hide_Window();
      GoTo(STAT_END);
      break;
    case STAT_CHECK_UNIT_TYPES_DEVICES:
      if (Get_Device() != nullptr) Get_Device()->Set_Unit_Type(first ? 2 : 1);
      TSessionTrace::CustomRegistraComunHeader(
          first ? "   TManagerDevices::OnButton_Win_OK() 2. State=STAT_CHECK_UNIT_TYPES_DEVICES . Set_Unit_Type=2 (SD)"
                : "   TManagerDevices::OnButton_Win_NOOK() 2. State=STAT_CHECK_UNIT_TYPES_DEVICES . Set_Unit_Type=1 "
                  "(Internal Unit)",
          false);
      // The window closes before GoTo here and in the other cases: closing it afterwards could
      // take down a question the next state has just opened.
      Hide_Window();
      GoTo(STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES);
      break;
    case STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES:
      if (comm != nullptr) comm->SetOverWriteOptional(first);
      Hide_Window();
      // Hide_Window has just brought the page back; after the second answer it is hidden again
      // while the next state is entered, and then the main panel alone is shown.
      if (!first) Hide_Background();
      GoTo(STAT_CHECK_OVERWRITE_FILES_DEVICES);
      if (!first) show(m_panelMain, true);
      break;
    case STAT_CHECK_OVERWRITE_FILES_DEVICES:
      // No GoTo follows: the state stays as it is, and the third button then starts the
      // installation from it.
      if (comm != nullptr) comm->SetOverWriteNoOptional(first);
      Hide_Window();
      break;
    case STAT_RECONNECT_DEVICES:
      if (first) {
        RetryLostDevice();
      } else {
        GiveUpLostDevice();
      }
      break;
    default: break;
  }
  m_answering = false;
}

// The reconnect question's first button: the error and both device-lost flags
// go, and step 2 starts again.
void TManagerDevices::RetryLostDevice() {
  // ResetErrorFlags works on a DString, so the error text is copied out and the result copied
  // back.
  DString text(m_strError.c_str());
  TSessionErrorRecord::ResetErrorFlags(text);
  m_strError = text;
  m_errorStateMsg = "";
  reentraconnlost = false;
  reentraconnlost2 = false;
  devices_refresh_times.store(-2);
  // Must be set before Hide_Window, which restores from it: the device panel and the main panel
  // then show even if they were hidden when the question came up.
  m_devices_panel_show_status = true;
  Hide_Window();
  doPostStep2Init(m_installParams, m_useLoginForm, DString(m_strError.c_str()));
}

// Its second button: the saved error comes back and the error page shows.
void TManagerDevices::GiveUpLostDevice() {
  // Restored before GetErrorRecord, so the device named in the message is the one from the saved
  // error.
  TSessionErrorRecord::RestoreError("   TManagerDevices::OnButton_Win_NOOK() 3");
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  // Gives the translated text, " . " and the device, and is complete before STAT_ERROR is entered.
  m_errorStateMsg = GetTranslation("Txt.Err.Connection.WPDDevice.Lost");
  m_errorStateMsg += " . ";
  m_errorStateMsg += device;
  Hide_Window();
  // Comes after Hide_Window, which may have hidden the main panel again from its saved state.
  show(m_panelMain, true);
  GoTo(STAT_ERROR);
}
