// Message catalogs compiled by msgfmt, read by our own reader: both byte orders,
// the folder layout of each language, the header entry, refused and damaged
// files; the language table; the checked formatter of translated messages.
#include "TLocalization.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/LogCapture.h"
#include "common/Sandbox.h"

namespace {

// The entry with the empty msgid is the header and counts as a string, so the compiled catalog
// holds five. Txt.Percent keeps its doubled percent sign in a plain lookup; the formatter turns it
// into a single one.
const char* const kPo =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: test catalog\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "msgid \"Txt.A\"\n"
    "msgstr \"Alpha\"\n"
    "\n"
    "msgid \"Txt.Accents\"\n"
    "msgstr \"Canci\xc3\xb3n \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\"\n"
    "\n"
    "msgid \"Txt.Percent\"\n"
    "msgstr \"100%% done\"\n"
    "\n"
    "msgid \"Txt.Fmt\"\n"
    "msgstr \"%s has %d files\"\n";

// Creates each folder along the path, parents first: "/a/b" makes "/a" at the second slash and
// "/a/b" at the end. The empty text before a leading slash is skipped, and mkdir's result is
// ignored because a folder may already exist.
void MkDirs(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty()) mkdir(cur.c_str(), 0700);
    }
    if (i < path.size()) cur.push_back(path[i]);
  }
}

// Compiles po into the file named mo with msgfmt and the given options.
bool Msgfmt(const std::string& po_text, const std::string& mo, const std::string& options, const std::string& scratch) {
  // Each call overwrites the same source file, which is fine as msgfmt has finished by the time
  // the function returns.
  const std::string po = scratch + "/src.po";
  if (!sandbox::WriteFile(po, po_text)) return false;
  // mo must contain a slash: the part before the last one is the folder to create, as msgfmt does
  // not create it.
  const size_t slash = mo.rfind('/');
  MkDirs(mo.substr(0, slash));
  const std::string cmd = "msgfmt " + options + " -o '" + mo + "' '" + po + "'";
  return std::system(cmd.c_str()) == 0;
}

class Catalogs : public SandboxedTest {
 protected:
  void TearDown() override {
    // The catalog object goes before the sandbox that holds its files, and no test leaves a
    // current object behind for the next one.
    loc_.reset();
    SandboxedTest::TearDown();
  }
  // A fresh current object for the language, with the sandbox's prefix.
  TLocalization& Fresh(int language, const std::string& prefix) {
    // The old object is destroyed before the new one is built, so references from an earlier call
    // are dead from here on. The constructor itself makes the new object current, so the free
    // lookup functions use it straight away.
    loc_.reset();
    loc_ = std::make_unique<TLocalization>(language);
    loc_->AddCatalogLookupPathPrefix(prefix.c_str());
    return *loc_;
  }
  std::unique_ptr<TLocalization> loc_;
};

