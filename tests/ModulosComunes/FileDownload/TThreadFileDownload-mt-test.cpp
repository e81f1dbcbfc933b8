// The download-queue thread against the web-service stand-in: the order in
// which requests are served, targets replaced only by complete downloads, the
// end callbacks and events, cancelling, and an instance destroyed while it
// works. Threaded: also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DownloadFixture.h"
#include "TThreadFileDownload.h"
#include "Warning_Orvela.h"
#include "common/LogCapture.h"

namespace {

using namespace std::chrono_literals;

// Generous bounds for waits on another thread; a test that reaches one has failed.
constexpr auto kWait = 120s;

std::string LastSegment(const std::string& url) {
  std::string s = url.substr(0, url.find('?'));
  return s.substr(s.rfind('/') + 1);
}

struct Fin {
  std::string name;
  std::string filePath;
  std::string error;
  std::string resp;
  bool ok;
};

// Records the end callbacks of the requests queued for it.
class Recorder {
 public:
  static void OnEnd(void* object, TDownloadData& r, TStringErr& e, bool ok) {
    Recorder* self = static_cast<Recorder*>(object);
    std::lock_guard<std::mutex> g(self->m_);
    self->fins_.push_back({LastSegment(r.url.c_str()), r.filePath.nom_total(), e.c_str(), r.resp.c_str(), ok});
    self->cv_.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, kWait, [&] { return fins_.size() >= n; });
  }
  std::vector<Fin> Fins() {
    std::lock_guard<std::mutex> g(m_);
    return fins_;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const Fin& f : Fins()) out.push_back(f.name);
    return out;
  }
  const Fin* Find(const std::string& name) {
    std::lock_guard<std::mutex> g(m_);
    for (const Fin& f : fins_) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Fin> fins_;
};

struct WarningSeen {
  int code;
  std::string text;
};
std::mutex g_warnLock;
std::vector<WarningSeen> g_warnings;

class QueuePeer : public DownloadPeerTest {
 protected:
  void SetUp() override {
    DownloadPeerTest::SetUp();
    {
      std::lock_guard<std::mutex> g(g_warnLock);
      g_warnings.clear();
    }
    CallbackWarningsOrvela.SetClient(
        [](void*, int code, const char* text, int) {
          std::lock_guard<std::mutex> g(g_warnLock);
          g_warnings.push_back({code, text != nullptr ? text : ""});
        },
        nullptr);
  }
  void TearDown() override {
    CallbackWarningsOrvela.SetClient(nullptr, nullptr);
    DownloadPeerTest::TearDown();
  }
  static std::vector<WarningSeen> Warnings(int code) {
    std::lock_guard<std::mutex> g(g_warnLock);
    std::vector<WarningSeen> out;
    for (const WarningSeen& w : g_warnings) {
      if (w.code == code) out.push_back(w);
    }
    return out;
  }

