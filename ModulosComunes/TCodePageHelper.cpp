/*
 * Converts text between 8-bit code pages and UTF-16, and maps letters to the other case, to
 * unaccented forms or to related extra letters. Page 65001 (UTF-8) has its own codec, and its case
 * operations decode, map and re-encode one code point at a time. For other pages a conversion
 * tries the loaded table found by CodepagePropio, then the platform, then a plain copy, taking a
 * result of 0 as the signal to go on. Case mapping and simplification there go byte by byte
 * through a loaded table or the built-in page classes. The helper instance with its tables is the
 * shared state.
 */
#include "TCodePageHelper.h"

#include <cstring>

#include "DString.h"
#include "DUString.h"
#include "TCommonGlobals.h"
#include "VLogG.h"
#include "platform/codepage.h"
#include "platform/utf8.h"

// Built during static initialisation. Every operation null-checks it, so a call
// from another unit's static initialisation, or after DeleteGlobals, still works.
TCodePageHelper*& _CodePageHelper = g_common_globals._CodePageHelper;

namespace {
// The constant exists only so that the assignment runs during static initialisation; nothing reads
// its value.
[[maybe_unused]] const bool g_helper_made = (_CodePageHelper = new TCodePageHelper()) != nullptr;
}  // namespace

TCodePageHelper::TCodePageHelper() : codepages(0, 10) {}

TCodePageHelper::~TCodePageHelper() = default;

void TCodePageHelper::DeleteGlobals() {
  TCodePageHelper* h = _CodePageHelper;
  // The global is cleared before the object goes, so a lookup made during or after the deletion
  // finds no instance and takes the built-in route instead of reading freed tables.
  _CodePageHelper = nullptr;
  if (h != nullptr) {
    h->codepages.Vacia();
    delete h;
  }
}

// ---------------------------------------------------------------- conversions

int TCodePageHelper::CopyBytesToUTF16(const char* str8, int len8, char16_t* str16, int len_str16) {
  // A result of 0 means nothing was converted (null input or a buffer shorter than the text);
  // otherwise the count includes the terminator, even when it did not fit. "abc" into 3 units
  // fills all three, writes no terminator and returns 4.
  if (str8 == nullptr) return 0;
  if (len8 < 0) len8 = static_cast<int>(std::strlen(str8));
  if (str16 == nullptr || len_str16 == 0) return len8 + 1;
  if (len_str16 < len8) return 0;
  // The cast prevents sign extension where char is signed: byte 0xE9 must become U+00E9, not
  // U+FFE9.
  for (int i = 0; i < len8; i++) str16[i] = static_cast<unsigned char>(str8[i]);
  if (len8 < len_str16) str16[len8] = 0;
  return len8 + 1;
}

int TCodePageHelper::CopyUTF16ToBytes(const char16_t* str16, int len16, char* str8, int len_str8) {
  if (str16 == nullptr) return 0;
  if (len16 < 0) len16 = static_cast<int>(DUString::wcslen(str16));
  if (str8 == nullptr || len_str8 == 0) return len16 + 1;
  if (len_str8 < len16) return 0;
  for (int i = 0; i < len16; i++) {
    char16_t u = str16[i];
    char b = static_cast<char>(u & 0xFF);
    // Only the low byte survives, so U+0141 becomes 0x41. A unit such as U+0100 would give a zero
    // byte and end the string early, hence the '?'; a genuine U+0000 stays zero.
    str8[i] = (b == 0 && u != 0) ? '?' : b;
  }
  if (len16 < len_str8) str8[len16] = 0;
  return len16 + 1;
}

int TCodePageHelper::PlatformToUTF16(int codepage, const char* str8, int len8, char16_t* str16, int len_str16) {
  int r = plat::CodePageToUtf16(static_cast<uint32_t>(codepage), str8, len8, str16, len_str16);
  // The terminator is added only when r is a valid index into the buffer. The platform's count is
  // returned untouched, so 0 still sends the caller on to the next method.
  if (r >= 0 && str16 != nullptr && r < len_str16) str16[r] = 0;
  return r;
}

