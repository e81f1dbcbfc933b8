#pragma once
// The re-entry flag of a GUI handler: a call that arrives while the same
// handler runs (through a nested message loop or a dialog) does nothing, and
// the flag is cleared on every way out.
class ReentryGuard {
 public:
  explicit ReentryGuard(bool& flag) : flag_(flag), entered_(!flag) {
    if (entered_) flag_ = true;
  }
  ~ReentryGuard() {
    if (entered_) flag_ = false;
  }
  // False when the handler was running already: leave at once.
  bool Entered() const { return entered_; }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

 private:
  bool& flag_;
  bool entered_;
};
