// The wizard controller's construction, its posted calls, cursor and close.
#include "TManagerDevices.h"

#include <algorithm>

#include "ReentryGuard.h"
#include "TDownloaderGlobals.h"
#include "TSessionRecord.h"
#include "TSessionRegistry.h"
#include "WizardTrace.h"
#include "installwizard.h"

// Builds and tears down the wizard's controller and carries its calls to the GUI thread. A start
// or a device search packs its arguments in a record; Post lists it in m_posted and queues the
// continuation, which takes the record off the list, uses it and frees it. Both step starts end in
// GoTo, which moves the state machine. The list settles who frees a record: the continuation, Post
// when queueing fails, or the destructor for calls that never ran. The constructor registers the
// object in the global pointer as its last step, and the destructor withdraws it.
TManagerDevices*& g_manager_devices = g_downloader_globals.g_manager_devices;

namespace {
using wizard_trace::Trace;
}  // namespace

// ---------------------------------------------------------------------------
// TManagerDevices_base

TManagerDevices_base::TManagerDevices_base()
    : m_current_state(STAT_NOTHING),
      m_init_process(false),
      m_device_unit_types(nullptr),
      m_parent(nullptr),
      m_frameG(nullptr),
      m_canvas(nullptr),
      m_panelWindow(nullptr),
      m_panelFTP(nullptr),
      m_panelMain(nullptr),
      m_width(0),
      m_height(0),
      m_initForm(false),
      m_isFTP(false),
      m_isFTP_Error(false),
      m_devices_panel_show_status(false),
      m_txt_1_show_status(false),
      m_txt_2_show_status(false),
      m_txt_update_show_status(false),
      m_button_1_show_status(false),
      m_button_3_enable_status(false),
      m_txt_connect_wifi_show_status(false),
      m_txt_connect_wifi_err_show_status(false),
      m_button_update_hyperlink_show_status(false),
      m_button_wifi_hyperlink_show_status(false),
      m_txt_warning_no_devices_show_status(false),
      m_button_downloads_hyperlink_show_status(false),
      m_info_bmp(nullptr),
      m_line_bmp(nullptr),
      m_products_panel(nullptr),
      m_devices_panel(nullptr),
      m_txt_1(nullptr),
      m_txt_2(nullptr),
      m_txt_connect_wifi(nullptr),
      m_txt_connect_wifi_err(nullptr),
      m_txt_cen_1(nullptr),
      m_txt_cen_2(nullptr),
      m_txt_version(nullptr),
      m_txt_build_number(nullptr),
      m_txt_warning_no_devices(nullptr),
      m_button_1(nullptr),
      m_button_3(nullptr),
      m_button_wifi_ok(nullptr),
      m_button_wifi_nook(nullptr),
      m_button_faq_hyperlink(nullptr),
      m_button_support(nullptr),
      m_progressbar(nullptr),
      m_progresstext(nullptr),
      m_scrollbar(nullptr),
      m_txt_ftp(nullptr),
      m_txt_ftp_1(nullptr),
      m_txt_ftp_2(nullptr),
      m_txt_ftp_3(nullptr),
      m_edit_ftp_1(nullptr),
      m_edit_ftp_2(nullptr),
      m_edit_ftp_3(nullptr),
      m_txt_win_1(nullptr),
      m_button_win_ok(nullptr),
      m_button_win_nook(nullptr),
      m_isFooterVisible(true),
      m_useLoginForm(false),
      m_WarningReportSent(false) {
  // Control pointers start as null and stay so in a controller without a window, which is why
  // later code tests them before use.
  Trace("TManagerDevices_base()");
}

TManagerDevices_base::~TManagerDevices_base() {
  m_passw.Vacia();
  Trace("~TManagerDevices_base()");
}

// The line break goes in front, so even the first message added to an empty text starts on a new
// line; SetError replaces the text instead.
void TManagerDevices_base::AddError(const char* text) {
  if (text == nullptr || *text == '\0') return;
  m_errorStateMsg += "\r\n";
  m_errorStateMsg += text;
}

