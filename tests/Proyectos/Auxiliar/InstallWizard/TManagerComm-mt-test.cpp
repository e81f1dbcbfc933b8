// The flags and texts of the web-service object that a worker writes while the
// GUI thread reads them.
#include "TManagerComm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include "ModulosComunes/DriveSandbox.h"
#include "TStringNomFitx.h"

namespace {

// Writes the flags and texts of one TManagerComm from a worker thread while the main thread keeps
// reading them. The fixture points the application data path into the sandbox drive before the
// object is built, and clears it before the sandbox goes. The worker raises an atomic flag as its
// last act; the reader loops until it sees the flag, joins the worker and only then checks the
// final values.
class CommThreads : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    SetScale("0.01");
    ::mkdir(Path("c/xdg").c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
  }
  void TearDown() override {
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }
};

TEST_F(CommThreads, WorkerWritesWhileTheGuiReads) {
  TManagerComm comm;
  constexpr int kRounds = 2000;
  std::atomic<bool> done{false};
  // Captures comm and done by reference, so the join below must come before either leaves scope.
  std::thread worker([&] {
    for (int i = 0; i < kRounds; i++) {
      const bool v = (i % 2) == 0;
      comm.SetIsDownloading(v);
      comm.SetIsDownloadingInstaller(v);
      comm.SetAppCancelled(v);
      comm.SetSendReport(!v);
      comm.SetImpAlreadyDownloaded(v);
      comm.SetOptional(v);
      comm.SetAnyUpdateble(v);
      comm.SetCurrentInstallDevice(v ? "Pocket A" : "Pocket B");
      comm.SetLastErrorStr(v ? "timeout par=ABCDEF" : "refused");
    }
    comm.SetIsDownloading(false);
    comm.SetCurrentInstallDevice("Pocket final");
    done.store(true);
  });
  int seen = 0;
  while (!done.load()) {
    const std::string device = comm.GetCurrentInstallDevice().c_str();
    // Only whole values may be seen, never a mix of two writes.
    EXPECT_TRUE(device.empty() || device == "Pocket A" || device == "Pocket B" || device == "Pocket final") << device;
    const std::string error = comm.GetLastErrorStr().c_str();
    // The stored text is "timeout par=ABCDEF", yet the value after "par=" must not come back.
    EXPECT_EQ(error.find("ABCDEF"), std::string::npos);
    seen += comm.IsDownloading() + comm.IsDownloadingInstaller() + comm.isAppCancelled() + comm.IsSendReport() +
            comm.isImpAlreadyDownloaded() + comm.isOptional() + comm.IsAnyUpdateble();
  }
  worker.join();
  (void)seen;  // the reads are what ThreadSanitizer watches
  EXPECT_FALSE(comm.IsDownloading());
  EXPECT_STREQ(comm.GetCurrentInstallDevice().c_str(), "Pocket final");
  // The last round is i = 1999, which is odd, so v is false and "refused" is written last.
  EXPECT_STREQ(comm.GetLastErrorStr().c_str(), "refused");
}

}  // namespace
