/*
 * Sets up and guards the state the installation steps share, and holds the small helpers for
 * records, folder names and product links. The constructor settles the temporary folder first,
 * because the product paths are built on what GetTempFolder returns. The texts are written and
 * read by different threads, so their accessors take m_textLock and hand out values, while the
 * flags are atomics. An error text passes through the masking helper before it is stored. The
 * folder and link helpers keep no state of their own beyond the flags they read or set.
 */
#include "TManagerComm.h"

#include "ID_Maquina.h"
#include "LogMask.h"
#include "TInstallRules.h"
#include "TInstallSession.h"

namespace {

// A "par=" value inside a free text (an error text of the HTTP client holds the
// URL) becomes its length and digest.
DString MaskSealedParameter(const DString& text) {
  // Copies the text and swaps each value as it goes: in "x?par=ABC&y=1" the name is found at 2,
  // the value spans 6 to 9, and the result is "x?par=", the mask of "ABC", then "&y=1".
  const std::string t(text.c_str());
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t at = t.find("par=", pos);
    if (at == std::string::npos) break;
    const size_t start = at + 4;
    size_t end = start;
    // A blank, quote, tab or line end also closes the value, since the URL may sit inside a
    // sentence; an unclosed value runs to the end of the text.
    while (end < t.size() && t[end] != '&' && t[end] != ' ' && t[end] != '"' && t[end] != '\'' && t[end] != '\r' &&
           t[end] != '\n' && t[end] != '\t' && t[end] != '#')
      end++;
    out.append(t, pos, start - pos);
    out += MaskSecretForLog(t.c_str() + start, static_cast<int>(end - start)).c_str();
    // The search resumes behind the value, so each round moves forward and the loop ends.
    pos = end;
  }
  out.append(t, pos, std::string::npos);
  return DString(out.c_str());
}

}  // namespace

// ---------------------------------------------------------------- records

TURLParamsInfo::TURLParamsInfo() = default;

TManagerComm::TCopyInfo::TCopyInfo() : sourceSize(0) {}

TManagerComm::TCopyInfo::TCopyInfo(const TCopyInfo& other)
    : sourceFile(other.sourceFile), destFile(other.destFile), sourceSize(other.sourceSize) {}

TManagerComm::TCopyInfo& TManagerComm::TCopyInfo::operator=(const TCopyInfo& other) {
  if (this == &other) return *this;
  sourceFile = other.sourceFile;
  destFile = other.destFile;
  sourceSize = other.sourceSize;
  return *this;
}

// Compares the paths as written, so two spellings of one file count as different copies here.
bool TManagerComm::TCopyInfo::operator==(const TCopyInfo& other) const {
  return sourceFile.str == other.sourceFile.str && destFile.str == other.destFile.str && sourceSize == other.sourceSize;
}

TManagerComm::TCopyInfoDevices::TCopyInfoDevices() : files(5, 5), idx(0) {}

TManagerComm::TCopyInfoDevices::TCopyInfoDevices(const TCopyInfoDevices& other) : files(5, 5), idx(other.idx) {
  files = other.files;
}

TManagerComm::TCopyInfoDevices& TManagerComm::TCopyInfoDevices::operator=(const TCopyInfoDevices& other) {
  if (this == &other) return *this;
  files = other.files;
  idx = other.idx;
  return *this;
}

TManagerComm::TManagerCommDownLoad::TManagerCommDownLoad() : size(0) {}

// ---------------------------------------------------------------- the object

TManagerComm::TManagerComm() : m_error_files(5, 5) {
  InstallSession().CustomRegistraComun("TManagerComm()");
  TStringNomFitx temp;
  InstallSession().UpdateTempFolder(temp);
  TStringErr err;
  bool ok = TInstallRules::CheckFolder("TManagerComm::TManagerComm() . ovwdata . temporal folder", temp, err, false);
  if (!ok) {
    // Kept because temp is handed to the fallback's outcome below and must be restorable.
    const TStringNomFitx old(temp);
    TStringNomFitx fallback;
    fallback.str = old.Obten_Unidad_Formateada();
    fallback.Set_Final_Slash();
    fallback.str << "SeyvanDownloader/ovwdata/";
    err.Vacia();
    ok = TInstallRules::CheckFolder("TManagerComm::TManagerComm() . New ovwdata . temporal folder", fallback, err,
                                    false);
    if (ok) {
      temp = fallback;
    } else {
      temp = old;
      // A constructor has no result to return, so the flag carries the failure; m_tempFolder is
      // still set to the refused folder and is no proof of a usable one.
      m_isAppCancelled.store(true);
      DString line("TManagerComm::TManagerComm()");
      line << " - New ovwdata . Changed again to old=" << temp.str;
      InstallSession().CustomRegistraComun(line.c_str());
    }
  }
  err.Reported();
  // Taken only now, so the folder checks above run without the lock.
  std::lock_guard<std::mutex> g(m_textLock);
  m_tempFolder = temp;
}

