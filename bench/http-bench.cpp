// A large HTTPS download into a file: our client against `curl -o` with the same
// CA, from the web-service stand-in on loopback. Both sides run as whole
// processes, alternated; the figure is the median ratio ours/curl (and its minimum).
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "BenchWebService.h"
#include "TInternetVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

namespace {

long long SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The child side: one GET into a file with our client.
int Fetch(const char* url, const char* target) {
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  if (!inet.DescargaHTTP_VXR_File(url, TStringNomFitx(target), err, nullptr)) {
    std::fprintf(stderr, "fetch failed: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fetch") return Fetch(argv[2], argv[3]);
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const long long bytes = static_cast<long long>(mib) * 1024 * 1024;

  BenchWebService service;
  if (!service.StartWithBigFile("http-bench", bytes)) return 1;
  const peers::PeerProcess& ws = service.ws;
  const std::string& dir = service.dir;
  const std::string& cfg = service.cfg;

  const std::string self = SelfPath();
  if (self.empty()) return 1;
  const std::string url = service.FileUrl("big.bin");
  const std::string ours_out = dir + "/ours.bin";
  const std::string curl_out = dir + "/curl.bin";

  std::vector<double> ratios;
  std::vector<double> ours_s;
  std::vector<double> curl_s;
  bool sizes_ok = true;
  for (int i = 0; i < runs; ++i) {
    const double o = TimedRun({self, "--fetch", url, ours_out});
    const double c = TimedRun({"/usr/bin/curl", "-sS", "--fail", "--cacert", ws.CaFile(), "-o", curl_out, url});
    if (o <= 0 || c <= 0) {
      std::fprintf(stderr, "a download failed (ours %.3f, curl %.3f)\n", o, c);
      return 1;
    }
    sizes_ok = sizes_ok && SizeOf(ours_out) == bytes && SizeOf(curl_out) == bytes;
    ours_s.push_back(o);
    curl_s.push_back(c);
    ratios.push_back(o / c);
  }
  TableLine("HTTPS download of " + std::to_string(mib) + " MiB into a file (ours / curl -o)", Median(ratios),
            *std::min_element(ratios.begin(), ratios.end()), "<= 1.10");
  unlink(ours_out.c_str());
  unlink(curl_out.c_str());
  unlink(cfg.c_str());
  rmdir(dir.c_str());
  std::printf(
      "https download %ld MiB into a file, %d runs: ours %.3f s, curl -o %.3f s (medians); "
      "ratio ours/curl median %.2f, min %.2f (target <= 1.10); sizes %s\n",
      mib, runs, Median(ours_s), Median(curl_s), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
      sizes_ok ? "agree" : "DIFFER");
  return sizes_ok ? 0 : 1;
}
