// The program's side folders and the one folder check of the downloads and
// installations.
#include "DownloaderErrors.h"
#include "TDownloaderGlobals.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInstallRules.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TSessionErrorRecord.h"
#include "TSessionFolders.h"
#include "TSessionTrace.h"
#include "WizardTrace.h"
#include "platform/sleep.h"

namespace {

// The program's name: its side folder of downloads is this name with "_Env".
constexpr const char kProgramName[] = "SeyvanDownloader";

using wizard_trace::Flag;

}  // namespace

// The path is only put together as text; CheckFolder is the place that creates folders. A null
// _folder counts as empty and leaves two slashes at the end.
void TSessionFolders::GetInstallationDemandedPath(TStringNomFitx& _path, const char* _folder) {
  TStringNomFitx exe;
  exe.Set_Path_Exe();
  DString folder = exe.npath();
  folder << "/" << (_folder ? _folder : "") << "/";
  _path.str = folder;
}

// With "ovwdata" the result ends in "/SeyvanDownloader_Env/ovwdata/". npath() is applied twice,
// the second time to its own first result, so the base may differ from what a single step gives.
void TSessionFolders::GetEnvironmentDemandedPath(TStringNomFitx& _path, const char* _folder) {
  TStringNomFitx app;
  app.Set_Path_AppData();
  TStringNomFitx appFolder;
  appFolder.str = app.npath();
  DString folder = appFolder.npath();
  folder << "/" << kProgramName << "_Env/" << (_folder ? _folder : "") << "/";
  _path.str = folder;
}

void TSessionFolders::UpdateTempFolder(TStringNomFitx& _tempFolder) {
  GetEnvironmentDemandedPath(_tempFolder, "ovwdata");
}

// A line is traced on success and on failure, the failure with HEADER_ERROR in front. The error
// object stays local, so the caller learns no more than the bool.
bool TSessionFolders::DeleteFileA(TStringNomFitx& _filedelete, const DString& _trace) {
  TStringErr_i err;
  const bool ok = TFitxUtils::Delete_File(_filedelete, &err);
  DString line;
  if (ok) {
    line << _trace << " . Delete file=" << _filedelete.str;
  } else {
    line << HEADER_ERROR << _trace << " . Error Delete file=" << _filedelete.str;
  }
  TSessionTrace::CustomRegistraComun(line.c_str());
  return ok;
}

// True means that the folder was there at the last look, whether found or created here. The trace
// line grows through the steps and is written once at the end. With every retry used, the calling
// thread sleeps 300 + 400 ms for the lookups and again 300 + 400 ms for the creation, 1400 ms in
// all.
bool TInstallRules::CheckFolder(const DString& _func, const TStringNomFitx& _path, TStringErr& _strError,
                                bool _isFile) {
  // An empty path leaves before anything is traced and without text in _strError, so a caller
  // cannot count on a message with every false.
  if (_path.str.is_null()) return false;
  DString line;
  line << _func << " . TManagerUtils_base::CheckFolder()"
       << " . _path=" << _path.str << " . _isFile=" << Flag(_isFile);
  // The work is done on a copy because a file path is cut down to its folder; the caller's _path
  // keeps the file name.
  TStringNomFitx path(_path);
  if (_isFile) {
    path.str = _path.Obten_Carpeta();
    line << " . --> path file passed to path=" << path.str << " . isFile=" << Flag(false);
  }
  bool exists = TFitxUtils::Verifica_Existencia_Carpeta(path);
  // A folder that exists proves its unit, so the root is looked up only when the first lookup
  // fails.
  bool existsUnit = true;
  if (!exists) {
    const bool ftpSession = Smell_BackEndVXR(BACKEND_VXR_FTP, path);
    TStringNomFitx root;
    root.str = path.Obten_Unidad_Formateada(ftpSession);
    existsUnit = !root.str.is_null() && TFitxUtils::Verifica_Existencia_Carpeta(root);
    line << " . rootPath=" << root.str << " . existsUnit=" << Flag(existsUnit);
  }
  // Waiting and creating make sense only on a unit that answers. Without one the code goes
  // straight to the access error, with no sleep.
  if (existsUnit) {
    if (!exists) {
      line << " . --- 2nd try Verifica_Existencia_Carpeta() ---";
      plat::PolicySleep(300);
      exists = TFitxUtils::Verifica_Existencia_Carpeta(path);
    }
    if (!exists) {
      line << " . --- 3rd try Verifica_Existencia_Carpeta() ---";
      plat::PolicySleep(400);
      exists = TFitxUtils::Verifica_Existencia_Carpeta(path);
    }
    if (!exists) {
      TStringErr_i err;
      bool created = TFitxUtils::Crea_Carpeta(path, false, &err);
      if (!created) {
        line << " . --- 2nd try Crea_Carpeta() ---";
        plat::PolicySleep(300);
        created = TFitxUtils::Crea_Carpeta(path, false, &err);
      }
      if (!created) {
        line << " . --- 3rd try Crea_Carpeta() ---";
        plat::PolicySleep(400);
        created = TFitxUtils::Crea_Carpeta(path, false, &err);
      }
      if (created) {
        line << " . Folder Created";
        // Success from Crea_Carpeta is not taken as proof: the folder is looked up again, and if
        // it is still not found the error branch below runs.
        exists = TFitxUtils::Verifica_Existencia_Carpeta(path);
      }
    }
    if (!exists) {
      // On a connectable device the failure is reported as a lost connection, with its own text
      // and error code, instead of as a folder that could not be created.
      if (TFitxUtils::IsConnectableDevice(path)) {
        _strError = GetTranslation("Txt.Err.Connection.WPDDevice.Lost");
        _strError << " . " << path.str;
        TSessionErrorRecord::ManageError(kErrDeviceLost, path.str.c_str(),
                                         TSessionFolders::GetCurrentInstallDevice(g_manager_comm).c_str());
        line << " . Connection.WPDDevice.Lost=" << path.str;
      } else {
        _strError = GetTranslation("Txt.MgrComm.Err.CreatingFolder");
        _strError << " . " << path.str;
        TSessionErrorRecord::ManageError(kErrCreateFolder, path.str.c_str(),
                                         TSessionFolders::GetCurrentInstallDevice(g_manager_comm).c_str());
        line << " . Err.CreatingFolder=" << path.str;
      }
    }
  } else {
    _strError = GetTranslation("Txt.MgrComm.Err.AccessingUnit");
    _strError << " . " << path.str;
    TSessionErrorRecord::ManageError(kErrAccessUnit, path.str.c_str(),
                                     TSessionFolders::GetCurrentInstallDevice(g_manager_comm).c_str());
    line << " . " << _strError;
  }
  if (exists) {
    line << " . Folder Verified=";
  } else {
    line << " . " << HEADER_ERROR << " . Error in folder = ";
  }
  line << path.str << " . existsUnit=" << Flag(existsUnit) << " . ok=" << Flag(exists);
  TSessionTrace::CustomRegistraComun(line.c_str());
  return exists;
}

void TSessionFolders::Set_Path_AppData_Downloader(TStringNomFitx& _nomfitx) { _nomfitx.Set_Path_AppData(); }

// The comparison ignores case, so "imp" and "IMP" both give true and other extensions give false.
bool TSessionFolders::FileTypeForceNoOptional(const TStringNomFitx& _file) {
  const DString ext(_file.extension());
  return ext.Strcmpi("imp") == 0;
}
