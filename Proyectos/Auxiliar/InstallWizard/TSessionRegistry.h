#pragma once
// The program's settings in the registry of the current user, and the language
// codes they are kept in.
#include "DString.h"

class TSessionRegistry {
 public:
  // Reads a text value; a target that is not empty is left alone (true when the
  // key exists). "Password" of the FTP key is opened from its sealed form.
  static bool GetValue(DString& value, const char16_t* valueName, const char16_t* keyPath);
  // Writes a text value into an existing key; "Password" of the FTP key only sealed.
  static void SetValue(const char* value, const char16_t* valueName, const char16_t* keyPath);
  // Creates "SOFTWARE\SeyvanDownloader\FTP" and its parents.
  static void InitFTPRegistry();
  static DString GetLanguageFromRegistry();
  // The two-letter code of the ten languages of the wizard; "en" for every other id.
  static DString GetIdiomaFromCode(int id);
};
