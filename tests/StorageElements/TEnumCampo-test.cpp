/*
 * Ties field ids to the magnitude that decides how their values are treated, and checks the two
 * records used to ask for a field and to carry its value. A table of telling rows covers the
 * mapping, and a second list covers ids that must fall back to the null magnitude. The element
 * base is then asked the same question, to show that it gives the same answers as the free
 * function.
 */
#include "TEnumCampo.h"

#include <gtest/gtest.h>

#include "TElementoGPS.h"

namespace {

// The id is held as a plain integer and cast at the call, which also lets a failure print it as a
// number.
struct Fila {
  int32_t campo;
  TEnumTipoMagnitudes magnitud;
};

TEST(FieldMagnitudes, TellingRows) {
  const Fila filas[] = {
      {CAMPOMOUSE_coordenadas, MAGN_coordenada},
      {CAMPOPV_coordenadas, MAGN_coordenada},
      {CAMPOWP_coordenadas, MAGN_coordenada},
      {CAMPOPV_fecha_UTC, MAGN_fecha},
      {CAMPOPV_fecha_Local, MAGN_fecha},
      {CAMPOPV_hora_UTC, MAGN_tiempo},
      {CAMPOPV_hora_Local, MAGN_tiempo},
      {CAMPOPV_velocidad_gps, MAGN_velocidad},
      {CAMPOPV_velocidad_aire, MAGN_velocidad},
      {CAMPOPV_sigue, MAGN_bool},
      {CAMPOPV_altura, MAGN_altura},
      {CAMPOGPS_altura, MAGN_altura},
      {CAMPOPV_flag, MAGN_nula},
      {CAMPOPV_dir_viento, MAGN_angulo},
      {CAMPOPV_rumbo, MAGN_angulo},
      {CAMPOPV_vario, MAGN_vario},
      {CAMPOPV_numero_satelites, MAGN_cont},
      {CAMPOPV_numero_punto, MAGN_cont},
      {CAMPOPV_distancia_recorrida, MAGN_longitud},
      {CAMPOVOL_pulso_medio, MAGN_pulso},
      {CAMPOPV_pulso, MAGN_pulso},
      {CAMPOVOL_cat_terreno, MAGN_multi_cont},
      {CAMPOCONFIG_Boton_Autosearch_GPS, MAGN_command},
      {CAMPOGRAL_filesize, MAGN_memoria},
  };
  for (const Fila& f : filas)
    EXPECT_EQ(Magnitud_Campo(static_cast<TEnumCampo>(f.campo)), f.magnitud) << "field " << f.campo;
}

// The lookup has to answer for negative and very large ids as well, so it may not index a table
// with the id unchecked.
TEST(FieldMagnitudes, IdsWithoutAMagnitude) {
  // No field, an id between the navigation and the APRS blocks, ids outside the enumeration.
  const int32_t ids[] = {CAMPO_NULL, 500, 3303, 99999, -2, INT32_MIN};
  for (int32_t id : ids) EXPECT_EQ(Magnitud_Campo(static_cast<TEnumCampo>(id)), MAGN_nula) << id;
}

// Fixes some numeric values on both sides of the mapping, so that inserting or moving an
// enumerator shows up here.
TEST(FieldMagnitudes, NamedIdsAndMagnitudesKeepTheirNumbers) {
  EXPECT_EQ(CAMPO_NULL, -1);
  EXPECT_EQ(CAMPOPV_coordenadas, 24);
  EXPECT_EQ(CAMPOGRAL_filesize, 2713);
  EXPECT_EQ(MAGN_VO2max, 55);
  EXPECT_EQ(MAGN_string_encript, 100);
  EXPECT_EQ(MAGN_sensor_battery, 120);
}

TEST(FieldMagnitudes, TheElementBaseForwardsToTheTable) {
  TElementoGPS e(OBJETO_GPS_UNDEF, nullptr);
  EXPECT_EQ(e.Magnitud_Campo(CAMPOPV_altura), MAGN_altura);
  EXPECT_EQ(e.Magnitud_Campo(CAMPO_NULL), MAGN_nula);
}

// The constructor and Init must agree on the defaults. Three fields are then changed away from
// them, so the second round proves that Init really writes them and does not rely on a fresh
// object.
TEST(FieldRecords, RequestRecordStartsFromInit) {
  TParamsRetValCampo p;
  EXPECT_TRUE(p.SI);
  EXPECT_TRUE(p.comaDec);
  EXPECT_EQ(p.nelem, -1);
  EXPECT_FALSE(p.poner_unidad_string);
  EXPECT_FALSE(p.codigo_interno);
  EXPECT_FALSE(p.onlyIfNotConnectionRequired);
  EXPECT_EQ(p.flags_getIcon, 0);
  EXPECT_FALSE(p.to_be_modified);
  EXPECT_FALSE(p.get_hint_if_void);
  EXPECT_FALSE(p.ignore_sval);
  EXPECT_FALSE(p.para_sort_by);
  EXPECT_EQ(p.level, 0);
  EXPECT_EQ(static_cast<int>(p.from), 0);
  p.SI = false;
  p.nelem = 7;
  p.level = 3;
  p.Init();
  EXPECT_TRUE(p.SI);
  EXPECT_EQ(p.nelem, -1);
  EXPECT_EQ(p.level, 0);
}

TEST(FieldRecords, ValueOwnsItsTexts) {
  // Under the address sanitizer a text the destructor did not free is reported as a leak.
  auto* v = new TValCampo();
  v->paramEx = "p";
  v->hint = "a hint";
  v->nom_campo = "name";
  v->sval = "12.5";
  v->iconName = "C:/icons/a.png";
  EXPECT_STREQ(v->sval.c_str(), "12.5");
  delete v;
}

}  // namespace
