#include "platform/file.h"
#include "platform/filegroup.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/drives.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace plat {

namespace {

std::atomic<uint64_t> g_disk_syncs{0};
std::atomic<DiskSyncHook> g_sync_hook{nullptr};
std::atomic<void*> g_sync_hook_ctx{nullptr};

void NoteSync(const char* native_path, bool folder) {
  g_disk_syncs.fetch_add(1);
  if (DiskSyncHook hook = g_sync_hook.load()) hook(native_path, folder, g_sync_hook_ctx.load());
}

// The batch of this thread: its depth and one folder per noted volume.
struct LoteSync {
  int profundidad = 0;
  std::map<dev_t, std::string> volumenes;
};
thread_local LoteSync t_lote;

// The permission bits a file created on this thread may have at most (FileModeLike).
thread_local mode_t t_modo_max = 07777;

struct FileObj {
  int fd = -1;
  ShareTicket ticket = 0;
  DWORD access = 0;
  // A regular file is read and written at pos (pread, pwrite), so that moving or
  // asking the position costs no call; other kinds (a pipe, a device) use the
  // descriptor's own position.
  bool at_pos = false;
  int64_t pos = 0;
  // The size the open found, after any truncation it made.
  int64_t size_at_open = 0;
};

FileObj* NewFileObj(int fd, ShareTicket ticket, DWORD access, bool regular, int64_t size) {
  FileObj* o = new FileObj();
  o->fd = fd;
  o->ticket = ticket;
  o->access = access;
  o->at_pos = regular;
  o->size_at_open = size;
  return o;
}

// The position base + distance, as lseek would judge it: false (EINVAL) before
// the start or beyond what an offset can hold.
bool MovedPosition(int64_t base, int64_t distance, int64_t* pos) {
  int64_t r = 0;
  if (__builtin_add_overflow(base, distance, &r) || r < 0) {
    errno = EINVAL;
    return false;
  }
  *pos = r;
  return true;
}

FileObj* Obj(HANDLE h) { return static_cast<FileObj*>(h); }

// A regular file that a file system serves as a stream (some user-space ones
// do) refuses reads and writes at a position (ESPIPE) from the first one on,
// before anything moved: it is then read and written at the descriptor's own
// position, as a pipe is. A position moved off the start by then could not be
// reached on it at all, so that stays the error it is.
bool FallsBackToStream(bool* at_pos, int64_t pos) {
  if (!*at_pos || errno != ESPIPE || pos != 0) return false;
  *at_pos = false;
  return true;
}

bool Fail(int err) {
  SetLastErrorFromErrno(err);
  return false;
}

bool FailCode(DWORD code) {
  SetLastError(code);
  return false;
}

// The folder that holds a native path.
std::string FolderOf(const std::string& native) {
  const size_t slash = native.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
}

// Syncs fd (the file at native) and closes it: 0, or the error of a sync that failed.
// File systems that cannot sync (EINVAL) or are read-only (EROFS) hold nothing more
// to write.
int SyncAndClose(int fd, const std::string& native) {
  const int r = fsync(fd);
  const int err = errno;
  close(fd);
  NoteSync(native.c_str(), false);
  return r != 0 && err != EINVAL && err != EROFS ? err : 0;
}

// Best effort: the folder's entries reach the disk.
void SyncFolder(const std::string& folder) {
  const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
    NoteSync(folder.c_str(), true);
  }
}

// The native form of a folder path, without trailing separators.
bool NativeFolder(const char* path, std::string* native) {
  if (!toNative(path, native)) return false;
  while (native->size() > 1 && native->back() == '/') native->pop_back();
  return true;
}

// Root is not stopped by permission bits, so the read-only attribute is judged here.
bool OwnerWriteCleared(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// A missing parent folder is "path not found", as Windows says.
DWORD MissingCode(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  const std::string parent = native.substr(0, slash);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// lstat, with Windows' codes for a name that is missing.
bool LstatExisting(const std::string& native, struct stat* st) {
  if (lstat(native.c_str(), st) == 0) return true;
  if (errno == ENOENT) return FailCode(MissingCode(native));
  return Fail(errno);
}

// What stands at native (st from lstat) may be removed or replaced: not a folder,
// not a read-only file, not a file held open without delete sharing.
bool MayReplace(const std::string& native, const struct stat& st) {
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && OwnerWriteCleared(st))) return FailCode(ERROR_ACCESS_DENIED);
  // A regular file found by that look is asked about as it is, without a new look.
  const bool blocked = S_ISREG(st.st_mode) ? ShareBlocksDeleteFound(native.c_str(), st.st_dev, st.st_ino, nullptr)
                                           : ShareBlocksDelete(native.c_str());
  if (blocked) return FailCode(ERROR_SHARING_VIOLATION);
  return true;
}

int OpenFlags(DWORD access) {
  const bool r = (access & GENERIC_READ) != 0;
  const bool w = (access & GENERIC_WRITE) != 0;
  if (r && w) return O_RDWR;
  if (w) return O_WRONLY;
  return O_RDONLY;
}

