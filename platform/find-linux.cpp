/*
 * Walks a folder by wildcard on top of opendir and readdir, and answers questions about links and
 * letter case in paths. A search begins in FindFirst, which splits the pattern into folder and
 * last component and hands out a heap object as the handle; FindNext moves it on and FindClose
 * frees it. Both searching calls read entries through Siguiente, which filters them with
 * FindMatches and fills the result in Rellena. The link and case queries need no handle; apart
 * from open searches, the state kept between calls is the folder set for tests, guarded by its own
 * mutex.
 */
#include "platform/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/drives.h"
#include "platform/file.h"
#include "platform/lasterror.h"
#include "platform/nocase.h"

namespace plat {

namespace {

struct FindObj {
  DIR* dir = nullptr;
  std::string folder;   // native folder, with a final '/'
  std::string pattern;  // last component of the pattern
};

bool Igual(char a, char b) { return LowerAscii(a) == LowerAscii(b); }

// Iterative matcher with one back-tracking point per star: linear enough for
// folder names and never recursive.
bool Coincide(const char* p, const char* n) {
  // star_p is the pattern just after the latest star, star_n the place in the name where that
  // star's run ends for now. "*ab" on "aab": 'a' fits, 'b' fails on the second 'a', so the star
  // takes one character and "ab" is tried again from there, which fits.
  const char* star_p = nullptr;
  const char* star_n = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      star_p = ++p;
      star_n = n;
    } else if (*p == '?' || (*p != '\0' && Igual(*p, *n))) {
      ++p;
      ++n;
    } else if (star_p != nullptr) {
      // Earlier stars need no second try: whatever they could give up, the latest star can take
      // instead.
      p = star_p;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  // The name is used up, so a pattern character left over has nothing to stand for.
  return *p == '\0';
}

bool Rellena(FindObj* f, const char* name, FindData* out) {
  struct stat st;
  const std::string full = f->folder + name;
  DWORD a = 0;
  int64_t size = 0;
  int64_t t = 0;
  // Follows links, so a link is listed with its target's kind, size and time. On failure size and
  // time stay 0.
  if (stat(full.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISREG(st.st_mode)) {
      a |= FILE_ATTRIBUTE_ARCHIVE;
      size = static_cast<int64_t>(st.st_size);
    }
    // Judged by the owner's write bit alone, not by whether this process may write.
    if ((st.st_mode & S_IWUSR) == 0) a |= FILE_ATTRIBUTE_READONLY;
    t = static_cast<int64_t>(st.st_mtim.tv_sec);
  }
  // A broken link is still an entry of the folder; it lists as a plain name.
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) a |= FILE_ATTRIBUTE_HIDDEN;
  // NORMAL is given only when no other attribute is.
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  out->name = name;
  out->attributes = a;
  out->size = size;
  out->write_time = t;
  return true;
}

bool Siguiente(FindObj* f, FindData* out) {
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* e = readdir(f->dir);
    if (e == nullptr) {
      if (errno != 0) {
        SetLastErrorFromErrno(errno);
      } else {
        SetLastError(ERROR_NO_MORE_FILES);
      }
      return false;
    }
    // "." and ".." are matched like other names, so "*" yields them and a caller that descends has
    // to skip them.
    if (FindMatches(f->pattern.c_str(), e->d_name)) {
      Rellena(f, e->d_name, out);
      SetLastError(ERROR_SUCCESS);
      return true;
    }
  }
}

}  // namespace

bool FindMatches(const char* pattern, const char* name) {
  if (pattern == nullptr || name == nullptr) return false;
  if (Coincide(pattern, name)) return true;
  // "name.*" also takes "name": the dot and the star may stand for nothing.
  const size_t lp = std::strlen(pattern);
  // "readme.*" takes "readme" by comparing it with "readme", and "*.*" takes "Makefile" through
  // "*". A name with a dot gets no second try: "a.b.*" does not take "a.b".
  if (lp >= 2 && pattern[lp - 1] == '*' && pattern[lp - 2] == '.' && std::strchr(name, '.') == nullptr) {
    const std::string corto(pattern, lp - 2);
    return Coincide(corto.c_str(), name);
  }
  return false;
}

