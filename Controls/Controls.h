#pragma once
// The window's controls, in the shape the wizard's code expects of a VCL-like
// class library: components with a name and an owner, controls with a parent,
// bounds, caption, font, colours, visibility and events; the form, the
// application object, a canvas and a timer.
//
// The controls themselves hold every property: they are the model. A toolkit
// back-end (Controls/WidgetBackend.h) mirrors them into real widgets through
// one peer per control; without one, the controls live in memory only and the
// model helpers (Controls/ModelGui.h) drive them.
//
// Only the GUI thread touches controls: a call from another thread is refused
// and logged (workers reach the window through posted calls).
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DString.h"
#include "PostExecuteG.h"
#include "UnicodeString.h"
#include "platform/cursor.h"
#include "platform/messageloop.h"
#include "platform/wintypes.h"

class TComponent;
class TControl;
class TWinControl;
class TForm;

// Every object of the class library; posted calls carry it as their argument.
class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

// --- small value types ---------------------------------------------------------
struct TPoint {
  int X = 0;
  int Y = 0;
};
struct TSize {
  int cx = 0;
  int cy = 0;
};
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

// Colours: 0x00BBGGRR, or a system colour (clSystemColor plus a Windows index).
using TColor = int32_t;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;
constexpr TColor clNone = 0x1FFFFFFF;
// The RGB value of a colour; system colours resolve to the desktop's colour.
uint32_t ColorToRGB(TColor color);

// Cursors, by the class library's numbers.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crIBeam = -4;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHandPoint = -21;

using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;
using TFontCharset = uint8_t;
constexpr TFontCharset DEFAULT_CHARSET = 1;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TScrollBarKind { sbHorizontal, sbVertical };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poScreenCenter, poMainFormCenter };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using TAnchors = unsigned;
constexpr TAnchors akLeft = 1;
constexpr TAnchors akTop = 2;
constexpr TAnchors akRight = 4;
constexpr TAnchors akBottom = 8;
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1;
constexpr TBorderIcons biMinimize = 2;
constexpr TBorderIcons biMaximize = 4;
constexpr TBorderIcons biHelp = 8;

// Event handlers. A TNotifyEvent (an object's method) converts to a handler.
using TNotifyHandler = std::function<void(TObject* Sender)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
TNotifyHandler ToHandler(const TNotifyEvent& event);

namespace plat::gui {
class ControlPeer;
// The kinds of controls, as the scene dump names them.
enum class ControlKind { Form, Label, LinkLabel, Button, BitBtn, Edit, Panel, CheckBox, ScrollBar, ProgressBar, Image };
const char* KindName(ControlKind kind);
// True on the GUI thread. Otherwise logs that `what` was refused and returns false.
bool GuiThreadCall(const char* what);
// UTF-8 text (invalid bytes become U+FFFD) to UTF-16 and back (lone surrogates
// become U+FFFD).
UnicodeString Utf8ToUnicode(const char* text);
std::string UnicodeToUtf8(const UnicodeString& text);
}  // namespace plat::gui

// --- fonts ---------------------------------------------------------------------
// Height is in pixels: negative for the character height, positive for the cell
// height, as the class library stores it; Size is in points at 96 pixels per inch.
class TFont {
 public:
  TFont();
  TFont(const TFont& other);
  TFont& operator=(const TFont& other);
  virtual ~TFont() = default;

  void Assign(const TFont& other) { *this = other; }
  const char* Name() const { return name_.c_str(); }
  void SetName(const char* name);
  int Height() const { return height_; }
  void SetHeight(int height);
  int Size() const;
  void SetSize(int points);
  // The pixel height drawn (the magnitude of Height).
  int PixelHeight() const { return height_ < 0 ? -height_ : height_; }
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset charset);
  bool operator==(const TFont& o) const {
    return name_ == o.name_ && height_ == o.height_ && style_ == o.style_ && color_ == o.color_ &&
           charset_ == o.charset_;
  }
  // Called after each change (the owning control or canvas listens).
  std::function<void()> OnChange;

 private:
  void Changed();
  std::string name_ = "Tahoma";
  int height_ = -11;
  TFontStyles style_ = 0;
  TColor color_ = clWindowText;
  TFontCharset charset_ = DEFAULT_CHARSET;
};