// The share marks other processes see are read locks, which only a descriptor
// that may read can take: a file opened to write only is opened to read as well
// when its permissions allow (the handle still refuses reads), else as asked.
int OpenWithLockAccess(const std::string& native, int flags, mode_t mode) {
  int fd;
  if ((flags & O_ACCMODE) == O_WRONLY) {
    do {
      fd = ::open(native.c_str(), (flags & ~O_ACCMODE) | O_RDWR, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EACCES) return fd;
  }
  do {
    fd = ::open(native.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The answer of an open that failed, as Windows gives it. A name taken where
// only a free one would do is "file exists", unless it is a folder.
void SetOpenError(const std::string& native, int err, DWORD creation) {
  struct stat st;
  if (err == ENOENT) {
    SetLastError(MissingCode(native));
  } else if (err == EISDIR) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (err == EEXIST && creation == CREATE_NEW) {
    // A file, a link (even one leading nowhere), anything but a folder.
    const bool folder = stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    SetLastError(folder ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
  } else {
    SetLastErrorFromErrno(err);
  }
}

// Opens a name that may be free (CREATE_ALWAYS, OPEN_ALWAYS): what is there is
// opened as it stands, and only a free name is taken, with O_EXCL, so *made tells
// truly whether this open made the file. A link leading nowhere is followed, as
// an open that may create always did: the file it names is made.
int OpenOrCreate(const std::string& native, int flags, bool* made) {
  *made = false;
  int err = ENOENT;
  // A file deleted or made by someone else between the two opens: ask again.
  for (int intento = 0; intento < 4; ++intento) {
    int fd = OpenWithLockAccess(native, flags | O_NONBLOCK, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = OpenWithLockAccess(native, flags | O_CREAT | O_EXCL, 0666 & t_modo_max);
    if (fd >= 0) {
      *made = true;
      return fd;
    }
    err = errno;
    if (err != EEXIST) break;
    struct stat st;
    if (lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      fd = OpenWithLockAccess(native, flags | O_CREAT | O_NONBLOCK, 0666 & t_modo_max);
      *made = fd >= 0;
      return fd;
    }
  }
  errno = err;
  return -1;
}

// Opens native with the share check done before anything is truncated, so an
// open refused for sharing never touches the other holder's data. The open itself
// tells what stands at the name and one fstat of it the rest (a folder, a
// read-only file), so no look at the name comes before it. *found gets that
// fstat's answer, its size as the open left it.
int OpenShared(const std::string& native, DWORD access, DWORD share, DWORD creation, bool append, ShareTicket* ticket,
               struct stat* found) {
  *ticket = 0;
  int flags = OpenFlags(access) | O_CLOEXEC;
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
  }
  const bool may_truncate = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
  if (may_truncate && !(access & GENERIC_WRITE)) flags = (flags & ~O_ACCMODE) | O_RDWR;
  if (append) flags |= O_APPEND;
  // The open itself never waits: a pipe planted at a file's name would wait for a
  // writer forever. Reads and writes block as usual once it is open. A name taken
  // with O_EXCL is a new regular file, which can never wait, so it skips the flag.
  // A file this open made is its own, whatever mode the umask gave it.
  bool made = (flags & O_EXCL) != 0;
  const int fd = creation == CREATE_ALWAYS || creation == OPEN_ALWAYS
                     ? OpenOrCreate(native, flags, &made)
                     : OpenWithLockAccess(native, made ? flags : (flags | O_NONBLOCK), 0666 & t_modo_max);
  if (fd < 0) {
    SetOpenError(native, errno, creation);
    return -1;
  }
  auto refuse = [fd](DWORD code) {
    ::close(fd);
    SetLastError(code);
    return -1;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return refuse(ErrnoToError(errno));
  if (S_ISDIR(st.st_mode)) return refuse(ERROR_ACCESS_DENIED);
  // A file this open has just made is its own; any other one that is read-only is
  // neither written nor truncated.
  if (!made && OwnerWriteCleared(st) && ((access & GENERIC_WRITE) || may_truncate)) {
    return refuse(ERROR_ACCESS_DENIED);
  }
  // On a regular file the flag changes nothing, so only other kinds lose it (a
  // link leading nowhere may have been followed onto a pipe made meanwhile).
  if (!S_ISREG(st.st_mode)) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  if (!ShareAcquireFile(fd, st.st_dev, st.st_ino, access, share, ticket)) {
    ::close(fd);
    return -1;
  }
  // An empty regular file has nothing to cut (one just made, among them).
  if (may_truncate && (st.st_size > 0 || !S_ISREG(st.st_mode)) && ftruncate(fd, 0) != 0) {
    const int e = errno;
    ShareRelease(*ticket);
    *ticket = 0;
    ::close(fd);
    SetLastErrorFromErrno(e);
    return -1;
  }
  *found = st;
  if (may_truncate) found->st_size = 0;
  SetLastError(ERROR_SUCCESS);
  return fd;
}

// The C stream's hooks over a descriptor of OpenShared.
struct StreamCookie {
  int fd;
  ShareTicket ticket;
  FILE* stream = nullptr;
  // A regular file that is not appended to is read and written at pos (pread,
  // pwrite): the stream's tells and seeks then cost no call, only a seek from the
  // end looks at the file. Anything else uses the descriptor's own position.
  bool at_pos = false;
  off64_t pos = 0;
  // Opened only to read ("r" without "+").
  bool reads_only = false;
};

// The cookie under each stream of ours, for bulk reads that bypass the stream's
// small buffer.
// Built on first use and never destroyed: files are opened from the static
// initialisers of other units (the deployment settings), before this unit's.
std::mutex g_streams_mutex;
std::unordered_map<FILE*, StreamCookie*>& StreamFds() {
  static auto* fds = new std::unordered_map<FILE*, StreamCookie*>();
  return *fds;
}

ssize_t CookieRead(void* c, char* buf, size_t n) {
  StreamCookie* k = static_cast<StreamCookie*>(c);
  ssize_t r;
  do {
    r = k->at_pos ? ::pread64(k->fd, buf, n, k->pos) : ::read(k->fd, buf, n);
  } while (r < 0 && (errno == EINTR || FallsBackToStream(&k->at_pos, k->pos)));
  if (r > 0 && k->at_pos) k->pos += r;
  return r;
}

ssize_t CookieWrite(void* c, const char* buf, size_t n) {
  StreamCookie* k = static_cast<StreamCookie*>(c);
  size_t done = 0;
  while (done < n) {
    const ssize_t r =
        k->at_pos ? ::pwrite64(k->fd, buf + done, n - done, k->pos) : ::write(k->fd, buf + done, n - done);
    if (r < 0 && (errno == EINTR || FallsBackToStream(&k->at_pos, k->pos))) continue;
    if (r <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(r);
    if (k->at_pos) k->pos += r;
  }
  return static_cast<ssize_t>(done);
}

int CookieSeek(void* c, off64_t* pos, int whence) {
  StreamCookie* k = static_cast<StreamCookie*>(c);
  if (!k->at_pos) {
    const off64_t r = ::lseek64(k->fd, *pos, whence);
    if (r < 0) return -1;
    *pos = r;
    return 0;
  }
  int64_t base = whence == SEEK_SET ? 0 : k->pos;
  if (whence == SEEK_END) {
    struct stat st;
    if (fstat(k->fd, &st) != 0) return -1;
    base = st.st_size;
  } else if (whence != SEEK_SET && whence != SEEK_CUR) {
    errno = EINVAL;
    return -1;
  }
  int64_t r = 0;
  if (!MovedPosition(base, *pos, &r)) return -1;
  k->pos = r;
  *pos = r;
  return 0;
}

int CookieClose(void* c) {
  StreamCookie* k = static_cast<StreamCookie*>(c);
  if (k->stream != nullptr) {
    std::lock_guard<std::mutex> lock(g_streams_mutex);
    StreamFds().erase(k->stream);
  }
  ShareRelease(k->ticket);
  const int r = ::close(k->fd);
  delete k;
  return r;
}

// A stream over a descriptor of OpenShared or CreateTempFd; on failure the
// descriptor is closed and its entry released. at_pos: a regular file that is
// not opened to append (see StreamCookie).
FILE* StreamOnDescriptor(int fd, ShareTicket ticket, const char* mode, bool at_pos) {
  StreamCookie* cookie = new StreamCookie{fd, ticket};
  cookie->at_pos = at_pos;
  cookie->reads_only = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
  cookie_io_functions_t io;
  io.read = CookieRead;
  io.write = CookieWrite;
  io.seek = CookieSeek;
  io.close = CookieClose;
  FILE* f = fopencookie(cookie, mode, io);
  if (f == nullptr) {
    const int e = errno;
    CookieClose(cookie);
    Fail(e);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_streams_mutex);
    StreamFds()[f] = cookie;
  }
  cookie->stream = f;
  SetLastError(ERROR_SUCCESS);
  return f;
}

// Removes what lies at a temporary name before a new one is made there: a link
// (never followed) or a file that no open of any process holds. A file that is held
// belongs to a save in progress: 32.
bool ClearTempName(const std::string& ntemp) {
  struct stat st;
  if (lstat(ntemp.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    SetLastErrorFromErrno(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) return FailCode(ERROR_ACCESS_DENIED);
  if (ShareHoldsTemp(ntemp.c_str())) return FailCode(ERROR_SHARING_VIOLATION);
  if (!S_ISREG(st.st_mode)) {
    if (unlink(ntemp.c_str()) != 0 && errno != ENOENT) return Fail(errno);
    return true;
  }
  int old;
  do {
    old = ::open(ntemp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (old < 0 && errno == EINTR);
  if (old < 0) {
    if (errno == ENOENT) return true;
    if (errno == ELOOP) {  // it became a link meanwhile
      if (unlink(ntemp.c_str()) != 0 && errno != ENOENT) return Fail(errno);
      return true;
    }
    return Fail(errno);
  }
  bool claimed = ShareClaimStale(old);
  struct stat a;
  struct stat b;
  claimed =
      claimed && fstat(old, &a) == 0 && lstat(ntemp.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  const int e = claimed && unlink(ntemp.c_str()) != 0 && errno != ENOENT ? errno : 0;
  ::close(old);
  if (!claimed) return FailCode(ERROR_SHARING_VIOLATION);
  if (e != 0) return Fail(e);
  return true;
}

// Creates the temporary file of a save (see FileCreateTemp) and returns its
// descriptor, held and entered with an exclusive share mode; -1 on failure.
int CreateTempFd(const std::string& ntemp, const std::string& ntarget, ShareTicket* ticket, bool private_file) {
  *ticket = 0;
  if (!ClearTempName(ntemp)) return -1;
  struct stat ts;
  const bool keep_mode = !private_file && stat(ntarget.c_str(), &ts) == 0 && S_ISREG(ts.st_mode);
  int fd;
  do {
    // Private from the first moment when a target exists: its own bits come next.
    fd = ::open(ntemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                (keep_mode || private_file) ? 0600 : (0666 & t_modo_max));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) {
      SetLastError(ERROR_SHARING_VIOLATION);
    } else if (errno == ENOENT) {
      SetLastError(MissingCode(ntemp));
    } else {
      SetLastErrorFromErrno(errno);
    }
    return -1;
  }
  if (!ShareHoldTemp(fd, ntemp.c_str())) {
    const DWORD le = GetLastError();
    ::close(fd);
    SetLastError(le);
    return -1;
  }
  auto fail = [&](DWORD le) {
    ShareEndTemp(ntemp.c_str());
    unlink(ntemp.c_str());
    ::close(fd);
    SetLastError(le);
    return -1;
  };
  if (keep_mode && fchmod(fd, ts.st_mode & 0777 & t_modo_max) != 0) return fail(ErrnoToError(errno));
  // Under a umask wider than 077 the open's bits may not be all that counts.
  if (private_file && fchmod(fd, 0600) != 0) return fail(ErrnoToError(errno));
  if (!ShareAcquire(fd, GENERIC_READ | GENERIC_WRITE, 0, ticket)) return fail(GetLastError());
  return fd;
}

// CreateTempFd on the native forms of path and target; native receives path's.
int CreateTempAt(const char* path, const char* target, std::string* native, ShareTicket* ticket, bool private_file) {
  std::string ntarget;
  if (!toNative(path, native) || !toNative(target, &ntarget)) return -1;
  return CreateTempFd(*native, ntarget, ticket, private_file);
}

}  // namespace

HANDLE FileOpen(const char* path, DWORD access, DWORD share, DWORD creation) {
  std::string native;
  if (!toNative(path, &native)) return nullptr;
  ShareTicket ticket = 0;
  struct stat st;
  const int fd = OpenShared(native, access, share, creation, false, &ticket, &st);
  if (fd < 0) return nullptr;
  return NewFileObj(fd, ticket, access, S_ISREG(st.st_mode), st.st_size);
}

HANDLE FileOpenRegular(const char* path) {
  std::string native;
  if (!toNative(path, &native)) return nullptr;
  int fd;
  do {
    fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) {
      SetLastError(MissingCode(native));
    } else if (errno == ELOOP) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else {
      SetLastErrorFromErrno(errno);
    }
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A regular file never waits, so the flag the open took is left as it is.
  ShareTicket ticket = 0;
  if (!ShareAcquireFile(fd, st.st_dev, st.st_ino, GENERIC_READ, FILE_SHARE_READ, &ticket)) {
    const DWORD le = GetLastError();
    ::close(fd);
    SetLastError(le);
    return nullptr;
  }
  FileObj* o = NewFileObj(fd, ticket, GENERIC_READ, true, st.st_size);
  SetLastError(ERROR_SUCCESS);
  return o;
}

bool FileIsRegular(const char* path) {
  std::string native;
  if (!toNative(path, &native)) return false;
  struct stat st;
  if (!LstatExisting(native, &st)) return false;
  if (!S_ISREG(st.st_mode)) return FailCode(ERROR_ACCESS_DENIED);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileClose(HANDLE h) {
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  FileObj* o = Obj(h);
  ShareRelease(o->ticket);
  const int r = ::close(o->fd);
  const int e = errno;
  delete o;
  if (r != 0 && e != EINTR) return Fail(e);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileRead(HANDLE h, void* buf, DWORD n, DWORD* done) {
  if (done != nullptr) *done = 0;
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  if (!(Obj(h)->access & GENERIC_READ)) return FailCode(ERROR_ACCESS_DENIED);
  FileObj* o = Obj(h);
  DWORD total = 0;
  while (total < n) {
    char* to = static_cast<char*>(buf) + total;
    const ssize_t r = o->at_pos ? ::pread64(o->fd, to, n - total, o->pos) : ::read(o->fd, to, n - total);
    if (r < 0 && (errno == EINTR || FallsBackToStream(&o->at_pos, o->pos))) continue;
    if (r < 0) {
      if (done != nullptr) *done = total;
      return Fail(errno);
    }
    if (r == 0) break;
    total += static_cast<DWORD>(r);
    if (o->at_pos) o->pos += r;
  }
  if (done != nullptr) *done = total;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileWrite(HANDLE h, const void* buf, DWORD n, DWORD* done) {
  if (done != nullptr) *done = 0;
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  FileObj* o = Obj(h);
  DWORD total = 0;
  while (total < n) {
    const char* from = static_cast<const char*>(buf) + total;
    const ssize_t r = o->at_pos ? ::pwrite64(o->fd, from, n - total, o->pos) : ::write(o->fd, from, n - total);
    if (r < 0 && (errno == EINTR || FallsBackToStream(&o->at_pos, o->pos))) continue;
    if (r <= 0) {
      if (done != nullptr) *done = total;
      return Fail(r < 0 ? errno : ENOSPC);
    }
    total += static_cast<DWORD>(r);
    if (o->at_pos) o->pos += r;
  }
  if (done != nullptr) *done = total;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileSeek(HANDLE h, int64_t distance, DWORD origin, int64_t* pos) {
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  FileObj* o = Obj(h);
  const int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  int64_t r = 0;
  if (o->at_pos) {
    // Only the end needs a look at the file: it may have grown or shrunk since.
    int64_t base = whence == SEEK_SET ? 0 : o->pos;
    if (whence == SEEK_END) {
      struct stat st;
      if (fstat(o->fd, &st) != 0) return Fail(errno);
      base = st.st_size;
    }
    if (!MovedPosition(base, distance, &r)) return Fail(errno);
    o->pos = r;
  } else {
    r = ::lseek64(o->fd, distance, whence);
    if (r < 0) return Fail(errno);
  }
  if (pos != nullptr) *pos = r;
  SetLastError(ERROR_SUCCESS);
  return true;
}

int64_t FileSizeAtOpen(HANDLE h) { return h == nullptr ? -1 : Obj(h)->size_at_open; }

bool FileGetSize(HANDLE h, int64_t* size) {
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  struct stat st;
  if (fstat(Obj(h)->fd, &st) != 0) return Fail(errno);
  if (size != nullptr) *size = st.st_size;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileFlush(HANDLE h) {
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  const int r = fsync(Obj(h)->fd);
  NoteSync("", false);
  if (r != 0 && errno != EINVAL) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileSetEnd(HANDLE h) {
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  FileObj* o = Obj(h);
  const off64_t cur = o->at_pos ? o->pos : ::lseek64(o->fd, 0, SEEK_CUR);
  if (cur < 0 || ftruncate64(o->fd, cur) != 0) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileSetTime(HANDLE h, int64_t unix_seconds) {
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(unix_seconds);
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  if (futimens(Obj(h)->fd, ts) != 0) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

namespace {

// The cookie of one of our streams; null for any other stream.
StreamCookie* CookieOf(FILE* f) {
  std::lock_guard<std::mutex> lock(g_streams_mutex);
  const auto it = StreamFds().find(f);
  return it == StreamFds().end() ? nullptr : it->second;
}

// The descriptor under a stream: ours sit on a cookie, which fileno cannot see.
int StreamFd(FILE* f) {
  const StreamCookie* k = CookieOf(f);
  return k != nullptr ? k->fd : fileno(f);
}

// Puts the stream f of cookie k, flushed just before, at pos. The flush left the
// C stream with no idea of its position, so a stream that only reads and keeps
// its own position drops what it still holds (a pushed-back byte among it) and
// takes pos, where its next read or tell asks; a seek would read the block up to
// pos once more. Any other stream seeks, which also clears an end already met.
bool PlaceFlushedStream(FILE* f, StreamCookie* k, off64_t pos) {
  if (k->at_pos && k->reads_only && !feof(f)) {
    __fpurge(f);
    k->pos = pos;
    return true;
  }
  return fseeko64(f, pos, SEEK_SET) == 0;
}

}  // namespace

bool StreamReadBulk(FILE* f, void* buf, size_t n, size_t* done) {
  *done = 0;
  StreamCookie* k = CookieOf(f);
  if (k == nullptr) return false;
  const int fd = k->fd;
  // The bytes come from where the stream stands (pending output written first);
  // the stream is then put after them.
  const off64_t pos = ftello64(f);
  if (pos < 0 || std::fflush(f) != 0) return false;
  auto* out = static_cast<char*>(buf);
  size_t got = 0;
  int err = 0;
  while (got < n) {
    const ssize_t r = ::pread64(fd, out + got, n - got, pos + static_cast<off64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      err = errno;
      break;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  *done = got;
  if (!PlaceFlushedStream(f, k, pos + static_cast<off64_t>(got))) return Fail(errno);
  if (err != 0) return Fail(err);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool StreamSetTime(FILE* f, int64_t unix_seconds) {
  if (f == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  if (std::fflush(f) != 0) return Fail(errno);
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(unix_seconds);
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  if (futimens(StreamFd(f), ts) != 0) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

namespace {

std::atomic<int> g_kernel_copy_refusal{0};
// Bytes the kernel still copies before the refusal above comes.
std::atomic<int64_t> g_kernel_copy_refusal_after{0};

// The kernel's answers that only mean "not between these two files": nothing was
// copied by that call and reading and writing will do.
bool KernelCopyRefused(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF || err == ETXTBSY ||
         err == EPERM;
}

// Calls in a row that a signal interrupts before the kernel copy gives the rest
// to reads and writes.
constexpr int kKernelCopyInterruptsMax = 16;

// Copies n bytes from in_fd at *in_pos to out_fd at *out_pos (without it, at the
// descriptor's own position), moving both.
bool KernelCopy(int in_fd, off64_t* in_pos, int out_fd, int64_t n, int64_t* done, off64_t* out_pos = nullptr) {
  *done = 0;
  int interrumpidas = 0;
  while (*done < n) {
    int simulado = g_kernel_copy_refusal.load();
    size_t pide = static_cast<size_t>(std::min<int64_t>(n - *done, int64_t{1} << 30));
    if (simulado != 0) {
      const int64_t antes = g_kernel_copy_refusal_after.load();
      if (antes > 0) {
        pide = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(pide), antes));
        simulado = 0;
      }
    }
    const ssize_t r =
        simulado != 0 ? (errno = simulado, -1) : ::copy_file_range(in_fd, in_pos, out_fd, out_pos, pide, 0);
    if (r > 0 && g_kernel_copy_refusal.load() != 0) g_kernel_copy_refusal_after.fetch_sub(r);
    if (r < 0 && errno == EINTR) {
      // Nothing moved; asked again, though not for ever (a storm of signals).
      if (++interrumpidas < kKernelCopyInterruptsMax) continue;
      return FailCode(ERROR_NOT_SUPPORTED);
    }
    if (r < 0) {
      const int e = errno;
      if (KernelCopyRefused(e)) return FailCode(ERROR_NOT_SUPPORTED);
      return Fail(e);
    }
    if (r == 0) {
      // Some file systems answer 0 instead of refusing: the first call of a copy
      // that moved nothing is left to reads and writes, which tell the end of
      // the file from a refusal.
      if (*done == 0) return FailCode(ERROR_NOT_SUPPORTED);
      break;
    }
    interrumpidas = 0;
    *done += r;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool PuedeEscribir(HANDLE to) { return to != nullptr && (Obj(to)->access & GENERIC_WRITE) != 0; }

}  // namespace

bool StreamCopyToFile(FILE* from, HANDLE to, int64_t n, int64_t* done) {
  *done = 0;
  if (from == nullptr || !PuedeEscribir(to) || n < 0) return FailCode(ERROR_INVALID_HANDLE);
  StreamCookie* k = CookieOf(from);
  if (k == nullptr) return FailCode(ERROR_NOT_SUPPORTED);
  const int fd = k->fd;
  // From where the stream stands (its buffered bytes dropped, pending output
  // written first); the stream then stands after the bytes copied.
  const off64_t inicio = ftello64(from);
  if (inicio < 0 || std::fflush(from) != 0) return FailCode(ERROR_NOT_SUPPORTED);
  off64_t pos = inicio;
  FileObj* out = Obj(to);
  const bool ok = KernelCopy(fd, &pos, out->fd, n, done, out->at_pos ? &out->pos : nullptr);
  const DWORD err = GetLastError();
  if (!PlaceFlushedStream(from, k, inicio + *done)) return Fail(errno);
  SetLastError(err);
  return ok;
}

bool FileCopyToFile(HANDLE from, HANDLE to, int64_t n, int64_t* done) {
  *done = 0;
  if (from == nullptr || !PuedeEscribir(to) || n < 0) return FailCode(ERROR_INVALID_HANDLE);
  if (!(Obj(from)->access & GENERIC_READ)) return FailCode(ERROR_ACCESS_DENIED);
  FileObj* in = Obj(from);
  FileObj* out = Obj(to);
  const off64_t inicio = in->at_pos ? in->pos : ::lseek64(in->fd, 0, SEEK_CUR);
  if (inicio < 0) return FailCode(ERROR_NOT_SUPPORTED);
  off64_t pos = inicio;
  const bool ok = KernelCopy(in->fd, &pos, out->fd, n, done, out->at_pos ? &out->pos : nullptr);
  const DWORD err = GetLastError();
  if (in->at_pos) {
    in->pos = inicio + *done;
  } else if (::lseek64(in->fd, inicio + *done, SEEK_SET) < 0) {
    return Fail(errno);
  }
  SetLastError(err);
  return ok;
}

namespace {

// Reads and writes the bytes from in_fd at *pos to out_fd until n are done; false
// (last error set) on a failure or a source that ends early.
bool CopiaLeyendo(int in_fd, off64_t* pos, int out_fd, int64_t n, int64_t* done) {
  std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(n - *done, int64_t{512} << 10)));
  while (*done < n) {
    const size_t pide = static_cast<size_t>(std::min<int64_t>(n - *done, static_cast<int64_t>(buf.size())));
    ssize_t r;
    do {
      r = ::pread64(in_fd, buf.data(), pide, *pos);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail(errno);
    if (r == 0) return FailCode(ERROR_HANDLE_EOF);
    size_t escritos = 0;
    while (escritos < static_cast<size_t>(r)) {
      const ssize_t w = ::write(out_fd, buf.data() + escritos, static_cast<size_t>(r) - escritos);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Fail(w < 0 ? errno : ENOSPC);
      escritos += static_cast<size_t>(w);
    }
    *pos += r;
    *done += r;
  }
  return true;
}

// The last-write times FileSetTime can give (the dates of 1601 to 30827).
bool FechaValida(int64_t segs) { return segs >= -11644473600LL && segs < 910692730085LL; }

}  // namespace

CopyNewResult FileCopyNew(const char* src, const char* dst, bool* created) {
  *created = false;
  std::string nsrc;
  std::string ndst;
  if (!toNative(src, &nsrc) || !toNative(dst, &ndst)) return CopyNewResult::NotTried;
  // The source: never waited on (a pipe at its name), and only a regular file.
  int in;
  do {
    in = ::open(nsrc.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) {
    SetLastErrorFromErrno(errno);
    return CopyNewResult::NotTried;
  }
  struct stat ss;
  if (fstat(in, &ss) != 0 || !S_ISREG(ss.st_mode)) {
    ::close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return CopyNewResult::NotTried;
  }
  // A regular file never waits, so the flag the open took is left as it is.
  ShareTicket tin = 0;
  if (!ShareAcquireFile(in, ss.st_dev, ss.st_ino, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &tin)) {
    const DWORD le = GetLastError();
    ::close(in);
    SetLastError(le);
    return CopyNewResult::NotTried;
  }
  auto suelta_origen = [&] {
    ShareRelease(tin);
    ::close(in);
  };
  // Born no more open than its source (FileModeLike), and only where the name is free.
  const mode_t modo = 0666 & t_modo_max & ((ss.st_mode & 0777) | S_IWUSR);
  const int out = OpenWithLockAccess(ndst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
  if (out < 0) {
    const int e = errno;
    suelta_origen();
    if (e == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (e == ENOENT) {
      SetLastError(MissingCode(ndst));
    } else {
      SetLastErrorFromErrno(e);
    }
    return CopyNewResult::NotTried;
  }
  struct stat sd;
  ShareTicket tout = 0;
  // Entered as read and write (the descriptor is both): an open that shares nothing
  // keeps every other open, delete and flock out alike, and its marks are then
  // neighbours, taken and asked for in one range each instead of two.
  if (fstat(out, &sd) != 0 || !ShareAcquireFile(out, sd.st_dev, sd.st_ino, GENERIC_READ | GENERIC_WRITE, 0, &tout)) {
    // Nobody can hold a name made this instant; should it happen, the new name goes.
    const DWORD le = GetLastError();
    ::close(out);
    ::unlink(ndst.c_str());
    suelta_origen();
    SetLastError(le);
    return CopyNewResult::NotTried;
  }
  *created = true;
  CopyNewResult res = CopyNewResult::Done;
  DWORD le = ERROR_SUCCESS;
  // A copied program stays a program, for each class of users that may read it.
  mode_t mx = sd.st_mode & 07777;
  if ((ss.st_mode & S_IXUSR) && (mx & S_IRUSR)) mx |= S_IXUSR;
  if ((ss.st_mode & S_IXGRP) && (mx & S_IRGRP)) mx |= S_IXGRP;
  if ((ss.st_mode & S_IXOTH) && (mx & S_IROTH)) mx |= S_IXOTH;
  if (mx != (sd.st_mode & 07777)) fchmod(out, mx);
  off64_t pos = 0;
  int64_t hechos = 0;
  if (ss.st_size > 0 && !KernelCopy(in, &pos, out, ss.st_size, &hechos)) {
    if (GetLastError() == ERROR_NOT_SUPPORTED) {
      if (!CopiaLeyendo(in, &pos, out, ss.st_size, &hechos)) res = CopyNewResult::CopyFailed;
    } else {
      res = CopyNewResult::CopyFailed;
    }
  } else if (hechos != ss.st_size) {
    SetLastError(ERROR_HANDLE_EOF);
    res = CopyNewResult::CopyFailed;
  }
  if (res != CopyNewResult::Done) le = GetLastError();
  suelta_origen();
  if (res == CopyNewResult::Done && FechaValida(ss.st_mtim.tv_sec)) {
    struct timespec ts[2];
    ts[0].tv_sec = ss.st_mtim.tv_sec;
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    futimens(out, ts);
  }
  // Durable as FileSyncToDisk makes it: noted in a batch, else data and folder now.
  bool sync_ahora = false;
  if (res == CopyNewResult::Done) {
    if (t_lote.profundidad > 0) {
      if (t_lote.volumenes.count(sd.st_dev) == 0) t_lote.volumenes[sd.st_dev] = FolderOf(ndst);
    } else {
      sync_ahora = true;
      if (fsync(out) != 0 && errno != EINVAL && errno != EROFS) {
        le = SetLastErrorFromErrno(errno);
        res = CopyNewResult::SyncFailed;
      }
      NoteSync(ndst.c_str(), false);
    }
  }
  ShareRelease(tout);
  if (::close(out) != 0 && errno != EINTR && res == CopyNewResult::Done) {
    le = SetLastErrorFromErrno(errno);
    res = CopyNewResult::CloseFailed;
  }
  if (res != CopyNewResult::Done) {
    // A half-written new file is not left behind looking like a copy.
    FileDelete(dst);
    SetLastError(le);
    return res;
  }
  if (sync_ahora) SyncFolder(FolderOf(ndst));
  SetLastError(ERROR_SUCCESS);
  return res;
}

void SetKernelCopyRefusalForTests(int err, int64_t after_bytes) {
  g_kernel_copy_refusal_after.store(after_bytes);
  g_kernel_copy_refusal.store(err);
}

namespace {

void Identidad(const struct stat& st, FileIdentity* out) {
  out->dev = static_cast<uint64_t>(st.st_dev);
  out->ino = static_cast<uint64_t>(st.st_ino);
  out->size = static_cast<int64_t>(st.st_size);
  out->change_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out->write_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

bool SameFileState(const FileIdentity& a, const FileIdentity& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.change_ns == b.change_ns;
}

bool StreamIdentity(FILE* f, FileIdentity* out) {
  if (f == nullptr || out == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  if (std::fflush(f) != 0) return Fail(errno);
  struct stat st;
  if (fstat(StreamFd(f), &st) != 0) return Fail(errno);
  Identidad(st, out);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool StreamGetSize(FILE* f, int64_t* size) {
  if (f == nullptr || size == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  // Only bytes still waiting in the buffer are written: a read buffer stays as it is.
  if (__fpending(f) > 0 && std::fflush(f) != 0) return Fail(errno);
  struct stat st;
  if (fstat(StreamFd(f), &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return FailCode(ERROR_NOT_SUPPORTED);
  *size = static_cast<int64_t>(st.st_size);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool PathIdentity(const char* path, FileIdentity* out) {
  if (out == nullptr) return FailCode(ERROR_INVALID_PARAMETER);
  std::string native;
  if (!toNative(path, &native)) return false;
  struct stat st;
  if (!LstatExisting(native, &st)) return false;
  if (!S_ISREG(st.st_mode)) return FailCode(ERROR_ACCESS_DENIED);
  Identidad(st, out);
  SetLastError(ERROR_SUCCESS);
  return true;
}

FILE* StreamOpen(const char* path, const char* mode) {
  if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string native;
  if (!toNative(path, &native)) return nullptr;
  const bool plus = std::strchr(mode, '+') != nullptr;
  DWORD access = 0;
  DWORD creation = OPEN_EXISTING;
  bool append = false;
  switch (mode[0]) {
    case 'r':
      access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      creation = OPEN_EXISTING;
      break;
    case 'w':
      access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      // "x": only a name that is free; a file, or a link of any kind, already
      // there fails the open (O_EXCL never follows a link).
      creation = std::strchr(mode, 'x') != nullptr ? CREATE_NEW : CREATE_ALWAYS;
      break;
    default:
      access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      creation = OPEN_ALWAYS;
      append = true;
      break;
  }
  // A reader keeps the C run-time's share mode; a writer keeps other writers out,
  // so that two saves of one file never write into each other. A stream that only
  // appends lets other appenders in: every write of it goes to the end.
  const bool solo_anyade = mode[0] == 'a' && !plus;
  const DWORD share = (access & GENERIC_WRITE) && !solo_anyade ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  ShareTicket ticket = 0;
  struct stat st;
  const int fd = OpenShared(native, access, share, creation, append, &ticket, &st);
  if (fd < 0) return nullptr;
  return StreamOnDescriptor(fd, ticket, mode, S_ISREG(st.st_mode) && !append);
}

bool FolderIsOwn(const char* path) {
  std::string native;
  if (!NativeFolder(path, &native)) return false;
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) return Fail(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return FailCode(ERROR_ACCESS_DENIED);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

FILE* StreamCreateOwn(const char* path) {
  std::string native;
  if (!toNative(path, &native)) return nullptr;
  int fd;
  do {
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666 & t_modo_max);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (errno == ENOENT) {
      SetLastError(MissingCode(native));
    } else {
      SetLastErrorFromErrno(errno);
    }
    return nullptr;
  }
  return StreamOnDescriptor(fd, 0, "wb", true);
}

HANDLE FileCreateTemp(const char* path, const char* target, bool private_file) {
  std::string native;
  ShareTicket ticket = 0;
  const int fd = CreateTempAt(path, target, &native, &ticket, private_file);
  if (fd < 0) return nullptr;
  FileObj* o = NewFileObj(fd, ticket, GENERIC_READ | GENERIC_WRITE, true, 0);
  SetLastError(ERROR_SUCCESS);
  return o;
}

FILE* StreamCreateTemp(const char* path, const char* mode, const char* target, bool private_file) {
  if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string native;
  ShareTicket ticket = 0;
  const int fd = CreateTempAt(path, target, &native, &ticket, private_file);
  if (fd < 0) return nullptr;
  FILE* f = StreamOnDescriptor(fd, ticket, mode, mode[0] != 'a');
  if (f == nullptr) {
    const DWORD le = GetLastError();
    ShareEndTemp(native.c_str());
    unlink(native.c_str());
    SetLastError(le);
  }
  return f;
}

static bool MoveReplaceNative(const std::string& nsrc, const std::string& ndst, bool sync_first);

// FileSaveWhole on the system's own names, taken as they stand.
static bool SaveWholeNative(const std::string& ntemp, const std::string& ntarget, const void* data, size_t n,
                            bool private_file) {
  // The temporary file takes the target's bits, so a read-only target makes it
  // read-only too, and a read-only file is never deleted: its write bit first.
  auto give_up = [&ntemp](DWORD error) {
    struct stat st;
    if (lstat(ntemp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (chmod(ntemp.c_str(), (st.st_mode | S_IWUSR) & 07777) == 0) st.st_mode |= S_IWUSR;
      if (MayReplace(ntemp, st) && unlink(ntemp.c_str()) == 0) ShareEndTempFile(st.st_dev, st.st_ino);
    }
    SetLastError(error);
    return false;
  };
  ShareTicket ticket = 0;
  const int fd = CreateTempFd(ntemp, ntarget, &ticket, private_file);
  if (fd < 0) return false;
  HANDLE h = NewFileObj(fd, ticket, GENERIC_READ | GENERIC_WRITE, true, 0);
  bool written = true;
  const char* p = static_cast<const char*>(data);
  for (size_t left = n; written && left > 0;) {
    const DWORD k = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    written = FileWrite(h, p, k, nullptr);
    p += k;
    left -= k;
  }
  written = written && FileFlush(h);
  const DWORD le = GetLastError();
  const bool closed = FileClose(h);
  if (!written || !closed) return give_up(written ? GetLastError() : le);
  if (!MoveReplaceNative(ntemp, ntarget, true)) return give_up(GetLastError());
  return true;
}

bool FileSaveWhole(const char* path, const char* temp, const void* data, size_t n, bool private_file) {
  std::string ntarget;
  std::string ntemp;
  if (!toNative(path, &ntarget) || !toNative(temp, &ntemp)) return false;
  return SaveWholeNative(ntemp, ntarget, data, n, private_file);
}

bool FileSaveWholeNative(const std::string& path, const std::string& temp, const void* data, size_t n,
                         bool private_file) {
  if (path.empty() || temp.empty()) return FailCode(ERROR_PATH_NOT_FOUND);
  return SaveWholeNative(temp, path, data, n, private_file);
}

void FileReleaseTemp(const char* path) {
  std::string native;
  if (!toNative(path, &native)) return;
  ShareEndTemp(native.c_str());
}

bool FileCopyExecBits(HANDLE h, const char* src) {
  if (h == nullptr) return FailCode(ERROR_INVALID_HANDLE);
  std::string nsrc;
  if (!toNative(src, &nsrc)) return false;
  struct stat ss;
  struct stat sd;
  if (stat(nsrc.c_str(), &ss) != 0 || fstat(Obj(h)->fd, &sd) != 0) return Fail(errno);
  mode_t mode = sd.st_mode & 07777;
  // Only a class that may read the file may run it: the target's read bits already
  // carry the umask or the target's own privacy.
  if ((ss.st_mode & S_IXUSR) && (mode & S_IRUSR)) mode |= S_IXUSR;
  if ((ss.st_mode & S_IXGRP) && (mode & S_IRGRP)) mode |= S_IXGRP;
  if ((ss.st_mode & S_IXOTH) && (mode & S_IROTH)) mode |= S_IXOTH;
  if (mode != (sd.st_mode & 07777) && fchmod(Obj(h)->fd, mode) != 0) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

FileModeLike::FileModeLike(const char* src) : previous_(t_modo_max) {
  std::string native;
  struct stat st;
  if (src != nullptr && toNative(src, &native) && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    t_modo_max &= (st.st_mode & 0777) | S_IWUSR;
  }
}

FileModeLike::~FileModeLike() { t_modo_max = static_cast<mode_t>(previous_); }

bool FileMakeOwnerExecutable(const char* path) {
  std::string native;
  if (!toNative(path, &native)) return false;
  int fd;
  do {
    fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return FailCode(MissingCode(native));
    if (errno == ELOOP) return FailCode(ERROR_ACCESS_DENIED);
    return Fail(errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FailCode(ERROR_ACCESS_DENIED);
  }
  // Group and others lose every bit: nobody else may read, change or run it.
  const mode_t mode = S_IRUSR | S_IXUSR | (st.st_mode & S_IWUSR);
  const int r = fchmod(fd, mode);
  const int e = errno;
  ::close(fd);
  if (r != 0) return Fail(e);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileAppendAtomic(const char* path, const void* first, DWORD nfirst, const void* data, DWORD n) {
  std::string native;
  if (!toNative(path, &native)) return false;
  const int fd = OpenWithLockAccess(native, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ENOENT) return FailCode(MissingCode(native));
    if (errno == EISDIR) return FailCode(ERROR_ACCESS_DENIED);
    return Fail(errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || OwnerWriteCleared(st)) {
    ::close(fd);
    return FailCode(ERROR_ACCESS_DENIED);
  }
  ShareTicket ticket = 0;
  if (!ShareAcquire(fd, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &ticket)) {
    const DWORD le = GetLastError();
    ::close(fd);
    return FailCode(le);
  }
  std::string buf;
  bool step = false;
  if (nfirst > 0 && st.st_size == 0) {
    // Whoever finds the file empty writes its first bytes, once: the others wait
    // here and then find it no longer empty.
    step = ShareLockStep(fd, ShareStep::FirstBytes);
    if (fstat(fd, &st) == 0 && st.st_size == 0) buf.assign(static_cast<const char*>(first), nfirst);
  }
  if (n > 0) buf.append(static_cast<const char*>(data), n);
  bool ok = true;
  int err = 0;
  size_t done = 0;
  while (done < buf.size()) {
    const ssize_t w = ::write(fd, buf.data() + done, buf.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (step) ShareUnlockStep(fd, ShareStep::FirstBytes);
  ShareRelease(ticket);
  ::close(fd);
  if (!ok) return Fail(err);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileRotateIfLarger(const char* path, const char* old_path, int64_t min_size, bool* moved) {
  if (moved != nullptr) *moved = false;
  std::string npath;
  std::string nold;
  if (!toNative(path, &npath) || !toNative(old_path, &nold)) return false;
  // The rotation lock is a write lock: it needs a descriptor that may write.
  const int fd = OpenWithLockAccess(npath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) {
      SetLastError(ERROR_SUCCESS);
      return true;
    }
    return Fail(errno);
  }
  // Another process may have moved the file aside while this one waited: then the
  // name holds a new, small file and nothing is to be done.
  const bool step = ShareLockStep(fd, ShareStep::Rotation);
  auto done = [&](bool r) {
    if (step) ShareUnlockStep(fd, ShareStep::Rotation);
    const DWORD le = GetLastError();
    ::close(fd);
    SetLastError(le);
    return r;
  };
  struct stat held;
  struct stat now;
  if (fstat(fd, &held) != 0 || stat(npath.c_str(), &now) != 0 || held.st_dev != now.st_dev ||
      held.st_ino != now.st_ino || (min_size >= 0 && now.st_size <= min_size)) {
    SetLastError(ERROR_SUCCESS);
    return done(true);
  }
  struct stat so;
  if (lstat(nold.c_str(), &so) == 0 && !MayReplace(nold, so)) return done(false);
  if (ShareBlocksDelete(npath.c_str())) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return done(false);
  }
  if (rename(npath.c_str(), nold.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return done(false);
  }
  if (moved != nullptr) *moved = true;
  SetLastError(ERROR_SUCCESS);
  return done(true);
}

DWORD FileAttributes(const char* path) { return FileAttributesTimeAndSize(path, nullptr, nullptr); }

DWORD FileAttributesTimeAndSize(const char* path, int64_t* unix_seconds, int64_t* size) {
  std::string native;
  if (!toNative(path, &native)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      SetLastError(MissingCode(native));
    } else {
      SetLastErrorFromErrno(errno);
    }
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISREG(st.st_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
  if (OwnerWriteCleared(st)) a |= FILE_ATTRIBUTE_READONLY;
  const size_t slash = native.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  if (name < native.size() && native[name] == '.' && native.compare(name, std::string::npos, ".") != 0 &&
      native.compare(name, std::string::npos, "..") != 0) {
    a |= FILE_ATTRIBUTE_HIDDEN;
  }
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  if (unix_seconds != nullptr) *unix_seconds = st.st_mtim.tv_sec;
  if (size != nullptr) *size = st.st_size;
  SetLastError(ERROR_SUCCESS);
  return a;
}

bool SetFileAttributesRO(const char* path, bool read_only) {
  std::string native;
  if (!toNative(path, &native)) return false;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return Fail(errno);
  const mode_t mode =
      read_only ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
  if (chmod(native.c_str(), mode & 07777) != 0) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileGetTimeAndSize(const char* path, int64_t* unix_seconds, int64_t* size) {
  std::string native;
  if (!toNative(path, &native)) return false;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return Fail(errno);
  if (unix_seconds != nullptr) *unix_seconds = st.st_mtim.tv_sec;
  if (size != nullptr) *size = st.st_size;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileSetTimePath(const char* path, int64_t unix_seconds) {
  std::string native;
  if (!toNative(path, &native)) return false;
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(unix_seconds);
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  if (utimensat(AT_FDCWD, native.c_str(), ts, 0) != 0) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileDelete(const char* path) {
  std::string native;
  if (!toNative(path, &native)) return false;
  struct stat st;
  if (!LstatExisting(native, &st) || !MayReplace(native, st)) return false;
  if (unlink(native.c_str()) != 0) return Fail(errno);
  ShareEndTempFile(st.st_dev, st.st_ino);
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Renames src over dst once both names are valid, src exists and nobody holds it
// against deletion, and dst may be replaced. sync_first puts the new content on disk
// before the rename and the new name after it; a caller that has already made the
// content durable leaves it off.
static bool MoveReplaceNative(const std::string& nsrc, const std::string& ndst, bool sync_first) {
  struct stat ss;
  if (!LstatExisting(nsrc, &ss)) return false;
  // A regular file is asked about as that look found it; anything else by its name.
  const bool regular = S_ISREG(ss.st_mode);
  bool own_temp = false;
  const bool blocked =
      regular ? ShareBlocksDeleteFound(nsrc.c_str(), ss.st_dev, ss.st_ino, &own_temp) : ShareBlocksDelete(nsrc.c_str());
  if (blocked) return FailCode(ERROR_SHARING_VIOLATION);
  struct stat sd;
  if (lstat(ndst.c_str(), &sd) == 0 && !MayReplace(ndst, sd)) return false;
  // A replace is how every safe save ends: put the new content on disk before the
  // name points at it, and the new name on disk after, so that a power cut leaves
  // either the old file or the whole new one.
  if (sync_first && S_ISREG(ss.st_mode)) {
    const int fd = open(nsrc.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const int err = SyncAndClose(fd, nsrc);
      if (err != 0) return Fail(err);
    }
  }
  if (!regular) own_temp = ShareHoldsTemp(nsrc.c_str());
  if (rename(nsrc.c_str(), ndst.c_str()) != 0) {
    if (errno == ENOENT) return FailCode(MissingCode(ndst));
    return Fail(errno);
  }
  if (own_temp) ShareEndTempFile(ss.st_dev, ss.st_ino);
  // Best effort: the rename itself has already succeeded.
  if (sync_first) SyncFolder(FolderOf(ndst));
  SetLastError(ERROR_SUCCESS);
  return true;
}

static bool MoveReplace(const char* src, const char* dst, bool sync_first) {
  std::string nsrc;
  std::string ndst;
  if (!toNative(src, &nsrc) || !toNative(dst, &ndst)) return false;
  return MoveReplaceNative(nsrc, ndst, sync_first);
}

bool FileMoveReplace(const char* src, const char* dst) { return MoveReplace(src, dst, true); }

bool FileMoveReplaceSynced(const char* src, const char* dst) { return MoveReplace(src, dst, false); }

bool FolderSyncToDisk(const char* path) {
  std::string native;
  if (!NativeFolder(path, &native)) return false;
  const int dfd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Fail(errno);
  const int r = fsync(dfd);
  const int err = errno;
  close(dfd);
  NoteSync(native.c_str(), true);
  if (r != 0 && err != EINVAL && err != EROFS) return Fail(err);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FolderCreate(const char* path) {
  std::string native;
  if (!NativeFolder(path, &native)) return false;
  if (mkdir(native.c_str(), 0777) != 0) {
    if (errno == ENOENT) return FailCode(ERROR_PATH_NOT_FOUND);
    return Fail(errno);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FolderRemove(const char* path) {
  std::string native;
  if (!NativeFolder(path, &native)) return false;
  if (rmdir(native.c_str()) != 0) return Fail(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FileSyncToDisk(const char* path) {
  std::string native;
  if (!toNative(path, &native)) return false;
  if (t_lote.profundidad > 0) {
    struct stat st;
    if (stat(native.c_str(), &st) == 0) {
      if (t_lote.volumenes.count(st.st_dev) == 0) t_lote.volumenes[st.st_dev] = FolderOf(native);
      SetLastError(ERROR_SUCCESS);
      return true;
    }
  }
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const int err = SyncAndClose(fd, native);
  if (err != 0) return Fail(err);
  SyncFolder(FolderOf(native));
  SetLastError(ERROR_SUCCESS);
  return true;
}

uint64_t DiskSyncCount() { return g_disk_syncs.load(); }

FileSyncBatch::FileSyncBatch() : exterior_(t_lote.profundidad == 0) { ++t_lote.profundidad; }

FileSyncBatch::~FileSyncBatch() { Finish(); }

bool FileSyncBatch::Finish() {
  if (hecho_) return true;
  hecho_ = true;
  --t_lote.profundidad;
  if (!exterior_) return true;
  std::map<dev_t, std::string> volumenes;
  volumenes.swap(t_lote.volumenes);
  int error = 0;
  for (const auto& v : volumenes) {
    const int fd = open(v.second.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      if (error == 0) error = errno;
      continue;
    }
    // One sync of the whole file system: the data and the folder entries of every
    // file written there; a write-back failure of any of them is reported here.
    const int r = syncfs(fd);
    const int err = errno;
    close(fd);
    NoteSync(v.second.c_str(), true);
    if (r != 0 && err != EINVAL && err != EROFS && error == 0) error = err;
  }
  if (error != 0) return Fail(error);
  SetLastError(ERROR_SUCCESS);
  return true;
}

void SetDiskSyncHook(DiskSyncHook hook, void* ctx) {
  g_sync_hook_ctx.store(ctx);
  g_sync_hook.store(hook);
}

}  // namespace plat
