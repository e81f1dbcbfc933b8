#pragma once
// Conversion between the bytes of a code page and UTF-16, with the rules of the
// Windows conversion calls: a length of -1 means "up to and including the NUL",
// a NULL output (or an output size of 0) only measures, and a result of 0 is a
// failure (unknown page, output too small, nothing to convert) with the last
// error set. No terminator is added beyond what the input holds.
//
// Pages: 0 and 1 (the system's ANSI and OEM pages) and 65001 are UTF-8; 1252,
// 1254, 1255, 1256 follow Windows' per-byte mapping; 28591 is ISO-8859-1.
#include <cstdint>

namespace plat {

// The code page the system uses for ANSI text: UTF-8 on this platform.
uint32_t AnsiCodePage();
// True for the pages the two conversions below serve.
bool IsCodePageSupported(uint32_t codepage);
// Bytes of codepage to UTF-16 units; returns the unit count.
int CodePageToUtf16(uint32_t codepage, const char* in, int len, char16_t* out, int outLen);
// UTF-16 units to bytes of codepage ('?' for what the page cannot hold); returns the byte count.
int Utf16ToCodePage(uint32_t codepage, const char16_t* in, int len, char* out, int outLen);

}  // namespace plat
