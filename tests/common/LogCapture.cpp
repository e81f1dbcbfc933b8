/*
 * Collects log lines through an observer registered for the object's lifetime. The callback and
 * the readers share one vector under a mutex, so a line may be logged on another thread while a
 * test is reading.
 */
#include "common/LogCapture.h"

#include "TRegistra.h"
#include "VLogG.h"

LogCapture::LogCapture(int level) {
  AddLogLineObserver(&LogCapture::OnLine, this);
  if (level >= 0) {
    old_level_ = GetLogLevel();
    SetLogLevel(level);
  }
}

LogCapture::~LogCapture() {
  RemoveLogLineObserver(&LogCapture::OnLine, this);
  // Still -1 when the constructor left the threshold alone, and then there is nothing to restore.
  if (old_level_ >= 0) SetLogLevel(old_level_);
}

void LogCapture::OnLine(void* ctx, const char* line) {
  auto* self = static_cast<LogCapture*>(ctx);
  std::lock_guard<std::mutex> g(self->lock_);
  self->lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> g(lock_);
  return lines_;
}

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

int LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> g(lock_);
  int n = 0;
  for (const auto& l : lines_) {
    if (l.find(text) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  lines_.clear();
}
