#pragma once
// A DString that may hold any bytes, NULs included: it carries an explicit binary
// length next to the inherited NUL-terminated block, and appends raw byte ranges
// and fixed-width integers in either byte order. A NUL is kept behind the data, so
// the data also reads as a C text up to its first NUL.
#include <cstdint>

#include "DString.h"

template <class T>
class VectorS;

class DStringB : public DString {
 public:
  DStringB() = default;
  DStringB(const DStringB& otro);
  ~DStringB() = default;

  DStringB& operator=(const DStringB& otro);
  DStringB& operator=(const char* text);

  // The binary length when set, else the C length.
  int strlen() const { return len >= 0 ? len : CDString::strlen(); }
  DStringB& Vacia();
  // Writes a NUL at _len (growing the block) and makes _len the binary length.
  void SetBinLen(int _len);

  char& operator[](int n) { return DString::operator[](n); }
  char operator[](int n) const;

  // Appends size bytes behind the binary length, reversed when asked; returns the buffer.
  char* AddBinToken(const void* item, int size, bool reverseEndian);
  DStringB& operator<<(const char* text);
  DStringB& operator<<(const DStringB& otro);
  DStringB& operator<<(char c);
  DStringB& operator<<(unsigned char c);
  DStringB& operator<<(short value);
  DStringB& operator<<(unsigned short value);
  DStringB& operator<<(int value);
  DStringB& operator<<(unsigned int value);

  // Copies size bytes to pos; the data then ends behind them. Bytes between the old
  // end and pos are zeros; a negative pos or size, or data that would end beyond
  // the largest binary length, changes nothing.
  void Set(const void* item, int size, int pos);
  void Append(const void* item, int size);
  void Inserta(const DStringB& str_insert, int pos);
  DStringB SubString(int pos1, int pos2) const;
  DStringB SubString(int pos1) const;
  void SkipFirsts(int m);
  void SkipLasts(int m);

  int strstrpos(const char* s2, int p1) const;
  int Sustituye(char buscar, char sust, int _pos = 0);
  int Sustituye(const char* buscar, const char* sust, bool whole_words = false);
  bool Separa_En_Palabras(const char* separadores, int lengthSeparadores, VectorS<DString>& palabras,
                          int num_max_palabras = -1, bool palabras_vacias = false);

  void DecodificaHex(const CDString& str);
  void CodificaHex(DString& str) const;
  // XOR of every byte of the data.
  unsigned char Checksum() const;
  void AddChecksum();

  // -1: unset, the length is the C length; otherwise the number of valid bytes.
  int32_t len = -1;
  // The 2- and 4-byte integer appends store their bytes in reverse order.
  bool reverseEndian = false;
};
