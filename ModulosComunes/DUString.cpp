/*
 * Holds a UTF-16 text in a heap buffer, edits it in place and converts it from and to UTF-8. unic
 * owns the array and lenbuffer is its size in units; the length is not stored but found by
 * scanning for the terminator, so an edit only has to keep that zero in place. Appending goes
 * through Incre_A, which may replace the buffer, and insertion and replacement are built from
 * cutting and appending. Pointers into the buffer therefore do not survive growth. The reversing
 * methods reorder right-to-left text within the existing buffer, and the cursor methods keep
 * surrogate pairs together.
 */
#include "DUString.h"

#include <algorithm>
#include <cstring>

#include "DString.h"
#include "DebugHooks.h"
#include "TCodePageHelper.h"

int32_t DUString::default_codepage = 65001;

namespace {
// Covers the Hebrew and Arabic blocks and their presentation forms. Spaces, digits and punctuation
// do not count, so ReverseFrase treats them like left-to-right text.
bool IsRightToLeft(char16_t u) {
  return (u >= 0x0590 && u <= 0x06FF) || (u >= 0xFB10 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFE);
}
bool IsHebrew(char16_t u) { return u >= 0x0590 && u <= 0x05FF; }
}  // namespace

DUString::DUString(const char* str, int len) {
  if (str != nullptr) Set(str, len);
}

DUString::DUString(int len2) {
  if (len2 < 1) return;
  Allocate(len2 + 10);
}

DUString::DUString(const DUString& otro) { CopyFrom(otro.unic); }

DUString::DUString(const char16_t* otro) { CopyFrom(otro); }

DUString::~DUString() { Vacia(); }

// Does not free an earlier buffer, so call it only while unic owns nothing. The trailing
// parentheses zero the array, which makes it a valid empty text at once.
void DUString::Allocate(int units) {
  unic = new char16_t[static_cast<size_t>(units)]();
  lenbuffer = units;
}

void DUString::CopyFrom(const char16_t* src) {
  const int n = src ? static_cast<int>(wcslen(src)) : 0;
  if (n == 0) return;
  Allocate(n + 10);
  std::memcpy(unic, src, static_cast<size_t>(n) * sizeof(char16_t));
  unic[n] = 0;
}

DUString& DUString::operator=(const char* str) {
  if (str == nullptr)
    Vacia();
  else
    Set(str, -1);
  return *this;
}

DUString& DUString::operator=(const DUString& otro) {
  if (&otro != this) Set(otro.unic);
  return *this;
}

DUString& DUString::operator=(std::nullptr_t) {
  Vacia();
  return *this;
}

void DUString::Vacia() {
  delete[] unic;
  unic = nullptr;
  lenbuffer = 0;
}

void DUString::Set(const char* str8, int _len8) {
  Vacia();
  if (str8 == nullptr) str8 = "";
  const int len1 = static_cast<int>(std::strlen(str8));
  // UTF-8 never decodes to more units than it has bytes (two bytes make one unit, four make a
  // pair), so the byte count is room enough. _len8 can only enlarge the buffer; decoding still
  // covers the text up to its terminator.
  const int cap = (_len8 > 0 ? std::max(len1, _len8) : len1) + 20;
  Allocate(cap);
  // The plain decoder: no Arabic shaping for texts handed to wide calls.
  const int n = TCodePageHelper::TCodePageHelper65001::char8_to_UTF16(str8, len1, unic, cap);
  if (n == 0) unic[0] = 0;
}

void DUString::Set(const char16_t* str0) {
  if (str0 == unic && unic != nullptr) return;
  // str0 may point into this string's own buffer, so it is copied before Vacia frees that. The
  // copy's buffer is then taken over, and clearing its fields stops its destructor from freeing
  // it.
  DUString copy(str0);
  Vacia();
  unic = copy.unic;
  lenbuffer = copy.lenbuffer;
  copy.unic = nullptr;
  copy.lenbuffer = 0;
}

