#include "platform/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/drives.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"
#include "platform/thread.h"

namespace plat {

namespace {

bool Fail(int err) {
  SetLastErrorFromErrno(err);
  return false;
}

bool FailCode(DWORD code) {
  SetLastError(code);
  return false;
}

// A missing parent folder is "path not found", as Windows says.
DWORD MissingCode(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  const std::string parent = native.substr(0, slash);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// The share marks are read locks, which only a descriptor that may read can take:
// the log is opened to read as well when its permissions allow.
int OpenForAppend(const std::string& native) {
  const int flags = O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(native.c_str(), flags | O_RDWR, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != EACCES) return fd;
  do {
    fd = ::open(native.c_str(), flags | O_WRONLY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, const std::string& buf, int* err) {
  size_t done = 0;
  while (done < buf.size()) {
    const ssize_t w = ::write(fd, buf.data() + done, buf.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *err = w < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

HeldLogFile::~HeldLogFile() { Close(); }

void HeldLogFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  native_.clear();
}

int64_t HeldLogFile::Size() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool HeldLogFile::Append(const char* path, const void* first, DWORD nfirst, const void* data, DWORD n, int64_t* size) {
  std::string native;
  if (!toNative(path, &native)) return false;
  // A child after fork shares the parent's open file description and with it the
  // locks taken on it: it lets the inherited descriptor go and opens its own.
  if (fd_ >= 0 && owner_ != CurrentProcessId()) Close();
  // One stat of the name per line tells whether it still names the file held, and
  // gives what the line needs of it: its kind, its read-only mark and its size.
  struct stat st {};
  if (fd_ >= 0 && (native != native_ || stat(native.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != dev_ ||
                   static_cast<uint64_t>(st.st_ino) != ino_)) {
    Close();
  }
  if (fd_ < 0) {
    const int fd = OpenForAppend(native);
    if (fd < 0) {
      if (errno == ENOENT) return FailCode(MissingCode(native));
      if (errno == EISDIR) return FailCode(ERROR_ACCESS_DENIED);
      return Fail(errno);
    }
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return Fail(e);
    }
    fd_ = fd;
    native_ = native;
    dev_ = static_cast<uint64_t>(st.st_dev);
    ino_ = static_cast<uint64_t>(st.st_ino);
    owner_ = CurrentProcessId();
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
    Close();
    return FailCode(ERROR_ACCESS_DENIED);
  }
  // The marks are taken for the line only: between lines the log is idle, and an
  // open that keeps writers out (a reader of the log) may come in meanwhile.
  ShareTicket ticket = 0;
  if (!ShareAcquireFile(fd_, dev_, ino_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        &ticket)) {
    const DWORD le = GetLastError();
    Close();
    return FailCode(le);
  }
  std::string buf;
  bool step = false;
  if (nfirst > 0 && st.st_size == 0) {
    // Whoever finds the file empty writes its first bytes, once: the others wait
    // here and then find it no longer empty.
    step = ShareLockStep(fd_, ShareStep::FirstBytes);
    if (fstat(fd_, &st) == 0 && st.st_size == 0) buf.assign(static_cast<const char*>(first), nfirst);
  }
  if (n > 0) buf.append(static_cast<const char*>(data), n);
  int err = 0;
  const bool ok = WriteAll(fd_, buf, &err);
  if (step) ShareUnlockStep(fd_, ShareStep::FirstBytes);
  ShareReleaseKeepOpen(fd_, ticket);
  if (!ok) {
    Close();
    return Fail(err);
  }
  // The look before the line gave the file's size and an O_APPEND write goes on at
  // the end: what was there plus the line, without asking the file again.
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size) + static_cast<int64_t>(buf.size());
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace plat
