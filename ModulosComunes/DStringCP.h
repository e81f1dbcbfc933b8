#pragma once
// A DString whose header records the code page of its bytes, and that can convert
// them to another page through UTF-16. Every other string is UTF-8 whatever its
// header says. Ids: 65001 UTF-8 (the default), 1 the system's ANSI page (used as 0
// towards the converter), 0 recorded after a conversion to 1 and read as 65001.
#include "DString.h"
#include "UnicodeString.h"

class DStringCP : public DString {
 public:
  DStringCP() = default;
  DStringCP(const char* otro) : DString(otro) {}
  DStringCP(const DString& otro) : DString(otro) {}
  DStringCP(const DStringCP& otro) : DString(otro) {}
  DStringCP(const UnicodeString& otro) : DString(otro) {}
  ~DStringCP() = default;

  using DString::operator=;
  // The text only: this string keeps its own recorded code page.
  DStringCP& operator=(DStringCP&& otro);
  DStringCP& operator=(const DStringCP& otro);

  // Records the id without converting the bytes.
  void SetCodepage(int codepage);
  // Records codepage, then converts to newcodepage when the two differ.
  void SetCodepage(int codepage, int newcodepage);
  int GetCodepage() const;
  void ChangeCodepage(int newcodepage);
};
