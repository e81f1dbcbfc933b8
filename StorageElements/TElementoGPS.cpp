/*
 * Gives each node of the element tree its kind, flag word and parent link, and a neutral answer to
 * the virtual operations, so a subclass overrides just what it supports. False, null, 0, -1 or an
 * empty path tell the caller that a node has nothing to offer; apart from GetIcon and
 * Nom__Elemento, the defaults leave output arguments as they were. The tree is linked upwards
 * through padre, which GetMain follows to the root; this base keeps no list of children. The kind
 * is packed into one byte of bits by the constructor and unpacked by GetTipo, so the two must
 * change together.
 */
#include "TElementoGPS.h"

#include <cstring>

TElementoGPS::TElementoGPS(TTipoObjetoGPS _tipo_obj, TElementoGPS* _padre) : padre(_padre) {
  // Clears the whole word, unused bits included, so it has to come before the two assignments
  // below: run after them, it would wipe the kind and the visible flag.
  std::memset(&bits, 0, sizeof bits);
  // Only the low byte is kept: -1 is stored as 255, -2 as 254 and 110 as itself. GetTipo reads the
  // byte as signed, so a kind above 127 would come back negative.
  bits.tipo_obj = static_cast<uint32_t>(static_cast<uint8_t>(_tipo_obj));
  bits.visible = 1;
}

// The parent is neither released nor told: whoever lists this node must drop its pointer itself.
TElementoGPS::~TElementoGPS() {}

// IsFile is virtual and is asked first, so a subclass that answers true gets the last path
// component even when its name is a web address.
void TElementoGPS::Nom__Elemento(DString& nome) {
  // A web address held by a node that is not a file is shown whole: its last
  // component says nothing about what it is.
  if (IsFile() || !nom.Es_URL_http()) {
    nome = nom.nom_fitx_ext();
  } else {
    nome = nom.str;
  }
}

bool TElementoGPS::GetIconEx(TParamsGetIcon&) { return false; }

// Both outputs are written although there is no icon, so a caller that ignores the null result
// still reads "none" and not values from an earlier call.
TDibIG* TElementoGPS::GetIcon(int& imageindex, TStringNomFitx& nomicon) {
  imageindex = -1;
  nomicon.str.Vacia();
  return nullptr;
}

