#pragma once
// Windows share modes on Linux: every open file is entered in a process-wide
// table keyed by (device, inode) with its access and share mode, and opens that
// keep others out also take a flock so that other processes see them. A conflict
// is error 32 (sharing violation).
#include <cstdint>

#include "platform/wintypes.h"

namespace plat {

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1u;
constexpr DWORD FILE_SHARE_WRITE = 0x2u;
constexpr DWORD FILE_SHARE_DELETE = 0x4u;

// One registered open; 0 is "none".
using ShareTicket = uint64_t;

// Enters the open file fd (access GENERIC_*, share FILE_SHARE_*) in the table.
// False with error 32 when it conflicts with an open of this process or with a
// lock of another process; *ticket is then 0.
bool ShareAcquire(int fd, DWORD access, DWORD share, ShareTicket* ticket);
// Removes an entry (its flock goes with the file descriptor). 0 is ignored.
void ShareRelease(ShareTicket ticket);
// True when the native path names a file that an open of this process holds
// without FILE_SHARE_DELETE, so it may be neither deleted nor renamed now.
bool ShareBlocksDelete(const char* native_path);
// Number of entries (for tests of leaks).
int ShareOpenCount();

}  // namespace plat