// Returning only when new_len is strictly smaller makes index new_len valid afterwards: with 15
// units, a request for 15 gives a buffer of 1015. The spare 1000 units save reallocations when
// texts grow bit by bit.
void DUString::Incre_A(int new_len) {
  if (new_len < lenbuffer) return;
  const int len = strlen();
  if (unic != nullptr && len >= lenbuffer) DebugBreak_Adv(0);
  char16_t* nu = new char16_t[static_cast<size_t>(new_len) + 1000]();
  if (unic != nullptr) std::memcpy(nu, unic, static_cast<size_t>(std::min(len, new_len)) * sizeof(char16_t));
  delete[] unic;
  unic = nu;
  lenbuffer = new_len + 1000;
}

int DUString::strlen() const {
  if (unic == nullptr) return 0;
  int n = 0;
  while (n < lenbuffer && unic[n] != 0) n++;
  return n;
}

size_t DUString::wcslen(const char16_t* ws) {
  if (ws == nullptr) return 0;
  size_t n = 0;
  while (ws[n] != 0) n++;
  return n;
}

DUString& DUString::operator<<(const char16_t* ustr) {
  if (ustr == nullptr) return *this;
  const int n = static_cast<int>(wcslen(ustr));
  const int len = strlen();
  // The source may lie inside this string's own buffer.
  DUString copy(ustr);
  Incre_A(len + n + 10);
  if (n > 0) std::memcpy(unic + len, copy.unic, static_cast<size_t>(n) * sizeof(char16_t));
  unic[len + n] = 0;
  return *this;
}

DUString& DUString::operator<<(const DUString& otro) { return operator<<(otro.unic); }

// A zero would only be another terminator, so it is ignored.
DUString& DUString::operator<<(char16_t wchar) {
  if (wchar == 0) return *this;
  const int len = strlen();
  Incre_A(len + 2);
  unic[len] = wchar;
  unic[len + 1] = 0;
  return *this;
}

DUString& DUString::operator<<(int value) {
  DString d;
  d << value;
  return operator<<(d);
}

DUString& DUString::operator<<(const DString& str8) {
  DUString u(str8.c_str(), -1);
  return operator<<(u.unic);
}

DUString DUString::operator+(const DUString& otro) const {
  DUString r(*this);
  r << otro;
  return r;
}

// Saves the tail, cuts the text at pos and appends both parts: "abef" with "cd" at 2 goes from
// "ab" to "abcd" to "abcdef". str2 is copied before the cut because it may point into this text.
void DUString::Inserta(const char16_t* str2, int pos) {
  const int len = strlen();
  if (str2 == nullptr || pos < 0 || pos > len) return;
  DUString tail(SubString(pos, len));
  DUString ins(str2);
  if (unic != nullptr) unic[pos] = 0;
  *this << ins.unic << tail.unic;
}

void DUString::insertAt(int pos, char16_t c) {
  const char16_t one[2] = {c, 0};
  Inserta(one, pos);
}

void DUString::Elimina(int startIndex, int lenDel) {
  const int len = strlen();
  if (lenDel <= 0 || startIndex < 0 || startIndex >= len) return;
  if (startIndex + lenDel >= len) {
    unic[startIndex] = 0;
    return;
  }
  // The + 1 moves the terminator too. Deleting 2 units at 1 from "abcdef" shifts four units, "def"
  // and the zero, and leaves "adef".
  std::memmove(unic + startIndex, unic + startIndex + lenDel,
               static_cast<size_t>(len - startIndex - lenDel + 1) * sizeof(char16_t));
}

DUString DUString::SubString(int pos1, int pos2) const {
  DUString r;
  const int len = strlen();
  if (pos1 < 0 || pos1 >= len) return r;
  if (pos2 > len) pos2 = len;
  if (pos2 <= pos1) return r;
  r.Allocate(pos2 - pos1 + 10);
  std::memcpy(r.unic, unic + pos1, static_cast<size_t>(pos2 - pos1) * sizeof(char16_t));
  r.unic[pos2 - pos1] = 0;
  return r;
}

char16_t DUString::operator[](int n) const {
  if (n < 0 || n >= lenbuffer) throw "Error DUString";
  return unic[n];
}

