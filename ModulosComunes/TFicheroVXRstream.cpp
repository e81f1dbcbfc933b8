// The streaming language of the file object: typed values as text tokens or as
// little-endian bytes, lines with comments, pushed-back characters, whole files.
// Everything goes through LeeTokenBin, PonTokenBin and fgetc_dir, so the memory
// file and every back-end behave alike.
#include <bit>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "DStringB.h"
#include "DStringCP.h"
#include "TFicheroVXR.h"
#include "TStringErr.h"
#include "TTemps.h"

// PonBin and LeeBin copy values just as they lie in memory, without swapping bytes.
static_assert(std::endian::native == std::endian::little, "the binary records are little-endian");

namespace {

constexpr int kMaxLinea = 19999;
// The longest length PonTextoBin puts in its two-byte prefix.
constexpr int kMaxTextoBin = 32767;
constexpr int kBufFprintf = 2000;

bool EsTexto(int modo) { return (modo & FITX_VXR_TEXTO) != 0; }
bool EsBinario(int modo) { return (modo & FITX_VXR_BINARIO) != 0; }

}  // namespace

// ---------------------------------------------------------------- characters

int TFicheroVXR::fgetc() {
  // Pushed-back characters form a stack: the last one pushed is the first one returned, and the
  // file itself is read again once the stack is empty.
  if (strunget_len > 0) {
    --strunget_len;
    const char c = strunget.c_str()[strunget_len];
    strunget[strunget_len] = 0;
    return c;
  }
  return fgetc_dir();
}

void TFicheroVXR::Unget(char c) {
  strunget[strunget_len] = c;
  ++strunget_len;
  strunget[strunget_len] = 0;
}

void TFicheroVXR::Unget(const char* text) {
  if (text == nullptr) return;
  // Pushed from the last character to the first, so that they come back in reading order: for "ab"
  // the b goes in first, then the a, and fgetc returns a, then b.
  for (int i = static_cast<int>(std::strlen(text)) - 1; i >= 0; --i) Unget(text[i]);
}

// The next character; false at the end of the file (a NUL byte in the file is a character).
static bool LeeCar(TFicheroVXR& f, char& c) {
  // A pushed-back character counts even when it is NUL and the file is at its end, so the eof test
  // below must not see it.
  if (f.strunget_len > 0) {
    c = static_cast<char>(f.fgetc());
    return true;
  }
  c = f.fgetc_dir();
  // fgetc_dir returns 0 both for a NUL byte and at the end; eof(), asked after the read, tells the
  // two apart.
  return !(c == 0 && f.eof());
}

void TFicheroVXR::Skip(int n) {
  if (cache != nullptr) {
    PosicionateCache(poscache + n);
    return;
  }
  Posicionate64(PosActual64() + strunget_len + n);
}

void TFicheroVXR::Skip(const char* caracs) {
  const char* set = caracs != nullptr ? caracs : "";
  char c = 0;
  while (LeeCar(*this, c)) {
    // NUL is tested on its own because strchr would find it as the terminator of the set. The
    // first character outside the set goes back, so the next read starts with it.
    if (c == 0 || std::strchr(set, c) == nullptr) {
      Unget(c);
      return;
    }
  }
}

// Appends to texto without emptying it. The end character is consumed but not stored; if the file
// ends first, the result is false and texto keeps what was read.
bool TFicheroVXR::Lee_Str_Hasta(DString& texto, char fin) {
  char c = 0;
  while (LeeCar(*this, c)) {
    if (c == fin) return true;
    texto << c;
  }
  return false;
}

bool TFicheroVXR::Lee_Str_Hasta_alguno(DString& texto, const char* _sfin, char& ultimo) {
  const char* set = _sfin != nullptr ? _sfin : "";
  char c = 0;
  while (LeeCar(*this, c)) {
    // A NUL never matches the set, it is added to the text like other characters. ultimo is
    // written only when an end character is found.
    if (c != 0 && std::strchr(set, c) != nullptr) {
      ultimo = c;
      return true;
    }
    texto << c;
  }
  return false;
}

// ---------------------------------------------------------------- tokens

