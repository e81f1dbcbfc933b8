#pragma once
// The drive table: gives the "X:" unit syntax a meaning on Linux.
// C: is "/"; mounted removable, remote and optical volumes get the letters from D:
// in mount-point order, stable within a run. SEYVAN_DRIVES ("E=/some/folder;F=/other")
// replaces the list of those volumes (and may also move C:). Its volumes are removable,
// except one whose folder ends in ",cdrom" ("F=/some/iso,cdrom"), which is an optical
// volume: that is how a test or the demo stands for a CD without mounting one.
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace plat {

enum class DriveKind { Fixed, Removable, Remote, CdRom };

struct DriveEntry {
  char letter = 0;   // upper-case 'C'..'Z'
  std::string root;  // native folder, without a final '/' (except "/" itself)
  DriveKind kind = DriveKind::Fixed;
};

// The current table, ordered by letter.
std::vector<DriveEntry> Drives();
// The entry of one letter (either case); false when the letter names no drive.
bool FindDrive(char letter, DriveEntry* out);
// Maps a path of our syntax to a native path. "X:" units go through the table
// ('\' and '/' both separate); paths without a unit are passed on with '\' as '/'.
// Any other unit ("FTP1:", "WPD:", "ISTREAM:", "http:") is refused with error 123,
// a letter outside the table with error 3.
bool toNative(const char* path, std::string* native);
// Maps an absolute native path back to "X:/..." through the longest matching root;
// false for a relative path or one no drive holds.
bool fromNative(const char* native, std::string* path);
// fromNative for a folder that exists, without reading the mount table when no
// file system on the folder's way from "/" is one that may have a letter of its
// own (removable, remote, optical): the folder is then on C:. Otherwise, or when
// SEYVAN_DRIVES is set or the table is already read, it is fromNative. For
// records taken before main, where the mount table is not read yet.
bool fromNativeExisting(const char* native, std::string* path);
// The Windows drive type (DRIVE_FIXED, DRIVE_REMOVABLE, DRIVE_REMOTE, DRIVE_CDROM)
// of the drive a "X:" text names; DRIVE_NO_ROOT_DIR for a letter the table lacks
// and DRIVE_UNKNOWN for a text that names no letter.
UINT DriveType(const char* drive);
// Forgets the cached table so that the next call reads the mounts and
// SEYVAN_DRIVES again (letters already given to mounts are kept).
void ReloadDrives();

}  // namespace plat
