#pragma once
// The usage-statistics facade: the one object through which the program
// reports usage events and its statistics session. The data hub of the element
// tree owns it; callers reach it through the hub. Each event becomes a small
// segmentation object queued in the client; queued events leave at most once
// every sendingInterval seconds, piggy-backed on a later event or with a
// session update. Only the device wizard sends the session start and end.
#include <atomic>
#include <cstdint>

#include "DString.h"
#include "TStatusInformationClient.h"
#include "TStringNomFitx.h"
#include "TTemps.h"

class TVisor_Orvela_Comun;
class TManagerComm;
class TManagerUtils;

class TStatusInformation {
 public:
  static constexpr double sendingInterval = 300.0;
  static constexpr const char* CountlyApplicationName = "Downloader";
  static constexpr const char* CountlyProductName = "Downloader";

  TStatusInformationClientBase* informationClient;  // owned
  TTempsUTC nextConnection;                         // queued events wait until after this time; under the client's lock
  TDifTemps interval;
  // Seconds since 1970 at the session start; 0 unset. Set on the GUI thread,
  // read from any.
  std::atomic<uint32_t> startSessionTime;

  TStatusInformation(TVisor_Orvela_Comun* visor, TManagerComm* _m_manager_comm, TManagerUtils* _m_manager_utils);
  ~TStatusInformation();
  TStatusInformation(const TStatusInformation&) = delete;
  TStatusInformation& operator=(const TStatusInformation&) = delete;

  void SendSessionStart();
  void SendSessionUpdate();
  void SendSessionEnd();
  uint32_t SessionTime() const { return startSessionTime.load(); }
  // Sends the queued events when the next-send time has passed.
  void SendEvents();
  void SendEventsNow();
  void NewEvent(const char* key, int count, double sum, const char* segmentationParams);

  void DeviceInstall(bool status, const char* app_ver, const char* app_os, const char* app_osType,
                     const char* app_osEdition, const char* app_osBldVersion, int prod_Id, const char* dev_name,
                     const char* dev_Id, const char* dev_ver, const char* str_error, int errorCode,
                     const char* errorFile, const char* errorVersion);
  void ProductDownload(bool status, int prod_Id, const char* file_name, const char* app_ver, const char* app_os,
                       const char* app_osType, const char* app_osEdition, const char* app_osBldVersion,
                       int time_downloading, int num_tries, const char* str_error, int errorCode, const char* errorFile,
                       const char* errorVersion);
  void InfoUser(const char* app_ver, const char* app_os, const char* app_osType, const char* app_osEdition,
                const char* app_osBldVersion, int downloader_numdevices, int64_t downloader_typedevices,
                int downloader_languageCode, const char* downloader_language, int downloader_numretries,
                const char* str_error, int errorCode, const char* errorFile, const char* errorVersion);
  void FTPServerStarted(const char* app_ver, const char* app_os, const char* app_osType, const char* app_osEdition,
                        const char* app_osBldVersion, const char* devName, const char* devVer, const char* devId);
  void DownloaderUpdate(const char* app_os, const char* app_osType, const char* app_osEdition,
                        const char* app_osBldVersion, const char* old_ver, const char* new_ver, bool new_installation);
  void RegInfoIni(int status, const char* device, const char* path);

  // A device's identity file was read or restored: reported through the
  // statistics object of the root viewer's hub. A status above 3 gives false
  // and reports nothing.
  static bool ProcessEventRegInfoIni(int _status, const char* _device, const char* _path);
  // Replays every "*.si.dat" file of the folder; the first failure stops the
  // walk with false. An empty path gives true.
  static bool ProcessEventFiles(const TStringNomFitx& _path);

  // The folder of the offline file: "$(OrvelaDownloads)" decoded, or the
  // application-data folder when that names no folder; empty (nothing is saved
  // offline, with a warning) when neither is a folder named in full.
  static DString OfflineFolder();
};
