// The "codepage<N>.dat" table files: written, read back, loaded and refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "CommonGlobals.h"
#include "DString.h"
#include "TCodePageHelper.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"

namespace {

using sandbox::Exists;
using sandbox::ReadFile;
using sandbox::WriteFile;

// The header is a 2-byte signature length, 27 signature bytes with their NUL, and 4-byte integers:
// version at 29, page at 33, first byte at 37, count at 41. Later versions add the number of
// positions at 45, so their units start at 49 instead of 45.
constexpr size_t kUnidadesV2 = 2 + 27 + 5 * 4;  // offset of the units in a later-version file
constexpr size_t kUnidadesV1 = 2 + 27 + 4 * 4;

// Builds the value from little-endian bytes whatever the host's order: AC 20 00 00 gives 0x20AC.
// The cast to unsigned char keeps bytes from 0x80 up from spreading their sign over the higher
// bits.
int32_t I32(const std::string& b, size_t off) {
  uint32_t u = 0;
  for (int i = 0; i < 4; i++) u |= static_cast<uint32_t>(static_cast<unsigned char>(b[off + i])) << (8 * i);
  return static_cast<int32_t>(u);
}
uint16_t U16(const std::string& b, size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[off]) | (static_cast<unsigned char>(b[off + 1]) << 8));
}
// Overwrites in place and never grows the string, so all four bytes must already exist.
void PonI32(std::string& b, size_t off, int32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
void PonU16(std::string& b, size_t off, uint16_t v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8);
}

// Runs each test with the program folder moved into the sandbox, where CreateCodepageFile writes
// its files and Init looks for them.
class CodePageFiles : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    // The program folder is static and outlives the test, so the old value is saved before the
    // next line replaces it, and TearDown puts it back.
    exe_anterior_ = TStringNomFitx::dir_exe;
    TStringNomFitx::Set_this_Path_Exe((Dir() + "/SeyvanDownloader").c_str());
    ASSERT_NE(_CodePageHelper, nullptr);
    ResetCommonGlobals();
  }
  void TearDown() override {
    ResetCommonGlobals();
    TStringNomFitx::dir_exe = exe_anterior_;
    SandboxedTest::TearDown();
  }
  std::string Fichero(int cp) const { return Path("codepage" + std::to_string(cp) + ".dat"); }
  bool Lee(const std::string& ruta, TCodePageOrvel& t) const { return t.LeeFitx(TStringNomFitx(ruta.c_str())); }

  DString exe_anterior_;
};

}  // namespace

// The first version stores each of the 128 units as a 4-byte integer, so the file has 45 + 512 =
// 557 bytes. Units start at byte 0x80, which puts 0xE9 at index 0x69.
TEST_F(CodePageFiles, FirstVersionLayout) {
  ASSERT_TRUE(_CodePageHelper->CreateCodepageFile(1252, 1));
  const std::string b = ReadFile(Fichero(1252));
  ASSERT_EQ(b.size(), kUnidadesV1 + 128 * 4);
  EXPECT_EQ(U16(b, 0), 26);
  // The stored length of 26 leaves out the NUL, which is still in the file. The explicit 27 keeps
  // it in the expected string, too.
  EXPECT_EQ(b.substr(2, 27), std::string("Orvela-codepage table file\0", 27));
  EXPECT_EQ(I32(b, 29), 1);
  EXPECT_EQ(I32(b, 33), 1252);
  EXPECT_EQ(I32(b, 37), 128);
  EXPECT_EQ(I32(b, 41), 128);
  EXPECT_EQ(I32(b, kUnidadesV1), 0x20AC);             // byte 0x80
  EXPECT_EQ(I32(b, kUnidadesV1 + 4 * 0x69), 0x00E9);  // byte 0xE9
}

