#pragma once
// The wizard controller: the state machine that drives both programs, the
// record posted with a call to the GUI thread, and the controller's hold on the
// window's controls (the page painter moves, captions, shows and hides them).
//
// Everything here runs on the GUI thread; workers reach it only through posts.
#include <atomic>
#include <cstdint>
#include <vector>

#include "DString.h"
#include "Estados.h"
#include "PostExecuteG.h"
#include "TColorIG.h"
#include "TStringErr.h"
#include "Vectores.h"
#include "platform/gui/Controls.h"

class MyFrame;
class TMonitorProc;
class TStorageElementSeyvan_Pocket;

// The wizard's names of mouse cursors (0 to 28); only the wait cursor and the
// arrow change anything.
enum wxCursor : int32_t {
  wxCURSOR_NONE = 0,
  wxCURSOR_ARROW = 1,
  wxCURSOR_RIGHT_ARROW = 2,
  wxCURSOR_BULLSEYE = 3,
  wxCURSOR_CHAR = 4,
  wxCURSOR_CROSS = 5,
  wxCURSOR_HAND = 6,
  wxCURSOR_IBEAM = 7,
  wxCURSOR_LEFT_BUTTON = 8,
  wxCURSOR_MAGNIFIER = 9,
  wxCURSOR_MIDDLE_BUTTON = 10,
  wxCURSOR_NO_ENTRY = 11,
  wxCURSOR_PAINT_BRUSH = 12,
  wxCURSOR_PENCIL = 13,
  wxCURSOR_POINT_LEFT = 14,
  wxCURSOR_POINT_RIGHT = 15,
  wxCURSOR_QUESTION_ARROW = 16,
  wxCURSOR_RIGHT_BUTTON = 17,
  wxCURSOR_SIZENESW = 18,
  wxCURSOR_SIZENS = 19,
  wxCURSOR_SIZENWSE = 20,
  wxCURSOR_SIZEWE = 21,
  wxCURSOR_SIZING = 22,
  wxCURSOR_SPRAYCAN = 23,
  wxCURSOR_WAIT = 24,
  wxCURSOR_WATCH = 25,
  wxCURSOR_BLANK = 26,
  wxCURSOR_DEFAULT = 27,
  wxCURSOR_ARROWWAIT = 28,
};

// Data of a call posted to the GUI thread. The posted call frees it; a post
// that is dropped frees it at once.
class TDataPostExecuteInstall : public TObject {
 public:
  Estados stat = STAT_NOTHING;     // the state a device search is posted for
  TMonitorProc* monitor = nullptr;  // not used by these callers
  void* evt = nullptr;              // not used
  DString installParams;            // launch parameter of a step-2 start
  bool useLoginForm = false;        // login flag of a step-2 start
  DString strError;                 // error text of a step-2 start
};

// The device-lost rule's two steps; cleared only by the reconnect answer.
extern bool reentraconnlost;
extern bool reentraconnlost2;
// Device searches posted so far, less one (the first makes it 0); the reconnect
// sets it to -2. Read by the page texts.
extern std::atomic<int> devices_refresh_times;

class TManagerDevices;
// The one controller (null before it is built and after it is gone).
extern TManagerDevices* g_manager_devices;

class TManagerDevices_base {
 public:
  // ---- state of the machine ----
  Estados m_current_state;   // STAT_NOTHING before the first run
  bool m_init_process;       // the wizard started; allows the support report
  DString m_errorStateMsg;   // the wizard's error text (error and end pages, report)
  TStorageElementSeyvan_Pocket* m_device_unit_types;  // the device asked for its unit; not owned

  // ---- window, page and look ----
  MyFrame* m_parent;
  MyFrame* m_frameG;
  TCanvas* m_canvas;  // the window's canvas; not owned
  TPanel* m_panelWindow;
  TPanel* m_panelFTP;
  TPanel* m_panelMain;
  int m_width;
  int m_height;
  bool m_initForm;  // the page's controls were laid out
  DString m_ip;
  DString m_passw;  // never logged
  bool m_isFTP;
  bool m_isFTP_Error;
  bool m_devices_panel_show_status;
  bool m_txt_1_show_status;
  bool m_txt_2_show_status;
  bool m_txt_update_show_status;
  bool m_button_1_show_status;
  bool m_button_3_enable_status;
  bool m_txt_connect_wifi_show_status;
  bool m_txt_connect_wifi_err_show_status;
  bool m_button_update_hyperlink_show_status;
  bool m_button_wifi_hyperlink_show_status;
  bool m_txt_warning_no_devices_show_status;
  bool m_button_downloads_hyperlink_show_status;

  // The window's controls of the same names; not owned.
  TImage* m_info_bmp;
  TImage* m_line_bmp;
  TPanel* m_products_panel;  // always none
  TPanel* m_devices_panel;
  TLabel* m_txt_1;
  TLabel* m_txt_2;
  TLabel* m_txt_connect_wifi;
  TLabel* m_txt_connect_wifi_err;
  TLabel* m_txt_cen_1;
  TLabel* m_txt_cen_2;
  TLabel* m_txt_version;
  TLabel* m_txt_build_number;
  TLabel* m_txt_warning_no_devices;
  TButton* m_button_1;
  TButton* m_button_3;
  TButton* m_button_wifi_ok;
  TButton* m_button_wifi_nook;
  TBitBtn* m_button_faq_hyperlink;
  TButton* m_button_support;  // the window has none
  TProgressBar* m_progressbar;
  TLabel* m_progresstext;
  TScrollBar* m_scrollbar;
  TLabel* m_txt_ftp;
  TLabel* m_txt_ftp_1;
  TLabel* m_txt_ftp_2;
  TLabel* m_txt_ftp_3;
  TEdit* m_edit_ftp_1;
  TEdit* m_edit_ftp_2;
  TEdit* m_edit_ftp_3;
  TLabel* m_txt_win_1;
  TButton* m_button_win_ok;
  TButton* m_button_win_nook;