void TFicheroVXR::get_dato_texto(DString& texto) {
  if (!EsTexto(modo) || (modo & FITX_VXR_LEER) == 0) throw "Error en get_dato_texto";
  // NUL and line breaks split tokens whatever separadores holds.
  auto es_hueco = [this](char c) {
    return c == 0 || c == '\r' || c == '\n' || separadores.strchr(static_cast<unsigned char>(c)) >= 0;
  };
  char c = 0;
  bool hay = LeeCar(*this, c);
  while (hay && es_hueco(c)) hay = LeeCar(*this, c);
  std::string token;
  // The gap character that ends the token is consumed too. With a blank as separator, "  12 7"
  // gives "12" and leaves the reader at the 7.
  while (hay && !es_hueco(c)) {
    token.push_back(c);
    hay = LeeCar(*this, c);
  }
  // Appended, not assigned: the reading of a TTemps relies on this to join two tokens in one text.
  // At the end of the file nothing is added.
  texto << token.c_str();
}

bool TFicheroVXR::PonTokenText(const char* text) {
  const char* t = text != nullptr ? text : "";
  const int n = static_cast<int>(std::strlen(t));
  bool ok = n == 0 || PonTokenBin(t, n, nullptr, -1);
  // An empty text still writes its separator; a separador of 0 writes none, which
  // GuardaTodoAString uses to store a text exactly.
  if (ok && separador != 0) ok = PonTokenBin(&separador, 1, nullptr, -1);
  return ok;
}

// ---------------------------------------------------------------- lines

int TFicheroVXR::get_linea(DString& linea, int n) {
  // n counts the closing NUL, so n = 80 keeps at most 79 characters. The rest of a longer line is
  // read and dropped, so the next call starts on a new line.
  const size_t maximo = static_cast<size_t>(n <= 0 ? kMaxLinea : n - 1);
  // Counts "\r\n" as one line: the \r adds one and the \n after it adds none, while a lone \n adds
  // one. old_carac outlives the call, so a pair split between two calls still counts once.
  auto cuenta = [this](char c) {
    if (c == '\r' || (c == '\n' && old_carac != '\r')) ++nlinea;
    old_carac = c;
  };
  // Each turn reads one line; blank lines and lines with only a comment lead to another turn. From
  // "; note\nA=1 ;x\n" the first turn finds no text, and the second returns "A=1" with the number
  // of its own line.
  for (;;) {
    std::string s;
    char c = 0;
    bool hay = LeeCar(*this, c);
    while (hay && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      cuenta(c);
      hay = LeeCar(*this, c);
    }
    char term = 0;
    while (hay) {
      if (c == 0 || c == '\n' || c == '\r' || c == ';' || static_cast<unsigned char>(c) == 0xFF) {
        term = c;
        break;
      }
      if (s.size() < maximo) s.push_back(c);
      old_carac = c;
      hay = LeeCar(*this, c);
    }
    // Taken before the terminator is counted, or a line ended by a line break would get the number
    // of the next one.
    const int numero = nlinea;
    if (hay) cuenta(term);
    if (hay && term == ';') {
      hay = LeeCar(*this, c);
      while (hay && c != '\r' && c != '\n') {
        old_carac = c;
        hay = LeeCar(*this, c);
      }
      if (hay) cuenta(c);
    }
    // At the end of the file, or at a NUL, an empty line is returned instead of looping again.
    if (s.empty() && hay && term != 0) continue;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    // As blank lines are skipped, VOID is how a file can state an empty line.
    if (s == "VOID") s.clear();
    linea = s.c_str();
    TransformStrCodepage(linea);
    return numero;
  }
}

// Unlike get_linea, this keeps blank lines and treats ';' as ordinary text. NUL and 0xFF bytes are
// dropped.
bool TFicheroVXR::get_linea_CR(DString& linea) {
  std::string s;
  char c = 0;
  bool hay = false;
  bool fin_linea = false;
  while ((hay = LeeCar(*this, c))) {
    if (c != 0 && static_cast<unsigned char>(c) != 0xFF) s.push_back(c);
    if (c == '\r' || c == '\n') {
      fin_linea = true;
      break;
    }
  }
  if (fin_linea) {
    char d = 0;
    // Looks one character ahead so that "ab\r\ncd" gives "ab" and then "cd". A NUL or a second
    // line-break character is dropped here; anything else goes back for the next line.
    if (LeeCar(*this, d) && d != 0 && d != '\r' && d != '\n') Unget(d);
  }
  // Tested while the line break is still in s, so a blank line returns true and false is left for
  // a file that ends with nothing more to give.
  const bool vacio = s.empty();
  const size_t cr = s.find('\r');
  if (cr != std::string::npos) s.erase(cr, 1);
  const size_t lf = s.find('\n');
  if (lf != std::string::npos) s.erase(lf, 1);
  linea = s.c_str();
  linea.Saca_EspaciosTabs_AntesDespues();
  TransformStrCodepage(linea);
  return !(vacio && !hay);
}

