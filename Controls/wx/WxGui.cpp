// The wxWidgets back-end: one widget per control, the message loop waiting in
// wx's event loop, wx cursors, message boxes and the directory dialog.
//
// Labels, link labels, pictures and the progress bar are drawn by us: the
// toolkit's own gauge paints no fill under some X servers, and drawing the
// texts ourselves keeps clipping, alignment and colours as the controls say.
#include "Controls/wx/WxGui.h"

#include <fontconfig/fontconfig.h>
#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Controls/WidgetBackend.h"
#include "VLogG.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/messageloop.h"
#include "platform/utf8.h"

namespace plat::gui::wx {

namespace {

// Where fonts-wine puts its faces, outside fontconfig's own folders.
constexpr const char* kWineFontDir = "/usr/share/wine/fonts";

// --------------------------------------------------------------- text forms
wxString ToWx(const UnicodeString& text) {
  std::wstring w;
  const std::u16string& s = text.s;
  w.reserve(s.size());
  for (size_t i = 0; i < s.size();) w += static_cast<wchar_t>(NextUtf16(s.data(), s.size(), i));
  return wxString(w.c_str(), w.size());
}

UnicodeString FromWx(const wxString& text) {
  std::u16string out;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    AppendUtf16(out, static_cast<char32_t>((*it).GetValue()));
  }
  return UnicodeString(out);
}

wxColour ToWxColour(TColor c) {
  const uint32_t rgb = ColorToRGB(c);
  return wxColour(static_cast<unsigned char>(rgb & 0xFF), static_cast<unsigned char>((rgb >> 8) & 0xFF),
                  static_cast<unsigned char>((rgb >> 16) & 0xFF));
}

uint32_t FromWxColour(const wxColour& c) {
  if (!c.IsOk()) return 0;
  return static_cast<uint32_t>(c.Red()) | (static_cast<uint32_t>(c.Green()) << 8) |
         (static_cast<uint32_t>(c.Blue()) << 16);
}

// Pixel heights become points at 96 pixels per inch, so the toolkit draws the
// height the control asks for.
wxFont ToWxFont(const TFont& f) {
  wxFontInfo info(static_cast<double>(f.PixelHeight() > 0 ? f.PixelHeight() : 11) * 72.0 / 96.0);
  info.FaceName(wxString::FromUTF8(f.Name()));
  if ((f.Style() & fsBold) != 0) info.Bold();
  if ((f.Style() & fsItalic) != 0) info.Italic();
  if ((f.Style() & fsUnderline) != 0) info.Underlined();
  if ((f.Style() & fsStrikeOut) != 0) info.Strikethrough();
  return wxFont(info);
}

int FontPixels(const wxFont& f) {
  if (!f.IsOk()) return 0;
  return static_cast<int>(f.GetFractionalPointSize() * 96.0 / 72.0 + 0.5);
}

wxStockCursor ToWxCursorId(TCursor c) {
  switch (c) {
    case crArrow: return wxCURSOR_ARROW;
    case crIBeam: return wxCURSOR_IBEAM;
    case crHourGlass: return wxCURSOR_WAIT;
    case crHandPoint: return wxCURSOR_HAND;
    default: return wxCURSOR_NONE;
  }
}

// ---------------------------------------------------------- toolkit checks
// A failed check inside the toolkit would open the toolkit's own modal report,
// which waits for a user nobody warned (and for ever on a display nobody
// watches). It is logged and counted instead; the toolkit goes on as its check
// says (the call that failed does nothing).
std::atomic<int> g_toolkit_checks{0};

void OnToolkitCheckFailed(const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
  g_toolkit_checks.fetch_add(1);
  VLogG("wx", SVL_ERR, Log_DefaultFlag, 0, NO_TAG, "toolkit check failed in %s (%s:%d): %s %s",
        func.utf8_string().c_str(), file.utf8_string().c_str(), line, cond.utf8_string().c_str(),
        msg.utf8_string().c_str());
}

// ------------------------------------------------------------ the loop
class WxLoopBackend final : public LoopBackend {
 public:
  void WaitForWork(int ms) override {
    if (woken_.exchange(false)) return;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (!woken_.load()) {
      if (ms < 0) {
        loop->Dispatch();
      } else {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        loop->DispatchTimeout(static_cast<unsigned long>(left));
      }
      if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
    }
    woken_.store(false);
  }
  void Wake() override {
    woken_.store(true);
    // Thread-safe: adds an idle source to the GUI thread's context, which ends
    // its wait.
    wxWakeUpIdle();
  }

 private:
  std::atomic<bool> woken_{false};
};

// While a modal dialog runs its own loop, our queue is served from idle time
// and a one-shot timer set to the next deadline.
std::atomic<int> g_modal{0};

class WxApp final : public wxApp {
 public:
  bool OnInit() override {
    Bind(wxEVT_IDLE, &WxApp::OnIdle, this);
    modal_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ServeQueue(); });
    return true;
  }
  int OnExit() override {
    modal_timer_.Stop();
    return 0;
  }
  void ServeQueue() {
    if (g_modal.load() == 0) return;
    plat::gui::ProcessPending();
    const int next = plat::gui::NextDeadlineMs();
    if (next >= 0) modal_timer_.StartOnce(next > 0 ? next : 1);
  }

 private:
  void OnIdle(wxIdleEvent& e) {
    ServeQueue();
    e.Skip();
  }
  wxTimer modal_timer_;
};

struct ModalScope {
  ModalScope() {
    g_modal.fetch_add(1);
    if (auto* app = dynamic_cast<WxApp*>(wxTheApp)) app->ServeQueue();
  }
  ~ModalScope() { g_modal.fetch_sub(1); }
};

// ---------------------------------------------------------------- cursors
std::map<int, std::unique_ptr<wxCursor>>& CursorCache() {
  static auto* m = new std::map<int, std::unique_ptr<wxCursor>>;
  return *m;
}
HCURSOR g_current_cursor = nullptr;

HCURSOR WxLoadCursor(int standard_id) {
  wxStockCursor id = wxCURSOR_ARROW;
  if (standard_id == kCursorWait)
    id = wxCURSOR_WAIT;
  else if (standard_id == kCursorAppStarting)
    id = wxCURSOR_ARROWWAIT;
  else if (standard_id != kCursorArrow)
    return nullptr;
  auto& slot = CursorCache()[standard_id];
  if (!slot) slot = std::make_unique<wxCursor>(id);
  return slot.get();
}

// There is no screen-wide cursor under X: the cursor covers our windows.
HCURSOR WxSetCursor(HCURSOR cursor) {
  HCURSOR old = g_current_cursor;
  g_current_cursor = cursor;
  wxSetCursor(cursor != nullptr ? *static_cast<wxCursor*>(cursor) : wxNullCursor);
  return old;
}

// ------------------------------------------------------------------ peers
class Peer;

