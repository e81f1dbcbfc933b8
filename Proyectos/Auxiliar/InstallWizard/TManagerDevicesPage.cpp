// The wizard page: its first layout, the texts and buttons of each state, the
// Wi-Fi line of the device page, and the thin wrappers through which every page
// routine acts on one control. All of it runs on the GUI thread; a control the
// window does not have (none given) is left alone.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Controls/Controls.h"
#include "DownloaderErrors.h"
#include "TDownloaderGlobals.h"
#include "TLabelWrap.h"
#include "TListStorageElements.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TMonitorProc.h"
#include "TSessionErrorRecord.h"
#include "TSessionRecord.h"
#include "TVisor_Orvela.h"
#include "installwizard.h"

namespace {

// The build stamp shown on the page (year to minute).
constexpr const char kBuildStamp[] = "202301121054";
// Longest first-product name in the product summary, in bytes.
constexpr size_t kProductNameMax = 45;

// Null when there is no frame or the frame has no session, so each caller in these page routines
// tests the result before using it.
TSessionRecord* Utils(MyFrame* frame) { return SessionRecordOf(frame != nullptr ? frame->m_manager_utils : nullptr); }

// The list belongs to the visor's data and is not owned here. Null means that the visor or its
// data does not exist, and Update_Botones then treats the devices as not yet scanned.
TListStorageElements* DeviceList() {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  return (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
}

// Cuts text to at most max bytes without splitting a UTF-8 character.
std::string CutOnCharacter(const char* text, size_t max) {
  std::string s(text != nullptr ? text : "");
  if (s.size() <= max) return s;
  // s[cut] is the first byte to be dropped. If it is a UTF-8 continuation byte (10xxxxxx), its
  // character began earlier, so the cut moves back to the lead byte and the whole character goes.
  // With max 45 and a two-byte character in bytes 44 and 45, the cut falls to 44 and the result
  // has 44 bytes. The index is valid because s is longer than max here.
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0u) == 0x80u) --cut;
  s.resize(cut);
  return s;
}

// The names joined by ", ".
std::string Joined(const std::vector<std::string>& names) {
  // The separator depends on the text so far being empty, so none is put in front of the first
  // name. An empty list gives an empty text.
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// An error of the run followed by what the run did: the products that were
// installed and those that were not, and, when a device lacked room, how to go
// on. Without an installation run the error stands alone.
DString WithRunSummary(TSessionRecord* utils, const DString& error) {
  // The wizard's error text keeps a line per failed try of the support report;
  // the page says each line once.
  DString text;
  {
    const std::string all = error.c_str();
    std::vector<std::string> seen;
    // Splits at "\r\n" and keeps the first appearance of each line: "A\r\nB\r\nA" gives "A\r\nB".
    // The <= lets the empty rest after a final "\r\n" count as a line of its own. The loop ends
    // because the last line sets e to the size, which puts b two past it.
    for (size_t b = 0; b <= all.size();) {
      size_t e = all.find("\r\n", b);
      if (e == std::string::npos) e = all.size();
      const std::string line = all.substr(b, e - b);
      bool again = false;
      // Empty lines never count as repeated, so blank lines that space out the error text survive.
      for (const std::string& l : seen) again = again || (l == line && !line.empty());
      if (!again) {
        // seen is empty just for the first line, which is kept in every case, even when it is
        // empty. The separator therefore stands between lines and never in front of the text.
        if (!seen.empty()) text << "\r\n";
        text << line.c_str();
        seen.push_back(line);
      }
      b = e + 2;
    }
  }
  if (utils == nullptr) return text;
  std::vector<std::string> installed, notInstalled;
  {
    // Both lists are copied under one hold of the lock, so that they describe the same moment of
    // the run. The translations and joins below then work on the copies without keeping the lock.
    std::lock_guard<std::mutex> g(TSessionRecord::RunResultsLock());
    installed = utils->m_runInstalled;
    notInstalled = utils->m_runNotInstalled;
  }
  // Without a product that failed to install there is nothing to add, even if others were
  // installed. This is also the way out when no run took place and the list is empty.
  if (notInstalled.empty()) return text;
  if (!installed.empty()) {
    text << "\r\n" << GetTranslationF("Txt.MgrDevices.Txt.Products.Installed.List", Joined(installed).c_str());
  }
  text << "\r\n" << GetTranslationF("Txt.MgrDevices.Txt.Products.NotInstalled.List", Joined(notInstalled).c_str());
  int code = 0;
  DString file, device;
  // The advice depends on the recorded error code and not on the text of the error. The file and
  // device are filled in by the same call but not used here.
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  if (code == kErrNoSpaceDevice || code == kErrNoSpaceProduct)
    text << "\r\n" << GetTranslation("Txt.MgrDevices.Txt.NoSpace.WayBack");
  return text;
}

// Text 1's height as the window is built: two lines.
constexpr int kText1Height = 34;

// A text of more lines than its label holds (an error followed by what the run
// installed and what not) makes the label as tall as its lines, so that none
// of them is cut; the error link, placed under the label, follows it. The
// label is never lower than minHeight.
void FitHeightToLines(TLabel* label, int minHeight) {
  // Counts the line breaks the caption has at this moment, so it must run after SetText has set
  // and wrapped the text. With a minimum of 34 and a line height of 13, two lines (26) stay at 34
  // and four lines give 52.
  if (label == nullptr) return;
  const std::string caption = TManagerDevices::getLabel(label).c_str();
  int lines = 1;
  for (const char c : caption) lines += c == '\n' ? 1 : 0;
  int lineHeight = 0;
  // "Xg" has a capital and a descender, so its extent covers the full height of a line. If the
  // height stays 0, the minimum applies.
  TLabelWrap::getTextExtent(label, "Xg", nullptr, &lineHeight);
  label->SetHeight(std::max(minHeight, lines * lineHeight));
}

}  // namespace

