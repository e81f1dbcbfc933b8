#pragma once
// One ini file held in memory as its whole text, with an index of where each
// section header and key line begins. Lookups read straight out of the text; a
// write edits it in place and shifts the index behind the edit; the text goes back
// to the file at once, or at the end of a 10-second window, through a temporary
// file committed by one rename. A companion "<name>.default" answers keys the file
// lacks and is never written.
#include <cstdint>

#include "DString.h"
#include "TTemps.h"
#include "Vectores.h"

class TCriticalSectionVXR;
class TFicheroVXR;

// One index entry: a section header and the key lines below it.
class TSeccionIni {
 public:
  DString nom;         // between '[' and the first ']'
  int32_t pos;         // offset of the '['
  VectorS<int> items;  // offsets of the first character of each key line

  TSeccionIni() : pos(0), items(10, 10) {}
  TSeccionIni(const TSeccionIni& other) : nom(other.nom), pos(other.pos), items(10, 10) { items = other.items; }
  TSeccionIni& operator=(const TSeccionIni& other) {
    if (this != &other) {
      nom = other.nom;
      pos = other.pos;
      items = other.items;
    }
    return *this;
  }
};

class TIniManager {
 public:
  bool existe_fitx;
  VectorS<TSeccionIni> Secciones;
  DString ini;
  VectorS<TSeccionIni> SeccionesDefault;
  DString iniDefault;
  DString nom_ini;
  bool modificat;
  TCriticalSectionVXR* crit;
  TTemps64_UTC hora_modificat;

  TIniManager();
  virtual ~TIniManager();
  TIniManager(const TIniManager&) = delete;
  TIniManager& operator=(const TIniManager&) = delete;

  // Always true; problems show as warnings and as lookups that find nothing.
  bool Abre(const char* _nomini, const char* _auxPath);
  // Opens a file that belongs to someone else (a device's folder file) only to
  // look values up: nothing is created, renamed, compacted or written back, and a
  // missing file reads as empty. Always true; SoloLectura() is true afterwards.
  // A file (or its defaults file) larger than kMaxSoloLectura is damaged: it
  // reads as empty, so a device's broken file never fills the memory.
  bool AbreSoloLectura(const char* _nomini);
  static constexpr int64_t kMaxSoloLectura = 16 * 1024 * 1024;
  bool GetPrivateProfileString2(DString& str, const char* seccion, const char* clau, int version);
  void WritePrivateProfileString2(const char* nom_seccion, const char* clau, int version, const char* str);
  void Flush();
  bool SetByDefault(const char* nomfitx, const char* auxPath);

  // True when the ini file exists but could not be read at opening: it is then
  // never written (an empty text would replace it) and writes are refused;
  // MotivoSoloLectura tells why it could not be read.
  bool SoloLectura() const { return solo_lectura; }
  const DString& MotivoSoloLectura() const { return motivo_solo_lectura; }

  // "key*N" for version N > 0, the plain key otherwise.
  static DString ClaveConVersion(const char* clau, int version);
  static int Busca_Seccion(const VectorS<TSeccionIni>& secciones, const char* nom);
  // Index in the section's items of the first line holding the key, or -1; valor
  // (when given) receives the value.
  static int Busca_Clave(const DString& text, const TSeccionIni& seccion, const char* clave, DString* valor);

  // Seconds since 1970 (UTC) used by the write-back window; null restores the real
  // clock. Lets tests move time instead of waiting.
  using TRelojIni = double (*)();
  static void SetReloj(TRelojIni reloj);
  static double Ahora();

 protected:
  bool solo_lectura = false;
  DString motivo_solo_lectura;

  static void Trata_Linea(const DString& text, int p, int n, VectorS<TSeccionIni>& secciones);
  // Reads the rest of an open file; true when the end of the text had to be shortened.
  static bool Lee_Ini(TFicheroVXR& fitx, DString& text, VectorS<TSeccionIni>& secciones);
  // Indexes a text already in memory (line ends compacted); same result as Lee_Ini.
  static bool Indexa_Texto(DString& text, VectorS<TSeccionIni>& secciones);
  // Moves by delta every index entry at or behind offset desde (the section nsec
  // from its item nitem on, and every later section).
  void Desplaza_Ini(int nsec, int nitem, int delta);
  void TeModifique();
};
