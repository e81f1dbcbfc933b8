#pragma once
// The model back-end's handles for tests: find controls by name and act on them
// as a user would (a hidden or disabled control ignores the action, as on
// screen), answer dialogs from a script, and measure text deterministically.
#include <functional>
#include <string>
#include <vector>

#include "Controls/Controls.h"
#include "UnicodeString.h"

namespace plat::gui::model {

// The measurer: every UTF-16 unit advances this many pixels; a line is this high.
constexpr int kAdvance = 7;
constexpr int kLineHeight = 13;

// The control of that name in the form (the form itself for its own name).
TControl* Find(TForm& form, const char* name);
// The timer of that name among the form's components.
TTimer* FindTimer(TForm& form, const char* name);

// A mouse click: the pointer moves onto the control, then the control's click
// runs (a check box toggles first). False when the control is unknown, not
// showing or disabled: nothing happens then.
bool Click(TForm& form, const char* name);
// A key press on a focused button: like Click, but the pointer stays where it is.
bool PressKey(TForm& form, const char* name);
// Ticks or unticks a check box by clicking it when its state differs.
bool Tick(TForm& form, const char* name, bool checked);
// Types into an edit (replacing its text). Refused also for a read-only edit.
bool Type(TForm& form, const char* name, const char* utf8);
// Drags a scroll bar to the position (clamped as on screen).
bool Scroll(TForm& form, const char* name, int position);
// Runs a timer's handler once (refused when the timer is disabled).
bool FireTimer(TForm& form, const char* name);
// Moves the model's pointer (form client coordinates); it starts outside every form.
void MovePointer(int x, int y);
void PointerAway();
TPoint Pointer();
bool PointerValid();

// --- scripted dialogs ------------------------------------------------------------
struct DialogRecord {
  std::string kind;  // "message" or "folder"
  std::string text;
  std::string caption;
  UINT flags = 0;
};
// The next message box returns button.
void ScriptMessageBox(int button);
// The next folder picker returns path (NULL or "": cancelled).
void ScriptFolder(const char* path);
// Dialogs shown so far, oldest first.
std::vector<DialogRecord> Dialogs();
// Forgets the script, the record and the pointer.
void Reset();
// Called with a description when a dialog comes without a scripted answer (the
// dialog then returns 0 / cancelled). Tests install a failing handler.
void SetUnscriptedHandler(std::function<void(const std::string&)> handler);
// Scripted answers not yet used.
int PendingScript();

}  // namespace plat::gui::model