  // Waits until the thread has taken the request for that file (it is the
  // queue's last entry, marked taken), and returns with the queue's lock held
  // when asked, so that the test acts while that request is still running.
  static bool WaitTaken(TThreadFileDownload& t, const std::string& name,
                        std::unique_ptr<TCriticalSectionVXREntra>* hold = nullptr) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
      auto g = std::make_unique<TCriticalSectionVXREntra>(t.criticalSection);
      if (t.queue.Numero() > 0 && t.queue.Ultimo().stat == 1 && LastSegment(t.queue.Ultimo().url.c_str()) == name) {
        if (hold != nullptr) *hold = std::move(g);
        return true;
      }
      g.reset();
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Waits until the thread has worked through its queue.
  static bool WaitIdle(TThreadFileDownload& t) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
      {
        TCriticalSectionVXREntra g(t.criticalSection);
        if (t.queue.Numero() == 0 && !t.descargando.load()) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

TEST(TDownloadDataThreadRecord, ConstructionAndCopy) {
  TDownloadDataThread r;
  EXPECT_EQ(r.onEnd, nullptr);
  EXPECT_FALSE(r.funcEnd.isOk());
  EXPECT_EQ(r.objectData, nullptr);
  EXPECT_TRUE(r.downloadDataThreadParams.is_null());
  EXPECT_EQ(r.stat, 0);
  EXPECT_TRUE(r.useGet);
  int marca = 0;
  r.url = "http://127.0.0.1:1/x";
  r.filePath = "/t/x";
  r.onEnd = Recorder::OnEnd;
  r.funcEnd.SetCppFunc_C([](TParamsFuncEvent&) {}, nullptr);
  r.objectData = &marca;
  r.downloadDataThreadParams = "ignoreIfFileExists";
  r.stat = 1;
  TDownloadDataThread copy(r);
  TDownloadDataThread assigned;
  assigned = r;
  for (const TDownloadDataThread* c :
       {static_cast<const TDownloadDataThread*>(&copy), static_cast<const TDownloadDataThread*>(&assigned)}) {
    EXPECT_STREQ(c->url.c_str(), "http://127.0.0.1:1/x");
    EXPECT_STREQ(c->filePath.nom_total(), "/t/x");
    EXPECT_EQ(c->onEnd, &Recorder::OnEnd);
    EXPECT_TRUE(c->funcEnd.isOk());
    EXPECT_EQ(c->objectData, &marca);
    EXPECT_STREQ(c->downloadDataThreadParams.c_str(), "ignoreIfFileExists");
    EXPECT_EQ(c->stat, 1);
  }
}

TEST_F(QueuePeer, DownLoadFileReturnsBeforeTheTransferAndTheFirstRequestStartsTheThread) {
  Script(R"({"files":{"a.txt":{"content":"A"}}})");
  TThreadFileDownload t;
  EXPECT_FALSE(t.iniciado.load());
  EXPECT_EQ(t.GetStatus(), Null0);
  EXPECT_STREQ(t.nom.c_str(), "TThreadFileDownload");
  DString state;
  t.GetStringState(state);
  EXPECT_STREQ(state.c_str(), " NoIniciado ");
  Recorder rec;
  {
    // The thread cannot take the request while the test holds the queue.
    TCriticalSectionVXREntra g(t.criticalSection);
    t.DownLoadFile(TStringNomFitx(), FileUrl("a.txt").c_str(), "", Recorder::OnEnd, &rec);
    EXPECT_TRUE(t.iniciado.load());
    EXPECT_NE(t.GetStatus(), Null0);
    ASSERT_EQ(t.queue.Numero(), 1);
    EXPECT_EQ(t.queue[0].stat, 0);
    EXPECT_TRUE(t.queue[0].useGet);
    EXPECT_EQ(Hits("a.txt"), 0);
  }
  ASSERT_TRUE(rec.WaitFor(1));
  const Fin f = rec.Fins()[0];
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.resp, "A");
  EXPECT_EQ(f.filePath, "");
}

TEST_F(QueuePeer, FirstInFirstOutAndPrioRequestsAheadNewestFirst) {
  Script(R"({"files":{
      "a.bin":{"size":393216,"chunk_delay_ms":300},
      "g.bin":{"size":393216,"chunk_delay_ms":300},
      "b.txt":{"content":"B"},"c.txt":{"content":"C"},"d.txt":{"content":"D"},
      "e.txt":{"content":"E"},"f.txt":{"content":"F"},"h.txt":{"content":"H"}}})");
  TThreadFileDownload t;
  Recorder rec;
  auto queue = [&](const char* name, bool prio) {
    t.DownLoadFile(TStringNomFitx(), FileUrl(name).c_str(), "", Recorder::OnEnd, &rec, nullptr, nullptr, prio);
  };
  queue("a.bin", false);
  queue("b.txt", false);
  queue("c.txt", false);
  {
    std::unique_ptr<TCriticalSectionVXREntra> hold;
    ASSERT_TRUE(WaitTaken(t, "a.bin", &hold));
    // While A runs.
    queue("d.txt", true);
  }
  ASSERT_TRUE(rec.WaitFor(4));
  EXPECT_EQ(rec.Names(), (std::vector<std::string>{"a.bin", "d.txt", "b.txt", "c.txt"}));

  queue("g.bin", false);
  queue("h.txt", false);
  {
    std::unique_ptr<TCriticalSectionVXREntra> hold;
    ASSERT_TRUE(WaitTaken(t, "g.bin", &hold));
    queue("e.txt", true);
    queue("f.txt", true);
  }
  ASSERT_TRUE(rec.WaitFor(8));
  EXPECT_EQ(rec.Names(),
            (std::vector<std::string>{"a.bin", "d.txt", "b.txt", "c.txt", "g.bin", "f.txt", "e.txt", "h.txt"}));
  for (const Fin& f : rec.Fins()) EXPECT_TRUE(f.ok) << f.name << ": " << f.error;
  // Each asked for once (the peer logs a file when it has sent it, so its log
  // order may differ from the order of the requests).
  std::vector<std::string> served = ServedNames();
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served, (std::vector<std::string>{"a.bin", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.bin", "h.txt"}));
}

TEST_F(QueuePeer, TargetsAreReplacedOnlyByCompleteDownloads) {
  Script(R"({"files":{
      "ok.bin":{"size":100000,"seed":1},
      "again.bin":{"size":5000,"seed":2},
      "gone.bin":{"status":404},
      "cut.bin":{"size":100000,"truncate":1000},
      "skip.bin":{"content":"never fetched"},
      "fresh.bin":{"content":"fetched"},
      "text.txt":{"content":"text"},
      "dir.bin":{"content":"cannot land"}}})");
  struct Case {
    const char* name;
    const char* earlier;  // the target's content before, null: none; "/": a folder
    const char* options;
    bool toFile;
    bool called;
    bool ok;
    std::string after;  // the target's content after
    const char* error;  // part of the error text
  } cases[] = {
      {"ok.bin", nullptr, nullptr, true, true, true, PeerPattern(100000, 1), ""},
      {"again.bin", "earlier", nullptr, true, true, true, PeerPattern(5000, 2), ""},
      {"gone.bin", "earlier", nullptr, true, true, false, "earlier", "Internet Error 404"},
      {"cut.bin", "earlier", nullptr, true, true, false, "earlier", "cURL_DescargaHTTP_VXR error"},
      {"skip.bin", "kept", "x, ignoreIfFileExists", true, false, false, "kept", ""},
      {"fresh.bin", nullptr, "ignoreIfFileExists", true, true, true, "fetched", ""},
      {"text.txt", nullptr, "ignoreIfFileExists", false, true, true, "", ""},
      {"dir.bin", "/", nullptr, true, true, false, "", "Error renaming downloaded file"},
  };
  TThreadFileDownload t;
  Recorder rec;
  size_t called = 0;
  for (const Case& c : cases) {
    const std::string target = Path(std::string("out/") + c.name);
    if (c.earlier != nullptr && std::string(c.earlier) == "/") {
      ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    } else if (c.earlier != nullptr) {
      ASSERT_TRUE(sandbox::WriteFile(target, c.earlier));
    }
    t.DownLoadFile(TStringNomFitx(c.toFile ? target.c_str() : ""), FileUrl(c.name).c_str(), "", Recorder::OnEnd, &rec,
                   c.options);
    if (c.called) ++called;
  }
  ASSERT_TRUE(rec.WaitFor(called));
  ASSERT_TRUE(WaitIdle(t));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(std::string("out/") + c.name);
    const Fin* f = rec.Find(c.name);
    ASSERT_EQ(f != nullptr, c.called);
    if (!c.called) {
      EXPECT_EQ(Hits(c.name), 0);
    } else {
      EXPECT_EQ(f->ok, c.ok) << f->error;
      EXPECT_NE(f->error.find(c.error), std::string::npos) << f->error;
      EXPECT_EQ(f->filePath, c.toFile ? target : "");
    }
    if (c.toFile && c.earlier != nullptr && std::string(c.earlier) == "/") {
      struct stat st {};
      EXPECT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    } else if (c.toFile) {
      EXPECT_TRUE(sandbox::ReadFile(target) == c.after);
    } else {
      EXPECT_EQ(f->resp, "text");
    }
    EXPECT_FALSE(sandbox::Exists(target + ".temp"));
    EXPECT_FALSE(sandbox::Exists(target + ".temp.$$$"));
  }
  // Each failed transfer was told once on the warning channel.
  EXPECT_EQ(Warnings(61006).size(), 2u);
}

