#pragma once
// Questions to the file system and changes made without opening a file: existence,
// size, dates, copy, move, delete, folders, attributes, free space, digests. Every
// operation takes paths of our one syntax and picks its branch from the path: the
// Wi-Fi device ("FTP1:") and MTP devices ("WPD:\") through the operations that their
// layers register with the file object, everything else on the local disk.
#include <cstdint>
#include <cstdio>

#include "DString.h"
#include "TFicheroVXR.h"
#include "TStringNomFitx.h"
#include "platform/wintypes.h"

class TStringErr;
class TMonitorProc;
class TTempsUTC;
class TTemps64_UTC;
template <class T>
class VectorS;

// What a layer that is not the local disk answers for the static operations. Every
// member may be null: the operation then treats the path as a local one, which the
// disk layer refuses for every unit that is not a drive.
struct TOperacionesVXR {
  // The device behind the name is reachable now (the FTP session is connected).
  bool (*Conectado)(const TStringNomFitx& nom) = nullptr;
  // A file of that name exists (the FTP device counts an empty file as missing).
  bool (*ExisteArchivo)(const TStringNomFitx& nom) = nullptr;
  bool (*ExisteCarpeta)(const TStringNomFitx& nom) = nullptr;
  // Size in bytes; -1 when it cannot be learnt.
  int64_t (*Tamanyo)(const TStringNomFitx& nom) = nullptr;
  // Last-write date in UTC.
  bool (*Fecha)(const TStringNomFitx& nom, TTempsUTC& fecha) = nullptr;
  bool (*Borra)(const TStringNomFitx& nom, TStringErr& err) = nullptr;
  bool (*CreaCarpeta)(const TStringNomFitx& nom, TStringErr& err) = nullptr;
  bool (*BorraCarpeta)(const TStringNomFitx& nom, TStringErr& err) = nullptr;
  // Copies a file of any kind onto the device (upload).
  bool (*CopiaHacia)(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* monitor,
                     TStringErr& err) = nullptr;
  // Copies a file of the device to a local path (download).
  bool (*CopiaDesde)(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* monitor,
                     TStringErr& err) = nullptr;
  // Free bytes of the storage that holds the name.
  bool (*EspacioLibre)(const TStringNomFitx& nom, int64_t& bytes) = nullptr;
  // Asks the device whether sizeKb kilobytes fit.
  bool (*PermiteEspacio)(const TStringNomFitx& nom, uint32_t sizeKb) = nullptr;
  bool (*EsExtraible)(const TStringNomFitx& nom) = nullptr;
  // Appends the unit roots of the layer ("WPD:\<device>\<storage>\") to both lists.
  void (*AnyadeUnidades)(VectorS<DString>& drives, DString& sdrives, TMonitorProc* monitor) = nullptr;
};

// The format of a failed deletion (files and folders); it ends in a blank.
extern const char* const msgErrorDelFile;

enum FileAttribute : int32_t {
  FAT_NONE = 0,
  FAT_DIRECTORY = 1,
  FAT_ARCHIVE = 2,
  FAT_READONLY = 3,
  FAT_HIDDEN = 4,
  FAT_SYSTEM = 5,
  FAT_ENCRIPTED = 6,
  FAT_COMPRESSED = 7,
  FAT_NORMAL = 8,
  FAT_OFFLINE = 9,
  FAT_TEMPORARY = 10,
};

enum FileCheckAction : int32_t {
  FCA_READ = 0,
  FCA_APPEND = 1,
  FCA_CHECK = 2,
};

class TFitxUtils {
 public:
  TFitxUtils() = delete;

