// The support report's zip: which files go in and under which name, the
// application-data folder at the root, each unit under its folder, the folder
// listings, the temporary copies of MTP units, the leave-out switches, unit
// names that hold separators, the clean-up, and the rules of single files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "SupportZipFixture.h"
#include "TManagerUtils.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"

namespace {

using supportzip::Desktop;
using supportzip::Handheld;
using supportzip::kStamp;
using supportzip::ReadZip;
using supportzip::Sorted;
using supportzip::ZipListing;

// Builds a small PC in a sandbox (an application-data folder, drives and a fake MTP layer), runs
// the support report's collector on it and compares what comes out. Some tests call single steps
// and look at two parallel lists: the name inside the archive and the file to read for it, paired
// by index. Others hand over device records, run the whole zip and read the archive back. Records
// have to be set before the zip runs, since they tell the collector which units to visit.
// Temporary copies and listings lie in the temp folder, which the tests expect to be cleared
// again.
class SupportZip : public supportzip::SupportZipTest {
 protected:
  // The session's device records, in this order.
  void Records(std::initializer_list<TProduct> units) {
    VectorS<TProduct> devices(5, 5);
    for (const TProduct& unit : units) devices.Anyade(unit, -1);
    utils_->SetDevicesV(devices);
  }
  // A unit on the MTP fake whose program folder <device>/Internal/Seyvan holds
  // that gps.ini, and its device record under name.
  TProduct MtpUnit(const std::string& device, const char* name, const std::string& gpsini) {
    Put("mtp/" + device + "/Internal/Seyvan/gps.ini", gpsini);
    // The same folder in two spellings: forward slashes for the file in the sandbox, and the WPD
    // form with backslashes for the record. "Phone" gives WPD:\Phone\Internal\Seyvan, which also
    // serves as the record's list of folders to report.
    const std::string folder = "WPD:\\" + device + "\\Internal\\Seyvan";
    return Handheld(name, (folder + "\\gps.ini").c_str(), folder.c_str(), true);
  }
};

// ---------------------------------------------------------------------------
// Single files.

TEST_F(SupportZip, FileRulesAsATable) {
  // Four bytes still count as empty and five do not. The other files left out, apart from the
  // missing one, are well above that limit, so their own rule must be what stops them. Case does
  // not matter, and the last extension decides: x.Dll is refused, x.exe.log is taken.
  struct Case {
    const char* name;
    int bytes;  // -1: no file
    bool taken;
    const char* line;  // the line of a file left out
  } cases[] = {
      {"four.txt", 4, false, " File empty="},
      {"five.txt", 5, true, nullptr},
      {"setup.EXE", 10, false, " File exe or dll="},
      {"x.Dll", 10, false, " File exe or dll="},
      {"x.exe.log", 10, true, nullptr},
      {"params.bkp", 40, false, " File private="},
      {"deployment.cfg", 40, false, " File private="},
      {"seal.key", 40, false, " File private="},
      {"OTHER.KEY", 40, false, " File private="},
      {"gone.txt", -1, false, " File not exist="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes >= 0) Put(std::string("appdata/") + c.name, std::string(static_cast<size_t>(c.bytes), 'a'));
    VectorS<TStringNomFitx> in(10, 10), orig(10, 10);
    TStringNomFitx file((Path("appdata/") + c.name).c_str());
    TStringErr_i err;
    LogCapture cap;
    // A file left out is not an error: the call returns true, and just the lists and the trace
    // tell the difference.
    EXPECT_TRUE(utils_->AnyadeFileZip(file, in, orig, false, DString("Unit"), err));
    ASSERT_EQ(in.Numero(), c.taken ? 1 : 0);
    // The lists are read by index side by side, so a name added without its file would pair each
    // later name with the wrong contents.
    ASSERT_EQ(orig.Numero(), in.Numero());
    if (c.taken) {
      // The unit's name becomes the folder inside the archive, while the second list keeps the
      // full path to read from.
      EXPECT_EQ(std::string(in[0].nom_total()), std::string("Unit/") + c.name);
      EXPECT_STREQ(orig[0].nom_total(), file.nom_total());
    } else {
      EXPECT_TRUE(cap.Contains(std::string("TManagerUtils_base::AnyadeFileZip() .") + c.line + file.nom_total()));
    }
  }
  // A missing file is also an empty one: one line per failed condition.
  {
    VectorS<TStringNomFitx> in(10, 10), orig(10, 10);
    TStringNomFitx file((Path("appdata/none.txt")).c_str());
    TStringErr_i err;
    LogCapture cap;
    EXPECT_TRUE(utils_->AnyadeFileZip(file, in, orig, false, DString(), err));
    EXPECT_TRUE(cap.Contains(" File not exist="));
    EXPECT_TRUE(cap.Contains(" File empty="));
  }
  // A link to a file elsewhere on the PC is not read through.
  Put("secret/shadow.txt", "not for the maker");
  ASSERT_EQ(::symlink(Path("secret/shadow.txt").c_str(), Path("appdata/link.txt").c_str()), 0);
  VectorS<TStringNomFitx> in(10, 10), orig(10, 10);
  TStringNomFitx link((Path("appdata/link.txt")).c_str());
  TStringErr_i err;
  LogCapture cap;
  // The link's target is an ordinary text file longer than four bytes, so the link rule alone can
  // keep it out.
  EXPECT_TRUE(utils_->AnyadeFileZip(link, in, orig, false, DString(), err));
  EXPECT_EQ(in.Numero(), 0);
  EXPECT_TRUE(cap.Contains(" File is a link="));
}

TEST_F(SupportZip, SmallRules) {
  Put("appdata/four", "1234");
  Put("appdata/five", "12345");
  TStringNomFitx four((Path("appdata/four")).c_str()), five((Path("appdata/five")).c_str());
  EXPECT_FALSE(utils_->IsNotEmpty(four));
  EXPECT_TRUE(utils_->IsNotEmpty(five));
  struct {
    const char* name;
    bool listed;
  } lists[] = {{"a.INI", true},       {"a.log", true},  {"a.Old", true},  {"a.txt", true},
               {"gps.default", true}, {"a.cfg", false}, {"noext", false}, {"a.ini.bak", false}};
  // The last extension decides whether a file is listed, whatever its case: a.INI counts,
  // a.ini.bak does not.
  for (const auto& l : lists) EXPECT_EQ(utils_->AddFileList(TStringNomFitx(l.name)), l.listed) << l.name;
  // Units on a drive are read in place, whether desktop or handheld. The last two cases, with a
  // WPD path and an FTP path, are the ones whose files pass through the temporary folder.
  EXPECT_FALSE(utils_->IsFileInTemp(Desktop("PC", "C:/a/gps.ini", "C:/a")));
  EXPECT_FALSE(utils_->IsFileInTemp(Handheld("E", "E:/a/gps.ini", "E:/a")));
  EXPECT_TRUE(utils_->IsFileInTemp(Handheld("M", "WPD:\\M\\S\\gps.ini", "", true)));
  EXPECT_TRUE(utils_->IsFileInTemp(Handheld("W", "FTP1:/priv/gps.ini", "", false, true)));
}

TEST_F(SupportZip, ListingNamesLoseEverySeparator) {
  // Colons and both kinds of slash are dropped and the outer spaces trimmed, while inner spaces
  // stay: "X : E:" loses two colons and keeps two spaces. If nothing is left, or just "." or "..",
  // the name becomes "unit". "../.." turns into four dots, which is an ordinary file name and is
  // kept.
  struct {
    const char* unit;
    const char* file;
  } cases[] = {
      {"X : E:", "X  E"},
      {"  Seyvan Alder : E:  ", "Seyvan Alder  E"},
      {"a/b\\c : F:", "abc  F"},
      {"..", "unit"},
      {".", "unit"},
      {":/:", "unit"},
      {"", "unit"},
      {"../..", "...."},
  };
  for (const auto& c : cases) {
    // The old content shows that the name is replaced as a whole, not extended.
    TStringNomFitx name("left.over");
    DString unit(c.unit);
    utils_->GetReportFileName(name, unit);
    EXPECT_EQ(std::string(name.nom_total()), std::string(c.file) + kStamp) << c.unit;
  }
  // The minute has no leading zero, the hour has.
  TManagerUtils_base::SetReportClock([](int& y, int& mo, int& d, int& h, int& mi) {
    y = 2025;
    mo = 11;
    d = 30;
    h = 14;
    mi = 45;
  });
  TStringNomFitx name;
  DString unit("Seyvan : E:");
  utils_->GetReportFileName(name, unit);
  // The stamp is the date, then the hour and the minute: 30 November 2025 at 14:45 gives
  // _20251130_1445.
  EXPECT_STREQ(name.nom_total(), "Seyvan  E_20251130_1445_report.log");
}

// Two MTP units with files of the same name and even the same unit name: each
// copy keeps its own contents, and the names and files stay paired.
TEST_F(SupportZip, TemporaryCopiesOfTwoUnitsNeverMeet) {
  Put("mtp/Phone/Internal/Seyvan/gps.ini", "[Phone] maps=/a");
  Put("mtp/Tablet/Internal/Seyvan/gps.ini", "[Tablet] maps=/b");
  VectorS<TStringNomFitx> in(10, 10), orig(10, 10);
  TStringErr_i err;
  TStringNomFitx a("WPD:\\Phone\\Internal\\Seyvan\\gps.ini"), b("WPD:\\Tablet\\Internal\\Seyvan\\gps.ini");
  // The true argument asks for a temporary copy, so the second list receives the path of the copy
  // and not the WPD path.
  ASSERT_TRUE(utils_->AnyadeFileZip(a, in, orig, true, DString("Android  Phone"), err)) << err.c_str();
  ASSERT_TRUE(utils_->AnyadeFileZip(b, in, orig, true, DString("Android  Phone"), err)) << err.c_str();
  ASSERT_EQ(in.Numero(), 2);
  ASSERT_EQ(orig.Numero(), 2);
  // Equal names in the archive list are accepted at this step. What must differ is the path of the
  // copies, or the second unit would overwrite the first one's contents before they are zipped.
  EXPECT_STREQ(in[0].nom_total(), "Android  Phone/gps.ini");
  EXPECT_STREQ(in[1].nom_total(), "Android  Phone/gps.ini");
  EXPECT_STRNE(orig[0].nom_total(), orig[1].nom_total());
  EXPECT_EQ(sandbox::ReadFile(orig[0].nom_total()), "[Phone] maps=/a");
  EXPECT_EQ(sandbox::ReadFile(orig[1].nom_total()), "[Tablet] maps=/b");
  // Both copies lie in the temporary folder and are the ones to delete.
  for (int i = 0; i < 2; ++i) {
    // rfind with position 0 can match only at the start, so this checks that the path begins with
    // the temporary folder.
    EXPECT_EQ(std::string(orig[i].nom_total()).rfind(Path("temp/"), 0), 0u) << orig[i].nom_total();
  }
  // A copy is entered in this list when it is made; DeleteTempFiles works from it, so a copy
  // missing here would stay on the disk.
  ASSERT_EQ(utils_->m_tempFilesToDelete.Numero(), 2);
  utils_->DeleteTempFiles();
  EXPECT_TRUE(TempLeft().empty());
}

// An MTP unit's program folder as the layer writes it and as a scan's records
// hold it ("WPD:/..."): the same files either way.
TEST_F(SupportZip, AnMtpUnitsFilesInEitherFormOfItsPath) {
  Put("mtp/Phone/Internal/Seyvan/gps.ini", "[Phone] maps=/a");
  Put("mtp/Phone/Internal/Seyvan/RegInfo.ini", "devid=PHONE1\r\n");
  for (const char* gpsini : {"WPD:\\Phone\\Internal\\Seyvan\\gps.ini", "WPD:/Phone/Internal/Seyvan/gps.ini"}) {
    SCOPED_TRACE(gpsini);
    // The list of folders is empty on purpose: the files are found through the folder that holds
    // gps.ini, which is why RegInfo.ini turns up although no record names it.
    TProduct phone = Handheld("Android : Phone", gpsini, "", true);
    VectorS<TStringNomFitx> in(10, 10), orig(10, 10);
    TStringErr_i err;
    EXPECT_TRUE(utils_->CollectFolderFilesDevice(phone, in, orig, err)) << err.c_str();
    // The map ties each archive name to the contents of its file and ignores the order of
    // collection. The loop stops at the shorter list, so lists of unequal length fail the
    // comparison instead of being read past their end.
    std::map<std::string, std::string> got;
    for (int i = 0; i < in.Numero() && i < orig.Numero(); ++i) {
      got[in[i].nom_total()] = sandbox::ReadFile(orig[i].nom_total());
    }
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"Android  Phone/gps.ini", "[Phone] maps=/a"},
                                                       {"Android  Phone/RegInfo.ini", "devid=PHONE1\r\n"}}));
    utils_->DeleteTempFiles();
    // Emptied by hand so that the second spelling starts with no entries from the first.
    utils_->m_tempFilesToDelete.Vacia();
  }
  EXPECT_TRUE(TempLeft().empty()) << ::testing::PrintToString(TempLeft());
}