// A widget whose control is gone. Nothing may reach its peer any more, and it
// may be the widget whose event is running now (a click handler that empties
// a panel): it is hidden at once and deleted later, in the toolkit's own time,
// unless its parent took it along meanwhile. Frames are deleted in idle time.
void Retire(wxWindow*& w) {
  if (w == nullptr) return;
  w->SetEvtHandlerEnabled(false);
  w->SetClientData(nullptr);
  if (w->IsTopLevel() || wxTheApp == nullptr) {
    w->Destroy();
  } else {
    w->Hide();
    wxWeakRef<wxWindow> ref(w);
    wxTheApp->CallAfter([ref] {
      if (ref) delete ref.get();
    });
  }
  w = nullptr;
}
// The window children of a control are made in.
wxWindow* ClientOf(const TControl& c);
void KeepGraphicsBelow(const TWinControl* parent);
void KeepGraphicsBelowIn(const TWinControl& parent);

class Peer : public ControlPeer {
 public:
  explicit Peer(TControl& c) : c_(c) {}
  ~Peer() override { Retire(w_); }
  wxWindow* Widget() const { return w_; }
  virtual wxWindow* Client() const { return w_; }

  void Sync(unsigned what) override {
    if (w_ == nullptr) return;
    if ((what & kChangeBounds) != 0) w_->SetSize(c_.Left(), c_.Top(), c_.Width(), c_.Height());
    if ((what & kChangeFont) != 0) {
      w_->SetFont(ToWxFont(*c_.Font()));
      w_->SetForegroundColour(ToWxColour(c_.Font()->Color()));
    }
    if ((what & kChangeColor) != 0) w_->SetBackgroundColour(ToWxColour(c_.Color()));
    if ((what & kChangeEnabled) != 0) w_->Enable(c_.Enabled());
    if ((what & kChangeCursor) != 0) {
      const wxStockCursor id = ToWxCursorId(c_.Cursor());
      w_->SetCursor(id == wxCURSOR_NONE ? wxNullCursor : wxCursor(id));
    }
    if ((what & kChangeZOrder) != 0) {
      w_->Raise();
      KeepGraphicsBelow(c_.Parent());
    }
    if ((what & kChangeCaption) != 0) SyncCaption();
    if ((what & (kChangeValue | kChangeStyle)) != 0) SyncValue(what);
    if ((what & kChangeVisible) != 0) {
      w_->Show(c_.Visible());
      // A window that shows comes up above its siblings.
      if (c_.Visible()) KeepGraphicsBelow(c_.Parent());
    }
    if (const auto* wc = dynamic_cast<const TWinControl*>(&c_); wc != nullptr && wc->Focused() && !w_->HasFocus()) {
      w_->SetFocus();
    }
    w_->Refresh();
  }

  bool PointerInside() const override {
    if (w_ == nullptr || !w_->IsShownOnScreen()) return false;
    return w_->GetScreenRect().Contains(wxGetMousePosition());
  }

  bool ReadScene(SceneItem& item) const override {
    if (w_ == nullptr) return false;
    const wxPoint p = w_->GetPosition();
    const wxSize s = w_->GetSize();
    item.x = p.x;
    item.y = p.y;
    item.w = s.x;
    item.h = s.y;
    item.visible = w_->IsShown();
    item.enabled = w_->IsThisEnabled();
    item.name = w_->GetName().utf8_string();
    item.caption = CaptionShown();
    item.colour = FromWxColour(w_->GetBackgroundColour());
    item.font_colour = FromWxColour(w_->GetForegroundColour());
    const wxFont f = w_->GetFont();
    item.font_name = f.GetFaceName().utf8_string();
    item.font_height = FontPixels(f);
    unsigned style = 0;
    if (f.GetWeight() >= wxFONTWEIGHT_BOLD) style |= fsBold;
    if (f.GetStyle() == wxFONTSTYLE_ITALIC) style |= fsItalic;
    if (f.GetUnderlined()) style |= fsUnderline;
    if (f.GetStrikethrough()) style |= fsStrikeOut;
    item.font_style = style;
    ReadValue(item);
    return true;
  }

 protected:
  // Called by each kind once its widget exists.
  void Adopt(wxWindow* w) {
    w_ = w;
    w_->SetName(wxString::FromUTF8(c_.Name()));
    w_->SetClientData(this);
  }
  virtual void SyncCaption() { w_->SetLabel(ToWx(c_.Caption())); }
  virtual void SyncValue(unsigned) {}
  virtual std::string CaptionShown() const { return UnicodeToUtf8(FromWx(w_->GetLabel())); }
  virtual void ReadValue(SceneItem&) const {}
  wxWindow* ParentWindow() const { return c_.Parent() != nullptr ? ClientOf(*c_.Parent()) : nullptr; }

  TControl& c_;
  wxWindow* w_ = nullptr;
};

wxWindow* ClientOf(const TControl& c) {
  auto* p = static_cast<Peer*>(c.Peer());
  return p != nullptr ? p->Client() : nullptr;
}

// Labels and pictures are drawn on their parent in the class library and lie
// below every windowed sibling, whatever their order: a label over a button
// never takes its clicks. Here they are windows of their own, so after each
// change of order they are put back below the windowed ones, keeping their
// order among themselves (the first lowest).
void KeepGraphicsBelow(const TWinControl* parent) {
  if (parent == nullptr) return;
  for (int i = parent->ControlCount() - 1; i >= 0; --i) {
    const TControl* c = parent->Controls(i);
    if (c == nullptr || dynamic_cast<const TWinControl*>(c) != nullptr) continue;
    auto* p = static_cast<Peer*>(c->Peer());
    if (p != nullptr && p->Widget() != nullptr) p->Widget()->Lower();
  }
}
void KeepGraphicsBelowIn(const TWinControl& parent) {
  KeepGraphicsBelow(&parent);
  for (int i = 0; i < parent.ControlCount(); ++i) {
    if (const auto* wc = dynamic_cast<const TWinControl*>(parent.Controls(i))) KeepGraphicsBelowIn(*wc);
  }
}

// A window we paint ourselves: labels, links, pictures, the progress bar.
// Only a link takes the keyboard focus (as in the class library, where it is
// the one windowed control of them); it then shows a dotted frame.
class DrawnWindow : public wxWindow {
 public:
  DrawnWindow(wxWindow* parent, std::function<void(wxDC&, const wxSize&)> paint, bool focusable = false)
      : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE),
        paint_(std::move(paint)),
        focusable_(focusable) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxAutoBufferedPaintDC dc(this);
      const wxSize size = GetClientSize();
      paint_(dc, size);
      if (focusable_ && HasFocus()) DrawFocusFrame(dc, size);
    });
    if (focusable_) {
      Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
      });
      Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
      });
    }
  }
  bool AcceptsFocus() const override { return focusable_; }
  bool AcceptsFocusFromKeyboard() const override { return focusable_; }

  // A one-pixel dotted frame along the window's edge, in the text's colour.
  static void DrawFocusFrame(wxDC& dc, const wxSize& size) {
    dc.DestroyClippingRegion();
    dc.SetPen(wxPen(dc.GetTextForeground(), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, size.x, size.y);
  }

 private:
  std::function<void(wxDC&, const wxSize&)> paint_;
  bool focusable_;
};

