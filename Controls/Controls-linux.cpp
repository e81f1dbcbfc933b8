/*
 * Keeps the state of a tree of controls and passes changes on to toolkit peers. A control setter
 * checks for the GUI thread, stores the value and calls Changed, which reaches the peer if there
 * is one; before that the fields alone hold the state, and Realise sends it all once the peer is
 * made. Two links run side by side: an owner deletes its components, while a parent governs
 * position, visibility and peers. TForm adds a window, activation and closing, and TApplication
 * runs the message loop until told to terminate. Canvases and text measuring share a locked table
 * of device contexts, one per window.
 */
#include "Controls/Controls.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "DUString.h"
#include "TThreadVXR.h"
#include "VLogG.h"
#include "platform/syscolor.h"
#include "platform/utf8.h"

// A second name for the static pointer, not a copy: an assignment through either is seen by both.
TApplication*& Application = TApplication::the_application;

namespace plat::gui {

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Form: return "form";
    case ControlKind::Label: return "label";
    case ControlKind::LinkLabel: return "link";
    case ControlKind::Button: return "button";
    case ControlKind::BitBtn: return "bitbtn";
    case ControlKind::Edit: return "edit";
    case ControlKind::Panel: return "panel";
    case ControlKind::CheckBox: return "checkbox";
    case ControlKind::ScrollBar: return "scrollbar";
    case ControlKind::ProgressBar: return "progressbar";
    case ControlKind::Image: return "image";
  }
  return "?";
}

bool GuiThreadCall(const char* what) {
  if (TThreadVXR::InMainThreadNow()) return true;
  VLogG("GuiThreadCall", SVL_ERR, Log_DefaultFlag, 0, THREAD_TAG,
        "%s refused: controls are touched only on the GUI thread", what != nullptr ? what : "?");
  return false;
}

UnicodeString Utf8ToUnicode(const char* text) {
  if (text == nullptr || *text == '\0') return UnicodeString();
  DUString u(text, -1);
  return UnicodeString(u.unic != nullptr ? static_cast<const char16_t*>(u.unic) : u"");
}

std::string UnicodeToUtf8(const UnicodeString& text) { return Utf16ToUtf8(text.s); }

}  // namespace plat::gui

using namespace plat::gui;

// A top byte of 0xFF marks a system colour whose index is in the low byte: 0xFF000005 looks up
// entry 5. Other values just lose their top byte.
uint32_t ColorToRGB(TColor color) {
  const uint32_t c = static_cast<uint32_t>(color);
  if ((c & 0xFF000000u) == 0xFF000000u) return plat::SystemColor(static_cast<int>(c & 0xFFu)) & 0xFFFFFFu;
  return c & 0xFFFFFFu;
}

// The handler carries its own copy of the event. An empty event gives an empty handler, so a test
// such as if (OnClick) still tells whether anything is attached.
TNotifyHandler ToHandler(const TNotifyEvent& event) {
  if (!event) return nullptr;
  return [event](TObject* sender) { event(sender); };
}

// ---------------------------------------------------------------------- TFont
TFont::TFont() = default;

// OnChange is not copied: it may hold a pointer to the object that owns the other font, and a
// change of the copy must not reach that object.
TFont::TFont(const TFont& other)
    : name_(other.name_),
      height_(other.height_),
      style_(other.style_),
      color_(other.color_),
      charset_(other.charset_) {}

TFont& TFont::operator=(const TFont& other) {
  // The listener stays that of this font: only the look is copied.
  if (this == &other) return *this;
  name_ = other.name_;
  height_ = other.height_;
  style_ = other.style_;
  color_ = other.color_;
  charset_ = other.charset_;
  Changed();
  return *this;
}

void TFont::Changed() {
  if (OnChange) OnChange();
}

void TFont::SetName(const char* name) {
  name_ = name != nullptr ? name : "";
  Changed();
}

void TFont::SetHeight(int height) {
  height_ = height;
  Changed();
}

// Points and pixels at 96 pixels per inch, rounded as MulDiv rounds.
int TFont::Size() const {
  const int px = PixelHeight();
  return (px * 72 + 48) / 96;
}