void TManagerDevices_base::TrazaDevicesSelected() {
  TSessionTrace::CustomRegistraSeparator();
  // Without a frame the lookup is given null, and a null record leaves just the two separators in
  // the trace. A list with nothing selected still gets its heading.
  TSessionRecord* utils = SessionRecordOf(m_frameG != nullptr ? m_frameG->m_manager_utils : nullptr);
  if (utils != nullptr && utils->GetDevicesV().Numero() > 0) {
    Trace("Devices/installations selected:");
    VectorS<TProduct>& devs = utils->GetDevicesV();
    for (int i = 0; i < devs.Numero(); ++i) {
      if (!devs[i].selected) continue;
      DString l("   -  ");
      l += devs[i].name;
      l += " . version=";
      l += devs[i].softVersion;
      Trace(l.c_str());
    }
  }
  TSessionTrace::CustomRegistraSeparator();
}

// ---------------------------------------------------------------------------
// TManagerDevices

TManagerDevices::TManagerDevices(MyFrame* frame, int width, int height)
    : m_chkbox_devs_vec(2, 5),
      m_chkbox_prods_vec(2, 5),
      m_devsNoSpace_vec(2, 5),
      m_panel(this),
      m_canvasFont(nullptr),
      m_canvasFontSmall(nullptr),
      m_button_update_hyperlink(nullptr),
      m_button_manualsearch_hyperlink(nullptr),
      m_button_wifi_hyperlink(nullptr),
      m_button_downloads_hyperlink(nullptr),
      m_txt_error_hyperlink(nullptr) {
  Trace("TManagerDevices()");
  m_parent = frame;
  m_frameG = frame;
  m_width = width;
  m_height = height;
  m_canvasFont = new TFont();
  m_canvasFont->SetName("Trebuchet MS");
  m_canvasFont->SetCharset(DEFAULT_CHARSET);
  m_canvasFont->SetSize(10);
  m_canvasFontSmall = new TFont();
  m_canvasFontSmall->SetName("Trebuchet MS");
  m_canvasFontSmall->SetCharset(DEFAULT_CHARSET);
  m_canvasFontSmall->SetSize(7);
  // Must come before the panels are coloured and placed: it fills the panel pointers, null until
  // now, and sets the look.
  Init_Vars();
  InitFTP();
  for (TPanel* p : {m_panelMain, m_panelWindow, m_devices_panel, m_panelFTP}) {
    if (p != nullptr) p->SetColor(static_cast<TColor>(m_whiteSeyvancolor.color));
  }
  if (m_devices_panel != nullptr) {
    // The list starts 44 below the top and is 10 narrower than the page: a width of 600 gives 590.
    m_devices_panel->SetBounds(0, 44, m_width - 10, 140);
    m_devices_panel->Hide();
  }
  m_initForm = false;
  // Set last, so code that goes through the global pointer finds a controller whose fonts and
  // controls are in place.
  g_manager_devices = this;
}

TManagerDevices::~TManagerDevices() {
  Trace("~TManagerDevices()");
  // No posted call may reach a controller that is gone; their records go with it.
  CancelPostExecute(TNotifyEvent(this, &TManagerDevices::doPostStep1Init_1), nullptr);
  // Each continuation that Post can queue needs its own cancel here. One left out could still run
  // after the loop below has freed its record and this object is gone.
  CancelPostExecute(TNotifyEvent(this, &TManagerDevices::doPostStep2Init_1), nullptr);
  CancelPostExecute(TNotifyEvent(this, &TManagerDevices::doPost_Update_Devices_1), nullptr);
  CancelPostExecute(TNotifyEvent(this, &TManagerDevices::doPost_OnButton_1_1), nullptr);
  CancelPostExecute(TNotifyEvent(this, &TManagerDevices::doPost_OnButton_2_1), nullptr);
  CancelPostExecute(TNotifyEvent(this, &TManagerDevices::doPost_OnButton_3_1), nullptr);
  // Continuations take their record off the list before deleting it, so what remains here belongs
  // to calls that never ran and is freed once.
  for (TDataPostExecuteInstall* d : m_posted) delete d;
  m_posted.clear();
  // If another controller has registered itself since, its pointer stays.
  if (g_manager_devices == this) g_manager_devices = nullptr;
  delete m_canvasFont;
  m_canvasFont = nullptr;
  delete m_canvasFontSmall;
  m_canvasFontSmall = nullptr;
  // The boxes belong to their panel; a click on one left behind reaches no
  // controller (their handler goes through g_manager_devices).
  m_chkbox_devs_vec.Vacia();
  m_chkbox_prods_vec.Vacia();
  m_devsNoSpace_vec.Vacia();
  m_strError.Reported();
}

