// The check of downloaded files from the installation worker and the GUI thread
// at once: the memory of files found sound is shared by both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModulosComunes/DriveSandbox.h"
#include "TManagerComm.h"
#include "TManagerCommSession.h"
#include "TProduct.h"
#include "TStringNomFitx.h"

namespace {

// MD5 of "abc". Even-numbered files hold those bytes and odd ones "abd", also 3 bytes long, so
// only the sum tells them apart.
const char kAbcMd5[] = "900150983CD24FB0D6963F7D28E17F72";

class VerifyThreads : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    ::mkdir(Path("c/xdg").c_str(), 0755);
    ::mkdir(Path("c/xdg/SeyvanDownloader").c_str(), 0755);
    // The manager's temporary folder follows from this path: C:/xdg/SeyvanDownloader_Env/ovwdata/,
    // where the test writes its files.
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
  }
  void TearDown() override {
    // The path is static and would otherwise carry over into the next test.
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }
};

TEST_F(VerifyThreads, TwoThreadsCheckTheSameDownloads) {
  TManagerComm comm;
  const std::string folder = "xdg/SeyvanDownloader_Env/ovwdata/";
  for (int i = 0; i < 8; i++) Write(folder + "f" + std::to_string(i) + ".bin", i % 2 == 0 ? "abc" : "abd");
  std::atomic<int> wrong{0};
  auto work = [&]() {
    // Rounds after the first can meet files already remembered as sound, while the odd ones must
    // fail every time.
    for (int round = 0; round < 20; round++) {
      for (int i = 0; i < 8; i++) {
        TIntegrityFile expected(3, kAbcMd5);
        const std::string p = "C:/" + folder + "f" + std::to_string(i) + ".bin";
        const bool ok = comm.Verifica_Archivo(TStringNomFitx(p.c_str()), expected, false);
        if (ok != (i % 2 == 0)) wrong++;
      }
    }
  };
  std::thread worker(work);
  work();
  // Both threads use comm and wrong by reference, so the worker must end before the count is read
  // and they go out of scope.
  worker.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
