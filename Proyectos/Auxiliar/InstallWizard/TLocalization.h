#pragma once
// Localization: the language table (ids, catalog folder names, descriptions,
// writing direction), GNU gettext message catalogs (".mo") read whole and
// answered from their own hash table, the process-wide current catalog behind
// GetTranslation, and a checked formatter for translated messages with
// arguments. A key that is not translated comes back as given.
//
// Threads: lookups may come from any thread while another replaces the current
// catalog; the replacement waits for running lookups, and each thread has its
// own result buffer (valid until that thread's next translated lookup).
#include <cstdint>
#include <type_traits>

#include "DString.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

enum wxLayoutDirection : int32_t {
  wxLayout_Default = 0,
  wxLayout_LeftToRight = 1,
  wxLayout_RightToLeft = 2,
};

// Language ids. Every id from 2 to 233 names one language; only the ids the
// program names are spelled out, the others are values of the same range.
enum wxLanguage : int32_t {
  wxLANGUAGE_DEFAULT = 0,
  wxLANGUAGE_UNKNOWN = 1,
  wxLANGUAGE_ABKHAZIAN = 2,
  wxLANGUAGE_ARABIC = 7,
  wxLANGUAGE_ASTURIAN = 27,
  wxLANGUAGE_BOSNIAN = 39,
  wxLANGUAGE_CATALAN = 44,
  wxLANGUAGE_DUTCH = 56,
  wxLANGUAGE_ENGLISH = 58,
  wxLANGUAGE_ENGLISH_UK = 59,
  wxLANGUAGE_ENGLISH_US = 60,
  wxLANGUAGE_ESPERANTO = 74,
  wxLANGUAGE_FARSI = 77,
  wxLANGUAGE_FRENCH = 80,
  wxLANGUAGE_GERMAN = 89,
  wxLANGUAGE_HEBREW = 100,
  wxLANGUAGE_ITALIAN = 110,
  wxLANGUAGE_KONKANI = 122,
  wxLANGUAGE_MANIPURI = 137,
  wxLANGUAGE_POLISH = 151,
  wxLANGUAGE_PORTUGUESE = 152,
  wxLANGUAGE_SERBIAN = 165,
  wxLANGUAGE_SERBIAN_CYRILLIC = 166,
  wxLANGUAGE_SERBIAN_LATIN = 167,
  wxLANGUAGE_SPANISH = 178,
  wxLANGUAGE_VALENCIAN = 224,
  wxLANGUAGE_ZULU = 233,
  wxLANGUAGE_KABYLE = 234,
  wxLANGUAGE_USER_DEFINED = 235,
};

// One row of the language table.
class wxLanguageInfo {
 public:
  int Language = 0;
  DString CanonicalName;
  DString Description;
  wxLayoutDirection LayoutDirection = wxLayout_Default;

  wxLanguageInfo() = default;
  wxLanguageInfo(int language, const char* canonicalName, const char* description, wxLayoutDirection direction)
      : Language(language), CanonicalName(canonicalName), Description(description), LayoutDirection(direction) {}
  wxLanguageInfo(const wxLanguageInfo&) = default;
  wxLanguageInfo& operator=(const wxLanguageInfo& o) {
    Language = o.Language;
    CanonicalName = o.CanonicalName;
    Description = o.Description;
    LayoutDirection = o.LayoutDirection;
    return *this;
  }
  ~wxLanguageInfo() = default;
};

class TLocalization {
 public:
  // ---- fields, in declaration order ----
  unsigned char* mo_data;       // the whole catalog file, owned; null without catalog
  int reversed;                 // big-endian file: every word is byte-swapped on reading
  int num_strings;              // N
  int original_table_offset;    // O
  int translated_table_offset;  // T
  int hash_num_entries;         // S
  int hash_offset;              // H
  int cur_Language;             // 1 (unknown) until a language is set
  DString cur_CanonicalName;    // the catalog folder's name ("de_DE")
  DString cur_Description;
  wxLayoutDirection cur_LayoutDirection;
  VectorS<wxLanguageInfo> m_languagesDB;  // (5, 240)
  TStringNomFitx m_searchPrefixes;        // folder of the language folders; empty until set
  DString m_txt_translated;               // kept for its place; results live per thread
  int64_t mo_size;                        // bytes of mo_data

