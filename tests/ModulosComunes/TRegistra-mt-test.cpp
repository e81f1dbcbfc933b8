// The log writer, the warning channel and the timers used from several threads:
// the GUI-thread marks, whole lines under concurrency (rotation included), and
// worker-thread timers and busy cursors.
#include "TRegistra.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CommonGlobals.h"
#include "TRegTimingFunction.h"
#include "TThreadVXR.h"
#include "VLogG.h"
#include "Warning_Orvela.h"
#include "common/Sandbox.h"
#include "platform/cursor.h"
#include "platform/thread.h"

namespace {

// The three bytes of the UTF-8 byte order mark, which the tests look for at the start of each log
// file.
const std::string kBom = "\xEF\xBB\xBF";

class LogThreadsTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    old_level_ = GetLogLevel();
  }
  void TearDown() override {
    // _RegistraComun may still point at a TRegistra that was local to the test body and is gone by
    // now, so the globals are reset before anything else.
    ResetCommonGlobals();
    SetLogLevel(old_level_);
    SandboxedTest::TearDown();
  }
  int old_level_ = 6;
};

// Runs one function on its own thread and keeps the thread id, which the test needs to build the
// line it looks for in the log.
class Trabajador : public TThreadVXR {
 public:
  explicit Trabajador(std::function<void()> f) : TThreadVXR("LogWorker"), f_(std::move(f)) {}
  // Waits here and not in the base, because Run uses tid and f_, and both are destroyed before the
  // base destructor starts.
  ~Trabajador() override { WaitForExit(); }
  int Run() override {
    tid.store(plat::CurrentThreadId());
    f_();
    return 0;
  }
  std::atomic<DWORD> tid{0};

 private:
  std::function<void()> f_;
};

TEST_F(LogThreadsTest, WarningLinesMarkTheGuiThreadAndWorkers) {
  TRegistra w(TStringNomFitx(Path("orvela.log").c_str()), true, true, false, false, true);
  // Warnings reach the log through this shared pointer, so it is set before the first one is sent.
  _RegistraComun.store(&w);
  // Warning lines have level 7 and would be filtered out at 6.
  SetLogLevel(8);
  Warning_Orvela(83001, "from gui", 2);
  Trabajador t([] { Warning_Orvela(83001, "from worker", 2); });
  ASSERT_TRUE(t.Start());
  // The file may be read only after the worker has finished, or its line could still be missing.
  ASSERT_TRUE(t.WaitForExit(10000));
  const std::string f = sandbox::ReadFile(Path("orvela.log"));
  const std::string pid = std::to_string(getpid());
  EXPECT_NE(f.find("  [pid:" + pid + ", thid:" + std::to_string(plat::CurrentThreadId()) +
                   "] [D] Warning_Orvela: (MT) from gui"),
            std::string::npos)
      << f;
  EXPECT_NE(
      f.find("  [pid:" + pid + ", thid:" + std::to_string(t.tid.load()) + "] [D] Warning_Orvela: (not MT) from worker"),
      std::string::npos)
      << f;
}

// Splits a log file into its lines (each starts with CR LF).
std::vector<std::string> Lineas(const std::string& f) {
  std::vector<std::string> v;
  // Starting at the first CR LF skips the byte order mark. With the mark, CR LF, a, CR LF, b, the
  // first pass takes a; the second finds no further CR LF and takes b up to the end of the file.
  size_t p = f.find("\r\n");
  while (p != std::string::npos) {
    const size_t q = f.find("\r\n", p + 2);
    v.push_back(f.substr(p + 2, q == std::string::npos ? std::string::npos : q - p - 2));
    p = q;
  }
  return v;
}

constexpr int kHilos = 4;
constexpr int kPorHilo = 200;
// FormaLinea requires exactly these 40 dots at the end, so a line that was cut short or mixed with
// another does not match.
const std::string kRelleno(40, '.');

void Escribe(TRegistra& w, int hilo) {
  for (int i = 0; i < kPorHilo; ++i) {
    // The thread's number and the line's index make each of the 800 lines distinct, so a missing
    // one can be named.
    w(("w" + std::to_string(hilo) + " line " + std::to_string(i) + " " + kRelleno).c_str(), true);
  }
}

const std::regex& FormaLinea() {
  // A local static, so the pattern is compiled once, on first use. Its two groups give the
  // thread's number and the line's index.
  static const std::regex r(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \[pid:\d+, thid:\d+\] w(\d) line (\d+) \.{40}$)");
  return r;
}