TEST_F(SupportZip, AFailedTemporaryCopyAddsNeitherNameNorFile) {
  TProduct phone = MtpUnit("Phone", "Android : Phone", "[Phone] maps=/a");
  Put("mtp/Phone/Internal/Seyvan/RegInfo.ini", "devid=P1\r\n");
  // The files exist and can be found, but reading them fails, so the error arises in the copy step
  // and not in the search.
  fake_->FailReads(true);
  VectorS<TStringNomFitx> in(10, 10), orig(10, 10);
  TStringErr_i err;
  // Unlike a file left out by a rule, a copy that fails makes the collection return false and fill
  // in the error text.
  EXPECT_FALSE(utils_->CollectFolderFilesDevice(phone, in, orig, err));
  EXPECT_EQ(in.Numero(), 0);
  EXPECT_EQ(orig.Numero(), 0);
  EXPECT_FALSE(err.is_null());
  fake_->FailReads(false);
}

// ---------------------------------------------------------------------------
// The whole zip.

TEST_F(SupportZip, OneZipOfTheProgramAndEveryKindOfUnit) {
  Put("appdata/orvela.log", "log of the program\r\n");
  Put("appdata/StorageElements.ini", "[General]\r\nx=1\r\n");
  // Long enough to pass the size rule, so its absence from the zip is due to its being private.
  Put("appdata/params.bkp", "orvelinstallwizard:SECRET-ENVELOPE");
  ::chmod(Path("appdata/params.bkp").c_str(), 0600);
  // Three bytes, below the five a file needs, so it must not appear in the zip.
  Put("appdata/tiny.txt", "abc");
  Put("appdata/temp/inside.log", "the temporary folder is not the program's own files");
  // A desktop installation whose gps.ini lies in a folder named Data.
  Put("c/Vessa/Data/gps.ini", "[Directorios]\r\nMapas=C:/Vessa/Maps\r\n");
  Put("c/Vessa/Data/notes.txt", "notes of the desktop");
  Put("c/Vessa/Data/prog.exe", "MZ program");
  // Lies outside the folder of gps.ini: the file itself stays out of the zip and just its name
  // shows up in the unit's listing.
  Put("c/Vessa/Maps/a.rtmap", "map bytes");
  // A handheld device on a drive: its program folder "Seyvan" gives way to its name.
  Put("e/Seyvan/gps.ini", "[Directorios]\r\nMaps=E:/Maps\r\n");
  Put("e/Seyvan/RegInfo.ini", "devid=E1\r\nproduct=Alder\r\n");
  Put("e/Maps/b.rtmap", "another map");
  // Two MTP devices holding files of the same names.
  Put("mtp/Phone/Internal/Seyvan/RegInfo.ini", "devid=PHONE1\r\n");
  Put("mtp/Tablet/Internal/Seyvan/RegInfo.ini", "devid=TABLET1\r\n");
  // The second argument locates the program folder whose files are zipped; the third is a
  // comma-separated list of folders whose contents are merely listed. The desktop unit's archive
  // folder is "Data", the last part of its path, whereas the handheld units use their name without
  // the colon.
  Records({Desktop("Orvela Vessa : C", "C:/Vessa/Data/gps.ini", "C:/Vessa/Data,C:/Vessa/Maps"),
           Handheld("Seyvan Alder : E", "E:/Seyvan/gps.ini", "E:/Seyvan,E:/Maps"),
           MtpUnit("Phone", "Android : Phone", "[Phone] maps=/a"),
           MtpUnit("Tablet", "Android : Tablet", "[Tablet] maps=/b")});

  LogCapture cap;
  ASSERT_TRUE(Zip());
  const ZipListing z = ReadZip(ZipNative());
  ASSERT_TRUE(z.ok);
  // Both sides are sorted before they are compared, so this fixes which entries exist and how
  // many, but not their order. An extra file would fail it as surely as a missing one.
  const std::vector<std::string> expected = {
      "orvela.log",
      "StorageElements.ini",
      "Data/gps.ini",
      "Data/notes.txt",
      "Seyvan Alder  E/gps.ini",
      "Seyvan Alder  E/RegInfo.ini",
      "Android  Phone/gps.ini",
      "Android  Phone/RegInfo.ini",
      "Android  Tablet/gps.ini",
      "Android  Tablet/RegInfo.ini",
      std::string("Devices_Reports/Orvela Vessa  C") + kStamp,
      std::string("Devices_Reports/Seyvan Alder  E") + kStamp,
  };
  EXPECT_EQ(z.SortedNames(), Sorted(expected));
  EXPECT_EQ(z.bytes.at("orvela.log"), "log of the program\r\n");
  EXPECT_EQ(z.bytes.at("Data/notes.txt"), "notes of the desktop");
  EXPECT_EQ(z.bytes.at("Android  Phone/gps.ini"), "[Phone] maps=/a");
  // Both MTP units hold a gps.ini, so comparing the contents shows that neither copy ended up
  // under the other's name.
  EXPECT_EQ(z.bytes.at("Android  Tablet/gps.ini"), "[Tablet] maps=/b");
  EXPECT_EQ(z.bytes.at("Android  Tablet/RegInfo.ini"), "devid=TABLET1\r\n");
  // The listings name what the units' folders hold.
  const std::string listingE = z.bytes.at(std::string("Devices_Reports/Seyvan Alder  E") + kStamp);
  EXPECT_NE(listingE.find("Directory of "), std::string::npos) << listingE;
  EXPECT_NE(listingE.find("b.rtmap"), std::string::npos) << listingE;
  const std::string listingC = z.bytes.at(std::string("Devices_Reports/Orvela Vessa  C") + kStamp);
  EXPECT_NE(listingC.find("a.rtmap"), std::string::npos) << listingC;
  // The MTP units get no listing, and two lines say so for each.
  EXPECT_EQ(cap.Count("TManagerUtils::GetAndZipFolderFiles() . device MTP. Files Not Listed because MTP is slow"), 2);
  EXPECT_TRUE(
      cap.Contains("TManagerUtils::GetAndZipFolderFiles() . device=Android : Phone . softVersion=2.5 . "
                   "gpsiniPath=WPD:\\Phone\\Internal\\Seyvan\\gps.ini . dirsToList=WPD:\\Phone\\Internal\\Seyvan"));
  EXPECT_TRUE(cap.Contains("TManagerUtils::GetAndZipFolderFiles() . getAndZipFolderFilesSuccess=1"));
  // Listings and temporary copies are gone; the device files are untouched.
  EXPECT_TRUE(TempLeft().empty()) << ::testing::PrintToString(TempLeft());
  // The clean-up may delete the temporary copy but not the file on the unit it was made from.
  EXPECT_TRUE(Has("mtp/Phone/Internal/Seyvan/gps.ini"));
  EXPECT_TRUE(Has("appdata/params.bkp"));

  // The next zip replaces the old one.
  ::unlink(Path("c/Vessa/Data/notes.txt").c_str());
  // One file has been removed from the disk since the first run. If new entries were merely added
  // to the old archive, notes.txt would still be found in it.
  ASSERT_TRUE(Zip());
  const ZipListing again = ReadZip(ZipNative());
  EXPECT_FALSE(again.Has("Data/notes.txt"));
  EXPECT_TRUE(again.Has("Data/gps.ini"));
  EXPECT_TRUE(
      cap.Contains("TManagerUtils::GetAndZipFolderFiles() . del old version. file deleted=C:/ovwdata/orvelalogs.zip"));
}

