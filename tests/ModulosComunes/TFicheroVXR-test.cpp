// The file object over the local disk: every open flag combination the system
// uses, byte-order marks, backups, the temporary-file commit and its failure, the
// read cache, read-only refusals as root, and the back-end registration point.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "DriveSandbox.h"
#include "TFicheroVXR.h"
#include "TFicheroVXR_disk.h"
#include "TFuncEvent.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TTemps.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/lasterror.h"

namespace {

const std::string kUtf8Bom = "\xEF\xBB\xBF";

class TFicheroVXRTest : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    SetScale("0.01");
  }
};

// LeeBytes must deliver all n bytes or it fails, so a short read shows up as "<fail>" in the
// comparison instead of as a partly filled string.
std::string ReadBytes(TFicheroVXR& f, int n) {
  std::string s(static_cast<size_t>(n), '\0');
  if (!f.LeeBytes(s.data(), n)) return "<fail>";
  return s;
}

// The length comes from the string and not from a terminator, so zero bytes can be written as
// well.
bool WriteText(TFicheroVXR& f, const std::string& s) { return f.GuardaBytes(s.data(), static_cast<int>(s.size())); }

// The back-end that the flags must select: the C stream or the file handle.
enum class Be { Stdio, Win64 };

TEST_F(TFicheroVXRTest, EveryFlagCombinationOfTheSystem) {
  // One row is one whole life of a file: write the old content, open, check the back-end and the
  // code page, read, write, close with commit, compare the bytes on disk. An update open of an
  // empty file starts it with a mark (137 on "" ends as the mark and "new"), while one with
  // unmarked content gets none: 66698 over "hello" gives "newlo".
  struct Case {
    int flags;
    const char* before;  // nullptr: the file does not exist
    Be backend;
    // 65001 means a UTF-8 mark was found or written, 1 means a text without a mark, and -1 means
    // no detection was made. Row 16401 has -1 although its file starts with a mark, and there the
    // mark is read as data.
    int codepage;       // after the open
    const char* read;   // what the first read gives (nullptr: no read)
    const char* write;  // written after the open (nullptr: nothing)
    const char* after;  // content after the close
  } cases[] = {
      {9, "\xEF\xBB\xBFhello", Be::Stdio, 65001, "hello", nullptr, "\xEF\xBB\xBFhello"},
      {10, "old", Be::Stdio, 65001, nullptr, "new", "\xEF\xBB\xBFnew"},
      {12, "old", Be::Stdio, -1, nullptr, "new", "oldnew"},
      {17, "hello", Be::Stdio, -1, "hello", nullptr, "hello"},
      {18, "old", Be::Stdio, -1, nullptr, "new", "new"},
      {137, "hello", Be::Stdio, 1, "hello", nullptr, "hello"},
      {137, "", Be::Stdio, 65001, nullptr, "new", "\xEF\xBB\xBFnew"},
      {138, "hello", Be::Stdio, 65001, nullptr, "new", "\xEF\xBB\xBFnew"},
      {132, "hello", Be::Stdio, -1, nullptr, "new", "hellonew"},
      {266, "old", Be::Stdio, 65001, nullptr, "new", "\xEF\xBB\xBFnew"},
      {266, nullptr, Be::Stdio, 65001, nullptr, "new", "\xEF\xBB\xBFnew"},
      {1041, "hello", Be::Win64, -1, "hello", nullptr, "hello"},
      {1042, "old", Be::Win64, -1, nullptr, "new", "new"},
      {1298, "old", Be::Win64, -1, nullptr, "new", "new"},
      {1044, "hello", Be::Win64, -1, nullptr, "new", "hellonew"},
      {16393, "hello", Be::Stdio, 1, "hello", nullptr, "hello"},
      {16401, "\xEF\xBB\xBFhi", Be::Stdio, -1, "\xEF\xBB\xBFhi", nullptr, "\xEF\xBB\xBFhi"},
      {66697, "hello", Be::Win64, 1, "hello", nullptr, "hello"},
      {66697, nullptr, Be::Win64, 65001, nullptr, "new", "\xEF\xBB\xBFnew"},
      {66698, "hello", Be::Win64, 1, nullptr, "new", "newlo"},  // opened always, not truncated
      {66698, "", Be::Win64, 65001, nullptr, "new", "\xEF\xBB\xBFnew"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " row " + std::to_string(row));
    // The row number gives each case a file of its own, so what one row leaves behind cannot feed
    // the next.
    const std::string name = "f" + std::to_string(row++) + ".txt";
    if (c.before != nullptr) Write(name, c.before);
    TFicheroVXR f;
    TStringErr_i err;
    ASSERT_TRUE(f.Abre(TStringNomFitx(("C:/" + name).c_str()), c.flags, &err)) << err.c_str();
    if (c.backend == Be::Stdio) {
      EXPECT_NE(dynamic_cast<TFicheroVXR_stdio*>(f.GetFicheroObj()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<TFicheroVXR_win64*>(f.GetFicheroObj()), nullptr);
    }
    EXPECT_EQ(f.codepage, c.codepage);
    if (c.flags & FITX_VXR_TEMPINTERMEDIO) {
      // The temporary file is there as soon as the open returns, and writing goes to it.
      EXPECT_TRUE(Exists(name + ".$$$"));
      if (c.before != nullptr) {
        EXPECT_EQ(Read(name), c.before);  // untouched until the commit
      }
    }
    if (c.read != nullptr) {
      // In the rows where the mark was detected, the first byte read is the one after it.
      EXPECT_EQ(ReadBytes(f, static_cast<int>(std::strlen(c.read))), c.read);
    }
    if (c.write != nullptr) {
      EXPECT_TRUE(WriteText(f, c.write));
    }
    EXPECT_TRUE(f.CierraEx(true, &err)) << err.c_str();
    EXPECT_EQ(Read(name), c.after);
    EXPECT_FALSE(Exists(name + ".$$$"));
    // The close puts the code page back to -1, so that the object can be opened again with
    // detection.
    EXPECT_EQ(f.codepage, -1);
  }
  // Each open registers a share entry; a count other than zero would mean that some close did not
  // release its own.
  EXPECT_EQ(plat::ShareOpenCount(), 0);
}

// A save that may only take a free name, on both back-ends: a free name is
// created; a file, a link to a file or a link leading nowhere at the name fails
// the open and stays as it was (no truncation, nothing written or made through
// the link).
TEST_F(TFicheroVXRTest, ANewOnlySaveTakesOnlyAFreeName) {
  // The name column tells the trace which case ran, and the other column tells what is put at
  // C:/n.txt before the open.
  struct Caso {
    const char* nombre;
    const char* en_el_nombre;  // "file", "link", "dangling" or null: free
  };
  const Caso casos[] = {{"free", nullptr}, {"file", "file"}, {"link", "link"}, {"dangling", "dangling"}};
  for (Be be : {Be::Stdio, Be::Win64}) {
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + (be == Be::Win64 ? " handle" : " stream"));
      // Both files are written again on each turn, because the "file" case renames other.txt away.
      Write("victim.txt", "victim");
      Write("other.txt", "other");
      const std::string en = c.en_el_nombre != nullptr ? c.en_el_nombre : "";
      // Stays 0 for the free name, so the assertion below fails just when a rename or a symlink
      // did not work.
      int plantado = 0;
      if (en == "file") plantado = ::rename(C("other.txt").c_str(), C("n.txt").c_str());
      if (en == "link") plantado = ::symlink(C("victim.txt").c_str(), C("n.txt").c_str());
      if (en == "dangling") plantado = ::symlink(C("nowhere.txt").c_str(), C("n.txt").c_str());
      ASSERT_EQ(0, plantado);
      TFicheroVXR f;
      TStringErr_i err;
      // The 64BITS flag is the sole difference between the two back-ends here: with it the handle
      // is chosen, without it the stream.
      const int modo = FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_NUEVO | (be == Be::Win64 ? FITX_VXR_64BITS : 0);
      const bool abierto = f.Abre(TStringNomFitx("C:/n.txt"), modo, &err);
      EXPECT_EQ(c.en_el_nombre == nullptr, abierto) << err.c_str();
      if (abierto) {
        EXPECT_TRUE(WriteText(f, "new"));
        EXPECT_TRUE(f.Cierra());
        EXPECT_EQ("new", Read("n.txt"));
      } else {
        EXPECT_NE(std::string(err.c_str()).find("C:/n.txt"), std::string::npos) << err.c_str();
      }
      // Writing through the link would have changed this file, and creating through the dangling
      // one would have made nowhere.txt.
      EXPECT_EQ("victim", Read("victim.txt"));
      EXPECT_FALSE(Exists("nowhere.txt"));
      struct stat st;
      // lstat looks at the link itself. stat would follow it, report the victim's regular file for
      // "link" and fail for "dangling".
      ASSERT_EQ(0, ::lstat(C("n.txt").c_str(), &st));
      EXPECT_EQ(en == "link" || en == "dangling", S_ISLNK(st.st_mode));
      if (en == "file") {
        EXPECT_EQ("other", Read("n.txt"));
      }
      ::unlink(C("n.txt").c_str());
      ::unlink(C("other.txt").c_str());
    }
  }
}

