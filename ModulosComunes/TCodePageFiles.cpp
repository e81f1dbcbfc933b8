// The "codepage<N>.dat" table files: writing one from the platform's conversion and
// the built-in tables, reading one back, and loading every file of the program folder.
#include <cstdint>
#include <cstring>
#include <vector>

#include "DString.h"
#include "TCodePageHelper.h"
#include "TFicheroVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "VLogG.h"
#include "platform/file.h"
#include "platform/find.h"

namespace {

constexpr char kFirma[] = "Orvela-codepage table file";
// The terminating zero is not counted here, though the file stores it after the text; hence the +
// 1 wherever the signature is written or read.
constexpr int kLenFirma = static_cast<int>(sizeof(kFirma) - 1);  // 26
constexpr int kPrimero = 128;
constexpr int kCuenta = 128;
constexpr int kMaxPosiciones = 5;
// Signature, the header fields, the largest unit block and the four byte tables.
constexpr int64_t kMaxTamanyo = 2 + kLenFirma + 1 + 5 * 4 + kMaxPosiciones * 128 * 2 + 4 * 256;

void PonBytes(std::vector<unsigned char>& b, const void* p, size_t n) {
  const auto* c = static_cast<const unsigned char*>(p);
  b.insert(b.end(), c, c + n);
}

// Bytes are placed by shifting, low byte first, so the file is the same whatever the machine's
// byte order. Lector rebuilds the values the same way.
void PonU16(std::vector<unsigned char>& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void PonI32(std::vector<unsigned char>& b, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) b.push_back(static_cast<unsigned char>((u >> (8 * i)) & 0xFF));
}

// Reads the whole file through the file layer into memory; the files are small and
// bounded, so anything larger is refused before it is read.
bool LeeFichero(const TStringNomFitx& nom, std::vector<unsigned char>& datos) {
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(nom, FITX_VXR_LEER | FITX_VXR_BINARIO, &err)) return false;
  const int64_t tam = f.FileSize64();
  // The largest valid file, with five unit blocks, has 2353 bytes. This bound also keeps the
  // narrowing to int below harmless.
  if (tam <= 0 || tam > kMaxTamanyo) return false;
  datos.resize(static_cast<size_t>(tam));
  return f.LeeBytes(datos.data(), static_cast<int>(tam));
}

// Sequential reader over a buffer it does not own: the vector must outlive it and keep its size. A
// read that does not fit returns false, consumes nothing and leaves its output unchanged.
class Lector {
 public:
  explicit Lector(const std::vector<unsigned char>& d) : d_(d) {}
  bool Bytes(void* out, size_t n) {
    // Written as a subtraction because pos_ never exceeds the size, so it cannot wrap, whereas
    // pos_ + n might.
    if (d_.size() - pos_ < n) return false;
    std::memcpy(out, d_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool U16(uint32_t& v) {
    unsigned char b[2];
    if (!Bytes(b, 2)) return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8);
    return true;
  }
  bool I32(int32_t& v) {
    unsigned char b[4];
    if (!Bytes(b, 4)) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= static_cast<uint32_t>(b[i]) << (8 * i);
    v = static_cast<int32_t>(u);
    return true;
  }
  bool AlFinal() const { return pos_ == d_.size(); }

 private:
  const std::vector<unsigned char>& d_;
  size_t pos_ = 0;
};

void Log(eLogLevel nivel, const char* fmt, const char* ruta) {
  // fmt must hold exactly one %s, which receives the path.
  VLogG("TCodePageOrvel::LeeFitx", nivel, Log_DefaultFlag, 91001, NO_TAG, fmt, ruta);
}

}  // namespace

// ---------------------------------------------------------------- reading

