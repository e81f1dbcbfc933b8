/*
 * Lists, searches, copies and deletes files in folder trees, works out a unit's root path and
 * reads the identity file. The walks here rest on ListaCarpeta, which reads a folder completely
 * into a list before the caller acts on it and marks in es_link the folders that must not be
 * entered. Copies go down a tree by XCopy and CopiaEntrada calling each other, while Copy_Carpeta
 * is a top level that adds counters and cancelling. A failed copy travels up as false, with its
 * reason in the caller's error text.
 */
#include "TOrvelUtils.h"

#include <cstring>
#include <memory>

#include "TDiccionarioVXR.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TOrvelUtilsPriv.h"
#include "VLogG.h"
#include "VersionOrvel.h"
#include "platform/file.h"
#include "platform/find.h"

TStringNomFitx TOrvelUtils::signatures_file;
TStringNomFitx TOrvelUtils::backup_folder_base_file;

namespace orvelutils_detail {

// Works on a copy because the callers pass const paths. The final slash matters to ListaCarpeta,
// which glues the name pattern straight onto the result.
TStringNomFitx ConBarra(const TStringNomFitx& p) {
  TStringNomFitx r(p);
  r.Set_Final_Slash();
  return r;
}

void ListaCarpeta(const TStringNomFitx& carpeta, const char* filtro, VectorS<Entrada>& out) {
  TStringNomFitx patron = ConBarra(carpeta);
  patron.str << ((filtro != nullptr && filtro[0] != '\0') ? filtro : "*.*");
  TIteradorFitx it(patron);
  while (it.Siguiente()) {
    Entrada& e = out.Anyade(-1);
    e.nom = it.fitx;
    e.nombre = it.NombreEntrada();
    e.es_dir = it.es_dir;
    // Only a local folder entry can be a link that matters to a walk (a link to a
    // file is read as its file); device listings hold none. A folder whose own
    // name holds a separator (a folder named "\" or "x\..\y") is not entered: its
    // path reads as another folder, often this one, and the walk would go round.
    e.es_link = e.es_dir && ((it.Modo() == TIteradorFitx::ITER_LOCAL && plat::IsLink(it.fitx.nom_total())) ||
                             !NombreSeguro(e.nombre.c_str()));
    e.size = it.Tamanyo64();
  }
}

// Accepts only a plain name of a single path component. "." and ".." are compared whole, so "..b"
// passes, while "a/b", "a\b" and "c:x" fail on their separator or colon.
bool NombreSeguro(const char* n) {
  if (n == nullptr || n[0] == '\0') return false;
  if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) return false;
  return std::strpbrk(n, "/\\:") == nullptr;
}

// Collects files only, depth first and in listing order. Folders marked es_link are left out
// altogether, whereas Files_Carpeta reports them as entries.
void ArchivosArbol(const TStringNomFitx& carpeta, VectorS<TStringNomFitx>& out) {
  VectorS<Entrada> lista(100, 300);
  ListaCarpeta(carpeta, nullptr, lista);
  for (int i = 0; i < lista.Numero(); ++i) {
    const Entrada& e = lista[i];
    if (e.es_dir) {
      if (!e.es_link) ArchivosArbol(e.nom, out);
    } else {
      out.Anyade(e.nom, -1);
    }
  }
}

}  // namespace orvelutils_detail

using namespace orvelutils_detail;

// _message is itself the format string, so it may take one %s for the path and no other argument.
// The path arrives by value and stays alive until the text is built.
void SetStrMonitorState(TMonitorProc* monitor, DString path, const char* _message) {
  if (monitor == nullptr) return;
  DString t;
  if (_message != nullptr) {
    t.Dsprintf(_message, path.c_str());  // NOLINT: the callers' own formats
  } else {
    t.Dsprintf("Saving file: %s", path.c_str());
  }
  monitor->texto_proceso = t;
}

// ---------------------------------------------------------------- listings

