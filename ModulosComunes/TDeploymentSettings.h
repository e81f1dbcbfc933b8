#pragma once
// The deployment settings: what differs between installations and is never a
// literal in the code (the sealing key text, the hosts of the web service and of
// the statistics sink, the reachability probe address, the support address, the
// CA file for HTTPS, the FTP time-outs and port). They live in "deployment.cfg"
// beside the programs, or in the file named by SEYVAN_DEPLOYMENT, as key=value
// lines, and are read once on first use. The key text is never logged.
#include <cstdint>

#include "DString.h"

class TDeploymentSettings {
 public:
  static constexpr const char* kFileName = "deployment.cfg";
  static constexpr const char* kEnvVar = "SEYVAN_DEPLOYMENT";
  static constexpr int kDefaultFtpPort = 2121;
  static constexpr int kDefaultFtpConnectTimeoutMs = 15000;
  static constexpr int kDefaultFtpReceiveTimeoutMs = 60000;
  static constexpr int kDefaultStatsTimeoutS = 10;
  static constexpr int kDefaultWebTimeoutS = 120;
  // A transfer that moves fewer bytes per second than the limit for the whole
  // stall time fails. A real connection that slow would not finish a map in a
  // day; one minute lets a busy server or a moment without network recover.
  static constexpr int kDefaultLowSpeedLimitBps = 1024;
  static constexpr int kDefaultLowSpeedTimeS = 60;

  TDeploymentSettings() = delete;

  // The key text of the sealed texts; empty when the file holds none.
  static DString SealKey();
  // "host[:port]" of the web service.
  static DString WebHost();
  // "host[:port]" of the statistics sink.
  static DString StatsHost();
  // Plain-HTTP address whose host and port (default 80) the reachability probe connects to.
  static DString ProbeUrl();
  // Base address of the support pages.
  static DString SupportUrl();
  // A PEM file of trusted roots for HTTPS; empty: the system's bundle.
  static DString CaFile();
  // FTP connect and receive time-outs in milliseconds.
  static int FtpConnectTimeout();
  static int FtpReceiveTimeout();
  // FTP port of the Wi-Fi device.
  static int FtpPort();
  // Overall time-out of one statistics request in seconds.
  static int StatsTimeout();
  // Overall time-out of one try of a web-service request in seconds.
  static int WebTimeout();
  // Every HTTP transfer fails when it moves fewer than LowSpeedLimit bytes per
  // second for LowSpeedTime seconds ("LowSpeedLimit", "LowSpeedTime").
  static int LowSpeedLimit();
  static int LowSpeedTime();

  // Whether a host setting ("WebHost", "StatsHost") has the form the addresses
  // are built from: a host name, an IPv4 address or a bracketed IPv6 address,
  // with an optional port (1 to 65535); no scheme, login ("user:password@"),
  // path, query or blank.
  // "https://host/" would otherwise become the address "https://https://host//..."
  // and send the requests to a host called "https"; a login would carry a
  // password into the trace, the window title and every request's address.
  static bool HostUsable(const char* host);

  // The raw value of any key (empty when missing).
  static DString Value(const char* key);
  // The file that was read (or would have been), as a native path.
  static DString FileName();
  // Whether the file was found and read.
  static bool Loaded();
  // Reads the file again (SEYVAN_DEPLOYMENT is looked at anew).
  static void Reload();
};
