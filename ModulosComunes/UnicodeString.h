#pragma once
// The toolkit's wide string: UTF-16 text handed to and from window controls and
// clipboard-like facilities. Kept to a thin wrapper so DString can convert to and
// from it without dragging a GUI toolkit into the core library.
#include <string>
#include <utility>

struct UnicodeString {
  std::u16string s;

  UnicodeString() = default;
  UnicodeString(const char16_t* text) : s(text ? text : u"") {}
  UnicodeString(std::u16string text) : s(std::move(text)) {}
  // The first len units of text (a NULL text gives the empty string).
  UnicodeString(const char16_t* text, int len)
      : s(text && len > 0 ? std::u16string(text, static_cast<size_t>(len)) : std::u16string()) {}

  const char16_t* c_str() const { return s.c_str(); }
  const char16_t* w_str() const { return s.c_str(); }
  int Length() const { return static_cast<int>(s.size()); }
  bool IsEmpty() const { return s.empty(); }

  bool operator==(const UnicodeString& other) const = default;
};
