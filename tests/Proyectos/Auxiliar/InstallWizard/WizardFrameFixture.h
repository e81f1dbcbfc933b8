#pragma once
// A step's frame with its three managers in a sandbox of its own: drives, the
// application-data and program folders, the registry, the trace's run tag and
// shortened policy waits. Without a window the controller's controls stay
// empty; tests that need them build the window first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "ModulosComunes/DriveSandbox.h"
#include "SessionGlobals.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "platform/folders.h"

namespace wizardframe {

inline void ResetRecord() {
  DString text;
  TSessionErrorRecord::ResetErrorFlags(text);
}

inline int RecordedCode(DString* device = nullptr) {
  int code = 0;
  DString file, dev;
  TSessionErrorRecord::GetErrorRecord(code, file, dev);
  if (device != nullptr) *device = dev;
  return code;
}

class FrameTest : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    ::mkdir(Path("config").c_str(), 0700);
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    for (const char* d : {"c/data", "c/data/SeyvanDownloader", "c/prog", "c/share", "c/opt"}) {
      ::mkdir(Path(d).c_str(), 0755);
    }
    // The machine's common application-data and program folders, where a scan
    // looks for installations on the PC: C:/share and C:/opt.
    data_home_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", Path("c/share").c_str());
    plat::SetProgramFilesFolderForTests(Path("c/opt"));
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    TStringNomFitx::Set_this_Path_Exe("C:/prog/SeyvanDownloader2");
    SetScale("0.001");
    SetInstallWizardStep(2);
    tracelines::UseTag(2);
    ResetRecord();
    downloader_version = "208";
  }
  void TearDown() override {
    frame_.reset();
    ResetSessionGlobals();
    ResetRecord();
    SetInstallWizardStep(1);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    TStringNomFitx::Set_this_Path_Exe("");
    plat::SetProgramFilesFolderForTests("");
    data_home_.reset();
    xdg_.reset();
    DriveSandboxTest::TearDown();
  }

  // Step 2's frame: its start only posts the login, which no loop runs here.
  void MakeFrame() {
    DString params;
    frame_ = std::make_unique<MyFrame>(DString(""), params, true, -1, -1, 650, 450, nullptr, 58);
  }
  TManagerUtils& Utils() { return *frame_->m_manager_utils; }
  TManagerDevices& Devices() { return *frame_->m_manager_devices; }

  std::unique_ptr<MyFrame> frame_;

 private:
  std::unique_ptr<ScopedEnv> xdg_;
  std::unique_ptr<ScopedEnv> data_home_;
};

}  // namespace wizardframe
