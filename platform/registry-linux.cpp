#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/hexbytes.h"
#include "platform/lasterror.h"

namespace plat {

namespace {

// One hive in memory: key path (folded) -> { value name (folded) -> value }.
// The first spelling seen of a key or a value name is kept for the file.
struct Value {
  std::string name;
  RegValue v;
};
struct Key {
  std::string path;
  std::map<std::string, Value> values;
};
using Hive = std::map<std::string, Key>;

std::mutex g_lock;
std::string g_machine_folder;

std::string Fold(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// Trims separators: "\A\\B\" -> "A\B".
std::string NormKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string ConfigHome() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x != nullptr && *x == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

const char* HiveFileName(HKEY hive) {
  switch (hive) {
    case HKEY_CLASSES_ROOT: return "classes_root.reg";
    case HKEY_CURRENT_USER: return "current_user.reg";
    case HKEY_LOCAL_MACHINE: return "local_machine.reg";
    case HKEY_USERS: return "users.reg";
    default: return nullptr;
  }
}

std::string HiveFile(HKEY hive) {
  const char* name = HiveFileName(hive);
  if (name == nullptr) return std::string();
  if (hive == HKEY_LOCAL_MACHINE) {
    std::string folder = g_machine_folder;
    if (folder.empty()) {
      const char* env = std::getenv("SEYVAN_REGISTRY_MACHINE");
      folder = env != nullptr && *env != '\0' ? env : RegistryUserFolder() + "/machine";
    }
    return folder + "/" + name;
  }
  return RegistryUserFolder() + "/" + name;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ' ') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// File format, one record a line, every name and datum in hex so that nothing a
// value holds can break the file:
//   k <path>
//   v <name> <type> <data>      (belongs to the last k line)
LONG Load(HKEY hive, Hive* out) {
  out->clear();
  const std::string file = HiveFile(hive);
  if (file.empty()) return ERROR_INVALID_HANDLE;
  FILE* f = std::fopen(file.c_str(), "re");
  if (f == nullptr) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
  std::string line;
  Key* current = nullptr;
  char buf[4096];
  bool ok = true;
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    line += buf;
    if (line.empty() || line.back() != '\n') continue;  // a long line: keep reading
    line.pop_back();
    // Fields are split at each single blank: an empty name or datum is an empty
    // field, and must not shift the fields behind it.
    const std::vector<std::string> fields = SplitFields(line);
    const std::string& tag = fields[0];
    if (tag == "k" && fields.size() == 2) {
      std::string path;
      if (!HexDecode(fields[1], &path)) ok = false;
      Key& k = (*out)[Fold(path)];
      if (k.path.empty()) k.path = path;
      current = &k;
    } else if (tag == "v" && fields.size() == 4 && current != nullptr) {
      std::string name, data;
      char* end = nullptr;
      const unsigned long type = std::strtoul(fields[2].c_str(), &end, 10);
      if (fields[2].empty() || *end != '\0' || !HexDecode(fields[1], &name) || !HexDecode(fields[3], &data)) {
        ok = false;
      }
      Value& v = current->values[Fold(name)];
      v.name = name;
      v.v.type = static_cast<DWORD>(type);
      v.v.data = data;
    }
    line.clear();
  }
  std::fclose(f);
  return ok ? ERROR_SUCCESS : ERROR_BADKEY;
}

LONG Save(HKEY hive, const Hive& h) {
  if (hive == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  const std::string file = HiveFile(hive);
  const std::string dir = file.substr(0, file.rfind('/'));
  if (!MakePrivateFolders(dir)) return ERROR_CANTWRITE;
  std::string text;
  for (const auto& [folded, k] : h) {
    text += "k " + HexEncode(k.path) + "\n";
    for (const auto& [vf, v] : k.values) {
      text += "v " + HexEncode(v.name) + " " + std::to_string(v.v.type) + " " + HexEncode(v.v.data) + "\n";
    }
  }
  // Replace the hive atomically: a temporary file beside it, flushed, renamed over.
  const std::string tmp = file + ".tmp." + std::to_string(getpid());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_CANTWRITE;
  fchmod(fd, 0600);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      unlink(tmp.c_str());
      return ERROR_CANTWRITE;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(tmp.c_str(), file.c_str()) != 0) {
    unlink(tmp.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

LONG Done(LONG r) {
  SetLastError(static_cast<DWORD>(r));
  return r;
}

}  // namespace

std::string RegistryUserFolder() { return ConfigHome() + "/SeyvanDownloader/registry"; }

bool MakePrivateFolders(const std::string& folder) {
  std::string cur;
  std::stringstream ss(folder);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty()) {
      if (cur.empty()) cur = "/";
      continue;
    }
    cur += (cur.empty() || cur.back() == '/') ? part : "/" + part;
    if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

void SetRegistryMachineFolder(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_lock);
  g_machine_folder = folder;
}

const char* RegHiveName(HKEY hive) {
  switch (hive) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    default: return "";
  }
}

LONG RegKeyExists(HKEY hive, const std::string& key) {
  std::lock_guard<std::mutex> g(g_lock);
  Hive h;
  const LONG r = Load(hive, &h);
  if (r != ERROR_SUCCESS) return Done(r);
  const std::string k = NormKey(key);
  if (k.empty()) return Done(ERROR_SUCCESS);  // the hive itself
  return Done(h.count(Fold(k)) != 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

LONG RegCreateKey(HKEY hive, const std::string& key) {
  std::lock_guard<std::mutex> g(g_lock);
  Hive h;
  LONG r = Load(hive, &h);
  if (r != ERROR_SUCCESS) return Done(r);
  const std::string k = NormKey(key);
  bool changed = false;
  size_t pos = 0;
  while (pos != std::string::npos && !k.empty()) {
    pos = k.find('\\', pos + 1);
    const std::string prefix = k.substr(0, pos);
    Key& entry = h[Fold(prefix)];
    if (entry.path.empty()) {
      entry.path = prefix;
      changed = true;
    }
  }
  if (!changed) return Done(ERROR_SUCCESS);
  return Done(Save(hive, h));
}

LONG RegQueryValue(HKEY hive, const std::string& key, const std::string& name, RegValue* out) {
  std::lock_guard<std::mutex> g(g_lock);
  Hive h;
  const LONG r = Load(hive, &h);
  if (r != ERROR_SUCCESS) return Done(r);
  auto k = h.find(Fold(NormKey(key)));
  if (k == h.end()) return Done(ERROR_FILE_NOT_FOUND);
  auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) return Done(ERROR_FILE_NOT_FOUND);
  *out = v->second.v;
  return Done(ERROR_SUCCESS);
}

LONG RegSetValue(HKEY hive, const std::string& key, const std::string& name, DWORD type, const std::string& data) {
  std::lock_guard<std::mutex> g(g_lock);
  if (hive == HKEY_LOCAL_MACHINE) return Done(ERROR_ACCESS_DENIED);
  Hive h;
  const LONG r = Load(hive, &h);
  if (r != ERROR_SUCCESS) return Done(r);
  auto k = h.find(Fold(NormKey(key)));
  if (k == h.end()) return Done(ERROR_FILE_NOT_FOUND);
  Value& v = k->second.values[Fold(name)];
  if (v.name.empty()) v.name = name;
  v.v.type = type;
  v.v.data = data;
  return Done(Save(hive, h));
}

LONG RegDeleteValue(HKEY hive, const std::string& key, const std::string& name) {
  std::lock_guard<std::mutex> g(g_lock);
  if (hive == HKEY_LOCAL_MACHINE) return Done(ERROR_ACCESS_DENIED);
  Hive h;
  const LONG r = Load(hive, &h);
  if (r != ERROR_SUCCESS) return Done(r);
  auto k = h.find(Fold(NormKey(key)));
  if (k == h.end() || k->second.values.erase(Fold(name)) == 0) return Done(ERROR_FILE_NOT_FOUND);
  return Done(Save(hive, h));
}

}  // namespace plat
