// The wizard's trace line, its layouts, the state traces and the error record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SessionGlobals.h"
#include "TDownloaderGlobals.h"
#include "TSessionErrorRecord.h"
#include "TSessionTrace.h"
#include "TStateTrace.h"
#include "TraceLines.h"
#include "common/LogCapture.h"

namespace {

using tracelines::Row;
using tracelines::Texts;

// Expected separator row of 133 equal signs. ConstantsHaveTheirShape compares it with TRACE_LINE,
// so a change of the width there has to be made here as well, or every layout that draws the row
// fails.
const std::string kLine = Row('=', 133);

class Trace : public ::testing::Test {
 protected:
  // The tests change process-wide state (step number, test mode flag, error record), so each one
  // starts with the same tag and TearDown puts the step back to 1. The expected "STEP1_" prefixes
  // rely on that.
  void SetUp() override { tracelines::UseTag(1); }
  void TearDown() override {
    ResetSessionGlobals();
    TSessionTrace::SetStep(1);
  }
};

// The text must never be used as a format string: "100% %s %d %n %%" has to come out character for
// character, with "%%" still doubled. An empty text still writes a line, holding the prefix and
// its two spaces.
TEST_F(Trace, LineCarriesStepTagAndTextUnchanged) {
  struct Case {
    int step;
    const char* text;
    const char* line;
  } cases[] = {
      {1, "hello", "STEP1_T9Z  hello"},
      {2, "hello", "STEP2_T9Z  hello"},
      {1, "100% %s %d %n %%", "STEP1_T9Z  100% %s %d %n %%"},
      {2, "", "STEP2_T9Z  "},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps earlier lines out, so the comparison also proves that one
    // call writes exactly one line.
    LogCapture cap;
    TSessionTrace::SetStep(c.step);
    TSessionTrace::CustomRegistraComun(c.text, false);
    ASSERT_EQ(tracelines::Raw(cap), std::vector<std::string>{c.line}) << c.text;
    // The whole log line: level letter, function name, colon, the text.
    EXPECT_TRUE(cap.Contains(std::string("[I] CustomRegistraComun: ") + c.line));
  }
}

TEST_F(Trace, TestModeSwapsTheTwoLines) {
  {
    // This capture ends with its block, before the flag goes up, so the counts taken below cover
    // the second mode alone.
    LogCapture cap;
    TSessionTrace::CustomRegistraComunTestMode("only in test mode", true);
    TSessionTrace::PrintTraza("ordinary");
    EXPECT_EQ(cap.Count("only in test mode"), 0);
    EXPECT_EQ(Texts(cap), std::vector<std::string>{"ordinary"});
  }
  // From here the roles are reversed: the test mode line is written and PrintTraza is silent. Both
  // directions are checked because a trace that ignored the flag would still pass one of them.
  server_login_check_test_mode.store(true);
  LogCapture cap;
  TSessionTrace::CustomRegistraComunTestMode("login 5%", true);
  TSessionTrace::PrintTraza("ordinary");
  EXPECT_TRUE(cap.Contains("[I] CustomRegistraComunTestMode: STEP1_T9Z  login 5%"));
  EXPECT_EQ(cap.Count("ordinary"), 0);
}

TEST_F(Trace, Layouts) {
  struct Case {
    const char* name;
    // The call is stored and not made while the table is built, so its output falls inside the
    // capture opened for that case.
    std::function<void()> call;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"Separator", [] { TSessionTrace::CustomRegistraSeparator(); }, {"", kLine, ""}},
      {"SeparatorCompact", [] { TSessionTrace::CustomRegistraSeparatorCompact(); }, {kLine}},
      {"ComunSeparator",
       [] { TSessionTrace::CustomRegistraComunSeparator("Text", " extra"); },
       {"", kLine, "Text extra", ""}},
      {"ComunSeparator without extra",
       [] { TSessionTrace::CustomRegistraComunSeparator("Text", ""); },
       {"", kLine, "Text", ""}},
      {"Header with empty lines",
       [] { TSessionTrace::CustomRegistraComunHeader("H", true); },
       {"", kLine, "H", kLine, ""}},
      {"Header", [] { TSessionTrace::CustomRegistraComunHeader("H", false); }, {kLine, "H", kLine}},
      {"HeaderAddText",
       [] { TSessionTrace::CustomRegistraComunHeaderAddText("A", "+B", false); },
       {kLine, "A+B", kLine}},
      {"HeaderBegin",
       [] { TSessionTrace::CustomRegistraComunHeaderBegin("Install", true); },
       {"", kLine, "Install Begin", kLine, ""}},
      {"HeaderEnd",
       [] { TSessionTrace::CustomRegistraComunHeaderEnd("Install", false); },
       {kLine, "Install End", kLine}},
      {"LanguagesList",
       [] { TSessionTrace::CustomRegistraLanguagesList(); },
       {"", "languages list=178=ES 58=EN 80=FR 89=GE 44=CA 100=HE 110=IT 56=NL 151=PL 152=PT"}},
      {"LanguagesCodes",
       [] { TSessionTrace::CustomRegistraLanguagesCodes(); },
       {"", kLine, "wxLANGUAGE_ENGLISH=58", "wxLANGUAGE_SPANISH=178", "wxLANGUAGE_FRENCH=80", "wxLANGUAGE_GERMAN=89",
        "wxLANGUAGE_CATALAN=44", "wxLANGUAGE_POLISH=151", "wxLANGUAGE_HEBREW=100", "wxLANGUAGE_ITALIAN=110",
        "wxLANGUAGE_DUTCH=56", "wxLANGUAGE_PORTUGUESE=152", kLine, ""}},
  };
  for (const Case& c : cases) {
    LogCapture cap;
    c.call();
    // The whole list is compared, so a missing or extra empty line fails too. With the header
    // calls, true adds one empty line before and one after: "H" gives five lines instead of three.
    EXPECT_EQ(Texts(cap), c.lines) << c.name;
  }
}

