#pragma once
// The one place where text moves between 8-bit code pages and UTF-16, and where
// letters are case-mapped or stripped of their accents according to a code page.
//
// Every operation is static and consults the global instance only for what it
// holds (the Arabic switch and the loaded tables); with the instance missing
// (before it is built, or after DeleteGlobals) the conversions keep working with
// the built-in tables and the Arabic shaping on.
#include <cstdint>

#include "Vectores.h"

class DString;
class DUString;
class TStringNomFitx;

// A code-page table loaded from a "codepage<N>.dat" file.
class TCodePageOrvel {
 public:
  enum CharPosition { CP_General = 0, CP_Isolated = 1, CP_Initial = 2, CP_Medial = 3, CP_Final = 4 };

  int32_t codepage = 0;
  // 128-unit blocks of wcharts in use: 1, or 5 for a page with Arabic positional forms.
  int32_t nPosiciones = 0;
  char16_t wcharts[5 * 128] = {};
  unsigned char simplified[256] = {};
  unsigned char simplified128[256] = {};
  unsigned char toUpper[256] = {};
  unsigned char toLower[256] = {};

  // Reads a table file into this record; false when it cannot be used.
  bool LeeFitx(const TStringNomFitx& nom);
  int char8_to_UTF16_tablas(int codepage, const char* str8, int len8, char16_t* str16, int len_str16) const;
  int UTF16_to_char8_tablas(int codepage, const char16_t* str16, int lenw, char* str8, int len_str8) const;
  // The byte of this page for a UTF-16 unit: the last matching entry, '?' when none.
  unsigned char ByteFromUnit(char16_t unit) const;
};

class TCodePageHelper {
 public:
  class TCodePageHelper65001;
  class TCodePageHelperUnicode;
  class TCodePageHelper1252;
  class TCodePageHelper1254;
  class TCodePageHelper1255;
  class TCodePageHelper1256;
  class TArabicTransformation;

  TCodePageHelper();
  ~TCodePageHelper();
  TCodePageHelper(const TCodePageHelper&) = delete;
  TCodePageHelper& operator=(const TCodePageHelper&) = delete;

  bool doArabicTransform = true;
  VectorS<TCodePageOrvel> codepages;

  // Conversions; lengths count units of the text in question. A NULL output
  // buffer only measures.
  static int UTF16_to_char8(int codepage, const char16_t* str16, int len16, char* str8, int len_str8);
  static int char8_to_UTF16(int codepage, const char* str8, int len8, char16_t* str16, int len_str16);
  static void DeleteGlobals();

  // Case and accents.
  static void ToUpper(DString& str, int codepage, bool acentos);
  static void ToLower(DString& str, int codepage, bool firstLetter, bool acentos);
  static bool SimplifyText(DString& str, int codepage, bool pureASCII);
  static bool ExpandText(DString& str, int codepage);
  static unsigned char SimplifyText(unsigned char c, int codepage, bool pureASCII);
  static unsigned char ToUpper(unsigned char c, int codepage, bool acentos);
  static unsigned char ToLower(unsigned char c, int codepage, bool acentos);
  static void ToUpperCase(unsigned char& c, int codepage, bool acentos);
  static void ToLowerCase(unsigned char& c, int codepage, bool acentos);
  static void ToUpper(DUString& str);

  static unsigned char InternalSimplify(unsigned char c, int codepage, bool pureASCII);
  static unsigned char InternalToUpper(unsigned char c, int codepage, bool acentos);
  static unsigned char InternalToLower(unsigned char c, int codepage, bool acentos);
  static void InternalExpand(unsigned char c, int codepage, DString& additionalKeys);

  static int KeyFromUTFToCodepage(int key, int codepage);
  // Position of the loaded table for the page in codepages, -1 when none.
  static int CodepagePropio(int codepage);

  static bool IsCodePage_RigtToLeft(int codepage);
  static DString CodepageNumToName(int codepage);
  static int CodepageNameToNum(const DString& _codepageName);

  // Table files next to the program.
  bool Init(const char* path);
  void AbreCodepage(TStringNomFitx& codepage);
  void AbreCodepage(int codepage1);
  bool CreateCodepageFile(int codepage, int version);

 private:
  // The byte copy that is the conversions' last resort.
  static int CopyBytesToUTF16(const char* str8, int len8, char16_t* str16, int len_str16);
  static int CopyUTF16ToBytes(const char16_t* str16, int len16, char* str8, int len_str8);
  static int PlatformToUTF16(int codepage, const char* str8, int len8, char16_t* str16, int len_str16);
  static int PlatformToBytes(int codepage, const char16_t* str16, int len16, char* str8, int len_str8);
};

// The one helper; a reference to its member of g_common_globals (TCommonGlobals.h).
extern TCodePageHelper*& _CodePageHelper;

// The UTF-8 codec and the UTF-8 forms of the case operations.
class TCodePageHelper::TCodePageHelper65001 {
 public:
  static int char8_to_UTF16(const char* str8, int len8, char16_t* str16, int len_str16);
  static int UTF16_to_char8(const char16_t* str16, int len16, char* str8, int len_str8);
  // One code point read from at most len bytes; returns the bytes it covers.
  static int GetChar(const char* str8, int len, int& value);
  // Writes the UTF-8 form of value (up to 4 bytes); returns its length.
  static int PutChar(char* str8, int& value);
  static void ToUpper(DString& str, bool acentos);
  static void ToLower(DString& str, bool firstLetter, bool acentos);
  static bool SimplifyText(DString& str, bool pureASCII);
  static void ExpandText(DString& str, DString& additionalKeys);
};

#include "TArabicTransformation.h"
#include "TCodePageHelperUnicode.h"