// The colour behind a control that has none of its own.
wxColour BehindColour(const TControl& c) {
  return c.Parent() != nullptr ? ToWxColour(c.Parent()->Color()) : ToWxColour(clBtnFace);
}

// What shows through a transparent control: the pictures its parent holds
// below it (earlier in z order), drawn where they lie, as on a shared canvas.
void PaintPicturesBelow(wxDC& dc, const TControl& c);

// The lines a label shows: as its caption breaks them, and for a label that
// wraps, broken at spaces too so that each fits the width (a word wider than
// the width stays whole). The font is the dc's.
std::vector<wxString> LabelLines(const TControl& c, wxDC& dc, int width) {
  std::vector<wxString> lines;
  const wxString text = ToWx(c.Caption());
  wxString line;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    if (*it == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (*it != '\r') {
      line += *it;
    }
  }
  lines.push_back(line);
  if (!c.WordWrap()) return lines;
  std::vector<wxString> wrapped;
  for (const wxString& l : lines) {
    wxString cur;
    wxString word;
    auto flush_word = [&] {
      const wxString trial = cur.empty() ? word : cur + " " + word;
      if (!cur.empty() && dc.GetTextExtent(trial).x > width) {
        wrapped.push_back(cur);
        cur = word;
      } else {
        cur = trial;
      }
      word.clear();
    };
    for (wxString::const_iterator it = l.begin(); it != l.end(); ++it) {
      if (*it == ' ')
        flush_word();
      else
        word += *it;
    }
    flush_word();
    wrapped.push_back(cur);
  }
  return wrapped;
}

class LabelPeer final : public Peer {
 public:
  LabelPeer(TControl& c, wxWindow* parent) : Peer(c) {
    const bool link = c.Kind() == ControlKind::LinkLabel;
    Adopt(new DrawnWindow(
        parent, [this](wxDC& dc, const wxSize& size) { Paint(dc, size); }, link));
    w_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { c_.Click(); });
    if (link) {
      // Return or the space bar on a focused link follows it, as a click does.
      w_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        const int k = e.GetKeyCode();
        if (k == WXK_RETURN || k == WXK_NUMPAD_ENTER || k == WXK_SPACE) {
          c_.Click();
          return;
        }
        e.Skip();
      });
    }
  }

 private:
  void Paint(wxDC& dc, const wxSize& size) {
    dc.SetBackground(wxBrush(c_.Transparent() ? BehindColour(c_) : ToWxColour(c_.Color())));
    dc.Clear();
    if (c_.Transparent()) PaintPicturesBelow(dc, c_);
    dc.SetFont(w_->GetFont());
    dc.SetTextForeground(ToWxColour(c_.Font()->Color()));
    dc.SetClippingRegion(0, 0, size.x, size.y);
    const std::vector<wxString> lines = LabelLines(c_, dc, size.x);
    int y = 0;
    for (const wxString& l : lines) {
      const wxSize e = dc.GetTextExtent(l.empty() ? wxString(" ") : l);
      int x = 0;
      if (c_.Alignment() == taRightJustify) x = size.x - e.x;
      if (c_.Alignment() == taCenter) x = (size.x - e.x) / 2;
      dc.DrawText(l, x, y);
      y += e.y;
      if (y >= size.y) break;
    }
  }
};

class GlyphButton final : public wxButton {
 public:
  GlyphButton(wxWindow* parent, const wxString& label)
      : wxButton(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT) {
    // The colours the control gives its button hold in every state, so the
    // theme's greyed look of a disabled button never shows: it is faded.
    GTKApplyCssStyle("button:disabled { opacity: 0.4; }");
  }
  void TightPadding() { GTKApplyCssStyle("* { padding: 0; min-width: 0; min-height: 0; }"); }
};

// The toolkit's button is made either with a text (a picture may join it) or
// as a picture alone, and stays so: a text set on a picture-only button takes
// the picture's place for good, and the picture is then refused. A bitmap
// button is made anew when it passes from one form to the other.
class ButtonPeer final : public Peer {
 public:
  ButtonPeer(TControl& c, wxWindow* parent) : Peer(c), parent_(parent) { Make(); }

 private:
  bool IsBitBtn() const { return c_.Kind() == ControlKind::BitBtn; }
  void Make() {
    with_text_ = !c_.Caption().IsEmpty();
    glyph_shown_ = false;
    auto* b = new GlyphButton(parent_, ToWx(c_.Caption()));
    // A glyph fills a small bitmap button nearly to its border, as the class
    // library draws it; the theme's padding would leave room for a few pixels.
    if (IsBitBtn()) b->TightPadding();
    Adopt(b);
    b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { c_.Click(); });
  }
  void Remake() {
    Retire(w_);
    Make();
    Peer::Sync(kChangeAll & ~kChangeCaption);
  }
  void SyncCaption() override {
    const wxString want = ToWx(c_.Caption());
    if (IsBitBtn() && want.empty() == with_text_) {
      Remake();
      return;
    }
    if (w_->GetLabel() != want) w_->SetLabel(want);
  }
  void SyncValue(unsigned) override {
    if (!IsBitBtn()) return;
    const TBitmap& g = static_cast<TBitBtn&>(c_).Glyph();
    if (g.Empty()) {
      // The toolkit keeps a picture-only button's last picture: start afresh.
      if (glyph_shown_) Remake();
      return;
    }
    wxImage img(g.Width(), g.Height());
    for (int y = 0; y < g.Height(); ++y) {
      for (int x = 0; x < g.Width(); ++x) {
        const uint32_t rgb = ColorToRGB(g.Pixel(x, y));
        img.SetRGB(x, y, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
      }
    }
    static_cast<wxButton*>(w_)->SetBitmap(wxBitmap(img));
    glyph_shown_ = true;
  }
  wxWindow* parent_;
  bool with_text_ = false;
  bool glyph_shown_ = false;
};

class EditPeer final : public Peer {
 public:
  EditPeer(TControl& c, wxWindow* parent) : Peer(c), parent_(parent) { Make(); }

