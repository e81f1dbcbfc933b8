#pragma once
// The usage-statistics client: keeps the pending usage events and sends event
// batches and session records to the statistics endpoint, or appends them to
// the offline file when the Internet is not reachable. The base class decides
// nothing about the request format (it never sends or saves anything); the
// Orvel client builds JSON records sealed with "ZipTwoFishBase64" and appends
// them to the statistics URL as "par=".
//
// The GUI thread and the installation worker report at the same time: one
// lock guards the pending events, the session start time and (for the facade)
// the next-send time. Requests leave without the lock held.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "DString.h"
#include "TStringNomFitx.h"

class CJSON;
class TMonitorProc;
class TStringErr;

class TStatusInformationClientBase {
 public:
  class TInstanceData {
   public:
    DString deviceId;
    DString os;
    DString osVersion;
    DString appVersion;
    int appVersionNumber = 0;
    DString carrier;
    DString sdkVersion;
    DString resolution;
    DString application;
    DString product;
    DString environment;
    DString filePath;  // folder of the offline file

    TInstanceData() = default;
    TInstanceData(const TInstanceData& otro) = default;
    TInstanceData& operator=(const TInstanceData& otro) = default;
  };

  static constexpr const char* fileExt = "si.dat";
  // Longest offline line that a replay sends; longer lines are not ours.
  static constexpr int kMaxOfflineLine = 262144;

  TInstanceData instanceData;
  CJSON* eventsJSON;  // the pending events, an array (owned)
  bool eventsToSend;
  uint32_t startTime;  // seconds since 1970 at the session start, 0 until set

  // Guards eventsJSON, eventsToSend, startTime and the facade's next-send time.
  std::recursive_mutex lock;

  explicit TStatusInformationClientBase(const TInstanceData& _instanceData);
  TStatusInformationClientBase();
  virtual ~TStatusInformationClientBase();
  TStatusInformationClientBase(const TStatusInformationClientBase&) = delete;
  TStatusInformationClientBase& operator=(const TStatusInformationClientBase&) = delete;

  // The request format; the base leaves each output empty. Called with the lock held.
  virtual void CreateEventsParams(DString& params);
  virtual void CreateStartSessionParams(DString& params);
  virtual void CreateUpdateSessionParams(DString& params, bool last);
  virtual void CreateUrl(DString& url, DString& params);
  virtual void GetFileName(DString& name);

  // Appends one event (count below 1 counts 1; sum only above 0). A
  // segmentation text that is null or does not parse keeps only the three
  // standard members.
  void NewEvent(const char* key, int count, double sum, const char* segmentationParams);
  void AddEvent(const char* key, int count, double sum, const char* segmentationParams);
  void AddEventSegmentation(CJSON* event, const char* segmentationParams);
  // Sends (queued, or synchronously with last) or saves the pending events;
  // they are dropped from the list whatever happens to them.
  void SendEvents(bool last, TMonitorProc* monitor);
  void SendSessionStart();
  void SendSessionUpdate(bool last, TMonitorProc* monitor);
  void SendSessionEnd();
  // Seconds since startTime; 0 while it is unset (it is set now when the clock
  // reads a real time) or while the clock reads before it.
  uint32_t SessionDuration();
  // Replays an offline file of this client's name (others: true, untouched):
  // every well-formed line is queued, then the file is deleted. False when it
  // cannot be read or deleted.
  bool ProcessEventFile(const TStringNomFitx& file);

  void SaveOrSendData(const DString& params, bool events, bool last, TMonitorProc* monitor);
  void SendData(const DString& params, bool events, bool last, TMonitorProc* monitor);
  // Appends params and CR LF to the offline file; false when it cannot be opened.
  bool SaveData(const DString& params);
  // The offline file: filePath / GetFileName "." fileExt.
  TStringNomFitx OfflineFile();

  // The current time in seconds since 1970, through the clock hook.
  static uint32_t Now();

  // ---- test seams ----
  // The clock of every statistics time (null: the system clock).
  static void SetClock(uint32_t (*clock)());
  // The reachability answer (null: IsInternetAvailable).
  static void SetInternetCheck(bool (*check)(TStringErr&));

 private:
  static std::atomic<uint32_t (*)()> clock_;
  static std::atomic<bool (*)(TStringErr&)> internetCheck_;
};

class TOrvelStatusInformationClient : public TStatusInformationClientBase {
 public:
  DString orvelServer;  // the statistics URL, ending in "?par="
  CJSON* orvelJSON;     // an empty object kept with the client

  TOrvelStatusInformationClient(const TInstanceData& _instanceData, const char* url);
  explicit TOrvelStatusInformationClient(const char* url);
  ~TOrvelStatusInformationClient() override;

  // The sealing key text (the deployment's key, never a literal).
  static DString appKey();

  void CreateEventsParams(DString& params) override;
  void CreateStartSessionParams(DString& params) override;
  void CreateUpdateSessionParams(DString& params, bool last) override;
  void CreateUrl(DString& url, DString& params) override;
  void GetFileName(DString& name) override;

  // The record frame: "orvel_StatusInformation" with "provider_data"
  // (device_id, timestamp when the clock is set) and "orvel_data". Returns the
  // root; provider receives "provider_data" to add the record's own members.
  CJSON* CreateFrame(CJSON*& provider);
  void OrvelaData(CJSON* orvelStatus);
  CJSON* CreateMetrics();
  // Prints the tree compact, seals it, turns '=' into '@' and '/' into '\' and
  // percent-encodes it into params; destroys the tree.
  static void PrepareUrlParams(CJSON* tree, DString& params);
};
