// The device tree report and the signatures file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ModulosComunes/DriveSandbox.h"
#include "ModulosComunes/MtpFakeFixture.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TOrvelUtils.h"
#include "TStringErr.h"
#include "TTemps.h"
#include "common/PythonOracle.h"
#include "common/Sandbox.h"

namespace {

// UTF-8 byte order mark. The expected reports and signatures files start with these three bytes,
// and a report cancelled before its first folder holds nothing else.
const char* const kBom = "\xEF\xBB\xBF";

// The names of a folder in the order the file system lists them (the report
// follows the listing order, whatever it is).
std::vector<std::string> OrdenListado(const std::string& dir) {
  // A folder that cannot be opened gives an empty list, the same as an empty folder, so no error
  // reaches the caller.
  std::vector<std::string> v;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      // Drops "." and "..", and with them any other name that starts with a dot, so test files
      // with such names would be missing from the expected text.
      if (e->d_name[0] != '.') v.emplace_back(e->d_name);
    }
    closedir(d);
  }
  return v;
}

// Up to six texts fill the format. Those the format does not use default to "" and are ignored, as
// printf does with surplus arguments, so the format may hold only %s conversions.
DString Texto(const char* fmt, const char* a = "", const char* b = "", const char* c = "", const char* d = "",
              const char* e = "", const char* f = "") {
  DString t;
  t.Dsprintf(fmt, a, b, c, d, e, f);  // NOLINT: the report's own formats
  return t;
}

// Builds the expected report from the same pieces as the real one: Linea gives an entry, Bloque a
// folder with its header and footer, and Informe runs the report itself. F puts the files on E:,
// while the report goes to C:.
class ReportTest : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    // Read as year, month, day, hour, minute, second: 5 March 2024, 14:23:07. fecha_txt_ has to be
    // the printed form of this same moment.
    fecha_.Lee_Fecha_aaaammddhhmmss("20240305142307");
  }
  // A file on E: with a fixed date.
  void F(const std::string& rel, const std::string& bytes) {
    std::string p = Path("e");
    size_t i = 0;
    const size_t fin = rel.rfind('/');
    // Makes each parent folder in turn. For "dev/A/a.txt" the last slash is at 5: the first pass
    // makes dev (q = 3), the second dev/A (q = 5), then i = 6 ends the loop. A name without a
    // slash skips it. A folder left by an earlier call makes mkdir fail, which does no harm.
    while (fin != std::string::npos && i <= fin) {
      size_t q = rel.find('/', i);
      p += "/" + rel.substr(i, q - i);
      ::mkdir(p.c_str(), 0755);
      i = q + 1;
    }
    // A failed ASSERT leaves only this helper; the test is marked as failed but continues after
    // the call.
    ASSERT_TRUE(sandbox::WriteFile(Path("e/" + rel), bytes));
    // The date is set after the contents, because writing the file would change it again.
    ASSERT_TRUE(TFitxUtils::Set_Fecha(TStringNomFitx(("E:/" + rel).c_str()), fecha_, false));
  }
  // One entry line as the report writes it.
  std::string Linea(const std::string& rel, int64_t size, const char* grupo) const {
    const TStringNomFitx p(("E:/" + rel).c_str());
    const std::string nombre = rel.substr(rel.rfind('/') + 1);
    // A negative size marks a folder, whose line has <DIR> and neither date nor size. For files
    // the number itself is not printed: the text comes from grupo, already grouped with dots.
    if (size < 0) {
      return Texto("                         %s                            (%-10s)     %-s%s", "<DIR>",
                   TFitxUtils::GetFileAttributesString(p).c_str(), nombre.c_str(), "\r\n")
          .c_str();
    }
    // The date text has 21 characters and is padded to 22; the size is right-aligned in 18. A size
    // of "5" therefore follows 17 padding spaces and the one space of the format.
    return Texto("%-22s %18s                 (%-10s)     %-s%s", fecha_txt_, grupo,
                 TFitxUtils::GetFileAttributesString(p).c_str(), nombre.c_str(), "\r\n")
        .c_str();
  }
  std::string Bloque(const std::string& carpeta, const std::map<std::string, std::string>& lineas, const char* archivos,
                     const char* bytes) const {
    std::string r = "Directory of  E:/" + carpeta + "\r\n\r\n";
    // The order comes from the disk, not from the map, which is sorted by name. A name on disk
    // without a line in the map makes at() throw, so the map has to cover the whole folder.
    for (const std::string& n : OrdenListado(Path("e/" + carpeta))) r += lineas.at(n);
    r += Texto("              %s %-s     %s %-s%s%s", archivos, "Files", bytes, "bytes", "\r\n", "\r\n").c_str();
    return r;
  }
  // Runs the report with fixed label texts, which the expected strings repeat byte for byte. The
  // file is always created in C:/ under the name given, so two reports in one test need different
  // names to be kept apart.
  bool Informe(const char* lista, TMonitorProc* mon, DString& err, bool ftp, const char* nombre = "tree.log") {
    TStringNomFitx dirs(lista);
    TStringNomFitx nom(nombre);
    return TOrvelUtils::Create_Device_DataTree_Log(dirs, TStringNomFitx("C:/"), nom, mon, err, ftp, "Directory of ",
                                                   "Files", "bytes", "Total number of files in the list:", "Unit",
                                                   "free", "dirs");
  }

  TTempsUTC fecha_;
  const char* fecha_txt_ = "05-03-2024   14:23:07";
};

