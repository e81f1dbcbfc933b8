/*
 * Keeps the binary length in step with a NUL-terminated block while bytes are appended,
 * overwritten, cut, searched, split or converted to and from hex. Appends funnel through
 * AddBinToken and positioned writes through Set; both copy the input first, grow the block, write,
 * and finish with SetBinLen, which places the NUL and records the length. Reads take their bound
 * from strlen(), so a NUL inside the data does not end it. Code that changes the block directly
 * has to update len itself.
 */
#include "DStringB.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Vectores.h"

// len starts at 0 rather than unset, so Append writes from index 0 and an empty source still gives
// a set length.
DStringB::DStringB(const DStringB& otro) : DString(), len(0), reverseEndian(otro.reverseEndian) {
  Append(otro.c_str(), otro.strlen());
}

DStringB& DStringB::operator=(const DStringB& otro) {
  if (&otro == this) return *this;
  reverseEndian = otro.reverseEndian;
  // The source may be empty: write its bytes from index 0.
  len = 0;
  Set(otro.c_str(), otro.strlen(), 0);
  return *this;
}

// A null text leaves the string empty, since the append ignores it after Vacia.
DStringB& DStringB::operator=(const char* text) {
  Vacia();
  return operator<<(text);
}

DStringB& DStringB::Vacia() {
  DString::Vacia();
  len = 0;
  return *this;
}

void DStringB::SetBinLen(int _len) {
  DString::operator[](_len) = 0;
  len = _len;
}

char DStringB::operator[](int n) const {
  // Inside the binary length the byte is read straight from the block, even behind a NUL; other
  // indexes go to the base class.
  if (str != nullptr && n >= 0 && n < len) return str[n];
  return CDString::operator[](n);
}

namespace {
// The binary length is an int and the block keeps a NUL and a spare byte behind the
// data: data that would end beyond that cannot be held, and a wrapped end position
// would write before the buffer.
bool CabeHasta(int64_t pos, int64_t size) { return pos + size <= std::numeric_limits<int32_t>::max() - 2; }
}  // namespace

char* DStringB::AddBinToken(const void* item, int size, bool reverse) {
  const int old = strlen();
  if (size <= 0 || item == nullptr || !CabeHasta(old, size)) return c_ptr();
  // The item may lie inside this buffer, which pchar can move.
  std::vector<char> bytes(static_cast<const char*>(item), static_cast<const char*>(item) + size);
  // On a little-endian host the short 0x0102 lies in memory as 02 01; reversing the copy stores 01
  // 02 and leaves the caller's value alone.
  if (reverse) std::reverse(bytes.begin(), bytes.end());
  char* p = pchar(old + size, false);
  std::memcpy(p + old, bytes.data(), static_cast<size_t>(size));
  SetBinLen(old + size);
  return c_ptr();
}

DStringB& DStringB::operator<<(const char* text) {
  if (text != nullptr) AddBinToken(text, static_cast<int>(std::strlen(text)), false);
  return *this;
}

DStringB& DStringB::operator<<(const DStringB& otro) {
  AddBinToken(otro.c_str(), otro.strlen(), false);
  return *this;
}

DStringB& DStringB::operator<<(char c) {
  AddBinToken(&c, 1, false);
  return *this;
}

DStringB& DStringB::operator<<(unsigned char c) {
  AddBinToken(&c, 1, false);
  return *this;
}

DStringB& DStringB::operator<<(short value) {
  AddBinToken(&value, 2, reverseEndian);
  return *this;
}

DStringB& DStringB::operator<<(unsigned short value) {
  AddBinToken(&value, 2, reverseEndian);
  return *this;
}

DStringB& DStringB::operator<<(int value) {
  AddBinToken(&value, 4, reverseEndian);
  return *this;
}

DStringB& DStringB::operator<<(unsigned int value) {
  AddBinToken(&value, 4, reverseEndian);
  return *this;
}

void DStringB::Set(const void* item, int size, int pos) {
  if (pos < 0 || size < 0 || (item == nullptr && size > 0) || !CabeHasta(pos, size)) return;
  const int old = str != nullptr ? strlen() : 0;
  std::vector<char> bytes(static_cast<const char*>(item), static_cast<const char*>(item) + size);
  char* p = pchar(pos + size, false);
  // Writing 2 bytes at 5 into 3 bytes of data zeroes indexes 3 and 4, then the length becomes 7.
  if (pos > old) std::memset(p + old, 0, static_cast<size_t>(pos - old));
  if (size > 0) std::memcpy(p + pos, bytes.data(), static_cast<size_t>(size));
  SetBinLen(pos + size);
}

void DStringB::Append(const void* item, int size) { Set(item, size, strlen()); }

void DStringB::Inserta(const DStringB& str_insert, int pos) {
  const int bl = strlen();
  if (pos < 0 || pos > bl) return;
  // The tail and the inserted bytes are copied before the cut, because SetBinLen overwrites the
  // byte at pos and str_insert may be this same object. Inserting XY at 1 into abcd saves bcd,
  // cuts to a, then appends XY and bcd.
  DStringB tail = SubString(pos, bl);
  DStringB ins(str_insert);
  SetBinLen(pos);
  operator<<(ins);
  operator<<(tail);
}

