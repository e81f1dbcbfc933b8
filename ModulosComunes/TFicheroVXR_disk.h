#pragma once
// The two local disk back-ends of the file object: a handle with 64-bit positions
// and Windows share modes (chosen by FITX_VXR_64BITS or FITX_VXR_CACHEIT), and a
// buffered C stream (everything else).
#include <cstdint>
#include <cstdio>

#include "TFicheroVXR.h"

class TFicheroVXR_win64 : public TFicheroVXR_Base {
 public:
  void* handle = nullptr;
  // The size measured right after the open.
  int64_t filesize = 0;
  int modo = 0;

  TFicheroVXR_win64() = default;
  ~TFicheroVXR_win64() override;
  bool Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc* monitor) override;
  bool Cierra(TStringErr* pstr_error) override;
  bool Abierto() override { return handle != nullptr; }
  bool LeeBytes(void* ptr, int n, int& leidos) override;
  bool GuardaBytes(const void* ptr, int n) override;
  bool Posicionate64(int64_t pos) override;
  bool eof() override;
  int64_t PosActual64() override;
  int64_t FileSize64() override;
  void Flush() override;
  void SetEndOfFile() override;
  bool Set_Fecha(const TTempsUTC& fecha) override;
};

class TFicheroVXR_stdio : public TFicheroVXR_Base {
 public:
  FILE* fp = nullptr;

  TFicheroVXR_stdio() = default;
  ~TFicheroVXR_stdio() override;
  bool Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc* monitor) override;
  bool Cierra(TStringErr* pstr_error) override;
  bool Abierto() override { return fp != nullptr; }
  bool LeeBytes(void* ptr, int n, int& leidos) override;
  bool GuardaBytes(const void* ptr, int n) override;
  bool Posicionate64(int64_t pos) override;
  bool eof() override;
  int64_t PosActual64() override;
  int64_t FileSize64() override;
  void Flush() override;
  void SetEndOfFile() override {}

  // The fopen mode for the flags; throws the C string "Error en TFicheroVXR::Abre"
  // for a mixture of reading, writing and appending without FITX_VXR_LEERESCRIBIR.
  static void Calcula_str_stdio(int modo, DString& mode);
};