TEST_F(Catalogs, BothByteOrdersGiveTheSameTranslations) {
  for (const char* endianness : {"little", "big"}) {
    // Each byte order gets its own prefix, so the second round cannot succeed by reading the first
    // round's file.
    const std::string prefix = Path(std::string("ovw-") + endianness + "/");
    ASSERT_TRUE(
        Msgfmt(kPo, prefix + "en_UK/LC_MESSAGES/messages.mo", std::string("--endianness=") + endianness, Dir()));
    TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
    ASSERT_TRUE(loc.AddCatalog("messages")) << endianness;
    // The flag tells whether the file's words must be swapped for this machine; the expected
    // values are those of a little-endian host, where only the big-endian file needs it.
    EXPECT_EQ(loc.reversed, std::strcmp(endianness, "big") == 0 ? 1 : 0);
    EXPECT_EQ(GetLocale(), &loc);
    EXPECT_STREQ(GetTranslation("Txt.A"), "Alpha");
    EXPECT_STREQ(GetTranslation("Txt.Accents"), "Canci\xc3\xb3n \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
    // A plain lookup does no formatting, so both percent signs come back.
    EXPECT_STREQ(GetTranslation("Txt.Percent"), "100%% done");
    EXPECT_STREQ(loc.lc_text("Txt.A"), "Alpha");
    EXPECT_STREQ(lc_text("Txt.A"), "Alpha");
  }
}

TEST_F(Catalogs, MissingKeysComeBackAsTheVeryPointer) {
  const char* key = "Txt.Not.In.The.Catalog";
  // This expects that no TLocalization is alive when the test starts, which the fixture's TearDown
  // ensures for the tests before it.
  EXPECT_EQ(GetLocale(), nullptr);
  // EXPECT_EQ on two char pointers compares addresses, not texts: the caller gets its own key
  // back, not a copy in the result buffer.
  EXPECT_EQ(GetTranslation(key), key);
  const std::string prefix = Path("ovw/");
  ASSERT_TRUE(Msgfmt(kPo, prefix + "en_UK/LC_MESSAGES/messages.mo", "", Dir()));
  TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
  const char* a = "Txt.A";
  EXPECT_EQ(GetTranslation(a), a);  // no catalog loaded yet
  ASSERT_TRUE(loc.AddCatalog("messages"));
  EXPECT_EQ(GetTranslation(key), key);
  EXPECT_EQ(loc.lc_text(key), key);
  EXPECT_EQ(GetTranslation(nullptr), nullptr);
}

TEST_F(Catalogs, EmptyKeyYieldsTheHeader) {
  const std::string prefix = Path("ovw/");
  ASSERT_TRUE(Msgfmt(kPo, prefix + "en_UK/LC_MESSAGES/messages.mo", "", Dir()));
  TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
  ASSERT_TRUE(loc.AddCatalog("messages"));
  // The lookup's result is copied at once into a string. The rfind below, limited to position 0,
  // is a "starts with" test, so the rest of the header may vary with msgfmt.
  const std::string header = GetTranslation("");
  EXPECT_EQ(header.rfind("Project-Id-Version: test catalog\n", 0), 0u) << header;
}

TEST_F(Catalogs, TheResultBufferIsReusedByTheNextLookup) {
  const std::string prefix = Path("ovw/");
  ASSERT_TRUE(Msgfmt(kPo, prefix + "en_UK/LC_MESSAGES/messages.mo", "", Dir()));
  TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
  ASSERT_TRUE(loc.AddCatalog("messages"));
  const char* first = GetTranslation("Txt.A");
  EXPECT_STREQ(first, "Alpha");
  const char* second = GetTranslation("Txt.Percent");
  // Both calls return the same buffer, so the text behind first has changed from "Alpha" to "100%%
  // done". A caller that needs a translation beyond its next lookup must copy it.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "100%% done");
  EXPECT_EQ(loc.GetTextTranslated(), second);
}

TEST_F(Catalogs, FolderOfEachLanguage) {
  struct Case {
    int language;
    // The folder depends on the shape of the canonical name: one with a country uses LC_MESSAGES
    // below it, a bare "eo" holds the file directly, and Konkani, whose name is empty, reads from
    // the prefix itself.
    const char* file;  // below the prefix
  } cases[] = {
      {wxLANGUAGE_ENGLISH, "en_UK/LC_MESSAGES/messages.mo"},
      {wxLANGUAGE_GERMAN, "de_DE/LC_MESSAGES/messages.mo"},
      {wxLANGUAGE_ESPERANTO, "eo/messages.mo"},
      {wxLANGUAGE_KONKANI, "messages.mo"},
      {wxLANGUAGE_SERBIAN_LATIN, "sr_RS@latin/LC_MESSAGES/messages.mo"},
  };
  for (const Case& c : cases) {
    // The id in the prefix keeps the cases apart; under a shared one the French lookup below could
    // not prove that a single file stays out of reach.
    const std::string prefix = Path("ovw" + std::to_string(c.language) + "/");
    ASSERT_TRUE(Msgfmt(kPo, prefix + c.file, "", Dir()));
    TLocalization& loc = Fresh(c.language, prefix);
    EXPECT_TRUE(loc.AddCatalog("messages", c.language, nullptr)) << c.file;
    EXPECT_STREQ(GetTranslation("Txt.A"), "Alpha") << c.file;
    // The same file under another language's folder is not found.
    TLocalization& other = Fresh(wxLANGUAGE_FRENCH, prefix);
    EXPECT_FALSE(other.AddCatalog("messages", wxLANGUAGE_FRENCH, nullptr)) << c.file;
    EXPECT_STREQ(GetTranslation("Txt.A"), "Txt.A");
  }
}

TEST_F(Catalogs, PrefixIsSetOnce) {
  TLocalization loc(wxLANGUAGE_ENGLISH);
  loc.AddCatalogLookupPathPrefix("/first/");
  loc.AddCatalogLookupPathPrefix("/second/");
  EXPECT_STREQ(loc.m_searchPrefixes.str.c_str(), "/first/");
  // The prefix already ends in a slash and the path builder adds its own. The doubled slash is
  // harmless, as POSIX reads it as one.
  EXPECT_STREQ(loc.CatalogPath("messages").c_str(), "/first//en_UK/LC_MESSAGES/messages.mo");
}

TEST_F(Catalogs, CharsetOfTheHeaderIsIgnored) {
  // "UTF-8" is five characters long, and its first occurrence in kPo is the charset of the header.
  const std::string po = std::string(kPo).replace(std::string(kPo).find("UTF-8"), 5, "ISO-8859-1");
  const std::string prefix = Path("ovw/");
  // msgfmt takes the bytes as ISO-8859-1 and keeps them; the reader hands them out unchanged.
  ASSERT_TRUE(Msgfmt(po, prefix + "en_UK/LC_MESSAGES/messages.mo", "", Dir()));
  TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
  ASSERT_TRUE(loc.AddCatalog("messages", wxLANGUAGE_ENGLISH, "ISO-8859-1"));
  EXPECT_STREQ(GetTranslation("Txt.Accents"), "Canci\xc3\xb3n \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
}

TEST_F(Catalogs, RefusedFiles) {
  const std::string prefix = Path("ovw/");
  const std::string mo = prefix + "en_UK/LC_MESSAGES/messages.mo";
  // Without its hash table the file is still a valid catalog for gettext, but this reader refuses
  // it and then answers with the key.
  ASSERT_TRUE(Msgfmt(kPo, mo, "--no-hash", Dir()));
  {
    TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
    EXPECT_FALSE(loc.AddCatalog("messages"));
    EXPECT_EQ(loc.mo_data, nullptr);
    EXPECT_STREQ(GetTranslation("Txt.A"), "Txt.A");
  }
  ASSERT_TRUE(Msgfmt(kPo, mo, "", Dir()));
  const std::string good = sandbox::ReadFile(mo);
  // The header is seven 32-bit words, 28 bytes. Twenty bytes keep the string count and both table
  // offsets but lose the hash size and its offset.
  ASSERT_TRUE(sandbox::WriteFile(mo, good.substr(0, 20)));
  {
    TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
    EXPECT_FALSE(loc.AddCatalog("messages"));
  }
  ASSERT_TRUE(sandbox::WriteFile(mo, ""));
  EXPECT_FALSE(Fresh(wxLANGUAGE_ENGLISH, prefix).AddCatalog("messages"));
  // An id without a row, and a missing file.
  EXPECT_FALSE(Fresh(wxLANGUAGE_ASTURIAN, prefix).AddCatalog("messages", wxLANGUAGE_ASTURIAN, nullptr));
  EXPECT_FALSE(Fresh(wxLANGUAGE_ENGLISH, Path("nowhere/")).AddCatalog("messages"));
}

TEST_F(Catalogs, ReplacingTheCurrentObject) {
  const std::string prefix = Path("ovw/");
  ASSERT_TRUE(Msgfmt(kPo, prefix + "en_UK/LC_MESSAGES/messages.mo", "", Dir()));
  auto first = std::make_unique<TLocalization>(wxLANGUAGE_ENGLISH);
  first->AddCatalogLookupPathPrefix(prefix.c_str());
  ASSERT_TRUE(first->AddCatalog("messages"));
  // Building the second object takes the current place from the first, which stays alive and keeps
  // its catalog.
  auto second = std::make_unique<TLocalization>(wxLANGUAGE_SPANISH);
  EXPECT_EQ(GetLocale(), second.get());
  EXPECT_STREQ(GetTranslation("Txt.A"), "Txt.A");  // the new one holds no catalog
  // SetLocale returns the object that was current before, here the second, and the first one's
  // catalog answers again without being reloaded.
  EXPECT_EQ(SetLocale(first.get()), second.get());
  EXPECT_STREQ(GetTranslation("Txt.A"), "Alpha");
  second.reset();  // not the current one: the current stays
  EXPECT_EQ(GetLocale(), first.get());
  // Destroying the current object leaves no current one; the second, already gone, could not be
  // put back.
  first.reset();
  EXPECT_EQ(GetLocale(), nullptr);
  EXPECT_STREQ(GetTranslation("Txt.A"), "Txt.A");
}

// ---------------------------------------------------------------------------
// Damaged catalogs: every one is refused (or served inside its bytes) and the
// lookups return their keys; AddressSanitizer watches every read.

uint32_t Get32(const std::string& b, size_t off) {
  // Reads a little-endian word on any host. The cast through unsigned char matters: a signed 0xde
  // would widen to 0xffffffde and spoil the upper bytes. The caller must make sure that off + 3
  // lies inside the text.
  return static_cast<uint32_t>(static_cast<unsigned char>(b[off])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[off + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[off + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[off + 3])) << 24);
}

// The counterpart of Get32, lowest byte first: 0x950412de is stored as de 12 04 95. It overwrites
// four existing bytes and never lengthens the text.
void Put32(std::string& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

TEST_F(Catalogs, DamagedCatalogsAreRefused) {
  const std::string prefix = Path("ovw/");
  const std::string mo = prefix + "en_UK/LC_MESSAGES/messages.mo";
  // The byte order is fixed because Get32 and Put32 work in little-endian only.
  ASSERT_TRUE(Msgfmt(kPo, mo, "--endianness=little", Dir()));
  const std::string good = sandbox::ReadFile(mo);
  ASSERT_GT(good.size(), 28u);
  // Words of the header: n strings, the key table at o, the translation table at t, and s hash
  // slots at h. A table row is 8 bytes, length then offset, so o + 8 + 4 is the offset of the
  // second key.
  const uint32_t n = Get32(good, 8), o = Get32(good, 12), t = Get32(good, 16), s = Get32(good, 20), h = Get32(good, 24);
  const uint32_t size = static_cast<uint32_t>(good.size());
  ASSERT_EQ(n, 5u);
  // The format's probe step is 1 + hash % (s - 2), so two slots would divide by zero. The good
  // file must lie above the one and two slots that are refused below.
  ASSERT_GE(s, 3u);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Several values are chosen to wrap in 32-bit arithmetic. A translation table at 0xfffffff0 with
  // five rows of 8 bytes ends at 0x100000018, which truncates to 24 and would seem to lie inside
  // the file; 0x40000000 slots of 4 bytes truncate to 0. Bounds checks must therefore be done in a
  // wider type or by division. The cuts to 23 and 27 bytes end inside the last two header words.
  const std::vector<Case> cases = {
      {"cut to 23 bytes", [](std::string& b) { b.resize(23); }},
      {"cut to 27 bytes", [](std::string& b) { b.resize(27); }},
      {"cut inside the key table", [o](std::string& b) { b.resize(o + 12); }},
      {"cut before the last string's zero", [](std::string& b) { b.resize(b.size() - 1); }},
      {"wrong magic", [](std::string& b) { Put32(b, 0, 0x12345678u); }},
      {"huge string count", [](std::string& b) { Put32(b, 8, 0x7fffffffu); }},
      {"count past the tables", [n](std::string& b) { Put32(b, 8, n + 40); }},
      {"key table beyond the file", [size](std::string& b) { Put32(b, 12, size - 4); }},
      {"translation table beyond the file", [](std::string& b) { Put32(b, 16, 0xfffffff0u); }},
      {"hash table beyond the file", [size](std::string& b) { Put32(b, 24, size); }},
      {"hash slots past the file", [](std::string& b) { Put32(b, 20, 0x40000000u); }},
      {"no hash table", [](std::string& b) { Put32(b, 20, 0); }},
      {"one hash slot", [](std::string& b) { Put32(b, 20, 1); }},
      {"two hash slots", [](std::string& b) { Put32(b, 20, 2); }},
      {"slot beyond the strings",
       [h, s, n](std::string& b) {
         // A slot holds a string's number plus one, and 0 means empty. The first used slot is
         // changed to n + 7 = 12, which names string 11 of a catalog that has five.
         for (uint32_t j = 0; j < s; ++j) {
           if (Get32(b, h + 4 * j) != 0) {
             Put32(b, h + 4 * j, n + 7);
             return;
           }
         }
       }},
      {"key offset beyond the file", [o, size](std::string& b) { Put32(b, o + 8 + 4, size + 100); }},
      {"translation offset at the end", [t, size](std::string& b) { Put32(b, t + 8 + 4, size); }},
      {"unterminated last translation", [](std::string& b) { b[b.size() - 1] = 'x'; }},
  };
  for (const Case& c : cases) {
    // Each case damages a new copy, so a refusal can be put down to that one change.
    std::string bad = good;
    c.damage(bad);
    ASSERT_TRUE(sandbox::WriteFile(mo, bad));
    TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
    LogCapture cap;
    EXPECT_FALSE(loc.AddCatalog("messages")) << c.name;
    EXPECT_EQ(loc.mo_data, nullptr) << c.name;
    EXPECT_STREQ(GetTranslation("Txt.A"), "Txt.A") << c.name;
    // A loaded catalog would answer the empty key with its header; getting the key back shows that
    // nothing of the damaged file is in use.
    EXPECT_STREQ(GetTranslation(""), "") << c.name;
  }
  // The undamaged file still loads: the cases above were refused for their damage.
  ASSERT_TRUE(sandbox::WriteFile(mo, good));
  ASSERT_TRUE(Fresh(wxLANGUAGE_ENGLISH, prefix).AddCatalog("messages"));
  EXPECT_STREQ(GetTranslation("Txt.A"), "Alpha");
}

// A catalog whose many keys and translations all point at one long text (the
// format allows strings to share bytes): checking that every string ends inside
// the file must not walk that text once per string. Walked per string, this
// 40 MB file would take an hour or more to load at start-up; checked in one pass
// it loads at once, and the test ends well inside its run limit.
TEST_F(Catalogs, ManyStringsSharingOneLongTextLoadInOnePass) {
  const uint32_t n = 500000;           // strings
  const uint32_t textLen = 32u << 20;  // bytes of the shared text before its zero
  // The parts follow one another: keys at 28, translations at 4,000,028, hash slots at 8,000,028
  // and the text at 8,000,040. Three is the smallest hash size that the reader accepts.
  const uint32_t o = 28, t = o + 8 * n, h = t + 8 * n, s = 3;
  const uint32_t text = h + 4 * s;
  // The zero fill already supplies the format revision, the empty hash slots and the zero that
  // ends the text.
  std::string b(static_cast<size_t>(text) + textLen + 1, '\0');
  Put32(b, 0, 0x950412deu);
  Put32(b, 8, n);
  Put32(b, 12, o);
  Put32(b, 16, t);
  Put32(b, 20, s);
  Put32(b, 24, h);
  // Every key and translation is given the same length and offset. A walk per string would read 32
  // MB a million times over.
  for (uint32_t i = 0; i < n; ++i) {
    Put32(b, o + 8 * i, textLen);
    Put32(b, o + 8 * i + 4, text);
    Put32(b, t + 8 * i, textLen);
    Put32(b, t + 8 * i + 4, text);
  }
  // This is the second slot; the value 1 stands for string 0 because slots count from one. The
  // other two stay empty and end a search.
  Put32(b, h + 4, 1);  // one slot names string 0
  // Exactly textLen bytes are filled, which leaves the final zero in place.
  std::memset(&b[text], 'a', textLen);
  const std::string prefix = Path("ovw/");
  const std::string mo = prefix + "en_UK/LC_MESSAGES/messages.mo";
  MkDirs(prefix + "en_UK/LC_MESSAGES");
  ASSERT_TRUE(sandbox::WriteFile(mo, b));
  TLocalization& loc = Fresh(wxLANGUAGE_ENGLISH, prefix);
  ASSERT_TRUE(loc.AddCatalog("messages"));
  EXPECT_EQ(loc.num_strings, static_cast<int>(n));
  // The catalog's one hashed key is the long text, so this lookup must end without a match.
  EXPECT_STREQ(GetTranslation("Txt.A"), "Txt.A");
  // The last byte of the file is the text's zero: cut it and the file is refused.
  b.pop_back();
  ASSERT_TRUE(sandbox::WriteFile(mo, b));
  EXPECT_FALSE(Fresh(wxLANGUAGE_ENGLISH, prefix).AddCatalog("messages"));
}

// ---------------------------------------------------------------------------
// The reader's own pieces.

TEST(CatalogReader, HashAndSwap) {
  // Values of the format's hash, worked out independently (Python, unsigned 32 bits).
  struct Case {
    const char* text;
    uint32_t hash;
  } cases[] = {
      {"", 0x0u},
      {"a", 0x61u},
      {"ab", 0x672u},
      {"Txt.A", 0x5bf721u},
      {"Txt.MgrComm.Err.VerifyProcess", 0x6ec8973u},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 0xca5a599u},
  };
  // Each step shifts the hash left by four bits and adds the next byte: "ab" gives 0x61 * 16 +
  // 0x62 = 0x672. The two long texts also exercise the folding of the top four bits, and the
  // accented one needs its bytes read as unsigned.
  for (const Case& c : cases) EXPECT_EQ(hashpjw(c.text), c.hash) << c.text;
  EXPECT_EQ(my_swap4(0x950412deu), 0xde120495u);
  EXPECT_EQ(my_swap4(0x01020304u), 0x04030201u);
}

// ---------------------------------------------------------------------------
// Language table.

TEST(LanguageTable, Lookups) {
  TLocalization loc(wxLANGUAGE_ENGLISH);
  // The ids run from 2 to 233 without 27 and 39, which makes 230, and 166 and 167 have a second
  // row each: 232 rows.
  EXPECT_EQ(loc.m_languagesDB.Numero(), 232);
  EXPECT_TRUE(loc.Init(wxLANGUAGE_SPANISH));
  // A repeated Init must find the table already filled; adding the rows again would double the
  // count checked below.
  EXPECT_TRUE(loc.Init(wxLANGUAGE_SPANISH));
  EXPECT_EQ(loc.m_languagesDB.Numero(), 232);
  EXPECT_EQ(loc.cur_Language, 178);
  EXPECT_STREQ(loc.cur_CanonicalName.c_str(), "es_ES");
  EXPECT_STREQ(loc.cur_Description.c_str(), "Spanish");
  EXPECT_EQ(loc.cur_LayoutDirection, wxLayout_LeftToRight);

  // 27 and 39 are gaps inside the range, and the others lie outside it. None of them may fall back
  // to a neighbouring row.
  for (int missing : {27, 39, 0, 1, 234, 235, -5}) EXPECT_EQ(loc.GetLanguageInfo(missing), nullptr) << missing;
  struct Case {
    int id;
    const char* canonical;
    const char* description;
    wxLayoutDirection dir;
  } cases[] = {
      {2, "ab", "Abkhazian", wxLayout_LeftToRight},
      {7, "ar", "Arabic", wxLayout_RightToLeft},
      {24, "ar_YE", "Arabic (Yemen)", wxLayout_RightToLeft},
      {58, "en_UK", "English", wxLayout_LeftToRight},
      {59, "en_GB", "English (U.K.)", wxLayout_LeftToRight},
      {60, "en_US", "English (U.S.)", wxLayout_LeftToRight},
      {77, "fa_IR", "Farsi", wxLayout_RightToLeft},
      {100, "he_IL", "Hebrew", wxLayout_RightToLeft},
      {122, "", "Konkani", wxLayout_LeftToRight},
      {137, "", "Manipuri", wxLayout_LeftToRight},
      {165, "sr_RS", "Serbian", wxLayout_LeftToRight},
      {166, "sr_RS", "Serbian (Cyrillic)", wxLayout_LeftToRight},
      {167, "sr_RS@latin", "Serbian (Latin)", wxLayout_LeftToRight},
      {224, "ca_ES@valencia", "Valencian", wxLayout_LeftToRight},
      {233, "zu", "Zulu", wxLayout_LeftToRight},
  };
  for (const Case& c : cases) {
    const wxLanguageInfo* info = loc.GetLanguageInfo(c.id);
    ASSERT_NE(info, nullptr) << c.id;
    EXPECT_EQ(info->Language, c.id);
    EXPECT_STREQ(info->CanonicalName.c_str(), c.canonical) << c.id;
    EXPECT_STREQ(info->Description.c_str(), c.description) << c.id;
    EXPECT_EQ(info->LayoutDirection, c.dir) << c.id;
  }
  // Shape of the whole table: ids rise, two rows each for 166 and 167, twenty
  // right-to-left rows, two rows without a folder name.
  int rtl = 0, unnamed = 0, prev = 1;
  for (int i = 0; i < loc.m_languagesDB.Numero(); ++i) {
    const wxLanguageInfo& r = loc.m_languagesDB[i];
    if (r.LayoutDirection == wxLayout_RightToLeft) ++rtl;
    // The two unnamed rows are Konkani and Manipuri. Their null strings still give "" through
    // c_str(), as the cases above expect.
    if (r.CanonicalName.is_null()) ++unnamed;
    EXPECT_NE(r.LayoutDirection, wxLayout_Default);
    // The doubled ids would fail a strict rise, so they are left out and prev is not moved by
    // them.
    if (!(r.Language == 166 || r.Language == 167)) {
      EXPECT_GT(r.Language, prev) << i;
      prev = r.Language;
    }
  }
  EXPECT_EQ(rtl, 20);
  EXPECT_EQ(unnamed, 2);
  EXPECT_STREQ(loc.m_languagesDB[loc.m_languagesDB.Numero() - 1].CanonicalName.c_str(), "zu");

  // An unknown id leaves the object without a language.
  EXPECT_FALSE(loc.Init(27));
  EXPECT_EQ(loc.cur_Language, 1);
  EXPECT_TRUE(loc.cur_CanonicalName.is_null());
  EXPECT_EQ(loc.cur_LayoutDirection, wxLayout_Default);
  loc.DestroyLanguagesDB();
  EXPECT_EQ(loc.m_languagesDB.Numero(), 0);
}

// ---------------------------------------------------------------------------
// The checked formatter.

class Formatter : public Catalogs {};

TEST_F(Formatter, TranslationIsUsedOnlyWhenItFitsTheArguments) {
  // The added messages pair ordinary conversions with ones that the formatter refuses whatever the
  // arguments are, such as %n, a star width, a numbered argument, %p and a lone percent sign at
  // the end.
  const std::string po = std::string(kPo) +
                         "\nmsgid \"K.S2\"\nmsgstr \"(%s) %s\"\n"
                         "\nmsgid \"K.D\"\nmsgstr \"%d KB, %5.1f%%\"\n"
                         "\nmsgid \"K.N\"\nmsgstr \"bad %n here\"\n"
                         "\nmsgid \"K.Star\"\nmsgstr \"%*d\"\n"
                         "\nmsgid \"K.Pos\"\nmsgstr \"%1$s\"\n"
                         "\nmsgid \"K.P\"\nmsgstr \"%p\"\n"
                         "\nmsgid \"K.LL\"\nmsgstr \"%lld bytes\"\n"
                         "\nmsgid \"K.Tail\"\nmsgstr \"ends with %\"\n"
                         "\nmsgid \"K.Width\"\nmsgstr \"[%8d|%-6s|%.3s|%1024d]\"\n"
                         "\nmsgid \"K.Wide\"\nmsgstr \"%50000000d\"\n"
                         "\nmsgid \"K.WideS\"\nmsgstr \"[%50000000s]\"\n"
                         "\nmsgid \"K.Prec\"\nmsgstr \"%.50000000f\"\n"
                         "\nmsgid \"K.Overflow\"\nmsgstr \"%99999999999999999999d\"\n";
  const std::string prefix = Path("ovw/");
  ASSERT_TRUE(Msgfmt(po, prefix + "en_UK/LC_MESSAGES/messages.mo", "", Dir()));
  ASSERT_TRUE(Fresh(wxLANGUAGE_ENGLISH, prefix).AddCatalog("messages"));
  // Too large for 32 bits, so %lld prints it while %d must refuse it. The other way round is
  // allowed: a plain int 7 fits %lld.
  const int64_t big = 5000000000ll;
  // A translation is used when the number and kinds of its conversions match the arguments.
  // Txt.Fmt wants a text and then an int, so ("Maps", 3) prints, while (3, "Maps"), one argument
  // or three give the key, a space and the arguments joined by commas. Widths up to 1024 are
  // accepted, as K.Width shows with 1023 spaces before its 1; 50000000 is not.
  struct Case {
    std::string got, expected;
  } cases[] = {
      {GetTranslationF("Txt.Fmt", "Maps", 3).c_str(), "Maps has 3 files"},
      {GetTranslationF("Txt.Fmt", DString("Data"), 0).c_str(), "Data has 0 files"},
      {GetTranslationF("K.S2", "Needed", "1.00Mb").c_str(), "(Needed) 1.00Mb"},
      {GetTranslationF("K.D", 12, 99.5).c_str(), "12 KB,  99.5%"},
      {GetTranslationF("K.LL", big).c_str(), "5000000000 bytes"},
      {GetTranslationF("K.LL", 7).c_str(), "7 bytes"},
      {GetTranslationF("Txt.Percent").c_str(), "100% done"},
      // Mismatches: the key and the arguments.
      {GetTranslationF("Txt.Fmt", 3, "Maps").c_str(), "Txt.Fmt 3, Maps"},
      {GetTranslationF("Txt.Fmt", "Maps").c_str(), "Txt.Fmt Maps"},
      {GetTranslationF("Txt.Fmt", "Maps", 3, 4).c_str(), "Txt.Fmt Maps, 3, 4"},
      {GetTranslationF("K.D", big, 1.0).c_str(), "K.D 5000000000, 1"},
      {GetTranslationF("K.N", 1).c_str(), "K.N 1"},
      {GetTranslationF("K.Star", 4, 2).c_str(), "K.Star 4, 2"},
      {GetTranslationF("K.Pos", "x").c_str(), "K.Pos x"},
      {GetTranslationF("K.P", "x").c_str(), "K.P x"},
      {GetTranslationF("K.Tail").c_str(), "K.Tail"},
      {GetTranslationF("Txt.A", "extra").c_str(), "Txt.A extra"},
      // Widths and precisions a message may use; one beyond them would make a
      // translation ask for any amount of memory.
      {GetTranslationF("K.Width", 42, "ab", "abcdef", 1).c_str(),
       "[      42|ab    |abc|" + std::string(1023, ' ') + "1]"},
      {GetTranslationF("K.Wide", 7).c_str(), "K.Wide 7"},
      {GetTranslationF("K.WideS", "x").c_str(), "K.WideS x"},
      {GetTranslationF("K.Prec", 1.5).c_str(), "K.Prec 1.5"},
      {GetTranslationF("K.Overflow", 7).c_str(), "K.Overflow 7"},
      // A key without translation is its own format.
      {GetTranslationF("No %s key", "such").c_str(), "No such key"},
  };
  // A result too long to print is shown by its start and its length.
  for (const Case& c : cases) {
    EXPECT_TRUE(c.got == c.expected) << "got \"" << c.got.substr(0, 120) << "\" (" << c.got.size()
                                     << " bytes), expected \"" << c.expected << "\"";
  }
}

// A message formatted with another translation ("the free room of <internal
// memory>"): the argument is the calling thread's last result, which the
// message's own lookup replaces. The argument is read as it was passed, also when
// the message's translation is long enough to move the result elsewhere.
TEST_F(Formatter, AnArgumentThatIsTheLastTranslation) {
  const std::string longText(3000, 'w');
  const std::string po = std::string(kPo) +
                         "\nmsgid \"K.Unit\"\nmsgstr \"Internal memory\"\n"
                         "\nmsgid \"K.Free\"\nmsgstr \"%s: %s free\"\n"
                         "\nmsgid \"K.Long\"\nmsgstr \"" +
                         longText + " %s\"\n";
  const std::string prefix = Path("ovw/");
  ASSERT_TRUE(Msgfmt(po, prefix + "en_UK/LC_MESSAGES/messages.mo", "", Dir()));
  ASSERT_TRUE(Fresh(wxLANGUAGE_ENGLISH, prefix).AddCatalog("messages"));
  // The inner GetTranslation runs first and leaves "Internal memory" in the thread's buffer;
  // looking up K.Free then overwrites it. Had the argument not been kept beforehand, the first %s
  // would show the text of K.Free.
  EXPECT_STREQ(GetTranslationF("K.Free", GetTranslation("K.Unit"), "3.00Gb").c_str(), "Internal memory: 3.00Gb free");
  // The 3000-letter message is far longer than the argument, so the buffer may have to grow and
  // the pointer passed in may no longer be valid after the lookup.
  EXPECT_STREQ(GetTranslationF("K.Long", GetTranslation("K.Unit")).c_str(), (longText + " Internal memory").c_str());
  // A mismatch shows the argument as passed too.
  EXPECT_STREQ(GetTranslationF("K.Free", GetTranslation("K.Unit")).c_str(), "K.Free Internal memory");
}

TEST_F(Formatter, MismatchIsLoggedOncePerKey) {
  LogCapture cap;
  // K.Once is used in no other test, so its mismatch cannot have been reported earlier in the run.
  const std::string po = std::string(kPo) + "\nmsgid \"K.Once\"\nmsgstr \"%d\"\n";
  const std::string prefix = Path("ovw/");
  ASSERT_TRUE(Msgfmt(po, prefix + "en_UK/LC_MESSAGES/messages.mo", "", Dir()));
  ASSERT_TRUE(Fresh(wxLANGUAGE_ENGLISH, prefix).AddCatalog("messages"));
  // The caller gets the key and its argument on each of the three calls; it is just the log line
  // that is not repeated.
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(GetTranslationF("K.Once", "text").c_str(), "K.Once text");
  EXPECT_EQ(cap.Count("translation of K.Once does not fit"), 1);
}

}  // namespace
