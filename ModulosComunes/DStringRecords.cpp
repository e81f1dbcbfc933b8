// Stream records of strings, the clipboard functions and the memory fills.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DString.h"
#include "DUString.h"
#include "VLogG.h"
#include "platform/clipboard.h"
#include "platform/lasterror.h"
#include "platform/wintypes.h"

namespace {

// Longest path taken from a list of copied files, in UTF-16 units.
constexpr size_t kMaxRutaPortapapeles = 300;

}  // namespace

// ---------------------------------------------------------------- stream records
// A record is a 16-bit signed length (little-endian), the text bytes and one LF.

void DString::Grava(FILE* fp) const {
  if (fp == nullptr) return;
  const int len = strlen();
  if (len > INT16_MAX) {
    // The length field cannot hold it; a wrapped length would make every later
    // record of the stream unreadable, so nothing is written.
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    VLogG("Grava", SVL_ERR, Log_DefaultFlag, 0, NO_TAG, "DString record refused: length %i above %i", len,
          static_cast<int>(INT16_MAX));
    return;
  }
  const uint16_t l = static_cast<uint16_t>(len);
  const unsigned char cab[2] = {static_cast<unsigned char>(l & 0xFF), static_cast<unsigned char>(l >> 8)};
  std::fwrite(cab, 1, 2, fp);
  if (len > 0) std::fwrite(c_str(), 1, static_cast<size_t>(len), fp);
  std::fputc('\n', fp);
}

int DString::Lee(FILE* fp, int lenmax) {
  if (fp == nullptr) return 0;
  unsigned char cab[2];
  if (std::fread(cab, 1, 2, fp) != 2) return 0;
  const int len = static_cast<int16_t>(static_cast<uint16_t>(cab[0] | (cab[1] << 8)));
  // A negative length is no record at all; above lenmax the caller refuses it.
  if (len < 0 || len > lenmax) return 0;
  DString leido;
  char* p = leido.pchar(len + 1);
  const size_t n = std::fread(p, 1, static_cast<size_t>(len) + 1, fp);
  // A short read or a missing LF is a cut or foreign stream, not a record.
  if (n != static_cast<size_t>(len) + 1 || p[len] != '\n') return 0;
  p[len + 1] = 0;
  leido.Caracter_Final('\n');
  *this = leido;
  return 1;
}

// ---------------------------------------------------------------- clipboard

void Clipboard_SetTextBuf(const DString& str) {
  DUString u(str.c_str());
  std::u16string texto;
  if (u.unic != nullptr) texto.assign(u.unic, static_cast<size_t>(u.strlen()));
  if (!plat::ClipboardOpen()) return;
  plat::ClipboardSetText(texto);
  plat::ClipboardClose();
}

void Clipboard_GetTextBuf(DString& str) {
  if (!plat::ClipboardOpen()) return;
  std::u16string texto;
  std::vector<std::u16string> ficheros;
  if (plat::ClipboardGetText(&texto)) {
    str.Lee_Unicode(texto.c_str(), -1);
  } else if (plat::ClipboardGetFiles(&ficheros) && ficheros.size() == 1) {
    std::u16string ruta = ficheros[0].substr(0, kMaxRutaPortapapeles);
    str.Lee_Unicode(ruta.c_str(), -1);
  }
  plat::ClipboardClose();
}

// ---------------------------------------------------------------- memory fills

void Dsetmem(void* Bits, int len, char carac) {
  if (Bits == nullptr || len <= 0) return;
  std::memset(Bits, static_cast<unsigned char>(carac), static_cast<size_t>(len));
}

void DZeroMemory(void* Ptr, int len) { Dsetmem(Ptr, len, 0); }

void VerificaTodosLosDStrings() {}
