/*
 * Converts text between byte code pages and UTF-16, returning a count on success, or 0 with the
 * last error set on failure. CodePageToUtf16 and Utf16ToCodePage check their arguments, then feed
 * the input through a lambda that counts the output and, unless only measuring, stores it. UTF-8
 * goes through DecodeUtf8 and EncodeUtf8. Single-byte pages index the upper-half tables by byte on
 * the way in, and search sorted copies of them on the way out.
 */
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/lasterror.h"

namespace plat {
namespace {

// Upper halves (bytes 0x80..0xFF) of the single-byte pages. Bytes the published
// mapping leaves undefined are kept as Windows converts them: 0x80..0x9F become the
// C1 control of the same value, and the holes of 1255 above 0x9F become U+05BA and
// the private-use units U+F88D..U+F896.
const char16_t kHigh1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
// Indexed by byte minus 0x80: byte 0xD0 is entry 0x50, which is U+011E here and U+00D0 in
// kHigh1252.
const char16_t kHigh1254[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x011E, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF,
};
// No unit occurs twice, filled holes included, so each byte survives a round trip: 0xD9 gives
// U+F88D, which maps back to 0xD9.
const char16_t kHigh1255[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x008A, 0x2039, 0x008C, 0x008D, 0x008E, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x009A, 0x203A, 0x009C, 0x009D, 0x009E, 0x009F,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AA, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00D7, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00F7, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x05B0, 0x05B1, 0x05B2, 0x05B3, 0x05B4, 0x05B5, 0x05B6, 0x05B7,
    0x05B8, 0x05B9, 0x05BA, 0x05BB, 0x05BC, 0x05BD, 0x05BE, 0x05BF,
    0x05C0, 0x05C1, 0x05C2, 0x05C3, 0x05F0, 0x05F1, 0x05F2, 0x05F3,
    0x05F4, 0xF88D, 0xF88E, 0xF88F, 0xF890, 0xF891, 0xF892, 0xF893,
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7,
    0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05DF,
    0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4, 0x05E5, 0x05E6, 0x05E7,
    0x05E8, 0x05E9, 0x05EA, 0xF894, 0xF895, 0x200E, 0x200F, 0xF896,
};
// No entry lies in U+0080..U+009F, so those controls have no byte on this page and are written as
// '?'.
const char16_t kHigh1256[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

// Null does not by itself mean unsupported: 28591 has no table because its bytes equal their
// UTF-16 units, and callers handle it apart.
const char16_t* HighHalf(uint32_t codepage) {
  switch (codepage) {
    case 1252: return kHigh1252;
    case 1254: return kHigh1254;
    case 1255: return kHigh1255;
    case 1256: return kHigh1256;
    default: return nullptr;
  }
}

// 0 and 1 are the Windows identifiers for the default ANSI and OEM pages; both mean UTF-8 here, in
// agreement with AnsiCodePage.
bool IsUtf8Page(uint32_t codepage) { return codepage == 0 || codepage == 1 || codepage == 65001; }

// The reverse of one page: units sorted for a binary search, each with its byte.
// When two bytes give one unit the lower byte wins.
using Reverse = std::array<std::pair<char16_t, unsigned char>, 128>;

Reverse BuildReverse(const char16_t* high) {
  Reverse r{};
  for (int i = 0; i < 128; i++) r[i] = {high[i], static_cast<unsigned char>(0x80 + i)};
  // Stability keeps equal units in byte order, so the lower_bound in ByteOf lands on the lowest
  // byte.
  std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return r;
}

// The first call builds all four tables, and the language makes that initialisation thread-safe.
// Any page not named in the switch gets the 1256 table, so callers must first rule out UTF-8,
// 28591 and unsupported pages.
const Reverse& ReverseOf(uint32_t codepage) {
  static const Reverse r1252 = BuildReverse(kHigh1252);
  static const Reverse r1254 = BuildReverse(kHigh1254);
  static const Reverse r1255 = BuildReverse(kHigh1255);
  static const Reverse r1256 = BuildReverse(kHigh1256);
  switch (codepage) {
    case 1252: return r1252;
    case 1254: return r1254;
    case 1255: return r1255;
    default: return r1256;
  }
}

// Arabic presentation forms (U+FE80..U+FEF4) in runs per base letter, so that
// shaped Arabic text still reaches page 1256 as its letters, as Windows' default
// conversion does, instead of as question marks.
char16_t ArabicBaseLetter(char16_t u) {
  // Order and lengths both matter: the lengths add up to 117, exactly the span U+FE80..U+FEF4. For
  // U+FE91 the offset is 17; the first seven runs take 15, and the remaining 2 falls in the run of
  // four for U+0628.
  static const std::pair<char16_t, int> runs[] = {
      {0x0621, 1}, {0x0622, 2}, {0x0623, 2}, {0x0624, 2}, {0x0625, 2}, {0x0626, 4}, {0x0627, 2},
      {0x0628, 4}, {0x0629, 2}, {0x062A, 4}, {0x062B, 4}, {0x062C, 4}, {0x062D, 4}, {0x062E, 4},
      {0x062F, 2}, {0x0630, 2}, {0x0631, 2}, {0x0632, 2}, {0x0633, 4}, {0x0634, 4}, {0x0635, 4},
      {0x0636, 4}, {0x0637, 4}, {0x0638, 4}, {0x0639, 4}, {0x063A, 4}, {0x0641, 4}, {0x0642, 4},
      {0x0643, 4}, {0x0644, 4}, {0x0645, 4}, {0x0646, 4}, {0x0647, 4}, {0x0648, 2}, {0x0649, 2},
      {0x064A, 4}};
  // These two forms of U+0649 lie outside the contiguous block, so the runs cannot reach them.
  if (u == 0xFBE8 || u == 0xFBE9) return 0x0649;
  if (u < 0xFE80 || u > 0xFEF4) return u;
  int off = u - 0xFE80;
  for (const auto& run : runs) {
    if (off < run.second) return run.first;
    off -= run.second;
  }
  return u;
}

// Gives the byte for one unit, or -1 when the page has none, which Utf16ToCodePage turns into '?'.
// ASCII returns early because the reverse tables hold only bytes from 0x80 up.
int ByteOf(uint32_t codepage, char16_t u) {
  if (u < 0x80) return u;
  if (codepage == 28591) return u <= 0xFF ? u : -1;
  if (codepage == 1256) u = ArabicBaseLetter(u);
  const Reverse& r = ReverseOf(codepage);
  auto it = std::lower_bound(r.begin(), r.end(), u, [](const auto& e, char16_t v) { return e.first < v; });
  // lower_bound gives the first unit not below u, which may be a different one, so equality has to
  // be checked.
  if (it == r.end() || it->first != u) return -1;
  return it->second;
}

// Returns 0 so that callers can return its result directly. That cannot be confused with a count,
// since empty input is refused and any other input produces at least one unit or byte.
int Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

// UTF-8 as the system decodes it: a malformed sequence (overlong, surrogate, above
// U+10FFFF, cut short) gives one U+FFFD per maximal bad part.
template <class Emit>
void DecodeUtf8(const unsigned char* s, int len, Emit emit) {
  int i = 0;
  while (i < len) {
    unsigned c = s[i];
    if (c < 0x80) {
      emit(static_cast<char16_t>(c));
      i++;
      continue;
    }
    int need = 0;
    uint32_t cp = 0;
    // Range allowed for the next continuation byte. Some lead bytes narrow it for the second byte
    // only, which rejects bad sequences before any code point is built.
    unsigned lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      // After 0xE0, a second byte below 0xA0 would be overlong; after 0xED, one above 0x9F would
      // encode a surrogate.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      // After 0xF0, a second byte below 0x90 would be overlong; after 0xF4, one above 0x8F would
      // pass U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      emit(char16_t{0xFFFD});
      i++;
      continue;
    }
    int j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; k++, j++) {
      if (j >= len) {
        ok = false;
        break;
      }
      unsigned b = s[j];
      if (b < lo || b > hi) {
        ok = false;
        break;
      }
      // Bytes after the second have the full range again, whatever the lead byte was.
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      emit(char16_t{0xFFFD});
      // j stands on the byte that did not fit, which is then decoded afresh: E2 82 41 gives one
      // U+FFFD and then 'A'.
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the 20 bits left into a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and
      // 0xDE00.
      cp -= 0x10000;
      emit(static_cast<char16_t>(0xD800 | (cp >> 10)));
      emit(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(cp));
    }
    i = j;
  }
}

// A lone surrogate becomes U+FFFD.
template <class Emit>
void EncodeUtf8(const char16_t* s, int len, Emit emit) {
  for (int i = 0; i < len; i++) {
    uint32_t cp = s[i];
    // The length test keeps the look-ahead inside the input, so a high surrogate in last place
    // counts as lone.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    unsigned char b[4];
    int n;
    if (cp < 0x80) {
      b[0] = static_cast<unsigned char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      // For example U+20AC becomes E2 82 AC.
      b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      b[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      b[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      b[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    // The bytes of a character go out in one call, so the receiver can refuse it whole and never
    // store part of it.
    emit(b, n);
  }
}

// Counts units before the terminator, which must be present; the caller adds one to include it.
int Utf16Length(const char16_t* s) {
  int n = 0;
  while (s[n] != 0) n++;
  return n;
}

}  // namespace

uint32_t AnsiCodePage() { return 65001; }

bool IsCodePageSupported(uint32_t codepage) {
  return IsUtf8Page(codepage) || HighHalf(codepage) != nullptr || codepage == 28591;
}

int CodePageToUtf16(uint32_t codepage, const char* in, int len, char16_t* out, int outLen) {
  // A null output is accepted only with a zero length, as a request to measure; -1 is the only
  // negative input length allowed.
  if (in == nullptr || len == 0 || len < -1 || outLen < 0 || (out == nullptr && outLen != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  if (!IsCodePageSupported(codepage)) return Fail(ERROR_INVALID_PARAMETER);
  // With -1 the terminator is converted and counted too, so "ab" yields 3.
  if (len == -1) len = static_cast<int>(std::strlen(in)) + 1;
  const bool measure = out == nullptr || outLen == 0;
  int n = 0;
  bool overflow = false;
  auto emit = [&](char16_t u) {
    if (!measure) {
      // n stops at outLen on overflow, so no later unit is stored; the ones already written stay
      // in the buffer although the call fails.
      if (n >= outLen) {
        overflow = true;
        return;
      }
      out[n] = u;
    }
    n++;
  };
  const auto* s = reinterpret_cast<const unsigned char*>(in);
  if (IsUtf8Page(codepage)) {
    DecodeUtf8(s, len, emit);
  } else {
    const char16_t* high = HighHalf(codepage);
    for (int i = 0; i < len; i++) {
      unsigned b = s[i];
      // Here high is null only for 28591, where each byte is its own code unit.
      emit(b < 0x80 || high == nullptr ? static_cast<char16_t>(b) : high[b - 0x80]);
    }
  }
  if (overflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Clears any earlier error, so a caller that checks the last error after success does not see a
  // stale one.
  SetLastError(ERROR_SUCCESS);
  return n;
}

int Utf16ToCodePage(uint32_t codepage, const char16_t* in, int len, char* out, int outLen) {
  if (in == nullptr || len == 0 || len < -1 || outLen < 0 || (out == nullptr && outLen != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  if (!IsCodePageSupported(codepage)) return Fail(ERROR_INVALID_PARAMETER);
  if (len == -1) len = Utf16Length(in) + 1;
  const bool measure = out == nullptr || outLen == 0;
  int n = 0;
  bool overflow = false;
  auto put = [&](const unsigned char* b, int k) {
    if (!measure) {
      // Tests the whole group before copying. A refused group leaves n unchanged, so a shorter one
      // after it may still be stored; after a failure the buffer is not a usable prefix.
      if (n + k > outLen) {
        overflow = true;
        return;
      }
      std::memcpy(out + n, b, static_cast<size_t>(k));
    }
    n += k;
  };
  if (IsUtf8Page(codepage)) {
    EncodeUtf8(in, len, put);
  } else {
    for (int i = 0; i < len; i++) {
      char16_t u = in[i];
      // A surrogate pair is one character the page cannot hold: one '?'.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) i++;
      // For a pair, u is still the high surrogate, which no page maps, so the result is -1 and one
      // '?' stands for both units.
      int b = ByteOf(codepage, u);
      unsigned char c = static_cast<unsigned char>(b < 0 ? '?' : b);
      put(&c, 1);
    }
  }
  if (overflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
  SetLastError(ERROR_SUCCESS);
  return n;
}

}  // namespace plat