// Later versions store 2-byte units, one block of 128 for each letter position, followed by four
// tables of 256 bytes. With the five positions of page 1256 that makes 49 + 1280 + 1024 = 2353
// bytes.
TEST_F(CodePageFiles, LaterVersionLayoutWithArabicPositions) {
  ASSERT_TRUE(_CodePageHelper->CreateCodepageFile(1256, 2));
  const std::string b = ReadFile(Fichero(1256));
  ASSERT_EQ(b.size(), kUnidadesV2 + 640 * 2 + 4 * 256);
  EXPECT_EQ(I32(b, 29), 2);
  EXPECT_EQ(I32(b, 33), 1256);
  EXPECT_EQ(I32(b, 45), 5);
  using H = TCodePageHelper::TCodePageHelper1256;
  for (int pos = 0; pos < 5; pos++) {
    const auto p = static_cast<TCodePageOrvel::CharPosition>(pos);
    // Blocks follow each other by position: for position 4, byte 0xC8 is unit 4 * 128 + 72 = 584,
    // at offset 49 + 1168 = 1217.
    EXPECT_EQ(U16(b, kUnidadesV2 + 2 * (pos * 128 + (0xC8 - 0x80))), H::char8_to_UTF16(0xC8, p)) << pos;
  }
  const size_t tablas = kUnidadesV2 + 640 * 2;
  // The four tables come in a fixed order: simplified with the flag false, simplified with it
  // true, upper case, lower case. The counter is an int because an unsigned char would wrap at 255
  // and never end the loop.
  for (int c = 0; c < 256; c++) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_EQ(static_cast<unsigned char>(b[tablas + c]), TCodePageHelper::InternalSimplify(u, 1256, false));
    EXPECT_EQ(static_cast<unsigned char>(b[tablas + 256 + c]), TCodePageHelper::InternalSimplify(u, 1256, true));
    EXPECT_EQ(static_cast<unsigned char>(b[tablas + 512 + c]), TCodePageHelper::InternalToUpper(u, 1256, true));
    EXPECT_EQ(static_cast<unsigned char>(b[tablas + 768 + c]), TCodePageHelper::InternalToLower(u, 1256, true));
  }
}

TEST_F(CodePageFiles, WrittenTablesReadBack) {
  for (int version : {1, 2}) {
    for (int cp : {1252, 1256}) {
      SCOPED_TRACE("version " + std::to_string(version) + " page " + std::to_string(cp));
      ASSERT_TRUE(_CodePageHelper->CreateCodepageFile(cp, version));
      TCodePageOrvel t;
      ASSERT_TRUE(Lee(Fichero(cp), t));
      EXPECT_EQ(t.codepage, cp);
      // A first version file has no positions field, so even page 1256 reads back with a single
      // block.
      const int posiciones = (version > 1 && cp == 1256) ? 5 : 1;
      EXPECT_EQ(t.nPosiciones, posiciones);
      EXPECT_EQ(t.wcharts[0], cp == 1252 ? 0x20AC : 0x20AC);
      EXPECT_EQ(t.wcharts[0xC7 - 0x80], cp == 1252 ? 0x00C7 : 0x0627);
      // With five blocks the final forms start at unit 512; with one, the unit right after the
      // block must be zero.
      if (posiciones == 5)
        EXPECT_EQ(t.wcharts[4 * 128 + 0xC8 - 0x80],
                  TCodePageHelper::TCodePageHelper1256::char8_to_UTF16(0xC8, TCodePageOrvel::CP_Final));
      else
        EXPECT_EQ(t.wcharts[128], 0);
      // The first version carries no byte tables: the built-in ones stand in.
      for (int c = 0; c < 256; c++) {
        const auto u = static_cast<unsigned char>(c);
        ASSERT_EQ(t.toUpper[c], TCodePageHelper::InternalToUpper(u, cp, true)) << c;
        ASSERT_EQ(t.toLower[c], TCodePageHelper::InternalToLower(u, cp, true)) << c;
        ASSERT_EQ(t.simplified128[c], TCodePageHelper::InternalSimplify(u, cp, true)) << c;
      }
    }
  }
}

