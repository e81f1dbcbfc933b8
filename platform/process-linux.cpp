#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/lasterror.h"

extern char** environ;

namespace plat {

namespace {

bool EmpiezaSinCaso(const char* s, const char* prefijo) { return strncasecmp(s, prefijo, std::strlen(prefijo)) == 0; }

}  // namespace

namespace {

// Writes all of the bytes, through interruptions; async-signal-safe.
void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// Reads up to size bytes, through interruptions: the count read (0 at the end).
ssize_t ReadSome(int fd, void* data, size_t size) {
  ssize_t n;
  do {
    n = read(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Forks a child that waits at a gate until started(pid) has returned, then
// becomes the program. A child whose parent is gone before it opened the gate
// ends without running the program. The program's start failing is the child's
// error, passed back through a pipe that closes on a successful start; the
// child is then reaped here. 0 or an errno value, as posix_spawn.
int SpawnGated(const std::string& program, std::vector<char*>& argv, const std::string& dir,
               const std::function<void(int)>& started, pid_t* out_pid) {
  // The gate is a socket so that opening it for a child already gone is an
  // error and never a SIGPIPE.
  int gate[2];
  int report[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) return errno;
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int e = errno;
    close(gate[0]);
    close(gate[1]);
    return e;
  }
  // A bare name is looked up in PATH here: the child only calls execve.
  std::string path = program;
  if (program.find('/') == std::string::npos) {
    const char* dirs = std::getenv("PATH");
    std::string list = dirs != nullptr ? dirs : "/usr/local/bin:/usr/bin:/bin";
    path.clear();
    for (size_t at = 0; at <= list.size();) {
      size_t end = list.find(':', at);
      if (end == std::string::npos) end = list.size();
      const std::string candidate = (end > at ? list.substr(at, end - at) : std::string(".")) + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        break;
      }
      at = end + 1;
    }
    if (path.empty()) {
      for (int fd : {gate[0], gate[1], report[0], report[1]}) close(fd);
      return ENOENT;
    }
  }
  // No handler of this process runs in the child: signals wait until the
  // program runs, as posix_spawn does it.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid != 0) pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    const int e = errno;
    for (int fd : {gate[0], gate[1], report[0], report[1]}) close(fd);
    return e;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here: other threads of the parent may
    // have held locks at the fork.
    close(gate[1]);
    close(report[0]);
    char go = 0;
    if (ReadSome(gate[0], &go, 1) != 1 || go != 'g') _exit(127);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    int e = 0;
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      e = errno;
    } else {
      execve(path.c_str(), argv.data(), environ);
      e = errno;
    }
    WriteAll(report[1], &e, sizeof e);
    _exit(127);
  }
  close(gate[0]);
  close(report[1]);
  started(static_cast<int>(pid));
  while (send(gate[1], "g", 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  close(gate[1]);
  int e = 0;
  const ssize_t n = ReadSome(report[0], &e, sizeof e);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof e) && e != 0) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return e;
  }
  *out_pid = pid;
  return 0;
}

bool Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& dir, bool wait,
           const std::function<void(int)>& started, int* exit_code) {
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::vector<std::string> copia = args;
  if (copia.empty()) copia.push_back(program);
  std::vector<char*> argv;
  argv.reserve(copia.size() + 1);
  for (std::string& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  if (!dir.empty()) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      posix_spawn_file_actions_destroy(&acciones);
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    posix_spawn_file_actions_addchdir_np(&acciones, dir.c_str());
  }
  pid_t pid = 0;
  // With started, the program runs only once started has returned: whatever it
  // records about the process is in place before the program's first action
  // (which may be to end this very process).
  const int rc = started ? SpawnGated(program, argv, dir, started, &pid)
                 : program.find('/') == std::string::npos
                     ? posix_spawnp(&pid, program.c_str(), &acciones, nullptr, argv.data(), environ)
                     : posix_spawn(&pid, program.c_str(), &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (rc != 0) {
    SetLastErrorFromErrno(rc);
    return false;
  }
  if (!wait) {
    // Nobody else waits for this child: a small thread reaps it so no zombie stays.
    std::thread([pid] {
      int st = 0;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  if (exit_code != nullptr) {
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

bool SpawnProcess(const std::string& program, const std::vector<std::string>& args, const std::string& dir, bool wait,
                  int* exit_code) {
  return Spawn(program, args, dir, wait, nullptr, exit_code);
}

bool SpawnProcessAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const std::function<void(int pid)>& started, int* exit_code) {
  return Spawn(program, args, dir, true, started, exit_code);
}

bool ProcessStartTicks(int pid, unsigned long long* ticks) {
  if (pid <= 0) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The name in parentheses may hold blanks and parentheses: the fields follow the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return false;
  ++p;
  char state = '\0';
  unsigned long long start = 0;
  // Fields 3 (state) and 22 (starttime).
  if (std::sscanf(p, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &state,
                  &start) != 2)
    return false;
  if (state == 'Z' || state == 'X') return false;
  if (ticks != nullptr) *ticks = start;
  return true;
}

bool IsOpenableUrl(const char* url) {
  if (url == nullptr) return false;
  const char* resto = nullptr;
  if (EmpiezaSinCaso(url, "http://")) {
    resto = url + 7;
  } else if (EmpiezaSinCaso(url, "https://")) {
    resto = url + 8;
  } else {
    return false;
  }
  if (*resto == '\0' || *resto == '/') return false;
  for (const char* p = url; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool OpenUrl(const char* url) {
  if (!IsOpenableUrl(url)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return SpawnProcess("xdg-open", {"xdg-open", url}, std::string(), false, nullptr);
}

bool ShowFolder(const char* native_folder) {
  struct stat st;
  if (native_folder == nullptr || native_folder[0] != '/' || stat(native_folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return SpawnProcess("xdg-open", {"xdg-open", native_folder}, std::string(), false, nullptr);
}

std::vector<std::string> SplitCommandLine(const char* text) {
  std::vector<std::string> out;
  if (text == nullptr) return out;
  std::string actual;
  bool hay = false;
  bool comillas = false;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '"') {
      comillas = !comillas;
      hay = true;
    } else if (!comillas && (c == ' ' || c == '\t')) {
      if (hay) out.push_back(actual);
      actual.clear();
      hay = false;
    } else {
      actual.push_back(c);
      hay = true;
    }
  }
  if (hay) out.push_back(actual);
  return out;
}

}  // namespace plat
