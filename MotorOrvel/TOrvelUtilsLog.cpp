// The device tree report and the signatures file of the device file utilities.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Codecs.h"
#include "MD5.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TOrvelUtils.h"
#include "TOrvelUtilsPriv.h"
#include "TTemps.h"
#include "VLogG.h"

using namespace orvelutils_detail;

namespace {

// A whole number with '.' between groups of three digits.
DString Agrupado(int64_t n) {
  DString s;
  s << n;
  // The digits are first written plainly, then split, so 1234567 becomes 1.234.567 and 999 stays
  // 999.
  s.InsertGroupSeparators('.', 3);
  return s;
}

// Writes the report's lines and remembers whether every write went through.
class Escritor {
 public:
  explicit Escritor(TFicheroVXR& f) : f_(f) {}
  void Linea(const DString& t) {
    // An empty text counts as written. One failed write leaves ok_ false for good, so the report
    // can send all its lines without checking each and ask Ok() once before it closes the file.
    if (!t.is_null() && !f_.GuardaBytes(t.c_str(), t.strlen())) ok_ = false;
  }
  bool Ok() const { return ok_; }

 private:
  // Held by reference: the file has to stay open for as long as lines are sent, and closing it is
  // left to the caller.
  TFicheroVXR& f_;
  bool ok_ = true;
};

// A unit of the list and the first listed folder found on it, kept so that the free space can be
// asked through a folder that is really in the report.
struct Unidad {
  DString nombre;
  TStringNomFitx primera_carpeta;
};

// The folders of the list ("a;b,c"): duplicates (as text) and empty entries dropped.
void CarpetasDeLaLista(TStringNomFitx& dirs, VectorS<TStringNomFitx>& carpetas) {
  VectorS<DString> trozos(2, -20);
  dirs.str.Separa_En_Palabras(";,", trozos, -1, false, false);
  for (int i = 0; i < trozos.Numero(); ++i) {
    DString t(trozos[i]);
    // Trimming comes before the empty and duplicate tests, so "a; a ,,b" gives just a and b. The
    // comparison is on text alone: "/a" and "/a/" stay as two folders.
    t.Saca_EspaciosTabs_AntesDespues();
    if (t.is_null()) continue;
    bool repetida = false;
    for (int j = 0; j < carpetas.Numero() && !repetida; ++j) repetida = carpetas[j].str == t;
    if (repetida) continue;
    TStringNomFitx c;
    c.str = t;
    carpetas.Anyade(c, -1);
  }
}

// One line per entry of carpeta; each real sub-folder met joins the end of
// carpetas. archivos and bytes count what the folder holds.
void ListaEntradas(Escritor& w, const TStringNomFitx& carpeta, VectorS<TStringNomFitx>& carpetas, int64_t& archivos,
                   int64_t& bytes) {
  VectorS<Entrada> lista(100, 300);
  ListaCarpeta(carpeta, nullptr, lista);
  DString t;
  for (int j = 0; j < lista.Numero(); ++j) {
    const Entrada& e = lista[j];
    const DString atributos = TFitxUtils::GetFileAttributesString(e.nom);
    if (e.es_dir) {
      t.Dsprintf("                         %s                            (%-10s)     %-s%s", "<DIR>", atributos.c_str(),
                 e.nom.nom_fitx_ext(), "\r\n");
      // A link gets its line but is not queued. The caller's loop runs until the list ends, so a
      // link back to a parent folder would keep feeding it.
      if (!e.es_link) carpetas.Anyade(e.nom, -1);
    } else {
      TTempsUTC fecha;
      TFitxUtils::Obten_Fecha(e.nom, fecha);
      DString sfecha;
      fecha.A_str_dd_mm_aaaa_hora(sfecha);
      t.Dsprintf("%-22s %18s                 (%-10s)     %-s%s", sfecha.c_str(), Agrupado(e.size).c_str(),
                 atributos.c_str(), e.nom.nom_fitx_ext(), "\r\n");
      ++archivos;
    }
    bytes += e.size;
    w.Linea(t);
  }
}

}  // namespace