TEST_F(SupportZip, TheLeaveOutSwitchesTouchHandheldDevicesOnly) {
  Put("appdata/orvela.log", "log of the program\r\n");
  Put("c/Vessa/Data/gps.ini", "[Directorios]\r\n");
  Put("e/Seyvan/gps.ini", "[Directorios]\r\nMaps=E:/Maps\r\n");
  Records({Desktop("Orvela Vessa : C", "C:/Vessa/Data/gps.ini", "C:/Vessa/Data"),
           Handheld("Seyvan Alder : E", "E:/Seyvan/gps.ini", "E:/Seyvan"),
           MtpUnit("Phone", "Android : Phone", "[Phone] maps=/a")});
  const std::string desktopListing = std::string("Devices_Reports/Orvela Vessa  C") + kStamp;
  const std::string handheldListing = std::string("Devices_Reports/Seyvan Alder  E") + kStamp;
  struct Case {
    bool noFiles, noReports;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.noFiles) + std::to_string(c.noReports));
    // The same object serves all four cases, so both switches are set each time and not just when
    // they are on.
    utils_->SetNoSendFilesDevice(c.noFiles);
    utils_->SetNoSendReportsDevice(c.noReports);
    LogCapture cap;
    ASSERT_TRUE(Zip());
    const ZipListing z = ReadZip(ZipNative());
    EXPECT_TRUE(z.Has("orvela.log"));
    EXPECT_TRUE(z.Has("Data/gps.ini"));  // the desktop installation is never left out
    EXPECT_TRUE(z.Has(desktopListing));
    // This switch leaves out the files of the drive unit and the MTP unit alike, but their
    // listings depend on the other switch alone.
    EXPECT_EQ(z.Has("Seyvan Alder  E/gps.ini"), !c.noFiles);
    EXPECT_EQ(z.Has("Android  Phone/gps.ini"), !c.noFiles);
    // Checked for the drive unit only, since MTP units get no listing in any case.
    EXPECT_EQ(z.Has(handheldListing), !c.noReports);
    // One line for each handheld unit, Alder and Phone. The capture is created inside the loop, so
    // the lines of earlier cases are not counted.
    EXPECT_EQ(cap.Count("TManagerUtils::GetAndZipFolderFiles() . NoSendFilesDevice activated and is device"),
              c.noFiles ? 2 : 0);
    EXPECT_EQ(cap.Contains("TManagerUtils::CollectReportDevice() . noSendLogsDevice activated. No collect report "
                           "device=Seyvan Alder : E"),
              c.noReports);
    EXPECT_TRUE(TempLeft().empty());
  }
}