// ---------------------------------------------------------------- whole files

namespace {

// The rest of the file from the position; false when there is nothing to read or
// it is too large for one text.
bool LeeResto(TFicheroVXR& f, std::vector<char>& buf, int& leidos) {
  leidos = 0;
  const int64_t size = f.FileSize64();
  if (size <= 0) return false;
  const int64_t quedan = size - f.PosActual64();
  // The margin of 8 below INT_MAX keeps the padded size, and the leidos + 1 of the caller, within
  // an int.
  if (quedan <= 0 || quedan > INT_MAX - 8) return false;
  const int n = static_cast<int>(quedan);
  buf.assign(static_cast<size_t>(n) + 3, 0);
  if (!f.LeeTokenBin(buf.data(), n, nullptr, -1, &leidos)) return false;
  // The count comes from the back-end, and the callers use it as a copy length, so it is held
  // within the buffer.
  if (leidos < 0 || leidos > n) leidos = n;
  return true;
}

}  // namespace

// Returns the number of bytes read, before the codepage conversion, so it may differ from the
// length of texto. When there is nothing to read it returns 0 and leaves texto as it was.
int TFicheroVXR::Lee_Todo_Str(DString& texto, bool transforma_utf) {
  std::vector<char> buf;
  int leidos = 0;
  if (!LeeResto(*this, buf, leidos)) return 0;
  char* p = texto.pchar(leidos + 1, false);
  std::memcpy(p, buf.data(), static_cast<size_t>(leidos));
  p[leidos] = 0;
  if (transforma_utf) TransformStrCodepage(texto);
  return leidos;
}

// The bytes are handed over as read, with no codepage conversion.
int TFicheroVXR::Lee_Todo_Str(DStringB& texto) {
  std::vector<char> buf;
  int leidos = 0;
  if (!LeeResto(*this, buf, leidos)) return 0;
  texto.Vacia();
  texto.Set(buf.data(), leidos, 0);
  return leidos;
}

bool TFicheroVXR::LeeBytesPos(int64_t pos, void* buffer, int n) {
  if (!Posicionate64(pos)) return false;
  // No count is asked for, so a read that succeeds with fewer than n bytes looks the same as a
  // full one.
  return LeeTokenBin(buffer, n, nullptr, -1, nullptr);
}

void TFicheroVXR::TransformStrCodepage(DString& texto) {
  // 65001 is UTF-8, the form the texts are wanted in, so there is nothing to convert; a negative
  // codepage also leaves the text as it is.
  if (codepage < 0 || codepage == 65001 || texto.is_null()) return;
  DStringCP cp(texto);
  cp.SetCodepage(codepage);
  cp.ChangeCodepage(65001);
  texto = cp.c_str();
}

bool TFicheroVXR::LeeTodoAString(const TStringNomFitx& nom, DString& texto, TStringErr* err, int flagsEx) {
  TFicheroVXR f;
  if (!f.Abre(nom, flagsEx | FITX_VXR_LEER | FITX_VXR_TEXTO, err)) return false;
  // An empty file gives false too, just as a failed opening does.
  return f.Lee_Todo_Str(texto, true) > 0;
}

bool TFicheroVXR::LeeTodoAString(const TStringNomFitx& nom, DStringB& texto, TStringErr* err, int flagsEx) {
  TFicheroVXR f;
  if (!f.Abre(nom, flagsEx | FITX_VXR_LEER | FITX_VXR_TEXTO, err)) return false;
  return f.Lee_Todo_Str(texto) > 0;
}

bool TFicheroVXR::GuardaTodoAString(const TStringNomFitx& nom, const char* texto, TStringErr* err, int flagsEx) {
  TFicheroVXR f;
  if (!f.Abre(nom, flagsEx | FITX_VXR_GUARDAR | FITX_VXR_TEXTO, err)) return false;
  // Without this PonTokenText would add a separator after the text.
  f.separador = 0;
  const bool escrito = f.PonTokenText(texto);
  const bool cerrado = f.CierraEx(escrito, err);
  if (!escrito) {
    // The close empties the error object; the text says what went wrong.
    ComposeStringError(err, true, nom, nullptr);
    return false;
  }
  return cerrado;
}

