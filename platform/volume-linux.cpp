#include "platform/volume.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/drives.h"
#include "platform/lasterror.h"

namespace plat {

bool VolumeFreeBytes(const char* path, int64_t* free_bytes) {
  std::string native;
  if (!toNative(path, &native)) return false;
  struct statvfs sv;
  if (statvfs(native.c_str(), &sv) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  const unsigned __int128 total = static_cast<unsigned __int128>(sv.f_bfree) * sv.f_frsize;
  *free_bytes = total > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(total);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool VolumeKeepsFileIdentities(const char* path) {
  std::string native;
  if (!toNative(path, &native)) return false;
  struct statfs fs {};
  if (statfs(native.c_str(), &fs) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  // The kernels this runs on give these a fine change time once its times were
  // looked at; the others may give a rewrite in the same clock tick the same time.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2/3/4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0x01021994UL:  // tmpfs
      return true;
    default: return false;
  }
}

}  // namespace plat