// --- pictures -----------------------------------------------------------------
// A 32-bit picture (blue, green, red, alpha per pixel, rows from the top).
class TBitmap {
 public:
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  void SetSize(int width, int height);
  // Pixel colour as 0x00BBGGRR; outside the picture: clNone.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  const std::vector<uint32_t>& Pixels() const { return pixels_; }  // 0xAARRGGBB
  // Reads a BMP file (1, 4, 8, 24 or 32 bits, uncompressed, either row order).
  // False, with the reason in *error, for a missing, cut, foreign or oversized
  // file; the picture is then left as it was.
  bool LoadFromFile(const char* path, DString* error = nullptr);
  // Writes a 24-bit BMP file.
  bool SaveToFile(const char* path) const;
  void Clear();

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

// The largest picture a file may hold (pixels per side).
constexpr int kMaxPictureSide = 8192;

class TPicture {
 public:
  TBitmap& Bitmap() { return bitmap_; }
  const TBitmap& Bitmap() const { return bitmap_; }
  int Width() const { return bitmap_.Width(); }
  int Height() const { return bitmap_.Height(); }
  bool LoadFromFile(const char* path, DString* error = nullptr);
  void Assign(const TBitmap& bitmap);
  std::function<void()> OnChange;

 private:
  TBitmap bitmap_;
};

// --- components --------------------------------------------------------------
class TComponent : public TObject {
 public:
  // The owner deletes its components when it is deleted.
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  const char* Name() const { return name_.c_str(); }
  void SetName(const char* name);
  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  // Deletes every owned component (last first).
  void DestroyComponents();
  intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t tag) { tag_ = tag; }
  // The owned component of that name, searched depth-first; NULL when none.
  TComponent* FindComponent(const char* name) const;

 private:
  void RemoveComponent(TComponent* c);
  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  intptr_t tag_ = 0;
};

// --- controls -------------------------------------------------------------------
class TControl : public TComponent {
 public:
  ~TControl() override;

  plat::gui::ControlKind Kind() const { return kind_; }
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  // Top-left corner in the coordinates of the form's client area.
  TPoint ClientOrigin() const;

  const UnicodeString& Caption() const { return caption_; }
  void SetCaption(const UnicodeString& caption);
  // UTF-8 text; invalid bytes show as replacement characters.
  void SetCaption(const char* utf8) { SetCaption(plat::gui::Utf8ToUnicode(utf8)); }
  // The system's string (UTF-8); a template so that literals stay unambiguous.
  template <class S>
  requires std::same_as<S, DString>
  void SetCaption(const S& utf8) { SetCaption(utf8.c_str()); }
  std::string CaptionUtf8() const { return plat::gui::UnicodeToUtf8(caption_); }

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent visible.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  // Enabled and every parent enabled.
  bool EffectivelyEnabled() const;

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  void SetFont(const TFont& font) { font_ = font; }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a) { anchors_ = a; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool AutoSize() const { return autosize_; }
  void SetAutoSize(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  bool WordWrap() const { return wordwrap_; }
  void SetWordWrap(bool v);

  // Moves the control above its siblings; a form comes to the front of the screen.
  void BringToFront();
  // Redraws at once.
  void Repaint();
  void Refresh() { Repaint(); }
  void Invalidate() { Repaint(); }

  TNotifyHandler OnClick;
  // Runs OnClick when the control is enabled (what a click on screen does).
  virtual void Click();

  // The toolkit's mirror of this control (NULL in the model).
  plat::gui::ControlPeer* Peer() const { return peer_.get(); }
  // Back-ends: creates the peers of this control and of its children.
  virtual void Realise();
  // Back-ends: a property group changed (plat::gui::kChange* bits).
  void Changed(unsigned what);

 protected:
  TControl(TComponent* AOwner, plat::gui::ControlKind kind);
  // Labels with AutoSize follow their caption's measure.
  virtual void AdjustSize() {}

 private:
  friend class TWinControl;
  plat::gui::ControlKind kind_;
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  UnicodeString caption_;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  TFont font_;
  TCursor cursor_ = crDefault;
  TAlign align_ = alNone;
  TAnchors anchors_ = akLeft | akTop;
  TAlignment alignment_ = taLeftJustify;
  bool autosize_ = false;
  bool transparent_ = false;
  bool wordwrap_ = false;
  std::unique_ptr<plat::gui::ControlPeer> peer_;
};

class TWinControl : public TControl {
 public:
  ~TWinControl() override;
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const;
  // Client area size (the control's size but for a form's frame).
  virtual int ClientWidth() const { return Width(); }
  virtual int ClientHeight() const { return Height(); }
  bool CanFocus() const { return Showing() && EffectivelyEnabled(); }
  void SetFocus();
  bool Focused() const;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Realise() override;
  // Places the aligned children (top, bottom, left, right, then client).
  void AlignControls();

 protected:
  TWinControl(TComponent* AOwner, plat::gui::ControlKind kind) : TControl(AOwner, kind) {}

 private:
  friend class TControl;
  std::vector<TControl*> controls_;  // z order: last is on top
};

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);

 protected:
  TLabel(TComponent* AOwner, plat::gui::ControlKind kind);
  void AdjustSize() override;
};

