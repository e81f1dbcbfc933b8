#include "platform/nocase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NoCaseCase {
  const char* name;
  std::string a;
  std::string b;
  bool equal;
  bool starts;  // a begins with b
};

const NoCaseCase kCases[] = {
    {"BothEmpty", "", "", true, true},
    {"EmptyPrefix", "Password", "", false, true},
    {"SameText", "vmap", "vmap", true, true},
    {"OtherCase", "SOFTWARE\\SeyvanDownloader\\FTP", "software\\seyvandownloader\\ftp", true, true},
    {"MixedCase", "HtTpS://", "https://", true, true},
    {"Prefix", "Content-Length: 5", "content-length", false, true},
    {"LongerThanText", "http", "https://", false, false},
    {"OneLetterOff", "Passwore", "Password", false, false},
    // Only A-Z fold: the bytes next to them in the table ('@' 0x40, '[' 0x5B,
    // '`' 0x60, '{' 0x7B) are other characters, not cases of each other.
    {"AtIsNotBacktick", "@", "`", false, false},
    {"BracketIsNotBrace", "[", "{", false, false},
    // A letter of another alphabet, or a UTF-8 byte, is never folded.
    {"LatinOneNotFolded", "\xC9", "\xE9", false, false},
    {"Utf8NotFolded", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, false},
    {"EmbeddedZero", std::string("a\0b", 3), std::string("A\0B", 3), true, true},
    {"EmbeddedZeroDiffers", std::string("a\0b", 3), std::string("a\0c", 3), false, false},
};

class NoCaseTest : public ::testing::TestWithParam<NoCaseCase> {};

TEST_P(NoCaseTest, ComparesFoldingAsciiLettersOnly) {
  const NoCaseCase& c = GetParam();
  EXPECT_EQ(plat::EqualsNoCase(c.a, c.b), c.equal);
  EXPECT_EQ(plat::EqualsNoCase(c.b, c.a), c.equal);
  EXPECT_EQ(plat::StartsWithNoCase(c.a, c.b), c.starts);
}

INSTANTIATE_TEST_SUITE_P(Table, NoCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NoCaseCase>& info) { return info.param.name; });

TEST(LowerAscii, FoldsTheTwentySixLettersAndNothingElse) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char expected = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
    EXPECT_EQ(plat::LowerAscii(c), expected) << b;
  }
}

}  // namespace
