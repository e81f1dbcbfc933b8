#include "TStatusInformationClient.h"

#include <cmath>
#include <string>
#include <vector>

#include "CJSON.h"
#include "LogMask.h"
#include "Rand.h"
#include "TCryptVXR.h"
#include "TDeploymentSettings.h"
#include "TDownloadData.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TRegTimingFunction.h"
#include "TSessionTrace.h"
#include "TStringErr.h"
#include "TThreadFileDownload.h"
#include "VLogG.h"
#include "platform/file.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"
#include "platform/thread.h"

namespace {

// Clock readings at or below this count as an unset clock.
constexpr uint32_t kClockSet = 1200000000u;

uint32_t SystemClock() { return Rand::CurentTime(); }

// A replayed line must look exactly like what SaveData writes: letters, digits
// and %XX escapes (upper-case hex), of bounded length.
bool IsOfflineLine(const std::string& line) {
  const int n = static_cast<int>(line.size());
  if (n == 0 || n > TStatusInformationClientBase::kMaxOfflineLine) return false;
  const char* s = line.c_str();
  for (int i = 0; i < n; i++) {
    const char c = s[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    if (c != '%' || i + 2 >= n) return false;
    for (int k = 1; k <= 2; k++) {
      const char h = s[i + k];
      if (!((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F'))) return false;
    }
    i += 2;
  }
  return true;
}

bool IsOfflineChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%';
}

// Every save and the move of a replay take this lock, so that no save of this
// process writes into a file that a replay has already taken.
std::mutex& OfflineFileLock() {
  static std::mutex m;
  return m;
}

std::atomic<uint32_t> g_offlineNames{0};

// An append that met the file of a replay that another process holds open: the
// name names a fresh file by then. Reads of a replay that met an append of
// another process in the middle of its one write.
constexpr int kShareAttempts = 50;
constexpr DWORD kShareWaitMs = 20;

// Where the offline file may live: a folder named in full. A relative or empty
// one would put it in whatever the working folder is.
bool UsableOfflineFolder(const DString& folder) {
  if (folder.is_null() || folder.strstrpos("$(") >= 0) return false;
  return TStringNomFitx(folder.c_str()).Path_Absoluto();
}

// Reads an offline file line by line in bounded memory: a line is kept only
// while it can still be one that SaveData writes (blanks and tabs around it
// are trimmed); anything longer or of other characters is only measured.
class OfflineLineReader {
 public:
  enum Result { kLine, kEnd, kError };

  OfflineLineReader(void* handle, TStatusInformationClientBase::OfflineRead read)
      : handle_(handle), read_(read), buf_(64 * 1024) {}

  // The next line that is not empty after trimming; valid tells whether it has
  // the offline form (then text holds it), overlong whether it was too long.
  Result Next(std::string& text, bool& valid, bool& overlong) {
    text.clear();
    valid = true;
    overlong = false;
    bool content = false;
    bool blank_pending = false;
    for (;;) {
      if (pos_ == len_) {
        if (end_) break;
        uint32_t done = 0;
        if (!read_(handle_, buf_.data(), static_cast<uint32_t>(buf_.size()), &done)) return kError;
        pos_ = 0;
        len_ = done;
        if (done == 0) {
          end_ = true;
          break;
        }
      }
      const char c = buf_[pos_++];
      if (c == '\r' || c == '\n') {
        if (content) return kLine;
        blank_pending = false;
        continue;
      }
      if (c == ' ' || c == '\t') {
        blank_pending = content;
        continue;
      }
      content = true;
      if (!valid) continue;
      if (blank_pending || !IsOfflineChar(c)) {
        valid = false;
        text.clear();
        continue;
      }
      if (static_cast<int>(text.size()) >= TStatusInformationClientBase::kMaxOfflineLine) {
        valid = false;
        overlong = true;
        text.clear();
        text.shrink_to_fit();
        continue;
      }
      text.push_back(c);
    }
    return content ? kLine : kEnd;
  }

 private:
  void* handle_;
  TStatusInformationClientBase::OfflineRead read_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool end_ = false;
};

// The debug copy of a record: the values a strict reader would see, with any
// URL credential or secret query item that a text carries masked (an error
// text may quote a URL with its token).
// The copies are a developer's aid: a Release build (NDEBUG) writes none into
// the user's documents.
#ifdef NDEBUG
constexpr bool kDebugCopies = false;
#else
constexpr bool kDebugCopies = true;
#endif

void DebugCopy(const char* fileName, const CJSON* record) {
  if constexpr (!kDebugCopies) return;
  DString text;
  if (!record->PrintUnformattedStrict(text)) return;
  CJSON copy;
  if (!copy.Parse(text.c_str())) return;
  std::vector<CJSON*> pending{&copy};
  while (!pending.empty()) {
    CJSON* node = pending.back();
    pending.pop_back();
    if (node->type == CJSON_String) node->valuestring = MaskUrlForLog(node->valuestring.c_str());
    for (CJSON* c = node->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  CJSON::ToFile(fileName, nullptr, &copy);
}

}  // namespace

std::atomic<uint32_t (*)()> TStatusInformationClientBase::clock_{nullptr};
std::atomic<bool (*)(TStringErr&)> TStatusInformationClientBase::internetCheck_{nullptr};
std::atomic<TStatusInformationClientBase::OfflineRead> TStatusInformationClientBase::offlineRead_{nullptr};

void TStatusInformationClientBase::SetClock(uint32_t (*clock)()) { clock_.store(clock); }

void TStatusInformationClientBase::SetInternetCheck(bool (*check)(TStringErr&)) { internetCheck_.store(check); }

void TStatusInformationClientBase::SetOfflineRead(OfflineRead read) { offlineRead_.store(read); }

uint32_t TStatusInformationClientBase::Now() {
  uint32_t (*c)() = clock_.load();
  return c ? c() : SystemClock();
}

// ---------------------------------------------------------------- base client

TStatusInformationClientBase::TStatusInformationClientBase(const TInstanceData& _instanceData)
    : instanceData(_instanceData), eventsJSON(CJSON::CreateArray()), eventsToSend(false), startTime(0) {}

TStatusInformationClientBase::TStatusInformationClientBase() : eventsJSON(nullptr), eventsToSend(false), startTime(0) {}

TStatusInformationClientBase::~TStatusInformationClientBase() {
  delete eventsJSON;
  eventsJSON = nullptr;
}

void TStatusInformationClientBase::CreateEventsParams(DString& params) { params = ""; }
void TStatusInformationClientBase::CreateStartSessionParams(DString& params) { params = ""; }
void TStatusInformationClientBase::CreateUpdateSessionParams(DString& params, bool) { params = ""; }
void TStatusInformationClientBase::CreateUrl(DString& url, DString&) { url = ""; }
void TStatusInformationClientBase::GetFileName(DString& name) { name = ""; }

void TStatusInformationClientBase::NewEvent(const char* key, int count, double sum, const char* segmentationParams) {
  AddEvent(key, count, sum, segmentationParams);
}

void TStatusInformationClientBase::AddEvent(const char* key, int count, double sum, const char* segmentationParams) {
  CJSON* event = CJSON::CreateObject();
  event->AddStringToObject("key", key ? key : "");
  event->AddNumberToObject("count", count >= 1 ? count : 1);
  // A sum that is no finite number is left out as a sum of 0 is.
  if (sum > 0 && std::isfinite(sum)) event->AddNumberToObject("sum", sum);
  AddEventSegmentation(event, segmentationParams);
  std::lock_guard<std::recursive_mutex> g(lock);
  if (eventsJSON == nullptr) eventsJSON = CJSON::CreateArray();
  eventsJSON->AddItemToArray(event);
  eventsToSend = true;
}

void TStatusInformationClientBase::AddEventSegmentation(CJSON* event, const char* segmentationParams) {
  CJSON* seg = new CJSON();
  if (segmentationParams == nullptr || !seg->Parse(segmentationParams) || seg->GetType() != CJSON_Object) {
    seg->Empty();
    seg->type = CJSON_Object;
  }
  seg->AddStringToObject("Application", instanceData.application.c_str());
  seg->AddStringToObject("Version", instanceData.appVersion.c_str());
  seg->AddStringToObject("OS", instanceData.os.c_str());
  event->AddItemToObject("segmentation", seg);
}

void TStatusInformationClientBase::SendEvents(bool last, TMonitorProc* monitor) {
  TRegTimingFunction timing("TStatusInformationClientBase::SendEvents", 100, true, false, true);
  DString params;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!eventsToSend) return;
    CreateEventsParams(params);
    if (eventsJSON != nullptr) eventsJSON->Empty();
    eventsToSend = false;
  }
  if (!params.is_null()) SaveOrSendData(params, true, last, monitor);
}

void TStatusInformationClientBase::SendSessionStart() {
  TRegTimingFunction timing("TStatusInformationClientBase::SendSessionStart", 100, true, false, true);
  DString params;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    CreateStartSessionParams(params);
  }
  if (!params.is_null()) {
    TSessionTrace::CustomRegistraComun("TStatusInformationClientBase::SendSessionStart()");
    SaveOrSendData(params, false, false, nullptr);
  }
  const uint32_t now = Now();
  std::lock_guard<std::recursive_mutex> g(lock);
  startTime = now > kClockSet ? now : 0;
}

void TStatusInformationClientBase::SendSessionUpdate(bool last, TMonitorProc* monitor) {
  DString params;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    CreateUpdateSessionParams(params, last);
  }
  if (!params.is_null()) {
    TSessionTrace::CustomRegistraComun("TStatusInformationClientBase::SendSessionUpdate()");
    SaveOrSendData(params, false, last, monitor);
  }
}

void TStatusInformationClientBase::SendSessionEnd() {
  TSessionTrace::CustomRegistraComun("TStatusInformationClientBase::SendSessionEnd()");
  SendSessionUpdate(true, nullptr);
}

uint32_t TStatusInformationClientBase::SessionDuration() {
  const uint32_t now = Now();
  std::lock_guard<std::recursive_mutex> g(lock);
  if (startTime != 0) return now > startTime ? now - startTime : 0;
  if (now > kClockSet) startTime = now;
  return 0;
}

TStringNomFitx TStatusInformationClientBase::OfflineFile() {
  DString name;
  GetFileName(name);
  name += ".";
  name += fileExt;
  TStringNomFitx file;
  file.Set_Path_y_Fitx(instanceData.filePath.c_str(), name.c_str());
  return file;
}

void TStatusInformationClientBase::SaveOrSendData(const DString& params, bool events, bool last,
                                                  TMonitorProc* monitor) {
  TStringErr_i err;
  bool (*check)(TStringErr&) = internetCheck_.load();
  const bool online = check ? check(err) : IsInternetAvailable(err);
  if (online)
    SendData(params, events, last, monitor);
  else
    SaveData(params);
}

void TStatusInformationClientBase::SendData(const DString& params, bool, bool last, TMonitorProc* monitor) {
  DString p(params);
  DString url;
  CreateUrl(url, p);
  DString line("TStatusInformationClientBase::SendData() . last=");
  line += last ? "1" : "0";
  line += " . url=";
  line += MaskUrlForLog(url.c_str());
  TSessionTrace::CustomRegistraComun(line.c_str());
  if (url.is_null()) return;
  // Statistics never hold their caller longer than their own time-out.
  const int timeout = TDeploymentSettings::StatsTimeout();
  if (last) {
    TDownloadData request;
    request.url = url;
    request.useGet = true;
    request.timeout = timeout;
    TStringErr_i err;
    FuncDownloadData(&request, err, monitor);
    return;
  }
  TThreadFileDownload* queue = TThreadFileDownload::GetInst();
  if (queue == nullptr) return;
  queue->DownLoadFile(TStringNomFitx(), url.c_str(), "", nullptr, this, nullptr, nullptr, false, timeout);
}

bool TStatusInformationClientBase::SaveData(const DString& params) {
  DString name;
  GetFileName(name);
  if (name.is_null()) return false;
  if (!UsableOfflineFolder(instanceData.filePath)) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG,
          "no folder for the offline statistics file: the request is not saved");
    return false;
  }
  // A replay would skip it: saving it would only grow the file for ever.
  if (params.strlen() > kMaxOfflineLine) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG,
          "statistics request of %d characters not saved offline: longer than %d", params.strlen(), kMaxOfflineLine);
    return false;
  }
  const TStringNomFitx file = OfflineFile();
  DString line(params);
  line += "\r\n";
  const DString native = file.osOutput(true);
  std::lock_guard<std::mutex> g(OfflineFileLock());
  // One write on an append descriptor: lines of several threads or processes
  // never mix. A replay of another process may hold the file just taken away;
  // the name names a fresh file by the next try.
  for (int attempt = 1;; attempt++) {
    if (plat::FileAppendAtomic(native.c_str(), nullptr, 0, line.c_str(), static_cast<DWORD>(line.strlen())))
      return true;
    if (plat::GetLastError() != ERROR_SHARING_VIOLATION || attempt >= kShareAttempts) return false;
    plat::PolicySleep(kShareWaitMs);
  }
}