bool TElementoGPS::Busca_Elemento_GPS(const TElementoGPS&) { return false; }
int TElementoGPS::TieneHijos() { return 0; }
void TElementoGPS::SetLoadingNom(DString&) {}
void TElementoGPS::PreDelete() {}
bool TElementoGPS::GarbageDelete(TElementoGPS&) { return false; }
TElementoGPS* TElementoGPS::GetPersistentElem() { return nullptr; }
bool TElementoGPS::IsFile() { return false; }
bool TElementoGPS::PermisoBorrarArchivo() { return false; }
void TElementoGPS::Nom__Elemento_Debug(DString&) {}
void TElementoGPS::Vacia() {}
bool TElementoGPS::GravateI(TStringErr&, TMonitorProc*) { return false; }
bool TElementoGPS::GravateComo(const TStringNomFitx&, TStringErr&, TMonitorProc*, const char*) { return false; }
bool TElementoGPS::Lee(const TStringNomFitx&, TStringErr&, TMonitorProc*) { return false; }
bool TElementoGPS::LeeEx(const TStringNomFitx&, TStringErr&, TMonitorProc*, bool, const char*) { return false; }
TStringNomFitx TElementoGPS::GetFullPath() { return TStringNomFitx(); }
void TElementoGPS::Cambia_Datums_Todo(int, int) {}
bool TElementoGPS::Retorna_Val_Campo_Global1(TEnumCampo, TValCampo&, bool, bool) { return false; }
bool TElementoGPS::Retorna_Val_Campo_Global2(TEnumCampo, TValCampo&, TParamsRetValCampo&) { return false; }
TElementoGPS* TElementoGPS::Retorna_Val_Campo_Elemento(TEnumCampo) { return nullptr; }
void TElementoGPS::InflaSubCampos(TCampos&) {}
bool TElementoGPS::Incre_Extremos(TRectCoord&) { return false; }
bool TElementoGPS::Incre_Extremos2(TRectCoordProy&) { return false; }
// The -1 stands apart from 0, the result for a node that can list children but has none.
int TElementoGPS::ObtenHijos_Adv(VectorP<TElementoGPS>&, TObtenHijosParams*) { return -1; }
int TElementoGPS::Campo_Global_Editable(TEnumCampo) { return 0; }
int TElementoGPS::Campo_Global_PreExecute(TEnumCampo) { return 0; }
void TElementoGPS::Campo_Global_PreExecute_Command(TEnumCampo) {}
bool TElementoGPS::SaveElement(TElementoGPS*) { return false; }
bool TElementoGPS::DeleteElement(TElementoGPS*, int) { return false; }
void TElementoGPS::TeModifique(TeModifiqueParam*) {}
void TElementoGPS::TeGuarde() {}
void TElementoGPS::TeLei() {}
bool TElementoGPS::Get_Lista_Campo(IDCcoord*, TEnumCampo, VectorP<TValCampo>&) { return false; }
bool TElementoGPS::Hay_Lista_Campo(TEnumCampo) { return false; }
TvarConfig* TElementoGPS::GetConfig(TEnumCampo) { return nullptr; }
int TElementoGPS::GetComandaCampo(TEnumCampo, DString&) { return -1; }
bool TElementoGPS::IsReadOnlyElement(const TElementoGPS*) { return false; }
bool TElementoGPS::Busca_Objetos_en(const TPuntoCoord&, float, VectorP<TElementoGPS>&) { return false; }
bool TElementoGPS::Saca_Hijo(TElementoGPS&) { return false; }
bool TElementoGPS::AddMenuOrderByCommands(TVectorComandas&) { return false; }
bool TElementoGPS::GetCoordProximityCenter(TPuntoCoord&) { return false; }
bool TElementoGPS::GetCurrentBearing(float&) { return false; }
void TElementoGPS::Post_DatosModificados(TElementoGPS*, EFlgaDatosModificados) {}
bool TElementoGPS::SetMenuRaro(TVectorComandas&, const DString&, const DString&, bool) { return false; }
bool TElementoGPS::Obten_Estado_Boton(TCommandOrvelaadv&, int&, int&, bool&, bool&) { return false; }
int TElementoGPS::GetAddNewElementCommand() { return -1; }
int TElementoGPS::GetTimerInterval() { return 0; }
TStringNomFitx TElementoGPS::GetPathIcons() { return TStringNomFitx(); }
bool TElementoGPS::PintaPropiedad(IDC&, const TRectIG&, TColorIG&, TColorIG&, TEnumCampo, TValCampo*, bool) {
  return false;
}
bool TElementoGPS::HayPintaPropiedad(TEnumCampo) { return false; }
bool TElementoGPS::Siguientes_Info(DString&, bool&, bool&) { return false; }
bool TElementoGPS::GetTitulo(DString&) { return false; }
// The leading :: picks the free function; without it the name would resolve to this member, which
// would call itself without end.
TEnumTipoMagnitudes TElementoGPS::Magnitud_Campo(TEnumCampo campo) { return ::Magnitud_Campo(campo); }
void TElementoGPS::DesvinculaLink(TElementoGPS*) {}
void TElementoGPS::Destroying(TElementoGPS*) {}
bool TElementoGPS::IsRadar() { return false; }
bool TElementoGPS::IsFolder() { return false; }
void TElementoGPS::SetSortBy(const TSortBy&) {}
void TElementoGPS::GetSortBy(TSortBy&) {}
bool TElementoGPS::IsSortByChecked(TEnumCampo) { return false; }
int TElementoGPS::IsSynced() { return -1; }
// Does not climb the padre links as GetMain does: the answer is null even when an ancestor has the
// requested kind, unless a subclass overrides it.
TElementoGPS* TElementoGPS::GetPadreTipo(TTipoObjetoGPS) { return nullptr; }
bool TElementoGPS::AddShareDevice(TVectorComandas&, TElementoGPS*, TElementoGPS*) { return false; }
int TElementoGPS::GetOverlayIconIndex() { return -1; }

void TElementoGPS::SetBitExpanded(bool val) { bits.expanded = val ? 1u : 0u; }

// For a chain leaf, device, list, viewer it stops at the viewer, whose padre is null. The links
// must form no cycle and each ancestor must still be alive, since padre does not keep its target
// in existence.
TElementoGPS* TElementoGPS::GetMain() {
  TElementoGPS* e = this;
  while (e->padre != nullptr) e = e->padre;
  return e;
}

TTipoObjetoGPS TElementoGPS::GetTipo() const {
  // The int8_t step restores the sign: 255 becomes -1 and 254 becomes -2, while 96 stays 96.
  // Without it OBJETO_GPS_UNDEF would read as 255 and match no enumerator.
  return static_cast<TTipoObjetoGPS>(static_cast<int8_t>(static_cast<uint8_t>(bits.tipo_obj)));
}