// Patches two entries of a valid file with values the built-in tables don't give, so that each
// conversion below shows whether it reads the loaded table.
TEST_F(CodePageFiles, InitLoadsTablesThatTheConversionsUse) {
  ASSERT_TRUE(_CodePageHelper->CreateCodepageFile(1252, 2));
  // A unit the platform would never give for byte 0x80 shows the table is the one used.
  std::string b = ReadFile(Fichero(1252));
  PonU16(b, kUnidadesV2, 0x2603);
  // Skips the single block of 128 units and the two simplified tables to reach the upper case one;
  // 'q' is entry 113 there.
  b[kUnidadesV2 + 128 * 2 + 2 * 256 + 'q'] = 'Z';  // toUpper of 'q'
  ASSERT_TRUE(WriteFile(Fichero(1252), b));

  LogCapture log(8);
  EXPECT_TRUE(_CodePageHelper->Init(nullptr));
  ASSERT_EQ(_CodePageHelper->codepages.Numero(), 1);
  // The result is the page's index in the loaded list, so 0 means found at the first place.
  EXPECT_EQ(TCodePageHelper::CodepagePropio(1252), 0);
  EXPECT_TRUE(log.Contains("Codepages count=1 codepageList=" + Dir() + "/codepage*.dat"));

  char16_t u[4] = {};
  EXPECT_EQ(TCodePageHelper::char8_to_UTF16(1252, "\x80", 1, u, 4), 2);
  EXPECT_EQ(u[0], 0x2603);
  char c[4] = {};
  const char16_t w[] = {0x2603, 0};
  TCodePageHelper::UTF16_to_char8(1252, w, 1, c, 4);
  EXPECT_EQ(static_cast<unsigned char>(c[0]), 0x80);
  // Units below 0x80 pass unchanged, others are searched for in the table, and one that isn't
  // there becomes '?'.
  EXPECT_EQ(TCodePageHelper::KeyFromUTFToCodepage(0x41, 1252), 0x41);
  EXPECT_EQ(TCodePageHelper::KeyFromUTFToCodepage(0x2603, 1252), 0x80);
  EXPECT_EQ(TCodePageHelper::KeyFromUTFToCodepage(0x4E00, 1252), '?');
  // Case changes go through the loaded byte tables.
  DString s("quit");
  TCodePageHelper::ToUpper(s, 1252, true);
  // Only 'q' was patched; the other letters get their usual capitals from the same table.
  EXPECT_STREQ(s.c_str(), "ZUIT");
}

TEST_F(CodePageFiles, InitLooksInTheSubFolderAndDropsBadFiles) {
  ASSERT_TRUE(_CodePageHelper->CreateCodepageFile(1252, 2));
  ASSERT_EQ(::mkdir(Path("tablas").c_str(), 0755), 0);
  // The file name says 1256 but the content is the table of page 1252, to show which of the two
  // decides.
  ASSERT_TRUE(WriteFile(Path("tablas/codepage1256.dat"), ReadFile(Fichero(1252))));
  ASSERT_TRUE(WriteFile(Path("tablas/codepage1255.dat"), "not a table"));

  LogCapture log(8);
  // One refused file makes the result false but doesn't keep the good one from being loaded. The
  // table in the program folder itself isn't counted, since only the named subfolder is searched.
  EXPECT_FALSE(_CodePageHelper->Init("tablas"));  // one of two files refused
  ASSERT_EQ(_CodePageHelper->codepages.Numero(), 1);
  EXPECT_EQ(_CodePageHelper->codepages[0].codepage, 1252);  // the page inside the file counts
  EXPECT_TRUE(log.Contains("Codepages count=2 codepageList=" + Dir() + "/tablas/codepage*.dat"));
}

