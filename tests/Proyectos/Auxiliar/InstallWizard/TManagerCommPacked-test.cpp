// Product archives around their unpacking, made by Python's zipfile and tarfile:
// whether their contents are in place, the clean-up before and the check after an
// unpacking, the unpacking with its one retry, names and links that would lead
// out of the destination, and the older versions of versioned map files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CopyFixture.h"
#include "ModulosComunes/ArchiveFixtures.h"
#include "TDownloaderGlobals.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TProduct.h"
#include "common/LogCapture.h"

namespace {

// The tests build real zip and tar archives with Python in a sandboxed product folder, run the
// manager's list, check, clean-up and unpacking calls on them, and judge the outcome by return
// values, files on disk, the recorded error code and the log. A file goes by two names: P gives
// the native path the test itself uses, U the drive-letter path handed to the manager. An archive
// has to be written before Exact is asked for its size, because that size is read from disk.
// Traces serve both as evidence of which steps ran and, through OnTrace, as hooks to change the
// disk in the middle of a call.
TStringNomFitx N(const std::string& s) { return TStringNomFitx(s.c_str()); }

// The product folder of the temporary download folder, native and as the system names it.
const char kProd[] = "c/xdg/SeyvanDownloader_Env/ovwdata/prodId7";
// Must name the same folder as kProd, seen from drive C. It ends in a slash, so U can append
// directly while P adds the slash itself: U("p.zip") gives
// C:/xdg/SeyvanDownloader_Env/ovwdata/prodId7/p.zip.
const char kProdUnit[] = "C:/xdg/SeyvanDownloader_Env/ovwdata/prodId7/";

// The manager comm_ and the helpers Put, Dir_, OnTrace and ErrorCode come from the base fixture;
// this class adds only the product folder and its two ways of naming.
class Packed : public CopyTest {
 protected:
  void SetUp() override {
    CopyTest::SetUp();
    // Python's open and zipfile create no parent folders, so D has to exist before the first Py
    // call.
    Dir_(kProd);
    Dir_("e/Maps");
  }
  // Runs Python with D = the native product folder.
  void Py(const std::string& code) { archfix::Py(Path(kProd), code); }
  std::string P(const std::string& rel) const { return Path(std::string(kProd) + "/" + rel); }
  std::string U(const std::string& rel) const { return std::string(kProdUnit) + rel; }
  // Takes the size from disk at the moment of the call, so it has to follow the Py call that
  // writes the archive. Called again after a rewrite, it gives the new size. It passes no MD5; the
  // test that needs a wrong one builds its own record.
  TIntegrityFile Exact(const std::string& rel) const { return TIntegrityFile(archfix::Tam(P(rel))); }

