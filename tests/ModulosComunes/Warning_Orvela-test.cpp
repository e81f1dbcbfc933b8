// The warning channel with a client installed: the repeat filter, the ignore and
// breakpoint lists, the Internet and beep routes, and the breakpoint list kept in
// the settings.
#include "Warning_Orvela.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TFuncEvent.h"
#include "TTemps.h"
#include "VLogG.h"
#include "common/LogCapture.h"

namespace {

// One call of the client, with the text copied into a string so it can be checked after the
// warning call has returned.
struct Recibido {
  void* data;
  int code;
  std::string text;
  int flags;
};

std::vector<Recibido> g_recibidos;
std::vector<int> g_roturas;
std::vector<std::string> g_inet;
int g_beeps = 0;
// The channel reads its time from here through RelojFalso, so a test can move ten seconds ahead
// without waiting.
double g_ahora = 1700000000.0;

void RelojFalso(TTempsUTC& t) { t.SetSegs1970(g_ahora); }
void RoturaFalsa(int p) { g_roturas.push_back(p); }

class WarningChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recibidos.clear();
    g_roturas.clear();
    g_inet.clear();
    g_beeps = 0;
    g_ahora = 1700000000.0;
    TCallbackWarningsOrvela::SetRelojUTC(&RelojFalso);
    TCallbackWarningsOrvela::SetDebugHook(&RoturaFalsa);
    // The channel is a global object, so state from an earlier test is removed before this test
    // installs its client.
    Limpia();
    canal.SetClient(
        [](void* d, int code, const char* text, int flags) {
          g_recibidos.push_back({d, code, text, flags});
        },
        &marca);
  }
  void TearDown() override {
    Limpia();
    TCallbackWarningsOrvela::SetRelojUTC(nullptr);
    TCallbackWarningsOrvela::SetDebugHook(nullptr);
  }
  static void Limpia() {
    TCallbackWarningsOrvela& c = CallbackWarningsOrvela;
    c.SetClient(nullptr, nullptr);
    c.ignorars.Vacia();
    c.debugars.Vacia();
    // The last code and its time must go together. The fake clock starts each test at the same
    // instant, so a remembered code would look like a repeat within ten seconds and its first
    // warning would be filtered.
    c.last_warning = -1;
    c.temps_last_warning = TTempsUTC();
    c.OnWarningBeep.Vacia();
    c.onWarningInet.Vacia();
  }
  std::vector<int> Codigos() const {
    std::vector<int> v;
    for (const auto& r : g_recibidos) v.push_back(r.code);
    return v;
  }

  TCallbackWarningsOrvela& canal = CallbackWarningsOrvela;
  // Only its address matters: it is given to SetClient and must come back unchanged as the data
  // argument.
  int marca = 0;
};

TEST_F(WarningChannelTest, TheClientGetsCodeTextFlagsAndItsData) {
  ASSERT_TRUE(canal.HasClient());
  EXPECT_EQ(canal.putNull, TCallbackWarningsOrvela::kInstalado);
  Warning_Orvela(61006, "download failed", 2);
  Warning_Orvela(1, nullptr, 0);
  ASSERT_EQ(g_recibidos.size(), 2u);
  EXPECT_EQ(g_recibidos[0].data, &marca);
  EXPECT_EQ(g_recibidos[0].code, 61006);
  EXPECT_EQ(g_recibidos[0].text, "download failed");
  EXPECT_EQ(g_recibidos[0].flags, 2);
  // A null text reaches the client as the word null, so the client does not have to check the
  // pointer.
  EXPECT_EQ(g_recibidos[1].text, "null");
  EXPECT_EQ(canal.last_warning, 1);

  canal.SetClient(nullptr, nullptr);
  EXPECT_FALSE(canal.HasClient());
  // Without a client the call is harmless and nothing new is recorded.
  Warning_Orvela(5, "nobody", 2);
  EXPECT_EQ(g_recibidos.size(), 2u);
}