void TManagerDevices::InitFTP() { TSessionRegistry::InitFTPRegistry(); }

void TManagerDevices::Hide_Devices() {
  if (m_devices_panel != nullptr) m_devices_panel->Hide();
  if (m_txt_warning_no_devices != nullptr) m_txt_warning_no_devices->Hide();
}

void TManagerDevices::Hide_Products() {
  if (m_products_panel != nullptr) m_products_panel->Hide();
}

void TManagerDevices::setCursor(int cursor) {
  if (cursor != wxCURSOR_WAIT && cursor != wxCURSOR_ARROW) return;
  // The test above leaves two values, so whatever is not the wait cursor is the arrow.
  if (m_frameG != nullptr) m_frameG->setCursor(cursor == wxCURSOR_WAIT ? crHourGlass : crArrow);
}

// ---------------------------------------------------------------------------
// Posted calls.

bool TManagerDevices::Post(void (TManagerDevices::*method)(TObject*), TDataPostExecuteInstall* data) {
  // Listed before queueing, so the continuation finds its record however soon it runs. m_posted
  // has no lock: Post, TakePosted and the destructor must run on the same thread.
  if (data != nullptr) m_posted.push_back(data);
  if (!PostExecuteQueued(TNotifyEvent(this, method), data)) {
    // Nobody will run the call: its record goes now.
    if (data != nullptr) {
      // Off the list before the delete, or the destructor would free it a second time. After a
      // false return the caller must not touch the record.
      TakePosted(data);
      delete data;
    }
    return false;
  }
  return true;
}

// Compares addresses and never reads the record, so a pointer no longer listed does no harm. True
// hands ownership to the caller, who must delete it; false means it must be left alone.
bool TManagerDevices::TakePosted(TDataPostExecuteInstall* data) {
  auto it = std::find(m_posted.begin(), m_posted.end(), data);
  if (it == m_posted.end()) return false;
  m_posted.erase(it);
  return true;
}

void TManagerDevices::doPostStep1Init() { Post(&TManagerDevices::doPostStep1Init_1, nullptr); }

void TManagerDevices::doPostStep1Init_1(TObject*) {
  // The flag is static, so it outlives the call: if GoTo handles messages and this continuation
  // arrives again inside it, the inner call is dropped, not queued again.
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  GoTo(STAT_STEP_ONE_INIT);
}

// The arguments are stored in a record because the call runs after this method has returned, when
// the caller's strings may be gone.
void TManagerDevices::doPostStep2Init(const DString& installParams, bool useLoginForm, const DString& strError) {
  auto* data = new TDataPostExecuteInstall();
  data->installParams = installParams;
  data->useLoginForm = useLoginForm;
  data->strError = strError;
  Post(&TManagerDevices::doPostStep2Init_1, data);
}

void TManagerDevices::doPostStep2Init_1(TObject* data) {
  static bool reentra = false;
  auto* rec = static_cast<TDataPostExecuteInstall*>(data);
  // Taken before the re-entry test, so that a call turned away by the guard still owns its record
  // and frees it below.
  const bool mine = rec != nullptr && TakePosted(rec);
  {
    const ReentryGuard guard(reentra);
    // A second start arriving while the first is inside GoTo does not enter: its state is not run,
    // but mine is true and its record is deleted.
    if (guard.Entered() && mine) GoTo(STAT_STEP_TWO_INIT, rec);
  }
  // Deleted only after GoTo returns, since the state run reads the record.
  if (mine) delete rec;
}

void TManagerDevices::Update_Devices(Estados state) {
  // Counted before the post, so a search whose post fails counts too. After the reconnect's -2 the
  // next search makes it -1, and the one after that 0.
  devices_refresh_times.fetch_add(1);
  auto* data = new TDataPostExecuteInstall();
  // The state travels in the record, so the search runs for the state asked for here even if the
  // machine has moved on by then.
  data->stat = state;
  Post(&TManagerDevices::doPost_Update_Devices_1, data);
}
