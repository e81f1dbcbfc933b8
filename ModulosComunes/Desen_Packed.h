#pragma once
// Unpacking and checking the archives the installer downloads: the zip family
// (zip, apk, kmz, read with minizip) and tar, plain or gzip-compressed under the
// extension tar (read with zlib's gzip reader, which passes plain data through).
// The kind comes only from the extension; "gz" and "tar.gz" are not archives here.
// Entry names never place a file outside the destination: absolute names, drive
// units, ".." components and paths through a symbolic link already inside the
// destination are refused before anything of them is created. A tar entry's
// name is its full name (pax "path", GNU long name, or ustar prefix and name);
// tar headers are checked against their checksum and a gzip stream against its
// trailer. An existing target is replaced by a new file, never written through
// (it may be a hard link). A failed unpacking removes the member it was writing;
// members completed before stay.
#include <cstdint>

#include <unzip.h>

#include "DString.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TMonitorProc;
class TSumasFicheros;

bool Es_Extension_Zip(const TStringNomFitx& nom);
bool Es_Extension_Tar(const TStringNomFitx& nom);
bool Es_Extension_Packed(const TStringNomFitx& nom);

// Unpacks by kind, then checks the result against the archive's listing.
bool Desen_Packed_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                          TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted = nullptr);
// The same; a zip's entries written whole and found sound go into the record
// file sumas with the identity of the file each went to, for a later
// Verifica_Packed_Contenido_Sumas. A record not saved only makes that check read.
bool Desen_Packed_Monitor_Sumas(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip,
                                DString& string_error, TMonitorProc* Monitor, const TStringNomFitx& sumas);
bool Desen_ZIP_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                       TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted = nullptr);
bool Desen_TAR_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                       TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted = nullptr);

// Every listed entry is in the folder with its size (folders as folders).
bool Verifica_ZIP_Unzipped(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest);
bool Verifica_Packed_Unzipped(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest);
// Every entry of the zip is in the folder as it was packed: each file with its
// size and the CRC-32 of its bytes, each folder a folder. A size alone does not
// tell a damaged entry. A tar carries no sum of its entries: false (only its
// unpacking tells them).
bool Verifica_Packed_Contenido(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest);
// The same check, where a file that is still the very file whose CRC-32 the
// record file sumas gives (SumasFicheros.h) is not read again; every other file
// is read. After a check that read files and passed, the record holds what it
// found. The record lives where only this user's program writes.
// fuera, when given, gets the place of the first entry found not in place;
// vistos, when given, gets each file found to be its entry, after a check that passed.
bool Verifica_Packed_Contenido_Sumas(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest,
                                     const TStringNomFitx& sumas, DString* fuera = nullptr,
                                     TSumasFicheros* vistos = nullptr);
// Structure tests: the zip's directory and local headers; the tar's block walk.
bool Verifica_ZIP(const TStringNomFitx& nom_zipped);
bool Verifica_TAR(const TStringNomFitx& nom_zipped);
bool Verifica_Packed(const TStringNomFitx& nom_zipped);

// Listings append to the lists given and never clear them.
bool GetListaZipZ(const TStringNomFitx& nom_zipped, VectorS<DString>& lista);
bool GetListaZipZSize(const TStringNomFitx& nom_zipped, VectorS<DString>& lista, VectorS<int64_t>& sizes);
bool GetListaTarSize(const TStringNomFitx& nom_zipped, VectorS<DString>& lista, VectorS<int64_t>* sizes);
bool GetListaPacked(const TStringNomFitx& nom_zipped, VectorS<DString>& lista);
bool GetListaPackedSize(const TStringNomFitx& nom_zipped, VectorS<DString>& lista, VectorS<int64_t>& sizes);

