// The error record written by several threads at once: exactly one error wins,
// whole, and readers never see the code of one error with the file of another.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TManagerUtils.h"

namespace {

std::string FileOf(int code) { return "file-" + std::to_string(code); }
std::string DeviceOf(int code) { return "device-" + std::to_string(code); }

TEST(ErrorRecordThreads, EightWritersLeaveOneConsistentRecord) {
  for (int round = 0; round < 20; ++round) {
    DString unused;
    TManagerUtils_base::ResetErrorFlags(unused);
    std::atomic<bool> go{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([t, &go, &torn] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          const int code = 7310000 + t * 100 + i;
          TManagerUtils_base::ManageError(code, FileOf(code).c_str(), DeviceOf(code).c_str());
          int c = 0;
          DString f, d;
          TManagerUtils_base::GetErrorRecord(c, f, d);
          if (c != 73001 && (FileOf(c) != f.c_str() || DeviceOf(c) != d.c_str())) torn.fetch_add(1);
          if (i % 10 == 0) {
            TManagerUtils_base::BackupError();
            TManagerUtils_base::NoHayError();
          }
        }
      });
    }
    go.store(true);
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(torn.load(), 0);
    int code = 0;
    DString f, d;
    TManagerUtils_base::GetErrorRecord(code, f, d);
    EXPECT_NE(code, 73001);
    EXPECT_EQ(FileOf(code), f.c_str());
    EXPECT_EQ(DeviceOf(code), d.c_str());
    // The saved copy, written under the same lock, is a whole record too.
    if (downloader_errorCode_prev != 73001) {
      EXPECT_EQ(FileOf(downloader_errorCode_prev), downloader_errorFile_prev.c_str());
      EXPECT_EQ(DeviceOf(downloader_errorCode_prev), downloader_errorDevice_prev.c_str());
    }
  }
}

}  // namespace