// Counts the files first, to give the monitor a total, then writes a block per folder and the
// closing totals. _txt1 heads each folder, _txt2 and _txt3 follow the file and byte figures, _txt4
// heads the totals, _txt5 and _txt6 surround the free space of a unit, and _txt7 follows the
// folder count. _nom_report_log is both input and output: only its file name is used, and it comes
// back as the full path inside _dir_temp.
bool TOrvelUtils::Create_Device_DataTree_Log(TStringNomFitx& _dirs_tolist, const TStringNomFitx& _dir_temp,
                                             TStringNomFitx& _nom_report_log, TMonitorProc* monitor,
                                             DString& string_error, bool _isftpdevice, DString _txt1, DString _txt2,
                                             DString _txt3, DString _txt4, DString _txt5, DString _txt6,
                                             DString _txt7) {
  TPushMonitorText push(monitor, nullptr);
  bool limpio_cancel = false;
  if (monitor != nullptr && monitor->VersionFuncCancel() > 0) {
    monitor->npasos = 0;
    monitor->CancelParams = nullptr;
    limpio_cancel = true;
    monitor->texto_proceso = "";
  }

  TStringNomFitx informe;
  informe.Set_Path_y_Fitx(_dir_temp.nom_total(), _nom_report_log.nom_fitx_ext());
  // Set before the file is opened, so the caller has the full path even when the opening fails.
  _nom_report_log = informe;
  TFicheroVXR f;
  TStringErr_i err_abre;
  if (!f.Abre(informe, FITX_VXR_GUARDAR | FITX_VXR_TEXTO, &err_abre)) {
    string_error = err_abre.c_str();
    return false;
  }
  Escritor w(f);

  VectorS<TStringNomFitx> carpetas(2, -20);
  CarpetasDeLaLista(_dirs_tolist, carpetas);

  // Besides testing for a stop, this sets the error text and closes the report, so a caller that
  // gets true must return at once and write nothing more. Without a monitor the run cannot be
  // canceled.
  auto cancelado = [&]() {
    if (monitor == nullptr || !monitor->HayStop()) return false;
    string_error = "Operation canceled";
    TStringErr_i e;
    f.CierraEx(true, &e);  // what was written stays for whoever reads it
    return true;
  };

  // First pass: the files to list, and the units with the first folder of each.
  int64_t total_archivos = 0;
  std::vector<Unidad> unidades;
  for (int i = 0; i < carpetas.Numero(); ++i) {
    const int n = TIteradorFitx::Num_Files_Carpeta(carpetas[i]);
    // A count of zero or below adds nothing, so a negative result cannot lower the total.
    if (n > 0) total_archivos += n;
    const DString u = carpetas[i].Obten_Unidad();
    bool vista = false;
    // A unit already seen keeps its first folder; later folders on it add no entry.
    for (const Unidad& x : unidades) vista = vista || x.nombre == u;
    if (!vista) unidades.push_back(Unidad{u, carpetas[i]});
    if (monitor != nullptr) {
      monitor->npasos = total_archivos;
      // The 100 extra steps keep the progress short of its end while the total is still growing:
      // with 250 files counted it shows 250 of 350. The real total replaces it after the loop.
      monitor->pasostot = total_archivos + 100;
      DString t("Saving file: ");
      t << u;
      monitor->texto_proceso = t;
      if (cancelado()) return false;
    }
  }
  if (monitor != nullptr) monitor->pasostot = total_archivos;

  // Second pass, breadth first: each real sub-folder met joins the end of the list.
  int64_t total_bytes = 0;
  int64_t listados = 0;
  // Numero() is read again on each turn because ListaEntradas appends to the same list. With "/a"
  // listed and b and c inside it, the list grows to three and the loop visits them in that order.
  for (int i = 0; i < carpetas.Numero(); ++i) {
    // A copy, not a reference: the list grows while this folder is being listed, and an element's
    // storage may move when that happens.
    const TStringNomFitx carpeta(carpetas[i]);
    DString t;
    t.Dsprintf("%s %s\r\n\r\n", _txt1.c_str(), carpeta.nom_total());
    w.Linea(t);
    int64_t archivos = 0;
    int64_t bytes = 0;
    ListaEntradas(w, carpeta, carpetas, archivos, bytes);
    listados += archivos;
    total_bytes += bytes;
    t.Dsprintf("              %s %-s     %s %-s%s%s", Agrupado(archivos).c_str(), _txt2.c_str(),
               Agrupado(bytes).c_str(), _txt3.c_str(), "\r\n", "\r\n");
    w.Linea(t);
    if (monitor != nullptr) {
      // Progress now follows the files actually written, measured against the total of the first
      // pass.
      monitor->npasos = listados;
      DString m("Saving file: ");
      m << carpeta.nom_total();
      monitor->texto_proceso = m;
      if (cancelado()) return false;
    }
  }

  DString t;
  t.Dsprintf("%s     %s%s", "\r\n", _txt4.c_str(), "\r\n");
  w.Linea(t);
  t.Dsprintf("              %s %s        %s %s%s", Agrupado(total_archivos).c_str(), _txt2.c_str(),
             Agrupado(total_bytes).c_str(), _txt3.c_str(), "\r\n");
  w.Linea(t);
  // By now the list also holds the sub-folders met on the way, so this figure covers every folder
  // that got a block, not just those asked for.
  t.Dsprintf("              %s %s%s", Agrupado(carpetas.Numero()).c_str(), _txt7.c_str(), "\r\n");
  w.Linea(t);
  // For an FTP device the free space lines are left out.
  if (!_isftpdevice) {
    for (const Unidad& u : unidades) {
      // The volume that holds the unit's first listed folder: on C: ("/") the
      // folders may be other mounts than the root's.
      int64_t libre = 0;
      TFitxUtils::Disk_Free(u.primera_carpeta, libre);
      t.Dsprintf("              %s%s%s   %s %s%s", _txt5.c_str(), "=", u.nombre.c_str(), Agrupado(libre).c_str(),
                 _txt6.c_str(), "\r\n");
      w.Linea(t);
    }
  }
  TStringErr_i err_cierra;
  // The close is told whether all the lines went through, and its own result counts too, since
  // data may still be pending until then.
  const bool cerrado = f.CierraEx(w.Ok(), &err_cierra);
  if (!w.Ok() || !cerrado) {
    // The reason given by the close is preferred. When it gives none, as a failed write may leave
    // it, a general text with the report's path is used.
    string_error = err_cierra.is_null() ? DString("Error writing file ") : DString(err_cierra.c_str());
    if (err_cierra.is_null()) string_error << informe.nom_total();
    return false;
  }
  // A report with no bytes, or whose size cannot be had, counts as a failure even after a clean
  // close.
  if (TFitxUtils::FileSize(informe) <= 0) return false;
  if (limpio_cancel) monitor->CancelFunc = nullptr;
  return true;
}