TStringNomFitx TStatusInformationClientBase::PrivateOfflineName(const TStringNomFitx& beside) {
  DString mine;
  GetFileName(mine);
  TStringNomFitx taken(beside);
  // "vsic.<process>-<count>-<random>.si.dat": still a file a later replay takes
  // up, should this one stop half-way.
  for (;;) {
    DString tag;
    Rand::RandomText(tag, 6);
    DString n(mine);
    n << "." << static_cast<int64_t>(plat::CurrentProcessId()) << "-"
      << static_cast<int64_t>(g_offlineNames.fetch_add(1) + 1) << "-" << tag << "." << fileExt;
    taken.Set_nom_fitx_ext(n.c_str());
    if (plat::FileAttributes(taken.osOutput(true).c_str()) == plat::INVALID_FILE_ATTRIBUTES) return taken;
  }
}

bool TStatusInformationClientBase::TakeOfflineFile(const TStringNomFitx& file, TStringNomFitx& taken, bool& gone) {
  gone = false;
  std::lock_guard<std::mutex> g(OfflineFileLock());
  taken = PrivateOfflineName(file);
  if (plat::FileMoveReplace(file.osOutput(true).c_str(), taken.osOutput(true).c_str())) return true;
  const DWORD le = plat::GetLastError();
  gone = le == ERROR_FILE_NOT_FOUND || le == ERROR_PATH_NOT_FOUND;
  return false;
}

