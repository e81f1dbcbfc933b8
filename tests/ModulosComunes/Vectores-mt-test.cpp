// Vectors carry no lock, but the process-wide error count is shared by every thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Vectores.h"

TEST(VectoresMt, ErrorsOnSeveralThreadsAreCountedExactly) {
  constexpr int kThreads = 4;
  constexpr int kErrorsEach = 200;
  int before = GetNum_Errores_Vectores_YK();
  std::vector<std::thread> threads;
  std::vector<int> caught(kThreads, 0);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t, &caught] {
      VectorS<int> own(2, 2);  // one vector per thread, as the system uses them
      own << t;
      for (int i = 0; i < kErrorsEach; i++) {
        try {
          (void)own[5];
        } catch (const TXErrorVectoresYK& e) {
          if (e.idd == 7) caught[t]++;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(caught[t], kErrorsEach);
  EXPECT_EQ(GetNum_Errores_Vectores_YK(), before + kThreads * kErrorsEach);
}
