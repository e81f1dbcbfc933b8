#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "TIniManager.h"
#include "common/Sandbox.h"

namespace {

class IniManagerMtTest : public SandboxedTest {};

// A write may move the whole text; lookups on another thread take the same lock,
// so they always see a complete line.
TEST_F(IniManagerMtTest, LookupsWhileAnotherThreadWrites) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nk=v0\r\n[B]\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  std::atomic<bool> fin{false};
  std::atomic<int> malos{0};
  std::thread lector([&] {
    while (!fin.load()) {
      DString v;
      if (!m.GetPrivateProfileString2(v, "A", "k", 0) || v.c_str()[0] != 'v') malos++;
    }
  });
  for (int i = 0; i < 2000; i++) {
    std::string val = "v" + std::string(static_cast<size_t>(i % 50), 'x');
    m.WritePrivateProfileString2("A", "k", 0, val.c_str());
    m.WritePrivateProfileString2("B", ("key" + std::to_string(i)).c_str(), 0, "1");
  }
  fin = true;
  lector.join();
  EXPECT_EQ(malos.load(), 0);
  DString v;
  ASSERT_TRUE(m.GetPrivateProfileString2(v, "B", "key1999", 0));
  EXPECT_STREQ(v.c_str(), "1");
}

}  // namespace
