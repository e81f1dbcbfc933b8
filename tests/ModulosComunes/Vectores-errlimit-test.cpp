// The log limit counts every vector error of the process, so it has a process of its own.
#include <gtest/gtest.h>

#include "Vectores.h"
#include "common/LogCapture.h"

TEST(VectoresErrLimit, The256thAndLaterErrorsAreThrownButNotLogged) {
  ASSERT_EQ(GetNum_Errores_Vectores_YK(), 0);
  VectorS<int> v(2, 2);
  v << 1;
  LogCapture cap;
  auto falla = [&](int i) {
    try {
      (void)v[i];
    } catch (const TXErrorVectoresYK& e) {
      return e.idd;
    }
    return -1;
  };
  for (int i = 1; i <= 255; i++) ASSERT_EQ(falla(i), 7) << i;
  EXPECT_EQ(cap.Count("[E] Error_Vectores_YK_x: VYKerr:7-i-tot:1,index:"), 255);
  EXPECT_TRUE(cap.Contains("VYKerr:7-i-tot:1,index:255,max:2,delta:2 "));
  cap.Clear();
  for (int i = 256; i <= 300; i++) ASSERT_EQ(falla(i), 7) << i;
  EXPECT_EQ(cap.Count("Error_Vectores_YK_x"), 0);
  EXPECT_EQ(GetNum_Errores_Vectores_YK(), 300);
}
