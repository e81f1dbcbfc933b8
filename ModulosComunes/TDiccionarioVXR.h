#pragma once
// An ordered list of key=value items read from a text, answering lookups by key.
// No sections, comments or escapes: a line is a key, one separator and a value.
#include "DString.h"
#include "Vectores.h"

class TStringNomFitx;
class TStringErr;

class TItemDicc {
 public:
  DString item;         // the key
  DString descripcion;  // the value
};

class TDiccionarioVXR {
 public:
  VectorP<TItemDicc> items;
  char cIgual;

  TDiccionarioVXR();
  ~TDiccionarioVXR();
  TDiccionarioVXR(const TDiccionarioVXR&) = delete;
  TDiccionarioVXR& operator=(const TDiccionarioVXR&) = delete;

  // Replaces the contents with the lines of the text (seps null: CR and LF).
  void Lee_Lineas(const DString& lineas, const char* seps, char charIgual);
  // Reads a whole file; an empty file fails with "TDiccionarioVXR::LeeFitx: len < 1".
  bool LeeFitx(const TStringNomFitx& nom, TStringErr& str_error);
  // The value of the first item with exactly that key.
  bool BuscaItem(const char* itemname, DString& contenido) const;
  DString operator[](const char* id) const;

  // 2: same value already there; 1: changed or added; 0: nothing to add.
  int SetItem(const char* itemname, const char* contenido);
  void Guarda_a_Str(DString& str, const char* sep, char igual) const;
  void Saca_EspaciosTabs_AntesDespues();
  void ListItems(const DString& prefix, const DString& key, VectorS<DString>& results, int start, int maxresults) const;
  void ListFolders(const DString& prefix, const DString& key, VectorS<DString>& results, int start,
                   int maxresults) const;
};