TEST_F(QueuePeer, AnErrorAnswerFailsWithItsTextAndAMaskedWarning) {
  Script(R"({"files":{"err.txt":{"content":"ERROR=the account is closed"},"bare.txt":{"content":"ERROR="}}})");
  LogCapture log;
  TThreadFileDownload t;
  Recorder rec;
  t.DownLoadFile(TStringNomFitx(), (FileUrl("err.txt") + "?usr=a&pwd=hunter2").c_str(), "", Recorder::OnEnd, &rec);
  t.DownLoadFile(TStringNomFitx(), FileUrl("bare.txt").c_str(), "", Recorder::OnEnd, &rec);
  ASSERT_TRUE(rec.WaitFor(2));
  const std::vector<Fin> fins = rec.Fins();
  EXPECT_FALSE(fins[0].ok);
  EXPECT_EQ(fins[0].error, "the account is closed");
  EXPECT_FALSE(fins[1].ok);
  EXPECT_EQ(fins[1].error, "ERROR=");
  const std::vector<WarningSeen> w = Warnings(61006);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].text.rfind("TInternetVXR::FuncDownloadData ERROR url <https://127.0.0.1:", 0), 0u) << w[0].text;
  EXPECT_NE(w[0].text.find("usr=a&pwd="), std::string::npos) << w[0].text;
  EXPECT_NE(w[0].text.find("> error <the account is closed> resp <ERROR=the account is closed>"), std::string::npos)
      << w[0].text;
  for (const WarningSeen& x : w) EXPECT_EQ(x.text.find("hunter2"), std::string::npos) << x.text;
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(QueuePeer, EndEventGetsResultAndTemporaryNameAndSilentRequestsCallNothing) {
  Script(R"({"files":{"e.bin":{"content":"event"},"gone.bin":{"status":404},"quiet.bin":{"content":"q"},
                      "last.txt":{"content":"L"}}})");
  struct Seen {
    std::string filePath;
    int ok;
  };
  std::mutex m;
  std::vector<Seen> seen;
  TFuncEvent ev;
  ev.SetCppFunc_C(
      [&](TParamsFuncEvent& p) {
        std::lock_guard<std::mutex> g(m);
        seen.push_back({static_cast<TDownloadData*>(p.data)->filePath.nom_total(), p.func.param_ok});
      },
      nullptr);
  // A posting event still runs on the queue thread: the request dies with the call.
  ev.do_postExecute = 2;
  TThreadFileDownload t;
  Recorder rec;
  const std::string e = Path("out/e.bin");
  const std::string g = Path("out/gone.bin");
  const std::string q = Path("out/quiet.bin");
  t.DownLoadFile(TStringNomFitx(e.c_str()), FileUrl("e.bin").c_str(), "", nullptr, nullptr, nullptr, &ev);
  t.DownLoadFile(TStringNomFitx(g.c_str()), FileUrl("gone.bin").c_str(), "", nullptr, nullptr, nullptr, &ev);
  t.DownLoadFile(TStringNomFitx(q.c_str()), FileUrl("quiet.bin").c_str(), "");
  t.DownLoadFile(TStringNomFitx(), FileUrl("last.txt").c_str(), "", Recorder::OnEnd, &rec);
  ASSERT_TRUE(rec.WaitFor(1));
  std::lock_guard<std::mutex> lg(m);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].filePath, e + ".temp");
  EXPECT_EQ(seen[0].ok, 1);
  EXPECT_EQ(seen[1].filePath, g + ".temp");
  EXPECT_EQ(seen[1].ok, 0);
  EXPECT_EQ(sandbox::ReadFile(e), "event");
  EXPECT_EQ(sandbox::ReadFile(q), "q");
  for (const char* name : {"e.bin", "gone.bin", "quiet.bin", "last.txt"}) EXPECT_EQ(Hits(name), 1) << name;
}

