/*
 * Holds the rules for changing case, removing accents and listing related letters, for Unicode
 * code points and for the byte pages 1252, 1254, 1255 and 1256. Accent removal reads lookup tables
 * that are expanded from short range lists at compile time. Code point case mapping uses
 * arithmetic on regular ranges first and searches a pair list for what remains. Page 1256 also has
 * a conversion to UTF-16 that picks Arabic letter shapes from the neighbouring letters. The
 * functions keep no state between calls.
 */
#include "TCodePageHelperUnicode.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "DString.h"
#include "DUString.h"
#include "platform/codepage.h"

namespace {

// Case tables work in the C locale: only the ASCII letters change.
unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c; }
unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c; }

// Both members are 16 bits wide, so a code point above U+FFFF matches no pair and passes through
// the case functions unchanged.
struct Pair {
  uint16_t from, to;
};

// Code points below U+0300 that the simplification turns into a plain letter,
// as ranges of one plain letter each.
struct SimpleRange {
  // Both ends belong to the range, and a single letter is written with lo equal to hi.
  uint16_t lo, hi;
  char plain;
};

// A line holds the ranges of one plain letter.
// clang-format off
constexpr SimpleRange kSimplify[] = {
    {0x00C0, 0x00C6, 'A'}, {0x0100, 0x0100, 'A'}, {0x0102, 0x0102, 'A'}, {0x0104, 0x0104, 'A'},
    {0x0181, 0x0182, 'B'},
    {0x00C7, 0x00C7, 'C'}, {0x0106, 0x0106, 'C'}, {0x0108, 0x0108, 'C'}, {0x010A, 0x010A, 'C'},
    {0x010C, 0x010C, 'C'}, {0x0187, 0x0187, 'C'},
    {0x00D0, 0x00D0, 'D'}, {0x010E, 0x010E, 'D'}, {0x0110, 0x0110, 'D'}, {0x018A, 0x018A, 'D'},
    {0x00C8, 0x00CB, 'E'}, {0x0112, 0x0112, 'E'}, {0x0114, 0x0114, 'E'}, {0x0116, 0x0116, 'E'},
    {0x0118, 0x0118, 'E'}, {0x011A, 0x011A, 'E'},
    {0x0191, 0x0191, 'F'},
    {0x011C, 0x011C, 'G'}, {0x011E, 0x011E, 'G'}, {0x0120, 0x0120, 'G'}, {0x0122, 0x0122, 'G'},
    {0x0193, 0x0193, 'G'},
    {0x0124, 0x0124, 'H'}, {0x0126, 0x0126, 'H'}, {0x01F6, 0x01F6, 'H'},
    {0x00CC, 0x00CF, 'I'}, {0x0128, 0x0128, 'I'}, {0x012A, 0x012A, 'I'}, {0x012C, 0x012C, 'I'},
    {0x012E, 0x012E, 'I'}, {0x0130, 0x0130, 'I'}, {0x0132, 0x0132, 'I'}, {0x0197, 0x0197, 'I'},
    {0x0134, 0x0134, 'J'},
    {0x0136, 0x0136, 'K'}, {0x0198, 0x0198, 'K'},
    {0x0139, 0x0139, 'L'}, {0x013B, 0x013B, 'L'}, {0x013D, 0x013D, 'L'}, {0x013F, 0x013F, 'L'},
    {0x0141, 0x0141, 'L'}, {0x023D, 0x023D, 'L'},
    {0x00D1, 0x00D1, 'N'}, {0x0143, 0x0143, 'N'}, {0x0145, 0x0145, 'N'}, {0x0147, 0x0147, 'N'},
    {0x019D, 0x019D, 'N'},
    {0x00D2, 0x00D6, 'O'}, {0x00D8, 0x00D8, 'O'}, {0x014C, 0x014C, 'O'}, {0x014E, 0x014E, 'O'},
    {0x0150, 0x0150, 'O'}, {0x019F, 0x019F, 'O'}, {0x01A0, 0x01A0, 'O'}, {0x01A2, 0x01A2, 'O'},
    {0x01A4, 0x01A4, 'P'},
    {0x0154, 0x0154, 'R'}, {0x0156, 0x0156, 'R'}, {0x0158, 0x0158, 'R'},
    {0x015A, 0x015A, 'S'}, {0x015C, 0x015C, 'S'}, {0x015E, 0x015E, 'S'}, {0x0160, 0x0160, 'S'},
    {0x0162, 0x0162, 'T'}, {0x0164, 0x0164, 'T'}, {0x0166, 0x0166, 'T'}, {0x01AC, 0x01AC, 'T'},
    {0x01AE, 0x01AE, 'T'},
    {0x00D9, 0x00DC, 'U'}, {0x0168, 0x0168, 'U'}, {0x016A, 0x016A, 'U'}, {0x016C, 0x016C, 'U'},
    {0x016E, 0x016E, 'U'}, {0x0170, 0x0170, 'U'}, {0x0172, 0x0172, 'U'}, {0x01AF, 0x01AF, 'U'},
    {0x01B2, 0x01B2, 'V'},
    {0x0174, 0x0174, 'W'},
    {0x00DD, 0x00DE, 'Y'}, {0x0176, 0x0176, 'Y'}, {0x0178, 0x0178, 'Y'}, {0x01B3, 0x01B3, 'Y'},
    {0x0179, 0x0179, 'Z'}, {0x017B, 0x017B, 'Z'}, {0x017D, 0x017D, 'Z'}, {0x01B5, 0x01B5, 'Z'},
    {0x00E0, 0x00E6, 'a'}, {0x0101, 0x0101, 'a'}, {0x0103, 0x0103, 'a'}, {0x0105, 0x0105, 'a'},
    {0x0180, 0x0180, 'b'}, {0x0183, 0x0183, 'b'},
    {0x00E7, 0x00E7, 'c'}, {0x0107, 0x0107, 'c'}, {0x0109, 0x0109, 'c'}, {0x010B, 0x010B, 'c'},
    {0x010D, 0x010D, 'c'}, {0x0188, 0x0188, 'c'},
    {0x00F0, 0x00F0, 'd'}, {0x010F, 0x010F, 'd'}, {0x0111, 0x0111, 'd'}, {0x018C, 0x018C, 'd'},
    {0x00E8, 0x00EB, 'e'}, {0x0113, 0x0113, 'e'}, {0x0115, 0x0115, 'e'}, {0x0117, 0x0117, 'e'},
    {0x0119, 0x0119, 'e'}, {0x011B, 0x011B, 'e'},
    {0x0192, 0x0192, 'f'},
    {0x011D, 0x011D, 'g'}, {0x011F, 0x011F, 'g'}, {0x0121, 0x0121, 'g'}, {0x0123, 0x0123, 'g'},
    {0x0260, 0x0260, 'g'},
    {0x0125, 0x0125, 'h'}, {0x0127, 0x0127, 'h'}, {0x0195, 0x0195, 'h'},
    {0x00EC, 0x00EF, 'i'}, {0x0129, 0x0129, 'i'}, {0x012B, 0x012B, 'i'}, {0x012D, 0x012D, 'i'},
    {0x012F, 0x012F, 'i'}, {0x0131, 0x0131, 'i'}, {0x0133, 0x0133, 'i'}, {0x0268, 0x0268, 'i'},
    {0x0135, 0x0135, 'j'},
    {0x0137, 0x0137, 'k'}, {0x0199, 0x0199, 'k'},
    {0x013A, 0x013A, 'l'}, {0x013C, 0x013C, 'l'}, {0x013E, 0x013E, 'l'}, {0x0140, 0x0140, 'l'},
    {0x0142, 0x0142, 'l'}, {0x019A, 0x019A, 'l'},
    {0x00F1, 0x00F1, 'n'}, {0x0144, 0x0144, 'n'}, {0x0146, 0x0146, 'n'}, {0x0148, 0x0148, 'n'},
    {0x019E, 0x019E, 'n'},
    {0x00F2, 0x00F6, 'o'}, {0x00F8, 0x00F8, 'o'}, {0x014D, 0x014D, 'o'}, {0x014F, 0x014F, 'o'},
    {0x0151, 0x0151, 'o'}, {0x01A1, 0x01A1, 'o'}, {0x01A3, 0x01A3, 'o'}, {0x0275, 0x0275, 'o'},
    {0x01A5, 0x01A5, 'p'},
    {0x0155, 0x0155, 'r'}, {0x0157, 0x0157, 'r'}, {0x0159, 0x0159, 'r'},
    {0x00DF, 0x00DF, 's'}, {0x015B, 0x015B, 's'}, {0x015D, 0x015D, 's'}, {0x015F, 0x015F, 's'},
    {0x0161, 0x0161, 's'},
    {0x0163, 0x0163, 't'}, {0x0165, 0x0165, 't'}, {0x0167, 0x0167, 't'}, {0x01AD, 0x01AD, 't'},
    {0x0288, 0x0288, 't'},
    {0x00F9, 0x00FC, 'u'}, {0x0169, 0x0169, 'u'}, {0x016B, 0x016B, 'u'}, {0x016D, 0x016D, 'u'},
    {0x016F, 0x016F, 'u'}, {0x0171, 0x0171, 'u'}, {0x0173, 0x0173, 'u'}, {0x01B0, 0x01B0, 'u'},
    {0x028B, 0x028B, 'v'},
    {0x0175, 0x0175, 'w'},
    {0x00FD, 0x00FF, 'y'}, {0x0177, 0x0177, 'y'}, {0x01B4, 0x01B4, 'y'},
    {0x017A, 0x017A, 'z'}, {0x017C, 0x017C, 'z'}, {0x017E, 0x017E, 'z'}, {0x01B6, 0x01B6, 'z'},
};
// clang-format on

