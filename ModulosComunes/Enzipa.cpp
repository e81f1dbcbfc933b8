/*
 * Writes zip archives through minizip and compresses or inflates memory blocks through zlib. Both
 * archive functions pass a pair of lists to one writer, which opens the archive, streams each
 * source file through a single reused buffer into its entry and closes everything. When the writer
 * reports failure, they delete what it left. The memory functions share no state with the
 * archives: the compressor returns a new array, the inflater fills one that the caller supplies.
 */
#include "Enzipa.h"

#include <zip.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "TFicheroVXR.h"
#include "TFicheroVXR_zip.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TTemps.h"
#include "VLogG.h"

namespace {

constexpr int kBufZip = 256000;
// The largest input whose output capacity (len * 1.1 + 20) fits an int.
constexpr int kMaxEnzipaMem = static_cast<int>((INT_MAX - 20) / 1.1);

// Copies one source file into the open entry; false when the source could not be
// read whole or a write failed.
bool CopiaEnEntrada(zipFile zf, FILE* src, std::vector<char>& buf) {
  // A read shorter than the buffer ends the loop, and only then do ferror and feof tell the end of
  // the file from a read error. A file of exactly 256000 bytes needs a second pass, which reads 0
  // bytes, writes nothing and returns true. An empty file does the same on its first pass and
  // leaves an empty entry.
  for (;;) {
    const size_t r = std::fread(buf.data(), 1, buf.size(), src);
    if (r > 0 && zipWriteInFileInZip(zf, buf.data(), static_cast<unsigned>(r)) != ZIP_OK) return false;
    if (r < buf.size()) return std::ferror(src) == 0 && std::feof(src) != 0;
  }
}

// Pairs are matched by index and only the count of nom_interno bounds the loop, so the callers
// must pass lists of equal length.
bool EscribeZip(const TStringNomFitx& nom_zipped, VectorS<TStringNomFitx>& nom_interno,
                VectorS<TStringNomFitx>& nom_original, const zip_fileinfo& zi, TMonitorProc* monitor) {
  zipFile zf = zipOpenVXR(nom_zipped.nom_total(), APPEND_STATUS_CREATE);
  if (zf == nullptr) return false;
  if (monitor != nullptr) {
    monitor->texto_proceso = "";
    monitor->Start(nom_interno.Numero());
  }
  std::vector<char> buf(kBufZip);
  bool ok = true;
  for (int i = 0; ok && i < nom_interno.Numero(); ++i) {
    if (zipOpenNewFileInZip(zf, nom_interno[i].nom_total(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK) {
      ok = false;
      break;
    }
    FILE* src = fopen_utf8(nom_original[i].nom_total(), "rb");
    if (src == nullptr) {
      zipCloseFileInZip(zf);
      ok = false;
      break;
    }
    const bool copiado = CopiaEnEntrada(zf, src, buf);
    std::fclose(src);
    // The close stands first in the condition so that the entry is closed after a failed copy too;
    // with the operands swapped it would be skipped.
    if (zipCloseFileInZip(zf) != ZIP_OK || !copiado) ok = false;
    if (ok && monitor != nullptr) monitor->Incre(1, true);
  }
  // Runs after a failure as well, because it releases the handle and the file that the caller then
  // deletes.
  const bool cerrado = zipClose(zf, nullptr) == ZIP_OK;
  return ok && cerrado;
}

}  // namespace

bool Verifica_ZLIB(DString&) { return true; }

bool Enzipa(const TStringNomFitx& nom_zipped, VectorS<TStringNomFitx>& nom_interno,
            VectorS<TStringNomFitx>& nom_original, TMonitorProc* monitor) {
  DString e;
  if (!Verifica_ZLIB(e)) return false;
  // Refused before the archive is opened, so a file already at nom_zipped stays; a failure in the
  // writer deletes it.
  if (nom_interno.Numero() != nom_original.Numero()) return false;
  TTempsLocal ahora;
  ahora.Set_Ahora();
  zip_fileinfo zi;
  std::memset(&zi, 0, sizeof(zi));
  zi.tmz_date.tm_sec = static_cast<uInt>(ahora.seg);
  zi.tmz_date.tm_min = static_cast<uInt>(ahora.min);
  zi.tmz_date.tm_hour = static_cast<uInt>(ahora.hora);
  zi.tmz_date.tm_mday = static_cast<uInt>(ahora.dia);
  // minizip counts months from 0, so a mes of 1 is stored as 0.
  zi.tmz_date.tm_mon = static_cast<uInt>(ahora.mes - 1);
  zi.tmz_date.tm_year = static_cast<uInt>(ahora.any);
  if (EscribeZip(nom_zipped, nom_interno, nom_original, zi, monitor)) return true;
  // An unfinished archive would pass for a good one with entries missing.
  TFitxUtils::Delete_File(nom_zipped, nullptr);
  return false;
}

bool Enzipa(const TStringNomFitx& nom_zipped, const TStringNomFitx& nom_interno, const TStringNomFitx& nom_original) {
  VectorS<TStringNomFitx> interno(1, 1);
  VectorS<TStringNomFitx> original(1, 1);
  interno.Anyade(nom_interno, -1);
  original.Anyade(nom_original, -1);
  zip_fileinfo zi;
  std::memset(&zi, 0, sizeof(zi));
  if (EscribeZip(nom_zipped, interno, original, zi, nullptr)) return true;
  TFitxUtils::Delete_File(nom_zipped, nullptr);
  return false;
}

unsigned char* Enzipa_MEM_MEM(const void* ptr, int len, int& len_salida) {
  if (len < 0 || (ptr == nullptr && len > 0)) return nullptr;
  // The output capacity is an int: input above about 1.9 GB would overflow it.
  const double capacidad = len * 1.1 + 20;
  if (capacidad > static_cast<double>(INT_MAX)) {
    len_salida = 0;
    VLogG("Enzipa_MEM_MEM", SVL_ERR, Log_Local, 0, NO_TAG,
          "Input of %d bytes is too large to compress in memory (at most %d)", len, kMaxEnzipaMem);
    return nullptr;
  }
  // A len of 1000 gives 1120, a len of 0 gives 20. Data that does not shrink grows only by a few
  // bytes per block plus a small fixed part, which this margin covers.
  len_salida = static_cast<int>(capacidad);
  auto* out = new (std::nothrow) unsigned char[static_cast<size_t>(len_salida)];
  if (out == nullptr) return nullptr;
  uLongf dlen = static_cast<uLongf>(len_salida);
  static const unsigned char vacio = 0;
  // A null ptr with len 0 is compressed as empty data: zlib gets a valid address and reads nothing
  // from it.
  const Bytef* src = ptr != nullptr ? static_cast<const Bytef*>(ptr) : &vacio;
  if (compress(out, &dlen, src, static_cast<uLong>(len)) != Z_OK) {
    delete[] out;
    return nullptr;
  }
  len_salida = static_cast<int>(dlen);
  return out;
}

bool Desenzipa_MEM_MEM(const void* ptr, int len, void* ptr_grande, int& _len_grande) {
  if (ptr == nullptr || ptr_grande == nullptr || len < 0 || _len_grande < 0) return false;
  // zlib answers success for one byte of data into no room at all (it inflates
  // into a private byte and drops it): give it a byte of our own and judge.
  Bytef uno = 0;
  Bytef* dest = _len_grande > 0 ? static_cast<Bytef*>(ptr_grande) : &uno;
  uLongf dlen = _len_grande > 0 ? static_cast<uLongf>(_len_grande) : 1;
  if (uncompress(dest, &dlen, static_cast<const Bytef*>(ptr), static_cast<uLong>(len)) != Z_OK) return false;
  // Only a capacity of 0 can fail here: one byte of data gives 1 > 0, while empty data gives 0 and
  // succeeds.
  if (dlen > static_cast<uLongf>(_len_grande)) return false;
  _len_grande = static_cast<int>(dlen);
  return true;
}

unsigned char* Enzipa_MEM_MEM_Adv(int, const void* ptr, int len, int& len_salida) {
  return Enzipa_MEM_MEM(ptr, len, len_salida);
}

bool Desenzipa_MEM_MEM_Adv(int, const void* ptr, int len, void* ptr_grande, int& _len_grande) {
  return Desenzipa_MEM_MEM(ptr, len, ptr_grande, _len_grande);
}
