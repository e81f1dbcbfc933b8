/*
 * Serves single members of ZIP archives through the interface of the file object, with minizip as
 * the reader. Opening an archive ties minizip to a SlotVXR, whose callbacks do the disk access and
 * keep recently read regions; closing the archive frees the slot. Abre looks the member up in a
 * shared cache of sorted directories, jumps to its central directory entry and opens it; the
 * cached lists are looked up and used while the cache's crit is held. Reads then go through
 * minizip until a first real seek in a stored member, after which they use the C stream directly.
 * On both paths CuentaCrc follows the bytes that arrive in order and compares the CRC at the end
 * of the member.
 */
#include "TFicheroVXR_zip.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Desen_Packed.h"
#include "TFitxUtils.h"
#include "TStringErr.h"

namespace {

constexpr int kErrParam = -102;  // the reader's UNZ_PARAMERROR
constexpr int kMaxZips = 3;
constexpr int kBloqueAvance = 1000;

// ---- minizip's file functions over fopen_utf8 ----
// One slot per open archive: it carries the C stream so that the stream can be
// found from the reader's handle (unzVXRFilePointer), which hides it. A reader
// jumps between the central directory and the local headers for every member,
// and a C stream drops its buffer at every seek; the slot keeps the last two
// regions read, so walking an archive of many small members costs a few reads
// per hundred members instead of several per member.
constexpr size_t kRegion = 16384;

// A stretch of the file held in memory: it covers offsets ini to ini + len - 1. ini is -1 while it
// holds nothing, and uso is the clock value of its last use.
struct RegionVXR {
  int64_t ini = -1;
  size_t len = 0;
  uint64_t uso = 0;
  std::vector<char> datos;
};

// In read mode pos is the position minizip believes in, while f may stand anywhere. registrado
// also decides who frees the slot: the open function while it is false, CierraIo once it is true.
struct SlotVXR {
  FILE* f = nullptr;
  void* handle = nullptr;  // set once the open returned
  bool registrado = false;
  bool lectura = false;
  int64_t pos = 0;
  uint64_t reloj = 0;
  RegionVXR reg[2];
};

struct MapaSlots {
  std::mutex lock;
  std::unordered_map<void*, SlotVXR*> por_handle;
};

MapaSlots& Slots() {
  static MapaSlots* m = new MapaSlots();  // never destroyed: archives may close during exit
  return *m;
}

voidpf ZCALLBACK AbreIo(voidpf opaque, const void* filename, int mode) {
  const char* m = nullptr;
  auto* slot = static_cast<SlotVXR*>(opaque);
  // Only a pure read mode sets lectura. An append asks for read and write together, so it falls
  // through to the EXISTING case and opens with "r+b", which keeps the archive's content.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
    m = "rb";
    slot->lectura = true;
  } else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) {
    m = "r+b";
  } else if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
    m = "wb";
  }
  if (m == nullptr || filename == nullptr) return nullptr;
  FILE* f = fopen_utf8(static_cast<const char*>(filename), m);
  slot->f = f;
  slot->pos = 0;
  return f;
}

// Copies what the kept regions cover and loads a region for the rest. With nothing kept, a read of
// 46 bytes at 20000 loads 20000 to 36383, and the next read at 20046 needs no disk access. A
// result below size means the end of the file or an error.
uLong LeeRegiones(SlotVXR* s, char* dst, uLong size) {
  uLong hecho = 0;
  while (hecho < size) {
    RegionVXR* r = nullptr;
    for (RegionVXR& c : s->reg) {
      if (c.ini >= 0 && s->pos >= c.ini && s->pos < c.ini + static_cast<int64_t>(c.len)) r = &c;
    }
    if (r != nullptr) {
      const size_t off = static_cast<size_t>(s->pos - r->ini);
      const size_t n = std::min(r->len - off, static_cast<size_t>(size - hecho));
      std::memcpy(dst + hecho, r->datos.data() + off, n);
      r->uso = ++s->reloj;
      s->pos += static_cast<int64_t>(n);
      hecho += static_cast<uLong>(n);
      continue;
    }
    // The real stream is moved only here, just before a disk read, because seeks in read mode
    // change nothing but pos and direct member reads move the same stream.
    if (fseeko(s->f, static_cast<off_t>(s->pos), SEEK_SET) != 0) break;
    if (size - hecho >= kRegion) {
      // Large reads (member data) go straight through.
      const size_t n = std::fread(dst + hecho, 1, size - hecho, s->f);
      s->pos += static_cast<int64_t>(n);
      hecho += static_cast<uLong>(n);
      break;
    }
    // The region used longest ago is replaced. Both start with uso 0, so the first load takes
    // reg[0] and the second reg[1].
    RegionVXR& v = s->reg[0].uso <= s->reg[1].uso ? s->reg[0] : s->reg[1];
    v.datos.resize(kRegion);
    v.len = std::fread(v.datos.data(), 1, kRegion, s->f);
    // An empty read marks the region as unused, so a failed load at the end of the file can never
    // match a later position.
    v.ini = v.len > 0 ? s->pos : -1;
    v.uso = ++s->reloj;
    if (v.len == 0) break;
  }
  return hecho;
}