// A label that looks and acts like a link: underlined, hand cursor.
class TLinkLabel : public TLabel {
 public:
  explicit TLinkLabel(TComponent* AOwner);
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);

 protected:
  TButton(TComponent* AOwner, plat::gui::ControlKind kind) : TWinControl(AOwner, kind) {}
};

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* AOwner);
  TBitmap& Glyph() { return glyph_; }
  const TBitmap& Glyph() const { return glyph_; }
  void SetGlyph(const TBitmap& glyph);
  // True while the pointer is over the button (a key press is no click).
  bool MouseInClient() const;

 private:
  TBitmap glyph_;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);
  const UnicodeString& Text() const { return text_; }
  // A change of text runs OnChange, whoever makes it.
  void SetText(const UnicodeString& text);
  void SetText(const char* utf8) { SetText(plat::gui::Utf8ToUnicode(utf8)); }
  template <class S>
  requires std::same_as<S, DString>
  void SetText(const S& utf8) { SetText(utf8.c_str()); }
  std::string TextUtf8() const { return plat::gui::UnicodeToUtf8(text_); }
  bool ReadOnly() const { return readonly_; }
  void SetReadOnly(bool v);
  // Non-zero: the edit shows this character for each of its characters.
  char16_t PasswordChar() const { return password_char_; }
  void SetPasswordChar(char16_t c);
  // What the screen shows: the text, or the mask for a password edit.
  UnicodeString DisplayText() const;
  int MaxLength() const { return max_length_; }
  void SetMaxLength(int n) { max_length_ = n; }
  TNotifyHandler OnChange;

 private:
  UnicodeString text_;
  bool readonly_ = false;
  char16_t password_char_ = 0;
  int max_length_ = 0;
};

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* AOwner);
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut b);
  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut b) { bevel_inner_ = b; }
  bool ShowCaption() const { return show_caption_; }
  void SetShowCaption(bool v);
  bool ParentBackground() const { return parent_background_; }
  void SetParentBackground(bool v) { parent_background_ = v; }

 private:
  TBevelCut bevel_outer_ = bvRaised;
  TBevelCut bevel_inner_ = bvNone;
  bool show_caption_ = true;
  bool parent_background_ = true;
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const { return checked_; }
  // Setting the state from code runs no handler; a click toggles it and runs OnClick.
  void SetChecked(bool v);
  void Click() override;

 private:
  bool checked_ = false;
};

class TScrollBar : public TWinControl {
 public:
  explicit TScrollBar(TComponent* AOwner);
  TScrollBarKind ScrollKind() const { return kind_; }
  void SetKind(TScrollBarKind k);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  int PageSize() const { return page_size_; }
  int LargeChange() const { return large_change_; }
  int SmallChange() const { return small_change_; }
  void SetMin(int v) { SetParams(position_, v, max_); }
  void SetMax(int v) { SetParams(position_, min_, v); }
  // Clamped to [Min, Max - max(PageSize - 1, 0)]; a new position runs OnChange.
  void SetPosition(int v) { SetParams(v, min_, max_); }
  void SetParams(int position, int min, int max);
  void SetPageSize(int v);
  void SetLargeChange(int v) { large_change_ = v; }
  void SetSmallChange(int v) { small_change_ = v; }
  TNotifyHandler OnChange;

 private:
  TScrollBarKind kind_ = sbHorizontal;
  int min_ = 0, max_ = 100, position_ = 0, page_size_ = 0, large_change_ = 1, small_change_ = 1;
};

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMin(int v);
  void SetMax(int v);
  // Clamped to [Min, Max].
  void SetPosition(int v);
  bool Smooth() const { return smooth_; }
  void SetSmooth(bool v) { smooth_ = v; }
  // The filled part's width in pixels, inside a one-pixel border.
  int FilledWidth() const;
  // The colours we draw it with.
  static constexpr TColor kFillColor = 0x24B4A1;
  static constexpr TColor kTroughColor = 0xE6E6E6;
  static constexpr TColor kBorderColor = 0xBCBCBC;

 private:
  int min_ = 0, max_ = 100, position_ = 0;
  bool smooth_ = false;
};

class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);
  TPicture* Picture() { return &picture_; }
  const TPicture* Picture() const { return &picture_; }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);

 private:
  TPicture picture_;
  bool stretch_ = false;
  bool center_ = false;
};

