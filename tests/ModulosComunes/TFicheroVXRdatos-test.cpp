// The memory file: growth rule, hand-over of the buffer, reads at the end, eof
// one byte late, seeks, borrowed buffers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "TFicheroVXRdatos.h"

namespace {

// Exercises the in-memory file in its two forms: one owns a buffer that grows as bytes are
// written, the other reads a buffer lent by the caller. Owned buffers are followed through growth,
// hand-over, appending and the refusal of impossible sizes; the lent one through reads, seeks and
// end of file. Each test builds its own objects, so they can run in any order.
TEST(TFicheroVXRdatos, GrowthAddsTheStepAndRoundsToFour) {
  TFicheroVXRdatos m(FITX_VXR_GUARDAR | FITX_VXR_BINARIO, 0, nullptr);
  EXPECT_EQ(m.LenMax, 1000);
  const std::string datos(1001, 'd');
  ASSERT_TRUE(m.GuardaBytes(datos.data(), 1001));
  // One byte past the capacity forces growth to needed + step + 1000, cut down to a multiple of
  // four: 1001 + 0 + 1000 = 2001 becomes 2000.
  EXPECT_EQ(m.LenMax, 2000);
  EXPECT_EQ(m.Len(), 1001);
  TFicheroVXRdatos g(FITX_VXR_GUARDAR | FITX_VXR_BINARIO, 131072, "json");
  ASSERT_TRUE(g.GuardaBytes(datos.data(), 1001));
  EXPECT_EQ(g.LenMax, (1001 + 131072 + 1000) & ~3);
  EXPECT_STREQ(g.nom_original.nom_total(), "TFicheroVXRdatos-json");
  // Many small writes keep every byte across growths.
  for (int i = 0; i < 200000; ++i) g << static_cast<char>('a' + i % 26);
  EXPECT_EQ(g.Len(), 201001);
  EXPECT_EQ(g.ptr[1001 + 199999], static_cast<unsigned char>('a' + 199999 % 26));
}

TEST(TFicheroVXRdatos, HandsOverTheTextWithoutAByteOrderMark) {
  auto* m = new TFicheroVXRdatos(FITX_VXR_GUARDAR | FITX_VXR_TEXTO, 131072, nullptr);
  *m << "abc";
  int len = 0;
  // The caller owns the returned array from here on: it outlives the object and must be freed with
  // delete[].
  unsigned char* p = m->Cierra_Retornando_Ptr(len);
  delete m;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::memcmp(p, "abc", 3), 0);
  delete[] p;
}

TEST(TFicheroVXRdatos, ReadsAtTheEndAndEof) {
  const char buf[] = "0123456789";
  TFicheroVXRdatos m(FITX_VXR_LEER | FITX_VXR_BINARIO, buf, 10, "b");
  EXPECT_EQ(m.LenMax, 0);
  EXPECT_TRUE(m.Posicionate64(6));
  char out[10];
  int n = -1;
  // A short read still succeeds: four bytes remain after position 6, and the count tells how many
  // arrived.
  EXPECT_TRUE(m.LeeTokenBin(out, 10, nullptr, -1, &n));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(out, 4), "6789");
  std::memset(out, 'x', sizeof(out));
  n = -1;
  // With nothing left the read fails, zeroes the whole destination and leaves the count untouched.
  EXPECT_FALSE(m.LeeTokenBin(out, 10, nullptr, -1, &n));
  EXPECT_EQ(n, -1);
  EXPECT_EQ(std::string(out, 10), std::string(10, '\0'));

  EXPECT_TRUE(m.Posicionate64(9));
  EXPECT_EQ(m.fgetc_dir(), '9');
  EXPECT_FALSE(m.eof());
  EXPECT_EQ(m.fgetc_dir(), 0);
  EXPECT_TRUE(m.eof());

  EXPECT_TRUE(m.Posicionate64(3));
  // A seek beyond the ten bytes reports true, yet the position stays at 3.
  EXPECT_TRUE(m.Posicionate64(50));
  EXPECT_EQ(m.PosActual64(), 3);
  EXPECT_EQ(m.FileSize64(), 10);
  EXPECT_EQ(m.LenQueda(), 7);
  try {
    m.GuardaBytes("x", 1, nullptr, -1);
    ADD_FAILURE() << "a borrowed buffer grew";
  } catch (const char* e) {
    EXPECT_STREQ(e, "Error, en TFicheroVXRdatos::ActuLenMax");
  }
}

TEST(TFicheroVXRdatos, AppendsFromAnotherMemoryFile) {
  TFicheroVXRdatos a(FITX_VXR_GUARDAR | FITX_VXR_BINARIO, 0, nullptr);
  a.GuardaBytes("hello world", 11);
  TFicheroVXRdatos b(FITX_VXR_GUARDAR | FITX_VXR_BINARIO, 0, nullptr);
  b.GuardaBytes(">", 1);
  // Copies from offset 6 of the source, with -1 meaning up to its end.
  b.Lee(a, 6, -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.ptr), static_cast<size_t>(b.Len())), ">world");
  b.Lee(b, 0, -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.ptr), static_cast<size_t>(b.Len())), ">world>world");
  int len = 0;
  b.Vacia_Retornando_Ptr(len);
  EXPECT_EQ(len, 12);
  EXPECT_EQ(b.Len(), 0);
}

// A position near the top of an int: the room asked for cannot wrap into a small
// (or negative) number that lets the bytes land outside the buffer.
TEST(TFicheroVXRdatos, RoomPastTheLargestBufferIsRefusedNotWrapped) {
  TFicheroVXRdatos m(FITX_VXR_GUARDAR | FITX_VXR_BINARIO, 0, nullptr);
  // Only the recorded length moves; LenMax below shows that no such buffer is allocated.
  m.SetTamanyo(INT_MAX - 4);
  const std::string datos(100, 'w');
  EXPECT_ANY_THROW(m.GuardaBytes(datos.data(), 100));
  EXPECT_ANY_THROW(m.PtrPos(100));
  EXPECT_EQ(m.LenMax, 1000);
  m.SetTamanyo(0);
  EXPECT_TRUE(m.GuardaBytes(datos.data(), 100));
  EXPECT_EQ(m.Len(), 100);
}

}  // namespace
