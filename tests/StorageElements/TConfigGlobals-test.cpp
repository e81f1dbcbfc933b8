#include "TConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "TFitxUtils.h"
#include "TIniManager.h"
#include "TStringNomFitx.h"
#include "common/Sandbox.h"

namespace {

double g_now = 1700000000.0;
double RelojPrueba() { return g_now; }

// The process-wide store exists before main and goes with DeleteGlobals, writing
// what was still pending.
TEST(ConfigGlobal, DeleteGlobalsWritesPendingChangesAndClearsConfig) {
  const std::string dir = sandbox::MakeTempDir("config-global");
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir + "/xdg").c_str());
  TFitxUtils::Crea_Carpeta(TStringNomFitx((dir + "/appdata").c_str()), false, nullptr);
  TStringNomFitx::Set_this_Path_de_AppData((dir + "/appdata").c_str(), false);
  TIniManager::SetReloj(RelojPrueba);

  ASSERT_NE(Config, nullptr);
  EXPECT_EQ(TConfig::Instance(), Config);
  Config->Init();
  const std::string ini = dir + "/appdata/StorageElements.ini";
  EXPECT_STREQ(Config->fitx_ini.c_str(), ini.c_str());
  Config->num_idioma = 4;
  // Inside the write-back window nothing is on disk yet.
  EXPECT_EQ(sandbox::ReadFile(ini).find("num_idioma"), std::string::npos);

  TConfig::DeleteGlobals();
  EXPECT_EQ(Config, nullptr);
  EXPECT_NE(sandbox::ReadFile(ini).find("[StorageElements]\r\nnum_idioma=4\r\n"), std::string::npos);
  TConfig::DeleteGlobals();  // a second call finds nothing to delete
  EXPECT_EQ(Config, nullptr);

  TIniManager::SetReloj(nullptr);
  sandbox::RemoveTree(dir);
}

}  // namespace
