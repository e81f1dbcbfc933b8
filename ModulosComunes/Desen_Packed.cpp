#include "Desen_Packed.h"

#include <zlib.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Enzipa.h"
#include "SumasFicheros.h"
#include "TFicheroVXR.h"
#include "TFicheroVXR_zip.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TTemps.h"
#include "VLogG.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/lasterror.h"
#include "platform/volume.h"

namespace {

constexpr int kBufZip = 256000;
constexpr int kBloqueTar = 512;
constexpr int64_t kBloquesTanda = 128;
constexpr uLong kMaxNombreZip = 65535;  // the name field of a zip entry is 16 bits
constexpr int kMaxPartes = 100;
// The largest size twelve octal digits can hold.
constexpr int64_t kMaxTamTar = (static_cast<int64_t>(1) << 36) - 1;

DString Texto2(const char* a, const char* b) {
  DString s(a);
  s << b;
  return s;
}

DString Texto4(const char* a, const char* b, const char* c, const char* d) {
  DString s(a);
  s << b;
  s << c;
  s << d;
  return s;
}

DString SeparadoresNormales(const char* nom) {
  DString n(nom);
  n.Sustituye('\\', '/', 0);
  return n;
}

TStringNomFitx Destino(const TStringNomFitx& dir, const char* nom) {
  const DString n = SeparadoresNormales(nom);
  TStringNomFitx t;
  t.Set_Path_y_Fitx(dir.nom_total(), n.c_str());
  return t;
}

// Reads the current entry's information with its whole name.
bool InfoEntrada(unzFile uf, unz_file_info64& info, std::vector<char>& nombre) {
  nombre.resize(kMaxNombreZip + 1);
  if (unzGetCurrentFileInfo64(uf, &info, nombre.data(), kMaxNombreZip, nullptr, 0, nullptr, 0) != UNZ_OK) {
    nombre[0] = '\0';
    return false;
  }
  nombre[kMaxNombreZip] = '\0';
  if (info.size_filename < kMaxNombreZip) nombre[info.size_filename] = '\0';
  return true;
}

// Walks every entry from the first, handing each with its information to `cada`;
// false when the archive cannot be opened, has no entry, an entry's information
// cannot be read or `cada` answers false.
template <class F>
bool RecorreZip(const TStringNomFitx& nom, F&& cada) {
  unzFile uf = unzOpenVXR(nom.nom_total());
  if (uf == nullptr) return false;
  std::vector<char> nombre;
  unz_file_info64 info;
  int err = unzGoToFirstFile(uf);
  bool ok = err == UNZ_OK;
  while (ok && err == UNZ_OK) {
    ok = InfoEntrada(uf, info, nombre) && cada(uf, info, nombre.data());
    if (ok) err = unzGoToNextFile(uf);
  }
  unzClose(uf);
  return ok;
}

bool InstalaCancel(TMonitorProc* m) {
  if (m == nullptr || m->VersionFuncCancel() <= 0) return false;
  m->npasos = 0LL;
  m->pasostot = 0;
  m->CancelParams = nullptr;
  m->CancelFunc = CancelZip;
  return true;
}

void QuitaCancel(TMonitorProc* m, bool instalado) {
  if (m != nullptr && instalado) m->CancelFunc = nullptr;
}

bool Parado(TMonitorProc* m) { return m != nullptr && m->HayStop(); }

// A symbolic link already inside the destination would carry whatever an entry
// writes through it out of the destination, so an entry whose folders or file
// would pass through one is refused. The unpackers make no links themselves:
// a path found free of links stays so, and `libres` remembers it.
bool PasaPorEnlace(const TStringNomFitx& dir, const char* nom, std::unordered_set<std::string>& libres) {
  return plat::LinkOnTheWay(dir.nom_total(), nom, nullptr, &libres);
}

std::string CaminoUnico(const char* nom);

// The central directory as one walk saw it: every entry's name and kind in order,
// until the end or the first entry whose information could not be read.
struct DirectorioZip {
  struct Entrada {
    std::string nombre;
    bool carpeta;
    bool con_datos;  // uncompressed bytes, which no folder holds
  };
  std::vector<Entrada> entradas;
  bool primero = false;   // the archive has a first entry
  bool completo = false;  // the walk reached the end of the list
};

void LeeDirectorio(unzFile uf, DirectorioZip& dir) {
  std::vector<char> nombre;
  unz_file_info64 info;
  int err = unzGoToFirstFile(uf);
  dir.primero = err == UNZ_OK;
  while (err == UNZ_OK) {
    if (!InfoEntrada(uf, info, nombre)) return;
    dir.entradas.push_back({nombre.data(), Es_Carpeta_Zip(nombre.data(), info), info.uncompressed_size != 0});
    err = unzGoToNextFile(uf);
  }
  dir.completo = err == UNZ_END_OF_LIST_OF_FILE;
}

// Finds the first entry name of the archive that would leave the destination,
// or that would land on the file of an earlier entry (only the last would
// stay, while the check against the listing passes for both).
bool BuscaNombreFuera(const DirectorioZip& zip, const TStringNomFitx& dir, DString& malo) {
  std::unordered_set<std::string> libres;
  std::unordered_set<std::string> ficheros;
  for (const DirectorioZip::Entrada& e : zip.entradas) {
    if (!e.nombre.empty() &&
        (!Nombre_Entrada_Confinado(e.nombre.c_str()) || PasaPorEnlace(dir, e.nombre.c_str(), libres) ||
         (!e.carpeta && !ficheros.insert(CaminoUnico(e.nombre.c_str())).second))) {
      malo = e.nombre.c_str();
      return true;
    }
  }
  return false;
}

// What an unpack saw of each entry, so that its check needs no second walk of the
// archive: the path, the size the archive gives, and whether exactly that many
// bytes were written there and passed the entry's CRC, with the file they went to.
struct Visto {
  std::string destino;
  int64_t tam;
  bool escrito;
  plat::FileIdentity fichero{};
  // The CRC-32 the archive gives for the bytes written (a zip's entries).
  uint32_t crc = 0;
  bool con_crc = false;
};

// The file this unpack wrote still stands at its path as written: the same file
// (not replaced, nor a link put there), regular, of the size the archive gives
// and not changed since. Anything may have happened to it while the rest of the
// archive was unpacked.
bool SigueEscrito(const Visto& v) {
  plat::FileIdentity ahora;
  if (v.fichero.size == v.tam && plat::PathIdentity(v.destino.c_str(), &ahora) &&
      plat::SameFileState(ahora, v.fichero)) {
    return true;
  }
  VLogG("Desen_Packed_Monitor", SVL_ERR, Log_Local, 0, DISK_TAG, "Unpacked file changed or gone=%s", v.destino.c_str());
  return false;
}

// The same judgement as comparing the folder with the archive's listing: every
// listed path holds its size. A file this unpack wrote whole, under a path no
// other entry names, is looked at through what the unpack knows of it (no second
// read of the archive); any other path is looked at on the disk as before.
bool ComparaVistos(const std::vector<Visto>& vistos) {
  std::unordered_map<std::string, int> veces;
  for (const Visto& v : vistos) {
    std::string clave = v.destino;
    for (char& c : clave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ++veces[clave];
  }
  bool ok = true;
  for (const Visto& v : vistos) {
    std::string clave = v.destino;
    for (char& c : clave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v.escrito && veces[clave] == 1) {
      if (!SigueEscrito(v)) ok = false;
      continue;
    }
    int64_t t = v.tam;
    if (!TFitxUtils::Check_FileSize2(TStringNomFitx(v.destino.c_str()), t)) ok = false;
  }
  return ok;
}

// ---- the tar block walk, shared by unpacking, checking and listing ----
// Uno: the first regular file matching `miembro` goes to `uno` or, with
// `a_memoria`, to a new array in `mem_buf`; the walk ends after it.
enum class ModoTar { Desempaqueta, Verifica, Lista, Uno };

struct ParamsTar {
  ModoTar modo = ModoTar::Verifica;
  const TStringNomFitx* dest = nullptr;
  DString* string_error = nullptr;
  TMonitorProc* monitor = nullptr;
  VectorS<TStringNomFitx>* extraidos = nullptr;
  VectorS<DString>* nombres = nullptr;
  VectorS<int64_t>* tams = nullptr;
  bool plano = false;  // unpacked under the bare file name
  const char* miembro = nullptr;
  const TStringNomFitx* uno = nullptr;
  bool a_memoria = false;
  unsigned char* mem_buf = nullptr;
  int64_t mem_len = 0;
  bool hallado = false;
  std::vector<Visto>* vistos = nullptr;  // what an unpack wrote, for its check
};

const char* NombreDesnudo(const char* n) {
  const char* r = n;
  for (const char* c = n; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') r = c + 1;
  }
  return r;
}

// The entry's name without its first folder (the package's own folder) against
// the member asked for, with no regard to ASCII case.
bool CoincideMiembroTar(const char* entrada, const char* miembro) {
  if (miembro == nullptr) return false;
  const char* barra = std::strchr(entrada, '/');
  const char* resto = barra != nullptr ? barra + 1 : entrada;
  const DString m = SeparadoresNormales(miembro);
  const char* q = m.c_str();
  while (*q == '/') ++q;
  return strcasecmp(resto, q) == 0;
}

bool OctalValido(const unsigned char* p, int width) {
  for (int i = 0; i < width; ++i) {
    const unsigned char c = p[i];
    if (c == '\0') return true;
    if (c != ' ' && (c < '0' || c > '7')) return false;
  }
  return true;
}

// The header's checksum: the sum of its bytes with the checksum field taken as
// blanks. Old writers summed signed bytes; either sum is accepted.
bool SumaCabeceraValida(const unsigned char* blk) {
  if (!OctalValido(blk + 148, 8)) return false;
  const int64_t guardada = getoct(reinterpret_cast<const char*>(blk + 148), 8);
  int64_t sin_signo = 0;
  int64_t con_signo = 0;
  for (int i = 0; i < kBloqueTar; ++i) {
    const unsigned char c = (i >= 148 && i < 156) ? static_cast<unsigned char>(' ') : blk[i];
    sin_signo += c;
    con_signo += static_cast<signed char>(c);
  }
  return guardada == sin_signo || guardada == con_signo;
}

// Text of a header field: up to its first NUL, at most its width.
std::string CampoTar(const unsigned char* p, size_t width) {
  const void* nul = std::memchr(p, '\0', width);
  const size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : width;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The name of an entry from its own header: a POSIX ustar header may carry the
// leading folders in its prefix field (old GNU headers use those bytes for
// other things and say so by their magic).
std::string NombreCabecera(const unsigned char* blk) {
  std::string nombre = CampoTar(blk, 100);
  if (std::memcmp(blk + 257, "ustar\0", 6) == 0) {
    const std::string prefijo = CampoTar(blk + 345, 155);
    if (!prefijo.empty()) nombre = prefijo + "/" + nombre;
  }
  return nombre;
}

bool SoloCeros(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

bool BloqueCero(const unsigned char* blk) { return SoloCeros(blk, kBloqueTar); }

// One spelling of an entry's path below the destination: "./", doubled and
// trailing separators name the same file as the plain path.
std::string CaminoUnico(const char* nom) {
  const std::string n = SeparadoresNormales(nom).c_str();
  std::string r;
  size_t ini = 0;
  while (ini <= n.size()) {
    const size_t fin = n.find('/', ini);
    const std::string parte = n.substr(ini, fin == std::string::npos ? std::string::npos : fin - ini);
    if (!parte.empty() && parte != ".") {
      if (!r.empty()) r += '/';
      r += parte;
    }
    if (fin == std::string::npos) break;
    ini = fin + 1;
  }
  return r;
}

// The "path" record of a pax extended header ("<length> <key>=<value>\n"
// records); false when the records are malformed.
bool PathPax(const std::string& datos, std::string& path) {
  size_t pos = 0;
  while (pos < datos.size()) {
    if (datos[pos] == '\0') break;  // padding after the last record
    size_t i = pos;
    size_t largo = 0;
    while (i < datos.size() && datos[i] >= '0' && datos[i] <= '9') {
      largo = largo * 10 + static_cast<size_t>(datos[i] - '0');
      if (largo > datos.size()) return false;
      ++i;
    }
    // The length counts the whole record, its own digits and the blank
    // included: a shorter one (0 above all) would never move on.
    if (i == pos || i >= datos.size() || datos[i] != ' ' || largo > datos.size() - pos || largo < i - pos + 2) {
      return false;
    }
    const std::string registro = datos.substr(i + 1, pos + largo - (i + 1));
    if (registro.empty() || registro.back() != '\n') return false;
    const size_t igual = registro.find('=');
    if (igual == std::string::npos) return false;
    if (registro.compare(0, igual, "path") == 0) path = registro.substr(igual + 1, registro.size() - igual - 2);
    pos += largo;
  }
  return true;
}

// Long names and pax records larger than this are not names of any real file.
constexpr int64_t kMaxCabeceraExtendida = 1 << 20;

// Writes the open current member of a zip into f through buf (kBufZip bytes); false
// on a damaged member or a failed write. escritos counts the bytes that reached f.
bool VuelcaMiembro(unzFile uf, FILE* f, char* buf, uint64_t& escritos) {
  for (;;) {
    const int r = unzReadCurrentFile(uf, buf, kBufZip);
    if (r < 0) return false;
    if (r == 0) return true;
    if (std::fwrite(buf, 1, static_cast<size_t>(r), f) != static_cast<size_t>(r)) return false;
    escritos += static_cast<uint64_t>(r);
  }
}

// An existing file is replaced by a new one, never opened and written
// through: it may be a hard link whose other names lie outside the
// destination. A read-only file or one held open stays and the call fails.
// The new file is created only where the name is free, so a link that another
// process plants between the delete and the create fails the member instead
// of being written through. A free name (the usual case of an unpack into a
// new folder) is created at once, without a delete that finds nothing.
// In a folder of this user's own (propia) the new file takes no share marks:
// nobody else can reach it while it is written.
FILE* CreaNuevo(const TStringNomFitx& target, bool propia = false) {
  auto crea = [&] {
    return propia ? plat::StreamCreateOwn(target.nom_total()) : fopen_utf8(target.nom_total(), "wbx");
  };
  if (FILE* f = crea()) return f;
  if (plat::GetLastError() != ERROR_FILE_EXISTS) return nullptr;
  if (!plat::FileDelete(target.nom_total())) {
    const DWORD e = plat::GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return nullptr;
  }
  return crea();
}

// Whether each folder an unpack writes into is this user's own, asked once per folder.
class CarpetasPropias {
 public:
  bool De(const TStringNomFitx& target) {
    std::string carpeta = target.npath().c_str();
    const auto it = vistas_.find(carpeta);
    if (it != vistas_.end()) return it->second;
    const bool propia = plat::FolderIsOwn(carpeta.c_str());
    vistas_.emplace(std::move(carpeta), propia);
    return propia;
  }

 private:
  std::unordered_map<std::string, bool> vistas_;
};

// One walk through a tar's blocks. A header decides what the blocks after it
// are (a long name to gather, data to skip, a member's data) and each kind of
// block has its own pass. Every failure goes through Falla, which closes the
// archive and removes the member being written: it is cut or unchecked. Files
// completed before stay.
class RecorridoTar {
 public:
  RecorridoTar(const TStringNomFitx& nom, ParamsTar& p)
      : nom_(nom),
        p_(p),
        desempaqueta_(p.modo == ModoTar::Desempaqueta),
        mon_(desempaqueta_ ? p.monitor : nullptr),
        err_lectura_(Texto2("Error reading in tar file=", nom.nom_total())),
        tanda_(static_cast<size_t>(kBloqueTar) * kBloquesTanda),
        blk_(tanda_.data()) {}

  bool Recorre();

 private:
  void Error(const DString& t) {
    if (p_.string_error != nullptr) *p_.string_error = t.c_str();
  }
  bool Falla(const DString& t);
  bool Abre();
  bool Termina();
  int64_t BloquesSiguientes() const;
  bool RecogeExtendido(int pide);
  bool LeeCabecera();
  bool EmpiezaMiembro(const std::string& completo, int64_t size);
  bool CreaDestino(const DString& n, int64_t size);
  bool TomaBuscado(int64_t size);
  bool EscribeDatos(int pide);
  bool CierraMiembro();
  DString ErrorEscritura() const {
    return Texto4("Error writing file=", target_.nom_total(), " from tar file=", nom_.nom_total());
  }

  const TStringNomFitx& nom_;
  ParamsTar& p_;
  const bool desempaqueta_;
  TMonitorProc* const mon_;
  const DString err_lectura_;
  bool cancel_ = false;
  gzFile gz_ = nullptr;
  FILE* out_ = nullptr;
  TStringNomFitx target_;
  bool fin_ = false;
  bool marca_fin_ = false;  // the walk ended at a zero block, not after a member it looked for
  bool en_datos_ = false;
  int64_t restante_ = 0;
  int64_t saltar_ = 0;  // data blocks of a header that is not a regular file
  int64_t escrito_ = 0;
  int nfiles_ = 0;
  std::unordered_set<std::string> libres_;    // paths below the destination seen free of links
  std::unordered_set<std::string> destinos_;  // files written by this call
  std::unordered_set<std::string> carpetas_;  // folders made or found by this call
  CarpetasPropias propias_;
  // A GNU long name ('L') or a pax header ('x') gives the next entry's name.
  char recoge_ = 0;
  int64_t recoge_restante_ = 0;
  std::string extendido_;
  std::string nombre_largo_;
  std::string nombre_pax_;
  // Data blocks are read in runs of up to kBloquesTanda; headers one at a time.
  std::vector<unsigned char> tanda_;
  unsigned char* blk_;
};

bool RecorridoTar::Falla(const DString& t) {
  Error(t);
  if (out_ != nullptr) {
    std::fclose(out_);
    out_ = nullptr;
    TFitxUtils::Delete_File(target_, nullptr);
  }
  gzclose(gz_);
  return false;
}

bool RecorridoTar::Abre() {
  if (desempaqueta_) {
    cancel_ = InstalaCancel(mon_);
    if (mon_ != nullptr) mon_->pasostot = TFitxUtils::Tamanyo_Archivo_b(nom_);
  }
  std::string native;
  if (plat::toNative(nom_.nom_total(), &native)) gz_ = gzopen(native.c_str(), "rb");
  if (gz_ == nullptr) {
    Error(Texto2("Error opening tar file=", nom_.nom_total()));
    return false;
  }
  return true;
}

// The gzip trailer (CRC-32 and length) is checked only by reading the stream
// to its end; a plain tar just reads out its padding. The end is two zero
// blocks: a lone one followed by anything else is a header lost to damage,
// with the entries after it.
bool RecorridoTar::Termina() {
  bool segundo = !marca_fin_;
  for (;;) {
    const int r = gzread(gz_, blk_, static_cast<unsigned>(tanda_.size()));
    if (r < 0) return Falla(err_lectura_);
    if (r == 0) break;
    if (!segundo) {
      segundo = true;
      if (!SoloCeros(blk_, r < kBloqueTar ? r : kBloqueTar)) return Falla(err_lectura_);
    }
  }
  const int r = gzclose(gz_);
  QuitaCancel(mon_, cancel_);
  if (r != Z_OK) {
    Error(Texto2("Operation not successful unpackaging tar file=", nom_.nom_total()));
    return false;
  }
  return true;
}

// How many blocks the next read takes: a header is one block, the blocks a
// header announced are read in runs.
int64_t RecorridoTar::BloquesSiguientes() const {
  int64_t bloques = 1;
  if (saltar_ > 0) {
    bloques = saltar_;
  } else if (en_datos_) {
    bloques = (restante_ + kBloqueTar - 1) / kBloqueTar;
  } else if (recoge_ != 0) {
    bloques = (recoge_restante_ + kBloqueTar - 1) / kBloqueTar;
  }
  return bloques > kBloquesTanda ? kBloquesTanda : bloques;
}

// Gathers the data of a GNU long name or a pax header; once whole, it names
// the next entry.
bool RecorridoTar::RecogeExtendido(int pide) {
  const int n = recoge_restante_ > pide ? pide : static_cast<int>(recoge_restante_);
  extendido_.append(reinterpret_cast<const char*>(blk_), static_cast<size_t>(n));
  recoge_restante_ -= n;
  if (recoge_restante_ == 0) {
    if (recoge_ == 'L') {
      nombre_largo_ = extendido_.substr(0, extendido_.find('\0'));
    } else if (!PathPax(extendido_, nombre_pax_)) {
      return Falla(err_lectura_);
    }
    recoge_ = 0;
    extendido_.clear();
  }
  return true;
}

bool RecorridoTar::LeeCabecera() {
  if (blk_[0] == '\0') {
    // Only a block of zeros is the end marker. A header without a name (its
    // checksum right or wrong) is damage: taken for the end, it would drop
    // every later entry and still report success.
    if (!BloqueCero(blk_)) return Falla(err_lectura_);
    fin_ = true;
    marca_fin_ = true;
    return true;
  }
  if (!SumaCabeceraValida(blk_)) return Falla(err_lectura_);
  const char tipo = static_cast<char>(blk_[156]);
  if (!OctalValido(blk_ + 124, 12)) return Falla(err_lectura_);
  const int64_t size = getoct(reinterpret_cast<const char*>(blk_ + 124), 12);
  if (size < 0 || size > kMaxTamTar) return Falla(err_lectura_);
  if (tipo == 'L' || tipo == 'x') {
    if (size > kMaxCabeceraExtendida) return Falla(err_lectura_);
    if (tipo == 'x') nombre_pax_.clear();
    if (size > 0) {
      recoge_ = tipo;
      recoge_restante_ = size;
    } else if (tipo == 'L') {
      nombre_largo_.clear();
    }
  } else if (tipo == 'K' || tipo == 'g') {
    // The long target of a link, and pax records for the whole archive.
    saltar_ = (size + kBloqueTar - 1) / kBloqueTar;
  } else {
    // The entry's full name: pax first, then a GNU long name, then the
    // header's own fields. Either kind of long name serves one entry.
    std::string completo = !nombre_pax_.empty()     ? nombre_pax_
                           : !nombre_largo_.empty() ? nombre_largo_
                                                    : NombreCabecera(blk_);
    nombre_pax_.clear();
    nombre_largo_.clear();
    const bool regular = tipo == '\0' || tipo == '0';
    if (!regular) {
      saltar_ = (size + kBloqueTar - 1) / kBloqueTar;
    } else if (size > 0) {
      return EmpiezaMiembro(completo, size);
    }
  }
  return true;
}

// A regular file with data: where its data goes in this walk's mode.
bool RecorridoTar::EmpiezaMiembro(const std::string& completo, int64_t size) {
  const DString n = SeparadoresNormales(completo.c_str());
  if (desempaqueta_) {
    if (!CreaDestino(n, size)) return false;
  } else if (p_.modo == ModoTar::Uno && !p_.hallado && CoincideMiembroTar(n.c_str(), p_.miembro)) {
    if (!TomaBuscado(size)) return false;
  } else if (p_.modo == ModoTar::Lista) {
    if (p_.nombres != nullptr) p_.nombres->Anyade(n, -1);
    if (p_.tams != nullptr) p_.tams->Anyade(size, -1);
  }
  ++nfiles_;
  en_datos_ = true;
  restante_ = size;
  return true;
}

// The member's file below the destination, after its name is judged.
bool RecorridoTar::CreaDestino(const DString& n, int64_t size) {
  const char* nom_dest = p_.plano ? NombreDesnudo(n.c_str()) : n.c_str();
  target_ = Destino(*p_.dest, nom_dest);
  // The error text is only made for an error: a tar of many small files
  // would otherwise build one per file.
  auto err_crea = [&] {
    return Texto4("Error creating file=", target_.nom_total(), " from tar file=", nom_.nom_total());
  };
  if (!Nombre_Entrada_Confinado(n.c_str()) || PasaPorEnlace(*p_.dest, nom_dest, libres_)) return Falla(err_crea());
  // Two entries landing on one path would leave only the last,
  // while a listing still counts both.
  if (!destinos_.insert(CaminoUnico(nom_dest)).second) return Falla(err_crea());
  // Each folder is made (or found) once per walk: many files share one.
  std::string carpeta = target_.npath().c_str();
  if (carpetas_.count(carpeta) == 0 && TFitxUtils::Crea_Carpeta(target_, true, nullptr)) {
    carpetas_.insert(std::move(carpeta));
  }
  out_ = CreaNuevo(target_, propias_.De(target_));
  if (out_ == nullptr) return Falla(err_crea());
  if (p_.vistos != nullptr) p_.vistos->push_back({target_.nom_total(), size, false});
  return true;
}

// The member looked for: to a new array in memory or to its own file.
bool RecorridoTar::TomaBuscado(int64_t size) {
  p_.hallado = true;
  if (p_.a_memoria) {
    p_.mem_buf = new (std::nothrow) unsigned char[static_cast<size_t>(size) + 1];
    if (p_.mem_buf == nullptr) return Falla(err_lectura_);
    p_.mem_len = 0;
    return true;
  }
  target_ = *p_.uno;
  out_ = CreaNuevo(target_);
  if (out_ == nullptr) {
    return Falla(Texto4("Error creating file=", target_.nom_total(), " from tar file=", nom_.nom_total()));
  }
  return true;
}

bool RecorridoTar::EscribeDatos(int pide) {
  const int n = restante_ > pide ? pide : static_cast<int>(restante_);
  if (out_ != nullptr && std::fwrite(blk_, 1, static_cast<size_t>(n), out_) != static_cast<size_t>(n)) {
    return Falla(ErrorEscritura());
  }
  if (p_.a_memoria && p_.mem_buf != nullptr && p_.hallado && !fin_) {
    std::memcpy(p_.mem_buf + p_.mem_len, blk_, static_cast<size_t>(n));
    p_.mem_len += n;
  }
  restante_ -= n;
  escrito_ = n;
  if (restante_ == 0) return CierraMiembro();
  return true;
}

// The member's last byte is in: its file is closed and counted.
bool RecorridoTar::CierraMiembro() {
  en_datos_ = false;
  if (p_.modo == ModoTar::Uno && p_.hallado) fin_ = true;
  if (out_ == nullptr) return true;
  // What the file is once its last byte is in it, for the check.
  plat::FileIdentity id;
  const bool identificado = desempaqueta_ && p_.vistos != nullptr && plat::StreamIdentity(out_, &id);
  const int r = std::fclose(out_);
  out_ = nullptr;
  if (r != 0) {
    TFitxUtils::Delete_File(target_, nullptr);
    return Falla(ErrorEscritura());
  }
  if (p_.extraidos != nullptr) p_.extraidos->Anyade(target_, -1);
  if (identificado) {
    p_.vistos->back().escrito = true;
    p_.vistos->back().fichero = id;
  }
  return true;
}

bool RecorridoTar::Recorre() {
  if (!Abre()) return false;
  for (;;) {
    if (fin_) return Termina();
    if (mon_ != nullptr && escrito_ > 0) {
      mon_->Incre(escrito_, true);
      escrito_ = 0;
    }
    const int64_t bloques = BloquesSiguientes();
    const int pide = static_cast<int>(bloques) * kBloqueTar;
    if (gzread(gz_, blk_, static_cast<unsigned>(pide)) != pide) return Falla(err_lectura_);
    bool sigue = true;
    if (saltar_ > 0) {
      saltar_ -= bloques;
    } else if (recoge_ != 0) {
      sigue = RecogeExtendido(pide);
    } else if (!en_datos_) {
      sigue = LeeCabecera();
    } else {
      sigue = EscribeDatos(pide);
    }
    if (!sigue) return false;
    if (mon_ != nullptr) {
      SetStrMonitorState(mon_, nfiles_, target_.nom_fitx_ext());
      if (Parado(mon_)) return Falla(DString("Operation canceled"));
    }
  }
}

bool RecorreTar(const TStringNomFitx& nom, ParamsTar& p) {
  RecorridoTar recorrido(nom, p);
  return recorrido.Recorre();
}

bool ComparaConCarpeta(const TStringNomFitx& dir, VectorS<DString>& nombres, VectorS<int64_t>& tams) {
  bool ok = true;
  for (int i = 0; i < nombres.Numero(); ++i) {
    const TStringNomFitx f = Destino(dir, nombres[i].c_str());
    int64_t t = tams[i];
    if (!TFitxUtils::Check_FileSize2(f, t)) ok = false;
  }
  return ok;
}

}  // namespace

// ---------------------------------------------------------------- kinds

bool Es_Extension_Zip(const TStringNomFitx& nom) {
  return nom.es_extension("zip") || nom.es_extension("apk") || nom.es_extension("kmz");
}

bool Es_Extension_Tar(const TStringNomFitx& nom) { return nom.es_extension("tar"); }

bool Es_Extension_Packed(const TStringNomFitx& nom) { return Es_Extension_Zip(nom) || Es_Extension_Tar(nom); }

bool Nombre_Entrada_Confinado(const char* nom) {
  if (nom == nullptr || nom[0] == '\0') return true;
  if (nom[0] == '/' || nom[0] == '\\') return false;
  const std::string s = nom;
  const size_t primera = s.find_first_of("/\\");
  // "C:x", "FTP1:..." and every other unit syntax of our paths.
  if (s.substr(0, primera).find(':') != std::string::npos) return false;
  size_t ini = 0;
  while (ini <= s.size()) {
    const size_t fin = s.find_first_of("/\\", ini);
    const std::string parte = s.substr(ini, fin == std::string::npos ? std::string::npos : fin - ini);
    if (parte == "..") return false;
    if (fin == std::string::npos) break;
    ini = fin + 1;
  }
  return true;
}

bool Es_Carpeta_Zip(const char* nombre, const unz_file_info64& info) {
  const size_t n = std::strlen(nombre);
  if (n > 0 && (nombre[n - 1] == '/' || nombre[n - 1] == '\\')) return true;
  constexpr uLong kCarpetaDos = 0x10;
  if (info.external_fa & kCarpetaDos) return true;
  // The high byte of "version made by" names the system whose attributes the
  // entry carries; Unix keeps its file mode in the high half.
  constexpr uLong kSistemaUnix = 3;
  constexpr uLong kTipoUnix = 0170000;
  constexpr uLong kCarpetaUnix = 0040000;
  return (info.version >> 8) == kSistemaUnix && ((info.external_fa >> 16) & kTipoUnix) == kCarpetaUnix;
}

int64_t getoct(const char* p, int width) {
  int64_t v = 0;
  for (int i = 0; i < width; ++i) {
    const char c = p[i];
    if (c == ' ') continue;
    if (c == '\0') break;
    v = 8 * v + (c - '0');
  }
  return v;
}

void CancelZip(void*) {}

void SetStrMonitorState(TMonitorProc* Monitor, int nfiles, const char* nom) {
  if (Monitor == nullptr) return;
  const long long hechos = Monitor->npasos;
  const long long total = Monitor->pasostot.load();
  DString t;
  t.Dsprintf("%d Kb / %d Kb uncompressed. %d files. (%s)", static_cast<int>(hechos >> 10),
             static_cast<int>(total >> 10), nfiles, nom != nullptr ? nom : "");
  Monitor->texto_proceso = t;
}

// ---------------------------------------------------------------- zip

namespace {

// The folders of every entry, from the list of one walk of the central directory.
bool CreaCarpetasZip(const TStringNomFitx& dir_dest, const DirectorioZip& zip) {
  if (!zip.primero) return false;
  TStringNomFitx base(dir_dest);
  base.Set_Final_Slash();
  std::unordered_set<std::string> hechas;  // folders already made by this call
  for (const DirectorioZip::Entrada& e : zip.entradas) {
    if (!Nombre_Entrada_Confinado(e.nombre.c_str())) return false;
    const std::string n = SeparadoresNormales(e.nombre.c_str()).c_str();
    std::vector<std::string> partes;
    size_t ini = 0;
    while (ini < n.size() && static_cast<int>(partes.size()) < kMaxPartes) {
      const size_t fin = n.find('/', ini);
      std::string parte = n.substr(ini, fin == std::string::npos ? std::string::npos : fin - ini);
      if (!parte.empty()) partes.push_back(parte);
      if (fin == std::string::npos) break;
      ini = fin + 1;
    }
    // A file entry needs the folders of its folder part only; a folder entry needs
    // all of them.
    const size_t ncarpetas = e.carpeta ? partes.size() : (partes.empty() ? 0 : partes.size() - 1);
    std::string carpeta = base.nom_total();
    for (size_t i = 0; i < ncarpetas; ++i) {
      carpeta += partes[i];
      carpeta += '/';
      if (hechas.count(carpeta) != 0) continue;
      if (!TFitxUtils::Crea_Carpeta(TStringNomFitx(carpeta.c_str()), false, nullptr)) return false;
      hechas.insert(carpeta);
    }
  }
  return zip.completo;
}

bool DesenZip(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
              TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted, std::vector<Visto>* vistos);

}  // namespace

bool CreaDirs_ZIP(const TStringNomFitx& dir_dest, unzFile uf) {
  if (uf == nullptr) return false;
  DirectorioZip zip;
  LeeDirectorio(uf, zip);
  return CreaCarpetasZip(dir_dest, zip);
}

bool Desen_ZIP_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                       TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted) {
  return DesenZip(nom_zipped, dir_dest_zip, string_error, Monitor, filesExtracted, nullptr);
}

namespace {

// Every name is judged, and every folder made, before any file is created.
// False with string_error set; the caller closes the zip.
bool PreparaDestinoZip(unzFile uf, const TStringNomFitx& dir_dest_zip, const char* zip, DString& string_error) {
  DirectorioZip directorio;
  LeeDirectorio(uf, directorio);
  DString malo;
  if (BuscaNombreFuera(directorio, dir_dest_zip, malo)) {
    string_error =
        Texto4("Error creating file=", Destino(dir_dest_zip, malo.c_str()).nom_total(), " from zip file=", zip);
    return false;
  }
  // A folder holds no data: bytes under a folder's mark are damage, never to be
  // dropped for an empty folder with success.
  for (const DirectorioZip::Entrada& e : directorio.entradas) {
    if (e.carpeta && e.con_datos) {
      string_error = Texto4("Error reading file=", e.nombre.c_str(), " of zip file=", zip);
      return false;
    }
  }
  TFitxUtils::Crea_Carpeta(dir_dest_zip, false, nullptr);
  if (!CreaCarpetasZip(dir_dest_zip, directorio)) {
    string_error = Texto2("Error creating file structure of zip file=", dir_dest_zip.nom_total());
    return false;
  }
  if (unzGoToFirstFile(uf) != UNZ_OK) {
    string_error = Texto2("Error going first file of zip file=", zip);
    return false;
  }
  return true;
}

// Writes the current member of the zip to target through buf (kBufZip bytes),
// with its time, and marks its listing entry (the last of vistos) as written
// when the file holds all of it. False with string_error set and no file left
// behind; the caller closes the zip.
bool ExtraeFicheroZip(unzFile uf, const unz_file_info64& info, const TStringNomFitx& target, const char* zip, char* buf,
                      CarpetasPropias& propias, std::vector<Visto>* vistos, DString& string_error) {
  const DString err_escritura = Texto4("Error writing file=", target.nom_total(), " from zip file=", zip);
  if (unzOpenCurrentFile(uf) != UNZ_OK) {
    string_error = err_escritura;
    return false;
  }
  FILE* f = CreaNuevo(target, propias.De(target));
  if (f == nullptr) {
    unzCloseCurrentFile(uf);
    string_error = Texto4("Error creating file=", target.nom_total(), " from zip file=", zip);
    return false;
  }
  uint64_t escritos = 0;
  bool ok = VuelcaMiembro(uf, f, buf, escritos);
  // The time is set on the stream still open: a second open of every file
  // only for its time would double the opens of an unpack.
  const TTempsUTC fecha(static_cast<int>(info.tmu_date.tm_year), static_cast<int>(info.tmu_date.tm_mon) + 1,
                        static_cast<int>(info.tmu_date.tm_mday), static_cast<int>(info.tmu_date.tm_hour),
                        static_cast<int>(info.tmu_date.tm_min), static_cast<int>(info.tmu_date.tm_sec));
  if (ok) TFitxUtils::Set_Fecha_Stream(f, fecha, true);
  // What the file is once its last byte and its time are in it, for the check.
  plat::FileIdentity id;
  const bool identificado = ok && vistos != nullptr && plat::StreamIdentity(f, &id);
  if (std::fclose(f) != 0) ok = false;
  // Closing the entry after its last byte compares the data with the entry's CRC.
  if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  if (!ok) {
    // A cut or damaged member is not left behind as if it were whole.
    TFitxUtils::Delete_File(target, nullptr);
    string_error = err_escritura;
    return false;
  }
  if (vistos != nullptr && identificado && escritos == info.uncompressed_size) {
    vistos->back().escrito = true;
    vistos->back().fichero = id;
    vistos->back().crc = static_cast<uint32_t>(info.crc);
    vistos->back().con_crc = true;
  }
  return true;
}

bool DesenZip(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
              TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted, std::vector<Visto>* vistos) {
  if (!Verifica_ZLIB(string_error)) return false;
  const bool cancel = InstalaCancel(Monitor);
  const char* zip = nom_zipped.nom_total();
  unzFile uf = unzOpenVXR(zip);
  if (uf == nullptr) {
    string_error = Texto2("Error opening zip file=", zip);
    return false;
  }
  if (!PreparaDestinoZip(uf, dir_dest_zip, zip, string_error)) {
    unzClose(uf);
    return false;
  }
  std::vector<char> buf(kBufZip);
  std::vector<char> nombre;
  unz_file_info64 info;
  CarpetasPropias propias;
  int nfiles = 0;
  int64_t tam_anterior = 0;
  TStringNomFitx ultimo;
  for (;;) {
    if (Monitor != nullptr) Monitor->pasostot += tam_anterior;
    if (!InfoEntrada(uf, info, nombre)) {
      unzClose(uf);
      string_error = Texto4("Error reading file=", nombre.data(), " of zip file=", zip);
      return false;
    }
    // The listing the check compares with has every entry, also nameless ones.
    if (vistos != nullptr) {
      vistos->push_back(
          {Destino(dir_dest_zip, nombre.data()).nom_total(), static_cast<int64_t>(info.uncompressed_size), false});
    }
    if (nombre[0] != '\0') {
      const TStringNomFitx target = Destino(dir_dest_zip, nombre.data());
      if (!Nombre_Entrada_Confinado(nombre.data())) {
        unzClose(uf);
        string_error = Texto4("Error creating file=", target.nom_total(), " from zip file=", zip);
        return false;
      }
      if (Es_Carpeta_Zip(nombre.data(), info)) {
        if (TFitxUtils::Crea_Carpeta(target, false, nullptr)) ++nfiles;
      } else {
        if (!ExtraeFicheroZip(uf, info, target, zip, buf.data(), propias, vistos, string_error)) {
          unzClose(uf);
          return false;
        }
        if (filesExtracted != nullptr) filesExtracted->Anyade(target, -1);
        ++nfiles;
      }
      ultimo = target;
      tam_anterior = static_cast<int64_t>(info.uncompressed_size);
      if (Monitor != nullptr) {
        Monitor->npasos = Monitor->pasostot.load();
        SetStrMonitorState(Monitor, nfiles, ultimo.nom_fitx_ext());
        if (Parado(Monitor)) {
          unzClose(uf);
          string_error = "Operation canceled";
          return false;
        }
      }
    }
    if (unzGoToNextFile(uf) != UNZ_OK) break;
  }
  unzClose(uf);
  if (Monitor != nullptr) {
    Monitor->pasostot += tam_anterior;
    Monitor->npasos = Monitor->pasostot.load();
    SetStrMonitorState(Monitor, nfiles, ultimo.nom_fitx_ext());
  }
  QuitaCancel(Monitor, cancel);
  return true;
}

}  // namespace

bool Verifica_ZIP(const TStringNomFitx& nom_zipped) {
  DString e;
  if (!Verifica_ZLIB(e)) return false;
  return RecorreZip(nom_zipped, [](unzFile uf, const unz_file_info64& info, const char* nombre) {
    if (nombre[0] == '\0') return true;
    if (Es_Carpeta_Zip(nombre, info)) return info.uncompressed_size == 0;
    // Opening the entry's data reads and checks its local header.
    if (unzOpenCurrentFile(uf) < 0) return false;
    unzCloseCurrentFile(uf);
    return true;
  });
}

bool GetListaZipZ(const TStringNomFitx& nom_zipped, VectorS<DString>& lista) {
  return RecorreZip(nom_zipped, [&](unzFile, const unz_file_info64&, const char* nombre) {
    lista.Anyade(DString(nombre), -1);
    return true;
  });
}

bool GetListaZipZSize(const TStringNomFitx& nom_zipped, VectorS<DString>& lista, VectorS<int64_t>& sizes) {
  const bool ok = RecorreZip(nom_zipped, [&](unzFile, const unz_file_info64& info, const char* nombre) {
    lista.Anyade(DString(nombre), -1);
    sizes.Anyade(static_cast<int64_t>(info.uncompressed_size), -1);
    return true;
  });
  return ok && lista.Numero() == sizes.Numero();
}

bool Verifica_ZIP_Unzipped(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest) {
  return Es_Extension_Zip(nom_zipped) && Verifica_Packed_Unzipped(nom_zipped, dir_dest);
}

// ---------------------------------------------------------------- tar

namespace {

bool DesenTar(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
              TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted, std::vector<Visto>* vistos) {
  if (!Verifica_ZLIB(string_error)) return false;
  ParamsTar p;
  p.modo = ModoTar::Desempaqueta;
  p.dest = &dir_dest_zip;
  p.string_error = &string_error;
  p.monitor = Monitor;
  p.extraidos = filesExtracted;
  p.vistos = vistos;
  return RecorreTar(nom_zipped, p);
}

}  // namespace

bool Desen_TAR_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                       TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted) {
  return DesenTar(nom_zipped, dir_dest_zip, string_error, Monitor, filesExtracted, nullptr);
}

bool Verifica_TAR(const TStringNomFitx& nom_zipped) {
  DString e;
  if (!Verifica_ZLIB(e)) return false;
  ParamsTar p;
  p.modo = ModoTar::Verifica;
  return RecorreTar(nom_zipped, p);
}

bool GetListaTarSize(const TStringNomFitx& nom_zipped, VectorS<DString>& lista, VectorS<int64_t>* sizes) {
  ParamsTar p;
  p.modo = ModoTar::Lista;
  p.nombres = &lista;
  p.tams = sizes;
  return RecorreTar(nom_zipped, p);
}

// ---------------------------------------------------------------- by kind

bool Verifica_Packed(const TStringNomFitx& nom_zipped) {
  if (Es_Extension_Zip(nom_zipped)) return Verifica_ZIP(nom_zipped);
  if (Es_Extension_Tar(nom_zipped)) return Verifica_TAR(nom_zipped);
  return false;
}

bool GetListaPacked(const TStringNomFitx& nom_zipped, VectorS<DString>& lista) {
  if (Es_Extension_Zip(nom_zipped)) return GetListaZipZ(nom_zipped, lista);
  if (Es_Extension_Tar(nom_zipped)) return GetListaTarSize(nom_zipped, lista, nullptr);
  return false;
}

bool GetListaPackedSize(const TStringNomFitx& nom_zipped, VectorS<DString>& lista, VectorS<int64_t>& sizes) {
  if (Es_Extension_Zip(nom_zipped)) return GetListaZipZSize(nom_zipped, lista, sizes);
  if (Es_Extension_Tar(nom_zipped)) return GetListaTarSize(nom_zipped, lista, &sizes);
  return false;
}

bool Verifica_Packed_Unzipped(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest) {
  if (!Es_Extension_Packed(nom_zipped) || !Verifica_Packed(nom_zipped)) return false;
  VectorS<DString> nombres(5, 5);
  VectorS<int64_t> tams(5, 5);
  if (!GetListaPackedSize(nom_zipped, nombres, tams)) return false;
  return ComparaConCarpeta(dir_dest, nombres, tams);
}

bool Verifica_Packed_Contenido(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest) {
  return Verifica_Packed_Contenido_Sumas(nom_zipped, dir_dest, TStringNomFitx());
}

bool Verifica_Packed_Contenido_Sumas(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest,
                                     const TStringNomFitx& sumas, DString* fuera, TSumasFicheros* vistos) {
  if (!Es_Extension_Zip(nom_zipped)) return false;
  TSumasFicheros conocidas;
  if (!sumas.str.is_null()) conocidas.Lee(sumas);
  // A noted sum stands for a file only where its identity tells every change
  // (platform/volume.h): elsewhere each file is read. Asked once per device.
  std::unordered_map<uint64_t, bool> fiables;
  auto fiable = [&fiables](const plat::FileIdentity& id, const TStringNomFitx& f) {
    auto it = fiables.find(id.dev);
    if (it == fiables.end()) it = fiables.emplace(id.dev, plat::VolumeKeepsFileIdentities(f.nom_total())).first;
    return it->second;
  };
  // What this check finds, the record's next content when it read any file.
  TSumasFicheros halladas;
  bool leido = false;
  int entradas = 0;
  // A link on an entry's way (a folder of it, or a folder entry itself) leads
  // to bytes outside the folder: whatever they are, they are not the entry.
  std::unordered_set<std::string> libres;
  const bool ok = RecorreZip(nom_zipped, [&](unzFile, const unz_file_info64& info, const char* nombre) {
    const TStringNomFitx f = Destino(dir_dest, nombre);
    if (fuera != nullptr) *fuera = f.nom_total();
    const bool carpeta = Es_Carpeta_Zip(nombre, info);
    // A file's own name is looked at once below (a link there is no regular
    // file): here only the folders on its way, each once for the whole listing.
    std::string camino = SeparadoresNormales(nombre).c_str();
    if (!carpeta) camino = camino.substr(0, camino.rfind('/') == std::string::npos ? 0 : camino.rfind('/'));
    if (!Nombre_Entrada_Confinado(nombre) || (!camino.empty() && PasaPorEnlace(dir_dest, camino.c_str(), libres))) {
      return false;
    }
    ++entradas;
    if (carpeta) return TFitxUtils::Verifica_Existencia_Carpeta(f, false);
    // A regular file of the entry's size, told at one look; a folder, a link or
    // anything else in its place is not the entry.
    plat::FileIdentity id;
    if (!plat::PathIdentity(f.nom_total(), &id) || id.size != static_cast<int64_t>(info.uncompressed_size)) {
      return false;
    }
    const uint32_t esperado = static_cast<uint32_t>(info.crc);
    uint32_t crc = 0;
    // The very file whose bytes were found to be the entry's needs no second read.
    if (conocidas.Numero() > 0 && conocidas.Conoce(id, crc) && crc == esperado && fiable(id, f)) {
      halladas.Anota(id, crc);
      return true;
    }
    leido = true;
    if (!TFitxUtils::FileCrc32(f, crc, FCA_READ, nullptr, 0, -1) || crc != esperado) return false;
    // Noted as the file was seen before its read: a write during the read
    // changes its identity, and the next check reads it again.
    halladas.Anota(id, crc);
    return true;
  });
  const bool bien = ok && entradas > 0;
  if (bien && leido && !sumas.str.is_null()) halladas.Guarda(sumas);
  if (bien && fuera != nullptr) fuera->Vacia();
  if (bien && vistos != nullptr) *vistos = std::move(halladas);
  return bien;
}

namespace {

// The sums of the zip entries an unpack wrote whole (each passed its CRC on the
// way in), with the files they went to, saved as the record. A path that two
// entries name holds the last one's file only: neither is noted.
void GuardaSumasVistas(const std::vector<Visto>& vistos, const TStringNomFitx& sumas) {
  auto clave = [](const Visto& v) {
    std::string c = CaminoUnico(v.destino.c_str());
    for (char& l : c) l = static_cast<char>(std::tolower(static_cast<unsigned char>(l)));
    return c;
  };
  std::unordered_map<std::string, int> veces;
  for (const Visto& v : vistos) ++veces[clave(v)];
  TSumasFicheros s;
  for (const Visto& v : vistos) {
    if (v.escrito && v.con_crc && veces[clave(v)] == 1) s.Anota(v.fichero, v.crc);
  }
  if (s.Numero() > 0) s.Guarda(sumas);
}

bool DesenPacked(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                 TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted, const TStringNomFitx* sumas) {
  // The check compares the folder with what the unpack itself read and wrote: a
  // second and third walk of the archive (inflating a tar.gz twice more) would
  // only see the same entries again.
  std::vector<Visto> vistos;
  if (Es_Extension_Zip(nom_zipped)) {
    if (!DesenZip(nom_zipped, dir_dest_zip, string_error, Monitor, filesExtracted, &vistos)) return false;
    if (!ComparaVistos(vistos)) return false;
    if (sumas != nullptr && !sumas->str.is_null()) GuardaSumasVistas(vistos, *sumas);
    return true;
  }
  if (Es_Extension_Tar(nom_zipped)) {
    if (!DesenTar(nom_zipped, dir_dest_zip, string_error, Monitor, filesExtracted, &vistos)) return false;
    return ComparaVistos(vistos);
  }
  string_error = "Pack format not supported";
  return false;
}

}  // namespace

bool Desen_Packed_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                          TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted) {
  return DesenPacked(nom_zipped, dir_dest_zip, string_error, Monitor, filesExtracted, nullptr);
}

