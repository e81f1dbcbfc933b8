#pragma once
// The wxWidgets back-end of the control layer. Programs install it at start;
// from then on the message loop waits in wx's event loop (posts and timers go
// on working), cursors are wx cursors and every realised control has a real
// widget. Nothing of wx shows through this header.
#include <string>

#include "Controls/Controls.h"

namespace plat::gui::wx {

// Starts wxWidgets on the display and installs it as the loop, cursor and
// widget back-end. False (nothing installed) when there is no display.
// Fonts of fonts-wine ("Tahoma") join fontconfig's fonts first.
// With the environment variable SEYVAN_SCENE_DIR naming a folder, each shown
// form's scene is kept there as "<form name>.scene" while the toolkit runs:
// the widgets' and the controls' scene dumps of one moment, each control's
// place on the screen and the open message boxes with their buttons, for
// programs that drive the window from outside.
bool Install(int argc, char** argv);
// Puts the model back-ends back and ends wxWidgets. Forms must be gone.
void Uninstall();
bool Installed();

// The program's icon: every form's window shows it, those made later too.
void SetProgramIcon(const TBitmap& picture);
// The size of the icon the form's window carries (0 x 0: none).
TSize WindowIconSize(const TForm& form);

// The font file fontconfig gives for a family (its substitute when the family
// is not installed); empty when fontconfig finds nothing.
std::string ResolveFontFile(const char* family);
// The face name the toolkit draws a font with.
std::string DrawnFaceName(const TFont& font);
// Where a realised control lies on the screen (empty when not realised).
TRect ScreenRect(const TControl& control);
// True when the control's widget is mapped on the screen.
bool ShownOnScreen(const TControl& control);
// The name of the widget that has the keyboard focus now (empty: none of ours).
std::string FocusedWidgetName();
// True when the form's window is the toolkit's active (focused) window.
bool HasFocus(const TForm& form);
// Handles the toolkit's waiting events without waiting.
void Flush();
// What the window manager's close box does: asks the form's window to close.
void RequestClose(const TForm& form);
// Ends every modal dialog open now as cancelled (a dialog nobody answers);
// returns how many there were.
int CancelModalDialogs();
// How many of the toolkit's internal checks failed so far (each is logged at
// error level instead of opening the toolkit's report dialog).
int ToolkitChecksFailed();
// Top-level windows the toolkit still holds (frames and dialogs).
int TopLevelWindowCount();

}  // namespace plat::gui::wx
