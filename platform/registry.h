#pragma once
// A file-backed registry: one file per hive under
// $XDG_CONFIG_HOME/SeyvanDownloader/registry/ (HKEY_LOCAL_MACHINE read-only, from
// its own folder). Changes lock the folder against other processes while the hive
// is loaded, changed and saved. Key paths use '\' and, like value names, compare without ASCII
// case. Results are Win32 codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND...).
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace plat {

struct RegValue {
  DWORD type = REG_NONE;
  std::string data;  // the raw bytes as stored
};

// True when the key exists.
LONG RegKeyExists(HKEY hive, const std::string& key);
// Creates the key and its missing parents.
LONG RegCreateKey(HKEY hive, const std::string& key);
// Reads a value; ERROR_FILE_NOT_FOUND when the key or the value is missing.
LONG RegQueryValue(HKEY hive, const std::string& key, const std::string& name, RegValue* out);
// Writes a value into an existing key (ERROR_FILE_NOT_FOUND when it is missing).
LONG RegSetValue(HKEY hive, const std::string& key, const std::string& name, DWORD type, const std::string& data);
// Removes a value.
LONG RegDeleteValue(HKEY hive, const std::string& key, const std::string& name);
// The warnings of damaged records met since the last call: a line of a hive that
// cannot be read is skipped (the rest is served) and kept in the file; each is told
// once per process.
std::vector<std::string> RegTakeWarnings();
// The key path as the store reads it: '/' is a separator like '\', and empty
// components (doubled, leading or trailing separators) are dropped: "\A\\B\" -> "A\B".
std::string RegKeyPath(const std::string& key);
// Name of a predefined hive, or empty.
const char* RegHiveName(HKEY hive);

// The folder of the machine hive (tests point it at a sandbox); empty restores the default.
void SetRegistryMachineFolder(const std::string& folder);
// The folder of the user's hives (default $XDG_CONFIG_HOME/SeyvanDownloader/registry).
std::string RegistryUserFolder();
// Creates a folder and its missing parents, each new one private to the user (0700).
bool MakePrivateFolders(const std::string& folder);

}  // namespace plat