// Each case damages one aspect of a valid file, or changes its length, and the reader must refuse
// it both when called directly and through AbreCodepage.
TEST_F(CodePageFiles, ReaderRefusesAnythingButAWellFormedTable) {
  ASSERT_TRUE(_CodePageHelper->CreateCodepageFile(1256, 2));
  const std::string bueno = ReadFile(Fichero(1256));
  ASSERT_TRUE(_CodePageHelper->CreateCodepageFile(1252, 1));
  const std::string v1 = ReadFile(Fichero(1252));

  struct Caso {
    const char* nombre;
    std::string bytes;
  };
  // Takes the string by value, so the valid original stays intact for the next case.
  auto cambia = [](std::string b, auto f) {
    f(b);
    return b;
  };
  // Some cases are wrong only in combination: one position is a legal value, but the file then
  // holds 4 * 128 * 2 = 1024 bytes more than its header announces. The length must match exactly,
  // so one byte less or more is refused as well.
  const Caso casos[] = {
      {"empty file", ""},
      {"signature length", cambia(bueno, [](std::string& b) { PonU16(b, 0, 25); })},
      {"signature text", cambia(bueno, [](std::string& b) { b[3] = 'X'; })},
      {"signature without NUL", cambia(bueno, [](std::string& b) { b[28] = 'X'; })},
      {"version 0", cambia(bueno, [](std::string& b) { PonI32(b, 29, 0); })},
      {"negative version", cambia(bueno, [](std::string& b) { PonI32(b, 29, -3); })},
      {"first 127", cambia(bueno, [](std::string& b) { PonI32(b, 37, 127); })},
      {"count 129", cambia(bueno, [](std::string& b) { PonI32(b, 41, 129); })},
      {"count 0", cambia(bueno, [](std::string& b) { PonI32(b, 41, 0); })},
      {"positions 0", cambia(bueno, [](std::string& b) { PonI32(b, 45, 0); })},
      {"positions 6", cambia(bueno, [](std::string& b) { PonI32(b, 45, 6); })},
      {"positions -1", cambia(bueno, [](std::string& b) { PonI32(b, 45, -1); })},
      {"positions 1 with 5 blocks of data", cambia(bueno, [](std::string& b) { PonI32(b, 45, 1); })},
      {"cut short", bueno.substr(0, bueno.size() - 1)},
      {"header only", bueno.substr(0, kUnidadesV2)},
      {"trailing byte", bueno + "x"},
      {"first version unit beyond UTF-16", cambia(v1, [](std::string& b) { PonI32(b, kUnidadesV1, 0x10000); })},
      {"first version negative unit", cambia(v1, [](std::string& b) { PonI32(b, kUnidadesV1 + 8, -1); })},
      {"oversized file", bueno + std::string(100000, '\0')},
  };
  for (const Caso& c : casos) {
    ASSERT_TRUE(WriteFile(Path("bad.dat"), c.bytes));
    TCodePageOrvel t;
    // Marker values that the damaged files don't contain as page or accepted position count, so a
    // reader that filled the record before finishing its checks would be noticed.
    t.codepage = 77;
    t.nPosiciones = 3;
    EXPECT_FALSE(Lee(Path("bad.dat"), t)) << c.nombre;
    EXPECT_EQ(t.codepage, 77) << c.nombre;  // a refused file leaves the record alone
    EXPECT_EQ(t.nPosiciones, 3) << c.nombre;

    TStringNomFitx nom(Path("bad.dat").c_str());
    _CodePageHelper->AbreCodepage(nom);
    // A refused file must not leave an empty or partial entry in the list.
    EXPECT_EQ(_CodePageHelper->codepages.Numero(), 0) << c.nombre;
  }

  TCodePageOrvel falta;
  EXPECT_FALSE(Lee(Path("missing.dat"), falta));
  // The unmodified files are accepted by the same reader.
  TCodePageOrvel ok;
  // Shows that the refusals above come from the changes and not from a reader that accepts
  // nothing.
  ASSERT_TRUE(WriteFile(Path("good.dat"), bueno));
  EXPECT_TRUE(Lee(Path("good.dat"), ok));
}

TEST_F(CodePageFiles, WriterFailures) {
  // A page the platform cannot convert writes nothing.
  EXPECT_FALSE(_CodePageHelper->CreateCodepageFile(437, 2));
  EXPECT_FALSE(Exists(Fichero(437)));
  // A program folder that does not exist cannot take the file.
  TStringNomFitx::Set_this_Path_Exe((Dir() + "/no/such/SeyvanDownloader").c_str());
  // The writer doesn't create missing folders; it reports failure and leaves nothing behind.
  // TearDown restores the program folder changed here.
  EXPECT_FALSE(_CodePageHelper->CreateCodepageFile(1252, 2));
  EXPECT_FALSE(Exists(Path("no/such/codepage1252.dat")));
}

// Opening by page number adds no table. Init without matching files still succeeds, because its
// result turns false on a refused file, not on an empty list.
TEST_F(CodePageFiles, OtherEntryPointsDoNothing) {
  _CodePageHelper->AbreCodepage(1252);
  EXPECT_EQ(_CodePageHelper->codepages.Numero(), 0);
  EXPECT_TRUE(_CodePageHelper->Init(nullptr));  // no table files: nothing to load
  EXPECT_EQ(_CodePageHelper->codepages.Numero(), 0);
}