 private:
  TEdit& E() const { return static_cast<TEdit&>(c_); }
  void Make() {
    long style = wxTE_PROCESS_ENTER;
    if (E().PasswordChar() != 0) style |= wxTE_PASSWORD;
    if (E().ReadOnly()) style |= wxTE_READONLY;
    password_ = E().PasswordChar() != 0;
    readonly_ = E().ReadOnly();
    auto* t = new wxTextCtrl(parent_, wxID_ANY, ToWx(E().Text()), wxDefaultPosition, wxDefaultSize, style);
    Adopt(t);
    t->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      const UnicodeString now = FromWx(static_cast<wxTextCtrl*>(w_)->GetValue());
      if (!(now == E().Text())) E().SetText(now);
    });
  }
  void SyncValue(unsigned what) override {
    if ((what & kChangeStyle) != 0 && (password_ != (E().PasswordChar() != 0) || readonly_ != E().ReadOnly())) {
      // The toolkit fixes these at creation: the widget is made anew.
      Retire(w_);
      Make();
      Peer::Sync(kChangeAll & ~(kChangeValue | kChangeStyle));
    }
    auto* t = static_cast<wxTextCtrl*>(w_);
    const wxString want = ToWx(E().Text());
    if (t->GetValue() != want) t->ChangeValue(want);
  }
  void SyncCaption() override {}
  std::string CaptionShown() const override {
    const wxString v = static_cast<wxTextCtrl*>(w_)->GetValue();
    if (E().PasswordChar() == 0) return UnicodeToUtf8(FromWx(v));
    // Only the mask leaves the widget: one mask character per character.
    return UnicodeToUtf8(UnicodeString(std::u16string(v.length(), E().PasswordChar())));
  }
  wxWindow* parent_;
  bool password_ = false;
  bool readonly_ = false;
};

class PanelPeer final : public Peer {
 public:
  PanelPeer(TControl& c, wxWindow* parent) : Peer(c) {
    auto* p = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL);
    Adopt(p);
    p->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(w_);
      const TPanel& panel = static_cast<TPanel&>(c_);
      if (!panel.ShowCaption() || panel.Caption().IsEmpty()) return;
      dc.SetFont(w_->GetFont());
      dc.SetTextForeground(ToWxColour(c_.Font()->Color()));
      const wxString text = ToWx(panel.Caption());
      const wxSize e = dc.GetTextExtent(text);
      const wxSize s = w_->GetClientSize();
      dc.DrawText(text, (s.x - e.x) / 2, (s.y - e.y) / 2);
    });
    p->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { c_.Click(); });
  }

 private:
  void SyncCaption() override { w_->Refresh(); }
  std::string CaptionShown() const override {
    const TPanel& panel = static_cast<TPanel&>(c_);
    return panel.ShowCaption() ? panel.CaptionUtf8() : "";
  }
};

class CheckPeer final : public Peer {
 public:
  CheckPeer(TControl& c, wxWindow* parent) : Peer(c) {
    auto* b = new wxCheckBox(parent, wxID_ANY, wxEmptyString);
    Adopt(b);
    b->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      auto& box = static_cast<TCheckBox&>(c_);
      // The widget has toggled already; the control's click toggles it too.
      if (static_cast<wxCheckBox*>(w_)->GetValue() != box.Checked()) box.Click();
    });
  }

 private:
  void SyncValue(unsigned) override {
    auto* b = static_cast<wxCheckBox*>(w_);
    const bool want = static_cast<TCheckBox&>(c_).Checked();
    if (b->GetValue() != want) b->SetValue(want);
  }
  void ReadValue(SceneItem& item) const override { item.value = static_cast<wxCheckBox*>(w_)->GetValue() ? 1 : 0; }
};

class ScrollPeer final : public Peer {
 public:
  ScrollPeer(TControl& c, wxWindow* parent) : Peer(c), parent_(parent) { Make(); }

 private:
  TScrollBar& S() const { return static_cast<TScrollBar&>(c_); }
  void Make() {
    vertical_ = S().ScrollKind() == sbVertical;
    auto* s = new wxScrollBar(parent_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              vertical_ ? wxSB_VERTICAL : wxSB_HORIZONTAL);
    Adopt(s);
    s->Bind(wxEVT_SCROLL_CHANGED, &ScrollPeer::OnScroll, this);
    s->Bind(wxEVT_SCROLL_THUMBTRACK, &ScrollPeer::OnScroll, this);
    s->Bind(wxEVT_SCROLL_LINEUP, &ScrollPeer::OnScroll, this);
    s->Bind(wxEVT_SCROLL_LINEDOWN, &ScrollPeer::OnScroll, this);
    s->Bind(wxEVT_SCROLL_PAGEUP, &ScrollPeer::OnScroll, this);
    s->Bind(wxEVT_SCROLL_PAGEDOWN, &ScrollPeer::OnScroll, this);
  }
  void OnScroll(wxScrollEvent&) {
    const int pos = S().Min() + static_cast<wxScrollBar*>(w_)->GetThumbPosition();
    if (pos != S().Position()) S().SetPosition(pos);
  }
  void SyncValue(unsigned what) override {
    if ((what & kChangeStyle) != 0 && vertical_ != (S().ScrollKind() == sbVertical)) {
      Retire(w_);
      Make();
      Peer::Sync(kChangeAll & ~(kChangeValue | kChangeStyle));
    }
    const int range = S().Max() - S().Min() + 1;
    const int thumb = std::max(S().PageSize(), 1);
    static_cast<wxScrollBar*>(w_)->SetScrollbar(S().Position() - S().Min(), thumb, range + thumb - 1,
                                                std::max(S().LargeChange(), 1));
  }
  void SyncCaption() override {}
  std::string CaptionShown() const override { return S().CaptionUtf8(); }
  void ReadValue(SceneItem& item) const override {
    item.value = S().Min() + static_cast<wxScrollBar*>(w_)->GetThumbPosition();
  }
  wxWindow* parent_;
  bool vertical_ = true;
};

class ProgressPeer final : public Peer {
 public:
  ProgressPeer(TControl& c, wxWindow* parent) : Peer(c) {
    Adopt(new DrawnWindow(parent, [this](wxDC& dc, const wxSize& size) {
      const auto& bar = static_cast<TProgressBar&>(c_);
      dc.SetPen(wxPen(ToWxColour(TProgressBar::kBorderColor)));
      dc.SetBrush(wxBrush(ToWxColour(TProgressBar::kTroughColor)));
      dc.DrawRectangle(0, 0, size.x, size.y);
      const int filled = bar.FilledWidth();
      if (filled > 0 && size.y > 2) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(ToWxColour(TProgressBar::kFillColor)));
        dc.DrawRectangle(1, 1, filled, size.y - 2);
      }
    }));
  }

 private:
  void SyncCaption() override {}
  std::string CaptionShown() const override { return c_.CaptionUtf8(); }
  void ReadValue(SceneItem& item) const override { item.value = static_cast<TProgressBar&>(c_).Position(); }
};

// A picture drawn into a rectangle of `size` whose top-left lies at `at`.
void DrawPicture(wxDC& dc, const TImage& img, const wxBitmap& bitmap, const wxSize& size, const wxPoint& at) {
  if (!bitmap.IsOk()) return;
  if (img.Stretch()) {
    dc.DrawBitmap(wxBitmap(bitmap.ConvertToImage().Scale(std::max(size.x, 1), std::max(size.y, 1))), at.x, at.y);
    return;
  }
  int x = 0, y = 0;
  if (img.Center()) {
    x = (size.x - bitmap.GetWidth()) / 2;
    y = (size.y - bitmap.GetHeight()) / 2;
  }
  // A picture larger than its control shows only inside the control.
  wxDCClipper clip(dc, wxRect(at, size));
  dc.DrawBitmap(bitmap, at.x + x, at.y + y);
}