  // Shared by the calls within one test and new for the next, because the framework builds a
  // fixture object per test.
  TProductLink link_;
};

// ---------------------------------------------------------------- content lists

TEST_F(Packed, CleanDeletesWhatTheArchiveListsAndNothingElse) {
  Py("with zipfile.ZipFile(D + '/three.zip', 'w') as z:\n"
     "  z.writestr('a.txt', 'A'); z.writestr('sub/b.txt', 'B'); z.writestr('c.txt', 'C')\n"
     "open(D + '/three.rar', 'wb').write(b'Rar!')\n");
  Put(std::string(kProd) + "/sub/b.txt", "old b");
  Put(std::string(kProd) + "/beside.txt", "stays");
  VectorS<DString> names(5, 5);
  TStringErr err;
  LogCapture log;
  // True although two of the three listed files are not there: an entry with nothing to delete is
  // no failure.
  EXPECT_TRUE(comm_->CleanFicherosLista(N(U("three.zip")), N(kProdUnit), names, err, nullptr, link_));
  ASSERT_EQ(names.Numero(), 3);
  // The names come in archive order and keep their folder, so index 1 is the second entry written.
  EXPECT_STREQ(names[1].c_str(), "sub/b.txt");
  EXPECT_FALSE(sandbox::Exists(P("sub/b.txt")));
  EXPECT_TRUE(sandbox::Exists(P("beside.txt")));
  // Only sub/b.txt was put there beforehand, which leaves a.txt and c.txt as the two that are
  // logged.
  EXPECT_EQ(log.Count("TManagerComm::CleanFicherosLista() . File not exists"), 2);
  EXPECT_TRUE(log.Contains("TManagerComm::CleanFicherosLista() - Files List .Num=3"));
  EXPECT_TRUE(log.Contains("TManagerComm::CleanFicherosLista() . Return ok=1"));
  // An archive of another kind lists nothing, whatever lies there.
  EXPECT_FALSE(comm_->CleanFicherosLista(N(U("three.rar")), N(kProdUnit), names, err, nullptr, link_));
  // The vector still held three names from the zip, so zero shows that a refused archive empties
  // the list instead of leaving old names to the caller.
  EXPECT_EQ(names.Numero(), 0);
  EXPECT_FALSE(comm_->CheckFicherosLista(N(U("three.rar")), N(kProdUnit), names, err, nullptr));
  EXPECT_EQ(names.Numero(), 0);
  // An unknown kind is answered by false and an empty list alone, without an error text.
  EXPECT_TRUE(err.is_null());
}

TEST_F(Packed, CheckWantsEveryEntryFoldersAsFolders) {
  Py("with zipfile.ZipFile(D + '/tree.zip', 'w') as z:\n"
     "  z.writestr('maps/', ''); z.writestr('maps/a.map', 'AAAA')\n");
  VectorS<DString> names(5, 5);
  TStringErr err;
  EXPECT_FALSE(comm_->CheckFicherosLista(N(U("tree.zip")), N(kProdUnit), names, err, nullptr));
  // The list is filled even when the check fails: both entries are named although neither is on
  // disk yet.
  EXPECT_EQ(names.Numero(), 2);
  Dir_(std::string(kProd) + "/maps");
  // The folder entry is satisfied now, but a.map is still absent, and one missing entry is enough
  // for false.
  EXPECT_FALSE(comm_->CheckFicherosLista(N(U("tree.zip")), N(kProdUnit), names, err, nullptr));
  Put(std::string(kProd) + "/maps/a.map", "AAAA");
  EXPECT_TRUE(comm_->CheckFicherosLista(N(U("tree.zip")), N(kProdUnit), names, err, nullptr));
}

TEST_F(Packed, ContentsInPlaceWithExtraFilesBeside) {
  Py("with zipfile.ZipFile(D + '/pack.zip', 'w') as z:\n"
     "  z.writestr('Maps/', ''); z.writestr('Maps/Spain_2025.rtmap', 'S' * 500); z.writestr('read.txt', 'hi')\n");
  const std::string dev = "e/Maps/inst";
  Dir_(dev + "/Maps");
  Put(dev + "/Maps/Spain_2025.rtmap", std::string(500, 'S'));
  // Two bytes like the 'hi' in the archive, but other letters. The check below still accepts it,
  // so installed files are compared by length and not by content.
  Put(dev + "/read.txt", "ho");
  Put(dev + "/other.txt", "beside");
  TIntegrityFile integ = Exact("pack.zip");
  // A global and not a member of the manager, so the test fixes the value itself before the check
  // of the archive.
  integrity_type = 2;
  EXPECT_TRUE(comm_->CheckPackedFilesInstalled(N(U("pack.zip")), integ, N("E:/Maps/inst"), link_));
  // A versioned map among the entries marks the link.
  EXPECT_TRUE(link_.newversion);
  // The mark reaches the manager as well as the link that was passed in.
  EXPECT_TRUE(comm_->IsAnyUpdateble());
  // Six bytes against the two in the archive, so this one entry makes the whole check fail while
  // the map beside it still matches.
  Put(dev + "/read.txt", "longer");
  EXPECT_FALSE(comm_->CheckPackedFilesInstalled(N(U("pack.zip")), integ, N("E:/Maps/inst"), link_));
  // An archive that is not the one the service sent is deleted, to be fetched again.
  TIntegrityFile wrong(integ.size + 1);
  LogCapture log;
  // The expected size is off by a single byte, which is already enough to reject and delete the
  // archive.
  EXPECT_FALSE(comm_->CheckPackedFilesInstalled(N(U("pack.zip")), wrong, N("E:/Maps/inst"), link_));
  EXPECT_FALSE(sandbox::Exists(P("pack.zip")));
  EXPECT_TRUE(
      log.Contains("TManagerComm::CheckPackedFilesInstalled. not verified file. file deleted=" + U("pack.zip")));
  // With the archive gone there is no list of entries to compare, so even the right size cannot
  // give true.
  EXPECT_FALSE(comm_->CheckPackedFilesInstalled(N(U("pack.zip")), integ, N("E:/Maps/inst"), link_));
}

// ---------------------------------------------------------------- unpacking

TEST_F(Packed, UnpackZipAndTarBesideOtherFiles) {
  // 146 letters and ".map" make a file name of 150 bytes. The name field of a plain tar header
  // holds 100, and splitting off the folder "deep" does not bring it below that, so the reader has
  // to follow an extended name record.
  const std::string longName = std::string(150 - 4, 'n') + ".map";
  Py("with zipfile.ZipFile(D + '/pack.zip', 'w') as z:\n"
     "  z.writestr('dir/', ''); z.writestr('dir/x.txt', 'X' * 3000); z.writestr('y.txt', 'Y')\n"
     "with tarfile.open(D + '/pack.tar', 'w') as t:\n"
     "  for n, b in (('deep/" +
     longName +
     "', b'L' * 700), ('z.txt', b'Z')):\n"
     "    i = tarfile.TarInfo(n); i.size = len(b); t.addfile(i, io.BytesIO(b))\n");
  // Longer than the one byte that replaces it, so a write over the old file without truncation
  // would leave a visible tail.
  Put(std::string(kProd) + "/y.txt", "old y that goes");
  Put(std::string(kProd) + "/keep.txt", "stays beside");
  TIntegrityFile zipInteg = Exact("pack.zip");
  TIntegrityFile tarInteg = Exact("pack.tar");
  TStringErr err;
  TMonitorProc monitor;
  std::string shown;
  // Has to be set before the call: the text is caught while the unpacking is under way, at the
  // moment the clean-up logs its list.
  OnTrace("TManagerComm::CleanFicherosLista() - Files List", [&]() { shown = DString(monitor.texto_proceso).c_str(); });
  // The entries land beside the archive in the product folder; the install path /documents/Maps/
  // adds no folder of its own here.
  EXPECT_TRUE(comm_->UnCompressFile(N("/documents/Maps/"), N(U("pack.zip")), zipInteg, err, &monitor, link_))
      << err.c_str();
  EXPECT_TRUE(comm_->UnCompressFile(N("/documents/Maps/"), N(U("pack.tar")), tarInteg, err, nullptr, link_))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(P("dir/x.txt")), std::string(3000, 'X'));
  EXPECT_EQ(sandbox::ReadFile(P("y.txt")), "Y");
  EXPECT_EQ(sandbox::ReadFile(P("deep/" + longName)), std::string(700, 'L'));
  EXPECT_EQ(sandbox::ReadFile(P("z.txt")), "Z");
  EXPECT_EQ(sandbox::ReadFile(P("keep.txt")), "stays beside");
  // The value the error record also has when nothing was recorded, so two successful unpackings
  // must leave it as it was.
  EXPECT_EQ(ErrorCode(), 73001);
  // Only the archive's file name is shown, without its folder.
  EXPECT_EQ(shown, "Txt.MgrComm.DownloadFile.Uncompressing pack.zip");
  err.Reported();
}