uLong ZCALLBACK LeeIo(voidpf opaque, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<SlotVXR*>(opaque);
  // Regions serve read-only archives alone: an archive opened for appending is also written, and a
  // kept region would not show those writes.
  if (s->lectura) return LeeRegiones(s, static_cast<char*>(buf), size);
  return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE*>(stream)));
}

uLong ZCALLBACK EscribeIo(voidpf, voidpf stream, const void* buf, uLong size) {
  return static_cast<uLong>(std::fwrite(buf, 1, size, static_cast<FILE*>(stream)));
}

ZPOS64_T ZCALLBACK PosIo(voidpf opaque, voidpf stream) {
  auto* s = static_cast<SlotVXR*>(opaque);
  // The C stream's own position is of no use here, since a region load leaves it up to 16384 bytes
  // ahead of what minizip has consumed.
  if (s->lectura) return static_cast<ZPOS64_T>(s->pos);
  const off_t p = ftello(static_cast<FILE*>(stream));
  return p < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(p);
}

long ZCALLBACK MueveIo(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<SlotVXR*>(opaque);
  int whence = SEEK_SET;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) whence = SEEK_CUR;
  if (origin == ZLIB_FILEFUNC_SEEK_END) whence = SEEK_END;
  if (!s->lectura) return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
  int64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  // The end is the one origin that needs the stream, to learn the file size. Leaving the stream
  // there does no harm, as LeeRegiones seeks before it reads.
  if (whence == SEEK_END) {
    if (fseeko(s->f, 0, SEEK_END) != 0) return -1;
    base = static_cast<int64_t>(ftello(s->f));
  }
  // The offset arrives unsigned; converted to int64_t, a negative distance gets its sign back, so
  // base 500 with an offset of -100 gives 400. A position beyond the end is accepted, and the next
  // read there returns 0 bytes.
  const int64_t nueva = base + static_cast<int64_t>(offset);
  if (nueva < 0) return -1;
  s->pos = nueva;
  return 0;
}

int ZCALLBACK CierraIo(voidpf opaque, voidpf stream) {
  const int r = std::fclose(static_cast<FILE*>(stream));
  auto* slot = static_cast<SlotVXR*>(opaque);
  // Clearing f tells unzOpenVXR and zipOpenVXR, after a failed open, that the stream is already
  // closed; otherwise they would close it twice.
  slot->f = nullptr;
  // During a failed open the slot is not registered yet and its creator deletes it. Afterwards
  // this is the place that frees it, so nothing may touch the slot once the archive is closed.
  if (slot->registrado) {
    {
      MapaSlots& m = Slots();
      std::lock_guard<std::mutex> g(m.lock);
      m.por_handle.erase(slot->handle);
    }
    delete slot;
  }
  return r;
}

