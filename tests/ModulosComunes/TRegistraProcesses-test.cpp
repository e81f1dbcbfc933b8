// Two processes writing one log: every line arrives whole, none is lost, and a
// rotation by one of them while the other writes moves the file aside once; a
// child after fork writes with its own ids, and another process's open that
// keeps writers out gets in between lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TRegistra.h"
#include "TStringNomFitx.h"
#include "common/ChildProcess.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"
#include "platform/thread.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";

class TRegistraProcesses : public SandboxedTest {};

std::string Texto(const std::string& who, int i) {
  return who + "-" + std::to_string(i) + "-" + std::string(20, who[0]);
}

// Writes 300 lines through its own writer once told "go".
int Escritor(ChildChannel* ch, const std::string& file, const std::string& who, int32_t limite) {
  TRegistra w(TStringNomFitx(file.c_str()), true, true, limite <= 0, false, false);
  if (limite > 0) {
    w.InitWithLogSize(limite);
  } else {
    w.Init();
  }
  if (ch != nullptr) ch->Receive();
  for (int i = 0; i < 300; ++i) w(Texto(who, i).c_str(), false);
  return w.LineasPerdidas() == 0 && w.RotacionesFallidas() == 0 ? 0 : 1;
}

// The lines of a log file: each starts with CR LF; the file starts with the mark.
void Lineas(const std::string& text, std::map<std::string, std::set<int>>* seen, int* count,
            const std::function<std::string(const std::string&, int)>& texto = Texto) {
  ASSERT_EQ(text.compare(0, 3, kBom), 0);
  size_t pos = 3;
  if (text.compare(pos, 1, " ") == 0) ++pos;  // a file begun by a rotation
  while (pos < text.size()) {
    ASSERT_EQ(text.compare(pos, 2, "\r\n"), 0) << "at " << pos;
    size_t end = text.find("\r\n", pos + 2);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos + 2, end - pos - 2);
    const size_t a = line.find('-');
    const size_t b = line.find('-', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    const std::string who = line.substr(0, a);
    const int i = std::stoi(line.substr(a + 1, b - a - 1));
    EXPECT_EQ(line, texto(who, i));
    (*seen)[who].insert(i);
    ++*count;
    pos = end;
  }
}

TEST_F(TRegistraProcesses, TwoProcessesLoseNoLine) {
  const std::string file = Path("orvela.log");
  ChildProcess child([&](ChildChannel& ch) { return Escritor(&ch, file, "child", 0); });
  child.Send("go");
  EXPECT_EQ(Escritor(nullptr, file, "parent", 0), 0);
  EXPECT_EQ(child.Wait(), 0);
  std::map<std::string, std::set<int>> seen;
  int count = 0;
  Lineas(sandbox::ReadFile(file), &seen, &count);
  EXPECT_EQ(count, 600);
  EXPECT_EQ(seen["child"].size(), 300u);
  EXPECT_EQ(seen["parent"].size(), 300u);
}

// 600 lines of about 32 bytes make about 19,000 bytes; with a limit of 11,000 the log is
// moved aside once, and the rest stays below the limit: both files together hold
// every line. A second move of the same content would have thrown the first away.
TEST_F(TRegistraProcesses, ARotationWhileAnotherProcessWritesKeepsEveryLine) {
  const std::string file = Path("orvela.log");
  ChildProcess child([&](ChildChannel& ch) { return Escritor(&ch, file, "child", 11000); });
  child.Send("go");
  EXPECT_EQ(Escritor(nullptr, file, "parent", 11000), 0);
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_TRUE(sandbox::Exists(Path("orvela.old")));
  std::map<std::string, std::set<int>> seen;
  int count = 0;
  Lineas(sandbox::ReadFile(Path("orvela.old")), &seen, &count);
  Lineas(sandbox::ReadFile(file), &seen, &count);
  EXPECT_EQ(count, 600);
  EXPECT_EQ(seen["child"].size(), 300u);
  EXPECT_EQ(seen["parent"].size(), 300u);
}