// The inner scopes matter: the destructor closes the file, and the content is read from the disk
// after that.
TEST_F(TFicheroVXRTest, ByteOrderMarksWritten) {
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/nobom.txt"), FITX_VXR_GUARDAR | FITX_VXR_TEXTO | FITX_VXR_NO_BOM));
    WriteText(f, "token");
  }
  EXPECT_EQ(Read("nobom.txt"), "token");
  {
    TFicheroVXR f;
    // A code page set before the open selects the mark to write: 65000 gives FF FE, here with no
    // text after it.
    f.codepage = 65000;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/u16.txt"), FITX_VXR_GUARDAR | FITX_VXR_TEXTO));
    EXPECT_EQ(f.codepage, 65000);
  }
  EXPECT_EQ(Read("u16.txt"), std::string("\xFF\xFE"));
}

TEST_F(TFicheroVXRTest, ByteOrderMarksDetected) {
  // The position tells whether the mark was skipped: 3 bytes for UTF-8 and 2 for UTF-16. Both
  // UTF-16 byte orders report 65000, so the code page does not say which one the file had. EF BB
  // followed by 41 begins like a UTF-8 mark but is none, so reading must go back to byte 0 and
  // lose nothing.
  struct Case {
    std::string bytes;
    int codepage;
    int64_t pos;
  } cases[] = {
      {kUtf8Bom + "abc", 65001, 3},
      {"\xFF\xFE"
       "a",
       65000, 2},
      {"\xFE\xFF"
       "a",
       65000, 2},
      {"\xEF\xBB\x41xyz", 1, 0},
      {"plain", 1, 0},
      {"", 1, 0},
  };
  for (const Case& c : cases) {
    Write("bom.txt", c.bytes);
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/bom.txt"), FITX_VXR_LEER | FITX_VXR_TEXTO));
    EXPECT_EQ(f.codepage, c.codepage) << c.bytes;
    EXPECT_EQ(f.PosActual64(), c.pos) << c.bytes;
  }
  // A code page set before the open skips the detection.
  Write("bom.txt", kUtf8Bom + "x");
  TFicheroVXR f;
  f.codepage = 1252;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/bom.txt"), FITX_VXR_LEER | FITX_VXR_TEXTO));
  // Without detection the mark is left in place and is the first thing a read would return.
  EXPECT_EQ(f.PosActual64(), 0);
  EXPECT_EQ(f.codepage, 1252);
}

TEST_F(TFicheroVXRTest, ReusedObjectResetsItsCodePageOnEveryClose) {
  Write("t.txt", "old");
  Write("plain.txt", kUtf8Bom + "x");
  TFicheroVXR f;
  // If the discarding close left 65000 behind, the next open would take it for a choice of the
  // caller, skip the detection and start at byte 0 instead of 3.
  f.codepage = 65000;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/t.txt"), FITX_VXR_GUARDAR | FITX_VXR_TEXTO | FITX_VXR_TEMPINTERMEDIO));
  TStringErr_i err;
  EXPECT_TRUE(f.CierraEx(false, &err));  // discarded: an early way out of the close
  EXPECT_EQ(Read("t.txt"), "old");
  EXPECT_EQ(f.codepage, -1);
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/plain.txt"), FITX_VXR_LEER | FITX_VXR_TEXTO));
  EXPECT_EQ(f.codepage, 65001);
  EXPECT_EQ(f.PosActual64(), 3);
}

