#pragma once
// The one file object of the system. The path chooses a back-end that does the
// real I/O (local disk, zip member, MTP device, FTP device, stream); this object
// adds what every back-end shares: the safe write through "<name>.$$$" committed by
// one atomic rename at close, ".bak" copies, a read cache window, byte-order marks,
// progress and cancel for large transfers, and uniform error texts.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "DString.h"
#include "TStringNomFitx.h"

class TStringErr;
class TMonitorProc;
class TFuncEvent;
class TTempsUTC;
class TCriticalSectionVXR;
class TTemps;
class TDifTemps;
class DStringB;

// ---- open flags (one bit each) ----
constexpr int FITX_VXR_LEER = 1;
constexpr int FITX_VXR_GUARDAR = 2;
constexpr int FITX_VXR_APPEND = 4;
constexpr int FITX_VXR_TEXTO = 8;
constexpr int FITX_VXR_BINARIO = 16;
constexpr int FITX_VXR_CREA_BAK = 32;
constexpr int FITX_VXR_LEEVERSION = 64;
constexpr int FITX_VXR_LEERESCRIBIR = 128;
constexpr int FITX_VXR_TEMPINTERMEDIO = 256;
constexpr int FITX_VXR_CREA_EXT_BAK = 512;
constexpr int FITX_VXR_64BITS = 1024;
constexpr int FITX_VXR_MULTITHREAD = 2048;
constexpr int FITX_VXR_CACHEIT = 4096;
constexpr int FITX_VXR_LEERBOM = 8192;
constexpr int FITX_VXR_NO_BOM = 16384;
constexpr int FITX_VXR_SOLO_LOCAL = 32768;
constexpr int FITX_VXR_NO_EVENT = 65536;
constexpr int FITX_VXR_RETRY_ERRORS = 131072;
constexpr int FITX_VXR_REMOTE_NOW = 262144;
constexpr int FITX_VXR_REMOTE_VERIF = 524288;
// A save on the local disk whose file is the user's alone (0600) from its first
// byte; implies FITX_VXR_TEMPINTERMEDIO (written beside, renamed over the target).
constexpr int FITX_VXR_PRIVADO = 1048576;
// A save on the local disk that creates its file only where the name is free: a
// file, or a link of any kind (even one leading nowhere), at the name fails the
// open instead of being truncated or written through. Saves through a temporary
// file create theirs so anyway.
constexpr int FITX_VXR_NUEVO = 2097152;

// ---- the back-end interface ----
class TFicheroVXR_Base {
 public:
  virtual ~TFicheroVXR_Base() = default;
  // modo is by reference: a back-end may adjust the flags.
  virtual bool Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc* monitor) = 0;
  virtual bool Cierra(TStringErr* pstr_error) = 0;
  virtual bool Abierto() = 0;
  // True when all n bytes were read; leidos gets the count.
  virtual bool LeeBytes(void* ptr, int n, int& leidos) = 0;
  // True when all n bytes were written.
  virtual bool GuardaBytes(const void* ptr, int n) = 0;
  virtual bool Posicionate64(int64_t pos) = 0;
  virtual bool eof() = 0;
  virtual int64_t PosActual64() = 0;
  virtual int64_t FileSize64() = 0;
  virtual void Flush() {}
  virtual void* GetFilePointer() { return nullptr; }
  virtual void SetEndOfFile() {}
  // Seeks are cheap (else the cache window holds the whole file).
  virtual bool AceptasRandomPos() { return true; }
  virtual bool VaciaCache() { return false; }
  virtual void CheckRemote() {}
  // The close that follows must not keep what was written (a close without commit,
  // a write stopped or cut short above the back-end). Back-ends that hold writes
  // until the close drop them; the others have nothing to drop.
  virtual void DescartaEscrito() {}
  virtual bool Set_Fecha(const TTempsUTC& fecha);

  // Access and creation of a handle open from the flags; false for an unusable mixture.
  bool Calcula_Acces_y_Mode_win32(int modo, bool existia, uint32_t& uAccess, uint32_t& uMode, TStringErr* pstr_error);
};

// ---- where the back-ends that are not the local disk come in ----
// The file object tries these kinds in this order before the local disk. A module
// that serves a kind registers it once; until then names of that kind fall through
// to the local disk, which refuses every unit that is not a drive.
enum ETipoBackEndVXR : int32_t {
  BACKEND_VXR_ZIP = 0,      // "<archive>.zip!/<member>" (also apk, kmz), read only
  BACKEND_VXR_WPD = 1,      // "WPD:\<device>\<storage>\..."
  BACKEND_VXR_ISTREAM = 2,  // "ISTREAM:<name>": a registered stream, never an address
  BACKEND_VXR_FTP = 3,      // "FTP1:/..." while a session is registered
  BACKEND_VXR_NUM = 4,
};

