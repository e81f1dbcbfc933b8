#pragma once
// Step 1's own update against the web-service stand-in: step 1's session object
// on the products' sandbox, with step 2 in the program folder C:/prog, the
// stand-in as the service's host, version 119 as the running one, a folder
// "out" for what a setup writes, and the setup the stand-in offers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ProductFilesFixture.h"
#include "SessionGlobals.h"
#include "TManagerUtils.h"
#include "TStringNomFitx.h"
#include "installwizard.h"

namespace setupupdate {

class UpdateTest : public productfiles::ProductFiles {
 protected:
  void SetUp() override {
    ProductFiles::SetUp();
    SetInstallWizardStep(1);
    Dir_("c/prog");
    Dir_("out");
    Put("c/prog/SeyvanDownloader2", "step 2");
    server_www_com = ws_->Text("host").c_str();
    downloader_version = "119";
    myapp = nullptr;
    utils_ = std::make_unique<TManagerUtils>(nullptr, 650, 58);
    utils_->Init_Vars_Globals(comm_.get());
    TStringNomFitx step2;
    step2.str = "C:/prog/SeyvanDownloader2";
    utils_->SetAppPathStep2(step2);
  }
  void TearDown() override {
    utils_.reset();
    g_manager_comm = nullptr;
    ResetSessionGlobals();
    ProductFiles::TearDown();
  }

  // VERSIONUPDATE offers bytes as the setup of that version; more adds members
  // to the setup's plan (e.g. ", \"chunk_delay_ms\": 20").
  void Offer(const std::string& bytes, int version = 120, const std::string& more = "") {
    const std::string file = Path("srv/setup");
    ASSERT_TRUE(sandbox::WriteFile(file, bytes));
    std::string error;
    ASSERT_TRUE(ws_->SetScript("{\"setup\": {\"path\": " + peers::Json::Quote(file) +
                                   ", \"version\": " + std::to_string(version) + more + "}}",
                               &error))
        << error;
  }

  std::unique_ptr<TManagerUtils> utils_;
  int window_ = 0;  // its address stands for the main window
  HWND Window() { return &window_; }
};

}  // namespace setupupdate