// Each step: seconds since the first warning, code, flags, whether the client gets it.
struct Paso {
  double t;
  int code;
  int flags;
  bool llega;
};

// The ten seconds count from the last warning handed on, and filtered repeats do not restart them.
// That is why the step at 11.0 arrives although the same code was dropped at 9.99. Only the latest
// code is remembered, so 5 passes again right after 6.
TEST_F(WarningChannelTest, RepeatsWithinTenSecondsAreFilteredOnlyWithFlag8) {
  const Paso pasos[] = {
      {0.0, 5, 0x08, true},    // first
      {3.0, 5, 0x08, false},   // same code 3 s later
      {9.99, 5, 0x08, false},  // still within 10 s of the one handed on
      {11.0, 5, 0x08, true},   // 11 s after the first
      {12.0, 5, 0x00, true},   // no repeat flag
      {12.5, 6, 0x08, true},   // another code
      {13.0, 5, 0x08, true},   // the last one handed on was 6
  };
  const double t0 = g_ahora;
  for (const Paso& p : pasos) {
    g_ahora = t0 + p.t;
    const size_t antes = g_recibidos.size();
    Warning_Orvela(p.code, "x", p.flags);
    EXPECT_EQ(g_recibidos.size() - antes, p.llega ? 1u : 0u) << "at " << p.t << " s, code " << p.code;
  }
}

TEST_F(WarningChannelTest, IgnoredCodesNeverReachTheClientUnlessAlsoBreakpoints) {
  canal.Ignora(7);
  // A second Ignora of the same code adds nothing, and unlike Debuga it does not toggle the entry
  // off.
  canal.Ignora(7);
  EXPECT_EQ(canal.ignorars.Numero(), 1);
  Warning_Orvela(7, "ignored", 2);
  Warning_Orvela(8, "kept", 2);
  EXPECT_EQ(Codigos(), std::vector<int>({8}));
  EXPECT_TRUE(g_roturas.empty());

  // The breakpoint list wins over the ignore list: the hook runs and the client gets the warning
  // as well.
  canal.Debuga(7);
  Warning_Orvela(7, "breaks and reaches", 2);
  EXPECT_EQ(Codigos(), std::vector<int>({8, 7}));
  EXPECT_EQ(g_roturas.size(), 1u);
}

TEST_F(WarningChannelTest, AnEmptyTextBreaksBeforeTheIgnoreList) {
  canal.Ignora(9);
  Warning_Orvela(9, "", 2);
  // The hook runs although code 9 is in neither the breakpoint list nor due to reach the client.
  // For code 10, which is not ignored, the warning still arrives after the break.
  EXPECT_EQ(g_roturas.size(), 1u);
  EXPECT_TRUE(g_recibidos.empty());
  Warning_Orvela(10, "", 2);
  EXPECT_EQ(g_roturas.size(), 2u);
  EXPECT_EQ(Codigos(), std::vector<int>({10}));
}

TEST_F(WarningChannelTest, InternetWarningsTakeTheirOwnRouteWhenBound) {
  // Flag 0x10 marks the Internet route. With no event bound there, the warning falls back to the
  // client instead of being lost.
  Warning_Orvela(74001, "unbound inet", 0x10 | 2);
  EXPECT_EQ(Codigos(), std::vector<int>({74001}));

  canal.onWarningInet = TFuncEvent(+[](TParamsFuncEvent& p) { g_inet.push_back(p.func.param_str_i.c_str()); });
  Warning_Orvela(74001, "network on GUI thread", 0x10 | 2);
  Warning_Orvela(61001, "plain", 2);
  EXPECT_EQ(g_inet, std::vector<std::string>({"network on GUI thread"}));
  // Code 74001 appears once, from the unbound call: a bound event takes the warning in place of
  // the client.
  EXPECT_EQ(Codigos(), std::vector<int>({74001, 61001}));
}