bool TStatusInformationClientBase::ProcessEventFile(const TStringNomFitx& file) {
  DString mine;
  GetFileName(mine);
  DString name(file.nom_fitx_ext());
  const int dot = name.strstrpos(".");
  if (dot >= 0) name.Elimina(dot, name.strlen() - dot);
  if (mine.is_null() || !(name == mine)) return true;
  // Only a regular file of that name is read: a pipe would hold the replay for
  // ever, a device or a link could feed it anything.
  if (!plat::FileIsRegular(file.osOutput(true).c_str())) {
    const DWORD le = plat::GetLastError();
    if (le != ERROR_FILE_NOT_FOUND && le != ERROR_PATH_NOT_FOUND)
      VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG, "offline statistics file %s is not a regular file",
            file.nom_total());
    return false;
  }
  TStringNomFitx taken;
  bool gone = false;
  if (!TakeOfflineFile(file, taken, gone)) {
    // Gone meanwhile: another replay took it.
    if (gone) return true;
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG, "offline statistics file %s cannot be taken: le=%u",
          file.nom_total(), static_cast<unsigned>(plat::GetLastError()));
    return false;
  }
  return ReplayTakenFile(file, taken);
}

bool TStatusInformationClientBase::ReplayTakenFile(const TStringNomFitx& file, const TStringNomFitx& taken) {
  const DString native = taken.osOutput(true);
  void* h = nullptr;
  for (int attempt = 1;; attempt++) {
    h = plat::FileOpenRegular(native.c_str());
    if (h != nullptr) break;
    if (plat::GetLastError() != ERROR_SHARING_VIOLATION || attempt >= kShareAttempts) {
      VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG, "offline statistics file %s cannot be read: le=%u",
            taken.nom_total(), static_cast<unsigned>(plat::GetLastError()));
      return false;
    }
    plat::PolicySleep(kShareWaitMs);
  }
  OfflineRead read = offlineRead_.load();
  OfflineLineReader reader(h, read != nullptr ? read : plat::FileRead);
  std::vector<std::string> lines;
  int64_t bytes = 0;
  int overlong = 0, malformed = 0, kept = 0;
  bool full = false, readError = false, restFailed = false;
  TFicheroVXR rest;
  TStringNomFitx restName;
  std::string text;
  for (;;) {
    bool valid = false, cut = false;
    const OfflineLineReader::Result r = reader.Next(text, valid, cut);
    if (r == OfflineLineReader::kEnd) break;
    if (r == OfflineLineReader::kError) {
      readError = true;
      break;
    }
    if (cut) {
      overlong++;
      continue;
    }
    if (!valid || !IsOfflineLine(text)) {
      malformed++;
      continue;
    }
    full = full || static_cast<int>(lines.size()) >= kMaxReplayLines ||
           bytes + static_cast<int64_t>(text.size()) > kMaxReplayBytes;
    if (!full) {
      bytes += static_cast<int64_t>(text.size());
      lines.push_back(text);
      continue;
    }
    // Beyond what one replay queues: kept, whole, for the next one.
    if (!rest.Abierto() && !restFailed) {
      TStringErr_i err;
      restName = PrivateOfflineName(taken);
      restFailed = !rest.Abre(restName, FITX_VXR_GUARDAR | FITX_VXR_TEMPINTERMEDIO | FITX_VXR_BINARIO, &err);
    }
    if (restFailed) break;
    if (!rest.GuardaBytes(text.data(), static_cast<int>(text.size())) || !rest.GuardaBytes("\r\n", 2)) {
      restFailed = true;
      break;
    }
    kept++;
  }
  const DWORD readLe = plat::GetLastError();
  plat::FileClose(h);
  if (readError || restFailed) {
    if (rest.Abierto()) rest.CierraEx(false, nullptr);
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG,
          "offline statistics file %s %s: kept for the next replay, nothing sent (le=%u)", taken.nom_total(),
          readError ? "could not be read to its end" : "could not be split", static_cast<unsigned>(readLe));
    return false;
  }
  if (rest.Abierto()) {
    TStringErr_i err;
    if (!rest.CierraEx(true, &err)) {
      VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG,
            "offline statistics file %s could not be split: kept for the next replay, nothing sent", taken.nom_total());
      return false;
    }
  }
  // Deleted before anything is queued: a file that stays is replayed again, and
  // must not send its lines twice.
  if (!TFitxUtils::Delete_File(taken)) {
    if (kept > 0) TFitxUtils::Delete_File(restName);
    return false;
  }
  if (overlong + malformed + kept > 0)
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG,
          "offline statistics file %s: %d lines queued, %d skipped (%d longer than %d characters, %d malformed), "
          "%d kept for the next replay",
          file.nom_total(), static_cast<int>(lines.size()), overlong + malformed, overlong, kMaxOfflineLine, malformed,
          kept);
  for (const std::string& l : lines) SendData(DString(l.c_str()), false, false, nullptr);
  return true;
}