TEST_F(QueuePeer, CancelAbortsTheRunningTransferAndSkipsItsEndCallback) {
  Script(R"({"files":{"big.bin":{"size":3000000,"chunk_delay_ms":300},"after.txt":{"content":"after"}}})");
  TThreadFileDownload t;
  Recorder rec;
  const std::string target = Path("out/big.bin");
  t.DownLoadFile(TStringNomFitx(target.c_str()), FileUrl("big.bin").c_str(), "", Recorder::OnEnd, &rec);
  ASSERT_TRUE(WaitTaken(t, "big.bin"));
  t.Cancel();
  EXPECT_FALSE(t.descargando.load());
  EXPECT_TRUE(rec.Fins().empty());
  EXPECT_FALSE(sandbox::Exists(target));
  EXPECT_FALSE(sandbox::Exists(target + ".temp"));
  EXPECT_TRUE(Warnings(61001).empty());
  // The stop ended with the transfer it was meant for.
  t.DownLoadFile(TStringNomFitx(), FileUrl("after.txt").c_str(), "", Recorder::OnEnd, &rec);
  ASSERT_TRUE(rec.WaitFor(1));
  EXPECT_TRUE(rec.Fins()[0].ok) << rec.Fins()[0].error;
  EXPECT_EQ(rec.Fins()[0].resp, "after");
  // With nothing running, Cancel returns at once and stops nothing later.
  t.Cancel();
  t.DownLoadFile(TStringNomFitx(), FileUrl("after.txt").c_str(), "", Recorder::OnEnd, &rec);
  ASSERT_TRUE(rec.WaitFor(2));
  EXPECT_TRUE(rec.Fins()[1].ok) << rec.Fins()[1].error;
}

