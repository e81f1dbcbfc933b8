/*
 * Binds typed settings to a store and keeps the value in memory in step with the stored text. A
 * setting registers itself in its store's elems when built and leaves it when destroyed, so the
 * store must outlive its settings and can find, reset or reread them by name. A first use runs
 * ReadVal down to a lookup in the profile or the store, and the text comes back through the
 * virtual SetValorStr with guardar false. A change runs the other way and ends in
 * WritePrivateProfileStringA. Opening a store marks its settings unread, so values used earlier
 * are looked up again.
 */
#include "TConfiguracion.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "DUString.h"
#include "DebugHooks.h"
#include "LogMask.h"
#include "MD5.h"
#include "TIniManager.h"
#include "TStringNomFitx.h"
#include "VLogG.h"
#include "Warning_Orvela.h"

namespace {

inline const char* NoNulo(const char* s) { return s != nullptr ? s : ""; }

// Null and empty text count as equal.
bool MismoTexto(const char* a, const char* b) { return std::strcmp(NoNulo(a), NoNulo(b)) == 0; }

// Length and a short digest, so two log lines can still be compared.
DString MascaraSecreto(const char* valor) {
  char digest[17] = {0};
  const int len = static_cast<int>(std::strlen(NoNulo(valor)));
  MD5_String(NoNulo(valor), len, digest);
  char hex[9];
  // Four digest bytes make eight hex digits plus the terminator, which fills hex exactly. Without
  // the casts a negative char such as 0x9C would be sign-extended and print as FFFFFF9C.
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", static_cast<unsigned char>(digest[0]),
                static_cast<unsigned char>(digest[1]), static_cast<unsigned char>(digest[2]),
                static_cast<unsigned char>(digest[3]));
  DString m("<hidden ");
  m << static_cast<int32_t>(len) << " bytes md5:" << hex << ">";
  return m;
}

}  // namespace

// ====================================================================== store

TConfiguracion::TConfiguracion(const char* nom_ini, int _mode)
    : mode(_mode),
      fitx_ini(nom_ini),
      IniManager(nullptr),
      profile(nullptr),
      logChanges(true),
      elems(100, 100, false),
      init_ok(false),
      elemsD(1, 100, true) {}

TConfiguracion::~TConfiguracion() {
  delete profile;
  profile = nullptr;
  delete IniManager;
  IniManager = nullptr;
  // Each on-demand setting leaves elems in its destructor.
  while (elemsD.Numero() > 0) {
    TstringConfigD* d = &elemsD[elemsD.Numero() - 1];
    // Taken out of the list before the delete, so elemsD no longer refers to the object while it
    // is destroyed.
    elemsD.Elimina_sinDelete(elemsD.Numero() - 1);
    delete d;
  }
}

void TConfiguracion::Init() { Abre(false); }

void TConfiguracion::InitSoloLectura() { Abre(true); }

// Can run again on an open store: the settings become unread and, in ini mode, a new manager
// replaces the old one.
void TConfiguracion::Abre(bool solo_lectura) {
  for (int i = 0; i < elems.Numero(); i++)
    if (elems.Existe(i)) elems[i].readed = false;
  if (mode == 0) {
    TStringNomFitx path(fitx_ini.c_str());
    // A name without an absolute path keeps just its file name and extension and moves to the
    // application data folder. If that folder cannot be set, the name stays as given.
    if (!path.Path_Absoluto()) {
      TStringNomFitx solo;
      solo.str = path.nom_fitx_ext();
      if (solo.Set_Path_AppData()) {
        path = solo;
      } else {
        DebugBreak_Adv(0);
      }
    }
    // Stored back, so a later call finds the resolved path and the log and SetByDefault use the
    // same file.
    fitx_ini = path.str;
    delete IniManager;
    // Cleared before the new manager is built, so an exception there leaves no dangling pointer
    // for the destructor to delete again.
    IniManager = nullptr;
    IniManager = new TIniManager();
    if (solo_lectura) {
      IniManager->AbreSoloLectura(fitx_ini.c_str());
    } else {
      IniManager->Abre(fitx_ini.c_str(), nullptr);
    }
  }
  // Set in every mode, and without looking at the outcome of the open.
  init_ok = true;
}

void TConfiguracion::Flush() {
  if (IniManager != nullptr) IniManager->Flush();
  if (profile != nullptr) profile->Flush();
}

