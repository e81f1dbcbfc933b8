#pragma once
// Case and accent tables: one set per code point (UTF-8 and UTF-16 text) and one
// per single-byte page. Simplifying turns a letter with diacritics into its plain
// Latin letter so that searches can ignore accents; expanding lists the special
// letters that simplify to a plain one. Pure functions; no data but constants.
#include "TCodePageHelper.h"

class TCodePageHelper::TCodePageHelperUnicode {
 public:
  static int ToUpper(int c);
  static int ToLower(int c);
  static int Simplify(int c, bool pureASCII);
  // Writes up to two code points into additionalKeys[0..1]; untouched when none.
  static void Expand(int c, int* additionalKeys);
  static void ToUpper(DUString& str);
};

class TCodePageHelper::TCodePageHelper1252 {
 public:
  static unsigned char ToUpper(unsigned char c, bool acentos);
  static unsigned char ToLower(unsigned char c, bool acentos);
  static unsigned char Simplify(unsigned char c, bool pureASCII);
  static void Expand(unsigned char c, DString& additionalKeys);
};

class TCodePageHelper::TCodePageHelper1254 {
 public:
  static unsigned char ToUpper(unsigned char c, bool acentos);
  static unsigned char ToLower(unsigned char c, bool acentos);
  static unsigned char Simplify(unsigned char c, bool pureASCII);
};

class TCodePageHelper::TCodePageHelper1255 {
 public:
  static unsigned char ToUpper(unsigned char c, bool acentos);
  static unsigned char ToLower(unsigned char c, bool acentos);
  static unsigned char Simplify(unsigned char c, bool pureASCII);
};

class TCodePageHelper::TCodePageHelper1256 {
 public:
  static unsigned char ToUpper(unsigned char c, bool acentos);
  static unsigned char ToLower(unsigned char c, bool acentos);
  static unsigned char Simplify(unsigned char c, bool pureASCII);
  // The built-in page table with the Arabic positional forms (table files).
  static char16_t char8_to_UTF16(unsigned char c, TCodePageOrvel::CharPosition pos);
  static int char8_to_UTF16(const char* str8, int len8, char16_t* str16, int len_str16);
};