// ---------------------------------------------------------------------------
// Page texts of the base.

DString TManagerDevices_base::Pinta_text_Un_Producto() {
  TSessionRecord* utils = Utils(m_frameG);
  // No session and no products both give an empty text. GetProductsV()[0] is read only after this
  // count has been found to be at least 1.
  const int n = utils != nullptr ? utils->NumProducts() : 0;
  if (n <= 0) return DString();
  const std::string name = CutOnCharacter(utils->GetProductsV()[0].name.c_str(), kProductNameMax);
  // The number is passed only for two or more products. With a single one the place of the count
  // in the translated text stays empty and the name stands alone.
  const std::string count = n > 1 ? std::to_string(n) : std::string();
  return GetTranslationF("Txt.MgrDevices.Txt.SelectDevs", count.c_str(), name.c_str());
}

// Turns the text ids that the Init_Textos_ methods store in m_st_txt_mng into the text for the
// user. An id without a case gives an empty text: that is so for 15, which the install page uses
// for text 1, and for -1. A new id needs a case here as well as its place in an Init_Textos_
// method.
DString TManagerDevices_base::Strings(int id) {
  switch (id) {
    case 1: return DString(GetTranslation("Txt.MgrDevices.Txt.ConnectDevs"));
    case 5: return DString(GetTranslation("Txt.MgrDevices.Txt.Wait"));
    case 6: return DString(GetTranslation("Txt.MgrDevices.Txt.SearchDevs"));
    case 7: return Pinta_text_Un_Producto();
    case 8: return DString(GetTranslation("Txt.MgrDevices.Txt.CheckDevs"));
    // The end page uses this id for both outcomes. m_errorStateMsg decides between the error with
    // its run summary and the plain success text, and Update_Botones makes the same test for the
    // button, so the two agree.
    case 16:
      if (!m_errorStateMsg.is_null()) return WithRunSummary(Utils(m_frameG), m_errorStateMsg);
      return DString(GetTranslation("Txt.MgrDevices.Txt.ProductInstalled"));
    case 17: return DString(GetTranslation("Txt.MgrDevices.Txt.InstallationCancelled"));
    case 18:
      if (!m_errorStateMsg.is_null()) return WithRunSummary(Utils(m_frameG), m_errorStateMsg);
      // Asking for this text is more than a read: with no stored message, the error is passed to
      // ManageError each time the error page draws its text.
      TSessionErrorRecord::ManageError(kErrNoErrorText, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
      return DString(GetTranslation("Txt.Button.Central.ErrorEnd"));
    default: return DString();
  }
}

// ---------------------------------------------------------------------------
// Control wrappers.

void TManagerDevices::show(TControl* control, bool flag) {
  if (control != nullptr) control->SetVisible(flag);
}

void TManagerDevices::enable(TControl* control, bool flag) {
  if (control != nullptr) control->SetEnabled(flag);
}

void TManagerDevices::disable(TControl* control) { enable(control, false); }

bool TManagerDevices::isShown(TControl* control) { return control != nullptr && control->Visible(); }

bool TManagerDevices::isEnabled(TControl* control) { return control != nullptr && control->Enabled(); }

void TManagerDevices::setPosition(TControl* control, const TPoint& point) {
  // SetBounds takes place and size together, so the present size is passed back unchanged. setSize
  // does the reverse with the position.
  if (control != nullptr) control->SetBounds(point.X, point.Y, control->Width(), control->Height());
}

TPoint TManagerDevices::getPosition(TControl* control) {
  TPoint p;
  if (control != nullptr) {
    p.X = control->Left();
    p.Y = control->Top();
  }
  return p;
}

TSizeIG TManagerDevices::getSize(TControl* control) {
  if (control == nullptr) return TSizeIG();
  return TSizeIG(control->Width(), control->Height());
}

void TManagerDevices::setSize(TControl* control, const TSizeIG& size) {
  if (control != nullptr) control->SetBounds(control->Left(), control->Top(), size.cx, size.cy);
}

int TManagerDevices::getWidth(TImage* picture) { return picture != nullptr ? picture->Width() : 0; }

void TManagerDevices::setLabel(TControl* control, const char* text) {
  if (control == nullptr) return;
  // An edit box holds its content as text and other controls hold theirs as a caption, so the type
  // has to be tested first. getLabel makes the same distinction. A null text empties the control.
  if (auto* edit = dynamic_cast<TEdit*>(control)) {
    edit->SetText(text != nullptr ? text : "");
  } else {
    control->SetCaption(text != nullptr ? text : "");
  }
}

DString TManagerDevices::getLabel(TControl* control) {
  if (control == nullptr) return DString();
  // The system's 8-bit code page is UTF-8 here.
  if (auto* edit = dynamic_cast<TEdit*>(control)) return DString(edit->TextUtf8().c_str());
  return DString(control->CaptionUtf8().c_str());
}

void TManagerDevices::setEditable(TEdit* edit, bool flag) {
  if (edit != nullptr) edit->SetReadOnly(!flag);
}

void TManagerDevices::setForegroundColour(TControl* control, const TColorIG& colour) {
  if (control != nullptr) control->Font()->SetColor(static_cast<TColor>(colour.color));
}

void TManagerDevices::setBackgroundColour(TControl* control, const TColorIG& colour) {
  if (control != nullptr) control->SetColor(static_cast<TColor>(colour.color));
}

TRect TManagerDevices::getClient(TControl* control) {
  TRect r;
  if (control == nullptr) return r;
  // Windowed controls report the area inside their borders. Others, such as labels and images,
  // have no client area of their own here, and their full size is used.
  if (auto* w = dynamic_cast<TWinControl*>(control)) {
    r.Right = w->ClientWidth();
    r.Bottom = w->ClientHeight();
  } else {
    r.Right = control->Width();
    r.Bottom = control->Height();
  }
  return r;
}

void TManagerDevices::start(TTimer* timer, int ms) {
  if (timer == nullptr) return;
  // The interval is set before the timer is switched on, so that it does not start with its former
  // one. ms must not be negative: the cast to DWORD would turn -1 into 4294967295, a wait of
  // weeks.
  timer->SetInterval(static_cast<DWORD>(ms));
  timer->SetEnabled(true);
}

void TManagerDevices::stop(TTimer* timer) {
  if (timer != nullptr) timer->SetEnabled(false);
}

void TManagerDevices::setValue(TProgressBar* bar, TMonitorProc* monitor) {
  if (bar == nullptr || monitor == nullptr) return;
  // The total is loaded once, so the test and the division see the same value even if another
  // thread changes it. While it is below 1 the size is not known, and the bar keeps its position.
  const int64_t total = monitor->pasostot.load();
  if (total < 1) return;
  // Single precision, as the bar always had it.
  float ratio = static_cast<float>(monitor->iGetnpasos()) / static_cast<float>(total);
  if (ratio < 0) ratio = 0;
  // A count far past its total (a size in the answer smaller than the file)
  // shows a full bar; its percentage would not fit the position.
  if (ratio > 1) ratio = 1;
  // The position is a percentage with its fraction cut off: 50 of 200 steps give 25, and 199 of
  // 200 give 99 and not 100.
  bar->SetPosition(static_cast<int>(100.0f * ratio));
}

void TManagerDevices::setFont(TControl* control) {
  if (control != nullptr && m_canvasFont != nullptr) control->SetFont(*m_canvasFont);
}

void TManagerDevices::setFontSmall(TControl* control) {
  if (control != nullptr && m_canvasFontSmall != nullptr) control->SetFont(*m_canvasFontSmall);
}

bool TManagerDevices::isWxStaticText(TControl* control) {
  return control != nullptr && control->Kind() == plat::gui::ControlKind::Label;
}

bool TManagerDevices::isWxCustomButton(TControl* control) {
  return control != nullptr && control->Kind() == plat::gui::ControlKind::Button;
}

// ---------------------------------------------------------------------------
// Placing, wrapping and setting texts.

int TManagerDevices::Centra_Campo_X(TControl* control, int offset) const {
  const int w = control != nullptr ? control->Width() : 0;
  // With a page 500 wide and a control 100 wide this gives 200 plus the offset. A missing control
  // counts as 0 wide, and a control wider than the page can give a negative x.
  return offset + (m_width - w) / 2;
}

// LEFT starts at a sixth of the page and RIGHT at two thirds. A positive offset moves both towards
// the middle: on a page 600 wide with offset 50 they start at 150 and 350. CENTER ignores the
// offset and is the one case that uses the size. x counts only for other positions, and y passes
// through unchanged.
TPoint TManagerDevices::Button_Pos(int x, int y, const TSizeIG& size, PosFields pos, int offset) const {
  TPoint p;
  p.Y = y;
  switch (pos) {
    case CENTER: p.X = (m_width - size.cx) / 2; break;
    case LEFT: p.X = offset + m_width / 6; break;
    case RIGHT: p.X = m_width * 2 / 3 - offset; break;
    default: p.X = x; break;
  }
  // A button wider than the page would start outside it, so a negative x becomes 20, the left
  // margin the page texts use. Values from 0 to 19 are kept.
  if (p.X < 0) p.X = 20;
  return p;
}

// The same thirds and sixths for a picture, but without an offset and without the correction of a
// negative x. A missing picture is centred as if it were 0 wide.
TPoint TManagerDevices::Button_Pos(int x, int y, TImage* picture, PosFields pos) const {
  TPoint p;
  p.Y = y;
  switch (pos) {
    case CENTER: p.X = (m_width - getWidth(picture)) / 2; break;
    case LEFT: p.X = m_width / 6; break;
    case RIGHT: p.X = m_width * 2 / 3; break;
    default: p.X = x; break;
  }
  return p;
}

void TManagerDevices::Wrapping_Text(TControl* control, bool) {
  int numlines = 0, h_text = 0;
  Wrapping_Text(control, false, numlines, h_text);
}

void TManagerDevices::Wrapping_Text(TControl* control, bool, int& numlines, int& h_text) {
  if (control == nullptr) return;
  // Labels start at x 20, so a width of 65 less than the page leaves 45 free at the right. The
  // GetWrapSize calls for the links use the same width and must change together with this one, or
  // the links would be placed for other line breaks.
  TLabelWrap::Wrap(control, m_width - 65, numlines, h_text);
}

void TManagerDevices::Update_Texto(TLabel* label, const char* text, bool centred, int offsetX, bool wrap) {
  if (label == nullptr) return;
  label->SetLeft(centred ? Centra_Campo_X(label, offsetX) : 20);
  // A null text leaves the caption as it is, so a call can place and show a label without changing
  // its words. SetText differs: there a null text empties the label.
  if (text != nullptr) setLabel(label, text);
  if (wrap) Wrapping_Text(label, false);
  show(label, true);
}

void TManagerDevices::Update_Texto(TEdit* edit, const char* text, bool centred, int offsetX, bool) {
  if (edit == nullptr) return;
  edit->SetLeft(centred ? Centra_Campo_X(edit, offsetX) : 20);
  if (text != nullptr) setLabel(edit, text);
  show(edit, true);
}

void TManagerDevices::Update_Texto_Custom(TButton* button, const char* text, bool centred, int offsetX, bool) {
  if (button == nullptr) return;
  button->SetLeft(centred ? Centra_Campo_X(button, offsetX) : 20);
  if (text != nullptr) setLabel(button, text);
  show(button, true);
}

void TManagerDevices::SetText(TLabel* label, const char* text, int x, int y) {
  if (label == nullptr) return;
  // The text is set, placed and wrapped before the label is shown, so a label that was hidden does
  // not appear with an unwrapped line or at its old place.
  setLabel(label, text);
  setPosition(label, TPoint{x, y});
  Wrapping_Text(label, false);
  show(label, true);
}

void TManagerDevices::Adjust_ProgressBarText() {
  if (m_progresstext == nullptr) return;
  // The bar ends at y 129 (top 114, height 15), so its text stands 20 pixels below it.
  // New_ProgressBar uses the same formula and the same 149; both have to change together.
  setPosition(m_progresstext, TPoint{(m_width - m_progresstext->Width()) / 2, 149});
  Wrapping_Text(m_progresstext, false);
  show(m_progresstext, true);
}

void TManagerDevices::Refresh() {
  // The repaint goes to the window that holds the main panel, so it covers the whole page. Before
  // the panel exists nothing is drawn.
  TWinControl* window = m_panelMain != nullptr ? m_panelMain->Parent() : nullptr;
  if (window != nullptr) window->Repaint();
}

// ---------------------------------------------------------------------------
// The first layout.

void TManagerDevices::InitAllForm(bool reset) {
  // The layout is done once; later calls return at once unless reset asks for it again. The flag
  // is set before the steps run, so a call that arrives from inside one of them does not start the
  // layout a second time.
  if (reset) m_initForm = false;
  if (m_initForm) return;
  m_initForm = true;
  New_Bitmaps();
  New_Textos();
  New_Botones();
  New_ProgressBar();
  New_Ftp_Config();
  New_Window_Config();
  Refresh();
}

void TManagerDevices::New_Bitmaps() {
  // y 315 is also where the device pages put text 2, which starts at x 20, so the picture stands
  // to its left.
  setPosition(m_info_bmp, TPoint{3, 315});
  show(m_info_bmp, false);
}

void TManagerDevices::New_Textos() {
  const int W = m_width;
  setLabel(m_txt_build_number, kBuildStamp);
  // "v" and the first three digits of the version as "v2.08"; only the
  // characters the version has.
  const char* v = downloader_version.c_str();
  // A version that is empty or does not begin with a number reads as 0; its label then gets no
  // text here and is hidden further down. "208" becomes "v2.08", and digits after the third are
  // left out.
  const bool hasVersion = std::atoi(v) != 0;
  if (hasVersion) {
    std::string label("v");
    if (v[0] != '\0') {
      label += v[0];
      label += '.';
      if (v[1] != '\0') {
        label += v[1];
        if (v[2] != '\0') label += v[2];
      }
    }
    setLabel(m_txt_version, label.c_str());
  }
  SetText(m_txt_1, GetTranslation("Txt.MgrDevices.Txt.Wait"), 20, 74);
  setPosition(m_txt_version, TPoint{W - 78, 15});
  show(m_txt_version, hasVersion);
  setPosition(m_txt_build_number, TPoint{W - 78, 30});
  show(m_txt_build_number, true);

  // The warning quotes the caption of the update link. Both come from the same catalog key, so the
  // words in the sentence match the link the user has to look for.
  const DString warning = GetTranslationF("Txt.General.Txt.Warn.NoDevices", GetTranslation("Txt.Button.Left.update"));
  setLabel(m_txt_warning_no_devices, warning.c_str());
  setPosition(m_txt_warning_no_devices, TPoint{20, 59});
  show(m_txt_warning_no_devices, false);
  setForegroundColour(m_txt_connect_wifi_err, m_redcolor);
  show(m_button_update_hyperlink, false);
  show(m_button_manualsearch_hyperlink, false);
  setLabel(m_button_update_hyperlink, GetTranslation("Txt.Button.Left.update"));
  setLabel(m_button_manualsearch_hyperlink, GetTranslation("Txt.MgrDevices.Button.Manual.Search.HyperLink"));
  // The downloads link names the page it opens (the catalog's text for it).
  setLabel(m_button_downloads_hyperlink, GetTranslation("Txt.MgrDevices.Button.Downloads.HyperLink"));
  // The link is placed from the measure of the wrapped warning, 5 pixels lower. The warning's text
  // and position are therefore set first.
  if (m_txt_warning_no_devices != nullptr) {
    const TPoint p = TLabelWrap::GetWrapSize(m_txt_warning_no_devices, W - 65);
    setPosition(m_button_downloads_hyperlink, TPoint{p.X, p.Y + 5});
  }
  show(m_button_downloads_hyperlink, false);
  show(m_txt_error_hyperlink, false);
}

void TManagerDevices::New_Botones() { Init_Botones(); }

void TManagerDevices::New_ProgressBar() {
  // The bar is 300 wide and centred: on a page 500 wide it starts at x 100. It gets its bounds
  // while hidden.
  if (m_progressbar != nullptr) m_progressbar->SetBounds((m_width - 300) / 2, 114, 300, 15);
  show(m_progressbar, false);
  show(m_progresstext, false);
  if (m_progresstext != nullptr) {
    setPosition(m_progresstext, TPoint{(m_width - m_progresstext->Width()) / 2, 149});
    // The label is as wide as the page's text and stands centred under the
    // bar: its lines are centred in it, so that they stand under the bar too.
    m_progresstext->SetAlignment(taCenter);
  }
}

void TManagerDevices::New_Ftp_Config() {
  // The offsets 20 and 50 are both moves towards the middle. On a page 600 wide the buttons cover
  // 120 to 260 and 350 to 490.
  const TPoint ok = Button_Pos(0, 219, TSizeIG(140, 30), LEFT, 20);
  const TPoint cancel = Button_Pos(0, 219, TSizeIG(140, 30), RIGHT, 50);
  if (m_button_wifi_ok != nullptr) m_button_wifi_ok->SetBounds(ok.X, ok.Y, 140, 30);
  if (m_button_wifi_nook != nullptr) m_button_wifi_nook->SetBounds(cancel.X, cancel.Y, 140, 30);
  setLabel(m_txt_ftp_1, GetTranslation("Txt.MgrDevices.Txt.IPFTP"));
  setLabel(m_txt_ftp_2, GetTranslation("Txt.LoginDialog.Txt.Pwd"));
  setLabel(m_txt_ftp_3, GetTranslation("Txt.LoginDialog.Txt.User"));
  setLabel(m_button_wifi_hyperlink, GetTranslation("Txt.MgrDevices.Txt.Link"));
  setLabel(m_button_wifi_ok, GetTranslation("Txt.Button.OK"));
  setLabel(m_button_wifi_nook, GetTranslation("Txt.Button.Cancel"));
  setEditable(m_edit_ftp_1, true);
  setEditable(m_edit_ftp_2, true);
  // The user name is shown but cannot be changed: the field is read-only and, below, disabled as
  // well. The address and the password stay editable.
  setEditable(m_edit_ftp_3, false);
  disable(m_edit_ftp_3);
  // Each control has a visible flag of its own, so all of them are hidden along with the panel.
  // Code that opens the panel has to show its fields too.
  for (TControl* c : std::initializer_list<TControl*>{m_txt_ftp, m_txt_ftp_1, m_txt_ftp_2, m_txt_ftp_3, m_edit_ftp_1,
                                                      m_edit_ftp_2, m_edit_ftp_3, m_button_wifi_hyperlink,
                                                      m_button_wifi_ok, m_button_wifi_nook, m_panelFTP}) {
    show(c, false);
  }
}

void TManagerDevices::New_Window_Config() {
  // With the same offset on both sides, a page 600 wide has the buttons at 150 and 350, which
  // leaves 60 free between them.
  const TPoint first = Button_Pos(0, 179, TSizeIG(140, 30), LEFT, 50);
  const TPoint second = Button_Pos(0, 179, TSizeIG(140, 30), RIGHT, 50);
  if (m_button_win_ok != nullptr) m_button_win_ok->SetBounds(first.X, first.Y, 140, 30);
  if (m_button_win_nook != nullptr) m_button_win_nook->SetBounds(second.X, second.Y, 140, 30);
  show(m_txt_win_1, false);
  show(m_button_win_ok, false);
  show(m_button_win_nook, false);
}

// ---------------------------------------------------------------------------
// The page of each state.

void TManagerDevices::Pinta_Campos(Estados state) {
  // Draws the page of a state: first the buttons, then the texts. An Init_Textos_ method fills
  // m_st_txt_mng and Update_Textos draws from it, so the first must come before the second. Fields
  // that an Init_Textos_ method does not set keep the values of the state before.
  Update_Botones(state);
  switch (state) {
    case STAT_ERROR:
      Init_Textos_Error();
      Hide_Wifi();
      Update_Textos();
      break;
    case STAT_INIT:
      Pinta_Textos_Wifi();
      Init_Textos_Init();
      Update_Textos();
      break;
    case STAT_SEARCH_DEVICES:
      Init_Textos_Search_Devices();
      Update_Textos();
      break;
    case STAT_UPDATE_DEVICES:
      // No Init_Textos_ call is made here, because the right one depends on whether devices were
      // found. One of the two Init_Textos_Update_Devices_ methods has to run before this state is
      // drawn; otherwise the texts of the former state appear again.
      Update_Textos();
      Show_Wifi();
      break;
    case STAT_SELECT_DEVICES: Update_Textos(); break;
    case STAT_INSTALL_DEVICES:
      Hide_Wifi();
      Init_Textos_Install();
      Update_Textos();
      Hide_Devices();
      Hide_Products();
      break;
    case STAT_CANCELLED:
      Init_Textos_Cancelled();
      Update_Textos();
      break;
    case STAT_END:
      Init_Textos_Installed();
      Update_Textos();
      break;
    // This page writes text 1 directly and leaves m_st_txt_mng alone, so the choice of texts made
    // for other states is not changed.
    case STAT_STEP_ONE_INIT: Init_Textos_Step_One(); break;
    // States without a case, such as STAT_INSTALLING_DEVICES and STAT_STEP_TWO_INIT, change their
    // buttons only and keep the texts on show.
    default: break;
  }
  Refresh();
}

void TManagerDevices::Init_Textos_Step_One() {
  TSessionRecord* utils = Utils(m_frameG);
  DString text;
  // The text about the new version replaces the usual request to wait. Without a session the page
  // falls back to the wait text.
  if (utils != nullptr && utils->IsNewVersion()) {
    text = GetTranslationF("Txt.MgrUtils.Warn_UpdateOrvelaUploader", utils->m_new_version);
  } else {
    text = GetTranslation("Txt.MgrDevices.Txt.Wait");
  }
  SetText(m_txt_1, text.c_str(), 20, 74);
  show(m_txt_1, true);
  Refresh();
}

void TManagerDevices::Init_Textos_Init() {
  // Text 1 moves from y 74, where the first layout put it, to the top of the page. The -1 values
  // for text 2 are never looked up while its flag is false.
  m_st_txt_mng.b_txt_1 = true;
  m_st_txt_mng.txt_1 = 1;
  m_st_txt_mng.pos_txt_1 = 4;
  m_st_txt_mng.b_txt_2 = false;
  m_st_txt_mng.txt_2 = -1;
  m_st_txt_mng.pos_txt_2 = -1;
}

void TManagerDevices::Init_Textos_Search_Devices() {
  // Only the two centred lines are set, 20 pixels apart. Texts 1 and 2 keep what the state before
  // chose.
  m_st_txt_mng.b_txt_cen_1 = true;
  m_st_txt_mng.txt_cen_1 = 5;
  m_st_txt_mng.pos_txt_cen_1 = 74;
  m_st_txt_mng.b_txt_cen_2 = true;
  m_st_txt_mng.txt_cen_2 = 6;
  m_st_txt_mng.pos_txt_cen_2 = 94;
}

void TManagerDevices::Init_Textos_Update_Devices_Al_Menos_Un_Device() {
  m_st_txt_mng.b_txt_1 = true;
  m_st_txt_mng.txt_1 = 7;
  m_st_txt_mng.pos_txt_1 = 4;
  m_st_txt_mng.b_txt_2 = true;
  m_st_txt_mng.txt_2 = 8;
  m_st_txt_mng.pos_txt_2 = 315;
  m_st_txt_mng.b_txt_cen_1 = false;
  m_st_txt_mng.b_txt_cen_2 = false;
}

void TManagerDevices::Init_Textos_Update_Devices_No_Devices() {
  // The id and position of text 1 are not set, so it repeats the former text: after STAT_INIT that
  // is id 1, the request to connect a device, at y 4. The variant for found devices sets id 7, the
  // product summary.
  m_st_txt_mng.b_txt_1 = true;
  m_st_txt_mng.b_txt_2 = true;
  m_st_txt_mng.txt_2 = 8;
  m_st_txt_mng.pos_txt_2 = 315;
  m_st_txt_mng.b_txt_cen_1 = false;
  m_st_txt_mng.b_txt_cen_2 = false;
}

void TManagerDevices::Init_Textos_Install() {
  m_st_txt_mng.b_txt_1 = true;
  m_st_txt_mng.txt_1 = 15;
  m_st_txt_mng.pos_txt_1 = 4;
  m_st_txt_mng.b_txt_2 = false;
  m_st_txt_mng.b_txt_cen_1 = true;
  m_st_txt_mng.txt_cen_1 = 5;
  m_st_txt_mng.pos_txt_cen_1 = 74;
  m_st_txt_mng.b_txt_cen_2 = false;
}

void TManagerDevices::Init_Textos_Installed() {
  m_st_txt_mng.b_txt_1 = true;
  m_st_txt_mng.txt_1 = 16;
  m_st_txt_mng.pos_txt_1 = 4;
  m_st_txt_mng.b_txt_2 = false;
  m_st_txt_mng.b_txt_cen_1 = false;
  m_st_txt_mng.b_txt_cen_2 = false;
}

void TManagerDevices::Init_Textos_Cancelled() {
  m_st_txt_mng.b_txt_1 = true;
  m_st_txt_mng.txt_1 = 17;
  m_st_txt_mng.pos_txt_1 = 4;
  m_st_txt_mng.b_txt_2 = false;
  m_st_txt_mng.b_txt_cen_1 = false;
  m_st_txt_mng.b_txt_cen_2 = false;
}

void TManagerDevices::Init_Textos_Error() {
  m_st_txt_mng.b_txt_1 = true;
  m_st_txt_mng.txt_1 = 18;
  m_st_txt_mng.pos_txt_1 = 4;
  m_st_txt_mng.b_txt_2 = false;
  m_st_txt_mng.b_txt_cen_1 = false;
  m_st_txt_mng.b_txt_cen_2 = false;
}

void TManagerDevices::Update_Textos() {
  // Text 1, text 2 and its links come first, then the centred lines and last the Wi-Fi error. Each
  // step both shows and hides, so nothing of the former state has to be cleared beforehand.
  Update_Textos_Info();
  Update_Textos_Centro();
  Pinta_Texto_Error_Wifi();
}

void TManagerDevices::Update_Textos_Info() {
  const st_txt_mng& st = m_st_txt_mng;
  if (st.b_txt_1) {
    const DString text = Strings(st.txt_1);
    SetText(m_txt_1, text.c_str(), 20, st.pos_txt_1);
    FitHeightToLines(m_txt_1, kText1Height);
  } else {
    show(m_txt_1, false);
  }
  // The update and manual search links belong to text 2 and disappear with it, whichever state
  // turned it off.
  if (!st.b_txt_2) {
    show(m_txt_2, false);
    show(m_button_update_hyperlink, false);
    show(m_button_manualsearch_hyperlink, false);
    return;
  }
  // With a device's information on show, text 2 and its links stay as they are.
  if (!m_isFooterVisible) return;
  const DString text = Strings(st.txt_2);
  // ShowInfoDevice may have left this label red for a device without room, so the colour goes back
  // to black before the general text is written.
  setForegroundColour(m_txt_2, m_blackcolor);
  SetText(m_txt_2, text.c_str(), 20, st.pos_txt_2);
  if (m_txt_2 != nullptr) {
    const TPoint p = TLabelWrap::GetWrapSize(m_txt_2, m_width - 65);
    setPosition(m_button_update_hyperlink, p);
    show(m_button_update_hyperlink, true);
    const int linkWidth = m_button_update_hyperlink != nullptr ? m_button_update_hyperlink->Width() : 0;
    // The second link starts 15 pixels after the end of the first, on the same line, so the width
    // of the first must be known by now.
    setPosition(m_button_manualsearch_hyperlink, TPoint{p.X + linkWidth + 15, p.Y});
    // The folder search is offered only after the devices have been refreshed at least once.
    // Before that this line leaves the link as it is; the first layout has hidden it.
    if (devices_refresh_times.load() >= 1) show(m_button_manualsearch_hyperlink, true);
  }
  Refresh();
}

void TManagerDevices::Update_Textos_Centro() {
  struct Centred {
    TLabel* label;
    bool shown;
    int id;
    int y;
  } rows[] = {{m_txt_cen_1, m_st_txt_mng.b_txt_cen_1, m_st_txt_mng.txt_cen_1, m_st_txt_mng.pos_txt_cen_1},
              {m_txt_cen_2, m_st_txt_mng.b_txt_cen_2, m_st_txt_mng.txt_cen_2, m_st_txt_mng.pos_txt_cen_2}};
  for (const Centred& r : rows) {
    if (r.label == nullptr) continue;
    if (!r.shown) {
      show(r.label, false);
      continue;
    }
    const DString text = Strings(r.id);
    // The text goes in before the x is worked out, so that the label is centred with the width it
    // has for this text and not for its last one.
    setLabel(r.label, text.c_str());
    setPosition(r.label, TPoint{(m_width - r.label->Width()) / 2, r.y});
    Wrapping_Text(r.label, false);
    show(r.label, true);
  }
}

void TManagerDevices::Init_Botones() {
  // Gives both buttons their starting captions. Later states rename them (button 3 becomes the
  // cancel button, button 1 the closing one), and in these page routines this method alone puts
  // them back, through the first layout or STAT_STEP_TWO_INIT.
  setLabel(m_button_1, GetTranslation("Txt.Button.Central.StartSearch"));
  setLabel(m_button_3, GetTranslation("Txt.Button.Next"));
  show(m_button_1, false);
  show(m_button_3, false);
  setPosition(m_button_faq_hyperlink, TPoint{m_width - 45, 50});
  show(m_button_faq_hyperlink, true);
}

void TManagerDevices::Update_Botones(Estados state) {
  switch (state) {
    case STAT_ERROR:
      show(m_button_1, false);
      show(m_button_3, false);
      show(m_button_wifi_hyperlink, false);
      break;
    case STAT_INIT:
      show(m_button_1, true);
      // Button 3 is visible from the start but cannot be pressed; STAT_SELECT_DEVICES enables it
      // once a device is chosen.
      disable(m_button_3);
      show(m_button_3, true);
      break;
    case STAT_SEARCH_DEVICES: show(m_button_1, false); break;
    case STAT_UPDATE_DEVICES: {
      disable(m_button_3);
      TListStorageElements* list = DeviceList();
      // An empty list means that no device was found only when the scan is over. Without the
      // IsScanned test the downloads link would already appear before the search had looked.
      m_button_downloads_hyperlink_show_status = list != nullptr && list->devices.Numero() == 0 && list->IsScanned();
      show(m_button_downloads_hyperlink, m_button_downloads_hyperlink_show_status);
      break;
    }
    case STAT_SELECT_DEVICES: {
      TSessionRecord* utils = Utils(m_frameG);
      const bool any = utils != nullptr && utils->GetSelectedDevices() >= 1;
      // m_devsNoSpace_vec is kept by ShowInfoDevice. A single device in it keeps the button
      // disabled, however many others are selected, so it must be up to date before this state is
      // drawn.
      enable(m_button_3, any && m_devsNoSpace_vec.Numero() == 0);
      break;
    }
    case STAT_INSTALL_DEVICES:
      show(m_button_1, false);
      disable(m_button_3);
      break;
    case STAT_INSTALLING_DEVICES:
      show(m_button_1, false);
      // The caption changes while the button is still disabled from STAT_INSTALL_DEVICES, so it
      // cannot be pressed as "next" once the installation is running.
      setLabel(m_button_3, GetTranslation("Txt.Button.Cancel"));
      enable(m_button_3, true);
      break;
    case STAT_CANCELLED:
      show(m_button_1, true);
      setLabel(m_button_1, GetTranslation("Txt.Button.Central.CancelledEnd"));
      disable(m_button_3);
      break;
    case STAT_END:
      show(m_button_1, true);
      setLabel(m_button_1,
               GetTranslation(m_errorStateMsg.is_null() ? "Txt.Button.Central.OkEnd" : "Txt.Button.Central.NoOkEnd"));
      disable(m_button_3);
      break;
    case STAT_STEP_ONE_INIT:
      show(m_button_1, false);
      show(m_button_3, false);
      break;
    case STAT_STEP_TWO_INIT: Init_Botones(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// The Wi-Fi line of the device page.

void TManagerDevices::Pinta_Textos_Wifi() {
  if (m_txt_connect_wifi == nullptr) return;
  setLabel(m_txt_connect_wifi, GetTranslation("Txt.MgrDevices.Txt.Connect"));
  TLabelWrap::SetTextBold(m_txt_connect_wifi);
  // The extra 50 gives the bold text room. It also moves the link, which Show_Wifi places from
  // this width: a label widened to 250 covers 20 to 270 and the link starts at 260, inside the
  // spare part.
  m_txt_connect_wifi->SetWidth(m_txt_connect_wifi->Width() + 50);
  setPosition(m_txt_connect_wifi, TPoint{20, 194});
}

void TManagerDevices::Show_Wifi() {
  show(m_txt_connect_wifi, true);
  const int w = m_txt_connect_wifi != nullptr ? m_txt_connect_wifi->Width() : 0;
  setPosition(m_button_wifi_hyperlink, TPoint{w + 10, 189});
  show(m_button_wifi_hyperlink, true);
}

void TManagerDevices::Hide_Wifi() {
  show(m_txt_connect_wifi, false);
  show(m_txt_connect_wifi_err, false);
  show(m_button_wifi_hyperlink, false);
}

void TManagerDevices::Pinta_Texto_Error_Wifi() {
  if (m_isFTP_Error) {
    setLabel(m_txt_connect_wifi_err, GetTranslation("Txt.MgrDevices.Err.Txt.Connect"));
    const TPoint link = getPosition(m_button_wifi_hyperlink);
    const int w = m_button_wifi_hyperlink != nullptr ? m_button_wifi_hyperlink->Width() : 0;
    // The message stands on the line of the link, 10 pixels after its end: a link at x 260 that is
    // 80 wide puts it at 350.
    setPosition(m_txt_connect_wifi_err, TPoint{link.X + w + 10, 189});
    show(m_txt_connect_wifi_err, true);
  } else {
    // The caption is replaced as well as hidden, so code that shows the label again does not bring
    // back an old error.
    setLabel(m_txt_connect_wifi_err, GetTranslation("Txt.General.Txt.Null"));
    show(m_txt_connect_wifi_err, false);
  }
}