TEST_F(WarningChannelTest, BeepFlagCallsTheBeepEvenForFilteredRepeats) {
  // The unary plus turns the lambda into a plain function pointer for TFuncEvent.
  canal.OnWarningBeep = TFuncEvent(+[](TParamsFuncEvent&) { ++g_beeps; });
  LogCapture cap(8);
  Warning_Orvela(92003, "retried", 0x20 | 0x08);
  Warning_Orvela(92003, "retried", 0x20 | 0x08);
  // Both calls beep and are logged, but flag 0x08 lets only the first reach the client, so beep
  // and log do not depend on the repeat filter.
  EXPECT_EQ(g_beeps, 2);
  EXPECT_EQ(g_recibidos.size(), 1u);
  // Neither bit 2 nor 4: logged as an error.
  EXPECT_EQ(cap.Count("[E] Warning_Orvela: (MT) retried"), 2);
}

// Stands in for the settings store of "gps.ini".
std::string g_guardado;
std::string g_fichero_guardado;
bool g_store_inicializado = false;

bool LeeFalso(const char* fichero, const char* seccion, const char* clave, DString& valor) {
  // Returning false tells the caller there is no value; valor is left untouched.
  if (!g_store_inicializado) return false;
  if (std::string(fichero) != "gps.ini" || std::string(seccion) != "Debug" ||
      std::string(clave) != "BreakpointWarnings")
    return false;
  valor = "83001,5,";
  return true;
}

void GuardaFalso(const char* fichero, const char* seccion, const char* clave, const char* valor) {
  g_fichero_guardado = std::string(fichero) + "|" + seccion + "|" + clave;
  g_guardado = valor;
}

class WarningSettingsTest : public WarningChannelTest {
 protected:
  void SetUp() override {
    WarningChannelTest::SetUp();
    // The earlier hooks are kept so TearDown can put them back before the base class clears the
    // channel.
    old_ = TCallbackWarningsOrvela::ConfigHooks();
    TCallbackWarningsOrvela::TConfigHooks h;
    h.Lee = &LeeFalso;
    h.Guarda = &GuardaFalso;
    TCallbackWarningsOrvela::SetConfigHooks(h);
    g_guardado.clear();
    g_fichero_guardado.clear();
    g_store_inicializado = false;
  }
  void TearDown() override {
    TCallbackWarningsOrvela::SetConfigHooks(old_);
    WarningChannelTest::TearDown();
  }
  TCallbackWarningsOrvela::TConfigHooks old_;
};

TEST_F(WarningSettingsTest, DebugaTogglesAndSavesTheList) {
  // Each call toggles one code and saves the whole list, with a comma after each code and in the
  // order they were added.
  canal.Debuga(5);
  EXPECT_EQ(g_guardado, "5,");
  EXPECT_EQ(g_fichero_guardado, "gps.ini|Debug|BreakpointWarnings");
  canal.Debuga(9);
  EXPECT_EQ(g_guardado, "5,9,");
  canal.Debuga(5);
  EXPECT_EQ(g_guardado, "9,");
  canal.Debuga(9);
  EXPECT_EQ(g_guardado, "");
  EXPECT_EQ(canal.debugars.Numero(), 0);
}

TEST_F(WarningSettingsTest, TheListIsReadOnlyFromAnInitialisedStore) {
  // A separate channel keeps the global one out of this test and also shows the starting state of
  // a new object.
  TCallbackWarningsOrvela nuevo;
  EXPECT_EQ(nuevo.last_warning, -1);
  EXPECT_FALSE(nuevo.HasClient());
  nuevo.LeeBreakpointWarnings();
  EXPECT_EQ(nuevo.debugars.Numero(), 0) << "a store that is not initialised gives nothing";

  g_store_inicializado = true;
  // The earlier failed read is not remembered: the same object reads the list once the store is
  // ready, keeping the stored order, 83001 and then 5.
  nuevo.LeeBreakpointWarnings();
  ASSERT_EQ(nuevo.debugars.Numero(), 2);
  EXPECT_EQ(nuevo.debugars[0], 83001);
  EXPECT_EQ(nuevo.debugars[1], 5);
}

}  // namespace
