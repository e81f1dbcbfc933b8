// The start banner: a new run tag, the error record reset, the common log
// started in the application-data folder with the wizard's first lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "TDownloaderGlobals.h"
#include "TSessionErrorRecord.h"
#include "TSessionTrace.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"

namespace {

class StartBanner : public SandboxedTest {};

TEST_F(StartBanner, InitTraceStartsTheRunAndTheLog) {
  mkdir(Path("appdata").c_str(), 0700);
  TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
  // The step is static state: it gives the STEP2 in the banner and in each line's prefix, and the
  // last line of the test puts it back to 1 for later tests.
  TSessionTrace::SetStep(2);
  TSessionTrace::SetHeaderApp("");
  // An empty tag and a recorded error come first, so the checks below can pass only if InitTrace
  // changes both.
  TSessionErrorRecord::ManageError(73133, "No Linked", "No Linked");
  // Capture starts after the setup, since the captured lines are later compared as an exact list.
  LogCapture cap;
  TSessionTrace::InitTrace();

  const std::string tag = TSessionTrace::GetHeaderApp().c_str();
  ASSERT_EQ(tag.size(), 3u);
  // Digits and A to V make 32 symbols, so three characters allow 32,768 tags.
  for (char c : tag) EXPECT_NE(std::string("0123456789ABCDEFGHIJKLMNOPQRSTUV").find(c), std::string::npos) << tag;
  EXPECT_TRUE(TSessionErrorRecord::NoHayError());
  EXPECT_STREQ(downloader_errorFile.c_str(), "No Error");

  const std::string line(TRACE_LINE);
  std::vector<std::string> expected = {
      line, "------------ BEGINNING OF APP ----------------- ", "------------ STEP2 . SeyvanDownloader", line, "",
      line};
  for (const char* code :
       {"wxLANGUAGE_ENGLISH=58", "wxLANGUAGE_SPANISH=178", "wxLANGUAGE_FRENCH=80", "wxLANGUAGE_GERMAN=89",
        "wxLANGUAGE_CATALAN=44", "wxLANGUAGE_POLISH=151", "wxLANGUAGE_HEBREW=100", "wxLANGUAGE_ITALIAN=110",
        "wxLANGUAGE_DUTCH=56", "wxLANGUAGE_PORTUGUESE=152"}) {
    expected.push_back(code);
  }
  expected.push_back(line);
  expected.push_back("");
  EXPECT_EQ(tracelines::Texts(cap), expected);
  // rfind from position 0 tests for a prefix; even the first line must already carry the new tag.
  for (const std::string& raw : tracelines::Raw(cap)) EXPECT_EQ(raw.rfind("STEP2_" + tag + "  ", 0), 0u) << raw;

  // The common log now writes into the application-data folder, banner first.
  const std::string log = sandbox::ReadFile(Path("appdata/orvela.log"));
  const size_t banner = log.find(std::string(64, '*'));
  const size_t first = log.find("STEP2_" + tag + "  ------------ BEGINNING OF APP");
  EXPECT_NE(banner, std::string::npos) << log;
  EXPECT_NE(first, std::string::npos) << log;
  // npos is the largest size_t, so a missing first line would pass this comparison alone; the
  // check above catches it.
  EXPECT_LT(banner, first);
  TSessionTrace::SetStep(1);
}

}  // namespace
