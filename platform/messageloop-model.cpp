// The model back-end of the message loop: no toolkit, no display. The GUI
// thread sleeps on a condition variable until a post wakes it or the next
// timer is due.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/messageloop.h"

namespace plat::gui {

namespace {

class ModelLoopBackend final : public LoopBackend {
 public:
  void WaitForWork(int ms) override {
    std::unique_lock<std::mutex> g(mu_);
    if (ms < 0) {
      cv_.wait(g, [this] { return woken_; });
    } else {
      cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return woken_; });
    }
    woken_ = false;
  }

  void Wake() override {
    {
      std::lock_guard<std::mutex> g(mu_);
      woken_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  // Stays set until a wait consumes it, so a post made just before the GUI
  // thread starts waiting is never missed.
  bool woken_ = false;
};

}  // namespace

LoopBackend& ModelBackend() {
  static ModelLoopBackend* backend = new ModelLoopBackend;
  return *backend;
}

}  // namespace plat::gui
