// The installation run on its worker thread while the GUI thread stops it: the
// user's cancel between products and the application's cancel, set from
// another thread, skip the products left; every file on the target is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ProductFilesFixture.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"

namespace {

using productfiles::ProductFiles;

class RunThreads : public ProductFiles {
 protected:
  void SetUp() override {
    ProductFiles::SetUp();
    Dir_("e/Maps");
    utils_ = std::make_unique<TManagerUtils>(nullptr, 650, 58);
    utils_->m_manager_comm = comm_.get();
    TInstallDevice t;
    t.name = "Pocket";
    t.mapsPath = "E:/Maps/";
    t.dataPath = "E:/Data/";
    t.isSpace = true;
    t.unitFreeSize = 1000000;
    t.SetSeyvan(true);
    utils_->m_installdevices.Anyade(t, -1);
    for (int i = 0; i < 3; i++) {
      const std::string name = "m" + std::to_string(i) + ".map";
      bytes_[i] = Bytes(400000 + 1000 * static_cast<size_t>(i), i + 1);
      // The first product comes at once, the others slowly: the stop meets them.
      if (i == 0) {
        Serve(name, bytes_[i]);
      } else {
        Serve(name, bytes_[i], {"\"chunk_delay_ms\": 200"});
      }
      TProduct p;
      p.id = 60 + i;
      p.name = ("Product " + std::to_string(i)).c_str();
      p.links.Anyade(Link(name, "/documents/Maps/", bytes_[i]), -1);
      utils_->m_products.Anyade(p, -1);
    }
  }
  void TearDown() override {
    if (worker_.joinable()) worker_.join();
    utils_.reset();
    ProductFiles::TearDown();
  }
  // Every map on the target is whole or absent.
  void ExpectWholeOrAbsent() {
    for (int i = 0; i < 3; i++) {
      const std::string rel = "e/Maps/m" + std::to_string(i) + ".map";
      if (Has(rel)) {
        EXPECT_TRUE(Get(rel) == bytes_[i]) << rel;
      }
    }
  }
  // Starts the run on a worker thread, the way the slow-process worker runs it;
  // result_ and finished_ tell its end.
  void StartRun(TMonitorProc& monitor) {
    worker_ = std::thread([this, &monitor] {
      TStringErr_i err;
      result_ = TManagerUtils_base::DoInstallProducts(utils_.get(), err, &monitor);
      finished_ = true;
    });
  }
  std::unique_ptr<TManagerUtils> utils_;
  std::string bytes_[3];
  std::thread worker_;
  std::atomic<bool> result_{false};
  std::atomic<bool> finished_{false};
};

TEST_F(RunThreads, TheUsersStopFromTheGuiThreadSkipsTheProductsLeft) {
  TMonitorProc monitor;
  StartRun(monitor);
  // Once the first product is fetched the user stops.
  WaitFileHits("m0.map", 1);
  while (!finished_.load() && !Has("e/Maps/m0.map")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  monitor.Cancelar();
  (void)comm_->GetStaleCopies("Pocket", "m1.map");
  worker_.join();
  EXPECT_TRUE(monitor.fin_.load());
  EXPECT_TRUE(Get("e/Maps/m0.map") == bytes_[0]);
  EXPECT_TRUE(FileHits("m2.map").empty());
  ExpectWholeOrAbsent();
  (void)result_.load();
}

TEST_F(RunThreads, TheApplicationsCancelFromTheGuiThreadEndsTheRun) {
  TMonitorProc monitor;
  StartRun(monitor);
  WaitFileHits("m0.map", 1);
  comm_->SetAppCancelled(true);
  worker_.join();
  // A cancel of the application is no failure of the run.
  EXPECT_TRUE(result_.load());
  EXPECT_TRUE(FileHits("m2.map").empty());
  ExpectWholeOrAbsent();
  comm_->SetAppCancelled(false);
}

// The GUI thread takes the run's text as soon as it sees the end, as the
// slow-process timer does: by then the run has written its last word.
TEST_F(RunThreads, TheGuiThreadReadsTheTextOnlyOnceItIsFinal) {
  TMonitorProc monitor;
  TStringErr_i err;
  err = "a text of an earlier try";
  std::string seen = "unread";
  std::thread gui([&] {
    while (!monitor.fin_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen = err.c_str();
  });
  // The application's cancel skips every product: the run ends well and drops the text.
  comm_->SetAppCancelled(true);
  const bool ok = TManagerUtils_base::DoInstallProducts(utils_.get(), err, &monitor);
  gui.join();
  comm_->SetAppCancelled(false);
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, "");
  EXPECT_TRUE(FileHits().empty());
}

}  // namespace