TEST_F(TFicheroVXRTest, Backups) {
  Write("a.ini", "v1");
  {
    TFicheroVXR f;
    // CREA_EXT_BAK adds .bak to the whole name (a.ini.bak), whereas CREA_BAK replaces the
    // extension (a.bak). The two backups therefore do not overwrite each other.
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/a.ini"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_CREA_EXT_BAK));
    WriteText(f, "v2");
  }
  EXPECT_EQ(Read("a.ini.bak"), "v1");
  EXPECT_EQ(Read("a.ini"), "v2");
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/a.ini"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_CREA_BAK));
    WriteText(f, "v3");
  }
  EXPECT_EQ(Read("a.bak"), "v2");
  // Through a temporary file the backup is taken when the commit replaces the target.
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/a.ini"),
                       FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO | FITX_VXR_CREA_EXT_BAK));
    // The content is now v3 but the backup is still v1: until the commit, neither the target nor
    // its backup has been touched.
    EXPECT_EQ(Read("a.ini.bak"), "v1");
    WriteText(f, "v4");
    EXPECT_TRUE(f.Cierra());
  }
  // The commit replaced the older backup, so just one generation is kept under each name.
  EXPECT_EQ(Read("a.ini.bak"), "v3");
  EXPECT_EQ(Read("a.ini"), "v4");
  // No backup of a file that does not exist.
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/new.ini"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_CREA_BAK));
  }
  EXPECT_FALSE(Exists("new.bak"));
}

TEST_F(TFicheroVXRTest, FailedBackupWarnsAndGoesOn) {
  Write("b.ini", "v1");
  ::mkdir(C("b.bak").c_str(), 0755);  // a folder where the backup should go
  LogCapture log(8);
  TFicheroVXR f;
  // The open succeeds although no backup could be made, so a caller learns of it from the log and
  // not from the result.
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/b.ini"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_CREA_BAK));
  EXPECT_TRUE(log.Contains("Error renaming file to bak: C:/b.ini"));
}

TEST_F(TFicheroVXRTest, TemporaryFileCommitDiscardAndDestructor) {
  Write("x.txt", "old");
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/x.txt"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO));
    WriteText(f, "discarded");
    TStringErr_i err;
    // The false argument asks for the written text to be dropped. The close still returns true,
    // since discarding is what was requested.
    EXPECT_TRUE(f.CierraEx(false, &err));
  }
  EXPECT_EQ(Read("x.txt"), "old");
  EXPECT_FALSE(Exists("x.txt.$$$"));
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/x.txt"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO));
    // There is no call to close here: the destructor commits. Code that wants to abandon a
    // temporary file has to call CierraEx(false) itself before the object goes.
    WriteText(f, "by destructor");
  }
  EXPECT_EQ(Read("x.txt"), "by destructor");
  EXPECT_FALSE(Exists("x.txt.$$$"));
}

TEST_F(TFicheroVXRTest, SecondOpenIsRefusedAndTheFirstStillCommits) {
  TFicheroVXR f;
  TStringErr_i err;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/one.txt"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO));
  // The refusal must come before anything of the first open is changed, or the commit below would
  // go to the wrong name or lose its temporary file.
  EXPECT_FALSE(f.Abre(TStringNomFitx("C:/two.txt"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO, &err));
  EXPECT_STREQ(err.c_str(), " file already oppened.");
  WriteText(f, "1");
  EXPECT_TRUE(f.Cierra());
  EXPECT_EQ(Read("one.txt"), "1");
  EXPECT_FALSE(Exists("two.txt"));
  // The name is still readable after the close, and it is the one from the open that succeeded.
  EXPECT_STREQ(f.NomOriginal().nom_total(), "C:/one.txt");
}

TEST_F(TFicheroVXRTest, CommitFailureLeavesTheTargetAndNoTemporaryFile) {
  Write("ro.txt", "good");
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/ro.txt"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO));
  WriteText(f, "new");
  // The target turns read-only while the new content is written: it may not be replaced.
  ASSERT_TRUE(plat::SetFileAttributesRO("C:/ro.txt", true));
  LogCapture log(8);
  TStringErr err;
  EXPECT_FALSE(f.CierraEx(true, &err));
  // Error 5 is access denied, and nRetrys=10 shows that the move was tried until the retries ran
  // out. The exact text is compared, so changing the message means changing this line.
  EXPECT_EQ(std::string(err.c_str()), "Error TFicheroVXR::CloseEx moving  err=5 ex=1 nRetrys=10 file=C:/ro.txt err0=");
  err.Reported();
  EXPECT_TRUE(log.Contains("TFicheroVXR::CloseEx error: Error TFicheroVXR::CloseEx moving"));
  EXPECT_EQ(Read("ro.txt"), "good");
  // The new content is gone with the temporary file: after a refused commit the caller has to save
  // again.
  EXPECT_FALSE(sandbox::Exists(C("ro.txt.$$$")));
}

TEST_F(TFicheroVXRTest, TemporaryFileMissingAtClose) {
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/gone.txt"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO));
  WriteText(f, "x");
  // Linux lets an open file be unlinked, so the writer notices nothing until the close looks for
  // the temporary file by its name.
  ASSERT_EQ(::unlink(C("gone.txt.$$$").c_str()), 0);
  TStringErr err;
  EXPECT_FALSE(f.CierraEx(true, &err));
  EXPECT_STREQ(err.c_str(), "Error TFicheroVXR close 1");
  err.Reported();
}

// A real failed write: the file size limit makes the kernel refuse the data.
TEST_F(TFicheroVXRTest, FailedWriteNeverReplacesTheTarget) {
  Write("big.bin", "good");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the size limit raises SIGXFSZ, whose default action ends the process. With the
  // signal ignored, the write returns an error instead.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/big.bin"),
                       FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_64BITS | FITX_VXR_TEMPINTERMEDIO));
    struct rlimit small = old;
    // The block of 8192 bytes is twice the limit, so the handle cannot write it whole.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string block(8192, 'z');
    const bool ok = WriteText(f, block);
    // The limit holds for the whole process, so it is put back before the result is checked and
    // before anything else writes.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_FALSE(ok);
    // The object remembers the failed write, and this is what stops the destructor, which would
    // otherwise commit.
    EXPECT_TRUE(f.escritura_fallida);
  }  // the destructor closes "with commit"
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Read("big.bin"), "good");
  EXPECT_FALSE(Exists("big.bin.$$$"));
}