  // ---- existence, size, dates ----
  static bool Verifica_Existencia_Archivo(const TStringNomFitx& nom, int flags = 0);
  static bool Verifica_Existencia_Archivo_Disk(const TStringNomFitx& nom);
  // With esfile the folder of the path is tested.
  static bool Verifica_Existencia_Carpeta(const TStringNomFitx& nom, bool esfile = false);
  static bool Verifica_Existencia_Carpeta_1(const TStringNomFitx& nom, bool esfile = false);
  static bool Verifica_Existencia(const TStringNomFitx& nom);
  static bool Verifica_Existencia_Unidad(const TStringNomFitx& nom);
  // Bytes; -1 when the size cannot be read (missing file, folder).
  static int64_t FileSize(const TStringNomFitx& nom);
  static int64_t Tamanyo_Archivo_b(const TStringNomFitx& nom);
  // Last-write time in UTC, whole seconds; size gets the byte size when given.
  static bool Obten_Fecha(const TStringNomFitx& nom, TTempsUTC& fecha, int64_t* size = nullptr, int platfs = 1);
  // The date of a file time in seconds since 1970 (UTC), as Obten_Fecha gives it.
  static bool Fecha_De_Segundos(int64_t segs, TTempsUTC& fecha);
  static bool Obten_Fecha(const TStringNomFitx& nom, TTemps64_UTC& fecha, int64_t* size = nullptr);
  // Sets the creation and last-write times; false for a date that is not valid.
  static bool Set_Fecha(const TStringNomFitx& nom, const TTempsUTC& fecha, bool islocaltime);
  static bool Set_Fecha(HANDLE h, const TTempsUTC& fecha, bool islocaltime);
  // The same on a C stream being written (its buffered data goes out first), so
  // a file just written needs no second open to get its time.
  static bool Set_Fecha_Stream(FILE* f, const TTempsUTC& fecha, bool islocaltime);
  static bool Touch(const TStringNomFitx& nom);

  // ---- changes ----
  static bool Delete_File(const TStringNomFitx& nom, TStringErr* err = nullptr);
  // 2 when the file went to the trash; else with deleteTotSiNoVa Delete_File's result, else 0.
  static int Delete_File_Papelera(const TStringNomFitx& nom, TStringErr* err, bool deleteTotSiNoVa);
  // True when the folder exists afterwards; with esfile the folder of the path is made.
  static bool Crea_Carpeta(const TStringNomFitx& nom, bool esfile = false, TStringErr* err = nullptr);
  static bool Remove_Directory(const TStringNomFitx& nom, TStringErr& err);
  // Same volume only; replaces an existing target. With retry a missing or locked
  // source is tried up to 10 times, 150 to 550 ms apart.
  static bool Move_File(const TStringNomFitx& src, const TStringNomFitx& dst, TStringErr* err = nullptr,
                        bool retry = false);
  static bool Rename_File(const TStringNomFitx& src, const TStringNomFitx& dst, TStringErr* err = nullptr);
  // True when copied, and also (with a text in strErr) when the target exists and
  // may not be overwritten.
  static bool Copy(const TStringNomFitx& src, const TStringNomFitx& dest, TStringErr& strErr, bool overwrtite = true,
                   TMonitorProc* monitor = nullptr, bool tempfile = false);
  static bool Copy_File(const TStringNomFitx& src, const TStringNomFitx& dst, bool FailifExists, TStringErr& err);
  static bool Backup_File(const TStringNomFitx& src, const TStringNomFitx& dst);
  // Sets (1), clears (0) or toggles (-1) the read-only attribute.
  static bool SetFileReadOnly(const TStringNomFitx& nom, int readOnly);
  // For an existing file, the first free name "<name>(i).<ext>"; false when none.
  static bool RenameSiYaEsiste(TStringNomFitx& nom);
  // The path holds a pattern with "%d": it becomes the first name, from counter up,
  // that exists neither as it is nor under otherFolder.
  static bool SetNewNameAutoNumeric(TStringNomFitx& nom, int& counter, const char* otherFolder = nullptr);

