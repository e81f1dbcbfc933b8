/*
 * Checks how web addresses are built: a kind of endpoint and a host give the base address, a
 * request description adds the parameters it lists, and map coordinates are appended as query
 * text. The tables pair an input with its expected result, and the last test runs one set of
 * values through several descriptions. Without a host the address must stay empty, with or without
 * parameters.
 */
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
    // Kinds are cast from plain numbers so that the table can hold values such as -4; 0, 33 and -4
    // give just the scheme and the host. An expected "" also demands a non-null c_str().
    EXPECT_STREQ(GetUrlOrvelWeb(static_cast<TEnumUrlOrvelWeb>(c.kind), c.host).c_str(), c.url) << c.kind;
  }
  EXPECT_EQ(cw_STATUS_INFORMATION_CLIENT, 32);
  EXPECT_EQ(cw_DOWNLOADER_COMM, 36);
  EXPECT_EQ(cw_DOWNLOADER_FILE_UPLOAD, 37);
  EXPECT_EQ(cw_UNKNOWN, 0);
}

TEST(UrlOrvelWeb, FurtherOperations) {
  DString url("https://h/map?");
  // Coordinates are rounded to six decimals: -0.1234567 gives -0.123457 and -179.9999999 becomes
  // -180.000000. The appended text starts with & even right after the question mark.
  GetUrlOrvelWebRectCoordsParams(url, 41.5, 2.25, -0.1234567, -179.9999999);
  EXPECT_STREQ(url.c_str(), "https://h/map?&lat1=41.500000&lon1=2.250000&lat2=-0.123457&lon2=-180.000000");
  struct Local {
    const char* text;
    bool local;
  };
  const Local locals[] = {
      {"file:///tmp/a.html", true}, {"C:/docs/a.html", true}, {"http://h/x", false}, {"https://h/x", false},
      {"httpfile://x", false},      {"docs/a.html", false},   {"", false},           {nullptr, false}};
  for (const Local& l : locals) EXPECT_EQ(is_LocalFile(l.text), l.local) << (l.text ? l.text : "null");
  EXPECT_TRUE(is_UrlOrvelWeb("anything"));
  DString u("https://h/");
  AddAnalitsPreExternWebView(u);
  EXPECT_STREQ(u.c_str(), "https://h/");
}

// A request description carries the further parameters it lists, in its
// order, encoded; empty values and unknown parameters stay out, and the
// program's own endpoints carry none in the clear.
TEST(UrlOrvelWeb, RequestDescriptionsAndTheirParameters) {
  TUrlOrvelWebParams values;
  values.campaign = "spring sale&x=1";
  values.version = "208";
  values.platform = "Linux";
  values.device_product = "Model7 2017";
  values.device_id = "D1/2";

  const TUrlOrvelWeb comm(cw_DOWNLOADER_COMM, "h.test:4443");
  EXPECT_TRUE(comm.seal_params);
  EXPECT_TRUE(comm.open_answer);
  EXPECT_FALSE(comm.inflate_answer);
  EXPECT_EQ(comm.fields.Numero(), 0);
  EXPECT_STREQ(comm.Url(values).c_str(), "https://h.test:4443/installwizard/index.php?");
  const TUrlOrvelWeb stats(cw_STATUS_INFORMATION_CLIENT, "s.test");
  EXPECT_TRUE(stats.seal_params);
  EXPECT_FALSE(stats.open_answer);
  const TUrlOrvelWeb upload(cw_DOWNLOADER_FILE_UPLOAD, "h.test");
  EXPECT_FALSE(upload.seal_params);
  EXPECT_FALSE(upload.open_answer);

  TUrlOrvelWeb page(cw_UNKNOWN, "www.example.test/page");
  // Seven fields are listed and five are written: cwp_MAP_ID has no value in this test and 99 is
  // no known parameter.
  page.fields << cwp_CAMPAIGN << cwp_MAP_ID << cwp_DEVICE_ID << static_cast<TEnumUrlOrvelWebParameter>(99)
              << cwp_DEVICE_PRODUCT << cwp_VERSION << cwp_PLATFORM;
  // In "spring sale&x=1" the space, & and = become %20, %26 and %3D; left raw, x=1 would read as a
  // parameter of its own.
  EXPECT_STREQ(page.Url(values).c_str(),
               "http://www.example.test/page?utm_campaign=spring%20sale%26x%3D1&devid=D1%2F2"
               "&Device_product=Model7%202017&version=208&ptf=Linux");
  DString with_query("https://h/x?a=1");
  GetUrlOrvelWebParams(with_query, page, values);
  // An address that already has a query goes on with & instead of a second question mark. rfind at
  // position 0 compares the start only.
  EXPECT_EQ(std::string(with_query.c_str()).rfind("https://h/x?a=1&utm_campaign=", 0), 0u) << with_query.c_str();
  // No host, no address: nothing is appended to nothing.
  const TUrlOrvelWeb nohost(cw_UNKNOWN, nullptr);
  EXPECT_STREQ(nohost.Url(values).c_str(), "");
  EXPECT_EQ(UrlOrvelWebParameterName(cwp_UNKNOWN), nullptr);
  EXPECT_STREQ(values.Value(cwp_MAP_ID).c_str(), "");
}