HANDLE FindFirst(const char* pattern, FindData* out) {
  if (pattern == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string native;
  if (!toNative(pattern, &native)) return nullptr;
  const size_t slash = native.find_last_of('/');
  auto* f = new FindObj();
  if (slash == std::string::npos) {
    f->folder = "./";
    f->pattern = native;
  } else {
    f->folder = native.substr(0, slash + 1);
    f->pattern = native.substr(slash + 1);
  }
  if (f->pattern.empty()) f->pattern = "*";
  f->dir = opendir(f->folder.c_str());
  if (f->dir == nullptr) {
    // Saved first, since freeing the object may change errno.
    const int err = errno;
    delete f;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!Siguiente(f, out)) {
    closedir(f->dir);
    delete f;
    // Replaces the error Siguiente left, so a search without a first match differs from one that
    // FindNext has run to its end.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return f;
}

// False does not free the search; the handle still has to go to FindClose.
bool FindNext(HANDLE h, FindData* out) {
  if (h == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return Siguiente(static_cast<FindObj*>(h), out);
}

bool IsLink(const char* path) {
  std::string native;
  if (path == nullptr || !toNative(path, &native)) return false;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st;
  // With a slash at its end the path would lead lstat through the link to its target, hence the
  // trimming above.
  if (lstat(native.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // False with this error means "there, but no link"; after a failed lstat the error says why.
  SetLastError(ERROR_SUCCESS);
  return S_ISLNK(st.st_mode);
}

// Looks at each part below root, not at root itself: "/a" with "b\c" checks "/a/b", then "/a/b/c".
// The first link found ends the walk.
bool LinkOnTheWay(const char* root, const char* below, std::string* link, std::unordered_set<std::string>* known_free) {
  if (root == nullptr || below == nullptr) return false;
  std::string path(root);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (!path.empty() && path.back() != '/') path += '/';
  std::string rest(below);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  size_t from = 0;
  while (from < rest.size()) {
    const size_t to = rest.find('/', from);
    const std::string part = rest.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (!part.empty() && part != ".") {
      path += part;
      // Spares the lstat for parents shared by many paths. Links never enter the set, as the
      // function returns first.
      if (known_free == nullptr || known_free->count(path) == 0) {
        if (IsLink(path.c_str())) {
          if (link != nullptr) *link = path;
          return true;
        }
        if (known_free != nullptr) known_free->insert(path);
      }
      path += '/';
    }
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return false;
}

namespace {

std::mutex g_fold_lock;
std::string g_fold_for_tests;

// File systems that compare names without regard to case.
bool FoldingKind(long type) {
  // Where long has 32 bits, constants with the top bit set would arrive negative; unsigned they
  // compare equal.
  switch (static_cast<unsigned long>(type)) {
    case 0x4d44UL:      // FAT
    case 0x2011BAB0UL:  // exFAT
    case 0x5346544EUL:  // NTFS
    case 0x7366746EUL:  // NTFS (ntfs3)
    case 0x482BUL:      // HFS+
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
      return true;
    default: return false;
  }
}

std::string OtherCase(const std::string& name) {
  std::string o(name);
  for (char& c : o) {
    // The ctype functions are undefined for negative char values.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::islower(u)) {
      c = static_cast<char>(std::toupper(u));
    } else if (std::isupper(u)) {
      c = static_cast<char>(std::tolower(u));
    }
  }
  return o;
}

// One name of the folder with letters, looked at in the other case: the same file
// means the folder folds case.
bool NameFoundInTheOtherCase(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  bool folds = false;
  for (int seen = 0; seen < 64;) {
    const dirent* e = readdir(d);
    if (e == nullptr) break;
    const std::string name(e->d_name);
    if (name == "." || name == "..") continue;
    const std::string other = OtherCase(name);
    // A name without letters proves nothing either way.
    if (other == name) continue;
    // Bounds the tries when names vanish before lstat; the first one still there decides.
    seen++;
    struct stat a;
    struct stat b;
    if (lstat((folder + "/" + name).c_str(), &a) != 0) continue;
    // The inode must agree too, since a folder that respects case can hold both "a" and "A" as
    // separate files.
    folds = lstat((folder + "/" + other).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    break;
  }
  closedir(d);
  return folds;
}

}  // namespace

bool FoldsCase(const char* folder) {
  std::string native;
  if (folder == nullptr || !toNative(folder, &native)) return false;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  {
    std::lock_guard<std::mutex> g(g_fold_lock);
    // The added slash lets "/tmp/x" cover "/tmp/x/y" but not "/tmp/xy".
    if (!g_fold_for_tests.empty() && (native == g_fold_for_tests || native.rfind(g_fold_for_tests + "/", 0) == 0)) {
      return true;
    }
  }
  struct statfs fs;
  if (statfs(native.c_str(), &fs) == 0 && FoldingKind(static_cast<long>(fs.f_type))) return true;
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    int flags = 0;
    // A file system without this call just falls through to the test by names.
    const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    constexpr int kCaseFoldFlag = 0x40000000;  // FS_CASEFOLD_FL
    if (got && (flags & kCaseFoldFlag) != 0) return true;
  }
  // Also false when the folder cannot be read or has no name with letters.
  return NameFoundInTheOtherCase(native);
}

// Applies to the folder and all below it; an empty name turns it off.
void SetFoldsCaseForTests(const std::string& native_folder) {
  std::lock_guard<std::mutex> g(g_fold_lock);
  g_fold_for_tests = native_folder;
  while (g_fold_for_tests.size() > 1 && g_fold_for_tests.back() == '/') g_fold_for_tests.pop_back();
}

bool FindClose(HANDLE h) {
  if (h == nullptr) return false;
  auto* f = static_cast<FindObj*>(h);
  closedir(f->dir);
  delete f;
  return true;
}

}  // namespace plat
