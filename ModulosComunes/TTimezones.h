#pragma once
// Time zones to offer the user: a built-in list, or records read from
// "timezones.dat" in the program's folder.
#include <cstdint>

#include "DString.h"
#include "Vectores.h"
#include "platform/timeofday.h"

class TFicheroVXR;
class TStringNomFitx;

class TTimezone {
 public:
  // Built-in: the 1-based number of the zone; from the file: the byte offset of its record.
  int32_t idzona;
  DString DisplayName;
  // Offset from UTC; whole hours (truncated toward zero) in the built-in list.
  int32_t Bias;
  DString StandardName;
  SYSTEMTIME StandardDate;  // start of winter time
  int32_t StandardBias;
  DString DaylightName;
  SYSTEMTIME DaylightDate;  // start of summer time
  int32_t DaylightBias;     // 0: no summer time

  TTimezone();
  TTimezone(const TTimezone& o) = default;
  TTimezone& operator=(const TTimezone& o) = default;

  bool SupportsDaylightSave() const;
  // Reads or writes the record at the file's position, as the file is open.
  // False when a read ran out of file (the record is then incomplete).
  bool OnSync(TFicheroVXR& file);
};

class TTimezones {
 public:
  // "timezones.dat" in the program's folder; true when it exists.
  static bool GetFilename(TStringNomFitx& filename);
  // Empties the list and fills it with the built-in zones.
  static bool GetList(VectorS<TTimezone>& timezones);
  static void GetListHardcoded(VectorS<TTimezone>& timezones);
  static void AddTimezoneHardcoded(VectorS<TTimezone>& timezones, const char* name, float bias);
  // Appends the file's records; a truncated last record is dropped. False when
  // the file is missing or does not open.
  static bool GetListFromFile(VectorS<TTimezone>& timezones);
  static bool GetTimezone(TTimezone& timezone, int idTimezone);
  // idTimezone counts from 0 here.
  static bool GetTimezoneHardcoded(TTimezone& timezone, int idTimezone);
  // idTimezone is the record's byte offset in the file.
  static bool GetTimezoneFromFile(TTimezone& timezone, int idTimezone);

  // The same two reads on a named file.
  static bool GetListFromFile(VectorS<TTimezone>& timezones, const TStringNomFitx& filename);
  static bool GetTimezoneFromFile(TTimezone& timezone, int idTimezone, const TStringNomFitx& filename);
};
