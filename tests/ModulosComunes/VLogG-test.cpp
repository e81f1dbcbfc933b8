/*
 * Checks the text and the routing of log lines: the head with level, tag and function, the length
 * limits, the level filter, and the second path through the warning channel. Each case opens a
 * capture at a chosen threshold, logs, and compares the captured lines exactly. The threshold is
 * shared by the whole process, so the fixture saves it before each case and puts it back
 * afterwards.
 */
#include "VLogG.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Warning_Orvela.h"
#include "common/LogCapture.h"

namespace {

class VLogGTest : public ::testing::Test {
 protected:
  void SetUp() override { old_ = GetLogLevel(); }
  void TearDown() override { SetLogLevel(old_); }
  int old_ = 6;
};

}  // namespace

TEST_F(VLogGTest, ComposesTheLineHead) {
  LogCapture cap(8);
  VLogG("Copy", SVL_ERR, Log_Local, 0, DISK_TAG, "cannot copy %s", "a.txt");
  VLogG("Copy", SVL_ERR, Log_Local, 0, NO_TAG, "cannot copy %d", 7);
  // A tag number without a name still prints its brackets, empty, whereas NO_TAG leaves them out
  // altogether.
  VLogG("f", SVL_INFO, Log_Local, 0, static_cast<eLogTag>(25), "x");
  LogC("abc", Log_Local, 0);
  // LogC takes its text literally: the %d comes out unchanged and no argument is looked for.
  LogC("100%d done", Log_Local, 0);
  const auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "[E] [DISK] Copy: cannot copy a.txt");
  EXPECT_EQ(lines[1], "[E] Copy: cannot copy 7");
  EXPECT_EQ(lines[2], "[I] [] f: x");
  EXPECT_EQ(lines[3], "[I] LogC: abc");
  EXPECT_EQ(lines[4], "[I] LogC: 100%d done");
}

TEST_F(VLogGTest, LevelFilterAndOutOfRangeLevels) {
  LogCapture cap(6);
  VLogG("f", SVL_DEBUG, Log_DefaultFlag, 5, NO_TAG, "hidden");
  EXPECT_TRUE(cap.Lines().empty()) << "a filtered line reaches neither the file nor the warning channel";

  // At threshold 0 the alert is dropped and only level -1 passes, with X as its letter. Level 9 is
  // dropped even at threshold 8.
  SetLogLevel(0);
  VLogG("f", static_cast<eLogLevel>(-1), Log_Local, 0, NO_TAG, "neg");
  VLogG("f", SVL_ALERT, Log_Local, 0, NO_TAG, "alert");
  SetLogLevel(8);
  VLogG("f", static_cast<eLogLevel>(9), Log_Local, 0, NO_TAG, "nine");
  const auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[X] f: neg");
}

TEST_F(VLogGTest, FunctionPartIsCutTo127Bytes) {
  LogCapture cap(8);
  const std::string name(130, 'n');
  VLogG(name.c_str(), SVL_INFO, Log_Local, 0, NO_TAG, "tail");
  const auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The cut applies to the name together with its ": ", 132 bytes here. The separator is lost and
  // the message follows the 127th letter directly.
  EXPECT_EQ(lines[0], "[I] " + std::string(127, 'n') + "tail");
}

TEST_F(VLogGTest, LongTextIsCutAt32767Bytes) {
  LogCapture cap(8);
  const std::string text(40000, 'z');
  VLogG("f", SVL_INFO, Log_Local, 0, NO_TAG, "%s", text.c_str());
  const auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The limit covers the whole line: 7 bytes of head, "[I] f: ", leave room for 32760 of the 40000
  // letters.
  EXPECT_EQ(lines[0].size(), 32767u);
  EXPECT_EQ(lines[0].substr(0, 8), "[I] f: z");
}

TEST_F(VLogGTest, FlagsRouteTheLine) {
  LogCapture cap(8);
  VLogG("f", SVL_ERR, Log_NoFlag, 0, NO_TAG, "nowhere");
  // Adding Log_Inet keeps the line out of the capture even though the default flag is set.
  VLogG("f", SVL_ERR, Log_DefaultFlag | Log_Inet, 0, NO_TAG, "nowhere either");
  EXPECT_TRUE(cap.Lines().empty());

  // The default flag reaches the file directly and again through the warning channel.
  VLogG("Copy", SVL_ERR, Log_DefaultFlag, 61006, NO_TAG, "both");
  auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[E] Copy: both");
  EXPECT_EQ(lines[1], "[D] Warning_Orvela: (MT) [E] Copy: both");

  // At threshold 6 the channel's own copy (level 7) is filtered out.
  cap.Clear();
  SetLogLevel(6);
  VLogG("Copy", SVL_ERR, Log_Camion, 1, NO_TAG, "camion only");
  EXPECT_TRUE(cap.Lines().empty());
}

TEST_F(VLogGTest, SetLogLevelRefusesOutOfRange) {
  // Threshold 5 still lets error lines through, so both refusals are logged while the level stays
  // at 5.
  LogCapture cap(5);
  SetLogLevel(9);
  SetLogLevel(-1);
  EXPECT_EQ(GetLogLevel(), 5);
  const auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[E] SetLogLevel: Invalid log level: 9 (ignored; current: 5 [N])");
  EXPECT_EQ(lines[1], "[E] SetLogLevel: Invalid log level: -1 (ignored; current: 5 [N])");
}

TEST_F(VLogGTest, WarningChannelMarksTheThread) {
  LogCapture cap(8);
  Warning_Orvela(83001, "x", 2);
  // Joining at once keeps the lines in a fixed order. A null text is logged as the word null.
  std::thread([] { Warning_Orvela(1, nullptr, 0); }).join();
  // The last argument picks the level: 2 gives a [D] line, 0 and 0x20 give [E].
  Warning_Orvela(7, "beep", 0x20);
  auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[D] Warning_Orvela: (MT) x");
  EXPECT_EQ(lines[1], "[E] Warning_Orvela: (not MT) null");
  EXPECT_EQ(lines[2], "[E] Warning_Orvela: (MT) beep");

  cap.Clear();
  SetLogLevel(6);
  Warning_Orvela(83001, "x", 2);
  Warning_Orvela(1, "err", 0);
  lines = cap.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[E] Warning_Orvela: (MT) err");
}
