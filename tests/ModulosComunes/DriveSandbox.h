#pragma once
// A sandbox whose folders "c" and "e" are the drives C: and E:, so tests write the
// paths as the system does ("C:/x.txt") and check the bytes on the native side.
#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/Sandbox.h"

class DriveSandboxTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    ::mkdir(Path("c").c_str(), 0755);
    ::mkdir(Path("e").c_str(), 0755);
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", ("C=" + Path("c") + ";E=" + Path("e")).c_str());
  }
  void TearDown() override {
    scale_.reset();
    drives_.reset();
    SandboxedTest::TearDown();
  }
  // The native path of a name on C:.
  std::string C(const std::string& rel) const { return Path("c/" + rel); }
  std::string Read(const std::string& rel) const { return sandbox::ReadFile(C(rel)); }
  void Write(const std::string& rel, const std::string& bytes) const { ASSERT_TRUE(sandbox::WriteFile(C(rel), bytes)); }
  bool Exists(const std::string& rel) const { return sandbox::Exists(C(rel)); }
  // Shortens the policy waits for the rest of the test.
  void SetScale(const char* factor) {
    scale_.reset();  // the old value comes back first, so the new guard restores the right one
    scale_ = std::make_unique<ScopedEnv>("SEYVAN_TIME_SCALE", factor);
  }

 private:
  std::unique_ptr<ScopedEnv> drives_;
  std::unique_ptr<ScopedEnv> scale_;
};
