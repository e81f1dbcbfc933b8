#pragma once
// The wizard's one client of the maker's installer web service, and the keeper
// of what the installation steps share: the temporary download folder, the
// run's flags and the copies that failed and wait for their final retry.
//
// Every request is a GET of the installer endpoint whose whole query travels
// sealed (Twofish under the deployment's sealing key) as "par="; the answer comes
// back sealed the same way, is opened and checked for an error, with up to three
// tries. Passwords, tokens, session ids and sealed texts never reach the trace.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DString.h"
#include "TInstallDevice.h"
#include "TProduct.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "UrlOrvelWeb.h"
#include "Vectores.h"
#include "platform/wintypes.h"

class CJSON;
namespace plat {
struct FileIdentity;
}
struct TCopyGroup;
struct TInstallPasses;
class TManagerUtils;
class TMonitorProc;
class TSumasFicheros;
class TUserInfo;

// The kind of device folder a link installs into.
enum InstallPathTypes : int32_t { IPT_UNDEFINED = 0, IPT_MAPS = 1, IPT_DATA = 2, IPT_RADARS = 3 };
// What the twin file of a locked-file test is: a download's ".part", a copy's ".$$$".
enum fileAction : int32_t { FA_DOWNLOAD = 0, FA_COPY = 1 };

// The two per-request values of the common query part.
class TURLParamsInfo {
 public:
  DString devid;  // filled with the machine identifier when empty
  DString lang;
  TURLParamsInfo();
};

class TManagerComm {
 public:
  // One copy that failed and waits for the final retry.
  class TCopyInfo {
   public:
    TStringNomFitx sourceFile;
    TStringNomFitx destFile;
    int64_t sourceSize;
    TCopyInfo();
    TCopyInfo(const TCopyInfo& other);
    TCopyInfo& operator=(const TCopyInfo& other);
    // The same copy: all three fields equal.
    bool operator==(const TCopyInfo& other) const;
  };
  // The failed copies of one target; idx is the target's place in the target list.
  class TCopyInfoDevices {
   public:
    VectorS<TCopyInfo> files;
    int idx;
    TCopyInfoDevices();
    TCopyInfoDevices(const TCopyInfoDevices& other);
    TCopyInfoDevices& operator=(const TCopyInfoDevices& other);
  };
  // One exchange: the caller leaves resp empty, GetURLParams fills url,
  // FuncDownloadData fills resp with the opened answer.
  class TManagerCommData {
   public:
    DString resp;
    DString url;
  };
  // One file download order; folder is the full path of the file to write.
  class TManagerCommDownLoad {
   public:
    DString url;
    TStringNomFitx folder;
    TStringNomFitx installPath;
    int64_t size;
    DString md5;
    TManagerCommDownLoad();
  };

  // Works the temporary folder out and checks it; without a usable one the run
  // counts as cancelled.
  TManagerComm();
  ~TManagerComm();
  TManagerComm(const TManagerComm&) = delete;
  TManagerComm& operator=(const TManagerComm&) = delete;

