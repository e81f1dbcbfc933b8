#include "DStringCP.h"

#include <algorithm>
#include <memory>

#include "DUString.h"
#include "TCodePageHelper.h"
#include "platform/codepage.h"

namespace {

// Negative ids and id 2 stand for the default code page.
void TransformIds(int& codepage) {
  if (codepage < 0 || codepage == 2) codepage = DUString::default_codepage;
}

// Id 0 (the system's ANSI page) is UTF-8 on this platform, so moving text between
// it and 65001 leaves the bytes as they are.
bool IsUtf8(int codepage) { return codepage == 65001 || (codepage == 0 && plat::AnsiCodePage() == 65001); }

}  // namespace

DStringCP& DStringCP::operator=(DStringCP&& otro) {
  DString::operator=(static_cast<const DString&>(otro));
  return *this;
}

DStringCP& DStringCP::operator=(const DStringCP& otro) {
  DString::operator=(static_cast<const DString&>(otro));
  return *this;
}

void DStringCP::SetCodepage(int codepage) { Set_codepage(codepage); }

void DStringCP::SetCodepage(int codepage, int newcodepage) {
  TransformIds(codepage);
  TransformIds(newcodepage);
  Set_codepage(codepage);
  if (codepage != newcodepage) ChangeCodepage(newcodepage);
}

int DStringCP::GetCodepage() const {
  const int cp = f_codepageC();
  return cp == 0 ? DUString::default_codepage : cp;
}

void DStringCP::ChangeCodepage(int newcodepage) {
  TransformIds(newcodepage);
  int source = GetCodepage();
  if (source == newcodepage) return;
  if (source == 1) source = 0;
  if (newcodepage == 1) newcodepage = 0;

  const int len8 = strlen();
  if (len8 == 0 || (IsUtf8(source) && IsUtf8(newcodepage))) {
    Set_codepage(newcodepage);
    return;
  }

  // No decoder gives more units than there are bytes, whatever its measure says,
  // so the buffer is sized on the byte count and the text is clipped to what the
  // writing pass produced.
  const int measured = TCodePageHelper::char8_to_UTF16(source, c_str(), len8, nullptr, 0);
  const int room = std::max(measured, len8) + 4;
  std::unique_ptr<char16_t[]> units(new char16_t[static_cast<size_t>(room)]());
  int n16 = TCodePageHelper::char8_to_UTF16(source, c_str(), len8, units.get(), room - 3);
  n16 = std::clamp(n16, 0, room - 3);
  for (int i = 0; i < n16; i++) {
    if (units[i] == 0) {
      n16 = i;
      break;
    }
  }

  if (n16 == 0) {
    Vacia();
  } else {
    const int n8 = TCodePageHelper::UTF16_to_char8(newcodepage, units.get(), n16, nullptr, 0);
    char* p = pchar(std::max(n8, 0) + 10);
    const int written = TCodePageHelper::UTF16_to_char8(newcodepage, units.get(), n16, p, std::max(n8, 0) + 1);
    if (written <= 0) p[0] = 0;
  }
  Set_codepage(newcodepage);
}

int DString::KeyFromUTFToCodepage(int key, int codepage) {
  if (codepage <= 0) codepage = 65001;
  return TCodePageHelper::KeyFromUTFToCodepage(key, codepage);
}

void DString::Lee_Ansi(const char* strAnsi) {
  DStringCP ansi;
  ansi.SetCodepage(1);
  ansi << strAnsi;
  ansi.ChangeCodepage(65001);
  operator=(static_cast<const DString&>(ansi));
}
