/*
 * Finds the folders by reading environment variables, the user-dirs.dirs file and the kernel's own
 * answers, without checking that the folder found exists. The documents and desktop lookups share
 * one path: the home folder must be known first, then the configured value is tried, then a
 * default name under home. The folder for installed programs is the one answer held in memory,
 * behind a lock. Failures set the last error and successes clear it, except for that folder, which
 * leaves it alone.
 */
#include "platform/folders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/lasterror.h"
#include "platform/wintypes.h"

namespace plat {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// Stops at one character so that the root "/" survives: "/home/a//" becomes "/home/a", and "/"
// stays as it is.
std::string SinBarraFinal(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// An unset, empty or relative HOME is refused, since the paths built on it must be absolute. On
// failure *home may already hold the refused value.
bool Home(std::string* home) {
  *home = Env("HOME");
  if (home->empty() || (*home)[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  *home = SinBarraFinal(*home);
  return true;
}

// The value of one key of user-dirs.dirs ("$HOME/Documents" form, quoted); empty when absent.
std::string UserDir(const char* key, const std::string& home) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  // The "=" belongs to the prefix, so a longer key that merely starts with this one does not
  // match.
  const std::string prefijo = std::string(key) + "=";
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    if (line.compare(i, prefijo.size(), prefijo) != 0) continue;
    std::string v = line.substr(i + prefijo.size());
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home "/home/a", the value "$HOME/Docs" becomes "/home/a/Docs".
    if (v.compare(0, 5, "$HOME") == 0) {
      v = home + v.substr(5);
    } else if (v.empty() || v[0] != '/') {
      // The search goes on, so a later line with the same key can still give the answer.
      continue;  // only absolute or $HOME-relative values are meaningful
    }
    return SinBarraFinal(v);
  }
  // A file that cannot be opened ends here too, as its first getline fails, and the caller takes
  // its default.
  return std::string();
}

bool CarpetaUsuario(const char* key, const char* por_defecto, std::string* path) {
  std::string home;
  if (!Home(&home)) return false;
  std::string v = UserDir(key, home);
  if (v.empty()) v = home + "/" + por_defecto;
  *path = v;
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

bool ProgramFile(std::string* path) {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // readlink writes no terminating zero, so the length must come from n.
  path->assign(buf.data(), static_cast<size_t>(n));
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool UserDataFolder(std::string* path) {
  std::string v = Env("XDG_DATA_HOME");
  // HOME is needed only when this variable gives no absolute path.
  if (v.empty() || v[0] != '/') {
    std::string home;
    if (!Home(&home)) return false;
    v = home + "/.local/share";
  }
  *path = SinBarraFinal(v);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool DocumentsFolder(std::string* path) { return CarpetaUsuario("XDG_DOCUMENTS_DIR", "Documents", path); }

bool DesktopFolder(std::string* path) { return CarpetaUsuario("XDG_DESKTOP_DIR", "Desktop", path); }

namespace {

std::mutex& ProgramFilesLock() {
  static std::mutex* m = new std::mutex();  // never destroyed: read from static destructors too
  return *m;
}

// The reference is to be used only while ProgramFilesLock is held.
std::string& ProgramFilesOverride() {
  static std::string* s = new std::string();
  return *s;
}

}  // namespace

bool ProgramFilesFolder(std::string* path) {
  std::lock_guard<std::mutex> g(ProgramFilesLock());
  const std::string& o = ProgramFilesOverride();
  *path = o.empty() ? std::string("/opt") : SinBarraFinal(o);
  return true;
}

void SetProgramFilesFolderForTests(const std::string& path) {
  std::lock_guard<std::mutex> g(ProgramFilesLock());
  ProgramFilesOverride() = path;
}

bool CurrentFolder(std::string* path) {
  std::vector<char> buf(4096);
  // A path that does not fit in the buffer with its zero fails with ERANGE, which is reported as
  // ERROR_INVALID_FUNCTION.
  if (getcwd(buf.data(), buf.size()) == nullptr) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  *path = buf.data();
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool ComputerName(std::string* name) {
  char buf[256] = {};
  // The last byte is kept out of the call and stays zero, so a cut name still ends properly.
  if (gethostname(buf, sizeof(buf) - 1) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  *name = buf;
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace plat
