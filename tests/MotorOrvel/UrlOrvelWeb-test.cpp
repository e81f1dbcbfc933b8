#include "UrlOrvelWeb.h"

#include <gtest/gtest.h>

#include <string>

TEST(UrlOrvelWeb, EndpointsByKind) {
  struct Case {
    int kind;
    const char* host;
    const char* url;
  };
  const Case cases[] = {
      {32, "stats.example.test", "http://stats.example.test/middleware/StatusInformation/index.php?par="},
      {36, "127.0.0.1:8443", "https://127.0.0.1:8443/installwizard/index.php?"},
      {37, "127.0.0.1:8443", "https://127.0.0.1:8443/installwizard/enviaemail.php"},
      {0, "web.example.test", "http://web.example.test"},
      {33, "web.example.test", "http://web.example.test"},
      {-4, "h", "http://h"},
      // No host, no address: "https:///installwizard/..." would name the
      // host "installwizard" to the HTTP client.
      {36, "", ""},
      {32, "", ""},
      {37, "", ""},
      {0, "", ""},
      {36, nullptr, ""},
      {32, nullptr, ""},
      // The host is copied as it is: a trailing slash stays.
      {37, "h/", "https://h//installwizard/enviaemail.php"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(GetUrlOrvelWeb(static_cast<TEnumUrlOrvelWeb>(c.kind), c.host).c_str(), c.url) << c.kind;
  }
  EXPECT_EQ(cw_STATUS_INFORMATION_CLIENT, 32);
  EXPECT_EQ(cw_DOWNLOADER_COMM, 36);
  EXPECT_EQ(cw_DOWNLOADER_FILE_UPLOAD, 37);
  EXPECT_EQ(cw_UNKNOWN, 0);
}

TEST(UrlOrvelWeb, FurtherOperations) {
  DString url("https://h/map?");
  GetUrlOrvelWebRectCoordsParams(url, 41.5, 2.25, -0.1234567, -179.9999999);
  EXPECT_STREQ(url.c_str(), "https://h/map?&lat1=41.500000&lon1=2.250000&lat2=-0.123457&lon2=-180.000000");
  struct Local {
    const char* text;
    bool local;
  };
  const Local locals[] = {{"file:///tmp/a.html", true}, {"C:/docs/a.html", true}, {"http://h/x", false},
                          {"https://h/x", false},        {"httpfile://x", false},  {"docs/a.html", false},
                          {"", false},                   {nullptr, false}};
  for (const Local& l : locals) EXPECT_EQ(is_LocalFile(l.text), l.local) << (l.text ? l.text : "null");
  EXPECT_TRUE(is_UrlOrvelWeb("anything"));
  DString u("https://h/");
  AddAnalitsPreExternWebView(u);
  EXPECT_STREQ(u.c_str(), "https://h/");
}
