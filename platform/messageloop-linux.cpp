#include "platform/messageloop.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/clock.h"

namespace plat::gui {

LoopBackend& ModelBackend();  // MessageLoop-model.cpp

namespace {

using Clock = std::chrono::steady_clock;

struct Window {
  std::string name;
  std::map<UINT, std::shared_ptr<MessageHandler>> handlers;
};

struct Posted {
  uintptr_t window = 0;
  UINT message = WM_NULL;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  LoopCall call;  // set for posted calls
};

struct Timer {
  DWORD period_ms = 1;
  Clock::time_point due;
  std::shared_ptr<TimerCall> call;
};

// One loop per process. Allocated on first use and never freed, so that posts
// from threads still running at exit never meet a destroyed queue.
struct Loop {
  std::mutex mu;
  std::map<uintptr_t, Window> windows;
  uintptr_t next_window = 0x10000;
  uintptr_t main_window = 0;
  std::deque<Posted> queue;
  // Ordered by due time; equal times keep their posting order.
  std::multimap<Clock::time_point, Posted> delayed;
  std::map<UINT_PTR, Timer> timers;
  UINT_PTR next_timer = 1;
  std::atomic<LoopBackend*> backend{nullptr};
  std::atomic<int> depth{0};
  std::atomic<int> quit_requests{0};
};

Loop& L() {
  static Loop* loop = new Loop;
  return *loop;
}

LoopBackend& Backend() {
  LoopBackend* b = L().backend.load(std::memory_order_acquire);
  return b != nullptr ? *b : ModelBackend();
}

uintptr_t Key(HWND h) { return reinterpret_cast<uintptr_t>(h); }
HWND Handle(uintptr_t k) { return reinterpret_cast<HWND>(k); }

// Caller holds mu: delayed calls whose time has come join the queue's end.
void MoveDueDelayed(Loop& l, Clock::time_point now) {
  while (!l.delayed.empty() && l.delayed.begin()->first <= now) {
    l.queue.push_back(std::move(l.delayed.begin()->second));
    l.delayed.erase(l.delayed.begin());
  }
}

std::atomic<EscapedExceptionReporter> g_reporter{nullptr};

void Report(const char* where, const char* text) noexcept {
  EscapedExceptionReporter r = g_reporter.load(std::memory_order_acquire);
  if (r != nullptr) {
    try {
      r(where, text);
    } catch (...) {
      // The reporter itself failed: nothing else can be told, and nothing may escape.
    }
    return;
  }
  std::fprintf(stderr, "%s: uncaught exception: %s\n", where, text != nullptr ? text : "(unknown exception)");
}

// A handler or call that throws must not end the GUI thread's loop.
template <class F>
void Guarded(const char* what, F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (const std::exception& e) {
    Report(what, e.what());
  } catch (const char* text) {
    Report(what, text);
  } catch (...) {
    Report(what, nullptr);
  }
}

bool Enqueue(HWND hwnd, Posted p, const DWORD* delay_ms) {
  Loop& l = L();
  {
    std::lock_guard<std::mutex> g(l.mu);
    if (l.windows.find(Key(hwnd)) == l.windows.end()) return false;
    p.window = Key(hwnd);
    p.time = plat::MillisSinceBoot();
    if (delay_ms != nullptr && *delay_ms > 0) {
      l.delayed.emplace(Clock::now() + std::chrono::milliseconds(*delay_ms), std::move(p));
    } else {
      l.queue.push_back(std::move(p));
    }
  }
  Backend().Wake();
  return true;
}

// Dispatches one ready item: the first posted message, else the earliest due
// timer not in `skip`. False when nothing was ready.
bool DispatchOne(std::set<UINT_PTR>* skip) {
  Loop& l = L();
  std::unique_lock<std::mutex> g(l.mu);
  const Clock::time_point now = Clock::now();
  MoveDueDelayed(l, now);
  while (!l.queue.empty()) {
    Posted p = std::move(l.queue.front());
    l.queue.pop_front();
    auto w = l.windows.find(p.window);
    if (w == l.windows.end()) continue;  // window closed after the post
    if (p.call) {
      g.unlock();
      Guarded("posted call", p.call);
      return true;
    }
    auto h = w->second.handlers.find(p.message);
    if (h == w->second.handlers.end()) return true;  // nobody handles it: dropped
    std::shared_ptr<MessageHandler> handler = h->second;
    g.unlock();
    TMessage m{p.message, p.wParam, p.lParam, 0};
    Guarded("message handler", [&] { (*handler)(m); });
    return true;
  }
  UINT_PTR best = 0;
  Clock::time_point best_due{};
  for (const auto& [id, t] : l.timers) {
    if (t.due > now || (skip != nullptr && skip->count(id) != 0)) continue;
    if (best == 0 || t.due < best_due) {
      best = id;
      best_due = t.due;
    }
  }
  if (best == 0) return false;
  Timer& t = l.timers[best];
  t.due = now + std::chrono::milliseconds(t.period_ms);
  std::shared_ptr<TimerCall> call = t.call;
  if (skip != nullptr) skip->insert(best);
  g.unlock();
  Guarded("timer", [&] { (*call)(best); });
  return true;
}

int CeilMs(Clock::duration d) {
  if (d <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace

void SetBackend(LoopBackend* backend) { L().backend.store(backend, std::memory_order_release); }

void SetEscapedExceptionReporter(EscapedExceptionReporter reporter) {
  g_reporter.store(reporter, std::memory_order_release);
}

HWND CreateWindow(const char* name) {
  Loop& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  const uintptr_t k = l.next_window;
  l.next_window += 0x10;
  l.windows[k].name = name != nullptr ? name : "";
  return Handle(k);
}

bool DestroyWindow(HWND hwnd) {
  Loop& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  const uintptr_t k = Key(hwnd);
  if (l.windows.erase(k) == 0) return false;
  if (l.main_window == k) l.main_window = 0;
  std::erase_if(l.queue, [k](const Posted& p) { return p.window == k; });
  std::erase_if(l.delayed, [k](const auto& e) { return e.second.window == k; });
  return true;
}

bool IsWindow(HWND hwnd) {
  Loop& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  return l.windows.count(Key(hwnd)) != 0;
}

bool SetMessageHandler(HWND hwnd, UINT message, MessageHandler handler) {
  Loop& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  auto w = l.windows.find(Key(hwnd));
  if (w == l.windows.end()) return false;
  if (handler) {
    w->second.handlers[message] = std::make_shared<MessageHandler>(std::move(handler));
  } else {
    w->second.handlers.erase(message);
  }
  return true;
}

void SetMainWindow(HWND hwnd) {
  Loop& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  l.main_window = (hwnd != nullptr && l.windows.count(Key(hwnd)) != 0) ? Key(hwnd) : 0;
}

HWND MainWindow() {
  Loop& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  return Handle(l.main_window);
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Posted p;
  p.message = message;
  p.wParam = wParam;
  p.lParam = lParam;
  return Enqueue(hwnd, std::move(p), nullptr);
}

bool PostCall(HWND hwnd, LoopCall call) {
  if (!call) return false;
  Posted p;
  p.call = std::move(call);
  return Enqueue(hwnd, std::move(p), nullptr);
}

bool PostDelayedCall(HWND hwnd, DWORD delay_ms, LoopCall call) {
  if (!call) return false;
  Posted p;
  p.call = std::move(call);
  return Enqueue(hwnd, std::move(p), &delay_ms);
}

UINT_PTR SetTimer(DWORD period_ms, TimerCall call) {
  if (!call) return 0;
  Loop& l = L();
  UINT_PTR id = 0;
  {
    std::lock_guard<std::mutex> g(l.mu);
    id = l.next_timer++;
    Timer& t = l.timers[id];
    t.period_ms = period_ms == 0 ? 1 : period_ms;
    t.due = Clock::now() + std::chrono::milliseconds(t.period_ms);
    t.call = std::make_shared<TimerCall>(std::move(call));
  }
  Backend().Wake();
  return id;
}

bool KillTimer(UINT_PTR id) {
  Loop& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  return l.timers.erase(id) != 0;
}

bool TimerDueNow(UINT_PTR id) {
  Loop& l = L();
  {
    std::lock_guard<std::mutex> g(l.mu);
    auto t = l.timers.find(id);
    if (t == l.timers.end()) return false;
    t->second.due = Clock::now();
  }
  Backend().Wake();
  return true;
}

int ProcessPending() {
  std::set<UINT_PTR> served;
  int n = 0;
  while (DispatchOne(&served)) ++n;
  return n;
}

int NextDeadlineMs() {
  Loop& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  if (!l.queue.empty()) return 0;
  bool any = false;
  Clock::time_point next{};
  if (!l.delayed.empty()) {
    next = l.delayed.begin()->first;
    any = true;
  }
  for (const auto& [id, t] : l.timers) {
    if (!any || t.due < next) next = t.due;
    any = true;
  }
  return any ? CeilMs(next - Clock::now()) : -1;
}

// How long a pump with a condition waits at most before it asks it again.
constexpr int kDoneLookMs = 20;

namespace {

// look_often: done() may turn true without a post, so it is asked again at
// least every kDoneLookMs; otherwise only a post, a timer or a wake ends a wait.
bool Pump(const std::function<bool()>& done, int timeout_ms, bool look_often) {
  Loop& l = L();
  // The depth is given back however the pump ends, a condition that throws too.
  struct Depth {
    std::atomic<int>& d;
    explicit Depth(std::atomic<int>& depth) : d(depth) { d.fetch_add(1); }
    ~Depth() { d.fetch_sub(1); }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
  } depth(l.depth);
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  bool finished = false;
  for (;;) {
    if (done && done()) {
      finished = true;
      break;
    }
    if (DispatchOne(nullptr)) continue;
    int wait = NextDeadlineMs();
    if (timeout_ms >= 0) {
      const int left = CeilMs(end - Clock::now());
      if (left == 0) break;
      if (wait < 0 || wait > left) wait = left;
    }
    if (wait == 0) continue;
    if (done && look_often && (wait < 0 || wait > kDoneLookMs)) wait = kDoneLookMs;
    Backend().WaitForWork(wait);
  }
  return finished;
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) { return Pump(done, timeout_ms, true); }

void PumpFor(int ms) { PumpUntil(nullptr, ms < 0 ? 0 : ms); }

void Run() {
  Loop& l = L();
  // Only a post or Quit, both of which wake the loop, change what this asks: an
  // idle program sleeps until then.
  Pump(
      [&l] {
        // As with a quit message, calls posted before Quit are still served.
        {
          std::lock_guard<std::mutex> g(l.mu);
          if (!l.queue.empty()) return false;
        }
        int q = l.quit_requests.load();
        while (q > 0) {
          if (l.quit_requests.compare_exchange_weak(q, q - 1)) return true;
        }
        return false;
      },
      -1, false);
}

void Quit() {
  L().quit_requests.fetch_add(1);
  Backend().Wake();
}

int PumpDepth() { return L().depth.load(); }

}  // namespace plat::gui