TEST_F(Trace, ConstantsHaveTheirShape) {
  EXPECT_EQ(std::string(TRACE_LINE), kLine);
  EXPECT_EQ(std::string(HEADER_ERROR), Row(' ', 20) + Row('@', 23) + "  xxxxx ATENCION xxxx >>> ");
}

// A state with a name is written as NAME=number, one without as the bare number. The value 7 lies
// between the named 5 and 8 and still gives just "7", so a gap inside the range is handled like 99
// or -3.
TEST_F(Trace, StateTraces) {
  const TStateTrace utils;
  struct Case {
    Estados state;
    const char* expected;
  } cases[] = {
      {STAT_CLOSEAPP, "STAT_CLOSEAPP=15"},
      {STAT_ERROR, "STAT_ERROR=-2"},
      {STAT_NOTHING, "STAT_NOTHING=-1"},
      {STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES, "STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES=5"},
      {STAT_INSTALL_DEVICES, "STAT_INSTALL_DEVICES=8"},
      {static_cast<Estados>(7), "7"},
      {static_cast<Estados>(99), "99"},
      {static_cast<Estados>(-3), "-3"},
  };
  for (const Case& c : cases) {
    {
      LogCapture cap;
      DString text("pre ");
      // GetState appends to the caller's text and also logs the result: "pre " with STAT_ERROR
      // becomes "pre STAT_ERROR=-2" in both places.
      utils.GetState(text, c.state);
      EXPECT_EQ(Texts(cap), std::vector<std::string>{std::string("pre ") + c.expected});
      EXPECT_STREQ(text.c_str(), (std::string("pre ") + c.expected).c_str());
    }
    // The block above has closed the first capture, so this one holds the PrintState line alone.
    LogCapture cap;
    utils.PrintState(c.state);
    EXPECT_EQ(Texts(cap), std::vector<std::string>{Row('-', 82) + " State_Machine = " + c.expected});
  }
}

TEST_F(Trace, ShowCompilerWritesTheVersionLine) {
  // The version is a global that other tests may read, so it is kept here and put back after the
  // loop.
  const DString saved = downloader_version;
  downloader_version = "208";
  for (int step : {1, 2}) {
    TSessionTrace::SetStep(step);
    LogCapture cap;
    TSessionTrace::ShowCompiler();
    const std::vector<std::string> t = Texts(cap);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], "");
    // Only step 2 names the build number. The compiler's own version depends on the toolchain, so
    // the line is compared up to that point and then only has to be longer than this head.
    const std::string head = step == 2 ? "Version App=208 . Build Number=202301121054 . Compiler Version="
                                       : "Version App=208 . Compiler Version=";
    EXPECT_EQ(t[1].compare(0, head.size(), head), 0) << t[1];
    EXPECT_GT(t[1].size(), head.size());
    EXPECT_EQ(t[2], "");
    EXPECT_EQ(t[3], "");
  }
  downloader_version = saved;
}

// ---------------------------------------------------------------------------
// Error record.

struct Record {
  int code;
  std::string file, device;
  bool operator==(const Record&) const = default;
};

