#pragma once
// The system's UTF-16 string. Texts live in DString as UTF-8; a DUString is made on
// the spot when a text must go to a call that takes UTF-16 units and is dropped
// right after. Positions are 0-based unit indexes.
#include <cstddef>
#include <cstdint>

class DString;

class DUString {
 public:
  DUString(const char* str = nullptr, int len = -1);
  DUString(std::nullptr_t) {}
  explicit DUString(int len2);
  DUString(const DUString& otro);
  DUString(const char16_t* otro);
  ~DUString();

  DUString& operator=(const char* str);
  DUString& operator=(const DUString& otro);
  DUString& operator=(std::nullptr_t);

  void Vacia();
  // Replaces the text by the UTF-8 text str8 converted to UTF-16 (the whole C text;
  // a positive _len8 only widens the buffer).
  void Set(const char* str8, int _len8);
  void Set(const char16_t* str0);
  void Incre_A(int new_len);

  int strlen() const;
  static size_t wcslen(const char16_t* ws);
  operator char16_t*() const { return unic; }

  DUString& operator<<(const char16_t* ustr);
  DUString& operator<<(const DUString& otro);
  DUString& operator<<(char16_t wchar);
  DUString& operator<<(int value);
  DUString& operator<<(const DString& str8);
  DUString operator+(const DUString& otro) const;

  void Inserta(const char16_t* str2, int pos);
  void insertAt(int pos, char16_t c);
  void Elimina(int startIndex, int lenDel);
  DUString SubString(int pos1, int pos2) const;

  // Throw the C text "Error DUString" on a bad index.
  char16_t operator[](int n) const;
  char16_t& operator[](int n);
  char16_t Ultimo_Caracter() const;

  operator DString() const;
  int SizeBytes() const;
  void to_UTF16(unsigned short* str16) const;
  // Two NUL units after the text: the form of a double-NUL-terminated list.
  void DoubleNullEnd();

  int IndexOf(char16_t c, int startPosition) const;
  int strchr(int pos, char16_t carac) const;
  int strchr_inv(int pos, char16_t carac) const;
  int strchrs_inv(int pos0, const char16_t* caracs) const;
  // The three options are not supported: asking for one breaks into the debugger
  // hook and searches without it.
  int strstrpos(const char16_t* s2, int p1 = 0, bool whole_words = false, bool ignoracaps = false,
                bool ignoraaccents = false) const;
  int Sustituye(const char16_t* buscar, const char16_t* sust, bool whole_words = false);
  int strcmp(const DUString& otro) const;
  bool operator==(const DUString& otro) const { return strcmp(otro) == 0; }
  bool operator!=(const DUString& otro) const { return strcmp(otro) != 0; }

  void A_Mayusculas();
  void Reverse(int posi, int posf);
  // Visual order of a right-to-left sentence with its Latin runs kept readable.
  void ReverseFrase();
  void ReverseFrase(int posi, int posf);
  void HebrewizeTextWhenLeftToRight();
  bool ContainsHebrew() const;
  bool ContainsArabic() const;
  // 1 for a high surrogate at pos, -1 for a low one, 0 otherwise.
  int TipoCaracterUTF32(int pos) const;
  // False only between the two halves of a surrogate pair.
  bool EsDivisibleEn(int pos) const;
  bool MueveCursor(int& cursorPos, int dir) const;

  char16_t* unic = nullptr;
  int32_t lenbuffer = 0;
  static int32_t default_codepage;

 private:
  void Allocate(int units);
  void CopyFrom(const char16_t* src);
};
