// The wizard's window: its controls at their starting places, its pictures, its
// handler of the post-execute message, and the application wrappers.
#include "InstallWizardVCL.h"

#include <string>

#include "Controls/WidgetBackend.h"
#include "DStringCP.h"
#include "DUString.h"
#include "TDownloaderGlobals.h"
#include "TManagerComm.h"
#include "TSessionFolders.h"
#include "TSessionTrace.h"
#include "TStringNomFitx.h"
#include "WizardArtwork.h"
#include "installwizard.h"
#include "platform/cursor.h"
#include "platform/drives.h"

// Builds the whole window in code and lets the rest of the program drive it through free
// functions. The constructor creates the controls through the Make helpers, registers for the
// post-execute message, then sets the title and loads the pictures, and the later steps rely on
// the controls made first. Most controls start hidden and without text, with their events bound to
// the form's methods. The free functions reach the window through the Form_InstallWizard
// reference, which is an alias of the field in g_downloader_globals, so a change through either
// name is seen by both. They test it for null because they can be called while no window exists.
TForm_InstallWizard*& Form_InstallWizard = g_downloader_globals.Form_InstallWizard;

namespace {

// The links' look: colour, font and cursor.
constexpr TColor kLinkColor = 0x24B4A1;

// Shared first step of the control helpers. The form is passed as owner while parent decides where
// the control is drawn, so x and y count from the parent's corner: m_txt_1 at y 9 inside
// m_panelMain, itself at y 77, appears at y 86 of the window.
template <class C>
C* Make(TForm_InstallWizard* form, const char* name, TWinControl* parent, int x, int y, int w, int h) {
  C* c = new C(form);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  // Controls take the window's font unless they are given their own.
  c->SetFont(*form->Font());
  return c;
}

// The minus sign matters: a negative font height asks for the character height in pixels, a
// positive one for the full line cell. So 13 becomes -13. Leaving out style clears bold, underline
// and the like.
void UseFont(TControl* c, const char* name, int pixels, TFontStyles style = 0) {
  c->Font()->SetName(name);
  c->Font()->SetHeight(-pixels);
  c->Font()->SetStyle(style);
}

// Auto-sizing is off so that the label keeps the box given here whatever caption it gets later;
// longer texts have to fit in w by h.
TLabel* MakeLabel(TForm_InstallWizard* form, const char* name, TWinControl* parent, int x, int y, int w, int h,
                  int font_pixels, bool visible) {
  TLabel* l = Make<TLabel>(form, name, parent, x, y, w, h);
  l->SetAutoSize(false);
  l->SetColor(clWindow);
  UseFont(l, "Tahoma", font_pixels);
  l->SetVisible(visible);
  return l;
}

// With autosize true the given width is just a start: m_button_manualsearch_hyperlink begins 5
// pixels wide and takes its size from its caption. With false the box stays as given.
TLinkLabel* MakeLink(TForm_InstallWizard* form, const char* name, TWinControl* parent, int x, int y, int w, int h,
                     bool autosize, bool visible) {
  TLinkLabel* l = Make<TLinkLabel>(form, name, parent, x, y, w, h);
  l->SetAutoSize(autosize);
  UseFont(l, "Trebuchet MS", 15, fsUnderline);
  l->Font()->SetColor(kLinkColor);
  l->SetCursor(crHandPoint);
  l->SetColor(clWindow);
  l->SetVisible(visible);
  return l;
}

TButton* MakeButton(TForm_InstallWizard* form, const char* name, TWinControl* parent, int x, int y, int w, int h) {
  TButton* b = Make<TButton>(form, name, parent, x, y, w, h);
  b->SetVisible(false);
  return b;
}

// A bare, borderless surface used as a page. The anchors are emptied, so the panel is tied to no
// side of its parent. Showing a panel does not show children that were themselves made hidden.
TPanel* MakePanel(TForm_InstallWizard* form, const char* name, TWinControl* parent, int x, int y, int w, int h,
                  bool visible) {
  TPanel* p = Make<TPanel>(form, name, parent, x, y, w, h);
  p->SetBevelOuter(bvNone);
  p->SetBevelInner(bvNone);
  p->SetColor(clWindow);
  p->SetShowCaption(false);
  p->SetAnchors(0);
  p->SetVisible(visible);
  return p;
}

TEdit* MakeEdit(TForm_InstallWizard* form, const char* name, TWinControl* parent, int x, int y, int w, int h) {
  TEdit* e = Make<TEdit>(form, name, parent, x, y, w, h);
  e->SetAnchors(akLeft | akTop | akRight);
  e->SetVisible(false);
  return e;
}

TImage* MakeImage(TForm_InstallWizard* form, const char* name, int x, int y, int w, int h, TAlign align) {
  TImage* i = Make<TImage>(form, name, form, x, y, w, h);
  i->SetAlign(align);
  return i;
}

// Turns a form method into an event handler. The lambda keeps the raw form pointer, so the handler
// must not be called after the form is destroyed.
template <class F>
TNotifyHandler Bind(TForm_InstallWizard* form, F method) {
  return [form, method](TObject* sender) { (form->*method)(sender); };
}

}  // namespace

