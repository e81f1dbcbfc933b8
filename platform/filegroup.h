#pragma once
// A group of files written under temporary names and committed together: one
// sync of the file system puts all their bytes on the disk, then each takes its
// name, then each folder's entries go to the disk once (the file-system sync is
// FileSyncBatch's, file.h). Two syncs for the whole
// group instead of a data and a folder sync per file.

namespace plat {

// Renames src to dst as FileMoveReplace does (same refusals), but syncs nothing:
// the caller has already put src's bytes on the disk and syncs the folder after.
bool FileMoveReplaceSynced(const char* src, const char* dst);

// Puts a folder's entries on the disk. False (last error set) when it cannot.
bool FolderSyncToDisk(const char* path);

}  // namespace plat
