#include "platform/fileshare.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/lasterror.h"

namespace plat {

namespace {

struct ShareEntry {
  dev_t dev;
  ino_t ino;
  DWORD access;
  DWORD share;
};

struct ShareTable {
  std::mutex lock;
  std::map<ShareTicket, ShareEntry> entries;
  ShareTicket next = 1;
};

ShareTable& Table() {
  static ShareTable* t = new ShareTable();  // never destroyed: files may close during exit
  return *t;
}

bool Conflicts(const ShareEntry& held, DWORD access, DWORD share) {
  if ((access & GENERIC_READ) && !(held.share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(held.share & FILE_SHARE_WRITE)) return true;
  if ((held.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((held.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

// Other processes only see flock's two kinds: an open that lets others write
// takes none, one that keeps writers out and only reads takes a shared lock,
// everything else an exclusive one.
int FlockKind(DWORD access, DWORD share) {
  if ((share & FILE_SHARE_READ) && (share & FILE_SHARE_WRITE)) return 0;
  if ((share & FILE_SHARE_READ) && !(access & GENERIC_WRITE)) return LOCK_SH;
  return LOCK_EX;
}

}  // namespace

bool ShareAcquire(int fd, DWORD access, DWORD share, ShareTicket* ticket) {
  if (ticket != nullptr) *ticket = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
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
  if (kind != 0) {
    int r;
    do {
      r = flock(fd, kind | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      // Only a lock held elsewhere counts as a conflict; file systems that do not
      // support flock leave the share check to this process.
      if (errno == EWOULDBLOCK) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
      }
    }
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

bool ShareBlocksDelete(const char* native_path) {
  struct stat st;
  if (native_path == nullptr || stat(native_path, &st) != 0) return false;
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  for (const auto& kv : t.entries) {
    const ShareEntry& e = kv.second;
    if (e.dev == st.st_dev && e.ino == st.st_ino && !(e.share & FILE_SHARE_DELETE)) return true;
  }
  return false;
}

int ShareOpenCount() {
  ShareTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  return static_cast<int>(t.entries.size());
}

}  // namespace plat
