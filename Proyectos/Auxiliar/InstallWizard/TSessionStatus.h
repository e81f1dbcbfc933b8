#pragma once
// The status blocks of the trace that mirror the usage events ("InfoUser",
// "DeviceInstall", "ProductDownload"), the sizes and times they print, and the
// switch that says whether a usage event may be sent.
#include <cstdint>

#include "DString.h"
#include "TInstallDevice.h"
#include "TProduct.h"
#include "Vectores.h"

class TSessionStatus {
 public:
  // Appends the "InfoUser" block to text, writes it, then the closing row.
  static void ShowInfoUser(DString& text, const char* strErrorVersion, const char* strError);
  static void ShowDownloaderUpdate(const char* oldVersion, bool newInstallation);
  static void ShowFTPServerStarted(const char* devName, const char* devVer, const char* devId);
  // Writes the time since start-up and returns its last line.
  static DString CheckTimeSinceStartUp(const char* text, bool flag);
  // The size in KB with two decimals and its unit ("1.00Mb").
  static void SizeToString(int64_t sizeKB, DString& text);
  // Appends label and size to text, then size /= 1024 and counter + 1.
  static void ShowOneSizeTrace(DString& text, float& size, int& counter, const char* label);
  // One trace line with the size in its unit _type (1 bytes .. 5 TB) and every larger one.
  static void ShowSizeTrace(const char* _headerTrace, const int64_t _size, const int _type);
  // The start time of the program, local seconds since 1970, as the application
  // object records it; 0 before.
  static void SetStartUpTime(double localSecs1970);
  static double GetStartUpTime();
  // The clock of CheckTimeSinceStartUp (local seconds since 1970); null: the system's.
  static void SetLocalClock(double (*now)());

  // The detected devices, one line each; nothing without a list.
  void TrazaDevices(const VectorS<TProduct>* devices) const;

  // Counts the detected devices by family into downloader_numdevices and
  // downloader_typedevices; null: both 0.
  static void GetInfoDevices(const VectorS<TProduct>* devices);
  // The "DeviceInstall" block of the target idx of the plan.
  static void ShowDeviceInstall(bool status, int idx, const VectorS<TInstallDevice>& installdevices,
                                const TProduct& product, const char* strErrorVersion);
  // The "ProductDownload" block of one link.
  static void ShowProductDownload(bool status, const TProduct& product, const TProductLink& link,
                                  double time_downloading, int num_tries, const char* strErrorVersion,
                                  const char* strError);

  // Whether a usage-statistics event may be sent (CheckStatusInformation); the
  // event name only goes to the trace.
  static bool UseStatusInformation(const char* eventName);
  // The root viewer, its data hub and the hub's statistics object all exist.
  static bool CheckStatusInformation();
};
