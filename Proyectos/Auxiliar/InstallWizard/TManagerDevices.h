#pragma once
// The wizard controller: the state machine that drives both programs, the
// record posted with a call to the GUI thread, and the controller's hold on the
// window's controls (the page painter moves, captions, shows and hides them).
//
// Everything here runs on the GUI thread; workers reach it only through posts.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Controls/Controls.h"
#include "DString.h"
#include "Estados.h"
#include "PostExecuteG.h"
#include "TColorIG.h"
#include "TDataElements.h"
#include "TSizeIG.h"
#include "TStringErr.h"
#include "Vectores.h"

class MyFrame;
class TListStorageElements;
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
  Estados stat = STAT_NOTHING;      // the state a device search is posted for
  TMonitorProc* monitor = nullptr;  // not used by these callers
  void* evt = nullptr;              // not used
  DString installParams;            // launch parameter of a step-2 start
  bool useLoginForm = false;        // login flag of a step-2 start
  DString strError;                 // error text of a step-2 start
};

// Device searches posted so far, less one (the first makes it 0); the reconnect
// sets it to -2. Read by the page texts.
extern std::atomic<int>& devices_refresh_times;

// The page-text settings that the painting of each state fills: for text 1,
// text 2 and the two centred texts, whether it is shown, its text id and its y.
struct st_txt_mng {
  bool b_txt_1 = false;
  int txt_1 = -1;
  int pos_txt_1 = -1;
  bool b_txt_2 = false;
  int txt_2 = -1;
  int pos_txt_2 = -1;
  bool b_txt_cen_1 = false;
  int txt_cen_1 = -1;
  int pos_txt_cen_1 = -1;
  bool b_txt_cen_2 = false;
  int txt_cen_2 = -1;
  int pos_txt_cen_2 = -1;
};

// How Button_Pos places a control across the page.
enum PosFields : int32_t { CENTER = 0, LEFT = 1, RIGHT = 2, FREE = 3 };

class TManagerDevices;
// The one controller (null before it is built and after it is gone).
extern TManagerDevices*& g_manager_devices;

class TManagerDevices_base {
 public:
  // ---- state of the machine ----
  Estados m_current_state;                            // STAT_NOTHING before the first run
  bool m_init_process;                                // the wizard started; allows the support report
  DString m_errorStateMsg;                            // the wizard's error text (error and end pages, report)
  TStorageElementSeyvan_Pocket* m_device_unit_types;  // the device asked for its unit; not owned
  // The device-lost rule's two steps; cleared only by the reconnect answer.
  bool reentraconnlost = false;
  bool reentraconnlost2 = false;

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
  DString m_passw;          // never logged
  st_txt_mng m_st_txt_mng;  // the page's texts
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
  // An answer of the question window is being carried out; a question shown
  // meanwhile is a chained one, quiet from m_question_shown_ms on.
  bool m_answering = false;
  bool m_question_quiet = false;
  uint32_t m_question_shown_ms = 0;
  // True (with a trace line) for a click that comes during that pause.
  bool QuestionStillQuiet(const char* handler);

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

  // The text of a page-text id (empty for ids without one). Id 18 without an
  // error text also records error 73122 when the run has none yet.
  DString Strings(int id);
  // The product summary: the first product's name (cut to 45 bytes on a
  // character boundary) and, with more than one product, their number, in the
  // translated select-devices text; empty without products.
  DString Pinta_text_Un_Producto();

  // ---- the device list's rows ----
  // The device list holds at least one element.
  bool Is_Device_Plugged();
  // Row providers of the scrolling check-box lists: the detected devices', and
  // the products' (no page shows a product list). Always true.
  static bool func_get_devices(TDataElements* data, DString& text);
  static bool func_get_devices2(VectorS<TProduct>* source, VectorS<TProduct>& target, DString& text);
  static bool func_get_products(TDataElements* data, DString& text);
  static bool func_get_products2(VectorS<TProduct>* source, VectorS<TProduct>& target, DString& text);
};

