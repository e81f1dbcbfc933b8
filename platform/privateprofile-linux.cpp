#include "platform/privateprofile.h"

#include "platform/nocase.h"
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/drives.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace plat {
namespace {

std::mutex g_lock;

std::string ConfigFolder() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x != nullptr && *x == '/') return std::string(x) + "/SeyvanDownloader/profiles";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/SeyvanDownloader/profiles";
}

bool EsRelativo(const char* f) {
  if (f[0] == '/' || f[0] == '\\') return false;
  for (const char* p = f; *p != '\0'; ++p)
    if (*p == ':') return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
  return s.substr(a, b - a);
}

// The lines of the file; a missing file has none. False (with the error set) when
// the file is there but cannot be read whole.
bool LeeLineas(const std::string& path, std::vector<std::string>* out) {
  std::vector<std::string>& lines = *out;
  lines.clear();
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) {
    if (errno == ENOENT) return true;
    SetLastErrorFromErrno(errno);
    return false;
  }
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool fallo = std::ferror(f) != 0;
  const int e = errno;
  std::fclose(f);
  if (fallo) {
    SetLastErrorFromErrno(e != 0 ? e : EIO);
    return false;
  }
  if (data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF)
    data.erase(0, 3);
  std::string cur;
  for (char c : data) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return true;
}

// Section name of a header line, or false.
bool EsCabecera(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  const size_t e = t.find(']');
  *name = Trim(e == std::string::npos ? t.substr(1) : t.substr(1, e - 1));
  return true;
}

bool EsClave(const std::string& line, std::string* key, std::string* value) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) {
    *key = t;
    value->clear();
    return true;
  }
  *key = Trim(t.substr(0, eq));
  std::string v = Trim(t.substr(eq + 1));
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  *value = v;
  return true;
}

DWORD CopiaTexto(const std::string& text, char* buf, DWORD size) {
  if (text.size() + 1 > size) {
    std::memcpy(buf, text.data(), size - 1);
    buf[size - 1] = '\0';
    return size - 1;
  }
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return static_cast<DWORD>(text.size());
}

DWORD CopiaLista(const std::vector<std::string>& items, char* buf, DWORD size) {
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  DWORD pos = 0;
  for (const std::string& it : items) {
    if (pos + it.size() + 2 > size) {
      // Cut: whatever fits, then the two closing NULs. The items before may
      // already reach size - 1, and then the last of them loses its final byte.
      if (pos < size - 2) std::memcpy(buf + pos, it.data(), size - 2 - pos);
      buf[size - 2] = '\0';
      buf[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buf + pos, it.data(), it.size());
    pos += static_cast<DWORD>(it.size());
    buf[pos++] = '\0';
  }
  buf[pos] = '\0';
  return pos == 0 ? 0 : pos;
}

bool Guarda(const std::string& path, const std::vector<std::string>& lines) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolders(path.substr(0, slash))) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  std::string data;
  for (const std::string& l : lines) data += l + "\r\n";
  // A profile may hold a secret: a new one starts private (the temporary file below
  // takes the target's mode), an existing one keeps its own mode.
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made >= 0) ::close(made);
  const std::string temp = path + ".$$$";
  return FileSaveWhole(path.c_str(), temp.c_str(), data.data(), data.size());
}

}  // namespace

std::string PrivateProfilePath(const char* file) {
  if (file == nullptr || *file == '\0') return std::string();
  if (EsRelativo(file)) {
    std::string f(file);
    for (char& c : f)
      if (c == '\\') c = '/';
    return ConfigFolder() + "/" + f;
  }
  std::string native;
  if (!toNative(file, &native)) return std::string();
  return native;
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* buf, DWORD size,
                               const char* file) {
  if (buf == nullptr || size == 0) return 0;
  std::lock_guard<std::mutex> g(g_lock);
  const std::string path = PrivateProfilePath(file);
  std::vector<std::string> lines;
  if (!path.empty()) LeeLineas(path, &lines);  // unreadable reads as empty: the defaults answer

  if (section == nullptr) {
    std::vector<std::string> names;
    std::string name;
    for (const std::string& l : lines)
      if (EsCabecera(l, &name)) names.push_back(name);
    SetLastError(ERROR_SUCCESS);
    return CopiaLista(names, buf, size);
  }

  bool dentro = false;
  std::vector<std::string> keys;
  std::string name;
  std::string k;
  std::string v;
  for (const std::string& l : lines) {
    if (EsCabecera(l, &name)) {
      if (dentro) break;
      dentro = plat::EqualsNoCase(name, section);
      continue;
    }
    if (!dentro || !EsClave(l, &k, &v)) continue;
    if (key == nullptr) {
      keys.push_back(k);
    } else if (plat::EqualsNoCase(k, key)) {
      SetLastError(ERROR_SUCCESS);
      return CopiaTexto(v, buf, size);
    }
  }
  if (key == nullptr) {
    SetLastError(ERROR_SUCCESS);
    return CopiaLista(keys, buf, size);
  }
  std::string d(def != nullptr ? def : "");
  while (!d.empty() && d.back() == ' ') d.pop_back();
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopiaTexto(d, buf, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
  // A line end or delimiter would add a line (a key or section of its own) that a
  // later read takes for real.
  if (section == nullptr || file == nullptr || std::strpbrk(section, "]\r\n") != nullptr ||
      (key != nullptr && (std::strpbrk(key, "=\r\n") != nullptr || key[0] == '[')) ||
      (value != nullptr && std::strpbrk(value, "\r\n") != nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> g(g_lock);
  const std::string path = PrivateProfilePath(file);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  // Read, change and save under a lock every process takes, so that two processes
  // never save over each other's change; a file that is there but cannot be read is
  // never replaced by what little would be written here.
  const size_t slash = path.rfind('/');
  FolderChangeLock across(slash != std::string::npos && slash > 0 ? path.substr(0, slash) : std::string());
  std::vector<std::string> lines;
  if (!LeeLineas(path, &lines)) return 0;
  std::vector<std::string> out;
  bool dentro = false;
  bool hecho = false;
  bool seccion_vista = false;
  std::string name;
  std::string k;
  std::string v;
  const std::string nueva = key != nullptr && value != nullptr ? std::string(key) + "=" + value : std::string();
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& l = lines[i];
    if (EsCabecera(l, &name)) {
      if (dentro && !hecho && key != nullptr && value != nullptr) {
        // The key was missing: it goes after the last non-empty line of its section.
        size_t at = out.size();
        while (at > 0 && Trim(out[at - 1]).empty()) at--;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), nueva);
        hecho = true;
      }
      dentro = !seccion_vista && plat::EqualsNoCase(name, section);
      if (dentro) seccion_vista = true;
      if (dentro && key == nullptr) {
        hecho = true;
        continue;
      }
      out.push_back(l);
      continue;
    }
    if (dentro && key == nullptr) continue;
    if (dentro && !hecho && EsClave(l, &k, &v) && plat::EqualsNoCase(k, key)) {
      if (value != nullptr) out.push_back(nueva);
      hecho = true;
      continue;
    }
    out.push_back(l);
  }
  if (!hecho && key != nullptr && value != nullptr) {
    if (!dentro) out.push_back("[" + std::string(section) + "]");
    out.push_back(nueva);
  }
  if (!Guarda(path, out)) return 0;
  SetLastError(ERROR_SUCCESS);
  return 1;
}

}  // namespace plat
