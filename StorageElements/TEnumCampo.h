#pragma once
// Numbered fields of the element model and the physical magnitude of each, which
// decides how a value of the field is converted and written.
#include <cstdint>

#include "DString.h"
#include "TStringNomFitx.h"

enum TEnumTipoMagnitudes : int32_t {
  MAGN_nula = 0,
  MAGN_longitud = 1,
  MAGN_altura = 2,
  MAGN_velocidad = 3,
  MAGN_vario = 4,
  MAGN_temperatura = 5,
  MAGN_angulo = 6,
  MAGN_aceleracion = 7,
  MAGN_anillo = 8,
  MAGN_potencia = 9,
  MAGN_tiempo = 10,
  MAGN_fineza = 11,
  MAGN_pendiente = 12,
  MAGN_escala_mapa = 13,
  MAGN_color = 14,
  MAGN_dif_tiempo = 15,
  MAGN_fecha = 16,
  MAGN_area = 17,
  MAGN_coordenada = 18,
  MAGN_icon = 19,
  MAGN_cont = 20,
  MAGN_escalar = 21,
  MAGN_bool = 22,
  MAGN_energia = 23,
  MAGN_masa = 24,
  MAGN_contenedor = 25,
  MAGN_command = 26,
  MAGN_elemento = 27,
  MAGN_path = 28,
  MAGN_filename = 29,
  MAGN_subcampos = 30,
  MAGN_memoria = 31,
  MAGN_memo = 32,
  MAGN_coord_angulo = 33,
  MAGN_coord_proyeccion = 34,
  MAGN_presion = 35,
  MAGN_porcentage = 36,
  MAGN_tipo_de_letra = 37,
  MAGN_tipo_relleno = 38,
  MAGN_tipo_linea = 39,
  MAGN_transparencia = 40,
  MAGN_tipo_proyeccion = 41,
  MAGN_imagen = 42,
  MAGN_pulso = 43,
  MAGN_cadencia = 44,
  MAGN_icon_3D = 45,
  MAGN_profundidad = 46,
  MAGN_geocode = 47,
  MAGN_fecha_hora = 48,
  MAGN_url = 49,
  MAGN_idioma = 50,
  MAGN_ritmo = 51,
  MAGN_opacidad = 52,
  MAGN_actividad = 53,
  MAGN_VO2max = 55,
  MAGN_string_encript = 100,
  MAGN_uitheme = 101,
  MAGN_hipsometrico = 102,
  MAGN_void = 103,
  MAGN_atributo_nombre = 104,
  MAGN_atributo_valor = 105,
  MAGN_atributo_oculto = 106,
  MAGN_multi_cont = 107,
  MAGN_moneda = 108,
  MAGN_phoneNumber = 109,
  MAGN_email = 110,
  MAGN_luz = 111,
  MAGN_potencial_electrico = 112,
  MAGN_longitud_very_short = 113,
  MAGN_key = 114,
  MAGN_signalStrength = 115,
  MAGN_alarm_file = 116,
  MAGN_data_field = 117,
  MAGN_videoSize = 118,
  MAGN_bool_3 = 119,
  MAGN_sensor_battery = 120,
};

// Field ids run from 0 to 3302 in blocks per owner (pointer values, track points,
// live GPS, track totals, navigation, waypoints, maps, layers, routes, ...). Only
// the ids this program names are listed; every other id is still a valid value.
enum TEnumCampo : int32_t {
  CAMPO_NULL = -1,
  CAMPOMOUSE_coordenadas = 0,
  CAMPOPV_fecha_UTC = 1,
  CAMPOPV_hora_UTC = 2,
  CAMPOPV_velocidad_gps = 3,
  CAMPOPV_velocidad_aire = 4,
  CAMPOPV_sigue = 5,
  CAMPOPV_altura = 6,
  CAMPOPV_flag = 7,
  CAMPOPV_dir_viento = 9,
  CAMPOPV_vario = 10,
  CAMPOPV_numero_satelites = 13,
  CAMPOPV_distancia_recorrida = 14,
  CAMPOPV_numero_punto = 15,
  CAMPOPV_rumbo = 16,
  CAMPOPV_coordenadas = 24,
  CAMPOPV_fecha_Local = 34,
  CAMPOPV_hora_Local = 35,
  CAMPOGPS_altura = 41,
  CAMPOVOL_pulso_medio = 182,
  CAMPOPV_pulso = 376,
  CAMPOVOL_cat_terreno = 407,
  CAMPOWP_coordenadas = 705,
  CAMPOGRAL_filesize = 2713,
  CAMPOCONFIG_Boton_Autosearch_GPS = 2901,
};

// The magnitude of a field; MAGN_nula for CAMPO_NULL and any id without one.
TEnumTipoMagnitudes Magnitud_Campo(TEnumCampo campo);

// Context a field query comes from (context-menu flags of the element model).
enum EFlagsContextMenuElemGPS : int32_t {};

// Request of the element model's field-value query.
class TParamsRetValCampo {
 public:
  bool SI;
  bool poner_unidad_string;
  bool codigo_interno;
  bool onlyIfNotConnectionRequired;
  int32_t flags_getIcon;
  bool to_be_modified;
  bool get_hint_if_void;
  bool ignore_sval;
  bool para_sort_by;
  bool comaDec;
  int32_t level;
  int32_t nelem;
  EFlagsContextMenuElemGPS from;

  TParamsRetValCampo() { Init(); }
  void Init() {
    SI = true;
    poner_unidad_string = false;
    codigo_interno = false;
    onlyIfNotConnectionRequired = false;
    flags_getIcon = 0;
    to_be_modified = false;
    get_hint_if_void = false;
    ignore_sval = false;
    para_sort_by = false;
    comaDec = true;
    level = 0;
    nelem = -1;
    from = static_cast<EFlagsContextMenuElemGPS>(0);
  }
};

// A field value of the element model; it owns its texts and icon path only.
class TValCampo {
 public:
  DString paramEx;
  DString hint;
  DString nom_campo;
  DString sval;
  TStringNomFitx iconName;

  TValCampo() {}
  ~TValCampo();
  TValCampo(const TValCampo&) = delete;
  TValCampo& operator=(const TValCampo&) = delete;
};
