#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
  const int rc = program.find('/') == std::string::npos
                     ? posix_spawnp(&pid, program.c_str(), &acciones, nullptr, argv.data(), environ)
                     : posix_spawn(&pid, program.c_str(), &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (rc != 0) {
    SetLastErrorFromErrno(rc);
    return false;
  }
  if (started) started(static_cast<int>(pid));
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