class TManagerDevices : public TBasePostExecute, public TManagerDevices_base {
 public:
  // The check boxes of the rows on show, in row order. Pointers only: the
  // panel they sit in owns the boxes.
  VectorS<TCheckBox*> m_chkbox_devs_vec;
  VectorS<TCheckBox*> m_chkbox_prods_vec;  // no page shows a product list
  VectorS<DString> m_devsNoSpace_vec;      // ids of devices none of whose units has room
  TManagerDevices* m_panel;                // itself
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
  // The one way the wizard moves to a state: runs it and, while a check on the
  // way to an installation passes (the unit, the optional files, the installed
  // files), runs the one that follows it, up to the install. Returns what the
  // last state run returned.
  Estados GoTo(Estados state, TObject* data = nullptr);
  // Posts the device search for the state.
  void Update_Devices(Estados state);
  // The posted device search; frees its record.
  void doPost_Update_Devices_1(TObject* data);
  // The device search: the device list emptied and scanned again, the Wi-Fi
  // device connected when asked, the records rebuilt, the page painted.
  void Update_Devices_1(Estados state, TMonitorProc* monitor);
  // Paints the page of the state after a search (also from the progress timer).
  void Update_Devices_2(Estados state);
  // Adds the extra device folders and fills the device list's rows; always true.
  bool Show_Devices();
  // The scroll bar of the device list moved: the rows of its page are shown.
  void OnChangeScrollbars(TObject* sender);
  // A device's check box was clicked: the device is chosen or left, its room shown.
  void OnCheckBoxDevicesClick(TObject* sender);
  // Hides the update and folder links under the list (the device information
  // takes the footer's place).
  void HideFooter();
  // The room the products need on the device and the room of its units, in
  // text 2 when shown; marks the units and devices without room. True when
  // every unit looked at has room.
  bool ShowInfoDevice(const DString& name, bool show);

  // ---- the Wi-Fi device dialog ----
  void OnButton_WIFI(TObject* evt);
  // The address or the password was edited.
  void OnCheckTextEnter(TObject* evt);
  void OnButton_WIFI_OK(TObject* evt);
  void OnButton_WIFI_NOOK(TObject* evt);
  // The address and the password (upper-cased) of the dialog; true when both
  // are filled.
  bool GetFTPDataOnly(DString& ip, DString& passw);
  // GetFTPDataOnly, and when true both are stored for the next runs (the
  // password only sealed).
  bool GetFTPData(DString& ip, DString& passw);
  // An edit's text as UTF-8, and set from UTF-8.
  static DString getValue(TEdit* edit);
  static void assign(TEdit* edit, const char* text);

  // ---- help links and extra device folders ----
  void OnButton_FAQ(TObject* evt);
  // The error page's support link; nothing while it has no address.
  void OnText_Link(TObject* evt);
  void OnButton_Downloads(TObject* evt);
  // Hands an http or https address to the desktop's browser; false when it
  // cannot be opened (any other address is never run).
  bool launchDefaultBrowser(const char* url);
  // Asks for a folder and puts it in front of the "OtherUnitsPaths" list.
  void OnButton_ManualSearch(TObject* evt);
  // The folder picker; path is empty when nothing was picked.
  void getPath(const char* title, DString& path);

  // ---- posted starts of the two steps ----
  void doPostStep1Init();
  void doPostStep1Init_1(TObject* data);
  void doPostStep2Init(const DString& installParams, bool useLoginForm, const DString& strError);
  void doPostStep2Init_1(TObject* data);

  // ---- page and window ----
  // Lays the page's controls out once (again after a reset).
  void InitAllForm(bool reset);
  void New_Bitmaps();
  void New_Textos();
  void New_Botones();
  void New_ProgressBar();
  void New_Ftp_Config();
  void New_Window_Config();
  // Paints the page of a state: its buttons, then its texts.
  void Pinta_Campos(Estados state);
  void Init_Textos_Step_One();
  // The window repaints.
  void Refresh();
  // Shows the question window over the page (the page's look is saved).
  void Show_Window(const char* text, const char* button1, const char* button2, int offsetY);
  // Hides the question window and restores the page under it.
  void Hide_Window();
  // Saves what the page shows and hides it.
  void Hide_Background();
  // Restores the page from what Hide_Background saved.
  void Show_Background();
  // The support link under text 1 when the recorded error allows it.
  void Manage_Error_Link();
  void ShowFooter();
  // The support report with up to four tries, each with fewer attachments.
  void OnButton_Support();
  // One try of the support report; true when it was sent.
  bool OnButtonSupportManageSendLogs();

  // ---- page texts (the settings each page fills) ----
  void Init_Textos_Init();
  void Init_Textos_Search_Devices();
  void Init_Textos_Update_Devices_Al_Menos_Un_Device();
  void Init_Textos_Update_Devices_No_Devices();
  void Init_Textos_Install();
  void Init_Textos_Installed();
  void Init_Textos_Cancelled();
  void Init_Textos_Error();
  void Update_Textos();
  void Update_Textos_Info();
  void Update_Textos_Centro();
  // The buttons of a state.
  void Update_Botones(Estados state);
  void Init_Botones();
  // x := 20, or centred with the offset; the text is set when given (UTF-8);
  // wrapped when asked (labels only); shown. The control keeps its y.
  void Update_Texto(TLabel* label, const char* text, bool centred, int offsetX, bool wrap);
  void Update_Texto(TEdit* edit, const char* text, bool centred, int offsetX, bool wrap);
  void Update_Texto_Custom(TButton* button, const char* text, bool centred, int offsetX, bool wrap);
  // Text and place, wrapped and shown.
  void SetText(TLabel* label, const char* text, int x, int y);
  // offset + (page width - control width) / 2.
  int Centra_Campo_X(TControl* control, int offset) const;
  TPoint Button_Pos(int x, int y, const TSizeIG& size, PosFields pos, int offset) const;
  TPoint Button_Pos(int x, int y, TImage* picture, PosFields pos) const;
  // The progress text centred at y 149, wrapped and shown.
  void Adjust_ProgressBarText();
  // Wraps the control's text to the page width less 65 (the flag is not read).
  void Wrapping_Text(TControl* control, bool flag);
  void Wrapping_Text(TControl* control, bool flag, int& numlines, int& h_text);
  static bool isWxStaticText(TControl* control);
  static bool isWxCustomButton(TControl* control);

