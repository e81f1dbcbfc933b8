// Editing a string's own text in place: trimming, quotes and brackets, cutting,
// removing, inserting and replacing, case and accents.
//
// Edits work on the string's block. Growth follows the append rule (slack), and
// positions that callers pass are clamped to the text, so an edit never touches
// memory outside the string.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "DString.h"
#include "TCodePageHelper.h"

namespace {

constexpr int kUtf8CodePage = 65001;

inline bool IsBlank(char c) { return c == ' '; }
inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
inline bool IsReturn(char c) { return c == '\r' || c == '\n'; }

// Bounds [a, b) of the text once the bytes matching drop() are taken off both ends.
template <class Pred>
void TrimBounds(const char* t, int len, Pred drop, int& a, int& b) {
  a = 0;
  b = len;
  while (a < b && drop(t[a])) a++;
  while (b > a && drop(t[b - 1])) b--;
}

// Keeps only the bytes [a, b) of the text t.
void KeepRange(char* t, int a, int b) {
  if (b <= a) {
    t[0] = 0;
    return;
  }
  if (a > 0) std::memmove(t, t + a, static_cast<size_t>(b - a));
  t[b - a] = 0;
}

}  // namespace

// ---- trimming ----

void DString::Saca_Espacios_AntesDespues() {
  if (!str) pchar(0);
  int a, b;
  TrimBounds(str, strlen(), IsBlank, a, b);
  KeepRange(p(), a, b);
}

void DString::Saca_EspaciosTabs_AntesDespues() {
  int len = strlen();
  if (len == 0) return;
  int a, b;
  TrimBounds(str, len, IsBlankOrTab, a, b);
  p()[b] = 0;
  SkipFirsts(a);
}

void DString::Trim() { Saca_EspaciosTabs_AntesDespues(); }

void DString::TrimLeft() {
  int len = strlen();
  int a = 0;
  while (a < len && IsBlankOrTab(str[a])) a++;
  if (a == len) {
    (*this)[0] = 0;
    return;
  }
  SkipFirsts(a);
}

void DString::Saca_Returns_AntesDespues() {
  int a, b;
  TrimBounds(c_str(), strlen(), IsReturn, a, b);
  if (a == b) {
    (*this)[0] = 0;
    return;
  }
  KeepRange(p(), a, b);
}

void DString::Saca_Espacios_Duplicados() {
  int len = strlen();
  if (len < 2) return;
  char* t = p();
  int w = 0;
  for (int r = 0; r < len; r++) {
    if (t[r] == ' ' && w > 0 && t[w - 1] == ' ') continue;
    t[w++] = t[r];
  }
  t[w] = 0;
}

int DString::Saca_Returns() {
  Sustituye("\r\n", " ");
  Sustituye('\r', ' ');
  return Sustituye('\n', ' ');
}

// Every LF gets its CR, blank lines included.
void DString::Fix_Returns_RN() {
  int pos = strchr(0, '\n');
  while (pos >= 0) {
    if (pos == 0 || str[pos - 1] != '\r') {
      Inserta('\r', pos);
      pos++;
    }
    pos = strchr(pos + 1, '\n');
  }
}

// ---- quotes and brackets ----

bool DString::Saca_Comillas(char carac) {
  if (carac == 0) carac = '"';
  Saca_Espacios_AntesDespues();
  int len = strlen();
  if (len < 2 || str[0] != carac || str[len - 1] != carac) return false;
  KeepRange(p(), 1, len - 1);
  return true;
}

void DString::Pon_Comillas(char carac) {
  if (carac == 0) carac = '"';
  if (strlen() <= 1 || str[0] == carac) return;
  Inserta(carac, 0);
  *this << carac;
}

bool DString::Saca_Comillas_MayorMenor() {
  Saca_Espacios_AntesDespues();
  int len = strlen();
  if (len == 0) return false;
  if (str[len - 1] != '>') return false;
  p()[--len] = 0;
  if (len == 0 || str[0] != '<') return false;
  SkipFirsts(1);
  return true;
}