// The buffered stream fails only when its buffer is flushed at the close: the
// bytes were "written", so the close itself must refuse the commit and say so.
TEST_F(TFicheroVXRTest, FlushRefusedAtCloseNeverReplacesTheTarget) {
  const std::string good = "[s]\nkey=good\n";
  Write("set.ini", good);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  bool escrito = false;
  bool cerrado = true;
  TStringErr_i err;
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/set.ini"), 266));  // GUARDAR | TEXTO | TEMPINTERMEDIO: stdio
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 3000 bytes are over the limit of 1024 but still fit in the buffer, so the write reports
    // success and the refusal comes with the flush inside CierraEx.
    escrito = WriteText(f, std::string(3000, 'k'));  // held in the stream's buffer
    cerrado = f.CierraEx(true, &err);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(escrito);
  EXPECT_FALSE(cerrado);
  // A different message from the plain case below: here it also says that the temporary file was
  // discarded, so the user knows the old file is intact.
  EXPECT_EQ(std::string(err.c_str()),
            "Error TFicheroVXR close: a write failed, the temporary file was discarded: C:/set.ini");
  err.Reported();
  EXPECT_EQ(Read("set.ini"), good);
  EXPECT_FALSE(Exists("set.ini.$$$"));

  // Without a temporary file the data is lost all the same: the close reports it.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  previous = std::signal(SIGXFSZ, SIG_IGN);
  {
    TFicheroVXR f;
    // Written straight to its name, this file has no old content to fall back on, and the error is
    // the one of the stream's own close.
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/plain.txt"), FITX_VXR_GUARDAR | FITX_VXR_TEXTO));
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    escrito = WriteText(f, std::string(3000, 'p'));
    TStringErr_i e2;
    cerrado = f.CierraEx(true, &e2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_STREQ(e2.c_str(), "Error in fclose, TFicheroVXR_stdio::Cierra");
    e2.Reported();
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(escrito);
  EXPECT_FALSE(cerrado);
}

// A whole text saved in one call: a refused write or a close that could not flush
// is not a success.
TEST_F(TFicheroVXRTest, WholeTextSaveReportsALostWrite) {
  // The flags pick the moment of the failure: the handle is refused at the write, the stream at
  // the flush. Both have to come back as one false result with a text in err.
  struct Case {
    int flags;
    bool keeps_old;  // through a temporary file the old content survives
  } cases[] = {
      {FITX_VXR_64BITS, false},         // the write itself is refused, the close is clean
      {FITX_VXR_TEMPINTERMEDIO, true},  // the write is buffered, the flush at the close is refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Write("all.txt", "before");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 2000 characters against a limit of 512.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TStringErr_i err;
    const bool ok =
        TFicheroVXR::GuardaTodoAString(TStringNomFitx("C:/all.txt"), std::string(2000, 'a').c_str(), &err, c.flags);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(err.is_null());
    err.Reported();
    // Without a temporary file nothing is promised about the old content, so that case is not
    // checked.
    if (c.keeps_old) {
      EXPECT_EQ(Read("all.txt"), "before");
    }
    EXPECT_FALSE(Exists("all.txt.$$$"));
  }
}

TEST_F(TFicheroVXRTest, UnfinishedCopyIsNotCommitted) {
  Write("src.bin", "0123456789");
  Write("dst.bin", "good");
  TFicheroVXR src;
  TFicheroVXR dst;
  TStringErr err;
  // Neither file is open yet, and the copy refuses before it moves any byte.
  EXPECT_FALSE(src.CopyFileData(dst, 1, err, nullptr));
  EXPECT_STREQ(err.c_str(), "Error opening files in CopyFileData()");
  ASSERT_TRUE(src.Abre(TStringNomFitx("C:/src.bin"), FITX_VXR_LEER | FITX_VXR_BINARIO));
  ASSERT_TRUE(dst.Abre(TStringNomFitx("C:/dst.bin"), 1298));
  // The source has 10 bytes and 20 are asked for. The failure also marks the destination, so its
  // close refuses to commit even when told to.
  EXPECT_FALSE(src.CopyFileData(dst, 20, err, nullptr));  // more than the source holds
  EXPECT_STREQ(err.c_str(), "Error in CopyFileData()");
  err.Reported();
  TStringErr_i cierre;
  EXPECT_FALSE(dst.CierraEx(true, &cierre));
  EXPECT_EQ(Read("dst.bin"), "good");
  EXPECT_FALSE(Exists("dst.bin.$$$"));
  // A complete copy commits.
  ASSERT_TRUE(src.Posicionate64(0));
  // The same object is opened again, which shows that the mark of the failed copy does not outlive
  // the close.
  ASSERT_TRUE(dst.Abre(TStringNomFitx("C:/dst.bin"), 1298));
  TStringErr_i ok;
  EXPECT_TRUE(src.CopyFileData(dst, 10, ok, nullptr));
  EXPECT_TRUE(dst.Cierra());
  EXPECT_EQ(Read("dst.bin"), "0123456789");
}

TEST_F(TFicheroVXRTest, ReadCacheWindow) {
  std::string data(200000, '\0');
  // The pattern repeats every 23 bytes, which does not divide 65536, so a window loaded one window
  // too far or too early gives different letters.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  Write("cache.bin", data);
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/cache.bin"), FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_CACHEIT));
  ASSERT_NE(f.cache, nullptr);
  EXPECT_EQ(f.sizecache, 65536);
  // Reads that cross the window's end reload it; one larger than the window goes direct.
  EXPECT_TRUE(f.Posicionate64(65530));
  EXPECT_EQ(ReadBytes(f, 12), data.substr(65530, 12));
  EXPECT_EQ(ReadBytes(f, 70000), data.substr(65542, 70000));
  EXPECT_EQ(f.PosActual64(), 65542 + 70000);
  EXPECT_EQ(ReadBytes(f, 5), data.substr(135542, 5));
  // A seek back to a part that is no longer in the window has to load it again.
  EXPECT_TRUE(f.Posicionate64(3));
  EXPECT_EQ(ReadBytes(f, 4), data.substr(3, 4));
  // Near the end: a read past it fails and moves nothing; the exact rest succeeds.
  const int64_t size = static_cast<int64_t>(data.size());
  EXPECT_TRUE(f.Posicionate64(size - 2));
  char buf[4];
  // Two bytes are left and four are asked for. The position must stay, so that the caller can
  // still ask for the exact rest.
  EXPECT_FALSE(f.LeeBytes(buf, 4));
  EXPECT_EQ(f.PosActual64(), size - 2);
  EXPECT_FALSE(f.eof());
  EXPECT_TRUE(f.LeeBytes(buf, 2));
  EXPECT_EQ(std::string(buf, 2), data.substr(static_cast<size_t>(size - 2)));
  EXPECT_TRUE(f.eof());
  f.Cierra();
  EXPECT_EQ(f.cache, nullptr);
}

TEST_F(TFicheroVXRTest, EndOfFileDiffersBetweenBackEnds) {
  Write("e.bin", "abc");
  TFicheroVXR w;
  ASSERT_TRUE(w.Abre(TStringNomFitx("C:/e.bin"), 1041));
  EXPECT_EQ(ReadBytes(w, 3), "abc");
  // The handle compares its position with the size and reports the end as soon as the last byte is
  // read. The stream reports it after a read has gone past the end, so a loop on eof() runs once
  // more there.
  EXPECT_TRUE(w.eof());
  TFicheroVXR s;
  ASSERT_TRUE(s.Abre(TStringNomFitx("C:/e.bin"), 17));
  EXPECT_EQ(ReadBytes(s, 3), "abc");
  EXPECT_FALSE(s.eof());
  // At the end fgetc_dir gives 0, the same as a zero byte in the file; eof() tells the two apart.
  EXPECT_EQ(s.fgetc_dir(), 0);
  EXPECT_TRUE(s.eof());
}

TEST_F(TFicheroVXRTest, SeeksAndSizesBeyondFourGiB) {
  // 5 GiB and 3 bytes, which is 5368709123 and does not fit in 32 bits.
  const int64_t big = (int64_t{5} << 30) + 3;
  {
    const int fd = ::open(C("huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Writing one byte at the last position sets the size and leaves a hole before it, so the test
    // does not write 5 GiB.
    ASSERT_EQ(::pwrite(fd, "Z", 1, big - 1), 1);
    ::close(fd);
  }
  for (int flags : {17, 1041}) {
    SCOPED_TRACE(flags);
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/huge.bin"), flags));
    EXPECT_EQ(f.FileSize64(), big);
    // The int version keeps the low 32 bits: 5368709123 - 4294967296 = 1073741827. Large files
    // need FileSize64.
    EXPECT_EQ(f.FileSize(), static_cast<int>(static_cast<uint32_t>(big)));
    EXPECT_TRUE(f.Posicionate64(big - 1));
    EXPECT_EQ(f.PosActual64(), big - 1);
    EXPECT_EQ(f.fgetc_dir(), 'Z');
    EXPECT_FALSE(f.Posicionate64(-1));
  }
}

TEST_F(TFicheroVXRTest, SeeksOfAnUpdatedFileJudgedAgainstItsSizeNow) {
  Write("log.txt", "hello");
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/log.txt"), 66697));
  // An update open starts at byte 0, so the text is appended by going to the end first.
  ASSERT_TRUE(f.Posicionate64(5));
  WriteText(f, " world");
  // Position 9 lies beyond the 5 bytes the file had at the open but inside the 11 it has now.
  // Judged by the old size, this seek would be refused.
  EXPECT_TRUE(f.Posicionate64(9));
  EXPECT_EQ(ReadBytes(f, 2), "ld");
  // Seeking past the end is an error here and does not extend the file as a plain lseek would
  // allow.
  EXPECT_FALSE(f.Posicionate64(40));
}

TEST_F(TFicheroVXRTest, ReadOnlyRefusalsAsRoot) {
  Write("ro.ini", "keep");
  // Mode bits do not stop root from writing, so the refusal has to come from a check of the
  // read-only attribute and not from the kernel.
  ASSERT_TRUE(plat::SetFileAttributesRO("C:/ro.ini", true));
  // These flags save a new content; they report the type FileIsReadOnly and leave no temporary
  // file behind.
  for (int flags : {10, 18, 266, 1042, 1298}) {
    SCOPED_TRACE(flags);
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("C:/ro.ini"), flags, &err));
    EXPECT_EQ(err.errType, FileIsReadOnly);
    // rfind with position 0 tests that the text starts this way, leaving the end of the message
    // free.
    EXPECT_EQ(std::string(err.c_str()).rfind("Error writing C:/ro.ini file. File is ReadOnly", 0), 0u) << err.c_str();
    err.Reported();
    EXPECT_FALSE(Exists("ro.ini.$$$"));
  }
  // These flags open the existing file to update or extend it, and their message carries the
  // access error as well.
  for (int flags : {137, 1044, 66697}) {
    SCOPED_TRACE(flags);
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("C:/ro.ini"), flags, &err));
    EXPECT_NE(std::string(err.c_str()).find(" File is ReadOnly winErr=(5) Access is denied."), std::string::npos)
        << err.c_str();
    err.Reported();
  }
  TFicheroVXR r;
  // Reading is not affected by the attribute.
  ASSERT_TRUE(r.Abre(TStringNomFitx("C:/ro.ini"), 17));
  EXPECT_EQ(ReadBytes(r, 4), "keep");
  EXPECT_EQ(Read("ro.ini"), "keep");
}

