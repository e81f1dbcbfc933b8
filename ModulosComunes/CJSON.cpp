/*
 * Builds, searches, parses and prints a tree in which one node type stands for every JSON value.
 * Children hang from child as a doubly linked list, with last kept for appending. Parse hands the
 * text to ParseValue, which picks a reader by the first characters; a reader returns the position
 * behind what it consumed, or null on failure, and arrays and objects call ParseValue again for
 * their items. Printing goes through PrintValue into a byte buffer, which PrintTo copies out once
 * the whole tree has been written. ToFile prints the same way with masking on.
 */
#include "CJSON.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "LogMask.h"
#include "TFicheroVXR.h"
#include "TFicheroVXRdatos.h"
#include "TFitxUtils.h"
#include "TRegTimingFunction.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "VLogG.h"
#include "platform/utf8.h"

namespace {

constexpr int kCrecimientoImpresion = 131072;
// A double holds about 17 significant digits: digits past the 19th only move
// the decimal scale.
constexpr double kCifrasSumadas = 1e18;

inline bool EsDigito(char c) { return c >= '0' && c <= '9'; }

int HexValor(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Conversions that saturate instead of overflowing (NaN gives 0).
int IntSaturado(double d) {
  // NaN has to go first: it fails both range tests below, and casting it to an integer is
  // undefined.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT_MAX;
  if (d <= -2147483648.0) return INT_MIN;
  return static_cast<int>(d);
}

int64_t Int64Saturado(double d) {
  if (std::isnan(d)) return 0;
  // As a double this literal is 2^63, one more than INT64_MAX, so the test has to be >=. The next
  // double below it, 2^63 - 1024, still fits the cast.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Every write of the printer ends here. A negative n measures the text up to its zero; an explicit
// n lets PrintStringPtr write a piece out of the middle of a string. False means the write failed,
// and the callers stop printing on it.
bool Pon(TFicheroVXRdatos& out, const char* text, int n = -1) {
  if (n < 0) n = static_cast<int>(std::strlen(text));
  return out.GuardaBytes(text, n);
}

bool Tabs(TFicheroVXRdatos& out, int n) {
  for (int i = 0; i < n; i++)
    if (!Pon(out, "\t", 1)) return false;
  return true;
}

// Works on a copy, so the stored names keep their case. Null counts as the empty text.
DString Mayusculas(const char* s) {
  DString d(s != nullptr ? s : "");
  d.A_Mayusculas();
  return d;
}

// A debug copy goes into its folder only: no separators, units or dot names.
bool NombreSimple(const char* nombre) {
  if (nombre == nullptr || *nombre == 0) return false;
  if (std::strcmp(nombre, ".") == 0 || std::strcmp(nombre, "..") == 0) return false;
  return std::strpbrk(nombre, "/\\:") == nullptr;
}

}  // namespace

// ---------------------------------------------------------------- life

CJSON::CJSON()
    : type(CJSON_NULL),
      next(nullptr),
      prev(nullptr),
      child(nullptr),
      last(nullptr),
      valueint(0),
      valueint64(0),
      valuedouble(0.0) {}

// Frees the subtree and the siblings behind, but does not touch prev or the parent. A node that
// still sits in a list must therefore go through Unlink first, or the parent keeps a pointer to
// freed memory.
CJSON::~CJSON() {
  // Iteratively over the siblings: a long list must not nest one destructor
  // call per item.
  FreeChain(child);
  child = last = nullptr;
  FreeChain(next);
  next = nullptr;
}

// The successor is read before the delete, and next is cleared so that the node's destructor finds
// no siblings to free again. Recursion thus follows the nesting of the tree and not the length of
// a list.
void CJSON::FreeChain(CJSON* node) {
  while (node != nullptr) {
    CJSON* siguiente = node->next;
    node->next = nullptr;
    node->prev = nullptr;
    delete node;
    node = siguiente;
  }
}

// Appends in constant time through last. The item's own links are overwritten, so it must not be
// in another list; callers have already ruled out null.
void CJSON::Link(CJSON* item) {
  item->next = nullptr;
  item->prev = last;
  if (last != nullptr) {
    last->next = item;
  } else {
    child = item;
  }
  last = item;
}

// The item must belong to this node. The four tests cover first, middle, last and sole item; for a
// sole item both child and last end up null. Clearing the item's links lets the caller delete it
// without taking the siblings along.
void CJSON::Unlink(CJSON* item) {
  if (item->prev != nullptr) item->prev->next = item->next;
  if (item->next != nullptr) item->next->prev = item->prev;
  if (child == item) child = item->next;
  if (last == item) last = item->prev;
  item->next = item->prev = nullptr;
}

// ---------------------------------------------------------------- creation

namespace {

// The constructor has zeroed the numbers and links, so a creator sets just what differs from that.
CJSON* NodoDe(JSON_TYPE t) {
  CJSON* n = new CJSON;
  n->type = t;
  return n;
}

}  // namespace

CJSON* CJSON::CreateNull() { return NodoDe(CJSON_NULL); }

CJSON* CJSON::CreateTrue() {
  CJSON* n = NodoDe(CJSON_True);
  n->valueint = 1;
  n->valueint64 = 1;
  return n;
}

CJSON* CJSON::CreateFalse() { return NodoDe(CJSON_False); }

CJSON* CJSON::CreateArray() { return NodoDe(CJSON_Array); }

CJSON* CJSON::CreateObject() { return NodoDe(CJSON_Object); }

// The exact value stays in valuedouble and the integers are derived from it: 3e9 gives valueint
// 2147483647 and valueint64 3000000000, and -2.7 gives -2 in both.
CJSON* CJSON::CreateNumber(double num) {
  CJSON* n = NodoDe(CJSON_Number);
  n->valuedouble = num;
  n->valueint = IntSaturado(num);
  n->valueint64 = Int64Saturado(num);
  return n;
}

CJSON* CJSON::CreateString(const char* string) {
  CJSON* n = NodoDe(CJSON_String);
  n->valuestring = string;
  return n;
}

// A null pointer or a count of zero or less gives an empty array, not null. The node was just made
// as an array, so Link is called without the type checks of AddItemToArray.
CJSON* CJSON::CreateIntArray(const int* numbers, int count) {
  CJSON* a = CreateArray();
  for (int i = 0; numbers != nullptr && i < count; i++) a->Link(CreateNumber(numbers[i]));
  return a;
}

CJSON* CJSON::CreateFloatArray(const float* numbers, int count) {
  CJSON* a = CreateArray();
  for (int i = 0; numbers != nullptr && i < count; i++) a->Link(CreateNumber(numbers[i]));
  return a;
}

CJSON* CJSON::CreateDoubleArray(const double* numbers, int count) {
  CJSON* a = CreateArray();
  for (int i = 0; numbers != nullptr && i < count; i++) a->Link(CreateNumber(numbers[i]));
  return a;
}

CJSON* CJSON::CreateStringArray(const char* const* strings, int count) {
  CJSON* a = CreateArray();
  for (int i = 0; strings != nullptr && i < count; i++) a->Link(CreateString(strings[i]));
  return a;
}

// ---------------------------------------------------------------- building

bool CJSON::AddItemToArray(CJSON* item, bool addFirst) {
  // Objects are let in too because AddItemToObject finishes through this method. On false the
  // caller still owns the item and has to delete it.
  if (item == nullptr || (type != CJSON_Array && type != CJSON_Object)) return false;
  // An empty list goes through Link even with addFirst, because last has to be set as well; the
  // code below moves child alone.
  if (child == nullptr || !addFirst) {
    Link(item);
    return true;
  }
  item->prev = nullptr;
  item->next = child;
  child->prev = item;
  child = item;
  return true;
}

bool CJSON::AddItemToObject(const char* string, CJSON* item) {
  if (item == nullptr || type != CJSON_Object) return false;
  // The name is set after the checks, so a refused item stays unchanged. Names are not compared
  // with those already there: a second "a" is appended, and lookups go on finding the first one.
  item->string = string;
  return AddItemToArray(item, false);
}

namespace {

// The item was created for this call and nobody else holds it, so a refusal has to delete it here
// or it would leak.
bool AnyadeCreado(CJSON* objeto, const char* name, CJSON* item) {
  if (objeto->AddItemToObject(name, item)) return true;
  delete item;
  return false;
}

}  // namespace

bool CJSON::AddNullToObject(const char* name) { return AnyadeCreado(this, name, CreateNull()); }

bool CJSON::AddTrueToObject(const char* name) { return AnyadeCreado(this, name, CreateTrue()); }

bool CJSON::AddFalseToObject(const char* name) { return AnyadeCreado(this, name, CreateFalse()); }

bool CJSON::AddNumberToObject(const char* name, double number) {
  return AnyadeCreado(this, name, CreateNumber(number));
}

bool CJSON::AddStringToObject(const char* name, const char* str) { return AnyadeCreado(this, name, CreateString(str)); }

bool CJSON::InsertItemToArray(int which, CJSON* item) {
  if (item == nullptr || (type != CJSON_Array && type != CJSON_Object)) return false;
  // In a list a, b, c, which = 1 gives a, b, item, c. Index 0 puts the item second, so a new first
  // item needs AddItemToArray with addFirst. A negative index finds nothing and appends.
  CJSON* antes = SearchItemInArray(which);
  if (antes == nullptr) {
    Link(item);
    return true;
  }
  item->prev = antes;
  item->next = antes->next;
  if (antes->next != nullptr) {
    antes->next->prev = item;
  } else {
    // The item went behind the old tail; if last stayed there, the next Link would cut the item
    // out of the list.
    last = item;
  }
  antes->next = item;
  return true;
}

CJSON* CJSON::SearchItemInArray(int which) {
  // Unlike GetArrayItem, a negative index finds nothing, and the type is not checked, so members
  // of an object can be reached by position.
  if (which < 0) return nullptr;
  CJSON* c = child;
  while (c != nullptr && which > 0) {
    c = c->next;
    which--;
  }
  return c;
}

bool CJSON::DeleteItemFromArray(int which) {
  if (type != CJSON_Array && type != CJSON_Object) return false;
  // An index out of range arrives at the other overload as null and is refused there.
  return DeleteItemFromArray(SearchItemInArray(which));
}

bool CJSON::DeleteItemFromArray(CJSON* item) {
  if (item == nullptr || (type != CJSON_Array && type != CJSON_Object)) return false;
  // Only an item of this list: unlinking another list's item would break both.
  CJSON* c = child;
  while (c != nullptr && c != item) c = c->next;
  if (c == nullptr) return false;
  Unlink(item);
  delete item;
  return true;
}

bool CJSON::DeleteItemFromObject(const char* string) {
  if (type != CJSON_Object) return false;
  // The lookup walks this node's own children, so the membership check of DeleteItemFromArray is
  // not needed. With duplicate names one call removes the first, and the next one becomes the
  // visible member.
  CJSON* item = GetObjectItem(string);
  if (item == nullptr) return false;
  Unlink(item);
  delete item;
  return true;
}

// Type, name and value fields stay as they are, so an emptied object or array can be filled again
// at once.
void CJSON::Empty() {
  FreeChain(child);
  child = last = nullptr;
  FreeChain(next);
  next = nullptr;
}

// ---------------------------------------------------------------- reading

int CJSON::GetArraySize() const {
  if (type != CJSON_Array) return 0;
  // The count is taken by walking the list on each call. A loop over all items is cheaper along
  // next than with GetArraySize and GetArrayItem.
  int n = 0;
  for (const CJSON* c = child; c != nullptr; c = c->next) n++;
  return n;
}

CJSON* CJSON::GetArrayItem(int item) const {
  if (type != CJSON_Array) return nullptr;
  CJSON* c = child;
  while (c != nullptr && item > 0) {
    c = c->next;
    item--;
  }
  return c;
}

CJSON* CJSON::GetObjectItem(const char* string) const {
  if (type != CJSON_Object) return nullptr;
  // The sought name is upper-cased once, each member's name on every comparison. The search is
  // linear, and a null name matches a member whose name is empty.
  const DString buscado = Mayusculas(string);
  for (CJSON* c = child; c != nullptr; c = c->next)
    if (Mayusculas(c->string.c_str()) == buscado) return c;
  return nullptr;
}

// The pointer leads into the member's own text and lasts no longer than that text does. A member
// of another type gives its valuestring, not a printed form of its value.
const char* CJSON::GetObjectValueString(const char* string) const {
  const CJSON* c = GetObjectItem(string);
  return c != nullptr ? c->valuestring.c_str() : nullptr;
}

// A missing member and a stored 0 look the same here; use GetObjectItem to tell them apart. Text
// is not converted: a parsed "12" in quotes gives 0.
int CJSON::GetObjectValueInt(const char* string) const {
  const CJSON* c = GetObjectItem(string);
  return c != nullptr ? c->valueint : 0;
}

int64_t CJSON::GetObjectValueInt64(const char* string) const {
  const CJSON* c = GetObjectItem(string);
  return c != nullptr ? c->valueint64 : 0;
}

double CJSON::GetObjectValueDouble(const char* string) const {
  const CJSON* c = GetObjectItem(string);
  return c != nullptr ? c->valuedouble : 0.0;
}

bool CJSON::GetObjectValueTrue(const char* string) const {
  const CJSON* c = GetObjectItem(string);
  // Only the literal true counts; the number 1 gives false.
  return c != nullptr && c->type == CJSON_True;
}

// ---------------------------------------------------------------- parsing

const char* CJSON::Skip(const char* in) {
  while (in != nullptr && *in != 0 && static_cast<unsigned char>(*in) <= 32) in++;
  // Null comes back as null. This lets the parsers wrap a step that may have failed in Skip and
  // test the result once.
  return in;
}

bool CJSON::Parse(const char* value) {
  TRegTimingFunction timing("CJSON::Parse", 200, true, false, true);
  if (value == nullptr) return false;
  // Children of an earlier parse go first, or the new items would be linked behind them. A parse
  // that fails leaves what it had built under this node until the next Parse, Empty or
  // destruction.
  FreeChain(child);
  child = last = nullptr;
  return ParseValue(Skip(value), 0) != nullptr;
}

const char* CJSON::ParseValue(const char* value, int depth) {
  if (value == nullptr) return nullptr;
  // strncmp stops at the ending zero, so a short text is not overrun. Only the prefix is compared:
  // in [nullx] the x is left for ParseArray, which finds neither comma nor bracket and fails.
  if (std::strncmp(value, "null", 4) == 0) {
    type = CJSON_NULL;
    return value + 4;
  }
  if (std::strncmp(value, "false", 5) == 0) {
    type = CJSON_False;
    return value + 5;
  }
  if (std::strncmp(value, "true", 4) == 0) {
    type = CJSON_True;
    valueint = 1;
    valueint64 = 1;
    return value + 4;
  }
  if (*value == '"') return ParseString(value);
  if (*value == '-' || EsDigito(*value)) return ParseNumber(value);
  // Each container adds one level. The outermost has depth 1, so 512 nested levels are read and
  // the 513th fails the parse.
  if (*value == '[') return ParseArray(value, depth + 1);
  if (*value == '{') return ParseObject(value, depth + 1);
  return nullptr;
}

// Digits are gathered in n as one whole number and the decimal point is kept as a power of ten in
// scale. For "-12.5e3", n becomes 125, scale -1 and subscale 3, so the result is -125 * 10^2 =
// -12500.
const char* CJSON::ParseNumber(const char* num) {
  double n = 0.0, sign = 1.0, scale = 0.0;
  int subscale = 0, signsubscale = 1;
  if (*num == '-') {
    sign = -1.0;
    num++;
  }
  if (*num == '0') num++;
  // Digits past what a double holds only move the scale: summing them all would
  // overflow the digits to infinity, and a long fraction would then read as
  // infinity times zero.
  while (EsDigito(*num)) {
    // The 20 digits 12345678901234567890 sum the first 19 and set scale to 1 for the last one.
    if (n < kCifrasSumadas) {
      n = n * 10.0 + (*num - '0');
    } else {
      scale += 1.0;
    }
    num++;
  }
  if (*num == '.') {
    num++;
    // A point must be followed by a digit, so "1." fails the parse.
    if (!EsDigito(*num)) return nullptr;
    while (EsDigito(*num)) {
      // Fraction digits dropped here need no change of scale, as they stand behind the ones
      // already summed. Zeros straight after the point do count: 0.001 gives n = 1 and scale = -3.
      if (n < kCifrasSumadas) {
        n = n * 10.0 + (*num - '0');
        scale -= 1.0;
      }
      num++;
    }
  }
  if (*num == 'e' || *num == 'E') {
    num++;
    if (*num == '+') {
      num++;
    } else if (*num == '-') {
      signsubscale = -1;
      num++;
    }
    // Beyond this every double is 0 or infinite: the digits are read, not summed.
    while (EsDigito(*num)) {
      // The cap lets the sum reach 999999 at most, far inside an int, however many exponent digits
      // follow.
      if (subscale < 100000) subscale = subscale * 10 + (*num - '0');
      num++;
    }
  }
  // Zero stays zero whatever the exponent (never zero times infinity).
  const double v = n == 0.0 ? sign * 0.0 : sign * n * std::pow(10.0, scale + subscale * signsubscale);
  type = CJSON_Number;
  valuedouble = v;
  // valueint is rounded down while valueint64 drops the fraction: -2.5 gives -3 and -2.
  valueint = IntSaturado(std::floor(v));
  valueint64 = Int64Saturado(v);
  return num;
}

const char* CJSON::ParseString(const char* str) {
  if (str == nullptr || *str != '"') return nullptr;
  // First pass: how far the string runs (no escape ever reads past the text).
  const char* fin = str + 1;
  // A string ends at its closing quote or at any byte below 32, the ending zero included. Both
  // passes must use the same test, since the first one sizes the block the second one fills. The
  // cast keeps UTF-8 bytes from counting as negative.
  while (*fin != '"' && static_cast<unsigned char>(*fin) >= 32) {
    if (*fin == '\\') {
      if (fin[1] == 0) break;
      fin++;
    }
    fin++;
  }
  // Every escape writes no more bytes than it reads.
  DString out;
  // The length includes the opening quote, and that extra byte is the room for the final zero:
  // "ab" in quotes gives 3, for two letters and the zero.
  char* o = out.pchar(static_cast<int>(fin - str));
  int k = 0;
  const char* p = str + 1;
  while (*p != '"' && static_cast<unsigned char>(*p) >= 32) {
    if (*p != '\\') {
      o[k++] = *p++;
      continue;
    }
    p++;
    if (*p == 0) break;
    switch (*p) {
      case 'b': o[k++] = '\b'; break;
      case 'f': o[k++] = '\f'; break;
      case 'n': o[k++] = '\n'; break;
      case 'r': o[k++] = '\r'; break;
      case 't': o[k++] = '\t'; break;
      case 'u': {
        unsigned cp = 0;
        for (int i = 1; i <= 4; i++) {
          const int h = HexValor(p[i]);
          // A failure here leaves valuestring and type untouched, since both are set after the
          // whole string has been read.
          if (h < 0) return nullptr;
          cp = cp * 16 + static_cast<unsigned>(h);
        }
        p += 4;
        // Each escape stands for itself, a surrogate too: six bytes never give more than three.
        k += plat::PutUtf8(cp, reinterpret_cast<unsigned char*>(o + k));
        break;
      }
      // Covers the escaped quote, backslash and slash; any other letter stands for itself, so \q
      // gives q.
      default: o[k++] = *p; break;
    }
    p++;
  }
  o[k] = 0;
  valuestring = out;
  type = CJSON_String;
  // When a control byte or the end of the text stopped the string, p stays on that byte for the
  // caller to judge.
  if (*p == '"') p++;
  return p;
}

const char* CJSON::ParseArray(const char* value, int depth) {
  if (depth > kMaxDepth) return nullptr;
  type = CJSON_Array;
  value = Skip(value + 1);
  // The empty array is settled here because ParseValue would refuse the bracket. For the same
  // reason "[1,]" fails: after a comma a value has to follow.
  if (*value == ']') return value + 1;
  CJSON* item = new CJSON;
  // Linked before it is parsed, so that on failure the half-read item belongs to the tree and is
  // freed with it.
  Link(item);
  value = Skip(item->ParseValue(Skip(value), depth));
  if (value == nullptr) return nullptr;
  while (*value == ',') {
    item = new CJSON;
    Link(item);
    value = Skip(item->ParseValue(Skip(value + 1), depth));
    if (value == nullptr) return nullptr;
  }
  if (*value == ']') return value + 1;
  return nullptr;
}

const char* CJSON::ParseObject(const char* value, int depth) {
  if (depth > kMaxDepth) return nullptr;
  type = CJSON_Object;
  value = Skip(value + 1);
  if (*value == '}') return value + 1;
  for (;;) {
    CJSON* item = new CJSON;
    Link(item);
    value = Skip(item->ParseString(Skip(value)));
    if (value == nullptr) return nullptr;
    // ParseString leaves the name in valuestring. It is moved to string and valuestring is
    // emptied, or a member holding a number would also carry its own name as text.
    item->string = item->valuestring;
    item->valuestring.Vacia();
    if (*value != ':') return nullptr;
    value = Skip(item->ParseValue(Skip(value + 1), depth));
    if (value == nullptr) return nullptr;
    if (*value == '}') return value + 1;
    if (*value != ',') return nullptr;
    // The next round demands a quoted name, so a comma right before the closing brace fails the
    // parse.
    value++;
  }
}

// ---------------------------------------------------------------- printing

bool CJSON::PrintNumber(TFicheroVXRdatos& out, bool strict) const {
  const double v = valuedouble;
  // "inf" and "nan" are no JSON: a strict reader would refuse the whole text.
  if (strict && !std::isfinite(v)) return Pon(out, "null");
  // The largest double has 309 digits before the point, so "%.0f" with sign and zero stays within
  // this buffer.
  char buf[400];
  // Whole numbers print without a fraction: 5.0 takes this branch as "5", while 3000000000 does
  // not match its saturated valueint and takes the next one. Of the rest, the very small and very
  // large go out with an exponent, such as 2.500000e-07.
  if (std::fabs(static_cast<double>(valueint) - v) <= DBL_EPSILON && v >= -2147483648.0 && v <= 2147483647.0) {
    std::snprintf(buf, sizeof buf, "%d", valueint);
  } else if (std::fabs(std::floor(v) - v) <= DBL_EPSILON) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else if (std::fabs(v) < 1.0e-6 || std::fabs(v) > 1.0e9) {
    std::snprintf(buf, sizeof buf, "%e", v);
  } else {
    DString s;
    s.SetPrecision_Floats(7, false);
    s << v;
    return Pon(out, s.c_str());
  }
  return Pon(out, buf);
}

namespace {

// Length of the well-formed UTF-8 sequence at s (1 to 4), or 0 when it is not
// one; *bad gets the length of its longest well-formed start (at least 1), the
// bytes that one replacement character stands for.
int Utf8Sequence(const unsigned char* s, int* bad) {
  const unsigned char c = s[0];
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // E0 followed by less than A0, or F0 followed by less than 90 below, would spell a code point
    // in more bytes than it needs, which UTF-8 forbids.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  for (int i = 1; i <= need; i++) {
    const unsigned char b = s[i];  // a zero byte ends the text and fails here
    if (b < lo || b > hi) {
      *bad = i;
      return 0;
    }
    // The narrowed range applies to the second byte alone. For E2 82 41 the loop fails at the
    // third byte, so *bad is 2: one replacement stands for E2 82, and 41 is then read as a letter.
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

bool CJSON::PrintStringPtr(TFicheroVXRdatos& out, const char* str, bool strict) {
  if (!Pon(out, "\"", 1)) return false;
  const char* s = str != nullptr ? str : "";
  // tramo marks the start of the bytes not yet written. Ordinary bytes just move s on, and the
  // whole run is written in one call when an escape or the end comes.
  const char* tramo = s;
  while (*s != 0) {
    const unsigned char c = static_cast<unsigned char>(*s);
    const char* esc = nullptr;
    char hex[8];
    int saltar = 1;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case 8: esc = "\\b"; break;
      case 9: esc = "\\t"; break;
      case 10: esc = "\\n"; break;
      case 12: esc = "\\f"; break;
      case 13: esc = "\\r"; break;
      default:
        if (c >= 32 && (c < 0x80 || !strict)) {
          s++;
          continue;
        }
        if (c < 32) {
          if (strict) {
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            esc = hex;
          } else {
            // The empty escape still forces the run to be written and tramo to move, which is what
            // drops the byte.
            esc = "";  // any other control byte is left out
          }
          break;
        }
        {
          int bad = 1;
          const int n = Utf8Sequence(reinterpret_cast<const unsigned char*>(s), &bad);
          if (n > 0) {
            s += n;
            continue;
          }
          esc = "\xEF\xBF\xBD";  // U+FFFD
          saltar = bad;
        }
        break;
    }
    if (!Pon(out, tramo, static_cast<int>(s - tramo)) || !Pon(out, esc)) return false;
    // Usually 1; for a broken UTF-8 sequence it is the number of bytes the one U+FFFD stands for.
    s += saltar;
    tramo = s;
  }
  return Pon(out, tramo, static_cast<int>(s - tramo)) && Pon(out, "\"", 1);
}

bool CJSON::PrintString(TFicheroVXRdatos& out, bool strict) const {
  return PrintStringPtr(out, valuestring.c_str(), strict);
}

bool CJSON::PrintValue(TFicheroVXRdatos& out, int depth, bool fmt, bool mask, bool strict) const {
  switch (type) {
    case CJSON_False: return Pon(out, "false");
    case CJSON_True: return Pon(out, "true");
    case CJSON_NULL: return Pon(out, "null");
    case CJSON_Number: return PrintNumber(out, strict);
    case CJSON_String: return PrintString(out, strict);
    case CJSON_Array: return PrintArray(out, depth, fmt, mask, strict);
    case CJSON_Object: return PrintObject(out, depth, fmt, mask, strict);
  }
  // A type outside the enumeration fails the whole print instead of leaving a gap in the text.
  return false;
}

bool CJSON::PrintArray(TFicheroVXRdatos& out, int depth, bool fmt, bool mask, bool strict) const {
  if (!Pon(out, "[", 1)) return false;
  for (const CJSON* c = child; c != nullptr; c = c->next) {
    // Arrays stay on one line even when formatted, but depth still grows so that objects inside
    // them indent correctly, and mask is passed on to reach their members.
    if (!c->PrintValue(out, depth + 1, fmt, mask, strict)) return false;
    if (c->next != nullptr && !Pon(out, fmt ? ", " : ",")) return false;
  }
  return Pon(out, "]", 1);
}

bool CJSON::PrintObject(TFicheroVXRdatos& out, int depth, bool fmt, bool mask, bool strict) const {
  if (!Pon(out, "{", 1)) return false;
  // Formatted, an object with a = 1 at depth 0 becomes a brace, newline, tab, "a":, tab, 1,
  // newline, brace. The closing brace is indented by depth, the members by one tab more.
  if (fmt && !Pon(out, "\n", 1)) return false;
  for (const CJSON* c = child; c != nullptr; c = c->next) {
    if (fmt && !Tabs(out, depth + 1)) return false;
    if (!PrintStringPtr(out, c->string.c_str(), strict) || !Pon(out, ":", 1)) return false;
    if (fmt && !Pon(out, "\t", 1)) return false;
    if (mask && NameHoldsSecret(c->string.c_str())) {
      // The debug copy shows that the value was there, never the value.
      DString valor;
      // A string is taken as it is, so that its quotes and escapes do not enter the mask. Any
      // other value, a whole object too, is printed compact first, and the masked result is
      // written as one JSON string in its place.
      if (c->type == CJSON_String) {
        valor = c->valuestring;
      } else if (!c->PrintTo(valor, false, false)) {
        return false;
      }
      if (!PrintStringPtr(out, MaskSecretForLog(valor.c_str()).c_str(), strict)) return false;
    } else if (!c->PrintValue(out, depth + 1, fmt, mask, strict)) {
      return false;
    }
    if (c->next != nullptr && !Pon(out, ",", 1)) return false;
    if (fmt && !Pon(out, "\n", 1)) return false;
  }
  if (fmt && !Tabs(out, depth)) return false;
  return Pon(out, "}", 1);
}

bool CJSON::PrintTo(DString& jsonValue, bool fmt, bool mask, bool strict) const {
  TFicheroVXRdatos out(FITX_VXR_GUARDAR | FITX_VXR_TEXTO, kCrecimientoImpresion, "CJSON");
  // The text is collected apart, so a print that fails leaves jsonValue as it was.
  if (!PrintValue(out, 0, fmt, mask, strict)) return false;
  if (fmt && !Pon(out, "\n", 1)) return false;
  int len = 0;
  unsigned char* p = out.Vacia_Retornando_Ptr(len);
  if (len > 0) {
    jsonValue.memcpy(reinterpret_cast<const char*>(p), len);
  } else {
    jsonValue.Vacia();
  }
  return true;
}

// The three public printers write every value in clear; masking is asked for by ToFile alone.
bool CJSON::Print(DString& jsonValue) const { return PrintTo(jsonValue, true, false); }

bool CJSON::PrintUnformatted(DString& jsonValue) const { return PrintTo(jsonValue, false, false); }

bool CJSON::PrintUnformattedStrict(DString& jsonValue) const { return PrintTo(jsonValue, false, false, true); }

// ---------------------------------------------------------------- debug copy

void CJSON::ToFile(const char* fileName, const char* products, const CJSON* jData) {
  if (!NombreSimple(fileName)) {
    VLogG(__func__, SVL_ERR, Log_Local, 0, DISK_TAG, "debug copy refused: not a plain file name");
    return;
  }
  DString docs, nombreDocs;
  if (!TStringNomFitx::GetMyDocsPath(docs, nombreDocs)) return;
  TStringNomFitx carpeta(docs.c_str());
  // The folder names below are appended as plain text, so the path has to end in a slash first.
  carpeta.Set_Final_Slash();
  carpeta.str << "OrvelDebug/";
  TStringErr_i err;
  // The outer folder is created before the inner one. If either step fails the copy is given up
  // without a message.
  if (!TFitxUtils::Crea_Carpeta(carpeta, false, &err)) return;
  carpeta.str << "json/";
  if (!TFitxUtils::Crea_Carpeta(carpeta, false, &err)) return;
  TStringNomFitx nom(carpeta);
  nom.str << fileName;

  DString texto;
  if (jData != nullptr) {
    if (!jData->PrintTo(texto, true, true)) return;
  } else {
    // A text that did not parse may hold anything, secrets included.
    texto = "JSON File parse problems: \r\n";
    texto << MaskSecretForLog(products);
  }
  TFicheroVXR f;
  if (!f.Abre(nom, FITX_VXR_GUARDAR | FITX_VXR_TEXTO, &err)) return;
  f.GuardaBytes(texto.c_str(), texto.strlen());
  f.Cierra();
}
