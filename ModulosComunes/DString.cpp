#include "DString.h"

#include <cstring>
#include <new>

#include "DStringLeakChecker.h"
#include "DebugHooks.h"

namespace {

constexpr int kUtf8 = 65001;
constexpr int kHeaderSize = static_cast<int>(sizeof(TPrivDString));
// Header, text area and two spare bytes must fit an int-sized allocation count.
constexpr int64_t kMaxCapacity = INT32_MAX - 64;

// Negative ids and id 2 are placeholders for the default code page.
void TransformIdCodepages(int& codepage) {
  if (codepage < 0 || codepage == 2) codepage = kUtf8;
}

int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int CaseCmpN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = FoldAscii(static_cast<unsigned char>(a[i]));
    int cb = FoldAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

const char* const CDString::str_null = "";
char DString::static_char_coma_dec = 0;

// ---------------------------------------------------------------- CDString reads

char CDString::operator[](int n) const {
  if (n < 0 || !str) return 0;
  // The byte counts only while no NUL precedes it.
  if (std::memchr(str, 0, static_cast<size_t>(n) + 1) != nullptr) return 0;
  return str[n];
}

char CDString::Ultimo_Caracter() const {
  int len = strlen();
  return len > 0 ? str[len - 1] : 0;
}

int CDString::strncmp(const char* text, int len) const {
  if (!text) return is_null() ? 0 : 1;
  if (is_null()) return 1;
  if (len < 0) len = static_cast<int>(std::strlen(text));
  return std::strncmp(str, text, static_cast<size_t>(len));
}

// ---------------------------------------------------------------- lifecycle

void DString::Init0() {
  str = nullptr;
  TDStringLeakChecker::Get()->Push(this);
}

DString::DString() { Init0(); }

DString::DString(const DString& other) : CDString() {
  Init0();
  if (other.str && *other.str) AppendBytes(other.str, other.KnownLen());
}

DString::DString(DString&& other) noexcept : CDString() {
  Init0();
  if (other.str && *other.str) {
    // Takes the block but not the settings: a new string always starts with the
    // default header, as a copy does.
    str = other.str;
    other.str = nullptr;
    TPrivDString* h = Head();
    h->codepage = kUtf8;
    h->precflt = 1;
    h->comadec = 0;
    h->cinsense = 0;
  }
}

DString::DString(const CDString& other) : CDString() {
  Init0();
  const char* text = other.c_str();
  if (*text) AppendBytes(text, static_cast<int>(std::strlen(text)));
}

DString::DString(const char* text) : CDString() {
  Init0();
  if (text && *text) AppendBytes(text, static_cast<int>(std::strlen(text)));
}

DString::DString(const unsigned char* text) : DString(reinterpret_cast<const char*>(text)) {}

DString::~DString() {
  Deletea();
  TDStringLeakChecker::Get()->Pop(this);
}

void DString::Deletea() {
  if (!str) return;
  // A kept length that holds already shows the text inside its block.
  if (ValidKnownLen() < 0) CheckValidate();
  delete[](const_cast<char*>(str) - kHeaderSize);
  str = nullptr;
}

// ---------------------------------------------------------------- growth

void DString::Incre_A(int64_t len, bool seg) {
  if (len < 0) return;
  const int64_t need = seg ? len + 2 : len;
  if (str && Head()->lentot >= need) return;
  // A kept length that still holds already shows the text inside its block.
  if (ValidKnownLen() < 0) CheckValidate();
  const int64_t cap = seg ? need * 3 / 2 + 11 : need;
  if (cap > kMaxCapacity) throw std::bad_alloc();

  const size_t area = static_cast<size_t>(LenSlotOffset(cap)) + sizeof(int32_t);
  char* block = new char[area + kHeaderSize];
  auto* head = new (block) TPrivDString{};
  char* text = block + kHeaderSize;
  int32_t known = -1;
  size_t copiados = 0;
  if (str) {
    known = *LenSlot();
    *head = *Head();
    // The whole old text area moves, not just the C text: binary buffers keep
    // bytes behind a NUL.
    copiados = static_cast<size_t>(Head()->lentot) + 1;
    std::memcpy(text, str, copiados);
    delete[](const_cast<char*>(str) - kHeaderSize);
  }
  // The rest is zeroed, so bytes written past the text by index never expose old heap data.
  std::memset(text + copiados, 0, area - copiados);
  if (copiados == 0) {
    head->codepage = kUtf8;
    head->precflt = 1;
  }
  head->lentot = static_cast<int32_t>(cap);
  str = text;
  text[cap] = 0;
  KeepLen(known);
}

void DString::CheckKnownLen(int known) const {
  if (std::strlen(str) != static_cast<size_t>(known)) DebugBreak_DoingCrash();
}

bool DString::InBlock(const char* src) const {
  if (!str || !src) return false;
  auto s = reinterpret_cast<uintptr_t>(src);
  auto b = reinterpret_cast<uintptr_t>(str);
  return s >= b && s <= b + static_cast<uintptr_t>(Head()->lentot) + 1;
}

void DString::GrowKeeping(int64_t len, bool seg, const char*& src) {
  if (!InBlock(src)) {
    Incre_A(len, seg);
    return;
  }
  const ptrdiff_t off = src - str;
  Incre_A(len, seg);
  src = str + off;
}

void DString::AppendBytes(const char* src, int n) {
  const int len = KnownLen();
  const int64_t need = static_cast<int64_t>(len) + n + 2;
  if (!str || need > Head()->lentot) {
    GrowAppending(len, need, src, n);
    return;
  }
  // Room enough: the block stays, so a source inside it stays valid.
  char* dst = const_cast<char*>(str);
  if (n > 0) std::memmove(dst + len, src, static_cast<size_t>(n));
  dst[len + n] = 0;
  // Every caller hands over a C text measured up to its NUL, so the new length is exact.
  KeepLen(len + n);
}

void DString::GrowAppending(int len, int64_t need, const char* src, int n) {
  // Incre_A's growth with slack, for a text of known length: only the text moves
  // (an append treats the string as a C text), and the piece is copied before
  // the old block goes, so a source inside it stays readable.
  // len is the text's length (kept or measured): CheckValidate's test without measuring again.
  if (str && len > Head()->lentot) DebugBreak_DoingCrash();
  const int64_t cap = need * 3 / 2 + 11;
  if (cap > kMaxCapacity) throw std::bad_alloc();
  const size_t area = static_cast<size_t>(LenSlotOffset(cap)) + sizeof(int32_t);
  char* block = new char[area + kHeaderSize];
  auto* head = new (block) TPrivDString{};
  char* text = block + kHeaderSize;
  if (str) {
    *head = *Head();
    std::memcpy(text, str, static_cast<size_t>(len));
  } else {
    head->codepage = kUtf8;
    head->precflt = 1;
  }
  if (n > 0) std::memcpy(text + len, src, static_cast<size_t>(n));
  // The rest is zeroed, so bytes written past the text by index never expose old heap data.
  const size_t used = static_cast<size_t>(len) + static_cast<size_t>(n);
  std::memset(text + used, 0, area - used);
  if (str) delete[](const_cast<char*>(str) - kHeaderSize);
  head->lentot = static_cast<int32_t>(cap);
  str = text;
  KeepLen(static_cast<int>(used));
}

void DString::AssignBytes(const char* src, int n) {
  GrowKeeping(static_cast<int64_t>(n) + 1, false, src);
  char* dst = const_cast<char*>(str);
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
  dst[n] = 0;
  KeepLen(n);
}

// ---------------------------------------------------------------- read access

int DString::clentot() const { return str ? Head()->lentot : 0; }

int DString::memsize() const { return str ? Head()->lentot + kHeaderSize : 0; }

int DString::f_codepageC() const { return str ? static_cast<int>(Head()->codepage) : 0; }

void DString::CheckValidate() const {
  if (!str || reinterpret_cast<uintptr_t>(str) <= 0xFFFF) return;
  const int cap = Head()->lentot;
  if (cap < 0 || strnlen(str, static_cast<size_t>(cap) + 1) > static_cast<size_t>(cap)) DebugBreak_DoingCrash();
}

// ---------------------------------------------------------------- write access

char* DString::pchar(int n, bool zeroIt) {
  if (n < 0) return p();
  Incre_A(static_cast<int64_t>(n) + 2, false);
  if (zeroIt) p()[n] = 0;
  return p();
}

char* DString::pcharF(int n) {
  Incre_A(n, false);
  return p();
}

char& DString::operator[](int n) {
  if (n < 0) throw "Error DString n<0";
  Incre_A(static_cast<int64_t>(n) + 1, true);
  return p()[n];
}

char& DString::Ultimo_Caracter() {
  const int len = strlen();
  if (len == 0) {
    // Callers only compare the result with a non-NUL byte: give them the
    // terminator of an empty text.
    Incre_A(2, true);
    return p()[0];
  }
  return p()[len - 1];
}

DString& DString::Vacia() {
  if (str) {
    const_cast<char*>(str)[0] = 0;
    KeepLen(0);
  }
  return *this;
}

DString& DString::reset() {
  Incre_A(1, true);
  p()[0] = 0;
  return *this;
}

// ---------------------------------------------------------------- assignment

DString& DString::operator=(const char* text) {
  if (!text || !*text) return Vacia();
  AssignBytes(text, static_cast<int>(std::strlen(text)));
  return *this;
}

DString& DString::operator=(const DString& other) {
  if (str == other.c_str()) return *this;
  if (other.is_null()) return Vacia();
  AssignBytes(other.str, other.KnownLen());
  return *this;
}

DString& DString::operator=(const CDString& other) {
  if (other.is_null()) return Vacia();
  const char* text = other.c_str();
  AssignBytes(text, static_cast<int>(std::strlen(text)));
  return *this;
}

DString& DString::operator=(int value) {
  operator=(static_cast<const char*>(nullptr));
  return *this << value;
}

DString& DString::operator>>(DString& target) {
  target = *this;
  (*this)[0] = 0;
  return *this;
}

void DString::strncpy(const char* src, int len) {
  if (len < 0) return;
  GrowKeeping(len, true, src);
  char* dst = p();
  const size_t n = src ? strnlen(src, static_cast<size_t>(len)) : 0;
  if (n > 0) std::memmove(dst, src, n);
  std::memset(dst + n, 0, static_cast<size_t>(len) - n);
  dst[len] = 0;
}

bool DString::memcpy(const char* src, int n) {
  if (!src || n < 0) return false;
  GrowKeeping(static_cast<int64_t>(n) + 1, true, src);
  char* dst = p();
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
  dst[n] = 0;
  return true;
}

void DString::memcat(int lenthis, const char* me, int len_mem) {
  if (len_mem <= 0 || lenthis < 0 || !me) return;
  GrowKeeping(static_cast<int64_t>(lenthis) + len_mem, true, me);
  std::memmove(p() + lenthis, me, static_cast<size_t>(len_mem));
}

void DString::rellena(char c, int n) {
  if (n < 0) return;
  Incre_A(static_cast<int64_t>(n) + 1, true);
  std::memset(p(), c, static_cast<size_t>(n));
  p()[n] = 0;
}

int DString::Padding(char c, int n) {
  const int len = strlen();
  const int i = len + 1;
  if (n <= 0) return i;
  const int rest = n - i % n;
  const int padded = rest < n ? len + 1 + rest : len + 1;
  Incre_A(padded, true);
  char* dst = p();
  if (padded > i) std::memset(dst + i, c, static_cast<size_t>(padded - i));
  dst[padded] = 0;
  return padded;
}

// ---------------------------------------------------------------- appending

DString& DString::operator<<(const DString& other) {
  AppendBytes(other.c_str(), other.KnownLen());
  return *this;
}

DString& DString::operator+=(const DString& other) {
  if (other.str) *this << other;
  return *this;
}

DString& DString::operator<<(const CDString& other) {
  const char* text = other.c_str();
  AppendBytes(text, static_cast<int>(std::strlen(text)));
  return *this;
}

void DString::AppendChar(char c) {
  const int len = KnownLen();
  // The byte, its NUL and the two spare bytes.
  const int64_t need = static_cast<int64_t>(len) + 4;
  if (!str || need > Head()->lentot) {
    GrowAppending(len, need, &c, c ? 1 : 0);
    return;
  }
  if (c) {
    char* dst = const_cast<char*>(str);
    dst[len] = c;
    dst[len + 1] = 0;
    KeepLen(len + 1);
  }
}

DString DString::operator+(const DString& other) const {
  DString result(*this);
  result += other;
  return result;
}

DString DString::operator+(const char* text) const {
  DString result(*this);
  result += text;
  return result;
}

DString DString::operator+(char c) const {
  DString result(*this);
  result += c;
  return result;
}

// ---------------------------------------------------------------- comparison

int DString::Strcmp(const char* s) const {
  if (str && *str && Head()->cinsense) return Strcmpi(s);
  if (!s || !*s) return is_null() ? 0 : 1;
  if (is_null()) return -1;
  return std::strcmp(str, s);
}

int DString::Strcmpi(const char* s) const {
  if (!s) return is_null() ? 0 : 1;
  if (is_null()) return *s ? 1 : 0;
  return Dstrcmpi(str, s);
}

int DString::Strcmpi(const DString& other) const { return Strcmpi(other.c_str()); }

int Dstrcmpi(const char* str1, const char* str2) {
  const bool miss1 = !str1 || !*str1;
  const bool miss2 = !str2 || !*str2;
  if (miss1 && miss2) return 0;
  if (miss1 || miss2) return 1;
  return CaseCmpN(str1, str2, SIZE_MAX);
}

int Dstrncmpi(const char* str1, const char* str2, int len) {
  if (!str1) str1 = "";
  if (!str2) str2 = "";
  if (len < 0) {
    const size_t l2 = std::strlen(str2);
    if (std::strlen(str1) < l2) return -1;
    len = static_cast<int>(l2);
  }
  return CaseCmpN(str1, str2, static_cast<size_t>(len));
}

// ---------------------------------------------------------------- header fields

DString& DString::SetPrecision_Floats(int prec, bool comaDec) {
  Incre_A(1, true);
  Set_prec_float(prec, comaDec);
  return *this;
}

void DString::Set_prec_float(int prec, bool comaDec) {
  if (!str) Incre_A(1, true);
  Head()->precflt = static_cast<uint32_t>(prec) & 0xFFu;
  Head()->comadec = comaDec ? 1u : 0u;
}

void DString::prec_floatC(int& prec, char& coma) const {
  coma = '.';
  prec = 1;
  if (!str) return;
  prec = static_cast<int>(Head()->precflt);
  if (Head()->comadec && GetDecimarChar() != 0) coma = GetDecimarChar();
}

char DString::GetDecimarChar() { return static_char_coma_dec; }

void DString::Set_CaseInsensitive(bool cinsense) {
  if (!str) Incre_A(1, true);
  Head()->cinsense = cinsense ? 1u : 0u;
}

void DString::Set_codepage(int codepage) {
  TransformIdCodepages(codepage);
  if (!str) Incre_A(1, true);
  Head()->codepage = static_cast<uint32_t>(codepage) & 0xFFFFu;
}
