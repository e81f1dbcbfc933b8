// The window's event handlers. The window forwards its events to the program's
// application object and its device manager; until those are made, nothing
// happens on an event.
#include "InstallWizardVCL.h"

#include "Controls/WidgetBackend.h"
#include "InstallWizardVCLHandlers.h"
#include "TDownloaderGlobals.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TSessionTrace.h"
#include "installwizard.h"

namespace {

MyFrame* FrameOf(MyApp* app) { return app != nullptr ? app->frame : nullptr; }

using wizard_handlers::ClickLink;
using wizard_handlers::Devices;

}  // namespace

void TForm_InstallWizard::FormActivate(TObject*) {
  // Only the first activation starts the program; a later one (after a dialog,
  // or one that arrives while the start still runs) leaves at once.
  if (m_activated) return;
  m_activated = true;
  TSessionTrace::CustomRegistraComunHeader("TForm_InstallWizard::FormActivate()", true);
  HWND hwnd = Handle();
  SetColor(clWhite);
  m_canvas = new TCanvas();
  m_canvas->Font()->SetCharset(DEFAULT_CHARSET);
  m_canvas->Font()->SetHeight(-14);
  m_canvas->Font()->SetName("Trebuchet MS");
  m_canvas->Font()->SetSize(10);
  m_canvas->SetHandle(GetDeviceContext(hwnd));
  // The whole start of the step, the login included, runs in here. The object
  // names itself the application early in its start: a start that throws
  // leaves no name of the freed object behind.
  MyApp* const before = ::myapp;
  try {
    myapp = new MyApp(hwnd);
  } catch (...) {
    ::myapp = before;
    throw;
  }
}

void TForm_InstallWizard::FormCloseQuery(TObject*, bool& CanClose) {
  // A second request while one is being answered (or after the quit began)
  // changes nothing.
  if (m_closeQuery) return;
  m_closeQuery = true;
  if (StartCallRunning()) {
    // The login or the version check runs on its own thread and cannot be
    // stopped half-way: the window stays, as during the setup's download.
    CanClose = false;
    m_closeQuery = false;
    return;
  }
  MyFrame* frame = FrameOf(myapp);
  if (frame == nullptr) return;
  TManagerComm* comm = frame->m_manager_comm;
  if (comm != nullptr && comm->IsDownloadingInstaller()) {
    // The new program version is being fetched: the window stays, unasked.
    CanClose = false;
    m_closeQuery = false;
    return;
  }
  if (comm != nullptr && comm->IsDownloading()) {
    const DString question(GetTranslation("Txt.General.Txt.Warn.Exit_Downloading"));
    const int answer = Application_MessageBox(question.c_str(), InstallWizard_Title, plat::gui::MB_YESNO);
    // Only a Yes stops the download: a box closed without an answer keeps it.
    if (answer != plat::gui::IDYES) {
      CanClose = false;
      m_closeQuery = false;
      return;
    }
  }
  // The flag stays set: the closing that follows does not ask again.
  frame->OnQuit();
}

void TForm_InstallWizard::FormClose(TObject*, TCloseAction&) {
  MyFrame* frame = FrameOf(myapp);
  if (frame == nullptr) return;
  TManagerComm* comm = frame->m_manager_comm;
  if (comm != nullptr && (comm->IsDownloadingInstaller() || comm->IsDownloading())) return;
  if (m_canvas != nullptr) {
    // Nobody measures with the canvas once it is gone.
    if (g_canvas == m_canvas) g_canvas = nullptr;
    if (frame->m_manager_devices != nullptr && frame->m_manager_devices->m_canvas == m_canvas) {
      frame->m_manager_devices->m_canvas = nullptr;
    }
    delete m_canvas;
    m_canvas = nullptr;
  }
  // Step 2's application object goes with the window: the loop ends and the
  // program's entry deletes it after the loop, never inside a handler that
  // the object still runs.
  if (TSessionTrace::GetStep() == 2) closeVCL();
}

void TForm_InstallWizard::TimerBeatTimer(TObject*) {
  MyFrame* frame = FrameOf(myapp);
  if (frame != nullptr) frame->OnTimer();
}

void TForm_InstallWizard::m_button_faq_hyperlinkClick(TObject* Sender) {
  TManagerDevices* d = Devices(myapp);
  // A key press on the button is no click: only a pointer over it counts.
  auto* button = dynamic_cast<TBitBtn*>(Sender);
  if (d != nullptr && button != nullptr && button->MouseInClient()) d->OnButton_FAQ(nullptr);
}

void TForm_InstallWizard::m_button_downloads_hyperlinkClick(TObject* Sender) {
  ClickLink(Devices(myapp), Sender, m_button_downloads_hyperlink, &TManagerDevices::OnButton_Downloads);
}

void TForm_InstallWizard::m_button_manualsearch_hyperlinkClick(TObject* Sender) {
  ClickLink(Devices(myapp), Sender, m_button_manualsearch_hyperlink, &TManagerDevices::OnButton_ManualSearch);
}

void TForm_InstallWizard::m_txt_error_hyperlinkClick(TObject* Sender) {
  ClickLink(Devices(myapp), Sender, m_txt_error_hyperlink, &TManagerDevices::OnText_Link);
}

void TForm_InstallWizard::m_button_wifi_hyperlinkClick(TObject* Sender) {
  ClickLink(Devices(myapp), Sender, m_button_wifi_hyperlink, &TManagerDevices::OnButton_WIFI);
}

void TForm_InstallWizard::m_button_wifi_okClick(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_WIFI_OK(nullptr);
}

void TForm_InstallWizard::m_button_wifi_nookClick(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_WIFI_NOOK(nullptr);
}

void TForm_InstallWizard::m_edit_ftp_1Change(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnCheckTextEnter(nullptr);
}

void TForm_InstallWizard::m_edit_ftp_2Change(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnCheckTextEnter(nullptr);
}

void TForm_InstallWizard::m_scrollbarChange(TObject* Sender) {
  if (TManagerDevices* d = Devices(myapp)) d->OnChangeScrollbars(Sender);
}