// ReInit as defined in the base just clears readed, so the new lookup waits until the setting is
// next used.
void TConfiguracion::ReInitElems(bool only_profilables) {
  for (int i = 0; i < elems.Numero(); i++) {
    if (!elems.Existe(i)) continue;
    TvarConfig& e = elems[i];
    if (!only_profilables || e.isProfilable) e.ReInit();
  }
}

// Takes ownership of newProfile, which is deleted at the next change or with the store. It must
// not be the profile already in use, because that one is deleted first. Null goes back to the
// store's own values.
void TConfiguracion::ChangeCurrentProfile(TConfiguracion* newProfile) {
  if (profile != nullptr) {
    profile->Flush();
    delete profile;
    profile = nullptr;
  }
  if (newProfile != nullptr) {
    profile = newProfile;
    profile->Init();
  }
  // Other settings do not look at the profile, so their values stay as they are.
  ReInitElems(true);
}

// The names must match exactly, including case. If two settings share a section and key, the one
// earlier in elems is returned.
TvarConfig* TConfiguracion::BuscaElem(const char* seccion, const char* clau) {
  for (int i = 0; i < elems.Numero(); i++) {
    if (!elems.Existe(i)) continue;
    TvarConfig& e = elems[i];
    if (MismoTexto(e.seccion, seccion) && MismoTexto(e.clau, clau)) return &e;
  }
  return nullptr;
}

// Works through the registered setting so that its value in memory changes too. With no such
// setting it returns false and writes nothing.
bool TConfiguracion::SetValorStr(const char* seccion, const char* clau, const char* str, bool guardar) {
  TvarConfig* e = BuscaElem(seccion, clau);
  if (e == nullptr) return false;
  e->SetValorStr(str, guardar);
  return true;
}

bool TConfiguracion::SetValorDefault(const char* seccion, const char* clau) {
  TvarConfig* e = BuscaElem(seccion, clau);
  if (e == nullptr) return false;
  e->ResetValor();
  return true;
}

// A name with no setting gets one on demand when a default is given. The store owns it, and since
// it registers in elems, the next call for that name finds it and ignores the default passed then.
// Without a default, str stays untouched and the result is false.
bool TConfiguracion::GetValorStr(const char* seccion, const char* clau, DString& str, const char* defaultVal) {
  TvarConfig* e = BuscaElem(seccion, clau);
  if (e != nullptr) {
    e->GetValorStr(str);
    return true;
  }
  if (defaultVal == nullptr) return false;
  TstringConfigD* d = new TstringConfigD(*this, seccion, clau, defaultVal);
  elemsD.Anyade(*d, -1);
  str = d->c_str();
  return true;
}

void TConfiguracion::SetByDefault(DString& auxPath) {
  for (int i = 0; i < elems.Numero(); i++) {
    if (!elems.Existe(i)) continue;
    elems[i].ResetValor();
    // ResetValor can leave readed set, so it is cleared here to make the next use look at the new
    // manager.
    elems[i].readed = false;
  }
  delete IniManager;
  IniManager = nullptr;
  IniManager = new TIniManager();
  // A store that never resolved its name (not in ini mode) still keeps its file out
  // of the working folder.
  TStringNomFitx path(fitx_ini.c_str());
  if (!path.Path_Absoluto()) {
    TStringNomFitx solo;
    solo.str = path.nom_fitx_ext();
    if (solo.Set_Path_AppData()) path = solo;
  }
  IniManager->SetByDefault(path.nom_total(), auxPath.is_null() ? nullptr : auxPath.c_str());
  if (profile != nullptr) {
    DString vacio;
    profile->SetByDefault(vacio);
  }
}

// ====================================================================== settings

TvarConfig::TvarConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, bool _isProfilable,
                       int _version)
    : seccion(actv ? _seccion : nullptr),
      clau(actv ? _clau : nullptr),
      readed(false),
      isProfilable(_isProfilable),
      logChanges(true),
      version(_version),
      fitx(actv ? &_fitx : nullptr),
      isDefault_(true) {
  // An inactive setting has a null store: it is not listed, its lookups fail and its writes do
  // nothing, so it lives in memory alone.
  if (fitx != nullptr) fitx->elems.Anyade(*this, -1);
}

