#pragma once
// Small codecs and number parsing: Base64, the own 5-bit text code Cod5 (32 symbols
// without 0, 1, L and O, so a code can be read aloud and typed back), hexadecimal
// and 64-bit decimal readers, and the XOR checksum suffix. Stateless and reentrant.
#include <cstdint>

#include "DString.h"

// The Base64 alphabet of RFC 4648 (padding '=').
extern const char* const cod64ConversionTable;

// Base64 text of len bytes (C length when negative); always true.
bool String_to_Base64Str(const char* str, DString& base64str, int len = -1);
// Decoded bytes in str; their count, or -1 for bad input. '=' reads as 0 wherever
// it stands; only the run of '=' at the end shortens the result.
int CodBase64Str_to_String(const char* base64str, DString& str);
// 6-bit value of a Base64 character, 0 for '=', -1 for any other character.
char Cod64Inverted(char c);

// Cod5 text of len bytes (C length when -1); always true.
bool String_to_Cod5Str(const char* str, DString& cod5str, int len = -1);
// Bytes decoded from Cod5 text; their count without trailing zero bytes, 0 for bad text.
int Cod5Str_to_String(const char* cod5str, DString& str);
// Cod5 text of a hexadecimal text, 4 symbols per 5 digits ("00" padded).
void Hex2Cod5(const DString& _hex, DString& cod5);
// Hexadecimal text (upper case) of a Cod5 text; false for bad text.
bool Cod5_2_Hex(const DString& cod5, DString& hex);
// Five hexadecimal digits to four Cod5 symbols.
void Hex2Cod5_54(const DString& hex, DString& cod5);
// Four Cod5 symbols to five hexadecimal digits; false unless exactly 4 valid symbols.
bool Cod5_2_Hex_45(const DString& cod5, DString& hex);
// Cod5 digits of a non-negative number, left-padded to at least cifras5 symbols.
void Int2Cod5(int valor, int cifras5, DString& cod5);
// Value of up to four Cod5 symbols; 0 for a longer text, -1 for a bad symbol.
int Cod5_to_Int(const DString& cod5);

// Signed decimal value; NULL and 40 or more digits give 0.
int64_t atoi64(const char* str);
// Unsigned decimal value.
uint64_t atoi64_unsigned(const char* str);
// Hexadecimal value read from the left up to the first non-hex character (32 bits).
uint32_t hexatoi(const char* str2);
// 64-bit hexadecimal value: the last 8 characters are the low word.
uint64_t hexatoi64(const char* str);

class CCheckSum {
 public:
  // Upper-cases the text and appends "*" and the XOR of its bytes as two hex digits.
  static void AddChecksum(DString& str);
};
