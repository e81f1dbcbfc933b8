// The describing operations: attributes and their ten-letter text, free space
// against statvfs, the room check, size checks and texts, digests against
// independent oracles (RFC 1321 vectors, nettle, zlib), renaming helpers and
// starting programs without a shell.
#include <gtest/gtest.h>

#include <nettle/md5.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "DriveSandbox.h"
#include "TFitxUtils.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "Vectores.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

// C() gives the host path of a name in the sandbox, while the code under test reaches the same
// file through the drive path C:/, so a test can prepare or inspect with one and call with the
// other.
class TFitxUtilsInfoTest : public DriveSandboxTest {};

// Each letter has a fixed column and an unset attribute leaves a space there: D in column 0, A in
// 1, R in 2, H in 3. A read-only file therefore reads " AR" and a hidden folder "D  H", both
// padded to ten.
TEST_F(TFitxUtilsInfoTest, AttributeTextHasTenLetters) {
  Write("plain.txt", "x");
  Write("ro.txt", "x");
  Write(".hidden", "x");
  ::mkdir(C("dir").c_str(), 0755);
  ::mkdir(C(".hdir").c_str(), 0755);
  // ASSERT, because the " AR" row and the read-only checks below mean nothing if the file stays
  // writable.
  ASSERT_TRUE(plat::SetFileAttributesRO("C:/ro.txt", true));
  struct Caso {
    const char* path;
    const char* texto;
  };
  // The last three rows show that a missing file and the FTP and WPD paths give ten spaces rather
  // than an empty text or an error.
  const Caso casos[] = {
      {"C:/plain.txt", " A        "}, {"C:/ro.txt", " AR       "},     {"C:/.hidden", " A H      "},
      {"C:/dir", "D         "},       {"C:/.hdir", "D  H      "},      {"C:/missing", "          "},
      {"FTP1:/a.txt", "          "},  {"WPD:\\d\\s\\a", "          "},
  };
  for (const Caso& c : casos) EXPECT_STREQ(TFitxUtils::GetFileAttributesString(c.path).c_str(), c.texto) << c.path;
  EXPECT_TRUE(TFitxUtils::IsFileReadOnly("C:/ro.txt"));
  EXPECT_FALSE(TFitxUtils::IsFileReadOnly("C:/plain.txt"));
  EXPECT_TRUE(TFitxUtils::IsFileHidden("C:/.hidden"));
  EXPECT_FALSE(TFitxUtils::IsFileReadOnly("FTP1:/ro.txt"));
  EXPECT_FALSE(TFitxUtils::IsFileReadOnly("WPD:\\d\\s\\ro.txt"));
  EXPECT_EQ(TFitxUtils::GetFileWinAttribute(FAT_READONLY), 0x1u);
  // A value outside the enum falls back to 0x20, the archive bit in Windows terms.
  EXPECT_EQ(TFitxUtils::GetFileWinAttribute(static_cast<FileAttribute>(99)), 0x20u);
  EXPECT_EQ(TFitxUtils::GetAttributeChar(FAT_TEMPORARY), 'T');
  EXPECT_EQ(TFitxUtils::GetAttributeChar(FAT_NONE), ' ');
}

TEST_F(TFitxUtilsInfoTest, SetFileReadOnlySetsClearsAndToggles) {
  Write("a.txt", "x");
  EXPECT_TRUE(TFitxUtils::SetFileReadOnly("C:/a.txt", 1));
  EXPECT_TRUE(TFitxUtils::IsFileReadOnly("C:/a.txt"));
  // -1 inverts the current state. The file was made read-only just above, so it ends up writable.
  EXPECT_TRUE(TFitxUtils::SetFileReadOnly("C:/a.txt", -1));
  EXPECT_FALSE(TFitxUtils::IsFileReadOnly("C:/a.txt"));
  // Clearing a flag that is already clear still counts as success.
  EXPECT_TRUE(TFitxUtils::SetFileReadOnly("C:/a.txt", 0));
  EXPECT_FALSE(TFitxUtils::IsFileReadOnly("C:/a.txt"));
}