// ---------------------------------------------------------------- signatures file

namespace {

// The signatures file resolved against a folder when it is a relative name (the
// process's working folder is never changed for it).
TStringNomFitx ArchivoFirmas(const TStringNomFitx& carpeta) {
  TStringNomFitx f = TOrvelUtils::signatures_file;
  if (!carpeta.str.is_null() && !f.str.is_null() && !f.Path_Absoluto()) {
    TStringNomFitx r = ConBarra(carpeta);
    r.str << f.str;
    return r;
  }
  return f;
}

// Gives the key under which a file stands in the signatures file. Add_Item_Signatures_File writes
// it and BuscaFirma compares against it, so both must go on using this same form or the lookups
// stop matching.
DString SinUnidad(const TStringNomFitx& p) {
  TStringNomFitx r(p);
  r.Quita_Unidad_Formateada();
  return r.str;
}

// Computes the code of a file from its MD5, reading it in blocks so that its size does not matter
// for memory. cod5 is emptied first and filled only at the end, so after a failure it is empty;
// Check_File_Signature relies on that.
bool Firma(const TStringNomFitx& nom, DString& cod5, TStringErr& err) {
  cod5 = "";
  TFicheroVXR f;
  TStringErr_i e;
  if (!f.Abre(nom, FITX_VXR_LEER | FITX_VXR_BINARIO, &e)) {
    DString t;
    t.Dsprintf("Error during the checking process while opening %s file...", nom.nom_total());
    err = t;
    return false;
  }
  const int64_t total = f.FileSize64();
  MD5Context ctx;
  MD5Init_(&ctx);
  std::vector<uint8_t> buf(1 << 20);
  int64_t hecho = 0;
  bool ok = total >= 0;
  while (ok && hecho < total) {
    // The last block is cut to what remains: 2621440 bytes are read as 1048576, 1048576 and
    // 524288. An empty file skips the loop and gets the code of no data, which is a valid result.
    const int n = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(buf.size()), total - hecho));
    if (!f.LeeBytes(buf.data(), n)) {
      ok = false;
      break;
    }
    MD5Update_(&ctx, buf.data(), static_cast<unsigned>(n));
    hecho += n;
  }
  f.Cierra();
  uint8_t d[16];
  MD5Final_(d, &ctx);
  if (!ok) {
    DString t;
    t.Dsprintf("Error during the checking process while opening %s file...", nom.nom_total());
    err = t;
    return false;
  }
  DString hex;
  for (int i = 0; i < 15; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", d[i]);
    hex << b;
  }
  Hex2Cod5(hex, cod5);
  return true;
}

