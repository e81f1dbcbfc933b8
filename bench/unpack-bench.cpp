// Unpacking: ours against unzip and bsdtar on the same archives, in one run.
// Two shapes: one large compressible entry, and 20,000 small files. Each tool
// unpacks into a fresh folder; the figure is our time over the tool's.
// First, how the unpacking of many small files grows: 5,000, 20,000 and 80,000
// files of 4 KiB, ours and unzip each as a whole process, alternated, printed as
// TABLE lines (median and min of ours / unzip).
//   b_unpack_bench [MiB=200] [rounds=5]      b_unpack_bench --unpack ARCHIVE DIR
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "Desen_Packed.h"
#include "TStringNomFitx.h"

namespace {

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// One archive of n small files unpacked by this program and by unzip, each run a
// whole process into a fresh folder; which goes first alternates.
void Crecimiento(const std::string& dir, int n, int rondas) {
  const std::string zip = dir + "/n" + std::to_string(n) + ".zip";
  const std::string py =
      "import sys, zipfile, os\n"
      "n = int(sys.argv[2])\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(n):\n"
      "        z.writestr('t%03d/f%06d.dat' % (i // 250, i), (b'tile %d ' % i).ljust(4096, b'.'))\n";
  if (!Spawn({"/usr/bin/python3", "-c", py, zip, std::to_string(n)})) return;
  const std::string dest = dir + "/grow";
  const std::string self = SelfPath();
  std::vector<double> ratios;
  for (int i = 0; i < rondas; ++i) {
    double t[2] = {-1, -1};
    for (int lado = 0; lado < 2; ++lado) {
      const bool ours = (lado == 0) == (i % 2 == 0);
      std::filesystem::remove_all(dest);
      std::filesystem::create_directories(dest);
      t[ours ? 0 : 1] =
          ours ? TimedRun({self, "--unpack", zip, dest}) : TimedRun({"/usr/bin/unzip", "-q", "-o", zip, "-d", dest});
    }
    if (t[0] <= 0 || t[1] <= 0) {
      std::fprintf(stderr, "run failed for %d files\n", n);
      return;
    }
    ratios.push_back(t[0] / t[1]);
  }
  std::filesystem::remove_all(dest);
  std::filesystem::remove(zip);
  char what[96];
  std::snprintf(what, sizeof what, "unzip %d,%03d x 4 KiB (ours / unzip)", n / 1000, n % 1000);
  std::printf("TABLE\t%s\t%.2f\t%.2f\t%s\n", what, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              "<= 1.05");
  std::fflush(stdout);
}

// The best of three runs, each into a fresh folder.
template <class F>
double Mejor(const std::string& dest, F&& f) {
  double mejor = 1e30;
  for (int i = 0; i < 3; ++i) {
    std::filesystem::remove_all(dest);
    std::filesystem::create_directories(dest);
    const auto t0 = std::chrono::steady_clock::now();
    if (!f()) {
      std::fprintf(stderr, "run failed for %s\n", dest.c_str());
      return -1;
    }
    const double s = Seconds(t0);
    if (s < mejor) mejor = s;
  }
  std::filesystem::remove_all(dest);
  return mejor;
}

void Compara(const std::string& dir, const char* titulo, const std::string& archivo) {
  const std::string dest = dir + "/out";
  const TStringNomFitx arch(archivo.c_str());
  const TStringNomFitx d(dest.c_str());
  const bool es_zip = Es_Extension_Zip(arch);
  const double ours = Mejor(dest, [&] {
    DString err;
    return es_zip ? Desen_ZIP_Monitor(arch, d, err, nullptr) : Desen_TAR_Monitor(arch, d, err, nullptr);
  });
  const double ours_check = Mejor(dest, [&] {
    DString err;
    return Desen_Packed_Monitor(arch, d, err, nullptr);
  });
  const double bsdtar = Mejor(dest, [&] { return Run("bsdtar -xf '" + archivo + "' -C '" + dest + "'"); });
  std::printf("%s\n", titulo);
  std::printf("  ours (unpack)          %8.3f s\n", ours);
  std::printf("  ours (unpack + check)  %8.3f s\n", ours_check);
  std::printf("  bsdtar                 %8.3f s   ratio ours/bsdtar %.2f\n", bsdtar, ours / bsdtar);
  std::printf("TABLE\tunpack %s, best of 3 (ours / bsdtar)\t%.2f\t%.2f\t<= 1.10\n", titulo, ours / bsdtar,
              ours / bsdtar);
  if (es_zip) {
    const double unzip = Mejor(dest, [&] { return Run("unzip -q -o '" + archivo + "' -d '" + dest + "'"); });
    std::printf("  unzip                  %8.3f s   ratio ours/unzip  %.2f\n", unzip, ours / unzip);
    std::printf("TABLE\tunpack %s, best of 3 (ours / unzip)\t%.2f\t%.2f\t<= 1.05\n", titulo, ours / unzip,
                ours / unzip);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--unpack") {
    DString err;
    return Desen_ZIP_Monitor(TStringNomFitx(argv[2]), TStringNomFitx(argv[3]), err, nullptr) ? 0 : 1;
  }
  const int mib = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rondas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/unpack-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;
  // Python's writers make the inputs, so no archive comes from the code measured.
  const std::string py =
      "import sys, zipfile, tarfile, io\n"
      "d, mib = sys.argv[1], int(sys.argv[2])\n"
      "line = b''.join(b'%08d some compressible map text, repeated with a counter\\n' % i for i in range(16384))\n"
      "with open(d + '/large.img', 'wb') as f:\n"
      "    for i in range(mib * 1048576 // len(line)): f.write(line)\n"
      "with zipfile.ZipFile(d + '/large.zip', 'w', zipfile.ZIP_DEFLATED) as z: z.write(d + '/large.img', 'maps/large.img')\n"
      "with zipfile.ZipFile(d + '/small.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(20000): z.writestr('data/%03d/f%05d.txt' % (i // 500, i), b'small file %d\\n' % i * 8)\n"
      "with tarfile.open(d + '/large.tar', 'w:gz') as t: t.add(d + '/large.img', 'maps/large.img')\n"
      "with tarfile.open(d + '/small.tar', 'w:gz') as t:\n"
      "    for i in range(20000):\n"
      "        data = b'small file %d\\n' % i * 8\n"
      "        info = tarfile.TarInfo('data/%03d/f%05d.txt' % (i // 500, i)); info.size = len(data)\n"
      "        t.addfile(info, io.BytesIO(data))\n";
  const std::string script = dir + "/make.py";
  FILE* f = std::fopen(script.c_str(), "w");
  if (f == nullptr) return 1;
  std::fputs(py.c_str(), f);
  std::fclose(f);
  if (!Run("/usr/bin/python3 '" + script + "' '" + dir + "' " + std::to_string(mib))) return 1;

  std::printf("unpack-bench: growth with the number of small files (%d rounds each)\n", rondas);
  for (int n : {5000, 20000, 80000}) Crecimiento(dir, n, rondas);
  std::printf("unpack-bench: %d MiB entry; 20,000 small files (best of 3 runs each)\n", mib);
  Compara(dir, "zip, one large compressible entry", dir + "/large.zip");
  Compara(dir, "zip, 20,000 small files", dir + "/small.zip");
  Compara(dir, "tar (gzip content), one large entry", dir + "/large.tar");
  Compara(dir, "tar (gzip content), 20,000 small files", dir + "/small.tar");
  std::filesystem::remove_all(dir);
  return 0;
}
