// A product file fetched and checked: TManagerComm::FuncDownloadFile (HTTPS into
// the product folder of the temporary folder, then the file's size and MD5)
// against `curl -o` followed by `md5sum` of the same file from the same
// web-service stand-in on loopback. Both sides run as whole processes,
// alternated; the figure is the median ratio ours/curl (and its minimum).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "TFitxUtils.h"
#include "TManagerComm.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "peers/PeerProcess.h"

namespace {

long long SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The child side: one product file fetched and checked, as the download step does it.
int Fetch(const char* url, const char* size, const char* md5) {
  TManagerComm comm;
  TManagerComm::TManagerCommDownLoad order;
  order.url = url;
  TStringNomFitx target = comm.GetTempFolder();
  target.Set_Final_Slash();
  target.str << "prodId1/big.bin";
  order.folder = target;
  order.size = std::atoll(size);
  order.md5 = md5;
  TMonitorProc monitor;
  TStringErr_i err;
  if (!comm.FuncDownloadFile(&order, err, &monitor)) {
    std::fprintf(stderr, "fetch failed: %s\n", err.c_str());
    return 1;
  }
  TFitxUtils::Delete_File(target);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--fetch") return Fetch(argv[2], argv[3], argv[4]);
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const long long bytes = static_cast<long long>(mib) * 1024 * 1024;

  peers::PeerProcess ws;
  std::string error;
  const std::string script = "{\"files\":{\"big.bin\":{\"size\":" + std::to_string(bytes) + "}}}";
  // A throw-away key: the bench only downloads files.
  if (!peers::StartWebService(ws, "bench-only-key-0123456789abcdef", script, &error)) {
    std::fprintf(stderr, "web service: %s\n", error.c_str());
    return 1;
  }
  char dir_tmpl[] = "/tmp/downloadfile-bench-XXXXXX";
  if (mkdtemp(dir_tmpl) == nullptr) return 1;
  const std::string dir = dir_tmpl;
  const std::string cfg = dir + "/deployment.cfg";
  FILE* f = std::fopen(cfg.c_str(), "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "CaFile=%s\n", ws.CaFile().c_str());
  std::fclose(f);
  setenv("SEYVAN_DEPLOYMENT", cfg.c_str(), 1);
  // The temporary download folder of the child goes below the bench's folder.
  setenv("XDG_DATA_HOME", dir.c_str(), 1);

  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  const std::string url = ws.Text("base_url") + "/files/big.bin";
  const std::string curl_out = dir + "/curl.bin";
  const std::string curl_cmd =
      "/usr/bin/curl -sS --fail --cacert '" + ws.CaFile() + "' -o '" + curl_out + "' '" + url +
      "' && /usr/bin/md5sum '" + curl_out + "' > '" + dir + "/curl.md5'";

  // The file's MD5 for our side, from one download ahead of the timed runs.
  if (TimedRun({"/bin/sh", "-c", curl_cmd}) <= 0) {
    std::fprintf(stderr, "the first download failed\n");
    return 1;
  }
  DString md5;
  if (!TFitxUtils::FileMd5(TStringNomFitx(curl_out.c_str()), md5)) return 1;

  std::vector<double> ratios;
  std::vector<double> ours_s;
  std::vector<double> curl_s;
  bool sizes_ok = true;
  for (int i = 0; i < runs; ++i) {
    const double o = TimedRun({self, "--fetch", url, std::to_string(bytes), md5.c_str()});
    const double c = TimedRun({"/bin/sh", "-c", curl_cmd});
    if (o <= 0 || c <= 0) {
      std::fprintf(stderr, "a download failed (ours %.3f, curl %.3f)\n", o, c);
      return 1;
    }
    sizes_ok = sizes_ok && SizeOf(curl_out) == bytes;
    ours_s.push_back(o);
    curl_s.push_back(c);
    ratios.push_back(o / c);
  }
  unlink(curl_out.c_str());
  unlink((dir + "/curl.md5").c_str());
  unlink(cfg.c_str());
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  std::printf("product file %ld MiB fetched and checked (size, MD5), %d runs: ours %.3f s, curl -o + md5sum %.3f s "
              "(medians); ratio ours/curl median %.2f, min %.2f (target <= 1.10); sizes %s\n",
              mib, runs, Median(ours_s), Median(curl_s), Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), sizes_ok ? "agree" : "DIFFER");
  return sizes_ok ? 0 : 1;
}