// A save that takes only a free name asks the disk nothing before its open, yet a
// read-only file at the name is told exactly as for any save over it.
TEST_F(TFicheroVXRTest, ANewOnlySaveOverAReadOnlyFileIsToldAsReadOnly) {
  Write("ro.ini", "keep");
  ASSERT_TRUE(plat::SetFileAttributesRO("C:/ro.ini", true));
  for (int flags : {10, 18, 1042}) {
    SCOPED_TRACE(flags);
    TFicheroVXR any;
    // The plain save supplies the expected error, so the new-only save is compared with its
    // behaviour and not with a copied text.
    TStringErr err_any;
    EXPECT_FALSE(any.Abre(TStringNomFitx("C:/ro.ini"), flags, &err_any));
    // Taken at once, because the second open sets the last error again.
    const DWORD le_any = plat::GetLastError();
    TFicheroVXR nuevo;
    TStringErr err_nuevo;
    EXPECT_FALSE(nuevo.Abre(TStringNomFitx("C:/ro.ini"), flags | FITX_VXR_NUEVO, &err_nuevo));
    EXPECT_EQ(plat::GetLastError(), le_any);
    EXPECT_EQ(err_nuevo.errType, FileIsReadOnly);
    EXPECT_STREQ(err_nuevo.c_str(), err_any.c_str());
    err_any.Reported();
    err_nuevo.Reported();
    EXPECT_FALSE(nuevo.Abierto());
    EXPECT_EQ(Read("ro.ini"), "keep");
  }
  EXPECT_EQ(plat::ShareOpenCount(), 0);
}