// Direct lookup for U+0000..U+02FF (0 = no plain letter), built at compile time.
constexpr std::array<char, 0x300> BuildSimplifyLookup() {
  // Value initialisation supplies the zeros that mean "no plain letter". {0x00C0, 0x00C6, 'A'}
  // then fills seven slots.
  std::array<char, 0x300> t{};
  for (const SimpleRange& r : kSimplify)
    for (int c = r.lo; c <= r.hi; c++) t[c] = r.plain;
  return t;
}
// Being constexpr, this also checks the list: a range reaching 0x300 or beyond would index outside
// the array and fail to compile.
constexpr std::array<char, 0x300> kSimplifyLookup = BuildSimplifyLookup();

// Lower-case letters whose capital the arithmetic in ToUpper does not find. An entry inside one of
// the ranges handled there would never be reached.
constexpr Pair kUpperExtra[] = {
    {0x0180, 0x0243}, {0x0183, 0x0182}, {0x0185, 0x0184}, {0x0188, 0x0187}, {0x018C, 0x018B},
    {0x0192, 0x0191}, {0x0195, 0x01F6}, {0x0199, 0x0198}, {0x019A, 0x023D}, {0x019E, 0x0220},
    {0x01A1, 0x01A0}, {0x01A3, 0x01A2}, {0x01A5, 0x01A4}, {0x01A8, 0x01A7}, {0x01AD, 0x01AC},
    {0x01B0, 0x01AF}, {0x01B4, 0x01B3}, {0x01B6, 0x01B5}, {0x01B9, 0x01B8}, {0x01BD, 0x01BC},
    {0x0260, 0x0193}, {0x0268, 0x0197}, {0x0275, 0x019F}, {0x0288, 0x01AE}, {0x028B, 0x01B2},
};

