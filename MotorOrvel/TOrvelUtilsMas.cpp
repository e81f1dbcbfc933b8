// Operations of the device file utilities that the wizard itself does not call:
// folder comparison, key texts in small files, backup folders, file types.
#include <cstring>
#include <string>
#include <vector>

#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TOrvelUtils.h"
#include "TOrvelUtilsPriv.h"
#include "TRegEditOrvel.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "platform/process.h"

using namespace orvelutils_detail;

// Pairs the files by their position in the two listings and compares their MD5 codes. Names are
// not compared, so the result rests on both listings having the same order. Two empty folders give
// false, and so does a file that cannot be read.
bool TOrvelUtils::Compara_Carpetas(const TStringNomFitx& _carpeta1, const TStringNomFitx& _carpeta2) {
  VectorS<TStringNomFitx> a(10, 10);
  VectorS<TStringNomFitx> b(10, 10);
  Files_Carpeta(_carpeta1, a, false, false, DString());
  Files_Carpeta(_carpeta2, b, false, false, DString());
  if (a.Numero() != b.Numero() || a.Numero() == 0) return false;
  for (int i = 0; i < a.Numero(); ++i) {
    TStringNomFitx fa(a[i]);
    TStringNomFitx fb(b[i]);
    DString ca;
    DString cb;
    TStringErr_i e;
    if (!Get_File_MD5(fa, ca, e) || !Get_File_MD5(fb, cb, e) || ca != cb) return false;
  }
  return true;
}

namespace {

int ExtRec(const TStringNomFitx& dir, const DString& ext, VectorS<TStringNomFitx>& files) {
  VectorS<Entrada> lista(100, 300);
  ListaCarpeta(dir, nullptr, lista);
  int n = 0;
  bool anotada = false;
  for (int i = 0; i < lista.Numero(); ++i) {
    const Entrada& e = lista[i];
    if (e.es_dir) {
      // Links are not followed, so a link to a parent folder cannot make the recursion endless.
      if (!e.es_link) n += ExtRec(e.nom, ext, files);
    } else if (!anotada && e.nom.es_extension(ext.c_str())) {
      TStringNomFitx p = ConBarra(dir);
      p.str << "*." << ext;
      files.Anyade(p, -1);
      anotada = true;
      ++n;
    }
  }
  return n;
}

bool LeeTexto(const TStringNomFitx& nom, DString& texto) {
  TStringErr_i e;
  return TFicheroVXR::LeeTodoAString(nom, texto, &e);
}

// The replacement goes through a temporary file beside the target, renamed over
// it only when the whole text was written.
bool GuardaTexto(const TStringNomFitx& nom, const DString& texto) {
  TStringErr_i e;
  return TFicheroVXR::GuardaTodoAString(nom, texto.c_str(), &e, FITX_VXR_TEMPINTERMEDIO);
}

// Keeps a device's id or name from placing anything outside its backup folder.
DString NombreCarpetaSeguro(const DString& s) {
  // Separators go first, then each pair of dots: "../x" turns into ".._x" and then "___x".
  // Characters are replaced one for one, so a text that was not empty stays so.
  DString r(s);
  r.Sustituye('/', '_');
  r.Sustituye('\\', '_');
  r.Sustituye(':', '_');
  while (r.strstr("..") >= 0) r.Sustituye("..", "__");
  return r;
}

// One row of the file type table: the extension with its dot, the registry key of the type, the
// text shown for it, and an icon file name that RutaIcono completes.
struct TipoArchivo {
  const char* ext;
  const char* tipo;
  const char* descripcion;
  const char* icono;
};

// The files the maker's desktop product opens.
const TipoArchivo kTipos[] = {
    {".orvtrk", "OrvelaVessa.Track", "Orvela track", "track.ico"},
    {".orvwpt", "OrvelaVessa.Waypoints", "Orvela waypoints", "waypoints.ico"},
    {".orvmap", "OrvelaVessa.Map", "Orvela map", "map.ico"},
};

std::string ProgramaPropio() {
  std::string exe;
  if (!plat::ProgramFile(&exe)) return std::string();
  return exe;
}

DString ComandoAbrir() {
  DString c;
  // Both parts are quoted so that paths with spaces remain single arguments; %1 stands for the
  // file being opened.
  c << "\"" << ProgramaPropio().c_str() << "\" \"%1\"";
  return c;
}

DString RutaIcono(const char* icono) {
  const std::string exe = ProgramaPropio();
  const size_t barra = exe.find_last_of('/');
  // The folder is kept with its final slash: "/opt/orv/app" gives "/opt/orv/", and the icon path
  // continues from there. A program path without a slash, or an unknown one, gives a relative icon
  // path.
  DString r(barra == std::string::npos ? "" : exe.substr(0, barra + 1).c_str());
  r << "symbols/icons_files/" << icono;
  return r;
}

bool ValorEs(HKEY hive, const DString& key, const char* valor, const DString& esperado) {
  DString v;
  TStringErr_i e;
  // A value that is missing or cannot be read counts as different.
  return TRegEditOrvel::RegGet(hive, key.c_str(), valor, v, e) && v == esperado;
}

}  // namespace

