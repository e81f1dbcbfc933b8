#include "TPalabrasStr.h"

#include <cstring>

TPalabrasStr::TPalabrasStr(DString& origen, const char* separador, int nmax, bool palabras_vacias, bool comillas)
    : n(-1), puntero2(nullptr) {
  Lee(origen, separador, nmax, palabras_vacias, comillas);
}

TPalabrasStr::~TPalabrasStr() { delete[] puntero2; }

void TPalabrasStr::Vacia() {
  n = 0;
  delete[] puntero2;
  puntero2 = nullptr;
}

CDString TPalabrasStr::operator[](int i) const {
  // An index outside the words reads as the empty text rather than stray memory.
  if (!Existe(i)) return CDString(CDString::str_null);
  return CDString(Tabla()[i]);
}

int TPalabrasStr::Lee(DString& _origen, const char* separadores, int nmax, bool palabras_vacias, bool con_comillas) {
  // A second split on the same object must not leak the table of the first.
  delete[] puntero2;
  puntero2 = nullptr;

  char* p = _origen.pchar(0, false);
  const int len = static_cast<int>(std::strlen(p));
  const char* seps = separadores != nullptr ? separadores : "";
  n = 0;

  // First pass: mark the separators and bound the number of words.
  int cuenta = 1;
  bool en_comillas = false;
  char anterior = 0;
  for (int i = 0; i < len; i++) {
    // Checked before each byte too, so a limit of 1 leaves the text whole.
    if (nmax > 0 && cuenta >= nmax) break;
    if (con_comillas && p[i] == '"') en_comillas = !en_comillas;
    if (!en_comillas && p[i] != 0 && std::strchr(seps, p[i]) != nullptr) p[i] = 0;
    if (p[i] == 0) {
      if (i == 0) {
        if (palabras_vacias) cuenta++;
      } else if (palabras_vacias || anterior != 0) {
        cuenta++;
      }
    }
    anterior = p[i];
  }

  if (cuenta > kMaxPunterosBase) puntero2 = new const char*[cuenta];
  const char** tabla = Tabla();

  // Second pass: collect the word starts.
  int inicio = 0;
  if (!palabras_vacias)
    while (inicio < len && p[inicio] == 0) inicio++;
  tabla[n++] = p + inicio;
  for (int i = inicio + 1; i < len && n < cuenta; i++) {
    if (p[i - 1] != 0) continue;
    if (palabras_vacias || p[i] != 0) tabla[n++] = p + i;
  }
  return n;
}