// This is not the mirror image of the list above: U+0181 goes down to U+0253, but U+0253 has no
// entry to bring it back up. Lowering and then raising can thus give a different letter.
constexpr Pair kLowerExtra[] = {
    {0x0181, 0x0253}, {0x0182, 0x0183}, {0x0184, 0x0185}, {0x0186, 0x0254}, {0x0187, 0x0188}, {0x0189, 0x0256},
    {0x018A, 0x0257}, {0x018E, 0x01DD}, {0x018F, 0x0259}, {0x0190, 0x025B}, {0x0191, 0x0192}, {0x0193, 0x0260},
    {0x0194, 0x0263}, {0x0196, 0x0269}, {0x0197, 0x0268}, {0x0198, 0x0199}, {0x019C, 0x026F}, {0x019D, 0x0272},
    {0x019F, 0x0275}, {0x01A0, 0x01A1}, {0x01A2, 0x01A3}, {0x01A4, 0x01A5}, {0x01A7, 0x01A8}, {0x01A9, 0x0283},
    {0x01AC, 0x01AD}, {0x01AE, 0x0288}, {0x01AF, 0x01B0}, {0x01B1, 0x028A}, {0x01B2, 0x028B}, {0x01B3, 0x01B4},
    {0x01B5, 0x01B6}, {0x01B7, 0x0292}, {0x01B8, 0x01B9}, {0x01BC, 0x01BD}, {0x01F6, 0x0195}, {0x023D, 0x019A},
    {0x1E9E, 0x00DF},
};

