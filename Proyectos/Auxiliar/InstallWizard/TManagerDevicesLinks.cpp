// The wizard's links: the support site (help button and error link), the
// downloads page, and the folder link that adds a folder to the device search
// ("OtherUnitsPaths"). GUI thread only; each handler ignores a call that
// arrives while it runs (it may be inside a dialog).
#include <cstring>

#include "Controls/Controls.h"
#include "Controls/WidgetBackend.h"
#include "InstallWizardVCL.h"
#include "ReentryGuard.h"
#include "TLocalization.h"
#include "TManagerDevices.h"
#include "TSessionRecord.h"
#include "TSessionRegistry.h"
#include "TSessionTrace.h"
#include "installwizard.h"
#include "platform/process.h"

namespace {

const char16_t kProgramKey[] = u"SOFTWARE\\SeyvanDownloader";

void Header(const char* text) { TSessionTrace::CustomRegistraComunHeader(text, false); }

TSessionRecord* Utils(MyFrame* frame) { return SessionRecordOf(frame != nullptr ? frame->m_manager_utils : nullptr); }

// The folder with one final '/' (an empty text stays empty).
DString WithFinalSlash(const char* folder) {
  DString s(folder != nullptr ? folder : "");
  const size_t n = std::strlen(s.c_str());
  if (n > 0 && s.c_str()[n - 1] != '/') s += "/";
  return s;
}

}  // namespace

bool TManagerDevices::launchDefaultBrowser(const char* url) {
  // Only http and https go to the desktop, as one argument and never through a
  // shell: the downloads address is a catalog text.
  const bool ok = plat::OpenUrl(url != nullptr ? url : "");
  DString t("TManagerDevices::launchDefaultBrowser . url=");
  t += url != nullptr ? url : "";
  t += ok ? " . opened" : " . not opened";
  TSessionTrace::CustomRegistraComun(t.c_str());
  return ok;
}

namespace {

// Opens the address, or tells the user it could not be opened.
void OpenPage(TManagerDevices& d, const DString& url) {
  if (d.launchDefaultBrowser(url.c_str())) return;
  Application_MessageBox(GetTranslation("Txt.MgrDevices.Err.Txt.Connect"), InstallWizard_Title, plat::gui::MB_OK);
}

}  // namespace

void TManagerDevices::OnButton_FAQ(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Header("   TManagerDevices::OnButton_FAQ() 1");
  TSessionRecord* utils = Utils(m_frameG);
  OpenPage(*this, utils != nullptr ? utils->GetSupportUrl() : DString());
}

void TManagerDevices::OnText_Link(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Header("   TManagerDevices::OnText_Link() 1");
  // Only while the error page made the link.
  if (m_txt_error_hyperlink_url.is_null()) return;
  TSessionRecord* utils = Utils(m_frameG);
  OpenPage(*this, utils != nullptr ? utils->GetSupportUrl() : DString());
}

void TManagerDevices::OnButton_Downloads(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Header("   TManagerDevices::OnButton_Downloads() 1");
  OpenPage(*this, DString(GetTranslation("Txt.MgrDevices.Button.Downloads.HyperLink")));
}

void TManagerDevices::getPath(const char* title, DString& path) {
  path.Vacia();
  const UnicodeString picked =
      plat::gui::PickFolderDialog(plat::gui::Utf8ToUnicode(title != nullptr ? title : ""), UnicodeString());
  if (!picked.IsEmpty()) path = plat::gui::UnicodeToUtf8(picked).c_str();
}

void TManagerDevices::OnButton_ManualSearch(TObject*) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  Header("   TManagerDevices::OnButton_ManualSearch() 1");
  DString picked;
  getPath(GetTranslation("Txt.MgrDevices.Txt.FindFolder"), picked);
  const DString P = WithFinalSlash(picked.c_str());
  // The list is read back split at ";" and ",": such a folder would come back
  // as other folders, one of which the user never picked. It is not added.
  if (std::strpbrk(P.c_str(), ";,") != nullptr) {
    DString t("   TManagerDevices::OnButton_ManualSearch() . a folder with ';' or ',' is not added=");
    t += P;
    TSessionTrace::CustomRegistraComun(t.c_str());
    return;
  }

  DString list;
  TSessionRegistry::GetValue(list, u"OtherUnitsPaths", kProgramKey);
  VectorS<DString> entries(5, 5);
  list.Separa_En_Palabras(";,", entries, -1, false, true);
  for (int i = 0; i < entries.Numero(); ++i) {
    if (!entries.Existe(i)) continue;
    // Already listed (the same text, letter case included): nothing is written.
    if (std::strcmp(WithFinalSlash(entries[i].c_str()).c_str(), P.c_str()) == 0) return;
  }
  // The new folder in front; a cancelled picker writes the list back as it was.
  DString value(P);
  if (!P.is_null()) value += ";";
  value += list;
  TSessionRegistry::SetValue(value.c_str(), u"OtherUnitsPaths", kProgramKey);
}