// Looks up the recorded code of a file, reading lines of the form path@@@code. The first matching
// line wins, so a file added twice keeps its older code until Crear_Signatures_File starts over.
// An empty result means that the signatures file could not be opened or that no line was found.
DString BuscaFirma(const TStringNomFitx& archivo_firmas, const TStringNomFitx& file) {
  DString r;
  TFicheroVXR f;
  TStringErr_i e;
  if (!f.Abre(archivo_firmas, FITX_VXR_LEER | FITX_VXR_TEXTO, &e)) return r;
  const DString buscado = SinUnidad(file);
  DString linea;
  while (f.get_linea_CR(linea)) {
    VectorS<DString> partes(2, 2);
    linea.Separa_En_Palabras("@@@", partes, 2, false, false);
    // A line that does not split into exactly two parts ends the search, and the file counts as
    // not recorded.
    if (partes.Numero() != 2) break;
    if (partes[0] == buscado) {
      r = partes[1];
      break;
    }
  }
  f.Cierra();
  return r;
}

}  // namespace

void TOrvelUtils::Set_Signatures_File_Name(TStringNomFitx _path) {
  TStringNomFitx f = ConBarra(_path);
  f.str << "signatures_file.txt";
  signatures_file = f;
}

TStringNomFitx TOrvelUtils::Get_Signatures_File_Name() { return signatures_file; }

// Starts an empty signatures file, creating its folder if needed and removing an earlier file so
// that old codes cannot answer later lookups. Without a name set beforehand there is nothing to
// create and it returns false.
bool TOrvelUtils::Crear_Signatures_File(TStringNomFitx& _path) {
  const TStringNomFitx f = ArchivoFirmas(_path);
  if (f.str.is_null()) return false;
  TStringErr_i e;
  if (!TFitxUtils::Verifica_Existencia_Carpeta(f, true)) TFitxUtils::Crea_Carpeta(f, true, &e);
  if (TFitxUtils::Verifica_Existencia_Archivo(f)) TFitxUtils::Delete_File(f, &e);
  TFicheroVXR fx;
  if (!fx.Abre(f, FITX_VXR_GUARDAR | FITX_VXR_TEXTO, &e)) return false;
  return fx.CierraEx(true, &e);
}

bool TOrvelUtils::Get_File_MD5(TStringNomFitx& _file, DString& _cod5str, TStringErr& _string_error) {
  return Firma(_file, _cod5str, _string_error);
}

bool TOrvelUtils::Add_Item_Signatures_File(TStringNomFitx& _file) {
  DString cod5;
  TStringErr_i e;
  // A file that cannot be read gets no line: an empty code would end every later
  // lookup, and the files after it would pass unchecked.
  if (!Firma(_file, cod5, e)) return false;
  const TStringNomFitx fs = signatures_file;
  const int64_t tam = TFitxUtils::FileSize(fs);
  TFicheroVXR f;
  if (!f.Abre(fs, FITX_VXR_APPEND | FITX_VXR_TEXTO, &e)) return false;
  DString linea;
  // The line break goes before a new entry, not after it, so the file does not end in a blank
  // line, and the first entry starts at the top.
  if (tam > 4) linea << "\r\n";
  linea << SinUnidad(_file) << "@@@" << cod5;
  const bool escrito = f.GuardaBytes(linea.c_str(), linea.strlen());
  const bool cerrado = f.CierraEx(escrito, &e);
  return escrito && cerrado;
}

// Adds a line for each file of the tree that has the extension, or for all of them when _extension
// is null. A failure does not stop the walk: the rest are still added and the result is false.
bool TOrvelUtils::Add_Item_Signatures_Folder(TStringNomFitx& _folder, const char* _extension) {
  if (!TFitxUtils::Verifica_Existencia_Carpeta(_folder)) return false;
  VectorS<TStringNomFitx> archivos(10, -10);
  ArchivosArbol(_folder, archivos);
  DString ext(_extension);
  // "*.map", ".map" and "map" all end up as "map".
  ext.SkipStartsWith("*");
  ext.SkipStartsWith(".");
  bool ok = true;
  for (int i = 0; i < archivos.Numero(); ++i) {
    TStringNomFitx a(archivos[i]);
    if (_extension != nullptr && !a.es_extension(ext.c_str())) continue;
    if (!Add_Item_Signatures_File(a)) ok = false;
  }
  return ok;
}