int ZCALLBACK ErrorIo(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

zlib_filefunc64_def FuncionesIo(SlotVXR* slot) {
  zlib_filefunc64_def d;
  d.zopen64_file = AbreIo;
  d.zread_file = LeeIo;
  d.zwrite_file = EscribeIo;
  d.ztell64_file = PosIo;
  d.zseek64_file = MueveIo;
  d.zclose_file = CierraIo;
  d.zerror_file = ErrorIo;
  d.opaque = slot;
  return d;
}

void QuitaBarraInicial(DString& s) {
  if (s.c_str()[0] == '/') {
    // The copy through resto is needed because the source text lies inside the string being
    // assigned. Only one slash goes: "//a" becomes "/a".
    DString resto(s.c_str() + 1);
    s = resto;
  }
}

// The member name of a path: backslashes as '/', no leading '/'.
DString NombreMiembro(const TStringNomFitx& nom) {
  DString m(nom.SubFile());
  m.Sustituye('\\', '/', 0);
  QuitaBarraInicial(m);
  return m;
}

// Built on first use, because the registration runs during static initialisation, when other
// globals of the program may not be constructed yet.
TBackEndVXR& BackEndZip() {
  static TBackEndVXR* be = [] {
    auto* b = new TBackEndVXR();
    static TOperacionesVXR ops;
    ops.ExisteArchivo = &TFicheroVXR_zip::Verifica_Existencia_Archivo;
    b->Smell = &TFicheroVXR_zip::Smell;
    b->Crea = [](const TStringNomFitx&) -> TFicheroVXR_Base* { return new TFicheroVXR_zip(); };
    b->ops = &ops;
    return b;
  }();
  return *be;
}

// Registered when this module is linked in, before main.
const bool g_zip_registrado = RegistraBackEndZip();

}  // namespace

// ---------------------------------------------------------------- opening archives

unzFile unzOpenVXR(const char* path) {
  // The slot is passed as the opaque pointer and so must outlive this call. After a successful
  // open it belongs to the archive handle and goes when unzClose reaches CierraIo.
  auto* slot = new SlotVXR();
  zlib_filefunc64_def d = FuncionesIo(slot);
  unzFile uf = unzOpen2_64(path, &d);
  if (uf == nullptr) {
    // On a failed open minizip may or may not have closed the stream; the slot is ours.
    if (slot->f != nullptr) std::fclose(slot->f);
    delete slot;
    return nullptr;
  }
  MapaSlots& m = Slots();
  std::lock_guard<std::mutex> g(m.lock);
  slot->handle = uf;
  slot->registrado = true;
  m.por_handle[uf] = slot;
  return uf;
}

// Follows the ownership rule of unzOpenVXR: on failure the slot and a stream still open are
// released here, on success CierraIo releases them when the archive is closed.
zipFile zipOpenVXR(const char* path, int append) {
  auto* slot = new SlotVXR();
  zlib_filefunc64_def d = FuncionesIo(slot);
  zipFile zf = zipOpen2_64(path, append, nullptr, &d);
  if (zf == nullptr) {
    if (slot->f != nullptr) std::fclose(slot->f);
    delete slot;
    return nullptr;
  }
  slot->handle = zf;
  slot->registrado = true;  // not in the map: nothing asks a writer for its stream
  {
    MapaSlots& m = Slots();
    std::lock_guard<std::mutex> g(m.lock);
    m.por_handle[zf] = slot;
  }
  return zf;
}

// ---------------------------------------------------------------- reader additions

int64_t unzVXRFileStartPos(unzFile uf) {
  if (uf == nullptr) return kErrParam;
  const ZPOS64_T p = unzGetCurrentFileZStreamPos64(uf);
  if (p == 0) return kErrParam;  // no open member: data never start at 0
  return static_cast<int64_t>(p);
}

// The stream still belongs to the archive: the caller must not close it, and the pointer dies with
// unzClose. The lock covers the lookup, not the later use of the stream.
FILE* unzVXRFilePointer(unzFile uf) {
  if (uf == nullptr) return nullptr;
  MapaSlots& m = Slots();
  std::lock_guard<std::mutex> g(m.lock);
  const auto it = m.por_handle.find(uf);
  return it == m.por_handle.end() ? nullptr : it->second->f;
}

int64_t unzVXRFileGetPCent(unzFile uf) {
  if (uf == nullptr) return kErrParam;
  return static_cast<int64_t>(unzGetOffset64(uf));
}

// The jump relies on the central directory offset alone; the index is ignored. pos_central must be
// a value that unzVXRFileGetPCent gave for the same archive content.
int unzVXRGoToFile(unzFile uf, int, int64_t pos_central) {
  if (uf == nullptr || pos_central < 0) return kErrParam;
  return unzSetOffset64(uf, static_cast<ZPOS64_T>(pos_central));
}

// ---------------------------------------------------------------- directory