// Holds the queue thread right after it has finished a request and before it
// looks at the queue again: the thread destroys its copy of the request there,
// and with it this end event's bound object. The second such destruction on
// that thread after the end callback is the copy (the first is the queue's own
// entry, removed under the lock).
struct BetweenRequestsGate {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id worker;
  bool armed = false;
  int seen = 0;
  bool inside = false;
  bool release = false;

  static void Arm(void* object, TDownloadData&, TStringErr&, bool) {
    auto* g = static_cast<BetweenRequestsGate*>(object);
    std::lock_guard<std::mutex> l(g->m);
    g->worker = std::this_thread::get_id();
    g->armed = true;
  }
};

struct GateHolder {
  BetweenRequestsGate* gate;
  explicit GateHolder(BetweenRequestsGate* g) : gate(g) {}
  GateHolder(const GateHolder&) = default;
  GateHolder& operator=(const GateHolder&) = default;
  ~GateHolder() {
    std::unique_lock<std::mutex> l(gate->m);
    if (!gate->armed || std::this_thread::get_id() != gate->worker) return;
    if (++gate->seen < 2) return;
    gate->armed = false;
    gate->inside = true;
    gate->cv.notify_all();
    gate->cv.wait(l, [&] { return gate->release; });
  }
  void operator()(TParamsFuncEvent&) const {}
};