TEST_F(ReportTest, DateTextOfTheFixture) {
  // The entry lines below are written with this text of the fixed date.
  DString t;
  // Ties the literal to the loaded date, so a wrong fecha_txt_ shows up here and not as an unclear
  // mismatch in the long report comparison.
  fecha_.A_str_dd_mm_aaaa_hora(t);
  EXPECT_STREQ(t.c_str(), fecha_txt_);
}

TEST_F(ReportTest, ExactBytesOfASmallTree) {
  F("dev/A/a.txt", "hello");
  // Seven digits, so that the size needs two grouping dots: 1.234.567.
  F("dev/A/big.bin", std::string(1234567, 'b'));
  F("dev/A/S1/s1.txt", std::string(123, '1'));
  F("dev/A/S2/s2.txt", "22");
  F("dev/B/b.txt", "bbb");
  // The link leads back to its own ancestor, so a walk that entered linked folders would go round
  // in circles. The expected report shows it as a <DIR> entry of S2 with no block of its own.
  ASSERT_EQ(0, ::symlink(Path("e/dev/A").c_str(), Path("e/dev/A/S2/loop").c_str()));
  TMonitorProc mon;
  DString err;
  // The list mixes both separators, stray spaces, empty items at the end and E:/dev/A twice. The
  // expected text has one block for A and one for B, so repeats and empty items must drop out.
  ASSERT_TRUE(Informe("E:/dev/A; E:/dev/B , E:/dev/A;;", &mon, err, true)) << err.c_str();

  std::string esperado = kBom;
  // The footer counts only the files directly in A: 5 + 1234567 = 1.234.572 bytes in 2 files. What
  // lies in S1 and S2 is counted in their own blocks.
  esperado += Bloque("dev/A",
                     {{"a.txt", Linea("dev/A/a.txt", 5, "5")},
                      {"big.bin", Linea("dev/A/big.bin", 1234567, "1.234.567")},
                      {"S1", Linea("dev/A/S1", -1, "")},
                      {"S2", Linea("dev/A/S2", -1, "")}},
                     "2", "1.234.572");
  esperado += Bloque("dev/B", {{"b.txt", Linea("dev/B/b.txt", 3, "3")}}, "1", "3");
  // Breadth first: A's sub-folders come after the listed folders, in A's order.
  std::map<std::string, std::string> subs;
  subs["S1"] = Bloque("dev/A/S1", {{"s1.txt", Linea("dev/A/S1/s1.txt", 123, "123")}}, "1", "123");
  subs["S2"] = Bloque(
      "dev/A/S2", {{"s2.txt", Linea("dev/A/S2/s2.txt", 2, "2")}, {"loop", Linea("dev/A/S2/loop", -1, "")}}, "1", "2");
  for (const std::string& n : OrdenListado(Path("e/dev/A"))) {
    // The listing of A also holds its files; they have no block in subs and are passed over.
    if (subs.count(n) != 0) esperado += subs[n];
  }
  esperado += "\r\n     Total number of files in the list:\r\n";
  // The sum over all blocks: 1.234.572 + 3 + 123 + 2 = 1.234.700 bytes. The four dirs are A, B, S1
  // and S2; the link is not counted.
  esperado += "              5 Files        1.234.700 bytes\r\n";
  esperado += "              4 dirs\r\n";
  EXPECT_EQ(sandbox::ReadFile(Path("c/tree.log")), esperado);
  // The monitor counts files, not folders or bytes, and ends with as many steps done as announced.
  EXPECT_EQ(5, static_cast<long long>(mon.pasostot));
  EXPECT_EQ(5, static_cast<long long>(mon.npasos));
}

