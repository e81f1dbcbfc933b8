// FTP transfers between our session and the device peer (pyftpdlib on loopback),
// down and up, against curl on the same files in the same run. Both sides run as
// whole processes (ours is this program started again in a worker mode),
// alternated; the figure is the median ratio ours/curl and its minimum.
//
//   b_ftp_bench [MiB=256] [runs=3]
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "TInternetVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TVXRSesionFTP.h"
#include "peers/PeerProcess.h"

namespace {

// Worker mode: one transfer through our session.
int Worker(const char* dir, int port, const char* password, const char* local, const char* remote) {
  TInternetVXR inet("", "", nullptr);
  TVXRSesionFTP s;
  TStringErr_i err;
  if (!s.Init(inet, "127.0.0.1", "Seyvan", password, err, true, port)) {
    std::fprintf(stderr, "login: %s\n", err.c_str());
    return 1;
  }
  const bool ok = std::strcmp(dir, "down") == 0
                      ? s.Descarga_Archivo(remote, TStringNomFitx(local), err, nullptr)
                      : s.Envia_Archivo(TStringNomFitx(local), remote, err, nullptr);
  if (!ok) std::fprintf(stderr, "%s: %s\n", dir, err.c_str());
  s.Close();
  return ok ? 0 : 1;
}

bool MakeFile(const std::string& path, long mib) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::vector<unsigned char> block(1 << 20);
  uint32_t x = 2463534242u;
  for (auto& b : block) b = static_cast<unsigned char>((x ^= x << 13, x ^= x >> 17, x ^= x << 5) & 0xFF);
  bool ok = true;
  for (long i = 0; i < mib && ok; ++i) {
    block[0] = static_cast<unsigned char>(i);
    ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--worker") == 0) {
    return Worker(argv[2], std::atoi(argv[3]), argv[4], argv[5], argv[6]);
  }
  const long mib = argc > 1 ? std::max(1L, std::atol(argv[1])) : 256;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  char tmpl[] = "/tmp/ftp-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string src = dir + "/src.bin";
  if (!MakeFile(src, mib)) return 1;

  peers::PeerProcess dev;
  std::string error;
  if (!peers::StartFtpDevice(dev, {}, &error)) {
    std::fprintf(stderr, "FTP device: %s\n", error.c_str());
    return 1;
  }
  const std::string port = std::to_string(dev.Port());
  const std::string pass = dev.Text("password");
  const std::string base = "ftp://127.0.0.1:" + port + "/Maps/";
  if (TimedRun({"/bin/cp", src, dev.Text("root") + "/Maps/bench.bin"}) < 0) return 1;
  char self[4096] = {0};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;

  // Our download commits the finished file durably (flushed, then renamed over the
  // target); curl leaves it in the page cache. "curl+sync" shows the same work.
  std::vector<double> down, down_sync, up;
  for (int i = 0; i < runs; ++i) {
    const double ours_d = TimedRun({self, "--worker", "down", port, pass, dir + "/ours.bin", "/Maps/bench.bin"});
    const double curl_d =
        TimedRun({"/usr/bin/curl", "-sS", "--user", "Seyvan:" + pass, base + "bench.bin", "-o", dir + "/curl.bin"});
    const double sync_d = TimedRun({"/bin/sync", dir + "/curl.bin"});
    const double ours_u = TimedRun({self, "--worker", "up", port, pass, src, "/Maps/up_ours.bin"});
    const double curl_u = TimedRun({"/usr/bin/curl", "-sS", "--user", "Seyvan:" + pass, "-T", src, base + "up_curl.bin"});
    if (ours_d < 0 || curl_d < 0 || sync_d < 0 || ours_u < 0 || curl_u < 0) {
      std::fprintf(stderr, "a transfer failed\n");
      return 1;
    }
    down.push_back(ours_d / curl_d);
    down_sync.push_back(ours_d / (curl_d + sync_d));
    up.push_back(ours_u / curl_u);
    std::printf("run %d: down ours %.2fs curl %.2fs   up ours %.2fs curl %.2fs\n", i + 1, ours_d, curl_d, ours_u,
                curl_u);
  }
  dev.Stop();
  TimedRun({"/bin/rm", "-rf", dir});
  std::printf("FTP %ld MiB over loopback, ours/curl (target <= 1.20)\n", mib);
  std::printf("  download  median %.2f  min %.2f\n", Median(down), *std::min_element(down.begin(), down.end()));
  std::printf("  download against curl+sync  median %.2f  min %.2f\n", Median(down_sync),
              *std::min_element(down_sync.begin(), down_sync.end()));
  std::printf("  upload    median %.2f  min %.2f\n", Median(up), *std::min_element(up.begin(), up.end()));
  TableLine("FTP download of " + std::to_string(mib) + " MiB (ours / curl)", Median(down),
            *std::min_element(down.begin(), down.end()), "<= 1.05");
  TableLine("FTP download of " + std::to_string(mib) + " MiB (ours / curl + sync)", Median(down_sync),
            *std::min_element(down_sync.begin(), down_sync.end()), "<= 1.05");
  TableLine("FTP upload of " + std::to_string(mib) + " MiB (ours / curl)", Median(up),
            *std::min_element(up.begin(), up.end()), "<= 1.20");
  return 0;
}