class ImagePeer final : public Peer {
 public:
  ImagePeer(TControl& c, wxWindow* parent) : Peer(c) {
    Adopt(new DrawnWindow(parent, [this](wxDC& dc, const wxSize& size) {
      dc.SetBackground(wxBrush(BehindColour(c_)));
      dc.Clear();
      DrawPicture(dc, static_cast<TImage&>(c_), bitmap_, size, wxPoint(0, 0));
    }));
    w_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { c_.Click(); });
  }
  const wxBitmap& Bitmap() const { return bitmap_; }

 private:
  void SyncValue(unsigned) override {
    const TBitmap& b = static_cast<TImage&>(c_).Picture()->Bitmap();
    if (b.Empty()) {
      bitmap_ = wxBitmap();
    } else {
      wxImage img(b.Width(), b.Height());
      unsigned char* rgb = img.GetData();
      const std::vector<uint32_t>& px = b.Pixels();
      for (size_t i = 0; i < px.size(); ++i) {
        rgb[i * 3] = static_cast<unsigned char>(px[i] >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(px[i] >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(px[i]);
      }
      bitmap_ = wxBitmap(img);
    }
    RefreshTransparentAbove();
  }
  // Transparent controls above this picture show it: they are drawn again.
  void RefreshTransparentAbove() {
    const TWinControl* parent = c_.Parent();
    if (parent == nullptr) return;
    bool above = false;
    for (int i = 0; i < parent->ControlCount(); ++i) {
      const TControl* k = parent->Controls(i);
      if (k == &c_) {
        above = true;
        continue;
      }
      if (!above || !k->Transparent() || k->Peer() == nullptr) continue;
      if (wxWindow* w = static_cast<Peer*>(k->Peer())->Widget()) w->Refresh();
    }
  }
  void SyncCaption() override {}
  std::string CaptionShown() const override { return c_.CaptionUtf8(); }
  wxBitmap bitmap_;
};

void PaintPicturesBelow(wxDC& dc, const TControl& c) {
  const TWinControl* parent = c.Parent();
  if (parent == nullptr) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    const TControl* k = parent->Controls(i);
    if (k == &c) break;
    if (k->Kind() != ControlKind::Image || !k->Visible() || k->Peer() == nullptr) continue;
    const wxRect mine(c.Left(), c.Top(), c.Width(), c.Height());
    const wxRect theirs(k->Left(), k->Top(), k->Width(), k->Height());
    if (!mine.Intersects(theirs)) continue;
    DrawPicture(dc, static_cast<const TImage&>(*k), static_cast<const ImagePeer*>(k->Peer())->Bitmap(),
                theirs.GetSize(), wxPoint(k->Left() - c.Left(), k->Top() - c.Top()));
  }
}

// The program's icon, given to every frame.
wxIcon& ProgramIcon() {
  static auto* icon = new wxIcon;
  return *icon;
}

wxImage ToWxImage(const TBitmap& b) {
  wxImage img(b.Width(), b.Height());
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t rgb = ColorToRGB(b.Pixel(x, y));
      img.SetRGB(x, y, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    }
  }
  return img;
}

class FormPeer;
// The forms that have a window now, for the scene files.
std::set<FormPeer*>& LiveForms() {
  static auto* s = new std::set<FormPeer*>;
  return *s;
}

class FormPeer final : public Peer {
 public:
  explicit FormPeer(TControl& c) : Peer(c) {
    LiveForms().insert(this);
    auto* f = new wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, Style());
    Adopt(f);
    if (ProgramIcon().IsOk()) f->SetIcon(ProgramIcon());
    // A frame with a single child stretches it: the client panel is that child
    // and holds the form's controls at their own places.
    client_ = new wxPanel(f, wxID_ANY, wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL);
    client_->SetName(wxString::FromUTF8(c.Name()));
    f->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      // The form decides; its object owns the frame, so the frame stays.
      if (e.CanVeto()) e.Veto();
      static_cast<TForm&>(c_).Close();
    });
    f->Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
      // As in the class library, only a change of the active form activates:
      // the focus coming back from a dialog or another program does not.
      auto& form = static_cast<TForm&>(c_);
      if (e.GetActive() && !form.Active()) form.Activate();
      e.Skip();
    });
  }
  ~FormPeer() override { LiveForms().erase(this); }
  wxWindow* Client() const override { return client_; }
  TForm& Form() const { return static_cast<TForm&>(c_); }

  void Sync(unsigned what) override {
    if (w_ == nullptr) return;
    auto& form = static_cast<TForm&>(c_);
    auto* f = static_cast<wxFrame*>(w_);
    if ((what & kChangeStyle) != 0) {
      f->SetWindowStyleFlag(Style());
    }
    if ((what & (kChangeBounds | kChangeStyle)) != 0) {
      const wxSize client(form.ClientWidth(), form.ClientHeight());
      f->SetClientSize(client);
      // A fixed frame: the smallest and largest sizes are the size itself.
      f->SetSizeHints(f->GetSize(), f->GetSize());
      client_->SetSize(0, 0, client.x, client.y);
      if (form.Position() == poScreenCenter) {
        f->Centre(wxBOTH);
        const wxPoint p = f->GetPosition();
        if (p.x != form.Left() || p.y != form.Top()) form.SetBounds(p.x, p.y, form.Width(), form.Height());
      } else {
        f->Move(form.Left(), form.Top());
      }
    }
    if ((what & kChangeCaption) != 0) f->SetTitle(ToWx(form.Caption()));
    if ((what & kChangeColor) != 0) {
      client_->SetBackgroundColour(ToWxColour(form.Color()));
      client_->Refresh();
    }
    if ((what & kChangeFont) != 0) client_->SetFont(ToWxFont(*form.Font()));
    if ((what & kChangeEnabled) != 0) f->Enable(form.Enabled());
    if ((what & kChangeCursor) != 0) {
      const wxStockCursor id = ToWxCursorId(form.Cursor());
      const wxCursor cur = id == wxCURSOR_NONE ? wxNullCursor : wxCursor(id);
      f->SetCursor(cur);
      client_->SetCursor(cur);
    }
    if ((what & kChangeVisible) != 0) {
      f->Show(form.Visible());
      // The widgets' windows came up in the order they were made.
      if (form.Visible()) KeepGraphicsBelowIn(form);
    }
    if ((what & kChangeZOrder) != 0 && form.Visible()) f->Raise();
  }

  bool ReadScene(SceneItem& item) const override {
    auto* f = static_cast<wxFrame*>(w_);
    const wxPoint p = f->GetPosition();
    const wxSize s = client_->GetSize();
    item.name = client_->GetName().utf8_string();
    item.x = p.x;
    item.y = p.y;
    item.w = s.x + TForm::kFrameX;
    item.h = s.y + TForm::kFrameY;
    item.visible = f->IsShown();
    item.enabled = f->IsThisEnabled();
    item.caption = UnicodeToUtf8(FromWx(f->GetTitle()));
    item.colour = FromWxColour(client_->GetBackgroundColour());
    const wxFont font = client_->GetFont();
    item.font_name = font.GetFaceName().utf8_string();
    item.font_height = FontPixels(font);
    return true;
  }

 private:
  long Style() const {
    const auto& form = static_cast<TForm&>(c_);
    long s = wxCAPTION | wxCLIP_CHILDREN;
    if ((form.BorderIcons() & biSystemMenu) != 0) s |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if ((form.BorderIcons() & biMinimize) != 0) s |= wxMINIMIZE_BOX;
    if ((form.BorderIcons() & biMaximize) != 0) s |= wxMAXIMIZE_BOX;
    return s;
  }
  wxPanel* client_ = nullptr;
};