// ---------------------------------------------------------------- Orvel client

TOrvelStatusInformationClient::TOrvelStatusInformationClient(const TInstanceData& _instanceData, const char* url)
    : TStatusInformationClientBase(_instanceData), orvelServer(url ? url : ""), orvelJSON(CJSON::CreateObject()) {}

TOrvelStatusInformationClient::TOrvelStatusInformationClient(const char* url)
    : TStatusInformationClientBase(), orvelServer(url ? url : ""), orvelJSON(nullptr) {}

TOrvelStatusInformationClient::~TOrvelStatusInformationClient() {
  delete orvelJSON;
  orvelJSON = nullptr;
}

DString TOrvelStatusInformationClient::appKey() { return TDeploymentSettings::SealKey(); }

void TOrvelStatusInformationClient::GetFileName(DString& name) { name = "vsic"; }

void TOrvelStatusInformationClient::CreateUrl(DString& url, DString& params) {
  // No statistics host, no address: the record alone is no address to send to.
  if (orvelServer.is_null()) {
    url.Vacia();
    return;
  }
  url = orvelServer;
  url += params;
}

CJSON* TOrvelStatusInformationClient::CreateFrame(CJSON*& provider) {
  CJSON* root = CJSON::CreateObject();
  CJSON* status = CJSON::CreateObject();
  provider = CJSON::CreateObject();
  provider->AddStringToObject("device_id", instanceData.deviceId.c_str());
  const uint32_t now = Now();
  if (now > kClockSet) provider->AddNumberToObject("timestamp", static_cast<double>(now));
  status->AddItemToObject("provider_data", provider);
  OrvelaData(status);
  root->AddItemToObject("orvel_StatusInformation", status);
  return root;
}

