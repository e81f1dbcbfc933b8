#pragma once
// The clipboard: one text and one list of copied files, shared by the whole process.
// This build keeps it in memory; nothing leaves the process through it.
#include <string>
#include <vector>

namespace plat {

// Takes the clipboard for a read or a change; false when it cannot be had.
bool ClipboardOpen();
void ClipboardClose();
// Replaces everything on the clipboard by the text.
void ClipboardSetText(const std::u16string& text);
// The text, when the clipboard holds one.
bool ClipboardGetText(std::u16string* text);
// Replaces everything on the clipboard by a list of copied files (a file manager's copy).
void ClipboardSetFiles(const std::vector<std::u16string>& paths);
// The copied files, when the clipboard holds such a list.
bool ClipboardGetFiles(std::vector<std::u16string>* paths);
// Leaves the clipboard empty.
void ClipboardEmpty();

}  // namespace plat
