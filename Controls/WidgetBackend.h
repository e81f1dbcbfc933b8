#pragma once
// What a toolkit supplies so that the controls of Controls/Controls.h show
// on screen: a peer per control that mirrors its properties, a text measurer,
// the message box and the folder picker. Without an installed back-end the
// model one serves: no peers, a deterministic measurer, scripted dialogs.
#include <memory>
#include <string>
#include <vector>

#include "Controls/Controls.h"
#include "UnicodeString.h"

namespace plat::gui {

// Property groups a peer is told about.
enum ChangeBits : unsigned {
  kChangeBounds = 1u << 0,
  kChangeCaption = 1u << 1,
  kChangeVisible = 1u << 2,
  kChangeEnabled = 1u << 3,
  kChangeColor = 1u << 4,
  kChangeFont = 1u << 5,
  kChangeCursor = 1u << 6,
  kChangeValue = 1u << 7,  // edit text, check state, positions, pictures
  kChangeZOrder = 1u << 8,
  kChangeStyle = 1u << 9,  // alignment, password mask, read-only, kind...
  kChangeRepaint = 1u << 10,
  kChangeAll = 0xFFFFu,
};

// One control as the scene dump shows it. Coordinates are relative to the
// parent's client area; the caption is UTF-8 (a password edit shows its mask).
struct SceneItem {
  std::string name;
  std::string kind;
  std::string parent;  // empty for the form
  bool visible = false;
  bool enabled = false;
  int x = 0, y = 0, w = 0, h = 0;
  std::string caption;
  uint32_t colour = 0;       // background, RGB as 0x00BBGGRR
  uint32_t font_colour = 0;  // text
  std::string font_name;
  int font_height = 0;  // pixels
  unsigned font_style = 0;
  int value = 0;  // check state, scroll or progress position, timer interval
  bool operator==(const SceneItem&) const = default;
};
// One line per item: name kind parent visible enabled x y w h "caption" colour
// font_colour font_name font_height font_style value, separated by tabs.
std::string SceneText(const std::vector<SceneItem>& items);

class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  // The control's properties of the given groups changed; mirror them.
  virtual void Sync(unsigned what) = 0;
  // True while the pointer is over the widget.
  virtual bool PointerInside() const { return false; }
  // The widget as the toolkit holds it now.
  virtual bool ReadScene(SceneItem& item) const = 0;
};

// Button ids and flags of message boxes (Win32 numbers).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class WidgetBackend {
 public:
  virtual ~WidgetBackend() = default;
  virtual const char* Name() const = 0;
  // The peer of a control whose parent (if any) is realised; NULL: none needed.
  virtual std::unique_ptr<ControlPeer> CreatePeer(TControl& control) = 0;
  // The extent of text (UTF-16 units) drawn with the font.
  virtual TSize MeasureText(const TFont& font, const char16_t* text, int len) = 0;
  // A modal message box; the button id pressed (0 when it could not be shown).
  virtual int MessageBox(TForm* owner, const UnicodeString& text, const UnicodeString& caption, UINT flags) = 0;
  // A modal folder picker; false when cancelled or impossible. path: in, the
  // folder to start from; out, the native path chosen.
  virtual bool PickFolder(const UnicodeString& title, UnicodeString& path) = 0;
};

// Installs a toolkit back-end (NULL: the model again). Controls realised under
// one back-end keep their peers: install before the first form is made.
void SetWidgetBackend(WidgetBackend* backend);
WidgetBackend& CurrentWidgetBackend();
bool ModelBackendActive();

// The scene dump of a form: the form, then its controls depth-first in z order,
// then its timers. With a toolkit back-end each realised control is read back
// from its widget.
std::vector<SceneItem> SceneDump(TForm& form);
// The same, always from the controls' own properties.
std::vector<SceneItem> ModelSceneDump(TForm& form);

// The form behind a window handle; NULL when none.
TForm* FormOfWindow(HWND hwnd);

// The message box of the current back-end.
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);
// The folder picker of the current back-end; an empty text when cancelled.
UnicodeString PickFolderDialog(const UnicodeString& title, const UnicodeString& start);

}  // namespace plat::gui
