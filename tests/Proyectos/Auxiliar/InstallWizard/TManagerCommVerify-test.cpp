// The one check of downloaded, unpacked and installed files: the rules of the
// integrity types on a device folder, the strict rule for what lies in the
// temporary download folder, the tolerance mode, archives and the look-up one
// level below a "_RTMAP" folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ModulosComunes/ArchiveFixtures.h"
#include "ModulosComunes/DriveSandbox.h"
#include "TFitxUtils.h"
#include "TManagerComm.h"
#include "TManagerCommSession.h"
#include "TProduct.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"
#include "platform/file.h"

namespace {

// MD5 of "abc" (RFC 1321's test suite) and the same with its last digit changed.
const char kAbcMd5[] = "900150983CD24FB0D6963F7D28E17F72";
const char kBadMd5[] = "900150983CD24FB0D6963F7D28E17F73";

class Verify : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    SetScale("0.01");
    ::mkdir(Path("c/xdg").c_str(), 0755);
    ::mkdir(Path("c/xdg/SeyvanDownloader").c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
    comm_ = std::make_unique<TManagerComm>();
    ASSERT_STREQ(comm_->GetTempFolder().nom_total(), "C:/xdg/SeyvanDownloader_Env/ovwdata/");
    ::mkdir(Path("e/Maps").c_str(), 0755);
    old_type_ = integrity_type.load();
  }
  void TearDown() override {
    integrity_type = old_type_;
    comm_.reset();
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }
  void WriteE(const std::string& rel, const std::string& bytes) {
    std::string dir = Path("e");
    for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
      ::mkdir((dir + "/" + rel.substr(0, at)).c_str(), 0755);
    ASSERT_TRUE(sandbox::WriteFile(Path("e/" + rel), bytes));
  }
  bool Check(const char* path, int64_t size, const char* md5, bool noSize = false) {
    TIntegrityFile f(size, md5);
    return comm_->Verifica_Archivo(TStringNomFitx(path), f, noSize);
  }

  std::unique_ptr<TManagerComm> comm_;
  int old_type_ = 2;
};

// One table over the types, the size and the MD5, for a file on a device and for
// the same file in the temporary download folder.
TEST_F(Verify, TypesSizesAndSums) {
  WriteE("Maps/a.bin", "abc");
  ::mkdir(Path("c/xdg/SeyvanDownloader_Env/ovwdata/prodId7").c_str(), 0755);
  Write("xdg/SeyvanDownloader_Env/ovwdata/prodId7/a.bin", "abc");
  enum Md5 { kRight, kWrong, kAbsent };
  struct Case {
    int type;
    bool sizeRight;
    Md5 md5;
    bool device;  // expected on a device
  };
  // A given MD5 decides on a device whatever the type, with the exact size: a
  // file of the right size with other bytes is not the product's.
  const Case cases[] = {
      // Type 0: a given MD5 decides; without one the size does.
      {0, true, kRight, true},
      {0, false, kRight, false},
      {0, true, kWrong, false},
      {0, false, kWrong, false},
      {0, true, kAbsent, true},
      {0, false, kAbsent, false},
      // Type 1: the size when no MD5 is given.
      {1, true, kRight, true},
      {1, false, kRight, false},
      {1, true, kWrong, false},
      {1, false, kWrong, false},
      {1, true, kAbsent, true},
      {1, false, kAbsent, false},
      // Type 2: the size when no MD5 is given.
      {2, true, kRight, true},
      {2, false, kRight, false},
      {2, true, kWrong, false},
      {2, false, kWrong, false},
      {2, true, kAbsent, true},
      {2, false, kAbsent, false},
      // Any other type fails its rule; the second opinion passes the right size.
      {7, true, kRight, true},
      {7, false, kRight, false},
      {7, true, kWrong, false},
      {7, false, kWrong, false},
      {7, true, kAbsent, true},
      {7, false, kAbsent, false},
  };
  for (const Case& c : cases) {
    integrity_type = c.type;
    const int64_t size = c.sizeRight ? 3 : 4;
    const char* md5 = c.md5 == kRight ? kAbcMd5 : c.md5 == kWrong ? kBadMd5 : "";
    // The temporary folder takes nothing but the exact size and the right (or no) sum.
    const bool strict = c.sizeRight && c.md5 != kWrong;
    EXPECT_EQ(Check("E:/Maps/a.bin", size, md5), c.device) << "type " << c.type << " size " << size << " md5 " << c.md5;
    EXPECT_EQ(Check("C:/xdg/SeyvanDownloader_Env/ovwdata/prodId7/a.bin", size, md5), strict)
        << "temp: type " << c.type << " size " << size << " md5 " << c.md5;
  }
}