  // ---- state shared by the installation steps ----
  TStringNomFitx GetTempFolder() const;
  // The record of the sums of the files unpacked into folder (Desen_Packed.h), in
  // the temporary folder, where only this program writes; empty (no record) for
  // a folder outside it.
  TStringNomFitx UnpackedSumsRecord(const TStringNomFitx& folder) const;
  bool isOptional() const { return m_isOptional.load(); }
  void SetOptional(bool v) { m_isOptional.store(v); }
  bool isOverWriteOptional() const { return m_isOverWriteOptional.load(); }
  void SetOverWriteOptional(bool v) { m_isOverWriteOptional.store(v); }
  bool isOverWriteNoOptional() const { return m_isOverWriteNoOptional.load(); }
  void SetOverWriteNoOptional(bool v) { m_isOverWriteNoOptional.store(v); }
  bool IsDownloading() const { return m_isDownloading.load(); }
  void SetIsDownloading(bool v) { m_isDownloading.store(v); }
  bool IsDownloadingStep1() const { return m_isDownloadingStep1.load(); }
  bool IsDownloadingInstaller() const { return m_isDownloadingInstaller.load(); }
  // A setup of the program's update that this process started still runs.
  static bool SetupRunning();
  void SetIsDownloadingInstaller(bool v) { m_isDownloadingInstaller.store(v); }
  bool IsAnyUpdateble() const { return m_isanyupdateble.load(); }
  void SetAnyUpdateble(bool v) { m_isanyupdateble.store(v); }
  bool IsUpdateVersionFiles() const { return m_isupdateversionfiles.load(); }
  void SetUpdateVersionFiles(bool v) { m_isupdateversionfiles.store(v); }
  bool IsSendReport() const { return m_sendReport.load(); }
  void SetSendReport(bool v) { m_sendReport.store(v); }
  bool isAppCancelled() const { return m_isAppCancelled.load(); }
  void SetAppCancelled(bool v) { m_isAppCancelled.store(v); }
  bool isImpAlreadyDownloaded() const { return m_impAlreadyDownloaded.load(); }
  void SetImpAlreadyDownloaded(bool v) { m_impAlreadyDownloaded.store(v); }
  bool getChangeDomain() const { return m_changeDomain.load(); }
  // The last transport error of the HTTP client; a sealed "par=" value in it is
  // kept only as its length and digest (the text reaches the support report).
  void SetLastErrorStr(const DString& text);
  DString GetLastErrorStr() const;
  void SetCurrentInstallDevice(const DString& name);
  DString GetCurrentInstallDevice() const;
  VectorS<TCopyInfoDevices>& GetErrorFiles() { return m_error_files; }

  // ---- requests ----
  // Hands the translated transfer texts to the HTTP client's progress.
  static void SetIdiomaMsgs();
  // url = the endpoint, "par=" and the sealed query: urlParams, then version,
  // product, platform, lang, devid (filled when empty) and a six-character
  // nonce. A value holding '%', '&', '=', '+', '#', a blank or a control byte
  // has those bytes percent-encoded.
  void GetURLParams(const DString& urlParams, DString& url, TURLParamsInfo& urlparamsinfo);
  // One request with up to three tries, 1,000 ms apart; param is a
  // TManagerCommData whose url is set. An answer holding "ERROR 2526" ends the
  // tries as a success with the text in strError.
  bool FuncDownloadData(void* param, TStringErr& strError, TMonitorProc* monitor, bool uncrypt);
  // True when the opened answer reports an error; its text is then in _err.
  bool CheckErrorResp(const DString& _resp, DString& _err);
  // The text holds "ERROR 2526".
  static bool isError2526(const char* text);

  // ---- login and product list ----
  // LOGINCHECK; on success sessionId and token hold the answer's values.
  bool Server_Login_Check(const DString& usr, const DString& pwd, DString& token, DString& sessionId,
                          const DString& _language, TStringErr& strError, TMonitorProc* monitor);
  // PRODUCTSTOINSTALL; the accepted products are appended to products.
  bool Server_User_Products(const DString& sessionId, const DString& token, TUserInfo& userInfo,
                            VectorS<TProduct>& products, const DString& _language, TStringErr& strError,
                            TMonitorProc* monitor);
  // Appends the accepted products of the array; links without a file, path or
  // address, names seen before and unsafe names or addresses are left out.
  bool GetProductList(VectorS<TProduct>& products, CJSON* jsProductsArray);

  // The machine identifier of this PC, always without checksum and in the
  // normal mode; "NA" falls back to Obten_ID_Maquina_Old. The two trailing
  // parameters are accepted for callers of the three-argument form and do not
  // change the result. Always true.
  static bool Obten_ID_Maquina(DString& id_maquina, bool con_checksum = false, bool crypt = false);
  // The identifier from the system volume's serial number ("H-..."), or "NA".
  static bool Obten_ID_Maquina_Old(DString& id_maquina);

