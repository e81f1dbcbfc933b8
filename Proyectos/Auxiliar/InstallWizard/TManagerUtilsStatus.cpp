// Status blocks: each usage event of the wizard mirrored in the trace, and the
// small formatters of times and sizes.
#include <atomic>
#include <cstring>

#include "TDownloaderGlobals.h"
#include "TSessionErrorRecord.h"
#include "TSessionStatus.h"
#include "TSessionTrace.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TTemps.h"

namespace {

// Local seconds since 1970, as set by SetStartUpTime. While it is still 0.0, CheckTimeSinceStartUp
// reports the whole time since 1970 as elapsed.
std::atomic<double> g_startUpTime{0.0};
// Replaces the real local clock when set; null means TTemps64_Local is asked.
std::atomic<double (*)()> g_localClock{nullptr};

// The pointer is loaded once into a local, so a SetLocalClock(nullptr) from another thread between
// the test and the call cannot make this call a null function.
double LocalNow() {
  double (*clock)() = g_localClock.load();
  if (clock != nullptr) return clock();
  TTemps64_Local now;
  now.Set_Ahora();
  return now.Segs1970();
}

// A zero or negative n appends nothing, which is how the unindented blocks pass their indentHead
// of 0.
void Repeat(DString& t, char c, int n) {
  for (int i = 0; i < n; ++i) t << c;
}

// One line of a block. The key brings its own "=" and is a borrowed pointer, so it must outlive
// the block (literals do); the value is held as a string of its own, so temporaries from Num and
// Text can be put straight in.
struct TBlockValue {
  const char* key;
  DString value;
};

// The block of one usage event as one text with CR LF breaks. The "InfoUser"
// summary is indented further and framed with other widths.
DString StatusBlock(const char* event, const TBlockValue* values, int n, bool infoUser) {
  const int indentHead = infoUser ? 39 : 0;
  const int before = infoUser ? 32 : 28;
  // The title row is before + 8 + 19 for "statusInformation->" + the name + 8 + after, and should
  // fill the 132 columns of the rules. InfoUser: 32+8+19+8+8+57 = 132. ProductDownload has 15
  // letters, one fewer than DownloaderUpdate, hence 54 in place of 53: 28+8+19+15+8+54 = 132. A
  // new event needs its own width if its name has another length.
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

// The bottom rule is kept out of StatusBlock, so the text that ShowInfoUser gives back to its
// caller ends after the last value, without this row.
DString ClosingRow() {
  DString t;
  Repeat(t, '_', 132);
  t += "\r\n";
  return t;
}

// Takes 64 bits because the device field built by GetInfoDevices can reach 15 decimal digits.
DString Num(int64_t n) {
  DString t;
  t << n;
  return t;
}

// A null text becomes empty but still gets the suffix, so a missing error shows as "strError=---"
// and can be told from a line that was cut.
DString Text(const char* s, const char* suffix = "") {
  DString t(s ? s : "");
  t += suffix;
  return t;
}

// The block goes out as a single trace record with line breaks inside, so the step prefix added by
// StepLine stands before its first line and not before the inner ones. In test mode
// CustomRegistraComun drops all three records.
void WriteBlock(const DString& block) {
  TSessionTrace::CustomRegistraComun("");
  TSessionTrace::CustomRegistraComun(block.c_str());
  TSessionTrace::CustomRegistraComun(ClosingRow().c_str());
}

}  // namespace

// Appends the block to the caller's text and then traces that whole text, so whatever the caller
// had already put in it is written to the trace as well.
void TSessionStatus::ShowInfoUser(DString& text, const char* strErrorVersion, const char* strError) {
  int code = 0;
  DString file, device;
  // Code and file come from one locked read and so belong to the same error. The device is fetched
  // because the call returns the three together; the block does not print it.
  TSessionErrorRecord::GetErrorRecord(code, file, device);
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

// The new version is the one of the running program; the old one has to come from the caller, and
// a null prints as an empty value.
void TSessionStatus::ShowDownloaderUpdate(const char* oldVersion, bool newInstallation) {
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

void TSessionStatus::ShowFTPServerStarted(const char* devName, const char* devVer, const char* devId) {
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

// Must be on the same scale as LocalNow, local time and not UTC, or the time zone's offset would
// be counted as elapsed time.
void TSessionStatus::SetStartUpTime(double localSecs1970) { g_startUpTime.store(localSecs1970); }

double TSessionStatus::GetStartUpTime() { return g_startUpTime.load(); }

void TSessionStatus::SetLocalClock(double (*now)()) { g_localClock.store(now); }

// Traces the time since start-up twice, as hh:mm:ss and as raw seconds, and returns the raw line.
// With start=1000.0 and now=4725.5 the elapsed time is 3725.5, shown as 01:02:05. The unnamed flag
// has no effect.
DString TSessionStatus::CheckTimeSinceStartUp(const char* text, bool) {
  const double start = GetStartUpTime();
  const double now = LocalNow();
  const double elapsed = now - start;
  int64_t whole = static_cast<int64_t>(elapsed);
  // If the clock was set back after start-up the difference is negative: hh:mm:ss then shows
  // 00:00:00, while the raw line keeps the negative number.
  if (whole < 0) whole = 0;
  DString tod;
  // Hours do not wrap into days: 90000 seconds print as 25:00:00.
  tod.Dsprintf("%02lld:%02d:%02d", static_cast<long long>(whole / 3600), static_cast<int>((whole / 60) % 60),
               static_cast<int>(whole % 60));
  TSessionTrace::CustomRegistraComun(TRACE_LINE);
  TSessionTrace::CustomRegistraComun(text ? text : "");
  DString l1("Time Since StartUp=");
  l1 += tod;
  TSessionTrace::CustomRegistraComun(l1.c_str());
  DString l2;
  l2.Dsprintf("Time Since StartUp (mils)=%.3f m_t2_1=%.3f t2=%.3f", elapsed, start, now);
  TSessionTrace::CustomRegistraComun(l2.c_str());
  TSessionTrace::CustomRegistraComun(TRACE_LINE);
  return l2;
}

// The input is in kilobytes, not bytes. It is divided by 1024 until it falls below 1024 or reaches
// terabytes: 1536 gives 1.50Mb, 1048576 gives 1.00Gb, and 1023 stays 1023.00Kb.
void TSessionStatus::SizeToString(int64_t sizeKB, DString& text) {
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

// Prints the size first and divides it afterwards, so repeated calls on the same variable walk up
// the units. A size of 2048 adds "2048.00" and leaves 2.0 for the next call, with the counter one
// higher.
void TSessionStatus::ShowOneSizeTrace(DString& text, float& size, int& counter, const char* label) {
  text += label ? label : "";
  DString n;
  n.Dsprintf("%.2f", static_cast<double>(size));
  text += n;
  size /= 1024.0f;
  counter += 1;
}

// ---------------------------------------------------------------------------
// Device counts, the two install blocks and the run's "InfoUser" event.

DString TSessionErrorRecord::GetErrorVersion(bool _status, const char* _version) {
  // Success is reported as "0" whatever version is passed; on failure a null version becomes empty
  // text.
  return _status ? DString("0") : DString(_version ? _version : "");
}

namespace {

// A plain substring search, sensitive to case, so a longer label also matches the shorter one it
// contains.
bool Has(const DString& name, const char* word) { return std::strstr(name.c_str(), word) != nullptr; }

// The five families of the maker's handhelds, each with its own digit of the field.
constexpr const char* kModelWords[] = {"Model1", "Model2", "Model3", "Model4", "Model5"};

}  // namespace

// Packs the device list into one decimal number in which each kind has its own digit, counting the
// devices of that kind. Two "Orvela Vessa :" and one "Seyvan :" give 102. The digits can be read
// back as long as no kind passes nine, since a tenth device carries into the next digit. A null
// list leaves both globals at 0 and traces nothing.
void TSessionStatus::GetInfoDevices(const VectorS<TProduct>* devices) {
  downloader_numdevices = 0;
  downloader_typedevices = 0;
  if (devices == nullptr) return;
  int64_t field = 0;
  for (int i = 0; i < devices->Numero(); ++i) {
    const TProduct& d = (*devices)[i];
    const DString& n = d.name;
    // These three results are kept because the broader labels further down depend on them.
    const bool orvelaVessa = Has(n, "Orvela Vessa :");
    const bool orvelaAeva = Has(n, "Orvela Aeva :");
    const bool seyvan = Has(n, "Seyvan :");
    if (orvelaVessa) field += 1;
    if (orvelaAeva) field += 10;
    if (seyvan) field += 100;
    if (Has(n, "iPhone")) field += 1000;
    if (Has(n, "iPad")) field += 10000;
    // Android devices are split by connection: MTP ones count in the 100000 digit, the others in
    // the 1000000 digit.
    if (Has(n, "Android")) field += d.isMTP ? 100000 : 1000000;
    // "Orvela Vessa :" also contains "Vessa :", so without the flag such a device would count in
    // two digits. The next two tests exclude in the same way.
    if (!orvelaVessa && Has(n, "Vessa :")) field += 10000000;
    if (!orvelaAeva && Has(n, "Aeva :")) field += 100000000;
    if (!seyvan && Has(n, "Windows :")) field += 1000000000;
    // The model digits start at 10^10, beyond 32 bits, and end at 10^14. They add to the digits
    // above rather than replace them: a "Seyvan :" name with "Model2" adds 100 and 10^11.
    int64_t digit = 10000000000LL;
    for (const char* w : kModelWords) {
      if (Has(n, w)) field += digit;
      digit *= 10;
    }
  }
  downloader_typedevices = field;
  downloader_numdevices = devices->Numero();
  DString l("TManagerUtils_base::GetInfoDevices");
  l << " . downloader_numdevices=" << downloader_numdevices;
  l << " . downloader_typedevices=" << downloader_typedevices;
  TSessionTrace::CustomRegistraComun(l.c_str());
}

// A null list writes nothing, whereas an empty one writes the heading and an error line, so the
// trace shows that a detection ran and found none.
void TSessionStatus::TrazaDevices(const VectorS<TProduct>* devices) const {
  if (devices == nullptr) return;
  TSessionTrace::CustomRegistraSeparator();
  TSessionTrace::CustomRegistraComun("Devices/installations detected:");
  for (int i = 0; i < devices->Numero(); ++i) {
    const TProduct& d = (*devices)[i];
    DString l("   -  Name=");
    l += d.name;
    l += " . Version=";
    l += d.softVersion;
    if (!d.description.is_null()) {
      l += " . Description=";
      l += d.description;
    }
    TSessionTrace::CustomRegistraComun(l.c_str());
  }
  if (devices->Numero() == 0) {
    DString l(HEADER_ERROR);
    l += "   -  No devices/installation detected";
    TSessionTrace::CustomRegistraComun(l.c_str());
  }
  TSessionTrace::CustomRegistraSeparator();
}

void TSessionStatus::ShowDeviceInstall(bool status, int idx, const VectorS<TInstallDevice>& installdevices,
                                       const TProduct& product, const char* strErrorVersion) {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  DString devName, devId, devVer, targetError;
  bool devLines = false;
  // An index outside the list is accepted: the block is still written, without device lines and
  // with an empty strError.
  if (idx >= 0 && idx < installdevices.Numero()) {
    const TInstallDevice& t = installdevices[idx];
    // This text is the target's own error, while the code and file printed beside it come from the
    // shared error record.
    targetError = t.strError.c_str();
    // The two kinds keep their device behind different pointers, dev and devPC. If the matching
    // pointer is null the three device lines are left out instead of printed empty.
    if (t.IsSeyvan() && t.dev != nullptr) {
      devLines = true;
      devName << static_cast<int>(t.dev->product);
      devId = t.dev->device_id;
      devVer = t.dev->soft_version;
    } else if (t.IsVessa() && t.devPC != nullptr) {
      devLines = true;
      t.devPC->Nom__Elemento(devName);
      devId = t.devPC->device_id;
      devVer = t.devPC->soft_version;
    }
  }
  // The fullest block uses 14 entries: 7 fixed, 3 for the device and 4 for the error. Adding more
  // than two lines needs a larger array.
  TBlockValue v[16];
  int n = 0;
  v[n++] = {"status=", Text(status ? "1" : "0")};
  v[n++] = {"app_version=", downloader_version};
  v[n++] = {"app_os=", downloader_os};
  v[n++] = {"app_osType=", downloader_osType};
  v[n++] = {"app_osEdition=", downloader_osEdition};
  v[n++] = {"app_osBldVersion=", downloader_osBldVersion};
  v[n++] = {"prodID=", Num(product.id)};
  if (devLines) {
    v[n++] = {"device=", devName};
    v[n++] = {"device_id=", devId};
    v[n++] = {"device_vers=", devVer};
  }
  v[n++] = {"downloader_errorCode=", Num(code)};
  v[n++] = {"downloader_errorFile=", Text(file.c_str(), "---")};
  v[n++] = {"strErrorVersion=", Text(strErrorVersion)};
  v[n++] = {"strError=", Text(targetError.c_str(), "---")};
  WriteBlock(StatusBlock("DeviceInstall", v, n, false));
}

void TSessionStatus::ShowProductDownload(bool status, const TProduct& product, const TProductLink& link,
                                         double time_downloading, int num_tries, const char* strErrorVersion,
                                         const char* strError) {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  DString t;
  t << time_downloading;
  const TBlockValue v[] = {
      {"status=", Text(status ? "1" : "0")},
      {"prodID=", Num(product.id)},
      {"filename=", Text(link.fileName.nom_total())},
      {"app_version=", downloader_version},
      {"app_os=", downloader_os},
      {"app_osType=", downloader_osType},
      {"app_osEdition=", downloader_osEdition},
      {"app_osBldVersion=", downloader_osBldVersion},
      {"time_downloading=", t},
      {"num_tries=", Num(num_tries)},
      {"downloader_errorCode=", Num(code)},
      {"downloader_errorFile=", Text(file.c_str(), "---")},
      {"strErrorVersion=", Text(strErrorVersion)},
      {"strError=", Text(strError, "---")},
  };
  WriteBlock(StatusBlock("ProductDownload", v, static_cast<int>(sizeof(v) / sizeof(v[0])), false));
}
