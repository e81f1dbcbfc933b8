// A product file fetched and checked: TManagerComm::FuncDownloadFile (HTTPS into
// the product folder of the temporary folder, then the file's size and MD5)
// against `curl -o` followed by `md5sum` of the same file from the same
// web-service stand-in on loopback, and against the same with `sync` of the
// file before `md5sum` (ours puts the file on the disk before it names it;
// curl -o does not). The sides run as whole processes, alternated; the figures
// are the median ratios (and their minimum).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "BenchWebService.h"
#include "TFitxUtils.h"
#include "TManagerComm.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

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

  BenchWebService service;
  if (!service.StartWithBigFile("downloadfile-bench", bytes)) return 1;
  const peers::PeerProcess& ws = service.ws;
  const std::string& dir = service.dir;
  const std::string& cfg = service.cfg;
  // The temporary download folder of the child goes below the bench's folder.
  setenv("XDG_DATA_HOME", dir.c_str(), 1);

  const std::string self = SelfPath();
  if (self.empty()) return 1;
  const std::string url = service.FileUrl("big.bin");
  const std::string curl_out = dir + "/curl.bin";
  const std::string curl_cmd = "/usr/bin/curl -sS --fail --cacert '" + ws.CaFile() + "' -o '" + curl_out + "' '" + url +
                               "' && /usr/bin/md5sum '" + curl_out + "' > '" + dir + "/curl.md5'";
  // The same with the file put on the disk before it is checked, as ours does
  // before it gives the file its name.
  const std::string curl_sync_cmd = "/usr/bin/curl -sS --fail --cacert '" + ws.CaFile() + "' -o '" + curl_out + "' '" +
                                    url + "' && /usr/bin/sync '" + curl_out + "' && /usr/bin/md5sum '" + curl_out +
                                    "' > '" + dir + "/curl.md5'";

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
  std::vector<double> synced_ratios;
  std::vector<double> synced_s;
  bool sizes_ok = true;
  for (int i = 0; i < runs; ++i) {
    const double o = TimedRun({self, "--fetch", url, std::to_string(bytes), md5.c_str()});
    const double c = TimedRun({"/bin/sh", "-c", curl_cmd});
    sizes_ok = sizes_ok && SizeOf(curl_out) == bytes;
    const double cs = TimedRun({"/bin/sh", "-c", curl_sync_cmd});
    if (o <= 0 || c <= 0 || cs <= 0) {
      std::fprintf(stderr, "a download failed (ours %.3f, curl %.3f, curl + sync %.3f)\n", o, c, cs);
      return 1;
    }
    sizes_ok = sizes_ok && SizeOf(curl_out) == bytes;
    ours_s.push_back(o);
    curl_s.push_back(c);
    ratios.push_back(o / c);
    synced_s.push_back(cs);
    synced_ratios.push_back(o / cs);
  }
  unlink(curl_out.c_str());
  unlink((dir + "/curl.md5").c_str());
  unlink(cfg.c_str());
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  std::printf(
      "product file %ld MiB fetched and checked (size, MD5), %d runs: ours %.3f s, curl -o + md5sum %.3f s "
      "(medians); ratio ours/curl median %.2f, min %.2f (target <= 1.10); sizes %s\n",
      mib, runs, Median(ours_s), Median(curl_s), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
      sizes_ok ? "agree" : "DIFFER");
  std::printf("  against curl -o + sync + md5sum %.3f s (median): ratio median %.2f, min %.2f\n", Median(synced_s),
              Median(synced_ratios), *std::min_element(synced_ratios.begin(), synced_ratios.end()));
  TableLine("product file of " + std::to_string(mib) + " MiB fetched and checked (ours / curl -o + md5sum)",
            Median(ratios), *std::min_element(ratios.begin(), ratios.end()), "<= 1.10");
  TableLine("product file of " + std::to_string(mib) + " MiB fetched and checked (ours / curl -o + sync + md5sum)",
            Median(synced_ratios), *std::min_element(synced_ratios.begin(), synced_ratios.end()), "<= 1.00");
  return sizes_ok ? 0 : 1;
}