// A message box of our own: the toolkit's message dialogs cannot stay above
// other windows, which the callers ask for.
class MessageDialog final : public wxDialog {
 public:
  MessageDialog(wxWindow* parent, const UnicodeString& text, const UnicodeString& caption, long style, UINT buttons,
                bool keep_above)
      : wxDialog(parent, wxID_ANY, ToWx(caption), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | (keep_above ? wxSTAY_ON_TOP : 0)) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxArtID icon;
    if ((style & wxICON_ERROR) != 0) icon = wxART_ERROR;
    if ((style & wxICON_QUESTION) != 0) icon = wxART_QUESTION;
    if ((style & wxICON_WARNING) != 0) icon = wxART_WARNING;
    if ((style & wxICON_INFORMATION) != 0) icon = wxART_INFORMATION;
    if (!icon.empty()) {
      row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(icon, wxART_MESSAGE_BOX)), 0,
               wxALL | wxALIGN_TOP, 10);
    }
    text_ = UnicodeToUtf8(text);
    auto* label = new wxStaticText(this, wxID_ANY, ToWx(text));
    label->Wrap(420);
    row->Add(label, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    top->Add(row, 1, wxEXPAND);
    // The buttons, in the order and with the names the flags give.
    std::vector<std::pair<int, wxString>> list;
    switch (buttons) {
      case MB_OKCANCEL: list = {{wxID_OK, "OK"}, {wxID_CANCEL, "Cancel"}}; break;
      case MB_RETRYCANCEL: list = {{wxID_OK, "&Retry"}, {wxID_CANCEL, "Cancel"}}; break;
      case MB_YESNO: list = {{wxID_YES, "&Yes"}, {wxID_NO, "&No"}}; break;
      case MB_YESNOCANCEL: list = {{wxID_YES, "&Yes"}, {wxID_NO, "&No"}, {wxID_CANCEL, "Cancel"}}; break;
      case MB_ABORTRETRYIGNORE: list = {{wxID_YES, "&Abort"}, {wxID_NO, "&Retry"}, {wxID_CANCEL, "&Ignore"}}; break;
      default: list = {{wxID_OK, "OK"}}; break;
    }
    size_t def = 0;
    if ((style & (wxNO_DEFAULT | wxCANCEL_DEFAULT)) != 0 && list.size() > 1) def = 1;
    auto* bar = new wxBoxSizer(wxHORIZONTAL);
    bar->AddStretchSpacer();
    for (size_t i = 0; i < list.size(); ++i) {
      auto* b = new wxButton(this, list[i].first, list[i].second);
      const int id = list[i].first;
      b->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); });
      bar->Add(b, 0, wxALL, 5);
      buttons_.push_back(b);
      if (i == def) default_ = b;
    }
    top->Add(bar, 0, wxEXPAND | wxALL, 5);
    // Escape and the close box give the cancel button, or the last one.
    SetEscapeId(list.back().first);
    SetSizerAndFit(top);
    Centre();
    if (default_ != nullptr) {
      default_->SetDefault();
      default_->SetFocus();
    }
  }
  const std::string& Text() const { return text_; }
  const std::vector<wxButton*>& Buttons() const { return buttons_; }

 private:
  wxButton* default_ = nullptr;
  std::string text_;
  std::vector<wxButton*> buttons_;
};

// ------------------------------------------------------------- the back-end
class WxWidgetBackend final : public WidgetBackend {
 public:
  const char* Name() const override { return "wx"; }

  std::unique_ptr<ControlPeer> CreatePeer(TControl& c) override {
    if (c.Kind() == ControlKind::Form) return std::make_unique<FormPeer>(c);
    wxWindow* parent = c.Parent() != nullptr ? ClientOf(*c.Parent()) : nullptr;
    if (parent == nullptr) return nullptr;
    switch (c.Kind()) {
      case ControlKind::Label:
      case ControlKind::LinkLabel: return std::make_unique<LabelPeer>(c, parent);
      case ControlKind::Button:
      case ControlKind::BitBtn: return std::make_unique<ButtonPeer>(c, parent);
      case ControlKind::Edit: return std::make_unique<EditPeer>(c, parent);
      case ControlKind::Panel: return std::make_unique<PanelPeer>(c, parent);
      case ControlKind::CheckBox: return std::make_unique<CheckPeer>(c, parent);
      case ControlKind::ScrollBar: return std::make_unique<ScrollPeer>(c, parent);
      case ControlKind::ProgressBar: return std::make_unique<ProgressPeer>(c, parent);
      case ControlKind::Image: return std::make_unique<ImagePeer>(c, parent);
      case ControlKind::Form: break;
    }
    return nullptr;
  }

  TSize MeasureText(const TFont& font, const char16_t* text, int len) override {
    if (!measure_dc_) {
      measure_bitmap_ = std::make_unique<wxBitmap>(1, 1);
      measure_dc_ = std::make_unique<wxMemoryDC>(*measure_bitmap_);
    }
    // The same font the widgets draw with, so what is measured is what is drawn.
    measure_dc_->SetFont(ToWxFont(font));
    const UnicodeString u(text != nullptr ? std::u16string(text, static_cast<size_t>(std::max(len, 0))) : u"");
    wxCoord w = 0, h = 0;
    measure_dc_->GetTextExtent(ToWx(u), &w, &h);
    if (len == 0) w = 0;
    return {static_cast<int>(w), static_cast<int>(h)};
  }

