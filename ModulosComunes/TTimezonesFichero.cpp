// Zone records in "timezones.dat": little-endian fields, names as 16-bit
// length, bytes and a NUL.
#include <cstring>
#include <string>

#include "TFicheroVXR.h"
#include "TStringNomFitx.h"
#include "TTimezones.h"

namespace {

// Reads and writes zone records through one routine, OnSync, whose Sync helper takes its direction
// from the mode the file was opened in. Listing walks the file record by record from its start; a
// single lookup seeks to an offset that an earlier listing stored in idzona. Fields have no tags,
// so the order of calls in OnSync is the file format.
constexpr const char* kFichero = "timezones.dat";

// The first failed transfer clears ok_, and later calls then do nothing, so a caller can run
// through all fields and test ok() once at the end.
class Sync {
 public:
  explicit Sync(TFicheroVXR& f) : f_(f), leer_((f.modo & FITX_VXR_LEER) != 0) {}
  bool ok() const { return ok_; }

  void U16(uint16_t& v) {
    // Filled from v for writing; a read overwrites these bytes. 0x0102 travels as 02 01.
    unsigned char b[2] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
    if (!Bytes(b, 2)) return;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  void I32(int32_t& v) {
    uint32_t u = static_cast<uint32_t>(v);
    unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                          static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    if (!Bytes(b, 4)) return;
    // The top byte is widened to unsigned before the shift, since a value of 128 or more would
    // overflow a signed int. FB FF FF FF gives -5.
    v = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
  }
  void Fecha(SYSTEMTIME& st) {
    U16(st.wYear);
    U16(st.wMonth);
    U16(st.wDayOfWeek);
    U16(st.wDay);
    U16(st.wHour);
    U16(st.wMinute);
    U16(st.wSecond);
    U16(st.wMilliseconds);
  }
  // "Kabul" takes 8 bytes: 05 00, the five letters and a NUL. A failed read leaves s unchanged.
  void Texto(DString& s) {
    if (leer_) {
      uint16_t n = 0;
      U16(n);
      if (!ok_) return;
      std::string buf(static_cast<size_t>(n) + 1, '\0');
      // The extra byte takes in the stored NUL, leaving the position at the next field.
      if (!Bytes(reinterpret_cast<unsigned char*>(&buf[0]), static_cast<int>(n) + 1)) return;
      buf.resize(n);
      s = buf.c_str();
    } else {
      const size_t len = std::strlen(s.c_str());
      // The length field has 16 bits, so longer text is cut to 65535 bytes to keep the prefix and
      // the data in step.
      uint16_t n = static_cast<uint16_t>(len > 0xFFFF ? 0xFFFF : len);
      U16(n);
      std::string buf(s.c_str(), n);
      buf.push_back('\0');
      Bytes(reinterpret_cast<unsigned char*>(&buf[0]), static_cast<int>(buf.size()));
    }
  }

 private:
  bool Bytes(unsigned char* b, int n) {
    if (!ok_) return false;
    ok_ = leer_ ? f_.LeeBytes(b, n) : f_.GuardaBytes(b, n);
    return ok_;
  }
  TFicheroVXR& f_;
  bool leer_;
  bool ok_ = true;
};

// The program folder's "timezones.dat", when the path class can name the
// program folder.
template <class Nom>
bool NombreEnCarpetaPrograma(Nom& nom) {
  // The test depends on the template parameter, so a path class without this method selects the
  // false branch instead of failing to compile.
  if constexpr (requires { nom.Set_Path_Exe(kFichero); }) {
    nom.Set_Path_Exe(kFichero);
    return true;
  } else {
    return false;
  }
}

}  // namespace

bool TTimezone::OnSync(TFicheroVXR& file) {
  // Taken before the first field moves the position, as it must be the record's start.
  idzona = file.PosActual();
  Sync s(file);
  s.Texto(DisplayName);
  s.I32(Bias);
  s.I32(DaylightBias);
  s.Fecha(DaylightDate);
  s.I32(StandardBias);
  s.Fecha(StandardDate);
  s.Texto(StandardName);
  s.Texto(DaylightName);
  return s.ok();
}

bool TTimezones::GetFilename(TStringNomFitx& filename) {
  if (!NombreEnCarpetaPrograma(filename)) return false;
  return filename.Verifica_Existencia_Carpeta(true);
}

bool TTimezones::GetListFromFile(VectorS<TTimezone>& timezones) {
  TStringNomFitx nom;
  if (!GetFilename(nom)) return false;
  return GetListFromFile(timezones, nom);
}

bool TTimezones::GetListFromFile(VectorS<TTimezone>& timezones, const TStringNomFitx& filename) {
  TFicheroVXR f;
  if (!f.Abre(filename, FITX_VXR_LEER | FITX_VXR_BINARIO)) return false;
  const int64_t size = f.FileSize64();
  while (f.PosActual64() < size) {
    // A fresh zone for each record, so a partial read never reaches the list.
    TTimezone z;
    // A record cut short by the end of the file is not a zone.
    if (!z.OnSync(f)) break;
    timezones.Anyade(z, -1);
  }
  f.Cierra();
  return true;
}

bool TTimezones::GetTimezoneFromFile(TTimezone& timezone, int idTimezone) {
  TStringNomFitx nom;
  if (!GetFilename(nom)) return false;
  return GetTimezoneFromFile(timezone, idTimezone, nom);
}

bool TTimezones::GetTimezoneFromFile(TTimezone& timezone, int idTimezone, const TStringNomFitx& filename) {
  TFicheroVXR f;
  if (!f.Abre(filename, FITX_VXR_LEER | FITX_VXR_BINARIO)) return false;
  TTimezone z;
  // The order matters: a negative offset is refused before the seek, and nothing is read unless
  // the seek worked. Reading into z keeps the caller's zone intact on failure.
  const bool ok = idTimezone >= 0 && f.Posicionate(idTimezone) && z.OnSync(f);
  f.Cierra();
  if (ok) timezone = z;
  return ok;
}