// A unit's name comes from the device itself: whatever it holds, the zip
// folder and the listing stay plain names inside the temporary folder and the
// archive.
TEST_F(SupportZip, UnitNamesHoldingSeparatorsStayPlainNames) {
  Put("appdata/orvela.log", "log of the program\r\n");
  Put("e/Seyvan/gps.ini", "[Directorios]\r\n");
  Put("f/AppData/gps.ini", "[Directorios]\r\n");
  // With colons and slashes removed, "../../evil : E:" becomes "....evil  E", "\..\x/ : F:"
  // becomes "..x  F", and ".." has to become "unit", because as a folder name it would lead out of
  // the archive's root.
  Records({Handheld("../../evil : E:", "E:/Seyvan/gps.ini", "E:/Seyvan"),
           Handheld("\\..\\x/ : F:", "F:/AppData/gps.ini", "F:/AppData"), MtpUnit("Phone", "..", "[Phone] maps=/a")});
  std::vector<std::string> before;
  // Taken after the records are built, because MtpUnit writes its own gps.ini; otherwise that file
  // would count as one the zip had added.
  supportzip::FilesBelow(Dir(), "", before);
  ASSERT_TRUE(Zip());
  const ZipListing z = ReadZip(ZipNative());
  ASSERT_TRUE(z.ok);
  EXPECT_TRUE(z.Has("....evil  E/gps.ini")) << ::testing::PrintToString(z.names);
  EXPECT_TRUE(z.Has("..x  F/gps.ini")) << ::testing::PrintToString(z.names);
  EXPECT_TRUE(z.Has("unit/gps.ini")) << ::testing::PrintToString(z.names);
  EXPECT_TRUE(z.Has(std::string("Devices_Reports/....evil  E") + kStamp)) << ::testing::PrintToString(z.names);
  for (const std::string& n : z.names) {
    EXPECT_NE(n[0], '/') << n;
    EXPECT_EQ(n.find('\\'), std::string::npos) << n;
    EXPECT_EQ(n.find(':'), std::string::npos) << n;
    // Walks the name part by part between slashes. Just a whole part equal to "." or ".." would
    // climb, so "....evil  E" passes. The last part has no slash behind it and ends at the name's
    // length, after which pos lies beyond the end and the loop stops.
    size_t pos = 0;
    while (pos <= n.size()) {
      size_t q = n.find('/', pos);
      if (q == std::string::npos) q = n.size();
      EXPECT_NE(n.substr(pos, q - pos), "..") << n;
      EXPECT_NE(n.substr(pos, q - pos), ".") << n;
      pos = q + 1;
    }
  }
  // Nothing new outside the zip's folder (the temporary folder is empty again).
  std::vector<std::string> after;
  supportzip::FilesBelow(Dir(), "", after);
  std::vector<std::string> added;
  for (const std::string& f : after) {
    if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
  }
  // The folder of the zip did not exist before, so it is listed as new together with the archive.
  // Any other entry would be a file written to the wrong place or a temporary one left behind.
  EXPECT_EQ(added, (std::vector<std::string>{"c/ovwdata/", "c/ovwdata/orvelalogs.zip"}));
}

