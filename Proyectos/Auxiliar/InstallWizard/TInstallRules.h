#pragma once
// The installer's rules on a single file and its target: the size and MD5
// check of the run's integrity type, the equality of two files, the room on a
// target unit and the target's folder.
#include <cstdint>

#include "DString.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

class TInstallRules {
 public:
  // The rule of the integrity type (_sizeKb holds bytes): 0 MD5 when one is
  // given and the size is under 400,000,000 bytes, else the size; 1 the size
  // when given, else the MD5; 2 the size when given; anything else fails. A
  // failed MD5 is a failure (the size is not asked then).
  static bool Check_IntegrityFile(const TStringNomFitx& _file, const int64_t& _sizeKb, const DString& _md5,
                                  int _integrity_type);
  // The file's MD5 (left in _calculated_md5) equals _md5, letter case aside.
  static bool Check_FileMD5(const TStringNomFitx& _file, const DString& _md5, DString& _calculated_md5);
  // Both exist with the same name and size (contents are not compared).
  static bool AreFilesEqual(const TStringNomFitx& src, const TStringNomFitx& dest);
  // The source fits on the unit of destUnitPath (KB, strictly more free than
  // needed; a free size that cannot be learnt counts as room). A temporary
  // file needs 2.1 times the file: when only the plain copy fits,
  // copyWithTempFile becomes false. text is left alone.
  static bool IsSpaceForFile(const TStringNomFitx& fileToCopyPath, const TStringNomFitx& destUnitPath,
                             bool& copyWithTempFile, DString& text);
  // Free KB of the unit of _Path. The Wi-Fi device tells no free space: it is
  // asked whether _NeededSizeKb (held to 0..0xFFFFFFFF) fits, and answers that
  // amount, or 0 and false.
  static bool Disk_Free(const TStringNomFitx& _Path, int64_t& _SizeKb, const int64_t _NeededSizeKb);
  // The folder of _path (its folder part when _isFile) exists or was made: three
  // tests, then three creations, 300 ms and 400 ms apart; a missing unit is
  // reported at once. An empty path is false with no error and no trace.
  static bool CheckFolder(const DString& _func, const TStringNomFitx& _path, TStringErr& _strError, bool _isFile);
  // The extension (compared exactly) is one of the waypoint files: "WPT", "MRK",
  // "UPT", "LOC", "BWPT", "TXT".
  static bool EsExtension_Waypoints(const DString& ext);
};