// Another process moves the log aside while this writer keeps it open between
// two lines: this writer's very next line goes to the fresh file at the name,
// and the moved file keeps what it held.
TEST_F(TRegistraProcesses, TheLineAfterAnotherProcessMovedTheLogAsideGoesToTheFreshFile) {
  constexpr int32_t kLimite = 200;
  const std::string file = Path("orvela.log");
  const std::string largo(kLimite, 'b');
  ChildProcess child([&](ChildChannel& ch) {
    ch.Receive();
    TRegistra otro(TStringNomFitx(file.c_str()), true, true, false, false, false);
    otro.InitWithLogSize(kLimite);
    otro(largo.c_str(), false);
    ch.Send("written");
    return otro.LineasPerdidas() == 0 && otro.RotacionesFallidas() == 0 ? 0 : 1;
  });
  TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, false);
  w.InitWithLogSize(kLimite);
  w("one", false);
  child.Send("go");
  ASSERT_EQ(child.Receive(), "written");
  EXPECT_EQ(child.Wait(), 0);
  const std::string movido = kBom + "\r\none\r\n" + largo;
  ASSERT_EQ(sandbox::ReadFile(Path("orvela.old")), movido);
  ASSERT_EQ(sandbox::ReadFile(file), kBom + " ");
  w("two", false);
  EXPECT_EQ(sandbox::ReadFile(file), kBom + " \r\ntwo");
  EXPECT_EQ(sandbox::ReadFile(Path("orvela.old")), movido);
  EXPECT_EQ(w.LineasPerdidas(), 0);
}

struct CasoCrecido {
  const char* nombre;
  int64_t corto;  // bytes short of the limit at which this writer's line "x" ends
  bool rota;
};

class TRegistraCrecido : public TRegistraProcesses, public ::testing::WithParamInterface<CasoCrecido> {};

// Another process makes the log grow between two lines of a writer that keeps
// the file open; that writer's next line still judges the whole size, and the
// log moves aside exactly when the line takes it past the limit.
TEST_P(TRegistraCrecido, ALogGrownByAnotherProcessMovesAsideAtItsSize) {
  const CasoCrecido c = GetParam();
  constexpr int64_t kLimite = 200000;
  const std::string file = Path("orvela.log");
  ChildProcess child([&](ChildChannel& ch) {
    const std::string relleno(static_cast<size_t>(std::stoll(ch.Receive())), 'a');
    const bool ok =
        plat::FileAppendAtomic(file.c_str(), nullptr, 0, relleno.data(), static_cast<DWORD>(relleno.size()));
    ch.Send(ok ? "done" : "fail");
    return ok ? 0 : 1;
  });
  TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, false);
  w.InitWithLogSize(static_cast<int32_t>(kLimite));
  w("one", false);
  const std::string antes = kBom + "\r\none";
  ASSERT_EQ(sandbox::ReadFile(file), antes);
  // The header-less line "x" adds 3 bytes.
  const int64_t relleno = kLimite - c.corto - 3 - static_cast<int64_t>(antes.size());
  child.Send(std::to_string(relleno));
  ASSERT_EQ(child.Receive(), "done");
  EXPECT_EQ(child.Wait(), 0);
  w("x", false);
  const std::string todo = antes + std::string(static_cast<size_t>(relleno), 'a') + "\r\nx";
  if (c.rota) {
    EXPECT_EQ(sandbox::ReadFile(Path("orvela.old")), todo);
    EXPECT_EQ(sandbox::ReadFile(file), kBom + " ");
    w("next", false);
    EXPECT_EQ(sandbox::ReadFile(file), kBom + " \r\nnext");
  } else {
    EXPECT_FALSE(sandbox::Exists(Path("orvela.old")));
    EXPECT_EQ(sandbox::ReadFile(file), todo);
  }
  EXPECT_EQ(w.LineasPerdidas(), 0);
  EXPECT_EQ(w.RotacionesFallidas(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limite, TRegistraCrecido,
                         ::testing::Values(CasoCrecido{"TwoBytesShort", 2, true},
                                           CasoCrecido{"ThreeBytesShort", 3, false}),
                         [](const ::testing::TestParamInfo<CasoCrecido>& i) { return std::string(i.param.nombre); });

// Lines of 100 to 1,900 bytes, varied by writer and line.
std::string TextoLargo(const std::string& who, int i) {
  const int largo = 100 + ((i * 37 + who[1] * 11) % 13) * 150;
  return who + "-" + std::to_string(i) + "-" + std::string(static_cast<size_t>(largo), who[0]);
}

// Says "ready", then writes its lines through its own writer once told "go".
int EscritorLargo(ChildChannel& ch, const std::string& file, const std::string& who, int32_t limite, int lineas) {
  TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, false);
  w.InitWithLogSize(limite);
  ch.Send("ready");
  ch.Receive();
  for (int i = 0; i < lineas; ++i) w(TextoLargo(who, i).c_str(), false);
  return w.LineasPerdidas() == 0 && w.RotacionesFallidas() == 0 ? 0 : 1;
}

