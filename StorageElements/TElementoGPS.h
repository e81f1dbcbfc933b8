#pragma once
// The element tree: every object of the device model (viewer root, device list,
// storage elements, map index) is a node with a name, a kind, a word of flags and
// a parent, and answers one fixed set of virtual operations whose defaults here
// are neutral. Subclasses override what they need.
#include <cstdint>

#include "DString.h"
#include "TColorIG.h"
#include "TEnumCampo.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TMonitorProc;
class TStringErr;
class TvarConfig;

// Node kinds of the element model (from OBJETO_GPS_TODOS = -2 up to 110). Only
// the kinds this program builds are named.
enum TTipoObjetoGPS : int32_t {
  OBJETO_GPS_TODOS = -2,
  OBJETO_GPS_UNDEF = -1,
  OBJETO_GPS_TRACK = 0,
  OBJETO_GPS_RUTA = 1,
  OBJETO_GPS_BALIZAS = 3,
  OBJETO_GPS_MAPA2D = 8,
  OBJETO_GPS_TURUTA = 11,
  OBJETO_GPS_VISOR_2D = 24,
  OBJETO_GPS_LISTA_GPS = 42,
  OBJETO_GPS_GPS_CONECTADO = 43,
  OBJETO_GPS_ACTIVIDAD = 96,
};

// Kind and flags of a node in one 32-bit word, least significant bit first.
struct TBitsElementoGPS {
  uint32_t obliga_guardar_como : 1;
  uint32_t autoguardar : 1;
  uint32_t visible : 1;
  uint32_t expanded : 1;
  uint32_t sololectura : 1;
  uint32_t modificado : 1;
  uint32_t cargado : 1;
  uint32_t copyright : 1;
  uint32_t tipo_obj : 8;  // TTipoObjetoGPS in one byte: -1 is kept as 255
  uint32_t nthreadblock_w : 3;
  uint32_t nthreadblock_r : 3;
  uint32_t save_prohibido : 1;
  uint32_t DEBUG_tree_view : 1;
  uint32_t BITS_LIBRES_8 : 8;
};
static_assert(sizeof(TBitsElementoGPS) == 4, "the flag word is one 32-bit word");

// Records of the wider element model that only appear in the virtual operations'
// signatures; nothing in this program reads them.
class TDibIG {};
class TRectIG {};
class TRectCoord {};
class TRectCoordProy {};
class TeModifiqueParam {};
class IDCcoord {};
class IDC {};
class TPuntoCoord {};
class TVectorComandas {};
class TCommandOrvelaadv {};
class TSortBy {};
enum EFlgaDatosModificados : int32_t {};

// A field description of the element model.
class TCampo {};
class TCampos : public VectorP<TCampo> {
 public:
  TCampos() : VectorP<TCampo>(10, 10, true) {}
};

class TParamsGetIcon {
 public:
  TDibIG* dib = nullptr;
  TRectIG src;
  int32_t imageindex = -1;
};

class TObtenHijosParams {
 public:
  bool reescan = false;
  bool a_export = false;
  bool only_count = false;
  bool search_recorded = false;
  bool only_for_play = false;
  bool hide_current = false;
  TTipoObjetoGPS tipo = OBJETO_GPS_TODOS;
  TMonitorProc* monitor = nullptr;
};

class TElementoGPS {
 public:
  TStringNomFitx nom;
  TBitsElementoGPS bits;
  TElementoGPS* padre;  // not owned; null for a root

  TElementoGPS(TTipoObjetoGPS _tipo_obj, TElementoGPS* _padre);
  TElementoGPS(const TElementoGPS&) = delete;
  TElementoGPS& operator=(const TElementoGPS&) = delete;

