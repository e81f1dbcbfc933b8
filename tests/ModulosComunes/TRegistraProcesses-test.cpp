// Two processes writing one log: every line arrives whole, none is lost, and a
// rotation by one of them while the other writes moves the file aside once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "TRegistra.h"
#include "TStringNomFitx.h"
#include "common/ChildProcess.h"
#include "common/Sandbox.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";

class TRegistraProcesses : public SandboxedTest {};

std::string Texto(const std::string& who, int i) { return who + "-" + std::to_string(i) + "-" + std::string(20, who[0]); }

// Writes 300 lines through its own writer once told "go".
int Escritor(ChildChannel* ch, const std::string& file, const std::string& who, int32_t limite) {
  TRegistra w(TStringNomFitx(file.c_str()), true, true, limite <= 0, false, false);
  if (limite > 0) {
    w.InitWithLogSize(limite);
  } else {
    w.Init();
  }
  if (ch != nullptr) ch->Receive();
  for (int i = 0; i < 300; ++i) w(Texto(who, i).c_str(), false);
  return w.LineasPerdidas() == 0 && w.RotacionesFallidas() == 0 ? 0 : 1;
}

// The lines of a log file: each starts with CR LF; the file starts with the mark.
void Lineas(const std::string& text, std::map<std::string, std::set<int>>* seen, int* count) {
  ASSERT_EQ(text.compare(0, 3, kBom), 0);
  size_t pos = 3;
  if (text.compare(pos, 1, " ") == 0) ++pos;  // a file begun by a rotation
  while (pos < text.size()) {
    ASSERT_EQ(text.compare(pos, 2, "\r\n"), 0) << "at " << pos;
    size_t end = text.find("\r\n", pos + 2);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos + 2, end - pos - 2);
    const size_t a = line.find('-');
    const size_t b = line.find('-', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    const std::string who = line.substr(0, a);
    const int i = std::stoi(line.substr(a + 1, b - a - 1));
    EXPECT_EQ(line, Texto(who, i));
    (*seen)[who].insert(i);
    ++*count;
    pos = end;
  }
}

TEST_F(TRegistraProcesses, TwoProcessesLoseNoLine) {
  const std::string file = Path("orvela.log");
  ChildProcess child([&](ChildChannel& ch) { return Escritor(&ch, file, "child", 0); });
  child.Send("go");
  EXPECT_EQ(Escritor(nullptr, file, "parent", 0), 0);
  EXPECT_EQ(child.Wait(), 0);
  std::map<std::string, std::set<int>> seen;
  int count = 0;
  Lineas(sandbox::ReadFile(file), &seen, &count);
  EXPECT_EQ(count, 600);
  EXPECT_EQ(seen["child"].size(), 300u);
  EXPECT_EQ(seen["parent"].size(), 300u);
}

// 600 lines of about 32 bytes make about 19,000 bytes; with a limit of 11,000 the log is
// moved aside once, and the rest stays below the limit: both files together hold
// every line. A second move of the same content would have thrown the first away.
TEST_F(TRegistraProcesses, ARotationWhileAnotherProcessWritesKeepsEveryLine) {
  const std::string file = Path("orvela.log");
  ChildProcess child([&](ChildChannel& ch) { return Escritor(&ch, file, "child", 11000); });
  child.Send("go");
  EXPECT_EQ(Escritor(nullptr, file, "parent", 11000), 0);
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_TRUE(sandbox::Exists(Path("orvela.old")));
  std::map<std::string, std::set<int>> seen;
  int count = 0;
  Lineas(sandbox::ReadFile(Path("orvela.old")), &seen, &count);
  Lineas(sandbox::ReadFile(file), &seen, &count);
  EXPECT_EQ(count, 600);
  EXPECT_EQ(seen["child"].size(), 300u);
  EXPECT_EQ(seen["parent"].size(), 300u);
}

}  // namespace