// ---------------------------------------------------------------- formatted text

int TFicheroVXR::fprintf(const char* fmt, ...) {
  char buf[kBufFprintf];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  // n leaves out the NUL, so 1999 characters still fit in the 2000 bytes and 2000 do not.
  if (n < kBufFprintf) {
    *this << static_cast<const char*>(buf);
    return n;
  }
  // A longer text is formatted again into a buffer of its own size, never cut or overrun.
  std::vector<char> grande(static_cast<size_t>(n) + 1);
  // The first pass has used up the argument list, so it must be started again before it is read a
  // second time.
  va_start(ap, fmt);
  std::vsnprintf(grande.data(), grande.size(), fmt, ap);
  va_end(ap);
  *this << static_cast<const char*>(grande.data());
  return n;
}

// Moves the bytes from pos to the end by shift, in blocks of lencache bytes (65536 if not
// positive). A negative size means the present file size.
bool TFicheroVXR::MoveBytesEnd(int pos, int shift, int lencache, int size) {
  if (shift == 0) return true;
  const int64_t fin = size >= 0 ? size : FileSize64();
  const int bloque = lencache > 0 ? lencache : 65536;
  std::vector<char> buf(static_cast<size_t>(bloque));
  if (shift > 0) {
    // Towards the end the last block goes first, so that no byte is overwritten before it is read.
    // With pos 0, end 10, shift 2 and blocks of 4, bytes 6-9 move to 8-11, then 2-5 to 4-7, then
    // 0-1 to 2-3.
    for (int64_t hasta = fin; hasta > pos;) {
      const int n = static_cast<int>(hasta - pos < bloque ? hasta - pos : bloque);
      const int64_t desde = hasta - n;
      if (!LeeBytesPos(desde, buf.data(), n)) break;
      if (!Posicionate64(desde + shift)) break;
      PonTokenBin(buf.data(), n, nullptr, -1);
      hasta = desde;
    }
  } else {
    // Towards the start the first block goes first, for the same reason.
    for (int64_t desde = pos; desde < fin;) {
      const int n = static_cast<int>(fin - desde < bloque ? fin - desde : bloque);
      if (!LeeBytesPos(desde, buf.data(), n)) break;
      if (!Posicionate64(desde + shift)) break;
      PonTokenBin(buf.data(), n, nullptr, -1);
      desde += n;
    }
    // The file does not get shorter: the bytes left over at the end are zeroed. With pos 4, end 10
    // and shift -2, bytes 4-9 move to 2-7 and zeros fill 8-9.
    const int64_t ceros_desde = fin + shift;
    if (ceros_desde >= 0 && Posicionate64(ceros_desde)) {
      std::vector<char> ceros(static_cast<size_t>(-shift), 0);
      PonTokenBin(ceros.data(), -shift, nullptr, -1);
    }
  }
  return true;
}

// ---------------------------------------------------------------- typed values