  // ---- the Wi-Fi line of the device page ----
  void Pinta_Textos_Wifi();
  void Show_Wifi();
  void Hide_Wifi();
  void Pinta_Texto_Error_Wifi();

  // ---- control wrappers: each acts on one control (none: nothing) ----
  static void show(TControl* control, bool flag);
  static void enable(TControl* control, bool flag);
  static void disable(TControl* control);
  static bool isShown(TControl* control);
  static bool isEnabled(TControl* control);
  static void setPosition(TControl* control, const TPoint& point);
  static TPoint getPosition(TControl* control);
  static TSizeIG getSize(TControl* control);
  static void setSize(TControl* control, const TSizeIG& size);
  static int getX(const TSizeIG& size) { return size.cx; }
  static int getY(const TSizeIG& size) { return size.cy; }
  static int getWidth(TImage* picture);
  // Caption (an edit's text) from UTF-8.
  static void setLabel(TControl* control, const char* text);
  // Caption (an edit's text) as 8-bit text of the system's code page.
  static DString getLabel(TControl* control);
  static void setEditable(TEdit* edit, bool flag);
  static void setForegroundColour(TControl* control, const TColorIG& colour);
  static void setBackgroundColour(TControl* control, const TColorIG& colour);
  static TRect getClient(TControl* control);
  static void start(TTimer* timer, int ms);
  static void stop(TTimer* timer);
  // Position := 100 * done / total when the total is 1 or more.
  static void setValue(TProgressBar* bar, TMonitorProc* monitor);
  void setFont(TControl* control);
  void setFontSmall(TControl* control);

  // ---- buttons and the question window (the window's handlers call these) ----
  // Each posts its _1 continuation to the GUI thread.
  void OnButton_1(TObject* evt);
  void OnButton_2(TObject* evt);
  void OnButton_3(TObject* evt);
  void doPost_OnButton_1_1(TObject* data);
  void doPost_OnButton_2_1(TObject* data);
  void doPost_OnButton_3_1(TObject* data);
  void OnButton_1_1();
  void OnButton_2_1();
  void OnButton_3_1();
  void OnButton_Win_OK(TObject* evt);
  void OnButton_Win_NOOK(TObject* evt);
  // A question that an answer of the question window brings up in the same place
  // takes no answer for this long after it is shown: the second click of a double
  // click on OK comes right behind the first and would answer it unread.
  static constexpr uint32_t kChainedQuestionQuietMs = 500;
  // The millisecond clock of that pause (NULL: the machine's); tests move it.
  static void SetQuestionClock(uint32_t (*now)());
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
  // The state to run after the device-lost rule (see State_Machine).
  Estados DeviceLostRule(Estados state);
  // The action of a state; returns the state that should follow.
  Estados RunState(Estados run, TObject* data);
  // An answer of the question window (first: its first button) to the
  // question of the current state.
  void AnswerQuestion(bool first);
  // The reconnect question's two answers.
  void RetryLostDevice();
  void GiveUpLostDevice();
  // Connects the Wi-Fi device of m_ip and m_passw into the list; reports each
  // device reached over Wi-Fi to the usage statistics. A failure clears
  // m_isFTP and sets m_isFTP_Error.
  void ConnectWifiDevice(TListStorageElements& list, TStringErr& strError);
  // Adds the extra folder as a desktop installation when both it and its
  // namesake in the common application-data folder exist; otherwise nothing.
  void AddExtraFolder(TListStorageElements& list, const DString& folder, const DString& common);
  // Posts the call with its record; a dropped post frees the record at once
  // (false then).
  bool Post(void (TManagerDevices::*method)(TObject*), TDataPostExecuteInstall* data);
  // A button's call is queued and has not run yet.
  bool m_button1Posted = false;
  bool m_button2Posted = false;
  bool m_button3Posted = false;
  // Takes a record out of the pending list; false when it is not there.
  bool TakePosted(TDataPostExecuteInstall* data);
  std::vector<TDataPostExecuteInstall*> m_posted;  // records of calls still queued
};