template <size_t N>
int FindPair(const Pair (&table)[N], int c) {
  // A linear search that takes the first match; a code point without a pair is returned as it
  // came, which callers rely on for everything that has no case.
  for (const Pair& p : table)
    if (p.from == c) return p.to;
  return c;
}

// A 256-byte table of one page's simplification letters (0 = unchanged).
struct ByteRange {
  // Both ends are included here as well.
  uint8_t lo, hi;
  char plain;
};

// The loop variable is an int because a range may end at 0xFF, and a byte counter would wrap round
// and never pass it. Since 0 marks an unchanged byte, no list can map a byte to zero.
template <size_t N>
constexpr std::array<unsigned char, 256> BuildByteTable(const ByteRange (&ranges)[N]) {
  std::array<unsigned char, 256> t{};
  for (const ByteRange& r : ranges)
    for (int c = r.lo; c <= r.hi; c++) t[c] = static_cast<unsigned char>(r.plain);
  return t;
}

// The multiplication and division signs 0xD7 and 0xF7 sit among the letters but are left out, so
// they stay as they are. Ligatures keep only their first letter: 0x8C becomes 'O' and 0xC6 becomes
// 'A'.
constexpr ByteRange k1252[] = {
    {0x8A, 0x8A, 'S'}, {0x8C, 0x8C, 'O'}, {0x8E, 0x8E, 'Z'}, {0x9A, 0x9A, 's'}, {0x9C, 0x9C, 'o'}, {0x9E, 0x9E, 'z'},
    {0x9F, 0x9F, 'Y'}, {0xC0, 0xC6, 'A'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'}, {0xD0, 0xD0, 'D'},
    {0xD1, 0xD1, 'N'}, {0xD2, 0xD6, 'O'}, {0xD8, 0xD8, 'O'}, {0xD9, 0xDC, 'U'}, {0xDD, 0xDE, 'Y'}, {0xDF, 0xDF, 's'},
    {0xE0, 0xE6, 'a'}, {0xE7, 0xE7, 'c'}, {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF0, 0xF0, 'd'}, {0xF1, 0xF1, 'n'},
    {0xF2, 0xF6, 'o'}, {0xF8, 0xF8, 'o'}, {0xF9, 0xFC, 'u'}, {0xFD, 0xFF, 'y'},
};
constexpr ByteRange k1254[] = {
    {0x8A, 0x8A, 'S'}, {0x8C, 0x8C, 'O'}, {0x8E, 0x8E, 'Z'}, {0x9C, 0x9C, 'o'}, {0x9E, 0x9E, 'z'}, {0x9F, 0x9F, 'Y'},
    {0xC0, 0xC6, 'A'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'}, {0xD0, 0xD0, 'G'}, {0xD1, 0xD1, 'N'},
    {0xD2, 0xD6, 'O'}, {0xD8, 0xD8, 'O'}, {0xD9, 0xDC, 'U'}, {0xDD, 0xDD, 'I'}, {0xDE, 0xDE, 'S'}, {0xE0, 0xE6, 'a'},
    {0xE7, 0xE7, 'c'}, {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF0, 0xF0, 'g'}, {0xF1, 0xF1, 'n'}, {0xF2, 0xF6, 'o'},
    {0xF8, 0xF8, 'o'}, {0xF9, 0xFC, 'u'}, {0xFD, 0xFD, 'i'}, {0xFE, 0xFE, 's'}, {0xFF, 0xFF, 'y'},
};
// Hebrew points and signs become a blank; final letters become the ordinary ones.
constexpr ByteRange k1255[] = {
    {0xC0, 0xC9, ' '},    {0xCB, 0xD8, ' '},    {0xEA, 0xEA, '\xEB'}, {0xED, 0xED, '\xEE'},
    {0xEF, 0xEF, '\xF0'}, {0xF3, 0xF3, '\xF4'}, {0xF5, 0xF5, '\xF6'},
};

constexpr std::array<unsigned char, 256> kSimplify1252 = BuildByteTable(k1252);
constexpr std::array<unsigned char, 256> kSimplify1254 = BuildByteTable(k1254);
constexpr std::array<unsigned char, 256> kSimplify1255 = BuildByteTable(k1255);

unsigned char SimplifyByte(unsigned char c, bool pureASCII, const std::array<unsigned char, 256>* table) {
  // Without pureASCII the apostrophe, hyphen and underscore become blanks; with it they are kept.
  if (!pureASCII && (c == 0x27 || c == 0x2D || c == 0x5F)) c = ' ';
  // The table must be applied before the '?' test below, so that 0xE9 on page 1252 ends as 'e'. On
  // page 1255 a final letter such as 0xEA becomes 0xEB, which is still above 0x7F and turns into
  // '?' under pureASCII.
  if (table != nullptr && (*table)[c] != 0) c = (*table)[c];
  if (pureASCII && c >= 0x80) c = '?';
  return c;
}

}  // namespace

// ---------------------------------------------------------------- code points

int TCodePageHelper::TCodePageHelperUnicode::ToUpper(int c) {
  if (c >= 0x61 && c <= 0x7A) return c - 0x20;
  // Besides everything lower, this returns U+00DF unchanged, as it has no single capital in this
  // mapping.
  if (c < 0xE0) return c;
  if (c <= 0xF6) return c - 0x20;
  if (c == 0xF7) return c;
  if (c <= 0xFE) return c - 0x20;
  // The capital of U+00FF lies outside Latin-1; subtracting 0x20 would give U+00DF, a different
  // letter.
  if (c == 0xFF) return 0x0178;
  // The dotless i must be handled before the parity rule below, which would turn the odd 0x0131
  // into 0x0130.
  if (c == 0x0131) return 0x0049;
  if (c == 0x017F) return 0x0053;
  // Capitals are even and small letters odd in this stretch: 0x0119 gives 0x0118.
  if (c >= 0x0101 && c <= 0x0137) return (c & 1) ? c - 1 : c;
  // The parity is reversed here, because U+0138 has no partner and shifts the pairs by one: 0x0142
  // gives 0x0141. U+0138 and U+0149 lie between the ranges and come out of FindPair unchanged.
  if (c >= 0x013A && c <= 0x0148) return (c & 1) ? c : c - 1;
  if (c >= 0x014B && c <= 0x0177) return (c & 1) ? c - 1 : c;
  if (c == 0x017A || c == 0x017C || c == 0x017E) return c - 1;
  return FindPair(kUpperExtra, c);
}

int TCodePageHelper::TCodePageHelperUnicode::ToLower(int c) {
  if (c >= 0x41 && c <= 0x5A) return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xD6) return c + 0x20;
  // The multiplication sign lies between the capitals and has no case.
  if (c == 0xD7) return c;
  if (c <= 0xDE) return c + 0x20;
  // This has to precede the parity rule, which would turn 0x0130 into the dotless 0x0131. The
  // dotless letter itself does not survive a round trip: ToUpper gives 'I', and lowering that
  // gives 'i'.
  if (c == 0x0130) return 0x0069;
  if (c == 0x0178) return 0x00FF;
  if (c >= 0x0100 && c <= 0x0136) return (c & 1) ? c : c + 1;
  // The mirror of the reversed stretch in ToUpper: odd values are the capitals, so 0x0141 gives
  // 0x0142.
  if (c >= 0x0139 && c <= 0x0147) return (c & 1) ? c + 1 : c;
  if (c >= 0x014A && c <= 0x0176) return (c & 1) ? c : c + 1;
  if (c == 0x0179 || c == 0x017B || c == 0x017D) return c + 1;
  return FindPair(kLowerExtra, c);
}