bool TOrvelUtils::Files_Carpeta(const TStringNomFitx& carpeta, VectorS<TStringNomFitx>& noms, bool _add_subdirs,
                                bool _add_files_sys, DString _filter) {
  if (carpeta.str.is_null()) return false;
  VectorS<Entrada> lista(100, 300);
  ListaCarpeta(carpeta, _filter.c_str(), lista);
  for (int i = 0; i < lista.Numero(); ++i) {
    const Entrada& e = lista[i];
    if (!e.es_dir) {
      noms.Anyade(e.nom, -1);
    } else if (_add_subdirs) {
      // A link to a folder is listed as an entry; its target is not walked.
      if (e.es_link) {
        noms.Anyade(e.nom, -1);
      } else {
        // The empty filter turns into "*.*" in ListaCarpeta, so _filter narrows the top folder
        // alone: with "*.ini", the files of sub-folders are still added whatever their extension.
        Files_Carpeta(e.nom, noms, _add_subdirs, _add_files_sys, DString());
      }
    } else if (_add_files_sys) {
      noms.Anyade(e.nom, -1);
    }
  }
  return true;
}

// The limit is compared with the number of '/' in the full path, not with the depth below
// _rootpath, so it has to be worked out for each root, as Level_Limit_Below does.
int TOrvelUtils::Find_Files_Rec(const TStringNomFitx& _rootpath, const TStringNomFitx& _nomfile,
                                VectorS<TStringNomFitx>& _files, int _level_limit, bool _only_folders) {
  VectorS<Entrada> lista(100, 300);
  ListaCarpeta(ConBarra(_rootpath), nullptr, lista);
  int n = 0;
  // Keeps the result to one per folder: where names differ by case, "Idioma.def" and "idioma.def"
  // can lie side by side and both match.
  bool encontrado_aqui = false;
  const char* buscado = _nomfile.nom_total();
  for (int i = 0; i < lista.Numero(); ++i) {
    const Entrada& e = lista[i];
    if (e.es_dir) {
      if (e.es_link) continue;
      if (e.nom.str.Cuenta_Caracter('/') < _level_limit) {
        // Passing false limits _only_folders to the starting folder; a match directly in any
        // folder below it counts.
        n += Find_Files_Rec(e.nom, _nomfile, _files, _level_limit, false);
      }
    } else if (!_only_folders && !encontrado_aqui && Dstrcmpi(e.nom.nom_fitx_ext(), buscado) == 0) {
      TStringNomFitx p;
      const DString carpeta = e.nom.npath();
      // The path is rebuilt from the folder and the name searched for, so it carries the caller's
      // spelling and not the one found in the listing.
      p.Set_Path_y_Fitx(carpeta.c_str(), buscado);
      _files.Anyade(p, -1);
      encontrado_aqui = true;
      ++n;
    }
  }
  return n;
}

// For "C:/Prog" the slashed form "C:/Prog/" holds two '/', so the limit is 3: Find_Files_Rec
// enters a folder whose path holds two '/' and stops at one that holds three.
int TOrvelUtils::Level_Limit_Below(const TStringNomFitx& _root) {
  TStringNomFitx r = ConBarra(_root);
  r.Arregla_dir_carac();
  return r.str.Cuenta_Caracter('/') + 1;
}