// Creates the folders the zip's entries need below the destination; false for an
// entry name that would leave it.
bool CreaDirs_ZIP(const TStringNomFitx& dir_dest, unzFile uf);
// "%d Kb / %d Kb uncompressed. %d files. (%s)" into the monitor's status text.
void SetStrMonitorState(TMonitorProc* Monitor, int nfiles, const char* nom);
// Installed as the monitor's cancel function: a cancel only raises the stop flag.
void CancelZip(void* params);
// The octal number of a tar header field: blanks skipped, NUL ends it.
int64_t getoct(const char* p, int width);

// The entry name stays inside the folder it is unpacked into: not absolute, no
// drive or other unit, no ".." component ('/' and '\' both separate).
bool Nombre_Entrada_Confinado(const char* nom);

// A zip entry is a folder when its name ends in a separator or its attributes
// mark a folder (the MS-DOS folder bit, or a folder mode from a Unix-made
// archive). Every other entry is a file, an empty one included.
bool Es_Carpeta_Zip(const char* nombre, const unz_file_info64& info);

// ---- single members, whole archives without progress, memory reads ----
// Extracts one member of a zip into target. The member is looked up without
// regard to case ('\' read as '/'), then once more in lower case; a missing member
// is replaced by the first entry only with abrir_primero_si_ko.
bool Desenzipa(const TStringNomFitx& nom_zipped, const char* nom_member, const TStringNomFitx& target,
               bool abrir_primero_si_ko = false);
// Every entry of a zip into the folder, without progress or texts.
bool Desen_ZIP(const TStringNomFitx& nom_zipped, const char* dir_dest);

// Called by ExecListaZip for every small entry with its whole data.
typedef void (*TFuncReadZipFile)(void* param, const TStringNomFitx& nom_zipped, const char* nom_entrada, int size,
                                 const void* data);
// Hands every entry under 1,000,000 bytes whose data read back whole and sound to
// func; the number of calls (0 when the archive cannot be read).
int ExecListaZip(const TStringNomFitx& nom_zipped, void* param, TFuncReadZipFile func);

// Decompresses a gzip file (a plain file passes through) into target.
bool Desen_GZ(const TStringNomFitx& nom_gz, const TStringNomFitx& target);
// Every regular, non-empty file of a tar (plain or gzip) into the folder under
// its bare file name.
bool Desen_TAR_GZ(const TStringNomFitx& nom_tar, const char* dir_dest, TMonitorProc* monitor);
// The first regular file whose name, without its first folder, equals the member
// (no regard to case): into target, or into a new array of size + 1 bytes ending
// in a NUL (the caller frees it with delete[]; null when absent or unreadable).
bool Desen_TAR(const TStringNomFitx& nom_tar, const char* nom_member, const TStringNomFitx& target);
unsigned char* Desen_TAR_mem(const TStringNomFitx& nom_tar, const char* nom_member, int64_t& len);

// Extracts "archive.zip!member" (or "folder/archive.zip/member") into a temporary
// file that lives as long as the object. With buscar_void an archive part without
// extension is read as ".zip".
class TZiperReaderT {
 public:
  bool ok = false;
  bool borrar_temp = true;
  TStringNomFitx temp;    // the extracted file
  TStringNomFitx nomout;  // the archive path joined with the member
  TStringNomFitx nomzip;  // the archive's file name

  TZiperReaderT(const TStringNomFitx& nom, bool buscar_void = false, bool same_name = false,
                const char* _temp_dir = nullptr);
  ~TZiperReaderT();
  TZiperReaderT(const TZiperReaderT&) = delete;
  TZiperReaderT& operator=(const TZiperReaderT&) = delete;
};

// The member of "archive!member" (zip or apk) in a new array of size + 1 bytes
// ending in a NUL (the caller frees it with delete[]); null when missing.
unsigned char* Desenzipa_Mem(const TStringNomFitx& nom, bool buscar_void, int& size);
// Some entry with the extension holds the text within its first 256,000 bytes.
bool Smell_StrInZIP(const TStringNomFitx& nom_zipped, const char* ext, const char* text);
