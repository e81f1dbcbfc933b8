#pragma once
// Win32-like file calls on paths of our syntax ("C:/x", "E:\\y", relative names).
// Every call maps the path through the drive table (platform/drives.h), so units
// that are not drives are refused with error 123; opens go through the share-mode
// table (platform/fileshare.h); the read-only attribute is the owner-write bit and
// is checked here, since root would otherwise write anyway. Every call sets the
// thread's last error (platform/lasterror.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/fileshare.h"
#include "platform/wintypes.h"

namespace plat {

// Creation modes of FileOpen.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Origins of FileSeek.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01u;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10u;
// Every regular file carries it, as a file that was written since its last backup.
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Opens a file as CreateFileW does (access GENERIC_*, share FILE_SHARE_*, creation
// mode above); nullptr on failure. Folders cannot be opened.
HANDLE FileOpen(const char* path, DWORD access, DWORD share, DWORD creation);
// Opens an existing file to read, letting others only read, when the name itself
// is a regular file: never through a symbolic link, and a pipe, device or folder
// found at the name is refused at once (5) rather than waited on or read without
// end. For files whose content and kind come from outside.
HANDLE FileOpenRegular(const char* path);
// True when the name itself (not the target of a link) is a regular file; a
// missing name sets 2 or 3, anything else 5.
bool FileIsRegular(const char* path);
// Closes a handle of FileOpen; false on a null handle or a failed close.
bool FileClose(HANDLE h);
// Reads up to n bytes; *done gets the count (0 at the end). False on an error.
bool FileRead(HANDLE h, void* buf, DWORD n, DWORD* done);
// Writes n bytes; *done gets the count. False unless all were written.
bool FileWrite(HANDLE h, const void* buf, DWORD n, DWORD* done);
// Moves the file pointer (64-bit); *pos gets the new position when given.
bool FileSeek(HANDLE h, int64_t distance, DWORD origin, int64_t* pos);
// The current size of the open file.
bool FileGetSize(HANDLE h, int64_t* size);
// The size the open of h found (after a truncation it made), without a new look
// at the file; -1 for a null handle. A later change by anybody is only seen by
// FileGetSize.
int64_t FileSizeAtOpen(HANDLE h);
// Sends buffered data to the disk.
bool FileFlush(HANDLE h);
// Cuts or extends the file at the current position.
bool FileSetEnd(HANDLE h);
// Sets the last-write (and access) time of an open file: seconds since 1970, UTC.
bool FileSetTime(HANDLE h, int64_t unix_seconds);

// Reads up to n bytes of a stream of StreamOpen straight from its descriptor,
// without passing them through the stream's small buffer; the stream then stands
// after them as with fread. *done gets the count (short only at the end). False
// on an error, or at once (nothing read) for a stream that is not one of ours.
bool StreamReadBulk(FILE* f, void* buf, size_t n, size_t* done);
// The current size of the regular file under an open C stream, its pending
// output written first, with one look at the open file; false (ERROR_NOT_SUPPORTED)
// for a stream on anything else.
bool StreamGetSize(FILE* f, int64_t* size);
// The same as FileSetTime for an open C stream: its buffered data is written first, so that no
// later write moves the time again.
bool StreamSetTime(FILE* f, int64_t unix_seconds);

// Copies n bytes by the kernel (copy_file_range) from the read position of
// `from` (a stream of StreamOpen, or a handle) to the write position of the
// handle `to`, without passing them through this process; both positions move
// on by the bytes copied, *done gets their count. False with ERROR_NOT_SUPPORTED
// where the kernel will not copy between these two files (other file systems, a
// kernel or file system without it): the caller then reads and writes the rest.
// Any other failure is a real one (a full disk, a read error); a source that
// ends early gives true with *done short.
bool StreamCopyToFile(FILE* from, HANDLE to, int64_t n, int64_t* done);
bool FileCopyToFile(HANDLE from, HANDLE to, int64_t n, int64_t* done);
// For tests: once the kernel has copied after_bytes more bytes (0: at once), the
// kernel copy acts as if the kernel answered every call with this errno (EXDEV,
// ENOSYS, EINVAL, ENOSPC, EINTR...); the call that reaches after_bytes is cut
// short there, so the answer may come inside a block. 0 gives the kernel's own
// answers again.
void SetKernelCopyRefusalForTests(int err, int64_t after_bytes = 0);

// How FileCopyNew ended.
enum class CopyNewResult {
  Done,         // dst holds src's bytes and date and is on the disk (or noted in a FileSyncBatch)
  NotTried,     // nothing was made: src is no regular file that opens, or dst is not a free name
                // in a folder (last error set); the caller takes its general path, which says why
  CopyFailed,   // reading, writing or a source that ended early; dst was deleted again
  CloseFailed,  // the close of dst failed; dst was deleted again
  SyncFailed,   // dst could not be put on the disk; dst was deleted again
};
// Copies the regular file src to dst, a name that must be free, with as few calls
// as the copy allows. It acts as these would one after the other: StreamOpen(src,
// "rb"); FileModeLike(src) and FileOpen(dst, GENERIC_WRITE, 0, CREATE_NEW) (so dst
// is created exclusively, never through a link, keeping everybody out);
// FileCopyExecBits; StreamCopyToFile, with reads and writes where the kernel will
// not copy; FileSetTime with src's last-write time; FileClose; FileSyncToDisk(dst).
// On a failure after dst was made, dst is deleted (FileDelete) and the last error
// tells the failure. *created tells whether dst was made (and closed).
CopyNewResult FileCopyNew(const char* src, const char* dst, bool* created);

// Which file a name or a stream stands for: its device and inode, with its size
// and the time of its last change (of data or of its attributes, in nanoseconds
// where the file system keeps them). A file removed and made anew may get the
// same inode, never the same change time; nor does a file written again.
// The time of the last write of its data stays through a rename (its change
// time does not): a file renamed tells by it whether it was written meanwhile.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t change_ns = 0;
  int64_t write_ns = 0;
};
bool SameFileState(const FileIdentity& a, const FileIdentity& b);
// The file under an open stream, its pending output written first.
bool StreamIdentity(FILE* f, FileIdentity* out);
// The regular file a path names itself: a link (not followed), a folder or
// anything else answers false, as does a missing name.
bool PathIdentity(const char* path, FileIdentity* out);

// Opens a C stream with an fopen mode text ("rb", "w+b", ...). A stream that only
// reads or only appends ("a") lets others read and write (the C run-time's share
// mode); any other that writes lets others only read, so two such writers, of this
// or of another process, exclude each other (32), and keep appenders out. Neither lets the file be deleted or renamed
// meanwhile. The stream is a normal FILE*: fclose releases everything. Writes to a read-only file are refused. A 'w'
// mode with 'x' ("wbx") creates a new file only: an existing file or a link at the name (even one leading nowhere)
// fails with ERROR_FILE_EXISTS.
FILE* StreamOpen(const char* path, const char* mode);

// True when the folder at path (the name itself, not through a link) belongs to
// this user and nobody else may add, remove or rename anything in it.
bool FolderIsOwn(const char* path);
// Creates a new file to write ("wb") for a writer that fills it and closes it at
// once in a folder that FolderIsOwn passed (an unpacker in its own folder; the
// caller asks once per folder). It is made with O_EXCL, never through a link (an
// existing name or a link fails with ERROR_FILE_EXISTS), so nobody holds it at its
// birth and nobody but this user may reach its name: it takes no share marks,
// which would only cost their calls, and other opens judge it as unheld.
FILE* StreamCreateOwn(const char* path);

// The temporary file of a save, path, beside its target: created exclusively for
// reading and writing, never through a link, after removing a leftover of that name
// that nobody holds (one that somebody holds: 32). It is private from the start and
// takes the target's permission bits (a new target: 0666 under the umask), so a
// private file never becomes readable by others. Until FileMoveReplace or FileDelete
// consumes it, or FileReleaseTemp, the name stays held against every other open,
// delete and save, also after the handle or stream is closed.
// With private_file the file is 0600 whatever the target's bits are: it holds a
// secret and stays the user's own after it replaces the target.
HANDLE FileCreateTemp(const char* path, const char* target, bool private_file = false);
// The same as a C stream with an fopen mode text.
FILE* StreamCreateTemp(const char* path, const char* mode, const char* target, bool private_file = false);
// Lets go of a temporary file of this process without deleting it (a commit that failed).
void FileReleaseTemp(const char* path);
// Saves the n bytes of data as the whole new content of path, the one way a small
// file of the program's own is replaced: written to the temporary file temp beside
// it (see FileCreateTemp, private_file as there), put on the disk and renamed over
// path in one step, so that a reader or a power cut finds the old content or the
// new, never a part. On failure nothing is replaced, temp is gone and the last
// error is set.
bool FileSaveWhole(const char* path, const char* temp, const void* data, size_t n, bool private_file = false);
// The same on the system's own names, taken as they stand: a backslash or a colon
// is a part of a name there, never a separator or a unit.
bool FileSaveWholeNative(const std::string& path, const std::string& temp, const void* data, size_t n,
                         bool private_file = false);
// Gives the open file the executable bits of the file src, for each class of users
// that may read it (a copied program stays a program).
bool FileCopyExecBits(HANDLE h, const char* src);
// While one lives, the files this thread creates (a new name, the temporary file of
// a save) get no permission that the regular file src lacks, the owner's write
// aside; the umask still narrows. So a copy is never open to anybody its source
// keeps out. A src that is no regular file on a drive changes nothing.
class FileModeLike {
 public:
  explicit FileModeLike(const char* src);
  ~FileModeLike();
  FileModeLike(const FileModeLike&) = delete;
  FileModeLike& operator=(const FileModeLike&) = delete;

