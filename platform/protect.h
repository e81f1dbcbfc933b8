#pragma once
// Sealing of small secrets for the current user (passwords kept in settings):
// authenticated encryption with a random per-user key kept in a 0600 key file
// beside the user's registry hives. A sealed text starts with a marker, so plain
// values written by older versions are recognised and still read.
#include <string>

namespace plat {

// The marker that starts every sealed text.
inline constexpr const char kProtectedMarker[] = "SEYVAN-PROTECTED:1:";

// True when the text carries the marker.
bool IsProtectedText(const std::string& text);
// Seals plain for the current user; false when no key can be made or read.
bool ProtectForUser(const std::string& plain, std::string* sealed);
// Opens a sealed text; false when it was not sealed with this user's key or was changed.
bool UnprotectForUser(const std::string& sealed, std::string* plain);
// Why the last sealing or opening on this thread failed for want of a key (the key
// file is refused unless it is the user's own private file); "" otherwise.
const std::string& ProtectLastError();
// Fills buf with n bytes from the kernel's random source.
bool RandomFill(void* buf, size_t n);

}  // namespace plat