int TOrvelUtils::Find_ExtFiles_Rec(const TStringNomFitx& _rootpath, const TStringNomFitx& _nomext,
                                   VectorS<TStringNomFitx>& _files) {
  DString ext = _nomext.extension();
  // A bare "map" has no extension of its own, so the whole text is taken as the extension.
  if (ext.is_null()) ext = _nomext.str;
  if (ext.is_null()) return 0;
  return ExtRec(_rootpath, ext, _files);
}

// Returns what follows "clave=" in the first piece that contains it, up to the end of that piece.
// An empty result can mean no file, no key or an empty value; the caller cannot tell them apart.
DString TOrvelUtils::Lee_Clave(const TStringNomFitx& nom, const char* clave, const char* separador) {
  DString texto;
  DString r;
  if (clave == nullptr || !LeeTexto(nom, texto)) return r;
  VectorS<DString> trozos(10, 10);
  texto.Separa_En_Palabras(separador != nullptr ? separador : "\r\n", trozos, -1, false, false);
  DString buscado(clave);
  buscado << "=";
  for (int i = 0; i < trozos.Numero(); ++i) {
    const int p = trozos[i].strstr(buscado.c_str());
    if (p >= 0) return trozos[i].SubString(p + buscado.strlen());
  }
  return r;
}

// Replaces the value of the first "clave=" in the file and keeps the text around it. A key that is
// not there is not added: the result is false and the file is left alone.
bool TOrvelUtils::Sustituye_Clave(const TStringNomFitx& nom, const char* clave, const char* valor) {
  DString texto;
  if (clave == nullptr || !LeeTexto(nom, texto)) return false;
  DString buscado(clave);
  buscado << "=";
  const int p = texto.strstr(buscado.c_str());
  if (p < 0) return false;
  const int inicio_valor = p + buscado.strlen();
  // The value ends at the line break or at the end of the text. In "a=1\r\ncount=5" the key is at
  // 5, the value starts at 11 and ends at 12, where the text ends.
  int fin = texto.strchrs(inicio_valor, "\r\n");
  if (fin < 0) fin = texto.strlen();
  DString nuevo = texto.SubString(0, inicio_valor);
  nuevo << (valor != nullptr ? valor : "") << texto.SubString(fin);
  return GuardaTexto(nom, nuevo);
}

bool TOrvelUtils::Add_Clave(const TStringNomFitx& nom, const char* valor) {
  DString texto;
  LeeTexto(nom, texto);
  // Appended exactly as given: the key, the '=' and any line break must already be in valor.
  texto << (valor != nullptr ? valor : "");
  return GuardaTexto(nom, texto);
}

int TOrvelUtils::Num_Clave(const TStringNomFitx& _nom, const char* _clave, const char* _separador) {
  DString texto;
  if (_clave == nullptr || !LeeTexto(_nom, texto)) return 0;
  VectorS<DString> trozos(10, 10);
  texto.Separa_En_Palabras(_separador != nullptr ? _separador : "\r\n", trozos, -1, false, false);
  int n = 0;
  for (int i = 0; i < trozos.Numero(); ++i) {
    // Counts pieces, not occurrences: a piece that holds the text twice adds one. Unlike in
    // Lee_Clave, no '=' is required after it.
    if (trozos[i].strstr(_clave) >= 0) ++n;
  }
  return n;
}

// Writes the number of pieces found into the file's "count=" entry, which must already exist
// because Sustituye_Clave does not create it.
bool TOrvelUtils::Actualiza_Count(const TStringNomFitx& _nom, const char* _clave, const char* _separador) {
  DString n;
  n << static_cast<int32_t>(Num_Clave(_nom, _clave, _separador));
  return Sustituye_Clave(_nom, "count", n.c_str());
}

