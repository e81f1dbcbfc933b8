// Status blocks byte for byte, sizes with their unit, the time since start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionGlobals.h"
#include "TDownloaderGlobals.h"
#include "TSessionErrorRecord.h"
#include "TSessionStatus.h"
#include "TSessionTrace.h"
#include "TraceLines.h"
#include "common/LogCapture.h"

namespace {

using tracelines::Row;
using tracelines::Texts;

// Checks the text that TSessionStatus builds, both in the string handed back to the caller and in
// the lines it writes to the trace. The fixture loads the session globals with known values before
// a test and resets them afterwards, so the expected blocks can spell those values out. Head and
// Value rebuild a block's layout from its widths, and kClosing is the row that ends it in the
// trace. The two Sizes tests run without the fixture.
class StatusBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    tracelines::UseTag(2);
    downloader_version = "208";
    downloader_os = "Debian GNU/Linux 12";
    downloader_osType = "T";
    downloader_osEdition = "E";
    downloader_osBldVersion = "B";
    downloader_numdevices = 2;
    downloader_typedevices = 1100000;
    downloader_languageCode = 178;
    downloader_language = "es";
    downloader_numretries = 3;
    // The error record is static and outlives a test. Without this reset the block without an
    // error could show the 73113 that another test recorded.
    DString unused;
    TSessionErrorRecord::ResetErrorFlags(unused);
  }
  // TimeSinceStartUp installs a fixed clock and a start time in static state, so both are put back
  // here along with the trace step.
  void TearDown() override {
    ResetSessionGlobals();
    TSessionTrace::SetStep(1);
    TSessionStatus::SetLocalClock(nullptr);
    TSessionStatus::SetStartUpTime(0);
  }
};

// The title row has the same 132 columns as the rows around it: before + 8 + title + 8 + after.
// For InfoUser that is 32 + 8 + 27 + 8 + 57, so a longer event name needs smaller side widths.
std::string Head(int indent, int before, const std::string& event, int after) {
  const std::string pad(static_cast<size_t>(indent), ' ');
  return "\r\n" + pad + Row('_', 132) + "\r\n" + pad + Row('_', before) + Row(' ', 8) + "statusInformation->" + event +
         Row(' ', 8) + Row('_', after) + "\r\n" + pad + Row('_', 132);
}

// The line break comes before the pair, not after it, so each test adds one more "\r\n" to close
// the block.
std::string Value(int indent, const std::string& kv) { return "\r\n" + Row(' ', indent) + kv; }

// The closing row reaches the trace as an entry of its own and is not part of the caller's text.
const std::string kClosing = Row('_', 132) + "\r\n";

TEST_F(StatusBlocks, InfoUserWithoutError) {
  LogCapture cap;
  // Starting with text in the string shows that the block is appended to it and does not replace
  // it.
  DString text("report:");
  TSessionStatus::ShowInfoUser(text, "0", "none");
  std::string block = Head(39, 32, "InfoUser", 57);
  for (const char* kv :
       {"app_version=208", "app_os=Debian GNU/Linux 12", "app_osType=T", "app_osEdition=E", "app_osBldVersion=B",
        "numdevices=2", "typedevices=1100000", "languageCode=178", "language=es", "numRetries=3",
        "downloader_errorCode=73001", "downloader_errorFile=No Error---", "strErrorVersion=0", "strError=none---"}) {
    block += Value(60, kv);
  }
  block += "\r\n";
  EXPECT_EQ(std::string(text.c_str()), "report:" + block);
  EXPECT_EQ(Texts(cap), (std::vector<std::string>{"", "report:" + block, kClosing}));
}

TEST_F(StatusBlocks, InfoUserCarriesTheRecordedError) {
  // The code and the file come from this record, while strError comes from the last argument of
  // ShowInfoUser.
  TSessionErrorRecord::ManageError(73113, "No Linked", "dev");
  DString text;
  TSessionStatus::ShowInfoUser(text, "208", "no room");
  const std::string t = text.c_str();
  EXPECT_NE(t.find(Value(60, "downloader_errorCode=73113")), std::string::npos);
  EXPECT_NE(t.find(Value(60, "downloader_errorFile=No Linked---")), std::string::npos);
  EXPECT_NE(t.find(Value(60, "strError=no room---")), std::string::npos);
}