TvarConfig::TvarConfig()
    : seccion(nullptr),
      clau(nullptr),
      readed(false),
      isProfilable(false),
      logChanges(true),
      version(0),
      fitx(nullptr),
      isDefault_(true) {}

TvarConfig::~TvarConfig() {
  // Removed without deleting, since this object is already being destroyed.
  if (fitx != nullptr) fitx->elems.EliminaP_sinDelete(this);
}

// With a profile in place a profilable setting looks there alone. A key missing from the profile
// does not fall back to the store.
bool TvarConfig::GetPrivateProfileStringA(DString& str) {
  if (fitx == nullptr) return false;
  TConfiguracion* origen = (isProfilable && fitx->profile != nullptr) ? fitx->profile : fitx;
  return origen->GetPrivateProfileString2(str, seccion, clau, version);
}

void TvarConfig::ReadVal() const {
  if (readed) return;
  ReadVal2();
}

void TvarConfig::ReadVal2() const {
  // Set first: a lookup that fails is not repeated.
  readed = true;
  // The setters called from here call ReadVal again. With readed already set they return at once
  // instead of recursing.
  ReadVal3();
}

void TvarConfig::ReadVal3() const {
  // Loading happens inside const getters, yet it has to go through the non-const virtual setters.
  TvarConfig* self = const_cast<TvarConfig*>(this);
  DString text;
  if (self->GetPrivateProfileStringA(text)) {
    isDefault_ = false;
    // The text has just come from the store, so it is not written back.
    self->SetValorStr(text.c_str(), false);
  } else if (isProfilable) {
    // The value in memory may belong to the previous profile. With 5 in memory, an initial value
    // of 3 and no key in the new profile, the setting becomes 3 and "3" is written to that
    // profile.
    self->ResetValor();
  }
}

void TvarConfig::WritePrivateProfileStringA(const char* str) {
  if (fitx == nullptr) return;
  // The same choice as in the lookup, so a value is written where it will be read.
  TConfiguracion* destino = (isProfilable && fitx->profile != nullptr) ? fitx->profile : fitx;
  destino->WritePrivateProfileString2(seccion, clau, version, str);
  isDefault_ = false;
  // Either flag, the setting's or that of the store written to, silences the log line.
  if (logChanges && destino->logChanges) {
    TStringNomFitx nom(destino->fitx_ini.c_str());
    DString linea("iniChanges: ");
    linea << nom.nom_fitx_ext() << " [" << NoNulo(seccion) << "]." << NoNulo(clau) << " = ";
    // For a key that NameHoldsSecret picks out, the log gets the length and short digest instead
    // of the value.
    if (NameHoldsSecret(clau)) {
      linea << MascaraSecreto(str);
    } else {
      linea << NoNulo(str);
    }
    VLogG("TvarConfig::WritePrivateProfileStringA", SVL_INFO, Log_DefaultFlag, 0, NO_TAG, "%s", linea.c_str());
  }
}

// ---------------------------------------------------------------------- int

TintConfig::TintConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, int _val_inicial,
                       bool _isProfilable, int _version)
    : TvarConfig(actv, _seccion, _clau, _fitx, _isProfilable, _version),
      valor(_val_inicial),
      val_inicial(_val_inicial) {}

TintConfig& TintConfig::operator=(int _valor) {
  // The comparison needs the stored value. With an initial 3 and a stored 5, assigning 3 before
  // any read would look like no change and leave 5 in the store.
  ReadVal();
  if (valor == _valor) return *this;
  valor = _valor;
  DString t;
  t << static_cast<int32_t>(valor);
  WritePrivateProfileStringA(t.c_str());
  return *this;
}

// With guardar the assignment operator compares and writes. Without it just the value in memory
// changes, as when loading.
void TintConfig::SetValorStr(const char* _valor, bool guardar) {
  const int v = CDString(NoNulo(_valor)).atoi();
  if (guardar) {
    operator=(v);
  } else {
    valor = v;
  }
}

void TintConfig::GetValorStr(DString& str) {
  ReadVal();
  // Emptied first because << appends.
  str.Vacia();
  str << static_cast<int32_t>(valor);
}

void TintConfig::GetValorDefault(DString& str) {
  str.Vacia();
  str << static_cast<int32_t>(val_inicial);
}

// Goes through the saving setter, so the initial value is written to the store if the current one
// differs.
void TintConfig::ResetValor() {
  DString t;
  t << static_cast<int32_t>(val_inicial);
  SetValorStr(t.c_str(), true);
}

