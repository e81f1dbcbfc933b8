#pragma once
// The one string type of the system: 8-bit, NUL-terminated, UTF-8 by convention.
//
// A DString is a single pointer to its text. The text lives in one heap block that
// starts with a small header (TPrivDString) right before the first text byte, so an
// empty string costs one pointer and every string still carries its own capacity,
// code page and number-formatting settings. Copies are deep; nothing is shared.
//
// CDString is the read-only base: a view that can also wrap a foreign C text
// without copying it. Everything that only reads the text lives there, so it
// serves views and owning strings alike.
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "UnicodeString.h"

class DString;
class BMString;
class TstringConfig;
template <class T>
class VectorS;

// Header stored right before the text of every DString block.
struct TPrivDString {
  int32_t lentot;          // capacity of the text area in bytes
  uint32_t codepage : 16;  // code page of the text (only DStringCP reads it)
  uint32_t precflt : 8;    // decimals written by the double formatter
  uint32_t comadec : 1;    // the formatter was asked for a decimal comma
  uint32_t cinsense : 1;   // comparisons of this string ignore case
  uint32_t unused : 6;
};
static_assert(sizeof(TPrivDString) == 8, "the block layout relies on an 8-byte header");

// Manipulator for building lists with operator<<: com 1 empties the string,
// com 2 appends a separator (param is the separator text, NULL meaning ",").
struct TDStringAppendObj {
  int32_t com;
  void* param;
  TDStringAppendObj(int32_t _com, void* _param) : com(_com), param(_param) {}
};

class CDString {
 public:
  CDString(const char* text) : str(text) {}

  // The shared empty text handed out instead of NULL.
  static const char* const str_null;

  // ---- read access ----
  const char* c_str() const { return str ? str : str_null; }
  operator const char*() const { return c_str(); }
  int strlen() const { return str ? static_cast<int>(std::strlen(str)) : 0; }
  char operator[](int n) const;
  // Any other integer type (size_t, ptrdiff_t...) as index, so that callers never
  // meet an ambiguity with the built-in subscript of operator const char*.
  template <std::integral I>
  requires(!std::same_as<I, int>) char operator[](I n) const { return operator[](ClampIndex(n)); }
  char Ultimo_Caracter() const;
  bool is_null() const { return !str || !*str; }
  bool is_nullnull() const { return !str; }
  bool IsEmpty() const { return strlen() <= 0; }
  bool IsFull() const { return strlen() > 1; }
  int strncmp(const char* text, int len) const;

  // ---- single-byte search ----
  int strchr(unsigned char carac) const;
  int strchr(int pos, char carac) const;
  int strchr_inv(char carac) const;
  int strchr_inv(int pos, char carac) const;
  int strchri(unsigned char carac) const;
  int strchrs(int pos0, const char* caracs) const;
  int strchrs_inv(int pos0, const char* caracs) const;
  int strchr_single(int pos0, char carac) const;
  int strchr_n(char carac) const;
  int Cuenta_Caracter(char carac, int start = 0, int end = -1) const;

  // ---- text search ----
  int strstr(const char* s2) const;
  int strstr_inv(const char* s2) const;
  int strstri(const char* s2) const;
  int strstrpos(const char* s2, int p1, bool whole_words, bool ignoracaps, bool ignoraaccents, int codepage) const;
  int search(const char* word) const;
  int search(const BMString& pattern) const;
  int memchr(int carac_inicial, int len_mem) const;
  int memstr(const char* str_buscar, int len_str_buscar, int len_mem) const;

  // ---- tests ----
  bool StartsWith(const char* strb, int cs = 1) const;
  bool EndsWith(const char* strb) const;
  bool Contains(const char* strb, bool caseSensitive = true) const;
  bool is_numeric() const;
  bool is_alphanumeric() const;
  bool is_printable() const;
  bool is_alphabetic(int pos) const;
  bool Es_String_Corchetes() const;
  bool IsUTF8() const;
  bool Busca_Parentesis_Internos(int& p1, int& p2) const;

  // ---- sub-strings ----
  DString SubString(int pos1, int pos2) const;
  DString SubString(int pos1) const;
  DString Mid(int pos, int len) const;
  DString Mid2(int pos1, int pos2 = -1) const;
  DString SubStringBetween(const char* s1, const char* s2) const;
  DString GetParam(const char* param, const char* end = nullptr) const;
  DString GetUrlParam(const char* param) const;