TEST_F(Packed, VersionedMapArchiveUnpacksIntoItsRtmapFolder) {
  Py("with zipfile.ZipFile(D + '/eu.zip', 'w') as z: z.writestr('Spain_2025.rtmap', 'S' * 64)\n");
  TIntegrityFile integ = Exact("eu.zip");
  TStringErr err;
  EXPECT_TRUE(comm_->UnCompressFile(N("/documents/Maps/Europe_RTMAP/"), N(U("eu.zip")), integ, err, nullptr, link_));
  // Here the last folder of the install path is kept below the product folder, so the map goes to
  // Europe_RTMAP/ and not beside the archive.
  EXPECT_EQ(sandbox::ReadFile(P("Europe_RTMAP/Spain_2025.rtmap")), std::string(64, 'S'));
  EXPECT_FALSE(sandbox::Exists(P("Spain_2025.rtmap")));
  err.Reported();
}

// The first unpacking fails (a folder sits where a file goes); the second, after
// the (scaled) 7 s, succeeds once it is gone.
TEST_F(Packed, FirstUnpackingFailsTheSecondWorks) {
  Py("with zipfile.ZipFile(D + '/p.zip', 'w') as z: z.writestr('a/b.txt', 'B' * 10)\n");
  // A folder cannot be opened for writing as a file, so the entry a/b.txt cannot be written while
  // it stands. It is left empty because rmdir removes only empty folders.
  Dir_(std::string(kProd) + "/a/b.txt");
  bool retried = false;
  // The trace comes between the two attempts, which makes it the one place where the obstacle can
  // be removed after the first has failed and before the second starts.
  OnTrace(" . Retry Desen_Packed_Monitor", [&]() {
    retried = true;
    rmdir(P("a/b.txt").c_str());
  });
  TIntegrityFile integ = Exact("p.zip");
  TStringErr err;
  EXPECT_TRUE(comm_->UnCompressFile(N("/documents/Maps/"), N(U("p.zip")), integ, err, nullptr, link_)) << err.c_str();
  // Without this the test would also pass if the first unpacking had managed on its own.
  EXPECT_TRUE(retried);
  EXPECT_EQ(sandbox::ReadFile(P("a/b.txt")), std::string(10, 'B'));
  // The failure of the first attempt must not stay in the record once the second has worked.
  EXPECT_EQ(ErrorCode(), 73001);
  err.Reported();
}

