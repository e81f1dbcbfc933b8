// Step 1's own update: the question for the current version of the program, the
// download of its setup into the temporary folder, the check of the setup
// against what the service announced, and its silent run.
//
// Nothing runs unless the setup came from an https:// address and has exactly
// the size and the MD5 that the service's answer (over verified HTTPS) gave.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "CJSON.h"
#include "DownloaderErrors.h"
#include "Rand.h"
#include "TDownloaderGlobals.h"
#include "TFitxUtils.h"
#include "TInstallRules.h"
#include "TInstallSession.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerCommRequest.h"
#include "TManagerCommTrace.h"
#include "TMonitorProc.h"
#include "TSessionErrorRecord.h"
#include "TSessionRecord.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"
#include "platform/nocase.h"
#include "platform/process.h"
#include "platform/sleep.h"

namespace {

constexpr const char kNoLinked[] = "No Linked";
// The setup's argument for a run without questions.
constexpr const char kSilent[] = "/VERYSILENT";
// Random characters that make each setup address unique.
constexpr int kUrlSuffix = 10;
// The lock file of the update, beside the setup in the temporary folder.
constexpr const char kUpdateLock[] = "setup_SeyvanDownloader.lock";
// How often a waiting update looks at the lock and at the user's cancel.
constexpr DWORD kUpdateLockPollMs = 100;

using mgrcomm_request::Flag;
using mgrcomm_request::TextMember;
using mgrcomm_trace::Exists;
using mgrcomm_trace::Trace;
using mgrcomm_trace::TraceError;

// A number member as the decimal text of its low 32 bits taken as a signed
// integer; "0" when it is missing or no number.
DString Low32Member(const CJSON& object, const char* name) {
  const CJSON* item = object.GetObjectItem(name);
  int32_t v = 0;
  if (item != nullptr && item->GetType() == CJSON_Number) {
    v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(item->GetValueInt64())));
  }
  DString text;
  text << v;
  return text;
}

// "https://" (any case) followed by a host.
bool HttpsUrl(const DString& url) {
  const std::string u(url.c_str());
  static constexpr std::string_view kScheme = "https://";
  return u.size() > kScheme.size() && plat::StartsWithNoCase(u, kScheme) && u[kScheme.size()] != '/';
}