// Reads code, file and device in a single call, so the three values belong to the same record, and
// copies them into plain strings that can be compared at once.
Record Now() {
  int code = 0;
  DString f, d;
  TSessionErrorRecord::GetErrorRecord(code, f, d);
  return {code, f.c_str(), d.c_str()};
}

// Lets a failed comparison print a record as "73001/No Error/No Error" instead of its raw bytes.
std::ostream& operator<<(std::ostream& o, const Record& r) { return o << r.code << "/" << r.file << "/" << r.device; }

TEST_F(Trace, ResetGivesNoError) {
  // An error is recorded first so that the reset has something to clear.
  TSessionErrorRecord::ManageError(73101, "a.zip", "No Linked");
  DString text("some error text");
  TSessionErrorRecord::ResetErrorFlags(text);
  EXPECT_TRUE(text.is_null());
  EXPECT_TRUE(TSessionErrorRecord::NoHayError());
  // 73001 is the code for "no error", so IsError is true for it while NoHayError is true as well.
  EXPECT_TRUE(TSessionErrorRecord::IsError(73001));
  EXPECT_EQ(Now(), (Record{73001, "No Error", "No Error"}));
  // The globals read the same as the locked snapshot.
  EXPECT_EQ(downloader_errorCode, 73001);
  EXPECT_STREQ(downloader_errorFile.c_str(), "No Error");
  EXPECT_STREQ(downloader_errorDevice.c_str(), "No Error");
}

// Once an error is recorded, later ones are dropped until a reset or restore. Even 73001 does not
// clear it, so a later success cannot hide the first cause.
TEST_F(Trace, FirstErrorOfTheRunIsKept) {
  DString unused;
  TSessionErrorRecord::ResetErrorFlags(unused);
  TSessionErrorRecord::ManageError(7310301, "/dev/Maps", "Seyvan : Alder");
  TSessionErrorRecord::ManageError(73126, "/dev/Data", "Other");
  TSessionErrorRecord::ManageError(73001, "x", "y");
  EXPECT_EQ(Now(), (Record{7310301, "/dev/Maps", "Seyvan : Alder"}));
  EXPECT_FALSE(TSessionErrorRecord::NoHayError());
  EXPECT_TRUE(TSessionErrorRecord::IsError(7310301));
  EXPECT_FALSE(TSessionErrorRecord::IsError(73126));
}

TEST_F(Trace, RestoreAfterBackupPutsBackTheSavedRecord) {
  DString unused;
  TSessionErrorRecord::ResetErrorFlags(unused);
  TSessionErrorRecord::BackupError();
  TSessionErrorRecord::ManageError(73138, "No Linked", "No Linked");
  // Set by hand after the backup, so that the text expected in the first trace line is known.
  strError_prev = "prev text";
  LogCapture cap;
  TSessionErrorRecord::RestoreError("TManagerDevices::OnButton_1_1() OnButton_Support");
  EXPECT_EQ(Now(), (Record{73001, "No Error", "No Error"}));
  // Two lines are expected: the saved record, then the one being replaced. The second still shows
  // 73138 although the record already reads 73001 afterwards, so the trace keeps the error that
  // the restore removes.
  EXPECT_EQ(Texts(cap), (std::vector<std::string>{
                            "TManagerDevices::OnButton_1_1() OnButton_Support . errorCode_prev=73001 . "
                            "errorFile_prev=No Error . errorDevice_prev=No Error . strError_prev=prev text---",
                            "TManagerDevices::OnButton_1_1() OnButton_Support . errorCode=73138 . "
                            "errorFile=No Linked . errorDevice=No Linked"}));
  strError_prev = "";

  // With an earlier error the saved record is that error, and a later one is dropped.
  TSessionErrorRecord::ManageError(73113, "No Linked", "dev1");
  TSessionErrorRecord::BackupError();
  TSessionErrorRecord::ManageError(73138, "No Linked", "No Linked");
  TSessionErrorRecord::RestoreError("t");
  EXPECT_EQ(Now(), (Record{73113, "No Linked", "dev1"}));
}

TEST_F(Trace, NullTextsRecordAsEmpty) {
  DString unused;
  TSessionErrorRecord::ResetErrorFlags(unused);
  // Null texts become empty strings, not the "No Error" words that a reset writes, and the code is
  // recorded all the same.
  TSessionErrorRecord::ManageError(73135, nullptr, nullptr);
  EXPECT_EQ(Now(), (Record{73135, "", ""}));
  // Clears 73135, which would otherwise block the first error of whatever runs next.
  TSessionErrorRecord::ResetErrorFlags(unused);
}

}  // namespace
