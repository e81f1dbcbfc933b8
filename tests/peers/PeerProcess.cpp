/*
 * Runs Python test peers as child processes and talks to them from C++. Start spawns a script in
 * its own process group and waits for one JSON line on its standard output, from which the ports,
 * paths and other facts are later looked up. While the peer runs, its script and request log are
 * reached over a small HTTP control connection on loopback. Stop closes the peer's standard input
 * as the signal to end and turns to signals only if that is not enough. One-shot tools share the
 * same spawning code but are read to the end of their output, and a small JSON reader serves all
 * these replies.
 */
#include "peers/PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

// POSIX leaves it to the program to declare this variable; ChildEnvironment reads the parent's
// environment from it.
extern char** environ;

#ifndef SEYVAN_TEST_PEERS_DIR
#error "SEYVAN_TEST_PEERS_DIR must name the folder of the test peers"
#endif

namespace peers {

namespace {

// posix_spawn does not search PATH, so the interpreter is named by its full path.
const char kPython[] = "/usr/bin/python3";

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Never negative, because poll takes a negative timeout as waiting without end. Less than a whole
// millisecond left counts as expired.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Encodes one code point in one to four bytes, six bits to each continuation byte. For example
// U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The child's environment: ours, with the test's additions in place of
// same-named entries, and never a key left over from the parent.
std::vector<std::string> ChildEnvironment(const PeerOptions& options) {
  std::vector<std::pair<std::string, std::string>> extra = options.env;
  // Also reaches any Python process the peer itself starts, which the -B switch does not, and
  // keeps bytecode folders out of the peers' directory.
  extra.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // The parent's key is dropped even when the options give none, so a peer started without a key
    // really has none.
    bool replaced = name == "SEYVAN_PEER_KEY";
    for (const auto& kv : extra) replaced = replaced || kv.first == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& kv : extra) env.push_back(kv.first + "=" + kv.second);
  if (!options.key.empty()) env.push_back("SEYVAN_PEER_KEY=" + options.key);
  return env;
}

// Spawns python3 on a peer script with pipes on stdin and stdout, in a new
// process group, with the signals a peer relies on at their defaults.
bool SpawnPeer(const std::string& script, const PeerOptions& options, pid_t* pid, int* stdinFd, int* stdoutFd,
               std::string* error) {
  // The -1 marks let the error path below close only what was opened, as when the first pipe
  // succeeds and the second fails.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of other children. A stray copy of a write end would
  // hide the end of input or output from its reader.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) close(fd);
    return false;
  }
  std::vector<std::string> argv_s = {kPython, "-B", PeersDir() + "/" + script};
  argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // argv points into the strings of argv_s, which must not change or go away before the spawn;
  // envp depends on env_s in the same way.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = ChildEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0 and 1 do not inherit close-on-exec, so the child keeps just these ends of
  // the pipes. Standard error is left shared with the test.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGHUP}) sigaddset(&defaults, sig);
  // An empty mask, since a signal blocked in the test would otherwise stay blocked in the child
  // and SIGTERM could not end it.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // Zero makes the child the leader of a new group whose id is its own pid; Stop and RunPeerTool
  // rely on that to signal the whole group.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawn(pid, kPython, &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent gives up the child's ends. If it kept the write end of stdout, reading would never
  // reach end of file after the peer had gone.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    // posix_spawn returns the error number instead of setting errno.
    if (error) *error = std::string("posix_spawn: ") + std::strerror(rc);
    close(in[1]);
    close(out[0]);
    return false;
  }
  *stdinFd = in[1];
  *stdoutFd = out[0];
  return true;
}

