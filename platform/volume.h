#pragma once
// Space on the volume that holds a path of our syntax ("C:/x", "E:\\y").
#include <cstdint>

namespace plat {

// Free bytes of the volume (all free blocks, not only those open to this user):
// statvfs free blocks times the fragment size. Sets the last error on failure.
bool VolumeFreeBytes(const char* path, int64_t* free_bytes);
// The file system that holds path keeps a file's inode number for its life and
// gives it a later change time for every change after its times were looked at,
// so an unchanged identity (device, inode, size, change time) means unchanged
// bytes. False where that is not known of it (FAT, network shares, FUSE, and
// file systems whose change time runs in clock ticks) or it cannot be told.
bool VolumeKeepsFileIdentities(const char* path);

}  // namespace plat
