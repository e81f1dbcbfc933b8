// Reachability: the GUI thread reads the record and wakes the probe thread only
// when the record is older than 5,000 ms (on an injected clock); other threads
// probe directly (a TCP connect to the probe address) and record the outcome;
// the probe thread ends and is joined on request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "CommonGlobals.h"
#include "TDeploymentSettings.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/sleep.h"
#include "platform/socket.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t FakeClock() { return g_now.load(); }

class Listener {
 public:
  Listener() {
    plat::SockAddr4 on;
    on.addr = 0x7F000001u;
    s_ = plat::ListenTcp(on, 16);
    plat::SockAddr4 bound;
    plat::LocalAddress(s_, &bound);
    port_ = bound.port;
  }
  ~Listener() { plat::CloseSocket(s_); }
  uint16_t Port() const { return port_; }

 private:
  plat::SocketHandle s_ = plat::kInvalidSocket;
  uint16_t port_ = 0;
};

// A port nobody listens on, and nobody can take while the tests run: a socket
// stays bound to it without listening (and without address reuse), so a connect
// is refused. A port merely freed again could be handed to another test's server.
uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(a.sin_port);  // the descriptor is kept until the process ends
}

class Reachability : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    SetInetClock(FakeClock);
    g_now.store(1000000);
    ResetCommonGlobals();
  }
  void TearDown() override {
    TInternetVXR::CloseIsAvailableThread(1);
    SetInetClock(nullptr);
    env_.reset();
    TDeploymentSettings::Reload();
    SandboxedTest::TearDown();
  }
  void SetProbeUrl(const std::string& url) {
    const std::string cfg = Path("deployment.cfg");
    ASSERT_TRUE(sandbox::WriteFile(cfg, "ProbeUrl=" + url + "\n"));
    env_.reset();
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
  }
  // Waits (without a time bound being the point) until the probe thread probed n times.
  static void WaitProbes(int n) {
    TThreadInetAvailable* t = threadInetAvailable.load();
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 60000 && t->probes.load() < n; ++i) plat::SleepMs(1);
    ASSERT_GE(t->probes.load(), n);
  }

  std::unique_ptr<ScopedEnv> env_;
};

TEST_F(Reachability, FirstGuiCallIsTrueAndStartsTheProbe) {
  ASSERT_TRUE(TThreadVXR::InMainThreadNow());
  SetProbeUrl("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
  ASSERT_EQ(threadInetAvailable.load(), nullptr);
  TStringErr_i err;
  EXPECT_TRUE(IsInternetAvailable(err));
  TThreadInetAvailable* t = threadInetAvailable.load();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->nom.c_str(), "TThreadInetAvailable");
  EXPECT_GE(t->wakes.load(), 1);
  WaitProbes(1);
  // The probe found the closed port and recorded it for the GUI thread.
  for (int i = 0; i < 60000 && tLastInet.load() == 0; ++i) plat::SleepMs(1);
  TStringErr_i err2;
  EXPECT_FALSE(IsInternetAvailable(err2));
  EXPECT_EQ(err2.errType, NoInternet);
  EXPECT_STREQ(err2.c_str(), "No Internet Available");
}