  int MessageBox(TForm* owner, const UnicodeString& text, const UnicodeString& caption, UINT flags) override {
    const UINT buttons = flags & 0xF;
    long style = 0;
    switch (buttons) {
      case MB_OKCANCEL:
      case MB_RETRYCANCEL: style = wxOK | wxCANCEL; break;
      case MB_YESNO: style = wxYES_NO; break;
      case MB_YESNOCANCEL:
      case MB_ABORTRETRYIGNORE: style = wxYES_NO | wxCANCEL; break;
      default: style = wxOK; break;
    }
    if ((flags & MB_DEFBUTTON2) != 0) style |= (style & wxYES_NO) != 0 ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
    switch (flags & 0xF0) {
      case MB_ICONERROR: style |= wxICON_ERROR; break;
      case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
      case MB_ICONWARNING: style |= wxICON_WARNING; break;
      case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
      default: break;
    }
    wxWindow* parent =
        owner != nullptr && owner->Peer() != nullptr ? static_cast<Peer*>(owner->Peer())->Widget() : nullptr;
    MessageDialog dlg(parent, text, caption, style, buttons, (flags & MB_TOPMOST) != 0);
    int r = 0;
    {
      ModalScope modal;
      r = dlg.ShowModal();
    }
    switch (r) {
      case wxID_OK: return buttons == MB_RETRYCANCEL ? IDRETRY : IDOK;
      case wxID_CANCEL: return buttons == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL;
      case wxID_YES: return buttons == MB_ABORTRETRYIGNORE ? IDABORT : IDYES;
      case wxID_NO: return buttons == MB_ABORTRETRYIGNORE ? IDRETRY : IDNO;
      default: return 0;
    }
  }

  bool PickFolder(const UnicodeString& title, UnicodeString& path) override {
    wxDirDialog dlg(nullptr, ToWx(title), ToWx(path), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    int r = 0;
    {
      ModalScope modal;
      r = dlg.ShowModal();
    }
    if (r != wxID_OK) return false;
    path = FromWx(dlg.GetPath());
    return !path.IsEmpty();
  }

  void Drop() {
    measure_dc_.reset();
    measure_bitmap_.reset();
  }

 private:
  std::unique_ptr<wxBitmap> measure_bitmap_;
  std::unique_ptr<wxMemoryDC> measure_dc_;
};

// ------------------------------------------------------------ scene files
// With SEYVAN_SCENE_DIR naming a folder, the window of every shown form is
// written there as "<form name>.scene" whenever it changes (looked at every
// 200 ms): the scene as the widgets show it and as the controls hold it, read
// at the same moment, where each control lies on the screen, and the message
// boxes that are open. Programs that drive the window from outside (the demo,
// end-to-end tests) find the controls there instead of guessing places.
class SceneWriter final : public wxTimer {
 public:
  explicit SceneWriter(std::string dir) : dir_(std::move(dir)) {
    std::string self;
    if (plat::ProgramFile(&self)) program_ = self.substr(self.find_last_of('/') + 1);
    Start(200);
  }
  void Notify() override { WriteAll(); }

 private:
  static std::string Escape(const std::string& t) {
    std::string out;
    out.reserve(t.size());
    for (char ch : t) {
      switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += ch; break;
      }
    }
    return out;
  }
  static std::string Rect(const wxRect& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d\t%d\t%d\t%d", r.x, r.y, r.width, r.height);
    return buf;
  }
  static void Controls(const TControl& c, std::vector<const TControl*>& out) {
    out.push_back(&c);
    if (const auto* wc = dynamic_cast<const TWinControl*>(&c)) {
      for (int i = 0; i < wc->ControlCount(); ++i) Controls(*wc->Controls(i), out);
    }
  }
  // One line per item of a scene; captions escaped, so that a caption of
  // several lines stays on its line.
  static std::string Lines(const std::vector<SceneItem>& items) {
    std::string out;
    for (const SceneItem& it : items) {
      SceneItem one = it;
      one.caption = Escape(it.caption);
      out += SceneText({one});
    }
    return out;
  }

  std::string Scene(FormPeer& peer) {
    TForm& form = peer.Form();
    const std::vector<SceneItem> widgets = SceneDump(form);
    const std::vector<SceneItem> model = ModelSceneDump(form);
    std::vector<const TControl*> controls;
    Controls(form, controls);
    std::string out = "[wx]\n" + Lines(widgets) + "[model]\n" + Lines(model) + "[screen]\n";
    // index name kind shown enabled x y w h value "caption"
    for (size_t i = 0; i < controls.size() && i < model.size(); ++i) {
      const TControl& c = *controls[i];
      const TRect r = ScreenRect(c);
      char buf[160];
      std::snprintf(buf, sizeof buf, "%zu\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t", i, c.Name(), model[i].kind.c_str(),
                    ShownOnScreen(c) ? 1 : 0, c.EffectivelyEnabled() ? 1 : 0, r.Left, r.Top, r.Width(), r.Height(),
                    model[i].value);
      out += buf;
      out += "\"" + Escape(model[i].caption) + "\"\n";
    }
    // What each label's text needs as drawn, in its own font: the widest line
    // and the height of all lines (name, width, height, lines), so that a
    // reader sees a text that runs past its control.
    out += "[ink]\n";
    for (const TControl* c : controls) {
      if (c->Kind() != ControlKind::Label && c->Kind() != ControlKind::LinkLabel) continue;
      auto* p = static_cast<Peer*>(c->Peer());
      if (p == nullptr || p->Widget() == nullptr) continue;
      ink_dc_.SetFont(p->Widget()->GetFont());
      int w = 0, h = 0;
      const std::vector<wxString> lines = LabelLines(*c, ink_dc_, c->Width());
      for (const wxString& l : lines) {
        const wxSize e = ink_dc_.GetTextExtent(l.empty() ? wxString(" ") : l);
        if (!l.empty()) w = std::max(w, e.x);
        h += e.y;
      }
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s\t%d\t%d\t%zu\n", c->Name(), w, h, lines.size());
      out += buf;
    }
    out += "[dialogs]\n";
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = dynamic_cast<MessageDialog*>(w);
      if (d == nullptr || !d->IsShownOnScreen()) continue;
      out += "dialog\t" + Rect(d->GetScreenRect()) + "\t\"" + Escape(d->GetTitle().utf8_string()) + "\"\t\"" +
             Escape(d->Text()) + "\"\n";
      for (wxButton* b : d->Buttons()) {
        out += "button\t" + Rect(b->GetScreenRect()) + "\t\"" + Escape(b->GetLabel().utf8_string()) + "\"\n";
      }
    }
    return out;
  }

  void WriteAll() {
    for (FormPeer* peer : LiveForms()) {
      wxWindow* frame = peer->Widget();
      if (frame == nullptr || !frame->IsShown()) continue;
      const std::string name = peer->Form().Name();
      if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') continue;
      const std::string body = Scene(*peer);
      std::string& last = last_[name];
      if (body == last) continue;
      last = body;
      char head[160];
      std::snprintf(head, sizeof head, "program\t%s\tpid\t%d\tseq\t%llu\n", program_.c_str(),
                    static_cast<int>(getpid()), ++seq_);
      Save(dir_ + "/" + name + ".scene", head + body);
    }
  }

  // Written beside the file and renamed over it: a reader sees a whole scene. A
  // scene that cannot be written is left out; the window goes on.
  static void Save(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    plat::FileSaveWholeNative(path, tmp, text.data(), text.size(), true);
  }

  std::string dir_;
  std::string program_;
  wxBitmap ink_bitmap_{1, 1};
  wxMemoryDC ink_dc_{ink_bitmap_};
  std::map<std::string, std::string> last_;
  unsigned long long seq_ = 0;
};

