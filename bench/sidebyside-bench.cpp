// Ours against the tool a user would pick, each run as a whole process: the two
// alternate run by run on the same input, and the figures are the minimum and the
// median over the runs of ours ÷ tool, for elapsed time and for user CPU.
//   b_sidebyside_bench [runs=7] [MiB=256]
// A start-up case runs at least 41 times; one of them with half the processors busy.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Medida {
  double segundos = -1;
  double usuario = 0;
};

// Runs a shell command line as one process and measures it (the shell's own
// start-up is in both sides of every comparison).
Medida Ejecuta(const std::string& linea) {
  Medida m;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return m;
  if (pid == 0) {
    // What the programs print is not part of the comparison.
    const int nulo = open("/dev/null", O_WRONLY);
    if (nulo >= 0) dup2(nulo, STDOUT_FILENO);
    execl("/bin/sh", "sh", "-c", linea.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int estado = 0;
  struct rusage ru {};
  if (wait4(pid, &estado, 0, &ru) != pid) return m;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    std::fprintf(stderr, "failed: %s\n", linea.c_str());
    return m;
  }
  m.segundos = s;
  m.usuario = static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6;
  return m;
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct Caso {
  std::string titulo;
  std::string prepara;  // untimed, before each run of either side
  std::string nuestro;
  std::string herramienta;
  double objetivo;       // the ratio aimed at (0: a difference in ms is printed instead)
  bool cargada = false;  // the other processors kept busy while it runs
};

// Busy loops on half the processors, for a figure on a loaded machine; they end
// with Descarga.
std::vector<pid_t> Carga() {
  std::vector<pid_t> hijos;
  const long n = sysconf(_SC_NPROCESSORS_ONLN) / 2;
  for (long i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Ends with the bench, whatever way the bench ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() == 1) _exit(0);
      volatile unsigned long x = 0;
      for (;;) x = x + 1;
    }
    if (pid > 0) hijos.push_back(pid);
  }
  return hijos;
}

void Descarga(const std::vector<pid_t>& hijos) {
  for (const pid_t pid : hijos) kill(pid, SIGKILL);
  for (const pid_t pid : hijos) waitpid(pid, nullptr, 0);
}