 private:
  unsigned previous_;
};
// Makes the regular file at path (the name itself, never through a link) runnable
// by its owner alone: read and run for the owner, the owner's write bit as it was,
// nothing for anybody else. Anything but a regular file is refused (5).
bool FileMakeOwnerExecutable(const char* path);

// Appends the n bytes of data to path with one write on an O_APPEND descriptor, so
// that the records of several processes interleave whole; the file is created when
// missing, and when it is empty the nfirst bytes of first (a byte-order mark) go
// in front of the data in that same write. The open lets others read, write and
// delete: only an open that keeps writers out refuses it (32).
bool FileAppendAtomic(const char* path, const void* first, DWORD nfirst, const void* data, DWORD n);
// Moves path onto old_path (replacing it) when path still holds more than min_size
// bytes (any size when min_size is negative); *moved tells whether it did. The check
// and the move run under a lock that every process moving the same file takes, so
// two processes never move one file aside twice. False (nothing moved) when path or
// old_path is held against deletion (32) or old_path is read-only or a folder (5).
bool FileRotateIfLarger(const char* path, const char* old_path, int64_t min_size, bool* moved);

// Attributes of a file or folder; INVALID_FILE_ATTRIBUTES when it is missing.
DWORD FileAttributes(const char* path);
// The same with, for anything found, its last-write time (seconds since 1970 UTC)
// and byte size from that one look (each pointer may be null).
DWORD FileAttributesTimeAndSize(const char* path, int64_t* unix_seconds, int64_t* size);
// Sets the read-only attribute (clears every write bit) or clears it (gives the
// owner write back); other attribute bits are ignored.
bool SetFileAttributesRO(const char* path, bool read_only);
// Last-write time of a file, seconds since 1970 UTC; *size gets its byte size when given.
bool FileGetTimeAndSize(const char* path, int64_t* unix_seconds, int64_t* size);
// Sets the last-write (and access) time of a file, seconds since 1970 UTC.
bool FileSetTimePath(const char* path, int64_t unix_seconds);
// Deletes a file: refused for folders, read-only files (5) and files held open
// without FILE_SHARE_DELETE by this or another process (32).
bool FileDelete(const char* path);
// Renames src to dst in one atomic step, replacing an existing dst (never a folder,
// never a read-only file; a link is replaced, not followed). Either held without
// FILE_SHARE_DELETE by this or another process: 32. Fails across volumes (17):
// nothing is copied.
bool FileMoveReplace(const char* src, const char* dst);
// Creates one folder (its parent must exist).
bool FolderCreate(const char* path);
// Removes an empty folder.
bool FolderRemove(const char* path);
// Puts a written file on the disk: its data, then the folder entry that names
// it, so that a file reported written survives a power cut. False when the
// data cannot be synced; the folder's sync is best effort.
bool FileSyncToDisk(const char* path);
// Data and folder syncs done by this process (for diagnostics and tests).
uint64_t DiskSyncCount();
// Called after every data or folder sync with the native path synced and
// whether it was a folder; nullptr removes it. For tests that check what a
// durable write put on the disk.
using DiskSyncHook = void (*)(const char* native_path, bool folder, void* ctx);
void SetDiskSyncHook(DiskSyncHook hook, void* ctx);

// A scope in which FileSyncToDisk on this thread only notes the file's volume;
// Finish then puts each noted volume on disk with one file-system sync. A tree
// copy of thousands of small files needs that instead of two syncs per file.
// Batches nest: only the outermost one syncs. A batch not finished finishes when
// it ends, its result unseen.
class FileSyncBatch {
 public:
  FileSyncBatch();
  ~FileSyncBatch();
  FileSyncBatch(const FileSyncBatch&) = delete;
  FileSyncBatch& operator=(const FileSyncBatch&) = delete;
  // False (last error set) when a noted volume could not be synced; true for an
  // inner batch, whose files the outermost one syncs.
  bool Finish();

 private:
  bool exterior_;
  bool hecho_ = false;
};

}  // namespace plat
