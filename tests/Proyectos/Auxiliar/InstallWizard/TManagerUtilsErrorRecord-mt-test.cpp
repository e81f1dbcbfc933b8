// The error record written by several threads at once: exactly one error wins,
// whole, and readers never see the code of one error with the file of another.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TDownloaderGlobals.h"
#include "TSessionErrorRecord.h"
#include "common/LogCapture.h"

namespace {

std::string FileOf(int code) { return "file-" + std::to_string(code); }
std::string DeviceOf(int code) { return "device-" + std::to_string(code); }

TEST(ErrorRecordThreads, EightWritersLeaveOneConsistentRecord) {
  for (int round = 0; round < 20; ++round) {
    DString unused;
    TSessionErrorRecord::ResetErrorFlags(unused);
    std::atomic<bool> go{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([t, &go, &torn] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          const int code = 7310000 + t * 100 + i;
          TSessionErrorRecord::ManageError(code, FileOf(code).c_str(), DeviceOf(code).c_str());
          int c = 0;
          DString f, d;
          TSessionErrorRecord::GetErrorRecord(c, f, d);
          if (c != 73001 && (FileOf(c) != f.c_str() || DeviceOf(c) != d.c_str())) torn.fetch_add(1);
          if (i % 10 == 0) {
            TSessionErrorRecord::BackupError();
            TSessionErrorRecord::NoHayError();
          }
        }
      });
    }
    go.store(true);
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(torn.load(), 0);
    int code = 0;
    DString f, d;
    TSessionErrorRecord::GetErrorRecord(code, f, d);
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

// The download loop keeps the caller's error text around a retried download
// (saved before the tries, put back after a good one) on the install worker,
// while the GUI thread saves and restores the record around its own error (the
// quit after a space warning, the answer to the device-lost question); each
// restore prints the saved text. The text is written under the record's lock,
// so a restore never reads it while it is replaced.
TEST(ErrorRecordThreads, SavedErrorTextWhileTheOtherThreadRestores) {
  DString unused;
  TSessionErrorRecord::ResetErrorFlags(unused);
  const std::string shortText = "short";
  const std::string longText(300, 'L');  // longer than a text's first buffer
  LogCapture cap;
  std::atomic<bool> go{false};
  std::atomic<int> wrongBack{0};
  std::thread worker([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
      TSessionErrorRecord::BackupError();
      TSessionErrorRecord::SetErrorTextPrev((i % 2 == 0 ? longText : shortText).c_str());
      std::this_thread::yield();  // the tries of the download
      TSessionErrorRecord::ManageError(73101, "file.zip", "No Linked");
      const DString back = TSessionErrorRecord::GetErrorTextPrev();
      if (back != (i % 2 == 0 ? longText : shortText).c_str()) wrongBack.fetch_add(1);
      TSessionErrorRecord::RestoreError("worker");
    }
  });
  std::thread gui([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
      TSessionErrorRecord::BackupError();
      TSessionErrorRecord::ManageError(73138, "No Linked", "No Linked");
      TSessionErrorRecord::RestoreError("gui");
      std::this_thread::yield();
    }
  });
  go.store(true);
  worker.join();
  gui.join();
  // Every printed text is one of the two written, whole.
  int printed = 0;
  for (const std::string& l : cap.Lines()) {
    const size_t p = l.find("strError_prev=");
    if (p == std::string::npos) continue;
    const std::string text = l.substr(p + 14, l.size() - (p + 14) - 3);
    EXPECT_TRUE(text.empty() || text == shortText || text == longText) << l.substr(0, 200);
    ++printed;
  }
  EXPECT_EQ(printed, 600);
  EXPECT_EQ(wrongBack.load(), 0);
  TSessionErrorRecord::SetErrorTextPrev("");
}

}  // namespace