TEST_F(Packed, UnpackingThatFailsTwiceIsAnError) {
  Py("with zipfile.ZipFile(D + '/p.zip', 'w') as z: z.writestr('a/b.txt', 'B' * 10)\n");
  // The same obstacle as in the test before, but nothing removes it, so the second attempt meets
  // it again.
  Dir_(std::string(kProd) + "/a/b.txt");
  TIntegrityFile integ = Exact("p.zip");
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(comm_->UnCompressFile(N("/documents/Maps/"), N(U("p.zip")), integ, err, nullptr, link_));
  // Exactly one: a second failure ends the call and does not start a third attempt.
  EXPECT_EQ(log.Count(" . Retry Desen_Packed_Monitor"), 1);
  // Differs from the 7312401 recorded when an archive fails its check, so the code tells whether
  // the unpacking was reached.
  EXPECT_EQ(ErrorCode(), 7312403);
  // The record names the archive, in its drive-letter form, and not the entry that could not be
  // written.
  EXPECT_EQ(ErrorFile(), U("p.zip"));
  err.Reported();
}

TEST_F(Packed, ArchiveThatFailsItsCheckIsNotUnpacked) {
  Py("with zipfile.ZipFile(D + '/p.zip', 'w') as z: z.writestr('new.txt', 'N')\n");
  Put(std::string(kProd) + "/new.txt", "present before");
  // The size is the true one, so the refusal has to come from the MD5 text.
  TIntegrityFile wrongMd5(archfix::Tam(P("p.zip")), "00000000000000000000000000000000");
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(comm_->UnCompressFile(N("/documents/Maps/"), N(U("p.zip")), wrongMd5, err, nullptr, link_));
  EXPECT_EQ(ErrorCode(), 7312401);
  EXPECT_EQ(sandbox::ReadFile(P("new.txt")), "present before");
  // The check has to come before the clean-up. In the other order a bad archive would cost the
  // user the files already present and put nothing in their place.
  EXPECT_FALSE(log.Contains("TManagerComm::CleanFicherosLista()"));
  // Damaged, cut and empty archives and other kinds fail the same way.
  Py("open(D + '/cut.zip', 'wb').write(open(D + '/p.zip', 'rb').read()[:20])\n"
     "zipfile.ZipFile(D + '/empty.zip', 'w').close()\n"
     "open(D + '/other.7z', 'wb').write(b'7z')\n");
  // The cut zip keeps 20 bytes, fewer than one 30-byte local header, and has lost the directory at
  // its end. The empty one is a well-formed zip without entries, and it is refused too.
  for (const char* name : {"cut.zip", "empty.zip", "other.7z"}) {
    // The record still holds the code of the call before; without the reset, the comparison with
    // 73001 would pass on that old error.
    ResetErrors();
    // Sizes are taken from the files as they are, so a wrong length cannot be the reason for the
    // refusal.
    TIntegrityFile integ = Exact(name);
    EXPECT_FALSE(comm_->UnCompressFile(N("/documents/Maps/"), N(U(name)), integ, err, nullptr, link_)) << name;
    EXPECT_NE(ErrorCode(), 73001) << name;
  }
  err.Reported();
}

