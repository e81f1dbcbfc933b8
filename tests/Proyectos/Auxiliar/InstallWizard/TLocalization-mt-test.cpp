// Lookups on two threads while the current catalog is replaced again and again
// (as the language choice does at start, after login and on the update worker):
// each lookup sees a whole answer of one catalog or the key, and each thread's
// result stays its own until its next lookup.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TLocalization.h"
#include "common/Sandbox.h"

namespace {

bool Compile(const std::string& dir, const std::string& lang, const std::string& text, const std::string& po) {
  const std::string folder = dir + "/" + lang + "/LC_MESSAGES";
  mkdir((dir + "/" + lang).c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  if (!sandbox::WriteFile(po,
                          "msgid \"Txt.A\"\nmsgstr \"" + text + "\"\n\nmsgid \"Txt.B\"\nmsgstr \"" + text + " B\"\n"))
    return false;
  const std::string cmd = "msgfmt -o '" + folder + "/messages.mo' '" + po + "'";
  return std::system(cmd.c_str()) == 0;
}

class CatalogThreads : public SandboxedTest {};

TEST_F(CatalogThreads, LookupsDuringReplacement) {
  const std::string prefix = Dir() + "/ovw/";
  mkdir(prefix.c_str(), 0700);
  ASSERT_TRUE(Compile(prefix, "en_UK", "English A", Path("en.po")));
  ASSERT_TRUE(Compile(prefix, "es_ES", "Spanish A", Path("es.po")));

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> translated{0};
  auto reader = [&] {
    while (!stop.load()) {
      const std::string a = GetTranslation("Txt.A");
      if (a != "Txt.A" && a != "English A" && a != "Spanish A") bad.fetch_add(1);
      const char* p = GetTranslation("Txt.B");
      const std::string b = p;
      if (b != "Txt.B" && b != "English A B" && b != "Spanish A B") bad.fetch_add(1);
      // The other thread's lookups never touch this thread's result.
      if (p != std::string("Txt.B") && std::string(p) != b) bad.fetch_add(1);
      if (a != "Txt.A") translated.fetch_add(1);
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) readers.emplace_back(reader);

  std::unique_ptr<TLocalization> current;
  for (int round = 0; round < 60; ++round) {
    const int lang = round % 2 == 0 ? wxLANGUAGE_ENGLISH : wxLANGUAGE_SPANISH;
    current.reset();  // the old object goes first, as the language choice does
    current = std::make_unique<TLocalization>(lang);
    current->AddCatalogLookupPathPrefix(prefix.c_str());
    ASSERT_TRUE(current->AddCatalog("messages", lang, nullptr));
    // Let the readers see this catalog at least once before the next round.
    const int seen = translated.load();
    while (translated.load() < seen + 2) std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& t : readers) t.join();
  current.reset();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(translated.load(), 0);
}

}  // namespace