TEST_F(Verify, IntegrityRuleOnItsOwn) {
  WriteE("Maps/a.bin", "abc");
  WriteE("Maps/empty.bin", "");
  const TStringNomFitx a("E:/Maps/a.bin");
  const TStringNomFitx empty("E:/Maps/empty.bin");
  LogCapture log;
  // A failed MD5 under type 0 is a failure, also with the right size.
  EXPECT_FALSE(TInstallRules::Check_IntegrityFile(a, 3, kBadMd5, 0));
  EXPECT_TRUE(log.Contains("integrity_type=0 . result=0 . checked=1 . line=1"));
  EXPECT_TRUE(TInstallRules::Check_IntegrityFile(a, 3, "", 0));
  EXPECT_TRUE(log.Contains("integrity_type=0 . result=1 . checked=1 . line=2"));
  // Type 1 without a size: the MD5, in either letter case.
  EXPECT_TRUE(TInstallRules::Check_IntegrityFile(a, 0, "900150983cd24fb0d6963f7d28e17f72", 1));
  EXPECT_TRUE(log.Contains("integrity_type=1 . result=1 . checked=1 . line=4"));
  EXPECT_FALSE(TInstallRules::Check_IntegrityFile(a, 0, "", 1));
  // Type 2 without a size checks nothing and fails; the second opinion passes a file of that size.
  EXPECT_FALSE(TInstallRules::Check_IntegrityFile(empty, 0, "", 2));
  EXPECT_TRUE(log.Contains("integrity_type=2 . result=0 . checked=0 . line=0"));
  integrity_type = 2;
  EXPECT_TRUE(Check("E:/Maps/empty.bin", 0, ""));
  EXPECT_TRUE(log.Contains("Error no correct. Sizes are the same. "));
  EXPECT_FALSE(Check("E:/Maps/a.bin", 0, ""));
  integrity_type = 1;
  EXPECT_TRUE(Check("E:/Maps/empty.bin", 0, ""));
  EXPECT_FALSE(Check("E:/Maps/a.bin", 0, ""));
  EXPECT_TRUE(Check("E:/Maps/a.bin", 0, "900150983cd24fb0d6963f7d28e17f72"));

  DString calculated;
  EXPECT_TRUE(TInstallRules::Check_FileMD5(a, "900150983cd24fb0d6963f7d28e17f72", calculated));
  EXPECT_STREQ(calculated.c_str(), kAbcMd5);
}

// Type 0 compares the sum only below 400,000,000 bytes; a larger file goes by
// size. A file on a device is still the product's only with the given sum.
TEST_F(Verify, LargeFileUnderTypeZeroGoesBySize) {
  const std::string big = Path("e/Maps/big.bin");
  ASSERT_TRUE(sandbox::WriteFile(big, ""));
  ASSERT_EQ(::truncate(big.c_str(), 500000000), 0);
  integrity_type = 0;
  LogCapture log;
  EXPECT_TRUE(TInstallRules::Check_IntegrityFile(TStringNomFitx("E:/Maps/big.bin"), 500000000, kBadMd5, 0));
  EXPECT_TRUE(log.Contains("integrity_type=0 . result=1 . checked=1 . line=2"));
  EXPECT_FALSE(Check("E:/Maps/big.bin", 500000000, kBadMd5));
}

TEST_F(Verify, ToleranceOfTheInstaller) {
  WriteE("setup.bin", std::string(200000, 'x'));
  integrity_type = 0;
  EXPECT_TRUE(Check("E:/setup.bin", 100000, kBadMd5, true));
  EXPECT_TRUE(Check("E:/setup.bin", 300000, "", true));
  EXPECT_FALSE(Check("E:/setup.bin", 99999, "", true));
  EXPECT_FALSE(Check("E:/setup.bin", 300001, "", true));
  EXPECT_FALSE(Check("E:/missing.bin", 0, "", true));
  // What lies in the temporary folder is judged strictly in this mode too.
  ::mkdir(Path("c/xdg/SeyvanDownloader_Env/ovwdata").c_str(), 0755);
  Write("xdg/SeyvanDownloader_Env/ovwdata/setup.bin", std::string(200000, 'x'));
  EXPECT_FALSE(Check("C:/xdg/SeyvanDownloader_Env/ovwdata/setup.bin", 200010, "", true));
  EXPECT_TRUE(Check("C:/xdg/SeyvanDownloader_Env/ovwdata/setup.bin", 200000, "", true));
}