int TCodePageHelper::PlatformToBytes(int codepage, const char16_t* str16, int len16, char* str8, int len_str8) {
  int r = plat::Utf16ToCodePage(static_cast<uint32_t>(codepage), str16, len16, str8, len_str8);
  if (r >= 0 && str8 != nullptr && r < len_str8) str8[r] = 0;
  return r;
}

int TCodePageHelper::UTF16_to_char8(int codepage, const char16_t* str16, int len16, char* str8, int len_str8) {
  if (len16 == 0 && str8 != nullptr) {
    str8[0] = 0;
    return 1;
  }
  if (codepage == 65001) return TCodePageHelper65001::UTF16_to_char8(str16, len16, str8, len_str8);
  // Here 0 means "not converted yet". Each step runs only if the one before left 0, and a negative
  // platform result also ends the chain.
  int r = 0;
  int t = CodepagePropio(codepage);
  // A position of 0 or more implies that the global instance exists, because CodepagePropio
  // returns -1 without one; that is why it is dereferenced here with no check of its own.
  if (t >= 0) r = _CodePageHelper->codepages[t].UTF16_to_char8_tablas(codepage, str16, len16, str8, len_str8);
  if (r == 0) r = PlatformToBytes(codepage, str16, len16, str8, len_str8);
  if (r == 0) r = CopyUTF16ToBytes(str16, len16, str8, len_str8);
  return r;
}

int TCodePageHelper::char8_to_UTF16(int codepage, const char* str8, int len8, char16_t* str16, int len_str16) {
  // With an output buffer, a negative length counts as empty text and is not measured with strlen.
  // The strlen handling in the table and byte-copy routes is therefore reached from here only when
  // measuring.
  if (len8 <= 0 && str16 != nullptr) {
    if (len_str16 > 0) str16[0] = 0;
    return 1;
  }
  if (codepage == 65001) {
    int n = TCodePageHelper65001::char8_to_UTF16(str8, len8, str16, len_str16);
    // The Arabic passes work in place on decoded units, so they are skipped when the call only
    // measures.
    if (str16 != nullptr && (_CodePageHelper == nullptr || _CodePageHelper->doArabicTransform)) {
      TArabicTransformation::TransformArabicBaseForm(str16, n);
      TArabicTransformation::TransformArabicWriting(str16, n);
    }
    return n;
  }
  int r = 0;
  int t = CodepagePropio(codepage);
  if (t >= 0) r = _CodePageHelper->codepages[t].char8_to_UTF16_tablas(codepage, str8, len8, str16, len_str16);
  // This is reached both when no table is loaded for the page and when the loaded table returned
  // 0, for instance because the buffer was shorter than the text. The debug line is written in
  // either case.
  if (r == 0) {
    r = PlatformToUTF16(codepage, str8, len8, str16, len_str16);
    VLogG("char8_to_UTF16", SVL_DEBUG, Log_DefaultFlag, 91001, NO_TAG, "codepage file not found");
  }
  if (r == 0) r = CopyBytesToUTF16(str8, len8, str16, len_str16);
  return r;
}

// ---------------------------------------------------------------- UTF-8 codec