TEST_F(ReportTest, UnreadableFolderGivesHeaderAndZeroFooter) {
  DString err;
  // A folder that cannot be listed is not a failure: the report returns true, writes an empty
  // block and still counts the folder in "1 dirs". The null monitor shows that progress is
  // optional.
  ASSERT_TRUE(Informe("E:/gone", nullptr, err, true));
  std::string esperado = kBom;
  esperado += "Directory of  E:/gone\r\n\r\n";
  esperado += "              0 Files     0 bytes\r\n\r\n";
  esperado += "\r\n     Total number of files in the list:\r\n";
  esperado += "              0 Files        0 bytes\r\n";
  esperado += "              1 dirs\r\n";
  EXPECT_EQ(sandbox::ReadFile(Path("c/tree.log")), esperado);
}

TEST_F(ReportTest, UnitLinesUnlessTheWiFiDevice) {
  F("dev/A/a.txt", "a");
  F("dev/B/b.txt", "b");
  DString err;
  // Three folders on two units, with E: named twice. The false for ftp is what asks for the unit
  // lines; the run with true further down must have none.
  ASSERT_TRUE(Informe("C:/, E:/dev/A, E:/dev/B", nullptr, err, false, "units.log")) << err.c_str();
  const std::string s = sandbox::ReadFile(Path("c/units.log"));
  // One line per unit, the first folder of each standing for it.
  for (const char* u : {"C", "E"}) {
    const std::string cabeza = std::string("              Unit=") + u + "   ";
    const size_t p = s.find(cabeza);
    ASSERT_NE(p, std::string::npos) << u;
    const size_t fin = s.find(" free\r\n", p);
    ASSERT_NE(fin, std::string::npos);
    // The free space differs from machine to machine, so only its form is checked: the text
    // between the heading and " free" has to be digits and grouping dots.
    const std::string numero = s.substr(p + cabeza.size(), fin - p - cabeza.size());
    EXPECT_FALSE(numero.empty());
    EXPECT_EQ(numero.find_first_not_of("0123456789."), std::string::npos) << numero;
    // Searching from one past the first hit finds a second line for the same unit, if there is
    // one.
    EXPECT_EQ(s.find(cabeza, p + 1), std::string::npos) << "one line per unit";
  }
  ASSERT_TRUE(Informe("C:/, E:/dev/A", nullptr, err, true, "ftp.log"));
  EXPECT_EQ(sandbox::ReadFile(Path("c/ftp.log")).find("Unit="), std::string::npos);
}