bool Desen_Packed_Monitor_Sumas(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip,
                                DString& string_error, TMonitorProc* Monitor, const TStringNomFitx& sumas) {
  return DesenPacked(nom_zipped, dir_dest_zip, string_error, Monitor, nullptr, &sumas);
}

// ---------------------------------------------------------------- single members

namespace {

constexpr uLong kMaxEntradaLista = 1000000;

// Makes the member current: by name without regard to case, then in lower case;
// else, with primero, the first entry.
bool LocalizaMiembro(unzFile uf, const char* nom, bool primero) {
  DString n = SeparadoresNormales(nom != nullptr ? nom : "");
  const char* q = n.c_str();
  while (*q == '/') ++q;
  if (*q != '\0') {
    if (unzLocateFile(uf, q, 2) == UNZ_OK) return true;
    std::string bajo = q;
    for (char& c : bajo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (unzLocateFile(uf, bajo.c_str(), 2) == UNZ_OK) return true;
  }
  return primero && unzGoToFirstFile(uf) == UNZ_OK;
}

// Copies the current member into f in chunks; closing the member after its last
// byte compares the data with its CRC.
bool CopiaMiembro(unzFile uf, FILE* f) {
  if (unzOpenCurrentFile(uf) != UNZ_OK) return false;
  std::vector<char> buf(kBufZip);
  uint64_t escritos = 0;
  bool ok = VuelcaMiembro(uf, f, buf.data(), escritos);
  if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  return ok;
}

// Reads the current member whole (its size given) into buf; false on a short
// read or a CRC mismatch.
bool LeeMiembro(unzFile uf, unsigned char* buf, uint64_t size) {
  if (unzOpenCurrentFile(uf) != UNZ_OK) return false;
  uint64_t leido = 0;
  bool ok = true;
  while (leido < size) {
    const uint64_t falta = size - leido;
    const unsigned pide =
        falta > static_cast<uint64_t>(kBufZip) ? static_cast<unsigned>(kBufZip) : static_cast<unsigned>(falta);
    const int r = unzReadCurrentFile(uf, buf + leido, pide);
    if (r <= 0) {
      ok = false;
      break;
    }
    leido += static_cast<uint64_t>(r);
  }
  if (ok) {
    char resto = 0;
    if (unzReadCurrentFile(uf, &resto, 1) != 0) ok = false;
  }
  if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  return ok;
}

bool ExtensionZipOApk(const TStringNomFitx& n) { return n.es_extension("zip") || n.es_extension("apk"); }

// Splits "archive!member" (or, with sin_bang, "folder/archive.zip/member") into
// the archive and the member; with buscar_void an archive part without extension
// gets ".zip".
bool PartesZip(const TStringNomFitx& nom, bool buscar_void, bool sin_bang, bool (*es_archivo)(const TStringNomFitx&),
               TStringNomFitx& archivo, DString& miembro) {
  TStringNomFitx t(nom);
  t.Arregla_dir_carac();
  const std::string s = t.nom_total();
  auto prueba = [&](const std::string& a) {
    TStringNomFitx c(a.c_str());
    if (es_archivo(c)) {
      archivo = c;
      return true;
    }
    const char* ext = c.extension();
    if (buscar_void && !a.empty() && a.back() != '/' && (ext == nullptr || ext[0] == '\0')) {
      c.str << ".zip";
      archivo = c;
      return true;
    }
    return false;
  };
  for (size_t i = s.find('!'); i != std::string::npos; i = s.find('!', i + 1)) {
    size_t j = i + 1;
    while (j < s.size() && s[j] == '/') ++j;
    if (j < s.size() && prueba(s.substr(0, i))) {
      miembro = s.substr(j).c_str();
      return true;
    }
  }
  if (!sin_bang) return false;
  const size_t barra = s.rfind('/');
  if (barra == std::string::npos || barra == 0 || barra + 1 >= s.size()) return false;
  if (!prueba(s.substr(0, barra))) return false;
  miembro = s.substr(barra + 1).c_str();
  return true;
}

}  // namespace

bool Desenzipa(const TStringNomFitx& nom_zipped, const char* nom_member, const TStringNomFitx& target,
               bool abrir_primero_si_ko) {
  DString e;
  if (!Verifica_ZLIB(e)) return false;
  unzFile uf = unzOpenVXR(nom_zipped.nom_total());
  if (uf == nullptr) return false;
  if (!LocalizaMiembro(uf, nom_member, abrir_primero_si_ko)) {
    unzClose(uf);
    return false;
  }
  FILE* f = CreaNuevo(target);
  if (f == nullptr) {
    unzClose(uf);
    return false;
  }
  bool ok = CopiaMiembro(uf, f);
  if (std::fclose(f) != 0) ok = false;
  unzClose(uf);
  // A half-written or unchecked copy is not left behind as if it were the member.
  if (!ok) TFitxUtils::Delete_File(target, nullptr);
  return ok;
}

bool Desen_ZIP(const TStringNomFitx& nom_zipped, const char* dir_dest) {
  DString e;
  return Desen_ZIP_Monitor(nom_zipped, TStringNomFitx(dir_dest), e, nullptr, nullptr);
}

int ExecListaZip(const TStringNomFitx& nom_zipped, void* param, TFuncReadZipFile func) {
  DString e;
  if (func == nullptr || !Verifica_ZLIB(e)) return 0;
  int llamadas = 0;
  std::vector<unsigned char> datos;
  RecorreZip(nom_zipped, [&](unzFile uf, const unz_file_info64& info, const char* nombre) {
    if (info.uncompressed_size >= kMaxEntradaLista) return true;
    datos.assign(static_cast<size_t>(info.uncompressed_size) + 1, 0);
    // An entry whose data do not read back whole and sound is not handed on.
    if (!LeeMiembro(uf, datos.data(), info.uncompressed_size)) return true;
    func(param, nom_zipped, nombre, static_cast<int>(info.uncompressed_size), datos.data());
    ++llamadas;
    return true;
  });
  return llamadas;
}

bool Desen_GZ(const TStringNomFitx& nom_gz, const TStringNomFitx& target) {
  DString e;
  if (!Verifica_ZLIB(e)) return false;
  std::string native;
  gzFile gz = nullptr;
  if (plat::toNative(nom_gz.nom_total(), &native)) gz = gzopen(native.c_str(), "rb");
  if (gz == nullptr) return false;
  FILE* f = CreaNuevo(target);
  if (f == nullptr) {
    gzclose(gz);
    return false;
  }
  char buf[kBloqueTar];
  bool ok = true;
  for (;;) {
    const int r = gzread(gz, buf, sizeof buf);
    if (r < 0) {
      ok = false;
      break;
    }
    if (r == 0) break;
    if (std::fwrite(buf, 1, static_cast<size_t>(r), f) != static_cast<size_t>(r)) {
      ok = false;
      break;
    }
  }
  if (std::fclose(f) != 0) ok = false;
  if (gzclose(gz) != Z_OK) ok = false;
  if (!ok) TFitxUtils::Delete_File(target, nullptr);
  return ok;
}

bool Desen_TAR_GZ(const TStringNomFitx& nom_tar, const char* dir_dest, TMonitorProc* monitor) {
  DString e;
  if (!Verifica_ZLIB(e)) return false;
  const TStringNomFitx dest(dir_dest);
  ParamsTar p;
  p.modo = ModoTar::Desempaqueta;
  p.plano = true;
  p.dest = &dest;
  p.string_error = &e;
  p.monitor = monitor;
  return RecorreTar(nom_tar, p);
}

bool Desen_TAR(const TStringNomFitx& nom_tar, const char* nom_member, const TStringNomFitx& target) {
  DString e;
  if (!Verifica_ZLIB(e)) return false;
  ParamsTar p;
  p.modo = ModoTar::Uno;
  p.miembro = nom_member;
  p.uno = &target;
  const bool ok = RecorreTar(nom_tar, p) && p.hallado;
  if (!ok && p.hallado) TFitxUtils::Delete_File(target, nullptr);
  return ok;
}

unsigned char* Desen_TAR_mem(const TStringNomFitx& nom_tar, const char* nom_member, int64_t& len) {
  len = 0;
  DString e;
  if (!Verifica_ZLIB(e)) return nullptr;
  ParamsTar p;
  p.modo = ModoTar::Uno;
  p.miembro = nom_member;
  p.a_memoria = true;
  if (!RecorreTar(nom_tar, p) || !p.hallado || p.mem_buf == nullptr) {
    delete[] p.mem_buf;
    return nullptr;
  }
  p.mem_buf[p.mem_len] = 0;
  len = p.mem_len;
  return p.mem_buf;
}

TZiperReaderT::TZiperReaderT(const TStringNomFitx& nom, bool buscar_void, bool same_name, const char* _temp_dir) {
  TStringNomFitx archivo;
  DString miembro;
  if (!PartesZip(nom, buscar_void, true, Es_Extension_Zip, archivo, miembro)) return;
  nomzip = TStringNomFitx(archivo.nom_fitx_ext());
  nomout.Set_Path_y_Fitx(archivo.nom_total(), miembro.c_str());
  const DString dir =
      (_temp_dir != nullptr && _temp_dir[0] != '\0') ? DString(_temp_dir) : TStringNomFitx::Ret_Path_Temp();
  const char* desnudo = NombreDesnudo(miembro.c_str());
  DString nombre;
  if (same_name) {
    // The member's own name stays a plain name inside the temporary folder.
    if (desnudo[0] == '\0' || std::strcmp(desnudo, ".") == 0 || !Nombre_Entrada_Confinado(desnudo)) return;
    nombre = desnudo;
  } else {
    const char* ext = std::strrchr(desnudo, '.');
    nombre = "temp";
    if (ext != nullptr && ext[1] != '\0') nombre << ext;
  }
  std::unordered_set<std::string> libres;
  if (PasaPorEnlace(TStringNomFitx(dir.c_str()), nombre.c_str(), libres)) return;
  temp.Set_Path_y_Fitx(dir.c_str(), nombre.c_str());
  ok = Desenzipa(archivo, miembro.c_str(), temp, false);
}

TZiperReaderT::~TZiperReaderT() {
  if (ok && borrar_temp) TFitxUtils::Delete_File(temp, nullptr);
}

unsigned char* Desenzipa_Mem(const TStringNomFitx& nom, bool buscar_void, int& size) {
  size = 0;
  DString e;
  if (!Verifica_ZLIB(e)) return nullptr;
  TStringNomFitx archivo;
  DString miembro;
  if (!PartesZip(nom, buscar_void, false, ExtensionZipOApk, archivo, miembro)) return nullptr;
  unzFile uf = unzOpenVXR(archivo.nom_total());
  if (uf == nullptr) return nullptr;
  unsigned char* buf = nullptr;
  unz_file_info64 info;
  std::vector<char> nombre;
  if (LocalizaMiembro(uf, miembro.c_str(), false) && InfoEntrada(uf, info, nombre) &&
      info.uncompressed_size < static_cast<uint64_t>(INT32_MAX)) {
    buf = new (std::nothrow) unsigned char[static_cast<size_t>(info.uncompressed_size) + 1];
    if (buf != nullptr && LeeMiembro(uf, buf, info.uncompressed_size)) {
      buf[info.uncompressed_size] = 0;
      size = static_cast<int>(info.uncompressed_size);
    } else {
      delete[] buf;
      buf = nullptr;
    }
  }
  unzClose(uf);
  return buf;
}

bool Smell_StrInZIP(const TStringNomFitx& nom_zipped, const char* ext, const char* text) {
  DString e;
  if (ext == nullptr || text == nullptr || text[0] == '\0' || !Verifica_ZLIB(e)) return false;
  const size_t lt = std::strlen(text);
  bool hallado = false;
  std::vector<char> buf(kBufZip);
  RecorreZip(nom_zipped, [&](unzFile uf, const unz_file_info64&, const char* nombre) {
    if (!TStringNomFitx(nombre).es_extension(ext)) return true;
    if (unzOpenCurrentFile(uf) != UNZ_OK) return true;
    int total = 0;
    while (total < kBufZip) {
      const int r = unzReadCurrentFile(uf, buf.data() + total, static_cast<unsigned>(kBufZip - total));
      if (r <= 0) break;
      total += r;
    }
    unzCloseCurrentFile(uf);
    hallado = memmem(buf.data(), static_cast<size_t>(total), text, lt) != nullptr;
    return !hallado;
  });
  return hallado;
}
