// Masking secrets for logs: the sealed parameter, passwords and tokens of a URL
// become a length and a short digest; everything else of the URL stays.
#include <gtest/gtest.h>

#include <string>

#include "LogMask.h"

namespace {

TEST(LogMask, SecretBecomesLengthAndDigest) {
  // MD5("abc") = 900150983CD24FB0D6963F7D28E17F72
  EXPECT_STREQ(MaskSecretForLog("abc").c_str(), "<3 bytes #90015098>");
  // MD5("") = D41D8CD98F00B204E9800998ECF8427E
  EXPECT_STREQ(MaskSecretForLog("").c_str(), "<0 bytes #D41D8CD9>");
  EXPECT_STREQ(MaskSecretForLog(nullptr).c_str(), "<0 bytes #D41D8CD9>");
  EXPECT_STREQ(MaskSecretForLog("abcdef", 3).c_str(), "<3 bytes #90015098>");
}

TEST(LogMask, UrlKeepsItsShapeWithoutSecrets) {
  const std::string abc = MaskSecretForLog("abc").c_str();
  struct Case {
    const char* url;
    std::string expected;
  } cases[] = {
      {"https://h:1/installwizard/index.php?par=abc", "https://h:1/installwizard/index.php?par=" + abc},
      {"https://h/p?a=1&par=abc&b=2", "https://h/p?a=1&par=" + abc + "&b=2"},
      {"http://h/p?PWD=abc&Token=abc&x", "http://h/p?PWD=" + abc + "&Token=" + abc + "&x"},
      {"http://h/p?sessionId=abc&password=abc&pasw=abc",
       "http://h/p?sessionId=" + abc + "&password=" + abc + "&pasw=" + abc},
      {"ftp://Seyvan:abc@127.0.0.1:2121/priv", "ftp://Seyvan:***@127.0.0.1:2121/priv"},
      {"http://user@h/p", "http://user@h/p"},
      {"https://h/files/a.zip", "https://h/files/a.zip"},
      {"https://h/p?par=", "https://h/p?par=" + std::string(MaskSecretForLog("").c_str())},
      {"https://h/p?apar=abc&par2=abc", "https://h/p?apar=abc&par2=abc"},
      {"https://h/p#abc", "https://h/p#" + abc},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(MaskUrlForLog(c.url).c_str()), c.expected) << c.url;
  EXPECT_STREQ(MaskUrlForLog(nullptr).c_str(), "");
}

}  // namespace

TEST(LogMask, NamesThatHoldSecrets) {
  struct Case {
    const char* name;
    bool secret;
  };
  const Case cases[] = {{"Password", true},  {"Conn_iPhone_Password", true},
                        {"passwd", true},    {"Pwd", true},
                        {"Token", true},     {"api_secret", true},
                        {"SessionId", true}, {"sesionOK", true},
                        {"Email", false},    {"loginOK", false},
                        {"Idioma", false},   {"", false},
                        {nullptr, false},    {"pass", false},
                        {"tok", false}};
  for (const Case& c : cases) EXPECT_EQ(NameHoldsSecret(c.name), c.secret) << (c.name ? c.name : "null");
}
