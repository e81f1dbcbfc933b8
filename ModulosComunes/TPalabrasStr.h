#pragma once
// Splits a DString into words in place: each separator inside the caller's text is
// overwritten with a zero byte and the object keeps pointers to the word starts.
// The split string must stay alive and untouched while the words are read.
// Up to 50 words need no allocation; more take a table on the heap.
#include <cstdint>

#include "DString.h"

class TPalabrasStr {
 public:
  static constexpr int kMaxPunterosBase = 50;

  TPalabrasStr() : n(-1), puntero2(nullptr) {}
  TPalabrasStr(DString& origen, const char* separador, int nmax = 0, bool palabras_vacias = false,
               bool comillas = false);
  ~TPalabrasStr();
  TPalabrasStr(const TPalabrasStr&) = delete;
  TPalabrasStr& operator=(const TPalabrasStr&) = delete;

  // Any byte of separadores separates; nmax > 0 caps the word count (the last word
  // keeps the rest of the text, separators included); con_comillas stops splitting
  // inside double-quote zones. Returns the number of words.
  int Lee(DString& _origen, const char* separadores, int nmax, bool palabras_vacias, bool con_comillas);

  int Numero() const { return n; }
  int Base() const { return 0; }
  bool Existe(int i) const { return i >= 0 && i < n; }
  // Word i as a view on the split text (no copy).
  CDString operator[](int i) const;
  void Vacia();

  int32_t n;
  const char* puntero_base[kMaxPunterosBase];
  const char** puntero2;

 private:
  const char** Tabla() { return puntero2 != nullptr ? puntero2 : puntero_base; }
  const char* const* Tabla() const { return puntero2 != nullptr ? puntero2 : puntero_base; }
};
