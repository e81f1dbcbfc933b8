#pragma once
// Where the standard folders of the user and of the program are on this machine.
// Every answer is a native Linux path without a final '/'.
#include <string>

namespace plat {

// Full file name of the running program (from /proc/self/exe).
bool ProgramFile(std::string* path);
// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share.
bool UserDataFolder(std::string* path);
// The user's documents folder: XDG_DOCUMENTS_DIR of the XDG user dirs, else $HOME/Documents.
bool DocumentsFolder(std::string* path);
// The user's desktop folder: XDG_DESKTOP_DIR of the XDG user dirs, else $HOME/Desktop.
bool DesktopFolder(std::string* path);
// The folder for installed programs ("/opt", unless a test set another one).
bool ProgramFilesFolder(std::string* path);
// For tests: the folder ProgramFilesFolder answers from now on; an empty text
// brings back "/opt". Safe from any thread.
void SetProgramFilesFolderForTests(const std::string& path);
// The process's current folder.
bool CurrentFolder(std::string* path);
// The machine's host name.
bool ComputerName(std::string* name);

}  // namespace plat