TForm_InstallWizard::TForm_InstallWizard(TComponent* Owner) : TForm(Owner) {
  // Has to come first: CreateImages uses the image pointers set here without testing them, and
  // RefreshTitle's result replaces the "Downloader" caption set here.
  BuildControls();
  // The post-execute message: the queue's handler on this window, reached
  // through the form's dispatch.
  PostExecuteAttachMainWindow(Handle());
  RouteMessage(WM_VXR_POSTEXECUTE);
  Create_iVCL();
  SetCaption(RefreshTitle(server_www_com));
  CreateImages();
}

TForm_InstallWizard::~TForm_InstallWizard() {
  // The application object goes while the controls its controller holds are
  // still there.
  ReleaseApplication();
  // Cleared only when it still points to this window, so destroying one form cannot wipe the
  // pointer to another. After this the free functions skip their window part.
  if (Form_InstallWizard == this) Form_InstallWizard = nullptr;
  // Normally freed when the window closes; never left behind.
  delete m_canvas;
  m_canvas = nullptr;
}

void TForm_InstallWizard::BuildControls() {
  TForm_InstallWizard* const f = this;
  SetName("Form_InstallWizard");
  // Both pairs are the same, so the smallest and largest sizes coincide and the window stays 650
  // by 450.
  SetConstraints({650, 450, 650, 450});
  SetBounds(0, 0, 650, 450);
  SetPosition(poScreenCenter);
  SetCaption("Downloader");
  SetBorderIcons(biSystemMenu);
  SetColor(clWindow);
  // Must precede the controls, because Make hands them the form's font as it is at that moment.
  UseFont(this, "Tahoma", 13);
  SetKeyPreview(true);
  OnActivate = Bind(this, &TForm_InstallWizard::FormActivate);
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  OnCloseQuery = [this](TObject* sender, bool& can_close) { FormCloseQuery(sender, can_close); };

  // The window's own controls.
  m_header_bmp = MakeImage(f, "m_header_bmp", 0, 0, 642, 76, alTop);
  m_footer_bmp = MakeImage(f, "m_footer_bmp", 0, 347, 642, 76, alBottom);
  m_line_bmp = MakeImage(f, "m_line_bmp", 30, 305, 650, 1, alNone);
  m_txt_version = MakeLabel(f, "m_txt_version", f, 576, 17, 52, 17, 13, true);
  m_txt_version->SetCaption(" ");
  m_txt_build_number = MakeLabel(f, "m_txt_build_number", f, 576, 33, 60, 17, 13, true);
  m_txt_build_number->SetCaption(" ");
  m_info_bmp = MakeImage(f, "m_info_bmp", 3, 315, 14, 14, alNone);
  {
    // A drawn icon is put in place before any file is read. CreateImages tries this picture last,
    // so the drawing stays if an earlier picture fails to load.
    TBitmap stored;
    wizard_art::DrawInfoIcon(stored);
    m_info_bmp->Picture()->Assign(stored);
  }
  m_info_bmp->SetVisible(false);
  m_txt_2 = MakeLabel(f, "m_txt_2", f, 13, 315, 604, 90, 14, true);
  m_txt_2->SetTransparent(true);
  m_button_manualsearch_hyperlink = MakeLink(f, "m_button_manualsearch_hyperlink", f, 297, 327, 5, 20, true, true);
  m_button_manualsearch_hyperlink->OnClick = Bind(this, &TForm_InstallWizard::m_button_manualsearch_hyperlinkClick);
  m_button_update_hyperlink = MakeLink(f, "m_button_update_hyperlink", f, 130, 327, 150, 20, false, false);
  m_button_update_hyperlink->OnClick = Bind(this, &TForm_InstallWizard::m_button_update_hyperlinkClick);
  m_button_faq_hyperlink = Make<TBitBtn>(f, "m_button_faq_hyperlink", f, 576, 49, 25, 25);
  {
    TBitmap glyph;
    wizard_art::DrawHelpGlyph(glyph);
    m_button_faq_hyperlink->SetGlyph(glyph);
  }
  m_button_faq_hyperlink->OnClick = Bind(this, &TForm_InstallWizard::m_button_faq_hyperlinkClick);
  m_button_3 = MakeButton(f, "m_button_3", f, 432, 376, 140, 30);
  m_button_3->OnClick = Bind(this, &TForm_InstallWizard::m_button_3Click);

  // The Wi-Fi dialog.
  m_panelFTP = MakePanel(f, "m_panelFTP", f, 0, 77, 650, 260, false);
  // The rows run 1, 3, 2 from top to bottom, at y 130, 160 and 190. The right-aligned captions end
  // at x 320 or 321, just before the edits at x 330. Keep each label and its edit at the same y.
  m_txt_ftp_1 = MakeLabel(f, "m_txt_ftp_1", m_panelFTP, 160, 130, 161, 17, 13, false);
  m_txt_ftp_1->SetAlignment(taRightJustify);
  m_txt_ftp_2 = MakeLabel(f, "m_txt_ftp_2", m_panelFTP, 160, 190, 160, 17, 13, false);
  m_txt_ftp_2->SetAlignment(taRightJustify);
  m_txt_ftp_3 = MakeLabel(f, "m_txt_ftp_3", m_panelFTP, 160, 160, 160, 17, 13, false);
  m_txt_ftp_3->SetAlignment(taRightJustify);
  m_txt_ftp = MakeLabel(f, "m_txt_ftp", m_panelFTP, 30, 45, 600, 80, 13, false);
  m_edit_ftp_1 = MakeEdit(f, "m_edit_ftp_1", m_panelFTP, 330, 130, 120, 24);
  m_edit_ftp_1->OnChange = Bind(this, &TForm_InstallWizard::m_edit_ftp_1Change);
  m_edit_ftp_2 = MakeEdit(f, "m_edit_ftp_2", m_panelFTP, 330, 190, 120, 24);
  m_edit_ftp_2->OnChange = Bind(this, &TForm_InstallWizard::m_edit_ftp_2Change);
  m_edit_ftp_3 = MakeEdit(f, "m_edit_ftp_3", m_panelFTP, 330, 160, 120, 24);
  m_button_wifi_ok = MakeButton(f, "m_button_wifi_ok", m_panelFTP, 128, 295, 140, 30);
  m_button_wifi_ok->OnClick = Bind(this, &TForm_InstallWizard::m_button_wifi_okClick);
  m_button_wifi_nook = MakeButton(f, "m_button_wifi_nook", m_panelFTP, 383, 295, 140, 30);
  m_button_wifi_nook->OnClick = Bind(this, &TForm_InstallWizard::m_button_wifi_nookClick);

  // The wizard page.
  m_panelMain = MakePanel(f, "m_panelMain", f, 0, 77, 650, 228, true);
  m_txt_1 = MakeLabel(f, "m_txt_1", m_panelMain, 13, 9, 592, 34, 13, false);
  m_txt_cen_1 = MakeLabel(f, "m_txt_cen_1", m_panelMain, 13, 81, 612, 17, 13, false);
  m_txt_cen_1->SetAlignment(taCenter);
  m_txt_cen_2 = MakeLabel(f, "m_txt_cen_2", m_panelMain, 13, 108, 612, 17, 13, false);
  m_txt_cen_2->SetAlignment(taCenter);
  m_txt_warning_no_devices = MakeLabel(f, "m_txt_warning_no_devices", m_panelMain, 13, 179, 592, 17, 13, false);
  m_progresstext = MakeLabel(f, "m_progresstext", m_panelMain, 21, 130, 604, 70, 13, false);
  m_button_downloads_hyperlink =
      MakeLink(f, "m_button_downloads_hyperlink", m_panelMain, 404, 229, 153, 20, false, false);
  m_button_downloads_hyperlink->OnClick = Bind(this, &TForm_InstallWizard::m_button_downloads_hyperlinkClick);
  m_txt_error_hyperlink = MakeLink(f, "m_txt_error_hyperlink", m_panelMain, 21, 40, 593, 34, false, false);
  m_txt_error_hyperlink->OnClick = Bind(this, &TForm_InstallWizard::m_txt_error_hyperlinkClick);
  m_txt_connect_wifi = MakeLabel(f, "m_txt_connect_wifi", m_panelMain, 13, 212, 252, 17, 13, false);
  m_button_wifi_hyperlink = MakeLink(f, "m_button_wifi_hyperlink", m_panelMain, 284, 223, 153, 20, false, false);
  m_button_wifi_hyperlink->OnClick = Bind(this, &TForm_InstallWizard::m_button_wifi_hyperlinkClick);
  m_txt_connect_wifi_err = MakeLabel(f, "m_txt_connect_wifi_err", m_panelMain, 289, 208, 336, 17, 13, false);
  m_devices_panel = MakePanel(f, "m_devices_panel", m_panelMain, 0, 49, 650, 140, false);
  // Child of the device panel and exactly as tall (140), so it shows and hides with it. If the
  // panel's height changes, this one has to follow.
  m_scrollbar = Make<TScrollBar>(f, "m_scrollbar", m_devices_panel, 620, 0, 16, 140);
  m_scrollbar->SetKind(sbVertical);
  m_scrollbar->SetPageSize(0);
  m_scrollbar->SetVisible(false);
  m_scrollbar->OnChange = Bind(this, &TForm_InstallWizard::m_scrollbarChange);
  m_button_1 = MakeButton(f, "m_button_1", m_panelMain, 160, 79, 330, 70);
  m_button_1->OnClick = Bind(this, &TForm_InstallWizard::m_button_1Click);
  // Lies inside the rectangle of m_button_1 (x 184 to 484 within 160 to 490, y 96 to 111 within 79
  // to 149), so the two are meant to be shown in turn; both start hidden.
  m_progressbar = Make<TProgressBar>(f, "m_progressbar", m_panelMain, 184, 96, 300, 15);
  m_progressbar->SetSmooth(true);
  m_progressbar->SetVisible(false);

  // The question window.
  m_panelWindow = MakePanel(f, "m_panelWindow", f, 0, 85, 650, 215, false);
  m_txt_win_1 = MakeLabel(f, "m_txt_win_1", m_panelWindow, 21, 88, 592, 46, 13, false);
  m_button_win_nook = MakeButton(f, "m_button_win_nook", m_panelWindow, 390, 177, 140, 30);
  m_button_win_nook->OnClick = Bind(this, &TForm_InstallWizard::m_button_win_nookClick);
  m_button_win_ok = MakeButton(f, "m_button_win_ok", m_panelWindow, 170, 177, 140, 30);
  m_button_win_ok->OnClick = Bind(this, &TForm_InstallWizard::m_button_win_okClick);

  TimerBeat = new TTimer(this);
  TimerBeat->SetName("TimerBeat");
  TimerBeat->SetInterval(1000);
  // Bound before the timer is enabled, so that no tick finds the handler unset. From then on it is
  // called about once a second.
  TimerBeat->OnTimer = Bind(this, &TForm_InstallWizard::TimerBeatTimer);
  TimerBeat->SetEnabled(true);
}