// The static file operations of a kind; defined by the static file operations module.
struct TOperacionesVXR;

struct TBackEndVXR {
  // Claims a name. Without it the built-in test of the kind is used (zip: the archive
  // part ends in zip/apk/kmz; WPD: starts "WPD:\"; ISTREAM: starts "ISTREAM:"; FTP: never).
  bool (*Smell)(const TStringNomFitx& nom) = nullptr;
  // A new, closed back-end for the name; the caller owns it. Null: the kind is not served.
  TFicheroVXR_Base* (*Crea)(const TStringNomFitx& nom) = nullptr;
  // The unit path (root of the device) that holds the name; false when it has none.
  bool (*Unidad)(const TStringNomFitx& nom, DString& unidad) = nullptr;
  const TOperacionesVXR* ops = nullptr;
};

// Installs the back-end of a kind (an empty TBackEndVXR removes it); returns the one before.
TBackEndVXR RegistraBackEndVXR(ETipoBackEndVXR tipo, const TBackEndVXR& backend);
// The back-end registered for a kind (empty when none).
TBackEndVXR BackEndVXR(ETipoBackEndVXR tipo);
// Whether the name is of that kind: the registered Smell, else the built-in test.
bool Smell_BackEndVXR(ETipoBackEndVXR tipo, const TStringNomFitx& nom);
// Installs the program's own back-ends (zip members, portable devices, registered
// streams) in the kinds still empty. The first lookup of an empty kind does it once,
// so every program that links the file object also gets them.
void RegistraBackEndsEstandarVXR();

// ---- containers of several logical files ----
// A manager serves logical files out of one container file: opening such a name
// for reading opens the container and confines the object to the file's window.
// The program installs none; a module that brings such containers installs one.
class TMultipleFilesManagerVXR {
 public:
  virtual ~TMultipleFilesManagerVXR() = default;
  // Where a logical file lies: the container to open and its window in it. False
  // when the manager does not serve the name (it opens as any other file then).
  virtual bool GetMultipleFilePos(const TStringNomFitx& nom, const char* key, int lenkey, TStringNomFitx& contenedor,
                                  int64_t& offset, int64_t& size) = 0;
  // The logical files a container holds; false when it is none of this manager's.
  virtual bool GetMultipleFileList(const TStringNomFitx& contenedor, const char* key, int lenkey,
                                   std::vector<DString>& lista) = 0;
  // A logical file this manager served was closed.
  virtual void MultipleFileClosed(const TStringNomFitx& nom) { (void)nom; }
};

// Installs the process-wide manager (null removes it); returns the one before.
TMultipleFilesManagerVXR* Set_MultipleFiles_Manager(TMultipleFilesManagerVXR* manager);
// The installed manager, or null.
TMultipleFilesManagerVXR* Get_MultipleFiles_Manager();

// ---- the file object ----
class TFicheroVXR {
 public:
  char separador;
  int bytes_len_strings;
  int version;
  int modo;
  // -1 unknown, 1 no mark found, 65001 UTF-8, 65000 UTF-16 little-endian.
  int codepage;
  bool (*func_out)(void* context, const void* bytes, int count);
  void* data_func_out;
  int offset_ret_cache;
  // Fired with the path after a close that changed a file.
  static TFuncEvent OnCloseModifiedFile;
  DString separadores;
  DString strunget;
  int strunget_len;
  int nlinea;
  const char* key;
  int lenkey;
  TStringNomFitx nom_original;
  TFicheroVXR_Base* ptrFitx;
  char old_carac;
  bool usar_temp_intermedio;
  int64_t multioffset;
  int64_t multisize;
  bool isduplicated;
  unsigned char* cache;
  int64_t sizetot;
  int sizecache;
  int64_t poscache;
  int64_t poscache0;
  int64_t poscacheF;
  int64_t poscache_max;
  int error_cache;
  // A write of this open failed, or a copy into it was left unfinished: a close
  // never commits the temporary file over the target then.
  bool escritura_fallida;
  // The manager that served this open as a logical file, told at its close.
  TMultipleFilesManagerVXR* multimanager;