namespace {

// Cuts s at its closing byte found at pos (none, or at index 0: false, no change),
// then drops a leading opening byte; true only when there was one to drop.
bool CutAtCloseDropOpen(DString& s, int pos, char open) {
  if (pos <= 0) return false;
  s[pos] = 0;
  if (s.c_str()[0] != open) return false;
  s.SkipFirsts(1);
  return true;
}

}  // namespace

bool DString::Saca_Parententesis() { return !is_null() && CutAtCloseDropOpen(*this, strchr_inv(')'), '('); }

bool DString::Saca_Corchetes() { return !is_null() && CutAtCloseDropOpen(*this, strchr(']'), '['); }

const char* DString::Elimina_Umpersand() {
  Elimina_Caracter('&');
  return c_str();
}

// ---- cutting at a byte or a text ----

int DString::Caracter_Final(char carac) {
  int pos = strchr(static_cast<unsigned char>(carac));
  if (pos >= 0 && pos < strlen()) p()[pos] = 0;
  return pos;
}

int DString::Caracter_Final_inv(char carac) {
  int pos = strchr_inv(carac);
  if (pos >= 0 && pos < strlen()) p()[pos] = 0;
  return pos;
}

int DString::Caracteres_Final(const char* text) {
  int pos = strstr(text);
  if (pos >= 0 && pos < strlen()) p()[pos] = 0;
  return pos;
}

int DString::Caracteres_Final_inv(const char* text) {
  int pos = strstr_inv(text);
  if (pos >= 0 && pos < strlen()) p()[pos] = 0;
  return pos;
}

// ---- dropping bytes at either end ----

void DString::SkipFirsts(int m) {
  if (!str || m <= 0) return;
  int len = strlen();
  if (m > len) {
    Vacia();
    return;
  }
  KeepRange(p(), m, len);
}

void DString::SkipLasts(int m) {
  if (!str || m <= 0) return;
  int len = strlen();
  p()[m >= len ? 0 : len - m] = 0;
}

bool DString::SkipStartsWith(const char* text, bool cs) {
  if (!text || !StartsWith(text, cs ? 1 : 0)) return false;
  SkipFirsts(static_cast<int>(std::strlen(text)));
  return true;
}

bool DString::SkipEndsWith(const char* text) {
  if (!EndsWith(text)) return false;
  if (text) SkipLasts(static_cast<int>(std::strlen(text)));
  return true;
}

// ---- removing, inserting, replacing ----

bool DString::Elimina_Caracter(char carac) {
  if (carac == 0) return false;
  int pos = strchr(static_cast<unsigned char>(carac));
  if (pos < 0) return false;
  Elimina(pos, 1);
  return true;
}

int DString::Elimina_Caracter_Todos(char carac) {
  int len = strlen();
  if (carac == 0 || len == 0) return 0;
  char* t = p();
  int w = 0;
  for (int r = 0; r < len; r++)
    if (t[r] != carac) t[w++] = t[r];
  t[w] = 0;
  return len - w;
}

int DString::Elimina_Caracteres_Todos(const char* caracs) {
  if (!caracs) return 0;
  int n = 0;
  for (const char* c = caracs; *c; c++) n += Elimina_Caracter_Todos(*c);
  return n;
}

bool DString::Elimina_Frase(const char* frase) {
  Sustituye(frase, "", false);
  return true;
}

void DString::Elimina(int startIndex, int lenDel) {
  int len = strlen();
  if (startIndex < 0) {
    lenDel += startIndex;
    startIndex = 0;
  }
  if (lenDel <= 0 || startIndex >= len) return;
  if (lenDel >= len - startIndex) {
    p()[startIndex] = 0;
    return;
  }
  std::memmove(p() + startIndex, str + startIndex + lenDel, static_cast<size_t>(len - startIndex - lenDel + 1));
}

