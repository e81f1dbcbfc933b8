/*
 * Keeps key and value pairs in the order they were read or added, and finds them by walking the
 * list from the front, so the first of two equal keys wins. Text comes in through Lee_Lineas,
 * either directly or from LeeFitx, which reads a whole file first; SetItem then changes or adds
 * single pairs and Guarda_a_Str turns the list back into text. The separator given to the latest
 * Lee_Lineas stays in cIgual and serves as the default when writing. Keys are compared exactly,
 * including upper and lower case.
 */
#include "TDiccionarioVXR.h"

#include <cstring>

#include "TFicheroVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

TDiccionarioVXR::TDiccionarioVXR() : items(100, 100, true), cIgual('=') {}

TDiccionarioVXR::~TDiccionarioVXR() { items.Vacia(); }

void TDiccionarioVXR::Lee_Lineas(const DString& lineas, const char* seps, char charIgual) {
  cIgual = charIgual;
  const char* separadores = seps != nullptr ? seps : "\r\n";
  // The old items go before parsing, so a text without a usable line leaves an empty dictionary.
  items.Vacia();
  VectorS<DString> trozos(100, 100);
  // Double-quote zones keep their separators: a quoted value may span lines.
  lineas.Separa_En_Palabras(separadores, trozos, -1, false, true);
  for (int i = 0; i < trozos.Numero(); ++i) {
    const DString& linea = trozos[i];
    // The shortest line that passes has three characters, such as "a=1"; "a=" is dropped here,
    // while "ab=" goes on to be split.
    if (linea.strlen() < 3) continue;
    DString clave;
    DString valor;
    if (!linea.Separa_en_Dos_Por(clave, valor, charIgual)) continue;
    if (clave.is_null()) continue;
    // Just the key is trimmed: "a = 1" is stored as key "a" with value " 1" until
    // Saca_EspaciosTabs_AntesDespues trims the values.
    clave.Saca_EspaciosTabs_AntesDespues();
    TItemDicc& it = items.Anyade();
    it.item = clave;
    it.descripcion = valor;
  }
}

bool TDiccionarioVXR::LeeFitx(const TStringNomFitx& nom, TStringErr& str_error) {
  TFicheroVXR f;
  if (!f.Abre(nom, FITX_VXR_LEER | FITX_VXR_TEXTO, &str_error, nullptr)) return false;
  DString texto;
  const int len = f.Lee_Todo_Str(texto, true);
  if (len < 1) {
    str_error = "TDiccionarioVXR::LeeFitx: len < 1";
    return false;
  }
  // Reached only after a good read, so a failed open or an empty file leaves the earlier items in
  // place.
  Lee_Lineas(texto, "\r\n", '=');
  return true;
}

bool TDiccionarioVXR::BuscaItem(const char* itemname, DString& contenido) const {
  const char* buscado = itemname != nullptr ? itemname : "";
  for (int i = 0; i < items.Numero(); ++i) {
    if (!items.Existe(i)) continue;
    if (std::strcmp(items[i].item.c_str(), buscado) == 0) {
      contenido = items[i].descripcion;
      return true;
    }
  }
  return false;
}

// A missing key and an empty value both come back as an empty string; use BuscaItem to tell them
// apart.
DString TDiccionarioVXR::operator[](const char* id) const {
  DString v;
  BuscaItem(id, v);
  return v;
}

int TDiccionarioVXR::SetItem(const char* itemname, const char* contenido) {
  const char* buscado = itemname != nullptr ? itemname : "";
  for (int i = 0; i < items.Numero(); ++i) {
    if (!items.Existe(i)) continue;
    TItemDicc& it = items[i];
    if (std::strcmp(it.item.c_str(), buscado) == 0) {
      if (std::strcmp(it.descripcion.c_str(), contenido != nullptr ? contenido : "") == 0) return 2;
      it.descripcion = contenido;
      return 1;
    }
  }
  // An empty string can blank an existing item above, but it never creates one: SetItem("x", "")
  // without an "x" returns 0.
  if (contenido == nullptr || *contenido == '\0') return 0;
  DString clave(buscado);
  clave.Saca_EspaciosTabs_AntesDespues();
  TItemDicc& it = items.Anyade();
  it.item = clave;
  it.descripcion = contenido;
  return 1;
}

void TDiccionarioVXR::Guarda_a_Str(DString& str, const char* sep, char igual) const {
  const char* separador = sep != nullptr ? sep : "\r\n";
  // Zero for igual means the separator of the last Lee_Lineas, or '=' if nothing was parsed.
  const char c = igual != 0 ? igual : cIgual;
  str = "";
  bool primero = true;
  for (int i = 0; i < items.Numero(); ++i) {
    if (!items.Existe(i)) continue;
    // The separator goes between items and not after the last, so two items give "a=1", the
    // separator, "b=2".
    if (!primero) str << separador;
    primero = false;
    str << items[i].item << c << items[i].descripcion;
  }
}

void TDiccionarioVXR::Saca_EspaciosTabs_AntesDespues() {
  for (int i = 0; i < items.Numero(); ++i) {
    if (items.Existe(i)) items[i].descripcion.Saca_EspaciosTabs_AntesDespues();
  }
}

namespace {

// The values of key<start>..key<maxresults>, up to the first missing or empty one,
// each behind the prefix; with absolutos_solos an absolute path stands alone.
void ListaNumerados(const TDiccionarioVXR& d, const DString& prefix, const DString& key, VectorS<DString>& results,
                    int start, int maxresults, bool absolutos_solos) {
  // maxresults is the last number tried, not a count: start 5 with maxresults 7 tries three keys.
  for (int f = start; f <= maxresults; ++f) {
    DString k(key);
    k << static_cast<int32_t>(f);
    DString v;
    if (!d.BuscaItem(k.c_str(), v) || v.is_null()) return;
    TStringNomFitx p;
    p.str = v;
    if (absolutos_solos && p.Path_Absoluto()) {
      results.Anyade(v, -1);
    } else {
      DString r(prefix);
      r << v;
      results.Anyade(r, -1);
    }
  }
}

}  // namespace

void TDiccionarioVXR::ListItems(const DString& prefix, const DString& key, VectorS<DString>& results, int start,
                                int maxresults) const {
  ListaNumerados(*this, prefix, key, results, start, maxresults, false);
}

void TDiccionarioVXR::ListFolders(const DString& prefix, const DString& key, VectorS<DString>& results, int start,
                                  int maxresults) const {
  ListaNumerados(*this, prefix, key, results, start, maxresults, true);
}