TEST_F(TFitxUtilsInfoTest, FreeSpaceIsStatvfsFreeBlocksInKilobytes) {
  LogCapture log(8);
  int64_t kb = -1;
  ASSERT_TRUE(TFitxUtils::Disk_Free("C:/", kb));
  struct statvfs sv;
  ASSERT_EQ(::statvfs(C("").c_str(), &sv), 0);
  // f_bfree counts blocks of f_frsize bytes, so the product is in bytes and the division brings it
  // to kilobytes. It includes blocks reserved for the superuser, which f_bavail would leave out.
  const int64_t oracle = static_cast<int64_t>(sv.f_bfree) * static_cast<int64_t>(sv.f_frsize) / 1024;
  // Other processes may write to the disk between the two readings, hence a tolerance of 64 MB
  // expressed in kilobytes.
  EXPECT_NEAR(static_cast<double>(kb), static_cast<double>(oracle), 64.0 * 1024);
  EXPECT_TRUE(log.Contains("sizeMB="));
  // Starts at a nonzero value so that the 0 below proves the failing call overwrites its output.
  int64_t q = 5;
  EXPECT_FALSE(TFitxUtils::Disk_Free("Q:/", q));
  EXPECT_EQ(q, 0);
  EXPECT_TRUE(log.Contains("Error in GetDiskFreeSpaceExW . error="));
}

// Free bytes that EspacioFijo reports; a global because the callback's parameters offer no other
// way to hand it a value.
int64_t g_libres = 0;
bool EspacioFijo(const TStringNomFitx&, int64_t& bytes) {
  bytes = g_libres;
  return true;
}

TEST_F(TFitxUtilsInfoTest, RoomIsStrictlyBelowTheFreeKilobytes) {
  // Static so that the pointer stored in the registered back end does not refer to a local of this
  // test.
  static TOperacionesVXR ops;
  ops.EspacioLibre = EspacioFijo;
  TBackEndVXR be;
  be.ops = &ops;
  // Registering returns the previous back end, which must be put back at the end because the
  // registration outlives this test. The checks in between are EXPECT, not ASSERT, so a failure
  // still reaches that restore.
  const TBackEndVXR antes = RegistraBackEndVXR(BACKEND_VXR_WPD, be);
  // 10486783 bytes divided by 1024 gives 10240 whole kilobytes. A request for exactly 10240 is
  // then refused and 10239 is the largest one granted.
  g_libres = 10 * 1024 * 1024 + 1023;  // the odd bytes are dropped
  int64_t kb = 0;
  EXPECT_TRUE(TFitxUtils::Disk_Free("WPD:\\dev\\st\\", kb));
  EXPECT_EQ(kb, 10240);
  EXPECT_FALSE(TFitxUtils::Allow_Disk_Space("WPD:\\dev\\st\\", 10240));
  EXPECT_TRUE(TFitxUtils::Allow_Disk_Space("WPD:\\dev\\st\\", 10239));
  RegistraBackEndVXR(BACKEND_VXR_WPD, antes);
  EXPECT_FALSE(TFitxUtils::Allow_Disk_Space("Q:/", 1));
}

TEST_F(TFitxUtilsInfoTest, SizeCheckAgainstTheExpectedBytes) {
  LogCapture log;
  Write("f.bin", std::string(2500, 'a'));
  ::mkdir(C("d").c_str(), 0755);
  int64_t bien = 2500, mal = 2499, cualquiera = 12345;
  EXPECT_TRUE(TFitxUtils::Check_FileSize2("C:/f.bin", bien));
  EXPECT_TRUE(TFitxUtils::Check_FileSize2("C:\\f.bin", bien));
  EXPECT_FALSE(TFitxUtils::Check_FileSize2("C:/f.bin", mal));
  // 2500 and 2499 both divide down to 2, so the logged figures agree although the check failed on
  // a single byte.
  EXPECT_TRUE(log.Contains("Error in file=C:/f.bin FileSizeMB=2 WebSizeKb=2"));
  // For a folder the expected size is not compared, so an arbitrary number passes.
  EXPECT_TRUE(TFitxUtils::Check_FileSize2("C:/d", cualquiera));
  EXPECT_FALSE(TFitxUtils::Check_FileSize2("C:/none.bin", bien));
  EXPECT_TRUE(log.Contains("File doesnt exist=C:/none.bin"));
}

