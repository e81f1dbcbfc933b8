// One product installed onto a folder device, the whole job of step 2 without a
// window (model back-end): login and product list from the web-service stand-in
// on loopback, the device scan, the choice of the device and the planning, then
// the installation as the wizard's slow process (download through a temporary
// file, size and MD5 of the archive, unpacking and its check, each entry copied
// onto the device through a temporary file and synced, its check there). Against
// it, the same job by the tools a user would pick: curl, md5sum -c of the
// archive, unzip into a temporary folder, cp into the device folder, sync of the
// copies and of the folder, md5sum -c of the copies.
//
// Both sides run as whole processes (ours is this program started again),
// alternated, which side goes first alternating too, each on an empty device
// folder, after a sync. Two shapes: the first installation of the product
// (ours makes the product's folder) and a later one (it is there, emptied;
// step 1 has made the temporary folder in both). After every run of ours the
// device's files are checked here against the entries' MD5 (untimed). The
// figures are the median of ours ÷ tools and its minimum.
//
// A third shape is a product of many small files (2,000 of 4 KiB, a POI set or
// map tiles): there the copy onto the device and the policy waits of the
// installation count, not the bytes. The installation runs at full waits
// (SEYVAN_TIME_SCALE=1), as a user meets them.
//
//   b_installproduct_bench [MiB=200, 0 for none] [runs=5] [small files=2000] [small runs=3]
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BenchTiming.h"
#include "BenchWebService.h"
#include "Controls/Controls.h"
#include "DString.h"
#include "TDeploymentSettings.h"
#include "TListStorageElements.h"
#include "TManagerComm.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TTareaInstalacion.h"
#include "TVisor_Orvela.h"
#include "VersionOrvel.h"
#include "installwizard.h"
#include "platform/messageloop.h"

