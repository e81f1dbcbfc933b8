// Numbers in strings: the integer and double writers, the readers and Dsprintf.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Codecs.h"
#include "DString.h"

namespace {

// Decimal text of v into buf (at least 21 bytes); returns the length.
int WriteUnsigned(uint64_t v, char* buf) {
  // A 64-bit value has at most 20 digits, so tmp has room for them. They come out lowest first
  // (123 gives '3', '2', '1') and are reversed into buf. The do-while runs once even for 0, which
  // therefore gives "0" and not an empty text.
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = 0;
  return n;
}

int WriteSigned(int64_t v, char* buf) {
  if (v < 0) {
    buf[0] = '-';
    // The negation is done on the unsigned value because -v would overflow for INT64_MIN, whose
    // magnitude 2^63 only fits in uint64_t.
    return 1 + WriteUnsigned(0 - static_cast<uint64_t>(v), buf + 1);
  }
  return WriteUnsigned(static_cast<uint64_t>(v), buf);
}

// 10 to the power n by repeated multiplication; the formatter's rounding half and
// the decimal parser must agree on it bit for bit.
double Pow10(int n) {
  double p = 1.0;
  for (int i = 0; i < n; ++i) p *= 10.0;
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

constexpr int kScratchSize = 10000;
// 2 to the 63rd, the first double above the int64_t range. Values from here up must not be cast to
// int64_t, as the result would be undefined.
constexpr double kTwo63 = 9223372036854775808.0;

}  // namespace

// ---------------------------------------------------------------- free helpers

double Datof(const char* str, bool comaDec, bool leePorc) {
  if (!str) return 0.0;
  while (*str == ' ' || *str == '\t') ++str;
  // An 'e' or 'E' anywhere in the text hands all of it to strtod, so comaDec and leePorc have no
  // effect on this path.
  if (std::strchr(str, 'e') || std::strchr(str, 'E')) return std::strtod(str, nullptr);
  // The sign is taken off here and put back at the end. The integer part of "-0.5" is 0 and could
  // not carry it.
  const bool neg = *str == '-';
  if (neg) ++str;
  int i = 0;
  while (IsDigit(str[i])) ++i;
  int sep = -1;
  int porc = -1;
  if (str[i] == '.' || (comaDec && str[i] == ',')) {
    sep = i;
  } else if (leePorc && str[i] == '%') {
    porc = i;
  }
  if (sep >= 0) {
    int j = sep + 1;
    while (IsDigit(str[j])) ++j;
    if (leePorc && str[j] == '%') porc = j;
  }
  double value = static_cast<double>(atoi64(str));
  if (sep >= 0) {
    // The decimals are gathered as a whole number and scaled once: in "12.345" f reaches 345 with
    // count 3, which adds 345 / 1000. With no digit after the separator, 0 / 1 is added.
    double f = 0.0;
    int count = 0;
    for (int j = sep + 1; IsDigit(str[j]); ++j, ++count) f = f * 10.0 + (str[j] - '0');
    value += f / Pow10(count);
  }
  // "50%" gives 0.5. A '%' with no digit or separator before it sits at index 0 and is ignored.
  if (porc > 0) value *= 0.01;
  return neg ? -value : value;
}

double Datof_old(const char* str, bool comaDec) {
  if (!str) return 0.0;
  while (*str == ' ') ++str;
  if (std::strchr(str, 'e') || std::strchr(str, 'E')) return std::strtod(str, nullptr);
  const bool neg = *str == '-';
  if (neg) ++str;
  double value = static_cast<double>(static_cast<int>(std::strtol(str, nullptr, 10)));
  // Unlike Datof, the separator is looked for in the whole remaining text, not just behind the
  // leading digits.
  const char* sep = std::strchr(str, '.');
  if (comaDec) {
    const char* comma = std::strchr(str, ',');
    // With both separators present the earlier one wins: "1,5.2" reads as 1.5 when comaDec is set.
    if (comma && (!sep || comma < sep)) sep = comma;
  }
  if (sep) {
    double f = 0.0;
    int count = 0;
    for (const char* d = sep + 1; IsDigit(*d); ++d, ++count) f = f * 10.0 + (*d - '0');
    value += f / Pow10(count);
  }
  return neg ? -value : value;
}

bool IsHex(unsigned char c) {
  c = UpperAscii(c);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int GetNibble(unsigned char c) {
  c = UpperAscii(c);
  // Does no checking: any other character gives a meaningless value, so callers that need
  // certainty test IsHex first. 'F' is 70 - 55 = 15.
  return (c >= '0' && c <= '9') ? c - 48 : c - 55;
}

int HexToInt(const unsigned char* Dades, int Radix) {
  // Radix is the number of characters to read, not a base: "1F" with 2 gives 1 * 16 + 15 = 31.
  // Past eight digits the upper ones are shifted out and the last eight remain.
  uint32_t result = 0;
  if (!Dades) return 0;
  for (int i = 0; i < Radix; ++i) result = (result << 4) | (static_cast<uint32_t>(GetNibble(Dades[i])) & 0xFFu);
  return static_cast<int>(result);
}

bool DisdigitFloat(char carac, bool comaDec) {
  return IsDigit(carac) || carac == '-' || carac == '.' || (comaDec && carac == ',');
}

// ---------------------------------------------------------------- readers

int CDString::atoi() const {
  if (is_null()) return 0;
  if (str[0] == '0' && str[1] == 'x') return static_cast<int>(hexatoi(str + 2));
  return static_cast<int>(std::strtol(str, nullptr, 10));
}

int64_t CDString::atoi64() const {
  if (is_null()) return 0;
  if (str[0] == '0' && str[1] == 'x') return static_cast<int64_t>(hexatoi64(str + 2));
  return ::atoi64(str);
}

uint64_t CDString::atoi64_unsigned() const {
  if (is_null()) return 0;
  if (str[0] == '0' && str[1] == 'x') return hexatoi64(str + 2);
  return ::atoi64_unsigned(str);
}

uint64_t CDString::ahextoi64() const { return is_null() ? 0 : hexatoi64(str); }

int CDString::ahextoi(int) const {
  // The int argument is ignored; the length of the text decides how many digits are read. The "0x"
  // prefix is dropped only if something follows it.
  if (is_null()) return 0;
  const char* s = str;
  int n = strlen();
  if (n > 2 && s[0] == '0' && s[1] == 'x') {
    s += 2;
    n -= 2;
  }
  return HexToInt(reinterpret_cast<const unsigned char*>(s), n);
}

double CDString::atof(bool comaDec, bool porc) const { return is_null() ? 0.0 : Datof(str, comaDec, porc); }

double CDString::atof_formula() const { return atof(false, false); }

bool CDString::ishex() const {
  // An empty text counts as hexadecimal, while a "0x" prefix makes the answer false because of the
  // 'x'.
  for (const char* c = c_str(); *c; ++c)
    if (!IsHex(static_cast<unsigned char>(*c))) return false;
  return true;
}

// ---------------------------------------------------------------- integer writers

void DString::strcatnum(int valor) {
  char buf[24];
  AppendBytes(buf, WriteSigned(valor, buf));
}

DString& DString::operator<<(int32_t value) {
  strcatnum(value);
  return *this;
}

DString& DString::operator<<(int16_t value) {
  strcatnum(value);
  return *this;
}

DString& DString::operator<<(bool value) {
  strcatnum(value ? 1 : 0);
  return *this;
}

DString& DString::operator<<(int64_t value) {
  char buf[24];
  AppendBytes(buf, WriteSigned(value, buf));
  return *this;
}

DString& DString::operator<<(long long value) { return *this << static_cast<int64_t>(value); }

DString& DString::operator<<(uint64_t value) {
  char buf[24];
  AppendBytes(buf, WriteUnsigned(value, buf));
  return *this;
}

DString& DString::operator<<(unsigned long long value) { return *this << static_cast<uint64_t>(value); }

// Widened as unsigned, so values above INT32_MAX are not written as negative numbers.
DString& DString::operator<<(uint32_t value) { return *this << static_cast<uint64_t>(value); }

DString& DString::itoa(int value) {
  Incre_A(10, true);
  char buf[24];
  AssignBytes(buf, WriteSigned(value, buf));
  return *this;
}

// ---------------------------------------------------------------- the double formatter

DString& DString::operator<<(float value) { return *this << static_cast<double>(value); }

DString& DString::operator<<(double v) {
  int decimals = 1;
  char coma = '.';
  prec_floatC(decimals, coma);
  if (decimals < 0) decimals = 1;

  if (std::isnan(v)) return *this << "nan";
  if (std::isinf(v)) return *this << (v < 0 ? "-inf" : "inf");

  // Round half away from zero at the last decimal, but leave values that are
  // practically zero alone so they do not turn into a spurious last digit.
  const double h = 5.0 / Pow10(decimals + 1);
  // Adding h and then cutting off the digits does the rounding. With 2 decimals h is 0.005 and t
  // is 0.00005: 2.346 becomes 2.351 and is written "2.35".
  const double t = h / 100.0;
  if (v > t) {
    v += h;
  } else if (v < -t) {
    v -= h;
  }

  char buf[32 + 256];
  int n = 0;
  if (v < 0) {
    buf[n++] = '-';
    v = -v;
  }
  int64_t ipart;
  double frac;
  if (v >= kTwo63) {
    // Beyond the 64-bit range the integer part saturates and no fraction is kept.
    ipart = INT64_MAX;
    frac = 0.0;
  } else {
    ipart = static_cast<int64_t>(v);
    frac = v - static_cast<double>(ipart);
  }
  n += WriteSigned(ipart, buf + n);
  if (decimals > 0) {
    buf[n++] = coma;
    for (int i = 0; i < decimals; ++i) {
      frac *= 10.0;
      int digit = static_cast<int>(frac);
      // Keeps the character within '0' to '9' whatever rounding does to frac.
      if (digit > 9) digit = 9;
      buf[n++] = static_cast<char>('0' + digit);
      frac -= digit;
    }
  }
  buf[n] = 0;
  // A text that reads back as zero is reduced to a plain "0", which also removes the sign: -0.001
  // with 2 decimals would otherwise come out as "-0.00".
  if (Datof(buf, coma == ',', false) == 0.0) {
    buf[0] = '0';
    n = 1;
  }
  AppendBytes(buf, n);
  return *this;
}

void DString::Print_Float_Cifras(double valor, int cifras) {
  char ibuf[24];
  int64_t ipart = 0;
  // For nan and infinities ipart stays 0, since casting them is undefined; operator<< then writes
  // their names.
  if (std::isfinite(valor)) {
    if (valor >= kTwo63) {
      ipart = INT64_MAX;
    } else if (valor <= -kTwo63) {
      ipart = INT64_MIN;
    } else {
      ipart = static_cast<int64_t>(valor);
    }
  }
  // cifras covers the integer part including its minus sign, and the decimals get what is left:
  // 123.456 with 6 gives 3 decimals, and so does -12.5. An integer part longer than cifras is
  // still written whole.
  int decimals = cifras - WriteSigned(ipart, ibuf);
  if (decimals < 0) decimals = 0;
  DString tmp;
  tmp.Set_prec_float(decimals, false);
  tmp << valor;
  *this = tmp;
}

void DString::Print_Float_NoZeros(double valor) {
  Print_Float_Cifras(valor, 10);
  // Without a point the zeros belong to the integer part and must stay, as in "100". With one,
  // "2.500000000" becomes "2.5" and "3.000000000" becomes "3".
  if (!str || !std::strchr(str, '.')) return;
  int len = strlen();
  while (len > 0 && str[len - 1] == '0') --len;
  if (len > 0 && str[len - 1] == '.') --len;
  p()[len] = 0;
}

void DString::InsertGroupSeparators(char _carac, int _pos) {
  const int len = strlen();
  if (_pos <= 0 || len == 0) return;
  // No separator goes before the first character, hence the 1 taken off for exact multiples: with
  // _pos 3, 7 characters grow to 9 ("1,234,567") and 6 to 7 ("123,456").
  const int rlen = len + len / _pos - (len % _pos == 0 ? 1 : 0);
  DString work;
  char* w = work.pchar(rlen, true);
  int k = rlen;
  // Fills from the end backwards, starting with the NUL at step 0, so step equals the text
  // characters copied so far. The k >= 0 test stops a separator from being written ahead of the
  // buffer when the last group is full.
  for (int j = len, step = 0; j >= 0; --j, ++step) {
    w[k--] = str[j];
    if (step > 0 && step % _pos == 0 && k >= 0) w[k--] = _carac;
  }
  *this = work;
}

// ---------------------------------------------------------------- Dsprintf

int DString::snprintf(const char* fmt, va_list args) {
  // Formats into a buffer of its own first: the arguments may point into this
  // very string.
  char small[1024];
  va_list again;
  // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
  va_copy(again, args);
  const int count = fmt ? std::vsnprintf(small, sizeof small, fmt, args) : 0;
  // A formatting error leaves an empty text, but the negative count still reaches the caller. A
  // null fmt gives an empty text and 0.
  int len = count < 0 ? 0 : count;
  if (len < static_cast<int>(sizeof small)) {
    va_end(again);
    Incre_A(len, true);
    std::memcpy(p(), small, static_cast<size_t>(len));
    p()[len] = 0;
    return count;
  }
  // Longer texts are cut to 9999 characters while the return value stays the full length: 12000
  // formatted characters store 9999 and return 12000, so a caller can detect the cut.
  if (len > kScratchSize - 1) len = kScratchSize - 1;
  char* scratch = new char[static_cast<size_t>(len) + 1];
  std::vsnprintf(scratch, static_cast<size_t>(len) + 1, fmt, again);
  va_end(again);
  Incre_A(len, true);
  std::memcpy(p(), scratch, static_cast<size_t>(len));
  p()[len] = 0;
  delete[] scratch;
  return count;
}

int DString::Dsprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int count = snprintf(fmt, args);
  va_end(args);
  return count;
}

int DString::Dsnprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Takes no size, so it behaves exactly like Dsprintf, with the same cut for long texts.
  const int count = snprintf(fmt, args);
  va_end(args);
  return count;
}