  bool m_isFooterVisible;
  DString m_txt_error_hyperlink_url;

  // ---- start data of step 2 ----
  DString m_installParams;
  bool m_useLoginForm;
  TStringErr m_strError;
  bool m_WarningReportSent;

  TManagerDevices_base();
  virtual ~TManagerDevices_base();
  TManagerDevices_base(const TManagerDevices_base&) = delete;
  TManagerDevices_base& operator=(const TManagerDevices_base&) = delete;

  Estados Get_State_Machine() const { return m_current_state; }
  void Set_Device(TStorageElementSeyvan_Pocket* dev) { m_device_unit_types = dev; }
  TStorageElementSeyvan_Pocket* Get_Device() const { return m_device_unit_types; }
  void SetError(const char* text) { m_errorStateMsg = text ? text : ""; }
  // Appends CR LF and the text when the text is not empty.
  void AddError(const char* text);
  DString GetError() const { return m_errorStateMsg; }
  bool IsSentWarningReport() const { return m_WarningReportSent; }
  void SetSentWarningReport(bool v) { m_WarningReportSent = v; }
  TCanvas* getCanvas() const { return m_canvas; }
  // The chosen devices, before the checks of the bottom button.
  void TrazaDevicesSelected();
};

class TManagerDevices : public TBasePostExecute, public TManagerDevices_base {
 public:
  VectorP<TCheckBox> m_chkbox_devs_vec;   // check boxes of the device list; owned
  VectorP<TCheckBox> m_chkbox_prods_vec;  // check boxes of the product list; owned
  VectorS<DString> m_devsNoSpace_vec;     // devices without room
  TManagerDevices* m_panel;               // itself
  TColorIG m_canvasTextColour;
  TFont* m_canvasFont;       // owned
  TFont* m_canvasFontSmall;  // owned
  TColorIG m_lightgreenSeyvancolor;
  TLinkLabel* m_button_update_hyperlink;
  TLinkLabel* m_button_manualsearch_hyperlink;
  TLinkLabel* m_button_wifi_hyperlink;
  TLinkLabel* m_button_downloads_hyperlink;
  TLinkLabel* m_txt_error_hyperlink;
  TColorIG m_repose_std_btn_backgroundcolour;
  TColorIG m_pressed_std_btn_backgroundcolour;
  TColorIG m_repose_std_btn_foregroundcolour;
  TColorIG m_pressed_std_btn_foregroundcolour;
  TColorIG m_repose_hyplnk_btn_backgroundcolour;
  TColorIG m_pressed_hyplnk_btn_backgroundcolour;
  TColorIG m_repose_hyplnk_btn_foregroundcolour;
  TColorIG m_pressed_hyplnk_btn_foregroundcolour;
  TColorIG m_greenSeyvancolor;
  TColorIG m_whiteSeyvancolor;
  TColorIG m_lightbrowncolor;
  TColorIG m_darkbrowncolor;
  TColorIG m_redcolor;
  TColorIG m_blackcolor;

  // The controller of the frame's window (Form_InstallWizard; without one the
  // control pointers stay empty and nothing is painted).
  TManagerDevices(MyFrame* frame, int width, int height);
  ~TManagerDevices() override;

  // Takes the window's controls and canvas and sets the look.
  void Init_Vars();
  // The Wi-Fi device's registry key exists afterwards.
  void InitFTP();

  // ---- the state machine ----
  // Runs one state; returns the state that should follow (see the transitions).
  Estados State_Machine(Estados state, TObject* data = nullptr);
  // Posts the device search for the state.
  void Update_Devices(Estados state);
  // The posted device search; frees its record.
  void doPost_Update_Devices_1(TObject* data);

  // ---- posted starts of the two steps ----
  void doPostStep1Init();
  void doPostStep1Init_1(TObject* data);
  void doPostStep2Init(const DString& installParams, bool useLoginForm, const DString& strError);
  void doPostStep2Init_1(TObject* data);

  // ---- page and window ----
  void InitAllForm(bool reset);
  void Pinta_Campos(Estados state);
  void Init_Textos_Step_One();
  void Show_Window(const char* text, const char* button1, const char* button2, int offsetY);
  void Manage_Error_Link();
  void OnButton_Support();
  // wxCURSOR_WAIT: the hour-glass on the window and its panels; wxCURSOR_ARROW:
  // the arrow; other values do nothing.
  void setCursor(int cursor);
  // Ends the application's message loop.
  void closeApp();

  TFont* getFont() const { return m_canvasFont; }
  TFont* getFontSmall() const { return m_canvasFontSmall; }
  void Hide_Devices();
  void Hide_Products();

 private:
  // Posts the call with its record; a dropped post frees the record at once.
  void Post(void (TManagerDevices::*method)(TObject*), TDataPostExecuteInstall* data);
  // Takes a record out of the pending list; false when it is not there.
  bool TakePosted(TDataPostExecuteInstall* data);
  std::vector<TDataPostExecuteInstall*> m_posted;  // records of calls still queued
};