  // ---- version check and self-update (step 1) ----
  // VERSIONUPDATE: true when the service offers a version newer than
  // downloader_version, with an https:// address, a size above 0 and an MD5 of
  // 32 hexadecimal digits; the four texts then hold the offer. 7310902 when
  // the transfer fails, 7310601 when the answer is no JSON object; an answer
  // holding "ERROR 2526" is false with that text in strError and no code.
  bool Version_Check(DString& _url, DString& _size, DString& _new_version, DString& _hash_md5, const DString& _language,
                     TStringErr& strError, TMonitorProc* monitor);
  // The update with the offer the wizard stored (GetUrl, GetSizeD, Gethash_md5,
  // GetHandleD of the session state).
  bool Auto_Update(TManagerUtils* _managerutils, TMonitorProc* monitor);
  // Downloads the setup, checks its exact size and MD5 and, with a main window,
  // makes it runnable by its owner only and runs it with "/VERYSILENT", waiting
  // for it to end. True when the setup ended with status 0, or, without a main
  // window, when the checked setup is there. Without a monitor nothing is done.
  // _new_version and _AppPathStep1 take no part.
  bool Auto_Update(HWND _hWnd_Ppal, const DString& _url, const DString& _new_version, const DString& _size,
                   const DString& _hash_md5, const TStringNomFitx& _AppPathStep1, TMonitorProc* _monitor);
  // Downloads the setup named in the https:// address _url into the temporary
  // folder (_dest gets its path) and checks it against _size and _hash_md5. An
  // address without the setup's name, or of another scheme, fetches nothing.
  bool DownloadInstaller(const DString& _url, const DString& _size, const DString& _hash_md5, DString& _dest,
                         TStringErr& strError, TMonitorProc* monitor);

  // ---- the product list's links ----
  // False when the link name is already listed; otherwise lists it.
  static bool FileDescargarManageLista(const DString& _fileDescargar, VectorS<DString>& _listaFilesDescargar);
  // Marks the link as a newer version when its file (_fileName, or the link's
  // own file name when that is empty) is a versioned map file.
  void CheckUpdateableFile(TProductLink& _productLink, const TStringNomFitx& _fileName);

  // ---- records ----
  // "prodId" and the product's id.
  static DString GetProductFolder(const TProduct& product);
  // The temporary folder, the product folder and a final '/'.
  void GetProductPath(const TProduct& product, TStringNomFitx& path) const;
  // Extends _folder by the last folder of _path when that is a versioned-map folder.
  static void AddRtMap(const TStringNomFitx& _path, TStringNomFitx& _folder);
  // A file with the extension "imp" while none was downloaded in this session.
  bool DownloadImp(const TStringNomFitx& _file) const;
  // The path's last folder name contains "_RTMAP"; _esta receives that name.
  static bool IsRtMap(const TStringNomFitx& _installPath, DString& _esta);

  // ---- versioned map names and locked files ----
  static bool GetInfoUpdateableFile(TStringNomFitx _fileName, DString& _version, DString& _quarter, DString& _rootName,
                                    DString& _rootNameLD);
  static bool IsUpdateableFile(TStringNomFitx _fileName, DString& _version, DString& _quarter, DString& _rootName,
                               DString& _rootNameLD);
  // The year rule for one extension: "_" and four digits within 20 years of now.
  static bool GetInfoUpdateableFileDateFormat(const char* _ext, TStringNomFitx _fileName, DString& _version,
                                              DString& _rootName, DString& _rootNameLD);
  // "<root>_OSM_<yy>q<n>.vmap".
  static bool GetInfoUpdateableFileOSM(TStringNomFitx _fileName, DString& _version, DString& _quarter,
                                       DString& _rootName);
  // "<root><yy>Q<n>.vmap".
  static bool GetInfoUpdateableFileQuarter(TStringNomFitx _fileName, DString& _version, DString& _quarter,
                                           DString& _rootName);
  // Another program holds the file so that it cannot be read (sharing or lock
  // violation); a missing file is not locked.
  static bool IsFileLocked(const TStringNomFitx& _file, TStringErr& strError);
  // The wizard may offer the support link for the run's recorded error.
  static bool ShowErrorLink();

