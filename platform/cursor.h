#pragma once
// The mouse cursor of the program's windows. A toolkit back-end installs its own
// two functions; until then the model back-end only remembers the cursor last set,
// so tests without a display can see what the program asked for.
#include <cstdint>

using HCURSOR = void*;

namespace plat::gui {

// The standard cursors, by the numbers the program's design uses.
constexpr int kCursorArrow = 32512;
constexpr int kCursorWait = 32514;
constexpr int kCursorAppStarting = 32650;

struct CursorBackend {
  // A handle for a standard cursor; NULL when the toolkit has none.
  HCURSOR (*Load)(int standard_id) = nullptr;
  // Makes the cursor current and returns the one it replaced (NULL: none was set).
  HCURSOR (*Set)(HCURSOR cursor) = nullptr;
};

// Installs a toolkit's cursor functions; an empty backend brings the model back.
void SetCursorBackend(const CursorBackend& backend);

// LoadCursor with no module: the handle of a standard cursor.
HCURSOR LoadStandardCursor(int standard_id);
// SetCursor: makes the cursor current, returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);

// Model back-end only: the cursor last set (NULL at start), the standard id it
// stands for (0 for NULL) and how many times SetCursor reached the model.
HCURSOR ModelCurrentCursor();
int ModelCursorId(HCURSOR cursor);
int ModelSetCursorCount();
// Model back-end only: forgets the current cursor and the count.
void ModelResetCursor();

}  // namespace plat::gui
