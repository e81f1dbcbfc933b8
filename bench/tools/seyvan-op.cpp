// One operation of ours as a whole program, so the side-by-side harness times it
// exactly as it times the tool a user would run instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DString.h"
#include "Desen_Packed.h"
#include "TFitxUtils.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

namespace {

int Uso() {
  std::fprintf(stderr,
               "use: seyvan-op copy SRC DST | md5 FILE | unpack ARCHIVE DIR | unpackcheck ARCHIVE DIR |\n"
               "      member ZIP NAME OUT | dstring PIECES ROUNDS | stdstring PIECES ROUNDS\n");
  return 2;
}

// The same text, built piece by piece with each string type; the length is
// printed so that nothing is optimised away.
template <class S>
int Construye(int piezas, int rondas) {
  size_t total = 0;
  for (int r = 0; r < rondas; ++r) {
    S s;
    for (int i = 0; i < piezas; ++i) {
      s += "piece of a log line, ";
      s += (i & 1) ? "odd" : "even";
    }
    total += std::strlen(s.c_str());
  }
  std::printf("%zu\n", total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Uso();
  const std::string op = argv[1];
  if (op == "copy" && argc == 4) {
    TStringErr_i err;
    return TFitxUtils::Copy(TStringNomFitx(argv[2]), TStringNomFitx(argv[3]), err, true, nullptr, false) ? 0 : 1;
  }
  if (op == "md5") {
    DString md5;
    if (!TFitxUtils::FileMd5(TStringNomFitx(argv[2]), md5)) return 1;
    std::printf("%s\n", md5.c_str());
    return 0;
  }
  if ((op == "unpack" || op == "unpackcheck") && argc == 4) {
    const TStringNomFitx arch(argv[2]);
    const TStringNomFitx dest(argv[3]);
    DString err;
    if (op == "unpackcheck") return Desen_Packed_Monitor(arch, dest, err, nullptr) ? 0 : 1;
    return (Es_Extension_Zip(arch) ? Desen_ZIP_Monitor(arch, dest, err, nullptr)
                                   : Desen_TAR_Monitor(arch, dest, err, nullptr))
               ? 0
               : 1;
  }
  if (op == "member" && argc == 5) {
    return Desenzipa(TStringNomFitx(argv[2]), argv[3], TStringNomFitx(argv[4])) ? 0 : 1;
  }
  if ((op == "dstring" || op == "stdstring") && argc == 4) {
    const int piezas = std::atoi(argv[2]);
    const int rondas = std::atoi(argv[3]);
    return op == "dstring" ? Construye<DString>(piezas, rondas) : Construye<std::string>(piezas, rondas);
  }
  return Uso();
}