// Unlike the const version, this one grows the buffer for an index beyond it. The reference
// returned is valid only until the next call that replaces the buffer.
char16_t& DUString::operator[](int n) {
  if (n < 0) throw "Error DUString";
  if (unic == nullptr || n + 1 > lenbuffer) Incre_A(n + 1);
  return unic[n];
}

char16_t DUString::Ultimo_Caracter() const {
  const int len = strlen();
  return len > 0 ? unic[len - 1] : char16_t{0};
}

DUString::operator DString() const {
  DString d;
  d.Lee_Unicode(unic, -1);
  return d;
}

int DUString::SizeBytes() const { return 2 * strlen() + 2; }

// str16 must have room for SizeBytes() bytes, terminator included.
void DUString::to_UTF16(unsigned short* str16) const {
  if (str16 == nullptr) return;
  const int len = strlen();
  for (int i = 0; i < len; i++) str16[i] = unic[i];
  str16[len] = 0;
}

// The unit behind the terminator may still hold old text, as Elimina only moves the end, so both
// zeros are written out.
void DUString::DoubleNullEnd() {
  const int len = strlen();
  if (unic == nullptr || lenbuffer < len + 3) Incre_A(len + 2);
  unic[len] = 0;
  unic[len + 1] = 0;
}

int DUString::IndexOf(char16_t c, int startPosition) const { return strchr(startPosition, c); }

int DUString::strchr(int pos, char16_t carac) const {
  const int len = strlen();
  if (pos < 0) pos = 0;
  for (int i = pos; i < len; i++)
    if (unic[i] == carac) return i;
  return -1;
}

int DUString::strchr_inv(int pos, char16_t carac) const {
  const int len = strlen();
  if (unic == nullptr) return -1;
  for (int i = std::min(pos, len - 1); i >= 0; i--)
    if (unic[i] == carac) return i;
  return -1;
}

int DUString::strchrs_inv(int pos0, const char16_t* caracs) const {
  if (caracs == nullptr) return -1;
  int best = -1;
  for (int k = 0; caracs[k] != 0; k++) best = std::max(best, strchr_inv(pos0, caracs[k]));
  return best;
}

int DUString::strstrpos(const char16_t* s2, int p1, bool whole_words, bool ignoracaps, bool ignoraaccents) const {
  if (whole_words || ignoracaps || ignoraaccents) DebugBreak_Adv(0);
  if (unic == nullptr || s2 == nullptr) return -1;
  const int len = strlen();
  const int l2 = static_cast<int>(wcslen(s2));
  if (p1 < 0) p1 = 0;
  for (int i = p1; i + l2 <= len; i++)
    if (std::memcmp(unic + i, s2, static_cast<size_t>(l2) * sizeof(char16_t)) == 0) return i;
  return -1;
}

int DUString::Sustituye(const char16_t* buscar, const char16_t* sust, bool whole_words) {
  if (buscar == nullptr || buscar[0] == 0) return 0;
  if (sust == nullptr) sust = u"";
  const DUString b(buscar), s(sust);
  if (b == s) return 0;
  const int lb = b.strlen();
  const int ls = s.strlen();
  int count = 0;
  int pos = strstrpos(b.unic, 0, whole_words);
  while (pos >= 0) {
    Elimina(pos, lb);
    if (ls > 0) Inserta(s.unic, pos);
    count++;
    // Resuming behind the inserted text keeps a replacement that contains buscar from being
    // matched again without end. Turning "-" into "--" in "a-b-c" replaces at 1, resumes at 3,
    // finds 4 and returns 2.
    pos = strstrpos(b.unic, pos + ls, whole_words);
  }
  return count;
}

