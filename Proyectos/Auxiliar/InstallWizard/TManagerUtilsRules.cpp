// The session's names of the installer's rules on a file and its target, and
// the installer's names of the rules its units still define on the session.
#include "TInstallRules.h"
#include "TManagerUtils.h"

bool TManagerUtils_base::CheckFolder(const DString& _func, const TStringNomFitx& _path, TStringErr& _strError,
                                     bool _isFile) {
  return TInstallRules::CheckFolder(_func, _path, _strError, _isFile);
}

bool TInstallRules::EsExtension_Waypoints(const DString& ext) { return TManagerUtils_base::EsExtension_Waypoints(ext); }

bool TInstallRules::Check_IntegrityFile(const TStringNomFitx& _file, const int64_t& _sizeKb, const DString& _md5,
                                        int _integrity_type) {
  return TManagerUtils_base::Check_IntegrityFile(_file, _sizeKb, _md5, _integrity_type);
}

bool TInstallRules::Check_FileMD5(const TStringNomFitx& _file, const DString& _md5, DString& _calculated_md5) {
  return TManagerUtils_base::Check_FileMD5(_file, _md5, _calculated_md5);
}

bool TInstallRules::AreFilesEqual(const TStringNomFitx& src, const TStringNomFitx& dest) {
  return TManagerUtils_base::AreFilesEqual(src, dest);
}

bool TInstallRules::IsSpaceForFile(const TStringNomFitx& fileToCopyPath, const TStringNomFitx& destUnitPath,
                                   bool& copyWithTempFile, DString& text) {
  return TManagerUtils_base::IsSpaceForFile(fileToCopyPath, destUnitPath, copyWithTempFile, text);
}

bool TInstallRules::Disk_Free(const TStringNomFitx& _Path, int64_t& _SizeKb, const int64_t _NeededSizeKb) {
  return TManagerUtils_base::Disk_Free(_Path, _SizeKb, _NeededSizeKb);
}