int func_ord_str(DString& a, DString& b, void*) {
  const int c = std::strcmp(a.c_str(), b.c_str());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TListaFileInZip3::TListaFileInZip3() : files3(100, 100, true), dirs(10, 10, true) {}

// Walks the central directory once and keeps file members only, each with its upper-case name for
// lookups and its offset for jumps. An entry that cannot be read ends the walk, and the members
// found so far are kept.
bool TListaFileInZip3::CreaListaZipAdv(unzFile uf, const TStringNomFitx& _nomzip) {
  nomzip = _nomzip;
  if (uf == nullptr) return false;
  int err = unzGoToFirstFile(uf);
  int indice = 0;
  DString ultima_carpeta;
  std::vector<char> nombre(257);
  while (err == UNZ_OK) {
    const int64_t pcent = unzVXRFileGetPCent(uf);
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(uf, &info, nombre.data(), 256, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // minizip adds no terminator when a name fills the 256 bytes it was offered, so the extra byte
    // supplies one.
    nombre[256] = '\0';
    DString n(nombre.data());
    if (!n.is_null() && !Es_Carpeta_Zip(nombre.data(), info)) {
      QuitaBarraInicial(n);
      auto* f = new TFileInZip3();
      f->name = n;
      f->nameM = n;
      f->nameM.A_Mayusculas();
      // indice counts entries of the archive, skipped ones included: with "a/" followed by
      // "a/x.txt", the file gets p1 = 1 although it is the first in files3.
      f->p1 = indice;
      f->p2 = pcent;
      files3.AnyadeDes(*f, -1);
      // Folders are derived from the paths of the files, so a folder entry that holds no file is
      // not listed. Comparing with the last folder spares an addition for each further file of the
      // same run.
      const DString carpeta = TStringNomFitx(n.c_str()).npath();
      if (!carpeta.is_null() && !(carpeta == ultima_carpeta)) {
        dirs.Anyade(*new DString(carpeta), -1);
        ultima_carpeta = carpeta;
      }
    }
    ++indice;
    err = unzGoToNextFile(uf);
  }
  files3.Compacta(true);
  files3.Reordena();
  dirs.Reordena(func_ord_str, nullptr);
  // Runs of the same folder can recur: files in a, b and a again give three entries, sorted to a,
  // a, b. Equal neighbours are removed from the end, so that a removal does not shift the indexes
  // still to be visited.
  for (int i = dirs.Numero() - 1; i > 0; --i) {
    if (dirs[i] == dirs[i - 1]) dirs.Elimina(i);
  }
  return true;
}

// Finds a member whatever the case or separator: "\Docs\a.txt" is searched as "DOCS/A.TXT". With a
// reader, success also leaves it on that member, ready for unzOpenCurrentFile.
bool TListaFileInZip3::LocateFileFast(unzFile uf, const char* nom) {
  TFileInZip3 clave;
  clave.nameM = nom;
  clave.nameM.Sustituye('\\', '/', 0);
  QuitaBarraInicial(clave.nameM);
  clave.nameM.A_Mayusculas();
  const int i = files3.Busca_Numero_Dico(clave);
  if (i < 0) return false;
  // Without a reader the answer rests on the list alone; the archive itself is not looked at.
  if (uf == nullptr) return true;
  const TFileInZip3& f = files3[i];
  if (unzVXRGoToFile(uf, f.p1, f.p2) != UNZ_OK) return false;
  // The archive may have been replaced since the directory was read: the jump
  // must land on the member the directory promised.
  std::vector<char> nombre(65536);
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(uf, &info, nombre.data(), static_cast<uLong>(nombre.size() - 1), nullptr, 0, nullptr,
                              0) != UNZ_OK) {
    return false;
  }
  // 65535 bytes were offered, the longest name a 16-bit length field allows. A name of just that
  // length arrives without a terminator.
  nombre[nombre.size() - 1] = '\0';
  DString hallado(nombre.data());
  QuitaBarraInicial(hallado);
  return hallado == f.name;
}

// num_fitx is a cursor over the files and then the folders. With 3 files and 2 folders, 0 to 2
// give files, 3 and 4 give folders, and 5 returns false.
bool TListaFileInZip3::Siguiente4(int& num_fitx, DString& nom, bool& es_dir) {
  if (num_fitx < 0) return false;
  const int nf = files3.Numero();
  if (num_fitx < nf) {
    nom = files3[num_fitx].name;
    es_dir = false;
    ++num_fitx;
    return true;
  }
  if (num_fitx - nf < dirs.Numero()) {
    nom = dirs[num_fitx - nf];
    es_dir = true;
    ++num_fitx;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- cache

TListaZips3::TListaZips3() : Files(10, 10, true) {}

// Returns the list kept for the archive or reads a new one through uf; a null uf asks the cache
// only. force_read drops the old list first, so pointers to it become invalid. The caller must
// hold crit for as long as it uses the result.
TListaFileInZip3* TListaZips3::GetListaZips(unzFile uf, const TStringNomFitx& nomzip, bool force_read) {
  for (int i = 0; i < Files.Numero();) {
    if (Files[i].nomzip == nomzip) {
      if (!force_read) return &Files[i];
      Files.Elimina(i);
      continue;
    }
    ++i;
  }
  if (uf == nullptr) return nullptr;
  auto* l = new TListaFileInZip3();
  Files.Anyade(*l, -1);
  l->CreaListaZipAdv(uf, nomzip);
  // A fourth list pushes out the one at index 0. A hit does not change the order, so frequent use
  // does not keep a list in the cache.
  if (Files.Numero() > kMaxZips) Files.Elimina(0);
  return l;
}

TListaFileInZip3* TListaZips3::GetListaZipsB(const TStringNomFitx& nomzip) {
  TListaFileInZip3* l = GetListaZips(nullptr, nomzip, false);
  if (l != nullptr) return l;
  unzFile uf = unzOpenVXR(nomzip.nom_total());
  if (uf == nullptr) return nullptr;
  l = GetListaZips(uf, nomzip, false);
  // The reader can be closed at once, because the list stores names and offsets and no handle.
  unzClose(uf);
  return l;
}

void TListaZips3::Vacia() { Files.Vacia(); }

namespace {
TListaZips3*& PunteroCache() {
  static TListaZips3* cache = nullptr;
  return cache;
}
std::mutex& LockPuntero() {
  static std::mutex* m = new std::mutex();
  return *m;
}
}  // namespace

// The lock protects the creation of the cache, not its content; callers enter its crit before
// using the lists.
TListaZips3* ListaZips3() {
  std::lock_guard<std::mutex> g(LockPuntero());
  TListaZips3*& c = PunteroCache();
  if (c == nullptr) c = new TListaZips3();
  return c;
}

// ---------------------------------------------------------------- back-end

TFicheroVXR_zip::TFicheroVXR_zip() : uf(nullptr), fitxR(nullptr), posR(0), cant_fseek(false), last_error(0) {}

TFicheroVXR_zip::~TFicheroVXR_zip() { Cierra(nullptr); }

bool TFicheroVXR_zip::Smell(const TStringNomFitx& nom) {
  const TStringNomFitx archivo(nom.MainFile().c_str());
  return Es_Extension_Zip(archivo);
}

bool TFicheroVXR_zip::Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc*) {
  // Reading must be asked for, and any writing or appending flag refuses the open before the
  // current member is closed.
  if (!(modo & FITX_VXR_LEER) || (modo & (FITX_VXR_GUARDAR | FITX_VXR_APPEND))) return false;
  Cierra(nullptr);
  const TStringNomFitx archivo(nom.MainFile().c_str());
  uf = unzOpenVXR(archivo.osOutput(true).c_str());
  if (uf == nullptr) {
    TFicheroVXR::ComposeStringError(pstr_error, false, archivo, nullptr);
    return false;
  }
  const DString miembro = NombreMiembro(nom);
  bool hallado = false;
  {
    TListaZips3* cache = ListaZips3();
    TCriticalSectionVXREntra g(cache->crit);
    TListaFileInZip3* l = cache->GetListaZips(uf, archivo, false);
    hallado = l != nullptr && l->LocateFileFast(uf, miembro.c_str());
    // A miss may come from a list older than the archive, so the directory is read again and
    // searched once more. For an "apk" the first miss is final.
    if (!hallado && !archivo.es_extension("apk")) {
      l = cache->GetListaZips(uf, archivo, true);
      hallado = l != nullptr && l->LocateFileFast(uf, miembro.c_str());
    }
  }
  if (!hallado || unzOpenCurrentFile(uf) != UNZ_OK) {
    unzClose(uf);
    uf = nullptr;
    TFicheroVXR::ComposeStringError(pstr_error, false, nom, nullptr);
    return false;
  }
  fitxR = nullptr;
  posR = 0;
  cant_fseek = false;
  last_error = 0;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    Cierra(nullptr);
    TFicheroVXR::ComposeStringError(pstr_error, false, nom, nullptr);
    return false;
  }
  crcEsperado_ = static_cast<uint32_t>(info.crc);
  tamMiembro_ = static_cast<int64_t>(info.uncompressed_size);
  crc_ = 0;
  crcHasta_ = 0;
  return true;
}

// Extends the CRC over bytes that continue the counted prefix, which ends at crcHasta_. A block
// beyond it leaves a gap and is not counted; one wholly inside it was counted before. The CRC is
// compared only when the prefix reaches the member's size, so a read that skips parts is not
// checked.
bool TFicheroVXR_zip::CuentaCrc(int64_t pos, const void* datos, int n) {
  if (n <= 0 || pos > crcHasta_ || pos + n <= crcHasta_) return true;
  // Only the new part of an overlapping block counts: with crcHasta_ = 1000, a block of 500 bytes
  // at 800 skips 200, adds 300 and moves the prefix to 1300.
  const int64_t salto = crcHasta_ - pos;
  crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(datos) + salto, static_cast<uInt>(n - salto)));
  crcHasta_ = pos + n;
  if (crcHasta_ < tamMiembro_ || crc_ == crcEsperado_) return true;
  // The data of the member, as far as they came in, do not match its CRC.
  last_error = UNZ_CRCERROR;
  return false;
}

