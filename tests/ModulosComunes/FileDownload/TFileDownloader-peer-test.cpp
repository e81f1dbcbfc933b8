// The synchronous downloader through a ".temp" twin and the one-thread-per-
// download form, against the web-service stand-in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "DownloadFixture.h"
#include "TFileDownloader.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TTareaInstalacion.h"

namespace {

class FileDownloaderPeer : public DownloadPeerTest {};

TEST_F(FileDownloaderPeer, DownloadReplacesTheTargetOnlyWhenComplete) {
  // cut.bin announces 70000 bytes but is cut short at 100, so a transfer that began well must
  // still count as failed.
  Script(R"({"files":{"ok.bin":{"size":70000,"seed":6},"gone.bin":{"status":404},
                      "cut.bin":{"size":70000,"truncate":100},
                      "dir.bin":{"content":"x"}}})");
  // The first three rows cover success, an error status and a broken transfer. In the last one the
  // transfer itself works, and the final rename fails because a folder holds the target's name.
  struct Case {
    const char* name;
    const char* earlier;  // null: none; "/": a folder in the way
    bool ok;
    std::string after;
    const char* error;
    bool keepsTempName;  // filePath ends in ".temp" afterwards
  } cases[] = {
      {"ok.bin", "earlier", true, PeerPattern(70000, 6), "", false},
      {"gone.bin", "earlier", false, "earlier", "Internet Error 404", true},
      {"cut.bin", nullptr, false, "", "cURL_DescargaHTTP_VXR error", true},
      {"dir.bin", "/", false, "", "Error renaming downloaded file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(std::string("out/") + c.name);
    if (c.earlier != nullptr && std::string(c.earlier) == "/") {
      ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    } else if (c.earlier != nullptr) {
      ASSERT_TRUE(sandbox::WriteFile(target, c.earlier));
    }
    TDownloadData d;
    d.url = FileUrl(c.name).c_str();
    d.filePath = target.c_str();
    TStringErr err;
    EXPECT_EQ(TFileDownloader::Download(d, err, nullptr), c.ok);
    EXPECT_NE(std::string(err.c_str()).find(c.error), std::string::npos) << err.c_str();
    // On success filePath is back to the target's name. After a failure it still ends in ".temp"
    // although that file is gone, so callers must not take it as the target.
    EXPECT_EQ(std::string(d.filePath.nom_total()), c.keepsTempName ? target + ".temp" : target);
    if (c.earlier != nullptr && std::string(c.earlier) == "/") {
      struct stat st {};
      EXPECT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    } else if (c.earlier != nullptr || c.ok) {
      // A target that existed keeps "earlier" after a failure and holds the new bytes after a
      // success.
      EXPECT_TRUE(sandbox::ReadFile(target) == c.after);
    } else {
      EXPECT_FALSE(sandbox::Exists(target));
    }
    // The twin must be gone in each row, whether it was renamed or discarded.
    EXPECT_FALSE(sandbox::Exists(target + ".temp"));
    err.Reported();
  }
  // Having nothing to delete counts as success; the next call removes the file left by the first
  // row.
  EXPECT_TRUE(TFileDownloader::DeleteOriginalFile(TStringNomFitx(Path("out/none").c_str())));
  EXPECT_TRUE(TFileDownloader::DeleteOriginalFile(TStringNomFitx(Path("out/ok.bin").c_str())));
  EXPECT_FALSE(sandbox::Exists(Path("out/ok.bin")));
}

TEST_F(FileDownloaderPeer, ThreadedDownloadRunsTheEndEventWithTheRecord) {
  Script(R"({"files":{"t.bin":{"content":"threaded"}}})");
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // Starting at -1 tells an event that never ran from one that reported 0 or 1.
  int ok = -1;
  std::string path;
  TFuncEvent fin;
  fin.SetCppFunc_C(
      [&](TParamsFuncEvent& p) {
        // The event may run on the download thread, so the results are written under the mutex,
        // with done set last, before the waiting test is woken.
        std::lock_guard<std::mutex> g(m);
        ok = p.func.param_ok;
        path = static_cast<TDownloadData*>(p.data)->filePath.nom_total();
        done = true;
        cv.notify_all();
      },
      nullptr);
  const std::string target = Path("out/t.bin");
  TFileDownloaderThreaded dl(TStringNomFitx(target.c_str()), FileUrl("t.bin").c_str(), "", &fin);
  ASSERT_NE(dl.downloadThread, nullptr);
  EXPECT_STREQ(dl.downloadThread->nom.c_str(), "TFileDownloaderThreaded");
  ASSERT_TRUE(dl.Download());
  {
    std::unique_lock<std::mutex> l(m);
    // The wait is bounded so that a lost event fails the test instead of hanging it.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(120), [&] { return done; }));
  }
  EXPECT_EQ(ok, 1);
  // The event sees the final name without ".temp", and the complete file can be read under it.
  EXPECT_EQ(path, target);
  EXPECT_EQ(sandbox::ReadFile(target), "threaded");
}

}  // namespace