// A size in points is stored as a negative height: 10 points become (960 + 36) / 72 = 13 pixels,
// so height_ is -13. Negative points give a positive height.
void TFont::SetSize(int points) {
  const int px = (std::abs(points) * 96 + 36) / 72;
  height_ = points >= 0 ? -px : px;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  style_ = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  color_ = color;
  Changed();
}

void TFont::SetCharset(TFontCharset charset) {
  charset_ = charset;
  Changed();
}

// ---------------------------------------------------------------- TPicture
bool TPicture::LoadFromFile(const char* path, DString* error) {
  if (!GuiThreadCall("TPicture::LoadFromFile")) return false;
  if (!bitmap_.LoadFromFile(path, error)) return false;
  if (OnChange) OnChange();
  return true;
}

void TPicture::Assign(const TBitmap& bitmap) {
  bitmap_ = bitmap;
  if (OnChange) OnChange();
}

// -------------------------------------------------------------- TComponent
TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  // Ownership starts here: the owner deletes this component in DestroyComponents unless it is
  // deleted first, in which case the destructor takes it off the list.
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const char* name) { name_ = name != nullptr ? name : ""; }

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) return nullptr;
  return components_[static_cast<size_t>(index)];
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    // Off the list and without an owner before delete, so the destructor of c does not reach back
    // into components_. The loop rereads the list each time because that destructor may delete
    // others from it.
    c->owner_ = nullptr;
    delete c;
  }
}

void TComponent::RemoveComponent(TComponent* c) { std::erase(components_, c); }

// Direct components are compared first and only then searched in depth, so a direct one wins over
// a deeper one of the same name. The component itself is not compared.
TComponent* TComponent::FindComponent(const char* name) const {
  if (name == nullptr) return nullptr;
  for (TComponent* c : components_) {
    if (c->name_ == name) return c;
  }
  for (TComponent* c : components_) {
    if (TComponent* f = c->FindComponent(name)) return f;
  }
  return nullptr;
}

// ---------------------------------------------------------------- TControl
TControl::TControl(TComponent* AOwner, ControlKind kind) : TComponent(AOwner), kind_(kind) {
  // Runs when the font's look changes: the size is brought up to date first, so the peer gets the
  // new font with bounds that fit it.
  font_.OnChange = [this] {
    AdjustSize();
    Changed(kChangeFont);
  };
}

TControl::~TControl() {
  DestroyComponents();
  if (parent_ != nullptr) {
    std::erase(parent_->controls_, this);
    parent_ = nullptr;
  }
  peer_.reset();
}

void TControl::SetParent(TWinControl* parent) {
  if (!GuiThreadCall("TControl::SetParent")) return;
  if (parent == parent_ || parent == this) return;
  // Peers hang in the toolkit's tree: a control that moves gets new ones.
  if (auto* self = dynamic_cast<TWinControl*>(this)) {
    // Takes peers down from the deepest child up, so no widget is dropped before those inside it.
    // The lambda holds itself by reference in order to recurse.
    std::function<void(TWinControl*)> drop = [&drop](TWinControl* w) {
      for (TControl* c : w->controls_) {
        if (auto* cw = dynamic_cast<TWinControl*>(c)) drop(cw);
        c->peer_.reset();
      }
    };
    drop(self);
  }
  peer_.reset();
  if (parent_ != nullptr) {
    std::erase(parent_->controls_, this);
    if (align_ != alNone) parent_->AlignControls();
  }
  parent_ = parent;
  if (parent_ != nullptr) {
    parent_->controls_.push_back(this);
    if (align_ != alNone) parent_->AlignControls();
    // Under a parent that already has a peer the widgets are made at once, for the whole subtree
    // through TWinControl::Realise; otherwise they wait until the parent is realised.
    if (parent_->Peer() != nullptr) Realise();
  }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (!GuiThreadCall("TControl::SetBounds")) return;
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  // Equal bounds end here, which keeps repeated alignment from sending the peer changes that are
  // none.
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  Changed(kChangeBounds);
}

// Adds up offsets as far as the form, whose own Left and Top are left out: a button at 10, 5 in a
// panel at 20, 30 gives 30, 35.
TPoint TControl::ClientOrigin() const {
  TPoint p;
  for (const TControl* c = this; c != nullptr && c->kind_ != ControlKind::Form; c = c->parent_) {
    p.X += c->left_;
    p.Y += c->top_;
  }
  return p;
}

