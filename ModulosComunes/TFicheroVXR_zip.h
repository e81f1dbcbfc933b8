#pragma once
// Members of zip archives ('<archive>.zip!/<member>', also apk and kmz) read as
// files, and the process-wide cache of the sorted directories of the last three
// archives used, so that a member is found by a binary search and reached by a
// jump to its remembered central-directory position instead of a scan.
#include <cstdint>
#include <cstdio>

#include <unzip.h>
#include <zip.h>

#include "DString.h"
#include "TCriticalSectionVXR.h"
#include "TFicheroVXR.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

// ---- opening archives through the program's UTF-8 paths ("C:/x.zip", "E:\\y.kmz") ----
// minizip's own fopen would take the text as a native path; these open through
// fopen_utf8, so drive units and the share table hold for archives too.
unzFile unzOpenVXR(const char* path);
// append: APPEND_STATUS_CREATE (replace), APPEND_STATUS_ADDINZIP...
zipFile zipOpenVXR(const char* path, int append);

// ---- what the reader's public interface lacks ----
// The archive-file position of the open member's data as the reader stands now;
// -102 without handle or open member.
int64_t unzVXRFileStartPos(unzFile uf);
// The C stream of an archive opened by unzOpenVXR; null otherwise.
FILE* unzVXRFilePointer(unzFile uf);
// The central-directory position of the current member; -102 without handle.
int64_t unzVXRFileGetPCent(unzFile uf);
// Makes the member at that central-directory position current without a scan;
// the reader's result code (UNZ_OK on success). The member index is not kept
// by the reader after a jump: a walk with unzGoToNextFile starts afresh.
int unzVXRGoToFile(unzFile uf, int num_file, int64_t pos_central);

// ---- one archive's directory ----
class TListaFileInZip3 {
 public:
  class TFileInZip3 {
   public:
    DString name;    // as stored, without a leading '/'
    DString nameM;   // name upper-cased per code point: the sort and search key
    int p1 = 0;      // index in the archive's order
    int64_t p2 = 0;  // central-directory position

    bool operator<(const TFileInZip3& o) const { return nameM < o.nameM; }
    bool operator>(const TFileInZip3& o) const { return nameM > o.nameM; }
    bool operator==(const TFileInZip3& o) const { return nameM == o.nameM; }
  };

  TStringNomFitx nomzip;
  VectorPO<TFileInZip3> files3;
  VectorP<DString> dirs;

  TListaFileInZip3();
  TListaFileInZip3(const TListaFileInZip3&) = delete;
  TListaFileInZip3& operator=(const TListaFileInZip3&) = delete;

  bool CreaListaZipAdv(unzFile uf, const TStringNomFitx& _nomzip);
  // With a handle the member is also made current, and the jump is checked to
  // have landed on that very member.
  bool LocateFileFast(unzFile uf, const char* nom);
  bool Siguiente4(int& num_fitx, DString& nom, bool& es_dir);
};

// ---- the cache ----
class TListaZips3 {
 public:
  TCriticalSectionVXR crit;
  VectorP<TListaFileInZip3> Files;

  TListaZips3();
  TListaZips3(const TListaZips3&) = delete;
  TListaZips3& operator=(const TListaZips3&) = delete;

  // The caller holds crit for as long as it uses the result.
  TListaFileInZip3* GetListaZips(unzFile uf, const TStringNomFitx& nomzip, bool force_read);
  TListaFileInZip3* GetListaZipsB(const TStringNomFitx& nomzip);
  void Vacia();
};

// The process-wide cache (created on first use).
TListaZips3* ListaZips3();

// -1, 0 or 1 by the texts' byte order.
int func_ord_str(DString& a, DString& b, void* context);

// ---- the back-end ----
class TFicheroVXR_zip : public TFicheroVXR_Base {
 public:
  unzFile uf;
  FILE* fitxR;
  int64_t posR;
  bool cant_fseek;
  int last_error;

  TFicheroVXR_zip();
  ~TFicheroVXR_zip() override;
  TFicheroVXR_zip(const TFicheroVXR_zip&) = delete;
  TFicheroVXR_zip& operator=(const TFicheroVXR_zip&) = delete;

  bool Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc* monitor) override;
  bool Cierra(TStringErr* pstr_error) override;
  bool Abierto() override;
  bool LeeBytes(void* ptr, int n, int& leidos) override;
  bool GuardaBytes(const void* ptr, int n) override;
  bool Posicionate64(int64_t pos) override;
  bool eof() override;
  int64_t PosActual64() override;
  int64_t FileSize64() override;
  bool AceptasRandomPos() override;

  static bool Smell(const TStringNomFitx& nom);
  static bool Verifica_Existencia_Archivo(const TStringNomFitx& nom);
  static bool Siguiente3(const TStringNomFitx& nomzip, int& num_fitx, DString& nom, bool& es_dir);
  static void DeleteGlobals();

 private:
  bool PosicionateB(int64_t actual, int64_t pos);
  bool PosicionateDirecto(int64_t pos);
  bool Rebobina();

  // Direct reading of a stored member (fitxR): its size and the position in it,
  // so that reads stop at the member's end instead of running into the archive.
  int64_t tamR_ = 0;
  int64_t posD_ = 0;

  // The member's CRC-32, kept over the part read in order from its start
  // (crcHasta_ bytes); the read that completes the member compares it with the
  // stored one. Reads elsewhere (after a jump) leave it where it was.
  bool CuentaCrc(int64_t pos, const void* datos, int n);
  uint32_t crcEsperado_ = 0;
  int64_t tamMiembro_ = 0;
  uint32_t crc_ = 0;
  int64_t crcHasta_ = 0;
};

// Installs the zip member back-end in the file object (done once, at start-up,
// by this module; calling it again changes nothing).
bool RegistraBackEndZip();