// Names that leave the destination, and a link planted in it: false, nothing
// deleted, nothing written outside.
TEST_F(Packed, EscapingNamesAndLinksChangeNothing) {
  Dir_("outside");
  Put("outside/x", "outside file");
  Put(std::string(kProd) + "/ok.txt", "listed, must stay");
  // The last name goes down one folder and up two, so it ends above the destination although it
  // does not begin with dots. Looking only at the start of a name would miss it.
  for (const char* bad : {"../x", "/x", "C:x", "..\\x", "sub/../../x"}) {
    // The ordinary entry ok.txt comes first, so a clean-up that deleted entry by entry would have
    // removed it before meeting the bad name; the whole list has to be judged first. The backslash
    // is doubled because the name is pasted into a Python string literal, where \x begins an
    // escape.
    Py(std::string("with zipfile.ZipFile(D + '/bad.zip', 'w') as z:\n"
                   "  z.writestr('ok.txt', 'new'); z.writestr(zipfile.ZipInfo('") +
       (std::string(bad) == "..\\x" ? std::string("..\\\\x") : std::string(bad)) + "'), 'evil')\n");
    TIntegrityFile integ = Exact("bad.zip");
    VectorS<DString> names(5, 5);
    TStringErr err;
    EXPECT_FALSE(comm_->CleanFicherosLista(N(U("bad.zip")), N(kProdUnit), names, err, nullptr, link_)) << bad;
    EXPECT_FALSE(comm_->CheckFicherosLista(N(U("bad.zip")), N(kProdUnit), names, err, nullptr)) << bad;
    EXPECT_FALSE(comm_->CheckPackedFilesInstalled(N(U("bad.zip")), integ, N(kProdUnit), link_)) << bad;
    EXPECT_FALSE(comm_->UnCompressFile(N("/documents/Maps/"), N(U("bad.zip")), integ, err, nullptr, link_)) << bad;
    EXPECT_EQ(sandbox::ReadFile(P("ok.txt")), "listed, must stay") << bad;
    EXPECT_EQ(sandbox::ReadFile(Path("outside/x")), "outside file") << bad;
    // One level above the product folder, where both "../x" and "sub/../../x" would end up.
    EXPECT_FALSE(sandbox::Exists(P("../x"))) << bad;
    err.Reported();
  }
  // A link inside the destination leads out of it.
  ASSERT_EQ(symlink(Path("outside").c_str(), P("sub").c_str()), 0);
  // The name sub/x has no dots and no drive, so its text gives nothing away. Only a look at the
  // disk shows that sub points to the outside folder.
  Py("with zipfile.ZipFile(D + '/link.zip', 'w') as z:\n"
     "  z.writestr('ok.txt', 'new'); z.writestr('sub/x', 'through the link')\n"
     "with tarfile.open(D + '/link.tar', 'w') as t:\n"
     "  i = tarfile.TarInfo('sub/x'); i.size = 4; t.addfile(i, io.BytesIO(b'evil'))\n");
  for (const char* name : {"link.zip", "link.tar"}) {
    TIntegrityFile integ = Exact(name);
    VectorS<DString> names(5, 5);
    TStringErr err;
    EXPECT_FALSE(comm_->CleanFicherosLista(N(U(name)), N(kProdUnit), names, err, nullptr, link_)) << name;
    EXPECT_FALSE(comm_->CheckFicherosLista(N(U(name)), N(kProdUnit), names, err, nullptr)) << name;
    EXPECT_FALSE(comm_->CheckPackedFilesInstalled(N(U(name)), integ, N(kProdUnit), link_)) << name;
    EXPECT_FALSE(comm_->UnCompressFile(N("/documents/Maps/"), N(U(name)), integ, err, nullptr, link_)) << name;
    // Following the link would have deleted or overwritten exactly this file.
    EXPECT_EQ(sandbox::ReadFile(Path("outside/x")), "outside file") << name;
    EXPECT_EQ(sandbox::ReadFile(P("ok.txt")), "listed, must stay") << name;
    err.Reported();
  }
}

// ---------------------------------------------------------------- older versions

