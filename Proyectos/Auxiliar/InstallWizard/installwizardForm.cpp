// What the frame and the controller ask of the window: they reach it only
// through the application wrappers and the window's own controls.
#include "InstallWizardVCL.h"
#include "TManagerDevices.h"
#include "TSlowProcessControl.h"
#include "installwizard.h"

void MyFrame::show(bool flag) { showVCL(flag); }

void MyFrame::setLabel(const char* text) { setTitleVCL(DString(text != nullptr ? text : "")); }

void MyFrame::setCursor(int cursor) { setCursorVCL(static_cast<TCursor>(cursor)); }

void MyFrame::OnQuit() {
  // The worker stops between two blocks; nothing it uses may go before it has.
  if (m_manager_utils != nullptr) {
    SlowProcesses()->MonitorCancel();
    SlowProcesses()->WaitSlowProcessEnd(TSlowProcessControl::WorkerEndWaitMs());
  }
  if (Form_InstallWizard != nullptr) {
    TCloseAction action = caHide;
    Form_InstallWizard->FormClose(nullptr, action);
  }
  closeVCL();
}

void TManagerDevices::Init_Vars() {
  // The window's controls; without a window (a frame made on its own) they stay
  // empty and nothing is painted.
  TForm_InstallWizard* const f = Form_InstallWizard;
  if (f != nullptr) {
    m_canvas = f->m_canvas;
    m_panelWindow = f->m_panelWindow;
    m_panelFTP = f->m_panelFTP;
    m_panelMain = f->m_panelMain;
    m_info_bmp = f->m_info_bmp;
    m_line_bmp = f->m_line_bmp;
    m_devices_panel = f->m_devices_panel;
    m_txt_1 = f->m_txt_1;
    m_txt_2 = f->m_txt_2;
    m_txt_connect_wifi = f->m_txt_connect_wifi;
    m_txt_connect_wifi_err = f->m_txt_connect_wifi_err;
    m_txt_cen_1 = f->m_txt_cen_1;
    m_txt_cen_2 = f->m_txt_cen_2;
    m_txt_version = f->m_txt_version;
    m_txt_build_number = f->m_txt_build_number;
    m_txt_warning_no_devices = f->m_txt_warning_no_devices;
    m_button_1 = f->m_button_1;
    m_button_3 = f->m_button_3;
    m_button_wifi_ok = f->m_button_wifi_ok;
    m_button_wifi_nook = f->m_button_wifi_nook;
    m_button_faq_hyperlink = f->m_button_faq_hyperlink;
    m_progressbar = f->m_progressbar;
    m_progresstext = f->m_progresstext;
    m_scrollbar = f->m_scrollbar;
    m_txt_ftp = f->m_txt_ftp;
    m_txt_ftp_1 = f->m_txt_ftp_1;
    m_txt_ftp_2 = f->m_txt_ftp_2;
    m_txt_ftp_3 = f->m_txt_ftp_3;
    m_edit_ftp_1 = f->m_edit_ftp_1;
    m_edit_ftp_2 = f->m_edit_ftp_2;
    m_edit_ftp_3 = f->m_edit_ftp_3;
    m_txt_win_1 = f->m_txt_win_1;
    m_button_win_ok = f->m_button_win_ok;
    m_button_win_nook = f->m_button_win_nook;
    m_button_update_hyperlink = f->m_button_update_hyperlink;
    m_button_manualsearch_hyperlink = f->m_button_manualsearch_hyperlink;
    m_button_wifi_hyperlink = f->m_button_wifi_hyperlink;
    m_button_downloads_hyperlink = f->m_button_downloads_hyperlink;
    m_txt_error_hyperlink = f->m_txt_error_hyperlink;
  }
  // The window has neither a product panel nor a support button.
  m_products_panel = nullptr;
  m_button_support = nullptr;

  m_canvasTextColour = TColorIG(0);
  m_lightgreenSeyvancolor = TColorIG(0x24D2A1);
  m_greenSeyvancolor = TColorIG(0x24B4A1);
  m_whiteSeyvancolor = TColorIG(0xFFFFFF);
  m_redcolor = TColorIG(0x0000FF);
  m_blackcolor = TColorIG(0);

  // The page's texts, the Wi-Fi dialog and the question window take the
  // wizard's font; the build stamp the small one.
  if (m_canvasFont != nullptr) {
    TControl* const normal[] = {m_txt_1,
                                m_txt_2,
                                m_txt_connect_wifi,
                                m_txt_connect_wifi_err,
                                m_txt_cen_1,
                                m_txt_cen_2,
                                m_txt_version,
                                m_txt_warning_no_devices,
                                m_progresstext,
                                m_txt_ftp,
                                m_txt_ftp_1,
                                m_txt_ftp_2,
                                m_txt_ftp_3,
                                m_edit_ftp_1,
                                m_edit_ftp_2,
                                m_edit_ftp_3,
                                m_txt_win_1,
                                m_button_1,
                                m_button_3,
                                m_button_wifi_ok,
                                m_button_wifi_nook,
                                m_button_win_ok,
                                m_button_win_nook};
    for (TControl* c : normal) {
      if (c != nullptr) c->SetFont(*m_canvasFont);
    }
  }
  if (m_canvasFontSmall != nullptr && m_txt_build_number != nullptr) m_txt_build_number->SetFont(*m_canvasFontSmall);

  m_isFTP = false;
  m_isFTP_Error = false;
  m_isFooterVisible = true;
  m_txt_error_hyperlink_url = "";
  m_devsNoSpace_vec.Vacia();
  m_WarningReportSent = false;
  m_init_process = false;
}

void TManagerDevices::closeApp() { closeVCL(); }
