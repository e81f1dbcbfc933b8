#pragma once
// The session's record: the user and the login's answers, the language, the
// offer of the version check, the user's products, the detected devices and
// the install targets, the user's choices for the support report, and the
// outcome of the last installation run. The pages and the self-update read and
// write the session through it; the session object holds it.
#include <mutex>
#include <string>
#include <vector>

#include "DString.h"
#include "TInstallDevice.h"
#include "TProduct.h"
#include "TStringNomFitx.h"
#include "TUserInfo.h"
#include "Vectores.h"
#include "platform/wintypes.h"

class TManagerUtils;

class TSessionRecord {
 public:
  // ---- fields, in declaration order ----
  VectorS<TProduct> m_products;              // (5, 5) the user's products
  VectorS<TProduct> m_devices;               // (5, 5) detected devices
  VectorS<TInstallDevice> m_installdevices;  // (5, 5) install targets of the run
  DString m_usr;
  DString m_pwd;  // never logged
  DString m_sessionId;
  DString m_token;
  DString m_url;
  DString m_size;
  DString m_hash_md5;
  DString m_strError;
  DString m_language;
  int m_language_code;
  TUserInfo m_userinfo;
  DString m_new_version;
  HWND m_hWnd_Ppal;
  DString m_installParams;
  DString m_installParamsFull;
  TStringNomFitx m_apppath1;
  TStringNomFitx m_apppath2;
  bool m_noSendFilesDevice;
  bool m_noSendReportsDevice;

  explicit TSessionRecord(int language);
  TSessionRecord(const TSessionRecord&) = delete;
  TSessionRecord& operator=(const TSessionRecord&) = delete;

  // ---- session fields ----
  void SetProductsV(const VectorS<TProduct>& products) { m_products = products; }
  void SetDevicesV(const VectorS<TProduct>& devices) { m_devices = devices; }
  void SetInstallDeviceV(const VectorS<TInstallDevice>& devices) { m_installdevices = devices; }
  VectorS<TProduct>& GetProductsV() { return m_products; }
  int NumProducts() const { return m_products.Numero(); }
  VectorS<TProduct>& GetDevicesV() { return m_devices; }
  VectorS<TInstallDevice>& GetInstallDeviceV() { return m_installdevices; }
  // The login name; also the statistics' user name.
  void SetUser(const char* user);
  DString GetUser() const { return m_usr; }
  void SetSessionID(const char* text) { m_sessionId = text ? text : ""; }
  void SetToken(const char* text) { m_token = text ? text : ""; }
  void SeteMail(const char* text) { m_userinfo.email = text ? text : ""; }
  void SetUserName(const char* text) { m_userinfo.userName = text ? text : ""; }
  DString GetUserName() const { return m_userinfo.userName; }
  int GetIdiomaCode() const { return m_language_code; }
  DString GetError() const { return m_strError; }
  void SetHandle(HWND hwnd) { m_hWnd_Ppal = hwnd; }
  HWND GetHandleD() const { return m_hWnd_Ppal; }
  void SetAppPathStep1(const TStringNomFitx& path) { m_apppath1 = path; }
  void SetAppPathStep2(const TStringNomFitx& path) { m_apppath2 = path; }
  TStringNomFitx GetAppPathStep1() const { return m_apppath1; }
  void SetInstallParamFull(const char* text) { m_installParamsFull = text ? text : ""; }
  DString GetInstallParamFull() const { return m_installParamsFull; }
  DString GetSessionID() const { return m_sessionId; }
  DString GetToken() const { return m_token; }
  void SetError(const char* text) { m_strError = text; }
  void SetUrl(const char* text) { m_url = text; }
  void SetSize(const char* text) { m_size = text; }
  void Sethash_md5(const char* text) { m_hash_md5 = text; }
  // The offer of the version check, each a copy.
  DString GetUrl() const { return m_url; }
  DString GetSizeD() const { return m_size; }
  DString Gethash_md5() const { return m_hash_md5; }
  DString GetNewVersion() const { return m_new_version; }
  TStringNomFitx GetAppPathStep2() const { return m_apppath2; }
  DString GeteMail() const { return m_userinfo.email; }
  void SetNewVersion(const char* version) { m_new_version = version; }
  bool IsNewVersion() const { return !m_new_version.is_null(); }
  void SetNoSendFilesDevice(bool flag);
  void SetNoSendReportsDevice(bool flag);
  bool GetNoSendFilesDevice() const { return m_noSendFilesDevice; }
  bool GetNoSendReportsDevice() const { return m_noSendReportsDevice; }
  // The number of detected devices, and of products, that are selected.
  int GetSelectedDevices() const;
  int GetSelectedProducts() const;

  // ---- the outcome of the installation run ----
  // The products of the last installation run that installed and those that did
  // not, by name, for the end and error pages. Written by the run's worker and
  // read by the GUI thread (a page may show while a cancelled run still ends):
  // both under RunResultsLock.
  std::vector<std::string> m_runInstalled;
  std::vector<std::string> m_runNotInstalled;
  static std::mutex& RunResultsLock();

  // ---- languages ----
  // m_language = code; m_language_code from the ten codes, 58 for anything else.
  void SetIdioma(const char* code);
  DString GetIdioma() const { return m_language; }
  // The session code as web addresses use it: "en-us" for English and for any
  // code that is not one of the ten.
  DString GetUrlIdioma() const;
  // The support site in the session language: base + "hc/" + GetUrlIdioma() + "/".
  DString GetSupportUrl() const;
  // Keys that only catalog tools need to find as literal lookups.
  void ProtectAgainsPoeditProblems();

 protected:
  ~TSessionRecord() = default;
};

// The record of a session object; null for null.
TSessionRecord* SessionRecordOf(TManagerUtils* session);
