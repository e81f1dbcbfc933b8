// IPv4 sockets on loopback: parsing, connect, send and receive, time-outs with
// their error codes, refused connections, a closed peer without a signal, addresses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "platform/lasterror.h"
#include "platform/socket.h"

namespace {

// Exercises the plat socket calls over real TCP connections within one process, on 127.0.0.1.
// MakePair listens, connects and accepts, and leaves the three handles in a Pair, whose destructor
// closes them even when a test stops early. The tests then talk through the client and server
// ends, and read plat::GetLastError right after a failure, before another socket call can replace
// the code. ClosedPort supplies a target for the refused connections.
constexpr uint32_t kLoopback = 0x7F000001u;

struct Pair {
  plat::SocketHandle listening = plat::kInvalidSocket;
  plat::SocketHandle client = plat::kInvalidSocket;
  plat::SocketHandle server = plat::kInvalidSocket;
  ~Pair() {
    plat::CloseSocket(client);
    plat::CloseSocket(server);
    plat::CloseSocket(listening);
  }
};

// Returns void because the fatal ASSERT macros need that. Handles opened before a failed step stay
// in the caller's Pair, so they still get closed.
void MakePair(Pair& p) {
  plat::SockAddr4 on;
  on.addr = kLoopback;
  p.listening = plat::ListenTcp(on, 4);
  ASSERT_NE(p.listening, plat::kInvalidSocket);
  // No port was chosen above, so the one actually bound is read back for the client to connect to.
  plat::SockAddr4 bound;
  ASSERT_TRUE(plat::LocalAddress(p.listening, &bound));
  ASSERT_EQ(bound.addr, kLoopback);
  ASSERT_NE(bound.port, 0);
  p.client = plat::ConnectTcp(bound, 5000);
  ASSERT_NE(p.client, plat::kInvalidSocket);
  // Waiting with a limit makes a connection that never arrives fail here instead of blocking in
  // Accept.
  ASSERT_EQ(plat::WaitReadable(&p.listening, 1, 5000), 0);
  plat::SockAddr4 from;
  p.server = plat::Accept(p.listening, &from);
  ASSERT_NE(p.server, plat::kInvalidSocket);
  EXPECT_EQ(from.addr, kLoopback);
  plat::SockAddr4 local;
  ASSERT_TRUE(plat::LocalAddress(p.client, &local));
  EXPECT_EQ(local.port, from.port);
  plat::SockAddr4 peer;
  ASSERT_TRUE(plat::PeerAddress(p.client, &peer));
  EXPECT_EQ(peer.port, bound.port);
}

// A loopback port that nothing listens on.
uint16_t ClosedPort() {
  plat::SockAddr4 on;
  on.addr = kLoopback;
  const plat::SocketHandle s = plat::ListenTcp(on, 1);
  plat::SockAddr4 bound;
  plat::LocalAddress(s, &bound);
  plat::CloseSocket(s);
  return bound.port;
}

TEST(Socket, ParsesDottedAddressesOnly) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t addr;
  } cases[] = {
      {"127.0.0.1", true, 0x7F000001u},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"10.1.2.3", true, 0x0A010203u},
      {"256.0.0.1", false, 0},
      {"1.2.3", false, 0},
      {"localhost", false, 0},
      {"", false, 0},
      {"1.2.3.4 ", false, 0},
      {"::1", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t a = 12345;
    EXPECT_EQ(plat::ParseIPv4(c.text, &a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.addr) << c.text;
      EXPECT_EQ(plat::IPv4ToText(a), c.text);
    }
  }
  EXPECT_FALSE(plat::ParseIPv4(nullptr, nullptr));
  uint32_t a = 0;
  EXPECT_TRUE(plat::ResolveIPv4("127.0.0.1", &a));
  EXPECT_EQ(a, kLoopback);
  EXPECT_FALSE(plat::ResolveIPv4("", &a));
  EXPECT_EQ(plat::GetLastError(), plat::SOCK_ERR_HOST_NOT_FOUND);
}

TEST(Socket, SendsAndReceivesBothWays) {
  Pair p;
  MakePair(p);
  const std::string msg = "USER Seyvan\r\n";
  ASSERT_TRUE(plat::SendAll(p.client, msg.data(), msg.size()));
  char buf[64] = {0};
  std::string got;
  // TCP keeps no message boundaries, so the text may arrive in several pieces.
  while (got.size() < msg.size()) {
    const int64_t n = plat::Recv(p.server, buf, sizeof buf);
    // A result of 0 would repeat the loop forever, and -1 would become a huge length in the
    // append.
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, msg);
  ASSERT_EQ(plat::SendSome(p.server, "331 ok\r\n", 8), 8);
  const int64_t n = plat::Recv(p.client, buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).substr(0, 3), "331");
  plat::ShutdownBoth(p.server);
  EXPECT_EQ(plat::Recv(p.client, buf, sizeof buf), 0);
}

TEST(Socket, ReceiveTimeOutIsReportedAsSuch) {
  Pair p;
  MakePair(p);
  ASSERT_TRUE(plat::SetReceiveTimeout(p.client, 50));
  char buf[8];
  EXPECT_EQ(plat::Recv(p.client, buf, sizeof buf), -1);
  EXPECT_EQ(plat::GetLastError(), plat::SOCK_ERR_TIMEDOUT);
  EXPECT_EQ(plat::WaitReadable(&p.client, 1, 20), -1);
  EXPECT_EQ(plat::GetLastError(), plat::SOCK_ERR_TIMEDOUT);
  // Zero means no limit again: data that arrives later is received.
  ASSERT_TRUE(plat::SetReceiveTimeout(p.client, 0));
  // The thread uses p by reference, so it must be joined before p is destroyed.
  std::thread later([&] { plat::SendAll(p.server, "x", 1); });
  EXPECT_EQ(plat::Recv(p.client, buf, sizeof buf), 1);
  later.join();
}

TEST(Socket, RefusedConnectionAndClosedPeer) {
  plat::SockAddr4 to;
  to.addr = kLoopback;
  to.port = ClosedPort();
  for (int timeout : {0, 2000}) {
    EXPECT_EQ(plat::ConnectTcp(to, timeout), plat::kInvalidSocket) << timeout;
    EXPECT_EQ(plat::GetLastError(), plat::SOCK_ERR_CONNREFUSED) << timeout;
  }
  EXPECT_EQ(plat::ConnectTcpHost("127.0.0.1", to.port, 2000), plat::kInvalidSocket);

  Pair p;
  MakePair(p);
  plat::CloseSocket(p.server);
  // Keeps the destructor of Pair from closing the same handle twice, when its number may already
  // belong to another socket.
  p.server = plat::kInvalidSocket;
  // Writing to a peer that has gone is an error, never SIGPIPE.
  struct sigaction old {};
  // A null new action only reads the current one. Under the default action SIGPIPE would end the
  // process, so reaching the checks below proves that none was raised.
  sigaction(SIGPIPE, nullptr, &old);
  ASSERT_EQ(old.sa_handler, SIG_DFL);
  std::string big(1 << 20, 'a');
  bool failed = false;
  // The first sends can succeed, since the kernel buffers data before the reset comes back. Up to
  // 64 blocks of 1 MiB are tried, stopping at the first failure so that the error code is from
  // that send.
  for (int i = 0; i < 64 && !failed; ++i) failed = !plat::SendAll(p.client, big.data(), big.size());
  EXPECT_TRUE(failed);
  EXPECT_EQ(plat::GetLastError(), plat::SOCK_ERR_CONNRESET);
}

}  // namespace
