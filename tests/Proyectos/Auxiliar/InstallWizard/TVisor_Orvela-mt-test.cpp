#include "TVisor_Orvela.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Workers read the registered viewer while the GUI thread builds and drops
// viewers: the pointer itself is shared state (checked under ThreadSanitizer), and
// the last viewer to go leaves none registered.
TEST(ViewerThreads, WorkersReadTheInstanceWhileViewersComeAndGo) {
  std::atomic<bool> fin{false};
  auto lector = [&] {
    while (!fin.load()) {
      TVisor_Orvela_Comun* v = TVisor_Orvela_Comun::getInstance();
      (void)v;
      std::this_thread::yield();
    }
  };
  std::thread a(lector);
  std::thread b(lector);
  for (int i = 0; i < 2000; i++) {
    TVisor_Orvela visor;
    ASSERT_EQ(TVisor_Orvela_Comun::getInstance(), &visor);
  }
  fin.store(true);
  a.join();
  b.join();
  EXPECT_EQ(TVisor_Orvela_Comun::getInstance(), nullptr);
}

}  // namespace