void TControl::SetCaption(const UnicodeString& caption) {
  if (!GuiThreadCall("TControl::SetCaption")) return;
  if (caption == caption_) return;
  caption_ = caption;
  AdjustSize();
  Changed(kChangeCaption);
}

namespace {
const TForm* g_active_form = nullptr;  // GUI thread only
}

void TControl::SetVisible(bool v) {
  if (!GuiThreadCall("TControl::SetVisible")) return;
  if (v == visible_) return;
  visible_ = v;
  if (!v && static_cast<const TControl*>(g_active_form) == this) g_active_form = nullptr;
  Changed(kChangeVisible);
  // Done after visible_ is set, since AlignControls skips hidden children and hands their space to
  // the rest.
  if (align_ != alNone && parent_ != nullptr) parent_->AlignControls();
}

bool TControl::Showing() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

void TControl::SetEnabled(bool v) {
  if (!GuiThreadCall("TControl::SetEnabled")) return;
  if (v == enabled_) return;
  enabled_ = v;
  Changed(kChangeEnabled);
}

bool TControl::EffectivelyEnabled() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_) {
    if (!c->enabled_) return false;
  }
  return true;
}

void TControl::SetColor(TColor color) {
  if (!GuiThreadCall("TControl::SetColor")) return;
  if (color == color_) return;
  color_ = color;
  Changed(kChangeColor);
}

void TControl::SetCursor(TCursor cursor) {
  if (!GuiThreadCall("TControl::SetCursor")) return;
  if (cursor == cursor_) return;
  cursor_ = cursor;
  Changed(kChangeCursor);
}

void TControl::SetAlign(TAlign align) {
  if (!GuiThreadCall("TControl::SetAlign")) return;
  if (align == align_) return;
  align_ = align;
  if (parent_ != nullptr) parent_->AlignControls();
}

void TControl::SetAlignment(TAlignment a) {
  if (!GuiThreadCall("TControl::SetAlignment")) return;
  alignment_ = a;
  Changed(kChangeStyle);
}

void TControl::SetAutoSize(bool v) {
  if (!GuiThreadCall("TControl::SetAutoSize")) return;
  autosize_ = v;
  if (v && !caption_.IsEmpty()) AdjustSize();
}

void TControl::SetTransparent(bool v) {
  if (!GuiThreadCall("TControl::SetTransparent")) return;
  transparent_ = v;
  Changed(kChangeStyle);
}

void TControl::SetWordWrap(bool v) {
  if (!GuiThreadCall("TControl::SetWordWrap")) return;
  wordwrap_ = v;
  Changed(kChangeStyle);
}

void TControl::BringToFront() {
  if (!GuiThreadCall("TControl::BringToFront")) return;
  if (parent_ != nullptr) {
    // List order is also docking order: an alTop control brought to the front takes the lowest of
    // the top strips the next time AlignControls runs.
    std::erase(parent_->controls_, this);
    parent_->controls_.push_back(this);
  }
  Changed(kChangeZOrder);
}

void TControl::Repaint() {
  if (!GuiThreadCall("TControl::Repaint")) return;
  Changed(kChangeRepaint);
}

void TControl::Click() {
  if (!GuiThreadCall("TControl::Click")) return;
  if (!EffectivelyEnabled()) return;
  if (OnClick) OnClick(this);
}

void TControl::Realise() {
  if (peer_ != nullptr) return;
  // Without a parent only a form may have a peer; with one, the parent's peer has to exist first.
  // A control that is not ready returns quietly and gets another try from TWinControl::Realise or
  // SetParent.
  if (parent_ == nullptr ? kind_ != ControlKind::Form : parent_->peer_ == nullptr) return;
  peer_ = CurrentWidgetBackend().CreatePeer(*this);
  // Brings the new peer everything that was set while Changed had nobody to tell.
  if (peer_ != nullptr) peer_->Sync(kChangeAll);
}

void TControl::Changed(unsigned what) {
  if (peer_ != nullptr) peer_->Sync(what);
}