// A periodic call on the GUI thread, served by the message loop.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  DWORD Interval() const { return interval_; }
  void SetInterval(DWORD ms);
  bool Enabled() const { return enabled_; }
  // The loop's timer behind it while enabled (0 when stopped); it changes with
  // every start or new interval.
  UINT_PTR LoopTimer() const { return id_; }
  void SetEnabled(bool v);
  TNotifyHandler OnTimer;
  // Runs OnTimer once now (what the loop does when the period has passed).
  void Fire();

 private:
  void Restart();
  DWORD interval_ = 1000;
  bool enabled_ = true;
  UINT_PTR id_ = 0;
};

// --- device contexts and canvas ----------------------------------------------------
using HDC = void*;
struct SIZE {
  LONG cx;
  LONG cy;
};
// The device context of a window (one per window, freed with it); NULL for an
// unknown window.
HDC GetDeviceContext(HWND hwnd);
// Frees the window's device context.
void ReleaseDeviceContext(HWND hwnd);
// The extent of the first c units of text drawn with the font selected into hdc.
BOOL GetTextExtentPoint32W(HDC hdc, const char16_t* text, int c, SIZE* size);

class TCanvas : public TObject {
 public:
  TCanvas();
  ~TCanvas() override;
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  HDC Handle() const { return hdc_; }
  // Takes the device context and selects the canvas font into it.
  void SetHandle(HDC hdc);
  TSize TextExtent(const UnicodeString& text) const;
  int TextWidth(const UnicodeString& text) const { return TextExtent(text).cx; }
  int TextHeight(const UnicodeString& text) const { return TextExtent(text).cy; }

 private:
  void SelectFont();
  TFont font_;
  HDC hdc_ = nullptr;
};

// --- the form ----------------------------------------------------------------------
struct TSizeConstraints {
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // The window the message loop knows this form by.
  HWND Handle() const { return hwnd_; }
  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetClientSize(int w, int h);
  // The frame around the client area: 4 pixels on each side, 23 for the title.
  static constexpr int kFrameX = 8;
  static constexpr int kFrameY = 27;
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetBorderIcons(TBorderIcons b);
  TSizeConstraints Constraints() const { return constraints_; }
  void SetConstraints(const TSizeConstraints& c);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool v) { key_preview_ = v; }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // Shows the window (realising it in the toolkit) and activates it.
  void ShowForm();
  // Asks OnCloseQuery, then runs OnClose and hides the window. False when refused.
  bool Close();
  // Makes the form the application's active form and runs OnActivate. The
  // toolkit calls it when the window gets the focus while another form (or
  // none) was the active one: focus coming back from a message box or from
  // another program activates nothing.
  void Activate();
  // True from the form's activation until another form is activated or this
  // one is hidden or deleted.
  bool Active() const;
  // Message dispatch of the form's window; Message is a TMessage. The default
  // leaves the message unhandled.
  virtual void Dispatch(void* Message);
  // Messages of this number posted to the form's window go to Dispatch.
  bool RouteMessage(UINT message);

  TNotifyHandler OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 private:
  HWND hwnd_ = nullptr;
  TBorderIcons border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TSizeConstraints constraints_;
  TPosition position_ = poDesigned;
  bool key_preview_ = false;
};

// --- the application -------------------------------------------------------------------
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;
  void Initialize() {}
  const UnicodeString& Title() const { return title_; }
  void SetTitle(const UnicodeString& title) { title_ = title; }
  bool ShowMainForm() const { return show_main_form_; }
  void SetShowMainForm(bool v) { show_main_form_ = v; }
  bool MainFormOnTaskBar() const { return main_form_on_taskbar_; }
  void SetMainFormOnTaskBar(bool v) { main_form_on_taskbar_ = v; }
  TForm* MainForm() const { return main_form_; }
  // The first form made main becomes the main window of the message loop.
  void SetMainForm(TForm* form);
  // Shows the main form (when ShowMainForm) and runs the message loop until Terminate.
  void Run();
  // Ends Run; any thread.
  void Terminate();
  bool Terminated() const;
  // Dispatches what is waiting, without waiting.
  void ProcessMessages();
  // A message box owned by the main form; returns the button pressed.
  int MessageBox(const char16_t* Text, const char16_t* Caption, int Flags);

  // The one application: the first one made, until it goes. Reached as
  // "Application".
  static inline TApplication* the_application = nullptr;

 private:
  UnicodeString title_;
  bool show_main_form_ = true;
  bool main_form_on_taskbar_ = true;
  TForm* main_form_ = nullptr;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
};

// The one application object (NULL until made); a reference to
// TApplication::the_application.
extern TApplication*& Application;
