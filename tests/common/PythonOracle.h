#pragma once
// Runs a short Python 3 program and returns what it printed: the tables of the
// text conversions are checked against Python's own codecs and case mappings.
// An empty result means the interpreter did not answer; callers assert on it.
#include <cstdio>
#include <string>

inline std::string RunPython(const std::string& code) {
  std::string cmd = "/usr/bin/python3 -c '" + code + "'";
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}