// A folder is no file to read: the stream tells it as not found, the handle as
// refused, and neither leaves anything open.
TEST_F(TFicheroVXRTest, AFolderIsNoFileToRead) {
  ::mkdir(C("dir").c_str(), 0755);
  // Linux lets a folder be opened for reading and fails at the first read, so refusing it at the
  // open takes a check of its own.
  TFicheroVXR s;
  TStringErr err;
  EXPECT_FALSE(s.Abre(TStringNomFitx("C:/dir"), 17, &err));
  EXPECT_EQ(err.errType, FileNotFound);
  EXPECT_EQ(std::string(err.c_str()).rfind("Error: C:/dir File not found", 0), 0u) << err.c_str();
  EXPECT_EQ(std::string(err.c_str()).find("winErr"), std::string::npos) << err.c_str();
  err.Reported();
  TFicheroVXR h;
  TStringErr err_h;
  EXPECT_FALSE(h.Abre(TStringNomFitx("C:/dir"), 1041, &err_h));
  EXPECT_NE(std::string(err_h.c_str()).find("winErr=(5)"), std::string::npos) << err_h.c_str();
  err_h.Reported();
  EXPECT_FALSE(s.Abierto());
  EXPECT_FALSE(h.Abierto());
  // Both refusals must also release whatever share entry they had taken.
  EXPECT_EQ(plat::ShareOpenCount(), 0);
}

TEST_F(TFicheroVXRTest, OpenErrors) {
  {
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("C:/missing.txt"), 9, &err));
    EXPECT_EQ(err.errType, FileNotFound);
    EXPECT_STREQ(err.c_str(),
                 "Error: C:/missing.txt File not found winErr=(2) The system cannot find the file specified.");
    err.Reported();
    // After a failed open the object still answers: it is closed, at its end and of size 0, so a
    // reading loop stops without a special case.
    EXPECT_FALSE(f.Abierto());
    EXPECT_TRUE(f.eof());
    EXPECT_EQ(f.FileSize64(), 0);
  }
  {
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("C:/missing.txt"), 1041, &err));
    EXPECT_EQ(std::string(err.c_str()).rfind("Error: C:/missing.txt File not found winErr=(2)", 0), 0u);
    err.Reported();
  }
  {
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("C:/no/folder.txt"), 10, &err));
    // Error 3 means the folder is missing, while error 2 above means that the file is.
    EXPECT_EQ(std::string(err.c_str()).rfind("Error writing C:/no/folder.txt file.  winErr=(3)", 0), 0u) << err.c_str();
    err.Reported();
  }
  // Mixing reading and writing without update: the stream refuses by throwing, the handle quietly.
  TFicheroVXR s;
  // The stream throws a const char*, which a handler for std::exception does not catch.
  EXPECT_THROW(s.Abre(TStringNomFitx("C:/m.txt"), FITX_VXR_LEER | FITX_VXR_GUARDAR), const char*);
  TFicheroVXR w;
  TStringErr_i err;
  EXPECT_FALSE(w.Abre(TStringNomFitx("C:/m.txt"), FITX_VXR_LEER | FITX_VXR_GUARDAR | FITX_VXR_64BITS, &err));
  // The handle returns false and leaves err empty, so a caller has to test the result and not the
  // text.
  EXPECT_STREQ(err.c_str(), "");
}

TEST_F(TFicheroVXRTest, UnitsThatAreNotDrivesNeverReachTheDisk) {
  // Names with a unit that is no drive. Taken as plain Linux paths they would be relative and end
  // up in the working folder, which the last two checks look for. Error 123 is the Windows code
  // for an invalid name.
  const char* names[] = {"FTP1:/docs/a.txt", "ISTREAM:settings", "http://host/a.txt"};
  for (const char* n : names) {
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx(n), 10, &err)) << n;
    EXPECT_NE(std::string(err.c_str()).find("winErr=(123)"), std::string::npos) << err.c_str();
    err.Reported();
  }
  // A portable-device path goes to the device layer, which has no such device.
  TFicheroVXR f;
  TStringErr_i err;
  EXPECT_FALSE(f.Abre(TStringNomFitx("WPD:\\Dev\\Card\\a.txt"), 10, &err));
  // The working folder stays clean.
  EXPECT_FALSE(sandbox::Exists("FTP1:"));
  EXPECT_FALSE(sandbox::Exists("WPD:"));
}

