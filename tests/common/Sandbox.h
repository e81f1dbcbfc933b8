#pragma once
// A private temporary folder per test, removed afterwards.
#include <gtest/gtest.h>

#include <string>

namespace sandbox {
// Makes a fresh folder under $TMPDIR (or /tmp) and returns its path without a
// trailing '/'.
std::string MakeTempDir(const char* tag = "seyvan");
// Removes a folder and everything below it; false when something stayed.
bool RemoveTree(const std::string& path);
// Writes bytes to a file (folders must exist); false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// True when the path exists.
bool Exists(const std::string& path);
}  // namespace sandbox

class SandboxedTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The sandbox folder, without a trailing '/'.
  const std::string& Dir() const { return dir_; }
  // Dir() + "/" + rel.
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }

 private:
  std::string dir_;
};

// Sets an environment variable for the life of the object and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};
