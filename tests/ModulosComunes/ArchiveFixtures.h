#pragma once
// Archives for the tests, made by Python's zipfile and tarfile (an independent
// writer), and small helpers to look at what an unpacking left on disk.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/Sandbox.h"

namespace archfix {

// Runs a Python script (the text) with the sandbox folder as sys.argv[1].
inline void Py(const std::string& dir, const std::string& code) {
  const std::string carpeta = dir + "/.py";
  mkdir(carpeta.c_str(), 0700);
  const std::string f = carpeta + "/mk.py";
  ASSERT_TRUE(sandbox::WriteFile(f, "import sys, os, zipfile, tarfile, io, gzip\nD = sys.argv[1]\n" + code));
  const std::string cmd = "/usr/bin/python3 '" + f + "' '" + dir + "'";
  ASSERT_EQ(0, std::system(cmd.c_str())) << code;
  std::remove(f.c_str());
  rmdir(carpeta.c_str());
}

// Every path below root (relative, folders with a final '/').
inline void Arbol(const std::string& root, const std::string& rel, std::set<std::string>& out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (lstat((root + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out.insert(r + "/");
      Arbol(root, r, out);
    } else {
      out.insert(r);
    }
  }
  closedir(d);
}

inline std::set<std::string> Arbol(const std::string& root) {
  std::set<std::string> s;
  Arbol(root, "", s);
  return s;
}

inline bool EsCarpeta(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline int64_t Tam(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Flips one byte of a file at a position.
inline void Voltea(const std::string& p, long pos) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good());
  f.seekg(pos);
  char c = 0;
  f.read(&c, 1);
  c = static_cast<char>(c ^ 0x5A);
  f.seekp(pos);
  f.write(&c, 1);
}

// Position of the first occurrence of text in the file; -1 when absent.
inline long Busca(const std::string& p, const std::string& text) {
  const std::string s = sandbox::ReadFile(p);
  const size_t i = s.find(text);
  return i == std::string::npos ? -1 : static_cast<long>(i);
}

}  // namespace archfix

namespace archfix {
// Removes a destination folder a test unpacked into.
inline void RemoveDest(const std::string& dest) { sandbox::RemoveTree(dest); }
}  // namespace archfix