// Only builds the path, <app data>/backups/<name>/<id>/, and creates nothing. The id is cut at the
// first '*', so "AB12*7" and "AB12" share a folder. An empty name or id becomes "_____", which
// keeps the path at the same depth.
void TOrvelUtils::Path_Backup_Device(const DString& deviceid, const DString& nomdevice, TStringNomFitx& dir_dest) {
  DString id(deviceid);
  const int estrella = id.strchr('*');
  if (estrella >= 0) id = id.SubString(0, estrella);
  if (id.is_null()) id = "_____";
  DString nombre = NombreCarpetaSeguro(nomdevice);
  if (nombre.is_null()) nombre = "_____";
  TStringNomFitx d;
  d.str = TStringNomFitx::Ret_Path_AppData();
  d.Set_Final_Slash();
  d.str << "backups/" << nombre << "/" << NombreCarpetaSeguro(id) << "/";
  dir_dest = d;
}

void TOrvelUtils::DecodeString(DString& _param) {
  // The order matters: quotes written as %22 exist only after decoding, and the final slash can be
  // seen only once the quotes are gone. %22C:\maps\%22 ends as C:/maps.
  _param.Sustituye('\\', '/');
  _param.URLDecode();
  _param.Elimina_Caracter_Todos('"');
  if (_param.Ultimo_Caracter() == '/') _param.Elimina_Ultimo();
}

void TOrvelUtils::QuitaFiles_deSymbols(VectorS<TStringNomFitx>&) {}

// ---------------------------------------------------------------- file types

bool TOrvelUtils::RegisterFileType(const char* _ext, const char* _typeId, const char* _description, const char* _icon) {
  if (_ext == nullptr || _typeId == nullptr || _ext[0] == '\0' || _typeId[0] == '\0') return false;
  TStringErr_i e;
  DString k(_typeId);
  bool ok = TRegEditOrvel::RegSet(HKEY_CLASSES_ROOT, _ext, "", _typeId, e);
  // The write stands before "&& ok" so that it is still tried after an earlier one has failed.
  ok = TRegEditOrvel::RegSet(HKEY_CLASSES_ROOT, k.c_str(), "", _description != nullptr ? _description : "", e) && ok;
  DString ki(k);
  ki << "\\DefaultIcon";
  ok = TRegEditOrvel::RegSet(HKEY_CLASSES_ROOT, ki.c_str(), "", RutaIcono(_icon != nullptr ? _icon : "").c_str(), e) &&
       ok;
  DString kc(k);
  kc << "\\shell\\open\\command";
  ok = TRegEditOrvel::RegSet(HKEY_CLASSES_ROOT, kc.c_str(), "", ComandoAbrir().c_str(), e) && ok;
  return ok;
}

bool TOrvelUtils::CheckRegisterFileType(const char* _ext, const char* _typeId, const char* _description,
                                        const char* _icon) {
  if (_ext == nullptr || _typeId == nullptr) return false;
  DString k(_typeId);
  DString ki(k);
  ki << "\\DefaultIcon";
  DString kc(k);
  kc << "\\shell\\open\\command";
  // The icon and the command contain the program's current path, so moving the program makes this
  // false until the types are registered again.
  return ValorEs(HKEY_CLASSES_ROOT, DString(_ext), "", DString(_typeId)) &&
         ValorEs(HKEY_CLASSES_ROOT, k, "", DString(_description != nullptr ? _description : "")) &&
         ValorEs(HKEY_CLASSES_ROOT, ki, "", RutaIcono(_icon != nullptr ? _icon : "")) &&
         ValorEs(HKEY_CLASSES_ROOT, kc, "", ComandoAbrir());
}

bool TOrvelUtils::Comprobar_Registrar_FileExts() {
  for (const TipoArchivo& t : kTipos) {
    if (!CheckRegisterFileType(t.ext, t.tipo, t.descripcion, t.icono)) return false;
  }
  return true;
}

bool TOrvelUtils::Registrar_FileExts() {
  bool ok = true;
  // The call comes first so that one type's failure does not skip the others.
  for (const TipoArchivo& t : kTipos) ok = RegisterFileType(t.ext, t.tipo, t.descripcion, t.icono) && ok;
  return ok;
}

bool TOrvelUtils::Run_App_Registrar_FileExts_Mode() {
  // The store is the user's own: no elevation is asked for.
  const std::string exe = ProgramaPropio();
  // With no known program path there is nothing to start.
  if (exe.empty()) return false;
  return plat::SpawnProcess(exe, {exe, "/registerFiles"}, std::string(), false, nullptr);
}