TEST(TFitxUtilsTexts, SizeTexts) {
  struct Caso {
    int64_t size;
    int precision;
    const char* texto;
  };
  // The unit changes at exact powers of 1024: 1023 stays in bytes while 1024 becomes 1.0Kb. The
  // precision is the number of decimals, so 1536 with 2 gives 1.50Kb.
  const Caso casos[] = {
      {1023, 0, "1023b"},        {1024, 1, "1.0Kb"},      {1536, 2, "1.50Kb"},
      {5 * 1048576LL, 0, "5Mb"}, {3LL << 30, 1, "3.0Gb"}, {1LL << 41, 0, "2Tb"},
  };
  for (const Caso& c : casos) {
    DString t("old");
    TFitxUtils::FileSizeToString(c.size, t, c.precision);
    EXPECT_STREQ(t.c_str(), c.texto) << c.size;
  }
  TFitxUtils::SetIdiomaMsgs("de", "a");
  EXPECT_STREQ(TFitxUtils::GetIdiomaMsgs1().c_str(), "de");
  EXPECT_STREQ(TFitxUtils::GetIdiomaMsgs2().c_str(), "a");
  // The pair is held statically and survives the test, so it is not left as "de" and "a".
  TFitxUtils::SetIdiomaMsgs("from", "to");
}

TEST(TFitxUtilsTexts, ExtensionFromAFilter) {
  // Bars separate description and pattern in turn, and the index counts these pairs from zero.
  // Where a pattern lists several extensions the first one wins, so pair 0 gives img.
  const char* filtro = "Maps (*.img;*.map)|*.img;*.map|Text (*.txt)|*.txt";
  DString ext;
  EXPECT_TRUE(TFitxUtils::GetExtensionFromFilter(filtro, 0, ext));
  EXPECT_STREQ(ext.c_str(), "img");
  EXPECT_TRUE(TFitxUtils::GetExtensionFromFilter(filtro, 1, ext));
  EXPECT_STREQ(ext.c_str(), "txt");
  // An index past the last pair fails and also empties the result, which still held txt.
  EXPECT_FALSE(TFitxUtils::GetExtensionFromFilter(filtro, 2, ext));
  EXPECT_STREQ(ext.c_str(), "");
  EXPECT_FALSE(TFitxUtils::GetExtensionFromFilter(filtro, -1, ext));
}

// Computes the reference digest without the code under test. The high nibble goes first and the
// letters are upper case, to match the text FileMd5 gives.
std::string NettleMd5Hex(const std::string& bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t d[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, d);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : d) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

TEST_F(TFitxUtilsInfoTest, FileMd5IsTheDigestInUpperCaseHex) {
  Write("abc", "abc");
  Write("empty", "");
  std::string grande;
  // The extra 77 bytes keep the length from being a multiple of a round buffer size, so a partial
  // last read is covered. Mixing in i >> 9 changes the pattern every 512 bytes, so swapped or
  // repeated blocks would alter the digest.
  for (int i = 0; i < 3 * 1048576 + 77; ++i) grande.push_back(static_cast<char>((i * 131) ^ (i >> 9)));
  Write("big", grande);
  DString md5;
  ASSERT_TRUE(TFitxUtils::FileMd5("C:/abc", md5));
  EXPECT_STREQ(md5.c_str(), "900150983CD24FB0D6963F7D28E17F72");
  ASSERT_TRUE(TFitxUtils::FileMd5("C:/empty", md5));
  EXPECT_STREQ(md5.c_str(), "D41D8CD98F00B204E9800998ECF8427E");
  ASSERT_TRUE(TFitxUtils::FileMd5("C:/big", md5));
  EXPECT_EQ(std::string(md5.c_str()), NettleMd5Hex(grande));

  ::mkdir(C("d").c_str(), 0755);
  TStringErr_i err;
  // The text already present must survive: the error is appended after "x ", not written over it.
  static_cast<DString&>(err) = "x ";
  EXPECT_FALSE(TFitxUtils::FileMd5("C:/d", md5, &err));
  EXPECT_STREQ(err.c_str(), "x TFitxUtils::FileMd5, cant calculate MD5 for a directory: C:/d");
  // A failed call clears the digest left by the previous success.
  EXPECT_STREQ(md5.c_str(), "");
  TStringErr_i err2;
  EXPECT_FALSE(TFitxUtils::FileMd5("C:/missing", md5, &err2));
  EXPECT_NE(std::string(err2.c_str()).find("File not found"), std::string::npos) << err2.c_str();
}

