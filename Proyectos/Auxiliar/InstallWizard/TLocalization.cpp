#include "TLocalization.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TStringErr.h"
#include "VLogG.h"

namespace {

// Lookups share this lock; replacing the current object, loading or freeing a
// catalog take it alone, so no lookup reads bytes that are being freed.
std::shared_mutex& LocaleLock() {
  static std::shared_mutex* m = new std::shared_mutex();  // never destroyed: lookups may come during exit
  return *m;
}

std::atomic<TLocalization*> g_locale{nullptr};

// Each thread's last translated result.
// It starts with room for any ordinary message, so the next result overwrites
// the last one in place instead of moving it.
DString& ResultBuffer() {
  thread_local DString buffer;
  thread_local bool sized = false;
  if (!sized) {
    buffer.pchar(1024);
    buffer.Vacia();
    sized = true;
  }
  return buffer;
}

constexpr uint32_t kMagic = 0x950412deu;
constexpr uint32_t kMagicSwapped = 0xde120495u;

uint32_t Word(const unsigned char* p, bool rev) {
  // The format's words are little-endian unless the magic says otherwise.
  const uint32_t le = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                      (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return rev ? my_swap4(le) : le;
}

// A zero-terminated text that starts at off ends inside the data exactly when a
// zero byte lies at off or after it, that is when off is not past the data's
// last zero (end: one past that zero, 0 when the data holds none). Strings may
// share their bytes, so a walk over each string's text could read one long text
// once per string.
bool TextInside(uint64_t end, uint64_t off) { return off < end; }

uint64_t EndOfLastZero(const unsigned char* p, uint64_t size) {
  for (uint64_t i = size; i > 0; --i) {
    if (p[i - 1] == 0) return i;
  }
  return 0;
}

struct TCatalogHeader {
  bool rev = false;
  uint32_t n = 0, o = 0, t = 0, s = 0, h = 0;
};

// Nothing the catalog says is trusted: its tables, its hash slots and every
// string with its zero must lie inside the bytes read, and the probing step
// (which divides by S - 2) needs three slots at least.
const char* CheckCatalog(const unsigned char* p, int64_t size64, TCatalogHeader& hd) {
  // The header's last word (H) ends at byte 28.
  if (size64 < 28) return "shorter than its header";
  const uint64_t size = static_cast<uint64_t>(size64);
  const uint32_t magic = Word(p, false);
  if (magic == kMagic) {
    hd.rev = false;
  } else if (magic == kMagicSwapped) {
    hd.rev = true;
  } else {
    return "not a catalog (magic number)";
  }
  hd.n = Word(p + 8, hd.rev);
  hd.o = Word(p + 12, hd.rev);
  hd.t = Word(p + 16, hd.rev);
  hd.s = Word(p + 20, hd.rev);
  hd.h = Word(p + 24, hd.rev);
  if (hd.s == 0) return "no hash table";
  if (hd.s < 3) return "hash table of fewer than 3 slots";
  if (hd.n > INT32_MAX / 8) return "string count out of range";
  if (uint64_t(hd.o) + 8ull * hd.n > size) return "key table outside the file";
  if (uint64_t(hd.t) + 8ull * hd.n > size) return "translation table outside the file";
  if (uint64_t(hd.h) + 4ull * hd.s > size) return "hash table outside the file";
  const uint64_t end = EndOfLastZero(p, size);
  for (uint32_t i = 0; i < hd.n; ++i) {
    if (!TextInside(end, Word(p + hd.o + 8ull * i + 4, hd.rev))) return "a key outside the file";
    if (!TextInside(end, Word(p + hd.t + 8ull * i + 4, hd.rev))) return "a translation outside the file";
  }
  for (uint32_t j = 0; j < hd.s; ++j) {
    if (Word(p + hd.h + 4ull * j, hd.rev) > hd.n) return "a hash slot beyond the strings";
  }
  return nullptr;
}

// Caller holds the lock (shared at least).
const char* LookupLocked(TLocalization* loc, const char* key) {
  if (loc == nullptr || key == nullptr || loc->mo_data == nullptr) return key;
  const int index = get_target_index(loc, key);
  if (index < 0) return key;
  return get_translated_string(loc, index);
}

}  // namespace

// ---------------------------------------------------------------------------
// The reader over the loaded bytes. Every offset it follows was checked when the
// catalog was loaded.

uint32_t my_swap4(uint32_t n) { return ((n & 0xffu) << 24) | ((n & 0xff00u) << 8) | ((n >> 8) & 0xff00u) | (n >> 24); }

uint32_t read4_from_offset(const TLocalization* loc, int64_t offset) {
  if (loc->mo_data == nullptr || offset < 0 || offset + 4 > loc->mo_size) return 0;
  return Word(loc->mo_data + offset, loc->reversed != 0);
}

uint32_t hashpjw(const char* text) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    h = (h << 4) + *p;
    const uint32_t g = h & 0xf0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  return h;
}

