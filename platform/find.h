#pragma once
// Listing a folder the way FindFirstFile/FindNextFile did: a pattern in our path
// syntax ("C:/x/*.*", "E:\\maps\\*.map") names the folder and, in its last
// component, the names wanted. '*' matches any run of characters, '?' one
// character, letters match without regard to ASCII case, and a pattern ending in
// ".*" also takes names without a dot ("*.*" takes every name). "." and ".." are
// listed like every other entry; the caller filters them.
#include <cstdint>
#include <string>
#include <unordered_set>

#include "platform/wintypes.h"

namespace plat {

struct FindData {
  std::string name;        // UTF-8 name of the entry, no folder part
  DWORD attributes = 0;    // FILE_ATTRIBUTE_* of platform/file.h
  int64_t size = 0;        // bytes; 0 for folders
  int64_t write_time = 0;  // last write, seconds since 1970 UTC
};

// Opens a listing and gives its first matching entry; nullptr (last error set)
// when the folder cannot be read or nothing matches (ERROR_FILE_NOT_FOUND).
HANDLE FindFirst(const char* pattern, FindData* out);
// The next matching entry; false at the end (ERROR_NO_MORE_FILES) or on an error.
bool FindNext(HANDLE h, FindData* out);
// Ends a listing of FindFirst; false for a null handle.
bool FindClose(HANDLE h);
// The name matching rule above.
bool FindMatches(const char* pattern, const char* name);
// The entry at path is itself a symbolic link (the link is not followed); false
// when it is missing or is anything else.
bool IsLink(const char* path);
// The one rule for writing below a folder that must hold what is written: some
// component of `below` ('/' or '\\' separated, our path syntax) is a symbolic link
// when it is taken under `root` (root's own components are not judged). The first
// such component's full path goes to *link. `known_free`, when given, remembers the
// paths found free of links so that a long listing looks at each once.
bool LinkOnTheWay(const char* root, const char* below, std::string* link = nullptr,
                  std::unordered_set<std::string>* known_free = nullptr);

// The file system under the folder (our path syntax) takes names that differ only
// in letter case for one name (FAT, exFAT, NTFS, a case-folding folder). Judged
// from the file system's kind, the folder's case-folding flag and a look at one
// of its names in the other case; false when none of them tells.
bool FoldsCase(const char* folder);
// Tests: folders below this native folder count as folding case ("" ends it),
// for machines where no such file system can be made.
void SetFoldsCaseForTests(const std::string& native_folder);

}  // namespace plat