int TCodePageHelper::TCodePageHelper65001::UTF16_to_char8(const char16_t* str16, int len16, char* str8, int len_str8) {
  // A negative len16 is not measured here: the loop does not run and the text counts as empty. A
  // result above len_str8 tells the caller that the text was cut, and then no terminator is
  // written.
  int n = 0;
  if (str16 == nullptr) len16 = 0;
  // A character is written only when it fits whole, so the buffer holds the longest
  // prefix of whole characters; n counts every character either way.
  auto put = [&](const unsigned char* b, int k) {
    if (str8 != nullptr && n + k <= len_str8) std::memcpy(str8 + n, b, static_cast<size_t>(k));
    // Counting a character that did not fit also stops shorter ones after it from being written
    // into the gap. With 4 bytes, 'a' and U+20AC fill 1 + 3; a second U+20AC raises n to 7, and a
    // following 'b' is only counted, giving 8.
    n += k;
  };
  for (int i = 0; i < len16; i++) {
    const uint32_t u = str16[i];
    unsigned char b[4];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // Measuring, or with no room for four bytes, a high surrogate counts 4 without
      // looking further: the measure never falls below what a writing pass gives.
      if (str8 == nullptr || n + 4 > len_str8) {
        // The low half of a pair is then met on its own and counts 3 more, so a pair measures 7
        // although writing it takes 4.
        n += 4;
        continue;
      }
      if (i + 1 < len16 && str16[i + 1] >= 0xDC00 && str16[i + 1] <= 0xDFFF) {
        size_t at = static_cast<size_t>(i);
        put(b, plat::PutUtf8(plat::NextUtf16(str16, static_cast<size_t>(len16), at), b));
        // NextUtf16 works on the copy "at", so i has to step over the low half separately.
        i++;
      } else {
        // A high surrogate with no partner takes one byte when written, but it has already had to
        // pass the test for four bytes of room.
        b[0] = '?';
        put(b, 1);
      }
    } else {
      // A lone low surrogate keeps its own three bytes.
      put(b, plat::PutUtf8(u, b));
    }
  }
  if (str8 != nullptr && n <= len_str8) str8[n] = 0;
  return n;
}

