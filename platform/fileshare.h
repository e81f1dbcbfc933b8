#pragma once
// Windows share modes on Linux. Every open file is entered in a process-wide table
// keyed by (device, inode) with its access and share mode. Other processes see the
// same rules through open-file-description locks on a few bytes far beyond any
// real data: one byte per access kind held and one per kind kept out, so a second
// process's open, delete or rename is judged exactly as one of this process would
// be. Opens that keep others out also take a flock, so that programs which only
// know flock see them, and a flock of such a program keeps our opens out. A conflict
// is error 32 (sharing violation).
#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace plat {

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1u;
constexpr DWORD FILE_SHARE_WRITE = 0x2u;
constexpr DWORD FILE_SHARE_DELETE = 0x4u;

// One registered open; 0 is "none".
using ShareTicket = uint64_t;

// Enters the open file fd (access GENERIC_*, share FILE_SHARE_*) in the table and
// takes its locks. False with error 32 when it conflicts with an open of this or of
// another process; *ticket is then 0 and fd holds nothing.
bool ShareAcquire(int fd, DWORD access, DWORD share, ShareTicket* ticket);
// The same for a caller that has just asked fstat of fd: dev and ino are its answer.
bool ShareAcquireFile(int fd, uint64_t dev, uint64_t ino, DWORD access, DWORD share, ShareTicket* ticket);
// Removes an entry (its locks go with the file descriptor). 0 is ignored.
void ShareRelease(ShareTicket ticket);
// Removes the entry of fd, which stays open, and takes its locks off at once, so
// that opens which keep it out may come in while it is idle.
void ShareReleaseKeepOpen(int fd, ShareTicket ticket);
// True when the native path names a file that an open of this or of another
// process holds without FILE_SHARE_DELETE, or that another program holds with a
// flock of either kind, so it may be neither deleted nor renamed (nor replaced)
// now. A temporary file this process holds (below) does not block itself.
bool ShareBlocksDelete(const char* native_path);
// The same for the regular file (dev, ino) that a look at native_path itself (not
// through a link) has just found, without looking again; *own_temp (when given)
// tells whether it is a temporary file this process holds (see ShareHoldsTemp).
bool ShareBlocksDeleteFound(const char* native_path, uint64_t dev, uint64_t ino, bool* own_temp);
// Number of entries (for tests of leaks).
int ShareOpenCount();

// The temporary file of a save is held from its creation to its commit: fd (just
// created at native_path) keeps its locks, and an exclusive owner mark, after the
// descriptor itself is closed, until ShareEndTemp. False with error 32 when another
// open got hold of the new file first.
bool ShareHoldTemp(int fd, const char* native_path);
// Ends this process's hold of native_path (after its commit, its deletion, or when
// it is left behind).
void ShareEndTemp(const char* native_path);
// The same for the file (device, inode) whose name is already gone or moved.
void ShareEndTempFile(uint64_t dev, uint64_t ino);
// True when native_path is the temporary file that this process holds, and still
// the same file.
bool ShareHoldsTemp(const char* native_path);
// Claims the file open on fd as left over: true only when no open of any process
// (and no flock) holds it; the claim lasts until fd is closed.
bool ShareClaimStale(int fd);

// Short steps on one file that several processes must not interleave (writing the
// first bytes of an empty log, moving a log aside) take one of these locks on fd's
// file. ShareLockStep waits for it; false only where the file system keeps no locks.
enum class ShareStep { FirstBytes, Rotation };
bool ShareLockStep(int fd, ShareStep step);
void ShareUnlockStep(int fd, ShareStep step);

// A file that is changed by loading it, changing it and saving the whole of it
// again (a hive, a profile) is changed under this lock on its folder, which every
// process takes for the same steps: two processes never save over each other's
// change. The folder is made first (private) when missing. Only a folder of this
// user that nobody else may open is locked (whoever may open it could lock it and
// keep our changes waiting for ever); for any other folder, or one that cannot be
// opened, the lock holds nothing and the change goes on alone, as before.
class FolderChangeLock {
 public:
  explicit FolderChangeLock(const std::string& folder);
  ~FolderChangeLock();
  FolderChangeLock(const FolderChangeLock&) = delete;
  FolderChangeLock& operator=(const FolderChangeLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A lock that lets processes of this user do one long piece of work one at a time
// (the program's own update): an exclusive flock on a lock file of its own, made
// (0600) when missing and never removed. The lock is held from a successful TryLock
// until the object goes; a started program does not inherit it. The file may carry
// a short note from its holder to the next one.
class ProcessLockFile {
 public:
  enum class Try { Held, Busy, Failed };
  explicit ProcessLockFile(std::string native_path);
  ~ProcessLockFile();
  ProcessLockFile(const ProcessLockFile&) = delete;
  ProcessLockFile& operator=(const ProcessLockFile&) = delete;
  // Takes the lock without waiting: Held (also when held already), Busy when another
  // holder has it, Failed (with the error) when the file cannot be opened or locked:
  // a link, not a regular file, another user's file, a file system without locks.
  Try TryLock();
  bool Held() const { return fd_ >= 0; }
  // The holder's note (at most 4 KiB); empty without the lock.
  std::string ReadNote() const;
  // Replaces the note; false without the lock or when the write fails.
  bool WriteNote(const std::string& note);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace plat
