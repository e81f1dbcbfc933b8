#pragma once
// A file object whose content is a byte buffer in memory. Every typed and text
// operation of the file object works on it; it is never opened with Abre: the
// constructor gives it its mode and its buffer.
#include <cstdint>

#include "TFicheroVXR.h"

class TFicheroVXRdatos : public TFicheroVXR {
 public:
  int LenMax;    // capacity (0 for a borrowed buffer)
  int tamany;    // valid bytes: the "file size"
  int posicion;  // may stand one past tamany after a byte read at the end
  unsigned char* ptr;
  bool deletear;   // the buffer is ours: it may grow and is freed with us
  int incremento;  // extra bytes reserved on each growth

  // An owned buffer of 1,000 bytes.
  TFicheroVXRdatos(int _modo, int _incremento, const char* nom);
  // Reads a caller's buffer, which must outlive the object; it is never written.
  TFicheroVXRdatos(int _modo, const void* buffer, int size, const char* nom);
  ~TFicheroVXRdatos() override;
  TFicheroVXRdatos(const TFicheroVXRdatos&) = delete;
  TFicheroVXRdatos& operator=(const TFicheroVXRdatos&) = delete;

  char fgetc_dir() override;
  bool Posicionate64(int64_t pos) override;
  bool Posicionate(int pos) override;
  int PosActual() override;
  int64_t PosActual64() override;
  int FileSize() override;
  int64_t FileSize64() override;
  bool eof() override;
  bool PonTokenBin(const void* valor, int sizeof_valor, TMonitorProc* monitor, int block) override;
  bool LeeTokenBin(void* valor, int sizeof_valor, TMonitorProc* monitor, int block, int* totRead) override;

  // Takes another buffer to read (the previous one is not freed).
  void Set_Datos_Lectura(unsigned char* buffer, int size, bool owned);
  // Hands the buffer over (free it with delete[]); the object is left without one.
  unsigned char* Cierra_Retornando_Ptr(int& len);
  // The buffer and its valid length; the object is emptied but keeps the buffer.
  unsigned char* Vacia_Retornando_Ptr(int& len);
  void Vacia() { tamany = posicion = 0; }
  unsigned char* Ptr(int n);
  unsigned char* PtrPos(int n);
  unsigned char* cPtr() { return ptr + posicion; }
  void SetTamanyo(int n) { tamany = posicion = n; }
  void IncreTamanyo(int n) { tamany = posicion = posicion + n; }
  void IncrePosicion(int n);
  int Len() const { return tamany; }
  int LenQueda() const { return tamany - posicion; }
  // Appends n bytes of the other's buffer from "from" at this position (n < 0: to its end).
  void Lee(const TFicheroVXRdatos& otro, int from, int n);
  // Grows an owned buffer to hold at least n bytes; a borrowed one throws.
  void ActuLenMax(int n);
};