int TCodePageHelper::TCodePageHelperUnicode::Simplify(int c, bool pureASCII) {
  if (!pureASCII && (c == 0x27 || c == 0x2D || c == 0x5F)) c = 0x20;
  // The lower bound guards the array index, as c is signed.
  if (c >= 0 && c < 0x300) {
    if (kSimplifyLookup[c] != 0) c = kSimplifyLookup[c];
  } else if (c == 0x1E9E) {
    // The capital sharp s is the one letter above the table with a plain form, and it keeps its
    // case: 'S' here, against 's' for U+00DF.
    c = 'S';
  }
  // This runs last so that letters with a plain form escape it: U+00E9 is already 'e', while
  // U+4E2D becomes '?'.
  if (pureASCII && c >= 0x80) c = '?';
  return c;
}

void TCodePageHelper::TCodePageHelperUnicode::Expand(int c, int* additionalKeys) {
  // The array must have room for two values and be zeroed by the caller. The second slot is
  // written only for 'O' and 'o', and neither is touched for a character without relatives.
  if (additionalKeys == nullptr) return;
  int a = 0, b = 0;
  // A letter and what it also stands for, one line each.
  // clang-format off
  switch (c) {
    case 'A': a = 0x00C6; break;
    case 'C': a = 0x00C7; break;
    case 'D': a = 0x00D0; break;
    case 'N': a = 0x00D1; break;
    case 'O': a = 0x0152; b = 0x00D8; break;
    case 'S': a = 0x1E9E; break;
    case 'Y': a = 0x00DE; break;
    case 'a': a = 0x00E6; break;
    case 'c': a = 0x00E7; break;
    case 'd': a = 0x00F0; break;
    case 'n': a = 0x00F1; break;
    case 'o': a = 0x0153; b = 0x00F8; break;
    case 's': a = 0x00DF; break;
    case 'y': a = 0x00FE; break;
    default: return;
  }
  // clang-format on
  additionalKeys[0] = a;
  if (b != 0) additionalKeys[1] = b;
}