TEST_F(QueuePeer, ACancelBetweenRequestsDoesNotSilenceTheNextRequest) {
  Script(R"({"files":{"a.txt":{"content":"A"},"b.txt":{"content":"B"}}})");
  TThreadFileDownload t;
  BetweenRequestsGate gate;
  {
    TFuncEvent fe;
    fe.SetCppFunc_C(GateHolder(&gate), nullptr);
    t.DownLoadFile(TStringNomFitx(), FileUrl("a.txt").c_str(), "", BetweenRequestsGate::Arm, &gate, nullptr, &fe);
  }
  {
    std::unique_lock<std::mutex> l(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(l, kWait, [&] { return gate.inside; }));
  }
  // The request is done and gone from the queue; the thread has not yet seen
  // that the queue is empty.
  std::thread canceller([&] { t.Cancel(); });
  bool asked = false;
  for (int i = 0; i < 24000 && !asked; ++i) {
    asked = t.cancelado.load();
    if (!asked) std::this_thread::sleep_for(5ms);
  }
  {
    std::lock_guard<std::mutex> l(gate.m);
    gate.release = true;
  }
  gate.cv.notify_all();
  canceller.join();
  ASSERT_TRUE(asked);
  ASSERT_TRUE(WaitIdle(t));

  // A later request of another caller is served and heard of.
  Recorder rec;
  t.DownLoadFile(TStringNomFitx(), FileUrl("b.txt").c_str(), "", Recorder::OnEnd, &rec);
  ASSERT_TRUE(rec.WaitFor(1));
  EXPECT_TRUE(rec.Fins()[0].ok) << rec.Fins()[0].error;
  EXPECT_EQ(rec.Fins()[0].resp, "B");
}

TEST_F(QueuePeer, CancelByObjectDropsItsWaitingRequestsAndItsCallbacks) {
  Script(R"({"files":{"a.bin":{"size":393216,"chunk_delay_ms":200},"b.txt":{"content":"B"},
                      "c.txt":{"content":"C"}}})");
  TThreadFileDownload t;
  Recorder x;
  Recorder y;
  t.DownLoadFile(TStringNomFitx(), FileUrl("a.bin").c_str(), "", Recorder::OnEnd, &x);
  t.DownLoadFile(TStringNomFitx(), FileUrl("b.txt").c_str(), "", Recorder::OnEnd, &x);
  t.DownLoadFile(TStringNomFitx(), FileUrl("c.txt").c_str(), "", Recorder::OnEnd, &y);
  ASSERT_TRUE(WaitTaken(t, "a.bin"));
  t.Cancel(&x);
  ASSERT_TRUE(y.WaitFor(1));
  ASSERT_TRUE(WaitIdle(t));
  EXPECT_TRUE(x.Fins().empty());
  EXPECT_EQ(y.Names(), std::vector<std::string>{"c.txt"});
  EXPECT_EQ(Hits("a.bin"), 1);
  EXPECT_EQ(Hits("b.txt"), 0);
  EXPECT_EQ(Hits("c.txt"), 1);
}

TEST_F(QueuePeer, ACancelThatIsNotAnsweredWarnsThatTheThreadIsFrozen) {
  Script(R"({"files":{"a.txt":{"content":"A"}}})");
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  TThreadFileDownload t;
  std::mutex m;
  std::condition_variable cv;
  bool inside = false;
  bool release = false;
  struct Ctx {
    std::mutex* m;
    std::condition_variable* cv;
    bool* inside;
    bool* release;
  } ctx{&m, &cv, &inside, &release};
  auto blocking = [](void* object, TDownloadData&, TStringErr&, bool) {
    Ctx* c = static_cast<Ctx*>(object);
    std::unique_lock<std::mutex> l(*c->m);
    *c->inside = true;
    c->cv->notify_all();
    c->cv->wait(l, [&] { return *c->release; });
  };
  t.DownLoadFile(TStringNomFitx(), FileUrl("a.txt").c_str(), "", blocking, &ctx);
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, kWait, [&] { return inside; }));
  }
  t.Cancel();
  const std::vector<WarningSeen> w = Warnings(61001);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].text, "TThreadFileDownload::Cancel() thread freezed acabar 0");
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(WaitIdle(t));
}

