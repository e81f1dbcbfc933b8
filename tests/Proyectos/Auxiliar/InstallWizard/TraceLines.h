#pragma once
// The wizard's trace lines as a test sees them: the texts after the step prefix
// and run tag, in the order they were written.
#include <string>
#include <vector>

#include "TSessionTrace.h"
#include "common/LogCapture.h"

namespace tracelines {

inline constexpr const char kHead[] = "[I] CustomRegistraComun: ";

// The run tag every test sets, so that the prefix is known.
inline void UseTag(int step, const char* tag = "T9Z") {
  TSessionTrace::SetStep(step);
  TSessionTrace::SetHeaderApp(tag);
}

// The whole composed trace lines ("STEP1_T9Z  text").
inline std::vector<std::string> Raw(const LogCapture& cap) {
  std::vector<std::string> out;
  const std::string head(kHead);
  for (const std::string& l : cap.Lines()) {
    if (l.compare(0, head.size(), head) == 0) out.push_back(l.substr(head.size()));
  }
  return out;
}

// The texts of the trace lines, without "STEPn_" + tag + two blanks.
inline std::vector<std::string> Texts(const LogCapture& cap) {
  std::vector<std::string> out;
  for (const std::string& l : Raw(cap)) {
    const size_t p = l.find("  ");
    out.push_back(p == std::string::npos ? l : l.substr(p + 2));
  }
  return out;
}

// Where the closing summary stands: the index of its "InfoUser" line, of the
// program's last line and of the last statistics block (-1 when missing).
struct SummaryPlace {
  int summary = -1;
  int end = -1;
  int lastBlock = -1;
};
inline SummaryPlace FindSummary(const std::vector<std::string>& t) {
  SummaryPlace at;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].find("statusInformation->") != std::string::npos) at.lastBlock = static_cast<int>(i);
    if (t[i].find("statusInformation->InfoUser") != std::string::npos) at.summary = static_cast<int>(i);
    if (t[i] == "MyFrame::~MyFrame . End of App") at.end = static_cast<int>(i);
  }
  return at;
}

inline std::string Row(char c, int n) { return std::string(static_cast<size_t>(n), c); }

}  // namespace tracelines
