// The device layer used from several threads at once: a scan, copies onto the
// device, reads through the file object and lookups all go through its one lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MtpFakeFixture.h"
#include "TFicheroVXR.h"
#include "TFicheroVXR_wpd.h"
#include "TStringErr.h"
#include "TmtpDevices.h"
#include "Vectores.h"

namespace {

class TmtpDevicesMtTest : public MtpFakeTest {};

// Four threads run at once: two copy, one scans and one reads and looks up. Each makes 15 rounds.
TEST_F(TmtpDevicesMtTest, ScansCopiesReadsAndLookupsRunTogether) {
  Device("Trip", {"Card"});
  Dir_("devices/Trip/Card/Maps");
  DevFile("Trip/Card/Maps/ref.map", std::string(9000, 'r'));
  // The sources, 5000 and 5001 bytes long, are larger than one 1024-byte block, so a copy takes
  // several blocks.
  fake_->SetBlockSize(1024);
  // Length and letter both differ, 5000 times 'a' and 5001 times 'b', so content swapped between
  // the two writers shows in the final comparison.
  for (int w = 0; w < 2; ++w)
    ASSERT_TRUE(sandbox::WriteFile(Path("src" + std::to_string(w)), std::string(5000 + w, 'a' + w)));

  constexpr int kVueltas = 15;
  // Workers count failures here, and the main thread checks the total once they have ended. The
  // counter is atomic because all four threads may add to it.
  std::atomic<int> fallos{0};
  std::vector<std::thread> hilos;
  for (int w = 0; w < 2; ++w) {
    // The writer number is captured by value because the loop changes it while the thread runs.
    // The other captures are references to locals that outlive the join.
    hilos.emplace_back([&, w] {
      for (int i = 0; i < kVueltas; ++i) {
        TStringErr_i err;
        const std::string dest = "WPD:\\Trip\\Card\\Maps\\w" + std::to_string(w) + "_" + std::to_string(i) + ".map";
        if (!TFicheroVXR_wpd::CopyToDevice(TStringNomFitx(Path("src" + std::to_string(w)).c_str()),
                                           TStringNomFitx(dest.c_str()), nullptr, err))
          ++fallos;
      }
    });
  }
  hilos.emplace_back([&] {
    for (int i = 0; i < kVueltas; ++i) {
      VectorS<DString> drives(10, 10);
      DString sdrives;
      if (!MTP.GetLogicalDriveStringsB(drives, sdrives, nullptr) || drives.Numero() != 1) ++fallos;
    }
  });
  hilos.emplace_back([&] {
    for (int i = 0; i < kVueltas; ++i) {
      TFicheroVXR f;
      TStringErr_i err;
      std::string datos(9000, '\0');
      if (!f.Abre(TStringNomFitx("WPD:\\Trip\\Card\\Maps\\ref.map"), FITX_VXR_LEER | FITX_VXR_BINARIO, &err) ||
          !f.LeeBytes(datos.data(), 9000) || datos != std::string(9000, 'r'))
        ++fallos;
      if (!TFicheroVXR_wpd::Verifica_Existencia_Carpeta(TStringNomFitx("WPD:\\Trip\\Card\\Maps"))) ++fallos;
    }
  });
  // Joining comes first because the checks below need finished copies.
  for (std::thread& h : hilos) h.join();

  EXPECT_EQ(fallos.load(), 0);
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < kVueltas; ++i)
      EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Card/Maps/w" + std::to_string(w) + "_" + std::to_string(i) + ".map")),
                std::string(5000 + w, 'a' + w));
  EXPECT_EQ(TempFiles(), 0);
}

}  // namespace