void TForm_InstallWizard::Create_iVCL() {}

// The pointer is emptied before the delete, so code run by the object's destructor sees null
// instead of a half-destroyed object. A second call deletes null, which does nothing.
void TForm_InstallWizard::ReleaseApplication() {
  MyApp* app = myapp;
  myapp = nullptr;
  delete app;
}

// Loads the four pictures from the installation's picture folder. A failure is traced but not
// reported to the caller, and the window goes on with the pictures it has.
void TForm_InstallWizard::CreateImages() {
  TStringNomFitx folder;
  TSessionFolders::GetInstallationDemandedPath(folder, kPictureFolder);
  DString head("TForm_InstallWizard::CreateImages() . tempImgFolder=");
  head << folder.str;
  TSessionTrace::CustomRegistraComunHeader(head.c_str(), true);

  // The order must match kPictureNames, since index i pairs a control with its file name.
  TImage* const images[4] = {m_header_bmp, m_footer_bmp, m_line_bmp, m_info_bmp};
  // All four paths are built before any loading because the failure trace lists them all.
  DString paths[4];
  for (int i = 0; i < 4; ++i) {
    paths[i] = folder.str;
    paths[i] << kPictureNames[i] << ".bmp";
  }
  for (int i = 0; i < 4; ++i) {
    std::string native;
    DString why;
    // A path that cannot be converted counts as a failed load. The first failure ends the work: if
    // the footer (i = 1) fails, the header is already loaded and the line and info pictures are
    // not tried.
    if (plat::toNative(paths[i].c_str(), &native) && images[i]->Picture()->LoadFromFile(native.c_str(), &why)) {
      continue;
    }
    TSessionTrace::CustomRegistraSeparatorCompact();
    TSessionTrace::CustomRegistraComun("TForm_InstallWizard::CreateImages() . Error loading pictures");
    for (int k = 0; k < 4; ++k) {
      DString line(kPictureNames[k]);
      line << "=" << paths[k] << "---";
      TSessionTrace::CustomRegistraComun(line.c_str());
    }
    TSessionTrace::CustomRegistraSeparatorCompact();
    return;
  }
}