TEST_F(ReportTest, CancelLeavesThePartialReport) {
  F("dev/A/a.txt", "a");
  TMonitorProc mon;
  // Cancelled before the start, so the report stops after creating the file and writing its mark,
  // before any folder header.
  mon.Cancelar();
  DString err;
  EXPECT_FALSE(Informe("E:/dev/A", &mon, err, false, "cancel.log"));
  EXPECT_STREQ(err.c_str(), "Operation canceled");
  const std::string s = sandbox::ReadFile(Path("c/cancel.log"));
  EXPECT_EQ(s, kBom) << "what was written stays";
}

TEST_F(ReportTest, FailedWritesFailTheReport) {
  F("dev/A/a.txt", "a");
  DString err;
  {
    // Files of this process may not grow past 64 bytes for a moment: the
    // report's writes fail past its header.
    struct rlimit antes;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &antes));
    // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write itself fails and the report can return the error.
    void (*senal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit corto = antes;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards. The mark and the folder header take 29 bytes, and the first entry line,
    // over 41 bytes long, crosses the 64.
    corto.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &corto));
    // The result is kept and checked only after limit and signal handler are restored, since a
    // failure message going to a file would hit the same limit.
    const bool ok = Informe("E:/dev/A", nullptr, err, true, "short.log");
    setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, senal);
    EXPECT_FALSE(ok);
  }
  EXPECT_FALSE(err.is_null());
  TStringNomFitx dirs("E:/dev/A");
  TStringNomFitx nom2("x.log");
  // The other way to fail: the destination folder does not exist, so the report file cannot be
  // created.
  EXPECT_FALSE(TOrvelUtils::Create_Device_DataTree_Log(dirs, TStringNomFitx("C:/no/such/folder"), nom2, nullptr, err,
                                                       true, "D", "F", "b", "T", "U", "f", "d"));
}

// ---------------------------------------------------------------- MTP storage

class ReportMtpTest : public MtpFakeTest {
 protected:
  void SetUp() override {
    MtpFakeTest::SetUp();
    Device("Trip", {"Internal storage"});
    // 5 TiB, printed by the report in units of 1024 bytes: 5 * 2^40 / 1024 = 5.368.709.120. That
    // exceeds 32 bits, signed or unsigned, so the number comes out whole only if 64 bits are kept
    // all the way.
    fake_->SetStorage("Trip", "Internal storage", 5LL << 40, plat::MTP_STORAGE_FIXED_RAM);
    DevFile("Trip/Internal storage/Maps/A.map", std::string(4321, 'm'));
  }
};

TEST_F(ReportMtpTest, FreeSpaceAboveTwoTebibytesPrintedWhole) {
  TStringNomFitx dirs("WPD:\\Trip\\Internal storage\\Maps");
  TStringNomFitx nom("mtp.log");
  DString err;
  ASSERT_TRUE(TOrvelUtils::Create_Device_DataTree_Log(dirs, TStringNomFitx(Path("temp").c_str()), nom, nullptr, err,
                                                      false, "Directory of ", "Files", "bytes", "Total:", "Unit",
                                                      "free", "dirs"));
  const std::string s = sandbox::ReadFile(Path("temp/mtp.log"));
  // On an MTP device the unit is the device together with its storage, not a drive letter.
  EXPECT_NE(s.find("              Unit=WPD:\\Trip\\Internal storage\\   5.368.709.120 free\r\n"), std::string::npos)
      << s;
  EXPECT_NE(s.find("              4.321                 ("), std::string::npos) << s;
  EXPECT_NE(s.find("              1 Files     4.321 bytes\r\n"), std::string::npos) << s;
}

// ---------------------------------------------------------------- signatures

