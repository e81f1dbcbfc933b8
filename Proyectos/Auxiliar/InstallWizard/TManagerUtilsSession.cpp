// The session language and the program's settings in the registry of the
// current user.
#include <cstring>
#include <string>

#include "TDeploymentSettings.h"
#include "TLocalization.h"
#include "TSessionRecord.h"
#include "TSessionRegistry.h"
#include "TSessionTrace.h"
#include "platform/nocase.h"
#include "platform/protect.h"
#include "platform/registry.h"
#include "platform/utf8.h"

namespace {

// One language: its text code and the number kept for it in m_language_code and in the registry.
// The table is searched in both directions.
struct TCodeRow {
  const char* code;
  int id;
};

// The ten languages of the wizard, in the order SetIdioma compares them.
constexpr TCodeRow kCodes[] = {
    {"es", 178}, {"fr", 80},  {"de", 89}, {"ca", 44},  {"pl", 151},
    {"he", 100}, {"it", 110}, {"nl", 56}, {"pt", 152}, {"en", 58},
};

std::string Utf8(const char16_t* text) {
  if (text == nullptr) return std::string();
  DString d;
  d.Lee_Unicode(text, -1);
  return std::string(d.c_str());
}

// The Wi-Fi device's password is the one value kept sealed for the user, under
// every spelling of its key that the store reads as that key.
bool IsSealedValue(const std::string& name, const std::string& key) {
  // SetValue and GetValue both decide by this test, so what is sealed on writing is opened on
  // reading. The key is normalised by RegKeyPath before it is compared.
  return plat::EqualsNoCase(name, "Password") &&
         plat::EqualsNoCase(plat::RegKeyPath(key), "SOFTWARE\\SeyvanDownloader\\FTP");
}

// REG_SZ data as text: UTF-16LE units up to the first zero unit or the end of
// the data; an odd last byte is not a unit and is left out.
DString RegText(const std::string& data) {
  // The integer division drops an odd last byte: 5 bytes hold 2 units.
  const size_t units = data.size() / 2;
  std::u16string u;
  u.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended where char
    // is signed; E9 00 must give 0x00E9 and not 0xFFE9.
    const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                             (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    if (c == 0) break;
    u.push_back(c);
  }
  DString r;
  if (!u.empty()) r = plat::Utf16ToUtf8(u).c_str();
  return r;
}

// The reverse of RegText: low byte first, then a zero unit as terminator. "es" becomes 65 00 73 00
// 00 00, and null becomes the terminator alone.
std::string RegData(const char* text) {
  std::string data;
  for (char16_t c : plat::Utf8ToUtf16(text != nullptr ? text : "")) {
    data.push_back(static_cast<char>(c & 0xFF));
    data.push_back(static_cast<char>(c >> 8));
  }
  data.push_back('\0');
  data.push_back('\0');
  return data;
}

}  // namespace

// ---------------------------------------------------------------------------
// Languages.

DString TSessionRegistry::GetIdiomaFromCode(int id) {
  // 80 gives "fr"; a number outside the table, 0 included, falls through to "en".
  for (const TCodeRow& r : kCodes) {
    if (r.id == id) return DString(r.code);
  }
  return DString("en");
}

void TSessionRecord::SetIdioma(const char* code) {
  // The text is kept as given even when the table does not have it; only the number falls back to
  // 58. The comparison is case-sensitive, so "ES" also ends with 58.
  m_language = code ? code : "";
  m_language_code = 58;
  for (const TCodeRow& r : kCodes) {
    if (std::strcmp(m_language.c_str(), r.code) == 0) {
      m_language_code = r.id;
      break;
    }
  }
}

DString TSessionRecord::GetUrlIdioma() const {
  // The code comes from the launch data: only a code of the table may reach an
  // address, so anything else reads as English.
  for (const TCodeRow& r : kCodes) {
    // English is left out of the match so that "en" reaches the "en-us" below instead of being
    // returned as it is.
    if (r.id != 58 && std::strcmp(m_language.c_str(), r.code) == 0) return DString(r.code);
  }
  return DString("en-us");
}

DString TSessionRegistry::GetLanguageFromRegistry() {
  DString v;
  int id = 0;
  // v must be empty here, because GetValue leaves a filled value alone.
  if (GetValue(v, u"Language", u"SOFTWARE\\SeyvanDownloader")) {
    const char* s = v.c_str();
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    // The whole text must be a number: "110" is taken and gives "it", while "110x" and an empty
    // text leave id at 0 and so give English. The upper limit also keeps the cast to int in range.
    if (end != s && *end == '\0' && n > 0 && n < 100000) id = static_cast<int>(n);
  }
  return GetIdiomaFromCode(id);
}