void TOrvelStatusInformationClient::OrvelaData(CJSON* orvelStatus) {
  CJSON* data = CJSON::CreateObject();
  data->AddStringToObject("product", instanceData.product.c_str());
  data->AddStringToObject("environment", instanceData.environment.c_str());
  data->AddStringToObject("platform", instanceData.os.c_str());
  data->AddNumberToObject("version", instanceData.appVersionNumber);
  orvelStatus->AddItemToObject("orvel_data", data);
}

CJSON* TOrvelStatusInformationClient::CreateMetrics() {
  CJSON* m = CJSON::CreateObject();
  m->AddStringToObject("_os", instanceData.os.c_str());
  m->AddStringToObject("_os_version", instanceData.osVersion.c_str());
  m->AddStringToObject("_resolution", instanceData.resolution.c_str());
  m->AddStringToObject("_carrier", instanceData.carrier.c_str());
  m->AddStringToObject("_app_version", instanceData.appVersion.c_str());
  return m;
}

void TOrvelStatusInformationClient::CreateStartSessionParams(DString& params) {
  CJSON* provider = nullptr;
  CJSON* root = CreateFrame(provider);
  provider->AddItemToObject("metrics", CreateMetrics());
  provider->AddNumberToObject("begin_session", 1);
  provider->AddStringToObject("sdk_version", instanceData.sdkVersion.c_str());
  DebugCopy("OrvelStatusInformation.CreateStartSessionParams.json", root);
  PrepareUrlParams(root, params);
}