// ------------------------------------------------------------- TWinControl
namespace {
TWinControl* g_focused = nullptr;  // GUI thread only
}

TWinControl::~TWinControl() {
  if (g_focused == this) g_focused = nullptr;
  // Owned children go while this is still whole; the rest only lose their
  // parent and their widgets, which the toolkit frees with ours.
  DestroyComponents();
  std::function<void(TWinControl*)> drop = [&drop](TWinControl* w) {
    for (TControl* c : w->controls_) {
      if (auto* cw = dynamic_cast<TWinControl*>(c)) drop(cw);
      c->peer_.reset();
    }
  };
  drop(this);
  // The children left here belong to other owners or to none. With parent_ cleared, their
  // destructors do not touch the list of a dead parent.
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) return nullptr;
  return controls_[static_cast<size_t>(index)];
}

void TWinControl::SetFocus() {
  if (!GuiThreadCall("TWinControl::SetFocus")) return;
  if (!CanFocus()) return;
  g_focused = this;
  Changed(kChangeValue);
}

bool TWinControl::Focused() const { return g_focused == this; }

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const int w = Width();
  const int h = Height();
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // The base may refuse, clamp or ignore the request, so the sizes before and after are compared.
  // A plain move leaves the children alone, as their positions are relative to this control.
  if (w != Width() || h != Height()) AlignControls();
}

void TWinControl::Realise() {
  TControl::Realise();
  if (Peer() == nullptr) return;
  // The control's own peer comes first because a child cannot get one while its parent has none.
  for (TControl* c : controls_) c->Realise();
}

// Docks in a fixed order, each control cutting its strip from r: top, bottom, left, right, and
// alClient gets the rest. In 200 by 100, an alTop of height 20 takes 0, 0, 200, 20 as left, top,
// width and height, an alLeft of width 50 then takes 0, 20, 50, 80, and alClient is left with 50,
// 20, 150, 80.
void TWinControl::AlignControls() {
  TRect r{0, 0, ClientWidth(), ClientHeight()};
  const std::vector<TControl*> kids = controls_;
  auto place = [](TControl* c, int l, int t, int w, int h) { c->SetBounds(l, t, w, h); };
  for (TControl* c : kids) {
    if (!c->visible_ || c->align_ != alTop) continue;
    place(c, r.Left, r.Top, r.Width(), c->height_);
    // Read back after placing, because a child's SetBounds may settle on another height than it
    // was asked for.
    r.Top += c->height_;
  }
  for (TControl* c : kids) {
    if (!c->visible_ || c->align_ != alBottom) continue;
    place(c, r.Left, r.Bottom - c->height_, r.Width(), c->height_);
    r.Bottom -= c->height_;
  }
  for (TControl* c : kids) {
    if (!c->visible_ || c->align_ != alLeft) continue;
    place(c, r.Left, r.Top, c->width_, r.Height());
    r.Left += c->width_;
  }
  for (TControl* c : kids) {
    if (!c->visible_ || c->align_ != alRight) continue;
    place(c, r.Right - c->width_, r.Top, c->width_, r.Height());
    r.Right -= c->width_;
  }
  for (TControl* c : kids) {
    if (!c->visible_ || c->align_ != alClient) continue;
    // Nothing is cut off here, so several alClient children share the same area. A negative
    // remainder becomes 0 in SetBounds.
    place(c, r.Left, r.Top, r.Width(), r.Height());
  }
}

// ------------------------------------------------------------------- kinds
TLabel::TLabel(TComponent* AOwner) : TLabel(AOwner, ControlKind::Label) {}

TLabel::TLabel(TComponent* AOwner, ControlKind kind) : TControl(AOwner, kind) {
  SetBounds(0, 0, 65, 17);
  SetAutoSize(true);
}

void TLabel::AdjustSize() {
  // An empty caption keeps the size the label was given.
  if (!AutoSize() || WordWrap() || Caption().IsEmpty()) return;
  // Each line measured with the label's own font; the widest gives the width.
  const std::u16string& s = Caption().s;
  int w = 0;
  int lines = 0;
  int line_h = 0;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(u'\n', start);
    if (end == std::u16string::npos) end = s.size();
    const TSize e = CurrentWidgetBackend().MeasureText(*Font(), s.data() + start, static_cast<int>(end - start));
    w = std::max(w, e.cx);
    line_h = std::max(line_h, e.cy);
    ++lines;
    // The last line counts even if empty: a caption of "ab" and a line feed is measured as two
    // lines, the second of length 0.
    if (end == s.size()) break;
    start = end + 1;
  }
  SetBounds(Left(), Top(), w, lines * line_h);
}

