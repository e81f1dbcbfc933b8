// Text forms of a string's bytes: hexadecimal, percent-encoding for URLs, the
// private percent code for commas and line ends, and list building.
//
// Each encoder rebuilds the text: the converted bytes are made apart, then the
// string is emptied through the writable operator[](0) (so it ends with a buffer)
// and the result is appended.
#include <cstdint>
#include <cstring>
#include <new>

#include "DString.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

inline char* PutPercent(char* o, unsigned char c) {
  *o++ = '%';
  *o++ = kHexDigits[c >> 4];
  *o++ = kHexDigits[c & 0x0F];
  return o;
}

inline unsigned char PairValue(const char* two) {
  return static_cast<unsigned char>(HexToInt(reinterpret_cast<const unsigned char*>(two), 2));
}

void ReplaceText(DString& s, const DString& out) {
  s[0] = 0;
  s << out;
}

// Rebuilds s with every byte for which encode() holds written as '%' and two
// upper-case hex digits; the other bytes stay as they are.
template <class Pred>
void PercentEncode(DString& s, Pred encode) {
  const int len = s.strlen();
  // Three output bytes per input byte must still fit the block's int capacity.
  if (len > (INT32_MAX - 64) / 3) throw std::bad_alloc();
  const auto* t = reinterpret_cast<const unsigned char*>(s.c_str());
  DString out;
  char* o = out.pchar(3 * len);
  for (int i = 0; i < len; i++) {
    if (encode(t[i]))
      o = PutPercent(o, t[i]);
    else
      *o++ = static_cast<char>(t[i]);
  }
  *o = 0;
  ReplaceText(s, out);
}

}  // namespace

void DString::PasaHex(int len1) {
  if (len1 < 0) len1 = strlen();
  if (len1 > (INT32_MAX - 64) / 2) throw std::bad_alloc();
  // Bytes are read through the writable operator[]: the range may run past the
  // text's NUL (binary data), and those bytes are encoded too.
  if (len1 > 0) static_cast<void>((*this)[len1 - 1]);
  DString out;
  char* o = out.pchar(2 * len1);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(c_str());
  for (int i = 0; i < len1; i++) {
    o[2 * i] = kHexDigits[t[i] >> 4];
    o[2 * i + 1] = kHexDigits[t[i] & 0x0F];
  }
  o[2 * len1] = 0;
  ReplaceText(*this, out);
}

DString DString::PasaHexL(int len) const {
  DString copia;
  if (len < 0) {
    copia = *this;
  } else if (len > 0) {
    int disponibles = clentot();
    copia.memcpy(c_str(), len < disponibles ? len : disponibles);
  }
  copia.PasaHex(len);
  return copia;
}

bool DString::SacaHex(int& len2) {
  int len = strlen();
  if (len % 2 != 0) return false;
  if (!str) {
    len2 = 0;
    return true;
  }
  char* t = p();
  int n = len / 2;
  for (int i = 0; i < n; i++) t[i] = static_cast<char>(PairValue(t + 2 * i));
  t[n] = 0;
  len2 = n;
  return true;
}

void DString::URLEncode(const char* charsToEncode) {
  PercentEncode(*this, [charsToEncode](unsigned char c) {
    return c >= 0x80 || c == ' ' || (charsToEncode && std::strchr(charsToEncode, c));
  });
}

bool DString::IsUrlEncodedCharAt(int index) const {
  int len = strlen();
  if (index < 0 || index > len - 3) return false;
  return str[index] == '%' && IsHex(static_cast<unsigned char>(str[index + 1])) &&
         IsHex(static_cast<unsigned char>(str[index + 2]));
}

void DString::URLDecode() {
  const int len = strlen();
  DString out;
  char* o0 = out.pchar(len);
  char* o = o0;
  for (int i = 0; i < len; i++) {
    char c = str[i];
    if (c == '+') {
      *o++ = ' ';
    } else if (c == '%' && IsUrlEncodedCharAt(i)) {
      unsigned char b = PairValue(str + i + 1);
      if (b) *o++ = static_cast<char>(b);
      i += 2;
    } else {
      *o++ = c;
    }
  }
  *o = 0;
  ReplaceText(*this, out);
}

void DString::Codifica_String_url(bool encodeDelims, bool encodeSubDelims) {
  PercentEncode(*this, [=](unsigned char c) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '~' || c == '-' || c == '_' || c == '/';
    if (unreserved) return false;
    if (!encodeDelims && std::strchr(":?#[]@", c)) return false;
    if (!encodeSubDelims && std::strchr("!$&'()*+,;=", c)) return false;
    // UTF-8 sequences pass unencoded.
    return c < 0x80;
  });
}

void DString::CodificaComasRet() {
  PercentEncode(*this, [](unsigned char c) { return c == ',' || c == '\r' || c == '\n' || c == '%'; });
}

void DString::DescodificaComasRet() {
  if (strchr(static_cast<unsigned char>('%')) < 0) return;
  const int len = strlen();
  DString out;
  char* o0 = out.pchar(len);
  char* o = o0;
  for (int i = 0; i < len; i++) {
    char c = str[i];
    if (c != '%') {
      *o++ = c;
      continue;
    }
    if (i + 2 < len) {
      unsigned char b = PairValue(str + i + 1);
      if (b) *o++ = static_cast<char>(b);
      i += 2;
    }
  }
  *o = 0;
  ReplaceText(*this, out);
}

bool DString::Select_Body_url() {
  static const char kOpen[] = "<BODY>";
  static const char kClose[] = "</BODY>";
  int p1 = strstr(kOpen);
  if (p1 < 0) return false;
  int start = p1 + static_cast<int>(sizeof(kOpen) - 1);
  int p2 = strstrpos(kClose, start);
  if (p2 < 0) return false;
  DString body = SubString(start, p2);
  *this = body;
  Saca_Returns_AntesDespues();
  return true;
}

DString& DString::AddCommaSical(const char* laComa) {
  if ((*this)[0] != 0) *this << (laComa ? laComa : ",");
  return *this;
}

DString& DString::operator<<(const TDStringAppendObj& obj) {
  if (obj.com == 1)
    Vacia();
  else if (obj.com == 2)
    AddCommaSical(static_cast<const char*>(obj.param));
  return *this;
}
