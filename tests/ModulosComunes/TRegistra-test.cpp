// The log-file writer: the exact bytes of a log file, the levelled log reaching
// it, rotation at the size limit, date names, numbered fallback names, the common
// log designation and the communication-error lines.
#include "TRegistra.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "CommonGlobals.h"
#include "TFicheroVXR.h"
#include "TFuncEvent.h"
#include "TTemps.h"
#include "VLogG.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"
#include "platform/thread.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const char* const kHoraRe = R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d))";

std::string HoraLocal() {
  TTempsLocal t;
  t.Set_Ahora();
  DString s;
  t.A_str_aaaa_mm_dd_hora(s, true, ':');
  return s.c_str();
}

std::string FechaUTC() {
  TTempsUTC t;
  t.Set_Ahora();
  DString s;
  t.A_str_aaaa_mm_dd(s);
  return s.c_str();
}

// "  [pid:<pid>, thid:<tid>] " as this thread writes it.
std::string Ids() {
  return "  [pid:" + std::to_string(getpid()) + ", thid:" + std::to_string(plat::CurrentThreadId()) + "] ";
}

// Every test builds its own writers; the common log goes back to the program's
// writer and the threshold comes back as it was.
class TRegistraTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    old_level_ = GetLogLevel();
  }
  void TearDown() override {
    TRegistra::SimulaFalloRotacion(false);
    ResetCommonGlobals();
    SetLogLevel(old_level_);
    SandboxedTest::TearDown();
  }
  std::string Read(const std::string& rel) const { return sandbox::ReadFile(Path(rel)); }
  bool Exists(const std::string& rel) const { return sandbox::Exists(Path(rel)); }

 private:
  int old_level_ = 6;
};

TEST_F(TRegistraTest, FreshFileHoldsMarkBannerAndHeaderedLines) {
  TRegistra w(TStringNomFitx(Path("orvela.log").c_str()), false, true, false, false, false);
  w("before", true);
  EXPECT_FALSE(Exists("orvela.log")) << "a line before Init creates no file";

  const std::string antes = HoraLocal();
  w.Init();
  w("[E] [DISK] Copy: cannot copy a.txt", true);
  const std::string despues = HoraLocal();

  const std::string f = Read("orvela.log");
  ASSERT_EQ(f.substr(0, 5), kBom + "\r\n");
  std::smatch m;
  const std::string ids = Ids();
  const std::regex forma(std::string("^") + kHoraRe + std::regex_replace(ids, std::regex(R"([\[\]])"), R"(\$&)") +
                         R"(\*{64}\r\n)" + kHoraRe + " Start\r\r\n" + kHoraRe +
                         std::regex_replace(ids, std::regex(R"([\[\]])"), R"(\$&)") +
                         R"(\[E\] \[DISK\] Copy: cannot copy a\.txt$)");
  const std::string resto = f.substr(5);
  ASSERT_TRUE(std::regex_match(resto, m, forma)) << resto;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_LE(antes, m[i].str());
    EXPECT_GE(despues, m[i].str());
  }
  // Exactly: 64 asterisks, no terminator after the last text.
  EXPECT_EQ(f.back(), 't');
  EXPECT_EQ(f.find("before"), std::string::npos);
}

TEST_F(TRegistraTest, LevelledLogReachesTheCommonFile) {
  _RegistraComun.store(nullptr);
  TRegistra w(TStringNomFitx(Path("orvela.log").c_str()), true, true, false, false, false);
  ASSERT_EQ(_RegistraComun.load(), &w);

  LogCapture cap(8);
  RegistraComun("early", true);
  EXPECT_TRUE(cap.Contains("early")) << "observers see lines before Init";
  EXPECT_FALSE(Exists("orvela.log"));

  w.Init();
  EXPECT_FALSE(Exists("orvela.log")) << "no banner asked for, so no file yet";
  const std::string nombre(130, 'n');
  VLogG(nombre.c_str(), SVL_ERR, Log_Local, 0, DISK_TAG, "tail %d", 7);
  SetLogLevel(6);
  VLogG("hidden", SVL_DEBUG, Log_Local, 0, NO_TAG, "never");
  SetLogLevel(9);
  LogC("100%d done", Log_Local, 0);

  const std::string f = Read("orvela.log");
  const std::string ids = Ids();
  std::string esperado = kBom;
  const std::regex hora(kHoraRe);
  const std::string sin_horas = std::regex_replace(f, hora, "T");
  esperado += "\r\nT" + ids + "[E] [DISK] " + std::string(127, 'n') + "tail 7";
  esperado += "\r\nT" + ids + "[E] SetLogLevel: Invalid log level: 9 (ignored; current: 6 [I])";
  esperado += "\r\nT" + ids + "[I] LogC: 100%d done";
  EXPECT_EQ(sin_horas, esperado);
  EXPECT_EQ(w.LineasPerdidas(), 0);
}

