#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/hexbytes.h"
#include "platform/lasterror.h"
#include "platform/nocase.h"

namespace plat {

namespace {

// One hive in memory: key path (folded) -> { value name (folded) -> value }.
// The first spelling seen of a key or a value name is kept for the file. Lines
// that cannot be read are kept as they are and written back where they belong:
// what cannot be read is never lost by a save.
struct Value {
  std::string name;
  RegValue v;
};
struct Key {
  std::string path;
  std::map<std::string, Value> values;
  std::vector<std::string> kept;  // unreadable lines among its values
};
struct Hive {
  std::map<std::string, Key> keys;
  std::vector<std::string> leading;  // unreadable lines before the first key
  std::vector<std::string> blocks;   // an unreadable key line with the lines under it
};

std::mutex g_lock;
std::string g_machine_folder;

std::string Fold(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = LowerAscii(c);
  return r;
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
bool ParseKey(const std::vector<std::string>& fields, std::string* path) {
  return fields.size() == 2 && fields[0] == "k" && HexDecode(fields[1], path);
}

bool ParseValue(const std::vector<std::string>& fields, Value* out) {
  if (fields.size() != 4 || fields[0] != "v" || fields[2].empty() || fields[2].size() > 10) return false;
  uint64_t type = 0;
  for (char c : fields[2]) {
    if (c < '0' || c > '9') return false;
    type = type * 10 + static_cast<uint64_t>(c - '0');
  }
  if (type > 0xFFFFFFFFu) return false;
  if (!HexDecode(fields[1], &out->name) || !HexDecode(fields[3], &out->v.data)) return false;
  out->v.type = static_cast<DWORD>(type);
  return true;
}

// Damaged lines are told once per process (file and line number, never their
// content, which may hold a sealed secret).
struct Warnings {
  std::set<std::string> told;
  std::vector<std::string> pending;
};

Warnings& TheWarnings() {
  static Warnings* w = new Warnings();  // never destroyed: calls may come during exit
  return *w;
}

void WarnDamaged(const std::string& file, int line_no, const std::string& line) {
  Warnings& w = TheWarnings();
  const std::string id = file + "\n" + line;
  if (!w.told.insert(id).second) return;
  w.pending.push_back("registry hive " + file + ": line " + std::to_string(line_no) + " (" +
                      std::to_string(line.size()) + " bytes) cannot be read; it is skipped and kept");
}

LONG Load(HKEY hive, Hive* out) {
  *out = Hive();
  const std::string file = HiveFile(hive);
  if (file.empty()) return ERROR_INVALID_HANDLE;
  // Only a regular file is a hive; the open never waits (a pipe at that name would
  // hold every registry call forever).
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ERROR_CANTREAD;
  }
  std::string text;
  char buf[4096];
  bool read_error = false;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error = true;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (read_error) return ERROR_CANTREAD;

  Key* current = nullptr;
  bool in_block = false;  // under a key line that could not be read
  int line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();  // a last line without its line end is still read
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (line.empty()) continue;
    // Fields are split at each single blank: an empty name or datum is an empty
    // field, and must not shift the fields behind it.
    const std::vector<std::string> fields = SplitFields(line);
    std::string path;
    Value value;
    if (fields[0] == "k") {
      if (ParseKey(fields, &path)) {
        Key& k = out->keys[Fold(path)];
        if (k.path.empty()) k.path = path;
        current = &k;
        in_block = false;
      } else {
        WarnDamaged(file, line_no, line);
        out->blocks.push_back(line);
        current = nullptr;
        in_block = true;
      }
      continue;
    }
    if (!in_block && current != nullptr && ParseValue(fields, &value)) {
      Value& v = current->values[Fold(value.name)];
      v = value;
      continue;
    }
    if (in_block) {  // told with its key line
      out->blocks.push_back(line);
      continue;
    }
    WarnDamaged(file, line_no, line);
    if (current != nullptr) {
      current->kept.push_back(line);
    } else {
      out->leading.push_back(line);
    }
  }
  return ERROR_SUCCESS;
}

LONG Save(HKEY hive, const Hive& h) {
  if (hive == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  const std::string file = HiveFile(hive);
  const std::string dir = file.substr(0, file.rfind('/'));
  if (!MakePrivateFolders(dir)) return ERROR_CANTWRITE;
  std::string text;
  for (const std::string& line : h.leading) text += line + "\n";
  for (const auto& [folded, k] : h.keys) {
    text += "k " + HexEncode(k.path) + "\n";
    for (const auto& [vf, v] : k.values) {
      text += "v " + HexEncode(v.name) + " " + std::to_string(v.v.type) + " " + HexEncode(v.v.data) + "\n";
    }
    for (const std::string& line : k.kept) text += line + "\n";
  }
  for (const std::string& line : h.blocks) text += line + "\n";
  // The hive holds sealed values: private whatever mode the old file had. The
  // temporary name is this process's own and the folder is locked, so whatever
  // lies there is a leftover.
  const std::string tmp = file + ".tmp." + std::to_string(getpid());
  // A hive left read-only (a copy from a read-only medium) is still the program's
  // own file, replaced as any other.
  struct stat st;
  if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    chmod(file.c_str(), (st.st_mode | S_IWUSR) & 07777);
  }
  return FileSaveWholeNative(file, tmp, text.data(), text.size(), true) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Load, change and save run under a lock of the hive's folder that every process
// takes, so that two processes changing the hive never save over each other's
// change. Reads need none: a save replaces the file in one rename. The machine
// hive is never written: no lock.
std::string ChangeLockFolder(HKEY hive) {
  if (hive == HKEY_LOCAL_MACHINE) return std::string();
  const std::string file = HiveFile(hive);
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  return file.substr(0, slash);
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

std::string RegKeyPath(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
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
  const std::string k = RegKeyPath(key);
  if (k.empty()) return Done(ERROR_SUCCESS);  // the hive itself
  return Done(h.keys.count(Fold(k)) != 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

LONG RegCreateKey(HKEY hive, const std::string& key) {
  std::lock_guard<std::mutex> g(g_lock);
  FolderChangeLock across(ChangeLockFolder(hive));
  Hive h;
  LONG r = Load(hive, &h);
  if (r != ERROR_SUCCESS) return Done(r);
  const std::string k = RegKeyPath(key);
  bool changed = false;
  size_t pos = 0;
  while (pos != std::string::npos && !k.empty()) {
    pos = k.find('\\', pos + 1);
    const std::string prefix = k.substr(0, pos);
    Key& entry = h.keys[Fold(prefix)];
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
  auto k = h.keys.find(Fold(RegKeyPath(key)));
  if (k == h.keys.end()) return Done(ERROR_FILE_NOT_FOUND);
  auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) return Done(ERROR_FILE_NOT_FOUND);
  *out = v->second.v;
  return Done(ERROR_SUCCESS);
}

namespace {

// Runs change on an existing key of a hive this process may write, under both
// locks, and saves the hive when the change answers ERROR_SUCCESS.
template <class Change>
LONG ChangeKey(HKEY hive, const std::string& key, Change change) {
  std::lock_guard<std::mutex> g(g_lock);
  if (hive == HKEY_LOCAL_MACHINE) return Done(ERROR_ACCESS_DENIED);
  FolderChangeLock across(ChangeLockFolder(hive));
  Hive h;
  const LONG r = Load(hive, &h);
  if (r != ERROR_SUCCESS) return Done(r);
  auto k = h.keys.find(Fold(RegKeyPath(key)));
  if (k == h.keys.end()) return Done(ERROR_FILE_NOT_FOUND);
  const LONG c = change(k->second);
  if (c != ERROR_SUCCESS) return Done(c);
  return Done(Save(hive, h));
}

}  // namespace

LONG RegSetValue(HKEY hive, const std::string& key, const std::string& name, DWORD type, const std::string& data) {
  return ChangeKey(hive, key, [&](Key& entry) -> LONG {
    Value& v = entry.values[Fold(name)];
    if (v.name.empty()) v.name = name;
    v.v.type = type;
    v.v.data = data;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY hive, const std::string& key, const std::string& name) {
  return ChangeKey(hive, key, [&](Key& entry) -> LONG {
    return entry.values.erase(Fold(name)) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  });
}

std::vector<std::string> RegTakeWarnings() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<std::string> out;
  out.swap(TheWarnings().pending);
  return out;
}

}  // namespace plat
