/*
 * Edits and queries one path text, the member str, which is the only state the path operations
 * share. Editing methods copy str into a std::string, work on the copy and write the result back
 * through Asigna. The higher-level setters take the current name, folder or extension first and
 * then hand both halves to Set_Path_y_Fitx, which joins them. Queries work the answer out afresh
 * from str; nom_fitx_ext, extension and SubFile return pointers into it, so their results must be
 * copied before str is changed. Free functions at the end match names against star patterns.
 */
#include "TStringNomFitx.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "DUString.h"
#include "TFicheroVXR.h"
#include "platform/clipboard.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/nocase.h"

namespace {

bool EsSep(char c) { return c == '/' || c == '\\'; }

// The copy is detached from the DString, so the same DString can be rewritten while the copy is
// still in use.
std::string Txt(const DString& s) { return std::string(s.c_str()); }

// Index of the last '/' or '\', npos when none.
size_t UltimaBarra(const std::string& s) { return s.find_last_of("/\\"); }

// A null text gives an empty string, so callers can pass optional arguments straight through.
std::string Normalizado(const char* text) {
  std::string s = text != nullptr ? text : "";
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// A text shorter than the prefix simply compares unequal; starting at position 0 is valid even for
// an empty string.
bool EmpiezaPor(const std::string& s, const char* prefijo) { return s.compare(0, std::strlen(prefijo), prefijo) == 0; }

// Length without one final '/' (the comparison ignores it).
size_t LargoSinBarraFinal(const std::string& s) { return (!s.empty() && s.back() == '/') ? s.size() - 1 : s.size(); }

// An empty result is assigned as a null pointer, not as "", because callers such as Obten_Carpeta
// and Set_Path_del_Fitx test for "nothing" with is_null(). The cast selects the const char*
// assignment.
void Asigna(DString& d, const std::string& s) {
  if (s.empty()) {
    d = static_cast<const char*>(nullptr);
  } else {
    d = s.c_str();
  }
}

}  // namespace

// ---------------------------------------------------------------- construction

TStringNomFitx& TStringNomFitx::operator=(const char* text) {
  Set_nom_total(text);
  return *this;
}

// Assignment from text normalises the separators, but the constructor from text stores it as
// given. Code that needs the backslashes kept must construct the path or write str directly.
void TStringNomFitx::Set_nom_total(const char* text) { Asigna(str, Normalizado(text)); }

// ---------------------------------------------------------------- separators

void TStringNomFitx::Arregla_dir_carac() {
  if (Es_URL_http()) return;
  Asigna(str, Normalizado(str.c_str()));
}

DString TStringNomFitx::osOutput(bool force) const {
  DString out(str);
  if (force) {
    std::string s = Txt(str);
    std::replace(s.begin(), s.end(), '/', '\\');
    Asigna(out, s);
  }
  return out;
}

DUString TStringNomFitx::osOutputW() const { return DUString(osOutput(true).c_str()); }

// ---------------------------------------------------------------- taking apart

const char* TStringNomFitx::nom_fitx_ext() const {
  // The result points into str. A path that ends in a separator gives an empty name: "C:/a/" has
  // its last separator at 4, so the pointer lands on the terminator.
  const char* t = str.c_str();
  const std::string s = t;
  const size_t b = UltimaBarra(s);
  return b == std::string::npos ? t : t + b + 1;
}

DString TStringNomFitx::npath() const {
  // The separator itself is dropped: "C:/a/b.txt" gives "C:/a". Both "b.txt" and "/b.txt" give a
  // null result, so this alone can't tell a bare name from a file in the root.
  const std::string s = Txt(str);
  const size_t b = UltimaBarra(s);
  DString out;
  if (b != std::string::npos) Asigna(out, s.substr(0, b));
  return out;
}

DString TStringNomFitx::Obten_Carpeta() const {
  DString out = npath();
  // The slash is added only to a folder that exists in the text, so a bare name doesn't turn into
  // a root path.
  if (!out.is_null()) out << '/';
  return out;
}

DString TStringNomFitx::nom_fitx_sinext() const {
  const std::string n = nom_fitx_ext();
  // Only the last dot counts, so "a.tar.gz" gives "a.tar". A dot in first place is part of the
  // name: ".config" stays whole.
  const size_t p = n.find_last_of('.');
  DString out;
  Asigna(out, (p == std::string::npos || p == 0) ? n : n.substr(0, p));
  return out;
}

const char* TStringNomFitx::extension() const {
  const char* n = nom_fitx_ext();
  const char* p = std::strrchr(n, '.');
  // Without a dot the result is the terminator of the name, an empty text and not null, so callers
  // can compare it directly.
  return p == nullptr ? n + std::strlen(n) : p + 1;
}

void TStringNomFitx::Separa_Path_Fitx(DString& path1, DString& fitx1) const {
  // The name is copied before path1 is written, which keeps it valid even if path1 is this path's
  // own str.
  DString nombre(nom_fitx_ext());
  path1 = npath();
  fitx1 = nombre;
}

bool TStringNomFitx::Separa_Carpeta_Padre_y_Esta(DString& padre, DString& esta) {
  if (str.is_null()) return false;
  // This changes the path itself: the final slash goes first, otherwise the name would be empty.
  // "C:/a/b/" gives esta "b" and padre "C:/a/". On an empty path both outputs stay untouched.
  Quita_Final_Slash();
  DString nombre(nom_fitx_ext());
  DString carpeta = npath();
  carpeta << '/';
  esta = nombre;
  padre = carpeta;
  return true;
}

DString TStringNomFitx::MainFile() const {
  const std::string s = Txt(str);
  // For a zip member the "main file" is the archive: "C:/a.zip!/d/b.txt" gives "C:/a.zip". A path
  // without "!/" falls back to its folder.
  const size_t p = s.rfind("!/");
  if (p == std::string::npos) return npath();
  DString out;
  Asigna(out, s.substr(0, p));
  return out;
}

const char* TStringNomFitx::SubFile() const {
  const char* t = str.c_str();
  // Everything after the "!/" is the member with its inner folders, so "C:/a.zip!/d/b.txt" gives
  // "d/b.txt". A path without that mark gives its plain file name.
  const char* bang = std::strchr(t, '!');
  if (bang != nullptr) {
    const char* slash = std::strchr(bang, '/');
    if (slash != nullptr) return slash + 1;
  }
  return nom_fitx_ext();
}

int TStringNomFitx::Obten_Num_Carpetas() const {
  const std::string s = Normalizado(str.c_str());
  // Counts separators of both kinds, a final one included: "C:/a/b" gives 2 and "C:/a/b/" gives 3.
  // GetDepthLevel leaves the final one out.
  return static_cast<int>(std::count(s.begin(), s.end(), '/'));
}

// ---------------------------------------------------------------- putting together

void TStringNomFitx::Set_Path_y_Fitx(const char* _dir, const char* _nom) {
  // Copies first: either argument may point into this path's own text.
  std::string dir = Normalizado(_dir);
  std::string nom = _nom != nullptr ? _nom : "";
  // The two steps leave one slash at the joint: "C:/a" with "/b.txt" and "C:/a/" with "b.txt" both
  // give "C:/a/b.txt". An empty folder adds no slash, so the result is the bare name.
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  if (!nom.empty() && nom[0] == '/') nom.erase(0, 1);
  Asigna(str, dir + nom);
}

void TStringNomFitx::Set_Path(const char* path) {
  // The name must be copied now, because it points into str and the join below overwrites str.
  const std::string nombre = nom_fitx_ext();
  const std::string carpeta = path != nullptr ? path : "";
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
}

void TStringNomFitx::Set_nom_fitx_ext(const char* nom) {
  const std::string nombre = nom != nullptr ? nom : "";
  const DString carpeta = npath();
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
}

void TStringNomFitx::Set_nom_fitx_sinext(const char* _nom) {
  std::string nombre = _nom != nullptr ? _nom : "";
  nombre += ".";
  // The current extension is read while str still holds the old name; "C:/a/b.txt" with "c"
  // becomes "C:/a/c.txt".
  nombre += extension();
  Set_nom_fitx_ext(nombre.c_str());
}

void TStringNomFitx::Cambia_Ext(const char* _ext) {
  std::string s = Normalizado(str.c_str());
  DString ext(_ext);
  ext.A_Minusculas(true);
  const std::string e = Txt(ext);
  const size_t punto = s.find_last_of('.');
  const size_t barra = s.find_last_of('/');
  // A dot counts as the start of an extension only after the last slash. For "C:/v1.2/readme" and
  // "txt" the dot belongs to the folder, nothing is erased and the result is "C:/v1.2/readme.txt".
  if (punto != std::string::npos && (barra == std::string::npos || punto > barra)) s.erase(punto);
  // The new extension may come with or without its dot. An empty one adds no dot, so the call then
  // just removes the old extension.
  if (!e.empty() && e[0] != '.') s.push_back('.');
  s += e;
  Asigna(str, s);
}

void TStringNomFitx::Elimina_Ultima_Extension() {
  std::string s = Normalizado(str.c_str());
  const size_t punto = s.find_last_of('.');
  const size_t barra = s.find_last_of('/');
  // Same rule as in Cambia_Ext: a dot inside a folder name is left alone.
  if (punto != std::string::npos && (barra == std::string::npos || punto > barra)) s.erase(punto);
  Asigna(str, s);
}

void TStringNomFitx::Set_Final_Slash() {
  std::string s = Txt(str);
  // An empty path becomes "/", so callers that must not create a root path have to test for empty
  // first.
  if (s.empty() || s.back() != '/') s.push_back('/');
  Asigna(str, s);
}

void TStringNomFitx::Quita_Final_Slash() {
  std::string s = Txt(str);
  if (!s.empty() && s.back() == '/') {
    s.pop_back();
    Asigna(str, s);
  }
}

TStringNomFitx& TStringNomFitx::operator<<(char c) {
  std::string s = Txt(str);
  // Only a repeated slash is swallowed; any other character is appended as it is, with no
  // separator put in front.
  if (c == '/' && !s.empty() && s.back() == '/') return *this;
  s.push_back(c);
  Asigna(str, s);
  return *this;
}

TStringNomFitx& TStringNomFitx::operator<<(const char* text) {
  if (text == nullptr || *text == '\0') return *this;
  std::string t = text;
  std::string s = Txt(str);
  // Unlike the single-character form, this appends a path component: "C:/a" << "b" gives "C:/a/b".
  // An empty path also gets the slash, so it becomes "/b".
  if ((s.empty() || s.back() != '/') && t[0] != '/') s.push_back('/');
  s += t;
  Asigna(str, s);
  return *this;
}

void TStringNomFitx::Set_Path_Volume(const char* _unittype) {
  if (_unittype == nullptr || *_unittype == '\0') return;
  const std::string viejo = Txt(str);
  std::string s = _unittype;
  s += ":";
  // The unit comes without its colon, and the slash is added only when the old text lacks one: "C"
  // before "/a" or before "a" gives "C:/a" both times.
  if (viejo.empty() || viejo[0] != '/') s += "/";
  s += viejo;
  Asigna(str, s);
}

void TStringNomFitx::Set_Path_del_Fitx(const TStringNomFitx& otro_fitx_con_path) {
  // Absolute paths, including URLs and "$" forms, are left as they are; only a relative path is
  // rebased.
  if (Path_Absoluto()) return;
  const DString carpeta_propia = npath();
  const std::string nombre = nom_fitx_ext();
  std::string s = Txt(otro_fitx_con_path.npath());
  s += "/";
  s += nombre;
  Asigna(str, s);
  // The path's own folder is applied through cd so that ".." steps are resolved. "../b.txt"
  // against "C:/m/x.map" is first "C:/m/b.txt" and then, after cd(".."), "C:/b.txt".
  if (!carpeta_propia.is_null()) cd(carpeta_propia.c_str(), true);
}

bool TStringNomFitx::Resta_Path(const char* carpeta_madre) {
  const TStringNomFitx madre(carpeta_madre);
  int len = 0;
  // The test runs on the parent, and len comes back as its length without a final slash, whichever
  // way the caller wrote it.
  if (!madre.Es_Archivo_Hijo(str.c_str(), len)) return false;
  std::string s = Txt(str);
  size_t quitar = static_cast<size_t>(len);
  // Skips the joint so the rest is relative: "C:/a/b/c.txt" minus "C:/a" has len 4, quitar becomes
  // 5 and "b/c.txt" remains. Subtracting a folder from itself leaves an empty path.
  if (quitar < s.size() && s[quitar] == '/') ++quitar;
  Asigna(str, s.substr(quitar));
  return true;
}

bool TStringNomFitx::Quita_Solo_Lectura() const { return plat::SetFileAttributesRO(osOutput(true).c_str(), false); }

bool TStringNomFitx::Verifica_Existencia_Carpeta(bool esfile) const {
  const DString carpeta = esfile ? npath() : DString(str);
  const TStringNomFitx c(carpeta.c_str());
  const DWORD a = plat::FileAttributes(c.osOutput(true).c_str());
  // The entry must exist and be a folder; an ordinary file of that name gives false.
  return a != plat::INVALID_FILE_ATTRIBUTES && (a & plat::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool TStringNomFitx::Descodifica_file_url() {
  std::string s = Txt(str);
  if (!EmpiezaPor(s, "file:///")) return false;
  s.erase(0, 8);
  std::replace(s.begin(), s.end(), '\\', '/');
  // A URL of a Linux file ("file:///home/...") names a root path: keep its '/'.
  const bool con_unidad = s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
  if (!con_unidad && !s.empty()) s.insert(0, "/");
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // Turns one escape into one byte: "%20" is hexadecimal 20, so 32, a space. Both digits were
      // checked above, so stoi can't throw, and a malformed escape is copied literally. Working by
      // bytes lets a multi-byte UTF-8 character come together from several escapes.
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  Asigna(str, out);
  return true;
}

void TStringNomFitx::cd(const char* _dirs, bool esfile) {
  // The steps below look only for '/', so the path's own text is normalised before they run, even
  // when the call then changes nothing else.
  Asigna(str, Normalizado(str.c_str()));
  const std::string dirs_pasado = _dirs != nullptr ? _dirs : "";
  const std::string dirs = Normalizado(_dirs);
  const TStringNomFitx copia(dirs.c_str());
  // An absolute destination replaces the folder instead of extending it. With esfile the current
  // name is kept behind it; without, the text is stored as passed, backslashes included.
  if (copia.Path_Absoluto()) {
    if (esfile) {
      const std::string nombre = nom_fitx_ext();
      Set_Path_y_Fitx(dirs_pasado.c_str(), nombre.c_str());
    } else {
      Asigna(str, dirs_pasado);
    }
    return;
  }
  if (dirs.find('/') != std::string::npos) {
    std::string comp;
    bool comillas = false;
    std::string original = dirs_pasado;
    // Takes the components one at a time by calling cd again. The loop runs one step past the end
    // so that the terminator flushes the last component. "../x/y" on "C:/a/b.txt" goes through
    // "C:/b.txt" and "C:/x/b.txt" to "C:/x/y/b.txt".
    for (size_t i = 0; i <= original.size(); ++i) {
      const char c = i < original.size() ? original[i] : '\0';
      if (c == '"') comillas = !comillas;
      if (c == '\0' || (!comillas && EsSep(c))) {
        // Empty components, from doubled or final separators, are skipped.
        if (!comp.empty()) cd(comp.c_str(), esfile);
        comp.clear();
      } else {
        comp.push_back(c);
      }
    }
    return;
  }
  std::string nombre;
  std::string carpeta;
  if (esfile) {
    nombre = nom_fitx_ext();
    carpeta = Txt(npath());
  } else {
    carpeta = Txt(str);
  }
  if (dirs == "..") {
    if (!carpeta.empty() && carpeta.back() == '/') carpeta.pop_back();
    const size_t b = carpeta.find_last_of('/');
    // There is no parent to go up to, so the path stays where it is.
    if (b == std::string::npos) return;
    carpeta.erase(b);
  } else if (dirs == ".") {
    return;
  } else {
    if (carpeta.empty() || carpeta.back() != '/') carpeta.push_back('/');
    carpeta += dirs;
  }
  // In folder mode nombre is empty, so the result ends in a slash: cd("b", false) on "C:/a" gives
  // "C:/a/b/".
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
}

void TStringNomFitx::Simplifica_Path_DirsDoblePuntos() {
  std::string s = Txt(str);
  for (;;) {
    // The search starts at 1 because a pair needs something before it to cancel.
    const size_t p = s.find("\\..\\", 1);
    if (p == std::string::npos) break;
    const std::string antes = s.substr(0, p);
    const size_t b = antes.find_last_of('\\');
    // Stops when no folder is left to remove, as in "C:\..\b", which keeps its dots.
    if (b == std::string::npos || b == 0) break;
    // Drops the folder and the 4 characters of "\..\" but keeps the separator before them: in
    // "C:\a\..\b" p is 4 and b is 2, which leaves "C:\b". The text shrinks on each pass, so the
    // loop ends.
    s = antes.substr(0, b + 1) + s.substr(p + 4);
  }
  Asigna(str, s);
}

// ---------------------------------------------------------------- tests

bool TStringNomFitx::Path_Absoluto() const {
  const std::string s = Txt(str);
  if (s.empty()) return false;
  // Stored paths can start with a placeholder such as "$(OrvelaApp)", which stands for a full
  // folder.
  if (s[0] == '$') return true;
  if (s.size() == 1) return false;
  if (s[1] == ':') return true;
  if (s[0] == '/') return true;
  // A colon further in marks a longer unit or a scheme, such as "FTP1:/x". A one-character text
  // has already been rejected, even "/".
  return s.find(':') != std::string::npos;
}

bool TStringNomFitx::Es_URL_http() const {
  const std::string s = Txt(str);
  return EmpiezaPor(s, "http://") || EmpiezaPor(s, "https://");
}

bool TStringNomFitx::operator==(const TStringNomFitx& other) const {
  std::string a = Txt(str);
  std::string b = Txt(other.str);
  if (a.find('\\') != std::string::npos || b.find('\\') != std::string::npos) {
    a = Normalizado(a.c_str());
    b = Normalizado(b.c_str());
  }
  // Case, the kind of separator and one final slash make no difference: "C:\A\" equals "c:/a".
  const size_t la = LargoSinBarraFinal(a);
  const size_t lb = LargoSinBarraFinal(b);
  return la == lb && plat::EqualsNoCase(std::string_view(a).substr(0, la), std::string_view(b).substr(0, la));
}

bool TStringNomFitx::Es_Archivo_Hijo(const char* fitx, int& len) const {
  const std::string s = Txt(str);
  if (s.empty()) return false;
  const size_t l = LargoSinBarraFinal(s);
  // len is set even when the answer turns out to be false; only an empty folder leaves it
  // untouched.
  len = static_cast<int>(l);
  const std::string f = fitx != nullptr ? fitx : "";
  if (!plat::StartsWithNoCase(f, std::string_view(s).substr(0, l))) return false;
  // The character after the prefix must be a slash, otherwise "C:/ab" would pass as a child of
  // "C:/a". The folder itself counts as its own child.
  return f.size() == l || f[l] == '/';
}

bool TStringNomFitx::Es_Archivo_Hijo(const char* fitx) const {
  int len = 0;
  return Es_Archivo_Hijo(fitx, len);
}

bool TStringNomFitx::es_extension(const char* ext2) const {
  return Dstrcmpi(extension(), ext2 != nullptr ? ext2 : "") == 0;
}

bool TStringNomFitx::TieneHotkeys() const {
  const std::string s = Txt(str);
  if (s.find('*') != std::string::npos) return true;
  // A '?' in first place doesn't count; a '*' counts anywhere.
  const size_t q = s.find('?', 1);
  return q != std::string::npos;
}

// ---------------------------------------------------------------- units

DString TStringNomFitx::Obten_Unidad() const {
  DString out;
  // The MTP back end is asked first and its answer is final, even when empty. Other paths give the
  // text before the first colon: "C:/a" gives "C" and "FTP1:/x" gives "FTP1".
  if (Smell_BackEndVXR(BACKEND_VXR_WPD, *this)) {
    const TBackEndVXR wpd = BackEndVXR(BACKEND_VXR_WPD);
    if (wpd.Unidad != nullptr) wpd.Unidad(*this, out);
    return out;
  }
  const std::string s = Txt(str);
  const size_t p = s.find(':');
  if (p != std::string::npos) Asigna(out, s.substr(0, p));
  return out;
}

DString TStringNomFitx::Obten_Unidad_Formateada(bool _isFTP) const {
  const std::string s = Txt(str);
  DString out;
  // Has to come before the general case, which keeps only the first letter of a unit.
  if (_isFTP && EmpiezaPor(s, "FTP1:")) {
    out = "FTP1:/";
    return out;
  }
  if (Smell_BackEndVXR(BACKEND_VXR_WPD, *this)) {
    const TBackEndVXR wpd = BackEndVXR(BACKEND_VXR_WPD);
    DString unidad;
    if (wpd.Unidad != nullptr && wpd.Unidad(*this, unidad) && !unidad.is_null()) {
      TStringNomFitx u;
      u.str = unidad;
      u.Set_Final_Slash();
      out = u.str;
    }
    return out;
  }
  const DString unidad = Obten_Unidad();
  if (!unidad.is_null()) {
    out << unidad[0] << ":/";
    return out;
  }
  // A lone character is taken as a drive letter: "D" gives "D:/".
  if (s.size() == 1) {
    out << s[0] << ":/";
  }
  return out;
}

void TStringNomFitx::Quita_Unidad_Formateada() {
  const DString unidad = Obten_Unidad_Formateada(false);
  if (unidad.is_null()) return;
  const std::string s = Txt(str);
  // The formatted unit is written with '/', so a path such as "C:\a" doesn't contain it and stays
  // unchanged, while "C:/a/b" becomes "a/b".
  if (s.find(unidad.c_str()) == std::string::npos) return;
  Asigna(str, s.substr(std::min(s.size(), static_cast<size_t>(unidad.strlen()))));
}

DString TStringNomFitx::Obten_Unidad_Typo() const {
  const std::string s = Txt(str);
  DString out;
  if (s.empty() || s[0] != '/') return out;
  // The search skips the leading slash, so the result is the first folder with it: "/mnt/x" gives
  // "/mnt".
  const size_t p = s.find('/', 1);
  Asigna(out, p == std::string::npos ? s : s.substr(0, p));
  return out;
}

// ---------------------------------------------------------------- further operations

DString TStringNomFitx::nom_total_sinext() const {
  const std::string s = Txt(str);
  const size_t p = s.find_last_of('.');
  DString out;
  Asigna(out, (p == std::string::npos || p == 0) ? s : s.substr(0, p));
  return out;
}

bool TStringNomFitx::Quita_Extension() {
  const std::string s = Txt(str);
  const size_t p = s.find_last_of('.');
  if (p == std::string::npos || p < 1) return false;
  Asigna(str, s.substr(0, p));
  return true;
}

DString TStringNomFitx::ExtensionInet() const {
  std::string s = Txt(str);
  DString out;
  const size_t q = s.find('?');
  if (q == std::string::npos) {
    out = extension();
    return out;
  }
  // The query is cut off before the dot is looked for, because it may hold dots too: "a.png?v=1.5"
  // gives "png".
  s.erase(q);
  const size_t p = s.find_last_of('.');
  if (p != std::string::npos) Asigna(out, s.substr(p + 1));
  return out;
}

DString TStringNomFitx::extension_intermedia() const {
  const std::string s = Txt(str);
  DString out;
  const size_t barra = s.find_last_of('/');
  if (barra == std::string::npos || barra == 0) return out;
  const size_t punto = s.find_last_of('.', barra - 1);
  if (punto == std::string::npos) return out;
  // The dot must lie in the folder directly above the name: "C:/a.zip/b.txt" gives "zip", but
  // "C:/a.zip/d/b.txt" gives nothing.
  if (s.find('/', punto) != barra) return out;
  Asigna(out, s.substr(punto + 1, barra - punto - 1));
  return out;
}

bool TStringNomFitx::es_extension_intermedia(const char* ext2) const {
  return Dstrcmpi(extension_intermedia().c_str(), ext2 != nullptr ? ext2 : "") == 0;
}

bool TStringNomFitx::es_extensiones(const char* _ext2) const {
  const std::string lista = _ext2 != nullptr ? _ext2 : "";
  const char* ext = extension();
  size_t inicio = 0;
  while (inicio <= lista.size()) {
    size_t fin = lista.find_first_of(",;", inicio);
    if (fin == std::string::npos) fin = lista.size();
    const std::string palabra = lista.substr(inicio, fin - inicio);
    // Empty words are skipped, so a path without an extension matches no list, not even an empty
    // one or one with doubled separators.
    if (!palabra.empty() && Dstrcmpi(ext, palabra.c_str()) == 0) return true;
    inicio = fin + 1;
  }
  return false;
}

bool TStringNomFitx::es_extension_Imagen() const { return es_extensiones("jpg,jpeg,png,gif,bmp"); }

const char* TStringNomFitx::GetExtensionesVideo() { return "AVI;WMV;MPG;MPEG;ASF;VOB;3GP;MOV;MP4;OGV"; }

bool TStringNomFitx::es_extension_Video() const { return es_extensiones(GetExtensionesVideo()); }

bool TStringNomFitx::es_extension_Mapa() const {
  return es_extensiones("rmap,rtmap,vmap,mpv,mpvf,imp,ecw,cdem,cwdem,cwms,cosm,dem");
}

bool TStringNomFitx::operator<(const TStringNomFitx& other) const {
  return Dstrcmpi(str.c_str(), other.str.c_str()) < 0;
}

bool TStringNomFitx::Igual_A(const TStringNomFitx& otro, bool esfile) const {
  std::string a = Txt(str);
  std::string b = Txt(otro.str);
  if (!esfile) {
    // Folders are compared with a final slash on both sides, so "C:/a" equals "C:/a/". Backslashes
    // are not converted here, unlike in operator==.
    if (!a.empty() && a.back() != '/') a.push_back('/');
    if (!b.empty() && b.back() != '/') b.push_back('/');
  }
  return plat::EqualsNoCase(a, b);
}

bool TStringNomFitx::Es_Archivo(const char* nom) const {
  return Dstrcmpi(nom_fitx_ext(), nom != nullptr ? nom : "") == 0;
}

bool TStringNomFitx::FileStartsWith(const char* strb) const {
  if (strb == nullptr) return false;
  // This comparison is case sensitive, whereas Es_Archivo ignores case. An empty prefix matches
  // any name.
  return std::strncmp(nom_fitx_ext(), strb, std::strlen(strb)) == 0;
}

int TStringNomFitx::GetDepthLevel() const {
  const std::string s = Txt(str);
  int n = static_cast<int>(std::count(s.begin(), s.end(), '/'));
  if (!s.empty() && s.back() == '/') --n;
  return n;
}

void TStringNomFitx::StrcatNom(const char* text) {
  // The text goes between name and extension: "C:/a/b.txt" with "_2" becomes "C:/a/b_2.txt".
  std::string nombre = Txt(nom_fitx_sinext());
  nombre += text != nullptr ? text : "";
  nombre += ".";
  nombre += extension();
  Set_nom_fitx_ext(nombre.c_str());
}

void TStringNomFitx::Anyade_Ext_sinohay(const char* ext) {
  std::string s = Normalizado(str.c_str());
  const std::string e = ext != nullptr ? ext : "";
  // A name that already ends in a dot is completed, not given a second one: "b." with "txt"
  // becomes "b.txt".
  if (!s.empty() && s.back() == '.') {
    s += e;
  } else {
    const size_t punto = s.find_last_of('.');
    const size_t barra = s.find_last_of('/');
    if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) s += "." + e;
  }
  Asigna(str, s);
}

void TStringNomFitx::Anyade_dir_sinotiene(const char* dir) {
  std::string s = Normalizado(str.c_str());
  // A single slash anywhere counts as having a folder, so only bare names are changed.
  if (s.find('/') == std::string::npos) {
    std::string d = dir != nullptr ? dir : "";
    if (d.empty() || d.back() != '/') d.push_back('/');
    s = d + s;
  }
  Asigna(str, s);
}

void TStringNomFitx::Anyade_ConPathFitx(const TStringNomFitx& otro) {
  std::string carpeta = Txt(str);
  if (!carpeta.empty() && carpeta.back() == '/') carpeta.pop_back();
  carpeta += "/";
  carpeta += Txt(otro.npath());
  const std::string nombre = otro.nom_fitx_ext();
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
}

bool TStringNomFitx::Quita_Path_ifposible(const TStringNomFitx& otro_fitx_con_path) {
  if (!Path_Absoluto() || !otro_fitx_con_path.Path_Absoluto()) return false;
  const std::string mia = Txt(npath());
  const std::string otra = Txt(otro_fitx_con_path.npath());
  // Two files in the same folder, ignoring case, reduce this path to its bare name.
  if (plat::EqualsNoCase(mia, otra)) {
    const std::string nombre = nom_fitx_ext();
    Asigna(str, nombre);
    return true;
  }
  const std::string mia_b = mia + "/";
  const std::string otra_b = otra + "/";
  // The added slashes make the prefix end at a folder boundary, so "C:/ab/" isn't taken as lying
  // under "C:/a/". This test is case sensitive. "C:/a/b/f" beside "C:/a/x" loses 5 characters and
  // becomes "b/f".
  if (otra_b.size() < mia_b.size() && mia_b.compare(0, otra_b.size(), otra_b) == 0) {
    Asigna(str, Txt(str).substr(otra_b.size()));
    return true;
  }
  return false;
}

bool TStringNomFitx::Es_Path_Local_Windows() const {
  const std::string s = Txt(str);
  return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && EsSep(s[2]);
}

bool TStringNomFitx::Es_Path_Local() const { return Es_Path_Local_Windows(); }

bool TStringNomFitx::es_dir_raiz() const {
  const std::string s = Txt(str);
  // Accepts "C:" and "C:/", that is two or three characters with the colon second.
  return s.size() < 4 && s.size() >= 2 && s[1] == ':';
}

char TStringNomFitx::Obten_Unidad_c() const {
  const DString p = npath();
  return p.is_null() ? 0 : p[0];
}

int TStringNomFitx::Len_Unidad_Formateada() const { return Obten_Unidad_Formateada(false).strlen(); }

void TStringNomFitx::Separa_Parametros(DString& param) {
  const std::string s = Txt(str);
  bool comillas = false;
  size_t blanco = std::string::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') comillas = !comillas;
    // The first blank outside quotes ends the program path. From "C:/my app/x.exe" in quotes
    // followed by -f a, the path becomes C:/my app/x.exe and param becomes -f a.
    if (s[i] == ' ' && !comillas) {
      blanco = i;
      break;
    }
  }
  // With no such blank, or with one in first place, both the path and param stay untouched.
  if (blanco == std::string::npos || blanco == 0) return;
  std::string ruta = s.substr(0, blanco);
  // Quotes are removed from the path only; the parameters keep theirs.
  ruta.erase(std::remove(ruta.begin(), ruta.end(), '"'), ruta.end());
  param = s.substr(blanco + 1).c_str();
  Asigna(str, ruta);
}

// Only the prefix is added; the characters of the path are not escaped.
void TStringNomFitx::Codifica_file_url() { Asigna(str, "file:///" + Txt(str)); }

void TStringNomFitx::Filtra_Path_Special_Chars(int _pos) {
  std::string s = Txt(str);
  const size_t unidad = s.find(":\\");
  // Starts behind the drive so that its colon survives: in "C:\a?b" unidad is 1, the scan starts
  // at 3 and the result is "C:\a b".
  if (unidad != std::string::npos && _pos < 6) _pos = static_cast<int>(unidad) + 2;
  for (size_t i = static_cast<size_t>(std::max(0, _pos)); i < s.size(); ++i) {
    if (std::strchr("<>:|?*()", s[i]) != nullptr && s[i] != '\0') s[i] = ' ';
  }
  Asigna(str, s);
}

void TStringNomFitx::Normalize() {
  std::string s = Txt(str);
  // Separators and colons are removed too, so this suits a bare name and not a whole path: "a/b:c"
  // becomes "abc". The test for '\0' is needed because strchr also finds the terminator of its
  // list.
  s.erase(
      std::remove_if(s.begin(), s.end(), [](char c) { return c != '\0' && std::strchr("\\/:*?\"<>|", c) != nullptr; }),
      s.end());
  Asigna(str, s);
}

bool TStringNomFitx::ContainsInvalidCharacters() const {
  // Checks only the file name, so the drive colon and the folders don't count. The set is wider
  // than the one Normalize removes.
  const char* n = nom_fitx_ext();
  for (const char* p = n; *p != '\0'; ++p) {
    if (std::strchr("<>:\"/\\|?{}^%~#`&", *p) != nullptr) return true;
  }
  return false;
}

bool MismoPath(const TStringNomFitx& a, const TStringNomFitx& b) {
  return Dstrcmpi(a.npath().c_str(), b.npath().c_str()) == 0;
}

// ---------------------------------------------------------------- wildcards

bool Verifica_Pertenencia_Windcards_2(const char* nomwild, const char* nomfitx) {
  const std::string w = nomwild != nullptr ? nomwild : "";
  const std::string n = nomfitx != nullptr ? nomfitx : "";
  const size_t estrella = w.find('*');
  if (estrella == std::string::npos) return plat::EqualsNoCase(w, n);
  const std::string prefijo = w.substr(0, estrella);
  // Only the first star is a wildcard; a later one stays in the suffix and must match literally.
  const std::string sufijo = w.substr(estrella + 1);
  if (n.size() < prefijo.size()) return false;
  if (!plat::StartsWithNoCase(n, prefijo)) return false;
  if (!sufijo.empty()) {
    // Prefix and suffix may not share characters: "ab*ba" rejects "aba", since 3 is less than 2 +
    // 2.
    if (n.size() < prefijo.size() + sufijo.size()) return false;
    if (!plat::EqualsNoCase(std::string_view(n).substr(n.size() - sufijo.size()), sufijo)) return false;
  }
  // A star never spans folders.
  return n.find_first_of("/\\", prefijo.size()) == std::string::npos;
}

bool Verifica_Pertenencia_Windcards(const char* nomwild, const char* nomfitx) {
  const std::string w = nomwild != nullptr ? nomwild : "";
  const std::string n = nomfitx != nullptr ? nomfitx : "";
  auto base = [](const std::string& s) {
    const size_t p = s.find_last_of('.');
    return (p == std::string::npos || p == 0) ? s : s.substr(0, p);
  };
  auto ext = [](const std::string& s) {
    const size_t p = s.find_last_of('.');
    return p == std::string::npos ? std::string() : s.substr(p + 1);
  };
  // Base and extension are matched apart, so "*" alone fits only names without an extension, while
  // "*.*" fits names with or without one.
  if (!Verifica_Pertenencia_Windcards_2(base(w).c_str(), base(n).c_str())) return false;
  return Verifica_Pertenencia_Windcards_2(ext(w).c_str(), ext(n).c_str());
}

// ---------------------------------------------------------------- optical discs, clipboard

bool TStringNomFitx::Es_CDROM() const {
  if (!Path_Absoluto()) return false;
  const char* s = str.c_str();
  if (s[0] == '\0' || s[1] != ':') return false;
  const char letra = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (letra == 'C' || letra < 'A' || letra > 'Z') return false;
  plat::DriveEntry unidad;
  // A letter with no drive behind it is simply not an optical disc.
  if (!plat::FindDrive(letra, &unidad)) return false;
  return unidad.kind == plat::DriveKind::CdRom;
}

bool TStringNomFitx::CopyAsHDrop() const {
  if (str.is_null()) return false;
  const DUString u(str.c_str());
  std::u16string ruta;
  if (u.unic != nullptr) ruta.assign(u.unic, static_cast<size_t>(u.strlen()));
  // The text is converted before the clipboard is opened, and no return lies between opening and
  // closing, so a successful open is paired with a close.
  if (!plat::ClipboardOpen()) return false;
  plat::ClipboardSetFiles({ruta});
  plat::ClipboardClose();
  return true;
}
