#pragma once
// What the translation units of the device file utilities share among themselves.
#include <cstdint>

#include "DString.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

namespace orvelutils_detail {

// One entry of a folder listing with what the walks need to know of it.
struct Entrada {
  TStringNomFitx nom;
  DString nombre;  // the name as the folder gives it
  bool es_dir = false;
  // A folder listed but never walked into: a symbolic link, or a name that does
  // not stay inside its folder (see NombreSeguro).
  bool es_link = false;
  int64_t size = 0;  // bytes, whole
};

// The path with a final '/'.
TStringNomFitx ConBarra(const TStringNomFitx& p);
// Appends the entries of one folder for a name pattern ("*.*" when null or
// empty); an unreadable folder gives none.
void ListaCarpeta(const TStringNomFitx& carpeta, const char* filtro, VectorS<Entrada>& out);
// A name from a listing that stays inside its folder: not empty, ".", "..", and
// without a separator or a unit.
bool NombreSeguro(const char* n);
// Appends every file below the folder, links to folders not entered.
void ArchivosArbol(const TStringNomFitx& carpeta, VectorS<TStringNomFitx>& out);

}  // namespace orvelutils_detail
