#pragma once
// Captures the lines of the levelled log while it lives (as composed, before any
// file header), and optionally raises the log threshold for that time.
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
 public:
  // level: the threshold to set while capturing, or -1 to leave it as it is.
  explicit LogCapture(int level = -1);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // True when some line contains the text.
  bool Contains(const std::string& text) const;
  // How many lines contain the text.
  int Count(const std::string& text) const;
  void Clear();

 private:
  static void OnLine(void* ctx, const char* line);
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  int old_level_ = -1;
};