// Four processes write about 490,000 bytes into one log with a limit of 300,000,
// far above what their lines in flight add: the log moves aside once, when it has
// passed the limit, by no more than the line each writer had on its way then (near
// the limit a writer asks the open file for the whole size after its line), and the
// two files together hold every line once (a second move would have thrown the
// first away).
TEST_F(TRegistraProcesses, SeveralProcessesPastALargeLimitMoveTheLogAsideOnceAtItsSize) {
  constexpr int kEscritores = 4;
  constexpr int kLineas = 120;
  constexpr int32_t kLimite = 300000;
  constexpr int64_t kLineaMax = 2 + 7 + 1900;
  const std::string file = Path("orvela.log");
  std::vector<std::unique_ptr<ChildProcess>> hijos;
  for (int k = 0; k < kEscritores; ++k) {
    const std::string who = "w" + std::to_string(k);
    hijos.push_back(std::make_unique<ChildProcess>(
        [&file, who](ChildChannel& ch) { return EscritorLargo(ch, file, who, kLimite, kLineas); }));
  }
  for (auto& h : hijos) ASSERT_EQ(h->Receive(), "ready");
  for (auto& h : hijos) h->Send("go");
  for (auto& h : hijos) EXPECT_EQ(h->Wait(), 0);
  const std::string movido = sandbox::ReadFile(Path("orvela.old"));
  const std::string fresco = sandbox::ReadFile(file);
  std::map<std::string, std::set<int>> seen;
  int count = 0;
  Lineas(movido, &seen, &count, TextoLargo);
  Lineas(fresco, &seen, &count, TextoLargo);
  EXPECT_EQ(count, kEscritores * kLineas);
  for (int k = 0; k < kEscritores; ++k) EXPECT_EQ(seen["w" + std::to_string(k)].size(), static_cast<size_t>(kLineas));
  const int64_t limite = kLimite - 3;
  EXPECT_GT(static_cast<int64_t>(movido.size()), limite);
  EXPECT_LE(static_cast<int64_t>(movido.size()), limite + kEscritores * kLineaMax);
  EXPECT_LE(static_cast<int64_t>(fresco.size()), limite);
}