bool TCodePageOrvel::LeeFitx(const TStringNomFitx& nom) {
  std::vector<unsigned char> datos;
  if (!LeeFichero(nom, datos)) {
    Log(SVL_WARNING, "codepage table file unreadable: %s", nom.nom_total());
    return false;
  }
  // Filled apart and copied at the end, so a refused file leaves this record as it was.
  TCodePageOrvel t;
  Lector l(datos);
  uint32_t lenFirma = 0;
  char firma[kLenFirma + 1];
  int32_t version = 0, primero = 0, cuenta = 0, posiciones = 1;
  // The order of these reads is the file layout, and && stops at the first one that fails. A good
  // file starts with 26 as two bytes, the 27 signature bytes, then version, page, first code and
  // count in four bytes each.
  bool ok = l.U16(lenFirma) && lenFirma == static_cast<uint32_t>(kLenFirma) && l.Bytes(firma, kLenFirma + 1) &&
            std::memcmp(firma, kFirma, kLenFirma + 1) == 0 && l.I32(version) && version >= 1 && l.I32(t.codepage) &&
            l.I32(primero) && primero == kPrimero && l.I32(cuenta) && cuenta == kCuenta;
  // Version 1 has no such field and keeps the preset 1. The upper limit keeps the unit loop below
  // within five blocks of 128. Higher versions than 2 are read with the layout of version 2.
  if (ok && version > 1) ok = l.I32(posiciones) && posiciones >= 1 && posiciones <= kMaxPosiciones;
  if (ok) {
    t.nPosiciones = posiciones;
    if (version == 1) {
      for (int i = 0; ok && i < kCuenta; i++) {
        int32_t u = 0;
        // Version 1 stores each unit in four bytes, so a value beyond 16 bits is refused; cut
        // down, 0x10000 would silently become 0.
        ok = l.I32(u) && u >= 0 && u <= 0xFFFF;
        t.wcharts[i] = static_cast<char16_t>(u);
      }
    } else {
      for (int i = 0; ok && i < posiciones * kCuenta; i++) {
        uint32_t u = 0;
        ok = l.U16(u);
        t.wcharts[i] = static_cast<char16_t>(u);
      }
      ok = ok && l.Bytes(t.simplified, 256) && l.Bytes(t.simplified128, 256) && l.Bytes(t.toUpper, 256) &&
           l.Bytes(t.toLower, 256);
    }
    // Leftover bytes are refused too, so a version 1 file must have exactly 557 bytes and a later
    // one with a single block 1329.
    ok = ok && l.AlFinal();
  }
  if (!ok) {
    Log(SVL_WARNING, "codepage table file refused: %s", nom.nom_total());
    return false;
  }
  if (version == 1) {
    // The first format carries no byte tables; zeroed ones would turn every byte
    // of a case-changed text into 0, so the page keeps its built-in tables.
    for (int c = 0; c < 256; c++) {
      const auto b = static_cast<unsigned char>(c);
      // Uses the page number read from the header, so this can only run once the file has been
      // accepted.
      t.simplified[c] = TCodePageHelper::InternalSimplify(b, t.codepage, false);
      t.simplified128[c] = TCodePageHelper::InternalSimplify(b, t.codepage, true);
      t.toUpper[c] = TCodePageHelper::InternalToUpper(b, t.codepage, true);
      t.toLower[c] = TCodePageHelper::InternalToLower(b, t.codepage, true);
    }
  }
  *this = t;
  return true;
}

// ---------------------------------------------------------------- loading

void TCodePageHelper::AbreCodepage(TStringNomFitx& codepage) {
  // The entry is added first and filled in place. If the file is refused, the last entry is taken
  // out again, so the list grows only by tables that loaded; Init relies on this for its result.
  TCodePageOrvel& t = codepages.Anyade(-1);
  const int pos = codepages.Numero() - 1;
  if (!t.LeeFitx(codepage)) codepages.Elimina(pos);
}

bool TCodePageHelper::Init(const char* path) {
  DString carpeta = TStringNomFitx::Ret_Path_Exe();
  if (path != nullptr && *path != 0) {
    // The slash is added only to a non-empty folder, so an empty program path does not turn path
    // into one starting at the root.
    if (carpeta.strlen() > 0 && carpeta.Ultimo_Caracter() != '/') carpeta << "/";
    carpeta << path;
  }
  if (carpeta.strlen() > 0 && carpeta.Ultimo_Caracter() != '/') carpeta << "/";
  DString patron(carpeta);
  patron << "codepage*.dat";

  int encontrados = 0;
  // Pages present before the call are subtracted at the end, so only this call's files are judged.
  const int antes = codepages.Numero();
  plat::FindData fd;
  HANDLE h = plat::FindFirst(patron.c_str(), &fd);
  if (h != nullptr) {
    do {
      if (fd.attributes & plat::FILE_ATTRIBUTE_DIRECTORY) continue;  // a folder named like a table
      TStringNomFitx nom;
      nom.str = carpeta;
      nom.str << fd.name.c_str();
      encontrados++;
      AbreCodepage(nom);
    } while (plat::FindNext(h, &fd));
    plat::FindClose(h);
  }
  VLogG("Init", SVL_DEBUG, Log_DefaultFlag, 91001, NO_TAG, "Codepages count=%i codepageList=%s", encontrados,
        patron.c_str());
  // True when every table found was loaded, which includes finding none at all; one refused file
  // makes it false, though the others stay loaded.
  return codepages.Numero() - antes == encontrados;
}