class SignaturesTest : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    ::mkdir(Path("e/sig").c_str(), 0755);
    // Only the folder is given; the name signatures_file.txt is added to it. The name has to be
    // set before Crear_Signatures_File, which gets an empty folder here and relies on it.
    TOrvelUtils::Set_Signatures_File_Name(TStringNomFitx("E:/sig"));
    TStringNomFitx vacio;
    ASSERT_TRUE(TOrvelUtils::Crear_Signatures_File(vacio));
  }
  void TearDown() override {
    // The name is static and outlives the test, so it is cleared to keep it from reaching the next
    // one.
    TOrvelUtils::signatures_file = TStringNomFitx();
    DriveSandboxTest::TearDown();
  }
  static TStringNomFitx N(const std::string& s) { return TStringNomFitx(s.c_str()); }
  // A file on C:, its folders made first.
  void Put(const std::string& rel, const std::string& bytes) {
    std::string p = Path("c");
    size_t i = 0;
    const size_t fin = rel.rfind('/');
    // The same walk over the parent folders as in ReportTest, on C: and without a fixed date.
    while (fin != std::string::npos && i <= fin) {
      const size_t q = rel.find('/', i);
      p += "/" + rel.substr(i, q - i);
      ::mkdir(p.c_str(), 0755);
      i = q + 1;
    }
    Write(rel, bytes);
  }
  std::string Firmas() const { return sandbox::ReadFile(Path("e/sig/signatures_file.txt")); }
};

TEST_F(SignaturesTest, CreateGivesTheMarkOnly) {
  EXPECT_STREQ(TOrvelUtils::Get_Signatures_File_Name().nom_total(), "E:/sig/signatures_file.txt");
  EXPECT_EQ(Firmas(), kBom);
  // Creating over an existing file must discard its contents, not append to them.
  ASSERT_TRUE(sandbox::WriteFile(Path("e/sig/signatures_file.txt"), "old contents"));
  TStringNomFitx vacio;
  ASSERT_TRUE(TOrvelUtils::Crear_Signatures_File(vacio));
  EXPECT_EQ(Firmas(), kBom);
  // A relative name is placed in the folder given, not in the working folder.
  TOrvelUtils::signatures_file = TStringNomFitx("rel/signatures_file.txt");
  // The test makes neither place nor rel, so the call has to create both folders on the way.
  TStringNomFitx carpeta("E:/place");
  ASSERT_TRUE(TOrvelUtils::Crear_Signatures_File(carpeta));
  EXPECT_EQ(sandbox::ReadFile(Path("e/place/rel/signatures_file.txt")), kBom);
}

TEST_F(SignaturesTest, CodeOfAMultiBlockFileMatchesTheOracle) {
  // 3 MiB + 517 = 3146245 bytes, an odd number, so reading in blocks of any even size ends with a
  // partial block.
  std::string datos(3 * 1024 * 1024 + 517, '\0');
  uint32_t x = 7;
  // A fixed seed gives the same bytes on every run. The unsigned product wraps by definition, and
  // the shift takes higher bits because the low bits of such a generator repeat after short
  // periods.
  for (char& c : datos) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  Put("big.bin", datos);
  // MD5 by Python's hashlib, its first 15 bytes in groups of five hexadecimal
  // digits, each written as four symbols of the Cod5 alphabet.
  std::string oraculo = RunPython(
      "import hashlib\n"
      "d=open(\"" +
      C("big.bin") +
      "\",\"rb\").read()\n"
      "h=hashlib.md5(d).hexdigest().upper()[:30]\n"
      "a=\"WX23456789ABCDEFGHIJKYMNZPQRSTUV\"\n"
      "print(\"\".join(a[(int(h[i:i+5],16)>>s)&31] for i in range(0,30,5) for s in (15,10,5,0)))\n");
  oraculo.erase(oraculo.find_last_not_of("\r\n") + 1);
  // 30 hexadecimal digits make 6 groups of 20 bits, each giving 4 symbols of 5 bits: 24 in all.
  // The group 000FF, for example, splits into 0, 0, 7, 31 and gives "WW7V". The check also stops
  // the test if Python returned nothing.
  ASSERT_EQ(oraculo.size(), 24u);
  TStringNomFitx f("C:/big.bin");
  DString cod;
  TStringErr_i err;
  ASSERT_TRUE(TOrvelUtils::Get_File_MD5(f, cod, err));
  EXPECT_EQ(std::string(cod.c_str()), oraculo);

  TStringNomFitx nada("C:/missing.bin");
  EXPECT_FALSE(TOrvelUtils::Get_File_MD5(nada, cod, err));
  EXPECT_STREQ(err.c_str(), "Error during the checking process while opening C:/missing.bin file...");
}

