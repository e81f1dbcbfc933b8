#pragma once
// The configuration store and its typed settings. A store stands for one settings
// file (or the registry); a setting binds a value of its type to a store, section,
// key and key version. Settings look their value up once, on first use, and write
// every real change through at once; the ini manager batches the file writes.
#include <cstdint>
#include <string>

#include "DString.h"
#include "UnicodeString.h"
#include "Vectores.h"

class TIniManager;
class TvarConfig;
class DUString;

class TConfiguracion {
 public:
  class TstringConfigD;

  int32_t mode;  // 0 ini file, 1 registry, any other value the private-profile files
  DString fitx_ini;
  TIniManager* IniManager;
  TConfiguracion* profile;
  bool logChanges;
  VectorP<TvarConfig> elems;
  bool init_ok;
  VectorP<TstringConfigD> elemsD;

  TConfiguracion(const char* nom_ini, int _mode);
  virtual ~TConfiguracion();
  TConfiguracion(const TConfiguracion&) = delete;
  TConfiguracion& operator=(const TConfiguracion&) = delete;

  virtual void Init();
  // Init for a file that is only looked at (a device's folder file): in ini mode
  // the file is opened read-only, never created or written (TIniManager::AbreSoloLectura).
  void InitSoloLectura();
  bool IsInitOk() const { return init_ok; }

  // Raw text of a key from the back end; str untouched when not found.
  bool GetPrivateProfileString2(DString& str, const char* seccion, const char* clau, int version);
  void WritePrivateProfileString2(const char* seccion, const char* clau, int version, const char* str);

  void Flush();
  void ChangeCurrentProfile(TConfiguracion* newProfile);
  TvarConfig* BuscaElem(const char* seccion, const char* clau);
  bool SetValorStr(const char* seccion, const char* clau, const char* str, bool guardar);
  bool SetValorDefault(const char* seccion, const char* clau);
  bool GetValorStr(const char* seccion, const char* clau, DString& str, const char* defaultVal);
  void SetByDefault(DString& auxPath);

 protected:
  void ReInitElems(bool only_profilables);

 private:
  void Abre(bool solo_lectura);
};

// The base of every typed setting.
class TvarConfig {
 public:
  const char* seccion;
  const char* clau;
  mutable bool readed;
  bool isProfilable;
  bool logChanges;
  int32_t version;
  TConfiguracion* fitx;
  mutable bool isDefault_;

  TvarConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, bool _isProfilable,
             int _version);
  TvarConfig();
  virtual ~TvarConfig();
  TvarConfig(const TvarConfig&) = delete;
  TvarConfig& operator=(const TvarConfig&) = delete;

  virtual void SetValorStr(const char* /*str*/, bool /*guardar*/) {}
  virtual void GetValorStr(DString& /*str*/) {}
  virtual void GetValorDefault(DString& str) = 0;
  virtual void ResetValor() = 0;
  virtual void ReInit() { readed = false; }
  virtual bool GetPrivateProfileStringA(DString& str);

  void ReadVal() const;
  void ReadVal2() const;
  void ReadVal3() const;
  void WritePrivateProfileStringA(const char* str);

  const char* GetSeccion() const { return seccion; }
  const char* GetClau() const { return clau; }
  bool isDefault() const { return isDefault_; }
};

class TintConfig : public TvarConfig {
 public:
  int32_t valor;
  int32_t val_inicial;

  TintConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, int _val_inicial,
             bool _isProfilable = false, int _version = 0);

  virtual TintConfig& operator=(int _valor);
  operator int() const {
    ReadVal();
    return valor;
  }
  int GetValor() const { return static_cast<int>(*this); }

  void SetValorStr(const char* _valor, bool guardar) override;
  void GetValorStr(DString& str) override;
  void GetValorDefault(DString& str) override;
  void ResetValor() override;

  int operator++();
  int operator--();
  DString Str_Inf() const;
};

class TboolConfig : public TvarConfig {
 public:
  bool valor;
  bool val_inicial;

  TboolConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, bool _val_inicial,
              bool _isProfilable = false, int _version = 0);

  operator bool() const {
    ReadVal();
    return valor;
  }
  TboolConfig& operator=(bool _valor);

  void SetValorStr(const char* str, bool guardar) override;
  void GetValorStr(DString& str) override;
  void GetValorDefault(DString& str) override;
  void ResetValor() override;
};