TEST_F(TRegistraTest, FinalLineFeedAndHeaderlessLines) {
  TRegistra w(TStringNomFitx(Path("t.log").c_str()), true, true, false, false, true);
  w("abc\n", false);
  w("abc\r\n", false);
  w("x", false);
  w("", false);
  w << 'c';
  w << 42;
  const std::string f = std::regex_replace(Read("t.log"), std::regex(kHoraRe), "T");
  const std::string ids = Ids();
  EXPECT_EQ(f, kBom + "\r\nabc\r\nabc\r\r\nx\r\n\r\nT" + ids + "c\r\nT" + ids + "42");
}

struct CasoRotacion {
  int64_t relleno;  // bytes before the line, byte-order mark included
  bool rota;
};

class TRegistraRotacion : public TRegistraTest, public ::testing::WithParamInterface<CasoRotacion> {};

// A header-less line "x" adds 3 bytes (CR LF x).
TEST_P(TRegistraRotacion, MovesToOldPastTheDefaultLimit) {
  const CasoRotacion c = GetParam();
  const std::string relleno = kBom + std::string(static_cast<size_t>(c.relleno) - 3, 'a');
  ASSERT_TRUE(sandbox::WriteFile(Path("orvela.log"), relleno));
  ASSERT_TRUE(sandbox::WriteFile(Path("orvela.old"), "older"));
  TRegistra w(TStringNomFitx(Path("orvela.log").c_str()), true, true, false, false, true);
  w("x", false);
  if (c.rota) {
    EXPECT_EQ(Read("orvela.old"), relleno + "\r\nx");
    EXPECT_EQ(Read("orvela.log"), kBom + " ");
    w("next", false);
    EXPECT_EQ(Read("orvela.log"), kBom + " \r\nnext");
  } else {
    EXPECT_EQ(Read("orvela.old"), "older");
    EXPECT_EQ(static_cast<int64_t>(Read("orvela.log").size()), c.relleno + 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Limite, TRegistraRotacion,
                         ::testing::Values(CasoRotacion{10000000 - 2 - 3, true},  // ends 2 bytes short
                                           CasoRotacion{10000000 - 3 - 3, false}  // ends 3 bytes short
                                           ),
                         [](const ::testing::TestParamInfo<CasoRotacion>& i) {
                           return std::string(i.param.rota ? "TwoBytesShort" : "ThreeBytesShort");
                         });

struct CasoGrande {
  const char* nombre;
  int64_t tam;  // the log's size before the line, byte-order mark included
};

class TRegistraGrande : public TRegistraTest, public ::testing::WithParamInterface<CasoGrande> {};

// A log already far past the limit at sizes that 31 or 32 bits do not hold (a
// sparse file: nothing is written into it) moves aside at the next line.
TEST_P(TRegistraGrande, ALogPastThirtyTwoBitsMovesAsideAtTheNextLine) {
  const CasoGrande c = GetParam();
  const std::string file = Path("orvela.log");
  ASSERT_TRUE(sandbox::WriteFile(file, kBom));
  ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(c.tam)), 0);
  TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, true);
  w("x", false);
  struct stat st {};
  ASSERT_EQ(stat(Path("orvela.old").c_str(), &st), 0);
  EXPECT_EQ(static_cast<int64_t>(st.st_size), c.tam + 3);
  EXPECT_EQ(Read("orvela.log"), kBom + " ");
  EXPECT_EQ(w.LineasPerdidas(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limite, TRegistraGrande,
                         ::testing::Values(CasoGrande{"PastTwoGiB", (int64_t{1} << 31) + 1},
                                           CasoGrande{"JustUnderFourGiB", (int64_t{1} << 32) - 2},
                                           CasoGrande{"PastFourGiB", (int64_t{1} << 32) + 1}),
                         [](const ::testing::TestParamInfo<CasoGrande>& i) { return std::string(i.param.nombre); });

TEST_F(TRegistraTest, ASmallerLimitAndNoLimit) {
  TRegistra con(TStringNomFitx(Path("a.log").c_str()), true, true, false, false, false);
  con.InitWithLogSize(40);
  for (int i = 0; i < 10; ++i) con("0123456789", false);
  EXPECT_TRUE(Exists("a.old"));
  EXPECT_LE(Read("a.log").size(), 40u);

  TRegistra sin(TStringNomFitx(Path("b.log").c_str()), true, true, true, false, false);
  sin.InitWithLogSize(40);
  for (int i = 0; i < 10; ++i) sin("0123456789", false);
  EXPECT_FALSE(Exists("b.old"));
  EXPECT_EQ(Read("b.log").size(), 3u + 10u * 12u);
}

TEST_F(TRegistraTest, AFailedRotationNeverReachesTheCaller) {
  TRegistra w(TStringNomFitx(Path("r.log").c_str()), true, true, false, false, false);
  w.InitWithLogSize(20);
  TRegistra::SimulaFalloRotacion(true);
  EXPECT_NO_THROW(w("0123456789012345678901234", false));
  EXPECT_EQ(w.RotacionesFallidas(), 1);
  EXPECT_EQ(Read("r.old"), kBom + "\r\n0123456789012345678901234");
  EXPECT_FALSE(Exists("r.log"));

  // The next line starts a new file.
  TRegistra::SimulaFalloRotacion(false);
  w("again", false);
  EXPECT_EQ(Read("r.log"), kBom + "\r\nagain");
  EXPECT_EQ(w.RotacionesFallidas(), 1);
}

TEST_F(TRegistraTest, DateNamesTakeTheUtcDateAndNeverRotate) {
  TRegistra w(TStringNomFitx(Path("trace___DATE__.log").c_str()), true, true, false, false, false);
  EXPECT_TRUE(w.nombre_fecha);
  w.InitWithLogSize(10);
  const std::string antes = FechaUTC();
  w("first line", false);
  w("second line", false);
  const std::string despues = FechaUTC();
  EXPECT_EQ(w.nom_old.nom_total(), Path("trace___DATE__.old"));
  const std::string ambas = kBom + "\r\nfirst line\r\nsecond line";
  const std::string f = Read("trace_" + antes + ".log");
  if (antes == despues) {
    EXPECT_EQ(f, ambas);
  } else {
    // The UTC date changed between the lines: each line is in the file of the
    // date it was written under, and together they are all there.
    const std::string g = Read("trace_" + despues + ".log");
    const bool repartidas = (f == ambas && g.empty()) || (f.empty() && g == ambas) ||
                            (f == kBom + "\r\nfirst line" && g == kBom + "\r\nsecond line");
    EXPECT_TRUE(repartidas) << f << " | " << g;
  }
  EXPECT_FALSE(Exists("trace___DATE__.old"));
}

// Another program holding the file is played by a folder of that name: it can be
// neither opened nor created.
TEST_F(TRegistraTest, NumberedFallbackNamesWhenTheFileCannotBeOpened) {
  ASSERT_EQ(::mkdir(Path("orvela.log").c_str(), 0755), 0);
  TRegistra sin(TStringNomFitx(Path("orvela.log").c_str()), true, true, false, false, true);
  sin("lost", false);
  EXPECT_EQ(sin.LineasPerdidas(), 1);
  EXPECT_FALSE(Exists("orvela-01.log"));

  TRegistra con(TStringNomFitx(Path("orvela.log").c_str()), true, true, false, true, true);
  con("one", false);
  con("two", false);
  EXPECT_EQ(Read("orvela-01.log"), kBom + "\r\none\r\ntwo");
  EXPECT_FALSE(Exists("orvela-02.log"));
  EXPECT_EQ(con.LineasPerdidas(), 0);

  // With 01 and 02 taken, the last one is reused.
  ASSERT_TRUE(sandbox::WriteFile(Path("orvela-02.log"), kBom + "old"));
  con("three", false);
  EXPECT_EQ(Read("orvela-02.log"), kBom + "old\r\nthree");
  EXPECT_FALSE(Exists("orvela-03.log"));
}

TEST_F(TRegistraTest, TheCommonLogIsTheFirstWriterOrTheGpsOne) {
  _RegistraComun.store(nullptr);
  {
    TRegistra a(TStringNomFitx(Path("a.log").c_str()), true, true, false, false, false);
    TRegistra* b = new TRegistra(TStringNomFitx(Path("b.log").c_str()), true, true, false, false, false);
    EXPECT_EQ(_RegistraComun.load(), &a);
    {
      TRegistraGPS g;
      EXPECT_EQ(_RegistraComun.load(), &g);
      EXPECT_STREQ(g.nom.nom_total(), "orvela.log");
      EXPECT_FALSE(g.registrar_ok.load());
      delete b;
      EXPECT_EQ(_RegistraComun.load(), &g) << "destroying another writer leaves the common log";
    }
    EXPECT_EQ(_RegistraComun.load(), nullptr);
    RegistraComun("nowhere", true);  // no common log: nothing happens
  }
  EXPECT_EQ(_RegistraComun.load(), nullptr);
  EXPECT_STREQ(rnom, "orvela.log");
  EXPECT_STREQ(rnomNMEA, "orvela_nmea.txt");
  EXPECT_STREQ(RegistraNMEA.nom.nom_total(), "orvela_nmea.txt");
  EXPECT_FALSE(RegistraNMEA.registrar_ok.load());
}

TEST_F(TRegistraTest, CommunicationErrorLines) {
  TRegistraGPS g;
  g.nom = TStringNomFitx(Path("orvela.log").c_str());
  g.avoidAdditionalWriting = true;
  g.Init();
  for (int i = 0; i < 3; ++i) g.ErrorComm("timeout", "host");
  g.ErrorComm("", "ignored");
  g.ErrorComm(nullptr, "ignored");
  for (int i = 4; i <= 20; ++i) g.ErrorComm(("e" + std::to_string(i)).c_str(), "x");
  const std::string f = Read("orvela.log");
  int lineas = 0;
  for (size_t p = f.find("COMM Error: "); p != std::string::npos; p = f.find("COMM Error: ", p + 1)) ++lineas;
  EXPECT_EQ(lineas, 17);  // calls 1 and 4..19
  EXPECT_NE(f.find("COMM Error: timeout host"), std::string::npos);
  EXPECT_NE(f.find("COMM Error: e19 x"), std::string::npos);
  EXPECT_EQ(f.find("COMM Error: e20 x"), std::string::npos);
  EXPECT_EQ(g.nerror_com, 20);
}

// Closing a changed file may call back into the program, which may log: such a
// line comes back on the same thread while the writer holds its file.
TEST_F(TRegistraTest, ALineFromInsideTheWriteIsDropped) {
  ASSERT_EQ(::mkdir(Path("orvela.log").c_str(), 0755), 0);
  _RegistraComun.store(nullptr);
  TRegistra w(TStringNomFitx(Path("orvela.log").c_str()), true, true, false, true, true);
  ASSERT_EQ(_RegistraComun.load(), &w);
  LogCapture cap(8);
  TFuncEvent old = TFicheroVXR::OnCloseModifiedFile;
  TFicheroVXR::OnCloseModifiedFile = TFuncEvent(+[](TParamsFuncEvent&) { RegistraComun("nested", true); });
  RegistraComun("outer", false);
  TFicheroVXR::OnCloseModifiedFile = old;
  EXPECT_EQ(Read("orvela-01.log"), kBom + "\r\nouter");
  EXPECT_EQ(w.LineasPerdidas(), 1);
  EXPECT_TRUE(cap.Contains("nested")) << "observers still see the nested line";
}

// What another hand does to the log between two lines of ours.
struct CasoCambio {
  const char* nombre;
  void (*cambia)(const std::string& dir);  // dir holds the log "l/orvela.log"
  const char* apartado;                    // where the first line ends up ("" nowhere)
};

class TRegistraCambio : public TRegistraTest, public ::testing::WithParamInterface<CasoCambio> {};

// The file is kept open between lines, yet each line goes to the file its name
// names when it is written.
TEST_P(TRegistraCambio, TheNextLineGoesToTheFileNowAtTheName) {
  const CasoCambio c = GetParam();
  ASSERT_EQ(::mkdir(Path("l").c_str(), 0755), 0);
  TRegistra w(TStringNomFitx(Path("l/orvela.log").c_str()), true, true, false, false, true);
  w("one", false);
  ASSERT_EQ(Read("l/orvela.log"), kBom + "\r\none");
  c.cambia(Path("l"));
  w("two", false);
  EXPECT_EQ(Read("l/orvela.log"), kBom + "\r\ntwo");
  if (*c.apartado != '\0') {
    EXPECT_EQ(Read(c.apartado), kBom + "\r\none");
  }
  EXPECT_EQ(w.LineasPerdidas(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cambios, TRegistraCambio,
    ::testing::Values(CasoCambio{"Deleted",
                                 [](const std::string& d) { ASSERT_EQ(::unlink((d + "/orvela.log").c_str()), 0); }, ""},
                      CasoCambio{"MovedAside",
                                 [](const std::string& d) {
                                   ASSERT_EQ(::rename((d + "/orvela.log").c_str(), (d + "/orvela.old").c_str()), 0);
                                 },
                                 "l/orvela.old"},
                      CasoCambio{"ReplacedByAnEmptyFile",
                                 [](const std::string& d) {
                                   ASSERT_TRUE(sandbox::WriteFile(d + "/new", ""));
                                   ASSERT_EQ(::rename((d + "/orvela.log").c_str(), (d + "/kept").c_str()), 0);
                                   ASSERT_EQ(::rename((d + "/new").c_str(), (d + "/orvela.log").c_str()), 0);
                                 },
                                 "l/kept"},
                      CasoCambio{"FolderMadeAgain",
                                 [](const std::string& d) {
                                   ASSERT_TRUE(sandbox::RemoveTree(d));
                                   ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
                                 },
                                 ""}),
    [](const ::testing::TestParamInfo<CasoCambio>& i) { return std::string(i.param.nombre); });

TEST_F(TRegistraTest, AVanishedFolderLosesTheLineUntilItIsBack) {
  ASSERT_EQ(::mkdir(Path("l").c_str(), 0755), 0);
  TRegistra w(TStringNomFitx(Path("l/orvela.log").c_str()), true, true, false, false, true);
  w("one", false);
  ASSERT_TRUE(sandbox::RemoveTree(Path("l")));
  w("two", false);
  EXPECT_EQ(w.LineasPerdidas(), 1);
  EXPECT_FALSE(Exists("l"));
  ASSERT_EQ(::mkdir(Path("l").c_str(), 0755), 0);
  w("three", false);
  EXPECT_EQ(Read("l/orvela.log"), kBom + "\r\nthree");
}

// The read-only mark is the owner's write bit (root passes every permission).
TEST_F(TRegistraTest, ALogMarkedReadOnlyBetweenLinesTakesNoLine) {
  TRegistra w(TStringNomFitx(Path("orvela.log").c_str()), true, true, false, false, true);
  w("one", false);
  ASSERT_EQ(::chmod(Path("orvela.log").c_str(), 0444), 0);
  w("two", false);
  EXPECT_EQ(w.LineasPerdidas(), 1);
  EXPECT_EQ(Read("orvela.log"), kBom + "\r\none");
  ASSERT_EQ(::chmod(Path("orvela.log").c_str(), 0644), 0);
  w("three", false);
  EXPECT_EQ(Read("orvela.log"), kBom + "\r\none\r\nthree");
}

// A reader that keeps writers out gets in while the writer is between lines; a
// line written meanwhile is refused.
TEST_F(TRegistraTest, AReaderThatKeepsWritersOutGetsInBetweenLines) {
  TRegistra w(TStringNomFitx(Path("orvela.log").c_str()), true, true, false, false, true);
  w("one", false);
  HANDLE lector =
      plat::FileOpen(Path("orvela.log").c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
  ASSERT_NE(lector, nullptr) << plat::GetLastError();
  w("two", false);
  EXPECT_EQ(w.LineasPerdidas(), 1);
  plat::FileClose(lector);
  w("three", false);
  EXPECT_EQ(Read("orvela.log"), kBom + "\r\none\r\nthree");
}

// The descriptors of this process that name path.
int DescriptoresDe(const std::string& path) {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char enlace[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t r = ::readlink(proc.c_str(), enlace, sizeof enlace - 1);
    if (r > 0 && std::string(enlace, static_cast<size_t>(r)) == path) ++n;
  }
  return n;
}

// The file kept open between lines reaches no program started meanwhile, and goes
// when its writer does or is told to let it go.
TEST_F(TRegistraTest, TheOpenLogStaysInThisProcessAndGoesWithItsWriter) {
  const std::string log = Path("orvela.log");
  {
    TRegistra w(TStringNomFitx(log.c_str()), true, true, false, false, true);
    w("one", false);
    EXPECT_EQ(DescriptoresDe(log), 1);
    std::string visto;
    FILE* p = ::popen("ls -l /proc/self/fd/", "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) visto += buf;
    ::pclose(p);
    EXPECT_NE(visto.find("/proc/"), std::string::npos) << visto;
    EXPECT_EQ(visto.find(log), std::string::npos) << visto;
    w.CierraArchivo();
    EXPECT_EQ(DescriptoresDe(log), 0);
    w("two", false);
    EXPECT_EQ(DescriptoresDe(log), 1);
  }
  EXPECT_EQ(DescriptoresDe(log), 0);
  EXPECT_EQ(Read("orvela.log"), kBom + "\r\none\r\ntwo");
}

}  // namespace