// Looks one level below _rootpathini only. With _nom "x.ini", an entry "App" needs "App/x.ini"
// there and then a folder "App" under the program root or under its twin.
int TOrvelUtils::Find_Files(const TStringNomFitx& _rootpathini, const TStringNomFitx& _rootprogramfilespath,
                            const TStringNomFitx& _nom, VectorS<TStringNomFitx>& _files,
                            VectorS<TStringNomFitx>& _apppathfilesfound, TMonitorProc&) {
  VectorS<TStringNomFitx> entradas(100, 300);
  // These flags append sub-folders as entries without walking them. Plain files come along too,
  // but drop out below because no file can exist beneath them.
  Files_Carpeta(ConBarra(_rootpathini), entradas, false, true, DString());
  int n = 0;
  for (int i = 0; i < entradas.Numero(); ++i) {
    const TStringNomFitx& e = entradas[i];
    TStringNomFitx f;
    f.Set_Path_y_Fitx(e.nom_total(), _nom.nom_total());
    if (!TFitxUtils::Verifica_Existencia_Archivo(f)) continue;
    const char* nombre = e.nom_fitx_ext();
    TStringNomFitx prog;
    prog.str = _rootprogramfilespath.str;
    prog.str << "/" << nombre << "/";
    if (!TFitxUtils::Verifica_Existencia_Carpeta(prog)) {
      // The twin is tried in both directions: a root without the " (x86)" mark gets it added, and
      // a root that has it gets it removed.
      if (_rootprogramfilespath.str.strstr(" (x86)") < 0) {
        prog.str = _rootprogramfilespath.str;
        prog.str << " (x86)/" << nombre;
      } else {
        // Six is the length of " (x86)": the 22 characters of "C:/Program Files (x86)" are cut to
        // 16, "C:/Program Files". This needs the root to end in the mark, with no slash after it.
        const int len = _rootprogramfilespath.str.strlen();
        prog.str = _rootprogramfilespath.str.SubString(0, len > 6 ? len - 6 : 0);
        prog.str << "/" << nombre;
      }
    }
    // Tests whichever candidate prog holds by now, since the twin's path was built without
    // checking that it exists.
    if (!TFitxUtils::Verifica_Existencia_Carpeta(prog)) continue;
    // Both lists grow together, so an installation's file and its program folder are found at
    // matching positions, counted from where this call began to append.
    _files.Anyade(f, -1);
    _apppathfilesfound.Anyade(prog, -1);
    ++n;
  }
  return n;
}