TEST_F(TFitxUtilsInfoTest, KeyedDigestAndCrcAppendAndCheck) {
  const std::string datos = "0123456789abcdefghij";
  Write("k.bin", datos);
  DString d;
  // The digest runs over the key followed by the data, and its 16 raw bytes are added to the end
  // of the file. Here d receives those raw bytes rather than hex text, so it is compared with
  // memcmp. The range 0 to -1 means the whole file.
  ASSERT_TRUE(TFitxUtils::FileMd5("C:/k.bin", d, "key", FCA_APPEND, 0, -1));
  EXPECT_EQ(sandbox::ReadFile(C("k.bin")).size(), datos.size() + 16);
  const std::string conclave = sandbox::ReadFile(C("k.bin"));
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, 3, reinterpret_cast<const uint8_t*>("key"));
  md5_update(&ctx, datos.size(), reinterpret_cast<const uint8_t*>(datos.data()));
  uint8_t esperado[16];
  md5_digest(&ctx, 16, esperado);
  EXPECT_EQ(conclave.substr(datos.size()), std::string(reinterpret_cast<char*>(esperado), 16));
  EXPECT_EQ(std::memcmp(d.c_str(), esperado, 16), 0);
  // Checking must leave the 16 stored bytes out of the sum, since they were not there when it was
  // calculated.
  EXPECT_TRUE(TFitxUtils::FileMd5("C:/k.bin", d, "key", FCA_CHECK, 0, -1));
  EXPECT_FALSE(TFitxUtils::FileMd5("C:/k.bin", d, "other", FCA_CHECK, 0, -1));
  // A range whose start lies after its end is refused.
  EXPECT_FALSE(TFitxUtils::FileMd5("C:/k.bin", d, "key", FCA_READ, 10, 5));

  Write("c.bin", datos);
  uint32_t crc = 0;
  ASSERT_TRUE(TFitxUtils::FileCrc32("C:/c.bin", crc, FCA_READ, nullptr, 0, -1));
  EXPECT_EQ(crc, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(datos.data()), datos.size())));
  // The end offset is exclusive: 2 to 7 covers the five bytes from offset 2.
  ASSERT_TRUE(TFitxUtils::FileCrc32("C:/c.bin", crc, FCA_READ, nullptr, 2, 7));
  EXPECT_EQ(crc, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(datos.data() + 2), 5)));
  ASSERT_TRUE(TFitxUtils::FileCrc32("C:/c.bin", crc, FCA_APPEND, nullptr, 0, -1));
  EXPECT_TRUE(TFitxUtils::FileCrc32("C:/c.bin", crc, FCA_CHECK, nullptr, 0, -1));
  // Puts four other bytes where the appended CRC stood, so the data is intact but the stored value
  // no longer matches.
  Write("c.bin", datos + "XXXX");
  EXPECT_FALSE(TFitxUtils::FileCrc32("C:/c.bin", crc, FCA_CHECK, nullptr, 0, -1));
}

TEST_F(TFitxUtilsInfoTest, CompareAndBackup) {
  Write("a", "same bytes here");
  Write("b", "same bytes here");
  Write("c", "same bytes HERE");
  TStringErr_i err;
  EXPECT_TRUE(TFitxUtils::ComparaFilesIdenticos("C:/a", "C:/b", err, 0));
  EXPECT_FALSE(TFitxUtils::ComparaFilesIdenticos("C:/a", "C:/c", err, 0));
  // The last argument limits how many bytes are compared, and 0 means no limit. The texts first
  // differ at offset 11, so 10 finds them equal, while 100 runs past their 15 bytes and sees the
  // difference.
  EXPECT_TRUE(TFitxUtils::ComparaFilesIdenticos("C:/a", "C:/c", err, 10));
  EXPECT_FALSE(TFitxUtils::ComparaFilesIdenticos("C:/a", "C:/c", err, 100));
  EXPECT_TRUE(TFitxUtils::Backup_File("C:/a", "C:/bak"));
  EXPECT_EQ(sandbox::ReadFile(C("bak")), "same bytes here");
  EXPECT_TRUE(TFitxUtils::Check_FileSize("C:/a", "C:/bak"));
}

