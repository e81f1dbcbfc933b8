/*
 * Works on paths that may lie on a drive, an MTP storage or the "FTP1:" device: it splits off and
 * compares units, checks folders and copies files. Unit texts come in several spellings, so
 * MismaUnidad compares normalised forms. Before a path is used, the checks look for ".."
 * components and, on drives, for links that would lead elsewhere. MTP and "FTP1:" paths skip the
 * link tests. The functions share no state.
 */
#include "TStorageElementUnits.h"

#include <cctype>
#include <string>
#include <vector>

#include "TFitxUtils.h"
#include "TIteradorFitx.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TmtpDevices.h"
#include "platform/find.h"

namespace storage_units {

namespace {

// Builds a key for comparison only, not a usable path: "E:\" and "e:/" both become "e:".
std::string Normaliza(const DString& s) {
  std::string out;
  const char* t = s.c_str();
  for (; *t != '\0'; ++t) {
    const char c = *t == '\\' ? '/' : *t;
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // accented letters can have in a plain char.
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

DString Cd(const DString& carpeta, const char* dirs) {
  TStringNomFitx t;
  t.str = carpeta;
  t.cd(dirs, false);
  return t.str;
}

// A folder that exists but is reached through a link counts as missing, because DentroDeUnidad has
// to agree too.
bool ExisteCarpeta(const DString& carpeta) {
  if (carpeta.is_null()) return false;
  if (!TFitxUtils::Verifica_Existencia_Carpeta(TStringNomFitx(carpeta.c_str()), false)) return false;
  return DentroDeUnidad(carpeta);
}

bool ExisteCarpetaDe(const DString& ruta) {
  const int b = ruta.strchrs_inv(ruta.strlen() - 1, "/\\");
  if (b < 0) return false;
  // A separator right after the drive colon is kept: "E:/a.map" asks for "E:/", while
  // "E:/Maps/a.map" asks for "E:/Maps".
  return ExisteCarpeta(ruta.SubString(0, b == 2 && ruta.c_str()[1] == ':' ? b + 1 : b));
}

void AnyadeLista(DString& lista, const DString& x) {
  if (!lista.is_null()) lista << ",";
  lista << x;
}

void BarraFinal(DString& s) {
  // Empty text stays empty; a slash added here would turn it into a root path.
  if (s.is_null()) return;
  if (s.Ultimo_Caracter() != '/') s << '/';
}

DString Unidad(const DString& ruta) { return TStringNomFitx(true, ruta.c_str()).Obten_Unidad_Formateada(false); }

bool MismaUnidad(const DString& a, const DString& b) { return Normaliza(a) == Normaliza(b); }

// Refuses a ':' anywhere and any component that is exactly "..", so "Maps/.." fails and "a..b"
// passes. Empty text passes.
bool RestoSeguro(const DString& resto) {
  const std::string s = resto.c_str();
  if (s.find(':') != std::string::npos) return false;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find_first_of("/\\", i);
    if (j == std::string::npos) j = s.size();
    if (s.compare(i, j - i, "..") == 0 && j - i == 2) return false;
    i = j + 1;
  }
  return true;
}

DString FormaVolumen(const DString& unitletter) {
  DString out;
  if (unitletter.is_null()) return out;
  // Without a colon, or as a letter and a colon, only the first character counts: "E" and "E:"
  // give "E:/". A longer form keeps its text, so "WPD:\dev\stor\/" becomes "WPD:/dev/stor/".
  if (unitletter.strchr(':') < 0 || (unitletter.strlen() == 2 && unitletter.c_str()[1] == ':')) {
    out << unitletter.c_str()[0] << ":/";
    return out;
  }
  out = unitletter;
  out.Sustituye('\\', '/');
  while (out.strlen() > 0 && out.Ultimo_Caracter() == '/') out.Elimina_Ultimo();
  out << '/';
  return out;
}

bool DentroDeUnidad(const DString& ruta) {
  // MTP storages and the Wi-Fi device have no links to follow.
  if (EsPathMTP(ruta.c_str()) || ruta.StartsWith("FTP1:")) return true;
  std::string s = ruta.c_str();
  for (char& c : s)
    if (c == '\\') c = '/';
  const DString unidad = Unidad(ruta);
  size_t desde = static_cast<size_t>(unidad.strlen());
  // The formatted unit can be longer than the path itself; then nothing lies below the unit that
  // could be a link.
  if (desde > s.size()) return true;
  while (desde < s.size()) {
    size_t j = s.find('/', desde);
    if (j == std::string::npos) j = s.size();
    // Each prefix is tested in turn: "E:/Maps/Sub" checks "E:/Maps" and then the whole path. The
    // test on j skips empty components, so it does not matter whether the unit text ends with a
    // slash.
    if (j > desde && plat::IsLink(s.substr(0, j).c_str())) return false;
    desde = j + 1;
  }
  return true;
}

namespace {

// The components of a path after its unit ("" and "." left out).
std::vector<std::string> Componentes(const DString& ruta) {
  std::vector<std::string> out;
  const std::string s = SinUnidad(ruta).c_str();
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find_first_of("/\\", i);
    if (j == std::string::npos) j = s.size();
    const std::string c = s.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j + 1;
  }
  return out;
}

}  // namespace

// Accepts a folder named in an ini only when it is on the same unit as the ini, has no ".." and
// passes through no link beyond the part both paths share. An empty result means refused.
DString CarpetaDeIni(const DString& valor, const DString& ini) {
  if (valor.is_null() || ini.is_null()) return DString();
  DString v(valor);
  v.Sustituye('\\', '/');
  const DString unidad = Unidad(v);
  if (unidad.is_null() || !MismaUnidad(unidad, Unidad(ini))) return DString();
  if (!RestoSeguro(SinUnidad(v))) return DString();
  // MTP storages and the Wi-Fi device have no links to follow.
  if (EsPathMTP(v.c_str()) || v.StartsWith("FTP1:")) return valor;
  TStringNomFitx carpetaIni;
  carpetaIni.str = ini;
  carpetaIni.str.Sustituye('\\', '/');
  const std::vector<std::string> propia = Componentes(carpetaIni.npath());
  const std::vector<std::string> partes = Componentes(v);
  // Leading components shared with the ini's own path are exempt from the link test. With App
  // shared and a value of "E:/App/Maps", only "E:/App/Maps" is tested. The comparison is
  // case-sensitive.
  size_t comunes = 0;
  while (comunes < propia.size() && comunes < partes.size() && propia[comunes] == partes[comunes]) comunes++;
  std::string camino = unidad.c_str();
  for (char& c : camino) {
    if (c == '\\') c = '/';
  }
  if (camino.empty() || camino.back() != '/') camino.push_back('/');
  for (size_t k = 0; k < partes.size(); k++) {
    // Shared components are appended too, although they are not tested, because the link test
    // needs the full path.
    camino += partes[k];
    if (k >= comunes && plat::IsLink(camino.c_str())) return DString();
    camino.push_back('/');
  }
  // The value goes back as it was written; the changed separators served only the checks.
  return valor;
}

bool CopiaArchivo(const TStringNomFitx& src, const TStringNomFitx& dst) {
  if (!DentroDeUnidad(src.str) || !DentroDeUnidad(dst.str)) return false;
  TStringErr_i err;
  // Only a copy from MTP to MTP takes the detour through a temporary file; with one side
  // elsewhere, the copy is direct.
  if (!EsPathMTP(src.nom_total()) || !EsPathMTP(dst.nom_total())) return TFitxUtils::Copy_File(src, dst, false, err);
  TStringNomFitx intermedio;
  intermedio.SetTempFile_RandName();
  bool ok = TFitxUtils::Copy_File(src, intermedio, false, err) && TFitxUtils::Verifica_Existencia_Archivo(intermedio) &&
            TFitxUtils::Copy_File(intermedio, dst, false, err);
  TStringErr_i err2;
  // The temporary file is deleted after a failed copy as well, and the outcome of the deletion
  // does not change the result.
  TFitxUtils::Delete_File(intermedio, &err2);
  return ok;
}

namespace {

// Walks the source tree and tests, for each entry, the place it would take in the destination. One
// link found there refuses the whole tree, so the call belongs before the copy.
bool DestinoSinEnlacesN(const DString& origen, const DString& destino, int nivel) {
  // Deeper than any installation goes: a tree this deep is not restored.
  if (nivel > 64) return false;
  TStringNomFitx patron;
  patron.str = origen;
  patron.Set_Final_Slash();
  patron.str << "*.*";
  TIteradorFitx it(patron);
  while (it.Siguiente()) {
    const DString nombre = it.NombreEntrada();
    // A name holding a separator or a colon would point somewhere other than directly below
    // destino, so it is skipped.
    if (nombre.is_null() || nombre == "." || nombre == ".." || nombre.strchrs(0, "/\\:") >= 0) continue;
    DString hacia(destino);
    BarraFinal(hacia);
    hacia << nombre;
    if (plat::IsLink(hacia.c_str())) return false;
    // A link to a file in the source would be copied as the file it names: any
    // file of the PC would end up on the device.
    if (!it.es_dir && plat::IsLink(it.fitx.nom_total())) return false;
    // A link to a folder in the source is not copied, so nothing below it is written.
    if (it.es_dir && !plat::IsLink(it.fitx.nom_total()) && !DestinoSinEnlacesN(it.fitx.str, hacia, nivel + 1))
      return false;
  }
  return true;
}

}  // namespace

bool DestinoSinEnlaces(const DString& origen, const DString& destino) {
  if (EsPathMTP(destino.c_str()) || destino.StartsWith("FTP1:")) return true;
  return DestinoSinEnlacesN(origen, destino, 0);
}

DString SinUnidad(const DString& ruta) {
  TStringNomFitx t;
  t.str = ruta;
  t.Quita_Unidad_Formateada();
  // For other paths the path class has already removed the unit, and its result is final.
  if (!EsPathMTP(t.str.c_str())) return t.str;
  // The MTP unit's own text form ("WPD:\dev\stor\/") is no prefix of a path
  // written with '/': drop "WPD:", the device and the storage by components.
  std::string s = t.str.c_str();
  for (char& c : s)
    if (c == '\\') c = '/';
  // Starts after "WPD:" and passes two components: "WPD:/dev/stor/Maps/a" gives "Maps/a". If no
  // slash follows the device or the storage, the result is empty.
  size_t p = 4;
  for (int k = 0; k < 2; k++) {
    while (p < s.size() && s[p] == '/') p++;
    p = s.find('/', p);
    if (p == std::string::npos) return DString();
  }
  while (p < s.size() && s[p] == '/') p++;
  return DString(s.substr(p).c_str());
}

// True only when the path names something below its unit and never climbs: "E:/Maps" passes, while
// "E:/", "E:/." and "E:/Maps/../x" fail.
bool BajoUnidad(const DString& ruta) {
  std::string s = ruta.c_str();
  for (char& c : s)
    if (c == '\\') c = '/';
  // The unit's own text, whatever the path class makes of it.
  size_t p = 0;
  if (EsPathMTP(s.c_str())) {
    p = 4;
    for (int k = 0; k < 2; k++) {
      while (p < s.size() && s[p] == '/') p++;
      p = s.find('/', p);
      if (p == std::string::npos) return false;
    }
  } else if (s.compare(0, 5, "FTP1:") == 0) {
    p = 5;
  } else if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    p = 2;
  }
  bool algo = false;
  // Using <= lets the pass at the end of the text run as an empty component, which changes
  // nothing.
  while (p <= s.size()) {
    size_t j = s.find('/', p);
    if (j == std::string::npos) j = s.size();
    const std::string c = s.substr(p, j - p);
    if (c == "..") return false;
    if (!c.empty() && c != ".") algo = true;
    p = j + 1;
  }
  return algo;
}

// Turns free text into a single folder name: "a/../b" becomes "a____b". Separators and colons go
// first, then each pair of dots; a single dot stays.
DString NombreCarpeta(const DString& texto) {
  std::string s = texto.c_str();
  for (char& c : s)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  for (size_t p = s.find(".."); p != std::string::npos; p = s.find("..", p)) s.replace(p, 2, "__");
  // Empty text gets a fixed name, so the result can be appended to a path without meaning the
  // parent folder itself.
  if (s.empty()) s = "_____";
  return DString(s.c_str());
}

}  // namespace storage_units