void TOrvelStatusInformationClient::CreateUpdateSessionParams(DString& params, bool last) {
  CJSON* provider = nullptr;
  CJSON* root = CreateFrame(provider);
  provider->AddItemToObject("metrics", CreateMetrics());
  provider->AddNumberToObject("session_duration", SessionDuration());
  if (last) provider->AddNumberToObject("end_session", 1);
  DebugCopy(last ? "OrvelStatusInformation.CreateEndSessionParams.json"
                 : "OrvelStatusInformation.CreateUpdateSessionParams.json",
            root);
  PrepareUrlParams(root, params);
}

void TOrvelStatusInformationClient::CreateEventsParams(DString& params) {
  CJSON* provider = nullptr;
  CJSON* root = CreateFrame(provider);
  CJSON* events = eventsJSON ? eventsJSON : CJSON::CreateArray();
  provider->AddItemToObject("events", events);
  eventsJSON = CJSON::CreateArray();
  DebugCopy("OrvelStatusInformation.CreateEventsParams.json", root);
  PrepareUrlParams(root, params);
}

void TOrvelStatusInformationClient::PrepareUrlParams(CJSON* tree, DString& params) {
  params = "";
  if (tree == nullptr) return;
  DString text;
  tree->PrintUnformattedStrict(text);
  delete tree;
  if (text.is_null()) return;
  const DString key = appKey();
  TCryptVXR crypt("ZipTwoFishBase64");
  crypt.Carga_Llave(key.c_str());
  crypt.Encripta(text, params);
  params.Sustituye('=', '@');
  params.Sustituye('/', '\\');
  params.Codifica_String_url(true, true);
}