TEST_F(LogThreadsTest, LinesFromManyThreadsStayWhole) {
  TRegistra w(TStringNomFitx(Path("m.log").c_str()), true, true, true, false, true);
  std::vector<std::thread> hilos;
  // std::thread copies its arguments, so std::ref is needed for all threads to share the one
  // writer.
  for (int h = 0; h < kHilos; ++h) hilos.emplace_back(Escribe, std::ref(w), h);
  for (auto& t : hilos) t.join();

  const std::string f = sandbox::ReadFile(Path("m.log"));
  ASSERT_EQ(f.substr(0, 3), kBom);
  std::map<int, std::vector<bool>> vistos;
  // One flag for each expected line. With exactly 4 * 200 = 800 lines in the file, all flags set
  // means that none was lost and none was written twice.
  for (int h = 0; h < kHilos; ++h) vistos[h].assign(kPorHilo, false);
  const auto lineas = Lineas(f);
  ASSERT_EQ(lineas.size(), static_cast<size_t>(kHilos * kPorHilo));
  for (const auto& l : lineas) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, FormaLinea())) << l;
    vistos[std::stoi(m[1].str())][static_cast<size_t>(std::stoi(m[2].str()))] = true;
  }
  for (int h = 0; h < kHilos; ++h) {
    for (int i = 0; i < kPorHilo; ++i) EXPECT_TRUE(vistos[h][static_cast<size_t>(i)]) << h << "/" << i;
  }
  EXPECT_EQ(w.LineasPerdidas(), 0);
}

TEST_F(LogThreadsTest, RotationUnderConcurrencyKeepsLinesWhole) {
  TRegistra w(TStringNomFitx(Path("r.log").c_str()), true, true, false, false, false);
  // The 800 lines come to more than 70,000 bytes, so this small limit makes the log rotate many
  // times and only the last lines survive. That is why their form is checked and not their number.
  w.InitWithLogSize(5000);
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h) hilos.emplace_back(Escribe, std::ref(w), h);
  for (auto& t : hilos) t.join();

  for (const char* nombre : {"r.log", "r.old"}) {
    const std::string f = sandbox::ReadFile(Path(nombre));
    ASSERT_EQ(f.substr(0, 3), kBom) << nombre;
    // A file moves once a line has taken it past the limit.
    EXPECT_LE(f.size(), std::string(nombre) == "r.log" ? 4997u : 5000u + 128u) << nombre;
    for (const auto& l : Lineas(f)) EXPECT_TRUE(std::regex_match(l, FormaLinea())) << nombre << ": " << l;
  }
  EXPECT_EQ(w.RotacionesFallidas(), 0);
}

// Each thread writes through a writer of its own, as another process would, lines
// of 100 to 1,900 bytes, about 490,000 in all, into one log with a limit of 300,000:
// the log moves aside once, when it has passed the limit, by no more than the line
// each thread had on its way then (near the limit a writer asks the open file for
// the whole size after its line), and the two files together hold every line once.
TEST_F(LogThreadsTest, WritersOfTheirOwnInThreadsMoveALargeLogAsideOnce) {
  constexpr int kLineas = 120;
  constexpr int32_t kLimite = 300000;
  // The longest line: CR LF, a prefix of up to 7 characters such as w3-119-, and 1900 filler
  // bytes.
  constexpr size_t kLineaMax = 2 + 7 + 1900;
  auto texto = [](int hilo, int i) {
    // The remainder runs from 0 to 12, so lengths go from 100 to 1900 in steps of 150. Thread 0
    // with i = 1 has 37 % 13 = 11 and gets 100 + 11 * 150 = 1750.
    const int largo = 100 + ((i * 37 + hilo * 11) % 13) * 150;
    return "w" + std::to_string(hilo) + "-" + std::to_string(i) + "-" + std::string(static_cast<size_t>(largo), 'w');
  };
  const std::string file = Path("g.log");
  std::atomic<int> perdidas{0};
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h) {
    hilos.emplace_back([&, h] {
      TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, false);
      w.InitWithLogSize(kLimite);
      // With false the line carries no date or ids, so what Lineas returns can be compared
      // directly with texto's result.
      for (int i = 0; i < kLineas; ++i) w(texto(h, i).c_str(), false);
      // Added up inside the thread because the counters go away with its writer.
      perdidas.fetch_add(w.LineasPerdidas() + w.RotacionesFallidas());
    });
  }
  for (auto& t : hilos) t.join();
  EXPECT_EQ(perdidas.load(), 0);

  const std::string movido = sandbox::ReadFile(Path("g.old"));
  const std::string fresco = sandbox::ReadFile(file);
  std::map<std::string, int> vistas;
  for (const std::string* f : {&movido, &fresco}) {
    ASSERT_EQ(f->substr(0, 3), kBom);
    for (const auto& l : Lineas(*f)) ++vistas[l];
  }
  // This check has to come before the loop below, since vistas[...] inserts an entry for a missing
  // key and would change the size.
  EXPECT_EQ(vistas.size(), static_cast<size_t>(kHilos * kLineas));
  for (int h = 0; h < kHilos; ++h) {
    for (int i = 0; i < kLineas; ++i) EXPECT_EQ(vistas[texto(h, i)], 1) << h << "/" << i;
  }
  const size_t limite = kLimite - 3;
  EXPECT_GT(movido.size(), limite);
  // One line under way for each thread allows at most 4 * 1909 = 7636 bytes past the limit.
  EXPECT_LE(movido.size(), limite + kHilos * kLineaMax);
  EXPECT_LE(fresco.size(), limite);
}