  TFicheroVXR();
  virtual ~TFicheroVXR();
  TFicheroVXR(const TFicheroVXR&) = delete;
  TFicheroVXR& operator=(const TFicheroVXR&) = delete;

  bool Abre(const TStringNomFitx& _nom, int _modo, TStringErr* pstr_error = nullptr, TMonitorProc* monitor = nullptr);
  // oki: commit a temporary file over the target.
  virtual bool CierraEx(bool oki, TStringErr* str_errorD);
  bool Cierra();
  virtual bool Abierto();

  virtual bool LeeTokenBin(void* valor, int sizeof_valor, TMonitorProc* monitor, int block, int* totRead);
  virtual bool PonTokenBin(const void* valor, int sizeof_valor, TMonitorProc* monitor, int block);
  bool LeeBytes(void* ptr, int n, TMonitorProc* monitor = nullptr, int block = -1) {
    return LeeTokenBin(ptr, n, monitor, block, nullptr);
  }
  bool GuardaBytes(const void* ptr, int n, TMonitorProc* monitor = nullptr, int block = -1) {
    return PonTokenBin(ptr, n, monitor, block);
  }
  // The next byte; 0 at the end of the file.
  virtual char fgetc_dir();

  virtual bool Posicionate64(int64_t pos);
  virtual bool Posicionate(int pos);
  virtual int PosActual();
  virtual int64_t PosActual64();
  virtual int FileSize();
  virtual int64_t FileSize64();
  virtual bool eof();
  virtual TCriticalSectionVXR* GetCriSection();

  void SetCache(bool activado);
  bool CopyFileData(TFicheroVXR& fitxDestination, int64_t _numBytes, TStringErr& string_error, TMonitorProc* monitor);

  void Flush();
  void SetEndOfFile();
  bool VaciaCache();
  void CheckRemote();
  bool Set_Fecha(const TTempsUTC& fecha);

  TStringNomFitx NomOriginal() const { return nom_original; }
  TFicheroVXR_Base* GetFicheroObj() { return ptrFitx; }
  bool IsFilePersistent() const { return !nom_original.str.is_null(); }
  void SetModoTexto(bool texto);

  // Byte-order mark: read (and skipped) at open, written at position 0.
  bool Lee_BOM();
  bool Guarda_BOM(int cp);

  static void ComposeStringError(TStringErr* pstr_error, bool saving, const TStringNomFitx& nom,
                                 const char* mas_str_error);
  static void GetWinErrorString(uint32_t le, DString& winErrStr);
  static void SetErrMsgs(const char* notFound, const char* writing);

  // Shares another open object's back-end under a name (this object must be closed).
  bool CreateDuplicate(TFicheroVXR& otro, const TStringNomFitx& nom);
  bool CreateDuplicateWithData(TFicheroVXR& otro, const TStringNomFitx& nom, unsigned char* buffer, int n);
  void SetOffsets(int64_t offset, int64_t size) {
    multioffset = offset;
    multisize = size;
  }
  bool PosicionateFinal() { return Posicionate64(FileSize64()); }
  // Writes v as an int of the current mode and keeps it as this file's version.
  void SetVersion(int v);
  // The key handed to the multiple-files manager with every request of this object.
  void SetKey(const char* _key, int _lenkey) {
    key = _key;
    lenkey = _lenkey;
  }
  // The logical files of the container named by this object's path; false without a manager.
  bool GetMultipleFileList(std::vector<DString>& lista);
  // Where a logical file lies in its container; false without a manager.
  bool GetMultipleFilePos(const TStringNomFitx& nom, TStringNomFitx& contenedor, int64_t& offset, int64_t& size);

  // ---- typed streams (TFicheroVXRstream.cpp) ----
  // With FITX_VXR_TEXTO in modo a value is a text token followed by separador (when
  // not 0); with FITX_VXR_BINARIO it is its little-endian bytes, a text being a
  // 16-bit length, the text and one terminating byte. Neither bit: nothing happens.
  // 64-bit integers always take 8 bytes.
  TFicheroVXR& operator<<(char v);
  TFicheroVXR& operator<<(unsigned char v);
  TFicheroVXR& operator<<(int16_t v);
  TFicheroVXR& operator<<(uint16_t v);
  TFicheroVXR& operator<<(int32_t v);
  TFicheroVXR& operator<<(uint32_t v);
  TFicheroVXR& operator<<(int64_t v);
  TFicheroVXR& operator<<(uint64_t v);
  TFicheroVXR& operator<<(long long v);
  TFicheroVXR& operator<<(unsigned long long v);
  TFicheroVXR& operator<<(float v);
  TFicheroVXR& operator<<(double v);
  TFicheroVXR& operator<<(bool v);
  TFicheroVXR& operator<<(const TTemps& v);
  TFicheroVXR& operator<<(const TDifTemps& v);
  TFicheroVXR& operator<<(const char* v);
  TFicheroVXR& operator<<(const DString& v);

