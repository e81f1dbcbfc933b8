#pragma once
// The wizard's trace lines as a test sees them: the texts after the step prefix
// and run tag, in the order they were written.
#include <string>
#include <vector>

#include "TManagerUtils.h"
#include "common/LogCapture.h"

namespace tracelines {

inline constexpr const char kHead[] = "[I] CustomRegistraComun: ";

// The run tag every test sets, so that the prefix is known.
inline void UseTag(int step, const char* tag = "T9Z") {
  TManagerUtils_base::SetStep(step);
  TManagerUtils_base::SetHeaderApp(tag);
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

inline std::string Row(char c, int n) { return std::string(static_cast<size_t>(n), c); }

}  // namespace tracelines
