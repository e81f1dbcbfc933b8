#include "TStatusInformationClient.h"

#include "CJSON.h"
#include "LogMask.h"
#include "Rand.h"
#include "TCryptVXR.h"
#include "TDeploymentSettings.h"
#include "TDownloadData.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TManagerUtils.h"
#include "TRegTimingFunction.h"
#include "TStringErr.h"
#include "TThreadFileDownload.h"
#include "VLogG.h"

namespace {

// Clock readings at or below this count as an unset clock.
constexpr uint32_t kClockSet = 1200000000u;

uint32_t SystemClock() { return Rand::CurentTime(); }

// A replayed line must look exactly like what SaveData writes: letters, digits
// and %XX escapes (upper-case hex), of bounded length.
bool IsOfflineLine(const DString& line) {
  const int n = line.strlen();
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

}  // namespace

std::atomic<uint32_t (*)()> TStatusInformationClientBase::clock_{nullptr};
std::atomic<bool (*)(TStringErr&)> TStatusInformationClientBase::internetCheck_{nullptr};

void TStatusInformationClientBase::SetClock(uint32_t (*clock)()) { clock_.store(clock); }

void TStatusInformationClientBase::SetInternetCheck(bool (*check)(TStringErr&)) { internetCheck_.store(check); }

uint32_t TStatusInformationClientBase::Now() {
  uint32_t (*c)() = clock_.load();
  return c ? c() : SystemClock();
}

// ---------------------------------------------------------------- base client

TStatusInformationClientBase::TStatusInformationClientBase(const TInstanceData& _instanceData)
    : instanceData(_instanceData), eventsJSON(CJSON::CreateArray()), eventsToSend(false), startTime(0) {}

TStatusInformationClientBase::TStatusInformationClientBase()
    : eventsJSON(nullptr), eventsToSend(false), startTime(0) {}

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
  if (sum > 0) event->AddNumberToObject("sum", sum);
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
    TManagerUtils_base::CustomRegistraComun("TStatusInformationClientBase::SendSessionStart()");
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
    TManagerUtils_base::CustomRegistraComun("TStatusInformationClientBase::SendSessionUpdate()");
    SaveOrSendData(params, false, last, monitor);
  }
}

void TStatusInformationClientBase::SendSessionEnd() {
  TManagerUtils_base::CustomRegistraComun("TStatusInformationClientBase::SendSessionEnd()");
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
  TManagerUtils_base::CustomRegistraComun(line.c_str());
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
  const TStringNomFitx file = OfflineFile();
  DString name;
  GetFileName(name);
  if (name.is_null()) return false;
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(file, FITX_VXR_APPEND | FITX_VXR_TEXTO | FITX_VXR_NO_BOM, &err)) return false;
  bool ok = f.GuardaBytes(params.c_str(), params.strlen());
  ok = f.GuardaBytes("\r\n", 2) && ok;
  return f.Cierra() && ok;
}

bool TStatusInformationClientBase::ProcessEventFile(const TStringNomFitx& file) {
  DString mine;
  GetFileName(mine);
  DString name(file.nom_fitx_ext());
  const int dot = name.strstrpos(".");
  if (dot >= 0) name.Elimina(dot, name.strlen() - dot);
  if (mine.is_null() || !(name == mine)) return true;
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(file, FITX_VXR_LEER | FITX_VXR_TEXTO, &err)) return false;
  DString line;
  int skipped = 0;
  while (true) {
    line = "";
    if (!f.get_linea_CR(line)) break;
    line.Saca_EspaciosTabs_AntesDespues();
    if (line.is_null()) continue;
    if (!IsOfflineLine(line)) {
      skipped++;
      VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG, "offline statistics line skipped: %s",
            MaskSecretForLog(line.c_str()).c_str());
      continue;
    }
    SendData(line, false, false, nullptr);
  }
  f.Cierra();
  if (skipped > 0)
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG, "%d malformed lines in %s", skipped, file.nom_total());
  return TFitxUtils::Delete_File(file);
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
  CJSON::ToFile("OrvelStatusInformation.CreateStartSessionParams.json", nullptr, root);
  PrepareUrlParams(root, params);
}

void TOrvelStatusInformationClient::CreateUpdateSessionParams(DString& params, bool last) {
  CJSON* provider = nullptr;
  CJSON* root = CreateFrame(provider);
  provider->AddItemToObject("metrics", CreateMetrics());
  provider->AddNumberToObject("session_duration", SessionDuration());
  if (last) provider->AddNumberToObject("end_session", 1);
  CJSON::ToFile(last ? "OrvelStatusInformation.CreateEndSessionParams.json"
                     : "OrvelStatusInformation.CreateUpdateSessionParams.json",
                nullptr, root);
  PrepareUrlParams(root, params);
}

void TOrvelStatusInformationClient::CreateEventsParams(DString& params) {
  CJSON* provider = nullptr;
  CJSON* root = CreateFrame(provider);
  CJSON* events = eventsJSON ? eventsJSON : CJSON::CreateArray();
  provider->AddItemToObject("events", events);
  eventsJSON = CJSON::CreateArray();
  CJSON::ToFile("OrvelStatusInformation.CreateEventsParams.json", nullptr, root);
  PrepareUrlParams(root, params);
}

void TOrvelStatusInformationClient::PrepareUrlParams(CJSON* tree, DString& params) {
  params = "";
  if (tree == nullptr) return;
  DString text;
  tree->PrintUnformatted(text);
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