void TCodePageHelper::TCodePageHelperUnicode::ToUpper(DUString& str) {
  int n = str.strlen();
  // Works unit by unit, so the length stays the same. The halves of a surrogate pair match no
  // range or pair and are left alone, and each result fits in 16 bits.
  for (int i = 0; i < n; i++) str.unic[i] = static_cast<char16_t>(ToUpper(str.unic[i]));
}

// ---------------------------------------------------------------- byte pages

unsigned char TCodePageHelper::TCodePageHelper1252::ToUpper(unsigned char c, bool) { return AsciiUpper(c); }
// No caller case-folds page-1252 bytes downwards; the byte stays as it is.
unsigned char TCodePageHelper::TCodePageHelper1252::ToLower(unsigned char c, bool) { return c; }
unsigned char TCodePageHelper::TCodePageHelper1252::Simplify(unsigned char c, bool pureASCII) {
  return SimplifyByte(c, pureASCII, &kSimplify1252);
}

// The byte counterpart of the code point Expand, appending page-1252 values: 'O' adds 0x8C and
// 0xD8.
void TCodePageHelper::TCodePageHelper1252::Expand(unsigned char c, DString& additionalKeys) {
  auto add = [&](int b) { additionalKeys << static_cast<char>(b); };
  // A letter and what it also stands for, one line each.
  // clang-format off
  switch (c) {
    case 'A': add(0xC6); break;
    case 'C': add(0xC7); break;
    case 'D': add(0xD0); break;
    case 'N': add(0xD1); break;
    case 'O': add(0x8C); add(0xD8); break;
    // The page has no capital sharp s, so both cases add 0xDF, whereas the code point version
    // gives U+1E9E for 'S'.
    case 'S':
    case 's': add(0xDF); break;
    case 'Y': add(0xDE); break;
    case 'a': add(0xE6); break;
    case 'c': add(0xE7); break;
    case 'd': add(0xF0); break;
    case 'n': add(0xF1); break;
    case 'o': add(0x9C); add(0xF8); break;
    case 'y': add(0xFE); break;
    default: break;
  }
  // clang-format on
}