bool TFicheroVXR_zip::Cierra(TStringErr*) {
  if (uf != nullptr) {
    unzCloseCurrentFile(uf);
    unzClose(uf);
    uf = nullptr;
  }
  // fitxR was borrowed from the archive and unzClose has already closed it, so it is only
  // forgotten here.
  fitxR = nullptr;
  tamR_ = 0;
  posD_ = 0;
  return true;
}

bool TFicheroVXR_zip::Abierto() { return uf != nullptr; }

// True only when all n bytes came and the CRC did not fail. On a short read or a CRC mismatch the
// result is false, but leidos still tells how many bytes were placed in ptr.
bool TFicheroVXR_zip::LeeBytes(void* ptr, int n, int& leidos) {
  leidos = 0;
  if (n <= 0) return n == 0;
  if (fitxR != nullptr) {
    const int64_t queda = tamR_ - posD_;
    // The stream runs on into the next part of the archive, so the request is cut at the member's
    // end: with tamR_ = 100 and posD_ = 90, asking for 20 reads 10 and returns false.
    const int pide = queda <= 0 ? 0 : (queda < n ? static_cast<int>(queda) : n);
    if (pide > 0) leidos = static_cast<int>(std::fread(ptr, 1, static_cast<size_t>(pide), fitxR));
    const int64_t desde = posD_;
    posD_ += leidos;
    if (!CuentaCrc(desde, ptr, leidos)) return false;
    return leidos == n;
  }
  if (uf == nullptr) return false;
  // Taken before the read, which advances it; CuentaCrc needs the offset of the first byte.
  const int64_t desde = unztell64(uf);
  const int r = unzReadCurrentFile(uf, ptr, static_cast<unsigned>(n));
  if (r < 0) {
    last_error = r;
    return false;
  }
  last_error = 0;
  leidos = r;
  if (!CuentaCrc(desde, ptr, r)) return false;
  return r == n;
}