  // ---- checks of downloaded, unpacked and copied files ----
  // The file exists (a versioned map missing from a "_RTMAP" folder is looked
  // for one level deeper), an archive opens and lists something, and size and
  // MD5 pass the run's integrity type. A computed MD5 that differs from a given
  // one never passes. A file below the temporary download folder is judged
  // strictly whatever the type: its exact size and, when one is given, its MD5.
  // So is any other file against a given MD5 (a file on a device is the
  // product's only with its bytes); the type rules judge the rest.
  // _noSize: the installer's tolerance of 100,000 bytes (files elsewhere only).
  bool Verifica_Archivo(const TStringNomFitx& _file, TIntegrityFile& _integrityfile, bool _noSize);
  // The file at `from` as it is now, when it was found sound against these
  // values and has not changed since (then it lies in `before`).
  bool SoundAsSeen(const TStringNomFitx& from, const TIntegrityFile& expected, plat::FileIdentity& before);
  // The file that was `before` (remembered sound against these values) now lies
  // at `to` by a rename of this process: the same bytes, remembered under the
  // new name. A copy (another file) is left to be checked afresh.
  void RememberMoved(const plat::FileIdentity& before, const TStringNomFitx& to, const TIntegrityFile& expected);

  // ---- placing a file on a target ----
  // Nothing written, created or deleted at target lies behind a symbolic link on
  // its way below the root of its unit (the last component itself, a link in the
  // place of the target, is replaced, never followed). The system's own fixed
  // disks are the user's and are not judged; portable and Wi-Fi devices have no
  // links. False, with the link's path in strError and the run's record, when one
  // stands on the way.
  bool DeviceWayClear(const TStringNomFitx& target, TStringErr& strError);
  // The folders found free of links so far are looked at again by the next
  // DeviceWayClear: one replaced by a link since is seen before a file takes its
  // name below it.
  void ForgetWaysSeen();
  static InstallPathTypes GetInstallType(TProductLink& productLink);
  // The device folder of the link in installPath (the first of a folder list),
  // with the sub-folders the link's path names after its prefix. An unknown
  // prefix, or a rest that leaves the folder (".." component, unit, leading
  // separator), is 73115 with the translated bad-path text in strError.
  bool GetinstallPath(TInstallDevice& installDevice, TProductLink& productLink, TStringNomFitx& installPath,
                      DString& strError);
  // Whether the link's file is written over what is there ("imp" always).
  bool WriteThisFile(TProductLink& productLink);
  // Sets _do_action for a link that is not optional while the user chose to
  // overwrite such files; never clears it.
  void WriteThisFile(TProductLink& productLink, bool& _do_action);
  // Sets _do_action for an "imp" file; never clears it.
  void Exceptions(TProductLink& productLink, bool& _do_action);
  // The file or its twin (".part" for a download, ".$$$" for a copy) is held by
  // another program: 73119 with that path, the blocked-file text in strError
  // and no automatic support report. Device paths cannot be tested (false).
  bool CheckingIsFileLocked(const TStringNomFitx& _file, fileAction _action, TStringErr& strError);
  // Copies (or moves) src to dest with the room and lock tests and one retry,
  // as a copy, after 5 s. Nothing at dest is removed to make room but a stale
  // "<dest>.$$$"; an existing dest is replaced only by a whole new file.
  // Errors: 73136 no room, 73119 locked, 73129 failed, 7313402 no folder.
  bool CopyBlock(const TStringNomFitx& src, const TStringNomFitx& dest, TStringErr& strErr, bool overwrite,
                 TMonitorProc* monitor, bool tempfile, bool moveBlock);
  // Remembers one failed copy for the final retry; the same source, destination
  // (paths compared as paths) and size are kept once.
  void AddFilesErrorToRetry(TCopyInfoDevices& _device_error_files, const TStringNomFitx& _sourceFile,
                            const TStringNomFitx& _destFile, int64_t _size, const DString& _trace);
  // The "DeviceInstall" usage event of one product on the target f, and its block in the trace.
  void WriteStatusInformation(bool okD, int f, VectorS<TInstallDevice>& installDevices, TProduct& product);