  // Makes the new object the current one, then Init (language).
  explicit TLocalization(int language);
  ~TLocalization();
  TLocalization(const TLocalization&) = delete;
  TLocalization& operator=(const TLocalization&) = delete;

  void DoCommonInit();
  bool Init(int language);
  void CleanCurrentData();
  void CleanData();
  void CleanMoData();
  void abort();

  // ---- language table ----
  void InitLanguagesDB();
  void CreateLanguagesDB();
  void DestroyLanguagesDB();
  void AddLanguage(const wxLanguageInfo& info);
  // The first row of the id, or null.
  const wxLanguageInfo* GetLanguageInfo(int language) const;

  // ---- catalogs ----
  // Sets the folder only while none is set.
  void AddCatalogLookupPathPrefix(const char* prefix);
  bool AddCatalog(const char* domain);
  // Loads prefix/<canonical name>[/LC_MESSAGES]/<domain>.mo; the charset is not used
  // (catalogs are UTF-8).
  bool AddCatalog(const char* _szDomain, int _msgIdLanguage, const char* _msgIdCharset);
  // The translation of key (in the calling thread's result buffer), or key itself.
  const char* lc_text(const char* key);
  // The calling thread's result buffer.
  void SetTextTranslated(const char* text);
  const char* GetTextTranslated();
  // The path AddCatalog reads for the domain with the current language.
  DString CatalogPath(const char* domain) const;
};

// The current catalog object; null at start.
TLocalization* GetLocale();
// Stores the new current object and returns the previous one.
TLocalization* SetLocale(TLocalization* locale);
// The translation of key in the current catalog, or key itself (the very pointer).
const char* GetTranslation(const char* key);
const char* lc_text(const char* key);

// ---- the reader over the loaded bytes (caller holds the catalog's lock) ----
uint32_t my_swap4(uint32_t n);
uint32_t read4_from_offset(const TLocalization* loc, int64_t offset);
uint32_t hashpjw(const char* text);
int get_target_index(const TLocalization* loc, const char* key);
const char* get_source_string(const TLocalization* loc, int index);
bool label_matches(const TLocalization* loc, const char* key, int index);
const char* get_translated_string(TLocalization* loc, int index);
// The whole file in a new buffer (delete[]) and its size; -1 on failure.
int64_t os_read_entire_file(const char* file, unsigned char** out);

// ---------------------------------------------------------------------------
// Translated messages with arguments. The translation is used as a format only
// when its conversions match the arguments given (count and kind: integers for
// d i u o x X c, with l/ll/j/z/t for 64-bit ones, floating point for f e g a, a
// text for s; never %n, %p, '*' or positions; a width or precision of at most
// 1024); otherwise the key and the arguments are shown and the mismatch is
// logged once per key.
struct TTranslationArg {
  enum Kind { kInt, kInt64, kDouble, kText } kind;
  long long i;
  double d;
  const char* s;
};

DString FormatTranslationArgs(const char* key, const TTranslationArg* args, int n);

namespace translation_detail {
template <class T>
TTranslationArg Arg(const T& v) {
  if constexpr (std::is_same_v<T, DString>) {
    return {TTranslationArg::kText, 0, 0.0, v.c_str()};
  } else if constexpr (std::is_convertible_v<T, const char*>) {
    const char* p = v;
    return {TTranslationArg::kText, 0, 0.0, p ? p : ""};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {TTranslationArg::kDouble, 0, static_cast<double>(v), nullptr};
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    if constexpr (sizeof(T) > 4) {
      return {TTranslationArg::kInt64, static_cast<long long>(v), 0.0, nullptr};
    } else {
      return {TTranslationArg::kInt, static_cast<long long>(v), 0.0, nullptr};
    }
  } else {
    static_assert(sizeof(T) == 0, "a translated message takes numbers and texts only");
  }
}
}  // namespace translation_detail

// GetTranslation (key) used as a checked format for the arguments. A text
// argument may be the calling thread's last translation (it is copied first).
template <class... A>
DString GetTranslationF(const char* key, const A&... args) {
  const TTranslationArg a[] = {translation_detail::Arg(args)..., {TTranslationArg::kInt, 0, 0.0, nullptr}};
  return FormatTranslationArgs(key, a, static_cast<int>(sizeof...(A)));
}
