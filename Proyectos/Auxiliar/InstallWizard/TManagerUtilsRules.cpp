// The session's names of the installer's rules on a file and its target; the
// rules themselves are the installer's (TInstallRules).
#include "TInstallRules.h"
#include "TManagerUtils.h"

// Each method here passes its arguments on unchanged and returns the result as it comes, so
// callers of the session and callers of TInstallRules get the same answer. A change of behaviour
// belongs in TInstallRules.
bool TManagerUtils_base::CheckFolder(const DString& _func, const TStringNomFitx& _path, TStringErr& _strError,
                                     bool _isFile) {
  return TInstallRules::CheckFolder(_func, _path, _strError, _isFile);
}

bool TManagerUtils_base::EsExtension_Waypoints(const DString& ext) { return TInstallRules::EsExtension_Waypoints(ext); }

bool TManagerUtils_base::Check_IntegrityFile(const TStringNomFitx& _file, const int64_t& _sizeKb, const DString& _md5,
                                             int _integrity_type) {
  return TInstallRules::Check_IntegrityFile(_file, _sizeKb, _md5, _integrity_type);
}

bool TManagerUtils_base::Check_FileMD5(const TStringNomFitx& _file, const DString& _md5, DString& _calculated_md5) {
  return TInstallRules::Check_FileMD5(_file, _md5, _calculated_md5);
}

bool TManagerUtils_base::AreFilesEqual(const TStringNomFitx& src, const TStringNomFitx& dest) {
  return TInstallRules::AreFilesEqual(src, dest);
}

// copyWithTempFile and text are references handed straight on, so what the rule writes lands in
// the caller's variables.
bool TManagerUtils_base::IsSpaceForFile(const TStringNomFitx& fileToCopyPath, const TStringNomFitx& destUnitPath,
                                        bool& copyWithTempFile, DString& text) {
  return TInstallRules::IsSpaceForFile(fileToCopyPath, destUnitPath, copyWithTempFile, text);
}

// CheckInstallationSize passes its size with margin as _NeededSizeKb and reads the reply from
// _SizeKb.
bool TManagerUtils_base::Disk_Free(const TStringNomFitx& _Path, int64_t& _SizeKb, const int64_t _NeededSizeKb) {
  return TInstallRules::Disk_Free(_Path, _SizeKb, _NeededSizeKb);
}
