/*
 * Holds an error as a string with a kind, a code and extra texts, and warns when it is destroyed
 * with a text nobody reported. An empty text means no error, whatever errType says. The Set
 * overloads and the text assignments fill the object, and storing an error returns false so that a
 * caller can return the result directly. Reported and LogReport switch the object to
 * strErr_IGNORE, which keeps the destructor quiet. The table of default messages is shared by all
 * objects.
 */
#include "TStringErr.h"

#include "DebugHooks.h"
#include "TStringNomFitx.h"
#include "Warning_Orvela.h"

namespace {
// Only a debugger clears it; while on, an unreported error stops there first.
volatile bool breakNow = true;

constexpr int kWarnLogReport = 1;
constexpr int kWarnUnreported = 2;
constexpr int kWarnFlags = 2;
}  // namespace

// Works once: the next Set that stores an error stops in the debugger and clears it.
bool TStringErr::debug_next = false;

// Kinds 11 and 12 have no text of their own.
const char* TStringErr::typeErrorMessges[maxTypeErrors] = {
    "No Error",                  // NoError
    "GenericError",              // GenericError
    "No Internet Available",     // NoInternet
    "File Not found",            // FileNotFound
    "FileIsReadOnly",            // FileIsReadOnly
    "PlatfotmNotOk",             // PlatfotmNotOk
    "FileNotFount_waiting",      // FileNotFount_waiting
    "Writing Error",             // FileErrorWriting
    "InternetErrorDownloading",  // InternetErrorDownloading
    "InternetErrorUpdating",     // InternetErrorUpdating
    "FileErrorReadOnly",         // FileErrorReadOnly
    "",                          // 11
    "",                          // 12
};

TStringErr::TStringErr(EreportedMode mode) : errType(GenericError), errorCode(0), repMode(mode) {}

TStringErr::TStringErr(const char* text) : DString(text), errType(GenericError), errorCode(0), repMode(strErr_REPORT) {}

// The mode is copied too, so a copy of an unreported error warns on its own, even if the original
// is reported later.
TStringErr::TStringErr(const TStringErr& other)
    : DString(other),
      file(other.file),
      extraStr(other.extraStr),
      warningStr(other.warningStr),
      errType(other.errType),
      errorCode(other.errorCode),
      repMode(other.repMode) {}

TStringErr::~TStringErr() {
  if (is_null() || repMode == strErr_IGNORE) return;
  // A destructor must not throw; a report that cannot be made is lost, not fatal.
  try {
    if (breakNow) DebugBreak_Adv(0);
    DString text;
    text.Dsprintf("ERROR SIN REPORTAR!!! %s", c_str());
    Warning_Orvela(kWarnUnreported, text.c_str(), kWarnFlags);
  } catch (...) {
  }
}

// Runs before the base destructor, which then finds strErr_IGNORE and does not warn.
TStringErr_i::~TStringErr_i() { repMode = strErr_IGNORE; }

bool TStringErr::Set(EtypeError kind, const char* techText, const char* friendlyText) {
  // The texts are copied first: a caller may pass this object's own texts, which the
  // steps below replace.
  DString tech(techText);
  DString friendly(friendlyText);
  DString previous;
  // An earlier plain message is kept as detail: with "disk full" stored, Set(FileErrorWriting,
  // nullptr, nullptr) leaves "Writing Error" as the text and "disk full" in extraStr. The text of
  // a more specific kind is not carried over.
  if (errType <= GenericError) previous = c_str();

  if (friendlyText != nullptr)
    DString::operator=(friendly);
  else if (kind >= 1 && kind <= 12)
    *this = typeErrorMessges[kind];

  // Must come after the text: assigning a table text goes through operator= and a nested Set,
  // which leaves GenericError and its own extraStr behind. These two lines put the caller's values
  // in place.
  errType = kind;
  extraStr = techText != nullptr ? tech : previous;

  if (debug_next) {
    DebugBreak_Adv(0);
    debug_next = false;
  }
  return false;
}

bool TStringErr::Set(EtypeError kind, const TStringNomFitx& nomFitx, const char* techText, const char* friendlyText) {
  DString path(nomFitx.nom_total());
  DString name(nomFitx.nom_fitx_ext());
  Set(kind, techText, friendlyText);
  file = path;
  // The name goes behind whichever message Set chose, as in "File Not found data.txt"; the full
  // path is only in file.
  DString::operator<<(" ");
  DString::operator<<(name);
  return false;
}

// Returns true only for a null or empty text, which clears the object.
bool TStringErr::Set(const char* text) {
  if (text == nullptr || *text == 0) {
    Vacia();
    return true;
  }
  return Set(GenericError, nullptr, text);
}

bool TStringErr::SetInternetError(int code, const char* xtra) {
  Set(InternetErrorDownloading, xtra, nullptr);
  errorCode = code;
  if (code == 503) {
    // The base assignment changes only the text. The class's own operator= would go through Set
    // and turn the kind back into GenericError. Other codes give texts such as "Internet Error
    // 404".
    DString::operator=("Service Unavailable (503)");
  } else {
    DString::operator=("Internet Error ");
    DString::operator<<(static_cast<int32_t>(code));
  }
  return false;
}

// file, errorCode and repMode keep their values.
TStringErr& TStringErr::Vacia() {
  DString::Vacia();
  errType = GenericError;
  extraStr.Vacia();
  warningStr.Vacia();
  return *this;
}

TStringErr& TStringErr::operator=(const char* text) {
  Set(text);
  return *this;
}

TStringErr& TStringErr::operator=(const DString& text) {
  Set(text.c_str());
  return *this;
}

// Zero is no exception: it becomes the text "0", which counts as an error.
TStringErr& TStringErr::operator=(int value) {
  DString digits;
  digits << static_cast<int32_t>(value);
  Set(digits.c_str());
  return *this;
}

TStringErr& TStringErr::operator=(const TStringErr& other) {
  if (this == &other) return *this;
  // The cast selects the plain string assignment, so no Set runs and the fields below are taken
  // over exactly, including the reporting mode.
  DString::operator=(static_cast<const DString&>(other));
  file = other.file;
  extraStr = other.extraStr;
  warningStr = other.warningStr;
  errType = other.errType;
  errorCode = other.errorCode;
  repMode = other.repMode;
  return *this;
}

void TStringErr::Reported() { repMode = strErr_IGNORE; }

void TStringErr::LogReport() {
  if (is_null()) return;
  Warning_Orvela(kWarnLogReport, c_str(), kWarnFlags);
  // Marked only after the warning was made; if that call throws, the error still counts as
  // unreported.
  Reported();
}

// Only the pointer is stored, so text must outlive every later use of the table. A kind outside 0
// to 12 is ignored, and Set does not read entry 0.
void TStringErr::SetErrorMsg(EtypeError kind, const char* text) {
  if (kind >= 0 && kind <= 12) typeErrorMessges[kind] = text;
}