TLinkLabel::TLinkLabel(TComponent* AOwner) : TLabel(AOwner, ControlKind::LinkLabel) {
  Font()->SetStyle(fsUnderline);
  SetCursor(crHandPoint);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, ControlKind::Button) { SetBounds(0, 0, 75, 25); }

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner, ControlKind::BitBtn) {}

void TBitBtn::SetGlyph(const TBitmap& glyph) {
  if (!GuiThreadCall("TBitBtn::SetGlyph")) return;
  glyph_ = glyph;
  Changed(kChangeValue);
}

bool TBitBtn::MouseInClient() const {
  if (!GuiThreadCall("TBitBtn::MouseInClient")) return false;
  if (Peer() != nullptr) return Peer()->PointerInside();
  if (!model::PointerValid()) return false;
  const TPoint o = ClientOrigin();
  const TPoint p = model::Pointer();
  return TRect{o.X, o.Y, o.X + Width(), o.Y + Height()}.Contains(p.X, p.Y);
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, ControlKind::Edit) {
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
}

void TEdit::SetText(const UnicodeString& text) {
  if (!GuiThreadCall("TEdit::SetText")) return;
  // Equal text returns before OnChange, so a handler that sets the same text again does not call
  // itself without end.
  if (text == text_) return;
  text_ = text;
  Changed(kChangeValue);
  if (OnChange) OnChange(this);
}

void TEdit::SetReadOnly(bool v) {
  if (!GuiThreadCall("TEdit::SetReadOnly")) return;
  readonly_ = v;
  Changed(kChangeStyle);
}

void TEdit::SetPasswordChar(char16_t c) {
  if (!GuiThreadCall("TEdit::SetPasswordChar")) return;
  if (c == password_char_) return;
  password_char_ = c;
  Changed(kChangeStyle);
}

UnicodeString TEdit::DisplayText() const {
  if (password_char_ == 0) return text_;
  // One mask character per character, a surrogate pair counting once.
  size_t n = 0;
  for (char16_t u : text_.s) {
    // The low half of a pair is skipped: a letter followed by a surrogate pair is three units but
    // gives two mask characters.
    if (u < 0xDC00 || u > 0xDFFF) ++n;
  }
  return UnicodeString(std::u16string(n, password_char_));
}

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, ControlKind::Panel) { SetBounds(0, 0, 185, 41); }

void TPanel::SetBevelOuter(TBevelCut b) {
  if (!GuiThreadCall("TPanel::SetBevelOuter")) return;
  bevel_outer_ = b;
  Changed(kChangeStyle);
}

void TPanel::SetShowCaption(bool v) {
  if (!GuiThreadCall("TPanel::SetShowCaption")) return;
  show_caption_ = v;
  Changed(kChangeCaption);
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, ControlKind::CheckBox) { SetBounds(0, 0, 97, 17); }

void TCheckBox::SetChecked(bool v) {
  if (!GuiThreadCall("TCheckBox::SetChecked")) return;
  if (v == checked_) return;
  checked_ = v;
  Changed(kChangeValue);
}

void TCheckBox::Click() {
  if (!GuiThreadCall("TCheckBox::Click")) return;
  if (!EffectivelyEnabled()) return;
  // Toggled before the handler runs, so OnClick sees the new state. SetChecked called from code
  // does not raise OnClick.
  SetChecked(!checked_);
  if (OnClick) OnClick(this);
}

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner, ControlKind::ScrollBar) { SetBounds(0, 0, 121, 17); }

void TScrollBar::SetKind(TScrollBarKind k) {
  if (!GuiThreadCall("TScrollBar::SetKind")) return;
  kind_ = k;
  Changed(kChangeStyle);
}