class TstringConfig : public TvarConfig {
 public:
  DString valorS;
  const char* valorC;
  const char* valorC0;

  TstringConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, const char* val_inicial,
                bool _isProfilable = false, int _version = 0);
  explicit TstringConfig(const char* _valor);

  virtual operator const char*() const { return cc_str(); }
  virtual operator DString() const { return DString(cc_str()); }
  virtual const char* cc_str() const;
  virtual const char* c_str() const { return cc_str(); }
  virtual const char* d_str() const { return cc_str(); }

  void GetValorStr(DString& str) override;
  void GetValorDefault(DString& str) override;
  void SetValorStr(const char* _valor, bool guardar) override;
  void ResetValor() override;
  // The stored text comes back with its line breaks: the bytes 0xFE and 0xFF that
  // stand for CR and LF in the file cannot occur in UTF-8 text.
  bool GetPrivateProfileStringA(DString& str) override;

  bool operator==(const char* _valor) const;
  bool operator!=(const char* _valor) const { return !(*this == _valor); }

  void Grava();
  void Trim();
  bool Readed() const { return readed; }

  TstringConfig& operator=(const char* text);
  TstringConfig& operator=(const DString& text);
  TstringConfig& operator=(const TstringConfig& other);
  TstringConfig& operator=(const std::string& text);
  TstringConfig& operator=(const UnicodeString& text);
  TstringConfig& operator=(const DUString& text);

 protected:
  // Copies the string for writing: CR becomes 0xFE and LF 0xFF, so the value stays on one line.
  static DString CodificaReturns(const char* text);
};

// A string setting made on demand by name; keeps its own copies of the names.
class TConfiguracion::TstringConfigD : public TstringConfig {
 public:
  DString defValue;
  DString seccionD;
  DString clauD;

  TstringConfigD(TConfiguracion& store, const char* _seccion, const char* _clau, const char* _defValue);
  ~TstringConfigD() override;
};

// ---------------------------------------------------------------- lists

// A string setting that also offers its comma-separated value as a list.
class TVecStringConfig : public TstringConfig {
 public:
  mutable VectorS<DString> vec;

  TVecStringConfig(bool actv, const char* seccion, const char* clau, TConfiguracion& _fitx, int max, const char* valor);

  virtual void Guarda_Vec();
  virtual void ReadValV() const;
  void ActuVect() const;
  const char* operator[](int n) const;
  void Set(int i, const char* val);
  int Busca_Numero(const DString& str);
};

template <class T>
class TVecConfig;

// A fixed-length list of texts in one key, read and written straight through the store.
template <>
class TVecConfig<DString> {
 public:
  mutable bool readed;
  mutable DString* vecT;
  DString valor_def;
  int32_t max;
  const char* seccion;
  const char* clau;
  int32_t version;
  TConfiguracion* fitx;

  TVecConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, int _max, DString valor);
  virtual ~TVecConfig();
  TVecConfig(const TVecConfig&) = delete;
  TVecConfig& operator=(const TVecConfig&) = delete;

  void ReadVal() const;
  void ReadVal3() const;
  DString operator[](int n) const;
  void Set(int n, const DString& t, bool guarda);
  int Numero() const;
  void Guarda_Vec();
};

// The most recently used files: ten names in section "Files", most recent first.
class TConfigRecent {
 public:
  using TOnMenuChanged = void (*)(void* data, TConfigRecent* list, int zero);

  TOnMenuChanged onMenuChanged;
  void* onMenuChangedData;
  mutable VectorS<DString> items;
  int32_t pos_menu1;
  TVecConfig<DString> Recent_Files;
  int32_t pos_menu2;
  int32_t ncommand0;
  char letra;

  TConfigRecent(bool actv, const char* nom, TConfiguracion& gpsini, const char* defvalue, char _letra);
  ~TConfigRecent();
  TConfigRecent(const TConfigRecent&) = delete;
  TConfigRecent& operator=(const TConfigRecent&) = delete;

  void ReadRecents() const;
  void ReadRecents2() const;
  bool ItemVisible(int n) const;
  int NumeroR() const;
  void Actu_Menu();
  void Nuevo_Archivo(const DString& str, bool primer);
  void Pon_Delante(int n);
  void Saca_Archivo(const DString& str);
  void Move(int from, int to);
  void Guarda_Lista();
  void Clear();
  char GetLetra() const { return letra; }
};