  // ---- downloading a product's files ----
  // Brings every link of the product that still has to be fetched into the
  // product folder of the temporary folder (three tries, 30 s and 60 s apart,
  // the third from nothing), verifies it strictly and, for an archive, unpacks it
  // there and keeps it in the repository at the root of the temporary folder.
  // The monitor's stop ends the tries and the links; without a monitor one of
  // its own is used. A locked file or ".part" ends the call at once. True when
  // every link ended well.
  bool DownloadFiles(TProduct& product, TStringErr& strError, TMonitorProc* monitor);
  // One transfer: param is a TManagerCommDownLoad. Resumes a ".part" left by an
  // earlier try and verifies the file (73101 transfer failed, 7310203 check
  // failed). Without a monitor one of its own is used.
  bool FuncDownloadFile(void* param, TStringErr& strError, TMonitorProc* monitor);
  // _newDest becomes the repository path of the archive _zipFile: its name at the
  // root of the temporary folder (left unchanged when there is no such folder).
  void RepositoryZips(TStringNomFitx& _zipFile, TStringNomFitx& _newDest);

  // ---- installing products ----
  // Called once before a product is installed; nothing to prepare on this platform.
  void PreInstallationTasks(VectorS<TInstallDevice>& installDevices);
  // Puts the product onto every target with room: downloads its files, copies
  // each plain file or archive entry into the target's folder and checks it
  // there, and tries each failed copy once more at the end (7 s after, 2 s
  // apart). True when the product ended well on every target, and when the
  // application was cancelled.
  bool InstallProduct(VectorS<TInstallDevice>& installDevices, TProduct& product, TStringErr& strError,
                      TMonitorProc* monitor);

  // ---- download needs and sizes ----
  // Judges each distinct link (by name) on every target with room: a link on
  // every target already, verified, needs neither download nor copy; an archive
  // verified in the repository needs no download. Adds the bytes of each
  // optional link still missing somewhere to _size, once per link. Copies of an
  // optional map found elsewhere on a handheld device that do not verify are
  // not deleted here: they are remembered for their target and link, and the
  // installation removes them once that link is installed and checked there.
  void CheckDownloadFilesDevices(VectorS<TInstallDevice>& installDevices, VectorS<TProduct>& products, int64_t& _size);
  // Bytes the product's links that will be written still add on the target
  // (a file already there adds nothing; a link whose folder is not known is left out).
  int64_t InstallSizeRequiredBytes(TInstallDevice& installDevice, TProduct& product);
  // The sum over every product of the list, selected or not.
  int64_t InstallSizeRequiredBytes(TInstallDevice& installDevice, VectorS<TProduct>& products);
  // The stale copies the last planning left for the targets of that name and link.
  std::vector<std::string> GetStaleCopies(const DString& target, const DString& link) const;
  // Deletes the stale copies found on that target's device for that link now
  // that the link was installed and checked there; a copy at kept, or one that
  // now verifies, stays. Another device of the same name keeps its own.
  void DeleteStaleCopies(const TInstallDevice& target, const DString& link, const TStringNomFitx& kept,
                         TIntegrityFile& integrity);

