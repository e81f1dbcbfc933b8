#pragma once
// Two back-ends of the file object that read a stream of bytes, and the static
// operations on MTP device paths ("WPD:\<device>\<storage>\...", either separator).
// "ISTREAM:<name>[:<text>]" reads a stream that its owner registered under <name>:
// the name is a key in a table, never an address. An MTP file is read from a local
// temporary copy staged at the open, so no file is ever held whole in memory.
#include <cstdint>
#include <memory>

#include "DString.h"
#include "TFicheroVXR.h"
#include "TStringNomFitx.h"

class TStringErr;
class TMonitorProc;

// A source of bytes that an owner registers for "ISTREAM:" names.
class TStreamVXR {
 public:
  virtual ~TStreamVXR() = default;
  // Reads up to n bytes; leidos gets the count (0 at the end). False on an error.
  virtual bool Read(void* buf, int n, int& leidos) = 0;
  // The whole size; -1 when the stream cannot tell.
  virtual int64_t Size() = 0;
  // Moves to an absolute position; false when the stream cannot move.
  virtual bool Seek(int64_t) { return false; }
};

class TFicheroVXR_iStream : public TFicheroVXR_Base {
 public:
  std::shared_ptr<TStreamVXR> handle;
  int64_t filesize;  // -2 not asked yet, -1 could not be asked
  int64_t pos;
  bool is_eof;

  TFicheroVXR_iStream();
  ~TFicheroVXR_iStream() override;

  bool Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc* monitor) override;
  bool Cierra(TStringErr* pstr_error) override;
  bool Abierto() override;
  // True when all n bytes came; leidos gets the count, and a short read marks the end.
  bool LeeBytes(void* ptr, int n, int& leidos) override;
  bool GuardaBytes(const void* ptr, int n) override;
  bool Posicionate64(int64_t p) override;
  bool eof() override;
  int64_t PosActual64() override;
  int64_t FileSize64() override;
  bool AceptasRandomPos() override;

  // The name begins with "ISTREAM:".
  static bool Smell(const TStringNomFitx& nom);
  // Reads a stream already obtained, from position 0.
  bool AbreH(std::shared_ptr<TStreamVXR> stream);

  // The table of streams; nothing in this program registers one.
  static bool RegistraStream(const char* nombre, std::shared_ptr<TStreamVXR> stream);
  static bool EliminaStream(const char* nombre);
  // The stream an "ISTREAM:" name stands for; null when none is registered.
  static std::shared_ptr<TStreamVXR> BuscaStream(const TStringNomFitx& nom);
};

class TFicheroVXR_wpd : public TFicheroVXR_iStream {
 public:
  TFicheroVXR_wpd();
  ~TFicheroVXR_wpd() override;

  // Reading only: an open for writing fails with "Error, cannot create files with
  // TFicheroVXR in a MTP device" (files reach a device through CopyToDevice).
  bool Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc* monitor) override;
  bool Cierra(TStringErr* pstr_error) override;

  // "WPD:" followed by either separator.
  static bool Smell(const TStringNomFitx& nom);
  static bool Verifica_Existencia_Archivo(const TStringNomFitx& nom);
  // Storages are folders, and so is "WPD:\<friendly name>" of a connected device.
  static bool Verifica_Existencia_Carpeta(const TStringNomFitx& nom);
  // Through a temporary object beside the target: a failed or cancelled copy
  // leaves the old file as it was and nothing else.
  static bool CopyToDevice(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* monitor,
                           TStringErr& strErr);
  // Copies a device file to a local path through "<dest>.$$$" and a rename.
  static bool CopyFromDevice(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* monitor,
                             TStringErr& strErr);
  // No recursion: a folder that holds objects stays.
  static bool Delete_File(const TStringNomFitx& nom);
  // True when the folder exists afterwards; missing parents below the storage are made.
  static bool Crea_Carpeta(const TStringNomFitx& nom, TStringErr& strErr);
  // Bytes; 0 when the object is not found.
  static int64_t GetFileSize(const TStringNomFitx& nom);
  // Free bytes of the storage that holds the path; 0 when it is not found.
  static int64_t Obten_Espacio_Disponible(const TStringNomFitx& nom);
  // The storage that holds the path is removable memory.
  static bool IsRemovableUnit(const TStringNomFitx& nom);
  // Fills name with the device's friendly name; the result is always false.
  static bool GetDevice_FName(const TStringNomFitx& nom, DString& name);
  // The pseudo drive "WPD:\<device>\<storage>\" of the path.
  static bool GetUnitPath(const TStringNomFitx& nom, DString& unitPath);

  // Installs the "WPD:" and "ISTREAM:" back-ends in the file object (once; later calls do nothing).
  static void Registra();
};
