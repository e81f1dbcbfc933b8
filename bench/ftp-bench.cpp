// FTP transfers between our session and the device peer (pyftpdlib on loopback),
// down and up, against curl on the same files in the same run. Both sides run as
// whole processes (ours is this program started again in a worker mode),
// alternated run by run; each figure is printed as a TABLE line with the median ratio
// ours/curl, its minimum and the target: the download's processor time (user +
// system) and its whole time against curl followed by sync, and the upload's time.
//
//   b_ftp_bench [MiB=256] [runs=5]
#include <spawn.h>
#include <sys/resource.h>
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

// Wall and processor seconds of one whole process; wall < 0 when it failed.
struct Tiempos {
  double wall = -1.0;
  double cpu = 0.0;
};

Tiempos Mide(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Tiempos t;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return t;
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return t;
  t.wall = Seconds(t0);
  t.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return t;
}

void Tabla(const std::string& what, const std::vector<double>& ratios, const char* target) {
  std::printf("TABLE\t%s\t%.2f\t%.2f\t%s\n", what.c_str(), Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), target);
}

// Worker mode: one transfer through our session.
int Worker(const char* dir, int port, const char* password, const char* local, const char* remote) {
  TInternetVXR inet("", "", nullptr);
  TVXRSesionFTP s;
  TStringErr_i err;
  if (!s.Init(inet, "127.0.0.1", "Seyvan", password, err, true, port)) {
    std::fprintf(stderr, "login: %s\n", err.c_str());
    return 1;
  }
  const bool ok = std::strcmp(dir, "down") == 0 ? s.Descarga_Archivo(remote, TStringNomFitx(local), err, nullptr)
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
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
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
  // target); curl leaves it in the page cache. "curl + sync" shows the same work.
  std::vector<double> down_cpu, down_sync, up;
  // Each timed transfer starts with nothing dirty on the disk: a commit that makes a
  // file durable may otherwise write the previous transfers' data too, and a writer
  // after a large one is slowed down for its dirty pages; either would be charged to
  // whichever side came second.
  // Which side goes first alternates from run to run, so that neither always meets
  // what the other left behind (the peer's state, the cache, a writeback under way).
  for (int i = 0; i < runs; ++i) {
    const bool ours_first = i % 2 == 0;
    Tiempos ours_d, curl_d, sync_d, ours_u, curl_u;
    for (int lado = 0; lado < 2; ++lado) {
      Mide({"/bin/sync"});
      if ((lado == 0) == ours_first) {
        ours_d = Mide({self, "--worker", "down", port, pass, dir + "/ours.bin", "/Maps/bench.bin"});
      } else {
        curl_d =
            Mide({"/usr/bin/curl", "-sS", "--user", "Seyvan:" + pass, base + "bench.bin", "-o", dir + "/curl.bin"});
        sync_d = Mide({"/bin/sync", dir + "/curl.bin"});
      }
    }
    for (int lado = 0; lado < 2; ++lado) {
      Mide({"/bin/sync"});
      if ((lado == 0) == ours_first) {
        ours_u = Mide({self, "--worker", "up", port, pass, src, "/Maps/up_ours.bin"});
      } else {
        curl_u = Mide({"/usr/bin/curl", "-sS", "--user", "Seyvan:" + pass, "-T", src, base + "up_curl.bin"});
      }
    }
    if (ours_d.wall < 0 || curl_d.wall < 0 || sync_d.wall < 0 || ours_u.wall < 0 || curl_u.wall < 0) {
      std::fprintf(stderr, "a transfer failed\n");
      return 1;
    }
    down_cpu.push_back(ours_d.cpu / std::max(curl_d.cpu, 1e-3));
    down_sync.push_back(ours_d.wall / (curl_d.wall + sync_d.wall));
    up.push_back(ours_u.wall / curl_u.wall);
    std::printf("run %d: down ours %.2fs (cpu %.2fs) curl %.2fs (cpu %.2fs) sync %.2fs   up ours %.2fs curl %.2fs\n",
                i + 1, ours_d.wall, ours_d.cpu, curl_d.wall, curl_d.cpu, sync_d.wall, ours_u.wall, curl_u.wall);
  }
  dev.Stop();
  TimedRun({"/bin/rm", "-rf", dir});
  const std::string size = std::to_string(mib) + " MiB";
  Tabla("FTP download " + size + ", processor time (ours / curl)", down_cpu, "<= 1.05");
  Tabla("FTP download " + size + ", whole (ours / curl + sync)", down_sync, "<= 1.05");
  Tabla("FTP upload " + size + " (ours / curl)", up, "<= 1.20");
  return 0;
}