void DString::Inserta(const char* str_insert, int pos) {
  if (!str_insert || !*str_insert) return;
  int len = strlen();
  if (pos > len) return;
  if (pos < 0) pos = 0;
  int n = static_cast<int>(std::strlen(str_insert));
  // The text to insert may lie inside this very block, which may move when it grows.
  if (str && str_insert >= str && str_insert <= str + clentot()) {
    DString copia(str_insert);
    Inserta(copia.c_str(), pos);
    return;
  }
  Incre_A(len + n, true);
  char* t = p();
  std::memmove(t + pos + n, t + pos, static_cast<size_t>(len - pos + 1));
  std::memcpy(t + pos, str_insert, static_cast<size_t>(n));
}

void DString::Inserta(char char_insert, int pos) {
  const char s[2] = {char_insert, 0};
  Inserta(s, pos);
}

namespace {

// Next occurrence of b at or after r in t for Sustituye. With whole words the byte
// before position r is `prev_at_r` (the last byte already written to the result),
// not t[r - 1], because the search runs on the text as it stands after the
// replacements made so far.
int NextOccurrence(const char* t, int len, int r, const char* b, int lb, bool whole_words, int prev_at_r) {
  while (r <= len - lb) {
    const char* f = std::strstr(t + r, b);
    if (!f) return -1;
    int s = static_cast<int>(f - t);
    if (!whole_words) return s;
    int prev = s == r ? prev_at_r : static_cast<unsigned char>(t[s - 1]);
    bool ok = !(prev >= 0 && IsLetraID(static_cast<char>(prev)));
    if (ok && s + lb < len && IsLetraID(t[s + lb])) ok = false;
    if (ok) return s;
    r = s + 1;
  }
  return -1;
}

}  // namespace

int DString::Sustituye(const char* buscar, const char* sust, bool whole_words) {
  if (!buscar || !*buscar || !str) return 0;
  if (!sust) sust = "";
  if (std::strcmp(buscar, sust) == 0) return 0;
  const int lb = static_cast<int>(std::strlen(buscar));
  const int ls = static_cast<int>(std::strlen(sust));
  const char* t = str;
  const int len = strlen();

  // First pass: where the replacements go and how long the result is. The search
  // resumes behind each inserted text, so a replacement is never searched again.
  auto walk = [&](auto&& on_match) {
    int last = -1;  // last byte of the result so far, -1 while it is empty
    int from = 0;
    int pos = NextOccurrence(t, len, 0, buscar, lb, whole_words, -1);
    while (pos >= 0) {
      if (pos > from) last = static_cast<unsigned char>(t[pos - 1]);
      if (ls > 0) last = static_cast<unsigned char>(sust[ls - 1]);
      on_match(from, pos);
      from = pos + lb;
      pos = NextOccurrence(t, len, from, buscar, lb, whole_words, last);
    }
    return from;
  };
  int count = 0;
  walk([&](int, int) { count++; });
  if (count == 0) return 0;

  // Second pass into a new block: buscar and sust may point into this string's own.
  const int outlen = len + count * (ls - lb);
  DString out;
  char* o = out.pchar(outlen);
  int w = 0;
  int from = walk([&](int f, int pos) {
    std::memcpy(o + w, t + f, static_cast<size_t>(pos - f));
    w += pos - f;
    std::memcpy(o + w, sust, static_cast<size_t>(ls));
    w += ls;
  });
  std::memcpy(o + w, t + from, static_cast<size_t>(len - from));
  o[outlen] = 0;
  *this = out;
  return count;
}

int DString::Sustituye(char buscar, char sust, int _pos) {
  if (buscar == sust || buscar == 0 || !str) return 0;
  if (_pos < 0) _pos = 0;
  int n = 0;
  char* t = p();
  for (int i = strlen() - 1; i >= _pos; i--) {
    if (t[i] == buscar) {
      t[i] = sust;
      n++;
    }
  }
  return n;
}

