// One try of the support report: the text report, the zip of the program's and
// the units' files, the JSON report around both and its upload.
//
// The text, the zip and the JSON are made on the GUI thread; only the upload
// runs on the slow-process worker, which the GUI thread waits for.
#include "DownloaderErrors.h"
#include "TDownloaderGlobals.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TSessionErrorRecord.h"
#include "TSessionFolders.h"
#include "TSessionRecord.h"
#include "TSessionStatus.h"
#include "TSupportReport.h"
#include "TSupportZip.h"
#include "UrlOrvelWeb.h"
#include "WizardTrace.h"
#include "installwizard.h"

namespace {

using wizard_trace::Flag;
using wizard_trace::Trace;

constexpr const char kCrLf[] = "\r\n";
constexpr const char kProvider[] = "Orvela";

void Repeat(DString& text, char c, int n) {
  for (int i = 0; i < n; ++i) text << c;
}

// A rule of 132 '_'.
void Rule(DString& text) { Repeat(text, '_', 132); }

// '_' x before, blanks, the title, blanks, '_' x after.
void Title(DString& text, const char* title, int before, int blanks1, int blanks2, int after) {
  Repeat(text, '_', before);
  Repeat(text, ' ', blanks1);
  text << title;
  Repeat(text, ' ', blanks2);
  Repeat(text, '_', after);
}

// CRLF, rule, CRLF, title, CRLF, rule.
void Section(DString& text, const char* title, int before, int blanks1, int blanks2, int after) {
  text << kCrLf;
  Rule(text);
  text << kCrLf;
  Title(text, title, before, blanks1, blanks2, after);
  text << kCrLf;
  Rule(text);
}

// One of the program's two logs, when it can be read: rule, CRLF, title,
// CRLF, rule, the file, CRLF, CRLF.
void LogSection(DString& text, const char* fileName, const char* title) {
  TStringNomFitx log(fileName);
  log.Set_Path_AppData();
  DString contents;
  int64_t bytes = 0;
  TStringErr_i err;
  if (!ReadSupportFile(log, contents, bytes, TSupportZip::GetMaxReportZipBytes(), err)) return;
  // A log cut short by a crash or a power loss can hold blocks of NUL bytes,
  // and the session written after them is the one the report is for: the text
  // must not end at the first of them.
  if (bytes > 0) {
    char* p = contents.pchar(static_cast<int>(bytes));
    for (int64_t i = 0; i < bytes; ++i) {
      if (p[i] == 0) p[i] = ' ';
    }
  }
  Rule(text);
  text << kCrLf;
  Title(text, title, 41, 7, 7, 65);
  text << kCrLf;
  Rule(text);
  text << contents.c_str() << kCrLf << kCrLf;
}

void Products(DString& text, VectorS<TProduct>& products) {
  Section(text, "products", 41, 9, 9, 65);
  if (products.Numero() == 0) {
    text << kCrLf << "   -------------   No products   -------------" << kCrLf;
    return;
  }
  for (int i = 0; i < products.Numero(); ++i) {
    const TProduct& p = products[i];
    text << kCrLf << "name:" << p.name.c_str() << kCrLf << "description:" << p.description.c_str() << kCrLf << kCrLf;
    for (int j = 0; j < p.links.Numero(); ++j) {
      const TProductLink& l = p.links[j];
      text << "\turl:" << l.url.c_str() << kCrLf;
      text << "\tinstallPath:" << l.installPath.c_str() << kCrLf;
      text << "\tname:" << l.name.c_str() << kCrLf;
      text << "\tfileName:" << l.fileName.nom_total() << kCrLf;
      text << "\toptional:" << Flag(l.optional) << kCrLf;
      text << "\tdownload:" << Flag(l.download) << kCrLf;
      text << "\toverwrite:" << Flag(l.overwrite) << kCrLf;
      text << "\tsize:" << l.size << kCrLf;
      text << "\tmd5:" << l.md5.c_str() << kCrLf;
      text << "\t" << kCrLf;
    }
  }
}

}  // namespace