// A file found sound is not hashed again while it is unchanged; a change of its
// bytes (same size) is seen.
TEST_F(Verify, SoundFileInTheTemporaryFolderIsRememberedUntilItChanges) {
  const std::string rel = "xdg/SeyvanDownloader_Env/ovwdata/m.bin";
  Write(rel, "abc");
  const char* p = "C:/xdg/SeyvanDownloader_Env/ovwdata/m.bin";
  LogCapture log;
  EXPECT_TRUE(Check(p, 3, kAbcMd5));
  EXPECT_EQ(log.Count("calculated md5=900150983CD24FB0D6963F7D28E17F72 . ok=1"), 1);
  EXPECT_TRUE(Check(p, 3, kAbcMd5));
  EXPECT_EQ(log.Count("calculated md5=(unchanged since its check) . ok=1"), 1);
  // Other expected values are checked afresh.
  EXPECT_FALSE(Check(p, 3, kBadMd5));
  Write(rel, "abd");
  EXPECT_FALSE(Check(p, 3, kAbcMd5));
  EXPECT_EQ(log.Count("calculated md5=(unchanged since its check)"), 1);
}

// Waits until a write made now gets a later time than the file's last write:
// file times move in steps, and two writes within one step look alike.
void UntilLaterThanLastWrite(const std::string& file) {
  struct stat seen {};
  ASSERT_EQ(::stat(file.c_str(), &seen), 0);
  const std::string probe = file + ".clock";
  for (;;) {
    ASSERT_TRUE(sandbox::WriteFile(probe, "t"));
    struct stat now {};
    ASSERT_EQ(::stat(probe.c_str(), &now), 0);
    if (now.st_mtim.tv_sec > seen.st_mtim.tv_sec ||
        (now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec > seen.st_mtim.tv_nsec)) {
      break;
    }
  }
  ::unlink(probe.c_str());
}

// A file found sound and then renamed stays known as sound under its new name,
// unless another process wrote into it (the same size) after it was seen.
TEST_F(Verify, FileRenamedAfterItsCheckIsKnownOnlyWithItsBytes) {
  const std::string dir = "xdg/SeyvanDownloader_Env/ovwdata/";
  const TIntegrityFile f(3, kAbcMd5);
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "rewritten in place" : "as it was");
    const std::string from = std::string("C:/") + dir + "seen.bin";
    const std::string to = std::string("C:/") + dir + (rewritten ? "moved2.bin" : "moved1.bin");
    Write(dir + "seen.bin", "abc");
    ASSERT_TRUE(Check(from.c_str(), 3, kAbcMd5));
    plat::FileIdentity before;
    ASSERT_TRUE(comm_->SoundAsSeen(TStringNomFitx(from.c_str()), f, before));
    if (rewritten) {
      // Another process, between the look and the rename: other bytes in the
      // same file, of the same size.
      UntilLaterThanLastWrite(C(dir + "seen.bin"));
      const int fd = ::open(C(dir + "seen.bin").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, "d", 1, 2), 1);
      ::close(fd);
    }
    ASSERT_EQ(std::rename(C(dir + "seen.bin").c_str(), C(dir + (rewritten ? "moved2.bin" : "moved1.bin")).c_str()), 0);
    comm_->RememberMoved(before, TStringNomFitx(to.c_str()), f);
    LogCapture log;
    EXPECT_EQ(Check(to.c_str(), 3, kAbcMd5), !rewritten);
    EXPECT_EQ(log.Count("calculated md5=(unchanged since its check)"), rewritten ? 0 : 1);
  }
}

TEST_F(Verify, MapOneLevelBelowAnRtmapFolder) {
  WriteE("Maps/Europe_RTMAP/tiles/Spain_2025.rtmap", "abc");
  integrity_type = 2;
  LogCapture log;
  EXPECT_TRUE(Check("E:/Maps/Europe_RTMAP/Spain_2025.rtmap", 3, ""));
  EXPECT_TRUE(log.Contains(" . File found in a sub-folder=E:/Maps/Europe_RTMAP/tiles/Spain_2025.rtmap"));
  EXPECT_FALSE(Check("E:/Maps/Europe_RTMAP/Spain_2025.rtmap", 4, ""));
  EXPECT_FALSE(Check("E:/Maps/Europe_RTMAP/France_2025.rtmap", 3, ""));
  // Only a "_RTMAP" folder is searched below.
  WriteE("Maps/Plain/tiles/Spain_2025.rtmap", "abc");
  EXPECT_FALSE(Check("E:/Maps/Plain/Spain_2025.rtmap", 3, ""));
}