// ---------------------------------------------------------------- writing

bool TCodePageHelper::CreateCodepageFile(int codepage, int version) {
  TCodePageOrvel t;
  t.codepage = codepage;
  // Page 1256 gets a general block plus one for each letter position; other pages have the general
  // block only.
  t.nPosiciones = codepage == 1256 ? 5 : 1;
  for (int b = 0x80; b <= 0xFF; b++) {
    const char c = static_cast<char>(b);
    char16_t out[16] = {};
    const int r = PlatformToUTF16(codepage, &c, 1, out, 16);
    // Each byte is converted alone. Any other count abandons the page before a file is opened; of
    // two units, the first is kept.
    if (r != 1 && r != 2) return false;
    t.wcharts[b - 0x80] = out[0];
  }
  if (t.nPosiciones == 5) {
    // The general block came from the platform conversion above; the positional ones come from the
    // built-in 1256 table. Block pos starts at pos * 128, so byte 0xC1 of block 2 lands at index
    // 256 + 65 = 321.
    for (int pos = TCodePageOrvel::CP_Isolated; pos <= TCodePageOrvel::CP_Final; pos++)
      for (int b = 0x80; b <= 0xFF; b++)
        t.wcharts[pos * 128 + (b - 0x80)] = TCodePageHelper1256::char8_to_UTF16(
            static_cast<unsigned char>(b), static_cast<TCodePageOrvel::CharPosition>(pos));
  }
  for (int c = 0; c < 256; c++) {
    const auto b = static_cast<unsigned char>(c);
    // The same calls LeeFitx makes for a version 1 file, so leaving these tables out of that
    // format loses nothing that cannot be rebuilt.
    t.simplified[c] = InternalSimplify(b, codepage, false);
    t.simplified128[c] = InternalSimplify(b, codepage, true);
    t.toUpper[c] = InternalToUpper(b, codepage, true);
    t.toLower[c] = InternalToLower(b, codepage, true);
  }

  std::vector<unsigned char> d;
  // From here on the order must match the reads in LeeFitx field by field.
  PonU16(d, kLenFirma);
  PonBytes(d, kFirma, kLenFirma + 1);
  PonI32(d, version);
  PonI32(d, codepage);
  PonI32(d, kPrimero);
  PonI32(d, kCuenta);
  if (version > 1) {
    PonI32(d, t.nPosiciones);
    for (int i = 0; i < t.nPosiciones * 128; i++) PonU16(d, t.wcharts[i]);
    PonBytes(d, t.simplified, 256);
    PonBytes(d, t.simplified128, 256);
    PonBytes(d, t.toUpper, 256);
    PonBytes(d, t.toLower, 256);
  } else {
    // Only the general block fits this format; each unit is widened to four bytes, so U+20AC is
    // stored as AC 20 00 00.
    for (int i = 0; i < 128; i++) PonI32(d, t.wcharts[i]);
  }

  DString nombre;
  nombre.Dsprintf("codepage%d.dat", codepage);
  TStringNomFitx nom(nombre.c_str());
  nom.Set_Path_Exe();
  TFicheroVXR f;
  TStringErr_i err;
  // Through a temporary file: a failed write never leaves half a table behind.
  if (!f.Abre(nom, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO, &err)) return false;
  const bool escrito = f.GuardaBytes(d.data(), static_cast<int>(d.size()));
  // The file is closed even after a failed write, with the outcome passed along, and success needs
  // both steps.
  const bool cerrado = f.CierraEx(escrito, &err);
  return escrito && cerrado;
}