// No caller case-folds page-1254 bytes upwards; the byte stays as it is.
unsigned char TCodePageHelper::TCodePageHelper1254::ToUpper(unsigned char c, bool) { return c; }
unsigned char TCodePageHelper::TCodePageHelper1254::ToLower(unsigned char c, bool acentos) {
  unsigned char l = AsciiLower(c);
  // Without acentos only ASCII letters change; with it, a byte that was not an ASCII capital goes
  // on to the page's own letters.
  if (l != c || !acentos) return l;
  // These three capitals have their small forms 0x10 higher, not 0x20: 0x8A gives 0x9A.
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);
  if (c == 0x9F) return 0xFF;
  // 0xD7 is skipped because it is the multiplication sign. The dotted capital I, 0xDD, becomes
  // 0xFD, the dotless small letter, and not 'i'.
  if ((c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return static_cast<unsigned char>(c + 0x20);
  return c;
}
unsigned char TCodePageHelper::TCodePageHelper1254::Simplify(unsigned char c, bool pureASCII) {
  return SimplifyByte(c, pureASCII, &kSimplify1254);
}

// Hebrew has no letter case, so changing the ASCII letters is enough for this page.
unsigned char TCodePageHelper::TCodePageHelper1255::ToUpper(unsigned char c, bool) { return AsciiUpper(c); }
unsigned char TCodePageHelper::TCodePageHelper1255::ToLower(unsigned char c, bool) { return AsciiLower(c); }
unsigned char TCodePageHelper::TCodePageHelper1255::Simplify(unsigned char c, bool pureASCII) {
  return SimplifyByte(c, pureASCII, &kSimplify1255);
}

// Arabic letters have no case; the accented Latin letters that the page also holds are left as
// they are.
unsigned char TCodePageHelper::TCodePageHelper1256::ToUpper(unsigned char c, bool) { return AsciiUpper(c); }
unsigned char TCodePageHelper::TCodePageHelper1256::ToLower(unsigned char c, bool) { return AsciiLower(c); }
unsigned char TCodePageHelper::TCodePageHelper1256::Simplify(unsigned char c, bool pureASCII) {
  // With no table, accented bytes stay as they are, or become '?' under pureASCII like the Arabic
  // ones.
  return SimplifyByte(c, pureASCII, nullptr);
}

char16_t TCodePageHelper::TCodePageHelper1256::char8_to_UTF16(unsigned char c, TCodePageOrvel::CharPosition pos) {
  if (c < 0x80) return c;
  char16_t u = c;
  char in = static_cast<char>(c);
  // If the platform does not deliver exactly one unit, the byte value itself is used, overwriting
  // whatever the call may have left in u.
  if (plat::CodePageToUtf16(1256, &in, 1, &u, 1) != 1) u = c;
  if (pos == TCodePageOrvel::CP_General) return u;
  // The shape tables have their own column order, so the position is translated and not used as an
  // index directly.
  int column;
  switch (pos) {
    case TCodePageOrvel::CP_Isolated: column = TArabicTransformation::AR_Isolated; break;
    case TCodePageOrvel::CP_Initial: column = TArabicTransformation::AR_Initial; break;
    case TCodePageOrvel::CP_Medial: column = TArabicTransformation::AR_Medial; break;
    default: column = TArabicTransformation::AR_Final; break;
  }
  // The letters lie in two blocks with a gap from U+063B to U+0640, one table for each block.
  // U+0628 uses row 7 of Letters1 and U+0641 row 0 of Letters2; a character in the gap returns in
  // its general form.
  if (u >= 0x0621 && u <= 0x063A) return TArabicTransformation::Letters1[u - 0x0621][column];
  if (u >= 0x0641 && u <= 0x064A) return TArabicTransformation::Letters2[u - 0x0641][column];
  return u;
}

int TCodePageHelper::TCodePageHelper1256::char8_to_UTF16(const char* str8, int len8, char16_t* str16, int len_str16) {
  if (str8 == nullptr) return 0;
  if (len8 < 0) len8 = static_cast<int>(std::strlen(str8));
  // One byte gives one unit, so measuring needs no conversion; the count includes the terminator.
  if (str16 == nullptr || len_str16 == 0) return len8 + 1;
  if (len_str16 < len8) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(str8);
  auto general = [&](int i) { return char8_to_UTF16(s[i], TCodePageOrvel::CP_General); };
  for (int i = 0; i < len8; i++) {
    char16_t u = general(i);
    if (u >= 0x0621 && u <= 0x064A) {
      // The index tests come first, so the ends of the text count as having no neighbour.
      // Neighbours are converted to their general form, because the sets are tested on that form
      // and not on the shaped output.
      bool after = i + 1 < len8 && (TArabicTransformation::IsFromTheSet1(general(i + 1)) ||
                                    TArabicTransformation::IsFromTheSet2(general(i + 1)));
      bool before = i > 0 && TArabicTransformation::IsFromTheSet1(general(i - 1));
      TCodePageOrvel::CharPosition pos = TCodePageOrvel::CP_Isolated;
      // For three set 1 letters in a row, the first has only a follower and becomes Initial, the
      // second has both and becomes Medial, and the last has only a predecessor and becomes Final.
      if (before && after)
        pos = TCodePageOrvel::CP_Medial;
      else if (before)
        pos = TCodePageOrvel::CP_Final;
      else if (after)
        pos = TCodePageOrvel::CP_Initial;
      u = char8_to_UTF16(s[i], pos);
    }
    str16[i] = u;
  }
  // A buffer of exactly len8 units is accepted but gets no terminator, although the count returned
  // still includes one.
  if (len8 < len_str16) str16[len8] = 0;
  return len8 + 1;
}
