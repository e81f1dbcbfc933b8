// Status blocks: each usage event of the wizard mirrored in the trace, and the
// small formatters of times and sizes.
#include <atomic>
#include <cstring>

#include "TManagerUtils.h"
#include "TTemps.h"

namespace {

std::atomic<double> g_startUpTime{0.0};
std::atomic<double (*)()> g_localClock{nullptr};

double LocalNow() {
  double (*clock)() = g_localClock.load();
  if (clock != nullptr) return clock();
  TTemps64_Local now;
  now.Set_Ahora();
  return now.Segs1970();
}

void Repeat(DString& t, char c, int n) {
  for (int i = 0; i < n; ++i) t << c;
}

struct TBlockValue {
  const char* key;
  DString value;
};

// The block of one usage event as one text with CR LF breaks. The "InfoUser"
// summary is indented further and framed with other widths.
DString StatusBlock(const char* event, const TBlockValue* values, int n, bool infoUser) {
  const int indentHead = infoUser ? 39 : 0;
  const int before = infoUser ? 32 : 28;
  const int after = infoUser ? 57 : (std::strcmp(event, "ProductDownload") == 0 ? 54 : 53);
  const int indentValue = infoUser ? 60 : 21;
  DString t;
  t += "\r\n";
  Repeat(t, ' ', indentHead);
  Repeat(t, '_', 132);
  t += "\r\n";
  Repeat(t, ' ', indentHead);
  Repeat(t, '_', before);
  Repeat(t, ' ', 8);
  t += "statusInformation->";
  t += event;
  Repeat(t, ' ', 8);
  Repeat(t, '_', after);
  t += "\r\n";
  Repeat(t, ' ', indentHead);
  Repeat(t, '_', 132);
  for (int i = 0; i < n; ++i) {
    t += "\r\n";
    Repeat(t, ' ', indentValue);
    t += values[i].key;
    t += values[i].value;
  }
  t += "\r\n";
  return t;
}

DString ClosingRow() {
  DString t;
  Repeat(t, '_', 132);
  t += "\r\n";
  return t;
}

DString Num(int64_t n) {
  DString t;
  t << n;
  return t;
}

DString Text(const char* s, const char* suffix = "") {
  DString t(s ? s : "");
  t += suffix;
  return t;
}

void WriteBlock(const DString& block) {
  TManagerUtils_base::CustomRegistraComun("");
  TManagerUtils_base::CustomRegistraComun(block.c_str());
  TManagerUtils_base::CustomRegistraComun(ClosingRow().c_str());
}

}  // namespace

void TManagerUtils_base::ShowInfoUser(DString& text, const char* strErrorVersion, const char* strError) {
  int code = 0;
  DString file, device;
  GetErrorRecord(code, file, device);
  const TBlockValue v[] = {
      {"app_version=", downloader_version},
      {"app_os=", downloader_os},
      {"app_osType=", downloader_osType},
      {"app_osEdition=", downloader_osEdition},
      {"app_osBldVersion=", downloader_osBldVersion},
      {"numdevices=", Num(downloader_numdevices)},
      {"typedevices=", Num(downloader_typedevices)},
      {"languageCode=", Num(downloader_languageCode)},
      {"language=", downloader_language},
      {"numRetries=", Num(downloader_numretries)},
      {"downloader_errorCode=", Num(code)},
      {"downloader_errorFile=", Text(file.c_str(), "---")},
      {"strErrorVersion=", Text(strErrorVersion)},
      {"strError=", Text(strError, "---")},
  };
  text += StatusBlock("InfoUser", v, static_cast<int>(sizeof(v) / sizeof(v[0])), true);
  WriteBlock(text);
}

void TManagerUtils_base::ShowDownloaderUpdate(const char* oldVersion, bool newInstallation) {
  const TBlockValue v[] = {
      {"app_os=", downloader_os},
      {"app_osType=", downloader_osType},
      {"app_osEdition=", downloader_osEdition},
      {"app_osBldVersion=", downloader_osBldVersion},
      {"OldVer=", Text(oldVersion)},
      {"NewVer=", downloader_version},
      {"NewInstallation=", Text(newInstallation ? "1" : "0")},
  };
  WriteBlock(StatusBlock("DownloaderUpdate", v, static_cast<int>(sizeof(v) / sizeof(v[0])), false));
}

void TManagerUtils_base::ShowFTPServerStarted(const char* devName, const char* devVer, const char* devId) {
  const TBlockValue v[] = {
      {"app_version=", downloader_version},
      {"app_os=", downloader_os},
      {"app_osType=", downloader_osType},
      {"app_osEdition=", downloader_osEdition},
      {"app_osBldVersion=", downloader_osBldVersion},
      {"devName=", Text(devName)},
      {"devVer=", Text(devVer)},
      {"devId=", Text(devId)},
  };
  WriteBlock(StatusBlock("FTPServerStarted", v, static_cast<int>(sizeof(v) / sizeof(v[0])), false));
}

void TManagerUtils_base::SetStartUpTime(double localSecs1970) { g_startUpTime.store(localSecs1970); }

double TManagerUtils_base::GetStartUpTime() { return g_startUpTime.load(); }

void TManagerUtils_base::SetLocalClock(double (*now)()) { g_localClock.store(now); }

DString TManagerUtils_base::CheckTimeSinceStartUp(const char* text, bool) {
  const double start = GetStartUpTime();
  const double now = LocalNow();
  const double elapsed = now - start;
  int64_t whole = static_cast<int64_t>(elapsed);
  if (whole < 0) whole = 0;
  DString tod;
  tod.Dsprintf("%02lld:%02d:%02d", static_cast<long long>(whole / 3600), static_cast<int>((whole / 60) % 60),
               static_cast<int>(whole % 60));
  CustomRegistraComun(TRACE_LINE);
  CustomRegistraComun(text ? text : "");
  DString l1("Time Since StartUp=");
  l1 += tod;
  CustomRegistraComun(l1.c_str());
  DString l2;
  l2.Dsprintf("Time Since StartUp (mils)=%.3f m_t2_1=%.3f t2=%.3f", elapsed, start, now);
  CustomRegistraComun(l2.c_str());
  CustomRegistraComun(TRACE_LINE);
  return l2;
}

void TManagerUtils_base::SizeToString(int64_t sizeKB, DString& text) {
  float v = static_cast<float>(sizeKB);
  const char* unit = "Kb";
  if (v >= 1024.0f) {
    v /= 1024.0f;
    unit = "Mb";
    if (v >= 1024.0f) {
      v /= 1024.0f;
      unit = "Gb";
      if (v >= 1024.0f) {
        v /= 1024.0f;
        unit = "Tb";
      }
    }
  }
  text.Dsprintf("%.2f%s", static_cast<double>(v), unit);
}

void TManagerUtils_base::ShowOneSizeTrace(DString& text, float& size, int& counter, const char* label) {
  text += label ? label : "";
  DString n;
  n.Dsprintf("%.2f", static_cast<double>(size));
  text += n;
  size /= 1024.0f;
  counter += 1;
}
