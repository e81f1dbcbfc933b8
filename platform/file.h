#pragma once
// Win32-like file calls on paths of our syntax ("C:/x", "E:\\y", relative names).
// Every call maps the path through the drive table (platform/drives.h), so units
// that are not drives are refused with error 123; opens go through the share-mode
// table (platform/fileshare.h); the read-only attribute is the owner-write bit and
// is checked here, since root would otherwise write anyway. Every call sets the
// thread's last error (platform/lasterror.h).
#include <cstdint>
#include <cstdio>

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
// Sends buffered data to the disk.
bool FileFlush(HANDLE h);
// Cuts or extends the file at the current position.
bool FileSetEnd(HANDLE h);
// Sets the last-write (and access) time of an open file: seconds since 1970, UTC.
bool FileSetTime(HANDLE h, int64_t unix_seconds);

// Opens a C stream with an fopen mode text ("rb", "w+b", ...) under the share mode
// of the C run-time (others may read and write, not delete). The stream is a
// normal FILE*: fclose releases everything. Writes to a read-only file are refused.
FILE* StreamOpen(const char* path, const char* mode);

// Attributes of a file or folder; INVALID_FILE_ATTRIBUTES when it is missing.
DWORD FileAttributes(const char* path);
// Sets the read-only attribute (clears every write bit) or clears it (gives the
// owner write back); other attribute bits are ignored.
bool SetFileAttributesRO(const char* path, bool read_only);
// Last-write time of a file, seconds since 1970 UTC; *size gets its byte size when given.
bool FileGetTimeAndSize(const char* path, int64_t* unix_seconds, int64_t* size);
// Sets the last-write (and access) time of a file, seconds since 1970 UTC.
bool FileSetTimePath(const char* path, int64_t unix_seconds);
// Deletes a file: refused for folders, read-only files (5) and files held open
// without FILE_SHARE_DELETE (32).
bool FileDelete(const char* path);
// Renames src to dst in one atomic step, replacing an existing dst (never a folder,
// never a read-only file). Fails across volumes (17): nothing is copied.
bool FileMoveReplace(const char* src, const char* dst);
// Creates one folder (its parent must exist).
bool FolderCreate(const char* path);
// Removes an empty folder.
bool FolderRemove(const char* path);

}  // namespace plat