const char* get_source_string(const TLocalization* loc, int index) {
  const uint32_t off = read4_from_offset(loc, int64_t(loc->original_table_offset) + 8ll * index + 4);
  return reinterpret_cast<const char*>(loc->mo_data + off);
}

bool label_matches(const TLocalization* loc, const char* key, int index) {
  return std::strcmp(key, get_source_string(loc, index)) == 0;
}

int get_target_index(const TLocalization* loc, const char* key) {
  const uint32_t s = static_cast<uint32_t>(loc->hash_num_entries);
  if (loc->mo_data == nullptr || s < 3) return -1;
  const uint32_t h = hashpjw(key);
  uint32_t idx = h % s;
  const uint32_t start = idx;
  const uint32_t step = 1 + (h % (s - 2));
  for (;;) {
    const uint32_t slot = read4_from_offset(loc, int64_t(loc->hash_offset) + 4ll * idx);
    if (slot == 0) return -1;
    const int index = static_cast<int>(slot - 1);
    if (label_matches(loc, key, index)) return index;
    idx = (idx + step) % s;
    if (idx == start) return -1;
  }
}

const char* get_translated_string(TLocalization* loc, int index) {
  const uint32_t off = read4_from_offset(loc, int64_t(loc->translated_table_offset) + 8ll * index + 4);
  // The system's ANSI page is UTF-8 here: the translation is handed out as it is.
  loc->SetTextTranslated(reinterpret_cast<const char*>(loc->mo_data + off));
  return loc->GetTextTranslated();
}

int64_t os_read_entire_file(const char* file, unsigned char** out) {
  *out = nullptr;
  if (file == nullptr || !TFitxUtils::Verifica_Existencia_Archivo_Disk(TStringNomFitx(file))) return -1;
  TFicheroVXR f;
  if (!f.Abre(TStringNomFitx(file), FITX_VXR_LEER | FITX_VXR_BINARIO)) return -1;
  const int64_t size = f.FileSize64();
  if (size <= 0 || size > INT32_MAX) {
    f.Cierra();
    return -1;
  }
  unsigned char* buffer = new unsigned char[static_cast<size_t>(size)];
  if (!f.LeeBytes(buffer, static_cast<int>(size))) {
    delete[] buffer;
    f.Cierra();
    return -1;
  }
  f.Cierra();
  *out = buffer;
  return size;
}

// ---------------------------------------------------------------------------
// The catalog object.

TLocalization::TLocalization(int language)
    : mo_data(nullptr),
      reversed(0),
      num_strings(0),
      original_table_offset(0),
      translated_table_offset(0),
      hash_num_entries(0),
      hash_offset(0),
      cur_Language(wxLANGUAGE_UNKNOWN),
      cur_LayoutDirection(wxLayout_Default),
      m_languagesDB(5, 240),
      mo_size(0) {
  DoCommonInit();
  Init(language);
}

TLocalization::~TLocalization() {
  {
    std::unique_lock<std::shared_mutex> g(LocaleLock());
    TLocalization* self = this;
    g_locale.compare_exchange_strong(self, nullptr);
  }
  CleanMoData();
  CleanData();
}

void TLocalization::DoCommonInit() { SetLocale(this); }

bool TLocalization::Init(int language) {
  CleanCurrentData();
  CreateLanguagesDB();
  const wxLanguageInfo* info = GetLanguageInfo(language);
  if (info == nullptr) return false;
  cur_Language = info->Language;
  cur_CanonicalName = info->CanonicalName;
  cur_Description = info->Description;
  cur_LayoutDirection = info->LayoutDirection;
  return true;
}