TEST_F(TFicheroVXRTest, DateOfAnOpenFile) {
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/d.bin"), 1042));
  WriteText(f, "d");
  EXPECT_FALSE(f.Set_Fecha(TTempsUTC()));                     // the null date
  // A month of 0 is out of range and is refused, not moved to a neighbouring month.
  EXPECT_FALSE(f.Set_Fecha(TTempsUTC(2020, 0, 2, 3, 4, 5)));  // month 0
  EXPECT_TRUE(f.Set_Fecha(TTempsUTC(2020, 1, 2, 3, 4, 5)));
  // The date is set after the last write and read back after the close, so the close must not
  // bring a newer time.
  EXPECT_TRUE(f.Cierra());
  int64_t segs = 0;
  ASSERT_TRUE(plat::FileGetTimeAndSize("C:/d.bin", &segs, nullptr));
  EXPECT_EQ(segs, 1577934245);  // 2020-01-02 03:04:05 UTC
  TFicheroVXR s;
  ASSERT_TRUE(s.Abre(TStringNomFitx("C:/d.bin"), 18));
  EXPECT_FALSE(s.Set_Fecha(TTempsUTC(2020, 1, 2, 3, 4, 5)));  // the C stream keeps no dates
  TFicheroVXR none;
  // Without an open file there is nothing to date, and the call returns false instead of failing
  // on a missing back-end.
  EXPECT_FALSE(none.Set_Fecha(TTempsUTC(2020, 1, 2, 3, 4, 5)));
}

TEST_F(TFicheroVXRTest, FileUrlIsDecodedBeforeOpening) {
  Write("My Maps.txt", "m");
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("file:///C:/My%20Maps.txt"), 17));
  EXPECT_STREQ(f.NomOriginal().nom_total(), "C:/My Maps.txt");
  EXPECT_EQ(ReadBytes(f, 1), "m");
}

TEST_F(TFicheroVXRTest, VersionReadAtOpen) {
  // The length is given because the zero bytes would end the literal after two characters.
  Write("v.bin", std::string("\x07\x01\x00\x00rest", 8));
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/v.bin"), FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_LEEVERSION));
  // In a binary file the version is four bytes with the lowest first: 7 + 1 * 256 = 263. The next
  // read starts right after them.
  EXPECT_EQ(f.version, 263);
  EXPECT_EQ(ReadBytes(f, 4), "rest");
  Write("v.txt", kUtf8Bom + "  42 tail");
  TFicheroVXR t;
  ASSERT_TRUE(t.Abre(TStringNomFitx("C:/v.txt"), FITX_VXR_LEER | FITX_VXR_TEXTO | FITX_VXR_LEEVERSION));
  // In a text file the version is the number written in digits, found after the mark and the
  // leading blanks.
  EXPECT_EQ(t.version, 42);
}

// The hook is a plain function without state of its own, so it leaves the count and the name in
// globals.
int g_hook_calls = 0;
std::string g_hook_path;
void HookCierre(TParamsFuncEvent& p) {
  ++g_hook_calls;
  // The event carries a pointer to the file name in data; the text is copied here so that it can
  // be compared after the file object is gone.
  g_hook_path = static_cast<TStringNomFitx*>(p.data)->nom_total();
}

TEST_F(TFicheroVXRTest, ModifiedFileHook) {
  // The hook is a static member shared by all file objects, so it is cleared at the end of the
  // test.
  TFicheroVXR::OnCloseModifiedFile = TFuncEvent(HookCierre);
  g_hook_calls = 0;
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/h.txt"), 18));
  }
  // Opening for saving counts as a modification even though nothing was written.
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_path, "C:/h.txt");
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/h.txt"), 17));
    EXPECT_TRUE(f.Cierra());
    // A second close does nothing and returns true.
    EXPECT_TRUE(f.Cierra());
  }
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/h.txt"), 66698));
  }
  // Neither the read nor the update open that wrote nothing calls the hook, so the count is still
  // 1.
  EXPECT_EQ(g_hook_calls, 1);
  TFicheroVXR::OnCloseModifiedFile = TFuncEvent();
}

// ---- the registration point, with a back-end that serves names from memory ----

class MemoriaBackEnd : public TFicheroVXR_Base {
 public:
  explicit MemoriaBackEnd(std::string data) : data_(std::move(data)) {}
  // Accepts any name and notes it with the mode in static members, because the file object makes
  // the back-end itself and the test has no instance to ask.
  bool Abre(const TStringNomFitx& nom, int& modo, TStringErr*, TMonitorProc*) override {
    abierto_ = true;
    ultimo_nombre = nom.nom_total();
    ultimo_modo = modo;
    return true;
  }
  bool Cierra(TStringErr*) override {
    abierto_ = false;
    return true;
  }
  bool Abierto() override { return abierto_; }
  // A request beyond the end copies what is left, advances and returns false: after 6 bytes of
  // "member data", asking for 20 gives leidos = 5. The max keeps the count from going negative.
  bool LeeBytes(void* ptr, int n, int& leidos) override {
    const int quedan = static_cast<int>(data_.size()) - static_cast<int>(pos_);
    leidos = std::max(0, std::min(n, quedan));
    std::memcpy(ptr, data_.data() + pos_, static_cast<size_t>(leidos));
    pos_ += static_cast<size_t>(leidos);
    return leidos == n;
  }
  bool GuardaBytes(const void*, int) override { return false; }
  // Like a stream that cannot go back: a seek succeeds just when it stays where it is.
  // AceptasRandomPos tells the file object the same.
  bool Posicionate64(int64_t pos) override { return pos == static_cast<int64_t>(pos_); }
  bool eof() override { return pos_ >= data_.size(); }
  int64_t PosActual64() override { return static_cast<int64_t>(pos_); }
  int64_t FileSize64() override { return static_cast<int64_t>(data_.size()); }
  bool AceptasRandomPos() override { return false; }

  static std::string ultimo_nombre;
  static int ultimo_modo;

 private:
  std::string data_;
  size_t pos_ = 0;
  bool abierto_ = false;
};
std::string MemoriaBackEnd::ultimo_nombre;
int MemoriaBackEnd::ultimo_modo = 0;

