// Step 1's update on the slow-process worker, followed by the driver's timer on
// this thread as the GUI follows it: the download flag, the monitor's end and
// the worker's error text are read while the worker writes them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "SetupUpdateFixture.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TTareaInstalacion.h"
#include "installwizard.h"
#include "platform/messageloop.h"

namespace {

class UpdateWorker : public setupupdate::UpdateTest {
 protected:
  // Serves bytes as the offered setup of version 120 (slowly, so that the
  // transfer overlaps several ticks).
  void OfferSlowly(const std::string& bytes) { Offer(bytes, 120, ", \"chunk_delay_ms\": 20"); }
  // Ticks the driver's timer until the worker has returned (60 s at most).
  bool TickUntilTheWorkerEnds(bool* sawDownloading) {
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) {
      if (comm_->IsDownloadingInstaller()) *sawDownloading = true;
      utils_->Timer();
      TDatosProcLentosD* rec = utils_->datosProcLentos;
      if (rec != nullptr && rec->tarea != nullptr && rec->tarea->fin.load() && !utils_->m_timer->Enabled()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

TEST_F(UpdateWorker, TheSetupRunsOnTheWorkerWhileTheTimerFollowsIt) {
  const std::string out = Path("out");
  // Big enough to arrive in several blocks, a shell script all the same.
  const std::string setup =
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + "/args'\nexit 0\n# " + std::string(300000, 'x') + "\n";
  OfferSlowly(setup);
  DString version;
  ASSERT_TRUE(utils_->Version_Check(version));
  utils_->SetNewVersion(version.c_str());
  utils_->SetHandle(Window());
  ASSERT_TRUE(utils_->StartSlowProcess(comm_.get(), nullptr, nullptr, &TManagerUtils_base::DoDownloadNewVersion));
  bool sawDownloading = false;
  ASSERT_TRUE(TickUntilTheWorkerEnds(&sawDownloading));
  EXPECT_TRUE(sawDownloading);
  EXPECT_FALSE(comm_->IsDownloadingInstaller());
  EXPECT_TRUE(utils_->datosProcLentos->tarea->string_error.is_null())
      << utils_->datosProcLentos->tarea->string_error.c_str();
  EXPECT_EQ(Get("out/args"), "/VERYSILENT\n");
}

// A setup that fails leaves the worker's error text empty and the flag down;
// the worker still ends and the timer stops.
TEST_F(UpdateWorker, AFailedUpdateEndsTheWorkerAsWell) {
  OfferSlowly("#!/bin/sh\nexit 3\n# " + std::string(300000, 'y') + "\n");
  DString version;
  ASSERT_TRUE(utils_->Version_Check(version));
  utils_->SetHandle(Window());
  ASSERT_TRUE(utils_->StartSlowProcess(comm_.get(), nullptr, nullptr, &TManagerUtils_base::DoDownloadNewVersion));
  bool sawDownloading = false;
  ASSERT_TRUE(TickUntilTheWorkerEnds(&sawDownloading));
  EXPECT_FALSE(comm_->IsDownloadingInstaller());
  EXPECT_TRUE(utils_->datosProcLentos->monitor->fin_.load());
}

// The version check of step 1's start waits for the service on the start's
// worker while this thread serves the window's loop: what the page's handlers
// read meanwhile (the help link's address, the run's last error) is read
// while the worker works, and the check's answer is this thread's once the
// call has returned.
TEST_F(UpdateWorker, TheVersionCheckWaitsOnTheStartsWorkerWhileTheLoopIsServed) {
  plat::gui::ScopedWindow main("main");
  const std::string file = Path("srv/setup");
  ASSERT_TRUE(sandbox::WriteFile(file, "#!/bin/sh\nexit 0\n"));
  std::string error;
  ASSERT_TRUE(ws_->SetScript("{\"setup\": {\"path\": " + peers::Json::Quote(file) +
                                 ", \"version\": 120}, \"answers\": {\"VERSIONUPDATE\": {\"delay_ms\": 300}}}",
                             &error))
      << error;
  int served = 0;
  const UINT_PTR timer = plat::gui::SetTimer(5, [&](UINT_PTR) {
    if (!StartCallRunning()) return;
    ++served;
    const DString url = utils_->GetSupportUrl();
    const DString last = TManagerUtils_base::GetErrorTextPrev();
    EXPECT_FALSE(url.is_null());
    (void)last;
  });
  DString version;
  bool checked = false;
  RunWhileTheWindowIsDrawn("version check", [&] { checked = utils_->Version_Check(version); });
  EXPECT_TRUE(checked);
  EXPECT_STREQ(version.c_str(), "120");
  plat::gui::KillTimer(timer);
  EXPECT_GT(served, 0) << "the loop stood still while the service was asked";
  EXPECT_FALSE(StartCallRunning());
}

}  // namespace
