/*
 * Answers what the program and its devices are called: the version in several forms, platform
 * texts, and a table that links each EProduct to a reported name and a display name. The version
 * forms derive from kVersion, mostly through Formatear_Version, which brings a number to three
 * digits. The product lookups go through TablaLlena, which fills the table on first use.
 * SetProductId stores the current product in an atomic, and the overloads without a product
 * argument read it back.
 */
#include "VersionOrvel.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "WindowsUtils.h"

namespace {

// This text feeds the three-digit number, the dotted text of GetSWVersion3, p1 of GetVersionParams
// and the user agent, so a change here moves them together.
constexpr const char* kVersion = "9.4";
constexpr const char* kBuildNumber = "202003250828";
constexpr const char* kCommitHash = "TO-DO";

// The eleven device families. Product texts name folders and are compared
// upper-cased, and the SD update folder cuts a product text at its first "Plus":
// every name is one word of letters, none holds "plus" or ends like a suffix the
// table adds ("top", digits), and none equals another row's text in any case.
constexpr const char* kModelos[11] = {"Alder",  "Birch", "Cedar", "Dunlin", "Egret",  "Fjord",
                                      "Gannet", "Heron", "Ibex",  "Jasper", "Kestrel"};

// Families count from 1, so modelo must be 1 to 11: Nombre(6) is kModelos[5], "Fjord".
std::string Nombre(int modelo) { return kModelos[modelo - 1]; }

std::string Minusculas(int modelo) {
  std::string s = Nombre(modelo);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TProductList& Tabla() {
  // Built on first use, before any reader can see it; never destroyed, so a lookup
  // from another object's destructor at exit still finds it.
  static TProductList* t = [] {
    auto* m = new TProductList();
    return m;
  }();
  return *t;
}

// The first text is the one GetProduct searches for, the second is for display. emplace keeps a
// row that is already there, so filling the table again changes nothing.
void Fila(TProductList& t, EProduct p, std::string reportado, std::string mostrado) {
  t.emplace(p, std::make_pair(std::move(reportado), std::move(mostrado)));
}

void Rellena(TProductList& t) {
  const std::string S = "Seyvan_";
  Fila(t, product_None, "None", "Device Error");
  Fila(t, product_Model1, Nombre(1), S + Nombre(1));
  Fila(t, product_Model2, Nombre(2), S + Nombre(2));
  Fila(t, product_Model2Plus, Nombre(2) + "Plus", S + Nombre(2) + "Plus");
  Fila(t, product_Model2Dos, Nombre(2) + "2", S + Nombre(2) + "2");
  Fila(t, product_Model2DosPlus, Nombre(2) + "2Plus", S + Nombre(2) + "2Plus");
  Fila(t, product_Model3, Nombre(3), S + Nombre(3));
  Fila(t, product_Model4, Nombre(4), S + Nombre(4));
  Fila(t, product_Model5, Nombre(5), S + Nombre(5));
  Fila(t, product_Model5Plus, Nombre(5) + "Plus", S + Nombre(5) + "Plus");
  Fila(t, product_Android, "Android", "Seyvan_Android");
  Fila(t, product_iPhone, "iPhone", "Seyvan_iPhone");
  Fila(t, product_iPad, "iPad", "Seyvan_iPad");
  // The casts below rely on consecutive enum values in the order of these families: Fjord, Alder,
  // Gannet, Heron. With i = 1, product_Model6_2017 + 1 gets "seyvan-alder-2017" shown as "Alder",
  // and the 2018 OS row gets "os-alder-2018" shown as "Alder2 OS". Reordering the enum or this
  // array would pair names with the wrong products.
  const int m2017[4] = {6, 1, 7, 8};
  for (int i = 0; i < 4; i++) {
    const int m = m2017[i];
    Fila(t, static_cast<EProduct>(product_Model6_2017 + i), "seyvan-" + Minusculas(m) + "-2017", Nombre(m));
    Fila(t, static_cast<EProduct>(product_Model6_2017OS + i), "os-" + Minusculas(m) + "-2017", Nombre(m) + " OS");
    Fila(t, static_cast<EProduct>(product_Model6_2018OS + i), "os-" + Minusculas(m) + "-2018", Nombre(m) + "2 OS");
  }
  Fila(t, product_Model6_2018, "seyvan-" + Minusculas(6) + "-2018", Nombre(6) + "2");
  Fila(t, product_Model1_2018, "seyvan-" + Minusculas(1) + "-2018", Nombre(1) + "2");
  Fila(t, product_Model1Plus_2018, "seyvan-" + Minusculas(1) + "plus-2018", Nombre(1) + "2+");
  Fila(t, product_Model7_2018, "seyvan-" + Minusculas(7) + "-2018", Nombre(7) + "2");
  Fila(t, product_Model8_2018, "seyvan-" + Minusculas(8) + "-2018", Nombre(8) + "2");
  Fila(t, product_Model8Plus_2018, "seyvan-" + Minusculas(8) + "plus-2018", Nombre(8) + "2+");
  Fila(t, product_Model9Top_2018, "seyvan-" + Minusculas(9) + "top-2018", Nombre(9));
  Fila(t, product_Model9Plus_2018, "seyvan-" + Minusculas(9) + "plus-2018", Nombre(9) + "+");
  Fila(t, product_Model10_2018, "seyvan-" + Minusculas(10) + "-2018", Nombre(10));
  Fila(t, product_Model11_2018, "seyvan-" + Minusculas(11) + "-2018", Nombre(11));
  Fila(t, product_Windows, "Windows", "Seyvan_Windows");
  Fila(t, product_Linux, "Linux", "Seyvan_Linux");
  Fila(t, product_Vessa_Windows, "Orvela VESSA", "Vessa Win");
  Fila(t, product_Vessa_Wx, "Orvela WX", "Vessa Mac");
  // This row shares its display name with product_iPhone, so a display name does not identify one
  // product; the reported names do differ.
  Fila(t, product_iPhone_OLD, "iOS", "Seyvan_iPhone");
  Fila(t, product_Aeva_Windows, "Orvela AEVA", "Aeva Win");
}

const TProductList& TablaLlena() {
  // The initialiser of a function static runs once, and other threads that arrive meanwhile wait
  // for it, so no caller gets a half-filled table.
  static const bool llena = [] {
    Rellena(Tabla());
    return true;
  }();
  (void)llena;
  return Tabla();
}

std::atomic<int32_t> g_producto_actual{product_None};

// The number part of a version text, as Version_Programa_100 reads it.
int VersionDeTexto(const char* texto) {
  // "9.4" loses its dot and becomes 94, which Formatear_Version pads to "940"; the result is 940.
  // Adding 0.5 before the cast rounds to the nearest integer instead of cutting down.
  DString v(texto);
  v.Elimina_Caracter_Todos('.');
  DString n;
  n.itoa(static_cast<int>(v.atof()));
  Formatear_Version(n);
  return static_cast<int>(n.atof() + 0.5);
}

}  // namespace

// This reference is set during start-up. The lookups below call TablaLlena themselves, so they
// also work from another file's static initialisers that run earlier.
const TProductList& productList = TablaLlena();

void CreateProductList() { Rellena(Tabla()); }

// ---------------------------------------------------------------- version

int Version_Programa_100() { return VersionDeTexto(kVersion); }

int Version_Programa_100_General() { return Version_Programa_100(); }

// Yields major, minor and patch as one character each: "9" becomes "900" and "94" becomes "940".
// An empty text stays empty.
void Formatear_Version(DString& _version) {
  std::string v = _version.c_str() != nullptr ? _version.c_str() : "";
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  if (v.size() == 1) v += "00";
  if (v.size() == 2) v += "0";
  // A fourth digit means the last part has outgrown its single place, so it is held at 9: "9412"
  // ends as "949". This has to come before the cut to three characters, which removes the
  // evidence.
  if (v.size() >= 4 && digito(v[3])) v[2] = '9';
  // Non-digits in the second and third places turn into '0', so "9r" is padded to "9r0" and ends
  // as "900". The first character is left as it is.
  if (v.size() >= 2 && !digito(v[1])) v[1] = '0';
  if (v.size() >= 3 && !digito(v[2])) v[2] = '0';
  if (v.size() > 3) v.resize(3);
  _version = v.c_str();
}

const char* GetPlatformName() { return "windows"; }

const char* GetPlatformType() {
  // The web service and the statistics key on these texts, whatever runs them.
  const char* nombre = GetPlatformName();
  return Dstrcmpi(nombre, "windows") == 0 ? "Win64" : nombre;
}

bool GetOSVersion(DString& strversion) {
  // Emptied first, as in the next three queries, so the caller's previous text is not mistaken for
  // an answer when the query fails.
  strversion.Vacia();
  return WindowsUtils::GetOSVersion(strversion);
}

bool GetOSType(DString& strversion) {
  strversion.Vacia();
  return WindowsUtils::GetOSType(strversion);
}

bool GetOSEdition(DString& strversion) {
  strversion.Vacia();
  return WindowsUtils::GetOSEdition(strversion);
}

bool GetOSBldVersion(DString& strversion) {
  strversion.Vacia();
  return WindowsUtils::GetOSBldVersion(strversion);
}

bool GetCarrier(DString& carrier) {
  carrier.Vacia();
  return false;
}

const char* GetBuildNumber() { return kBuildNumber; }

const char* GetCommitHash() { return kCommitHash; }

DString GetBundleName() { return DString(); }

void GetSWVersion(DString& strversion, bool remove__Version) {
  strversion = kVersion;
  // The present kVersion does not contain this marker, so both values of the flag give "9.4".
  if (remove__Version) strversion.Sustituye("_Version__", "");
}

void GetSWVersion3(DString& strversion) {
  const int v = Version_Programa_100();
  // Splits the three-digit number again: 940 gives 9, 94 % 10 = 4 and 0, hence "9.4.0".
  strversion.Dsprintf("%d.%d.%d", v / 100, (v / 10) % 10, v % 10);
}

// The upper 16 bits of p1 hold the version number and the lower 16 the suffix. For "9.4" there is
// no second '.', so p1 is 940 * 65536 = 0x03AC0000.
void GetVersionParams(unsigned int& p1, unsigned int& p2) {
  p1 = static_cast<unsigned int>(Version_Programa_100()) * 65536u;
  // A suffix after a second '.' ("9.4.rc1", "9.4.2") marks pre-releases and patches.
  const char* v = kVersion;
  const char* punto = std::strchr(v, '.');
  if (punto != nullptr) punto = std::strchr(punto + 1, '.');
  if (punto != nullptr && punto[1] != '\0') {
    const char* s = punto + 1;
    if (s[0] == 'r' && s[1] == 'c' && s[2] >= '0' && s[2] <= '9') {
      // "rc1" adds 128 + 1 = 129, while a patch number of 2 adds 2 * 256 = 512. Any other suffix
      // adds the code of its first character.
      p1 |= 128u + static_cast<unsigned int>(s[2] - '0');
    } else if (s[0] >= '0' && s[0] <= '9') {
      p1 |= static_cast<unsigned int>(DString(s).atoi()) * 256u;
    } else {
      p1 |= static_cast<unsigned char>(s[0]);
    }
  }
  // p2 is read as well as written, so the caller must set it first. Its low four bits move to the
  // top and the rest are lost: 3 becomes 0x30000000.
  p2 <<= 28;
}

bool Is_Major_Version_Changed(int _new_version, int _program_version) {
  DString nueva;
  DString programa;
  nueva.itoa(_new_version);
  programa.itoa(_program_version);
  Formatear_Version(nueva);
  Formatear_Version(programa);
  if (nueva.is_null() || programa.is_null()) return false;
  // Only a higher first digit counts: new 940 against program 830 is true, while 950 against 940
  // and any older major are false. The test above ensures that there is a first character to
  // compare.
  return programa.c_str()[0] < nueva.c_str()[0];
}

bool GetResolution(DString& resolution) {
  resolution.Vacia();
  // True comes with an empty text here, so the return value does not promise a resolution.
  return true;
}

const char* GetAppShortName() { return "Vessa"; }

DString Version_GetUserAgent() {
  DString ua(GetAppShortName());
  // With the present constants this gives "Vessa 9.4 202003250828 Win64".
  ua << " " << kVersion << " " << GetBuildNumber() << " " << GetPlatformType();
  return ua;
}

DString VersionCompilerLabel() {
  // No release of this compiler has a label of its own: its number stands.
  DString label;
#if defined(__GNUC__)
  // Major goes in the high byte and minor in the low one: 12 and 2 would print as 0x0C02. Other
  // compilers print 0x0000.
  const int release = (__GNUC__ << 8) | __GNUC_MINOR__;
#else
  const int release = 0;
#endif
  label.Dsprintf("xeVer= 0x%04X", release);
  return label;
}

// ---------------------------------------------------------------- products

EProduct GetProduct(const std::string& productName) {
  // The table is keyed by product, so a name needs a full scan. The match is exact, including
  // case, and an unknown name gives product_None.
  for (const auto& fila : TablaLlena())
    if (fila.second.first == productName) return fila.first;
  return product_None;
}

std::string GetProductName(EProduct product) {
  const TProductList& t = TablaLlena();
  const auto it = t.find(product);
  return it == t.end() ? std::string() : it->second.first;
}

std::string GetProductFriendlyName(EProduct product) {
  const TProductList& t = TablaLlena();
  const auto it = t.find(product);
  return it == t.end() ? std::string() : it->second.second;
}

// Matches whole texts only: the reported names and the short forms pass, but display names such as
// "Vessa Win" do not.
bool IsVessaAevaProduct(const DString _Product) {
  static const char* const nombres[] = {"Orvela VESSA", "Orvela AEVA", "Orvela Vessa", "Orvela Aeva",
                                        "Vessa",        "Aeva",        "Orvela WX"};
  for (const char* n : nombres)
    if (_Product == n) return true;
  return false;
}

// A range test on enum values: a product inserted between these two ends would count as an OS
// product.
bool IsOSProduct(EProduct _Product) { return _Product >= product_Model6_2017OS && _Product <= product_Model8_2018OS; }

// An unknown id replaces the current product with product_None, after which the name is "None" and
// the display name "Device Error".
void SetProductId(const std::string& productId) { g_producto_actual.store(GetProduct(productId)); }

EProduct GetProduct() { return static_cast<EProduct>(g_producto_actual.load()); }

std::string GetProductName() { return GetProductName(GetProduct()); }

std::string GetProductFriendlyName() { return GetProductFriendlyName(GetProduct()); }

std::string GetDeviceProductInAppStore() { return "Orvela"; }

void CheckOSIssues() {}

void DisableOpenGL(const DString&) {}

bool CheckOSCanOpen3DView() { return true; }

// This test and the two below answer false for every input and leave the caller's DString
// unchanged.
bool IsOSOSuperiorOSVersion(int, int, int, DString&) { return false; }

bool IsMojaveOSuperiorOSVersion(DString&) { return false; }

bool IsBigSurOSuperiorOSVersion(DString&) { return false; }