bool DString::SustituyeSubString(int pos1, int pos2, const char* sust) {
  // The span in 64 bits: pos2 - pos1 of two far-apart ints does not fit an int.
  const int64_t desde = pos1 < 0 ? 0 : pos1;
  const int64_t cuantos = static_cast<int64_t>(pos2) - desde;
  if (cuantos > 0) Elimina(static_cast<int>(desde), static_cast<int>(std::min<int64_t>(cuantos, INT_MAX)));
  Inserta(sust, static_cast<int>(desde));
  return true;
}

bool DString::ReplaceChars(const DString& charsToReplace, char replaceWithChar) {
  const DString set(charsToReplace);
  int n = 0;
  for (const char* c = set.c_str(); *c; c++) n += Sustituye(*c, replaceWithChar, 0);
  return n > 0;
}

bool DString::MoveThisToStart(const char* text) {
  if (!text || !*text) return false;
  if (strstr(text) <= 0) return false;
  const DString copia(text);
  Sustituye(copia.c_str(), "", false);
  Inserta(copia.c_str(), 0);
  return true;
}

int DString::Reverse(int posi, int posf) {
  int last = strlen() - 1;
  if (posf < 0 || posf > last) posf = last;
  if (posi < 0) posi = 0;
  if (posf < posi) return 0;
  int swaps = (posf - posi + 1) / 2;
  char* t = p();
  for (int i = posi, j = posf; i < j; i++, j--) {
    char c = t[i];
    t[i] = t[j];
    t[j] = c;
  }
  return swaps;
}

// ---- case and accents ----

void DString::A_Mayusculas(bool acentos) {
  if (is_null()) return;
  TCodePageHelper::ToUpper(*this, kUtf8CodePage, acentos);
}

void DString::A_Minusculas(bool primera_tambien) {
  if (is_null()) return;
  TCodePageHelper::ToLower(*this, kUtf8CodePage, primera_tambien, true);
}

void DString::Primera_Letra_Mayusculas() {
  int len = strlen();
  if (len == 0) return;
  int i = (str[0] == '&' && len > 1) ? 1 : 0;
  if (str[0] == '&' && len == 1) return;
  char c = str[i];
  if (c >= 'a' && c <= 'z') p()[i] = static_cast<char>(c - 'a' + 'A');
}

void DString::ProperCase() {
  int len = strlen();
  char* t = p();
  char prev = ' ';
  for (int i = 0; i < len; i++) {
    char orig = t[i];
    unsigned char c = static_cast<unsigned char>(orig);
    bool start = i == 0 || prev == ' ' || prev == '-';
    c = start ? TCodePageHelper::ToUpper(c, kUtf8CodePage, true) : TCodePageHelper::ToLower(c, kUtf8CodePage, true);
    t[i] = static_cast<char>(c);
    prev = orig;
  }
}

bool DString::SimplificaAcentosEnyesEtc(bool pureASCII) {
  return TCodePageHelper::SimplifyText(*this, kUtf8CodePage, pureASCII);
}

bool DString::ExpandeEnyesStrassenEtc() { return TCodePageHelper::ExpandText(*this, kUtf8CodePage); }

void DString::Elimina_Caracteres_128() {
  int len = strlen();
  char* t = p();
  for (int i = 0; i < len; i++)
    t[i] = static_cast<char>(TCodePageHelper::SimplifyText(static_cast<unsigned char>(t[i]), kUtf8CodePage, true));
}

void DString::Elimina_Ultimo() {
  int len = strlen();
  if (len == 0) return;
  int i = len - 1;
  bool more;
  do {
    more = i > 0 && (static_cast<unsigned char>(str[i]) & 0xC0) == 0x80;
    i--;
  } while (more);
  p()[i + 1] = 0;
}