TManagerComm::~TManagerComm() { InstallSession().CustomRegistraComun("~TManagerComm()"); }

TStringNomFitx TManagerComm::GetTempFolder() const {
  std::lock_guard<std::mutex> g(m_textLock);
  return m_tempFolder;
}

void TManagerComm::SetLastErrorStr(const DString& text) {
  // Masked before the lock is taken, so m_last_error never holds the raw value.
  const DString masked = MaskSealedParameter(text);
  std::lock_guard<std::mutex> g(m_textLock);
  m_last_error = masked;
}

DString TManagerComm::GetLastErrorStr() const {
  std::lock_guard<std::mutex> g(m_textLock);
  return m_last_error;
}

void TManagerComm::SetCurrentInstallDevice(const DString& name) {
  std::lock_guard<std::mutex> g(m_textLock);
  m_current_install_device = name;
}

DString TManagerComm::GetCurrentInstallDevice() const {
  std::lock_guard<std::mutex> g(m_textLock);
  return m_current_install_device;
}

// The "::" on the inner call matters: without it the name would resolve to this member and recurse
// without end. The result is true even if the identifier is still "NA", so a caller must look at
// the text.
bool TManagerComm::Obten_ID_Maquina(DString& id_maquina, bool, bool) {
  ::Obten_ID_Maquina(id_maquina, false, 0);
  if (id_maquina == "NA") Obten_ID_Maquina_Old(id_maquina);
  return true;
}

bool TManagerComm::Obten_ID_Maquina_Old(DString& id_maquina) {
  ::Obten_ID_Maquina(id_maquina, false, -1);
  return true;
}

// ---------------------------------------------------------------- operations on the records

DString TManagerComm::GetProductFolder(const TProduct& product) {
  DString folder("prodId");
  folder << product.id;
  return folder;
}

// With the temporary folder "/tmp/w" and product id 12, path becomes "/tmp/w/prodId12/".
// GetTempFolder locks m_textLock, which is not recursive, so the caller must not hold it.
void TManagerComm::GetProductPath(const TProduct& product, TStringNomFitx& path) const {
  path = GetTempFolder();
  path.Set_Final_Slash();
  path.str << GetProductFolder(product) << "/";
}

// Works on a copy with forward slashes and a final one, so "D:\Maps\EU_RTMAP" gives "EU_RTMAP".
// _esta is written even when the answer is false.
bool TManagerComm::IsRtMap(const TStringNomFitx& _installPath, DString& _esta) {
  TStringNomFitx p;
  p.str = _installPath.str;
  p.str.Sustituye("\\", "/");
  p.Set_Final_Slash();
  DString padre;
  p.Separa_Carpeta_Padre_y_Esta(padre, _esta);
  return !_esta.is_null() && _esta.strstr("_RTMAP") >= 0;
}

// For that path, "/tmp/x" becomes "/tmp/x/EU_RTMAP/"; for another kind of path _folder stays
// untouched, without even a final slash.
void TManagerComm::AddRtMap(const TStringNomFitx& _path, TStringNomFitx& _folder) {
  DString esta;
  if (!IsRtMap(_path, esta)) return;
  _folder.Set_Final_Slash();
  _folder.str << esta << "/";
}

bool TManagerComm::DownloadImp(const TStringNomFitx& _file) const {
  return InstallSession().FileTypeForceNoOptional(_file) && !m_impAlreadyDownloaded.load();
}

// ---------------------------------------------------------------- the product list's links

bool TManagerComm::FileDescargarManageLista(const DString& _fileDescargar, VectorS<DString>& _listaFilesDescargar) {
  // A linear search by name: the first call for a name adds it and gives true, a repeat gives
  // false and leaves the list alone.
  const VectorS<DString>& lista = _listaFilesDescargar;
  for (int i = 0; i < lista.Numero(); i++) {
    if (lista[i] == _fileDescargar) return false;
  }
  _listaFilesDescargar.Anyade(_fileDescargar, -1);
  return true;
}

// Both marks are only ever set here, so one versioned file is enough to keep the run-wide flag up
// whatever links follow. The name parts are required by the call but not used.
void TManagerComm::CheckUpdateableFile(TProductLink& _productLink, const TStringNomFitx& _fileName) {
  const TStringNomFitx name = _fileName.str.is_null() ? _productLink.fileName : _fileName;
  DString version, quarter, root, rootLD;
  if (IsUpdateableFile(name, version, quarter, root, rootLD)) {
    SetAnyUpdateble(true);
    _productLink.newversion = true;
  }
}
