/*
 * Turns usage events into small JSON objects and passes them to the statistics client it owns.
 * Each event method builds a Segmentation and calls NewEvent, which queues the event and then lets
 * SendEvents decide whether the queue may leave yet. That decision rests on nextConnection, which
 * reporting threads share under the client's lock. Session start, update and end go straight to
 * the client and do not consult that time. Separately, the static ProcessEventFiles replays
 * requests that were saved to disk while there was no connection.
 */
#include "TStatusInformation.h"

#include <mutex>
#include <utility>
#include <vector>

#include "CJSON.h"
#include "LogMask.h"
#include "TConfig.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TIteradorFitx.h"
#include "TManagerComm.h"
#include "TRegistra.h"
#include "TSessionStatus.h"
#include "TSessionTrace.h"
#include "TTemps.h"
#include "TVisor_Orvela.h"
#include "UrlOrvelWeb.h"
#include "VLogG.h"
#include "Vectores.h"
#include "VersionOrvel.h"

namespace {

// SendSessionStart records a clock reading at or below this as 0, the value that means unset.
constexpr uint32_t kClockSet = 1200000000u;

// The segmentation text of an event: one object whose members are all texts,
// built as a tree so that no value can break the text or add members.
class Segmentation {
 public:
  Segmentation() : obj_(CJSON::CreateObject()) {}
  ~Segmentation() { delete obj_; }
  Segmentation(const Segmentation&) = delete;
  Segmentation& operator=(const Segmentation&) = delete;
  // A null value is stored as an empty text, so the member is present in every event whatever the
  // caller knows. Returning the object lets the calls be chained.
  Segmentation& Add(const char* name, const char* value) {
    obj_->AddStringToObject(name, value ? value : "");
    return *this;
  }
  Segmentation& Add(const char* name, bool value) { return Add(name, value ? "1" : "0"); }
  // Needed for overload choice: without it an int argument would convert equally well to bool and
  // to int64_t, and the call would be ambiguous.
  Segmentation& Add(const char* name, int value) { return Add(name, static_cast<int64_t>(value)); }
  Segmentation& Add(const char* name, int64_t value) {
    DString t;
    t << value;
    return Add(name, t.c_str());
  }
  // Strict, so that a control byte in a value survives to the record.
  DString Text() const {
    DString t;
    obj_->PrintUnformattedStrict(t);
    return t;
  }

 private:
  // Owned and deleted by the destructor, which is why copying is disabled: two copies would delete
  // the same tree.
  CJSON* obj_;
};

// A double holds every 32-bit count of seconds exactly, so the conversion loses nothing.
TTempsUTC UtcFromSeconds(uint32_t secs) {
  TTempsUTC t;
  t.SetSegs1970(static_cast<double>(secs));
  return t;
}

// secs + add, held at the largest reading instead of wrapping to the past.
uint32_t SaturatedAdd(uint32_t secs, uint32_t add) { return secs > UINT32_MAX - add ? UINT32_MAX : secs + add; }

// A folder named in full: anything else would be taken from the working folder.
bool FullFolder(const DString& folder) {
  // A remaining "$(" means that a macro was not decoded; such a text is refused even if the rest
  // looks like a full path.
  return !folder.is_null() && folder.strstrpos("$(") < 0 && TStringNomFitx(folder.c_str()).Path_Absoluto();
}

}  // namespace

DString TStatusInformation::OfflineFolder() {
  DString folder("$(OrvelaDownloads)");
  TConfig* cfg = TConfig::Instance();
  // The decoding works on folder itself. Without a configuration object decoded is false and the
  // text is still the raw macro, so the application-data folder is tried next.
  const bool decoded = cfg != nullptr && cfg->Decodifica_MacrosOrvela(folder);
  if (decoded && FullFolder(folder)) return folder;
  folder = TStringNomFitx::Ret_Path_AppData();
  if (FullFolder(folder)) return folder;
  VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG,
        "no application-data folder: statistics are not saved offline");
  // The client's SaveData refuses an empty folder, so requests made without a connection are then
  // dropped instead of landing in the working folder.
  return DString();
}