void TScrollBar::SetParams(int position, int min, int max) {
  if (!GuiThreadCall("TScrollBar::SetParams")) return;
  if (max < min) {
    VLogG("TScrollBar::SetParams", SVL_ERR, Log_DefaultFlag, 0, NO_TAG, "refused: maximum %d below minimum %d", max,
          min);
    return;
  }
  // The last position at which a full page still fits: maximum 100 with page size 10 gives 91, and
  // a request for 95 ends there. If the page is larger than the range, top falls below min, and
  // the inner max keeps the bounds of clamp in order.
  const int top = max - std::max(page_size_ - 1, 0);
  position = std::clamp(position, min, std::max(min, top));
  const bool moved = position != position_;
  min_ = min;
  max_ = max;
  position_ = position;
  Changed(kChangeValue);
  if (moved && OnChange) OnChange(this);
}

void TScrollBar::SetPageSize(int v) {
  if (!GuiThreadCall("TScrollBar::SetPageSize")) return;
  page_size_ = std::max(v, 0);
  Changed(kChangeValue);
}

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner, ControlKind::ProgressBar) {
  SetBounds(0, 0, 150, 17);
}

void TProgressBar::SetMin(int v) {
  if (!GuiThreadCall("TProgressBar::SetMin")) return;
  min_ = v;
  // The upper limit is pushed along, since clamp needs min_ not above max_: SetMin(150) on 0 to
  // 100 gives 150 to 150 with position 150.
  if (max_ < min_) max_ = min_;
  position_ = std::clamp(position_, min_, max_);
  Changed(kChangeValue);
}

void TProgressBar::SetMax(int v) {
  if (!GuiThreadCall("TProgressBar::SetMax")) return;
  max_ = v;
  if (min_ > max_) min_ = max_;
  position_ = std::clamp(position_, min_, max_);
  Changed(kChangeValue);
}

void TProgressBar::SetPosition(int v) {
  if (!GuiThreadCall("TProgressBar::SetPosition")) return;
  v = std::clamp(v, min_, max_);
  if (v == position_) return;
  position_ = v;
  Changed(kChangeValue);
}

// Position 50 of 0 to 100 at width 150 fills 50 * 148 / 100 = 74 pixels. An empty range returns 0
// before the division, and the product is taken in 64 bits because it can outgrow an int.
int TProgressBar::FilledWidth() const {
  const int inner = std::max(Width() - 2, 0);
  if (max_ <= min_) return 0;
  return static_cast<int>(static_cast<int64_t>(position_ - min_) * inner / (max_ - min_));
}

TImage::TImage(TComponent* AOwner) : TControl(AOwner, ControlKind::Image) {
  SetBounds(0, 0, 105, 105);
  picture_.OnChange = [this] { Changed(kChangeValue); };
}

void TImage::SetStretch(bool v) {
  if (!GuiThreadCall("TImage::SetStretch")) return;
  stretch_ = v;
  Changed(kChangeValue);
}

void TImage::SetCenter(bool v) {
  if (!GuiThreadCall("TImage::SetCenter")) return;
  center_ = v;
  Changed(kChangeValue);
}

// ------------------------------------------------------------------ TTimer
TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  if (GuiThreadCall("TTimer::TTimer")) Restart();
}

TTimer::~TTimer() {
  // The callback holds a bare this, so the timer must not outlast the object.
  if (id_ != 0) plat::gui::KillTimer(id_);
}

void TTimer::Restart() {
  // The old timer goes first, so at most one runs per object. Each accepted setter call thus
  // starts the interval anew, and an interval of 0 means no timer.
  if (id_ != 0) plat::gui::KillTimer(id_);
  id_ = 0;
  if (enabled_ && interval_ > 0) id_ = plat::gui::SetTimer(interval_, [this](UINT_PTR) { Fire(); });
}

void TTimer::SetInterval(DWORD ms) {
  if (!GuiThreadCall("TTimer::SetInterval")) return;
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool v) {
  if (!GuiThreadCall("TTimer::SetEnabled")) return;
  enabled_ = v;
  Restart();
}

void TTimer::Fire() {
  if (!GuiThreadCall("TTimer::Fire")) return;
  if (enabled_ && OnTimer) OnTimer(this);
}

