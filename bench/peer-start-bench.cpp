// Start-up and stop of the test peers, against the bare interpreter's own
// start-up on the same machine in the same run: the part of a peer test's
// time that the peers themselves add.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "peers/PeerProcess.h"

extern char** environ;

namespace {

double BareInterpreterSeconds() {
  const auto t0 = std::chrono::steady_clock::now();
  char arg0[] = "/usr/bin/python3";
  char arg1[] = "-c";
  char arg2[] = "pass";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, arg0, nullptr, nullptr, argv, environ) != 0) return -1.0;
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> bare, webReady, webStop, ftpReady, ftpStop;
  for (int i = 0; i < runs; ++i) {
    bare.push_back(BareInterpreterSeconds());
    std::string error;
    {
      peers::PeerProcess peer;
      // A throw-away key: the bench only times the start and the stop.
      if (!peers::StartWebService(peer, "bench-only-key-0123456789abcdef", "", &error)) {
        std::fprintf(stderr, "web service: %s\n", error.c_str());
        return 1;
      }
      webReady.push_back(peer.ReadySeconds());
      peer.Stop();
      webStop.push_back(peer.StopSeconds());
    }
    {
      peers::PeerProcess peer;
      if (!peers::StartFtpDevice(peer, {}, &error)) {
        std::fprintf(stderr, "FTP device: %s\n", error.c_str());
        return 1;
      }
      ftpReady.push_back(peer.ReadySeconds());
      peer.Stop();
      ftpStop.push_back(peer.StopSeconds());
    }
  }
  std::printf("peer start-up, median of %d runs (seconds)\n", runs);
  std::printf("  python3 -c pass      %.3f\n", Median(bare));
  std::printf("  web service ready    %.3f   stop %.3f\n", Median(webReady), Median(webStop));
  std::printf("  FTP device ready     %.3f   stop %.3f\n", Median(ftpReady), Median(ftpStop));
  return 0;
}