TEST_F(Packed, OldVersionsOfAVersionedMap) {
  // The paths are relative to one folder, used natively for present and deleted and with the drive
  // letter for file and newPath. Strings in deleted must repeat those in present exactly, since
  // they are looked up by comparison.
  struct Case {
    const char* label;
    std::vector<std::string> present;  // files below e/Maps/v before
    const char* file;                  // the new file, below E:/Maps/v/
    // What counts is the same root and kind with another version, not a lower one: for
    // Spain_2025.rtmap the 2026 file goes, while Spain_HD_2024.rtmap and Spain_2024.CDEM stay.
    std::vector<std::string> deleted;
    // Differs from file only when the old version lies in a sub-folder: with old/Spain_2024.rtmap
    // present, the new map goes to old/Spain_2025.rtmap and takes its place there.
    const char* newPath;  // where the new file goes, below E:/Maps/v/
  } cases[] = {
      {"older in the folder",
       {"Spain_2024.rtmap", "France_2024.rtmap"},
       "Spain_2025.rtmap",
       {"Spain_2024.rtmap"},
       "Spain_2025.rtmap"},
      {"newer goes too", {"Spain_2026.rtmap"}, "Spain_2025.rtmap", {"Spain_2026.rtmap"}, "Spain_2025.rtmap"},
      {"in a sub-folder",
       {"old/Spain_2024.rtmap"},
       "Spain_2025.rtmap",
       {"old/Spain_2024.rtmap"},
       "old/Spain_2025.rtmap"},
      {"other root stays", {"Spain_HD_2024.rtmap", "Spainx_2024.rtmap"}, "Spain_2025.rtmap", {}, "Spain_2025.rtmap"},
      {"same version stays", {"Spain_2025.rtmap"}, "Spain_2025.rtmap", {}, "Spain_2025.rtmap"},
      {"other kind stays", {"Spain_2024.CDEM"}, "Spain_2025.rtmap", {}, "Spain_2025.rtmap"},
      {"quarters", {"Europe23Q4.vmap", "Asia23Q4.vmap"}, "Europe24Q1.vmap", {"Europe23Q4.vmap"}, "Europe24Q1.vmap"},
      {"not versioned", {"Spain_2024.rtmap"}, "Spain.map", {}, "Spain.map"},
  };
  for (const Case& c : cases) {
    // Files left by the case before would count as old versions in this one.
    sandbox::RemoveTree(Path("e/Maps/v"));
    Dir_("e/Maps/v");
    for (const std::string& f : c.present) Put("e/Maps/v/" + f, f);
    // The finding step alone deletes nothing.
    VectorS<TStringNomFitx> olds(5, 5);
    TStringNomFitx found;
    TManagerComm::FindOldVersionFiles(N(std::string("E:/Maps/v/") + c.file), olds, found);
    EXPECT_EQ(olds.Numero(), static_cast<int>(c.deleted.size())) << c.label;
    // Filled even when no old version is found; it is then the name that was asked for.
    EXPECT_EQ(std::string(found.nom_total()), std::string("E:/Maps/v/") + c.newPath) << c.label;
    for (const std::string& f : c.present) EXPECT_TRUE(sandbox::Exists(Path("e/Maps/v/" + f))) << c.label << f;

    // A fresh name, because the next call changes it in place to where the new file belongs.
    TStringNomFitx name = N(std::string("E:/Maps/v/") + c.file);
    comm_->ManageOldVersionFile(link_, name);
    EXPECT_EQ(std::string(name.nom_total()), std::string("E:/Maps/v/") + c.newPath) << c.label;
    for (const std::string& f : c.present) {
      const bool gone = std::find(c.deleted.begin(), c.deleted.end(), f) != c.deleted.end();
      EXPECT_EQ(sandbox::Exists(Path("e/Maps/v/" + f)), !gone) << c.label << " " << f;
    }
  }
}

TEST_F(Packed, ProgressTextOfTheEntries) {
  TMonitorProc monitor;
  // The %s belongs to the file name and must come out unchanged; if the name were used as a format
  // it would be read as a placeholder. The folder is left out of the text.
  SetStrMonitorStatePackFiles("Copying", &monitor, 3, 10, N("E:/Maps/a%s.map"));
  EXPECT_STREQ(DString(monitor.texto_proceso).c_str(), "Copying . 3/10 files. (a%s.map)");
  // Without a monitor the call has nothing to write to and must simply return.
  SetStrMonitorStatePackFiles("Copying", nullptr, 3, 10, N("E:/Maps/a.map"));
}

}  // namespace

namespace {

// The user's stop during an unpacking ends it: no second unpacking after the wait.
TEST_F(Packed, StopDuringTheUnpackingIsNotRetried) {
  Py("with zipfile.ZipFile(D + '/p.zip', 'w') as z: z.writestr('a.txt', 'A' * 10)\n");
  TIntegrityFile integ = Exact("p.zip");
  TMonitorProc monitor;
  // Set before the call, so the stop is already pending when the unpacking begins.
  monitor.Cancelar();
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(comm_->UnCompressFile(N("/documents/Maps/"), N(U("p.zip")), integ, err, &monitor, link_));
  EXPECT_FALSE(log.Contains(" . Retry Desen_Packed_Monitor"));
  // The clean-up has still run once: the stop takes effect at the unpacking, not before it, and a
  // second round would have listed the files again.
  EXPECT_EQ(log.Count("TManagerComm::CleanFicherosLista() - Files List"), 1);
  // The same code as for an unpacking that failed twice; the stop has none of its own here.
  EXPECT_EQ(ErrorCode(), 7312403);
  err.Reported();
}

}  // namespace