DStringB DStringB::SubString(int pos1, int pos2) const {
  DStringB r;
  if (str == nullptr) return r;
  const int bl = strlen();
  // pos2 is exclusive and clamped to the end: on 5 bytes, (2, 99) gives bytes 2 to 4.
  if (pos2 > bl) pos2 = bl;
  if (pos1 < 0 || pos1 > bl || pos2 < pos1) {
    r.len = 0;
    return r;
  }
  r.Set(str + pos1, pos2 - pos1, 0);
  return r;
}

DStringB DStringB::SubString(int pos1) const { return SubString(pos1, strlen()); }

void DStringB::SkipFirsts(int m) {
  if (str == nullptr || m < 0) return;
  const int bl = strlen();
  char* data = c_ptr();
  if (m < bl) {
    // The ranges can overlap, hence memmove; the NUL is not moved along and is written separately.
    std::memmove(data, data + m, static_cast<size_t>(bl - m));
    data[bl - m] = 0;
    len = bl - m;
  } else {
    data[0] = 0;
    len = 0;
  }
}

void DStringB::SkipLasts(int m) {
  if (str == nullptr || m < 0) return;
  const int nl = strlen() - m;
  c_ptr()[nl < 0 ? 0 : nl] = 0;
  // Cutting more than there is unsets len; the NUL now at index 0 makes the C length 0.
  len = nl < 0 ? -1 : nl;
}

int DStringB::strstrpos(const char* s2, int p1) const {
  if (s2 == nullptr || str == nullptr) return -1;
  const int l2 = static_cast<int>(std::strlen(s2));
  const int bl = strlen();
  if (l2 == 0) return -1;
  // Comparing raw bytes up to the binary length finds matches behind a NUL, which a C text search
  // would miss.
  for (int i = std::max(p1, 0); i + l2 <= bl; i++)
    if (std::memcmp(str + i, s2, static_cast<size_t>(l2)) == 0) return i;
  return -1;
}

int DStringB::Sustituye(char buscar, char sust, int _pos) {
  if (buscar == sust) return 0;
  if (str == nullptr) reset();
  int count = 0;
  char* p = c_ptr();
  // The bound is len, so NULs can be replaced too, or be the replacement.
  for (int i = std::max(_pos, 0); i < len; i++) {
    if (p[i] == buscar) {
      p[i] = sust;
      count++;
    }
  }
  return count;
}

int DStringB::Sustituye(const char* buscar, const char* sust, bool whole_words) {
  const int n = DString::Sustituye(buscar, sust, whole_words);
  if (n > 0 && len >= 0 && buscar != nullptr) {
    const int diff = static_cast<int>(std::strlen(sust ? sust : "")) - static_cast<int>(std::strlen(buscar));
    // Each replacement shifts the length by the same difference: one "-" turned into "::" takes
    // len from 3 to 4. An unset len needs no change, as the C length follows the text.
    len += n * diff;
  }
  return n;
}

bool DStringB::Separa_En_Palabras(const char* separadores, int lengthSeparadores, VectorS<DString>& palabras,
                                  int num_max_palabras, bool palabras_vacias) {
  palabras.Vacia();
  if (num_max_palabras == 0) return true;
  const int L = strlen();
  const char* t = c_str();
  auto isSep = [&](char c) {
    if (separadores == nullptr) return false;
    for (int k = 0; k < lengthSeparadores; k++)
      if (separadores[k] == c) return true;
    return false;
  };
  // Words are built one byte at a time through the char append, which drops NULs.
  auto word = [&](int from, int to) {
    DString w;
    for (int k = from; k < to; k++) w << t[k];
    palabras.Anyade(w, -1);
  };
  int anterior = 0;
  bool quoted = false;
  for (int i = 0; i < L; i++) {
    const char c = t[i];
    if (c == '"') quoted = !quoted;
    // Separators between double quotes do not split, and the quotes stay in the word. A negative
    // maximum means no limit; once the limit is reached, no further separator counts.
    if (!quoted && (num_max_palabras < 0 || palabras.Numero() < num_max_palabras) && isSep(c)) {
      if (anterior < i || palabras_vacias) word(anterior, i);
      anterior = i + 1;
    }
  }
  const bool full = num_max_palabras >= 0 && palabras.Numero() >= num_max_palabras;
  if (full || anterior == L) {
    // The unsplit rest joins the last word, starting at the separator before it: "a,b,c" split at
    // commas with a maximum of 2 gives "a" and "b,c".
    if (palabras.Numero() == num_max_palabras && anterior <= L && anterior > 0)
      palabras[palabras.Numero() - 1] << (t + anterior - 1);
  } else {
    word(anterior, L);
  }
  return true;
}

void DStringB::DecodificaHex(const CDString& source) {
  DString::operator=(source.c_str());
  int n = 0;
  SacaHex(n);
  // The count left in n becomes the length, so decoded zero bytes stay part of the data.
  len = n;
}

void DStringB::CodificaHex(DString& out) const {
  DString copy;
  copy.memcpy(c_str(), strlen());
  copy.PasaHex(len);
  out = copy;
}

unsigned char DStringB::Checksum() const {
  unsigned char x = 0;
  const int bl = strlen();
  for (int i = 0; i < bl; i++) x = static_cast<unsigned char>(x ^ static_cast<unsigned char>(str[i]));
  return x;
}

// The checksum is computed before the append, so it excludes itself: 0x12 and 0x34 add 0x26, after
// which Checksum() gives 0.
void DStringB::AddChecksum() { operator<<(Checksum()); }
