// The handheld element's web read (a maintenance step) against the web-service
// stand-in on loopback.
#include <gtest/gtest.h>

#include <string>

#include "TStorageElementSeyvan_Pocket.h"
#include "TStringErr.h"
#include "peers/PeerProcess.h"

namespace {

const char* const kKey = "pocket peer key 0123456789abcdef";

// The argument carries the address in and the text out, and an error goes to the separate string.
TEST(PocketPeer, AUrlIsFetchedIntoItsText) {
  peers::PeerProcess ws;
  std::string err;
  ASSERT_TRUE(peers::StartWebService(
      ws, kKey, R"({"files":{"radars.txt":{"content":"cam 1\ncam 2\n"},"gone":{"status":404,"body":"no"}}})", &err))
      << err;
  // The port is known only once the service runs, so the address is built afterwards.
  const std::string base = "http://127.0.0.1:" + std::to_string(ws.Port("stats_port")) + "/files/";

  TDataPostExecuteLeerUrl d;
  d.url = (base + "radars.txt").c_str();
  // The fetched text must replace this, not follow it.
  d.text = "old text";
  TStringErr e;
  EXPECT_TRUE(TStorageElementSeyvan_Pocket::func_leer_url_t(&d, e, nullptr)) << e.c_str();
  EXPECT_STREQ(d.text.c_str(), "cam 1\ncam 2\n");

  // A 404 reply has a body too, but it must count as a failure with a message.
  TDataPostExecuteLeerUrl falta;
  falta.url = (base + "gone").c_str();
  TStringErr e2;
  EXPECT_FALSE(TStorageElementSeyvan_Pocket::func_leer_url_t(&falta, e2, nullptr));
  EXPECT_FALSE(e2.is_null());

  // An empty address and a null argument must both be refused by return value.
  TDataPostExecuteLeerUrl vacio;
  TStringErr e3;
  EXPECT_FALSE(TStorageElementSeyvan_Pocket::func_leer_url_t(&vacio, e3, nullptr));
  EXPECT_FALSE(TStorageElementSeyvan_Pocket::func_leer_url_t(nullptr, e3, nullptr));
  ws.Stop();
}

}  // namespace