  // ---- words ----
  bool Separa_En_Palabras(const char* separadores, VectorS<DString>& palabras, int num_max_palabras = -1,
                          bool palabras_vacias = false, bool no_en_comillas = false) const;
  bool Separa_En_Palabras_SinEspacios(const char* separadores, VectorS<DString>& palabras,
                                      int num_max_palabras = -1) const;
  bool Separa_En_Palabras_Y_Mantiene(const char* separadores, VectorS<DString>& palabras, int num_max_palabras,
                                     bool palabras_vacias, int codepage) const;
  bool Separa_en_Dos_Por(DString& campo, DString& valor, char separador) const;
  bool Separa_Por_Asignacion(DString& campo, DString& valor) const;
  int Obten_Siguiente_Palabra(const char* separadores) const;
  int LeeArrayInts(const char* separadores, int* int_vec, int n) const;

  // ---- numbers ----
  int atoi() const;
  int64_t atoi64() const;
  uint64_t atoi64_unsigned() const;
  uint64_t ahextoi64() const;
  int ahextoi(int radix = 16) const;
  double atof(bool comaDec = false, bool porc = false) const;
  double atof_formula() const;
  bool ishex() const;

 protected:
  CDString() : str(nullptr) {}
  // Negative stays negative; values past INT32_MAX saturate (no text is that long).
  template <std::integral I>
  static int ClampIndex(I n) {
    if constexpr (std::is_signed_v<I>) {
      if (n < 0) return -1;
    }
    return static_cast<uint64_t>(n) > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n);
  }
  int strstrpos_Pr(const char* s2, int p1, bool whole_words, bool ignoracaps, bool ignoraaccents, int codepage,
                   int len1) const;

  const char* str;
};

class DString : public CDString {
 public:
  // ---- construction ----
  DString();
  DString(const DString& other);
  DString(DString&& other) noexcept;
  DString(const CDString& other);
  DString(const char* text);
  DString(std::nullptr_t) : DString() {}
  DString(const unsigned char* text);
  DString(const char16_t* text);
  DString(const UnicodeString& text);
  ~DString();

  void Deletea();

  // ---- read access ----
  using CDString::operator[];
  using CDString::Ultimo_Caracter;
  char* c_ptr() { return p(); }
  int clentot() const;
  int memsize() const;
  // A negative capacity is never stored, so this is false for every string.
  bool is_NULL() const { return str && Head()->lentot < 0; }

  // ---- write access ----
  char* pchar(int n, bool zeroIt = true);
  char* pcharF(int n);
  char& operator[](int n);
  template <std::integral I>
  requires(!std::same_as<I, int>) char& operator[](I n) { return operator[](ClampIndex(n)); }
  char& Ultimo_Caracter();
  DString& Vacia();
  DString& reset();

  // ---- assignment (the target keeps its own header) ----
  DString& operator=(const char* text);
  DString& operator=(std::nullptr_t) { return operator=(static_cast<const char*>(nullptr)); }
  DString& operator=(const DString& other);
  DString& operator=(const CDString& other);
  DString& operator=(const char16_t* text);
  DString& operator=(const UnicodeString& text);
  // Takes the text of a string setting (defined with the settings).
  DString& operator=(const TstringConfig& setting);
  DString& operator=(int value);
  DString& operator>>(DString& target);
  void strncpy(const char* src, int len);
  bool memcpy(const char* src, int n);
  void memcat(int lenthis, const char* me, int len_mem);
  void rellena(char c, int n);
  int Padding(char c, int n);

  // ---- appending text ----
  // Inline, so that the length of a literal is known while compiling and a piece
  // that fits is copied without a call.
  DString& operator<<(const char* text) {
    if (text) {
      const size_t n = std::strlen(text);
      if (!AppendKnown(text, n, n + 2)) AppendBytes(text, static_cast<int>(n));
    }
    return *this;
  }
  DString& operator<<(const unsigned char* text) { return *this << reinterpret_cast<const char*>(text); }
  DString& operator+=(const char* text) { return *this << text; }
  DString& operator<<(const DString& other);
  DString& operator+=(const DString& other);
  DString& operator<<(const CDString& other);
  DString& operator<<(char c) {
    // The byte's need is the length plus the byte plus one, with the two spare
    // bytes of an append; a NUL appends nothing but still leaves a buffer.
    if (c == 0 || !AppendKnown(&c, 1, 4)) AppendChar(c);
    return *this;
  }
  DString& operator<<(unsigned char c) { return *this << static_cast<char>(c); }
  DString& operator+=(char c) { return *this << c; }
  DString& operator<<(const char16_t* text);
  DString& operator+=(const char16_t* text);
  DString& operator+=(char16_t c);
  DString& operator<<(const UnicodeString& text);
  DString operator+(const DString& other) const;
  DString operator+(const char* text) const;
  DString operator+(char c) const;

