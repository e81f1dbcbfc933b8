/*
 * Gives a test a private folder and temporary environment changes, both undone afterwards.
 * SandboxedTest makes its folder before the test body and removes the tree after it; ScopedEnv
 * holds the former value from constructor to destructor.
 */
#include "common/Sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace sandbox {

std::string MakeTempDir(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + tag + "-XXXXXX";
  // mkdtemp replaces the X's in place, so the string passed in becomes the result.
  if (mkdtemp(templ.data()) == nullptr) return std::string();
  return templ;
}

bool RemoveTree(const std::string& path) {
  if (path.empty()) return true;
  std::error_code ec;
  // Tests make files read-only on purpose; give the owner write back before removing.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Changing permissions follows a symlink and would alter a target outside the tree, so links
    // are skipped.
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ec);
  // Judged by what is left on disk, not by the error codes gathered on the way.
  return !fs::exists(path);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is examined, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace sandbox

void SandboxedTest::SetUp() {
  dir_ = sandbox::MakeTempDir("seyvan-test");
  ASSERT_FALSE(dir_.empty()) << "cannot make a sandbox folder";
}

void SandboxedTest::TearDown() {
  if (!dir_.empty()) sandbox::RemoveTree(dir_);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before the change below; had_ tells a variable set to nothing from one that was not
  // set.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}