// The three parameters are not used. The order of the body matters: the instance data must be
// complete before the client is built from it, and the client must exist before its lock is taken
// or a session is started.
TStatusInformation::TStatusInformation(TVisor_Orvela_Comun*, TManagerComm*, TManagerUtils*)
    : informationClient(nullptr), interval(sendingInterval), startSessionTime(0) {
  TStatusInformationClientBase::TInstanceData data;
  TManagerComm::Obten_ID_Maquina(data.deviceId, false, false);
  data.os = GetPlatformType();
  // Lower case comes first, then the capital; the other way round the capital would be lost again.
  data.os.A_Minusculas(true);
  data.os.Primera_Letra_Mayusculas();
  GetOSVersion(data.osVersion);
  TSessionTrace::Format_Version(data.appVersion);
  data.appVersionNumber = downloader_version.atoi();
  GetCarrier(data.carrier);
  data.sdkVersion = "1.0";
  data.resolution = "0 x 0";
  data.application = CountlyApplicationName;
  data.product = CountlyProductName;
  data.environment = "Release";
  data.filePath = OfflineFolder();

  const DString host = TDeploymentSettings::StatsHost();
  const DString url = GetUrlOrvelWeb(cw_STATUS_INFORMATION_CLIENT, host.c_str());
  informationClient = new TOrvelStatusInformationClient(data, url.c_str());
  // The host setting may carry a login; the trace shows what SendData shows.
  const DString shownUrl = MaskUrlForLog(url.c_str());

  TSessionTrace::CustomRegistraComun(TRACE_LINE);
  DString entry("---------------> TStatusInformation::TStatusInformation()");
  // The rows only point at data and shownUrl, which both live until the constructor ends.
  const std::pair<const char*, const DString*> rows[] = {
      {"application", &data.application}, {"appVersion", &data.appVersion},   {"os", &data.os},
      {"product", &data.product},         {"environment", &data.environment}, {"url", &shownUrl}};
  for (const auto& r : rows) {
    entry += "\r\n";
    entry += "                                                            ";
    entry += r.first;
    entry += "=";
    entry += *r.second;
  }
  TSessionTrace::CustomRegistraComun(entry.c_str());
  TSessionTrace::CustomRegistraComun(TRACE_LINE);

  {
    std::lock_guard<std::recursive_mutex> g(informationClient->lock);
    // The first send is due one interval after start-up, so early events only collect in the
    // queue. With the clock at 1700000000 the time becomes 1700000300; a reading less than 300
    // below UINT32_MAX gives UINT32_MAX.
    nextConnection =
        UtcFromSeconds(SaturatedAdd(TStatusInformationClientBase::Now(), static_cast<uint32_t>(sendingInterval)));
  }
  if (TSessionTrace::GetStep() == 2) SendSessionStart();
}

// Nothing is sent here: events still queued are deleted with the client. SendSessionEnd has to be
// called earlier if they are to leave.
TStatusInformation::~TStatusInformation() {
  delete informationClient;
  informationClient = nullptr;
}

void TStatusInformation::NewEvent(const char* key, int count, double sum, const char* segmentationParams) {
  if (informationClient == nullptr) return;
  DString line("NewEvent to be tracked. key: \"");
  line += key ? key : "";
  line += "\"";
  RegistraComun(line.c_str(), true);
  // The client raises a count below 1 to 1 and leaves out a sum that is not above 0, so the events
  // of this class, which pass 0, carry no sum.
  informationClient->NewEvent(key, count, sum, segmentationParams);
  // Called after queuing, so the new event travels in the send that it triggers.
  SendEvents();
}

// Only the decision is made under the lock; the request goes out after it is released, so other
// threads can go on queuing events meanwhile.
void TStatusInformation::SendEvents() {
  if (informationClient == nullptr) return;
  bool due;
  {
    std::lock_guard<std::recursive_mutex> g(informationClient->lock);
    const TTempsUTC now = UtcFromSeconds(TStatusInformationClientBase::Now());
    // The comparison is strict. With nextConnection at 1000, a call at 1000 waits; one at 1001
    // sends and moves the time to 1301, so a second thread at 1001 finds nothing due. The time
    // moves on even when the queue turns out to be empty.
    due = now > nextConnection;
    // Taken here, under the lock, so that two reporting threads never both send.
    if (due) nextConnection = now + interval;
  }
  if (due) informationClient->SendEvents(false, nullptr);
}