// Returns the new value, which has already been written through.
int TintConfig::operator++() {
  ReadVal();
  operator=(valor + 1);
  return valor;
}

int TintConfig::operator--() {
  ReadVal();
  operator=(valor - 1);
  return valor;
}

DString TintConfig::Str_Inf() const {
  ReadVal();
  DString s(NoNulo(clau));
  s << " = " << static_cast<int32_t>(valor);
  return s;
}

// ---------------------------------------------------------------------- bool

TboolConfig::TboolConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, bool _val_inicial,
                         bool _isProfilable, int _version)
    : TvarConfig(actv, _seccion, _clau, _fitx, _isProfilable, _version),
      valor(_val_inicial),
      val_inicial(_val_inicial) {}

TboolConfig& TboolConfig::operator=(bool _valor) {
  // Read first for the same reason as in TintConfig: an unread initial value could hide a real
  // change.
  ReadVal();
  if (valor == _valor) return *this;
  valor = _valor;
  WritePrivateProfileStringA(valor ? "1" : "0");
  return *this;
}

void TboolConfig::SetValorStr(const char* str, bool guardar) {
  // The text is taken as a number: "2" is true, while "true" has no leading digits, gives 0 and is
  // false.
  const bool b = std::atoi(NoNulo(str)) != 0;
  if (guardar) {
    operator=(b);
  } else {
    valor = b;
  }
}

void TboolConfig::GetValorStr(DString& str) {
  ReadVal();
  str = valor ? "1" : "0";
}

void TboolConfig::GetValorDefault(DString& str) { str = val_inicial ? "1" : "0"; }

void TboolConfig::ResetValor() { SetValorStr(val_inicial ? "1" : "0", true); }

// ---------------------------------------------------------------------- string

TstringConfig::TstringConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx,
                             const char* val_inicial, bool _isProfilable, int _version)
    : TvarConfig(actv, _seccion, _clau, _fitx, _isProfilable, _version), valorC(val_inicial), valorC0(val_inicial) {}

// A setting with no store. It keeps the pointer rather than a copy, so the text must outlive it or
// its first change. With no initial text, ResetValor leaves it empty.
TstringConfig::TstringConfig(const char* _valor) : TvarConfig(), valorC(_valor), valorC0(nullptr) {}

const char* TstringConfig::cc_str() const {
  ReadVal();
  // A non-null valorC means the borrowed initial text is still current. After the first real
  // change it is null and valorS holds the value.
  return valorC != nullptr ? valorC : valorS.c_str();
}

void TstringConfig::GetValorStr(DString& str) {
  ReadVal();
  str = d_str();
}

void TstringConfig::GetValorDefault(DString& str) { str = valorC0; }

bool TstringConfig::operator==(const char* _valor) const { return MismoTexto(cc_str(), _valor); }

void TstringConfig::SetValorStr(const char* _valor, bool guardar) {
  ReadVal();
  // Equal text returns early, so nothing is written and valorC may go on pointing at the initial
  // text.
  if (MismoTexto(cc_str(), _valor)) return;
  valorS = NoNulo(_valor);
  // From here on cc_str returns valorS. Left set, the old initial text would still hide the new
  // value.
  valorC = nullptr;
  if (guardar) Grava();
}

// Decodes before ReadVal3 hands the text to SetValorStr, so the value in memory has real line
// breaks.
bool TstringConfig::GetPrivateProfileStringA(DString& str) {
  if (!TvarConfig::GetPrivateProfileStringA(str)) return false;
  str.Sustituye(static_cast<char>(0xFE), '\r', 0);
  str.Sustituye(static_cast<char>(0xFF), '\n', 0);
  return true;
}

// For example a, CR, LF, b is stored as the bytes 61 FE FF 62.
DString TstringConfig::CodificaReturns(const char* text) {
  DString t(NoNulo(text));
  t.Sustituye('\r', static_cast<char>(0xFE), 0);
  t.Sustituye('\n', static_cast<char>(0xFF), 0);
  return t;
}

void TstringConfig::Grava() {
  // Without a store or a section name the change stays in memory.
  if (fitx == nullptr || seccion == nullptr || *seccion == '\0') return;
  const DString t = CodificaReturns(valorS.c_str());
  WritePrivateProfileStringA(t.c_str());
}