DString TSessionRecord::GetSupportUrl() const {
  DString url(TDeploymentSettings::SupportUrl());
  // The test for an empty address comes first, as the index of its last character would be -1. The
  // slash is added only when missing, so "hc/" follows exactly one.
  if (!url.is_null() && url.c_str()[std::strlen(url.c_str()) - 1] != '/') url += "/";
  url += "hc/";
  url += GetUrlIdioma();
  url += "/";
  return url;
}

// ---------------------------------------------------------------------------
// Registry of the current user.

bool TSessionRegistry::GetValue(DString& value, const char16_t* valueName, const char16_t* keyPath) {
  const std::string key = Utf8(keyPath);
  const std::string name = Utf8(valueName);
  if (plat::RegKeyExists(HKEY_CURRENT_USER, key) != ERROR_SUCCESS) return false;
  // A value already filled by the caller wins and is not read from the registry, though the key
  // must exist. Pass an empty string to get what is stored.
  if (!value.is_null()) return true;
  plat::RegValue raw;
  if (plat::RegQueryValue(HKEY_CURRENT_USER, key, name, &raw) != ERROR_SUCCESS) return false;
  DString text = RegText(raw.data);
  // Text that is not in sealed form skips this block and is returned as read.
  if (IsSealedValue(name, key) && plat::IsProtectedText(text.c_str())) {
    std::string plain;
    // If opening fails, value stays untouched and the caller gets false. The trace names the value
    // but does not show its content.
    if (!plat::UnprotectForUser(text.c_str(), &plain)) {
      DString l("TManagerUtils_base::GetValue . sealed value does not open: ");
      l += name.c_str();
      TSessionTrace::CustomRegistraComun(l.c_str());
      return false;
    }
    value = plain.c_str();
    return true;
  }
  value = text;
  return true;
}

// The key is not created here: if it is missing, nothing is stored and the caller is not told.
// InitFTPRegistry has to run before the Wi-Fi password can be kept. A null value is stored as
// empty text.
void TSessionRegistry::SetValue(const char* value, const char16_t* valueName, const char16_t* keyPath) {
  const std::string key = Utf8(keyPath);
  const std::string name = Utf8(valueName);
  if (plat::RegKeyExists(HKEY_CURRENT_USER, key) != ERROR_SUCCESS) return;
  std::string stored = value ? value : "";
  if (IsSealedValue(name, key)) {
    std::string sealed;
    // Leaving here keeps the unsealed password out of the registry; the value stored before stays
    // as it was.
    if (!plat::ProtectForUser(stored, &sealed)) {
      DString l("TManagerUtils_base::SetValue . not stored, the value cannot be sealed: ");
      l += name.c_str();
      l += " . ";
      l += plat::ProtectLastError().c_str();
      TSessionTrace::CustomRegistraComun(l.c_str());
      return;
    }
    stored = sealed;
  }
  plat::RegSetValue(HKEY_CURRENT_USER, key, name, REG_SZ, RegData(stored.c_str()));
}

void TSessionRegistry::InitFTPRegistry() { plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\FTP"); }

// ---------------------------------------------------------------------------

void TSessionRecord::ProtectAgainsPoeditProblems() {
  // The returned texts are dropped. What counts is that each key stands as a literal in a
  // GetTranslation call, where a tool that scans the sources for such calls can find it.
  GetTranslation("Txt.MgrDevices.Txt.ConnectDevs.ProductsToInstall");
  GetTranslation("Txt.MgrDevices.Txt.CheckDevs.Update");
  GetTranslation("Txt.MgrDevices.Txt.WifiLink");
  GetTranslation("Txt.MgrDevices.Txt.InstallingProduct");
  GetTranslation("Txt.LoginDialog.Txt.LogUserPwd.Err");
  GetTranslation("Txt.MgrComm.Transferred1");
  GetTranslation("Txt.MgrComm.Transferred2");
  GetTranslation("Txt.MgrComm.Transferred3");
  GetTranslation("Txt.MgrComm.Transferred4");
  GetTranslation("Txt.MgrComm.Err.Tiles.NO.Installed.No.Overview");
  GetTranslation("Txt.MgrComm.Er.Mail.Send.Mail.Header_User_Comments");
  GetTranslation("Txt.MgrComm.Er.Mail.Send.Mail");
  GetTranslation("Txt.MgrComm.Er.Mail.Send.Mail.Note");
  GetTranslation("Txt.MgrComm.Err.DownloadFile.CreatingFolder");
}