void TStatusInformation::SendEventsNow() {
  if (informationClient == nullptr) return;
  // Should another thread send at the same moment, the client empties its queue under its own
  // lock, so no event goes out twice.
  informationClient->SendEvents(false, nullptr);
  std::lock_guard<std::recursive_mutex> g(informationClient->lock);
  // The clock is read again after the send, so the full interval counts from its end.
  nextConnection = UtcFromSeconds(TStatusInformationClientBase::Now()) + interval;
}

void TStatusInformation::SendSessionStart() {
  if (informationClient == nullptr) return;
  const uint32_t now = TStatusInformationClientBase::Now();
  // This copy serves SessionTime. The client keeps a start time of its own for the session
  // duration, and can set that one later if the clock was unset here.
  startSessionTime.store(now > kClockSet ? now : 0);
  informationClient->SendSessionStart();
}

void TStatusInformation::SendSessionUpdate() {
  if (informationClient == nullptr) return;
  // With true the client makes the request itself, in this thread and bounded by the statistics
  // time-out, while the update below goes through the download queue. nextConnection stays as it
  // was.
  informationClient->SendEvents(true, nullptr);
  informationClient->SendSessionUpdate(false, nullptr);
}

void TStatusInformation::SendSessionEnd() {
  if (informationClient == nullptr) return;
  // Queued events go first, so that the record that closes the session is the last one. Both
  // requests bypass the download queue, and the caller waits for them.
  informationClient->SendEvents(true, nullptr);
  informationClient->SendSessionEnd();
}

void TStatusInformation::DeviceInstall(bool status, const char* app_ver, const char* app_os, const char* app_osType,
                                       const char* app_osEdition, const char* app_osBldVersion, int prod_Id,
                                       const char* dev_name, const char* dev_Id, const char* dev_ver,
                                       const char* str_error, int errorCode, const char* errorFile,
                                       const char* errorVersion) {
  // The client later adds "Application", "Version" and "OS" to the same object, so the members
  // named here must stay clear of those names.
  Segmentation s;
  s.Add("Status", status).Add("AppVer", app_ver).Add("AppOS", app_os).Add("AppOSType", app_osType);
  s.Add("AppOSEdition", app_osEdition).Add("AppOSBldVersion", app_osBldVersion).Add("ProdId", prod_Id);
  s.Add("DevName", dev_name).Add("DevId", dev_Id).Add("DevVer", dev_ver).Add("Error", str_error);
  s.Add("ErrorCode", errorCode).Add("ErrorFile", errorFile).Add("ErrorVersion", errorVersion);
  // The temporary text lives until NewEvent returns; by then the client has parsed it into a tree
  // of its own.
  NewEvent("DeviceInstall", 1, 0, s.Text().c_str());
}

void TStatusInformation::ProductDownload(bool status, int prod_Id, const char* file_name, const char* app_ver,
                                         const char* app_os, const char* app_osType, const char* app_osEdition,
                                         const char* app_osBldVersion, int time_downloading, int num_tries,
                                         const char* str_error, int errorCode, const char* errorFile,
                                         const char* errorVersion) {
  Segmentation s;
  s.Add("Status", status).Add("ProdId", prod_Id).Add("FileName", file_name).Add("AppVer", app_ver);
  s.Add("AppOS", app_os).Add("AppOSType", app_osType).Add("AppOSEdition", app_osEdition);
  s.Add("AppOSBldVersion", app_osBldVersion).Add("TimeDownloading", time_downloading).Add("NumTries", num_tries);
  s.Add("Error", str_error).Add("ErrorCode", errorCode).Add("ErrorFile", errorFile);
  s.Add("ErrorVersion", errorVersion);
  NewEvent("ProductDownload", 1, 0, s.Text().c_str());
}

