/*
 * Checks the process-wide viewer registration, the data hub tied to a viewer, and the cloud-list
 * lookup. Building a viewer replaces the registered instance, and destroying it clears the
 * registration only if it is still the registered one. That pointer outlives each test, so a
 * viewer left alive would break the null checks of a later one. A hub takes its viewer at
 * construction, while SetDatosC sets or clears the viewer's pointer to it.
 */
#include "TVisor_Orvela.h"

#include <gtest/gtest.h>

#include <memory>

#include "TIndiceMapas.h"

namespace {

TEST(Viewer, RegistersItselfAndClearsTheRegistrationWhenItGoes) {
  EXPECT_EQ(TVisor_Orvela_Comun::getInstance(), nullptr);
  {
    TVisor_Orvela visor;
    EXPECT_EQ(TVisor_Orvela_Comun::getInstance(), &visor);
    EXPECT_EQ(visor.GetTipo(), OBJETO_GPS_VISOR_2D);
    EXPECT_EQ(visor.padre, nullptr);
    EXPECT_EQ(visor.DatosC, nullptr);
    EXPECT_EQ(visor.athis, nullptr);
    // The common part draws on the viewer's own context.
    EXPECT_EQ(&static_cast<TVisor_Orvela_Comun&>(visor).idc, &visor.idc);
  }
  EXPECT_EQ(TVisor_Orvela_Comun::getInstance(), nullptr);
}

TEST(Viewer, TheLastViewerBuiltIsTheInstance) {
  // Held by pointer so that the older viewer can go first; plain locals would be destroyed newest
  // first.
  auto primero = std::make_unique<TVisor_Orvela>();
  auto segundo = std::make_unique<TVisor_Orvela>();
  EXPECT_EQ(TVisor_Orvela_Comun::getInstance(), segundo.get());
  // An older viewer going leaves the newer one registered.
  primero.reset();
  EXPECT_EQ(TVisor_Orvela_Comun::getInstance(), segundo.get());
  segundo.reset();
  EXPECT_EQ(TVisor_Orvela_Comun::getInstance(), nullptr);

  // The common part registers even without a full viewer. It refers to this very context, which is
  // declared first so that it outlives it.
  IDC_Orvela idc;
  TVisor_Orvela_Comun comun(idc);
  EXPECT_EQ(TVisor_Orvela_Comun::getInstance(), &comun);
  EXPECT_EQ(&comun.idc, &idc);
}

TEST(DataHub, HoldsItsMapIndexUnderTheViewer) {
  TVisor_Orvela visor;
  TDatos_Orvela hub(&visor);
  ASSERT_NE(hub.IndiceMapas, nullptr);
  EXPECT_EQ(hub.IndiceMapas->padre, &visor);
  EXPECT_EQ(hub.IndiceMapas->GetTipo(), OBJETO_GPS_UNDEF);
  EXPECT_EQ(hub.IndiceMapas->GetMain(), &visor);
  EXPECT_EQ(hub.ListStorageElements, nullptr);
  EXPECT_EQ(hub.statusInformation, nullptr);
}

TEST(DataHub, SetDatosCAttachesAndDetaches) {
  TVisor_Orvela visor;
  TDatos_Orvela hub(&visor);
  visor.SetDatosC(&hub);
  EXPECT_EQ(visor.DatosC, &hub);
  EXPECT_EQ(TVisor_Orvela_Comun::getInstance()->DatosC, &hub);
  // The hub, declared last, is destroyed before the viewer, so detaching here keeps the viewer
  // from holding a dangling pointer.
  visor.SetDatosC(nullptr);
  EXPECT_EQ(visor.DatosC, nullptr);
}

// An element's own lookup gets the element by const reference and ends by asking
// the cloud list, as the device list does.
class Buscador : public TElementoGPS {
 public:
  Buscador() : TElementoGPS(OBJETO_GPS_LISTA_GPS, nullptr) {}
  bool Busca_Elemento_GPS(const TElementoGPS& Objeto) override {
    // Identity is tested by address first, so looking up the list itself succeeds without asking
    // the cloud list.
    return &Objeto == this || ListaNuvols_Busca_Elemento_GPS(&Objeto) || Nuvols.Busca_Elemento_GPS(&Objeto);
  }
};

TEST(CloudList, AnElementLookupForwardsItsConstElement) {
  Buscador lista;
  // Having the list as parent does not make an element found: it fails the address test and both
  // cloud lookups.
  const TElementoGPS otro(OBJETO_GPS_GPS_CONECTADO, &lista);
  EXPECT_TRUE(lista.Busca_Elemento_GPS(lista));
  EXPECT_FALSE(lista.Busca_Elemento_GPS(otro));
}

TEST(CloudList, FindsNothing) {
  TElementoGPS e(OBJETO_GPS_GPS_CONECTADO, nullptr);
  EXPECT_FALSE(Nuvols.Busca_Elemento_GPS(&e));
  EXPECT_FALSE(ListaNuvols_Busca_Elemento_GPS(&e));
  EXPECT_FALSE(ListaNuvols_Busca_Elemento_GPS(nullptr));
  EXPECT_EQ(Nuvols.thread, nullptr);
}

}  // namespace