bool TFicheroVXR_zip::GuardaBytes(const void*, int) { return false; }

// Reopening the current member is the way back to offset 0, since minizip's decompression only
// runs forward. The CRC state is kept, so bytes read a second time are not counted twice.
bool TFicheroVXR_zip::Rebobina() {
  unzCloseCurrentFile(uf);
  return unzOpenCurrentFile(uf) == UNZ_OK;
}

bool TFicheroVXR_zip::Posicionate64(int64_t pos) {
  if (pos < 0) return false;
  if (fitxR != nullptr) return PosicionateDirecto(pos);
  if (uf == nullptr) return false;
  const int64_t actual = unztell64(uf);
  if (pos == actual) return true;
  if (pos == 0) return Rebobina();
  // cant_fseek records that the test for direct access was made, not its result. The test runs
  // once per open, at the first move that goes neither to the current position nor to 0.
  if (!cant_fseek) {
    cant_fseek = true;
    unz_file_info64 info;
    // Direct access needs bytes stored as they are. Equal sizes also rule out members with
    // traditional ZIP encryption, whose data carry 12 extra bytes.
    if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.compression_method == 0 && info.compressed_size == info.uncompressed_size) {
      // The reader reads ahead: only a fresh open puts its position on the data start.
      if (actual != 0 && !Rebobina()) return false;
      const int64_t inicio = unzVXRFileStartPos(uf);
      FILE* f = unzVXRFilePointer(uf);
      if (inicio >= 0 && f != nullptr) {
        posR = inicio;
        fitxR = f;
        tamR_ = static_cast<int64_t>(info.uncompressed_size);
        posD_ = 0;
        return PosicionateDirecto(pos);
      }
      // No direct access after all, but the reader now stands at 0, either untouched or rewound,
      // so the skip starts from there and not from actual.
      return PosicionateB(0, pos);
    }
  }
  return PosicionateB(actual, pos);
}