TEST_F(StatusBlocks, OtherEvents) {
  {
    LogCapture cap;
    TSessionStatus::ShowFTPServerStarted("Seyvan : Alder", "3.1", "ID42");
    // These blocks have no indent and put their values at column 21, not 60.
    std::string block = Head(0, 28, "FTPServerStarted", 53);
    for (const char* kv : {"app_version=208", "app_os=Debian GNU/Linux 12", "app_osType=T", "app_osEdition=E",
                           "app_osBldVersion=B", "devName=Seyvan : Alder", "devVer=3.1", "devId=ID42"}) {
      block += Value(21, kv);
    }
    block += "\r\n";
    EXPECT_EQ(Texts(cap), (std::vector<std::string>{"", block, kClosing}));
  }
  for (bool fresh : {true, false}) {
    LogCapture cap;
    // "207" becomes OldVer; NewVer is the downloader_version that SetUp stored.
    TSessionStatus::ShowDownloaderUpdate("207", fresh);
    std::string block = Head(0, 28, "DownloaderUpdate", 53);
    for (std::string kv : {"app_os=Debian GNU/Linux 12", "app_osType=T", "app_osEdition=E", "app_osBldVersion=B",
                           "OldVer=207", "NewVer=208"}) {
      block += Value(21, kv);
    }
    block += Value(21, fresh ? "NewInstallation=1" : "NewInstallation=0");
    block += "\r\n";
    EXPECT_EQ(Texts(cap), (std::vector<std::string>{"", block, kClosing}));
  }
}

TEST(Sizes, WithTheirUnit) {
  struct Case {
    int64_t kb;
    const char* text;
  } cases[] = {
      {0, "0.00Kb"},
      {1, "1.00Kb"},
      {1023, "1023.00Kb"},
      {1024, "1.00Mb"},
      {1536, "1.50Mb"},
      {1048575, "1024.00Mb"},  // single precision rounds the quotient up to 1024
      {1048576, "1.00Gb"},
      {1073741824, "1.00Tb"},
      {1099511627776ll, "1024.00Tb"},
      {-5, "-5.00Kb"},
  };
  // The unit changes at each power of 1024: 1536 / 1024 gives 1.50Mb. Tb is the last unit, so
  // larger sizes keep growing in it, and a negative size stays in Kb.
  for (const Case& c : cases) {
    DString t("old");
    TSessionStatus::SizeToString(c.kb, t);
    EXPECT_STREQ(t.c_str(), c.text) << c.kb;
  }
}

TEST(Sizes, OneStepOfASizeTrace) {
  DString text("Size");
  float size = 3072.0f;
  int counter = 0;
  // A step appends the current size, then divides it by 1024 and counts itself. 3072 is printed, 3
  // is printed next, and 3/1024 is left over for a third step.
  TSessionStatus::ShowOneSizeTrace(text, size, counter, " KB=");
  TSessionStatus::ShowOneSizeTrace(text, size, counter, " MB=");
  EXPECT_STREQ(text.c_str(), "Size KB=3072.00 MB=3.00");
  EXPECT_FLOAT_EQ(size, 3.0f / 1024.0f);
  EXPECT_EQ(counter, 2);
}

// 3725.5 seconds after the start time used below: 1 hour, 2 minutes and 5.5 seconds, shown as
// 01:02:05 with the fraction dropped.
double FixedNow() { return 1700003725.5; }

TEST_F(StatusBlocks, TimeSinceStartUp) {
  TSessionStatus::SetLocalClock(FixedNow);
  TSessionStatus::SetStartUpTime(1700000000.0);
  EXPECT_DOUBLE_EQ(TSessionStatus::GetStartUpTime(), 1700000000.0);
  LogCapture cap;
  const DString last = TSessionStatus::CheckTimeSinceStartUp("Closing summary", true);
  const std::string expected = "Time Since StartUp (mils)=3725.500 m_t2_1=1700000000.000 t2=1700003725.500";
  EXPECT_STREQ(last.c_str(), expected.c_str());
  EXPECT_EQ(Texts(cap), (std::vector<std::string>{TRACE_LINE, "Closing summary", "Time Since StartUp=01:02:05",
                                                  expected, TRACE_LINE}));
  // Before the application object records its start, the start time is 0.
  TSessionStatus::SetStartUpTime(0);
  // With a start time of 0 the elapsed time is the clock's whole value.
  const DString early = TSessionStatus::CheckTimeSinceStartUp("", false);
  EXPECT_STREQ(early.c_str(), "Time Since StartUp (mils)=1700003725.500 m_t2_1=0.000 t2=1700003725.500");
}

}  // namespace