TEST_F(QueuePeer, DestroyingTheInstanceWhileItWorksJoinsTheThread) {
  Script(R"({"files":{"big.bin":{"size":3000000,"chunk_delay_ms":300},"next.txt":{"content":"N"}}})");
  auto* t = new TThreadFileDownload();
  Recorder rec;
  const std::string target = Path("out/big.bin");
  t->DownLoadFile(TStringNomFitx(target.c_str()), FileUrl("big.bin").c_str(), "", Recorder::OnEnd, &rec);
  t->DownLoadFile(TStringNomFitx(), FileUrl("next.txt").c_str(), "", Recorder::OnEnd, &rec);
  ASSERT_TRUE(WaitTaken(*t, "big.bin"));
  delete t;
  EXPECT_TRUE(rec.Fins().empty());
  EXPECT_EQ(Hits("next.txt"), 0);
  EXPECT_FALSE(sandbox::Exists(target));
  EXPECT_FALSE(sandbox::Exists(target + ".temp"));
  EXPECT_TRUE(Warnings(61001).empty());
  // Destroying an instance that never started is plain.
  delete new TThreadFileDownload();
}

// The process-wide instance: made once however many threads ask together,
// and gone for good after the shutdown path. (The only test of this file that
// touches it.)
TEST_F(QueuePeer, TheInstanceIsMadeOnceAndIsNullAfterItsEnd) {
  Script(R"({"files":{"s.txt":{"content":"S"}}})");
  ASSERT_EQ(TThreadFileDownload::inst.load(), nullptr);
  std::atomic<bool> go{false};
  std::vector<TThreadFileDownload*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      got[i] = TThreadFileDownload::GetInst();
    });
  }
  go.store(true);
  for (std::thread& th : threads) th.join();
  ASSERT_NE(got[0], nullptr);
  for (TThreadFileDownload* p : got) EXPECT_EQ(p, got[0]);
  EXPECT_EQ(TThreadFileDownload::inst.load(), got[0]);
  EXPECT_TRUE(got[0]->iniciado.load());

  Recorder rec;
  TThreadFileDownload::GetInst()->DownLoadFile(TStringNomFitx(), FileUrl("s.txt").c_str(), "", Recorder::OnEnd, &rec);
  ASSERT_TRUE(rec.WaitFor(1));
  EXPECT_TRUE(rec.Fins()[0].ok);

  TThreadFileDownload::DeleteGlobals();
  EXPECT_TRUE(TThreadFileDownload::inst_deleted.load());
  EXPECT_EQ(TThreadFileDownload::inst.load(), nullptr);
  EXPECT_EQ(TThreadFileDownload::GetInst(), nullptr);
  TThreadFileDownload::DeleteGlobals();
  EXPECT_EQ(TThreadFileDownload::GetInst(), nullptr);
}

// A program that ends while the queue thread sets libcurl up or waits in a
// transfer (here a TLS handshake with a loopback server that never answers)
// ends cleanly: the thread is stopped before libcurl and its TLS library are
// torn down at exit. Each run is a fresh process, so that libcurl is loaded by
// the queue thread itself; the process ends at several moments of the request.
[[noreturn]] void EndWhileARequestRuns(int moment) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Never accepted: the connection completes in the backlog and the client's
  // hello is never answered.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    std::_Exit(3);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/stats?par=x";
  TThreadFileDownload* queue = TThreadFileDownload::GetInst();
  if (queue == nullptr) std::_Exit(4);
  queue->DownLoadFile(TStringNomFitx(), url.c_str(), "", nullptr, nullptr, nullptr, nullptr, false, 60);
  if (moment > 0) {
    // The transfer is under way once its connection waits to be accepted.
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) std::_Exit(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment - 1));
  }
  std::exit(0);
}

TEST(QueueAtExit, AProgramThatEndsWhileARequestRunsEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int run = 0; run < 8; ++run) {
    const int moment = run % 4 == 0 ? 0 : run % 4 == 1 ? 1 : run % 4 == 2 ? 20 : 200;
    EXPECT_EXIT(EndWhileARequestRuns(moment), ::testing::ExitedWithCode(0), "") << "run " << run;
  }
}

}  // namespace