struct State {
  bool installed = false;
  WxLoopBackend loop;
  WxWidgetBackend widgets;
  std::unique_ptr<wxGUIEventLoop> event_loop;
  std::unique_ptr<SceneWriter> scenes;
};

State& St() {
  static auto* s = new State;
  return *s;
}

// "Trebuchet MS" is rarely installed here. Its place goes to Tahoma, whose
// letters are about as wide (a little narrower), so that texts laid out for
// it fit their controls; fontconfig's own choice (DejaVu Sans) is far wider.
// An installed "Trebuchet MS" still comes first.
constexpr const char kFontRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>Trebuchet MS</family>
    <accept><family>Tahoma</family></accept>
  </alias>
</fontconfig>
)";

void AddWineFonts() {
  FcInit();
  if (!FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kFontRules), FcTrue)) {
    VLogG("wx::Install", SVL_WARNING, Log_DefaultFlag, 0, NO_TAG, "fontconfig refused the program's font rules");
  }
  struct stat st {};
  if (::stat(kWineFontDir, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (!FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(kWineFontDir))) {
    VLogG("wx::Install", SVL_WARNING, Log_DefaultFlag, 0, NO_TAG, "fontconfig refused the folder %s", kWineFontDir);
  }
}

}  // namespace

bool Install(int argc, char** argv) {
  State& s = St();
  if (s.installed) return true;
  // Fonts must be known before the toolkit builds its font map.
  AddWineFonts();
  wxSetAssertHandler(&OnToolkitCheckFailed);
  wxApp::SetInstance(new WxApp);
  int ac = argc;
  if (!wxEntryStart(ac, argv)) {
    VLogG("wx::Install", SVL_ERR, Log_DefaultFlag, 0, NO_TAG, "the toolkit cannot start (no display?)");
    wxEntryCleanup();
    return false;
  }
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return false;
  }
  s.event_loop = std::make_unique<wxGUIEventLoop>();
  wxEventLoopBase::SetActive(s.event_loop.get());
  plat::gui::SetBackend(&s.loop);
  CursorBackend cb;
  cb.Load = &WxLoadCursor;
  cb.Set = &WxSetCursor;
  plat::gui::SetCursorBackend(cb);
  SetWidgetBackend(&s.widgets);
  if (const char* dir = std::getenv("SEYVAN_SCENE_DIR"); dir != nullptr && *dir != '\0') {
    s.scenes = std::make_unique<SceneWriter>(dir);
  }
  s.installed = true;
  return true;
}

void Uninstall() {
  State& s = St();
  if (!s.installed) return;
  s.scenes.reset();
  SetWidgetBackend(nullptr);
  plat::gui::SetCursorBackend(CursorBackend());
  plat::gui::SetBackend(nullptr);
  s.widgets.Drop();
  CursorCache().clear();
  g_current_cursor = nullptr;
  ProgramIcon() = wxIcon();
  // Frames destroyed meanwhile are deleted in idle time.
  if (wxTheApp != nullptr) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
  wxEventLoopBase::SetActive(nullptr);
  s.event_loop.reset();
  wxEntryCleanup();
  s.installed = false;
}

bool Installed() { return St().installed; }

void SetProgramIcon(const TBitmap& picture) {
  if (picture.Empty()) {
    ProgramIcon() = wxIcon();
    return;
  }
  ProgramIcon().CopyFromBitmap(wxBitmap(ToWxImage(picture)));
  for (FormPeer* peer : LiveForms()) {
    if (auto* f = dynamic_cast<wxFrame*>(peer->Widget())) f->SetIcon(ProgramIcon());
  }
}

TSize WindowIconSize(const TForm& form) {
  auto* p = static_cast<Peer*>(form.Peer());
  auto* f = p != nullptr ? dynamic_cast<wxFrame*>(p->Widget()) : nullptr;
  if (f == nullptr) return {0, 0};
  const wxIconBundle& icons = f->GetIcons();
  if (icons.IsEmpty()) return {0, 0};
  const wxIcon icon = icons.GetIconByIndex(0);
  if (!icon.IsOk()) return {0, 0};
  return {icon.GetWidth(), icon.GetHeight()};
}

std::string ResolveFontFile(const char* family) {
  FcInit();
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family != nullptr ? family : ""));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string file;
  if (match != nullptr) {
    FcChar8* f = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f != nullptr) file = reinterpret_cast<char*>(f);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return file;
}

std::string DrawnFaceName(const TFont& font) { return ToWxFont(font).GetFaceName().utf8_string(); }

TRect ScreenRect(const TControl& control) {
  auto* p = static_cast<Peer*>(control.Peer());
  if (p == nullptr || p->Widget() == nullptr) return {};
  wxWindow* w = control.Kind() == ControlKind::Form ? p->Client() : p->Widget();
  const wxRect r = w->GetScreenRect();
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

bool ShownOnScreen(const TControl& control) {
  auto* p = static_cast<Peer*>(control.Peer());
  return p != nullptr && p->Widget() != nullptr && p->Widget()->IsShownOnScreen();
}

std::string FocusedWidgetName() {
  // A composite widget (a text field) may hand the focus to a part of its own.
  for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent()) {
    if (w->GetClientData() != nullptr) return w->GetName().utf8_string();
    if (w->IsTopLevel()) break;
  }
  return {};
}

bool HasFocus(const TForm& form) {
  auto* p = static_cast<Peer*>(form.Peer());
  if (p == nullptr || p->Widget() == nullptr) return false;
  return static_cast<wxTopLevelWindow*>(p->Widget())->IsActive();
}

void Flush() {
  if (!St().installed || wxTheApp == nullptr) return;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  for (int i = 0; i < 1000 && loop != nullptr && loop->Pending(); ++i) loop->Dispatch();
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}

void RequestClose(const TForm& form) {
  auto* p = static_cast<Peer*>(form.Peer());
  if (p != nullptr && p->Widget() != nullptr) p->Widget()->Close(false);
}

int CancelModalDialogs() {
  int n = 0;
  for (wxWindow* w : wxTopLevelWindows) {
    if (auto* d = dynamic_cast<wxDialog*>(w); d != nullptr && d->IsModal()) {
      d->EndModal(wxID_CANCEL);
      ++n;
    }
  }
  return n;
}

int ToolkitChecksFailed() { return g_toolkit_checks.load(); }

int TopLevelWindowCount() { return static_cast<int>(wxTopLevelWindows.GetCount()); }

}  // namespace plat::gui::wx