void Compara(const Caso& c, int rondas) {
  // A start-up is a few milliseconds: many more runs cost little and steady the figure.
  if (c.objetivo <= 0) rondas = std::max(rondas, 41);
  const std::vector<pid_t> carga = c.cargada ? Carga() : std::vector<pid_t>();
  std::vector<double> ratio, ratio_cpu, ours_s, tool_s, dif_ms;
  for (int i = 0; i < rondas; ++i) {
    // Alternated, and which side goes first alternates too.
    Medida a, b;
    for (int lado = 0; lado < 2; ++lado) {
      const bool ours = (lado == 0) == (i % 2 == 0);
      if (!c.prepara.empty()) Ejecuta(c.prepara);
      (ours ? a : b) = Ejecuta(ours ? c.nuestro : c.herramienta);
    }
    if (a.segundos <= 0 || b.segundos <= 0) {
      Descarga(carga);
      return;
    }
    dif_ms.push_back((a.segundos - b.segundos) * 1000);
    ours_s.push_back(a.segundos);
    tool_s.push_back(b.segundos);
    ratio.push_back(a.segundos / b.segundos);
    if (b.usuario > 0) ratio_cpu.push_back(a.usuario / b.usuario);
  }
  std::printf("%s\n", c.titulo.c_str());
  std::printf("  ours median %.4f s, tool median %.4f s\n", Mediana(ours_s), Mediana(tool_s));
  if (c.objetivo > 0) {
    std::printf("  ratio ours/tool: min %.3f  median %.3f  (target <= %.2f)\n",
                *std::min_element(ratio.begin(), ratio.end()), Mediana(ratio), c.objetivo);
  } else {
    std::printf("  difference ours-tool: median %+.1f ms\n", (Mediana(ours_s) - Mediana(tool_s)) * 1000);
  }
  if (!ratio_cpu.empty()) std::printf("  user CPU ratio: median %.3f\n", Mediana(ratio_cpu));
  Descarga(carga);
  // The table's line: ratios for the work, the difference in ms for a start-up.
  if (c.objetivo > 0) {
    std::printf("TABLE\t%s (ours / tool)\t%.2f\t%.2f\t<= %.2f\n", c.titulo.c_str(), Mediana(ratio),
                *std::min_element(ratio.begin(), ratio.end()), c.objetivo);
  } else {
    std::printf("TABLE\t%s (ours - tool, ms)\t%.2f\t%.2f\t<= +3 ms\n", c.titulo.c_str(), Mediana(dif_ms),
                *std::min_element(dif_ms.begin(), dif_ms.end()));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 256;
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sidebyside-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string d = tmpl;
  const std::string op = SEYVAN_OP_PATH;
  // Python's writers make the inputs, so no input comes from the code measured.
  const std::string py =
      "import sys, os, io, zipfile, tarfile\n"
      "d, mib = sys.argv[1], int(sys.argv[2])\n"
      "block = os.urandom(1 << 20)\n"
      "with open(d + '/big.bin', 'wb') as f:\n"
      "    for i in range(mib): f.write(block[i % 7:] + block[:i % 7])\n"
      "open(d + '/empty.bin', 'wb').close()\n"
      "line = b''.join(b'%08d some compressible map text, repeated with a counter\\n' % i for i in range(16384))\n"
      "with open(d + '/large.img', 'wb') as f:\n"
      "    for i in range(100 * (1 << 20) // len(line)): f.write(line)\n"
      "with zipfile.ZipFile(d + '/small.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(20000): z.writestr('f%03d/n%05d.txt' % (i // 200, i), b'small map tile %d\\n' % i * 8)\n"
      "with zipfile.ZipFile(d + '/large.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.write(d + '/large.img', 'large.img')\n"
      "with tarfile.open(d + '/large.tar', 'w:gz') as t:\n"
      "    t.add(d + '/large.img', 'large.img')\n"
      "with tarfile.open(d + '/small.tar', 'w:gz') as t:\n"
      "    for i in range(5000):\n"
      "        data = b'small map tile %d\\n' % i * 8\n"
      "        info = tarfile.TarInfo('f%03d/n%05d.txt' % (i // 50, i)); info.size = len(data)\n"
      "        t.addfile(info, io.BytesIO(data))\n";
  if (Ejecuta("python3 -c '" + std::string("exec(open(\"/dev/stdin\").read())") + "' '" + d + "' " +
              std::to_string(mib) + " <<'EOF'\n" + py + "EOF")
          .segundos < 0)
    return 1;
  const std::string out = d + "/out";
  const std::string limpia = "rm -rf '" + out + "' && mkdir '" + out + "'";
  const std::vector<Caso> casos = {
      {"start-up on an empty input: md5 vs md5sum", "", op + " md5 " + d + "/empty.bin", "md5sum " + d + "/empty.bin",
       0},
      {"start-up on an empty input, half the processors busy: md5 vs md5sum", "", op + " md5 " + d + "/empty.bin",
       "md5sum " + d + "/empty.bin", 0, true},
      {"FileMd5 vs md5sum, " + std::to_string(mib) + " MiB", "", op + " md5 " + d + "/big.bin",
       "md5sum " + d + "/big.bin", 1.02},
      {"Copy to durable vs cp + sync, " + std::to_string(mib) + " MiB", "rm -f '" + d + "/copy.bin'",
       op + " copy " + d + "/big.bin " + d + "/copy.bin",
       "cp " + d + "/big.bin " + d + "/copy.bin && sync " + d + "/copy.bin", 1.05},
      {"unpack zip, 20,000 small files vs unzip", limpia, op + " unpack " + d + "/small.zip " + out,
       "unzip -q -o " + d + "/small.zip -d " + out, 1.10},
      {"unpack zip, 20,000 small files vs bsdtar", limpia, op + " unpack " + d + "/small.zip " + out,
       "bsdtar -xf " + d + "/small.zip -C " + out, 1.10},
      {"unpack + check zip, 20,000 small files vs unzip", limpia, op + " unpackcheck " + d + "/small.zip " + out,
       "unzip -q -o " + d + "/small.zip -d " + out, 1.25},
      {"unpack zip, one 100 MiB entry vs unzip", limpia, op + " unpack " + d + "/large.zip " + out,
       "unzip -q -o " + d + "/large.zip -d " + out, 1.10},
      {"unpack tar.gz, one 100 MiB entry vs bsdtar", limpia, op + " unpack " + d + "/large.tar " + out,
       "bsdtar -xf " + d + "/large.tar -C " + out, 1.10},
      {"unpack + check tar.gz, one 100 MiB entry vs bsdtar", limpia, op + " unpackcheck " + d + "/large.tar " + out,
       "bsdtar -xf " + d + "/large.tar -C " + out, 1.25},
      {"unpack tar.gz, 5,000 small files vs bsdtar", limpia, op + " unpack " + d + "/small.tar " + out,
       "bsdtar -xf " + d + "/small.tar -C " + out, 1.10},
      {"zip member read vs unzip -p, 100 MiB", "rm -f '" + d + "/member.img'",
       op + " member " + d + "/large.zip large.img " + d + "/member.img",
       "unzip -p " + d + "/large.zip large.img > " + d + "/member.img", 1.10},
      {"text of 1,000 pieces x 2,000: DString vs std::string", "", op + " dstring 1000 2000",
       op + " stdstring 1000 2000", 1.5},
  };
  for (const Caso& c : casos) Compara(c, rondas);
  std::filesystem::remove_all(d);
  return 0;
}