// Takes the post-execute message out of the normal flow; the rest, a null pointer included, goes
// to the base class, without which the form would lose its ordinary message handling.
void TForm_InstallWizard::Dispatch(void* Message) {
  auto* m = static_cast<TMessage*>(Message);
  if (m != nullptr && m->Msg == WM_VXR_POSTEXECUTE) {
    Msg_WM_VXR_POSTEXECUTE(*m);
    return;
  }
  TForm::Dispatch(Message);
}

// The leading :: selects the free function of the same name; without it the method would call
// itself without end.
void TForm_InstallWizard::Msg_WM_VXR_POSTEXECUTE(TMessage& Message) { ::Msg_WM_VXR_POSTEXECUTE(Message); }

// ------------------------------------------------------------ application wrappers

bool showVCL(bool show) {
  if (Application != nullptr) Application->SetShowMainForm(show);
  return show;
}

// Terminate asks the message loop to stop and then returns, so the caller's next statements still
// run.
void closeVCL() {
  if (Application != nullptr) Application->Terminate();
}

// Takes UTF-8 text and gives the same title to the application and to the window, each if it
// exists.
void setTitleVCL(const DString& text) {
  const UnicodeString title = plat::gui::Utf8ToUnicode(text.c_str());
  if (Application != nullptr) Application->SetTitle(title);
  if (Form_InstallWizard != nullptr) Form_InstallWizard->SetCaption(title);
}