void TstringConfig::ResetValor() { SetValorStr(valorC0, true); }

// Written back only if trimming changed the text.
void TstringConfig::Trim() {
  DString t = operator DString();
  t.Trim();
  SetValorStr(t.c_str(), true);
}

TstringConfig& TstringConfig::operator=(const char* text) {
  SetValorStr(text, true);
  return *this;
}

TstringConfig& TstringConfig::operator=(const DString& text) {
  SetValorStr(text.c_str(), true);
  return *this;
}

// Takes over the text alone, reading the other setting first if needed. The section, key and store
// of this one stay.
TstringConfig& TstringConfig::operator=(const TstringConfig& other) {
  if (this != &other) {
    const DString copia(other.c_str());
    SetValorStr(copia.c_str(), true);
  }
  return *this;
}

TstringConfig& TstringConfig::operator=(const std::string& text) {
  SetValorStr(text.c_str(), true);
  return *this;
}

TstringConfig& TstringConfig::operator=(const UnicodeString& text) {
  DString t;
  t.Lee_vclUnicodeString(text);
  SetValorStr(t.c_str(), true);
  return *this;
}

TstringConfig& TstringConfig::operator=(const DUString& text) {
  DString t;
  t.Lee_Unicode(static_cast<char16_t*>(text), -1);
  SetValorStr(t.c_str(), true);
  return *this;
}

bool DString::operator==(const TstringConfig& setting) const { return MismoTexto(c_str(), setting.c_str()); }

DString& DString::operator=(const TstringConfig& setting) { return operator=(setting.c_str()); }

// ---------------------------------------------------------------------- by name

TConfiguracion::TstringConfigD::TstringConfigD(TConfiguracion& store, const char* _seccion, const char* _clau,
                                               const char* _defValue)
    : TstringConfig(true, _seccion, _clau, store, _defValue, false, 0),
      defValue(NoNulo(_defValue)),
      seccionD(NoNulo(_seccion)),
      clauD(NoNulo(_clau)) {
  // The caller's texts may not outlive this call: point at our own copies.
  seccion = seccionD.c_str();
  clau = clauD.c_str();
  // The base constructor registers the setting but looks nothing up, so both pointers can still
  // move to the copy of the default before the first read.
  valorC = valorC0 = defValue.c_str();
}

TConfiguracion::TstringConfigD::~TstringConfigD() {}

// ====================================================================== warning channel

namespace {

// The warning channel keeps its breakpoint list in a store of its own that nobody
// initialises: it reads nothing from it, and a save goes where an uninitialised
// store writes (the private-profile file of that name).
std::mutex& CanalLock() {
  // Allocated and not deleted, so the lock still exists if a warning arrives while static objects
  // are being destroyed at exit.
  static std::mutex* m = new std::mutex();
  return *m;
}

TConfiguracion& CanalStore(const char* fichero) {
  // The file name counts on the first call. Later calls get the same store whatever name they
  // pass.
  static TConfiguracion* store = new TConfiguracion(NoNulo(fichero), 0);
  return *store;
}

// Returns false and leaves valor untouched while the store is not initialised.
bool CanalLee(const char* fichero, const char* seccion, const char* clave, DString& valor) {
  std::lock_guard<std::mutex> g(CanalLock());
  TConfiguracion& store = CanalStore(fichero);
  if (!store.IsInitOk()) return false;
  // This short-lived setting enters the store's elems and leaves it on return, which is why the
  // lock is held for the whole call.
  TstringConfig s(true, seccion, clave, store, "");
  valor = s.c_str();
  return true;
}

void CanalGuarda(const char* fichero, const char* seccion, const char* clave, const char* valor) {
  std::lock_guard<std::mutex> g(CanalLock());
  TConfiguracion& store = CanalStore(fichero);
  TstringConfig s(true, seccion, clave, store, "");
  // The assignment reads the stored text first and writes only if the new one differs.
  s = valor;
}

struct InstalaHooksCanal {
  InstalaHooksCanal() {
    TCallbackWarningsOrvela::TConfigHooks h;
    h.Lee = CanalLee;
    h.Guarda = CanalGuarda;
    TCallbackWarningsOrvela::SetConfigHooks(h);
  }
};
// Its constructor installs both hooks during static initialisation, so no explicit call is needed.
const InstalaHooksCanal g_instala_hooks_canal;

}  // namespace
