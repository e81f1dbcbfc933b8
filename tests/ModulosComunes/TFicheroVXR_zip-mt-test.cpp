// Several threads read members of more archives than the directory cache keeps,
// so directories are built, dropped and searched while other threads read.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFixtures.h"
#include "TFicheroVXR.h"
#include "TFicheroVXR_zip.h"
#include "TIteradorFitx.h"
#include "common/Sandbox.h"

namespace {

class ZipMemberMtTest : public SandboxedTest {};

TEST_F(ZipMemberMtTest, ConcurrentReadersSeeTheRightMembers) {
  // Archives with an odd number are compressed and those with an even number stored, so both ways
  // of reading run side by side.
  archfix::Py(Dir(), R"(
for a in range(5):
    with zipfile.ZipFile(D + '/a%d.zip' % a, 'w', zipfile.ZIP_DEFLATED if a % 2 else zipfile.ZIP_STORED) as z:
        for m in range(40):
            z.writestr('m/%02d.txt' % m, ('%d-%d;' % (a, m)).encode() * 20)
)");
  // The threads only count, and the counts are checked after the join.
  std::atomic<int> errores{0};
  std::atomic<int> leidos{0};
  std::vector<std::thread> hilos;
  for (int t = 0; t < 4; ++t) {
    hilos.emplace_back([&, t] {
      for (int k = 0; k < 60; ++k) {
        // In the same round the four threads pick different archives. With t = 1 and k = 3 the
        // pair is archive 4 and member 22.
        const int a = (k + t) % 5;
        const int m = (k * 7 + t) % 40;
        char nom[64];
        // The path is upper case while the stored names are lower case, so each open needs the
        // search that ignores case.
        std::snprintf(nom, sizeof nom, "/a%d.zip!/M/%02d.TXT", a, m);
        const std::string path = Dir() + nom;
        TFicheroVXR f;
        if (!f.Abre(TStringNomFitx(path.c_str()), FITX_VXR_LEER | FITX_VXR_BINARIO)) {
          ++errores;
          continue;
        }
        std::string esperado;
        const std::string trozo = std::to_string(a) + "-" + std::to_string(m) + ";";
        for (int i = 0; i < 20; ++i) esperado += trozo;
        std::string s(esperado.size(), '\0');
        if (!f.LeeBytes(s.data(), static_cast<int>(s.size())) || s != esperado) ++errores;
        f.Cierra();
        // In these rounds k is a multiple of 5, so thread t walks archive t.
        if (k % 10 == 0) {
          TIteradorFitx it(TStringNomFitx((Dir() + "/a" + std::to_string(a) + ".zip!/m/*.txt").c_str()));
          int n = 0;
          while (it.Siguiente()) ++n;
          if (n != 40) ++errores;
        }
        ++leidos;
      }
    });
  }
  for (std::thread& h : hilos) h.join();
  EXPECT_EQ(0, errores.load());
  // Four threads times 60 rounds; a failed open skips the count, so 240 means that no round was
  // cut short.
  EXPECT_EQ(240, leidos.load());
}

}  // namespace