std::atomic<int> g_entregados{0};

TEST_F(LogThreadsTest, TheClientGetsEveryWarningFromEveryThread) {
  TCallbackWarningsOrvela& canal = CallbackWarningsOrvela;
  g_entregados.store(0);
  canal.SetClient([](void*, int, const char*, int) { g_entregados.fetch_add(1); }, nullptr);
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h) {
    hilos.emplace_back([h] {
      for (int i = 0; i < 100; ++i) Warning_Orvela(1000 + h, "w", 2);
      // The 0x08 flag puts these under the repeat filter. At least one from each thread must get
      // through, which with the 400 unflagged ones gives a minimum of 404; the maximum is all 800.
      for (int i = 0; i < 100; ++i) Warning_Orvela(2000 + h, "r", 2 | 0x08);
    });
  }
  for (auto& t : hilos) t.join();
  canal.SetClient(nullptr, nullptr);
  // Back to -1, so that a later warning is not taken for a repeat of one sent here.
  canal.last_warning = -1;
  // The repeat filter may drop some of the flagged ones, never the others.
  EXPECT_GE(g_entregados.load(), kHilos * 100 + kHilos);
  EXPECT_LE(g_entregados.load(), kHilos * 200);
}

double g_ms = 0.0;
double Reloj() { return g_ms; }

TEST_F(LogThreadsTest, WorkerTimersAndBusyCursors) {
  TRegistra w(TStringNomFitx(Path("t.log").c_str()), true, true, false, false, true);
  _RegistraComun.store(&w);
  SetLogLevel(6);
  TRegTimingFunction::SetTickSource(&Reloj);
  plat::gui::ModelResetCursor();
  TRelojTierra::CancelPrevs();
  const int32_t indent_antes = TRegTimingFunction::indent.load();
  {
    TRelojTierra gui(true);  // the GUI thread's busy cursor is on while the worker runs
    std::thread([&] {
      TRegTimingFunction t("worker call", 100, false, false, true);
      EXPECT_FALSE(t.threadP);
      // A worker's timer leaves the shared indent alone; the 1 comes from the timer inside the GUI
      // thread's busy cursor.
      EXPECT_EQ(TRegTimingFunction::indent.load(), indent_antes + 1);
      {
        TRelojTierra r(true);
        // The count stays at the one call made for gui, so the worker's object has not touched the
        // cursor.
        EXPECT_EQ(plat::gui::ModelSetCursorCount(), 1);
      }
      EXPECT_TRUE(TRelojTierra::isOn()) << "a worker's busy cursor leaves the GUI one alone";
      // A plain double is enough, because the main thread is blocked in join and reads the clock
      // again only after the worker has ended.
      g_ms += 250.0;
    }).join();
    EXPECT_EQ(TRegTimingFunction::indent.load(), indent_antes + 1);
  }
  EXPECT_FALSE(TRelojTierra::isOn());
  EXPECT_EQ(TRegTimingFunction::indent.load(), indent_antes);
  TRegTimingFunction::SetTickSource(nullptr);

  const std::string f = sandbox::ReadFile(Path("t.log"));
  // A worker's line has th-> where a GUI timer's line has its indentation; 250 ms is past the
  // limit of 100.
  EXPECT_NE(f.find("] [I] LogC: th->  0.250 segs: worker call"), std::string::npos) << f;
}

}  // namespace
