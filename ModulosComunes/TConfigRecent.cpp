// The list settings: a comma-separated value offered as a list, a fixed-length
// list, and the most-recently-used files list built on it.
#include "TConfiguracion.h"

#include <cstring>

namespace {

inline const char* NoNulo(const char* s) { return s != nullptr ? s : ""; }

// A missing slot still gets its comma, so later entries keep their positions: "a", missing, "c"
// gives "a,,c".
DString Une(const VectorS<DString>& v) {
  DString t;
  for (int i = 0; i < v.Numero(); i++) {
    if (i > 0) t << ",";
    if (v.Existe(i)) t << v[i];
  }
  return t;
}

}  // namespace

// ====================================================================== TVecStringConfig

TVecStringConfig::TVecStringConfig(bool actv, const char* seccion, const char* clau, TConfiguracion& _fitx, int max,
                                   const char* valor)
    : TstringConfig(actv, seccion, clau, _fitx, valor, false, 0), vec(max > 0 ? max : 1, max > 0 ? -max : -1) {}

void TVecStringConfig::ReadValV() const {
  if (readed) return;
  ReadVal();
  ActuVect();
}

void TVecStringConfig::ActuVect() const { valorS.Separa_En_Palabras(",", vec, -1, true, true); }

const char* TVecStringConfig::operator[](int n) const {
  ReadValV();
  if (!vec.Existe(n)) return "";
  return vec[n].c_str();
}

// The joined text goes through the string setter, which writes nothing when it equals the current
// value.
void TVecStringConfig::Guarda_Vec() {
  const DString t = Une(vec);
  TstringConfig::SetValorStr(t.c_str(), true);
}

// An index below zero or above Maxelem is ignored. A null val is stored as an empty text.
void TVecStringConfig::Set(int i, const char* val) {
  if (i < 0 || i > vec.Maxelem()) return;
  while (vec.Numero() <= i) vec.Anyade(-1);
  vec[i] = NoNulo(val);
  Guarda_Vec();
}

int TVecStringConfig::Busca_Numero(const DString& str) {
  ReadValV();
  for (int i = 0; i < vec.Numero(); i++)
    if (vec.Existe(i) && std::strcmp(vec[i].c_str(), str.c_str()) == 0) return i;
  return -1;
}

// ====================================================================== TVecConfig<DString>

TVecConfig<DString>::TVecConfig(bool /*actv*/, const char* _seccion, const char* _clau, TConfiguracion& _fitx, int _max,
                                DString valor)
    : readed(false),
      vecT(nullptr),
      valor_def(valor),
      max(_max > 0 ? _max : 0),
      seccion(_seccion),
      clau(_clau),
      version(0),
      fitx(&_fitx) {}

TVecConfig<DString>::~TVecConfig() {
  delete[] vecT;
  vecT = nullptr;
}

void TVecConfig<DString>::ReadVal() const {
  if (!readed) ReadVal3();
}

void TVecConfig<DString>::ReadVal3() const {
  // Allocated before the old array is deleted, so a failed allocation leaves vecT valid. A max of
  // 0 still gets one slot.
  DString* nuevo = new DString[static_cast<size_t>(max > 0 ? max : 1)];
  delete[] vecT;
  vecT = nuevo;

  DString text;
  if (!fitx->GetPrivateProfileString2(text, seccion, clau, version)) text = valor_def;
  // An odd number of quotes means one has no partner, so they are all dropped before splitting:
  // a,"b becomes a,b.
  if (text.Cuenta_Caracter('"') % 2 == 1) text.Elimina_Caracter_Todos('"');

  VectorS<DString> items(max, 10);
  if (max > 0) text.Separa_En_Palabras(",", items, max, false, true);
  if (items.Numero() == 1 && items[0] == ",") items.Vacia();
  for (int i = 0; i < items.Numero() && i < max; i++) vecT[i] = items[i];
  readed = true;
}

DString TVecConfig<DString>::operator[](int n) const {
  ReadVal();
  if (n < 0 || n >= max) Error_Vectores_YK_x(9, "DString", max, n, max, 0);
  return vecT[n];
}

void TVecConfig<DString>::Set(int n, const DString& t, bool guarda) {
  ReadVal();
  if (n < 0 || n >= max) Error_Vectores_YK_x(7, "DString", max, n, max, 0);
  vecT[n] = t;
  if (guarda) Guarda_Vec();
}

// The fixed length, not the number of filled slots.
int TVecConfig<DString>::Numero() const {
  ReadVal();
  return max;
}

// Writes max - 1 commas however few slots are filled: with max 10, two names a and b are stored as
// a,b followed by eight commas.
void TVecConfig<DString>::Guarda_Vec() {
  ReadVal();
  DString t;
  for (int i = 0; i < max; i++) {
    if (i > 0) t << ",";
    t << vecT[i];
  }
  fitx->WritePrivateProfileString2(seccion, clau, version, t.c_str());
}