TEST_F(Reachability, StaleOnlyAfterFiveSeconds) {
  SetProbeUrl("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
  // Start the thread once, then let it settle in its wait.
  TStringErr_i first;
  IsInternetAvailable(first);
  // The first stale read probes twice: once at the start, once for the wake-up.
  WaitProbes(2);
  TThreadInetAvailable* t = threadInetAvailable.load();
  struct Case {
    uint32_t age;
    bool wakes;
  } cases[] = {{0, false}, {4999, false}, {5000, false}, {5001, true}, {60000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    tLastInetState.store(false);
    tLastInet.store(2000000);
    g_now.store(2000000 + c.age);
    const int before = t->wakes.load();
    TStringErr_i err;
    EXPECT_FALSE(IsInternetAvailable(err));
    EXPECT_EQ(err.errType, NoInternet);
    EXPECT_EQ(t->wakes.load() - before, c.wakes ? 1 : 0);
    // Let a woken probe finish before the next case sets the record.
    if (c.wakes) {
      for (int i = 0; i < 60000 && tLastInet.load() == 2000000; ++i) plat::SleepMs(1);
      EXPECT_EQ(tLastInet.load(), g_now.load());
    }
  }
  // A recorded success is answered as such without a probe.
  tLastInetState.store(true);
  tLastInet.store(3000000);
  g_now.store(3000000 + 4999);
  const int before = t->wakes.load();
  TStringErr_i err;
  EXPECT_TRUE(IsInternetAvailable(err));
  EXPECT_EQ(t->wakes.load(), before);
}

TEST_F(Reachability, WorkerThreadsProbeDirectly) {
  Listener open;
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(open.Port()) + "/", true},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/generate_204", false},
      {"127.0.0.1:" + std::to_string(open.Port()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    SetProbeUrl(c.url);
    tLastInetState.store(!c.ok);
    tLastInet.store(0);
    g_now.store(g_now.load() + 10);
    bool result = !c.ok;
    EtypeError kind = GenericError;
    std::thread worker([&] {
      TStringErr_i err;
      result = IsInternetAvailable(err);
      kind = err.errType;
    });
    worker.join();
    EXPECT_EQ(result, c.ok);
    if (!c.ok) {
      EXPECT_EQ(kind, NoInternet);
    }
    EXPECT_EQ(tLastInetState.load(), c.ok);
    EXPECT_EQ(tLastInet.load(), g_now.load());
  }
  EXPECT_EQ(threadInetAvailable.load(), nullptr);
}

TEST_F(Reachability, ProbeAddressWithoutUsableHost) {
  for (const char* url : {"", "http://", "http:///x", "ftp://127.0.0.1/", "http://127.0.0.1:99999/",
                          "http://127.0.0.1:/", "http://a b/"}) {
    SCOPED_TRACE(url);
    SetProbeUrl(url);
    LogCapture cap;
    TStringErr_i err;
    EXPECT_FALSE(IsInternetAvailable_th(err));
    EXPECT_EQ(err.errType, NoInternet);
    EXPECT_TRUE(cap.Contains("probe address without a usable host"));
  }
}

TEST_F(Reachability, RecordRules) {
  struct Case {
    bool ok;
    bool stopped;
    EtypeError kind;
    bool records;
    bool state;
  } cases[] = {
      {true, false, NoError, true, true},
      {false, false, NoInternet, true, false},
      {false, false, InternetErrorDownloading, true, true},
      {false, false, FileErrorWriting, true, true},
      {false, true, NoInternet, false, false},
      {true, true, NoError, true, true},
  };
  for (const Case& c : cases) {
    tLastInetState.store(!c.state);
    tLastInet.store(5);
    g_now.store(g_now.load() + 1);
    TMonitorProc monitor;
    monitor.stop.store(c.stopped);
    TStringErr_i err;
    err.errType = c.kind;
    SetLastInetStatus(c.ok, &monitor, &err);
    EXPECT_EQ(tLastInet.load(), c.records ? g_now.load() : 5u);
    if (c.records) {
      EXPECT_EQ(tLastInetState.load(), c.state);
    }
  }
  // Without an error object the outcome is stored as it is.
  SetLastInetStatus(false, nullptr, nullptr);
  EXPECT_FALSE(tLastInetState.load());
}

TEST_F(Reachability, StoppingJoinsTheThread) {
  SetProbeUrl("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
  TStringErr_i err;
  IsInternetAvailable(err);
  ASSERT_NE(threadInetAvailable.load(), nullptr);
  // Wake it a few times from several threads while it runs.
  std::thread a([] {
    for (int i = 0; i < 20; ++i) {
      TThreadInetAvailable* t = threadInetAvailable.load();
      if (t != nullptr) t->Despierta();
    }
  });
  a.join();
  TInternetVXR::CloseIsAvailableThread(1);
  EXPECT_EQ(threadInetAvailable.load(), nullptr);
  TInternetVXR::CloseIsAvailableThread(1);
  TInternetVXR::CloseIsAvailableThread(0);
  EXPECT_EQ(threadInetAvailable.load(), nullptr);
}

TEST_F(Reachability, SessionRecordOpensOnce) {
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  EXPECT_EQ(inet.hInter, nullptr);
  EXPECT_TRUE(inet.InitProxy(err));
  const HINTERNET h = inet.hInter;
  EXPECT_NE(h, nullptr);
  EXPECT_TRUE(inet.InitProxy(err));
  EXPECT_EQ(inet.hInter, h);
  EXPECT_TRUE(err.is_null());
}

}  // namespace