  // ---- appending numbers ----
  DString& operator<<(int32_t value);
  DString& operator<<(int64_t value);
  DString& operator<<(int16_t value);
  DString& operator<<(bool value);
  DString& operator<<(long long value);
  DString& operator<<(unsigned long long value);
  DString& operator<<(uint32_t value);
  DString& operator<<(uint64_t value);
  DString& operator<<(double value);
  DString& operator<<(float value);
  DString& operator<<(const TDStringAppendObj& obj);
  void strcatnum(int valor);

  // ---- the text as a number ----
  DString& itoa(int value);
  void Print_Float_Cifras(double valor, int cifras);
  void Print_Float_NoZeros(double valor);
  void InsertGroupSeparators(char _carac, int _pos);

  // Replaces the text by the printf-style result (cut at 9,999 bytes); returns the
  // length the whole output would have had.
  int Dsprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int Dsnprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // ---- UTF-16 ----
  void Lee_Unicode(const char16_t* buffer, int len);
  void Lee_vclUnicodeString(const UnicodeString& text);
  operator UnicodeString() const;

  // ---- comparison ----
  int Strcmpi(const char* s) const;
  int Strcmpi(const DString& other) const;
  int CompareNoCase(const char16_t* text) const;
  bool operator==(const char* s) const { return Strcmp(s) == 0; }
  bool operator==(const DString& other) const { return Strcmp(other.str) == 0; }
  // Compares with the text of a string setting (defined with the settings).
  bool operator==(const TstringConfig& setting) const;
  bool operator!=(const char* s) const { return Strcmp(s) != 0; }
  bool operator!=(const DString& other) const { return Strcmp(other.str) != 0; }
  bool operator<(const char* s) const { return Strcmp(s) < 0; }
  bool operator<(const DString& other) const { return Strcmp(other.str) < 0; }
  bool operator>(const char* s) const { return Strcmp(s) > 0; }
  bool operator>(const DString& other) const { return Strcmp(other.str) > 0; }
  // Equal texts give false for both, as for < and >.
  bool operator<=(const DString& other) const { return Strcmp(other.str) < 0; }
  bool operator>=(const DString& other) const { return Strcmp(other.str) > 0; }

  // ---- header fields ----
  DString& SetPrecision_Floats(int prec, bool comaDec = false);
  void Set_prec_float(int prec, bool comaDec);
  void prec_floatC(int& prec, char& coma) const;
  static char GetDecimarChar();
  void Set_CaseInsensitive(bool cinsense);

  // ---- search that needs the header ----
  using CDString::strstrpos;
  int strstrpos(const char* s2, int p1 = 0, bool whole_words = false, bool ignoracaps = false,
                bool ignoraaccents = false) const;
  DString GetNextChar(int posIni) const;

  // ---- editing in place ----
  void Saca_Espacios_AntesDespues();
  void Saca_EspaciosTabs_AntesDespues();
  void Trim();
  void TrimLeft();
  void Saca_Returns_AntesDespues();
  void Saca_Espacios_Duplicados();
  int Saca_Returns();
  void Fix_Returns_RN();
  bool Saca_Comillas(char carac = 0);
  void Pon_Comillas(char carac = 0);
  bool Saca_Comillas_MayorMenor();
  bool Saca_Parententesis();
  bool Saca_Corchetes();
  const char* Elimina_Umpersand();
  int Caracter_Final(char carac);
  int Caracter_Final_inv(char carac);
  int Caracteres_Final(const char* text);
  int Caracteres_Final_inv(const char* text);
  void SkipFirsts(int m);
  void SkipLasts(int m);
  bool SkipStartsWith(const char* text, bool cs = true);
  bool SkipEndsWith(const char* text);
  bool Elimina_Caracter(char carac);
  int Elimina_Caracter_Todos(char carac);
  int Elimina_Caracteres_Todos(const char* caracs);
  bool Elimina_Frase(const char* frase);
  void Elimina(int startIndex, int lenDel);
  void Inserta(const char* str_insert, int pos);
  void Inserta(char char_insert, int pos);
  int Sustituye(const char* buscar, const char* sust, bool whole_words = false);
  int Sustituye(char buscar, char sust, int _pos = 0);
  bool SustituyeSubString(int pos1, int pos2, const char* sust);
  bool ReplaceChars(const DString& charsToReplace, char replaceWithChar);
  bool MoveThisToStart(const char* text);
  int Reverse(int posi = 0, int posf = -1);
  void A_Mayusculas(bool acentos = true);
  void A_Minusculas(bool primera_tambien = true);
  void Primera_Letra_Mayusculas();
  void ProperCase();
  bool SimplificaAcentosEnyesEtc(bool pureASCII = false);
  bool ExpandeEnyesStrassenEtc();
  void Elimina_Caracteres_128();
  void Elimina_Ultimo();