// ====================================================================== TConfigRecent

TConfigRecent::TConfigRecent(bool actv, const char* nom, TConfiguracion& gpsini, const char* defvalue, char _letra)
    : onMenuChanged(nullptr),
      onMenuChangedData(nullptr),
      items(10, 5),
      pos_menu1(-1),
      Recent_Files(actv, "Files", nom, gpsini, 10, DString(NoNulo(defvalue))),
      pos_menu2(-1),
      ncommand0(0),
      letra(_letra) {}

TConfigRecent::~TConfigRecent() {}

// Recent_Files.readed also stands for "items is filled", so reading Recent_Files directly before
// this call would leave items empty.
void TConfigRecent::ReadRecents() const {
  if (Recent_Files.readed) return;
  ReadRecents2();
}

// Appends without clearing, so items must be empty on entry. Blank slots are copied too and later
// count as free places.
void TConfigRecent::ReadRecents2() const {
  Recent_Files.ReadVal();
  for (int i = 0; i < Recent_Files.max; i++) items.Anyade(Recent_Files.vecT[i], -1);
}

bool TConfigRecent::ItemVisible(int n) const {
  ReadRecents();
  return items.Existe(n) && !items[n].is_null();
}

int TConfigRecent::NumeroR() const {
  ReadRecents();
  int n = 0;
  for (int i = 0; i < items.Numero(); i++)
    if (items.Existe(i) && !items[i].is_null()) n++;
  return n;
}

void TConfigRecent::Actu_Menu() {
  ReadRecents();
  if (onMenuChanged != nullptr) onMenuChanged(onMenuChangedData, this, 0);
}

// The name is copied first because Elimina removes the entry it comes from. Saving and the menu
// callback are left to the caller.
void TConfigRecent::Pon_Delante(int n) {
  ReadRecents();
  const DString item(items[n]);
  items.Elimina(n);
  items.Anyade(item, 0);
}

// A name already in the list is not added twice: it moves to the front with primer, and otherwise
// keeps its place.
void TConfigRecent::Nuevo_Archivo(const DString& str, bool primer) {
  ReadRecents();
  for (int i = 0; i < items.Numero(); i++) {
    if (items.Existe(i) && Dstrcmpi(items[i].c_str(), str.c_str()) == 0) {
      if (primer) Pon_Delante(i);
      Actu_Menu();
      Guarda_Lista();
      return;
    }
  }
  // Blank slots count towards the ten, so the last entry is dropped, blank or not, before the new
  // name goes in front.
  if (primer) {
    while (items.Numero() >= 10) items.Elimina(items.Numero() - 1);
    items.Anyade(str, 0);
  } else {
    bool puesto = false;
    for (int i = 0; i < items.Numero() && i < 10; i++) {
      if (items[i].is_null()) {
        items[i] = str;
        puesto = true;
        break;
      }
    }
    // Without primer a new name may only take a blank slot. A full list stays as it was and
    // nothing is saved.
    if (!puesto) return;
  }
  Guarda_Lista();
  Actu_Menu();
}

// Removes one match, searching from the end, and appends a blank so the number of slots stays the
// same.
void TConfigRecent::Saca_Archivo(const DString& str) {
  ReadRecents();
  for (int i = items.Numero() - 1; i >= 0; i--) {
    if (items.Existe(i) && Dstrcmpi(items[i].c_str(), str.c_str()) == 0) {
      items.Elimina(i);
      items.Anyade(DString(), -1);
      Guarda_Lista();
      return;
    }
  }
}

// The target index counts after the removal: moving 1 to 3 in a,b,c,d,e first gives a,c,d,e and
// then a,c,d,b,e.
void TConfigRecent::Move(int from, int to) {
  if (from == to) return;
  const DString item(items[from]);
  items.Elimina(from);
  items.Anyade(item, to);
  Guarda_Lista();
}

// The slots are set with guarda false so the key is written once, at the end. Slots beyond items
// are blanked, or removed names would stay stored.
void TConfigRecent::Guarda_Lista() {
  ReadRecents();
  int i = 0;
  for (; i < items.Numero() && i < Recent_Files.max; i++)
    Recent_Files.Set(i, items.Existe(i) ? items[i] : DString(), false);
  for (; i < Recent_Files.max; i++) Recent_Files.Set(i, DString(), false);
  Recent_Files.Guarda_Vec();
}

void TConfigRecent::Clear() {
  ReadRecents();
  items.Vacia();
  Guarda_Lista();
  // Forces a reread that refills items with blank slots. Left at zero entries, it would offer
  // Nuevo_Archivo no place for a name added without primer.
  Recent_Files.readed = false;
  ReadRecents();
}