namespace {

template <class T>
void PonBin(TFicheroVXR& f, T v) {
  f.PonTokenBin(&v, static_cast<int>(sizeof(T)), nullptr, -1);
}

// The result of the read is not passed on, so v holds whatever LeeTokenBin left in it; the memory
// file gives 0 at its end.
template <class T>
void LeeBin(TFicheroVXR& f, T& v) {
  f.LeeTokenBin(&v, static_cast<int>(sizeof(T)), nullptr, -1, nullptr);
}

// A mode with neither the text nor the binary flag writes nothing.
template <class T>
void PonNumero(TFicheroVXR& f, T v) {
  if (EsTexto(f.modo)) {
    DString t;
    t << v;
    f.PonTokenText(t.c_str());
  } else if (EsBinario(f.modo)) {
    PonBin(f, v);
  }
}

// "abc" becomes 03 00, the three letters and a NUL, six bytes in all. A text of 40000 characters
// is stored with length 32767 followed by 32768 of its bytes; LeeTextoBin puts a NUL over the last
// one.
void PonTextoBin(TFicheroVXR& f, const char* t) {
  const char* texto = t != nullptr ? t : "";
  const size_t len = std::strlen(texto);
  const uint16_t n = static_cast<uint16_t>(len > kMaxTextoBin ? kMaxTextoBin : len);
  PonBin(f, n);
  // The text and its NUL, or for a longer text its first n + 1 bytes.
  f.PonTokenBin(texto, n + 1, nullptr, -1);
}

void LeeTextoBin(TFicheroVXR& f, DString& v) {
  uint32_t n = 0;
  // The width of the length prefix is chosen for reading alone; what PonTextoBin writes needs the
  // two-byte case.
  if (f.bytes_len_strings == 4) {
    LeeBin(f, n);
  } else if (f.bytes_len_strings == 1) {
    uint8_t b = 0;
    LeeBin(f, b);
    n = b;
  } else {
    uint16_t w = 0;
    LeeBin(f, w);
    n = w;
  }
  if (n == 0) {
    // An empty text still carries its NUL, which must be consumed or the next value would start
    // one byte early.
    char basura = 0;
    LeeBin(f, basura);
    v = "";
    return;
  }
  // A length the rest of the file cannot hold is a broken record, not an allocation.
  const int64_t quedan = f.FileSize64() - f.PosActual64();
  // The sum is made in 64 bits, so a length of 0xFFFFFFFF cannot wrap to 0 and pass the test.
  if (static_cast<int64_t>(n) + 1 > quedan || n > static_cast<uint32_t>(INT_MAX - 8)) {
    v = "";
    return;
  }
  std::vector<char> buf(static_cast<size_t>(n) + 1, 0);
  f.LeeTokenBin(buf.data(), static_cast<int>(n) + 1, nullptr, -1, nullptr);
  buf[n] = 0;
  v = buf.data();
  f.TransformStrCodepage(v);
}

DString Token(TFicheroVXR& f) {
  DString t;
  f.get_dato_texto(t);
  return t;
}

// A number from the next text token, as lee reads it, or from its binary image.
template <class T, class Lee>
void LeeNumero(TFicheroVXR& f, T& v, Lee lee) {
  if (EsTexto(f.modo)) {
    v = static_cast<T>(lee(Token(f)));
  } else if (EsBinario(f.modo)) {
    LeeBin(f, v);
  }
}

template <class T>
void LeeEntero(TFicheroVXR& f, T& v) {
  LeeNumero(f, v, [](DString t) { return t.atoi(); });
}

template <class T>
void LeeEntero64(TFicheroVXR& f, T& v) {
  LeeNumero(f, v, [](DString t) { return t.atoi64(); });
}

template <class T>
void LeeNatural64(TFicheroVXR& f, T& v) {
  LeeNumero(f, v, [](DString t) { return t.atoi64_unsigned(); });
}

template <class T>
void LeeReal(TFicheroVXR& f, T& v) {
  LeeNumero(f, v, [](DString t) { return t.atof(false, false); });
}

// Lets one routine written with ^ serve for both loading and saving, so the order of the fields
// cannot differ between them. Reading wins if both flags are set; with neither, v is untouched.
template <class T>
TFicheroVXR& LeeOPon(TFicheroVXR& f, T& v) {
  if (f.modo & FITX_VXR_LEER) return f >> v;
  if (f.modo & FITX_VXR_GUARDAR) return f << v;
  return f;
}

}  // namespace

TFicheroVXR& TFicheroVXR::operator<<(char v) {
  if (EsTexto(modo)) {
    // In text a char of 0 is an empty token, so just the separator is written.
    const char t[2] = {v, 0};
    PonTokenText(t);
  } else if (EsBinario(modo)) {
    PonBin(*this, v);
  }
  return *this;
}

