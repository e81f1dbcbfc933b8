#pragma once
// Small path rules shared by the storage elements: folder moves, list building,
// units and their comparison, and the checks that keep a device's folders on the
// device (no ".." or unit in a device-side entry, no symbolic link on the way).
#include "DString.h"

class TStringNomFitx;

namespace storage_units {

// The folder moved by dirs ("..": up one level, a name: into it), as the path
// class's change of folder does.
DString Cd(const DString& carpeta, const char* dirs);
// The folder exists and is reached through no symbolic link below its unit.
bool ExisteCarpeta(const DString& carpeta);
// The folder named by the text before the last '/' exists (as ExisteCarpeta).
bool ExisteCarpetaDe(const DString& ruta);
// Appends x to a "," list.
void AnyadeLista(DString& lista, const DString& x);
// A final '/' unless the text is empty or has one.
void BarraFinal(DString& s);
// The formatted unit of a path ("E:/", "WPD:\dev\stor\/"); empty when it has none.
DString Unidad(const DString& ruta);
// Two units (or paths) name the same place: either separator, runs of
// separators and a final one count alike, case is ignored.
bool MismaUnidad(const DString& a, const DString& b);
// A device-side entry's part after the unit type stays below the unit: no ".."
// component (either separator) and no ':'.
bool RestoSeguro(const DString& resto);
// The root of a unit from the unit letter of an identity ("E" or "E:" gives "E:/",
// an MTP unit "WPD:\dev\stor\" gives "WPD:/dev/stor/"); empty for none.
DString FormaVolumen(const DString& unitletter);
// No folder below the path's unit, up to the path itself, is a symbolic link
// (a link on a drive could point anywhere on the PC).
bool DentroDeUnidad(const DString& ruta);
// Copies a file, overwriting; a copy from one MTP object to another goes through
// a staged file in the temporary folder (the device layer copies only between
// the PC and a device). A file reached through a symbolic link below its unit is
// neither read nor written (a link planted on a drive could name any file of the
// PC, and a missing target would be created). False when it failed.
bool CopiaArchivo(const TStringNomFitx& src, const TStringNomFitx& dst);
// No name that a copy of the folder origen into destino would write (walked as
// the folder copy walks it) is a symbolic link in destino, and no file it would
// read is one in origen: a planted link would take the copy out of the unit, or
// bring a file of the PC onto it. True for a device that is no local drive.
bool DestinoSinEnlaces(const DString& origen, const DString& destino);
// A path without its unit: "E:/Seyvan/gps.ini" and
// "WPD:/Phone/Internal storage/Seyvan/gps.ini" both give "Seyvan/gps.ini" (an MTP
// unit names the device and its storage, whatever the separators).
DString SinUnidad(const DString& ruta);
// The path names a place below its unit ("E:", "FTP1:", or "WPD:" with the device
// and the storage; a path without a unit counts whole): some component is left
// that is neither empty nor ".", and none is "..". "E:/./", "F://" or
// "E:/Seyvan/.." are the unit itself, or above it.
bool BajoUnidad(const DString& ruta);
// A folder that a "gps.ini" (or the "gps.default" beside a program) names, taken
// as it stands, when it may be used: it lies on the unit of the file ini it was
// read from, with no ".." component and no other unit after that unit, and no
// folder on its way is a symbolic link, except those on the way to the folder of
// ini itself (where the installation already is). Empty when refused.
DString CarpetaDeIni(const DString& valor, const DString& ini);
// A name made from device texts for a folder of its own: '/', '\' and ':' become
// '_', ".." becomes "__"; empty gives "_____".
DString NombreCarpeta(const DString& texto);

}  // namespace storage_units
