// A large HTTPS download into a file: our client against `curl -o` with the same
// CA, from the web-service stand-in on loopback. Both sides run as whole
// processes, alternated, which side goes first alternating too; the figure is
// the median ratio ours/curl (and its minimum). Ours puts the file on the disk
// before it names it; curl does not, so a second figure sets ours against
// `curl -o` followed by `sync` of the file.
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

  const std::string curl_sync = "/usr/bin/curl -sS --fail --cacert \"$1\" -o \"$2\" \"$3\" && sync \"$2\"";
  std::vector<double> ratios, sync_ratios;
  std::vector<double> ours_s;
  std::vector<double> curl_s;
  bool sizes_ok = true;
  for (int i = 0; i < runs; ++i) {
    double o = -1, c = -1, cs = -1;
    for (int side = 0; side < 3; ++side) {
      // What curl -o left unwritten would otherwise be written back while the
      // next side runs: every side starts from a disk with nothing pending.
      sync();
      switch ((side + i) % 3) {
        case 0: o = TimedRun({self, "--fetch", url, ours_out}); break;
        case 1: c = TimedRun({"/usr/bin/curl", "-sS", "--fail", "--cacert", ws.CaFile(), "-o", curl_out, url}); break;
        default: cs = TimedRun({"/bin/sh", "-c", curl_sync, "sh", ws.CaFile(), curl_out, url}); break;
      }
    }
    if (o <= 0 || c <= 0 || cs <= 0) {
      std::fprintf(stderr, "a download failed (ours %.3f, curl %.3f, curl + sync %.3f)\n", o, c, cs);
      return 1;
    }
    sizes_ok = sizes_ok && SizeOf(ours_out) == bytes && SizeOf(curl_out) == bytes;
    ours_s.push_back(o);
    curl_s.push_back(c);
    ratios.push_back(o / c);
    sync_ratios.push_back(o / cs);
  }
  TableLine("HTTPS download of " + std::to_string(mib) + " MiB into a file (ours / curl -o)", Median(ratios),
            *std::min_element(ratios.begin(), ratios.end()), "<= 1.10");
  TableLine("HTTPS download of " + std::to_string(mib) + " MiB into a file (ours / curl -o + sync)",
            Median(sync_ratios), *std::min_element(sync_ratios.begin(), sync_ratios.end()), "<= 1.10");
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