  // ---- archives and older map versions ----
  // The archive verifies (one that does not is deleted) and every entry it lists
  // is under _base_path with its listed size (folders as folders). A listing
  // with a name that would leave _base_path, or whose place is reached through
  // a symbolic link, is false before anything is looked at.
  bool CheckPackedFilesInstalled(const TStringNomFitx& _file, TIntegrityFile& _integrityfile,
                                 const TStringNomFitx& _base_path, TProductLink& _productLink);
  // CheckPackedFilesInstalled and, for a zip, every file with the CRC-32 its
  // archive gives (Verifica_Packed_Contenido; a tar is never in place). One look
  // at each entry serves both, and only a file changed since its sum was noted
  // is read. checked, when given, gets each file of a zip found to be its entry.
  bool PackedEntriesInPlace(const TStringNomFitx& _file, TIntegrityFile& _integrityfile,
                            const TStringNomFitx& _base_path, TProductLink& _productLink,
                            TSumasFicheros* checked = nullptr);
  // Verifies the archive (one that fails is not unpacked: 7312401, 7312403),
  // deletes the files it lists at the destination (the archive's folder, or its
  // "_RTMAP" sub-folder for such an install path), unpacks (once more after 7 s
  // when that fails) and checks every listed entry; 7312403 on any failure.
  bool UnCompressFile(const TStringNomFitx& _installPath, const TStringNomFitx& _zipFile,
                      TIntegrityFile& _integrityfile, TStringErr& strError, TMonitorProc* monitor,
                      TProductLink& _productLink);
  // The other versions of the versioned map _nameFile in its folder and below
  // (same root names, another version; newer ones too) into _oldVersions, and
  // in _newPath the place the new file takes: _nameFile's name in the folder of
  // the last old version found (else _nameFile itself). Deletes nothing. False
  // when _nameFile is no versioned map.
  static bool FindOldVersionFiles(const TStringNomFitx& _nameFile, VectorS<TStringNomFitx>& _oldVersions,
                                  TStringNomFitx& _newPath);
  // Deletes the old versions that FindOldVersionFiles finds (each tried twice)
  // and moves _nameFile into the folder of the old one.
  void ManageOldVersionFile(TProductLink& _productLink, TStringNomFitx& _nameFile);
  // Lists the archive into _listaFiles and deletes each listed file present
  // under _Base (old versions of versioned maps too). True when the listing
  // worked and every delete did; nothing is deleted when a name would leave
  // _Base or its place is reached through a symbolic link.
  bool CleanFicherosLista(const TStringNomFitx& _ZipFile, const TStringNomFitx& _Base, VectorS<DString>& _listaFiles,
                          TStringErr& strError, TMonitorProc* monitor, TProductLink& _productLink);
  // Lists the archive into _listaFiles; true when every listed entry is present
  // under _Base (the same refusals as above).
  bool CheckFicherosLista(const TStringNomFitx& _ZipFile, const TStringNomFitx& _Base, VectorS<DString>& _listaFiles,
                          TStringErr& strError, TMonitorProc* monitor);