// Reaches pos by reading and discarding, after a rewind if it lies behind. From 2500 to 4800 it
// reads 1000, 1000 and 300 bytes, so the cost grows with the distance. A target beyond the end
// returns false.
bool TFicheroVXR_zip::PosicionateB(int64_t actual, int64_t pos) {
  if (pos < actual) {
    if (!Rebobina()) return false;
    actual = 0;
  }
  char bloque[kBloqueAvance];
  int64_t falta = pos - actual;
  while (falta > 0) {
    const int pide = falta > kBloqueAvance ? kBloqueAvance : static_cast<int>(falta);
    const int r = unzReadCurrentFile(uf, bloque, static_cast<unsigned>(pide));
    if (r != pide) {
      if (r < 0) last_error = r;
      return false;
    }
    // The bytes passed over are part of the member read in order.
    if (!CuentaCrc(pos - falta, bloque, r)) return false;
    falta -= r;
  }
  return true;
}

bool TFicheroVXR_zip::PosicionateDirecto(int64_t pos) {
  // posR turns a member offset into an archive offset: data starting at 5000 and pos 200 seek to
  // 5200. The end itself, pos equal to tamR_, is allowed; a failure leaves posD_ unchanged.
  if (pos > tamR_ || fseeko(fitxR, static_cast<off_t>(posR + pos), SEEK_SET) != 0) return false;
  posD_ = pos;
  return true;
}

bool TFicheroVXR_zip::eof() {
  if (fitxR != nullptr) return posD_ >= tamR_;
  // A reader error or a closed object counts as the end, so a loop that runs until eof stops.
  return last_error < 0 || uf == nullptr || unzeof(uf) == 1;
}

int64_t TFicheroVXR_zip::PosActual64() {
  if (fitxR != nullptr) return posD_;
  return uf == nullptr ? 0 : static_cast<int64_t>(unztell64(uf));
}

int64_t TFicheroVXR_zip::FileSize64() {
  if (uf == nullptr) return 0;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 0;
  return static_cast<int64_t>(info.uncompressed_size);
}

// Becomes true only after Posicionate64 has switched to the C stream; a stored member that was
// merely opened still answers false.
bool TFicheroVXR_zip::AceptasRandomPos() { return fitxR != nullptr; }

bool TFicheroVXR_zip::Verifica_Existencia_Archivo(const TStringNomFitx& nom) {
  const TStringNomFitx archivo(nom.MainFile().c_str());
  // The extension is tested first, so files of other kinds are not opened as archives.
  if (!Es_Extension_Zip(archivo)) return false;
  const DString miembro = NombreMiembro(nom);
  TListaZips3* cache = ListaZips3();
  TCriticalSectionVXREntra g(cache->crit);
  TListaFileInZip3* l = cache->GetListaZipsB(archivo);
  return l != nullptr && l->LocateFileFast(nullptr, miembro.c_str());
}

// Start with num_fitx at 0 and pass it back unchanged. The list is looked up again on every call,
// so nothing stays locked between two calls.
bool TFicheroVXR_zip::Siguiente3(const TStringNomFitx& nomzip, int& num_fitx, DString& nom, bool& es_dir) {
  TListaZips3* cache = ListaZips3();
  TCriticalSectionVXREntra g(cache->crit);
  TListaFileInZip3* l = cache->GetListaZipsB(nomzip);
  return l != nullptr && l->Siguiente4(num_fitx, nom, es_dir);
}

// Frees the cache with its lists, so no thread may still be using a pointer from ListaZips3. A
// later call to ListaZips3 starts an empty cache.
void TFicheroVXR_zip::DeleteGlobals() {
  std::lock_guard<std::mutex> g(LockPuntero());
  TListaZips3*& c = PunteroCache();
  delete c;
  c = nullptr;
}

bool RegistraBackEndZip() {
  RegistraBackEndVXR(BACKEND_VXR_ZIP, BackEndZip());
  return true;
}