// A file the user may not read (a log another account wrote into the program's
// folder or onto a unit) is left out with a line; the zip holds the rest. Run
// in a child without root's rights, since root reads any file.
TEST_F(SupportZip, AnUnreadableFileIsLeftOutAndTheRestIsZipped) {
  Put("appdata/orvela.log", "log of the program\r\n");
  Put("appdata/locked.log", "written by another account");
  Put("e/Seyvan/gps.ini", "[Directorios]\r\nMaps=E:/Maps\r\n");
  Put("e/Seyvan/locked.ini", "written by another account");
  ASSERT_EQ(::chmod(Path("appdata/locked.log").c_str(), 0), 0);
  ASSERT_EQ(::chmod(Path("e/Seyvan/locked.ini").c_str(), 0), 0);
  Records({Handheld("Seyvan Alder : E", "E:/Seyvan/gps.ini", "")});
  if (::geteuid() == 0) {
    // Under root the sandbox belongs to root, so it is opened for the account the child switches
    // to. That also unlocks the two locked files, hence the two chmod calls that follow.
    ASSERT_EQ(std::system(("chmod -R a+rwX '" + Path("") + "' && chmod a+rwX '" + Path("") + "'").c_str()), 0);
    ASSERT_EQ(::chmod(Path("appdata/locked.log").c_str(), 0), 0);
    ASSERT_EQ(::chmod(Path("e/Seyvan/locked.ini").c_str(), 0), 0);
  }
  // Giving up root's rights cannot be undone in a process, so it happens in a child and the parent
  // keeps its own for the tests that follow. The child reports through its exit status: 0 zipped,
  // 1 zip failed, 3 sandbox out of reach, 4 locked file readable.
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The group has to change first: once the user is no longer root, setgid would be refused.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    if (::access(Path("appdata").c_str(), W_OK) != 0 || ::access(Path("c").c_str(), W_OK) != 0) ::_exit(3);
    // Proves the premise: if this file can be opened, the zip could read it too and the test would
    // show nothing. The child leaves with _exit, so it does not return into the test framework or
    // run the fixture's clean-up on the sandbox the parent still needs.
    FILE* probe = std::fopen(Path("appdata/locked.log").c_str(), "rb");
    if (probe != nullptr) ::_exit(4);
    ::_exit(Zip() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Being unable to reach the sandbox says nothing about the zip, so the test is skipped and not
  // failed.
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the sandbox is not reachable without root's rights";
  ASSERT_NE(WEXITSTATUS(status), 4) << "the locked file is readable";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the zip failed";
  const ZipListing z = ReadZip(ZipNative());
  ASSERT_TRUE(z.ok);
  // Compared unsorted, so the order counts as well: the program's own files first, then the
  // unit's. There is no listing because the record names no folders to list.
  EXPECT_EQ(z.names, (std::vector<std::string>{"orvela.log", "Seyvan Alder  E/gps.ini"}));
  EXPECT_EQ(z.bytes.at("Seyvan Alder  E/gps.ini"), "[Directorios]\r\nMaps=E:/Maps\r\n");
}

TEST_F(SupportZip, NothingCollectedWritesNoZipAndKeepsTheOldOne) {
  Put("appdata/tiny.txt", "abc");
  Put("c/ovwdata/orvelalogs.zip", "the zip of an earlier try");
  LogCapture cap;
  // The one file has three bytes and is left out as empty. Having nothing to zip counts as
  // success, and the earlier archive is kept, so deleting the old version must not come before the
  // check for files.
  EXPECT_TRUE(Zip());
  EXPECT_EQ(Get("c/ovwdata/orvelalogs.zip"), "the zip of an earlier try");
  EXPECT_TRUE(cap.Contains("TManagerUtils::GetAndZipFolderFiles() . No files for zip"));
  // No device records, and no viewer whose device list could scan for units.
  EXPECT_TRUE(cap.Contains("TManagerUtils::GetAndZipFolderFiles() . No device records and no device list to scan"));
}

TEST_F(SupportZip, AMissingApplicationDataFolderFailsTheZip) {
  VectorS<TStringNomFitx> in(50, 50), orig(50, 50);
  TStringErr_i err;
  LogCapture cap;
  // Calls the collector directly, so that the application-data folder can be one that was never
  // created. This differs from finding no files: the result is false, and no archive is written.
  EXPECT_FALSE(utils_->GetAndZipFolderFiles(TStringNomFitx((Path("nowhere") + "/").c_str()),
                                            TStringNomFitx("C:/ovwdata/orvelalogs.zip"), in, orig, err));
  EXPECT_TRUE(cap.Contains("TManagerUtils::GetAndZipFolderFiles() . getAndZipFolderFilesSuccess=0"));
  EXPECT_TRUE(cap.Contains("TManagerUtils::GetAndZipFolderFiles() . Folder not exist=" + Path("nowhere") + "/"));
  EXPECT_FALSE(Has("c/ovwdata/orvelalogs.zip"));
}

TEST_F(SupportZip, UnitsWithoutProgramFolderOrListContributeNothing) {
  Put("appdata/orvela.log", "log of the program\r\n");
  // No path to gps.ini and no folders to list: each gap gives a line in the trace, and the zip
  // still succeeds with the program's own log.
  Records({Handheld("Seyvan Alder : E", "", "")});
  LogCapture cap;
  EXPECT_TRUE(Zip());
  EXPECT_TRUE(cap.Contains(" .     gpsiniPath= <------------------------- No path ---"));
  EXPECT_TRUE(cap.Contains("TManagerUtils::CollectReportDevice() . _device.dirsToList=null"));
  const ZipListing z = ReadZip(ZipNative());
  EXPECT_EQ(z.names, (std::vector<std::string>{"orvela.log"}));
}

TEST_F(SupportZip, TheCleanUpTemplatesDeleteOnlyListings) {
  for (const char* f :
       {"Alder x_report.log", "Seyvan y_report.log", "Windows z.log", "Dunlin q.log", "keep.txt", "Egret r.log"}) {
    Put(std::string("temp/") + f, "data");
  }
  LogCapture cap;
  utils_->DeleteLogs();
  // A file goes when its name starts with one of the template words and ends in .log, so "Windows
  // z.log" is deleted even without "_report". "Egret r.log" has the extension but no matching
  // first word, and it stays.
  EXPECT_EQ(Sorted(TempLeft()), (std::vector<std::string>{"Egret r.log", "keep.txt"}));
  EXPECT_TRUE(
      cap.Contains("TManagerUtils_base::DeleteTempFilesUsingTemplate() . logFiles=" + Path("temp") + "/Alder*.log"));
}

}  // namespace