namespace {

constexpr const char kArchive[] = "BenchMaps.zip";

// Our side, in the child: what step 2 does from its login to its end page.
int Install() {
  SetInstallWizardStep(2);
  InitVCL();
  server_www_com = TDeploymentSettings::WebHost();
  TManagerComm comm;
  TManagerUtils utils(nullptr, 650, 58);
  utils.m_manager_comm = &comm;
  TStringErr_i err;
  DString token, session;
  if (!comm.Server_Login_Check("bench.user", "bench-password", token, session, "en", err, nullptr)) {
    std::fprintf(stderr, "login: %s\n", err.c_str());
    return 1;
  }
  utils.SetSessionID(session.c_str());
  utils.SetToken(token.c_str());
  if (!utils.GetProducts(err) || utils.NumProducts() != 1) {
    std::fprintf(stderr, "product list: %s\n", err.c_str());
    return 1;
  }
  TVisor_Orvela visor;
  TListStorageElements list(&visor);
  TMonitorProc scan;
  list.Scan_Th(scan);
  if (!utils.GetDevices(list.devices, err)) {
    std::fprintf(stderr, "devices: %s\n", err.c_str());
    return 1;
  }
  int chosen = 0;
  for (int i = 0; i < utils.m_devices.Numero(); i++) {
    if (utils.m_devices[i].isDevice) {
      utils.SelectDevice(i, true);
      chosen++;
    }
  }
  int64_t optionalKb = 0;
  if (chosen != 1 || !utils.GetDevicesToInstall(list.devices, optionalKb, err)) {
    std::fprintf(stderr, "planning (%d of %d units, %d found): %s\n", chosen, utils.m_devices.Numero(),
                 list.devices.Numero(), err.c_str());
    return 1;
  }
  // The page's bar and text follow the run, as on the wizard's install page.
  TProgressBar bar(nullptr);
  TLabel text(nullptr);
  if (!utils.StartSlowProcess(&comm, &bar, &text, &TManagerUtils_base::DoInstallProducts, nullptr)) return 1;
  // Until the worker has returned and the page's timer has taken its end.
  plat::gui::PumpUntil([&] { return !utils.SlowProcessRunning() && !utils.m_timer->Enabled(); }, 3600 * 1000);
  const TTareaInstalacion* task = utils.datosProcLentos->tarea;
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  if (!task->fin.load() || !task->ok.load() || code != 73001) {
    std::fprintf(stderr, "installation: code %d, %s %s %s\n", code, task->string_error.c_str(), file.c_str(),
                 device.c_str());
    return 1;
  }
  return 0;
}

bool Sh(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> a = {"/bin/sh", "-c", script, "sh"};
  a.insert(a.end(), args.begin(), args.end());
  return Spawn(a);
}

std::string ReadLine(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[256];
    if (std::fgets(buf, sizeof buf, f) != nullptr) s = buf;
    std::fclose(f);
  }
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The bench's folders go on every way out.
struct Folders {
  std::vector<std::string> paths;
  ~Folders() {
    for (const std::string& p : paths) {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  }
};

// The product (Python's zipfile, so no input comes from the code measured):
// map files of incompressible bytes, as compressed map tiles are, deflated into
// one archive of about the size asked; the entries' and the archive's MD5 in
// md5sum's form. Its size and MD5 (upper case) go to bytes and md5.
bool MakeProduct(const std::string& src, long mib, int files, long long& bytes, std::string& md5) {
  const std::string py =
      "import hashlib, os, sys, zipfile\n"
      "d, mib, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
      "n = files or 8\n"
      "sizes = [4096] * n if files else [(mib << 20) // n + (i * 4099) for i in range(n)]\n"
      "sums = []\n"
      "with zipfile.ZipFile(d + '/BenchMaps.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
      "    for i, size in enumerate(sizes):\n"
      "        name = ('BenchTile%05d.img' if files else 'BenchRegion%02d.img') % i\n"
      "        data = os.urandom(size)\n"
      "        z.writestr(name, data)\n"
      "        sums.append('%s  %s\\n' % (hashlib.md5(data).hexdigest(), name))\n"
      "open(d + '/entries.md5', 'w').write(''.join(sums))\n"
      "if files:\n"
      "    zipfile.ZipFile(d + '/BenchMaps.zip').extractall(d + '/unpacked')\n"
      "h = hashlib.md5()\n"
      "with open(d + '/BenchMaps.zip', 'rb') as f:\n"
      "    for b in iter(lambda: f.read(1 << 20), b''): h.update(b)\n"
      "open(d + '/archive.md5', 'w').write('%s  BenchMaps.zip\\n' % h.hexdigest())\n";
  if (!Sh("exec python3 -c \"$1\" \"$2\" \"$3\" \"$4\"", {py, src, std::to_string(mib), std::to_string(files)})) {
    std::fprintf(stderr, "could not make the product\n");
    return false;
  }
  struct stat st {};
  if (stat((src + "/" + kArchive).c_str(), &st) != 0) return false;
  bytes = static_cast<long long>(st.st_size);
  md5 = ReadLine(src + "/archive.md5").substr(0, 32);
  for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return true;
}

// The device: a folder device of the older family whose gps.ini names its map,
// data and speed-camera folders, the only removable drive there is; the
// program's folders beside it. The device's map folder, empty when it failed.
std::string MakeDevice(const std::string& dir) {
  const std::string device = dir + "/device";
  const std::string maps = device + "/Seyvan/Maps";
  for (const std::string& d : {maps, device + "/SeyvanData/Data", dir + "/xdg", dir + "/config", dir + "/state",
                               dir + "/machine", dir + "/tmp"}) {
    std::filesystem::create_directories(d);
  }
  const std::string regInfo =
      "devid=BENCH001\r\nversion=2.5\r\nproduct=" + GetProductName(product_Model2) + "\r\nunittype=CARD\r\n";
  const std::string gpsIni =
      "[Directorios]\r\nMaps1=\\CARD\\Seyvan\\Maps\r\nData=\\CARD\\SeyvanData\\Data\r\n"
      "SpeedCams=\\CARD\\SeyvanData\\Radars\r\n";
  if (!Sh("printf '%s' \"$1\" > \"$3\" && printf '%s' \"$2\" > \"$4\"",
          {regInfo, gpsIni, device + "/Seyvan/RegInfo.ini", device + "/Seyvan/gps.ini"})) {
    return std::string();
  }
  setenv("SEYVAN_DRIVES", ("E=" + device).c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  setenv("SEYVAN_REGISTRY_MACHINE", (dir + "/machine").c_str(), 1);
  setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
  return maps;
}

// Untimed, before each run of either side: an empty device folder and an empty
// temporary folder for the tools, then everything on the disk. Ours keeps its
// temporary folders between sessions (a verified archive too), and step 1 has
// always made the temporary folder before step 2 starts. The first
// installation of a product makes the product's folder, after the folder
// check's two waits (300 ms and 400 ms) for a folder that may yet appear; a
// later one finds it and only the files are gone.
struct Shape {
  const char* title;
  const char* clean;
  bool earlierSession;  // an untimed run of ours first, which leaves its folders
};

// What one shape's runs share: the folders, the product and both sides.
struct Sides {
  std::string src;    // the product's files and sums
  std::string dir;    // the stand-in's folder, the device's and ours
  std::string maps;   // the device's map folder
  std::string self;   // this program, for our side
  std::string tools;  // the tools' script
  std::string ca;     // the stand-in's certificate
  std::string url;    // the archive's address
  long mib = 0;
  int files = 0;
};

// One shape: alternated runs of both sides, their medians and the table line.
// False when a run failed.
bool RunShape(const Sides& s, const Shape& shape, int runs) {
  // Of many small files the later installation (the archive verified and
  // unpacked by the earlier one) is the copy onto the device: against cp -r of
  // the unpacked files and a sync.
  const bool copyOnly = s.files > 0 && shape.earlierSession;
  // There only the device's copies go between runs: the archive and its
  // unpacked files stay in our temporary folder, as after an earlier run.
  const char* clean = copyOnly ? "rm -rf \"$1\"/*; sync" : shape.clean;
  const std::vector<std::string> cleanArgs = {s.maps, s.dir + "/xdg", s.dir + "/tmp"};
  std::vector<double> ratios, ours_s, tools_s;
  if (shape.earlierSession && (!Sh(clean, cleanArgs) || TimedRun({s.self, "--install"}) <= 0)) {
    std::fprintf(stderr, "the earlier session failed\n");
    return false;
  }
  for (int i = 0; i < runs; ++i) {
    double ours = -1, mine = -1;
    for (int side = 0; side < 2; ++side) {
      if (!Sh(clean, cleanArgs)) return false;
      if ((side == 0) == (i % 2 == 0)) {
        ours = TimedRun({s.self, "--install"});
        if (ours > 0 && !Sh("cd \"$1\" && md5sum -c --quiet \"$2/entries.md5\"", {s.maps, s.src})) {
          std::fprintf(stderr, "our copies differ from the archive's entries\n");
          ours = -1;
        }
      } else {
        mine = copyOnly ? TimedRun({"/bin/sh", "-c", "cp -r \"$1\"/unpacked/. \"$2\"/ && sync", "sh", s.src, s.maps})
                        : TimedRun({"/bin/sh", "-c", s.tools, "sh", s.ca, s.url, s.maps, s.src});
      }
    }
    if (ours <= 0 || mine <= 0) {
      std::fprintf(stderr, "a run failed (ours %.3f, tools %.3f)\n", ours, mine);
      return false;
    }
    ours_s.push_back(ours);
    tools_s.push_back(mine);
    ratios.push_back(ours / mine);
  }
  std::printf("  %s: ours %.3f s, tools %.3f s (medians); ratio ours/tools median %.2f, min %.2f\n", shape.title,
              Median(ours_s), Median(tools_s), Median(ratios), *std::min_element(ratios.begin(), ratios.end()));
  std::string what;
  if (copyOnly) {
    what =
        "many small files onto a device: " + std::to_string(s.files) + " x 4 KiB, later install (ours / cp -r + sync)";
  } else if (s.files > 0) {
    what = "install of " + std::to_string(s.files) + " x 4 KiB, full waits (ours / curl+unzip+cp+sync)";
  } else {
    what = std::string("install of ") + std::to_string(s.mib) + " MiB, " + (shape.earlierSession ? "later" : "first") +
           " (ours / curl+unzip+cp+sync)";
  }
  std::printf("TABLE\t%s\t%.2f\t%.2f\t%s\n", what.c_str(), Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), s.files > 0 ? "<= 2.00" : "<= 1.20");
  std::fflush(stdout);
  return true;
}

// One product (files == 0: about mib MiB in 8 map files; else that many files
// of 4 KiB) installed and timed against the tools; false when a run failed.
bool RunProduct(long mib, int files, int runs) {
  char tmpl[] = "/tmp/installproduct-src-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return false;
  Sides s;
  s.src = tmpl;
  s.mib = mib;
  s.files = files;
  Folders folders{{s.src}};
  long long bytes = 0;
  std::string md5;
  if (!MakeProduct(s.src, mib, files, bytes, md5)) return false;

  // The size and MD5 are written out in the script: the stand-in would hash
  // the whole archive again for every product list.
  const std::string archive = s.src + "/" + kArchive;
  const std::string script =
      std::string("{\"session\": {\"SessionId\": \"bench-session\", \"Token\": \"bench-token\"}, ") +
      "\"products\": [{\"Id\": 1, \"Name\": \"Bench maps\", \"Links\": [{\"Name\": \"Bench maps\", \"File\": \"" +
      kArchive + "\", \"Path\": \"/documents/Maps/\", \"Url\": \"{files}" + kArchive +
      "\", \"Size\": " + std::to_string(bytes) + ", \"Md5\": \"" + md5 + "\", \"Optional\": false}]}], \"files\": {\"" +
      kArchive + "\": {\"path\": " + peers::Json::Quote(archive) + "}}}";
  BenchWebService service;
  if (!service.Start("installproduct-bench", script, true)) return false;
  s.dir = service.dir;
  folders.paths.push_back(s.dir);
  s.maps = MakeDevice(s.dir);
  if (s.maps.empty()) return false;
  s.self = SelfPath();
  s.url = service.FileUrl(kArchive);
  s.ca = service.ws.CaFile();
  // The tools' side: $1 CA, $2 address, $3 device maps folder, $4 sums folder.
  s.tools =
      "set -e; t=$(mktemp -d); "
      "curl -sS --fail --cacert \"$1\" -o \"$t/BenchMaps.zip\" \"$2\"; "
      "(cd \"$t\" && md5sum -c --quiet \"$4/archive.md5\"); "
      "mkdir \"$t/unpacked\"; unzip -q \"$t/BenchMaps.zip\" -d \"$t/unpacked\"; "
      "cp \"$t\"/unpacked/* \"$3\"/; sync \"$3\"/* \"$3\"; "
      "cd \"$3\" && md5sum -c --quiet \"$4/entries.md5\"";
  const Shape shapes[] = {
      {"first installation of the product (its folder made)",
       "rm -rf \"$1\"/* \"$2\"/SeyvanDownloader_Env \"$3\"/* && mkdir -p \"$2\"/SeyvanDownloader_Env/ovwdata; sync",
       false},
      {"later installation (its folder there, emptied)",
       "rm -rf \"$1\"/* \"$3\"/*; if [ -d \"$2\"/SeyvanDownloader_Env ]; then "
       "find \"$2\"/SeyvanDownloader_Env -type f -delete; fi; sync",
       true},
  };
  // The waits of the installation as a user meets them.
  setenv("SEYVAN_TIME_SCALE", "1", 1);
  if (files > 0) {
    std::printf(
        "one product, a zip of %d files of 4 KiB, installed onto a folder device at full waits; ours "
        "against curl, md5sum -c, unzip, cp, sync and md5sum -c of the copies, %d alternated runs "
        "(target <= 2.00):\n",
        files, runs);
  } else {
    std::printf(
        "one product, a %.0f MiB zip of 8 map files, installed onto a folder device; ours against curl, "
        "md5sum -c, unzip, cp, sync and md5sum -c of the copies, %d alternated runs (target <= 1.20):\n",
        static_cast<double>(bytes) / (1 << 20), runs);
  }
  std::fflush(stdout);
  for (const Shape& shape : shapes) {
    if (!RunShape(s, shape, runs)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--install") == 0) return Install();
  const long mib = argc > 1 ? std::max(0L, std::atol(argv[1])) : 200;  // 0: the small files alone
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int files = argc > 3 ? std::max(0, std::atoi(argv[3])) : 2000;
  const int smallRuns = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  bool ok = mib <= 0 || RunProduct(mib, 0, runs);
  if (files > 0) ok = RunProduct(mib, files, smallRuns) && ok;
  return ok ? 0 : 1;
}