 private:
  mutable std::mutex m_textLock;  // the texts below, written by workers, read by the GUI
  TStringNomFitx m_tempFolder;
  std::atomic<bool> m_isOptional{false};
  std::atomic<bool> m_isOverWriteOptional{true};
  std::atomic<bool> m_isOverWriteNoOptional{false};
  std::atomic<bool> m_isDownloading{false};
  std::atomic<bool> m_isDownloadingStep1{false};
  std::atomic<bool> m_isDownloadingInstaller{false};
  std::atomic<bool> m_is_force_update_step1{false};
  std::atomic<bool> m_isanyupdateble{false};
  std::atomic<bool> m_isupdateversionfiles{true};
  std::atomic<bool> m_sendReport{true};
  std::atomic<bool> m_isAppCancelled{false};
  std::atomic<bool> m_impAlreadyDownloaded{false};
  DString m_last_error;
  DString m_current_install_device;
  std::atomic<bool> m_changeDomain{false};
  VectorS<TCopyInfoDevices> m_error_files;
  // Files below the temporary folder found sound in this run: their identity on
  // the disk and the values they were checked against. A file unchanged since
  // is not hashed again.
  mutable std::mutex m_soundLock;
  std::unordered_map<std::string, std::string> m_soundFiles;
  // Files below the temporary folder as a download wrote them, by their identity
  // on the disk, with the MD5 taken of the bytes on their way in: their check
  // need not read them back (guarded by m_soundLock).
  std::unordered_map<std::string, std::string> m_writtenSums;
  void RememberWrittenSum(const TStringNomFitx& file, const DString& md5, const plat::FileIdentity& written);
  // Copies on the devices that the planning found stale, by target name and
  // link name, each with the device it lies on (devices of one model share a
  // name); the GUI thread plans, the install worker deletes.
  mutable std::mutex m_staleLock;
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<const void*, std::string>>> m_staleCopies;
  bool BelowTempFolder(const TStringNomFitx& file) const;
  bool StrictCheck(const TStringNomFitx& file, const TIntegrityFile& expected);
  // seen: what one look at the name found (a regular file of the disk), or nullptr.
  bool StrictCheck(const TStringNomFitx& file, const TIntegrityFile& expected, const plat::FileIdentity* seen);
  // The file as seen was found sound against these values before and has not changed since.
  bool RememberedSound(const TStringNomFitx& file, const TIntegrityFile& expected, const plat::FileIdentity* seen);
  // The names one product placed on the current target so far, by their
  // case-folded form, and whether each folder folds case: on such a device two
  // names that differ only in case are one file (install worker only).
  std::map<std::string, std::string> m_placedNames;
  std::map<std::string, bool> m_foldingFolders;
  // The folders on the ways to the current target's files found free of links
  // in this run: each is looked at once, not once per file below it.
  std::mutex m_wayLock;
  std::unordered_set<std::string> m_wayFree;
  void ForgetPlacedNames();
  // False, with both names in strError, when dest is a name already placed in
  // another letter case on a folder that folds case; otherwise dest is noted.
  bool CaseCollisionFree(const TStringNomFitx& dest, TStringErr& strError);
  // One link of a product on one target, the archive or the plain-file branch;
  // the failed copies go into deviceErrors. The link's result.
  bool InstallLinkPacked(TInstallDevice& installDevice, TProduct& product, TProductLink& productLink,
                         const TStringNomFitx& installPath, TIntegrityFile& integrityFile,
                         TCopyInfoDevices& deviceErrors, TMonitorProc* monitor);
  // The passes of an installation and of one archive on a target.
  friend struct TInstallPasses;
  // A plain file on a disk device joins the group (committed by the caller);
  // elsewhere, or without room for its temporary copy, it is copied on its own.
  bool InstallLinkFile(TInstallDevice& installDevice, TProduct& product, TProductLink& productLink,
                       const TStringNomFitx& installPath, TIntegrityFile& integrityFile, TCopyInfoDevices& deviceErrors,
                       TMonitorProc* monitor, TCopyGroup& group);
};

// The progress text while the entries of an archive are copied: _text, then
// " . <n>/<total> files. (<name>)".
void SetStrMonitorStatePackFiles(const char* _text, TMonitorProc* monitor, int _numFiles, int _totalFiles,
                                 const TStringNomFitx& _nomFile);

// The URL of that kind on that host; traced.
DString GetUrlOrvelWebDownloader(TEnumUrlOrvelWeb kind, const char* _web);
// Reads "downloader.cfg" of the application-data folder: "WebServerUrl=" and
// "IntegrityType=" lines; anything else is ignored. A WebServerUrl that is not
// a host with an optional port (TDeploymentSettings::HostUsable) is not taken.
void ReadConfigurationFile();
// The value of the last "WebServerUrl=" line of "downloader.cfg" in the
// application-data folder; false when there is none. file gets the file's path.
bool ConfiguredWebServerUrl(DString& value, TStringNomFitx* file = nullptr);
void TraceCurrentWebServerUrl();
void TraceCurrentIntegrityType();
// "SeyvanDownloader", " -- LOCAL -- " for the local test server, " (" host ")".
DString RefreshTitle(const DString& _web);
// _isLocalWeb: the host is the deployment's local test server (never when that
// setting is empty).
void GetUrlType(const DString& _web, bool& _isLocalWeb);
// The subject prefix of the support report.
DString GetHeader();
// The run's recorded error is shown as a warning; message gets its name.
bool IsErrorNotShown(DString& message);