bool func_enviarfile_toserver(void* _param, TStringErr& _strError, TMonitorProc* _monitor) {
  TDatosUploadFile* rec = static_cast<TDatosUploadFile*>(_param);
  if (rec == nullptr) {
    _strError = "No upload record";
    return false;
  }
  TInternetVXR inet("", "", nullptr);
  TStringErr_i err;
  rec->resp.Vacia();
  // Without the web service's host there is no address to upload to.
  const bool hasUrl = !rec->url.is_null();
  if (!hasUrl) err = GetTranslation("Txt.MgrComm.Err.DownloadData.NoHost");
  const bool ok = hasUrl && inet.Sube_Fichero_HTTP(rec->url.c_str(), rec->filePath, rec->param.c_str(),
                                                   rec->fileParam.c_str(), rec->resp, err, _monitor, nullptr);
  Trace("");
  DString line("func_enviarfile_toserver() . ");
  line << "ok=" << Flag(ok) << " . strErrorFunc=" << err.c_str() << "---";
  Trace(line);
  line = "==========url=";
  line << rec->url.c_str() << " . filePath=" << rec->filePath.nom_total() << " . param=" << rec->param.c_str()
       << " . fileParam=" << rec->fileParam.c_str() << " . attachments_file=" << rec->attachments_file.nom_total()
       << "---";
  Trace(line);
  if (!ok) {
    DString text = GetTranslationF("Txt.MgrDevices.Err.UploadFileServer", rec->filePath.nom_fitx_ext());
    if (!err.is_null()) text << " . " << err.c_str();
    _strError = text;
    TSessionErrorRecord::ManageError(kErrReportUpload, rec->filePath.nom_total(), DOWNLOADER_NO_LINKED);
  }
  line = "func_enviarfile_toserver()";
  line << " . filePath=" << rec->filePath.nom_total() << " . size=" << TFitxUtils::FileSize(rec->filePath);
  Trace(line);
  line = "func_enviarfile_toserver()";
  line << " . attachments_file=" << rec->attachments_file.nom_total()
       << " . size=" << TFitxUtils::FileSize(rec->attachments_file);
  Trace(line);
  return ok;
}