void TLocalization::CleanCurrentData() {
  cur_Language = wxLANGUAGE_UNKNOWN;
  cur_CanonicalName.Vacia();
  cur_Description.Vacia();
  cur_LayoutDirection = wxLayout_Default;
}

void TLocalization::CleanData() {
  CleanCurrentData();
  m_languagesDB.Vacia();
}

void TLocalization::CleanMoData() {
  std::unique_lock<std::shared_mutex> g(LocaleLock());
  delete[] mo_data;
  mo_data = nullptr;
  mo_size = 0;
  reversed = 0;
  num_strings = original_table_offset = translated_table_offset = hash_num_entries = hash_offset = 0;
}

void TLocalization::abort() { CleanMoData(); }

void TLocalization::CreateLanguagesDB() { InitLanguagesDB(); }

void TLocalization::DestroyLanguagesDB() { m_languagesDB.Vacia(); }

void TLocalization::AddLanguage(const wxLanguageInfo& info) { m_languagesDB.Anyade(info, -1); }

const wxLanguageInfo* TLocalization::GetLanguageInfo(int language) const {
  for (int i = 0; i < m_languagesDB.Numero(); ++i) {
    if (m_languagesDB[i].Language == language) return &m_languagesDB[i];
  }
  return nullptr;
}

void TLocalization::AddCatalogLookupPathPrefix(const char* prefix) {
  if (m_searchPrefixes.str.is_null()) m_searchPrefixes.str = prefix ? prefix : "";
}

bool TLocalization::AddCatalog(const char* domain) { return AddCatalog(domain, wxLANGUAGE_ENGLISH, nullptr); }

DString TLocalization::CatalogPath(const char* domain) const {
  DString path(m_searchPrefixes.str);
  path += "/";
  if (!cur_CanonicalName.is_null()) {
    path += cur_CanonicalName;
    if (std::strlen(cur_CanonicalName.c_str()) > 2) path += "/LC_MESSAGES";
    path += "/";
  }
  path += domain ? domain : "";
  path += ".mo";
  return path;
}

bool TLocalization::AddCatalog(const char* _szDomain, int _msgIdLanguage, const char* _msgIdCharset) {
  (void)_msgIdCharset;  // catalogs are read as UTF-8 whatever they declare
  if (!Init(_msgIdLanguage)) return false;
  CleanMoData();
  const DString path = CatalogPath(_szDomain);
  unsigned char* data = nullptr;
  const int64_t size = os_read_entire_file(path.c_str(), &data);
  if (size < 0) return false;
  TCatalogHeader hd;
  const char* refused = CheckCatalog(data, size, hd);
  if (refused != nullptr) {
    delete[] data;
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NO_TAG, "catalog %s refused: %s", path.c_str(), refused);
    return false;
  }
  std::unique_lock<std::shared_mutex> g(LocaleLock());
  mo_data = data;
  mo_size = size;
  reversed = hd.rev ? 1 : 0;
  num_strings = static_cast<int>(hd.n);
  original_table_offset = static_cast<int>(hd.o);
  translated_table_offset = static_cast<int>(hd.t);
  hash_num_entries = static_cast<int>(hd.s);
  hash_offset = static_cast<int>(hd.h);
  return true;
}

const char* TLocalization::lc_text(const char* key) {
  std::shared_lock<std::shared_mutex> g(LocaleLock());
  return LookupLocked(this, key);
}

void TLocalization::SetTextTranslated(const char* text) { ResultBuffer() = text ? text : ""; }

const char* TLocalization::GetTextTranslated() { return ResultBuffer().c_str(); }

// ---------------------------------------------------------------------------

TLocalization* GetLocale() { return g_locale.load(); }

TLocalization* SetLocale(TLocalization* locale) {
  std::unique_lock<std::shared_mutex> g(LocaleLock());
  return g_locale.exchange(locale);
}

const char* GetTranslation(const char* key) {
  std::shared_lock<std::shared_mutex> g(LocaleLock());
  return LookupLocked(g_locale.load(), key);
}

const char* lc_text(const char* key) { return GetTranslation(key); }
