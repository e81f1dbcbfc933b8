// The requests to the installer web service: the sealed URL, the tries, the
// answer check, the login and the product list, and the settings file that
// may point the wizard at another host.
#include <cctype>
#include <cstring>
#include <string>

#include "CJSON.h"
#include "DStringCP.h"
#include "DownloaderErrors.h"
#include "GetTickCountAdv.h"
#include "LogMask.h"
#include "Rand.h"
#include "TCryptVXR.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInstallSession.h"
#include "TInternetVXR.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerCommRequest.h"
#include "TSessionTrace.h"
#include "TUserInfo.h"
#include "VersionOrvel.h"
#include "platform/nocase.h"
#include "platform/sleep.h"

namespace {

using mgrcomm_request::Flag;
using mgrcomm_request::TextMember;

// Fills the text arguments of ManageError when a call has nothing of its own to record. In the
// code below only the login answer that cannot be parsed puts its text in the first of the two.
constexpr const char kNoLinked[] = "No Linked";
// GetURLParams seals the query and FuncDownloadData opens the answer with this method and the same
// SealKey, so a change here affects both directions at once and needs the service to change with
// it.
constexpr const char kSealMethod[] = "TwoFish";
constexpr const char kTitle[] = "SeyvanDownloader";
constexpr const char kConfigName[] = "downloader.cfg";

// Kept at namespace scope because SetIdiomaMsgs hands their c_str() pointers to TInternetVXR: a
// local text would be destroyed when that call returns.
DString TheTransferText1;
DString TheTransferText2;

// A query value goes out as it is unless it holds a byte that would change the
// query's shape ('&', '=', '#', '+', '%', a blank or a control byte): those
// bytes are written as %XX, which the service decodes like any form parser.
DString EncodeValue(const DString& value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = value.c_str(); *p; p++) {
    // The unsigned type matters: with a signed char a byte from 0x80 up would be negative and pass
    // the test for control bytes below 0x20. As it is, such bytes go out unchanged.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '%' || c == '&' || c == '=' || c == '+' || c == '#' || c == ' ' || c < 0x20 || c == 0x7F) {
      // The byte's high half comes first, then its low half: '&' is 0x26, so "a&b" becomes
      // "a%26b". '%' is encoded too, otherwise a typed "%41" would be decoded as "A"; it goes out
      // as "%2541".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return DString(out.c_str());
}

// The query with the values after each marker left out (up to the next '&').
DString OmitQueryValues(const DString& query, std::initializer_list<const char*> markers) {
  std::string q(query.c_str());
  for (const char* m : markers) {
    const std::string marker(m);
    size_t pos = 0;
    // The search is case-sensitive and the marker itself stays: "&usr=x&pwd=abc&lang=es" with
    // "&pwd=" gives "&usr=x&pwd=&lang=es". The cut ends at the next '&', so this works only on
    // values that went through EncodeValue; a raw '&' inside a password would leave its tail in
    // the trace.
    while ((pos = q.find(marker, pos)) != std::string::npos) {
      const size_t start = pos + marker.size();
      size_t end = q.find('&', start);
      if (end == std::string::npos) end = q.size();
      q.erase(start, end - start);
      // The search resumes where the value stood, which is now the next '&' or the end, so a
      // marker that follows directly is still found.
      pos = start;
    }
  }
  return DString(q.c_str());
}

// An answer text with the values of the members "SessionId" and "Token" (any
// case) left out; the text need not be valid JSON.
DString OmitSessionValues(const DString& text) {
  std::string t(text.c_str());
  // The quotes belong to the names, so a longer member name that merely begins or ends with one of
  // them does not match.
  for (const char* name : {"\"sessionid\"", "\"token\""}) {
    const size_t len = std::char_traits<char>::length(name);
    size_t pos = 0;
    while (pos < t.size()) {
      if (!plat::StartsWithNoCase(std::string_view(t).substr(pos), name)) {
        pos++;
        continue;
      }
      size_t p = pos + len;
      while (p < t.size() && std::isspace(static_cast<unsigned char>(t[p]))) p++;
      // Without a colon the quoted word is not a member name but, for instance, a value, so it is
      // stepped over and the scan goes on.
      if (p >= t.size() || t[p] != ':') {
        pos += len;
        continue;
      }
      p++;
      while (p < t.size() && std::isspace(static_cast<unsigned char>(t[p]))) p++;
      size_t end = p;
      // A quoted value runs to its closing quote, and a backslash takes the next character with
      // it, so an escaped quote does not end the value early. When the text is cut off before the
      // closing quote, everything up to the end is removed.
      if (end < t.size() && t[end] == '"') {
        end++;
        while (end < t.size() && t[end] != '"') end += (t[end] == '\\' && end + 1 < t.size()) ? 2 : 1;
        if (end < t.size()) end++;
      } else {
        while (end < t.size() && t[end] != ',' && t[end] != '}' && t[end] != ']') end++;
      }
      // Name, colon and blanks stay, and only the value goes: {"Token":"a\"b","n":1} becomes
      // {"Token":,"n":1}. The result is for reading in the trace and no longer parses as JSON.
      t.erase(p, end - p);
      pos = p;
    }
  }
  return DString(t.c_str());
}

DString Tr(const char* key) { return DString(GetTranslation(key)); }

// Only the JSON literal true counts. A missing member, the number 1 or the string "true" all give
// false, so an answer without loginOK or sessionOK is treated as a refusal.
bool TrueMember(const CJSON& object, const char* name) {
  const CJSON* item = object.GetObjectItem(name);
  return item != nullptr && item->GetType() == CJSON_True;
}

// A file name from the service is one plain name: not empty, no separator, no
// unit, not "." or "..".
bool PlainFileName(const DString& name) {
  const std::string n(name.c_str());
  if (n.empty() || n == "." || n == "..") return false;
  return n.find_first_of("/\\:") == std::string::npos;
}

// A device path prefix from the service stays below the device folder: no ".."
// component and no unit.
bool SafeInstallPath(const DString& path) {
  const std::string p(path.c_str());
  if (p.find(':') != std::string::npos) return false;
  size_t start = 0;
  // The path is taken apart at both kinds of slash and each component compared whole: "a/../b" is
  // refused at its second component, while "a..b" passes. The loop ends because the last component
  // sets start to the size plus one; an empty path passes.
  while (start <= p.size()) {
    size_t end = p.find_first_of("/\\", start);
    if (end == std::string::npos) end = p.size();
    if (p.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool WebUrl(const DString& url) {
  const std::string u(url.c_str());
  return plat::StartsWithNoCase(u, "http://") || plat::StartsWithNoCase(u, "https://");
}

}  // namespace

// ---------------------------------------------------------------- free functions

DString GetUrlOrvelWebDownloader(TEnumUrlOrvelWeb kind, const char* _web) {
  // A null _web counts as an empty host. The address can come back empty, and GetURLParams relies
  // on that to recognise that there is nowhere to send the request.
  const DString url = GetUrlOrvelWeb(kind, _web ? _web : "");
  DString line("---> GetUrlOrvelWebDownloader() . ");
  line << ". Web=" << (_web ? _web : "") << " . Url=" << url;
  InstallSession().CustomRegistraComun(line.c_str());
  return url;
}

void GetUrlType(const DString& _web, bool& _isLocalWeb) {
  const DString local = TDeploymentSettings::Value("LocalWebHost");
  // The null test comes first so that, with no LocalWebHost configured, an empty _web is not taken
  // for the local one. The comparison is of the whole text, port included.
  _isLocalWeb = !local.is_null() && _web == local;
}

DString RefreshTitle(const DString& _web) {
  DString title(kTitle);
  bool local = false;
  GetUrlType(_web, local);
  if (local) title << " -- LOCAL -- ";
  title << " (" << _web << ")";
  return title;
}

DString GetHeader() { return DString("Seyvan Downloader Support: "); }

void TraceCurrentWebServerUrl() {
  DString text("WebServerUrl=");
  text << server_www_com;
  InstallSession().CustomRegistraComunHeader(text.c_str(), true);
}

void TraceCurrentIntegrityType() {
  DString text("IntegrityType=");
  text << integrity_type.load();
  InstallSession().CustomRegistraComunHeader(text.c_str(), true);
}

// Changes server_www_com and integrity_type only for the lines it finds; with no file, or one that
// cannot be opened, both keep their values. GetURLParams reads server_www_com at each request, so
// this has to run before the first request that should go to the configured host.
void ReadConfigurationFile() {
  DString header("ReadConfigurationFile() . Checking ");
  header << kConfigName;
  InstallSession().CustomRegistraComunHeader(header.c_str(), true);
  TStringNomFitx cfg(kConfigName);
  InstallSession().Set_Path_AppData_Downloader(cfg);
  if (!TFitxUtils::Verifica_Existencia_Archivo(cfg)) {
    DString line(kConfigName);
    line << " not found";
    InstallSession().CustomRegistraComun(line.c_str());
  } else {
    TFicheroVXR f;
    TStringErr_i err;
    if (!f.Abre(cfg, FITX_VXR_LEER | FITX_VXR_TEXTO, &err)) {
      DString line("error opening ");
      line << kConfigName;
      InstallSession().CustomRegistraComun(line.c_str());
    } else {
      DString found(kConfigName);
      found << " found";
      InstallSession().CustomRegistraComun(found.c_str());
      DString text;
      f.Lee_Todo_Str(text, true);
      f.Cierra();
      VectorS<DString> lines(10, 10);
      text.Separa_En_Palabras_SinEspacios("\r\n", lines);
      for (int i = 0; i < lines.Numero(); i++) {
        DString line = lines[i];
        if (line.StartsWith("WebServerUrl=")) {
          // 13 is the length of "WebServerUrl=", as 14 is that of "IntegrityType=" below; a
          // renamed key needs its number changed too, here and in ConfiguredWebServerUrl.
          line.Elimina(0, 13);
          // An empty value skips the host test and is stored, which clears server_www_com. A
          // refused value leaves the host that was set before, and the remaining lines are still
          // read.
          if (!line.is_null() && !TDeploymentSettings::HostUsable(line.c_str())) {
            // It may carry a login: the value itself goes nowhere.
            DString log(" . WebServerUrl refused, not a host[:port]: ");
            log << MaskSecretForLog(line.c_str());
            InstallSession().CustomRegistraComun(log.c_str());
            continue;
          }
          server_www_com = line;
          DString log(" . server_www_com=");
          log << server_www_com;
          InstallSession().CustomRegistraComun(log.c_str());
        }
        if (line.StartsWith("IntegrityType=")) {
          line.Elimina(0, 14);
          integrity_type = line.atoi();
          DString log(" . integrity_type=");
          log << integrity_type.load();
          InstallSession().CustomRegistraComun(log.c_str());
        }
      }
    }
  }
  InstallSession().CustomRegistraComun("");
  DString banner(kTitle);
  banner << " "
         << ""
         << " version";
  banner.A_Mayusculas();
  InstallSession().CustomRegistraComun(banner.c_str());
  InstallSession().CustomRegistraComun(TRACE_LINE);
  InstallSession().CustomRegistraComun("");
}

// Reports what the file says without applying it: server_www_com is not touched and the host is
// not tested, so the value may be one that ReadConfigurationFile refuses. True means the line
// exists, even with nothing after the '='. The path goes to file even when no such file exists.
bool ConfiguredWebServerUrl(DString& value, TStringNomFitx* file) {
  value.Vacia();
  TStringNomFitx cfg(kConfigName);
  InstallSession().Set_Path_AppData_Downloader(cfg);
  if (file != nullptr) *file = cfg;
  if (!TFitxUtils::Verifica_Existencia_Archivo(cfg)) return false;
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(cfg, FITX_VXR_LEER | FITX_VXR_TEXTO, &err)) return false;
  DString text;
  f.Lee_Todo_Str(text, true);
  f.Cierra();
  VectorS<DString> lines(10, 10);
  text.Separa_En_Palabras_SinEspacios("\r\n", lines);
  bool found = false;
  for (int i = 0; i < lines.Numero(); i++) {
    DString line = lines[i];
    if (!line.StartsWith("WebServerUrl=")) continue;
    line.Elimina(0, 13);
    value = line;
    // The loop goes on after a match, so when the line is repeated the last one counts.
    found = true;
  }
  return found;
}

// ---------------------------------------------------------------- the request machinery

void TManagerComm::SetIdiomaMsgs() {
  TheTransferText1 = Tr("Txt.MgrComm.Transferred1");
  TheTransferText2 = Tr("Txt.MgrComm.Transferred2");
  TInternetVXR::SetIdiomaMsgs(TheTransferText1.c_str(), TheTransferText2.c_str());
}

// urlParams must arrive with its values already encoded: encoding the finished query here would
// also turn its own '&' and '=' into data. Only the values added below are encoded here.
void TManagerComm::GetURLParams(const DString& urlParams, DString& url, TURLParamsInfo& urlparamsinfo) {
  url = GetUrlOrvelWebDownloader(cw_DOWNLOADER_COMM, server_www_com.c_str());
  // Without the web service's host there is no address: the query is not
  // sealed onto an empty one (it would read as an address of its own).
  if (url.is_null()) return;
  // The machine's identifier is obtained only when the caller left it empty, and it is written
  // back into urlparamsinfo, so a caller that reuses the structure does not have it obtained
  // again.
  if (urlparamsinfo.devid.is_null()) Obten_ID_Maquina(urlparamsinfo.devid);
  DString nonce;
  // Six random characters close the query as a parameter without a name, so two equal requests do
  // not seal the same plain text.
  Rand::RandomText(nonce, 6);
  DString plain(urlParams);
  plain << "&version=" << EncodeValue(downloader_version) << "&Device_product=Downloader"
        << "&ptf=" << EncodeValue(DString(GetPlatformName())) << "&lang=" << EncodeValue(urlparamsinfo.lang)
        << "&devid=" << EncodeValue(urlparamsinfo.devid) << "&" << nonce;
  DString header("URL PARAMS ->");
  // Traced before sealing, while the query can still be read. The markers are fixed here because
  // Send's hidden list does not reach this method: a new secret parameter must be added here as
  // well as to that list.
  header << OmitQueryValues(plain, {"&pwd=", "&Token=", "&sessionId="});
  InstallSession().CustomRegistraComunHeader(header.c_str(), true);
  TCryptVXR crypt(kSealMethod);
  crypt.Carga_Llave(TDeploymentSettings::SealKey().c_str());
  DString sealed;
  crypt.Encripta(plain, sealed);
  // No separator is put before "par=", so the address obtained above must already end in a way
  // that lets a parameter follow.
  url << "par=" << sealed;
}

// strstr gives a position, so 0 is a match at the very start and only a negative result means that
// the text is absent.
bool TManagerComm::isError2526(const char* text) { return text != nullptr && DString(text).strstr("ERROR 2526") >= 0; }

// Returns true when the answer is an error, the reverse of the other checks, and then _err holds
// its text; on false _err is left as it was. Only the empty answer is entered in the error record
// here; the other errors are recorded by the callers.
bool TManagerComm::CheckErrorResp(const DString& _resp, DString& _err) {
  if (_resp.is_null()) {
    _err = Tr("Txt.MgrComm.Err.DownloadData.NoAnswer");
    InstallSession().ManageError(kErrNoAnswer, kNoLinked, kNoLinked);
    DString line("TManagerComm::CheckErrorResp");
    line << " . error=" << _err;
    InstallSession().CustomRegistraComun(line.c_str());
    return true;
  }
  DString line("TManagerComm::CheckErrorResp");
  line << " . resp=" << OmitSessionValues(_resp);
  InstallSession().CustomRegistraComun(line.c_str());
  DString text;
  bool fromMessage = false;
  CJSON json;
  if (json.Parse(_resp.c_str())) {
    // When the answer has an errorMsg, only that member is searched for "ERROR". Otherwise the
    // whole raw answer is, so in an answer without errorMsg the word in capitals counts as an
    // error wherever it appears, even inside a product's description.
    const DString message = TextMember(json, "errorMsg");
    if (!message.is_null()) {
      DStringCP ansi(message);
      ansi.ChangeCodepage(1);
      text = ansi;
      fromMessage = true;
    }
  }
  if (!fromMessage) text = _resp;
  const int at = text.strstr("ERROR");
  // An errorMsg without the word "ERROR" is let through here as a normal answer.
  // Server_Login_Check reads the member again and fails on any text in it.
  if (at < 0) return false;
  // What stands before "ERROR" is dropped. For the raw answer {"msg":"ERROR 12"} the position is 8
  // and the cut gives ERROR 12"}, still with the JSON's own ending, which is why the raw case has
  // further steps.
  _err = text.Mid(at, text.strlen() - at);
  if (!fromMessage) {
    _err.Caracter_Final('}');
    _err.Caracter_Final('"');
  }
  return true;
}

bool TManagerComm::FuncDownloadData(void* param, TStringErr& strError, TMonitorProc* monitor, bool uncrypt) {
  // param is cast without a test, so it must point to a TManagerCommData. Its url is the input and
  // its resp receives the answer.
  TManagerCommData& data = *static_cast<TManagerCommData*>(param);
  if (data.url.is_null()) {
    // No host of the web service: nothing to send the request to, and no try
    // would change that.
    strError = Tr("Txt.MgrComm.Err.DownloadData.NoHost");
    // The message goes into resp as well, because a caller may record resp after a failure, as
    // Version_Check does.
    data.resp = strError;
    DString line(HEADER_ERROR);
    line << "TManagerComm::FuncDownloadData . no address: the web service's host is not set";
    InstallSession().CustomRegistraComun(line.c_str());
    return false;
  }
  TInternetVXR internet("", "", nullptr);
  const DString key = TDeploymentSettings::SealKey();
  const int timeout = TDeploymentSettings::WebTimeout();
  DString resp;
  bool result = false;
  int counter = 1;
  do {
    // One flag for each stage of a try: ok1 the transfer, ok3 the opening of the sealed answer,
    // ok4 the answer check. A stage that was not reached keeps true, so ok4=1 beside ok3=0 does
    // not mean that the answer was checked.
    bool ok1 = true;
    bool ok3 = true;
    bool ok4 = true;
    // Every try starts afresh: a failed try never opens or reports what an
    // earlier one received.
    resp.Vacia();
    data.resp.Vacia();
    strError.Vacia();
    const double t0 = GetTickCountAdvD();
    // The text GET with an overall time-out: a service that takes the request
    // and never answers fails this try instead of holding the wizard for ever.
    if (!internet.DescargaHTTP_VXR(data.url.c_str(), 0, resp, TStringNomFitx(), strError, monitor, nullptr, nullptr, 0,
                                   nullptr, timeout)) {
      // A failed transfer does not skip the stages below. If one of them fails as well, its text
      // replaces the transfer's in strError, which is how a broken connection can end up as the
      // "no answer" message.
      ok1 = false;
      const DString last = internet.Get_Last_Error();
      if (!last.is_null()) SetLastErrorStr(last);
    }
    DString timing("TManagerComm::FuncDownloadData() . time DescargaHTTP_VXR_Str() . ");
    timing << "elapsed time=" << static_cast<int64_t>(GetTickCountAdvD() - t0) << " ms";
    InstallSession().CustomRegistraComunHeader(timing.c_str(), true);
    if (uncrypt) {
      TCryptVXR crypt(kSealMethod);
      crypt.Carga_Llave(key.c_str());
      if (!crypt.Desencripta(resp, data.resp)) {
        ok3 = false;
        // When the opening fails, data.resp holds the reason instead of an answer, so it is taken
        // over as the error.
        strError = data.resp;
      } else {
        DString err;
        if (CheckErrorResp(data.resp, err)) {
          strError = err;
          ok4 = false;
        }
      }
    } else {
      data.resp = resp;
    }
    // This error ends the tries at once and counts as success: CheckErrorResp sets ok4 to false,
    // but the method returns true with strError still filled. A true result therefore does not
    // prove that strError is empty, and Version_Check tests for exactly this case.
    const bool error2526 = isError2526(strError.c_str());
    const bool ok = ok1 && ok3 && ok4;
    DString flags;
    flags << "retry=" << counter << " . ok_final=" << Flag(ok || error2526) << " . ok1=" << Flag(ok1)
          << " . ok3=" << Flag(ok3) << " . ok4=" << Flag(ok4) << " . error2526=" << Flag(error2526);
    if (ok || error2526) {
      DString line;
      if (!ok) line << HEADER_ERROR;
      line << "TManagerComm::FuncDownloadData . return Internet.DescargaHTTP_VXR_Str . " << flags
           << ". url resp encriptada ---" << MaskSecretForLog(resp.c_str(), resp.strlen()) << "---";
      InstallSession().CustomRegistraComun(line.c_str());
      result = true;
      break;
    }
    DString line;
    line << HEADER_ERROR << "TManagerComm::FuncDownloadData . Retry Internet.DescargaHTTP_VXR_Str . " << flags;
    InstallSession().CustomRegistraComun(line.c_str());
    // counter runs through 1, 2 and 3, so there are at most three tries, each failure followed by
    // a one-second pause.
    counter++;
    plat::PolicySleep(1000);
  } while (counter < 4);
  // Only when nothing was received does resp take the error text; otherwise it keeps what the last
  // try left in it.
  if (!result && data.resp.is_null() && !strError.is_null()) data.resp = strError;
  return result;
}

namespace mgrcomm_request {

DString TextMember(const CJSON& object, const char* name) {
  const CJSON* item = object.GetObjectItem(name);
  if (item == nullptr || item->GetType() != CJSON_String) return DString();
  return item->valuestring;
}

bool Send(TManagerComm& comm, const DString& query, std::initializer_list<const char*> hidden, const char* name,
          const DString& language, bool hideSession, TManagerComm::TManagerCommData& data, TStringErr& error,
          TMonitorProc* monitor) {
  // The query starts with its "func=NAME".
  const std::string q(query.c_str());
  // With no '&' in the query, find gives npos and the whole text is taken, as for
  // "func=VERSIONUPDATE". "func=LOGINCHECK&Token=..." gives "func=LOGINCHECK".
  DString line(q.substr(0, q.find('&')).c_str());
  line << " urlParam ---" << OmitQueryValues(query, hidden) << "---";
  InstallSession().CustomRegistraComun(line.c_str());

  // A new structure for each request: devid starts empty, so GetURLParams fills it in. With no
  // host data.url stays empty, and FuncDownloadData turns that into the error the caller sees.
  TURLParamsInfo info;
  info.lang = language;
  comm.GetURLParams(query, data.url, info);
  line = "url ";
  line << name << " ---" << MaskUrlForLog(data.url.c_str()) << "---";
  InstallSession().CustomRegistraComun(line.c_str());

  const bool ok = comm.FuncDownloadData(&data, error, monitor, true);
  line.Vacia();
  if (!ok) line << HEADER_ERROR;
  line << "ok=" << Flag(ok) << ". url resp " << name << " ---"
       << (!ok           ? DString(error.c_str())
           : hideSession ? OmitSessionValues(data.resp)
                         : data.resp)
       << "---";
  InstallSession().CustomRegistraComun(line.c_str());
  return ok;
}

}  // namespace mgrcomm_request

// ---------------------------------------------------------------- login and product list

namespace {

// The text of a failed request: the request's message with the transfer's own
// error. When that error is the answer check's "no answer" message, it already
// says what the user can do, and the page shows it alone rather than after a
// second message that says the same.
DString FailedRequestText(const char* key, const TStringErr& local) {
  if (!local.is_null()) {
    const DString noAnswer = Tr("Txt.MgrComm.Err.DownloadData.NoAnswer");
    // The comparison is between translated texts, so it holds only while the language is the one
    // in which CheckErrorResp wrote the message. In another language the general message with the
    // error inside it is shown.
    if (std::strcmp(local.c_str(), noAnswer.c_str()) == 0) return noAnswer;
  }
  return GetTranslationF(key, local.is_null() ? " " : local.c_str());
}

}  // namespace

// token and sessionId go both ways: the values passed in are sent with the query, and they are
// replaced only after the service has confirmed loginOK. When the confirmed answer lacks a
// SessionId the method still fails, with both already overwritten.
bool TManagerComm::Server_Login_Check(const DString& usr, const DString& pwd, DString& token, DString& sessionId,
                                      const DString& _language, TStringErr& strError, TMonitorProc* monitor) {
  const DString since = InstallSession().CheckTimeSinceStartUp("TManagerComm::Server_Login_Check", true);
  InstallSession().CustomRegistraComunTestMode(since.c_str(), true);

  DString query("func=LOGINCHECK");
  query << "&Token=" << EncodeValue(token) << "&sessionId=" << EncodeValue(sessionId) << "&usr=" << EncodeValue(usr)
        << "&pwd=" << EncodeValue(pwd);
  TManagerCommData data;
  TStringErr local;
  const bool ok = mgrcomm_request::Send(*this, query, {"&pwd=", "&Token=", "&sessionId="}, "login", _language, true,
                                        data, local, monitor);
  if (!ok) {
    strError = FailedRequestText("Txt.MgrComm.Err.DownloadData.BadResponse", local);
    InstallSession().ManageError(kErrLoginRequest, kNoLinked, kNoLinked);
    // The text has been handed on in strError. A TStringErr destroyed without being marked as
    // reported leaves a warning in the log.
    local.Reported();
    return false;
  }
  CJSON json;
  if (!json.Parse(data.resp.c_str()) || json.GetType() != CJSON_Object) {
    // A damaged answer may still hold the session values: the text shown, traced
    // and kept in the error record leaves them out.
    const DString shown = OmitSessionValues(data.resp);
    DString text = Tr("Txt.MgrComm.Err.Login.BadResponse");
    text << " . (Parse) data.resp=" << shown;
    strError = text;
    InstallSession().ManageError(kErrAnswerNotJson, shown.c_str(), kNoLinked);
    return false;
  }
  const DString message = TextMember(json, "errorMsg");
  // Assigned before the test on purpose of both outcomes: a message from the service becomes the
  // error as it stands, without an entry in the error record, and an empty one clears strError for
  // the steps that follow.
  strError = message;
  if (!message.is_null()) return false;
  if (!TrueMember(json, "loginOK")) {
    strError = Tr("Txt.MgrComm.Err.Login.KO");
    InstallSession().ManageError(kErrLoginRefused, kNoLinked, kNoLinked);
    return false;
  }
  sessionId = TextMember(json, "SessionId");
  token = TextMember(json, "Token");
  // Only the session identifier is required; an empty Token does not make the login fail.
  if (sessionId.is_null()) {
    strError = Tr("Txt.MgrComm.Err.Login.BadResponse");
    InstallSession().ManageError(kErrLoginNoSession, kNoLinked, kNoLinked);
    return false;
  }
  return true;
}

bool TManagerComm::Server_User_Products(const DString& sessionId, const DString& token, TUserInfo& userInfo,
                                        VectorS<TProduct>& products, const DString& _language, TStringErr& strError,
                                        TMonitorProc* monitor) {
  const DString since = InstallSession().CheckTimeSinceStartUp("TManagerComm::Server_User_Products", true);
  InstallSession().CustomRegistraComunTestMode(since.c_str(), true);

  DString query("func=PRODUCTSTOINSTALL");
  query << "&sessionId=" << EncodeValue(sessionId) << "&Token=" << EncodeValue(token);
  TManagerCommData data;
  TStringErr local;
  const bool ok = mgrcomm_request::Send(*this, query, {"&sessionId=", "&Token="}, "instalacion", _language, true, data,
                                        local, monitor);
  if (!ok) {
    strError = FailedRequestText("Txt.MgrComm.Err.Products.BadResponse", local);
    InstallSession().ManageError(kErrProductsRequest, kNoLinked, kNoLinked);
    local.Reported();
    return false;
  }
  CJSON json;
  if (!json.Parse(data.resp.c_str()) || json.GetType() != CJSON_Object) {
    strError = GetTranslationF("Txt.MgrComm.Err.Products.BadResponse", "");
    InstallSession().ManageError(kErrProductsNotJson, kNoLinked, kNoLinked);
    return false;
  }
  if (!TrueMember(json, "sessionOK")) {
    strError = Tr("Txt.MgrComm.Err.Products.KO");
    InstallSession().ManageError(kErrSessionRefused, kNoLinked, kNoLinked);
    return false;
  }
  // The user's data is filled in before the list is looked at, so userInfo is already changed when
  // a later step returns false.
  userInfo.userName = TextMember(json, "UserName");
  userInfo.email = TextMember(json, "Email");
  CJSON* list = json.GetObjectItem("Products");
  // An answer without Products is a success that leaves products as it was, while an empty array
  // goes on to the "no products" error below.
  if (list == nullptr) return true;
  if (list->GetType() != CJSON_Array) {
    // A list of products that is no list: the answer is not what the service sends.
    strError = GetTranslationF("Txt.MgrComm.Err.Products.BadResponse", "");
    InstallSession().ManageError(kErrProductsNotJson, kNoLinked, kNoLinked);
    return false;
  }
  GetProductList(products, list);
  // The count covers the whole vector and GetProductList only appends, so the caller must pass an
  // empty one for this test to speak of this answer alone.
  if (products.Numero() >= 1) return true;
  DString line("ok=");
  line << Flag(ok) << ". no products in url resp func=PRODUCTSTOINSTALL";
  InstallSession().CustomRegistraComun(line.c_str());
  strError = Tr("Txt.MgrComm.Err.Login.NoProducts");
  InstallSession().ManageError(kErrNoProducts, kNoLinked, kNoLinked);
  return false;
}

// A damaged product or link is traced and skipped so that the rest of the list is still used. The
// result is true in every case, even for a null array; the caller has to look at products to learn
// whether anything was added.
bool TManagerComm::GetProductList(VectorS<TProduct>& products, CJSON* jsProductsArray) {
  InstallSession().CustomRegistraSeparator();
  InstallSession().CustomRegistraComun("TManagerComm::GetProductList");
  InstallSession().CustomRegistraSeparator();
  // One list of names for all products of the call: a link name met under a first product makes
  // the same name a duplicate under a later one, which may leave that later product without links.
  VectorS<DString> seen(5, 5);
  const int count = jsProductsArray != nullptr ? jsProductsArray->GetArraySize() : 0;
  for (int i = 0; i < count; i++) {
    const CJSON* item = jsProductsArray->GetArrayItem(i);
    if (item == nullptr || item->GetType() != CJSON_Object) {
      DString line;
      line << HEADER_ERROR << "* product [" << i << "] is no object: skipped";
      InstallSession().CustomRegistraComun(line.c_str());
      continue;
    }
    TProduct product;
    const CJSON* id = item->GetObjectItem("Id");
    // 0 stands for a missing or non-numeric Id, and the test at the end of the loop rejects a
    // product with it.
    product.id = (id != nullptr && id->GetType() == CJSON_Number) ? id->GetValueInt() : 0;
    product.nameweb = TextMember(*item, "Name");
    DStringCP ansi(product.nameweb);
    ansi.ChangeCodepage(1);
    product.name = ansi;
    product.description = TextMember(*item, "Description");
    const CJSON* links = item->GetObjectItem("Links");
    const int numLinks = (links != nullptr && links->GetType() == CJSON_Array) ? links->GetArraySize() : 0;
    DString line("* product name=");
    line << product.name << " . Id=" << product.id << " . NumLinks=" << numLinks;
    InstallSession().CustomRegistraComun(line.c_str());
    if (numLinks == 0) InstallSession().CustomRegistraComun("   - no files to download");
    for (int k = 0; k < numLinks; k++) {
      const CJSON* obj = links->GetArrayItem(k);
      if (obj == nullptr || obj->GetType() != CJSON_Object) {
        line.Vacia();
        line << HEADER_ERROR << "   - link [" << k << "] is no object: skipped";
        InstallSession().CustomRegistraComun(line.c_str());
        continue;
      }
      TProductLink link;
      link.name = TextMember(*obj, "Name");
      const DString file = TextMember(*obj, "File");
      link.fileName = file.c_str();
      link.installPath = TextMember(*obj, "Path");
      link.url = TextMember(*obj, "Url");
      const CJSON* size = obj->GetObjectItem("Size");
      link.size = (size != nullptr && size->GetType() == CJSON_Number) ? size->GetValueInt64() : 0;
      // A size below zero is no size: an answer never lowers a space sum.
      if (link.size < 0) link.size = 0;
      link.md5 = TextMember(*obj, "Md5");
      link.md5.Elimina_Caracter_Todos('"');
      link.md5.A_Mayusculas(false);
      link.optional = TrueMember(*obj, "Optional");
      DString values;
      values << " .     File=" << file << " .     installPath=" << link.installPath << " .   Size=" << link.size
             << " .   md5=" << link.md5 << " .   Optional=" << Flag(link.optional) << " .   Url=" << link.url;
      if (!FileDescargarManageLista(link.name, seen)) {
        line = "   - ********* duplicate *** ";
        line << " . Name=" << link.name << values;
        InstallSession().CustomRegistraComun(line.c_str());
        continue;
      }
      const bool forced = InstallSession().FileTypeForceNoOptional(link.fileName);
      // values was composed with the service's Optional, so it is built again after the change;
      // otherwise the trace would contradict the link that is kept.
      if (forced) {
        link.optional = false;
        values = "";
        values << " .     File=" << file << " .     installPath=" << link.installPath << " .   Size=" << link.size
               << " .   md5=" << link.md5 << " .   Optional=" << Flag(link.optional) << " .   Url=" << link.url;
      }
      line = "   - file to download . Name=";
      line << link.name << values;
      if (forced) line << "  ---> optional forced to not, imp map";
      InstallSession().CustomRegistraComun(line.c_str());
      const char* unsafe = nullptr;
      // The tests run in the order File, Path, Url, and only the first that fails is named in the
      // trace. An empty file name fails here, while an empty Path or Url passes and is stopped by
      // the condition further down.
      if (!PlainFileName(file)) {
        unsafe = "File";
      } else if (!link.installPath.is_null() && !SafeInstallPath(link.installPath)) {
        unsafe = "Path";
      } else if (!link.url.is_null() && !WebUrl(link.url)) {
        unsafe = "Url";
      }
      if (unsafe != nullptr) {
        line.Vacia();
        line << HEADER_ERROR << "   - link dropped . Name=" << link.name << " . unsafe " << unsafe;
        InstallSession().CustomRegistraComun(line.c_str());
        continue;
      }
      // A link needs all three texts to be kept. One with an empty Path or Url is left out without
      // a trace line of its own, after its "file to download" line has already been written.
      if (!file.is_null() && !link.installPath.is_null() && !link.url.is_null()) {
        CheckUpdateableFile(link, TStringNomFitx(""));
        product.links.Anyade(link, -1);
      }
    }
    // A product counts only with a name, an Id other than 0 and at least one link that passed. One
    // with Id 7 and two links, both dropped above, is traced as NOT added.
    const bool added = !product.name.is_null() && product.id != 0 && product.links.Numero() >= 1;
    InstallSession().CustomRegistraComun(added ? "*  ------ product added ------"
                                               : "*  ****** product NOT added ******");
    if (added) products.Anyade(product, -1);
  }
  return true;
}

// ---------------------------------------------------------------- the support link

bool IsErrorNotShown(DString& message) {
  message.Vacia();
  // When both errors are recorded the missing links win, because they are asked about first. On
  // false message is empty, never a text left by the caller.
  if (InstallSession().IsError(kErrNoProductLinks)) {
    message = "Warning_NoProductLinks._";
  } else if (InstallSession().IsError(kErrNoSpaceWarningQuit)) {
    message = "Warning._NoSpaceUnit_";
  } else {
    return false;
  }
  return true;
}

// True for every state but the two that IsErrorNotShown names, including the one where no error
// has been recorded; the text it gives back is not used here.
bool TManagerComm::ShowErrorLink() {
  DString message;
  return !IsErrorNotShown(message);
}
