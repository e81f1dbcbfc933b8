// The UTF-16 side of DString: construction, assignment, appending and comparison
// with UTF-16 texts and the toolkit's UnicodeString.
#include <cstring>

#include "DString.h"
#include "DUString.h"
#include "DebugHooks.h"
#include "TCodePageHelper.h"

namespace {
// Every DString text is UTF-8, whatever its header records.
constexpr int kTextCodepage = 65001;
}  // namespace

DString::DString(const char16_t* text) : DString() {
  if (text != nullptr) Lee_Unicode(text, -1);
}

DString::DString(const UnicodeString& text) : DString() { Lee_vclUnicodeString(text); }

// Converts in two passes: the first has no output and only measures, the second writes into a
// buffer of the measured size. A negative len means up to the terminator, and null or empty input
// leaves the string empty.
void DString::Lee_Unicode(const char16_t* buffer, int len) {
  if (buffer != nullptr && len < 0) len = static_cast<int>(DUString::wcslen(buffer));
  if (buffer == nullptr || len == 0) {
    Vacia();
    return;
  }
  const int needed = TCodePageHelper::UTF16_to_char8(kTextCodepage, buffer, len, nullptr, 0);
  if (needed <= 0) {
    operator=("utf16 error!");
    return;
  }
  // Guard bytes behind the output show a converter that wrote past its room.
  char* p = pchar(needed + 11);
  std::memset(p, 'A', static_cast<size_t>(needed) + 10);
  // The extra byte offered here is for the terminator that the check below expects at p[written].
  const int written = TCodePageHelper::UTF16_to_char8(kTextCodepage, buffer, len, p, needed + 1);
  if (written < 0 || written > needed || p[written] != 0 || p[written + 2] != 'A') DebugBreak_Adv(0);
}

void DString::Lee_vclUnicodeString(const UnicodeString& text) { Lee_Unicode(text.c_str(), -1); }

DString::operator UnicodeString() const {
  DUString u(c_str(), -1);
  return UnicodeString(u.unic != nullptr ? static_cast<const char16_t*>(u.unic) : u"");
}

DString& DString::operator=(const char16_t* text) {
  if (text == nullptr) return operator=(static_cast<const char*>(nullptr));
  reset();
  Lee_Unicode(text, -1);
  return *this;
}

DString& DString::operator=(const UnicodeString& text) {
  Lee_vclUnicodeString(text);
  return *this;
}

// Null needs no test here, because Lee_Unicode turns it into an empty tmp and nothing is appended.
DString& DString::operator<<(const char16_t* text) {
  DString tmp;
  tmp.Lee_Unicode(text, -1);
  return operator<<(tmp);
}

DString& DString::operator+=(const char16_t* text) {
  if (text == nullptr) return *this;
  return operator<<(text);
}

// A single unit covers characters up to U+FFFF; one beyond that is a surrogate pair and has to be
// appended as a text.
DString& DString::operator+=(char16_t c) {
  const char16_t one[2] = {c, 0};
  return operator<<(one);
}

DString& DString::operator<<(const UnicodeString& text) { return operator<<(text.c_str()); }

// Compares in UTF-8 after converting text, so null counts as an empty text.
int DString::CompareNoCase(const char16_t* text) const {
  DString tmp;
  tmp.Lee_Unicode(text, -1);
  return Strcmpi(tmp.c_str());
}
