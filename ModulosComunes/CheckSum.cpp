#include "Codecs.h"

// Kept apart from the other codecs: it is the only one that needs the case tables.
void CCheckSum::AddChecksum(DString& str) {
  str.A_Mayusculas(true);
  unsigned char sum = 0;
  for (const char* c = str.c_str(); *c; ++c) sum ^= static_cast<unsigned char>(*c);
  static const char kHex[] = "0123456789ABCDEF";
  str << '*' << kHex[sum >> 4] << kHex[sum & 15];
}