TFicheroVXR_Base* CreaZip(const TStringNomFitx&) { return new MemoriaBackEnd("member data"); }
TFicheroVXR_Base* CreaWpd(const TStringNomFitx&) { return new MemoriaBackEnd("device data"); }
TFicheroVXR_Base* CreaStream(const TStringNomFitx&) { return new MemoriaBackEnd(kUtf8Bom + "stream"); }
bool g_sesion_ftp = false;
// Smell decides at each open whether a name belongs to this back-end, which lets the test switch
// the session on and off with one flag.
bool SmellFtp(const TStringNomFitx& nom) { return g_sesion_ftp && nom.str.StartsWith("FTP1:", 1); }
TFicheroVXR_Base* CreaFtp(const TStringNomFitx&) { return new MemoriaBackEnd("ftp data"); }

// Registering returns the entry that was replaced. It is kept under its type and put back by the
// destructor, so tests that run later in the same process do not get the back-ends from memory.
class Registrados {
 public:
  Registrados() {
    TBackEndVXR zip;
    zip.Crea = CreaZip;
    TBackEndVXR wpd;
    wpd.Crea = CreaWpd;
    TBackEndVXR is;
    is.Crea = CreaStream;
    TBackEndVXR ftp;
    ftp.Smell = SmellFtp;
    ftp.Crea = CreaFtp;
    for (auto& [tipo, be] : {std::pair{BACKEND_VXR_ZIP, zip}, std::pair{BACKEND_VXR_WPD, wpd},
                             std::pair{BACKEND_VXR_ISTREAM, is}, std::pair{BACKEND_VXR_FTP, ftp}}) {
      antes_[tipo] = RegistraBackEndVXR(tipo, be);
    }
  }
  ~Registrados() {
    for (int t = 0; t < BACKEND_VXR_NUM; ++t) RegistraBackEndVXR(static_cast<ETipoBackEndVXR>(t), antes_[t]);
  }

 private:
  TBackEndVXR antes_[BACKEND_VXR_NUM];
};

TEST_F(TFicheroVXRTest, RegisteredBackEndsAreChosenByTheName) {
  Registrados reg;
  {
    TFicheroVXR f;
    // The extension is in capitals, so the zip member must be recognised without regard to case.
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/z/pack.ZIP!/maps/a.map"), 17));
    EXPECT_NE(dynamic_cast<MemoriaBackEnd*>(f.GetFicheroObj()), nullptr);
    EXPECT_EQ(ReadBytes(f, 6), "member");
  }
  {
    // Only reads select the zip back-end; this write goes to the disk (and fails there).
    TFicheroVXR f;
    TStringErr_i err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("C:/z/pack.zip!/maps/a.map"), 18, &err));
  }
  {
    TFicheroVXR f;
    // The flags ask for a temporary file, but a device has no use for one: the bit is removed from
    // modo and the back-end receives the name as given.
    ASSERT_TRUE(f.Abre(TStringNomFitx("WPD:\\Dev\\Card\\a.txt"), 266));
    EXPECT_EQ(MemoriaBackEnd::ultimo_nombre, "WPD:\\Dev\\Card\\a.txt");  // no ".$$$" on a device
    EXPECT_EQ(f.modo & FITX_VXR_TEMPINTERMEDIO, 0);
    EXPECT_FALSE(f.usar_temp_intermedio);
  }
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("ISTREAM:settings"), 9));
    EXPECT_NE(f.modo & FITX_VXR_CACHEIT, 0);  // a stream is read through a whole-file window
    // The mark at the start of the stream is detected although the back-end cannot seek back.
    EXPECT_EQ(f.codepage, 65001);
    EXPECT_EQ(ReadBytes(f, 6), "stream");
  }
  {
    g_sesion_ftp = false;
    TFicheroVXR f;
    TStringErr_i err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("FTP1:/a.txt"), 17, &err));  // no session: a disk name, refused there
    g_sesion_ftp = true;
    // The same object is opened again after its refusal; now Smell accepts the name and the read
    // comes from the back-end.
    ASSERT_TRUE(f.Abre(TStringNomFitx("FTP1:/a.txt"), 17));
    EXPECT_EQ(ReadBytes(f, 3), "ftp");
    g_sesion_ftp = false;
  }
  for (const char* n : {"C:/z/pack.zip!/maps/a.map", "WPD:\\Dev\\Card\\a.txt"}) {
    TFicheroVXR f;
    TStringErr err;
    // SOLO_LOCAL refuses zip members and device paths by their names, before any back-end is
    // opened, and the error repeats the name.
    EXPECT_FALSE(f.Abre(TStringNomFitx(n), FITX_VXR_LEER | FITX_VXR_SOLO_LOCAL, &err));
    EXPECT_EQ(std::string(err.c_str()), std::string("This file cannot be opened in remote mode: ") + n);
    err.Reported();
  }
}

TEST_F(TFicheroVXRTest, RemoteModeRefusalNeedsNoRegisteredBackEnd) {
  TFicheroVXR f;
  TStringErr err;
  // Nothing is registered by this test, so the refusal has to rest on the form of the name; a .kmz
  // counts as a zip container too.
  EXPECT_FALSE(f.Abre(TStringNomFitx("C:/z/a.kmz!/doc.kml"), FITX_VXR_LEER | FITX_VXR_SOLO_LOCAL, &err));
  EXPECT_STREQ(err.c_str(), "This file cannot be opened in remote mode: C:/z/a.kmz!/doc.kml");
  err.Reported();
}

}  // namespace

// This program names neither the zip nor the device back-end: the registry must
// still offer them, or zip members and devices would silently become disk paths.
TEST(TFicheroVXRBackEnds, StandardBackEndsAreThereWithoutBeingNamed) {
  EXPECT_NE(BackEndVXR(BACKEND_VXR_ZIP).Crea, nullptr);
  EXPECT_NE(BackEndVXR(BACKEND_VXR_WPD).Crea, nullptr);
  // The device entry also has to bring its ops table, since devices need more than opening and
  // reading a file.
  EXPECT_NE(BackEndVXR(BACKEND_VXR_WPD).ops, nullptr);
}
