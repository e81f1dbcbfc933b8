// The installation worker against the stop signals of the GUI thread: the
// monitor's stop during a download and during the waits between tries, and the
// program's end while a product is installed, set from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ProductFilesFixture.h"
#include "SessionGlobals.h"
#include "TDownloaderGlobals.h"
#include "TMonitorProc.h"

namespace {

using productfiles::ProductFiles;

class InstallThreads : public ProductFiles {
 protected:
  void TearDown() override {
    ResetSessionGlobals();
    ProductFiles::TearDown();
  }
  static TProduct Product(int id, std::initializer_list<TProductLink> links) {
    TProduct p;
    p.id = id;
    p.name = "Maps";
    for (const TProductLink& l : links) p.links.Anyade(l, -1);
    return p;
  }
  static VectorS<TInstallDevice> FolderTarget() {
    TInstallDevice t;
    t.name = "Pocket";
    t.mapsPath = "E:/Maps/";
    t.isSpace = true;
    t.SetSeyvan(true);
    VectorS<TInstallDevice> v(5, 5);
    v.Anyade(t, -1);
    return v;
  }
};

// The stop comes from another thread while the transfer runs.
TEST_F(InstallThreads, StopDuringTheTransfer) {
  const std::string bytes = Bytes(3 * 1024 * 1024, 1);
  Serve("slow.bin", bytes, {"\"chunk_delay_ms\": 100"});
  TProduct p = Product(21, {Link("slow.bin", "/documents/Maps/", bytes)});
  TMonitorProc monitor;
  std::atomic<bool> result{true};
  std::atomic<bool> finished{false};
  std::thread worker([&]() {
    TStringErr err;
    result = comm_->DownloadFiles(p, err, &monitor);
    err.Reported();
    finished = true;
  });
  while (!finished.load() && monitor.iGetnpasos() <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  monitor.Cancelar();
  worker.join();
  EXPECT_FALSE(result.load());
  EXPECT_EQ(WaitFileHits("slow.bin", 1).size(), 1u);
}

// The stop ends the wait before the next try: no second request. Unscaled, the
// wait would outlast the test's time-out.
TEST_F(InstallThreads, StopDuringTheWaitBeforeTheNextTry) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "1");
  Serve("err.bin", "x", {"\"status\": 500"});
  TProduct p = Product(22, {Link("err.bin", "/documents/Maps/", "x")});
  TMonitorProc monitor;
  std::atomic<bool> result{true};
  std::thread worker([&]() {
    TStringErr err;
    result = comm_->DownloadFiles(p, err, &monitor);
    err.Reported();
  });
  WaitFileHits("err.bin", 1);
  monitor.Cancelar();
  worker.join();
  EXPECT_FALSE(result.load());
  EXPECT_EQ(FileHits("err.bin").size(), 1u);
}

// The program's end, set from another thread during the installation: the call
// ends after the current target and counts as done.
TEST_F(InstallThreads, ProgramEndDuringTheInstallation) {
  const std::string bytes = Bytes(20000, 2);
  Serve("a.bin", bytes);
  TProduct p = Product(23, {Link("a.bin", "/documents/Maps/", bytes)});
  VectorS<TInstallDevice> targets = FolderTarget();
  Dir_("e/Maps");
  std::atomic<bool> go{false};
  OnTrace("TManagerComm::DownloadFiles() . Fin", [&]() {
    go = true;
    while (!end_app.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::atomic<bool> result{false};
  TMonitorProc monitor;
  std::thread worker([&]() {
    TStringErr err;
    result = comm_->InstallProduct(targets, p, err, &monitor);
    err.Reported();
  });
  while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  end_app = true;
  worker.join();
  EXPECT_TRUE(result.load());
  EXPECT_EQ(sandbox::ReadFile(Path("e/Maps/a.bin")), bytes);
  EXPECT_FALSE(comm_->IsDownloading());
}

}  // namespace
