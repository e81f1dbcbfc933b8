/*
 * Reassigns the folder lists of one TConfig on the test thread while a worker keeps calling its
 * getters and its macro decoding. The worker only counts bad answers in an atomic, and the count
 * is judged after the join.
 */
#include "TConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "TFitxUtils.h"
#include "TIniManager.h"
#include "TStringNomFitx.h"
#include "common/Sandbox.h"

namespace {

class ConfigThreadsTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    TFitxUtils::Crea_Carpeta(TStringNomFitx(Path("appdata").c_str()), false, nullptr);
    TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
  }
};

// The GUI thread changes the folder lists while the installation worker asks for
// folders: every answer is one whole value that was assigned, never a mix.
TEST_F(ConfigThreadsTest, FolderGettersReturnWholeCopiesWhileListsChange) {
  TConfig c("threads.ini");
  c.Init();
  c.dirs_data = "/d/one;/d/two";
  c.dirs_maps = "/m/one";
  std::atomic<bool> fin{false};
  std::atomic<int> malos{0};
  std::thread worker([&] {
    while (!fin.load()) {
      const DString d = c.GetDirData(false);
      const DString all = c.GetDirData(true);
      const DString m = c.GetDirMapas(true);
      // An assignment may fall between the reads, so each answer is checked alone: d is the first
      // entry of either list, all is either whole list.
      if (d != "/d/one" && d != "/d/three") malos.fetch_add(1);
      if (all != "/d/one;/d/two" && all != "/d/three;/d/four;/d/five") malos.fetch_add(1);
      if (m != "/m/one" && m != "/m/two;/m/three") malos.fetch_add(1);
      DString macro("$(OrvelaTracks)/t.gpx");
      // The data list has an entry throughout, so the tracks macro must decode each time.
      if (!c.Decodifica_MacrosOrvela(macro)) malos.fetch_add(1);
    }
  });
  for (int i = 0; i < 300; i++) {
    c.dirs_data = (i % 2 == 0) ? "/d/three;/d/four;/d/five" : "/d/one;/d/two";
    c.dirs_maps = (i % 2 == 0) ? "/m/two;/m/three" : "/m/one";
  }
  fin.store(true);
  worker.join();
  EXPECT_EQ(malos.load(), 0);
}

}  // namespace
