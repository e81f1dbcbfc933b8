// The window's event handlers. The window forwards its events to the program's
// application object and its device manager; until those are made, nothing
// happens on an event.
#include "InstallWizardVCL.h"

void TForm_InstallWizard::FormActivate(TObject*) {}

void TForm_InstallWizard::FormClose(TObject*, TCloseAction&) {}

void TForm_InstallWizard::FormCloseQuery(TObject*, bool&) {}

void TForm_InstallWizard::TimerBeatTimer(TObject*) {}

void TForm_InstallWizard::m_button_1Click(TObject*) {}

void TForm_InstallWizard::m_button_3Click(TObject*) {}

void TForm_InstallWizard::m_button_update_hyperlinkClick(TObject*) {}

void TForm_InstallWizard::m_button_faq_hyperlinkClick(TObject*) {}

void TForm_InstallWizard::m_button_downloads_hyperlinkClick(TObject*) {}

void TForm_InstallWizard::m_button_manualsearch_hyperlinkClick(TObject*) {}

void TForm_InstallWizard::m_txt_error_hyperlinkClick(TObject*) {}

void TForm_InstallWizard::m_button_wifi_hyperlinkClick(TObject*) {}

void TForm_InstallWizard::m_button_wifi_okClick(TObject*) {}

void TForm_InstallWizard::m_button_wifi_nookClick(TObject*) {}

void TForm_InstallWizard::m_edit_ftp_1Change(TObject*) {}

void TForm_InstallWizard::m_edit_ftp_2Change(TObject*) {}

void TForm_InstallWizard::m_button_win_okClick(TObject*) {}

void TForm_InstallWizard::m_button_win_nookClick(TObject*) {}

void TForm_InstallWizard::m_scrollbarChange(TObject*) {}