TEST_F(Verify, ArchivesMustOpenAndListSomething) {
  archfix::Py(Path("e/Maps"),
              "zipfile.ZipFile(D + '/empty.zip', 'w').close()\n"
              "with zipfile.ZipFile(D + '/one.zip', 'w') as z: z.writestr('a.txt', 'abc')\n"
              "open(D + '/cut.zip', 'wb').write(open(D + '/one.zip', 'rb').read()[:30])\n"
              "with tarfile.open(D + '/one.tar', 'w') as t:\n"
              "  i = tarfile.TarInfo('a.txt'); i.size = 3; t.addfile(i, io.BytesIO(b'abc'))\n");
  integrity_type = 2;
  const int64_t emptySize = archfix::Tam(Path("e/Maps/empty.zip"));
  EXPECT_FALSE(Check("E:/Maps/empty.zip", emptySize, ""));
  EXPECT_TRUE(Check("E:/Maps/one.zip", archfix::Tam(Path("e/Maps/one.zip")), ""));
  EXPECT_FALSE(Check("E:/Maps/cut.zip", 30, ""));
  EXPECT_TRUE(Check("E:/Maps/one.tar", archfix::Tam(Path("e/Maps/one.tar")), ""));
  // Its own MD5 does not save an empty archive either.
  integrity_type = 0;
  DString md5;
  ASSERT_TRUE(TFitxUtils::FileMd5(TStringNomFitx("E:/Maps/empty.zip"), md5));
  EXPECT_FALSE(Check("E:/Maps/empty.zip", emptySize, md5.c_str()));
}

}  // namespace

namespace {

// A copy's or a download's unfinished file beside the place of a map is not the map.
TEST_F(Verify, UnfinishedTwinIsNotTheMapOfAnRtmapFolder) {
  integrity_type = 2;
  for (const char* twin : {".$$$", ".part"}) {
    const std::string rel = std::string("Maps/Europe_RTMAP/tiles/Spain_2025.rtmap") + twin;
    WriteE(rel, "abc");
    EXPECT_FALSE(Check("E:/Maps/Europe_RTMAP/Spain_2025.rtmap", 3, "")) << twin;
    ASSERT_EQ(::unlink(Path("e/" + rel).c_str()), 0);
  }
  // With the map itself one level deeper, the map is what is checked.
  WriteE("Maps/Europe_RTMAP/a/Spain_2025.rtmap.$$$", "abc");
  WriteE("Maps/Europe_RTMAP/b/Spain_2025.rtmap", "abcd");
  EXPECT_TRUE(Check("E:/Maps/Europe_RTMAP/Spain_2025.rtmap", 4, ""));
  EXPECT_FALSE(Check("E:/Maps/Europe_RTMAP/Spain_2025.rtmap", 3, ""));
}

}  // namespace

namespace {

// A file whose sum cannot be computed matches no sum, not even an absent one:
// type 1 without a size and without an MD5 passes no missing or unreadable file.
TEST_F(Verify, NoSumOfAFileThatCannotBeRead) {
  WriteE("Maps/a.bin", "abc");
  DString calculated("left over");
  EXPECT_FALSE(TInstallRules::Check_FileMD5(TStringNomFitx("E:/Maps/none.bin"), "", calculated));
  EXPECT_TRUE(calculated.is_null());
  EXPECT_FALSE(TInstallRules::Check_FileMD5(TStringNomFitx("E:/Maps/"), "", calculated));
  EXPECT_FALSE(TInstallRules::Check_IntegrityFile(TStringNomFitx("E:/Maps/none.bin"), 0, "", 1));
  EXPECT_FALSE(TInstallRules::Check_IntegrityFile(TStringNomFitx("E:/Maps/none.bin"), -1, "", 0));
  // A readable file still gives its sum.
  EXPECT_TRUE(TInstallRules::Check_FileMD5(TStringNomFitx("E:/Maps/a.bin"), kAbcMd5, calculated));
}

}  // namespace