bool TManagerDevices::OnButtonSupportManageSendLogs() {
  TSessionTrace::CustomRegistraComunHeaderBegin("TManagerDevices::OnButtonSupportManageSendLogs()", true);
  TStringErr strError(strErr_IGNORE);
  TManagerUtils* session = m_frameG != nullptr ? m_frameG->m_manager_utils : nullptr;
  TSessionRecord* utils = SessionRecordOf(session);
  TSupportZip* support = SupportZipOf(session);
  TManagerComm* comm = m_frameG != nullptr ? m_frameG->m_manager_comm : nullptr;
  if (utils == nullptr) {
    Trace("TManagerDevices::OnButtonSupportManageSendLogs . No session. ok=false");
    return false;
  }

  // The run summary, as the statistics would report it.
  DString summary;
  TSessionStatus::ShowInfoUser(
      summary,
      TSessionErrorRecord::GetErrorVersion(TSessionErrorRecord::NoHayError(), downloader_version.c_str()).c_str(),
      GetError().c_str());

  // The zip.
  TStringNomFitx zip;
  if (comm != nullptr) {
    zip = comm->GetTempFolder();
  } else {
    TSessionFolders::UpdateTempFolder(zip);
  }
  zip.Set_Final_Slash();
  zip.str << "orvelalogs.zip";
  TStringNomFitx appData("x");
  appData.Set_Path_AppData();
  TStringNomFitx appDataFolder;
  appDataFolder.str = appData.npath();
  appDataFolder.Set_Final_Slash();
  VectorS<TStringNomFitx> filesInterno(50, 50);
  VectorS<TStringNomFitx> filesOriginal(50, 50);
  TStringErr_i zipError;
  if (!support->GetAndZipFolderFiles(appDataFolder, zip, filesInterno, filesOriginal, zipError)) zip.str.Vacia();

  // The text report.
  const DString label = getLabel(m_txt_1);
  DString lastError = comm != nullptr ? comm->GetLastErrorStr() : DString();
  if (lastError.is_null()) lastError = "0";
  const DString email = utils->GeteMail();
  DString user;
  TSessionFolders::GetComputerUser(user);
  DString docsPath, docsName;
  TStringNomFitx::GetMyDocsPath(docsPath, docsName);

  DString text;
  Section(text, "current error", 41, 7, 6, 65);
  text << kCrLf << "Error:" << label.c_str();
  Section(text, "current Documents Folder", 36, 7, 6, 59);
  text << kCrLf << "Current User:" << user.c_str() << kCrLf << "Current Documents Path:" << docsPath.c_str() << kCrLf
       << "Current Documents Folder:" << docsName.c_str();
  text << summary.c_str();
  Products(text, utils->GetProductsV());
  LogSection(text, "orvela.log", "orvela.log");
  // The log writer rotates to a lower-case name.
  LogSection(text, "orvela.old", "orvela.OLD");

  // The upload record.
  int code = 0;
  DString errFile, errDevice;
  TSessionErrorRecord::GetErrorRecord(code, errFile, errDevice);
  if (code == 0) code = DOWNLOADER_NO_ERROR;
  DString warning;
  IsErrorNotShown(warning);
  TDatosUploadFile rec;
  rec.url = GetUrlOrvelWebDownloader(cw_DOWNLOADER_FILE_UPLOAD, server_www_com.c_str());
  rec.param = "";
  rec.fileParam = "file";
  rec.filePath = zip;
  if (!zip.str.is_null()) rec.filePath.Cambia_Ext("json");
  rec.provider = kProvider;
  rec.app = warning;
  rec.app << "Downloader";
  rec.ver = "_";
  rec.ver << downloader_version.c_str();
  rec.err = "_";
  rec.err << lastError.c_str() << "_" << static_cast<int32_t>(code);
  rec.subject = GetHeader();
  rec.subject << email.c_str();
  rec.body = text;
  rec.attachments_file = zip;

  // A zip too large for the report counts as none: the next try carries less.
  const int64_t zipBytes = zip.str.is_null() ? -1 : TFitxUtils::FileSize(zip);
  if (zipBytes <= 0 || zipBytes > TSupportZip::GetMaxReportZipBytes()) {
    DString error("Error empty file. ");
    error << GetTranslationF("Txt.MgrDevices.Txt.Sending", zip.nom_total(), kProvider).c_str();
    AddError(error.c_str());
    strError = error;
    strError.Reported();
    Trace("TManagerDevices::OnButtonSupportManageSendLogs . End. Error Size zip = 0 . ok=false");
    return false;
  }

  TStringErr_i jsonError;
  support->Guarda_JSON_REPORT(&rec, jsonError);
  const DString message = GetTranslationF("Txt.MgrDevices.Txt.Sending", rec.filePath.nom_fitx_ext(), kProvider);
  TStringErr_i uploadError;
  const bool ok =
      Ejecuta_Proceso_LentoD(&func_enviarfile_toserver, &rec, uploadError, message.c_str(), "SeyvanDownloader");
  strError = uploadError;
  DString line("TManagerDevices::OnButton_Support() . ok=");
  line << Flag(ok);
  if (!ok) line << " . stringError=" << strError.c_str() << "---";
  Trace(line);
  Trace("");
  if (!ok && !(warning == "Warning._NoSpaceUnit_")) AddError(strError.c_str());
  strError.Reported();
  line = "TManagerDevices::OnButtonSupportManageSendLogs()";
  line << " . ok=" << Flag(ok);
  Trace(line);
  TSessionTrace::CustomRegistraComunHeaderEnd("TManagerDevices::OnButtonSupportManageSendLogs()", true);
  return ok;
}
