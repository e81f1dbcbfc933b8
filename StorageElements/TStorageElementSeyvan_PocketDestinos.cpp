// Install destinations of a handheld device: one folder per kind of file for the
// unit the user chose (1 internal memory, 2 SD card).
#include "TConfig.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStorageElementUnits.h"

using namespace storage_units;

namespace {

// The vector is emptied before the split, so one that is reused keeps nothing from an earlier
// list. A list may use ',' or ';' between its entries.
void Separa(const DString& lista, VectorS<DString>& palabras) {
  palabras.Vacia();
  lista.Separa_En_Palabras_SinEspacios(",;", palabras);
}

// The unit of an entry as the path class gives it.
DString UnidadDe(const DString& entrada) { return Unidad(entrada); }

}  // namespace

// True means the entries of dirs_maps lie on more than one unit, so the choice is still open. The
// unit argument works both ways: models 1 and 4 overwrite the caller's value with their fixed one,
// and unit_type_selected ends up equal to it on each path.
bool TStorageElementSeyvan_Pocket::AskUserToSelectPath(int& unit) {
  if (IsDesktopProduct()) {
    unit_type_selected = unit;
    return false;
  }
  if (IsSeyvanModel1Product()) {
    unit = 2;
    unit_type_selected = 2;
    return false;
  }
  if (IsSeyvanModel4Product()) {
    unit = 1;
    unit_type_selected = 1;
    return false;
  }
  unit_type_selected = unit;
  return MultipleUnitsAvailable(dirs_maps);
}

// The first unit that is not null becomes the reference, and the first later entry that differs
// ends the search. "C:/Maps,E:/Maps" gives true, while an empty list or a single entry gives
// false.
bool TStorageElementSeyvan_Pocket::MultipleUnitsAvailable(const DString& lista) {
  VectorS<DString> palabras(5, 5);
  Separa(lista, palabras);
  DString referencia;
  for (int i = 0; i < palabras.Numero(); i++) {
    if (!palabras.Existe(i)) continue;
    const DString u = UnidadDe(palabras[i]);
    if (referencia.is_null()) {
      referencia = u;
      continue;
    }
    if (u != referencia) return true;
  }
  return false;
}

// The order matters: GetPathDestinoMulti3 leaves its choice in drive_selected, and
// GetPathDestinoMulti2 then picks the entry on that unit. When no entry fits, out keeps what the
// caller had in it.
void TStorageElementSeyvan_Pocket::GetPathMaps(DString& out, int unit) {
  GetPathDestinoMulti3(dirs_maps, unit);
  GetPathDestinoMulti2(out, dirs_maps);
}

void TStorageElementSeyvan_Pocket::GetPathData(DString& out, int unit) {
  GetPathDestinoMulti3(dir_data, unit);
  GetPathDestinoMulti2(out, dir_data);
}

void TStorageElementSeyvan_Pocket::GetPathRadars(DString& out, int unit) {
  GetPathDestinoMulti3(dir_radars, unit);
  GetPathDestinoMulti2(out, dir_radars);
}

bool TStorageElementSeyvan_Pocket::GetPathDestinoMulti3(const DString& lista, int unit) {
  const DString unidad_sd = Unidad(sd_dir);
  const DString unidad_interna = Unidad(storage_card_dir);
  VectorS<DString> palabras(5, 5);
  Separa(lista, palabras);
  if (palabras.Numero() == 0) return false;
  // With a single entry, or over FTP, there is nothing to choose: the first entry's own unit is
  // taken and the unit argument and the settings are not looked at.
  if (palabras.Numero() == 1 || IsFTPDevice()) {
    drive_selected.str = palabras.Existe(0) ? UnidadDe(palabras[0]) : DString();
    return !drive_selected.str.is_null();
  }
  int eleccion = 0;
  // The settings are read once the program has opened them.
  TConfig* cfg = TConfig::Instance();
  if (cfg != nullptr && cfg->IsInitOk()) eleccion = cfg->selec_dir_multifolder;
  // The model outranks the stored setting, and a setting of 1 or 2 outranks the unit argument.
  // With any other setting, such as the initial 0, the switch below decides.
  if (IsSeyvanModel1Product()) {
    eleccion = 2;
  } else if (IsSeyvanModel4Product()) {
    eleccion = 1;
  }
  if (eleccion == 1) {
    drive_selected.str = unidad_interna;
    return !drive_selected.str.is_null();
  }
  if (eleccion == 2) {
    drive_selected.str = unidad_sd;
    return !drive_selected.str.is_null();
  }
  switch (unit) {
    case 1: drive_selected.str = unidad_interna; return !drive_selected.str.is_null();
    case 2: drive_selected.str = unidad_sd; return !drive_selected.str.is_null();
    case -1:
    // Both -1 and 3 count as a cancelled choice. Emptying the drive makes a following search among
    // several entries fail instead of using an earlier unit.
    case 3:
      is_msg_canceled = true;
      drive_selected.str.Vacia();
      return false;
    default: return false;
  }
}

bool TStorageElementSeyvan_Pocket::GetPathDestinoMulti2(DString& out, const DString& lista) {
  VectorS<DString> palabras(5, 5);
  Separa(lista, palabras);
  if (palabras.Numero() == 0) return false;
  // A lone entry is returned whatever drive_selected holds; the unit only matters from two entries
  // up.
  if (palabras.Numero() == 1) {
    if (!palabras.Existe(0)) return false;
    out = palabras[0];
    return true;
  }
  return GetPathDestinoMulti(out, palabras, drive_selected, false);
}

bool TStorageElementSeyvan_Pocket::GetPathDestinoMulti(DString& out, const VectorS<DString>& entries,
                                                       const TStringNomFitx& unidad, bool) {
  if (unidad.str.is_null()) return false;
  // List order decides: with two entries on the same unit, the first one wins.
  for (int i = 0; i < entries.Numero(); i++) {
    if (!entries.Existe(i)) continue;
    // The MTP layer writes a storage's unit as "WPD:\dev\stor\/"; after separator
    // normalisation the same unit reads "WPD:/dev/stor/": both are one unit.
    if (MismaUnidad(UnidadDe(entries[i]), unidad.str)) {
      out = entries[i];
      return true;
    }
  }
  return false;
}