int DUString::strcmp(const DUString& otro) const {
  if (unic == nullptr && otro.unic == nullptr) return 1;
  const char16_t* a = unic ? unic : u"";
  const char16_t* b = otro.unic ? otro.unic : u"";
  while (*a != 0 && *a == *b) {
    a++;
    b++;
  }
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

void DUString::A_Mayusculas() { TCodePageHelper::TCodePageHelperUnicode::ToUpper(*this); }

void DUString::Reverse(int posi, int posf) {
  const int len = strlen();
  if (len == 0) return;
  if (posf < 0 || posf > len - 1) posf = len - 1;
  if (posi < 0) posi = 0;
  if (posi < posf) std::reverse(unic + posi, unic + posf + 1);
}

void DUString::ReverseFrase() { ReverseFrase(0, -1); }

// Reverses the whole range, then turns the runs that are not right-to-left back. Two Hebrew
// letters followed by 12 first become 21 and the letters in opposite order; the run 21 is then
// restored to 12. posf is included, and a negative value means the last unit.
void DUString::ReverseFrase(int posi, int posf) {
  const int len = strlen();
  if (len == 0) return;
  if (posf < 0 || posf > len - 1) posf = len - 1;
  if (posi < 0) posi = 0;
  if (posi > posf) return;
  Reverse(posi, posf);
  // Mirror the parentheses that sit against right-to-left text, judged on the
  // reversed text as it stands before any of them changes.
  DUString before(SubString(0, len));
  for (int i = posi; i <= posf; i++) {
    if (before.unic[i] == u')' && i + 1 < len && before.unic[i + 1] >= 0x0590 && before.unic[i + 1] <= 0x06FF)
      unic[i] = u'(';
    else if (before.unic[i] == u'(' && i > 0 && before.unic[i - 1] >= 0x0590 && before.unic[i - 1] <= 0x06FF)
      unic[i] = u')';
  }
  // Runs that are not right-to-left read left to right again.
  int i = posi;
  while (i <= posf) {
    if (IsRightToLeft(unic[i])) {
      i++;
      continue;
    }
    int j = i;
    while (j + 1 <= posf && !IsRightToLeft(unic[j + 1])) j++;
    Reverse(i, j);
    i = j + 1;
  }
}

// A run starts at a Hebrew letter and also takes in spaces and parentheses, so a phrase of several
// words is reversed as one piece. Any other character ends it and keeps its place.
void DUString::HebrewizeTextWhenLeftToRight() {
  const int len = strlen();
  int i = 0;
  while (i < len) {
    if (!IsHebrew(unic[i])) {
      i++;
      continue;
    }
    int j = i;
    while (j + 1 < len) {
      const char16_t u = unic[j + 1];
      if (IsHebrew(u) || u == u' ' || u == u'(' || u == u')')
        j++;
      else
        break;
    }
    Reverse(i, j);
    i = j + 1;
  }
}

bool DUString::ContainsHebrew() const {
  const int len = strlen();
  for (int i = 0; i < len; i++)
    if (IsHebrew(unic[i])) return true;
  return false;
}

bool DUString::ContainsArabic() const {
  const int len = strlen();
  for (int i = 0; i < len; i++)
    if (unic[i] >= 0x0600 && unic[i] <= 0x06FF) return true;
  return false;
}

// Returns 1 for the first half of a surrogate pair, -1 for the second and 0 otherwise, so U+1F600,
// stored as 0xD83D 0xDE00, gives 1 and -1.
int DUString::TipoCaracterUTF32(int pos) const {
  if (pos < 0 || pos >= strlen()) return 0;
  const char16_t u = unic[pos];
  if (u >= 0xD800 && u <= 0xDBFF) return 1;
  if (u >= 0xDC00 && u <= 0xDFFF) return -1;
  return 0;
}

bool DUString::EsDivisibleEn(int pos) const {
  const int len = strlen();
  if (pos <= 0 || pos >= len) return true;
  return !(TipoCaracterUTF32(pos - 1) == 1 && TipoCaracterUTF32(pos) == -1);
}

// A step that lands inside a surrogate pair is repeated in the same direction. With one letter and
// a pair, moving by 1 from 1 reaches 2, which splits the pair, and goes on to 3; moving by -1 from
// 3 ends at 1.
bool DUString::MueveCursor(int& cursorPos, int dir) const {
  const int len = strlen();
  auto clamp = [len](int p) { return std::max(0, std::min(p, len)); };
  cursorPos = clamp(cursorPos + dir);
  if (!EsDivisibleEn(cursorPos)) cursorPos = clamp(cursorPos + dir);
  return true;
}
