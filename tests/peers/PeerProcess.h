#pragma once
// Runs one of the Python test peers of tests/peers/ as a child process on
// loopback: starts it in its own process group, waits until its ready line
// says where it listens, hands the ports and the CA file to the test, and
// always stops it again (the destructor kills the group and reaps it).
//
// This code is test support only and shares nothing with the programs.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace peers {

// A small JSON value, enough to read a peer's ready line and request log.
class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  // Parses a whole text; false (and an error text) on malformed input.
  static bool Parse(const std::string& text, Json& out, std::string* error = nullptr);
  // The text as a JSON string literal, for building scripts.
  static std::string Quote(const std::string& text);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsObject() const { return kind_ == Kind::Object; }
  bool Bool() const { return kind_ == Kind::Bool && bool_; }
  double Number() const { return kind_ == Kind::Number ? number_ : 0.0; }
  int64_t Int() const { return static_cast<int64_t>(Number()); }
  // The text of a string value; empty for any other kind.
  const std::string& Str() const;
  size_t Size() const;
  // Array element; a null value when out of range or not an array.
  const Json& operator[](size_t index) const;
  const Json& operator[](int index) const { return (*this)[static_cast<size_t>(index)]; }
  // Object member (the first of that name); a null value when missing.
  const Json& operator[](const std::string& name) const;
  const Json& operator[](const char* name) const { return (*this)[std::string(name)]; }
  bool Has(const std::string& name) const;
  const std::vector<Json>& Items() const { return items_; }
  const std::vector<std::pair<std::string, Json>>& Members() const { return members_; }

 private:
  friend class JsonReader;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0.0;
  std::string text_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

struct PeerOptions {
  std::vector<std::string> args;                         // after the script's path
  std::vector<std::pair<std::string, std::string>> env;  // added to the environment
  std::string key;  // the test's sealing key, given as SEYVAN_PEER_KEY (empty: unset)
  int readyTimeoutMs = 10000;
};

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts tests/peers/<script> with /usr/bin/python3 and waits for its ready
  // line; false with an error text when it does not come.
  bool Start(const std::string& script, const PeerOptions& options, std::string* error = nullptr);
  // Ends the peer: end of its standard input first, then SIGTERM and SIGKILL
  // to its whole group; always reaps it. True when it ended by itself with 0.
  bool Stop();
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  pid_t ProcessGroup() const { return pgid_; }
  // Seconds the last Stop() took.
  double StopSeconds() const { return stopSeconds_; }
  // Seconds from spawning until the ready line arrived.
  double ReadySeconds() const { return readySeconds_; }

  const std::string& ReadyLine() const { return readyLine_; }
  const Json& Info() const { return info_; }
  // A number of the ready line (0 when missing), e.g. "port", "https_port".
  int Port(const char* name = "port") const;
  // A text of the ready line, e.g. "ca_file", "log_file", "host", "root".
  std::string Text(const char* name) const;
  std::string CaFile() const { return Text("ca_file"); }
  std::string LogFile() const { return Text("log_file"); }

  // The request log as the peer wrote it (one JSON object per line).
  std::vector<Json> ReadLog() const;

  // Web service only: one plain-HTTP exchange with the control port.
  // Returns the status code (0 when the exchange failed).
  int Control(const std::string& method, const std::string& path, const std::string& body, std::string* response) const;
  // Replaces the peer's script (a JSON object text).
  bool SetScript(const std::string& scriptJson, std::string* error = nullptr) const;
  // Request log entries from the control port, optionally of one kind
  // ("func", "file", "upload", "stats", "unknown", "connection_error").
  std::vector<Json> RequestLog(const std::string& kind = std::string()) const;
  // Empties the request log and the hit counts.
  bool ResetLog() const;

  // True while any process of that group exists.
  static bool GroupAlive(pid_t pgid);

 private:
  bool ReadReadyLine(int timeoutMs, std::string* error);
  void CloseFds();

  pid_t pid_ = -1;
  pid_t pgid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  double stopSeconds_ = 0.0;
  double readySeconds_ = 0.0;
  std::string readyLine_;
  Json info_;
};

// The folder of the peers (absolute).
std::string PeersDir();

// A TCP connection to 127.0.0.1:port with send and receive time-outs; -1 on failure.
int ConnectLoopback(int port, int timeoutSeconds = 10);

// The web-service stand-in; an optional script (JSON object) is set once it listens.
bool StartWebService(PeerProcess& peer, const std::string& key, const std::string& scriptJson = "",
                     std::string* error = nullptr);
// pyftpdlib as the Wi-Fi device; extra arguments as ftpdevice.py takes them.
bool StartFtpDevice(PeerProcess& peer, const std::vector<std::string>& args = {}, std::string* error = nullptr);
// The scripted FTP server for protocol edge cases.
bool StartScriptedFtp(PeerProcess& peer, const std::string& scriptJson, std::string* error = nullptr);

// Runs a peer tool to its end and collects its standard output; returns its
// exit code, or -1 when it could not run or took longer than timeoutMs.
int RunPeerTool(const std::string& script, const PeerOptions& options, std::string* out, int timeoutMs = 20000);
// The launch parameter "orvelinstallwizard:..." for a session made by
// launchparam.py with the given arguments (e.g. {"--set", "Idioma=es"}).
bool MakeLaunchParam(const std::string& key, const std::vector<std::string>& args, std::string* param,
                     std::string* error = nullptr);

}  // namespace peers