  // ---- attributes ----
  static bool IsFileAttribute(const TStringNomFitx& nom, FileAttribute attr);
  static bool IsFileReadOnly(const TStringNomFitx& nom);
  static bool IsFileHidden(const TStringNomFitx& nom);
  static DWORD GetFileWinAttribute(FileAttribute attr);
  static char GetAttributeChar(FileAttribute attr);
  static char GetFileAttributeChar(const TStringNomFitx& nom, FileAttribute attr);
  // Ten letters, D A R H S E C N O T, a blank for each attribute not set.
  static DString GetFileAttributesString(const TStringNomFitx& nom);
  static bool IsFileMacAttribute(const TStringNomFitx& nom, FileAttribute attr);
  static bool IsConnectableDevice(const TStringNomFitx& nom);
  static bool IsRemovableUnit(const TStringNomFitx& nom);
  static bool SmellDiskPC(const TStringNomFitx& nom);
  static bool IsFilePermanentDisk(const TStringNomFitx& nom);

  // ---- volumes and units ----
  // Free space in kilobytes of 1,024 bytes.
  static bool Disk_Free(const TStringNomFitx& nom, int64_t& sizeKb);
  static bool Disk_Total(const TStringNomFitx& nom, int64_t& sizeKb);
  // True when strictly fewer than sizeKb kilobytes are needed than are free.
  static bool Allow_Disk_Space(const TStringNomFitx& nom, uint32_t sizeKb);
  static bool GetLogicalDriveStringsB(VectorS<DString>& drives, DString& sdrives, TMonitorProc& monitor);
  static DString GetUnit(const TStringNomFitx& nom, TMonitorProc& monitor);
  static TStringNomFitx Find_Dir_In_Files(const TStringNomFitx& carpeta, const VectorS<TStringNomFitx>& files);

  // ---- contents ----
  // The digest as 32 upper-case hexadecimal digits.
  static bool FileMd5(const TStringNomFitx& nom, DString& md5, TStringErr* err = nullptr);
  // MD5 of key followed by the bytes posIni..posFin (-1: end) as 16 raw bytes.
  static bool FileMd5(const TStringNomFitx& nom, DString& digest, const char* key, FileCheckAction action,
                      int64_t posIni, int64_t posFin);
  static bool FileCrc32(const TStringNomFitx& nom, uint32_t& crc, FileCheckAction action, TMonitorProc* monitor,
                        int64_t posIni, int64_t posFin);
  static bool ComparaFilesIdenticos(const TStringNomFitx& a, const TStringNomFitx& b, TStringErr& err,
                                    int64_t sizeComp);
  // True when the file has exactly that many bytes, or the path is a folder.
  static bool Check_FileSize2(const TStringNomFitx& nom, int64_t& _websizeKb);
  static bool Check_FileSize(const TStringNomFitx& src, const TStringNomFitx& dst);

  // ---- texts ----
  static void FileSizeToString(int64_t size, DString& text, int precision);
  static void Text_Proceso_Smart_Size(TMonitorProc* Monitor, const char* fmt, DString& text);
  static void SetIdiomaMsgs(const char* from, const char* to);
  static DString GetIdiomaMsgs1();
  static DString GetIdiomaMsgs2();
  static bool GetExtensionFromFilter(const char* filtros, int filter, DString& ext);

  // ---- the desktop ----
  static bool can_Show_File_Explorer(const TStringNomFitx& nom);
  static bool Show_File_Explorer(const TStringNomFitx& nom, TStringErr& err, bool verif_exists);
  // Starts a program with an argument vector (never a shell); params are split at blanks.
  static bool Shell_Execute(const char* program, const char* params, const char* runDir, bool waitToEnd, int showMode,
                            TStringErr& err, bool useCreateProcess);
  // Opens an http or https address in the desktop's browser.
  static bool StartWebNavigator(const char* url);
  static DString GetComputerNameD();
  static bool GetCurrent_Directory(TStringNomFitx& path);

  static void Sync() {}
  static void CancelCopy(void*) {}
};

// Finish the text of a failed deletion or folder creation; both return ok.
bool retDelete_Files(bool ok, TStringErr* err, const TStringNomFitx& path);
bool retCrea_Carpeta(bool ok, TStringErr* err, const TStringNomFitx& path);
// Attributes of a disk object (INVALID_FILE_ATTRIBUTES when it cannot be read).
DWORD GetFileAttributesM(const TStringNomFitx& nom);