// 32 hexadecimal digits.
bool Md5Text(const DString& md5) {
  const std::string m(md5.c_str());
  if (m.size() != 32) return false;
  for (char c : m) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The offer can be fetched and checked: an https:// address, a size above 0 and
// an MD5 of 32 hexadecimal digits. Otherwise a line behind the error marker.
bool SoundOffer(const char* who, const DString& url, const DString& size, const DString& md5) {
  const char* problem = nullptr;
  if (!HttpsUrl(url)) {
    problem = "the address is not https://";
  } else if (size.atoi64() <= 0) {
    problem = "no size above 0";
  } else if (!Md5Text(md5)) {
    problem = "the MD5 is not 32 hexadecimal digits";
  }
  if (problem == nullptr) return true;
  DString t(who);
  t << " . no update: " << problem << " . Url=" << url << " . Size=" << size << " . hash_md5=" << md5;
  TraceError(t);
  return false;
}

// Exactly the announced size and MD5, whatever the run's integrity type.
bool ExactSetup(const TStringNomFitx& file, int64_t size, const DString& md5) {
  const int64_t fileSize = TFitxUtils::Tamanyo_Archivo_b(file);
  DString calculated;
  const bool ok = Exists(file) && fileSize == size && TInstallRules::Check_FileMD5(file, md5, calculated);
  DString t("TManagerComm::AutoUpdate . setup check . file=");
  t << file.str << " . size=" << size << " . fileSize=" << fileSize << " . md5=" << md5
    << " . calculated md5=" << calculated << " . ok=" << Flag(ok);
  if (ok) {
    Trace(t);
  } else {
    TraceError(t);
  }
  return ok;
}

std::string UpperText(const DString& text) {
  std::string t(text.c_str());
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

enum class UpdateTurn { Ours, DoneMeanwhile, None };

// A setup started by this process runs (step 2 must not start meanwhile).
std::atomic<bool> g_setupRunning{false};

// The lock's note while a setup runs: "RUNNING <pid> <start ticks> <MD5>". The
// process that started it may be killed or closed while it runs, which frees the
// lock but not the setup: the next holder finds the note and waits for it.
constexpr const char kRunningNote[] = "RUNNING ";

std::string RunningNote(int pid, const DString& md5) {
  unsigned long long ticks = 0;
  plat::ProcessStartTicks(pid, &ticks);
  return std::string(kRunningNote) + std::to_string(pid) + " " + std::to_string(ticks) + " " + UpperText(md5);
}

// The setup the note names, when it still runs.
bool NotedSetupRuns(const std::string& note, int& pid) {
  pid = 0;
  if (note.rfind(kRunningNote, 0) != 0) return false;
  unsigned long long noted = 0;
  if (std::sscanf(note.c_str() + sizeof kRunningNote - 1, "%d %llu", &pid, &noted) != 2) return false;
  unsigned long long now = 0;
  return plat::ProcessStartTicks(pid, &now) && now == noted;
}

// One update of the program at a time among this user's processes: a second start
// of step 1 (the account page's link opened twice) would delete the setup's name and
// rename its own download over it between our check and our run, and both setups
// would run at once. The lock is held from before the download until the setup has
// ended. A start that finds it taken waits (the user's cancel ends the wait); when
// the holder's setup, the very one announced here, ran to its end meanwhile, the
// program is up to date and nothing more is done. A lock that cannot be had at all
// means no update: nothing fetched is run without it.
UpdateTurn TakeUpdateTurn(plat::ProcessLockFile& lock, const DString& md5, TMonitorProc* monitor) {
  bool waited = false;
  for (;;) {
    const plat::ProcessLockFile::Try t = lock.TryLock();
    if (t == plat::ProcessLockFile::Try::Held) break;
    if (t == plat::ProcessLockFile::Try::Failed) {
      DString e("TManagerComm::AutoUpdate . the update's lock cannot be taken: no update . le=");
      e << static_cast<int32_t>(plat::GetLastError());
      TraceError(e);
      return UpdateTurn::None;
    }
    if (!waited) {
      Trace(DString("TManagerComm::AutoUpdate . another start of the program is updating it: waiting for its end"));
      waited = true;
    }
    if (monitor->HayStop()) {
      Trace(DString("TManagerComm::AutoUpdate . cancelled while waiting for the other update"));
      return UpdateTurn::None;
    }
    plat::SleepMs(kUpdateLockPollMs);
  }
  // A setup that an earlier holder started may outlive it: it ends first.
  int running = 0;
  if (NotedSetupRuns(lock.ReadNote(), running)) {
    DString t("TManagerComm::AutoUpdate . the setup of an earlier start still runs: waiting for its end . pid=");
    t << running;
    Trace(t);
    while (NotedSetupRuns(lock.ReadNote(), running)) {
      if (monitor->HayStop()) {
        Trace(DString("TManagerComm::AutoUpdate . cancelled while waiting for the other setup"));
        return UpdateTurn::None;
      }
      plat::SleepMs(kUpdateLockPollMs);
    }
    // Whether it did its work is unknown: this start goes on with its own.
    Trace(DString("TManagerComm::AutoUpdate . the setup of the earlier start has ended"));
    waited = false;
  }
  if (waited) {
    const std::string note = lock.ReadNote();
    DString t("TManagerComm::AutoUpdate . the other update has ended . its setup ran to its end=");
    t << (note.empty() ? "-" : note.c_str());
    Trace(t);
    if (!note.empty() && note == UpperText(md5)) {
      Trace(DString("TManagerComm::AutoUpdate . the announced setup has already run: the program is up to date"));
      return UpdateTurn::DoneMeanwhile;
    }
  }
  lock.WriteNote(std::string());
  return UpdateTurn::Ours;
}

}  // namespace

bool TManagerComm::SetupRunning() { return g_setupRunning.load(); }

// ---------------------------------------------------------------- the version request

bool TManagerComm::Version_Check(DString& _url, DString& _size, DString& _new_version, DString& _hash_md5,
                                 const DString& _language, TStringErr& strError, TMonitorProc* monitor) {
  _url.Vacia();
  _size.Vacia();
  _new_version.Vacia();
  _hash_md5.Vacia();
  TManagerCommData data;
  TStringErr local;
  const bool ok = mgrcomm_request::Send(*this, DString("func=VERSIONUPDATE"), {}, "versionupdate", _language, false,
                                        data, local, monitor);

  bool result = false;
  if (!ok) {
    strError = GetTranslationF("Txt.MgrComm.Err.DownloadData.BadResponse", local.is_null() ? " " : local.c_str());
    InstallSession().ManageError(kErrVersionRequest, data.resp.c_str(), kNoLinked);
    DString t("TManagerComm::Version_Check . ");
    t << strError;
    Trace(t);
  } else if (isError2526(local.c_str())) {
    // The service asks for no update now: the caller asks no second time.
    strError = local;
  } else {
    CJSON json;
    if (!json.Parse(data.resp.c_str()) || json.GetType() != CJSON_Object) {
      DString text(GetTranslation("Txt.MgrComm.Err.Login.BadResponse"));
      text << " . (Parse) data.resp=" << data.resp;
      strError = text;
      InstallSession().ManageError(kErrAnswerNotJson, data.resp.c_str(), kNoLinked);
    } else {
      _url = TextMember(json, "Url");
      if (!_url.is_null()) {
        _size = Low32Member(json, "Size");
        _new_version = Low32Member(json, "version");
        const int local_version = downloader_version.atoi();
        const int offered = _new_version.atoi();
        DString t("TManagerComm::Version_Check . local version=");
        t << local_version << " . offered version=" << offered;
        Trace(t);
        if (local_version < offered) {
          _hash_md5 = TextMember(json, "hash_md5");
          result = !_hash_md5.is_null() && SoundOffer("TManagerComm::Version_Check", _url, _size, _hash_md5);
        }
      }
    }
  }
  if (!local.is_null()) local.Reported();
  return result;
}

// ---------------------------------------------------------------- the update

bool TManagerComm::Auto_Update(TManagerUtils* _session, TMonitorProc* monitor) {
  TSessionRecord* _managerutils = SessionRecordOf(_session);
  if (_managerutils == nullptr) {
    TraceError(DString("TManagerComm::Auto_Update() . no session state"));
    return false;
  }
  return Auto_Update(_managerutils->GetHandleD(), _managerutils->GetUrl(), _managerutils->GetNewVersion(),
                     _managerutils->GetSizeD(), _managerutils->Gethash_md5(), _managerutils->GetAppPathStep1(),
                     monitor);
}

bool TManagerComm::Auto_Update(HWND _hWnd_Ppal, const DString& _url, const DString&, const DString& _size,
                               const DString& _hash_md5, const TStringNomFitx&, TMonitorProc* _monitor) {
  Trace(DString("TManagerComm::Auto_Update() . 1"));
  if (_monitor == nullptr) return false;
  Trace(DString("TManagerComm::Auto_Update() . 2"));
  _monitor->texto_proceso = "";
  // The offer is judged before anything is fetched.
  if (!SoundOffer("TManagerComm::Auto_Update()", _url, _size, _hash_md5)) return false;

  TStringNomFitx lockPath;
  InstallSession().UpdateTempFolder(lockPath);
  if (!TFitxUtils::Verifica_Existencia_Carpeta(lockPath)) {
    TStringErr_i made;
    TFitxUtils::Crea_Carpeta(lockPath, false, &made);
  }
  lockPath.Set_Final_Slash();
  lockPath.str << kUpdateLock;
  std::string lockNative;
  if (!plat::toNative(lockPath.str.c_str(), &lockNative)) lockNative.clear();
  plat::ProcessLockFile lock(lockNative);
  switch (TakeUpdateTurn(lock, _hash_md5, _monitor)) {
    case UpdateTurn::DoneMeanwhile: return true;
    case UpdateTurn::None: return false;
    case UpdateTurn::Ours: break;
  }
  SetIsDownloadingInstaller(true);

  DString url(_url);
  url << (url.strstr("?") >= 0 ? "&" : "?");
  DString suffix;
  Rand::RandomText(suffix, kUrlSuffix);
  url << suffix;
  DString t("TManagerComm::Auto_Update() . 3 ");
  t << url;
  Trace(t);

  // The download's own error stays here: it is logged, and left unreported so
  // that its destruction also leaves its warning in the log.
  TStringErr err;
  DString file;
  if (!DownloadInstaller(url, _size, _hash_md5, file, err, _monitor)) {
    DString e("TManagerComm::AutoUpdate . Error descargando setup. Fichero=");
    e << file << " . url=" << url << " . Error=" << err;
    TraceError(e);
    SetIsDownloadingInstaller(false);
    return false;
  }
  const TStringNomFitx setup(file.c_str());
  TIntegrityFile integrity(_size.atoi64(), _hash_md5.c_str());
  if (!Verifica_Archivo(setup, integrity, false) || !ExactSetup(setup, _size.atoi64(), _hash_md5)) {
    DString e("TManagerComm::AutoUpdate . Error descargando setup. Fichero corrupto=");
    e << file << " . url=" << url;
    TraceError(e);
    // A setup that is not the announced one is never left where it could be
    // started later, by us or by hand.
    TStringNomFitx refused(setup);
    if (Exists(refused)) InstallSession().DeleteFileA(refused, DString("TManagerComm::AutoUpdate"));
    SetIsDownloadingInstaller(false);
    return false;
  }
  SetIsDownloadingInstaller(false);

  if (_hWnd_Ppal == nullptr) {
    Trace(DString("TManagerComm::AutoUpdate . no main window: the checked setup is not started"));
    return true;
  }
  if (_monitor->HayStop()) {
    Trace(DString("TManagerComm::AutoUpdate . cancelled: the setup is not started"));
    return false;
  }
  std::string native;
  if (!plat::toNative(file.c_str(), &native) || !plat::FileMakeOwnerExecutable(file.c_str())) {
    DString e("TManagerComm::AutoUpdate . the setup cannot be made runnable . le=");
    e << static_cast<int32_t>(plat::GetLastError()) << " . file=" << file;
    TraceError(e);
    return false;
  }
  DString l("TManagerComm::AutoUpdate . Lanza =");
  l << file << " " << kSilent;
  Trace(l);
  // Waited for without a time limit: the new program is in place once it ends.
  // The lock stays held and names the running setup until it has ended.
  int status = -1;
  g_setupRunning.store(true);
  const bool started = plat::SpawnProcessAndWait(
      native, {native, kSilent}, std::string(), [&](int pid) { lock.WriteNote(RunningNote(pid, _hash_md5)); }, &status);
  g_setupRunning.store(false);
  if (!started) {
    // The note may already name the process that could not become the setup.
    lock.WriteNote(std::string());
    DString e("TManagerComm::AutoUpdate . the setup could not be started . le=");
    e << static_cast<int32_t>(plat::GetLastError()) << " . file=" << file;
    TraceError(e);
    return false;
  }
  if (status != 0) lock.WriteNote(std::string());
  DString c("TManagerComm::AutoUpdate . Continua despues de ejecutar setup =");
  c << file << " . status=" << status;
  if (status != 0) {
    TraceError(c);
    return false;
  }
  Trace(c);
  // For a start that waited for this update: this very setup has done its work.
  lock.WriteNote(UpperText(_hash_md5));
  return true;
}

// ---------------------------------------------------------------- the setup download

bool TManagerComm::DownloadInstaller(const DString& _url, const DString& _size, const DString& _hash_md5,
                                     DString& _dest, TStringErr& strError, TMonitorProc* monitor) {
  Trace(DString("TManagerComm::DownloadInstaller() . 1"));
  if (!HttpsUrl(_url)) {
    DString e("TManagerComm::DownloadInstaller() . not an https:// address: nothing is fetched . url=");
    e << _url;
    TraceError(e);
    return false;
  }
  const int i = _url.strstr(InstallWizard_Setup);
  const int j = _url.strstr(InstallWizard_Setup_step2);
  if (i < 0 && j < 0) {
    DString e("TManagerComm::DownloadInstaller() . the address names no setup: nothing is fetched . url=");
    e << _url;
    TraceError(e);
    return false;
  }
  DString t("TManagerComm::DownloadInstaller() . 2");
  t << " . i=" << i << " . j=" << j << " . k="
    << "-1";
  Trace(t);

  TStringNomFitx target;
  InstallSession().UpdateTempFolder(target);
  target.Set_Final_Slash();
  target.str << (i >= 0 ? InstallWizard_Setup : InstallWizard_Setup_step2);
  TMonitorProc own;
  if (monitor == nullptr) monitor = &own;

  TManagerCommDownLoad order;
  order.url = _url;
  order.folder = target;
  order.size = _size.atoi();
  order.md5 = _hash_md5;
  if (Exists(target)) InstallSession().DeleteFileA(target, DString("TManagerComm::DownloadInstaller"));

  if (!FuncDownloadFile(&order, strError, monitor)) {
    TraceError(DString("TManagerComm::DownloadInstaller() . Descarga setup fail"));
    // What came is not the announced setup (or not all of it): it is not left
    // where it could be started later, by us or by hand.
    if (Exists(target)) InstallSession().DeleteFileA(target, DString("TManagerComm::DownloadInstaller"));
    return false;
  }
  t = "TManagerComm::DownloadInstaller() . 3";
  t << " data.folder=" << target.str << " oldname=" << target.str;
  Trace(t);
  bool result = true;
  const std::string name(target.str.c_str());
  const size_t q = name.rfind('?');
  if (q != std::string::npos) {
    const TStringNomFitx oldName(target);
    target = TStringNomFitx(name.substr(0, q).c_str());
    TStringErr_i err;
    result = TFitxUtils::Move_File(oldName, target, &err);
    DString r("TManagerComm::DownloadInstaller() . Rename_File");
    r << " . ok=" << Flag(result) << "oldname=" << oldName.str << " . data.folder=" << target.str;
    Trace(r);
  }
  _dest = target.str;
  Trace(DString("TManagerComm::DownloadInstaller() . Descarga setup ok"));
  return result;
}