  TFicheroVXR& operator>>(char& v);
  TFicheroVXR& operator>>(unsigned char& v);
  TFicheroVXR& operator>>(int16_t& v);
  TFicheroVXR& operator>>(uint16_t& v);
  TFicheroVXR& operator>>(int32_t& v);
  TFicheroVXR& operator>>(uint32_t& v);
  TFicheroVXR& operator>>(int64_t& v);
  TFicheroVXR& operator>>(uint64_t& v);
  TFicheroVXR& operator>>(long long& v);
  TFicheroVXR& operator>>(unsigned long long& v);
  TFicheroVXR& operator>>(float& v);
  TFicheroVXR& operator>>(double& v);
  TFicheroVXR& operator>>(bool& v);
  TFicheroVXR& operator>>(TTemps& v);
  TFicheroVXR& operator>>(TDifTemps& v);
  // Text mode appends the next token; binary mode replaces the text.
  TFicheroVXR& operator>>(DString& v);

  // Reads when open for reading, else writes when open for writing: one routine
  // serves loading and saving a record.
  TFicheroVXR& operator^(char& v);
  TFicheroVXR& operator^(unsigned char& v);
  TFicheroVXR& operator^(int16_t& v);
  TFicheroVXR& operator^(uint16_t& v);
  TFicheroVXR& operator^(int32_t& v);
  TFicheroVXR& operator^(uint32_t& v);
  TFicheroVXR& operator^(int64_t& v);
  TFicheroVXR& operator^(uint64_t& v);
  TFicheroVXR& operator^(long long& v);
  TFicheroVXR& operator^(float& v);
  TFicheroVXR& operator^(double& v);
  TFicheroVXR& operator^(bool& v);
  TFicheroVXR& operator^(DString& v);

  // The last pushed-back character, else the next byte; 0 at the end.
  int fgetc();
  void Unget(char c);
  void Unget(const char* text);
  void Skip(int n);
  void Skip(const char* caracs);
  // Appends the next token; throws "Error en get_dato_texto" unless open to read text.
  void get_dato_texto(DString& texto);
  bool PonTokenText(const char* text);
  // The next line that holds something (';' starts a comment, "VOID" is empty);
  // returns its number counted from 0.
  int get_linea(DString& linea, int n = 0);
  // One line up to CR or LF; false only at the end with nothing read.
  bool get_linea_CR(DString& linea);
  bool Lee_Str_Hasta(DString& texto, char fin);
  bool Lee_Str_Hasta_alguno(DString& texto, const char* _sfin, char& ultimo);
  // From the position to the end; the byte count (0 when nothing was read).
  int Lee_Todo_Str(DString& texto, bool transforma_utf = true);
  int Lee_Todo_Str(DStringB& texto);
  bool LeeBytesPos(int64_t pos, void* buffer, int n);
  void TransformStrCodepage(DString& texto);
  int fprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool MoveBytesEnd(int pos, int shift, int lencache, int size);
  static bool LeeTodoAString(const TStringNomFitx& nom, DString& texto, TStringErr* err, int flagsEx = 0);
  static bool LeeTodoAString(const TStringNomFitx& nom, DStringB& texto, TStringErr* err, int flagsEx = 0);
  static bool GuardaTodoAString(const TStringNomFitx& nom, const char* texto, TStringErr* err, int flagsEx = 0);

 protected:
  bool LoadCache(int64_t pos);
  bool PosicionateCache(int64_t pos);
  void LiberaCache();
  void Crea_Bak(const TStringNomFitx& nom, bool conservar_ext);
  bool LeeVersion();
  void DisparaOnCloseModified(const TStringNomFitx& nom);
};

// Opens a C stream on a path of our syntax (drive units mapped, others refused).
FILE* fopen_utf8(const char* path, const char* mode);
// A new, closed stdio back-end for the caller to own.
TFicheroVXR_Base* FicheroVXR_new_Stdio();
// The status text of a copy: "%d Kb " or the done and total sizes.
void SetStrMonitorState(TMonitorProc* monitor);