void setCursorVCL(TCursor cursor) {
  if (Form_InstallWizard != nullptr) {
    TForm_InstallWizard* f = Form_InstallWizard;
    // The panels cover most of the window and have cursors of their own, so setting the form's
    // alone would not change the pointer over them. The links keep their hand cursor.
    f->SetCursor(cursor);
    f->m_panelFTP->SetCursor(cursor);
    f->m_panelMain->SetCursor(cursor);
    f->m_panelWindow->SetCursor(cursor);
  }
  // A control's cursor normally takes effect when the mouse next moves, so the wait and arrow
  // shapes are also applied at once. Other values change just the controls.
  if (cursor == crHourGlass) {
    plat::gui::SetCursor(plat::gui::LoadStandardCursor(plat::gui::kCursorWait));
  } else if (cursor == crArrow) {
    plat::gui::SetCursor(plat::gui::LoadStandardCursor(plat::gui::kCursorArrow));
  }
}

// Shows a message box above other windows and returns the box's result. Null text or caption is
// shown as empty, and without a wizard window the box has no owner.
int Application_MessageBox(const char* text, const char* caption, UINT flags) {
  // The text comes in the system's ANSI code page and goes through the wide
  // string's default page to UTF-16; the caption is UTF-8 already.
  DStringCP ansi;
  // The page is set before the text is added, so that ChangeCodepage knows what it converts from.
  // Utf8ToUnicode then reads the result, so accented letters survive only if the default page is
  // UTF-8.
  ansi.SetCodepage(1);
  ansi << (text != nullptr ? text : "");
  ansi.ChangeCodepage(DUString::default_codepage);
  const UnicodeString wtext = plat::gui::Utf8ToUnicode(ansi.c_str());
  const UnicodeString wcaption = plat::gui::Utf8ToUnicode(caption != nullptr ? caption : "");
  HWND owner = Form_InstallWizard != nullptr ? Form_InstallWizard->Handle() : nullptr;
  return plat::gui::MessageBoxW(owner, wtext.c_str(), wcaption.c_str(), flags | plat::gui::MB_TOPMOST);
}