void TStatusInformation::InfoUser(const char* app_ver, const char* app_os, const char* app_osType,
                                  const char* app_osEdition, const char* app_osBldVersion, int downloader_numdevices,
                                  int64_t downloader_typedevices, int downloader_languageCode,
                                  const char* downloader_language, int downloader_numretries, const char* str_error,
                                  int errorCode, const char* errorFile, const char* errorVersion) {
  Segmentation s;
  s.Add("AppVer", app_ver).Add("AppOS", app_os).Add("AppOSType", app_osType).Add("AppOSEdition", app_osEdition);
  s.Add("AppOSBldVersion", app_osBldVersion).Add("NumDevs", downloader_numdevices);
  // The device types take the 64-bit overload; passing them through an int would cut off the upper
  // half.
  s.Add("TypeDevs", downloader_typedevices).Add("LangCode", downloader_languageCode);
  s.Add("LangStr", downloader_language).Add("NumRetries", downloader_numretries).Add("Error", str_error);
  s.Add("ErrorCode", errorCode).Add("ErrorFile", errorFile).Add("ErrorVersion", errorVersion);
  NewEvent("InfoUser", 1, 0, s.Text().c_str());
}

void TStatusInformation::FTPServerStarted(const char* app_ver, const char* app_os, const char* app_osType,
                                          const char* app_osEdition, const char* app_osBldVersion, const char* devName,
                                          const char* devVer, const char* devId) {
  Segmentation s;
  s.Add("AppVer", app_ver).Add("AppOS", app_os).Add("AppOSType", app_osType).Add("AppOSEdition", app_osEdition);
  s.Add("AppOSBldVersion", app_osBldVersion).Add("DevName", devName).Add("DevVer", devVer).Add("DevId", devId);
  NewEvent("FTPServerStarted", 1, 0, s.Text().c_str());
}

void TStatusInformation::DownloaderUpdate(const char* app_os, const char* app_osType, const char* app_osEdition,
                                          const char* app_osBldVersion, const char* old_ver, const char* new_ver,
                                          bool new_installation) {
  Segmentation s;
  s.Add("AppOS", app_os).Add("AppOSType", app_osType).Add("AppOSEdition", app_osEdition);
  // Carries the old and the new version in place of the "AppVer" of the other application events.
  s.Add("AppOSBldVersion", app_osBldVersion).Add("OldVer", old_ver).Add("NewVer", new_ver);
  s.Add("NewInstallation", new_installation);
  NewEvent("DownloaderUpdate", 1, 0, s.Text().c_str());
}

void TStatusInformation::RegInfoIni(int status, const char* device, const char* path) {
  Segmentation s;
  // Here the status is a number and keeps its value, so 2 is sent as "2"; the bool status of
  // DeviceInstall can only give "1" or "0".
  s.Add("Status", status).Add("Device", device).Add("Path", path);
  NewEvent("RegInfoIni", 1, 0, s.Text().c_str());
}

bool TStatusInformation::ProcessEventRegInfoIni(int _status, const char* _device, const char* _path) {
  // The one case that gives false. When statistics are off or an object of the chain is missing,
  // the result is still true, so true does not mean that an event was queued.
  if (_status > 3) return false;
  if (TSessionStatus::UseStatusInformation("RegInfoIni")) {
    TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
    if (visor != nullptr && visor->DatosC != nullptr && visor->DatosC->statusInformation != nullptr)
      visor->DatosC->statusInformation->RegInfoIni(_status, _device, _path);
  }
  return true;
}

bool TStatusInformation::ProcessEventFiles(const TStringNomFitx& _path) {
  if (_path.str.is_null()) return true;
  TStringNomFitx pattern(_path);
  pattern.Set_Final_Slash();
  pattern.str << "*." << TStatusInformationClientBase::fileExt;
  // The names first: a replay deletes its file, which must not disturb the walk.
  std::vector<TStringNomFitx> files;
  {
    TIteradorFitx it(pattern);
    while (it.Siguiente())
      if (!it.es_dir) files.push_back(it.fitx);
  }
  const DString host = TDeploymentSettings::StatsHost();
  const DString url = GetUrlOrvelWeb(cw_STATUS_INFORMATION_CLIENT, host.c_str());
  // Each file gets its own client, owned here for the replay only.
  VectorP<TOrvelStatusInformationClient> clients(5, 5, true);
  for (const TStringNomFitx& f : files) {
    // This constructor leaves the instance data empty: a saved line is already a complete encoded
    // request and needs only the server address in front.
    TOrvelStatusInformationClient* client = new TOrvelStatusInformationClient(url.c_str());
    clients.Anyade(*client, -1);
    // A file whose name before the first dot is not the client's own is skipped with true. On
    // false the later files stay untouched for another call, while those already replayed are gone
    // from the folder.
    if (!client->ProcessEventFile(f)) return false;
  }
  return true;
}
