#pragma once
// The wizard's one window, shown by both programs: every control of the wizard
// page, the Wi-Fi dialog and the question window, laid out at their starting
// places (the device manager moves, fills and shows them later), the four
// pictures of the picture folder, and the window's handler of the post-execute
// message. A few free functions wrap the application object for the rest of the
// program.
#include "Controls/Controls.h"
#include "DString.h"
#include "PostExecuteG.h"
#include "platform/messageloop.h"
#include "platform/wintypes.h"

class MyApp;

class TForm_InstallWizard : public TForm {
 public:
  // ---- controls (created and owned by the form) ----
  TImage* m_header_bmp = nullptr;
  TImage* m_footer_bmp = nullptr;
  TImage* m_line_bmp = nullptr;
  TImage* m_info_bmp = nullptr;
  TTimer* TimerBeat = nullptr;
  TLabel* m_txt_version = nullptr;
  TLabel* m_txt_build_number = nullptr;
  TPanel* m_panelMain = nullptr;
  TPanel* m_devices_panel = nullptr;
  TLabel* m_txt_1 = nullptr;
  TLabel* m_txt_2 = nullptr;
  TLabel* m_txt_connect_wifi = nullptr;
  TLabel* m_txt_connect_wifi_err = nullptr;
  TLabel* m_txt_cen_1 = nullptr;
  TLabel* m_txt_cen_2 = nullptr;
  TLabel* m_txt_warning_no_devices = nullptr;
  TButton* m_button_1 = nullptr;
  TButton* m_button_3 = nullptr;
  TScrollBar* m_scrollbar = nullptr;
  TButton* m_button_wifi_ok = nullptr;
  TButton* m_button_wifi_nook = nullptr;
  TBitBtn* m_button_faq_hyperlink = nullptr;
  TLabel* m_progresstext = nullptr;
  TProgressBar* m_progressbar = nullptr;
  TPanel* m_panelFTP = nullptr;
  TLabel* m_txt_ftp_1 = nullptr;
  TLabel* m_txt_ftp_2 = nullptr;
  TLabel* m_txt_ftp_3 = nullptr;
  TLabel* m_txt_ftp = nullptr;
  TEdit* m_edit_ftp_1 = nullptr;
  TEdit* m_edit_ftp_2 = nullptr;
  TEdit* m_edit_ftp_3 = nullptr;
  TPanel* m_panelWindow = nullptr;
  TLabel* m_txt_win_1 = nullptr;
  TButton* m_button_win_nook = nullptr;
  TButton* m_button_win_ok = nullptr;
  TLinkLabel* m_button_manualsearch_hyperlink = nullptr;
  TLinkLabel* m_button_update_hyperlink = nullptr;
  TLinkLabel* m_button_downloads_hyperlink = nullptr;
  TLinkLabel* m_txt_error_hyperlink = nullptr;
  TLinkLabel* m_button_wifi_hyperlink = nullptr;
  // The application object of the step (owned in step 2); NULL until the first activation.
  MyApp* myapp = nullptr;
  // The canvas with the wizard's font (owned); NULL until the first activation.
  TCanvas* m_canvas = nullptr;

  // Builds the window with its controls, sets its caption to the web-service
  // title and loads the pictures. The window handles the post-execute message
  // and is the default target of posts from then on.
  explicit TForm_InstallWizard(TComponent* Owner);
  ~TForm_InstallWizard() override;

  // The post-execute message (0x5725) goes to Msg_WM_VXR_POSTEXECUTE, every
  // other one to the form's own dispatch. Message is a TMessage.
  void Dispatch(void* Message) override;
  // Runs the calls queued for the GUI thread.
  void Msg_WM_VXR_POSTEXECUTE(TMessage& Message);
  // Nothing to do here; kept as the hook the form's construction calls.
  void Create_iVCL();
  // Loads header, footer, line and info pictures from the picture folder, in
  // this order; the first failure stops the loading and is traced with the
  // four paths.
  void CreateImages();
  // Deletes the application object (its frame and managers) and clears it.
  // The program's entry calls it once the message loop has returned, in both
  // steps, so that no handler of the object is still running; the window's
  // destruction calls it too.
  void ReleaseApplication();

  // ---- event handlers ----
  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void TimerBeatTimer(TObject* Sender);
  void m_button_1Click(TObject* Sender);
  void m_button_3Click(TObject* Sender);
  void m_button_update_hyperlinkClick(TObject* Sender);
  void m_button_faq_hyperlinkClick(TObject* Sender);
  void m_button_downloads_hyperlinkClick(TObject* Sender);
  void m_button_manualsearch_hyperlinkClick(TObject* Sender);
  void m_txt_error_hyperlinkClick(TObject* Sender);
  void m_button_wifi_hyperlinkClick(TObject* Sender);
  void m_button_wifi_okClick(TObject* Sender);
  void m_button_wifi_nookClick(TObject* Sender);
  void m_edit_ftp_1Change(TObject* Sender);
  void m_edit_ftp_2Change(TObject* Sender);
  void m_button_win_okClick(TObject* Sender);
  void m_button_win_nookClick(TObject* Sender);
  void m_scrollbarChange(TObject* Sender);

  // The picture files of the picture folder, in loading order.
  static constexpr const char* kPictureNames[4] = {"orvlDownloader_header", "orvlDownloader_footer",
                                                   "orvlDownloader_line", "orvlDownloader_info"};
  // The picture folder's name in the program's folder.
  static constexpr const char kPictureFolder[] = "ovwimg";

 private:
  void BuildControls();
  bool m_activated = false;   // the first activation ran (or runs)
  bool m_closeQuery = false;  // a close request is being answered, or the quit began
};

// The window; made by the program's entry before the message loop.
extern TForm_InstallWizard*& Form_InstallWizard;

// Whether the application shows its main form when its loop starts; returns the flag.
bool showVCL(bool show);
// Ends the application's message loop.
void closeVCL();
// The application's title and the window's caption become the text (UTF-8).
// While there is no window only the title changes.
void setTitleVCL(const DString& text);
// The cursor of the window and its three panels; the hour-glass and the arrow
// also set the program's current cursor at once.
void setCursorVCL(TCursor cursor);
// A message box owned by the window (when there is one), always kept above
// other windows; returns the button pressed. text is in the system's ANSI code
// page, caption UTF-8.
int Application_MessageBox(const char* text, const char* caption, UINT flags);
