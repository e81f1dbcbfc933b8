/*
 * Gathers the files of a support report, zips them and later wraps the zip in a JSON file ready
 * for upload. GetAndZipFolderFiles drives the first half: it collects from the given folder, then
 * from the recorded units, then adds one listing per unit, and AnyadeFileZip decides file by file
 * what goes in. The choice travels in two parallel lists, entry names and source paths, where the
 * same index means the same file. Copies and listings made on the way are noted in
 * m_tempFilesToDelete, and DeleteLogs removes them once the zip is written. Guarda_JSON_REPORT
 * runs afterwards, because it reads the finished zip from disk.
 */
#include "TSupportZip.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "CJSON.h"
#include "Enzipa.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInstallRules.h"
#include "TMonitorProc.h"
#include "TOrvelUtils.h"
#include "TSessionTrace.h"
#include "TSupportReport.h"
#include "TTemps.h"
#include "TVisor_Orvela.h"
#include "TmtpDevices.h"
#include "VersionOrvel.h"
#include "WizardTrace.h"
#include "platform/find.h"

namespace {

using wizard_trace::Flag;
using wizard_trace::Trace;

// The zip folder and the listing names are made from a unit's name, which the
// device itself reports: nothing of it may name another folder.
DString SafeUnitName(const DString& name) {
  // The separators go first and the dots are tested afterwards, so "/.." is caught too: it shrinks
  // to ".." and becomes "unit". A drive "E:\" becomes "E", and a name made only of separators also
  // ends as "unit", so the result is never empty.
  DString s(name.c_str());
  s.Elimina_Caracter_Todos(':');
  s.Elimina_Caracter_Todos('/');
  s.Elimina_Caracter_Todos('\\');
  if (s.is_null() || s == "." || s == "..") s = "unit";
  return s;
}

// Files whose contents are secrets of the user or of the installation: they
// never leave the machine in a report.
bool IsPrivateFile(const TStringNomFitx& file) {
  // The names are compared without regard to case, so "Params.BKP" is held back as well. For keys
  // the extension alone decides, whatever the file is called.
  const char* name = file.nom_fitx_ext();
  if (Dstrcmpi(name, "params.bkp") == 0 || Dstrcmpi(name, "deployment.cfg") == 0) return true;
  return Dstrcmpi(file.extension(), "key") == 0;
}

// Null means the local time. A clock set here fills year, month, day, hour and minute, in that
// order.
void (*g_reportClock)(int&, int&, int&, int&, int&) = nullptr;

// Big enough for any log set; small enough that twice it plus the text report
// fits one text of the string type.
constexpr int64_t kDefaultMaxZipBytes = 512LL * 1024 * 1024;
// The default is 536,870,912 bytes, which become 1,073,741,824 characters in hexadecimal and so
// leave about as much room again below the limit of an int for the rest of the report.
std::atomic<int64_t> g_maxZipBytes{kDefaultMaxZipBytes};

// Whether a local file opens for reading now: one file the user cannot read, or
// one gone with its unit, must not cost the whole zip.
bool OpensForReading(const TStringNomFitx& file) {
  // The answer holds only for this moment, which is why GetAndZipFolderFiles asks again just
  // before zipping.
  FILE* f = fopen_utf8(file.nom_total(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The temporary folder of the program with a final '/'.
TStringNomFitx ProgramTempFolder() {
  // The name "x" is a placeholder that receives the temporary path; npath then yields the folder
  // without it.
  TStringNomFitx t("x");
  t.Set_Path_Temp();
  TStringNomFitx folder;
  folder.str = t.npath();
  folder.Set_Final_Slash();
  return folder;
}

}  // namespace

// Both outputs are reset first, so after any failure out is empty and bytes is 0. An empty file
// gives the same outputs with true, so only the return value tells the two apart. The size is cast
// to int further down, so maxBytes has to stay within the range of an int.
bool ReadSupportFile(const TStringNomFitx& path, DString& out, int64_t& bytes, int64_t maxBytes, TStringErr& err) {
  out.Vacia();
  bytes = 0;
  TFicheroVXR f;
  if (!f.Abre(path, FITX_VXR_LEER | FITX_VXR_BINARIO, &err)) return false;
  const int64_t size = f.FileSize64();
  if (size < 0 || size > maxBytes) {
    f.Cierra();
    err = "File too large for the report";
    return false;
  }
  if (size > 0) {
    char* p = out.pchar(static_cast<int>(size));
    int got = 0;
    const bool ok = f.LeeTokenBin(p, static_cast<int>(size), nullptr, -1, &got);
    // A short read counts as a failure even when the call reports success, for instance when the
    // file shrank after its size was taken.
    if (!ok || got != static_cast<int>(size)) {
      f.Cierra();
      out.Vacia();
      err = "Error reading the file";
      return false;
    }
    p[size] = 0;
  }
  f.Cierra();
  // The length of binary content is this count and not the text length, since a zip may hold zero
  // bytes anywhere.
  bytes = size;
  return true;
}

// ---------------------------------------------------------------------------
// Rules of single files.

bool TSupportZip::IsFileInTemp(const TProduct& _device) const { return _device.isMTP || _device.isFTP; }

// Files of up to 4 bytes count as empty; 5 bytes is the smallest size that passes.
bool TSupportZip::IsNotEmpty(TStringNomFitx& _file) const { return TFitxUtils::FileSize(_file) >= 5; }

// The extension is lowered before comparing, so "LOG" is accepted like "log".
bool TSupportZip::AddFileList(const TStringNomFitx& _file) const {
  DString ext(_file.extension());
  ext.A_Minusculas();
  for (const char* e : {"ini", "log", "old", "txt", "default"}) {
    if (ext == e) return true;
  }
  return false;
}

// The folder is looked up again after the attempt to create it, so the result tells whether it is
// there now, not whether it had to be made. _dirTemp is filled in even when the answer is false.
bool TSupportZip::SetTempFolder(TStringNomFitx& _dirTemp) {
  _dirTemp = ProgramTempFolder();
  if (!TFitxUtils::Verifica_Existencia_Carpeta(_dirTemp)) TFitxUtils::Crea_Carpeta(_dirTemp, false, nullptr);
  return TFitxUtils::Verifica_Existencia_Carpeta(_dirTemp);
}

void TSupportZip::SetReportClock(void (*now)(int&, int&, int&, int&, int&)) { g_reportClock = now; }

int64_t TSupportZip::GetMaxReportZipBytes() { return g_maxZipBytes.load(); }

// Zero or a negative value restores the default limit.
void TSupportZip::SetMaxReportZipBytes(int64_t bytes) { g_maxZipBytes.store(bytes > 0 ? bytes : kDefaultMaxZipBytes); }

// A unit "E:" at 14:32 gives "E_", the eight digits of the day, "_1432" and "_report.log".
// Trimming comes before SafeUnitName, so a name of blanks alone ends as "unit".
void TSupportZip::GetReportFileName(TStringNomFitx& _reportFileName, DString& _nomReport) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (g_reportClock != nullptr) {
    g_reportClock(year, month, day, hour, minute);
  } else {
    TTempsLocal now;
    now.Set_Ahora();
    year = now.any;
    month = now.mes;
    day = now.dia;
    hour = now.hora;
    minute = now.min;
  }
  DString name(_nomReport.c_str());
  name.Trim();
  DString text = SafeUnitName(name);
  DString stamp;
  stamp.Dsprintf("_%04d%02d%02d_%02d%d_report.log", year, month, day, hour, minute);
  text << stamp.c_str();
  _reportFileName.str = text;
}

// True does not mean that the file was added: a refused or unreadable file also returns true,
// after a trace line, so that it does not mark the whole collection as failed. False means that
// the copy to the temporary folder did not succeed. Either both lists grow by one or neither does.
bool TSupportZip::AnyadeFileZip(TStringNomFitx& _file, VectorS<TStringNomFitx>& _filesInterno,
                                VectorS<TStringNomFitx>& _filesOriginal, const bool _fileInTemp, DString _zipFolderName,
                                TStringErr& strErr) {
  const char* kHead = "TManagerUtils_base::AnyadeFileZip() .";
  const bool exists = TFitxUtils::Verifica_Existencia_Archivo(_file);
  const bool notEmpty = IsNotEmpty(_file);
  const bool program = Dstrcmpi(_file.extension(), "exe") == 0 || Dstrcmpi(_file.extension(), "dll") == 0;
  const bool secret = IsPrivateFile(_file);
  // A link planted in a folder would bring any file of the PC into the report.
  const bool link = plat::IsLink(_file.nom_total());
  const struct {
    bool refused;
    const char* why;
  } reasons[] = {{!exists, " File not exist="},
                 {!notEmpty, " File empty="},
                 {program, " File exe or dll="},
                 {secret, " File private="},
                 {link, " File is a link="}};
  // Every reason that applies is traced, not just the first: a "params.bkp" of 3 bytes gets one
  // line for being empty and one for being private.
  bool refused = false;
  for (const auto& r : reasons) {
    if (!r.refused) continue;
    DString line = kHead;
    line << r.why << _file.nom_total();
    Trace(line);
    refused = true;
  }
  if (refused) return true;

  TStringNomFitx source = _file;
  if (_fileInTemp) {
    // One sub-folder per unit: two units holding files of the same name keep
    // their own contents.
    const TStringNomFitx temp = ProgramTempFolder();
    const DString unit = SafeUnitName(_zipFolderName);
    TStringNomFitx copy;
    // Takes the first path that is still free. If "GPS/config.ini" exists, from another unit of
    // that name or from an earlier run, the copy goes to "GPS~2/config.ini", then "GPS~3", up to
    // "~1000".
    for (int n = 1; n <= 1000; ++n) {
      DString sub(temp.nom_total());
      sub << unit.c_str();
      if (n > 1) sub << "~" << static_cast<int32_t>(n);
      copy.str = sub;
      copy.str << "/" << _file.nom_fitx_ext();
      if (!TFitxUtils::Verifica_Existencia(copy)) break;
      // The path is cleared after each taken name, so one that is still empty after the loop means
      // that no free name was found.
      copy.str.Vacia();
    }
    TStringErr_i err;
    bool ok = !copy.str.is_null();
    if (ok) ok = TFitxUtils::Crea_Carpeta(copy, true, nullptr);
    if (ok) ok = TFitxUtils::Copy_File(_file, copy, false, err);
    DString line(kHead);
    line << " copy to temp . ok=" << Flag(ok) << " . file=" << _file.nom_total() << " . temp=" << copy.nom_total();
    if (!ok) line << " . error=" << err.c_str();
    Trace(line);
    if (!ok) {
      // When no name was free or the folder could not be made, Copy_File never ran and err is
      // empty; the general text stands in for it.
      strErr = err.is_null() ? DString("Error copying the file to the temporary folder") : DString(err.c_str());
      return false;
    }
    // From here on the zip reads the local copy, so the unit may be disconnected before zipping
    // starts. The copy is noted for DeleteTempFiles.
    source = copy;
    m_tempFilesToDelete.Anyade(copy, -1);
  }

  // Files zipped from their own place are tested here; a fresh copy in the temporary folder is
  // not.
  if (!_fileInTemp && !OpensForReading(source)) {
    DString line(kHead);
    line << " File not readable=" << _file.nom_total();
    Trace(line);
    return true;
  }

  // With the folder "E" the entry is "E/config.ini"; without one the file lies at the root of the
  // zip.
  TStringNomFitx entry;
  if (!_zipFolderName.is_null()) {
    entry.str = _zipFolderName;
    entry.str << "/";
  }
  entry.str << _file.nom_fitx_ext();
  // The two additions belong together, because the lists are matched by index when they are
  // zipped.
  _filesOriginal.Anyade(source, -1);
  _filesInterno.Anyade(entry, -1);
  return true;
}

// A failed file does not stop the loop: the others are still collected and only the result turns
// false.
bool TSupportZip::CollectFolderFiles(const TStringNomFitx& _dirFiles, VectorS<TStringNomFitx>& _filesInterno,
                                     VectorS<TStringNomFitx>& _filesOriginal, const bool _fileInTemp,
                                     DString _zipFolderName, TStringErr& strErr) {
  VectorS<TStringNomFitx> files(10, 10);
  TStringNomFitx folder;
  folder.str = _dirFiles.str;
  folder.Set_Final_Slash();
  TOrvelUtils::Files_Carpeta(folder, files, false, false, DString("*.*"));
  TSessionTrace::CustomRegistraSeparatorCompact();
  bool ok = true;
  for (int i = 0; i < files.Numero(); ++i) {
    if (!AnyadeFileZip(files[i], _filesInterno, _filesOriginal, _fileInTemp, _zipFolderName, strErr)) ok = false;
  }
  TSessionTrace::CustomRegistraSeparatorCompact();
  DString line("TManagerUtils::CollectFolderFiles() .");
  line << " collectFolderFilesSuccess=" << Flag(ok);
  Trace(line);
  return ok;
}

// The unit is traced before its path is checked, so the log also shows units that contribute
// nothing. A unit without gpsiniPath returns false and leaves both lists untouched.
bool TSupportZip::CollectFolderFilesDevice(TProduct& _device, VectorS<TStringNomFitx>& _filesInterno,
                                           VectorS<TStringNomFitx>& _filesOriginal, TStringErr& strErr) {
  TSessionTrace::CustomRegistraSeparatorCompact();
  DString line("   -  Name=");
  line << _device.name.c_str() << "   -  isMTP=" << Flag(_device.isMTP) << "   -  isFTP=" << Flag(_device.isFTP);
  if (!_device.description.is_null()) line << " .     Description=" << _device.description.c_str();
  if (_device.gpsiniPath.str.is_null()) {
    line << " .     gpsiniPath= <------------------------- No path ---";
  } else {
    line << " .     gpsiniPath=" << _device.gpsiniPath.nom_total();
  }
  Trace(line);
  TSessionTrace::CustomRegistraSeparatorCompact();
  if (_device.gpsiniPath.str.is_null()) return false;

  TStringNomFitx folder;
  folder.str = _device.gpsiniPath.npath();
  TStringNomFitx last;
  last.str = folder.str;
  // The zip folder is named after the last folder of the path, read before the final slash is
  // added, while that folder still stands as the file part. "AppData" and "Seyvan" would not tell
  // units apart, and MTP and FTP paths are not used for this either, so those cases take the
  // unit's name.
  DString zipFolder = last.nom_fitx_sinext();
  if (zipFolder == "AppData" || zipFolder == "Seyvan" || _device.isMTP || _device.isFTP) zipFolder = _device.name;
  zipFolder = SafeUnitName(zipFolder);
  folder.Set_Final_Slash();
  // The folder listing takes a path for one on an MTP device only in the
  // layer's own form, "WPD:\"; the records of a scan hold "WPD:/".
  if (EsPathMTP(folder.nom_total()) && folder.str[4] == '/') {
    // Index 4 is the character right after "WPD:". Only that one is changed; the slashes further
    // on stay as they are.
    std::string layer(folder.nom_total());
    layer[4] = '\\';
    folder.str = layer.c_str();
  }

  VectorS<TStringNomFitx> files(20, 20);
  TOrvelUtils::Files_Carpeta(folder, files, false, false, DString("*.*"));
  bool ok = true;
  // Files of MTP and FTP units are copied to the temporary folder first; those of other units are
  // zipped from where they are.
  const bool inTemp = IsFileInTemp(_device);
  for (int i = 0; i < files.Numero(); ++i) {
    if (!AnyadeFileZip(files[i], _filesInterno, _filesOriginal, inTemp, zipFolder, strErr)) ok = false;
  }
  line = "TManagerUtils::CollectFolderFilesDevice() .";
  line << " collectFolderFilesDeviceSuccess=" << Flag(ok);
  Trace(line);
  return ok;
}

// Writes a listing of the unit's folders into the temporary folder and offers it to the zip under
// "Devices_Reports". Units skipped by the setting or for being MTP return true, as nothing went
// wrong; a unit without dirsToList returns false.
bool TSupportZip::CollectReportDevice(TProduct& _device, VectorS<TStringNomFitx>& _filesInterno,
                                      VectorS<TStringNomFitx>& _filesOriginal, TStringErr& strErr) {
  const char* kHead = "TManagerUtils::CollectReportDevice() .";
  DString line(kHead);
  if (_device.isDevice && SupportNoReportsOfDevices()) {
    line << " noSendLogsDevice activated. No collect report device=" << _device.name.c_str();
    Trace(line);
    return true;
  }
  if (_device.dirsToList.str.is_null()) {
    line << " _device.dirsToList=null";
    Trace(line);
    return false;
  }
  if (_device.isMTP) {
    line << " _device.isMTP=true";
    Trace(line);
    return true;
  }

  SetTempFolder(m_dirTemp);
  TStringNomFitx name;
  GetReportFileName(name, _device.name);
  TStringNomFitx listing;
  // This must be the same path that Create_Device_DataTree_Log writes to from m_dirTemp and name,
  // because the listing is looked up, zipped and deleted through it.
  listing.str = m_dirTemp.str;
  listing.str << name.nom_total();
  TStringNomFitx dirs = _device.dirsToList;
  TMonitorProc monitor;
  DString error;
  bool ok = TOrvelUtils::Create_Device_DataTree_Log(dirs, m_dirTemp, name, &monitor, error, _device.isFTP,
                                                    "Directory of ", "Files", "bytes",
                                                    "Total number of files in the list:", "Unit", "free", "dirs");
  // The listing is ours to delete whatever name the unit gave it.
  if (TFitxUtils::Verifica_Existencia_Archivo(listing)) m_tempFilesToDelete.Anyade(listing, -1);
  if (!ok) {
    line = kHead;
    line << "Error Create_Device_DataTree_Log. Device=" << _device.name.c_str();
    Trace(line);
  }
  // The listing is offered even after a failure, so a partial one still reaches the report. If
  // none was written, AnyadeFileZip refuses it with true and the false result comes from ok. It
  // already lies in the temporary folder, hence no further copy.
  const bool added = AnyadeFileZip(listing, _filesInterno, _filesOriginal, false, DString("Devices_Reports"), strErr);
  ok = ok && added;
  line = kHead;
  line << " collectReportDeviceSuccess=" << Flag(ok);
  Trace(line);
  return ok;
}

// ---------------------------------------------------------------------------
// The zip.

bool TSupportZip::GetAndZipFolderFiles(TStringNomFitx _dirFiles, TStringNomFitx _zipfile,
                                       VectorS<TStringNomFitx>& _filesInterno, VectorS<TStringNomFitx>& _filesOriginal,
                                       TStringErr& strErr) {
  // The result speaks of the zip alone: failures while collecting are traced but do not change it,
  // and with no files at all it is true although no zip is made. The lists are added to, not
  // cleared, so entries that the caller put there are zipped as well.
  const char* kHead = "TManagerUtils::GetAndZipFolderFiles() .";
  if (!TInstallRules::CheckFolder("TManagerUtils_base::GetAndZipFolderFiles()", _zipfile, strErr, true)) return false;
  const bool exists = TFitxUtils::Verifica_Existencia_Carpeta(_dirFiles);
  DString line(kHead);
  line << " getAndZipFolderFilesSuccess=" << Flag(exists);
  Trace(line);
  if (!exists) {
    line = kHead;
    line << " Folder not exist=" << _dirFiles.nom_total();
    Trace(line);
    return false;
  }
  // DeleteTempFiles leaves its list filled, so it is emptied here before a new run notes its own
  // files.
  m_tempFilesToDelete.Vacia();

  CollectFolderFiles(_dirFiles, _filesInterno, _filesOriginal, false, DString(), strErr);

  // No unit known yet (the report asked before any search, or after a search
  // whose units could not be recorded): one scan, then the records again.
  if (SupportUnits().Numero() == 0) SupportRescanUnits();
  // Taken after the possible rescan, so that both loops see the refreshed records.
  VectorS<TProduct>& units = SupportUnits();

  // Files and listings are collected in separate passes, each with its own setting: a unit whose
  // files are held back here can still have its listing sent by the second pass.
  for (int i = 0; i < units.Numero(); ++i) {
    TProduct& device = units[i];
    if (device.isDevice && SupportNoFilesOfDevices()) {
      line = kHead;
      line << " NoSendFilesDevice activated and is device";
      Trace(line);
      continue;
    }
    CollectFolderFilesDevice(device, _filesInterno, _filesOriginal, strErr);
  }
  for (int i = 0; i < units.Numero(); ++i) {
    TProduct& device = units[i];
    if (device.isMTP) {
      Trace("TManagerUtils::GetAndZipFolderFiles() . device MTP. Files Not Listed because MTP is slow");
      line = "TManagerUtils::GetAndZipFolderFiles()";
      line << " . device=" << device.name.c_str() << " . softVersion=" << device.softVersion.c_str()
           << " . gpsiniPath=" << device.gpsiniPath.nom_total() << " . dirsToList=" << device.dirsToList.nom_total();
      Trace(line);
      continue;
    }
    CollectReportDevice(device, _filesInterno, _filesOriginal, strErr);
  }

  bool result = true;
  if (_filesOriginal.Numero() == 0) {
    Trace("TManagerUtils::GetAndZipFolderFiles() . No files for zip");
  } else {
    // With the old zip gone, a file found under this name after Enzipa is the new one.
    if (TFitxUtils::Verifica_Existencia_Archivo(_zipfile)) {
      TFitxUtils::Delete_File(_zipfile);
      line = kHead;
      line << " del old version. file deleted=" << _zipfile.nom_total();
      Trace(line);
    }
    TSessionTrace::CustomRegistraSeparator();
    Trace("TManagerUtils::GetAndZipFolderFiles() . ficheros en zip");
    for (int i = 0; i < _filesOriginal.Numero(); ++i) {
      line = "files=";
      line << _filesOriginal[i].nom_total();
      Trace(line);
    }
    TSessionTrace::CustomRegistraSeparator();
    // A unit may have gone since its files were collected: zip what is left.
    VectorS<TStringNomFitx> interno(50, 50), original(50, 50);
    // Both lists are filtered together, so an entry name never slips onto the source of another
    // file.
    for (int i = 0; i < _filesOriginal.Numero(); ++i) {
      if (OpensForReading(_filesOriginal[i])) {
        interno.Anyade(_filesInterno[i], -1);
        original.Anyade(_filesOriginal[i], -1);
      } else {
        line = kHead;
        line << " File gone before the zip=" << _filesOriginal[i].nom_total();
        Trace(line);
      }
    }
    // The caller's lists are replaced only when something was dropped, and then they show what was
    // handed to Enzipa.
    if (original.Numero() != _filesOriginal.Numero()) {
      _filesInterno = interno;
      _filesOriginal = original;
    }
    const bool zipped = Enzipa(_zipfile, _filesInterno, _filesOriginal);
    line = kHead;
    line << " enzipaSuccess=" << Flag(zipped);
    Trace(line);
    result = zipped;
    // Success from Enzipa is not enough: the file must also be there.
    if (zipped) {
      result = TFitxUtils::Verifica_Existencia_Archivo(_zipfile);
      line = kHead;
      line << " zipfileSuccess=" << Flag(result);
      Trace(line);
    }
    line = "TManagerUtils::GetAndZipFolderFiles() . Enzipa()";
    line << " . ok=" << Flag(result) << " . File=" << _zipfile.nom_total();
    Trace(line);
  }
  line = kHead;
  line << " getAndZipFolderFilesSuccess=" << Flag(result);
  Trace(line);
  // This has to come after Enzipa, which reads the copies and listings deleted here. The early
  // returns above need no such call, as nothing has been put in the temporary folder by then.
  DeleteLogs();
  return result;
}

// ---------------------------------------------------------------------------
// Clean-up.

void TSupportZip::DeleteLogs() {
  // The templates remove logs by name, including those left by earlier runs, so any other log in
  // that folder with a matching name goes too. DeleteTempFiles then removes what this run noted,
  // such as a listing named after a drive letter or the copies in sub-folders. A listing already
  // caught by a template is traced there as not existing, which is normal.
  DeleteTempFilesUsingTemplate("Vessa*.log");
  DeleteTempFilesUsingTemplate("Aeva*.log");
  DeleteTempFilesUsingTemplate("Orvela*.log");
  DeleteTempFilesUsingTemplate("Seyvan*.log");
  DeleteTempFilesUsingTemplate("Windows*.log");
  // The handheld families whose names start the units' names.
  for (EProduct p : {product_Model1, product_Model2, product_Model3, product_Model4}) {
    DString t(GetProductName(p).c_str());
    t << "*.log";
    DeleteTempFilesUsingTemplate(t);
  }
  DeleteTempFiles();
  Trace("");
}

void TSupportZip::DeleteTempFilesUsingTemplate(const DString _logsTemplate) {
  if (m_dirTemp.str.is_null()) SetTempFolder(m_dirTemp);
  if (!TFitxUtils::Verifica_Existencia_Carpeta(m_dirTemp)) TFitxUtils::Crea_Carpeta(m_dirTemp, false, nullptr);
  TStringNomFitx pattern;
  pattern.str = m_dirTemp.str;
  // Without the final slash, "Temp" and "Orvela*.log" would join into "TempOrvela*.log", a pattern
  // for the parent folder.
  pattern.Set_Final_Slash();
  pattern.str << _logsTemplate.c_str();
  TOrvelUtils::Delete_Files_WildCards(pattern);
  DString line("TManagerUtils_base::DeleteTempFilesUsingTemplate() .");
  line << " logFiles=" << pattern.nom_total();
  Trace(line);
}

void TSupportZip::DeleteTempFiles() {
  const TStringNomFitx temp = ProgramTempFolder();
  for (int i = 0; i < m_tempFilesToDelete.Numero(); ++i) {
    const TStringNomFitx& f = m_tempFilesToDelete[i];
    DString line("TManagerUtils_base::DeleteTempFiles() .");
    if (TFitxUtils::Verifica_Existencia_Archivo(f)) {
      const bool ok = TFitxUtils::Delete_File(f);
      line << " ok=" << Flag(ok) << " . tempFileToDelete=" << f.nom_total();
      // The unit's sub-folder goes with its last copy.
      TStringNomFitx folder;
      folder.str = f.npath();
      folder.Set_Final_Slash();
      // Listings lie directly in the temporary folder, which itself must stay. Both paths end in a
      // slash, so they can be compared as they are. For a sub-folder the removal is tried after
      // each deleted copy, and its error is dropped because earlier tries may find other copies
      // still inside.
      if (!(folder == temp)) {
        TStringErr_i err;
        if (TFitxUtils::Verifica_Existencia_Carpeta(folder)) TFitxUtils::Remove_Directory(folder, err);
      }
    } else {
      line << " No existed no deleted . tempFileToDelete=" << f.nom_total();
    }
    Trace(line);
  }
}

// ---------------------------------------------------------------------------
// The JSON report.

bool TSupportZip::Guarda_JSON_REPORT(void* params, TStringErr& string_error) {
  // The caller must pass a TDatosUploadFile, since the cast cannot check it, with its texts and
  // both paths filled in. The result is a file at filePath.
  TDatosUploadFile* rec = static_cast<TDatosUploadFile*>(params);
  // Tested before fail is defined, because fail reaches into the record.
  if (rec == nullptr) {
    string_error = "No upload record";
    return false;
  }
  // A failed write must not leave an earlier report to be sent in its place.
  auto fail = [&](const char* text) {
    // An error already set, such as the one from opening the file, is more exact and is kept; a
    // null text relies on that.
    if (text != nullptr && string_error.is_null()) string_error = text;
    if (TFitxUtils::Verifica_Existencia_Archivo(rec->filePath)) TFitxUtils::Delete_File(rec->filePath);
    return false;
  };
  try {
    DString zip;
    int64_t zipBytes = 0;
    TStringErr_i readErr;
    if (!ReadSupportFile(rec->attachments_file, zip, zipBytes, GetMaxReportZipBytes(), readErr)) {
      return fail(readErr.is_null() ? "Error reading the zip" : readErr.c_str());
    }
    // Raw zip bytes cannot stand in a JSON text, so each becomes two hexadecimal digits: the three
    // bytes "P", "K" and zero turn into "504B00". The length is passed because a zero byte would
    // otherwise end the text.
    zip.PasaHex(static_cast<int>(zipBytes));

    // The tree is "EMail" holding "To" (app, ver, err), subject, body, provider and the array
    // "attachments" with one zip. Each part is hung on its parent, so deleting root is enough to
    // release them all.
    CJSON* root = CJSON::CreateObject();
    CJSON* email = CJSON::CreateObject();
    CJSON* to = CJSON::CreateObject();
    CJSON* attachments = CJSON::CreateArray();
    CJSON* attachment = CJSON::CreateObject();
    attachment->AddStringToObject("zip_namefile", rec->attachments_file.nom_fitx_ext());
    attachment->AddStringToObject("zip_file", zip.c_str());
    attachments->AddItemToArray(attachment);
    to->AddStringToObject("app", rec->app.c_str());
    to->AddStringToObject("ver", rec->ver.c_str());
    to->AddStringToObject("err", rec->err.c_str());
    email->AddItemToObject("To", to);
    email->AddStringToObject("subject", rec->subject.c_str());
    email->AddStringToObject("body", rec->body.c_str());
    email->AddStringToObject("provider", rec->provider.c_str());
    email->AddItemToObject("attachments", attachments);
    root->AddItemToObject("EMail", email);
    // The hexadecimal text is dropped before printing builds another at least as long: for a zip
    // of 100 MB that is 200 MB.
    zip.Vacia();

    DString text;
    // The endpoint reads strict JSON: a stray byte of a log must not spoil it.
    const bool printed = root->PrintUnformattedStrict(text);
    CJSON::ToFile("JsonErrorEmailReport.json", nullptr, root);
    // The tree is released before the outcome of printing is looked at, so the failing return does
    // not leak it.
    delete root;
    if (!printed) return fail("Error printing the report");

    TFicheroVXR out;
    if (!out.Abre(rec->filePath, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO, &string_error)) {
      return fail(nullptr);
    }
    const bool written = out.GuardaBytes(text.c_str(), text.strlen());
    // CierraEx stands first so that the file is closed after a failed write too. It is told
    // whether the write succeeded, and its own failure counts as well, as data can still be lost
    // on closing.
    if (!out.CierraEx(written, &string_error) || !written) return fail("Error writing the report");
    return true;
  } catch (const std::bad_alloc&) {
    // The texts built here are each more than twice the size of the zip, so running out of memory
    // is a real case. It ends like any other failure, with no report left at filePath.
    return fail("Not enough memory for the report");
  }
}
