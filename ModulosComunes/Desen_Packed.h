#pragma once
// Unpacking and checking the archives the installer downloads: the zip family
// (zip, apk, kmz, read with minizip) and tar, plain or gzip-compressed under the
// extension tar (read with zlib's gzip reader, which passes plain data through).
// The kind comes only from the extension; "gz" and "tar.gz" are not archives here.
// Entry names never place a file outside the destination: absolute names, drive
// units, ".." components and paths through a symbolic link already inside the
// destination are refused before anything of them is created.
#include <cstdint>

#include <unzip.h>

#include "DString.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TMonitorProc;

bool Es_Extension_Zip(const TStringNomFitx& nom);
bool Es_Extension_Tar(const TStringNomFitx& nom);
bool Es_Extension_Packed(const TStringNomFitx& nom);

// Unpacks by kind, then checks the result against the archive's listing.
bool Desen_Packed_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                          TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted = nullptr);
bool Desen_ZIP_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                       TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted = nullptr);
bool Desen_TAR_Monitor(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest_zip, DString& string_error,
                       TMonitorProc* Monitor, VectorS<TStringNomFitx>* filesExtracted = nullptr);

// Every listed entry is in the folder with its size (folders as folders).
bool Verifica_ZIP_Unzipped(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest);
bool Verifica_Packed_Unzipped(const TStringNomFitx& nom_zipped, const TStringNomFitx& dir_dest);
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