// The file system takes a line only in part (a full disk; here the process's
// file-size limit): the line counts as lost, and the next line judges the file as
// it is, the part written included, so the log moves aside at its size.
TEST_F(TRegistraProcesses, AfterALineWrittenInPartTheLogMovesAsideAtItsSize) {
  constexpr int32_t kLimite = 200000;
  constexpr size_t kParte = 5;
  const std::string file = Path("orvela.log");
  // The part and the line "x" (3 bytes) after it take the file one byte past the limit.
  const std::string relleno = kBom + std::string(static_cast<size_t>(kLimite) - 3 + 1 - kParte - 3 - 3, 'a');
  ASSERT_TRUE(sandbox::WriteFile(file, relleno));
  ChildProcess child([&](ChildChannel& ch) {
    TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, false);
    w.InitWithLogSize(kLimite);
    signal(SIGXFSZ, SIG_IGN);
    rlimit antes{};
    if (getrlimit(RLIMIT_FSIZE, &antes) != 0) return 2;
    rlimit corto = antes;
    corto.rlim_cur = static_cast<rlim_t>(relleno.size() + kParte);
    if (setrlimit(RLIMIT_FSIZE, &corto) != 0) return 2;
    w("lost line", false);
    const int perdidas = w.LineasPerdidas();
    if (setrlimit(RLIMIT_FSIZE, &antes) != 0) return 2;
    w("x", false);
    ch.Send(std::to_string(perdidas) + " " + std::to_string(w.LineasPerdidas()) + " " +
            std::to_string(w.RotacionesFallidas()));
    return 0;
  });
  EXPECT_EQ(child.Receive(), "1 1 0");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(sandbox::ReadFile(Path("orvela.old")), relleno + std::string("\r\nlost line", kParte) + "\r\nx");
  EXPECT_EQ(sandbox::ReadFile(file), kBom + " ");
}

enum class Entretanto { Crece, SeMueve };

struct CasoEspera {
  const char* nombre;
  Entretanto entretanto;  // what this process does to the log while the line waits
};

class TRegistraEspera : public TRegistraProcesses, public ::testing::WithParamInterface<CasoEspera> {};

// A writer of another process finds the log empty and waits for the first bytes,
// which this process is writing: what this process does to the log meanwhile, after
// that writer's look at the name and before its write, is what its line meets.
// Grown past the limit: the line counts all of it and the log moves aside at its
// size. Moved aside: the line goes whole into the moved file, the next into the
// fresh one.
TEST_P(TRegistraEspera, ALineWaitingForTheFirstBytesMeetsTheLogAsItIsThen) {
  const CasoEspera c = GetParam();
  constexpr int32_t kLimite = 200000;
  const std::string file = Path("orvela.log");
  const std::string old = Path("orvela.old");
  ASSERT_TRUE(sandbox::WriteFile(file, ""));
  ChildProcess child([&](ChildChannel& ch) {
    TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, false);
    w.InitWithLogSize(kLimite);
    ch.Receive();
    w("x", false);
    ch.Send("x " + std::to_string(w.LineasPerdidas() + w.RotacionesFallidas()));
    ch.Receive();
    w("y", false);
    ch.Send("y " + std::to_string(w.LineasPerdidas() + w.RotacionesFallidas()));
    return 0;
  });
  const int fd = open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(plat::ShareLockStep(fd, plat::ShareStep::FirstBytes));
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  child.Send("go");
  // The kernel lists a lock request that waits: the line is held at the lock.
  bool waiting = false;
  while (!waiting && sandbox::ReadFile(file).empty()) {
    const std::string locks = sandbox::ReadFile("/proc/locks");
    for (size_t p = locks.find("-> OFDLCK"); p != std::string::npos; p = locks.find("-> OFDLCK", p + 1)) {
      const size_t end = locks.find('\n', p);
      if (locks.substr(p, end - p).find(inode) != std::string::npos) waiting = true;
    }
    std::this_thread::yield();
  }
  EXPECT_TRUE(waiting) << "the line did not wait for the first bytes";
  // Past the limit by one byte once the line "x" (3 bytes) is in.
  const std::string relleno = kBom + std::string(static_cast<size_t>(kLimite) - 3 + 1 - 3 - 3, 'a');
  if (c.entretanto == Entretanto::Crece) {
    ASSERT_EQ(write(fd, relleno.data(), relleno.size()), static_cast<ssize_t>(relleno.size()));
  } else {
    ASSERT_EQ(rename(file.c_str(), old.c_str()), 0);
    ASSERT_TRUE(sandbox::WriteFile(file, "fresh"));
  }
  plat::ShareUnlockStep(fd, plat::ShareStep::FirstBytes);
  close(fd);
  EXPECT_EQ(child.Receive(), "x 0");
  if (c.entretanto == Entretanto::Crece) {
    EXPECT_EQ(sandbox::ReadFile(old), relleno + "\r\nx");
    EXPECT_EQ(sandbox::ReadFile(file), kBom + " ");
  } else {
    EXPECT_EQ(sandbox::ReadFile(old), kBom + "\r\nx");
    EXPECT_EQ(sandbox::ReadFile(file), "fresh");
  }
  child.Send("next");
  EXPECT_EQ(child.Receive(), "y 0");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(sandbox::ReadFile(file), c.entretanto == Entretanto::Crece ? kBom + " \r\ny" : "fresh\r\ny");
}