// Reaps a child within timeoutMs; true when it was reaped (status filled).
bool WaitChild(pid_t pid, int timeoutMs, int* status) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Polled without blocking, every 5 ms, so that the deadline can be kept.
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // not ours any more
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// True once the child has ended, without reaping it (its pid and group id
// stay reserved while it is a zombie, so the group can be swept safely).
bool ChildEnded(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    siginfo_t info;
    // With WNOHANG, waitid also returns 0 when the child is still running; the cleared si_pid is
    // what tells the two cases apart.
    std::memset(&info, 0, sizeof info);
    int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) return true;
    if (r != 0 && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

// --- Json -----------------------------------------------------------------

class JsonReader {
 public:
  explicit JsonReader(const std::string& t) : t_(t) {}

  // Accepts exactly one value with white space around it. The reported offset is where reading
  // stopped, which can lie just after the offending character.
  bool ReadDocument(Json& out, std::string* error) {
    bool ok = Value(out, 0);
    SkipSpace();
    if (ok && pos_ != t_.size()) ok = Fail("text after the value");
    if (!ok && error) *error = error_ + " at offset " + std::to_string(pos_);
    return ok;
  }

 private:
  bool Fail(const char* what) {
    // The first failure is kept, because it is the one nearest to the cause.
    if (error_.empty()) error_ = what;
    return false;
  }
  void SkipSpace() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
  }
  bool Literal(const char* word) {
    size_t n = std::strlen(word);
    // Text that ends early compares as different, so a cut word such as "tru" fails here without
    // reading past the end.
    if (t_.compare(pos_, n, word) != 0) return Fail("unknown literal");
    pos_ += n;
    return true;
  }
  bool Hex4(uint32_t& v) {
    // Checked once for all four digits, so the loop can index without a test of its own.
    if (pos_ + 4 > t_.size()) return Fail("short \\u escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = t_[pos_++];
      // Each digit moves the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9.
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }
  // Expects pos_ on the opening quote, which both callers have checked, and leaves it after the
  // closing one. The decoded text is appended to out.
  bool String(std::string& out) {
    ++pos_;  // opening quote
    while (pos_ < t_.size()) {
      char c = t_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the very last character leaves the loop and is reported as an unterminated
      // string.
      if (pos_ >= t_.size()) break;
      char e = t_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && t_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            uint32_t low = 0;
            if (!Hex4(low)) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }
  // Reads one value by recursive descent into v, which each caller passes in freshly constructed.
  // On success pos_ stands just after the value.
  bool Value(Json& v, int depth) {
    // Bounds the recursion so that deeply nested input cannot exhaust the stack. The outermost
    // value has depth 0, so 201 nested arrays pass and one more fails.
    if (depth > 200) return Fail("nested too deep");
    SkipSpace();
    if (pos_ >= t_.size()) return Fail("missing value");
    char c = t_[pos_];
    if (c == '{') {
      v.kind_ = Json::Kind::Object;
      ++pos_;
      SkipSpace();
      // The empty object is handled before the loop. Inside the loop a member name must follow,
      // which is why a trailing comma is refused.
      if (pos_ < t_.size() && t_[pos_] == '}') {
        ++pos_;
        return true;
      }
      for (;;) {
        SkipSpace();
        if (pos_ >= t_.size() || t_[pos_] != '"') return Fail("member name expected");
        std::string name;
        if (!String(name)) return false;
        SkipSpace();
        if (pos_ >= t_.size() || t_[pos_] != ':') return Fail("':' expected");
        ++pos_;
        Json member;
        if (!Value(member, depth + 1)) return false;
        // Members keep their order in the text, and a repeated name is stored again; lookups
        // return the first one.
        v.members_.emplace_back(std::move(name), std::move(member));
        SkipSpace();
        if (pos_ < t_.size() && t_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < t_.size() && t_[pos_] == '}') {
          ++pos_;
          return true;
        }
        return Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v.kind_ = Json::Kind::Array;
      ++pos_;
      SkipSpace();
      if (pos_ < t_.size() && t_[pos_] == ']') {
        ++pos_;
        return true;
      }
      for (;;) {
        Json item;
        // After a comma this call must find a value, so "[1,]" fails on the bracket.
        if (!Value(item, depth + 1)) return false;
        v.items_.push_back(std::move(item));
        SkipSpace();
        if (pos_ < t_.size() && t_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < t_.size() && t_[pos_] == ']') {
          ++pos_;
          return true;
        }
        return Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.kind_ = Json::Kind::String;
      return String(v.text_);
    }
    if (c == 't') {
      v.kind_ = Json::Kind::Bool;
      v.bool_ = true;
      return Literal("true");
    }
    if (c == 'f') {
      v.kind_ = Json::Kind::Bool;
      return Literal("false");
    }
    // Nothing is set, because a freshly constructed Json already is null.
    if (c == 'n') return Literal("null");
    size_t start = pos_;
    while (pos_ < t_.size() && std::strchr("+-0123456789.eE", t_[pos_]) != nullptr) ++pos_;
    if (start == pos_) return Fail("unexpected character");
    std::string num = t_.substr(start, pos_ - start);
    char* end = nullptr;
    v.number_ = std::strtod(num.c_str(), &end);
    // strtod has to use up the whole run of number characters: "-3e2" gives -300, while "1-2"
    // stops at the second sign and is refused.
    if (end == nullptr || *end != '\0') return Fail("bad number");
    v.kind_ = Json::Kind::Number;
    return true;
  }

  // Only a reference, so the text must outlive the reader.
  const std::string& t_;
  size_t pos_ = 0;
  std::string error_;
};

bool Json::Parse(const std::string& text, Json& out, std::string* error) {
  // Parsed into a local value first, so out keeps its old content when the text is malformed.
  Json v;
  JsonReader reader(text);
  if (!reader.ReadDocument(v, error)) return false;
  out = std::move(v);
  return true;
}

std::string Json::Quote(const std::string& text) {
  std::string out = "\"";
  // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not mistaken for control
  // characters and pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

const std::string& Json::Str() const {
  // A static object, because the result is a reference that must stay valid when the value is not
  // a string.
  static const std::string empty;
  return kind_ == Kind::String ? text_ : empty;
}

// Counts items or members; a scalar has size 0, as an empty container does.
size_t Json::Size() const {
  if (kind_ == Kind::Array) return items_.size();
  if (kind_ == Kind::Object) return members_.size();
  return 0;
}

const Json& Json::operator[](size_t index) const {
  static const Json null;
  // A wrong kind or an index past the end gives the shared null, so lookups can be chained without
  // a check at each step.
  return (kind_ == Kind::Array && index < items_.size()) ? items_[index] : null;
}

// Searches in text order and returns the first match, or the shared null. Use Has to tell an
// absent member from one that is null.
const Json& Json::operator[](const std::string& name) const {
  static const Json null;
  if (kind_ == Kind::Object)
    for (const auto& m : members_)
      if (m.first == name) return m.second;
  return null;
}

bool Json::Has(const std::string& name) const {
  if (kind_ == Kind::Object)
    for (const auto& m : members_)
      if (m.first == name) return true;
  return false;
}

// --- PeerProcess ------------------------------------------------------------

std::string PeersDir() { return SEYVAN_TEST_PEERS_DIR; }

// Returns a connected socket that the caller must close, or -1. The timeout covers each send and
// receive by itself, not the exchange as a whole.
int ConnectLoopback(int port, int timeoutSeconds) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{timeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Stop does nothing harmful when the peer has already been stopped or was never started.
PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::string& script, const PeerOptions& options, std::string* error) {
  // Lets one object be started again: an earlier peer is ended before its facts are cleared.
  Stop();
  readyLine_.clear();
  info_ = Json();
  auto t0 = std::chrono::steady_clock::now();
  if (!SpawnPeer(script, options, &pid_, &stdinFd_, &stdoutFd_, error)) {
    // After a failed spawn the pid may hold anything, and Stop must not signal it.
    pid_ = -1;
    return false;
  }
  // The child leads its own group, so both ids are the same. The group id is kept apart because
  // pid_ is reset in Stop.
  pgid_ = pid_;
  if (!ReadReadyLine(options.readyTimeoutMs, error)) {
    Stop();
    return false;
  }
  readySeconds_ = SecondsSince(t0);
  std::string parseError;
  // Ports and texts are looked up in this object by name, so a ready line of any other shape
  // counts as a failed start.
  if (!Json::Parse(readyLine_, info_, &parseError) || !info_.IsObject()) {
    if (error) *error = "ready line is not a JSON object: " + parseError + ": " + readyLine_;
    Stop();
    return false;
  }
  return true;
}

bool PeerProcess::ReadReadyLine(int timeoutMs, std::string* error) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string buf;
  while (buf.find('\n') == std::string::npos) {
    // Recomputed in each round, so output that trickles in cannot stretch the total wait.
    int left = RemainingMs(deadline);
    if (left <= 0) {
      if (error) *error = "the peer did not report that it listens within " + std::to_string(timeoutMs) + " ms";
      return false;
    }
    pollfd p{stdoutFd_, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    // A timeout goes back to the top, where the spent deadline produces the error.
    if (r <= 0) continue;
    char chunk[4096];
    ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // When the peer exits, poll wakes for the hang-up and read returns 0, so an early end is
    // noticed at once and not at the deadline.
    if (n <= 0) {
      if (error) *error = "the peer ended before it was ready (see its error output)";
      return false;
    }
    buf.append(chunk, static_cast<size_t>(n));
    // Stops a peer that prints without a line end from filling memory until the deadline.
    if (buf.size() > 65536) {
      if (error) *error = "the peer's ready line is too long";
      return false;
    }
  }
  // Whatever arrived after the line end in the same read is dropped.
  readyLine_ = buf.substr(0, buf.find('\n'));
  return true;
}

void PeerProcess::CloseFds() {
  if (stdinFd_ >= 0) close(stdinFd_);
  if (stdoutFd_ >= 0) close(stdoutFd_);
  // The -1 marks make a second call harmless and keep a reused descriptor number from being
  // closed.
  stdinFd_ = stdoutFd_ = -1;
}

// True only when the peer ended on its own after its input closed, with exit code 0. False also
// when no peer was running. The waits add up to about 26 seconds at worst: 15, 1, 5 and 5.
bool PeerProcess::Stop() {
  if (pid_ <= 0) {
    CloseFds();
    return false;
  }
  auto t0 = std::chrono::steady_clock::now();
  // End of input is the peer's own stop signal; the harder ways follow only
  // when it does not end in time (generous: an interpreter's shutdown on a
  // loaded machine can take seconds).
  if (stdinFd_ >= 0) {
    close(stdinFd_);
    stdinFd_ = -1;
  }
  // The child is not reaped yet, so its ids stay valid for the signals that follow.
  bool byItself = ChildEnded(pid_, 15000);
  if (!byItself) {
    // A negative id addresses the whole group, including processes the peer started itself.
    kill(-pgid_, SIGTERM);
    if (!ChildEnded(pid_, 1000)) {
      kill(-pgid_, SIGKILL);
      ChildEnded(pid_, 5000);
    }
  }
  // The leader is a zombie now, so its group id cannot have been reused:
  // anything still in the group was started by the peer and goes too.
  kill(-pgid_, SIGKILL);
  int status = 0;
  // Reaping comes after the last group signal, because from here on the system may give the id to
  // another process.
  bool reaped = WaitChild(pid_, 5000, &status);
  // The output pipe is held open until now, so a late print by the peer does not meet a broken
  // pipe.
  CloseFds();
  pid_ = -1;
  stopSeconds_ = SecondsSince(t0);
  return byItself && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PeerProcess::GroupAlive(pid_t pgid) {
  // Zero would address the caller's own group and always look alive.
  if (pgid <= 0) return false;
  // Signal 0 only tests for existence; EPERM means that the group exists but may not be signalled.
  return kill(-pgid, 0) == 0 || errno == EPERM;
}

int PeerProcess::Port(const char* name) const { return static_cast<int>(info_[name].Int()); }

std::string PeerProcess::Text(const char* name) const { return info_[name].Str(); }

// Reads one JSON value from each line. Lines that do not parse, such as one still being written,
// are skipped, and a file that cannot be opened gives an empty list.
std::vector<Json> PeerProcess::ReadLog() const {
  std::vector<Json> out;
  std::ifstream in(LogFile());
  std::string line;
  while (std::getline(in, line)) {
    Json v;
    if (!line.empty() && Json::Parse(line, v)) out.push_back(std::move(v));
  }
  return out;
}

// Sends one HTTP request to the control port and returns the status code, or 0 when there is no
// port, no connection or no well-formed reply.
int PeerProcess::Control(const std::string& method, const std::string& path, const std::string& body,
                         std::string* response) const {
  int port = Port("control_port");
  if (port <= 0) return 0;
  int fd = ConnectLoopback(port);
  if (fd < 0) return 0;
  // Connection: close lets the reply simply be read until the peer hangs up, without looking at
  // its length header.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body;
  size_t sent = 0;
  while (sent < req.size()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE that
    // would end the test. A send may take only part of the request, hence the loop.
    ssize_t n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return 0;
    }
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char chunk[65536];
  for (;;) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // A timeout ends the reading too; the checks below then decide whether enough has arrived.
    if (n <= 0) break;
    reply.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  size_t sp = reply.find(' ');
  size_t head_end = reply.find("\r\n\r\n");
  if (reply.compare(0, 5, "HTTP/") != 0 || sp == std::string::npos || head_end == std::string::npos) return 0;
  if (response) *response = reply.substr(head_end + 4);
  // In "HTTP/1.1 200 OK" the first space is at index 8, so the number is read from index 9 and
  // ends at the next space.
  return std::atoi(reply.c_str() + sp + 1);
}

bool PeerProcess::SetScript(const std::string& scriptJson, std::string* error) const {
  std::string reply;
  int status = Control("POST", "/script", scriptJson, &reply);
  if (status != 200 && error) *error = "script refused (" + std::to_string(status) + "): " + reply;
  return status == 200;
}

// An empty kind asks for all entries. An empty result also comes back when the request fails or
// the reply does not parse.
std::vector<Json> PeerProcess::RequestLog(const std::string& kind) const {
  std::string reply;
  if (Control("GET", kind.empty() ? "/log" : "/log?kind=" + kind, "", &reply) != 200) return {};
  Json doc;
  if (!Json::Parse(reply, doc)) return {};
  return doc["entries"].Items();
}

bool PeerProcess::ResetLog() const { return Control("POST", "/reset", "", nullptr) == 200; }

// --- the three peers ----------------------------------------------------------

bool StartWebService(PeerProcess& peer, const std::string& key, const std::string& scriptJson, std::string* error) {
  PeerOptions options;
  options.key = key;
  if (!peer.Start("webservice.py", options, error)) return false;
  // The script goes over the control connection, so the peer must be running first. If it is
  // refused the peer is stopped, so a false result leaves nothing running.
  if (!scriptJson.empty() && !peer.SetScript(scriptJson, error)) {
    peer.Stop();
    return false;
  }
  return true;
}

bool StartFtpDevice(PeerProcess& peer, const std::vector<std::string>& args, std::string* error) {
  PeerOptions options;
  options.args = {"--mode", "device"};
  // The caller's arguments follow the mode, in the order given.
  options.args.insert(options.args.end(), args.begin(), args.end());
  return peer.Start("ftpdevice.py", options, error);
}

bool StartScriptedFtp(PeerProcess& peer, const std::string& scriptJson, std::string* error) {
  PeerOptions options;
  // This script travels on the command line, so it is in place before the first client connects.
  // No script is passed as an empty object.
  options.args = {"--mode", "scripted", "--script-json", scriptJson.empty() ? std::string("{}") : scriptJson};
  return peer.Start("ftpdevice.py", options, error);
}

// Runs a script to its end and returns its exit code, or -1 when it cannot be started, runs out of
// time or is killed by a signal.
int RunPeerTool(const std::string& script, const PeerOptions& options, std::string* out, int timeoutMs) {
  pid_t pid = -1;
  int in = -1;
  int outFd = -1;
  if (!SpawnPeer(script, options, &pid, &in, &outFd, nullptr)) return -1;
  // The tool gets no input and sees end of file at once if it reads.
  close(in);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  bool timedOut = false;
  for (;;) {
    int left = RemainingMs(deadline);
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{outFd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char chunk[4096];
    ssize_t n = read(outFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of file comes when the tool and any child holding its output have closed it.
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(outFd);
  if (timedOut) {
    ChildEnded(pid, 0);
    // The pid doubles as the group id. It has not been reaped yet, so the signal cannot reach an
    // unrelated process.
    kill(-pid, SIGKILL);
  }
  int status = 0;
  WaitChild(pid, 5000, &status);
  // Whatever was printed is handed over even on failure, so that a test can show it.
  if (out) *out = text;
  if (timedOut || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool MakeLaunchParam(const std::string& key, const std::vector<std::string>& args, std::string* param,
                     std::string* error) {
  PeerOptions options;
  options.key = key;
  options.args = args;
  std::string out;
  int rc = RunPeerTool("launchparam.py", options, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // A tool that succeeds but prints nothing counts as a failure, and param is then left untouched.
  if (rc != 0 || out.empty()) {
    if (error) *error = "launchparam.py failed with " + std::to_string(rc);
    return false;
  }
  if (param) *param = out;
  return true;
}

}  // namespace peers
