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
// the next-send time. Requests leave without the lock held. The offline file is
// shared by every client of every process: a request goes in with one append,
// and a replay first moves the file to a name of its own, so that requests
// saved meanwhile start a fresh file instead of being lost.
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
  // Longest offline line that a replay sends; longer lines are not ours, and a
  // longer request is never saved.
  static constexpr int kMaxOfflineLine = 262144;
  // Most lines (and bytes of lines) one replay queues; the rest wait in a file
  // of their own for the next replay.
  static constexpr int kMaxReplayLines = 500;
  static constexpr int kMaxReplayBytes = 8 * 1024 * 1024;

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
  // the file is moved to a private name, read whole, deleted, and then its
  // well-formed lines are queued (at most kMaxReplayLines; the rest are kept in
  // a new offline file). False, with nothing queued and the file kept, when it
  // is not a regular file or cannot be read or deleted.
  bool ProcessEventFile(const TStringNomFitx& file);

  void SaveOrSendData(const DString& params, bool events, bool last, TMonitorProc* monitor);
  void SendData(const DString& params, bool events, bool last, TMonitorProc* monitor);
  // Appends params and CR LF to the offline file in one write; false when it
  // cannot be written, when no folder is known for it, or when params is longer
  // than a replay takes (kMaxOfflineLine).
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
  // How a replay reads the offline file it opened (null: the platform's read),
  // so that a failing disk can be stood in for.
  using OfflineRead = bool (*)(void* handle, void* buffer, uint32_t n, uint32_t* done);
  static void SetOfflineRead(OfflineRead read);

 private:
  static std::atomic<uint32_t (*)()> clock_;
  static std::atomic<bool (*)(TStringErr&)> internetCheck_;
  static std::atomic<OfflineRead> offlineRead_;
  // Moves file to a fresh private offline name beside it; false when it is gone.
  bool TakeOfflineFile(const TStringNomFitx& file, TStringNomFitx& taken, bool& gone);
  bool ReplayTakenFile(const TStringNomFitx& file, const TStringNomFitx& taken);
  TStringNomFitx PrivateOfflineName(const TStringNomFitx& beside);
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
  // Prints the tree compact (strict JSON: what a strict reader takes), seals it,
  // turns '=' into '@' and '/' into '\' and percent-encodes it into params;
  // destroys the tree.
  static void PrepareUrlParams(CJSON* tree, DString& params);
};