// ------------------------------------------------------ device contexts, canvas
namespace {

// Its address is the HDC that callers hold. The map keeps it by unique_ptr, so that address stays
// the same while other windows come and go.
struct DeviceContext {
  HWND window = nullptr;
  TFont font;
};

std::mutex& DcLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<HWND, std::unique_ptr<DeviceContext>>& Dcs() {
  static auto* m = new std::map<HWND, std::unique_ptr<DeviceContext>>;
  return *m;
}

// Call with DcLock held. The handle is compared and not followed, so one that matches no live
// context gives null.
DeviceContext* FindDc(HDC hdc) {
  for (auto& [w, dc] : Dcs()) {
    if (dc.get() == hdc) return dc.get();
  }
  return nullptr;
}

}  // namespace

HDC GetDeviceContext(HWND hwnd) {
  if (!plat::gui::IsWindow(hwnd)) return nullptr;
  std::lock_guard<std::mutex> g(DcLock());
  // One context per window: the first request makes it, later ones return the same handle, font
  // included, until ReleaseDeviceContext.
  auto& slot = Dcs()[hwnd];
  if (!slot) {
    slot = std::make_unique<DeviceContext>();
    slot->window = hwnd;
  }
  return slot.get();
}

void ReleaseDeviceContext(HWND hwnd) {
  std::lock_guard<std::mutex> g(DcLock());
  Dcs().erase(hwnd);
}

BOOL GetTextExtentPoint32W(HDC hdc, const char16_t* text, int c, SIZE* size) {
  if (size == nullptr || c < 0 || (text == nullptr && c > 0)) return 0;
  TFont font;
  {
    std::lock_guard<std::mutex> g(DcLock());
    DeviceContext* dc = FindDc(hdc);
    if (dc == nullptr) return 0;
    // Copied under the lock and measured after it is let go, so other threads do not wait for the
    // backend and the context may be released meanwhile.
    font = dc->font;
  }
  const TSize e = CurrentWidgetBackend().MeasureText(font, text != nullptr ? text : u"", c);
  size->cx = e.cx;
  size->cy = e.cy;
  return 1;
}

TCanvas::TCanvas() {
  font_.OnChange = [this] { SelectFont(); };
}

TCanvas::~TCanvas() = default;

void TCanvas::SetHandle(HDC hdc) {
  hdc_ = hdc;
  SelectFont();
}

void TCanvas::SelectFont() {
  if (hdc_ == nullptr) return;
  std::lock_guard<std::mutex> g(DcLock());
  if (DeviceContext* dc = FindDc(hdc_)) dc->font = font_;
}

TSize TCanvas::TextExtent(const UnicodeString& text) const {
  if (hdc_ != nullptr) {
    SIZE s{0, 0};
    if (GetTextExtentPoint32W(hdc_, text.c_str(), text.Length(), &s) != 0) return {s.cx, s.cy};
  }
  return CurrentWidgetBackend().MeasureText(font_, text.c_str(), text.Length());
}

// -------------------------------------------------------------------- TForm
namespace {
std::map<HWND, TForm*>& Forms() {
  static auto* m = new std::map<HWND, TForm*>;
  return *m;
}
}  // namespace

TForm* plat::gui::FormOfWindow(HWND hwnd) {
  auto it = Forms().find(hwnd);
  return it != Forms().end() ? it->second : nullptr;
}

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, ControlKind::Form) {
  hwnd_ = plat::gui::CreateWindow("TForm");
  Forms()[hwnd_] = this;
  TControl::SetVisible(false);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  if (g_active_form == this) g_active_form = nullptr;
  // The components go while the window still exists, the application drops its pointer to a dying
  // main form, and the window is destroyed last, after its device context.
  DestroyComponents();
  Forms().erase(hwnd_);
  if (Application != nullptr && Application->MainForm() == this) Application->SetMainForm(nullptr);
  ReleaseDeviceContext(hwnd_);
  plat::gui::DestroyWindow(hwnd_);
}

int TForm::ClientWidth() const { return std::max(Width() - kFrameX, 0); }
int TForm::ClientHeight() const { return std::max(Height() - kFrameY, 0); }

void TForm::SetClientSize(int w, int h) { SetBounds(Left(), Top(), w + kFrameX, h + kFrameY); }