INSTANTIATE_TEST_SUITE_P(Entretanto, TRegistraEspera,
                         ::testing::Values(CasoEspera{"GrownPastTheLimit", Entretanto::Crece},
                                           CasoEspera{"MovedAside", Entretanto::SeMueve}),
                         [](const ::testing::TestParamInfo<CasoEspera>& i) { return std::string(i.param.nombre); });

// "[pid:<pid>, thid:<tid>] <text>" as a header line holds it.
std::string Marca(const std::string& pid, const std::string& tid, const std::string& texto) {
  return "  [pid:" + pid + ", thid:" + tid + "] " + texto;
}

// The writer is the parent's, its file open and its ids known when the child is
// made: the child's line carries the child's process and thread.
TEST_F(TRegistraProcesses, AChildAfterForkWritesWithItsOwnIds) {
  const std::string file = Path("orvela.log");
  TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, true);
  w("parent before", true);
  ChildProcess child([&](ChildChannel& ch) {
    w("child line", true);
    ch.Send(std::to_string(getpid()) + " " + std::to_string(plat::CurrentThreadId()));
    return w.LineasPerdidas() == 0 ? 0 : 1;
  });
  const std::string ids = child.Receive();
  EXPECT_EQ(child.Wait(), 0);
  w("parent after", true);
  const size_t sp = ids.find(' ');
  ASSERT_NE(sp, std::string::npos) << ids;
  const std::string pid_hijo = ids.substr(0, sp);
  EXPECT_EQ(ids.substr(sp + 1), pid_hijo) << "the child's only thread is its main one";
  const std::string f = sandbox::ReadFile(file);
  const std::string yo = std::to_string(getpid());
  const std::string hilo = std::to_string(plat::CurrentThreadId());
  EXPECT_NE(f.find(Marca(pid_hijo, pid_hijo, "child line")), std::string::npos) << f;
  EXPECT_NE(f.find(Marca(yo, hilo, "parent before")), std::string::npos) << f;
  EXPECT_NE(f.find(Marca(yo, hilo, "parent after")), std::string::npos) << f;
  EXPECT_EQ(w.LineasPerdidas(), 0);
}

// A reader of another process that keeps writers out opens the log while this
// process keeps it open between lines; while it reads, a line is refused.
TEST_F(TRegistraProcesses, AnotherProcessKeepingWritersOutGetsInBetweenLines) {
  const std::string file = Path("orvela.log");
  ChildProcess child([&](ChildChannel& ch) {
    ch.Receive();
    HANDLE h = plat::FileOpen(file.c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
    if (h == nullptr) {
      ch.Send("fail " + std::to_string(plat::GetLastError()));
      return 1;
    }
    ch.Send("held");
    ch.Receive();
    plat::FileClose(h);
    ch.Send("closed");
    return 0;
  });
  TRegistra w(TStringNomFitx(file.c_str()), true, true, false, false, true);
  w("one", false);
  child.Send("go");
  ASSERT_EQ(child.Receive(), "held");
  w("two", false);
  EXPECT_EQ(w.LineasPerdidas(), 1);
  child.Send("release");
  EXPECT_EQ(child.Receive(), "closed");
  EXPECT_EQ(child.Wait(), 0);
  w("three", false);
  EXPECT_EQ(sandbox::ReadFile(file), kBom + "\r\none\r\nthree");
}

}  // namespace
