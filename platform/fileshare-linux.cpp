#include "platform/fileshare.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/lasterror.h"
#include "platform/registry.h"

namespace plat {

namespace {

struct ShareEntry {
  dev_t dev;
  ino_t ino;
  DWORD access;
  DWORD share;
};

struct TempHold {
  int guard;  // a duplicate of the creating descriptor: same open file description, same locks
  dev_t dev;
  ino_t ino;
};

struct ShareTable {
  std::mutex lock;
  std::map<ShareTicket, ShareEntry> entries;
  ShareTicket next = 1;
  std::map<std::string, TempHold> temps;
};

ShareTable& Table() {
  static ShareTable* t = new ShareTable();  // never destroyed: files may close during exit
  return *t;
}

// The bytes that stand for an open's access and share mode, far beyond any size a
// file reaches; locks there never touch data. Each open holds a read lock on its
// own bytes, and asks with a write-lock test whether another open holds a byte
// that it conflicts with.
constexpr off_t kLockBase = INT64_MAX - 64;
enum LockByte : int {
  kHasRead = 0,
  kHasWrite,
  kKeepsReadersOut,
  kKeepsWritersOut,
  kKeepsDeleteOut,
  kTempOwner,
  kFirstBytes,
  kRotation,
  kBytes
};

bool Conflicts(const ShareEntry& held, DWORD access, DWORD share) {
  if ((access & GENERIC_READ) && !(held.share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(held.share & FILE_SHARE_WRITE)) return true;
  if ((held.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((held.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

// flock's two kinds for programs that know no more: an open that lets others write
// takes none, one that keeps writers out and only reads takes a shared lock,
// everything else an exclusive one.
int FlockKind(DWORD access, DWORD share) {
  if ((share & FILE_SHARE_READ) && (share & FILE_SHARE_WRITE)) return 0;
  if ((share & FILE_SHARE_READ) && !(access & GENERIC_WRITE)) return LOCK_SH;
  return LOCK_EX;
}

enum class LockResult { Done, Busy, Unsupported };

// flock without waiting, repeated while a signal interrupts it. Only a lock held
// elsewhere counts as a conflict (a sharing violation, false); file systems that do
// not support flock leave the share check to the other means.
bool FlockFree(int fd, int kind) {
  int r;
  do {
    r = flock(fd, kind | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0 && errno == EWOULDBLOCK) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return true;
}

// The open-file-description lock command cmd with type on len of the marking bytes
// from byte, repeated while a signal interrupts it; fl holds what fcntl answered.
int ByteLockCall(int fd, int cmd, short type, int byte, int len, struct flock& fl) {
  fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + byte;
  fl.l_len = len;
  int r;
  do {
    r = fcntl(fd, cmd, &fl);
  } while (r != 0 && errno == EINTR);
  return r;
}

LockResult SetByteLock(int fd, int byte, int len, short type) {
  struct flock fl;
  if (ByteLockCall(fd, F_OFD_SETLK, type, byte, len, fl) == 0) return LockResult::Done;
  if (errno == EAGAIN || errno == EACCES) return LockResult::Busy;
  return LockResult::Unsupported;
}

// Whether an open file description other than fd's holds a lock on the bytes.
LockResult TestByteLock(int fd, int byte, int len) {
  struct flock fl;
  if (ByteLockCall(fd, F_OFD_GETLK, F_WRLCK, byte, len, fl) != 0) return LockResult::Unsupported;
  return fl.l_type == F_UNLCK ? LockResult::Done : LockResult::Busy;
}

// The cross-process half of ShareAcquire. Every open first marks its own bytes and
// only then looks at the others' marks, so of two opens racing each other at least
// one sees the other (both may refuse, never both pass).
bool CrossProcessAcquire(int fd, DWORD access, DWORD share) {
  int mine[kBytes];
  int n = 0;
  if (access & GENERIC_READ) mine[n++] = kHasRead;
  if (access & GENERIC_WRITE) mine[n++] = kHasWrite;
  if (!(share & FILE_SHARE_READ)) mine[n++] = kKeepsReadersOut;
  if (!(share & FILE_SHARE_WRITE)) mine[n++] = kKeepsWritersOut;
  if (!(share & FILE_SHARE_DELETE)) mine[n++] = kKeepsDeleteOut;
  // Neighbouring bytes go in one call: a range is taken, or found held, exactly
  // when one of its bytes would be.
  for (int i = 0; i < n;) {
    int len = 1;
    while (i + len < n && mine[i + len] == mine[i] + len) ++len;
    const LockResult r = SetByteLock(fd, mine[i], len, F_RDLCK);
    if (r == LockResult::Unsupported) return true;  // the file system keeps no locks: this process judges alone
    if (r == LockResult::Busy) {
      SetByteLock(fd, 0, kBytes, F_UNLCK);
      return false;
    }
    i += len;
  }
  int against[4];
  int m = 0;
  if (access & GENERIC_READ) against[m++] = kKeepsReadersOut;
  if (access & GENERIC_WRITE) against[m++] = kKeepsWritersOut;
  if (!(share & FILE_SHARE_READ)) against[m++] = kHasRead;
  if (!(share & FILE_SHARE_WRITE)) against[m++] = kHasWrite;
  if (m == 0) return true;
  std::sort(against, against + m);
  // One look over the whole span first: a span that no other open description
  // holds any byte of holds none of the bytes asked either, which is the usual
  // answer. Only a span found held is asked again byte range by byte range, since
  // a mark between them (one that does not conflict) may be what was found. The
  // answer is the same as asking the ranges alone, and it is asked after this
  // open's own marks are set, so two racing opens still see each other.
  const int span = against[m - 1] - against[0] + 1;
  if (span > m && TestByteLock(fd, against[0], span) == LockResult::Done) return true;
  for (int i = 0; i < m;) {
    int len = 1;
    while (i + len < m && against[i + len] == against[i] + len) ++len;
    if (TestByteLock(fd, against[i], len) == LockResult::Busy) {
      SetByteLock(fd, 0, kBytes, F_UNLCK);
      return false;
    }
    i += len;
  }
  return true;
}

bool SameFile(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }

// Whether an open of another process keeps deletes out of the regular file at path.
// A program that knows only flock says with any flock, shared or exclusive, that it
// holds the file; that is judged as an open without delete sharing. With own_flock
// this process holds a flock on the file itself, which a test here could not tell
// from another's, so only the marks are asked. With regular the caller has just
// found a regular file at the name itself; the open below never follows a link.
bool OtherProcessBlocksDelete(const char* native_path, bool own_flock, bool regular) {
  struct stat st;
  if (!regular && (lstat(native_path, &st) != 0 || !S_ISREG(st.st_mode))) return false;
  int fd;
  do {
    fd = open(native_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool held = TestByteLock(fd, kKeepsDeleteOut, 1) == LockResult::Busy;
  if (!held && !own_flock) {
    int r;
    do {
      r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    held = r != 0 && errno == EWOULDBLOCK;
  }
  close(fd);  // a flock taken for the test goes with it
  return held;
}

// Under the table's lock: whether a hold is on the file now at path. Holds are
// found by the file, not by the spelling of its name.
bool HoldsTempFileLocked(ShareTable& t, dev_t dev, ino_t ino) {
  for (const auto& kv : t.temps) {
    if (kv.second.dev == dev && kv.second.ino == ino) return true;
  }
  return false;
}

bool HoldsTempLocked(ShareTable& t, const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  return HoldsTempFileLocked(t, st.st_dev, st.st_ino);
}

// ShareBlocksDelete for the file (dev, ino) at native_path; with regular it is
// the regular file a look at the name itself has just found, so no look is
// taken again. *own_temp (when given) tells a temporary file this process holds.
bool BlocksDeleteOf(const char* native_path, dev_t dev, ino_t ino, bool regular, bool* own_temp) {
  ShareTable& t = Table();
  bool own_flock = false;
  {
    std::lock_guard<std::mutex> g(t.lock);
    for (const auto& kv : t.entries) {
      const ShareEntry& e = kv.second;
      if (e.dev != dev || e.ino != ino) continue;
      if (!(e.share & FILE_SHARE_DELETE)) return true;
      if (FlockKind(e.access, e.share) != 0) own_flock = true;
    }
    // Our own temporary file: its marks are ours, so they do not keep us out.
    if (regular ? HoldsTempFileLocked(t, dev, ino) : HoldsTempLocked(t, native_path)) {
      if (own_temp != nullptr) *own_temp = true;
      return false;
    }
  }
  return OtherProcessBlocksDelete(native_path, own_flock, regular);
}

void EndTempsLocked(ShareTable& t, const char* path, bool by_file, dev_t dev, ino_t ino) {
  for (auto it = t.temps.begin(); it != t.temps.end();) {
    if (it->first == path || (by_file && it->second.dev == dev && it->second.ino == ino)) {
      close(it->second.guard);
      it = t.temps.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

bool ShareAcquire(int fd, DWORD access, DWORD share, ShareTicket* ticket) {
  if (ticket != nullptr) *ticket = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return ShareAcquireFile(fd, st.st_dev, st.st_ino, access, share, ticket);
}

bool ShareAcquireFile(int fd, uint64_t dev, uint64_t ino, DWORD access, DWORD share, ShareTicket* ticket) {
  if (ticket != nullptr) *ticket = 0;
  struct stat st;
  st.st_dev = static_cast<dev_t>(dev);
  st.st_ino = static_cast<ino_t>(ino);
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  for (const auto& kv : t.entries) {
    const ShareEntry& e = kv.second;
    if (e.dev == st.st_dev && e.ino == st.st_ino && Conflicts(e, access, share)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  const int kind = FlockKind(access, share);
  if (kind != 0 && !FlockFree(fd, kind)) return false;
  if (!CrossProcessAcquire(fd, access, share)) {
    if (kind != 0) flock(fd, LOCK_UN);
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  const ShareTicket id = t.next++;
  t.entries[id] = ShareEntry{st.st_dev, st.st_ino, access, share};
  if (ticket != nullptr) *ticket = id;
  return true;
}

void ShareRelease(ShareTicket ticket) {
  if (ticket == 0) return;
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  t.entries.erase(ticket);
}

void ShareReleaseKeepOpen(int fd, ShareTicket ticket) {
  if (ticket == 0) return;
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  const auto it = t.entries.find(ticket);
  if (it == t.entries.end()) return;
  if (FlockKind(it->second.access, it->second.share) != 0) flock(fd, LOCK_UN);
  // Only the marks of access and share: a step lock or a temporary's owner mark
  // on the same descriptor is its own business.
  SetByteLock(fd, kHasRead, kKeepsDeleteOut - kHasRead + 1, F_UNLCK);
  t.entries.erase(it);
}

bool ShareBlocksDelete(const char* native_path) {
  struct stat st;
  if (native_path == nullptr || stat(native_path, &st) != 0) return false;
  return BlocksDeleteOf(native_path, st.st_dev, st.st_ino, false, nullptr);
}

bool ShareBlocksDeleteFound(const char* native_path, uint64_t dev, uint64_t ino, bool* own_temp) {
  if (own_temp != nullptr) *own_temp = false;
  if (native_path == nullptr) return false;
  return BlocksDeleteOf(native_path, static_cast<dev_t>(dev), static_cast<ino_t>(ino), true, own_temp);
}

int ShareOpenCount() {
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  return static_cast<int>(t.entries.size());
}

bool ShareHoldTemp(int fd, const char* native_path) {
  struct stat st;
  if (native_path == nullptr || fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  if (SetByteLock(fd, kTempOwner, 1, F_WRLCK) == LockResult::Busy) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  // Between the creation and the mark, a stale check of another open may have
  // taken the new file for a leftover and removed it.
  struct stat now;
  if (lstat(native_path, &now) != 0 || !SameFile(now, st.st_dev, st.st_ino)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  const int guard = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (guard < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  EndTempsLocked(t, native_path, true, st.st_dev, st.st_ino);
  t.temps[native_path] = TempHold{guard, st.st_dev, st.st_ino};
  return true;
}

void ShareEndTemp(const char* native_path) {
  if (native_path == nullptr) return;
  struct stat st;
  const bool by_file = lstat(native_path, &st) == 0;
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  EndTempsLocked(t, native_path, by_file, by_file ? st.st_dev : 0, by_file ? st.st_ino : 0);
}

void ShareEndTempFile(uint64_t dev, uint64_t ino) {
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  EndTempsLocked(t, "", true, static_cast<dev_t>(dev), static_cast<ino_t>(ino));
}

bool ShareHoldsTemp(const char* native_path) {
  if (native_path == nullptr) return false;
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  return HoldsTempLocked(t, native_path);
}

bool ShareClaimStale(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  {
    ShareTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // Held by an open or a temporary file of this process.
    const auto holds = [&st](const auto& table) {
      for (const auto& kv : table) {
        if (kv.second.dev == st.st_dev && kv.second.ino == st.st_ino) return true;
      }
      return false;
    };
    if (holds(t.entries) || holds(t.temps)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  if (!FlockFree(fd, LOCK_EX)) return false;
  // A read lock, so a descriptor opened only to read can claim: two claims of one
  // file see each other in the test below, and a hold's write lock refuses it.
  const LockResult owner = SetByteLock(fd, kTempOwner, 1, F_RDLCK);
  if (owner == LockResult::Busy || (owner == LockResult::Done && TestByteLock(fd, 0, kBytes) == LockResult::Busy)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return true;
}

namespace {

int StepByte(ShareStep step) { return step == ShareStep::FirstBytes ? kFirstBytes : kRotation; }

}  // namespace

bool ShareLockStep(int fd, ShareStep step) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + StepByte(step);
  fl.l_len = 1;
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLKW, &fl);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void ShareUnlockStep(int fd, ShareStep step) { SetByteLock(fd, StepByte(step), 1, F_UNLCK); }

FolderChangeLock::FolderChangeLock(const std::string& folder) {
  if (folder.empty() || !MakePrivateFolders(folder)) return;
  do {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return;
  // Only a folder that no other user can open is locked: anybody who may open a
  // folder may also lock it, and hold every change of ours waiting for ever.
  struct stat st;
  if (fstat(fd_, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  int r;
  do {
    r = flock(fd_, LOCK_EX);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd_);
    fd_ = -1;
  }
}

FolderChangeLock::~FolderChangeLock() {
  if (fd_ >= 0) close(fd_);  // the lock goes with it
}

ProcessLockFile::ProcessLockFile(std::string native_path) : path_(std::move(native_path)) {}

ProcessLockFile::~ProcessLockFile() {
  if (fd_ >= 0) close(fd_);  // the lock goes with it
}

ProcessLockFile::Try ProcessLockFile::TryLock() {
  if (fd_ >= 0) return Try::Held;
  // A holder never removes the file, but somebody else may have: the lock is held
  // only on the file that the name still gives, so two holders never lock two files.
  for (int round = 0; round < 3; round++) {
    int fd;
    do {
      fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);  // a link: 5
      return Try::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return Try::Failed;
    }
    int r;
    do {
      r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      const int e = errno;
      close(fd);
      if (e == EWOULDBLOCK) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return Try::Busy;
      }
      SetLastError(ERROR_NOT_SUPPORTED);
      return Try::Failed;
    }
    struct stat now;
    if (lstat(path_.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      fd_ = fd;
      SetLastError(ERROR_SUCCESS);
      return Try::Held;
    }
    close(fd);  // the name went, or now names another file: take that one
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return Try::Busy;
}

std::string ProcessLockFile::ReadNote() const {
  std::string note;
  if (fd_ < 0) return note;
  char buf[4096];
  size_t done = 0;
  while (done < sizeof buf) {
    const ssize_t n = pread(fd_, buf + done, sizeof buf - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  note.assign(buf, done);
  return note;
}

bool ProcessLockFile::WriteNote(const std::string& note) {
  if (fd_ < 0 || note.size() > 4096) return false;
  if (ftruncate(fd_, 0) != 0) return false;
  size_t done = 0;
  while (done < note.size()) {
    const ssize_t n = pwrite(fd_, note.data() + done, note.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace plat
