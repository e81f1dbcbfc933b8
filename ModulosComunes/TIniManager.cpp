#include "TIniManager.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "TCriticalSectionVXR.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "VLogG.h"
#include "Warning_Orvela.h"

namespace {

std::atomic<TIniManager::TRelojIni> g_reloj{nullptr};

// The write-back window: a change within this many seconds of the last write-back waits.
constexpr double kVentanaSegundos = 10.0;

inline bool EsFinLinea(char c) { return c == '\r' || c == '\n'; }

inline const char* NoNulo(const char* s) { return s != nullptr ? s : ""; }

bool MismoNombre(const char* a, const char* b) { return std::strcmp(NoNulo(a), NoNulo(b)) == 0; }

// The whole rest of an open file as UTF-8 (the byte-order mark was consumed at open):
// the number of bytes read, 0 for an empty rest, -1 when the rest cannot be read
// (a failed read, or more than a text can hold).
int LeeRestoTexto(TFicheroVXR& fitx, DString& text) {
  const int64_t resto = fitx.FileSize64() - fitx.PosActual64();
  if (resto == 0) return 0;
  if (resto < 0 || resto > INT32_MAX - 16) return -1;
  std::vector<char> buf(static_cast<size_t>(resto) + 2, '\0');
  const int n = static_cast<int>(resto);
  if (!fitx.LeeBytes(buf.data(), n)) return -1;
  if (fitx.codepage == 65000) {
    std::vector<char16_t> units(static_cast<size_t>(n / 2) + 1, u'\0');
    std::memcpy(units.data(), buf.data(), static_cast<size_t>(n / 2) * 2);
    text.Lee_Unicode(units.data(), n / 2);
  } else {
    // The system ANSI code page is UTF-8 on this platform: the bytes stay as they are.
    text.strncpy(buf.data(), n);
  }
  return n;
}

// Why a line built from these texts would not read back as written, or null. A
// write may add no line of its own (no line end anywhere, no ']' in a section name,
// no '=' in a key), the key must make a key line (not empty, not a comment, not a
// header), and key and value must survive the blanks the reader skips: the blanks
// between a key and its '=' and those after the '='.
const char* LineaIrrecuperable(const char* sec, const char* clave, const char* valor) {
  if (std::strpbrk(valor, "\r\n") != nullptr || std::strpbrk(sec, "]\r\n") != nullptr ||
      std::strpbrk(clave, "=\r\n") != nullptr) {
    return "a line break or delimiter";
  }
  const size_t n = std::strlen(clave);
  if (n == 0) return "an empty key";
  if (clave[0] == ';') return "a key that reads as a comment";
  if (clave[0] == '[') return "a key that reads as a section header";
  if (clave[n - 1] == ' ') return "a key ending in a blank, which would read as the key without it";
  if (valor[0] == ' ') return "a value beginning with a blank, which would read without it";
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------ clock

void TIniManager::SetReloj(TRelojIni reloj) { g_reloj.store(reloj); }

double TIniManager::Ahora() {
  TRelojIni r = g_reloj.load();
  if (r != nullptr) return r();
  TTemps64_UTC t;
  t.Set_Ahora();
  return t.Segs1970();
}

// ------------------------------------------------------------------ life

TIniManager::TIniManager()
    : existe_fitx(true),
      Secciones(30, 30),
      SeccionesDefault(30, 30),
      modificat(false),
      crit(new TCriticalSectionVXR()),
      hora_modificat(Ahora()) {}

TIniManager::~TIniManager() {
  Flush();
  delete crit;
  crit = nullptr;
}

// ------------------------------------------------------------------ names

DString TIniManager::ClaveConVersion(const char* clau, int version) {
  DString k(NoNulo(clau));
  if (version > 0) k << "*" << static_cast<int32_t>(version);
  return k;
}

int TIniManager::Busca_Seccion(const VectorS<TSeccionIni>& secciones, const char* nom) {
  for (int i = 0; i < secciones.Numero(); i++) {
    if (MismoNombre(secciones[i].nom.c_str(), nom)) return i;
  }
  return -1;
}

int TIniManager::Busca_Clave(const DString& text, const TSeccionIni& seccion, const char* clave, DString* valor) {
  const char* t = text.c_str();
  const int total = text.strlen();
  const char* k = NoNulo(clave);
  const int L = static_cast<int>(std::strlen(k));
  for (int i = 0; i < seccion.items.Numero(); i++) {
    const int o = seccion.items[i];
    if (o < 0 || o + L > total) continue;
    if (std::strncmp(t + o, k, static_cast<size_t>(L)) != 0) continue;
    int p = o + L;
    while (p < total && t[p] == ' ') p++;
    if (p >= total || t[p] != '=') continue;
    p++;
    while (p < total && t[p] == ' ') p++;
    if (valor != nullptr) {
      int e = p;
      while (e < total && !EsFinLinea(t[e])) e++;
      valor->strncpy(t + p, e - p);
    }
    return i;
  }
  return -1;
}

// ------------------------------------------------------------------ reading

void TIniManager::Trata_Linea(const DString& text, int p, int n, VectorS<TSeccionIni>& secciones) {
  const char* t = text.c_str();
  if (n <= 0) return;
  if (t[p] == ';') return;
  if (t[p] == '[') {
    for (int q = p + 1; q < p + n; q++) {
      if (t[q] == ']') {
        TSeccionIni& s = secciones.Anyade(-1);
        s.nom.strncpy(t + p + 1, q - p - 1);
        s.pos = p;
        return;
      }
    }
    return;
  }
  for (int q = p + 1; q < p + n; q++) {
    if (t[q] == '=') {
      if (secciones.Numero() > 0) secciones[secciones.Numero() - 1].items.Anyade(p, -1);
      return;
    }
  }
}

bool TIniManager::Indexa_Texto(DString& text, VectorS<TSeccionIni>& secciones) {
  const int L = text.strlen();
  if (L == 0 || !EsFinLinea(text.c_str()[L - 1])) text << "\r\n";

  // At most four line-end characters in a row: longer runs keep their first four.
  const char* t = text.c_str();
  const int total = text.strlen();
  std::vector<char> salida;
  salida.reserve(static_cast<size_t>(total));
  int run = 0;
  for (int i = 0; i < total; i++) {
    const char c = t[i];
    if (EsFinLinea(c)) {
      run++;
      if (run <= 4) salida.push_back(c);
    } else {
      run = 0;
      salida.push_back(c);
    }
  }
  const bool cambio = run > 4;
  if (static_cast<int>(salida.size()) != total) {
    text.strncpy(salida.data(), static_cast<int>(salida.size()));
  }

  t = text.c_str();
  const int n = text.strlen();
  int inicio = 0;
  for (int i = 0; i < n; i++) {
    if (EsFinLinea(t[i])) {
      if (i > inicio) Trata_Linea(text, inicio, i - inicio, secciones);
      inicio = i + 1;
    }
  }
  return cambio;
}

bool TIniManager::Lee_Ini(TFicheroVXR& fitx, DString& text, VectorS<TSeccionIni>& secciones) {
  DString leido;
  if (LeeRestoTexto(fitx, leido) > 0) text = leido;
  return Indexa_Texto(text, secciones);
}

bool TIniManager::Abre(const char* _nomini, const char* _auxPath) {
  TCriticalSectionVXREntra guard(crit);
  nom_ini = NoNulo(_nomini);
  ini.Vacia();
  iniDefault.Vacia();
  Secciones.Vacia();
  SeccionesDefault.Vacia();
  modificat = false;

  const TStringNomFitx nom(nom_ini.c_str());

  // A "<name>2" file replaces the ini file, but only once the old one is really gone.
  TStringNomFitx nom2(nom_ini.c_str());
  nom2.str << "2";
  if (TFitxUtils::Verifica_Existencia_Archivo(nom2, 0)) {
    TStringErr_i err;
    if (TFitxUtils::Delete_File(nom, &err)) TFitxUtils::Rename_File(nom2, nom, &err);
  }

  TStringNomFitx nomdef(nom_ini.c_str());
  nomdef.Cambia_Ext("default");
  if (!TFitxUtils::Verifica_Existencia_Archivo(nomdef, 0)) nomdef.Set_Path_Exe();

  TFicheroVXR fitx;
  TStringErr_i err;
  existe_fitx = fitx.Abre(nom, FITX_VXR_LEER | FITX_VXR_TEXTO, &err);
  bool abierto = existe_fitx;
  solo_lectura = false;
  motivo_solo_lectura.Vacia();
  if (!abierto && err.errType != FileNotFound) {
    // The file is there but cannot be read: an empty text written back later would
    // wipe it out. The manager serves the default values and never writes it.
    solo_lectura = true;
    motivo_solo_lectura = err.c_str();
    VLogG("TIniManager::Abre", SVL_WARNING, Log_DefaultFlag, 0, NO_TAG, "%s cannot be read, it stays read-only: %s",
          nom_ini.c_str(), motivo_solo_lectura.c_str());
  }
  if (!abierto && !solo_lectura) {
    if (_auxPath != nullptr) {
      TStringErr_i err2;
      abierto = fitx.Abre(TStringNomFitx(_auxPath), FITX_VXR_LEER | FITX_VXR_TEXTO, &err2);
      if (abierto) modificat = true;
    }
    if (!abierto) {
      TStringErr_i err3;
      TFitxUtils::Crea_Carpeta(nom, true, &err3);
      TFicheroVXR nuevo;
      if (!nuevo.Abre(nom, FITX_VXR_GUARDAR | FITX_VXR_TEXTO, &err3)) return true;
      nuevo.CierraEx(true, &err3);
    }
  }

  if (abierto && existe_fitx) {
    // The same reading as Lee_Ini, but a file that opened and still cannot be read
    // whole is as unreadable as one that did not open: what the manager would
    // write back is not what the file holds.
    DString leido;
    const int n = LeeRestoTexto(fitx, leido);
    fitx.Cierra();
    if (n < 0) {
      solo_lectura = true;
      motivo_solo_lectura = "its text cannot be read whole";
      VLogG("TIniManager::Abre", SVL_WARNING, Log_DefaultFlag, 0, NO_TAG, "%s cannot be read, it stays read-only: %s",
            nom_ini.c_str(), motivo_solo_lectura.c_str());
    } else {
      if (n > 0) ini = leido;
      if (Indexa_Texto(ini, Secciones)) modificat = true;
    }
  } else if (abierto) {
    if (Lee_Ini(fitx, ini, Secciones)) modificat = true;
    fitx.Cierra();
  } else if (!solo_lectura) {
    // The file just created holds the byte-order mark only.
    if (Indexa_Texto(ini, Secciones)) modificat = true;
  }

  TFicheroVXR fdef;
  TStringErr_i errdef;
  if (fdef.Abre(nomdef, FITX_VXR_LEER | FITX_VXR_TEXTO, &errdef)) {
    Lee_Ini(fdef, iniDefault, SeccionesDefault);
    fdef.Cierra();
  }
  return true;
}

namespace {

// A read-only file past the bound is not read at all (logged).
bool DemasiadoGrande(const TStringNomFitx& nom) {
  const int64_t tam = TFitxUtils::FileSize(nom);
  if (tam <= TIniManager::kMaxSoloLectura) return false;
  VLogG("TIniManager::AbreSoloLectura", SVL_WARNING, Log_DefaultFlag, 0, NO_TAG,
        "%s is not read: %lld bytes, a settings file is never that large", nom.nom_total(),
        static_cast<long long>(tam));
  return true;
}

}  // namespace

bool TIniManager::AbreSoloLectura(const char* _nomini) {
  TCriticalSectionVXREntra guard(crit);
  nom_ini = NoNulo(_nomini);
  ini.Vacia();
  iniDefault.Vacia();
  Secciones.Vacia();
  SeccionesDefault.Vacia();
  modificat = false;
  // Writes are refused and Flush never runs: the text indexed below may differ
  // from the file (line ends compacted, a final line end added) and must not
  // reach it.
  solo_lectura = true;
  motivo_solo_lectura = "opened to be read only";

  const TStringNomFitx nom(nom_ini.c_str());
  TFicheroVXR fitx;
  TStringErr_i err;
  // The size is asked before opening too: opening a device's file brings it over whole.
  existe_fitx = !DemasiadoGrande(nom) && fitx.Abre(nom, FITX_VXR_LEER | FITX_VXR_TEXTO, &err);
  if (existe_fitx) {
    DString leido;
    const int n = fitx.FileSize64() > kMaxSoloLectura ? 0 : LeeRestoTexto(fitx, leido);
    fitx.Cierra();
    if (n > 0) ini = leido;
  }
  Indexa_Texto(ini, Secciones);

  TStringNomFitx nomdef(nom_ini.c_str());
  nomdef.Cambia_Ext("default");
  if (!TFitxUtils::Verifica_Existencia_Archivo(nomdef, 0)) nomdef.Set_Path_Exe();
  TFicheroVXR fdef;
  TStringErr_i errdef;
  if (!DemasiadoGrande(nomdef) && fdef.Abre(nomdef, FITX_VXR_LEER | FITX_VXR_TEXTO, &errdef)) {
    if (fdef.FileSize64() <= kMaxSoloLectura) Lee_Ini(fdef, iniDefault, SeccionesDefault);
    fdef.Cierra();
  }
  return true;
}

// ------------------------------------------------------------------ lookup

bool TIniManager::GetPrivateProfileString2(DString& str, const char* seccion, const char* clau, int version) {
  // The same lock as the writes: a write may move the text under a reader.
  TCriticalSectionVXREntra guard(crit);
  const int s = Busca_Seccion(Secciones, seccion);
  if (s >= 0) {
    const DString k = ClaveConVersion(clau, version);
    if (Busca_Clave(ini, Secciones[s], k.c_str(), &str) >= 0) return true;
  }
  const int sd = Busca_Seccion(SeccionesDefault, seccion);
  if (sd >= 0 && Busca_Clave(iniDefault, SeccionesDefault[sd], NoNulo(clau), &str) >= 0) return true;
  return false;
}

// ------------------------------------------------------------------ writing

void TIniManager::Desplaza_Ini(int nsec, int nitem, int delta) {
  if (delta == 0) return;
  if (nsec >= 0 && nsec < Secciones.Numero()) {
    VectorS<int>& items = Secciones[nsec].items;
    for (int i = nitem; i < items.Numero(); i++) items[i] += delta;
  }
  for (int s = nsec + 1; s < Secciones.Numero(); s++) {
    TSeccionIni& sec = Secciones[s];
    sec.pos += delta;
    for (int i = 0; i < sec.items.Numero(); i++) sec.items[i] += delta;
  }
}

void TIniManager::WritePrivateProfileString2(const char* nom_seccion, const char* clau, int version, const char* str) {
  const char* sec = NoNulo(nom_seccion);
  const char* k0 = NoNulo(clau);
  const char* v = NoNulo(str);
  const DString K = ClaveConVersion(k0, version);
  const char* motivo = LineaIrrecuperable(sec, K.c_str(), v);
  if (motivo != nullptr) {
    // The value's text is not told: it may be a password.
    VLogG("TIniManager::WritePrivateProfileString2", SVL_WARNING, Log_DefaultFlag, 0, NO_TAG,
          "refused [%s].%s of %s: %s", sec, K.c_str(), nom_ini.c_str(), motivo);
    return;
  }

  TCriticalSectionVXREntra guard(crit);
  if (solo_lectura) {
    VLogG("TIniManager::WritePrivateProfileString2", SVL_WARNING, Log_DefaultFlag, 0, NO_TAG,
          "refused [%s].%s: %s is read-only here, it could not be read (%s)", sec, K.c_str(), nom_ini.c_str(),
          motivo_solo_lectura.c_str());
    return;
  }
  DString N(K);
  N << "=" << v << "\r\n";
  const int lenN = N.strlen();

  const int s = Busca_Seccion(Secciones, sec);
  if (s < 0) {
    TSeccionIni& nueva = Secciones.Anyade(-1);
    nueva.nom = sec;
    nueva.pos = ini.strlen();
    ini << "[" << sec << "]\r\n";
    nueva.items.Anyade(ini.strlen(), -1);
    ini << N;
    TeModifique();
    return;
  }

  DString viejo;
  const int k = Busca_Clave(ini, Secciones[s], K.c_str(), &viejo);
  if (k < 0) {
    if (s + 1 < Secciones.Numero()) {
      const int donde = Secciones[s + 1].pos;
      ini.Inserta(N.c_str(), donde);
      Desplaza_Ini(s, Secciones[s].items.Numero(), lenN);
      Secciones[s].items.Anyade(donde, -1);
    } else {
      Secciones[s].items.Anyade(ini.strlen(), -1);
      ini << N;
    }
    TeModifique();
    return;
  }

  if (std::strcmp(viejo.c_str(), v) == 0) return;

  const int o = Secciones[s].items[k];
  const char* t = ini.c_str();
  const int total = ini.strlen();
  int e = o;
  while (e < total && !EsFinLinea(t[e])) e++;
  if (e < total) e += (t[e] == '\r' && e + 1 < total && t[e + 1] == '\n') ? 2 : 1;
  const int lenViejo = e - o;
  ini.Elimina(o, lenViejo);
  ini.Inserta(N.c_str(), o);
  Desplaza_Ini(s, k + 1, lenN - lenViejo);
  TeModifique();
}

void TIniManager::TeModifique() {
  modificat = true;
  if (hora_modificat.Segs1970() < Ahora() - kVentanaSegundos) Flush();
}

void TIniManager::Flush() {
  bool escrito = false;
  {
    // The flag is only read under the lock: a writer on another thread may set it.
    TCriticalSectionVXREntra guard(crit);
    if (!modificat || solo_lectura) return;
    TFicheroVXR fitx;
    TStringErr err;
    if (!fitx.Abre(TStringNomFitx(nom_ini.c_str()), FITX_VXR_GUARDAR | FITX_VXR_TEXTO | FITX_VXR_TEMPINTERMEDIO,
                   &err)) {
      // Still pending, and the window is not restarted: the next change tries again.
      Warning_Orvela(46001, err.c_str(), 2);
      err.Reported();
      return;
    }
    escrito = true;
    fitx.separador = 0;
    bool ok = true;
    if (ini.strlen() > 0) ok = fitx.GuardaBytes(ini.c_str(), ini.strlen());
    if (!ok) fitx.escritura_fallida = true;
    if (fitx.CierraEx(true, &err) && ok) {
      modificat = false;
    } else {
      // The changes stay pending; the window restarts so the next try comes with a
      // later change, an explicit Flush or the destructor, not at every change.
      if (err.is_null()) err = "Error writing ";
      Warning_Orvela(46002, err.c_str(), 2);
      err.Reported();
    }
    hora_modificat = TTemps64_UTC(Ahora());
  }
  if (escrito) TFitxUtils::Sync();
}

bool TIniManager::SetByDefault(const char* nomfitx, const char* auxPath) {
  TCriticalSectionVXREntra guard(crit);
  const TStringNomFitx nom(NoNulo(nomfitx));
  if (TFitxUtils::Verifica_Existencia_Archivo(nom, 0)) {
    TStringErr_i err;
    TFitxUtils::Delete_File(nom, &err);
  }
  return Abre(nomfitx, auxPath);
}