  // ---- words ----
  bool Separa_En_Palabras(const char* separadores, VectorS<DString>& palabras, int num_max_palabras = -1,
                          bool palabras_vacias = false, bool no_en_comillas = false) const {
    return CDString::Separa_En_Palabras(separadores, palabras, num_max_palabras, palabras_vacias, no_en_comillas);
  }
  bool Separa_En_Palabras_SinEspacios(const char* separadores, VectorS<DString>& palabras,
                                      int num_max_palabras = -1) const {
    return CDString::Separa_En_Palabras_SinEspacios(separadores, palabras, num_max_palabras);
  }
  void VectorToString(const VectorS<DString>& _vector, const char* _separador);
  void Lee_Palabra_Space(DString& aux2);
  DString& operator>>(int32_t& value);
  DString& operator>>(int16_t& value);
  DString& operator>>(uint64_t& value);
  DString& operator>>(float& value);
  DString& operator>>(double& value);
  DString& operator>>(bool& value);
  DString& operator>>(char& value);

  // ---- encoders ----
  void PasaHex(int len1 = -1);
  DString PasaHexL(int len = -1) const;
  bool SacaHex(int& len2);
  void URLEncode(const char* charsToEncode = nullptr);
  void URLDecode();
  bool IsUrlEncodedCharAt(int index) const;
  void Codifica_String_url(bool encodeDelims, bool encodeSubDelims);
  void CodificaComasRet();
  void DescodificaComasRet();
  bool Select_Body_url();
  DString& AddCommaSical(const char* laComa = nullptr);

  // ---- code pages ----
  static int KeyFromUTFToCodepage(int key, int codepage);
  void Lee_Ansi(const char* strAnsi);

  // ---- debug registry and stream records ----
  static void CheckForLeaks();
  void CheckValidate() const;
  void Grava(FILE* fp) const;
  int Lee(FILE* fp, int lenmax);

