// What the frame and the controller ask of the window.
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "installwizard.h"

void MyFrame::show(bool flag) {
  if (Application != nullptr) Application->SetShowMainForm(flag);
}

void MyFrame::setLabel(const char* text) {
  if (Application == nullptr) return;
  Application->SetTitle(plat::gui::Utf8ToUnicode(text));
  if (Application->MainForm() != nullptr) Application->MainForm()->SetCaption(text);
}

void MyFrame::setCursor(int cursor) {
  if (Application != nullptr && Application->MainForm() != nullptr) {
    Application->MainForm()->SetCursor(static_cast<TCursor>(cursor));
  }
}

void MyFrame::OnQuit() {
  if (m_manager_utils != nullptr) {
    m_manager_utils->MonitorCancel();
    m_manager_utils->WaitSlowProcessEnd(30000);
  }
  if (Application != nullptr) Application->Terminate();
}

void TManagerDevices::Init_Vars() {
  m_canvasTextColour = TColorIG(0);
  m_lightgreenSeyvancolor = TColorIG(0x24D2A1);
  m_greenSeyvancolor = TColorIG(0x24B4A1);
  m_whiteSeyvancolor = TColorIG(0xFFFFFF);
  m_redcolor = TColorIG(0x0000FF);
  m_blackcolor = TColorIG(0);
  m_isFTP = false;
  m_isFTP_Error = false;
  m_isFooterVisible = true;
  m_txt_error_hyperlink_url = "";
  m_devsNoSpace_vec.Vacia();
  m_WarningReportSent = false;
  m_init_process = false;
}

void TManagerDevices::closeApp() {
  if (Application != nullptr) Application->Terminate();
}
