// A scan started without a monitor on the GUI thread runs on the slow-process
// runner's worker while another thread asks whether the list is scanned.
#include "TListStorageElements.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "TMonitorProc.h"
#include "TStorageElementBase.h"
#include "TThreadVXR.h"
#include "TVisor_Orvela.h"
#include "TmtpDevices.h"
#include "common/Sandbox.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "platform/mtp.h"
#include "platform/thread.h"

namespace {

// An element that notes the thread the removal pass ran on; it stays in the list.
class Witness : public TStorageElementBase {
 public:
  explicit Witness(TElementoGPS* padre) : TStorageElementBase(padre) {}
  bool EsHardDrive() override {
    tid.store(plat::CurrentThreadId());
    return false;
  }
  std::atomic<DWORD> tid{0};
};

class ScanRunnerTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    ASSERT_TRUE(TThreadVXR::InMainThreadNow());
    ASSERT_EQ(mkdir(Path("mtp").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Path("c").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Path("e").c_str(), 0700), 0);
    MTP.SetTransport(std::make_shared<plat::MtpFakeTransport>(Path("mtp")));
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", ("C=" + Path("c") + ";E=" + Path("e")).c_str());
    plat::ReloadDrives();
  }
  void TearDown() override {
    drives_.reset();
    plat::ReloadDrives();
    MTP.SetTransport(nullptr);
    SandboxedTest::TearDown();
  }
  std::unique_ptr<ScopedEnv> drives_;
};

TEST_F(ScanRunnerTest, WithoutAMonitorTheScanRunsOnTheRunnersWorker) {
  ASSERT_TRUE(sandbox::WriteFile(Path("e/RegInfo.ini"), "devid=X\r\n"));
  TVisor_Orvela visor;
  auto lista = std::make_unique<TListStorageElements>(&visor);
  auto* witness = new Witness(lista.get());
  lista->devices.Anyade(*witness, -1);

  std::atomic<bool> stop{false};
  std::atomic<int> seen_scanned{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      if (lista->IsScanned()) seen_scanned.fetch_add(1);
      std::this_thread::yield();
    }
  });
  TElementoGPS* r = lista->Click_Command_Comm_Actualizar_Lista_GPS(nullptr);
  EXPECT_TRUE(lista->IsScanned());
  stop.store(true);
  watcher.join();

  EXPECT_EQ(lista->processing2.load(), 1);
  EXPECT_NE(witness->tid.load(), 0u);
  EXPECT_NE(witness->tid.load(), plat::CurrentThreadId());
  // The witness, the desktop element: the last one comes back.
  ASSERT_EQ(lista->devices.Numero(), 2);
  EXPECT_EQ(r, &lista->devices[1]);
  EXPECT_GE(lista->devices_no_orvel.Numero(), 1);

  // Two lists scanned at once from two threads each keep to their own elements.
  TListStorageElements otra(&visor);
  std::thread t([&] {
    TMonitorProc m;
    otra.Scan_Th(m);
  });
  TMonitorProc m;
  lista->Scan_Th(m);
  t.join();
  EXPECT_TRUE(otra.IsScanned());
  EXPECT_EQ(otra.devices_no_orvel.Numero(), lista->devices_no_orvel.Numero());
}

}  // namespace