 protected:
  void Init0();
  void Incre_A(int64_t len, bool seg);
  // Whoever gets a writable pointer may change the text's length behind our back,
  // so the length kept for appends is forgotten here.
  char* p() {
    ForgetLen();
    return const_cast<char*>(str);
  }
  int& lentot() { return Head()->lentot; }
  int f_codepageC() const;
  void Set_codepage(int codepage);
  int Strcmp(const char* s) const;
  int snprintf(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

  TPrivDString* Head() const { return reinterpret_cast<TPrivDString*>(const_cast<char*>(str) - sizeof(TPrivDString)); }

 private:
  // True when src points into this string's own block.
  bool InBlock(const char* src) const;
  // Incre_A; a src that points into the old block is moved to the same byte of the new one.
  void GrowKeeping(int64_t len, bool seg, const char*& src);
  // Appends the n bytes of a text that holds no NUL among them (the kept length
  // relies on it); copes with a source that lies inside this string's own block.
  void AppendBytes(const char* src, int n);
  // An append while the kept length holds, in line: the n bytes at src go after
  // the text when the length plus `need` bytes fit the capacity, else the block
  // grows straight from the kept length. False, untouched, when the length must be
  // found first (no buffer, a forgotten length); the slow path does it then.
  bool AppendKnown(const char* src, size_t n, size_t need) {
    if (!str) return false;
    const int32_t cap = Head()->lentot;
    int32_t* slot = LenSlotOf(cap);
    const int32_t known = *slot;
    // Every writable pointer handed out forgets the length, so a kept one is
    // trusted here without measuring the text again.
    if (known < 0) return false;
    const uint64_t total = static_cast<uint64_t>(known) + need;
    if (total > static_cast<uint64_t>(cap)) {
      // Rare: the growth also checks the length against the block once more.
      if (known > cap || str[known] != 0) return false;
      GrowAppending(known, static_cast<int64_t>(total), src, static_cast<int>(n));
      return true;
    }
#ifdef SEYVAN_CHECK_KNOWN_LEN
    CheckKnownLen(known);
#endif
    char* dst = const_cast<char*>(str) + known;
    MoveBytes(dst, src, n);
    dst[n] = 0;
    *slot = known + static_cast<int32_t>(n);
    return true;
  }
  // Copies n bytes to dst; the source may overlap the target (it may be this
  // string's own text). A piece of up to 32 bytes, the usual one, is read whole
  // before it is written, without a call.
  static void MoveBytes(char* dst, const char* src, size_t n) {
    if (n > 32) {
      std::memmove(dst, src, n);
    } else if (n >= 16) {
      MoveEnds<16>(dst, src, n);
    } else if (n >= 8) {
      MoveEnds<8>(dst, src, n);
    } else if (n >= 4) {
      MoveEnds<4>(dst, src, n);
    } else if (n > 0) {
      const char first = src[0], middle = src[n / 2], last = src[n - 1];
      dst[0] = first;
      dst[n / 2] = middle;
      dst[n - 1] = last;
    }
  }
  // n bytes (w <= n <= 2 * w) as the first and the last w of them, both read
  // before either is written.
  template <size_t w>
  static void MoveEnds(char* dst, const char* src, size_t n) {
    struct Piece {
      char b[w];
    } head, tail;
    std::memcpy(&head, src, w);
    std::memcpy(&tail, src + n - w, w);
    std::memcpy(dst, &head, w);
    std::memcpy(dst + n - w, &tail, w);
  }
  // The byte append's slow path (growth, a forgotten length, a NUL byte).
  void AppendChar(char c);
  // Replaces the block by one of capacity need * 3 / 2 + 11 that holds the first
  // len bytes of the text followed by the n bytes at src (which may lie in the old block).
  void GrowAppending(int len, int64_t need, const char* src, int n);
  // Makes the text the n bytes at src (assignment rules); src may lie inside the block.
  void AssignBytes(const char* src, int n);
  // The text's length as the last append left it, kept in the block's spare tail
  // (after the text area and its two spare bytes), so that building a text piece
  // by piece does not measure the whole text on every append. It is trusted only
  // while it is inside the capacity and a NUL stands there; any writable pointer
  // handed out forgets it.
  int32_t* LenSlot() const { return LenSlotOf(Head()->lentot); }
  int32_t* LenSlotOf(int32_t cap) const {
    return reinterpret_cast<int32_t*>(const_cast<char*>(str) + LenSlotOffset(cap));
  }
  static int64_t LenSlotOffset(int64_t cap) { return (cap + 2 + 3) & ~int64_t{3}; }
  void ForgetLen() {
    if (str) *LenSlot() = -1;
  }
  void KeepLen(int len) { *LenSlot() = len; }
  int KnownLen() const {
    const int known = ValidKnownLen();
    return known >= 0 ? known : strlen();
  }
  // The kept length when it holds, else -1.
  int ValidKnownLen() const {
    if (!str) return -1;
    const int32_t known = *LenSlot();
    if (known < 0 || known > Head()->lentot || str[known] != 0) return -1;
#ifdef SEYVAN_CHECK_KNOWN_LEN
    CheckKnownLen(known);
#endif
    return known;
  }
  // Stops the program when a kept length that looks valid is not the text's length
  // (a build that checks every use of it).
  void CheckKnownLen(int known) const;

  static char static_char_coma_dec;
};

// ---- free helpers ----
int Dstrcmpi(const char* str1, const char* str2);
int Dstrncmpi(const char* str1, const char* str2, int len);

bool IsLetraID(char c);
bool IsLetraAlphabetic(char c);
bool IsCharPrintable(char c);
bool Disdigit(char c);

double Datof(const char* str, bool comaDec = false, bool leePorc = false);
double Datof_old(const char* str, bool comaDec);
bool IsHex(unsigned char c);
int GetNibble(unsigned char c);
int HexToInt(const unsigned char* Dades, int Radix);
bool DisdigitFloat(char carac, bool comaDec);

void VerificaTodosLosDStrings();
void Clipboard_SetTextBuf(const DString& str);
void Clipboard_GetTextBuf(DString& str);
void Dsetmem(void* Bits, int len, char carac);
void DZeroMemory(void* Ptr, int len);

// A prepared Boyer-Moore pattern for repeated searches of one text. The pattern text
// is borrowed: the caller keeps it alive while the pattern is used.
class BMString {
 public:
  BMString() : len(0), searchWord(nullptr), skip(nullptr), occ(nullptr) {}
  explicit BMString(const char* word) : BMString() { Init(word); }
  ~BMString();
  BMString(const BMString&) = delete;
  BMString& operator=(const BMString&) = delete;

  void Init(const char* word);

  int32_t len;
  const char* searchWord;
  int32_t* skip;
  int32_t* occ;
};
