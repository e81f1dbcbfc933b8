// A scan started without a monitor on the GUI thread runs on the slow-process
// runner's worker while another thread asks whether the list is scanned.
#include "TListStorageElements.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PostExecuteG.h"
#include "TMonitorProc.h"
#include "TProcesosLentos.h"
#include "TRegistra.h"
#include "TStorageElementBase.h"
#include "TThreadVXR.h"
#include "TVisor_Orvela.h"
#include "TmtpDevices.h"
#include "common/Sandbox.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "platform/messageloop.h"
#include "platform/mtp.h"
#include "platform/sleep.h"
#include "platform/thread.h"

namespace gui = plat::gui;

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

// A door the scan's worker waits at until it is opened.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// An element whose look during the removal pass waits at the gate; it stays.
class Stall : public TStorageElementBase {
 public:
  Stall(TElementoGPS* padre, Gate* gate) : TStorageElementBase(padre), gate_(gate) {}
  bool EsHardDrive() override {
    tid.store(plat::CurrentThreadId());
    gate_->Wait();
    return false;
  }
  std::atomic<DWORD> tid{0};

 private:
  Gate* gate_;
};

// The thread with that id has ended (its task then lists itself for deletion).
bool ThreadEnded(DWORD tid) {
  struct stat st;
  return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) != 0;
}

// A progress window that gives up on the worker at once, and is gone
// afterwards (the worker's end looks at the window callback too).
std::atomic<int> g_window_calls{0};
bool WindowGivesUp(void*, void*&, TMonitorProc&, const char*, const char*, bool& error_no_responde,
                   EModoProcesosLentos mode, bool, int, bool) {
  if (mode != ProcLentos_Modal) return false;
  g_window_calls.fetch_add(1);
  error_no_responde = true;
  SetCallbackProcesosLentos(nullptr, nullptr, nullptr);
  return true;
}

// Opens the gate once the list says it waits for the scan it handed over.
void OpenWhenWaited(void* ctx, const char* line) {
  if (std::strstr(line, "waiting for the end of the scan") != nullptr) static_cast<Gate*>(ctx)->Open();
}

TEST_F(ScanRunnerTest, AScanItsProgressWindowGaveUpOnHasEndedWhenTheCallReturns) {
  gui::ScopedWindow main("main form");
  ASSERT_TRUE(PostExecuteAttachMainWindow(main.get()));
  Gate gate;
  AddLogLineObserver(&OpenWhenWaited, &gate);
  SetCallbackProcesosLentos(WindowGivesUp, nullptr, nullptr);
  TVisor_Orvela visor;
  auto lista = std::make_unique<TListStorageElements>(&visor);

  // The window gives up on the worker while the scan waits at the gate: the
  // list must not be handed back (to be read, scanned again or deleted) while
  // the worker still scans it.
  auto* stall = new Stall(lista.get(), &gate);
  lista->devices.Anyade(*stall, -1);
  lista->Click_Command_Comm_Actualizar_Lista_GPS(nullptr);
  const bool ended = lista->IsScanned();
  EXPECT_EQ(g_window_calls.load(), 1);
  EXPECT_TRUE(ended) << "the call returned while its scan still ran";
  // Without that wait the worker is let through now and waited for here.
  gate.Open();
  while (!lista->IsScanned()) plat::PolicySleep(10);
  RemoveLogLineObserver(&OpenWhenWaited, &gate);
  EXPECT_EQ(lista->devices.Numero(), 2);
  // The worker the window gave up on has its task freed on the GUI thread.
  const DWORD worker = stall->tid.load();
  ASSERT_NE(worker, 0u);
  EXPECT_TRUE(gui::PumpUntil([&] { return ThreadEnded(worker) && PostExecutePendingCount() == 0; }, 30000));
  lista.reset();
  gui::SetMainWindow(nullptr);
}

// The runner can also run the scan on the calling thread (a caller that is not
// the GUI thread) or fail to start its worker: the call neither waits for a scan
// that never comes nor leaves one behind.
TEST_F(ScanRunnerTest, AScanRunHereOrNeverStartedIsNotWaitedFor) {
  TVisor_Orvela visor;
  TListStorageElements lista(&visor);
  ProcesosLentos_SimulaFalloThread(true);
  EXPECT_EQ(lista.Click_Command_Comm_Actualizar_Lista_GPS(nullptr), &lista);
  ProcesosLentos_SimulaFalloThread(false);
  EXPECT_FALSE(lista.IsScanned());
  EXPECT_EQ(lista.devices.Numero(), 0);

  std::thread t([&] { lista.Click_Command_Comm_Actualizar_Lista_GPS(nullptr); });
  t.join();
  EXPECT_TRUE(lista.IsScanned());
  EXPECT_EQ(lista.devices.Numero(), 1);
}

}  // namespace
