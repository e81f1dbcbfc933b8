#pragma once
// The program's folders (catalogs, pictures, the environment and temporary
// folders, the application-data folder) and the small rules on file names.
#include "DString.h"
#include "TStringNomFitx.h"

class TManagerComm;

class TSessionFolders {
 public:
  // The program's folder, then _folder, with a final '/': where the catalogs
  // ("ovwlocale") and the pictures ("ovwimg") lie.
  static void GetInstallationDemandedPath(TStringNomFitx& _path, const char* _folder);
  // The folder "SeyvanDownloader_Env" beside the application-data folder, then
  // _folder, with a final '/'. Nothing is created here: users check the folder
  // with CheckFolder.
  static void GetEnvironmentDemandedPath(TStringNomFitx& _path, const char* _folder);
  // The download temporary folder: GetEnvironmentDemandedPath with "ovwdata".
  static void UpdateTempFolder(TStringNomFitx& _tempFolder);
  // Deletes the file and traces the outcome under the caller's text; true when
  // it was deleted.
  static bool DeleteFileA(TStringNomFitx& _filedelete, const DString& _trace);
  // Keeps the file name and moves it into the application-data folder.
  static void Set_Path_AppData_Downloader(TStringNomFitx& _nomfitx);
  // The file has the extension "imp" (any case): never optional, always written.
  static bool FileTypeForceNoOptional(const TStringNomFitx& _file);
  // The name of the folder that holds the user's documents folder.
  static void GetComputerUser(DString& _user);
  // The path less the prefix "c:\users\", cut at its first '/'.
  static DString GetUserFromPath(const TStringNomFitx _path);
  // The name before its first ':', or the whole name.
  static DString GetProductFromNom(const char* name);
  // "No Linked" without a manager, else the device it installs to.
  static DString GetCurrentInstallDevice(TManagerComm* manager_comm);
};
