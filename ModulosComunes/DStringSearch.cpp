// Finding bytes and texts in a string and cutting pieces out of it.
//
// Positions are byte indexes from 0 and "not found" is -1. Positions that callers
// pass are clamped to the text, so no search ever reads outside the string's bytes.
#include <cctype>
#include <cstring>

#include "DString.h"
#include "TCodePageHelper.h"

namespace {

constexpr int kUtf8CodePage = 65001;

inline int ClampPos(int pos, int len) {
  if (pos < 0) return 0;
  if (pos > len) return len;
  return pos;
}

// Continuation bytes have the form 10xxxxxx, so the top two bits decide: in 0xC3 0xA9 the second
// byte gives 0x80 and passes, the first gives 0xC0 and fails.
inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// ---- character classes ----

bool IsLetraID(char c) {
  // Fixed ASCII ranges keep the answer independent of the C locale. strstrpos_Pr takes its word
  // limits from this test, so a digit or underscore next to a match counts as part of the word.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLetraAlphabetic(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The signed cast turns bytes from 0x80 up into negative numbers, so they fail together with the
// control codes, whatever the signedness of plain char.
bool IsCharPrintable(char c) { return static_cast<signed char>(c) >= 32; }

bool Disdigit(char c) { return c >= '0' && c <= '9'; }

// ---- single-byte search ----

int CDString::strchr(unsigned char carac) const {
  // A missing buffer answers like an empty text, where a search for 0 finds the terminator at
  // index 0. In a longer text that search returns the length.
  if (!str) return carac == 0 ? 0 : -1;
  const char* p = std::strchr(str, carac);
  return p ? static_cast<int>(p - str) : -1;
}

int CDString::strchr(int pos, char carac) const {
  if (!str || pos < 0) return -1;
  int len = strlen();
  if (pos > len) return -1;
  const char* p = std::strchr(str + pos, carac);
  return p ? static_cast<int>(p - str) : -1;
}

int CDString::strchr_inv(char carac) const {
  if (!str) return carac == 0 ? 0 : -1;
  const char* p = std::strrchr(str, carac);
  return p ? static_cast<int>(p - str) : -1;
}

int CDString::strchr_inv(int pos, char carac) const {
  if (!str) return -1;
  int last = strlen() - 1;
  if (pos > last) pos = last;
  for (int i = pos; i >= 0; i--)
    if (str[i] == carac) return i;
  return -1;
}

int CDString::strchri(unsigned char carac) const {
  unsigned char lo = static_cast<unsigned char>(std::tolower(carac));
  unsigned char up = static_cast<unsigned char>(std::toupper(carac));
  if (lo == up) return strchr(carac);
  int a = strchr(lo);
  int b = strchr(up);
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

int CDString::strchrs(int pos0, const char* caracs) const {
  if (!str || !caracs || !*caracs) return -1;
  int len = strlen();
  for (int i = ClampPos(pos0, len); i < len; i++)
    if (std::strchr(caracs, str[i])) return i;
  return -1;
}

int CDString::strchrs_inv(int pos0, const char* caracs) const {
  if (!str || !caracs || !*caracs) return -1;
  int last = strlen() - 1;
  if (pos0 > last) pos0 = last;
  for (int i = pos0; i >= 0; i--)
    if (std::strchr(caracs, str[i])) return i;
  return -1;
}

// The platform's ANSI page is UTF-8 here: a byte is a single-byte character exactly
// when it is below 0x80, so lead and continuation bytes are never reported.
int CDString::strchr_single(int pos0, char carac) const {
  if (!str || static_cast<unsigned char>(carac) >= 0x80) return -1;
  int len = strlen();
  for (int i = ClampPos(pos0, len); i < len; i++)
    if (str[i] == carac) return i;
  return -1;
}

int CDString::strchr_n(char carac) const {
  if (!str || carac == 0) return 0;
  int n = 0;
  for (const char* p = str; *p; p++)
    if (*p == carac) n++;
  return n;
}

// Counts from start up to but not including end, and a negative end means the whole rest. On
// "a,b,c" the range 2 to 4 holds "b,", so one comma is counted.
int CDString::Cuenta_Caracter(char carac, int start, int end) const {
  int len = strlen();
  if (end < 0 || end > len) end = len;
  int n = 0;
  for (int i = ClampPos(start, len); i < end; i++)
    if (str[i] == carac) n++;
  return n;
}

// ---- text search ----

int CDString::strstr(const char* s2) const {
  if (!str || !s2) return -1;
  const char* p = std::strstr(str, s2);
  return p ? static_cast<int>(p - str) : -1;
}

// Tries the last start that fits and walks back, so overlapping repeats count: "aa" in "aaa" gives
// 1. An empty s2 matches at once and returns the length.
int CDString::strstr_inv(const char* s2) const {
  if (!str || !s2) return -1;
  int len = strlen();
  int l2 = static_cast<int>(std::strlen(s2));
  if (l2 > len) return -1;
  for (int i = len - l2; i >= 0; i--)
    if (std::memcmp(str + i, s2, l2) == 0) return i;
  return -1;
}

int CDString::strstri(const char* s2) const { return strstrpos(s2, 0, false, true, false, 0); }

// With no option set std::strstr does the work; otherwise strstrpos_Pr scans byte by byte. Under
// UTF-8 any folding is done beforehand on copies, which is why that scan is then called with both
// ignore flags off.
int CDString::strstrpos(const char* s2, int p1, bool whole_words, bool ignoracaps, bool ignoraaccents,
                        int codepage) const {
  if (!str || !s2) return -1;
  if (!whole_words && !ignoracaps && !ignoraaccents) {
    int len = strlen();
    if (p1 < 0) p1 = 0;
    if (p1 > len) return -1;
    const char* p = std::strstr(str + p1, s2);
    return p ? static_cast<int>(p - str) : -1;
  }
  if (codepage == kUtf8CodePage) {
    if (!ignoracaps && !ignoraaccents) return strstrpos_Pr(s2, p1, whole_words, false, false, codepage, -1);
    // Folding UTF-8 may change byte lengths, so both sides are folded whole and the
    // position found is one of the folded copy.
    DString texto(*this);
    DString patron(s2);
    if (ignoracaps) {
      texto.A_Mayusculas(true);
      patron.A_Mayusculas(true);
    }
    if (ignoraaccents) {
      texto.SimplificaAcentosEnyesEtc(true);
      patron.SimplificaAcentosEnyesEtc(true);
    }
    return texto.strstrpos_Pr(patron.c_str(), p1, whole_words, false, false, codepage, -1);
  }
  return strstrpos_Pr(s2, p1, whole_words, ignoracaps, ignoraaccents, codepage, -1);
}

// Compares s2 at each start from p1 to len1 - l2, so 5 bytes of text and a pattern of 2 end at
// start 3. A negative or too large len1 means the whole text.
int CDString::strstrpos_Pr(const char* s2, int p1, bool whole_words, bool ignoracaps, bool ignoraaccents, int codepage,
                           int len1) const {
  if (!s2) return -1;
  const char* t = c_str();
  int len = strlen();
  if (len1 < 0 || len1 > len) len1 = len;
  if (p1 < 0) p1 = 0;
  int l2 = static_cast<int>(std::strlen(s2));
  for (int s = p1; s < len1 - l2 + 1; s++) {
    int j = 0;
    for (; j < l2; j++) {
      unsigned char c = static_cast<unsigned char>(t[s + j]);
      if (ignoraaccents) c = TCodePageHelper::SimplifyText(c, codepage, false);
      if (ignoracaps) c = static_cast<unsigned char>(std::toupper(c));
      if (c != static_cast<unsigned char>(s2[j])) break;
    }
    if (j < l2) continue;
    if (whole_words) {
      // Neither neighbour may be an identifier character, and the edges of the searched range
      // count as limits. For "cat" in "concat cat" the hit at 3 fails on the n before it and 7 is
      // returned.
      if (s > 0 && IsLetraID(t[s - 1])) continue;
      if (s + l2 < len1 && IsLetraID(t[s + l2])) continue;
    }
    return s;
  }
  return -1;
}

int DString::strstrpos(const char* s2, int p1, bool whole_words, bool ignoracaps, bool ignoraaccents) const {
  return CDString::strstrpos(s2, p1, whole_words, ignoracaps, ignoraaccents, kUtf8CodePage);
}

// ---- Boyer-Moore ----

BMString::~BMString() {
  delete[] skip;
  delete[] occ;
}

// Keeps the pointer to word without copying the text, so word must stay alive and unchanged for as
// long as searches use this pattern. The destructor frees the tables but not the word.
void BMString::Init(const char* word) {
  // A pattern may be prepared again; the tables of the old one go first.
  delete[] skip;
  delete[] occ;
  skip = nullptr;
  occ = nullptr;
  len = 0;
  searchWord = word;
  if (!word) return;
  len = static_cast<int32_t>(std::strlen(word));
  skip = new int32_t[len > 0 ? len : 1];
  occ = new int32_t[256];
  // The default shift is the whole pattern, kept where no repeat of the matched tail helps. For
  // "abab" the table ends as 2, 2, 4, 1.
  for (int i = 0; i < len; i++) skip[i] = len;
  // Good-suffix shifts: for every end position i of a repeat of the pattern's tail,
  // the mismatch position it explains gets the (smaller, later) shift len - 1 - i.
  for (int i = 0; i < len - 1; i++) {
    int j = 0;
    while (i - j >= 0 && word[i - j] == word[len - 1 - j]) j++;
    if (i - j >= 0) {
      skip[len - 1 - j] = len - 1 - i;
    } else {
      // The comparison ran off the front, so a prefix of the pattern equals its tail. This shift
      // then fits a mismatch at any position left of that tail, and all of them are filled.
      for (; j < len; j++) skip[len - 1 - j] = len - 1 - i;
    }
  }
  for (int c = 0; c < 256; c++) occ[c] = -1;
  // Later positions overwrite earlier ones, which leaves the rightmost index of each byte, the
  // final byte excluded. "abab" gives 2 for a and 1 for b.
  for (int j = 0; j < len - 1; j++) occ[static_cast<unsigned char>(word[j])] = j;
}

int CDString::search(const char* word) const {
  BMString pattern(word);
  return search(pattern);
}

// Compares each window from its end. For "abab" in "abcabab", the last byte fails at s = 0 and
// both rules give 1; at s = 1 the c fails against j = 1 and both give 2; at s = 3 everything
// matches. An empty pattern gives -1 here, while strstr returns 0 for one.
int CDString::search(const BMString& pattern) const {
  if (!pattern.searchWord || !str || pattern.len <= 0 || !pattern.skip || !pattern.occ) return -1;
  const int n = strlen();
  const int m = pattern.len;
  if (m > n) return -1;
  const char* w = pattern.searchWord;
  int s = 0;
  while (s <= n - m) {
    int j = m - 1;
    while (w[j] == str[s + j]) {
      if (j == 0) return s;
      j--;
    }
    int bad = j - pattern.occ[static_cast<unsigned char>(str[s + j])];
    int good = pattern.skip[j];
    // bad can be zero or negative when the byte occurs further right in the pattern. The entries
    // of skip are at least 1, so taking the larger shift guarantees progress.
    s += good > bad ? good : bad;
  }
  return -1;
}

// The caller states how many bytes of its memory are the data (NULs included).
int CDString::memchr(int carac_inicial, int len_mem) const {
  if (!str || len_mem <= 0) return -1;
  const void* p = std::memchr(str, static_cast<unsigned char>(carac_inicial), static_cast<size_t>(len_mem));
  return p ? static_cast<int>(static_cast<const char*>(p) - str) : -1;
}

int CDString::memstr(const char* str_buscar, int len_str_buscar, int len_mem) const {
  if (!str || !str_buscar || len_str_buscar <= 0 || len_mem < len_str_buscar) return -1;
  const unsigned char first = static_cast<unsigned char>(str_buscar[0]);
  for (int i = 0; i + len_str_buscar <= len_mem; i++) {
    // memchr looks only at starts where the whole pattern still fits: 10 bytes of memory and a
    // pattern of 3 leave 8 starts, 0 to 7. After a false hit the loop's i++ resumes one byte
    // behind it.
    const void* p = std::memchr(str + i, first, static_cast<size_t>(len_mem - len_str_buscar - i + 1));
    if (!p) return -1;
    i = static_cast<int>(static_cast<const char*>(p) - str);
    if (std::memcmp(str + i, str_buscar, static_cast<size_t>(len_str_buscar)) == 0) return i;
  }
  return -1;
}

// ---- tests ----

bool CDString::StartsWith(const char* strb, int cs) const {
  if (!str) return false;
  if (cs != 0 || !strb) return strncmp(strb, -1) == 0;
  return Dstrncmpi(str, strb, -1) == 0;
}

bool CDString::EndsWith(const char* strb) const {
  if (!strb || !*strb) return true;
  int len = strlen();
  int lb = static_cast<int>(std::strlen(strb));
  if (lb > len) return false;
  return std::strcmp(str + len - lb, strb) == 0;
}

bool CDString::Contains(const char* strb, bool caseSensitive) const {
  return caseSensitive ? strstr(strb) >= 0 : strstri(strb) >= 0;
}

bool CDString::is_numeric() const {
  for (const char* p = c_str(); *p; p++)
    if (!Disdigit(*p)) return false;
  return true;
}

bool CDString::is_alphanumeric() const {
  for (const char* p = c_str(); *p; p++)
    if (!IsLetraID(*p)) return false;
  return true;
}

bool CDString::is_printable() const {
  for (const char* p = c_str(); *p; p++)
    if (!IsCharPrintable(*p)) return false;
  return true;
}

bool CDString::is_alphabetic(int pos) const {
  if (pos < 0 || pos >= strlen()) return false;
  return IsLetraAlphabetic(str[pos]);
}

bool CDString::Es_String_Corchetes() const {
  int len = strlen();
  return len > 2 && str[0] == '[' && str[len - 1] == ']';
}

// Detects rather than validates: the first complete multi-byte sequence settles it and broken ones
// are skipped, so plain ASCII gives false. The lead byte sets the count of followers, 2 for 0xE2.
bool CDString::IsUTF8() const {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(c_str());
  int len = strlen();
  for (int i = 0; i < len; i++) {
    unsigned char c = t[i];
    if ((c & 0xC0) != 0xC0) continue;
    int follow = (c & 0xF0) == 0xF0 ? 3 : (c & 0xE0) == 0xE0 ? 2 : 1;
    if (i + follow >= len) continue;  // the sequence would run past the text
    bool ok = true;
    for (int k = 1; k <= follow; k++)
      if (!IsContinuation(t[i + k])) {
        ok = false;
        break;
      }
    if (ok) return true;
  }
  return false;
}

// Steps behind one opening parenthesis after another until none is left, then takes the first
// closing one from there. In "f(a(b)c)" idx goes 0, 2, 4 and the result is p1 = 3, p2 = 5.
bool CDString::Busca_Parentesis_Internos(int& p1, int& p2) const {
  int idx = 0;
  for (;;) {
    int open = strchr(idx, '(');
    int close = strchr(idx, ')');
    if (open < 0 && close < 0) return false;
    if (open >= 0) {
      idx = open + 1;
      continue;
    }
    p1 = idx - 1;
    p2 = close;
    return true;
  }
}

// ---- sub-strings ----

DString CDString::SubString(int pos1, int pos2) const {
  if (!str) return DString();
  int len = strlen();
  // The range is half-open, so 1 and 3 on "hola" give "ol". An end beyond the text is cut back,
  // while a start outside it gives an empty result.
  if (pos2 > len) pos2 = len;
  if (pos1 < 0 || pos1 > len || pos2 < pos1) return DString();
  DString r;
  r.memcpy(str + pos1, pos2 - pos1);
  return r;
}

DString CDString::SubString(int pos1) const { return SubString(pos1, strlen()); }

DString CDString::Mid(int pos, int len) const {
  int total = strlen();
  pos = ClampPos(pos, total);
  if (len > total - pos) len = total - pos;
  if (len < 0) len = 0;
  DString r;
  // The raw std::memcpy below makes no room of its own, so the terminator's position is written
  // first.
  r[len] = 0;
  if (len > 0) std::memcpy(r.c_ptr(), str + pos, static_cast<size_t>(len));
  return r;
}

// Both ends are included here, unlike in SubString: 1 and 2 on "hola" become Mid(1, 2), again
// "ol". A negative pos2 means up to the last byte.
DString CDString::Mid2(int pos1, int pos2) const {
  int last = strlen() - 1;
  if (pos2 < 0 || pos2 > last) pos2 = last;
  if (pos1 < 0) pos1 = 0;
  if (pos2 < pos1) return DString();
  return Mid(pos1, pos2 - pos1 + 1);
}

DString CDString::SubStringBetween(const char* s1, const char* s2) const {
  if (!s1 || !s2) return DString();
  int p1 = strstrpos(s1, 0, false, false, false, kUtf8CodePage);
  if (p1 < 0) return DString();
  int p2 = strstrpos(s2, p1, false, false, false, kUtf8CodePage);
  if (p2 < 0) return DString();
  return SubString(p1 + static_cast<int>(std::strlen(s1)), p2);
}

// In "user=ana id=7" the param "user=" puts start at 5, the blank is found at 8 and the result is
// "ana". Without a following end the rest of the text is returned. The = sign has to be part of
// param.
DString CDString::GetParam(const char* param, const char* end) const {
  if (!param) return DString();
  if (!end) end = " ";
  int p = strstr(param);
  if (p < 0) return DString();
  int start = p + static_cast<int>(std::strlen(param));
  int q = strstrpos(end, start, false, false, false, kUtf8CodePage);
  return q < 0 ? SubString(start) : SubString(start, q);
}

DString CDString::GetUrlParam(const char* param) const { return GetParam(param, "&"); }

DString DString::GetNextChar(int posIni) const {
  int len = strlen();
  if (posIni < 0 || posIni >= len) return DString();
  int end = posIni + 1;
  // A byte below 0x80 is complete by itself; after a higher one the continuation bytes are taken
  // along, so 0xC3 0xB1 comes back as one piece of two bytes.
  if (f_codepageC() == kUtf8CodePage && (static_cast<unsigned char>(str[posIni]) & 0x80)) {
    while (end < len && IsContinuation(static_cast<unsigned char>(str[end]))) end++;
  }
  return SubString(posIni, end);
}
