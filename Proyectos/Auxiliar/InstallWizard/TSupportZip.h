#pragma once
// The support report's attachment: which files go into the zip (the program's
// application-data folder, each unit's program folder, the units' folder
// listings), the temporary copies of MTP and Wi-Fi units, the zip itself, the
// clean-up afterwards, and the JSON report that carries the zip as hexadecimal.
// It asks its owner for the units and for what the user let it send of them.
//
// GUI thread only, inside one support attempt.
#include <cstdint>

#include "DString.h"
#include "TProduct.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TManagerUtils;

class TSupportZip {
 public:
  VectorS<TStringNomFitx> m_tempFilesToDelete;  // (20, 20)
  TStringNomFitx m_dirTemp;

  // The two lists grow together: entry i of _filesInterno is the name inside
  // the zip of the source file i of _filesOriginal.
  // Collects the application-data folder's files, each unit's program files and
  // the units' folder listings, and writes the zip. False only when the zip's
  // folder cannot be made, the application-data folder is missing or the zip
  // could not be written; nothing collected is no zip and true. Listings and
  // temporary copies are gone afterwards.
  bool GetAndZipFolderFiles(TStringNomFitx _dirFiles, TStringNomFitx _zipfile, VectorS<TStringNomFitx>& _filesInterno,
                            VectorS<TStringNomFitx>& _filesOriginal, TStringErr& strErr);
  // The files directly in one folder; true when every file was added or left out.
  bool CollectFolderFiles(const TStringNomFitx& _dirFiles, VectorS<TStringNomFitx>& _filesInterno,
                          VectorS<TStringNomFitx>& _filesOriginal, const bool _fileInTemp, DString _zipFolderName,
                          TStringErr& strErr);
  // The files of a unit's program folder (the folder of its gps.ini).
  bool CollectFolderFilesDevice(TProduct& _device, VectorS<TStringNomFitx>& _filesInterno,
                                VectorS<TStringNomFitx>& _filesOriginal, TStringErr& strErr);
  // Writes a unit's folder listing into the temporary folder and adds it under
  // "Devices_Reports".
  bool CollectReportDevice(TProduct& _device, VectorS<TStringNomFitx>& _filesInterno,
                           VectorS<TStringNomFitx>& _filesOriginal, TStringErr& strErr);
  // Adds one file when it exists, has 5 bytes or more, is no program ("exe",
  // "dll") and holds no secret ("params.bkp", "deployment.cfg", "*.key"); a file
  // left out is logged and counts as success. With _fileInTemp the file is
  // first copied into the temporary folder's sub-folder of its unit; a copy
  // that fails adds nothing and answers false.
  bool AnyadeFileZip(TStringNomFitx& _file, VectorS<TStringNomFitx>& _filesInterno,
                     VectorS<TStringNomFitx>& _filesOriginal, const bool _fileInTemp, DString _zipFolderName,
                     TStringErr& strErr);
  // The unit's files are read through a temporary copy: MTP and Wi-Fi units.
  bool IsFileInTemp(const TProduct& _device) const;
  // The file has 5 bytes or more.
  bool IsNotEmpty(TStringNomFitx& _file) const;
  // The extension, in lower case, is "ini", "log", "old", "txt" or "default".
  bool AddFileList(const TStringNomFitx& _file) const;
  // The listing's file name for a unit name: the name (blanks at both ends,
  // ':', '/' and '\' removed; "unit" when nothing usable is left), "_", local
  // yyyymmdd, "_", two-digit hour and unpadded minute, "_report.log".
  void GetReportFileName(TStringNomFitx& _reportFileName, DString& _nomReport);
  // Deletes the listings (by their name templates) and the temporary copies.
  void DeleteLogs();
  // Deletes the files of m_tempFilesToDelete (the list is emptied by the next zip).
  void DeleteTempFiles();
  // Deletes the files of m_dirTemp that match the template ("Seyvan*.log").
  void DeleteTempFilesUsingTemplate(const DString _logsTemplate);
  // _dirTemp := the program's temporary folder with a final '/', made when missing.
  bool SetTempFolder(TStringNomFitx& _dirTemp);
  // The local time the listings' names are made from; null: the system's.
  static void SetReportClock(void (*now)(int& year, int& month, int& day, int& hour, int& minute));
  // The largest zip the report carries (its hexadecimal form and the rest of the
  // report must fit one text); a larger one counts as no zip.
  static int64_t GetMaxReportZipBytes();
  static void SetMaxReportZipBytes(int64_t bytes);

  // Writes the JSON report of the upload record (params: TDatosUploadFile*)
  // into its filePath, and the formatted copy "JsonErrorEmailReport.json". On
  // failure no JSON report is left at filePath, so the upload fails.
  bool Guarda_JSON_REPORT(void* params, TStringErr& string_error);

 protected:
  TSupportZip() : m_tempFilesToDelete(20, 20) {}
  ~TSupportZip() = default;
  TSupportZip(const TSupportZip&) = delete;
  TSupportZip& operator=(const TSupportZip&) = delete;

  // The detected units whose files and listings the zip takes.
  virtual VectorS<TProduct>& SupportUnits() = 0;
  // No unit is known: the units are scanned once more and their records rebuilt.
  virtual void SupportRescanUnits() = 0;
  // The user asked that a handheld device's files, or its folder listing, stay out.
  virtual bool SupportNoFilesOfDevices() const = 0;
  virtual bool SupportNoReportsOfDevices() const = 0;
};

// The support zip of a session object; null for null.
TSupportZip* SupportZipOf(TManagerUtils* session);
