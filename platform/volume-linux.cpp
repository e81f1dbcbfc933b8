#include "platform/volume.h"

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

}  // namespace plat