TEST_F(SignaturesTest, AddLookUpAndCheck) {
  Put("src/a.map", "alpha");
  Put("src/b.map", "beta");
  TStringNomFitx a("C:/src/a.map");
  TStringNomFitx b("C:/src/b.map");
  ASSERT_TRUE(TOrvelUtils::Add_Item_Signatures_File(a));
  ASSERT_TRUE(TOrvelUtils::Add_Item_Signatures_File(b));
  DString ca;
  DString cb;
  TStringErr_i err;
  ASSERT_TRUE(TOrvelUtils::Get_File_MD5(a, ca, err));
  ASSERT_TRUE(TOrvelUtils::Get_File_MD5(b, cb, err));
  // One item is path without unit, "@@@" and code. CR LF stands between items and not after the
  // last, so adding an item has to write the line break first.
  EXPECT_EQ(Firmas(), std::string(kBom) + "src/a.map@@@" + ca.c_str() + "\r\nsrc/b.map@@@" + cb.c_str());
  EXPECT_STREQ(TOrvelUtils::Get_Signature_From_Signatures_File(a).c_str(), ca.c_str());
  EXPECT_STREQ(TOrvelUtils::Get_Signature_From_Signatures_File(b).c_str(), cb.c_str());
  // The unit is not part of the key: the same path on another unit finds it.
  TStringNomFitx otra("E:/src/b.map");
  EXPECT_STREQ(TOrvelUtils::Get_Signature_From_Signatures_File(otra).c_str(), cb.c_str());

  // An unreadable file adds no line.
  TStringNomFitx falta("C:/src/none.map");
  EXPECT_FALSE(TOrvelUtils::Add_Item_Signatures_File(falta));
  EXPECT_EQ(Firmas().find("none.map"), std::string::npos);

  Put("copy/a.map", "alpha");
  Put("copy/b.map", "BETA");
  Put("copy/c.map", "gamma");
  TStringNomFitx carpeta_firmas("E:/sig");
  TStringNomFitx ca_copia("C:/copy/a.map");
  TStringNomFitx cb_copia("C:/copy/b.map");
  TStringErr_i e1;
  // The source serves only as the key: its recorded code is compared with that of the copy.
  EXPECT_TRUE(TOrvelUtils::Check_File_Signature(a, ca_copia, carpeta_firmas, e1));
  EXPECT_TRUE(e1.is_null());
  TStringErr_i e2;
  // A text already present is kept, and the new message is added after a CR LF.
  e2 = "before";
  EXPECT_FALSE(TOrvelUtils::Check_File_Signature(b, cb_copia, carpeta_firmas, e2));
  EXPECT_STREQ(e2.c_str(),
               "before\r\nChecking files... Error found, failure during the copy process of file C:/copy/b.map.");
  // A source without a line passes.
  TStringNomFitx c("C:/src/c.map");
  TStringNomFitx cc("C:/copy/c.map");
  TStringErr_i e3;
  // With no recorded code there is nothing to compare, so the check passes; C:/src/c.map does not
  // even exist.
  EXPECT_TRUE(TOrvelUtils::Check_File_Signature(c, cc, carpeta_firmas, e3));
}