int TCodePageHelper::TCodePageHelper65001::char8_to_UTF16(const char* str8, int len8, char16_t* str16, int len_str16) {
  if (str8 == nullptr || len8 <= 0) {
    if (str16 != nullptr && len_str16 > 0) str16[0] = 0;
    return 0;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(str8);
  auto cont = [&](int j) { return (s[j] & 0xC0) == 0x80; };
  int n = 0;
  if (str16 == nullptr) {
    // The measure: one unit per byte that is not a continuation byte, two per lead
    // byte of a four-byte form.
    for (int i = 0; i < len8; i++) {
      if (cont(i)) continue;
      n += (s[i] >= 0xF0 && s[i] <= 0xF7) ? 2 : 1;
    }
    return n;
  }
  auto emit = [&](uint32_t unit) {
    // Units beyond the buffer are dropped and not counted. The result is the number of units
    // written, not the number needed, unlike the encoder above.
    if (n < len_str16) str16[n++] = static_cast<char16_t>(unit);
  };
  int i = 0;
  while (i < len8) {
    const unsigned c = s[i];
    if (c < 0x80) {
      emit(c);
      i++;
    } else if (c >= 0xC0 && c <= 0xDF) {
      // The length test comes first so that cont never reads past the input. C3 A9 gives (0x03 <<
      // 6) | 0x29 = 0xE9.
      if (i + 1 < len8 && cont(i + 1)) {
        if (n < len_str16) {
          emit(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
          i += 2;
        } else {
          // The buffer is full. Nothing more can be emitted, so stepping one byte at a time merely
          // runs the loop to its end.
          i++;
        }
      } else {
        emit(0xFFFD);
        i++;
      }
    } else if (c >= 0xE0 && c <= 0xEF) {
      // A sequence cut off by the end of the text consumes only its lead byte, so a final E2 82
      // gives two replacements. E2 82 41 takes the next branch instead: one replacement for the
      // two bytes, then 'A' is read normally.
      if (i + 2 >= len8 || !cont(i + 1)) {
        emit(0xFFFD);
        i++;
      } else if (!cont(i + 2)) {
        emit(0xFFFD);
        i += 2;
      } else if (n < len_str16) {
        emit(((c & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F));
        i += 3;
      } else {
        i++;
      }
    } else if (c >= 0xF0 && c <= 0xF7) {
      // A four-byte form needs room for two units, so a pair is never split. With a single unit
      // left, that unit receives U+FFFD.
      if (i + 3 < len8 && n + 1 < len_str16 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        const uint32_t v =
            ((c & 0x0Fu) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
        // F0 9F 98 80 gives v = 0x1F600; less 0x10000 that is 0xF600, whose upper ten bits 0x3D
        // and lower ten 0x200 make D83D DE00. The masks keep both halves inside the surrogate
        // ranges even for lead bytes F5 to F7, whose values exceed U+10FFFF.
        str16[n++] = static_cast<char16_t>(0xD800 | (((v - 0x10000u) >> 10) & 0x3FF));
        str16[n++] = static_cast<char16_t>(0xDC00 | ((v - 0x10000u) & 0x3FF));
        i += 4;
      } else {
        // Only the lead byte is consumed: continuation bytes already looked at are
        // read again and each gives its own replacement.
        emit(0xFFFD);
        i++;
      }
    } else {
      // This covers stray continuation bytes 80 to BF and the bytes F8 to FF, none of which can
      // start a sequence.
      emit(0xFFFD);
      i++;
    }
  }
  if (n < len_str16) str16[n] = 0;
  return n;
}

// The caller must supply at least one byte, since s[0] is read before len is looked at. The result
// is 1 to 4 for valid and malformed input alike, so a loop that adds it makes progress.
int TCodePageHelper::TCodePageHelper65001::GetChar(const char* str8, int len, int& value) {
  const auto* s = reinterpret_cast<const unsigned char*>(str8);
  auto cont = [&](int j) { return (s[j] & 0xC0) == 0x80; };
  const unsigned c = s[0];
  // Presetting the replacement lets each malformed case return just the bytes it covers: the lead
  // plus the continuation bytes that were good. F0 9F 41 covers 2 here, whereas char8_to_UTF16
  // consumes only the lead byte.
  value = 0xFFFD;
  if (c < 0x80) {
    value = static_cast<int>(c);
    return 1;
  }
  if (c >= 0xC0 && c <= 0xDF) {
    if (len >= 2 && cont(1)) {
      value = static_cast<int>(((c & 0x1F) << 6) | (s[1] & 0x3F));
      return 2;
    }
    return 1;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (len <= 2 || !cont(1)) return 1;
    if (!cont(2)) return 2;
    value = static_cast<int>(((c & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3F));
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF7) {
    if (len <= 3 || !cont(1)) return 1;
    if (!cont(2)) return 2;
    if (!cont(3)) return 3;
    value = static_cast<int>(((c & 0x0Fu) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu));
    return 4;
  }
  return 1;
}

int TCodePageHelper::TCodePageHelper65001::PutChar(char* str8, int& value) {
  // No terminator is added, so callers use the returned length or zero the buffer beforehand.
  return plat::PutUtf8(static_cast<char32_t>(static_cast<uint32_t>(value)), reinterpret_cast<unsigned char*>(str8));
}

namespace {

// Maps every code point of a UTF-8 text in place; a mapped form of another byte
// length moves the rest of the text. Returns the number of code points replaced.
template <class Map>
int WalkUtf8(DString& str, int pos, Map map) {
  if (str.c_ptr() == nullptr) return 0;
  int len = str.strlen();
  int changed = 0;
  while (pos < len) {
    int value = 0;
    const int k = TCodePageHelper::TCodePageHelper65001::GetChar(str.c_str() + pos, len - pos, value);
    int mapped = map(value);
    // An unchanged value is skipped, not re-encoded. Malformed bytes read as U+FFFD therefore stay
    // as they were unless the map changes U+FFFD itself.
    if (mapped == value) {
      pos += k;
      continue;
    }
    char buf[4];
    const int nk = TCodePageHelper::TCodePageHelper65001::PutChar(buf, mapped);
    char* p = str.c_ptr();
    // Growth must come before the move, and p must take the pointer that pchar returns.
    // Simplifying C3 A9 to 'e' is the opposite case: k = 2, nk = 1, and the tail moves one byte
    // left.
    if (nk > k) p = str.pchar(len + (nk - k), false);
    if (nk != k) std::memmove(p + pos + nk, p + pos + k, static_cast<size_t>(len - pos - k));
    std::memcpy(p + pos, buf, static_cast<size_t>(nk));
    len += nk - k;
    pos += nk;
    changed++;
  }
  // The moves carry only the text, not its terminator, so that is set once at the final length.
  str.c_ptr()[len] = 0;
  return changed;
}

}  // namespace

void TCodePageHelper::TCodePageHelper65001::ToUpper(DString& str, bool) {
  WalkUtf8(str, 0, [](int v) { return TCodePageHelperUnicode::ToUpper(v); });
}

void TCodePageHelper::TCodePageHelper65001::ToLower(DString& str, bool firstLetter, bool) {
  // Position 1 is a byte, not a character. If the first character is longer, its remaining bytes
  // read as U+FFFD, which ToLower leaves alone, so the character survives whole.
  WalkUtf8(str, firstLetter ? 0 : 1, [](int v) { return TCodePageHelperUnicode::ToLower(v); });
}

bool TCodePageHelper::TCodePageHelper65001::SimplifyText(DString& str, bool pureASCII) {
  return WalkUtf8(str, 0, [pureASCII](int v) { return TCodePageHelperUnicode::Simplify(v, pureASCII); }) > 0;
}

void TCodePageHelper::TCodePageHelper65001::ExpandText(DString& str, DString& additionalKeys) {
  const int len = str.strlen();
  int pos = 0;
  while (pos < len) {
    int value = 0;
    pos += GetChar(str.c_str() + pos, len - pos, value);
    // Expand leaves unused slots untouched, so both must start at 0 to be recognised as empty
    // below.
    int keys[2] = {0, 0};
    TCodePageHelperUnicode::Expand(value, keys);
    for (int key : keys) {
      if (key == 0) continue;
      char buf[5] = {};
      buf[PutChar(buf, key)] = 0;
      additionalKeys << buf;
    }
  }
}

// ---------------------------------------------------------------- case and accents

int TCodePageHelper::CodepagePropio(int codepage) {
  const TCodePageHelper* h = _CodePageHelper;
  if (h == nullptr) return -1;
  // Page 0 means the system's ANSI page, but only for this search. Callers keep their own 0, and
  // their switch then falls to the 1252 default.
  if (codepage == 0) codepage = static_cast<int>(plat::AnsiCodePage());
  const int n = h->codepages.Numero();
  for (int i = 0; i < n; i++)
    if (h->codepages.Existe(i) && h->codepages[i].codepage == codepage) return i;
  return -1;
}

unsigned char TCodePageHelper::InternalSimplify(unsigned char c, int codepage, bool pureASCII) {
  int t = CodepagePropio(codepage);
  if (t >= 0) {
    const TCodePageOrvel& cp = _CodePageHelper->codepages[t];
    // pureASCII selects a separate table of the loaded page, so no '?' replacement is done here.
    return pureASCII ? cp.simplified128[c] : cp.simplified[c];
  }
  switch (codepage) {
    case 1254: return TCodePageHelper1254::Simplify(c, pureASCII);
    case 1255: return TCodePageHelper1255::Simplify(c, pureASCII);
    case 1256: return TCodePageHelper1256::Simplify(c, pureASCII);
    default: return TCodePageHelper1252::Simplify(c, pureASCII);
  }
}

unsigned char TCodePageHelper::InternalToUpper(unsigned char c, int codepage, bool acentos) {
  int t = CodepagePropio(codepage);
  // A loaded table has a single upper-case mapping, so acentos has no effect on this path.
  if (t >= 0) return _CodePageHelper->codepages[t].toUpper[c];
  switch (codepage) {
    case 1254: return TCodePageHelper1254::ToUpper(c, acentos);
    case 1255: return TCodePageHelper1255::ToUpper(c, acentos);
    case 1256: return TCodePageHelper1256::ToUpper(c, acentos);
    default: return TCodePageHelper1252::ToUpper(c, acentos);
  }
}

unsigned char TCodePageHelper::InternalToLower(unsigned char c, int codepage, bool acentos) {
  int t = CodepagePropio(codepage);
  if (t >= 0) return _CodePageHelper->codepages[t].toLower[c];
  switch (codepage) {
    case 1254: return TCodePageHelper1254::ToLower(c, acentos);
    case 1255: return TCodePageHelper1255::ToLower(c, acentos);
    case 1256: return TCodePageHelper1256::ToLower(c, acentos);
    default: return TCodePageHelper1252::ToLower(c, acentos);
  }
}

void TCodePageHelper::InternalExpand(unsigned char c, int codepage, DString& additionalKeys) {
  // The extra letters are page-1252 byte values. In page 1254, for example, 0xD0 is a form of G
  // and not of D, so these three pages get none.
  if (codepage == 1254 || codepage == 1255 || codepage == 1256) return;
  TCodePageHelper1252::Expand(c, additionalKeys);
}

namespace {
// Maps bytes one for one in place, so the length never changes, and returns how many differed. A
// start beyond the end does nothing.
template <class Map>
int MapBytes(DString& str, int start, Map map) {
  char* p = str.c_ptr();
  if (p == nullptr) return 0;
  int changed = 0;
  const int len = str.strlen();
  for (int i = start; i < len; i++) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    const unsigned char m = map(c);
    if (m != c) {
      p[i] = static_cast<char>(m);
      changed++;
    }
  }
  return changed;
}
}  // namespace

void TCodePageHelper::ToUpper(DString& str, int codepage, bool acentos) {
  if (codepage == 65001) {
    TCodePageHelper65001::ToUpper(str, acentos);
    return;
  }
  MapBytes(str, 0, [&](unsigned char c) { return InternalToUpper(c, codepage, acentos); });
}

void TCodePageHelper::ToLower(DString& str, int codepage, bool firstLetter, bool acentos) {
  if (codepage == 65001) {
    TCodePageHelper65001::ToLower(str, firstLetter, acentos);
    return;
  }
  MapBytes(str, firstLetter ? 0 : 1, [&](unsigned char c) { return InternalToLower(c, codepage, acentos); });
}

bool TCodePageHelper::SimplifyText(DString& str, int codepage, bool pureASCII) {
  // Only this string form replaces a negative page with the default; the single-byte overload
  // passes it on as it is.
  if (codepage < 0) codepage = DUString::default_codepage;
  if (codepage == 65001) return TCodePageHelper65001::SimplifyText(str, pureASCII);
  return MapBytes(str, 0, [&](unsigned char c) { return InternalSimplify(c, codepage, pureASCII); }) > 0;
}

bool TCodePageHelper::ExpandText(DString& str, int codepage) {
  // The keys are gathered apart and appended at the end. On page 1252 "No" becomes "No" followed
  // by D1 9C F8. The result says whether the final string has content, not whether any key was
  // added.
  DString keys;
  if (codepage == 65001) {
    TCodePageHelper65001::ExpandText(str, keys);
  } else {
    const int len = str.strlen();
    for (int i = 0; i < len; i++) InternalExpand(static_cast<unsigned char>(str.c_str()[i]), codepage, keys);
  }
  str += keys;
  return !str.IsEmpty();
}

unsigned char TCodePageHelper::SimplifyText(unsigned char c, int codepage, bool pureASCII) {
  return InternalSimplify(c, codepage, pureASCII);
}

unsigned char TCodePageHelper::ToUpper(unsigned char c, int codepage, bool acentos) {
  return InternalToUpper(c, codepage, acentos);
}

unsigned char TCodePageHelper::ToLower(unsigned char c, int codepage, bool acentos) {
  return InternalToLower(c, codepage, acentos);
}

void TCodePageHelper::ToUpperCase(unsigned char& c, int codepage, bool acentos) {
  c = InternalToUpper(c, codepage, acentos);
}

void TCodePageHelper::ToLowerCase(unsigned char& c, int codepage, bool acentos) {
  c = InternalToLower(c, codepage, acentos);
}

void TCodePageHelper::ToUpper(DUString& str) { TCodePageHelperUnicode::ToUpper(str); }

int TCodePageHelper::KeyFromUTFToCodepage(int key, int codepage) {
  int t = CodepagePropio(codepage);
  // Without a loaded table the key comes back unchanged, so it can exceed 255. With one, a key of
  // 128 or more becomes a page byte, or '?' if the page lacks it.
  if (t < 0 || key < 128) return key;
  return _CodePageHelper->codepages[t].ByteFromUnit(static_cast<char16_t>(key));
}

bool TCodePageHelper::IsCodePage_RigtToLeft(int codepage) { return codepage == 1255 || codepage == 1256; }

DString TCodePageHelper::CodepageNumToName(int codepage) { return codepage == 65001 ? DString("UTF-8") : DString(); }

int TCodePageHelper::CodepageNameToNum(const DString& _codepageName) {
  DString name(_codepageName);
  // Raising ASCII letters in a copy makes the comparison case-insensitive and leaves the caller's
  // name alone.
  MapBytes(name, 0, [](unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c; });
  if (name == "UTF-8") return 65001;
  if (name == "ISO-8859-1") return 28591;
  return -1;
}

void TCodePageHelper::AbreCodepage(int) {}

// ---------------------------------------------------------------- loaded tables

unsigned char TCodePageOrvel::ByteFromUnit(char16_t unit) const {
  int used = nPosiciones * 128;
  // The cap keeps the search inside wcharts whatever block count the record holds.
  if (used > 5 * 128) used = 5 * 128;
  int found = -1;
  for (int j = 0; j < used; j++)
    if (wcharts[j] == unit) found = j;
  // Dropping the block number brings each positional form back to its base byte: entry 300 is
  // block 2, offset 44, which gives 0x80 | 0x2C = 0xAC.
  return found < 0 ? '?' : static_cast<unsigned char>(0x80 | (found & 0x7F));
}

int TCodePageOrvel::char8_to_UTF16_tablas(int, const char* str8, int len8, char16_t* str16, int len_str16) const {
  if (str8 == nullptr) return 0;
  if (len8 < 0) len8 = static_cast<int>(std::strlen(str8));
  if (str16 == nullptr || len_str16 == 0) return len8 + 1;
  if (len_str16 < len8) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(str8);
  auto general = [&](int i) -> char16_t { return s[i] < 0x80 ? s[i] : wcharts[s[i] - 0x80]; };
  for (int i = 0; i < len8; i++) {
    char16_t u = general(i);
    if (nPosiciones >= 5 && s[i] >= 0x80 && u >= 0x0621 && u <= 0x064A) {
      using A = TCodePageHelper::TArabicTransformation;
      // Neighbours are judged by their general forms, read from the input again, because str16[i -
      // 1] may already hold a positional form. A previous letter joins only if it is in set 1; a
      // following one may be in either set.
      const bool after = i + 1 < len8 && (A::IsFromTheSet1(general(i + 1)) || A::IsFromTheSet2(general(i + 1)));
      const bool before = i > 0 && A::IsFromTheSet1(general(i - 1));
      int block = CP_Isolated;
      if (before && after)
        block = CP_Medial;
      else if (before)
        block = CP_Final;
      else if (after)
        block = CP_Initial;
      // The enum value doubles as the block number: byte 0xC8 in medial form is entry 3 * 128 +
      // 0x48 = 456.
      u = wcharts[block * 128 + (s[i] - 0x80)];
    }
    str16[i] = u;
  }
  if (len8 < len_str16) str16[len8] = 0;
  return len8 + 1;
}

int TCodePageOrvel::UTF16_to_char8_tablas(int, const char16_t* str16, int lenw, char* str8, int len_str8) const {
  if (str16 == nullptr) return 0;
  if (lenw < 0) lenw = static_cast<int>(DUString::wcslen(str16));
  if (str8 == nullptr || len_str8 == 0) return lenw + 1;
  if (len_str8 < lenw) return 0;
  for (int i = 0; i < lenw; i++)
    str8[i] = static_cast<char>(str16[i] < 0x80 ? static_cast<unsigned char>(str16[i]) : ByteFromUnit(str16[i]));
  if (lenw < len_str8) str8[lenw] = 0;
  // After writing, the count leaves out the terminator, while the measuring call above returns
  // lenw + 1.
  return lenw;
}
