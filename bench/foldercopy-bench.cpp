// Folder-tree copy: our Copy_Carpeta against "cp -r" followed by "sync" on the same
// trees, in one run. Two shapes: one 256 MiB file, and 5,000 files of 4 KiB. Both
// sides run as whole processes (this program re-runs itself for ours), in pairs that
// alternate which side goes first (an even number of pairs, the runs asked rounded
// up, so that each side goes first as often as the other), each run into a fresh
// folder, and both end with a sync so that the data is on the disk; the figure is
// the median of ours/cp (the upper one of the middle two) and its minimum.
//   b_foldercopy_bench [runs=5] [big MiB=256]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "TOrvelUtils.h"
#include "TStringErr.h"

namespace {

void Llena(const std::string& path, size_t bytes, uint32_t semilla) {
  std::ofstream f(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  uint32_t x = semilla;
  for (char& c : buf) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  while (bytes > 0) {
    const size_t n = std::min(bytes, buf.size());
    f.write(buf.data(), static_cast<std::streamsize>(n));
    bytes -= n;
  }
}

void Compara(const char* self, const std::string& dir, const char* titulo, const std::string& src, int kRuns,
             const char* objetivo) {
  const int pares = kRuns + kRuns % 2;
  std::vector<double> ratios;
  double ours_total = 0;
  double cp_total = 0;
  const std::string dst_ours = dir + "/ours";
  const std::string dst_cp = dir + "/cp";
  for (int i = 0; i < pares; ++i) {
    double ours = 0;
    double cp = 0;
    for (int lado = 0; lado < 2; ++lado) {
      const bool nuestro = (lado == 0) == (i % 2 == 0);
      // Each side starts from the same state: its own previous copy removed and
      // everything synced just before it, so neither side's time holds the other's
      // deletes or the disk work they leave behind.
      std::filesystem::remove_all(nuestro ? dst_ours : dst_cp);
      if (nuestro) std::filesystem::create_directories(dst_ours);
      Spawn({"sync"});
      const auto t0 = std::chrono::steady_clock::now();
      if (nuestro) {
        if (!Spawn({self, "--copy", src, dst_ours})) std::fprintf(stderr, "our copy failed\n");
        ours = Seconds(t0);
      } else {
        if (!Spawn({"sh", "-c", "cp -r \"$0\" \"$1\" && sync", src, dst_cp})) std::fprintf(stderr, "cp failed\n");
        cp = Seconds(t0);
      }
    }
    ours_total += ours;
    cp_total += cp;
    ratios.push_back(ours / cp);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%s: ours %.3f s, cp -r + sync %.3f s (mean of %d), ratio ours/cp median %.2f, min %.2f\n", titulo,
              ours_total / pares, cp_total / pares, pares, ratios[ratios.size() / 2], ratios.front());
  TableLine(std::string("folder copy, ") + titulo + " (ours / cp -r + sync)", ratios[ratios.size() / 2], ratios.front(),
            objetivo);
  std::filesystem::remove_all(dir + "/ours");
  std::filesystem::remove_all(dir + "/cp");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--copy") {
    TStringErr_i err;
    const bool ok = TOrvelUtils::Copy_Carpeta(TStringNomFitx(argv[2]), TStringNomFitx(argv[3]), err, true, nullptr,
                                              nullptr, nullptr, false);
    sync();
    if (!ok) std::fprintf(stderr, "%s\n", err.c_str());
    return ok ? 0 : 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const size_t mib = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 256;
  char tmpl[] = "/tmp/foldercopy-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string self = SelfPath();

  const std::string grande = dir + "/big";
  std::filesystem::create_directories(grande);
  Llena(grande + "/map.bin", mib << 20, 1);
  const std::string titulo = "one " + std::to_string(mib) + " MiB file";
  Compara(self.c_str(), dir, titulo.c_str(), grande, runs, "<= 1.05");

  const std::string muchos = dir + "/many";
  for (int d = 0; d < 50; ++d) {
    const std::string sub = muchos + "/d" + std::to_string(d);
    std::filesystem::create_directories(sub);
    for (int f = 0; f < 100; ++f)
      Llena(sub + "/f" + std::to_string(f) + ".dat", 4096, static_cast<uint32_t>(d * 100 + f));
  }
  Compara(self.c_str(), dir, "5,000 files of 4 KiB", muchos, runs, "<= 1.20");

  std::filesystem::remove_all(dir);
  return 0;
}
