/*
 * Maps a field id to its magnitude with a stateless switch in which ids of like meaning share one
 * return. TElementoGPS::Magnitud_Campo forwards here by default, so a new case changes the answer
 * for nodes that do not override it.
 */
#include "TEnumCampo.h"

TEnumTipoMagnitudes Magnitud_Campo(TEnumCampo campo) {
  switch (campo) {
    case CAMPOMOUSE_coordenadas:
    case CAMPOPV_coordenadas:
    case CAMPOWP_coordenadas: return MAGN_coordenada;
    case CAMPOPV_fecha_UTC:
    case CAMPOPV_fecha_Local: return MAGN_fecha;
    case CAMPOPV_hora_UTC:
    case CAMPOPV_hora_Local: return MAGN_tiempo;
    case CAMPOPV_velocidad_gps:
    case CAMPOPV_velocidad_aire: return MAGN_velocidad;
    case CAMPOPV_sigue: return MAGN_bool;
    case CAMPOPV_altura:
    case CAMPOGPS_altura: return MAGN_altura;
    case CAMPOPV_dir_viento:
    case CAMPOPV_rumbo: return MAGN_angulo;
    case CAMPOPV_vario: return MAGN_vario;
    case CAMPOPV_numero_satelites:
    case CAMPOPV_numero_punto: return MAGN_cont;
    case CAMPOPV_distancia_recorrida: return MAGN_longitud;
    case CAMPOVOL_pulso_medio:
    case CAMPOPV_pulso: return MAGN_pulso;
    case CAMPOVOL_cat_terreno: return MAGN_multi_cont;
    case CAMPOCONFIG_Boton_Autosearch_GPS: return MAGN_command;
    case CAMPOGRAL_filesize: return MAGN_memoria;
    // These two labels give what default gives; a newly listed id also ends here until it gets its
    // own case.
    case CAMPOPV_flag:
    case CAMPO_NULL:
    default: return MAGN_nula;
  }
}

TValCampo::~TValCampo() {}
