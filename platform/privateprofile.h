#pragma once
// Private-profile files: small ini files read and written one value at a time,
// with the Win32 return and truncation rules. A relative file name lives in the
// user's configuration folder ($XDG_CONFIG_HOME/SeyvanDownloader/profiles/); other
// names go through the drive table. Sections and keys compare without ASCII case;
// values lose their surrounding blanks and one pair of matching quotes.
#include <string>

#include "platform/wintypes.h"

namespace plat {

// Copies the value (or def when missing, its trailing blanks removed) into buf and
// returns its length. A value that does not fit is cut to size - 1 characters and
// size - 1 is returned. A null section lists the section names, a null key the keys
// of the section, each NUL-terminated with a final extra NUL (cut lists return size - 2).
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* buf, DWORD size,
                               const char* file);
// Sets a value (creating section and file as needed); a null value removes the key,
// a null key the whole section. Written through a temporary file and a rename.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);
// The native path a profile name stands for.
std::string PrivateProfilePath(const char* file);

}  // namespace plat