DString TOrvelUtils::Get_Signature_From_Signatures_File(TStringNomFitx& _file) {
  return BuscaFirma(signatures_file, _file);
}

// Compares the code recorded for the source with one computed now from the copy. Returns true on a
// match and also when the source has no recorded code.
bool TOrvelUtils::Check_File_Signature(TStringNomFitx& _read_signature_file, TStringNomFitx& _calcule_signature_file,
                                       TStringNomFitx& _signatures_folder, TStringErr& _string_error) {
  const DString origen = BuscaFirma(ArchivoFirmas(_signatures_folder), _read_signature_file);
  DString destino;
  TStringErr_i e;
  // The result is not tested because a copy that cannot be read leaves destino empty, which
  // differs from any recorded code and is reported below as a mismatch.
  Firma(_calcule_signature_file, destino, e);
  if (origen.is_null() || origen == destino) return true;
  DString t;
  t.Dsprintf("Checking files... Error found, failure during the copy process of file %s.",
             _calcule_signature_file.nom_total());
  // Appended, not assigned, so that Check_Folder_Signature gathers one message per failed file.
  _string_error << "\r\n" << t;
  VLogG(__func__, SVL_ERR, Log_Local, 0, DISK_TAG,
        "ok=%d . _read_signature_file=%s . _calcule_signature_file=%s . cod5_origen=%s . cod5_desti=%s", 0,
        _read_signature_file.nom_total(), _calcule_signature_file.nom_total(), origen.c_str(), destino.c_str());
  return false;
}

// Walks the source tree, works out where each file's copy should be and checks it there. Files
// that exist only in the target are not noticed. It goes on after a mismatch, so _string_error
// names all the failed files.
bool TOrvelUtils::Check_Folder_Signature(TStringNomFitx& _origen_folder, TStringNomFitx& _dest_folder,
                                         TStringNomFitx& _signatures_folder, TStringErr& _string_error,
                                         const char* _extension, int) {
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "src_folder=%s tgt_folder=%s", _origen_folder.nom_total(),
        _dest_folder.nom_total());
  if (_origen_folder.str.is_null() || _dest_folder.str.is_null()) return false;
  VectorS<TStringNomFitx> archivos(10, -10);
  ArchivosArbol(_origen_folder, archivos);
  DString ext(_extension);
  ext.SkipStartsWith("*");
  ext.SkipStartsWith(".");
  // The copy of <source>/<rel> is <target>/<rel>, whatever the folders' names.
  TStringNomFitx base = ConBarra(_origen_folder);
  base.Arregla_dir_carac();
  const TStringNomFitx destino = ConBarra(_dest_folder);
  bool ok = true;
  for (int i = 0; i < archivos.Numero(); ++i) {
    TStringNomFitx a(archivos[i]);
    // The signatures file may lie inside the source folder and is not checked as one of its files.
    if (std::strcmp(a.nom_fitx_ext(), "signatures_file.txt") == 0) continue;
    if (_extension != nullptr && !a.es_extension(ext.c_str())) continue;
    TStringNomFitx an(a);
    an.Arregla_dir_carac();
    // Cutting off the base is only right for a path that begins with it; others are passed over.
    if (!an.str.StartsWith(base.nom_total())) continue;
    TStringNomFitx copia(destino);
    // With base "/src/" (5 characters), "/src/maps/a.map" leaves "maps/a.map", and the copy is
    // sought at "/dst/maps/a.map".
    copia.str << an.str.SubString(base.str.strlen());
    // The lookup gets the path as the walk gave it, not the rearranged one, because
    // Add_Item_Signatures_Folder records the names of that same walk.
    if (!Check_File_Signature(a, copia, _signatures_folder, _string_error)) ok = false;
  }
  return ok;
}

TStringNomFitx TOrvelUtils::Get_Backup_Folder_Base_File() { return backup_folder_base_file; }

void TOrvelUtils::Set_Backup_Folder_Base_File(const TStringNomFitx& _path) { backup_folder_base_file = _path; }
