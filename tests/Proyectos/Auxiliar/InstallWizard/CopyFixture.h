#pragma once
// A sandbox for the installation's copies: the drives C: (with the temporary
// download folder) and E: (a folder device), the folder-backed MTP devices, the
// error record reset, the policy waits shortened, and a hook that runs once when
// a trace line with a given text is written (to change the world between two
// tries of one operation, at the exact point, without sleeping).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ModulosComunes/MtpFakeFixture.h"
#include "TManagerComm.h"
#include "TRegistra.h"
#include "TSessionErrorRecord.h"
#include "TStringNomFitx.h"

class CopyTest : public MtpFakeTest {
 protected:
  void SetUp() override {
    MtpFakeTest::SetUp();
    Dir_("c/xdg/SeyvanDownloader");
    Dir_("e");
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", ("C=" + Path("c") + ";E=" + Path("e")).c_str());
    scale_ = std::make_unique<ScopedEnv>("SEYVAN_TIME_SCALE", "0.001");
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
    comm_ = std::make_unique<TManagerComm>();
  }
  void TearDown() override {
    RemoveLogLineObserver(&CopyTest::OnLine, this);
    comm_.reset();
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    scale_.reset();
    drives_.reset();
    MtpFakeTest::TearDown();
  }

  // Runs action once, on the thread that writes the first trace line holding text.
  void OnTrace(const std::string& text, std::function<void()> action) {
    {
      std::lock_guard<std::mutex> g(hookLock_);
      hookText_ = text;
      hook_ = std::move(action);
    }
    // One observer for the test, however often a hook is set.
    if (!observing_) AddLogLineObserver(&CopyTest::OnLine, this);
    observing_ = true;
  }

  static void OnLine(void* ctx, const char* line) {
    auto* self = static_cast<CopyTest*>(ctx);
    std::function<void()> run;
    {
      std::lock_guard<std::mutex> g(self->hookLock_);
      if (self->hook_ && std::string(line).find(self->hookText_) != std::string::npos) run.swap(self->hook_);
    }
    if (run) run();
  }

  static int ErrorCode() {
    int code = 0;
    DString file, device;
    TSessionErrorRecord::GetErrorRecord(code, file, device);
    return code;
  }
  static std::string ErrorFile() {
    int code = 0;
    DString file, device;
    TSessionErrorRecord::GetErrorRecord(code, file, device);
    return file.c_str();
  }
  static void ResetErrors() {
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
  }

  // A file below the sandbox, its folders made.
  void Put(const std::string& rel, const std::string& bytes) {
    const size_t b = rel.rfind('/');
    if (b != std::string::npos) Dir_(rel.substr(0, b));
    ASSERT_TRUE(sandbox::WriteFile(Path(rel), bytes));
  }
  std::string Get(const std::string& rel) const { return sandbox::ReadFile(Path(rel)); }
  bool Has(const std::string& rel) const { return sandbox::Exists(Path(rel)); }

  static std::string Bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7 + static_cast<size_t>(seed) * 11) & 0xFF);
    return s;
  }

  std::unique_ptr<TManagerComm> comm_;

 private:
  std::unique_ptr<ScopedEnv> drives_;
  std::unique_ptr<ScopedEnv> scale_;
  std::mutex hookLock_;
  std::string hookText_;
  std::function<void()> hook_;
  bool observing_ = false;
};
