// Map files that carry their version in their name, and the locked-file test.
#include <cctype>
#include <cstring>
#include <string>

#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TManagerComm.h"
#include "TTemps.h"
#include "platform/lasterror.h"
#include "platform/nocase.h"

namespace {

// Decides whether a map file's name carries a version, and splits it into version, quarter and
// root name; a separate test tells whether an existing file is locked. GetInfoUpdateableFile tries
// the naming forms in turn, each bound to an extension and a pattern in the name, and stops at the
// first that fits. The forms share the string helpers below and keep no state: results leave
// through the DString parameters, and false means the name has another form.
std::string NameOf(const TStringNomFitx& path) { return std::string(path.nom_fitx_ext()); }

// The text after the last '.' of the file name; empty without one.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A dot counts only behind the last separator, so the path v1.2/map comes back whole. One
// extension goes at a time: 2023.x.rtmap becomes 2023.x.
std::string WithoutExtension(const std::string& text) {
  const size_t slash = text.find_last_of("/\\");
  const size_t dot = text.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return text;
  return text.substr(0, dot);
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The name, without its folder, of a path text (both separators count).
std::string LastName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Assign(DString& target, const std::string& text) { target = text.c_str(); }

}  // namespace

// Spain_HD_2023.rtmap gives version "_2023.", _rootName "Spain_HD" and _rootNameLD "Spain". A
// wrong extension leaves the outputs as they were, while a refusal after they are cleared leaves
// them empty.
bool TManagerComm::GetInfoUpdateableFileDateFormat(const char* _ext, TStringNomFitx _fileName, DString& _version,
                                                   DString& _rootName, DString& _rootNameLD) {
  const std::string name = NameOf(_fileName);
  if (!plat::EqualsNoCase(ExtensionOf(name), _ext ? _ext : "")) return false;
  // A null or empty _ext matches a name without an extension, so the empty name can get this far.
  if (name.empty()) return false;
  _version.Vacia();
  _rootName.Vacia();
  _rootNameLD.Vacia();

  TTempsUTC now;
  now.Set_Ahora();
  // In 2024 the years 2004 to 2044 pass, both ends included; other four-digit endings, such as
  // 1234, are not taken as versions.
  const int lowest = now.any - 20;
  const int highest = now.any + 20;

  const size_t underscore = name.find_last_of('_');
  const std::string tail = WithoutExtension(underscore == std::string::npos ? name : name.substr(underscore + 1));
  if (tail.size() != 4) return false;
  for (char c : tail)
    if (!Digit(c)) return false;
  // The tail is four checked digits, so stoi can neither throw nor overflow.
  const int year = std::stoi(tail);
  if (year < lowest || year > highest) return false;

  const std::string version = "_" + tail + ".";
  Assign(_version, version);
  const std::string whole(_fileName.str.c_str());
  const size_t at = whole.find(version);
  if (at != std::string::npos) {
    const std::string root = LastName(whole.substr(0, at));
    std::string rootLD = root;
    // The search resumes at the erased position, so a second "_HD" that moves up into that place
    // is removed too.
    for (size_t p = rootLD.find("_HD"); p != std::string::npos; p = rootLD.find("_HD", p)) rootLD.erase(p, 3);
    Assign(_rootName, root);
    Assign(_rootNameLD, rootLD);
  }
  return true;
}

// Spain_OSM_23q4.vmap gives version "23", quarter "4" and root "Spain_OSM". The outputs are
// written only on success.
bool TManagerComm::GetInfoUpdateableFileOSM(TStringNomFitx _fileName, DString& _version, DString& _quarter,
                                            DString& _rootName) {
  const std::string whole(_fileName.str.c_str());
  const size_t at = whole.find("_OSM");
  if (at == std::string::npos || at == 0 || whole.empty()) return false;
  if (!plat::EqualsNoCase(ExtensionOf(NameOf(_fileName)), "vmap")) return false;
  const std::string stem = WithoutExtension(whole);
  // Skips the four characters of "_OSM" and one separator, whatever it is; in Spain_OSM_23q4 at is
  // 5 and the version starts at 10.
  const size_t from = at + 4 + 1;
  const std::string rest = from < stem.size() ? stem.substr(from) : std::string();
  if (rest.size() < 3 || rest[2] != 'q' || !Digit(rest[0]) || !Digit(rest[1])) return false;
  // The quarter digit may be missing ("23q" gives an empty quarter), but a fourth character must
  // be a digit. Text behind it is not looked at.
  if (rest.size() >= 4 && !Digit(rest[3])) return false;
  Assign(_version, rest.substr(0, 2));
  Assign(_quarter, rest.size() >= 4 ? rest.substr(3, 1) : std::string());
  Assign(_rootName, LastName(whole.substr(0, at + 4)));
  return true;
}

// Spain_23Q4.vmap gives "23", "4" and the root "Spain_", separator kept. The capital Q sets this
// form apart from the OSM one, which wants a small q.
bool TManagerComm::GetInfoUpdateableFileQuarter(TStringNomFitx _fileName, DString& _version, DString& _quarter,
                                                DString& _rootName) {
  const std::string name = NameOf(_fileName);
  if (name.empty() || !plat::EqualsNoCase(ExtensionOf(name), "vmap")) return false;
  const std::string stem = WithoutExtension(name);
  if (stem.size() < 4) return false;
  const std::string last = stem.substr(stem.size() - 4);
  if (!Digit(last[0]) || !Digit(last[1]) || last[2] != 'Q' || !Digit(last[3])) return false;
  Assign(_version, last.substr(0, 2));
  Assign(_quarter, last.substr(3, 1));
  Assign(_rootName, stem.substr(0, stem.size() - 4));
  return true;
}

// An output that the matching form does not fill keeps its earlier value: the date form never
// writes _quarter, and the two quarter forms never write _rootNameLD.
bool TManagerComm::GetInfoUpdateableFile(TStringNomFitx _fileName, DString& _version, DString& _quarter,
                                         DString& _rootName, DString& _rootNameLD) {
  return GetInfoUpdateableFileDateFormat("rtmap", _fileName, _version, _rootName, _rootNameLD) ||
         GetInfoUpdateableFileOSM(_fileName, _version, _quarter, _rootName) ||
         GetInfoUpdateableFileQuarter(_fileName, _version, _quarter, _rootName) ||
         GetInfoUpdateableFileDateFormat("CDEM", _fileName, _version, _rootName, _rootNameLD) ||
         GetInfoUpdateableFileDateFormat("rmap", _fileName, _version, _rootName, _rootNameLD);
}

bool TManagerComm::IsUpdateableFile(TStringNomFitx _fileName, DString& _version, DString& _quarter, DString& _rootName,
                                    DString& _rootNameLD) {
  return GetInfoUpdateableFile(_fileName, _version, _quarter, _rootName, _rootNameLD);
}

bool TManagerComm::IsFileLocked(const TStringNomFitx& _file, TStringErr& strError) {
  if (!TFitxUtils::Verifica_Existencia_Archivo(_file)) return false;
  DWORD code = 0;
  {
    TFicheroVXR f;
    // Clears a code left by earlier calls, which could otherwise pass for a lock.
    plat::SetLastError(0);
    f.Abre(_file, FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS, &strError, nullptr);
    // Read before Cierra, since closing may change the last error.
    code = plat::GetLastError();
    f.Cierra();
  }
  // On Windows, 32 is a sharing violation and 33 a lock violation. Other failures to open do not
  // count as locked.
  if (code != 32 && code != 33) return false;
  strError << " . err=" << static_cast<int>(code);
  return true;
}