// Written as a character, not as a number: in text, 65 gives "A".
TFicheroVXR& TFicheroVXR::operator<<(unsigned char v) { return *this << static_cast<char>(v); }
TFicheroVXR& TFicheroVXR::operator<<(int16_t v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(uint16_t v) {
  if (EsTexto(modo)) {
    PonNumero(*this, static_cast<uint32_t>(v));
  } else if (EsBinario(modo)) {
    PonBin(*this, v);
  }
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(int32_t v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(uint32_t v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(int64_t v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(uint64_t v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(long long v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(unsigned long long v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(float v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(double v) {
  PonNumero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator<<(bool v) {
  if (EsTexto(modo)) {
    PonTokenText(v ? "1" : "0");
  } else if (EsBinario(modo)) {
    // Stored as one byte of 0 or 1, whatever size the compiler gives a bool.
    const uint8_t b = v ? 1 : 0;
    PonBin(*this, b);
  }
  return *this;
}

TFicheroVXR& TFicheroVXR::operator<<(const TTemps& v) {
  if (EsTexto(modo)) {
    DString t;
    v.A_str_dd_mmm_aa__hora(t);
    PonTokenText(t.c_str());
  } else if (EsBinario(modo)) {
    // The fields go one by one, in the order in which operator>> reads them, so no padding of the
    // structure gets into the file.
    PonBin(*this, v.dia);
    PonBin(*this, v.mes);
    PonBin(*this, v.any);
    PonBin(*this, v.hora);
    PonBin(*this, v.min);
    PonBin(*this, v.seg);
  }
  return *this;
}

TFicheroVXR& TFicheroVXR::operator<<(const TDifTemps& v) { return *this << v.segs; }

TFicheroVXR& TFicheroVXR::operator<<(const char* v) {
  if (EsTexto(modo)) {
    PonTokenText(v);
  } else if (EsBinario(modo)) {
    PonTextoBin(*this, v);
  }
  return *this;
}

TFicheroVXR& TFicheroVXR::operator<<(const DString& v) { return *this << v.c_str(); }

TFicheroVXR& TFicheroVXR::operator>>(char& v) {
  if (EsTexto(modo)) {
    // Takes the very next character, without skipping separators as the token readers do.
    v = static_cast<char>(fgetc());
  } else if (EsBinario(modo)) {
    LeeBin(*this, v);
  }
  return *this;
}

TFicheroVXR& TFicheroVXR::operator>>(unsigned char& v) {
  // Starts from the present value, so that v is unchanged in a mode that reads nothing.
  char c = static_cast<char>(v);
  *this >> c;
  v = static_cast<unsigned char>(c);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(int16_t& v) {
  LeeEntero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(uint16_t& v) {
  LeeEntero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(int32_t& v) {
  LeeEntero(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(uint32_t& v) {
  // Read through 64 bits, as values above 2147483647 do not fit in a signed 32-bit number.
  LeeEntero64(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(int64_t& v) {
  LeeEntero64(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(uint64_t& v) {
  LeeNatural64(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(long long& v) {
  LeeEntero64(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(unsigned long long& v) {
  LeeNatural64(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(float& v) {
  LeeReal(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(double& v) {
  LeeReal(*this, v);
  return *this;
}
TFicheroVXR& TFicheroVXR::operator>>(bool& v) {
  if (EsTexto(modo)) {
    v = Token(*this).atoi() != 0;
  } else if (EsBinario(modo)) {
    uint8_t b = v ? 1 : 0;
    LeeBin(*this, b);
    v = b != 0;
  }
  return *this;
}

TFicheroVXR& TFicheroVXR::operator>>(TTemps& v) {
  if (EsTexto(modo)) {
    // Date and time are read as two tokens and joined again with a blank before they are parsed.
    DString t = Token(*this);
    t << " ";
    get_dato_texto(t);
    v.Lee_Fecha_mmm_Hora(t.c_str());
  } else if (EsBinario(modo)) {
    LeeBin(*this, v.dia);
    LeeBin(*this, v.mes);
    LeeBin(*this, v.any);
    LeeBin(*this, v.hora);
    LeeBin(*this, v.min);
    LeeBin(*this, v.seg);
  }
  return *this;
}

TFicheroVXR& TFicheroVXR::operator>>(TDifTemps& v) { return *this >> v.segs; }

TFicheroVXR& TFicheroVXR::operator>>(DString& v) {
  if (EsTexto(modo)) {
    // In text the token is added after what v already holds, while the binary branch replaces it;
    // a caller that reuses v in text mode has to empty it first.
    get_dato_texto(v);
  } else if (EsBinario(modo)) {
    LeeTextoBin(*this, v);
  }
  return *this;
}

// These take a reference even when saving, since the same call may have to fill the variable in.
TFicheroVXR& TFicheroVXR::operator^(char& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(unsigned char& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(int16_t& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(uint16_t& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(int32_t& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(uint32_t& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(int64_t& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(uint64_t& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(long long& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(float& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(double& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(bool& v) { return LeeOPon(*this, v); }
TFicheroVXR& TFicheroVXR::operator^(DString& v) { return LeeOPon(*this, v); }
