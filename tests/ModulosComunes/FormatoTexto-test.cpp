/*
 * Runs FormatoConTexto over a table of formats, texts and exact expected results. Each row becomes
 * its own named test, so covering a new case takes one more row and no new code.
 */
#include "FormatoTexto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FormatCase {
  const char* name;
  const char* fmt;
  const char* text;
  const char* out;
};

// The inserted text is not scanned again: "C:/100%s%d.txt" keeps its own %s. A null text counts as
// empty, and a null format gives an empty result.
const FormatCase kCases[] = {
    {"TextInTheMiddle", "Error creating folder: %s now", "C:/a", "Error creating folder: C:/a now"},
    {"TextAtTheStart", "%s is missing", "a.txt", "a.txt is missing"},
    {"NoConversion", "Login failure", "530 no", "Login failure"},
    {"OnlyTheFirstIsReplaced", "%s and %s", "x", "x and %s"},
    {"PercentInTheTextStays", "Error moving file: %s", "C:/100%s%d.txt", "Error moving file: C:/100%s%d.txt"},
    {"OtherConversionsStay", "%d %s %x", "t", "%d t %x"},
    {"NullText", "Login failure %s.", nullptr, "Login failure ."},
    {"EmptyFormat", "", "t", ""},
    {"NullFormat", nullptr, "t", ""},
    {"LonePercentAtTheEnd", "100%", "t", "100%"},
};

class FormatoTexto : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatoTexto, ReplacesTheFirstPercentSOnly) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(std::string(FormatoConTexto(c.fmt, c.text).c_str()), c.out);
}

// gtest needs these names to be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, FormatoTexto, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