  // Slots 0-1.
  virtual ~TElementoGPS();
  // Slots 2-67, in order.
  virtual void Nom__Elemento(DString& nome);
  virtual bool GetIconEx(TParamsGetIcon& par);
  virtual TDibIG* GetIcon(int& imageindex, TStringNomFitx& nomicon);
  virtual bool Busca_Elemento_GPS(const TElementoGPS& Objeto);
  virtual int TieneHijos();
  virtual void SetLoadingNom(DString& nome);
  virtual void PreDelete();
  virtual bool GarbageDelete(TElementoGPS& objeto);
  virtual TElementoGPS* GetPersistentElem();
  virtual bool IsFile();
  virtual bool PermisoBorrarArchivo();
  virtual void Nom__Elemento_Debug(DString& nome);
  virtual void Vacia();
  virtual bool GravateI(TStringErr& string_error, TMonitorProc* monitor);
  virtual bool GravateComo(const TStringNomFitx& nom_fitx, TStringErr& string_error, TMonitorProc* monitor,
                           const char* params);
  virtual bool Lee(const TStringNomFitx& nom_fitx, TStringErr& string_error, TMonitorProc* monitor);
  virtual bool LeeEx(const TStringNomFitx& nom_fitx, TStringErr& string_error, TMonitorProc* monitor, bool flag,
                     const char* params);
  virtual TStringNomFitx GetFullPath();
  virtual void Cambia_Datums_Todo(int datum1, int datum2);
  virtual bool Retorna_Val_Campo_Global1(TEnumCampo campo, TValCampo& val, bool SI, bool poner_unidad_string);
  virtual bool Retorna_Val_Campo_Global2(TEnumCampo campo, TValCampo& val, TParamsRetValCampo& params);
  virtual TElementoGPS* Retorna_Val_Campo_Elemento(TEnumCampo campo);
  virtual void InflaSubCampos(TCampos& campos);
  virtual bool Incre_Extremos(TRectCoord& rect);
  virtual bool Incre_Extremos2(TRectCoordProy& rect);
  // -1: this node cannot list children (the vector is left as it is).
  virtual int ObtenHijos_Adv(VectorP<TElementoGPS>& vec, TObtenHijosParams* params);
  virtual int Campo_Global_Editable(TEnumCampo campo);
  virtual int Campo_Global_PreExecute(TEnumCampo campo);
  virtual void Campo_Global_PreExecute_Command(TEnumCampo campo);
  virtual bool SaveElement(TElementoGPS* elem);
  virtual bool DeleteElement(TElementoGPS* elem, int flag);
  virtual void TeModifique(TeModifiqueParam* param);
  virtual void TeGuarde();
  virtual void TeLei();
  virtual bool Get_Lista_Campo(IDCcoord* idc, TEnumCampo campo, VectorP<TValCampo>& vals);
  virtual bool Hay_Lista_Campo(TEnumCampo campo);
  virtual TvarConfig* GetConfig(TEnumCampo campo);
  virtual int GetComandaCampo(TEnumCampo campo, DString& auxCom);
  virtual bool IsReadOnlyElement(const TElementoGPS* elem);
  virtual bool Busca_Objetos_en(const TPuntoCoord& coord, float EscalaMpix, VectorP<TElementoGPS>& elems);
  virtual bool Saca_Hijo(TElementoGPS& hijo);
  virtual bool AddMenuOrderByCommands(TVectorComandas& menuOrderBy);
  virtual bool GetCoordProximityCenter(TPuntoCoord& puntcoord);
  virtual bool GetCurrentBearing(float& rumbo);
  virtual void Post_DatosModificados(TElementoGPS* elem, EFlgaDatosModificados flag);
  virtual bool SetMenuRaro(TVectorComandas& menu, const DString& nom, const DString& param, bool submenu);
  virtual bool Obten_Estado_Boton(TCommandOrvelaadv& comanda, int& estado, int& imagen, bool& enabled, bool& checked);
  virtual int GetAddNewElementCommand();
  virtual int GetTimerInterval();
  virtual TStringNomFitx GetPathIcons();
  virtual bool PintaPropiedad(IDC& idc, const TRectIG& rect, TColorIG& fondo, TColorIG& ctexts, TEnumCampo campo,
                              TValCampo* val2, bool drawText);
  virtual bool HayPintaPropiedad(TEnumCampo campo);
  virtual bool Siguientes_Info(DString& str, bool& izq_en, bool& der_en);
  virtual bool GetTitulo(DString& titulo);
  virtual TEnumTipoMagnitudes Magnitud_Campo(TEnumCampo campo);
  virtual void DesvinculaLink(TElementoGPS* elem2);
  virtual void Destroying(TElementoGPS* elem);
  virtual bool IsRadar();
  virtual bool IsFolder();
  virtual void SetSortBy(const TSortBy& sortByToSet);
  virtual void GetSortBy(TSortBy& sortBy);
  virtual bool IsSortByChecked(TEnumCampo campo);
  virtual int IsSynced();
  virtual TElementoGPS* GetPadreTipo(TTipoObjetoGPS tipo);
  virtual bool AddShareDevice(TVectorComandas& comm_share, TElementoGPS* storage, TElementoGPS* currentElement);
  virtual int GetOverlayIconIndex();

  // Writes val into the expanded bit only.
  void SetBitExpanded(bool val);
  // The root of the tree this node is in (the node itself when it has no parent).
  TElementoGPS* GetMain();
  TTipoObjetoGPS GetTipo() const;
};

// The viewer's drawing context; nothing draws through it in this program.
class IDC_Orvela {
 public:
  IDC_Orvela() {}
};

// A drawing pen of the element model.
class TPenIG {
 public:
  TColorIG color;
  TColorIG colorBk;
  int32_t tamany = 0;
  int32_t estilo = 0;
  TDibIG* dibStyle = nullptr;
  bool loaded = false;
  bool priorize_vector_style = false;
  void* hPen = nullptr;

  // Pens hold no system object here: nothing to release.
  void Delete() {}
};
