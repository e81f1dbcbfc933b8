/*
 * Keeps a file's content in one block of memory, with posicion and tamany standing in for the file
 * pointer and the file size. Writes go through PonTokenBin, which has ActuLenMax make room before
 * it copies; reads go through LeeTokenBin and fgetc_dir, which stop at tamany. A borrowed buffer
 * has capacity 0, so writing even one byte throws before the caller's memory is touched.
 */
#include "TFicheroVXRdatos.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kLenInicial = 1000;

TStringNomFitx NombreMemoria(const char* nom) {
  TStringNomFitx n;
  n.str = "TFicheroVXRdatos-";
  n.str << (nom != nullptr ? nom : "");
  return n;
}

}  // namespace

TFicheroVXRdatos::TFicheroVXRdatos(int _modo, int _incremento, const char* nom)
    : LenMax(kLenInicial),
      tamany(0),
      posicion(0),
      ptr(new unsigned char[kLenInicial]),
      deletear(true),
      incremento(_incremento < 0 ? 0 : _incremento) {
  modo = _modo;
  nom_original = NombreMemoria(nom);
}

TFicheroVXRdatos::TFicheroVXRdatos(int _modo, const void* buffer, int size, const char* nom)
    : LenMax(0),
      tamany(size < 0 ? 0 : size),
      posicion(0),
      ptr(static_cast<unsigned char*>(const_cast<void*>(buffer))),
      deletear(false),
      incremento(0) {
  modo = _modo;
  nom_original = NombreMemoria(nom);
}

TFicheroVXRdatos::~TFicheroVXRdatos() {
  if (deletear) delete[] ptr;
  ptr = nullptr;
}

// For n = 1001 and incremento 0 the request is 2001, rounded down to 2000; the extra 1000 keeps
// the result above n. Just the first tamany bytes move to the new block, and pointers handed out
// earlier become invalid.
void TFicheroVXRdatos::ActuLenMax(int n) {
  if (LenMax >= n) return;
  if (!deletear) throw "Error, en TFicheroVXRdatos::ActuLenMax";
  const int64_t pedido = static_cast<int64_t>(n) + incremento + kLenInicial;
  if (pedido > 0x7FFFFFF0) throw "Error, en TFicheroVXRdatos::ActuLenMax";
  const int nuevo = static_cast<int>(pedido) & ~3;
  unsigned char* p = new unsigned char[nuevo];
  if (ptr != nullptr && tamany > 0) std::memcpy(p, ptr, static_cast<size_t>(tamany));
  delete[] ptr;
  ptr = p;
  LenMax = nuevo;
}

namespace {

// The end of n bytes at pos, which an int must hold: past that no buffer can serve it.
int FinDe(int pos, int n) {
  const int64_t fin = static_cast<int64_t>(pos) + n;
  if (fin > 0x7FFFFFF0) throw "Error, en TFicheroVXRdatos::ActuLenMax";
  return static_cast<int>(fin);
}

}  // namespace

bool TFicheroVXRdatos::PonTokenBin(const void* valor, int sizeof_valor, TMonitorProc*, int) {
  if (sizeof_valor <= 0) return sizeof_valor == 0;
  ActuLenMax(FinDe(posicion, sizeof_valor));
  std::memcpy(ptr + posicion, valor, static_cast<size_t>(sizeof_valor));
  posicion += sizeof_valor;
  if (posicion > tamany) tamany = posicion;
  return true;
}

// A short read succeeds: with tamany 10 and posicion 7, asking for 5 copies 3, sets totRead to 3
// and leaves the last 2 bytes of valor alone. At the end valor is zeroed but totRead is not
// written, so the caller must set it beforehand.
bool TFicheroVXRdatos::LeeTokenBin(void* valor, int sizeof_valor, TMonitorProc*, int, int* totRead) {
  if (sizeof_valor < 0) return false;
  if (posicion >= tamany) {
    if (sizeof_valor > 0) std::memset(valor, 0, static_cast<size_t>(sizeof_valor));
    return false;
  }
  int n = sizeof_valor;
  if (n > tamany - posicion) n = tamany - posicion;
  std::memcpy(valor, ptr + posicion, static_cast<size_t>(n));
  posicion += n;
  if (totRead != nullptr) *totRead = n;
  return true;
}

char TFicheroVXRdatos::fgetc_dir() {
  if (posicion < tamany) return static_cast<char>(ptr[posicion++]);
  // One step past tamany is what makes eof() true, so a caller can tell a NUL in the content from
  // the end.
  if (posicion == tamany) ++posicion;
  return 0;
}

bool TFicheroVXRdatos::Posicionate64(int64_t pos) {
  if (pos >= 0 && pos <= tamany) posicion = static_cast<int>(pos);
  return true;
}

bool TFicheroVXRdatos::Posicionate(int pos) { return Posicionate64(pos); }
int TFicheroVXRdatos::PosActual() { return posicion; }
int64_t TFicheroVXRdatos::PosActual64() { return posicion; }
int TFicheroVXRdatos::FileSize() { return tamany; }
int64_t TFicheroVXRdatos::FileSize64() { return tamany; }
bool TFicheroVXRdatos::eof() { return tamany < posicion; }

void TFicheroVXRdatos::Set_Datos_Lectura(unsigned char* buffer, int size, bool owned) {
  ptr = buffer;
  deletear = owned;
  tamany = size < 0 ? 0 : size;
  // With capacity 0 the next write moves an owned content to a new block, and throws for a
  // borrowed one.
  LenMax = 0;
  posicion = 0;
}

unsigned char* TFicheroVXRdatos::Cierra_Retornando_Ptr(int& len) {
  unsigned char* p = ptr;
  len = tamany;
  ptr = nullptr;
  LenMax = 0;
  tamany = 0;
  posicion = 0;
  // Lets a later write allocate a fresh block, although no buffer is held now.
  deletear = true;
  return p;
}

unsigned char* TFicheroVXRdatos::Vacia_Retornando_Ptr(int& len) {
  len = tamany;
  tamany = posicion = 0;
  return ptr;
}

unsigned char* TFicheroVXRdatos::Ptr(int n) {
  // Emptied first, so that growing copies nothing; the caller sets the length after filling the
  // buffer.
  Vacia();
  ActuLenMax(n);
  return ptr;
}

unsigned char* TFicheroVXRdatos::PtrPos(int n) {
  ActuLenMax(FinDe(posicion, n));
  return ptr + posicion;
}

void TFicheroVXRdatos::IncrePosicion(int n) {
  posicion += n;
  if (posicion > tamany) posicion = tamany;
  if (posicion < 0) posicion = 0;
}

void TFicheroVXRdatos::Lee(const TFicheroVXRdatos& otro, int from, int n) {
  if (from < 0 || from > otro.tamany) return;
  if (n < 0 || n > otro.tamany - from) n = otro.tamany - from;
  if (n <= 0) return;
  if (&otro == this) {
    // Growing may move our own buffer: copy the bytes out first.
    std::vector<unsigned char> copia(ptr + from, ptr + from + n);
    PonTokenBin(copia.data(), n, nullptr, -1);
    return;
  }
  PonTokenBin(otro.ptr + from, n, nullptr, -1);
}
