// The identity status of a handheld element reaches the usage statistics of the
// root viewer's hub (queued, offline: nothing leaves the machine).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "CJSON.h"
#include "StorageSandbox.h"
#include "TDeploymentSettings.h"
#include "TSessionTrace.h"
#include "TStatusInformation.h"
#include "TStatusInformationClient.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStringErr.h"
#include "TVisor_Orvela.h"

namespace {

// Reloj hands this value to the statistics client in place of the real time. No test here changes
// it, so the clock stands still at 1700000000 and the queued events do not depend on when the test
// runs.
std::atomic<uint32_t> g_now{1700000000u};
uint32_t Reloj() { return g_now.load(); }
// Reporting no connection keeps the events in the client's queue, which is where the tests read
// them.
bool SinInternet(TStringErr&) { return false; }

class PocketStatsTest : public StorageSandboxTest {
 protected:
  // The order counts: the base class prepares the sandbox that Put and Path use, and both the file
  // and the variable naming it must be there before Reload reads them. The clock, the connection
  // check and the step are static state, so TearDown has to put each of them back.
  void SetUp() override {
    StorageSandboxTest::SetUp();
    Put("deployment.cfg", "SealKey=pocket stats key 0123456789abcdef\nStatsHost=127.0.0.1:9\n");
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", Path("deployment.cfg").c_str());
    TDeploymentSettings::Reload();
    TStatusInformationClientBase::SetClock(Reloj);
    TStatusInformationClientBase::SetInternetCheck(SinInternet);
    TSessionTrace::SetStep(2);
  }
  void TearDown() override {
    TStatusInformationClientBase::SetClock(nullptr);
    TStatusInformationClientBase::SetInternetCheck(nullptr);
    TSessionTrace::SetStep(1);
    // The variable goes before the Reload, so that the settings are read again without this test's
    // file.
    env_.reset();
    TDeploymentSettings::Reload();
    StorageSandboxTest::TearDown();
  }
  // Gives the queue as compact JSON, without spaces, which is the form the expected pieces are
  // written in. With no queue yet the result is "".
  static std::string Eventos(TStatusInformation& info) {
    DString t;
    if (info.informationClient->eventsJSON) info.informationClient->eventsJSON->PrintUnformatted(t);
    return t.c_str();
  }
  std::unique_ptr<ScopedEnv> env_;
};

TEST_F(PocketStatsTest, StatusesTwoAndThreeAreReportedFourIsNot) {
  TVisor_Orvela visor;
  TDatos_Orvela datos(&visor);
  visor.SetDatosC(&datos);
  TStatusInformation info(&visor, nullptr, nullptr);
  datos.statusInformation = &info;

  struct Caso {
    const char* nombre;
    const char* reginfo;
    std::string reginfoold;
    const char* esperado;  // a piece of the queued events; nullptr: nothing queued
  };
  const std::string bueno = RegInfo(product_Model2, "CARD");
  // Named and kept for the whole test because a case below stores only its c_str().
  const std::string restaurado =
      std::string(R"({"Status":"1","Device":")") + GetProductName(product_Model2) + R"(","Path":"Seyvan/gps.ini")";
  const Caso casos[] = {
      {"identity without product", "devid=X\r\nproduct=Broken\r\n", "",
       R"({"Status":"2","Device":"None","Path":"Seyvan/gps.ini")"},
      {"only a useless old identity", nullptr, "devid=X\r\n", R"({"Status":"3","Device":"None")"},
      {"restored identity", "product=Broken\r\n", bueno, restaurado.c_str()},
      {"neither file", nullptr, "", nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each case starts from an empty folder; an identity file left by the case before would change
    // the status.
    sandbox::RemoveTree(Path("e"));
    Mk("e/Seyvan");
    if (c.reginfo) Put("e/Seyvan/RegInfo.ini", c.reginfo);
    if (!c.reginfoold.empty()) Put("e/Seyvan/RegInfoOld.ini", c.reginfoold);
    // Empties the queue and its flag by hand. All cases share one client, so without this "neither
    // file" would still find the flag set by "restored identity".
    delete info.informationClient->eventsJSON;
    info.informationClient->eventsJSON = nullptr;
    info.informationClient->eventsToSend = false;
    // Building the element is the whole action under test: the constructor reads the identity and
    // queues the status.
    TStorageElementSeyvan_Pocket el(nullptr, TStringNomFitx("E:/Seyvan/gps.ini"));
    if (c.esperado == nullptr) {
      EXPECT_FALSE(info.informationClient->eventsToSend);
    } else {
      EXPECT_TRUE(info.informationClient->eventsToSend);
      EXPECT_NE(Eventos(info).find(c.esperado), std::string::npos) << Eventos(info);
    }
  }
  // Locals die in reverse order, info before datos, so the pointer is cleared while info still
  // exists.
  datos.statusInformation = nullptr;
}

TEST_F(PocketStatsTest, TheReportedPathOfAnMtpDeviceHoldsNoDeviceOrStorageName) {
  TVisor_Orvela visor;
  TDatos_Orvela datos(&visor);
  visor.SetDatosC(&datos);
  TStatusInformation info(&visor, nullptr, nullptr);
  datos.statusInformation = &info;
  Put("mtp/Maria Phone/Internal storage/Seyvan/RegInfo.ini", "devid=X\r\nproduct=Broken\r\n");
  // The same file with both kinds of slash; either way the reported path must be "Seyvan/gps.ini".
  for (const char* ruta :
       {"WPD:/Maria Phone/Internal storage/Seyvan/gps.ini", "WPD:\\Maria Phone\\Internal storage\\Seyvan\\gps.ini"}) {
    SCOPED_TRACE(ruta);
    delete info.informationClient->eventsJSON;
    info.informationClient->eventsJSON = nullptr;
    info.informationClient->eventsToSend = false;
    TStorageElementSeyvan_Pocket el(nullptr, TStringNomFitx(true, ruta));
    // The searches for forbidden names would also succeed on an empty queue, so an event has to be
    // there first.
    ASSERT_TRUE(info.informationClient->eventsToSend);
    const std::string eventos = Eventos(info);
    EXPECT_NE(eventos.find(R"("Status":"2","Device":"None","Path":"Seyvan/gps.ini")"), std::string::npos) << eventos;
    EXPECT_EQ(eventos.find("Maria"), std::string::npos) << eventos;
    EXPECT_EQ(eventos.find("Internal storage"), std::string::npos) << eventos;
  }
  datos.statusInformation = nullptr;
}

}  // namespace
