// The installation's copy of a product file onto a folder device (CopyBlock: room
// test, lock test, copy through a temporary file, data and folder synced before it
// reports success) against "cp" followed by "sync" on the same input, in one run.
// Two shapes: one 1 GiB file, and 2,000 files of 4 KiB copied one by one (each
// copy of ours is on the disk when it reports success; cp's are made durable by
// the one sync at the end). Both sides run as whole processes (this program
// re-runs itself for ours), alternated, into fresh folders; the figure is the
// median of ours/cp and its minimum.
// Usage: b_copyblock_bench [runs] [big MiB]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "TManagerComm.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

namespace {

void Fill(const std::string& path, size_t bytes, uint32_t seed) {
  std::ofstream f(path, std::ios::binary);
  std::vector<char> buf(std::min<size_t>(bytes, 1 << 20));
  uint32_t x = seed;
  for (char& c : buf) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  while (bytes > 0 && !buf.empty()) {
    const size_t n = std::min(bytes, buf.size());
    f.write(buf.data(), static_cast<std::streamsize>(n));
    bytes -= n;
  }
}

// Ours: every file of the source folder (one level) onto the target folder, one
// CopyBlock each, as the installation copies a product's files. The folders are
// units of the drive table: C: the sandbox's source side, E: the device.
int OurCopy(const std::string& root, const std::string& srcRel, const std::string& dstRel) {
  TManagerComm comm;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root + "/c/" + srcRel))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    TStringErr_i err;
    const TStringNomFitx src(("C:/" + srcRel + "/" + n).c_str());
    const TStringNomFitx dst(("E:/" + dstRel + "/" + n).c_str());
    if (!comm.CopyBlock(src, dst, err, true, nullptr, true, false)) {
      std::fprintf(stderr, "CopyBlock failed: %s\n", err.c_str());
      return 1;
    }
  }
  return 0;
}

void Compare(const char* self, const std::string& root, const char* title, const std::string& srcRel, int runs,
             const char* target) {
  std::vector<double> ratios;
  std::vector<double> ours_t;
  std::vector<double> cp_t;
  for (int i = 0; i < runs; ++i) {
    std::filesystem::remove_all(root + "/e/ours");
    std::filesystem::remove_all(root + "/e/cp");
    std::filesystem::create_directories(root + "/e/ours");
    std::filesystem::create_directories(root + "/e/cp");
    Spawn({"sync"});
    double ours = 0;
    double cp = 0;
    // Alternate which side goes first, so neither always meets the warmer cache.
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!Spawn({self, "--copy", root, srcRel, "ours"})) std::fprintf(stderr, "our copy failed\n");
        ours = Seconds(t0);
      } else {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string from = root + "/c/" + srcRel;
        if (!Spawn({"sh", "-c", "cp \"$0\"/* \"$1\"/ && sync", from, root + "/e/cp"}))
          std::fprintf(stderr, "cp failed\n");
        cp = Seconds(t0);
      }
    }
    ours_t.push_back(ours);
    cp_t.push_back(cp);
    ratios.push_back(ours / cp);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(ours_t.begin(), ours_t.end());
  std::sort(cp_t.begin(), cp_t.end());
  std::printf("%s: ours %.3f s, cp + sync %.3f s (medians of %d), ratio ours/cp median %.2f, min %.2f\n", title,
              ours_t[ours_t.size() / 2], cp_t[cp_t.size() / 2], runs, ratios[ratios.size() / 2], ratios.front());
  TableLine(std::string("installation copy, ") + title + " (ours / cp + sync)", ratios[ratios.size() / 2],
            ratios.front(), target);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--copy") {
    const std::string root = argv[2];
    setenv("SEYVAN_DRIVES", ("C=" + root + "/c;E=" + root + "/e").c_str(), 1);
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
    return OurCopy(root, argv[3], argv[4]);
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const size_t bigMiB = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 1024;
  char tmpl[] = "/tmp/copyblock-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string root = tmpl;
  const std::string self = SelfPath();
  std::filesystem::create_directories(root + "/c/xdg/SeyvanDownloader");
  std::filesystem::create_directories(root + "/e");

  std::filesystem::create_directories(root + "/c/big");
  Fill(root + "/c/big/map.bin", bigMiB << 20, 1);
  const std::string bigTitle = "one " + std::to_string(bigMiB) + " MiB file";
  Compare(self.c_str(), root, bigTitle.c_str(), "big", runs, "<= 1.05");
  std::filesystem::remove_all(root + "/c/big");

  std::filesystem::create_directories(root + "/c/many");
  for (int f = 0; f < 2000; ++f) Fill(root + "/c/many/f" + std::to_string(f) + ".dat", 4096, static_cast<uint32_t>(f));
  Compare(self.c_str(), root, "2,000 files of 4 KiB", "many", runs, "<= 2.00");

  std::filesystem::remove_all(root);
  return 0;
}