// Runs two separate walks, one for marker files below the program root and one for _nom below the
// data root, then joins them by the name of the containing folder.
int TOrvelUtils::Find_Files_Extended(const TStringNomFitx& _rootpathini, const TStringNomFitx& _rootprogramfilespath,
                                     const TStringNomFitx& _nom, VectorS<TStringNomFitx>& _files,
                                     VectorS<TStringNomFitx>& _apppathfilesfound, TMonitorProc&) {
  VectorS<TStringNomFitx> marcas(10, 10);
  VectorS<TStringNomFitx> datos(10, 10);
  // With true, a marker lying directly in the program root is not taken for an installation; only
  // those in folders below it are.
  Find_Files_Rec(ConBarra(_rootprogramfilespath), TStringNomFitx("idioma.def"), marcas,
                 Level_Limit_Below(_rootprogramfilespath), true);
  Find_Files_Rec(ConBarra(_rootpathini), _nom, datos, Level_Limit_Below(_rootpathini), false);
  int n = 0;
  for (int i = 0; i < marcas.Numero(); ++i) {
    const TStringNomFitx& p = marcas[i];
    const DString carpeta = p.npath();
    TStringNomFitx m;
    m.Set_Path_y_Fitx(carpeta.c_str(), _nom.nom_total());
    TStringNomFitx r;
    r.str = carpeta;
    r.Set_Final_Slash();
    TStringNomFitx c;
    c.str = carpeta;
    c.Quita_Final_Slash();
    // The final slash is taken off first so that the last component is the folder's own name:
    // "C:/Prog/App/" gives "App".
    const DString h = c.nom_fitx_ext();
    if (!TFitxUtils::Verifica_Existencia_Archivo(m)) {
      for (int j = 0; j < datos.Numero(); ++j) {
        TStringNomFitx d;
        d.str = datos[j].npath();
        d.Quita_Final_Slash();
        // The comparison ignores case and the first data folder that matches wins, so the order of
        // the walk decides between several of the same name.
        if (Dstrcmpi(d.nom_fitx_ext(), h.c_str()) == 0) {
          m = datos[j];
          break;
        }
      }
    }
    if (!TFitxUtils::Verifica_Existencia_Carpeta(r)) continue;
    _files.Anyade(m, -1);
    _apppathfilesfound.Anyade(r, -1);
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- copies

namespace {

// Handles one listed entry: a folder is made if needed and handed to XCopy, a file is copied. True
// also covers entries skipped on purpose, so it does not prove that something was written.
bool CopiaEntrada(const Entrada& e, const TStringNomFitx& dest, TStringErr& error, bool overwrite,
                  TMonitorProc* monitor, const char* extension_sub, bool sync) {
  const char* nombre = e.nombre.c_str();
  // Names come from the device: one that would climb out of the target or name
  // another unit is refused before anything is made.
  if (!NombreSeguro(nombre)) {
    error = "Bad file name ";
    error << e.nom.nom_total();
    return false;
  }
  TStringNomFitx destino;
  destino.Set_Path_y_Fitx(dest.nom_total(), nombre);
  if (e.es_dir) {
    // Only true links arrive here. A folder with an unsuitable name also carries es_link, but the
    // name check above has already turned it into an error instead of a silent skip.
    if (e.es_link) return true;  // never copied through
    TStringNomFitx sub = ConBarra(destino);
    if (!TFitxUtils::Verifica_Existencia_Carpeta(sub)) {
      TStringErr_i e2;
      if (!TFitxUtils::Crea_Carpeta(sub, false, &e2)) {
        error = "Can't create path ";
        error << sub.nom_total();
        return false;
      }
    }
    // The same pattern goes down with the call, so it applies at each level of the tree; null, as
    // Copy_Carpeta passes, takes everything.
    return TOrvelUtils::XCopy(e.nom, sub, error, overwrite, monitor, extension_sub, sync);
  }
  // A link to a file is copied as the file it names, which is what a reader of
  // the device sees; a dangling one cannot be read and fails below.
  if (sync && TFitxUtils::FileSize(destino) == TFitxUtils::FileSize(e.nom) && TFitxUtils::FileSize(destino) >= 0) {
    // Equal size is the whole test; contents are not compared. The check for a size of at least 0
    // keeps two failed size queries from counting as equal files.
    return true;
  }
  TStringErr e2(strErr_IGNORE);
  // The file's own bytes progress on a child monitor: the tree's counts stay
  // the caller's, and a cancel still reaches the transfer.
  std::unique_ptr<TMonitorProcHijo> hijo;
  // Without a monitor hijo stays empty and Copy receives a null pointer. The child is owned here
  // and lives until the entry is done, longer than the transfer that uses it.
  if (monitor != nullptr) hijo = std::make_unique<TMonitorProcHijo>(monitor, 0, false);
  if (!TFitxUtils::Copy(e.nom, destino, e2, overwrite, hijo.get())) {
    error = e2.c_str();
    // Copy may fail without leaving a text, so a general one is put in to keep the caller from
    // getting false with an empty error.
    if (error.is_null()) {
      error = "Error copying file ";
      error << e.nom.nom_total();
    }
    return false;
  }
  return true;
}

// The copies are written but the volume refused to put them on disk.
bool FalloDisco(const TStringNomFitx& dest, TStringErr& error) {
  // Returns false in every case so that a caller can set the text and leave in one statement.
  error = "Error writing the copies to disk: ";
  error << dest.nom_total();
  return false;
}

// The target folder must exist beforehand: the copies create sub-folders inside it, never the top
// folder itself.
bool ExistenExtremos(const TStringNomFitx& src, const TStringNomFitx& dest, TStringErr& error) {
  if (!TFitxUtils::Verifica_Existencia_Carpeta(src)) {
    error = "Unknown path ";
    error << src.nom_total();
    return false;
  }
  if (!TFitxUtils::Verifica_Existencia_Carpeta(dest)) {
    error = "Unknown path ";
    error << dest.nom_total();
    return false;
  }
  return true;
}

}  // namespace

bool TOrvelUtils::XCopy(const TStringNomFitx& _src, const TStringNomFitx& _dest, TStringErr& error, bool overwrtite,
                        TMonitorProc* monitor, const char* extension, bool sync) {
  if (monitor != nullptr) {
    DString t;
    t.Dsprintf("%s %s %s %s", "from", _src.nom_total(), "to", _dest.nom_total());
    monitor->texto_proceso = t;
  }
  const TStringNomFitx src = ConBarra(_src);
  const TStringNomFitx dest = ConBarra(_dest);
  if (!ExistenExtremos(src, dest, error)) return false;
  // Created before the first copy and asked for its result after the last, so that true is
  // returned only once Finish has succeeded too.
  plat::FileSyncBatch lote;
  VectorS<Entrada> lista(100, 300);
  ListaCarpeta(src, extension, lista);
  for (int i = 0; i < lista.Numero(); ++i) {
    // Stopping here undoes nothing: entries copied before the failure remain in the target.
    if (!CopiaEntrada(lista[i], dest, error, overwrtite, monitor, extension, sync)) return false;
  }
  if (!lote.Finish()) return FalloDisco(dest, error);
  if (monitor != nullptr) monitor->texto_proceso = "";
  return true;
}

bool TOrvelUtils::Copy_Carpeta(const TStringNomFitx& _dir_origen, const TStringNomFitx& _dir_dest,
                               TStringErr& string_error, bool overwrtite, TMonitorProc* monitor, const char* _message,
                               const char* _message2, bool sync) {
  bool limpio_cancel = false;
  // The counters are reset only for a monitor that reports a cancel function; any other monitor
  // keeps its total and CancelParams as the caller set them.
  if (monitor != nullptr && monitor->VersionFuncCancel() > 0) {
    monitor->npasos = 0;
    monitor->pasostot = TIteradorFitx::Num_Files_Carpeta(_dir_origen);
    monitor->CancelParams = nullptr;
    limpio_cancel = true;
  }
  if (monitor != nullptr) {
    DString t;
    if (_message2 != nullptr) {
      // The caller's format receives the source first and the target second, so it needs its two
      // %s in that order.
      t.Dsprintf(_message2, _dir_origen.nom_total(), _dir_dest.nom_total());  // NOLINT: the caller's format
    } else {
      t.Dsprintf("%s %s %s %s", "from", _dir_origen.nom_total(), "to", _dir_dest.nom_total());
    }
    monitor->texto_proceso = t;
  }
  const TStringNomFitx src = ConBarra(_dir_origen);
  const TStringNomFitx dest = ConBarra(_dir_dest);
  if (!ExistenExtremos(src, dest, string_error)) return false;
  plat::FileSyncBatch lote;
  VectorS<Entrada> lista(100, 300);
  ListaCarpeta(src, nullptr, lista);
  int archivos = 0;
  for (int i = 0; i < lista.Numero(); ++i) {
    const Entrada& e = lista[i];
    if (!e.es_dir) ++archivos;
    // The result is held back until the monitor has been asked. If a cancel made the copy fail,
    // the caller then reads "Operation canceled" and not the error of the interrupted file.
    const bool ok = CopiaEntrada(e, dest, string_error, overwrtite, monitor, nullptr, sync);
    if (monitor != nullptr) {
      monitor->npasos = archivos;
      SetStrMonitorState(monitor, dest.str, _message);
      if (monitor->HayStop()) {
        string_error = "Operation canceled";
        return false;
      }
    }
    if (!ok) return false;
  }
  if (!lote.Finish()) return FalloDisco(dest, string_error);
  if (monitor != nullptr) {
    monitor->texto_proceso = "";
    if (limpio_cancel) monitor->CancelFunc = nullptr;
  }
  return true;
}

// Splits the name at its first '*': "abc*.log" gives the prefix "abc" and the extension "log", so
// "abc1.log" is deleted and "xabc.log" is kept. An extension of "*" accepts files of whatever
// type.
bool TOrvelUtils::Delete_Files_WildCards(const TStringNomFitx& _nom) {
  const DString nombre = _nom.nom_fitx_ext();
  const int estrella = nombre.strchr('*');
  const DString prefijo = estrella >= 0 ? nombre.SubString(0, estrella) : nombre;
  const DString ext = _nom.extension();
  // Refused before the folder is even listed, so a pattern without an extension deletes nothing.
  if (ext.is_null()) return false;
  VectorS<Entrada> lista(100, 300);
  TStringNomFitx carpeta;
  carpeta.str = _nom.npath();
  ListaCarpeta(carpeta, nullptr, lista);
  const bool todos = nombre == "*.*";
  const int lp = prefijo.strlen();
  bool ok = true;
  for (int i = 0; i < lista.Numero(); ++i) {
    const Entrada& e = lista[i];
    // Files only: a folder is neither deleted nor a failed delete.
    if (e.es_dir) continue;
    bool borrar = todos;
    if (!borrar) {
      const bool misma_ext = ext == "*" || e.nom.es_extension(ext.c_str());
      // With "*.log" the prefix is empty and lp is 0; strncmp over zero characters gives 0, which
      // leaves the extension as the only test. The prefix is compared with regard to case.
      borrar = misma_ext && std::strncmp(e.nom.nom_fitx_ext(), prefijo.c_str(), static_cast<size_t>(lp)) == 0;
    }
    if (!borrar) continue;
    TStringErr_i err;
    // A failure is remembered but does not end the loop, so one locked file does not keep the
    // others from being deleted.
    if (!TFitxUtils::Delete_File(e.nom, &err)) ok = false;
  }
  return ok;
}

bool TOrvelUtils::GetPathVolume(const char* drive, TStringNomFitx& pathVolume, TStringErr& str_error) {
  pathVolume.str = "";
  str_error = "";
  // A null drive is treated as empty text, which keeps the string calls below valid and ends in
  // the "Bad format" error.
  const char* d = drive != nullptr ? drive : "";
  if (std::strncmp(d, "WPD:\\", 5) == 0) {
    pathVolume = d;  // the text assignment turns '\' into '/'
  } else {
    TStringNomFitx p(d);
    DString unidad = p.Obten_Unidad();
    // Lets a bare letter stand for a drive: when "E" yields no unit of its own, the letter is
    // taken as the unit and the result is "E:/".
    if (unidad.is_null() && std::strlen(d) == 1) unidad = d;
    if (!unidad.is_null()) {
      pathVolume.str = unidad;
      pathVolume.str << ":/";
    }
  }
  if (pathVolume.str.is_null()) {
    DString t;
    t.Dsprintf("Bad format for unit drive = %s", d);
    str_error = t;
    return false;
  }
  pathVolume.Set_Final_Slash();
  return true;
}

// ---------------------------------------------------------------- identity file

bool TOrvelUtils::Read_Device_Id_From_RegInfo_ini(const TStringNomFitx& reginfo, DString& device_id,
                                                  DString& soft_version, DString& os, DString& product,
                                                  DString& unittype, DString& unitletter, DString& sd_cid) {
  TDiccionarioVXR dicc;
  TStringErr_i err;
  bool leido = false;
  const int64_t tam = TFitxUtils::FileSize(reginfo);
  // The size is checked before anything is loaded. A negative size passes this test, which leaves
  // it to LeeFitx to fail and supply the reason for the log.
  if (tam > kMaxRegInfoBytes) {
    err = "identity file too large";
  } else {
    leido = dicc.LeeFitx(reginfo, err);
  }
  if (!leido) {
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "file (%s) error (%s)", reginfo.nom_total(), err.c_str());
    return false;
  }
  // From here on the outputs are overwritten, even when the answer turns out false for want of a
  // product or unit type.
  device_id = dicc["devid"];
  soft_version = dicc["version"];
  os = dicc["os"];
  product = dicc["product"];
  unittype = dicc["unittype"];
  sd_cid = dicc["cid"];
  // The letter comes from the path of the file and not from its contents, and is dropped again
  // when the file states no unit type.
  unitletter = reginfo.Obten_Unidad();
  if (unittype.is_null()) unitletter = "";
  const bool excepcion =
      IsVessaAevaProduct(product) || (os.Strcmpi("Windows") == 0 && (product == "Seyvan" || product == "Windows"));
  // A product is always required. With os "Windows" and product "Windows" a missing unit type is
  // accepted; a product outside the exceptions needs one.
  const bool ok = !product.is_null() && (excepcion || !unittype.is_null());
  // The trace is built only at high log levels, because it queries the file's existence once more.
  if (GetLogLevel() > 6) {
    DString t;
    if (!ok) t << " . Error reading RegInfo_ini";
    t << " . File=" << reginfo.nom_total() << " . device_id=" << device_id
      << " . Existe=" << (TFitxUtils::Verifica_Existencia_Archivo(reginfo) ? "1" : "0") << " . Version=" << soft_version
      << " . Product=" << product << " . os=" << os << " . unittype=" << unittype << " . unitletter=" << unitletter
      << " . sd_cid=" << sd_cid << " . Excepcion=" << (excepcion ? "1" : "0");
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "trace=%s", t.c_str());
  }
  return ok;
}