TEST_F(SignaturesTest, LookupStopsAtALineWithoutTheSeparator) {
  // The third line has no "@@@" and ends the search, so the valid line for c behind it is not
  // reached.
  ASSERT_TRUE(sandbox::WriteFile(Path("e/sig/signatures_file.txt"),
                                 std::string(kBom) + "a@@@CODEA\r\nx@y@@@CODEXY\r\nbroken\r\nc@@@CODEC"));
  struct Caso {
    const char* ruta;
    const char* codigo;
  };
  const Caso casos[] = {
      {"C:/a", "CODEA"},
      {"C:/x@y", ""},  // a path holding '@' does not match
      {"C:/c", ""},    // behind the broken line
  };
  for (const Caso& k : casos) {
    TStringNomFitx f(k.ruta);
    EXPECT_STREQ(TOrvelUtils::Get_Signature_From_Signatures_File(f).c_str(), k.codigo) << k.ruta;
  }
  TOrvelUtils::signatures_file = TStringNomFitx("E:/sig/missing.txt");
  TStringNomFitx f("C:/a");
  // A missing signatures file gives the same empty text as a path without a line; the caller
  // cannot tell the two apart.
  EXPECT_STREQ(TOrvelUtils::Get_Signature_From_Signatures_File(f).c_str(), "");
}

TEST_F(SignaturesTest, FolderSignaturesAgainstACopyElsewhere) {
  Put("maps/x.map", "x-map");
  Put("maps/sub/y.map", "y-map");
  Put("maps/sub/notes.txt", "notes");
  // Leads back to the top of the tree, so the signing walk and the copy below both have to cope
  // with a cycle.
  ASSERT_EQ(0, ::symlink(C("maps").c_str(), C("maps/sub/loop").c_str()));
  TStringNomFitx src("C:/maps");
  // The extension filter keeps notes.txt out, while the walk still goes down into sub.
  ASSERT_TRUE(TOrvelUtils::Add_Item_Signatures_Folder(src, "map"));
  EXPECT_EQ(Firmas().find("notes.txt"), std::string::npos);
  EXPECT_NE(Firmas().find("maps/sub/y.map@@@"), std::string::npos);

  ASSERT_EQ(0, ::mkdir(Path("e/Device").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(Path("e/Device/Mapas").c_str(), 0755));
  TStringErr_i err;
  // The contents of maps land directly in Mapas, so sub/y.map has the same relative place on both
  // sides. The check relies on that to pair a source path with its copy.
  ASSERT_TRUE(TOrvelUtils::XCopy(src, TStringNomFitx("E:/Device/Mapas"), err, true, nullptr, nullptr, false))
      << err.c_str();
  TStringNomFitx dst("E:/Device/Mapas");
  TStringNomFitx carpeta_firmas("E:/sig");
  TStringErr_i e1;
  EXPECT_TRUE(TOrvelUtils::Check_Folder_Signature(src, dst, carpeta_firmas, e1, "map", 1)) << e1.c_str();
  ASSERT_TRUE(sandbox::WriteFile(Path("e/Device/Mapas/sub/y.map"), "damaged"));
  TStringErr_i e2;
  // One changed file deep in the tree fails the whole check, and the message names the copy, not
  // the source.
  EXPECT_FALSE(TOrvelUtils::Check_Folder_Signature(src, dst, carpeta_firmas, e2, "map", 1));
  EXPECT_NE(std::string(e2.c_str()).find("E:/Device/Mapas/sub/y.map"), std::string::npos) << e2.c_str();
  TStringNomFitx vacio;
  TStringErr_i e3;
  // An empty source folder is refused, not passed for having nothing to compare.
  EXPECT_FALSE(TOrvelUtils::Check_Folder_Signature(vacio, dst, carpeta_firmas, e3, nullptr, 1));
}

TEST_F(SignaturesTest, BackupFolderBase) {
  TOrvelUtils::Set_Backup_Folder_Base_File(TStringNomFitx("E:/backups/"));
  // The folder is kept as given, with its trailing slash.
  EXPECT_STREQ(TOrvelUtils::Get_Backup_Folder_Base_File().nom_total(), "E:/backups/");
  // This name is static too and is not covered by TearDown, so the test clears it.
  TOrvelUtils::Set_Backup_Folder_Base_File(TStringNomFitx());
}

}  // namespace
