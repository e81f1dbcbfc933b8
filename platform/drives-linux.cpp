/*
 * Translates between "X:" paths and native Linux paths through a table of drive letters kept in
 * one process-wide state behind a lock. The table comes from SEYVAN_DRIVES when that is set, else
 * from the kernel's mount list, and is rebuilt on the next look after the variable changes or
 * ReloadDrives is called. Lookups copy entries out, so callers keep no reference into the shared
 * table. toNative goes from a letter to its root, fromNative from the longest matching root to its
 * letter, and fromNativeExisting first tries to answer without building the table.
 */
#include "platform/drives.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/lasterror.h"

namespace plat {

namespace {

struct MountSeen {
  std::string mount_point;
  DriveKind kind;
};

// The fields are read and written under lock only. env_set and env_text record what the table was
// built from, which is how TableLocked notices a change.
struct DriveState {
  std::mutex lock;
  bool loaded = false;
  std::string env_text;  // SEYVAN_DRIVES as last read
  bool env_set = false;
  std::vector<DriveEntry> table;
  std::map<std::string, char> letter_of_mount;  // stable letters for the whole run
};

DriveState& State() {
  static DriveState* s = new DriveState();  // never destroyed: used from static destructors too
  return *s;
}

// "/mnt/a//" becomes "/mnt/a", while a lone "/" survives. The prefix test in fromNative relies on
// roots without a final slash.
std::string StripFinalSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// mountinfo escapes blanks and a few other bytes as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      // For "\040" this is 0*64 + 4*8 + 0 = 32, a space.
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A number in a small sysfs file, non-zero. Read with plain system calls: the
// start-up record of the working directory asks this before main, and a file
// stream would set up the C++ locale machinery for every start of every program.
bool ReadFlag(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[32];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* p = buf;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  char* fin = nullptr;
  errno = 0;
  const long v = std::strtol(p, &fin, 10);
  // Text without digits and a number that does not fit an int both count as no flag.
  if (fin == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  return v != 0;
}

bool Readable(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool IsRemovableDevice(const std::string& majmin) {
  // For "8:1" this entry is a link into the device tree, so "/.." after a partition's entry leads
  // to the folder of its whole disk, not to /sys/dev/block.
  const std::string base = "/sys/dev/block/" + majmin;
  if (ReadFlag(base + "/removable")) return true;
  // A partition carries no flag of its own; its disk does.
  if (Readable(base + "/partition")) return ReadFlag(base + "/../removable");
  return false;
}

// Judges by file system type first and asks sysfs about the device only when the type decides
// nothing. On false *kind is left unset, so the caller must not read it.
bool KindOfMount(const std::string& fstype, const std::string& majmin, DriveKind* kind) {
  static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p"};
  for (const char* r : remote) {
    if (fstype == r) {
      *kind = DriveKind::Remote;
      return true;
    }
  }
  if (fstype == "iso9660" || fstype == "udf") {
    *kind = DriveKind::CdRom;
    return true;
  }
  // Major number 0 means there is no block device, so a mount such as "0:45" skips the sysfs look.
  if (majmin.compare(0, 2, "0:") != 0 && IsRemovableDevice(majmin)) {
    *kind = DriveKind::Removable;
    return true;
  }
  return false;
}

// The file system that holds an existing path is one KindOfMount gives no letter:
// local, not optical, on no removable device. False when it cannot tell.
bool LetterlessVolume(const std::string& path) {
  struct statfs fs {};
  struct stat st {};
  if (::statfs(path.c_str(), &fs) != 0 || ::stat(path.c_str(), &st) != 0) return false;
  // statfs gives one number for FUSE whatever program serves the mount, so every FUSE volume
  // answers false here and goes the slower, exact way through the mount table.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9P
    case 0x65735546UL:  // FUSE (sshfs among them)
    case 0x9660UL:      // ISO 9660
    case 0x15013346UL:  // UDF
      return false;
    default: break;
  }
  if (major(st.st_dev) == 0) return true;  // no block device behind it
  // Builds the same "major:minor" text that mountinfo carries, so both routes share one test.
  return !IsRemovableDevice(std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
}

// In "36 35 8:17 / /media/usb rw shared:1 - vfat /dev/sdb1 rw" field 2 is the device, field 4 the
// mount point, and the type follows the lone dash. The dash is searched for because the number of
// optional fields before it varies.
std::vector<MountSeen> ReadMounts() {
  std::vector<MountSeen> mounts;
  std::ifstream f("/proc/self/mountinfo");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    std::string w;
    while (in >> w) fields.push_back(w);
    auto dash = std::find(fields.begin(), fields.end(), std::string("-"));
    if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()) continue;
    const std::string mount_point = Unescape(fields[4]);
    // The root file system belongs to C:, which Rebuild adds itself.
    if (mount_point == "/") continue;
    DriveKind kind;
    if (!KindOfMount(*(dash + 1), fields[2], &kind)) continue;
    mounts.push_back({mount_point, kind});
  }
  // Rebuild hands out new letters in this order, so they follow the paths and not the order of
  // mounting.
  std::sort(mounts.begin(), mounts.end(),
            [](const MountSeen& a, const MountSeen& b) { return a.mount_point < b.mount_point; });
  return mounts;
}

// "E=/mnt/a/;F=/iso,cdrom" gives E: as removable at "/mnt/a" and F: as optical at "/iso".
// Malformed items are skipped without an error, and *c_root keeps the caller's value unless an
// item names C.
std::vector<DriveEntry> ParseEnv(const std::string& text, std::string* c_root) {
  std::vector<DriveEntry> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    const size_t eq = item.find('=');
    // Position 1 means that exactly one character stands before the '='.
    if (eq != 1 || !std::isalpha(static_cast<unsigned char>(item[0]))) continue;
    std::string root = item.substr(2);
    DriveKind kind = DriveKind::Removable;
    static const std::string kCdRom = ",cdrom";
    if (root.size() > kCdRom.size() && root.compare(root.size() - kCdRom.size(), kCdRom.size(), kCdRom) == 0) {
      root.erase(root.size() - kCdRom.size());
      kind = DriveKind::CdRom;
    }
    if (root.empty() || root[0] != '/') continue;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    root = StripFinalSlashes(root);
    // C: hands over only its root; a kind read from its item is dropped, as Rebuild enters C: as
    // fixed.
    if (letter == 'C') {
      *c_root = root;
      continue;
    }
    // A letter given twice keeps its last folder: "E=/a;E=/b" leaves E: at "/b".
    out.erase(std::remove_if(out.begin(), out.end(), [&](const DriveEntry& d) { return d.letter == letter; }),
              out.end());
    out.push_back({letter, root, kind});
  }
  return out;
}

// Needs s.lock held. Everything is built anew except letter_of_mount, which only grows, and that
// keeps letters stable across reloads.
void Rebuild(DriveState& s) {
  const char* env = std::getenv("SEYVAN_DRIVES");
  s.env_set = env != nullptr && *env != '\0';
  s.env_text = s.env_set ? env : "";
  std::string c_root = "/";
  std::vector<DriveEntry> others;
  if (s.env_set) {
    others = ParseEnv(s.env_text, &c_root);
  } else {
    const std::vector<MountSeen> mounts = ReadMounts();
    for (const MountSeen& m : mounts) {
      auto it = s.letter_of_mount.find(m.mount_point);
      char letter = 0;
      if (it != s.letter_of_mount.end()) {
        letter = it->second;
      } else {
        // Takes the first letter no mount point has ever had in this run. If D: and E: were given
        // and the volume of D: is gone, a new mount point still gets F:, and the old one gets D:
        // back when it returns.
        for (char l = 'D'; l <= 'Z' && letter == 0; ++l) {
          bool used = false;
          for (const auto& kv : s.letter_of_mount) used = used || kv.second == l;
          if (!used) letter = l;
        }
        if (letter == 0) continue;  // more volumes than letters
        s.letter_of_mount[m.mount_point] = letter;
      }
      others.push_back({letter, m.mount_point, m.kind});
    }
  }
  s.table.clear();
  s.table.push_back({'C', c_root, DriveKind::Fixed});
  for (const DriveEntry& d : others) s.table.push_back(d);
  std::sort(s.table.begin(), s.table.end(),
            [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
  s.loaded = true;
}

// Returns the table, rebuilt when SEYVAN_DRIVES changed since the last look.
const std::vector<DriveEntry>& TableLocked(DriveState& s) {
  // An empty variable counts as unset here as in Rebuild, so going from one to the other rebuilds
  // nothing. The returned reference is good only while s.lock is held, since a later call may
  // refill the vector.
  const char* env = std::getenv("SEYVAN_DRIVES");
  const bool env_set = env != nullptr && *env != '\0';
  if (!s.loaded || env_set != s.env_set || (env_set && s.env_text != env)) Rebuild(s);
  return s.table;
}

}  // namespace

std::vector<DriveEntry> Drives() {
  DriveState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // The copy is made before the guard releases the lock.
  return TableLocked(s);
}

// out may be null when only the letter's existence matters; on false it is left untouched.
bool FindDrive(char letter, DriveEntry* out) {
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  DriveState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  for (const DriveEntry& d : TableLocked(s)) {
    if (d.letter == up) {
      if (out != nullptr) *out = d;
      return true;
    }
  }
  return false;
}

bool fromNativeExisting(const char* native, std::string* path) {
  if (native == nullptr || native[0] != '/') return false;
  bool table_at_hand = false;
  {
    // The lock must be gone by the end of this block: fromNative takes it again through Drives,
    // and std::mutex cannot be locked twice by one thread.
    DriveState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    const char* env = std::getenv("SEYVAN_DRIVES");
    table_at_hand = s.loaded || (env != nullptr && *env != '\0');
  }
  if (table_at_hand) return fromNative(native, path);
  // A mount point with a letter of its own is the root of a file system met on
  // the way down, so looking at each file system on the way is enough.
  const std::string n = native;
  dev_t previous = 0;
  bool first = true;
  size_t end = 0;
  // For "/srv/data/x" the rounds look at "/srv", "/srv/data" and then the whole path, once find
  // answers npos.
  while (end != std::string::npos) {
    end = n.find('/', end + 1);
    const std::string prefix = end == std::string::npos ? n : n.substr(0, std::max<size_t>(end, 1));
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) return fromNative(native, path);
    // Only a change of device calls for a new look; first forces the opening one, whatever
    // previous starts with.
    if (first || st.st_dev != previous) {
      if (!LetterlessVolume(prefix)) return fromNative(native, path);
      previous = st.st_dev;
      first = false;
    }
  }
  // Without SEYVAN_DRIVES, C: is "/".
  std::string rest = n.substr(1);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  if (path != nullptr) *path = "C:/" + rest;
  return true;
}

UINT DriveType(const char* drive) {
  // Only the first two characters count: "E:" and "E:/x" ask about the same drive, while a lone
  // "E" is unknown.
  if (drive == nullptr || !std::isalpha(static_cast<unsigned char>(drive[0])) || drive[1] != ':') {
    return DRIVE_UNKNOWN;
  }
  DriveEntry d;
  if (!FindDrive(drive[0], &d)) return DRIVE_NO_ROOT_DIR;
  switch (d.kind) {
    case DriveKind::Removable: return DRIVE_REMOVABLE;
    case DriveKind::Remote: return DRIVE_REMOTE;
    case DriveKind::CdRom: return DRIVE_CDROM;
    case DriveKind::Fixed: break;
  }
  return DRIVE_FIXED;
}

void ReloadDrives() {
  DriveState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // The old table stays in memory until the next look replaces it. Until then fromNativeExisting
  // may take its short way again.
  s.loaded = false;
}

namespace {

// Folds "." and ".." components of a path below a unit's root as Windows does:
// ".." at the root stays at the root, so "E:/../x" is "E:/x" and never the drive
// folder's parent.
std::string DentroDeLaUnidad(const std::string& rest) {
  // This first pass only searches for a dot component; without one the text is returned as it
  // came, doubled slashes included. Otherwise it is rebuilt from its parts: "a//b/../c/" becomes
  // "a/c/".
  bool hay_puntos = false;
  size_t i = 0;
  while (i <= rest.size() && !hay_puntos) {
    size_t q = rest.find('/', i);
    if (q == std::string::npos) q = rest.size();
    const std::string c = rest.substr(i, q - i);
    hay_puntos = c == "." || c == "..";
    i = q + 1;
  }
  if (!hay_puntos) return rest;
  std::vector<std::string> partes;
  i = 0;
  while (i <= rest.size()) {
    size_t q = rest.find('/', i);
    if (q == std::string::npos) q = rest.size();
    const std::string c = rest.substr(i, q - i);
    if (c == "..") {
      if (!partes.empty()) partes.pop_back();
    } else if (!c.empty() && c != ".") {
      partes.push_back(c);
    }
    i = q + 1;
  }
  std::string out;
  for (const std::string& c : partes) {
    if (!out.empty()) out.push_back('/');
    out += c;
  }
  // A final slash is kept only after some component: "../" folds to nothing, and toNative then
  // answers the bare root.
  if (!out.empty() && !rest.empty() && rest.back() == '/') out.push_back('/');
  return out;
}

}  // namespace

bool toNative(const char* path, std::string* native) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // A unit is whatever stands before a ':' that comes ahead of every separator.
  const char* colon = nullptr;
  // In "a/b:c" the separator comes first, so the ':' is part of a name and the path has no unit.
  for (const char* p = path; *p != '\0' && *p != '/' && *p != '\\'; ++p) {
    if (*p == ':') {
      colon = p;
      break;
    }
  }
  std::string rest;
  if (colon == nullptr) {
    // Dot components stay as they are here; they are folded only below a unit's root.
    rest = path;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (native != nullptr) *native = rest;
    return true;
  }
  if (colon != path + 1 || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  DriveEntry d;
  if (!FindDrive(path[0], &d)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  rest = colon + 1;
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // Leading separators are dropped, so "E:x", "E:/x" and "E:\x" all lead to the same place below
  // the root of E:.
  size_t skip = 0;
  while (skip < rest.size() && rest[skip] == '/') ++skip;
  rest.erase(0, skip);
  rest = DentroDeLaUnidad(rest);
  std::string out = d.root;
  if (!rest.empty()) {
    // The root "/" already ends in the separator: "C:/srv" on it gives "/srv", not "//srv".
    if (out != "/") out.push_back('/');
    out += rest;
  }
  if (native != nullptr) *native = out;
  return true;
}

bool fromNative(const char* native, std::string* path) {
  if (native == nullptr || native[0] != '/') return false;
  const std::string n = native;
  const DriveEntry* best = nullptr;
  // best points into this local copy, so it stays valid after the table's lock is released.
  const std::vector<DriveEntry> table = Drives();
  for (const DriveEntry& d : table) {
    // The character after the root must be a '/' or the end of the path: "/media/usb" holds
    // "/media/usb/x" but not "/media/usb2".
    const bool matches = d.root == "/" || (n.compare(0, d.root.size(), d.root) == 0 &&
                                           (n.size() == d.root.size() || n[d.root.size()] == '/'));
    // With C: at "/" and D: at "/media/usb", "/media/usb/x" becomes "D:/x". Of two equal roots the
    // earlier letter wins, as the table is sorted and the comparison strict.
    if (matches && (best == nullptr || d.root.size() > best->root.size())) best = &d;
  }
  // Reached only when SEYVAN_DRIVES has moved C: away from "/", since that root matches every
  // absolute path.
  if (best == nullptr) return false;
  std::string rest = best->root == "/" ? n.substr(1) : n.substr(best->root.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  if (path != nullptr) {
    *path = std::string(1, best->letter) + ":/" + rest;
  }
  return true;
}

}  // namespace plat