TEST_F(TFitxUtilsInfoTest, FreeNamesForExistingFiles) {
  Write("r.txt", "x");
  Write("r(1).txt", "x");
  TStringNomFitx p("C:/r.txt");
  // Both r.txt and r(1).txt are taken, so the number rises to 2. A name that already ends in a
  // number has it increased, giving s(8) and not s(7)(1).
  ASSERT_TRUE(TFitxUtils::RenameSiYaEsiste(p));
  EXPECT_STREQ(p.nom_total(), "C:/r(2).txt");
  Write("s(7).txt", "x");
  TStringNomFitx q("C:/s(7).txt");
  ASSERT_TRUE(TFitxUtils::RenameSiYaEsiste(q));
  EXPECT_STREQ(q.nom_total(), "C:/s(8).txt");
  TStringNomFitx n("C:/none.txt");
  // False here means the name was free and needed no change.
  EXPECT_FALSE(TFitxUtils::RenameSiYaEsiste(n));

  Write("f1.log", "x");
  Write("f2.log", "x");
  TStringNomFitx pat("C:/f%d.log");
  int counter = 0;
  // The counter moves past the taken f1 and f2 and comes back as 3, the number used in the name.
  // Without %d in the name there is nowhere to put it, and the call fails.
  ASSERT_TRUE(TFitxUtils::SetNewNameAutoNumeric(pat, counter));
  EXPECT_STREQ(pat.nom_total(), "C:/f3.log");
  EXPECT_EQ(counter, 3);
  TStringNomFitx sin("C:/f.log");
  EXPECT_FALSE(TFitxUtils::SetNewNameAutoNumeric(sin, counter));
}

TEST_F(TFitxUtilsInfoTest, ShellExecuteRunsAProgramWithAnArgumentVector) {
  // The space and the semicolon would split this name if a shell read it. Created as one file, it
  // shows that the quoted text arrived as a single argument.
  const std::string objetivo = C("made by touch; rm -rf x");
  TStringErr_i err;
  const std::string params = "\"" + objetivo + "\"";
  ASSERT_TRUE(TFitxUtils::Shell_Execute("/usr/bin/touch", params.c_str(), nullptr, true, -1, err, true)) << err.c_str();
  EXPECT_TRUE(sandbox::Exists(objetivo));
  TStringErr_i err2;
  EXPECT_FALSE(TFitxUtils::Shell_Execute("C:/no-such-program", "", nullptr, true, -1, err2, true));
  // rfind with position 0 tests for a prefix, so whatever follows the error code 2, file not
  // found, is left open.
  EXPECT_EQ(std::string(err2.c_str()).rfind("Fail running C:/no-such-program CreateProcess fails with le=2", 0), 0u)
      << err2.c_str();
}

TEST(TFitxUtilsProcess, OnlyWebAddressesAreHandedToTheDesktop) {
  struct Caso {
    const char* url;
    bool ok;
  };
  // The scheme is matched without regard to case, something must follow the slashes, and a line
  // break inside the address rules it out.
  const Caso casos[] = {{"http://example.invalid/x", true},
                        {"HTTPS://example.invalid", true},
                        {"file:///etc/passwd", false},
                        {"javascript:alert(1)", false},
                        {"http://", false},
                        {"http://a\nb", false},
                        {"--help", false}};
  for (const Caso& c : casos) EXPECT_EQ(plat::IsOpenableUrl(c.url), c.ok) << c.url;
  EXPECT_FALSE(plat::OpenUrl("file:///etc/passwd"));
  // Quotes group words and are then removed, a double space yields no empty argument, and the
  // empty pair after d adds nothing to it.
  const std::vector<std::string> args = plat::SplitCommandLine("a \"b c\"  d\"\"");
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], "b c");
  EXPECT_EQ(args[2], "d");
}

TEST_F(TFitxUtilsInfoTest, FolderInAListAndUnits) {
  VectorS<TStringNomFitx> lista(4, 4);
  TStringNomFitx a("C:/x/Maps/a.img"), b("C:/y/Data/b.dat");
  lista.Anyade(a, -1);
  lista.Anyade(b, -1);
  // The match is on the folder name alone: Data holds z.txt on one side and b.dat on the other,
  // whatever the drive and parent folders. The list entry is returned, or an empty name if no
  // folder agrees.
  EXPECT_STREQ(TFitxUtils::Find_Dir_In_Files("D:/dev/Data/z.txt", lista).nom_total(), "C:/y/Data/b.dat");
  EXPECT_STREQ(TFitxUtils::Find_Dir_In_Files("D:/dev/None/z.txt", lista).nom_total(), "");
  EXPECT_TRUE(TFitxUtils::SmellDiskPC("C:/x"));
  EXPECT_FALSE(TFitxUtils::SmellDiskPC("WPD:\\a\\b"));
  EXPECT_FALSE(TFitxUtils::IsRemovableUnit("C:/x"));
}

}  // namespace
