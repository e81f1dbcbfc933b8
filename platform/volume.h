#pragma once
// Space on the volume that holds a path of our syntax ("C:/x", "E:\\y").
#include <cstdint>

namespace plat {

// Free bytes of the volume (all free blocks, not only those open to this user):
// statvfs free blocks times the fragment size. Sets the last error on failure.
bool VolumeFreeBytes(const char* path, int64_t* free_bytes);

}  // namespace plat
