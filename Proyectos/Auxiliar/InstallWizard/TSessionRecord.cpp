/*
 * Sets up the session record and holds its less direct members: the user name is also copied to a
 * global, selections are counted from the lists, and the two report choices are traced before they
 * are stored.
 */
#include "TSessionRecord.h"

#include "TDownloaderGlobals.h"
#include "TSessionTrace.h"

TSessionRecord::TSessionRecord(int language)
    : m_products(5, 5),
      m_devices(5, 5),
      m_installdevices(5, 5),
      m_language_code(language),
      m_hWnd_Ppal(nullptr),
      m_noSendFilesDevice(false),
      m_noSendReportsDevice(false) {}

void TSessionRecord::SetUser(const char* user) {
  // Null becomes empty text, and the global then takes that too.
  m_usr = user ? user : "";
  downloader_user = m_usr;
}

// Counted afresh on each call, so a changed flag shows at once.
int TSessionRecord::GetSelectedDevices() const {
  int n = 0;
  for (int i = 0; i < m_devices.Numero(); ++i) n += m_devices[i].selected ? 1 : 0;
  return n;
}

int TSessionRecord::GetSelectedProducts() const {
  int n = 0;
  for (int i = 0; i < m_products.Numero(); ++i) n += m_products[i].selected ? 1 : 0;
  return n;
}

void TSessionRecord::SetNoSendFilesDevice(bool flag) {
  DString t("TManagerUtils_base::SetNoSendFilesDevice() . flag=");
  t += flag ? "1" : "0";
  TSessionTrace::CustomRegistraComun(t.c_str());
  m_noSendFilesDevice = flag;
}

void TSessionRecord::SetNoSendReportsDevice(bool flag) {
  DString t("TManagerUtils_base::SetNoSendReportsDevice() . flag=");
  t += flag ? "1" : "0";
  TSessionTrace::CustomRegistraComun(t.c_str());
  m_noSendReportsDevice = flag;
}