// Zero means no limit. The maximum is applied after the minimum and so wins a conflict: minimum
// 300 with maximum 200 gives 200.
void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (constraints_.MinWidth > 0) AWidth = std::max(AWidth, constraints_.MinWidth);
  if (constraints_.MaxWidth > 0) AWidth = std::min(AWidth, constraints_.MaxWidth);
  if (constraints_.MinHeight > 0) AHeight = std::max(AHeight, constraints_.MinHeight);
  if (constraints_.MaxHeight > 0) AHeight = std::min(AHeight, constraints_.MaxHeight);
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TForm::SetBorderIcons(TBorderIcons b) {
  if (!GuiThreadCall("TForm::SetBorderIcons")) return;
  border_icons_ = b;
  Changed(kChangeStyle);
}

void TForm::SetConstraints(const TSizeConstraints& c) {
  if (!GuiThreadCall("TForm::SetConstraints")) return;
  constraints_ = c;
  SetBounds(Left(), Top(), Width(), Height());
  Changed(kChangeStyle);
}

void TForm::ShowForm() {
  if (!GuiThreadCall("TForm::ShowForm")) return;
  // Peers for the form and its children are made before it turns visible, and Activate comes last
  // so OnActivate finds a form already shown.
  Realise();
  SetVisible(true);
  Changed(kChangeZOrder);
  Activate();
}

bool TForm::Close() {
  if (!GuiThreadCall("TForm::Close")) return false;
  bool can_close = true;
  // OnCloseQuery can stop the closing, then OnClose can do so with caNone. Any other action ends
  // the application for the main form and hides another form; the object is not deleted here.
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  if (!can_close) return false;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return false;
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
  } else {
    Hide();
  }
  return true;
}

void TForm::Activate() {
  if (!GuiThreadCall("TForm::Activate")) return;
  // Set before the event, so Active is already true inside OnActivate.
  g_active_form = this;
  if (OnActivate) OnActivate(this);
}

bool TForm::Active() const { return g_active_form == this; }

bool TForm::RouteMessage(UINT message) {
  return plat::gui::SetMessageHandler(hwnd_, message, [this](TMessage& m) { Dispatch(&m); });
}

void TForm::Dispatch(void* Message) {
  // Nothing of the class library handles messages here: the default handler
  // leaves the message as it came.
  (void)Message;
}

// ------------------------------------------------------------- TApplication
TApplication::TApplication() : TComponent(nullptr) {
  // The first application object becomes the global one; a later one leaves it alone, and the
  // destructor clears the pointer only if it is its own.
  if (::Application == nullptr) ::Application = this;
}

TApplication::~TApplication() {
  DestroyComponents();
  if (::Application == this) ::Application = nullptr;
}

void TApplication::SetMainForm(TForm* form) {
  main_form_ = form;
  if (form != nullptr) plat::gui::SetMainWindow(form->Handle());
}

void TApplication::Run() {
  if (!GuiThreadCall("TApplication::Run")) return;
  if (main_form_ != nullptr && show_main_form_ && !terminated_.load()) main_form_->ShowForm();
  // Terminate only asks a running loop to quit, so an early Terminate leaves no
  // quit request behind for a later loop.
  running_.store(true);
  // Tested again because showing the main form can run handlers that call Terminate. With running_
  // set first, either this test sees the request or Terminate sees a running loop.
  if (!terminated_.load()) plat::gui::Run();
  running_.store(false);
}

void TApplication::Terminate() {
  // The exchange lets only the first call through, so a repeated Terminate does not send a second
  // Quit.
  if (terminated_.exchange(true)) return;
  if (running_.load()) plat::gui::Quit();
}

bool TApplication::Terminated() const { return terminated_.load(); }

void TApplication::ProcessMessages() {
  if (!GuiThreadCall("TApplication::ProcessMessages")) return;
  plat::gui::ProcessPending();
}

int TApplication::MessageBox(const char16_t* Text, const char16_t* Caption, int Flags) {
  return plat::gui::MessageBoxW(main_form_ != nullptr ? main_form_->Handle() : nullptr, Text, Caption,
                                static_cast<UINT>(Flags));
}
