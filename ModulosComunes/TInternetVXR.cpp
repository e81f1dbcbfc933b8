/*
 * Runs HTTP transfers over libcurl: GET into a text or a file, POST of a text, and upload of a
 * file, framed as multipart or sent raw. Each curl transfer takes a handle from HandlePreparado,
 * adds its own options and callbacks, blocks in curl_easy_perform, and then turns the curl result
 * and the HTTP status into a bool and an error text. Text bodies are collected up to a cap; file
 * bodies go through a temporary file that is committed only after a good answer. Progress and
 * cancelling both pass through the monitor polled by progress_func. The agent name, progress
 * formats and DoH address are shared by the process behind one lock, the agent being copied when
 * an object is built and the DoH address read for each new handle.
 */
#include "TInternetVXR.h"

#include <curl/curl.h>

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "DStringB.h"
#include "DebugHooks.h"
#include "LogMask.h"
#include "MD5.h"
#include "TDeploymentSettings.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInternetVXRCurl.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "VLogG.h"
#include "Warning_Orvela.h"

// ---------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------
namespace {

// libcurl's global set-up runs once, before the first handle (libcurl itself is
// loaded then, and its set-up may run on any thread); its clean-up runs at
// process exit.
struct TCurlGlobal {
  // Kept so that the destructor undoes only a set-up that succeeded: curl_global_cleanup has to
  // pair with a successful curl_global_init.
  CURLcode rc;
  TCurlGlobal() : rc(curl_global_init(CURL_GLOBAL_ALL)) {}
  ~TCurlGlobal() {
    if (rc == CURLE_OK) curl_global_cleanup();
  }
};

// A function-local static is built by the first caller while concurrent callers wait, so no thread
// can get a handle before the set-up has finished. Later calls cost only a check.
void EnsureCurlGlobal() { static TCurlGlobal global; }

// The texts every object shares: written once at start-up, read by any thread.
struct TInternetTexts {
  // Guards the four texts below. Readers copy a text out while holding it, because a reference
  // would still be in use after the lock is released and a setter could change the text under it.
  std::mutex lock;
  DString user_agent{"Orvela"};
  DString fmt1{"%d Kb transferred"};
  DString fmt2{"%s %s of %s %s transferred"};
  DString doh_url;
};

// The object is never deleted, so the texts and their lock stay usable even by code that runs
// while static objects are being destroyed at exit.
TInternetTexts& Texts() {
  static TInternetTexts* t = new TInternetTexts();
  return *t;
}

// Counts the printf conversions of a format; false for '*' widths or precisions.
// kinds receives the conversion letters with their length modifiers.
bool Conversiones(const char* fmt, std::string& kinds, int& count) {
  // For "%s %s of %s %s transferred" the result is count 4 and kinds "s,s,s,s"; "%5.1lld" gives
  // "lld", and "%%" adds nothing because it takes no argument.
  count = 0;
  kinds.clear();
  for (const char* p = fmt; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '*') return false;
    if (*p == '.') {
      ++p;
      if (*p == '*') return false;
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    std::string conv;
    while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) conv += *p++;
    // A format ending inside a conversion, such as "50%", is refused here. Going on would let the
    // loop's own step move past the terminator.
    if (*p == '\0') return false;
    conv += *p;
    if (count > 0) kinds += ',';
    kinds += conv;
    ++count;
  }
  return true;
}

// Accepts a format only if it has exactly n conversions and each is a single letter found in kind.
// "%ld" yields "ld" and fails on its length, since the argument passed is a plain int. A
// positional "%1$s" fails too, because the digits are skipped and '$' is taken as the conversion
// letter.
bool FormatoValido(const char* fmt, const char* kind, int n) {
  if (fmt == nullptr) return false;
  std::string kinds;
  int count = 0;
  if (!Conversiones(fmt, kinds, count) || count != n) return false;
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    const size_t comma = kinds.find(',', pos);
    const std::string one = kinds.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (std::strchr(kind, one[0]) == nullptr || one.size() != 1) return false;
    pos = comma == std::string::npos ? kinds.size() : comma + 1;
  }
  return true;
}

// Lines of a text split at CR and LF, empty lines dropped.
curl_slist* ListaCabeceras(const char* text) {
  // Returns null for a null text or one without any non-empty line, which callers may pass on to
  // curl_slist_free_all as it is. Otherwise the caller owns the list. libcurl copies each string,
  // so the line buffer can be reused.
  curl_slist* list = nullptr;
  if (text == nullptr) return nullptr;
  std::string line;
  for (const char* p = text;; ++p) {
    if (*p == '\r' || *p == '\n' || *p == '\0') {
      // The terminator closes a line just as CR and LF do, so "A: 1\r\nB: 2" gives two entries
      // although the second has no line end. The empty piece between CR and LF is dropped here.
      if (!line.empty()) list = curl_slist_append(list, line.c_str());
      line.clear();
      if (*p == '\0') break;
    } else {
      line += *p;
    }
  }
  return list;
}

// The character after the name must be ':' or ';', the latter being libcurl's way to ask for a
// header with an empty value. That keeps "Accept" from matching "Accept-Encoding: gzip", where the
// next character is '-'.
bool TieneCabecera(const curl_slist* list, const char* name) {
  const size_t n = std::strlen(name);
  for (const curl_slist* l = list; l != nullptr; l = l->next) {
    if (strncasecmp(l->data, name, n) == 0 && (l->data[n] == ':' || l->data[n] == ';')) return true;
  }
  return false;
}

// Adapts libcurl's offset type to the int64_t of progress_func. The result is handed back
// unchanged because a nonzero value is what makes libcurl abort the transfer.
int xferinfo(void* p, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  return progress_func(p, static_cast<int64_t>(dltotal), static_cast<int64_t>(dlnow), static_cast<int64_t>(ultotal),
                       static_cast<int64_t>(ulnow));
}

// Assigns through the DString base, so it replaces the text and nothing else. A caller that wants
// a particular errType has to set it separately, as the GET does.
void SetMensaje(TStringErr& err, const char* text) { static_cast<DString&>(err) = text; }

// Null when libcurl cannot create a handle. Otherwise the caller owns it and must end it with
// curl_easy_cleanup on each way out.
CURL* NewHandle() {
  EnsureCurlGlobal();
  return curl_easy_init();
}

}  // namespace

int CodigoRespuestaCurl(CURL* c) {
  // libcurl writes a long through this pointer, so an int would not do here. The value stays 0
  // when no status line was received.
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

void ProgresoAlMonitor(CURL* c, TMonitorProc* monitor) {
  // libcurl leaves the progress callback uncalled while NOPROGRESS is at its default of 1, and
  // without that callback a cancel request would go unnoticed. The monitor may be null, which
  // progress_func accepts, but otherwise it must outlive the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, xferinfo);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, monitor);
}

namespace {

size_t writeCuerpo(char* buf, size_t size, size_t nmemb, void* p) {
  TCuerpoTexto* body = static_cast<TCuerpoTexto*>(p);
  const size_t n = size * nmemb;
  // The check comes before the append, so the text never grows past the cap. Returning 0 for a
  // non-empty block makes libcurl fail with a write error, and the over flag is what later tells
  // this case from other write errors.
  if (body->got + static_cast<int64_t>(n) > kMaxAnswerBytes) {
    body->over = true;
    return 0;
  }
  body->got += static_cast<int64_t>(n);
  return writeString(buf, size, nmemb, body->text);
}

}  // namespace

// base remembers how much text the caller already had. The answer is appended behind it, and an
// oversized answer can then be taken off without touching that part.
TCuerpoTexto::TCuerpoTexto(DString* t) : text(t), base(t != nullptr ? t->strlen() : 0) {}

// The handle keeps a pointer to body, so body must live until curl_easy_perform returns. The
// announced-length limit set below cannot judge an answer that comes without a length or expands
// when decoded; the count in writeCuerpo covers those.
void CuerpoEnTexto(CURL* c, TCuerpoTexto& body) {
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeCuerpo);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // An announced length beyond the cap is refused before any byte of the body.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
}

// To be asked after the transfer, with its result. Both ways of hitting the cap count: the
// callback's flag, and libcurl's refusal of the announced length. With a base of 10 and 500
// characters received, the text is cut back to its first 10.
bool CuerpoDemasiadoGrande(TCuerpoTexto& body, CURLcode res) {
  if (!body.over && res != CURLE_FILESIZE_EXCEEDED) return false;
  // What came of it goes at once: the caller's own text before it stays.
  if (body.text != nullptr && body.text->strlen() > body.base) *body.text = body.text->Mid(0, body.base);
  body.got = 0;
  return true;
}

// A status of -1 tells the caller that the transfer itself failed and that the curl text is the
// one to report. A connection cut in the middle of a 200 answer gives -1 and false, while a
// complete 404 answer keeps 404 and gives false.
bool RespuestaBuena(CURL* c, CURLcode res, int& status) {
  status = CodigoRespuestaCurl(c);
  // A transfer cut after an informational status that no final one followed ends on that status.
  if (res != CURLE_OK && (status < 100 || status > 199)) status = -1;
  return res == CURLE_OK && TInternetVXR::IsSuccessHTTPResponse(status);
}

// Adds to err instead of replacing it, so text already there stays in front. After the prefix
// comes libcurl's description if the transfer failed, or the bare status number if the server
// answered outside 200 to 299.
bool RespuestaBuena(CURL* c, CURLcode res, const char* prefix, TStringErr& err) {
  if (res != CURLE_OK) {
    err << prefix << curl_easy_strerror(res);
    return false;
  }
  const int code = CodigoRespuestaCurl(c);
  if (TInternetVXR::IsSuccessHTTPResponse(code)) return true;
  err << prefix << code;
  return false;
}

std::atomic<bool> TInternetVXR::warn_if_mainThread{true};

// Null and "" both turn the option off. The value is read when a handle is prepared, so a change
// reaches the next transfers and not the ones already running.
void SetInternetDohUrl(const char* url) {
  TInternetTexts& t = Texts();
  std::lock_guard<std::mutex> g(t.lock);
  t.doh_url = url != nullptr ? url : "";
}

// ---------------------------------------------------------------------------
// Construction and the process-wide texts
// ---------------------------------------------------------------------------
TInternetVXR::TInternetVXR(const char* _user, const char* _pasw, HWND _hWndPpal)
    : usar_sockets_proxy(false),
      usar_sockets_directamente(false),
      config_time_outs(false),
      segs_timeout(240),
      sconexion(0),
      user_agent(GetUserAgent()),
      sizeMaxToDownload(0),
      rd_FPos(0),
      rd_filesize(-1),
      hInter(nullptr),
      hWndPpal(_hWndPpal),
      user(_user),
      pasw(_pasw),
      mngr_connected(false),
      rd_resume_download(false),
      rd_error_download(false),
      rd_tries(0) {}

TInternetVXR::~TInternetVXR() {
  if (hInter != nullptr) {
    // hInter does not carry the type of what it points to, so it must be cast back to the DString
    // that InitProxy created before it is deleted.
    delete static_cast<DString*>(hInter);
    hInter = nullptr;
  }
}

void TInternetVXR::SetIdiomaMsgs(const char* fmt1, const char* fmt2) {
  TInternetTexts& t = Texts();
  // A translated format is handed to printf with our arguments: one with other
  // conversions would read what was never passed, so it is refused.
  const bool ok1 = FormatoValido(fmt1, "di", 1);
  // The four texts correspond to the arguments InternetSetStrMonitorState passes: a blank, the
  // amount done, another blank and the total. Each format is judged alone, so a refused one leaves
  // its earlier value in place while the other may still change.
  const bool ok2 = FormatoValido(fmt2, "s", 4);
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (ok1) t.fmt1 = fmt1;
    if (ok2) t.fmt2 = fmt2;
  }
  if (!ok1) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG,
          "progress format 1 refused (it must hold exactly one integer conversion): \"%s\"",
          fmt1 != nullptr ? fmt1 : "(null)");
  }
  if (!ok2) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG,
          "progress format 2 refused (it must hold exactly four text conversions): \"%s\"",
          fmt2 != nullptr ? fmt2 : "(null)");
  }
}

// Objects copy the agent name in their constructor, so a change here reaches only those built
// afterwards.
void TInternetVXR::SetUserAgent(const char* ua) {
  TInternetTexts& t = Texts();
  std::lock_guard<std::mutex> g(t.lock);
  t.user_agent = ua != nullptr ? ua : "";
}

DString TInternetVXR::GetUserAgent() {
  TInternetTexts& t = Texts();
  std::lock_guard<std::mutex> g(t.lock);
  return t.user_agent;
}

DString TInternetVXR::GetIdiomaMsg1() {
  TInternetTexts& t = Texts();
  std::lock_guard<std::mutex> g(t.lock);
  return t.fmt1;
}

DString TInternetVXR::GetIdiomaMsg2() {
  TInternetTexts& t = Texts();
  std::lock_guard<std::mutex> g(t.lock);
  return t.fmt2;
}

void TInternetVXR::EnsureLibrary() { EnsureCurlGlobal(); }

// With redirects not followed, as in POST and upload, a 302 therefore counts as a failure.
bool TInternetVXR::IsSuccessHTTPResponse(int code) { return code >= 200 && code <= 299; }

// ---------------------------------------------------------------------------
// Handle set-up shared by every transfer
// ---------------------------------------------------------------------------
void TInternetVXR::PreparaHandle(void* handle, bool follow) {
  CURL* c = static_cast<CURL*>(handle);
  // Threads share the process: no signal may end a name lookup.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Limits both the first address and any redirect target to these two schemes, so a file or ftp
  // address fails instead of being fetched by libcurl.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  // The two checks complete each other: the first verifies the certificate chain, and the second,
  // at value 2, that the certificate names the host being contacted.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const DString ca = TDeploymentSettings::CaFile();
  // libcurl copies string options, so the local text may go away on return. Without a configured
  // file libcurl keeps its default certificate store.
  if (!ca.is_null()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  // Bounds only the connection phase, with 240 seconds as the constructor's value. A transfer
  // already under way is bounded by the low-speed pair below.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(segs_timeout));
  // A server that accepts and then sends nothing, or next to nothing, would hold
  // the transfer until the user cancels: it fails by itself instead.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(TDeploymentSettings::LowSpeedLimit()));
  // Works together with the limit set just above: the transfer fails once its average speed has
  // stayed under that limit for this many seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(TDeploymentSettings::LowSpeedTime()));
  DString doh;
  {
    TInternetTexts& t = Texts();
    std::lock_guard<std::mutex> g(t.lock);
    doh = t.doh_url;
  }
  if (!doh.is_null()) curl_easy_setopt(c, CURLOPT_DOH_URL, doh.c_str());
}

void* TInternetVXR::HandlePreparado(const char* url, bool follow) {
  CURL* c = NewHandle();
  if (c == nullptr) return nullptr;
  // Must come before the redirect rule further down. PreparaHandle allows http and https as
  // redirect targets, and called later it would widen again what an https address had narrowed to
  // https alone.
  PreparaHandle(c, follow);
  curl_easy_setopt(c, CURLOPT_URL, url != nullptr ? url : "");
  // What was asked for over TLS is never fetched in the clear: a redirect from
  // https to another scheme fails the transfer.
  if (url != nullptr && strncasecmp(url, "https://", 8) == 0) curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  return c;
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------
size_t writeString(char* buf, size_t size, size_t nmemb, void* target) {
  const size_t n = size * nmemb;
  // Reporting the full size with no target means the data is read and thrown away and the transfer
  // goes on. writeFile does the opposite and stops the transfer when it has no file.
  if (target == nullptr) return n;
  // Text responses: the text type keeps what comes before a NUL.
  std::string chunk(buf, n);
  *static_cast<DString*>(target) << chunk.c_str();
  return n;
}

size_t writeFile(char* buffer, size_t size, size_t nmemb, void* file) {
  const size_t n = size * nmemb;
  if (file == nullptr) return 0;
  // A short or failed write stops the transfer: a full disk fails the GET.
  if (n > 0 && !static_cast<TFicheroVXR*>(file)->GuardaBytes(buffer, static_cast<int>(n))) return 0;
  return n;
}

// The body written into the file and digested on the way.
struct CuerpoConSuma {
  TFicheroVXR* fichero = nullptr;
  // Needs MD5Init_ before the first block arrives and MD5Final_ once after the last.
  MD5Context md5;
};

size_t writeFileConSuma(char* buffer, size_t size, size_t nmemb, void* data) {
  auto* c = static_cast<CuerpoConSuma*>(data);
  const size_t n = writeFile(buffer, size, nmemb, c->fichero);
  // The digest takes in a block only after the file has accepted it, so the sum covers exactly the
  // bytes handed over to the file.
  if (n > 0) MD5Update_(&c->md5, reinterpret_cast<const uint8_t*>(buffer), static_cast<unsigned>(n));
  return n;
}

size_t readHeaders(char* buf, size_t size, size_t nmemb, void* target) { return writeString(buf, size, nmemb, target); }

// Only raises the flag and returns at once. The transfer ends later, when progress_func next runs
// and finds it.
void CancelInternet(void* monitor) {
  if (monitor != nullptr) static_cast<TMonitorProc*>(monitor)->stop.store(true);
}

int progress_func(void* ptr, int64_t TotalToDownload, int64_t NowDownloaded, int64_t TotalToUpload,
                  int64_t NowUploaded) {
  (void)TotalToUpload;
  (void)NowUploaded;
  TMonitorProc* monitor = static_cast<TMonitorProc*>(ptr);
  if (monitor == nullptr) return 0;
  if (monitor->HayStop()) {
    VLogG("progress_func", SVL_INFO, Log_Local, 0, NETWORK_TAG, "Download cancelled");
    return 1;
  }
  // libcurl reports 0 while the length is unknown, and the earlier total is then kept. Both
  // counters are in units of 1024 bytes, so a body of 5242880 bytes gives a total of 5120.
  if (TotalToDownload > 0) monitor->pasostot.store(TotalToDownload / 1024);
  monitor->npasos = NowDownloaded / 1024;
  InternetSetStrMonitorState(monitor);
  return 0;
}

void InternetSetStrMonitorState(TMonitorProc* monitor) {
  if (monitor == nullptr) return;
  const long long total = monitor->pasostot.load();
  const long long done = monitor->npasos;
  char buf[1024];
  buf[0] = '\0';
  // A total below 2 stands for an unknown size, as left by the 1 that DescargaHTTP_VXR stores at
  // the start, so only the amount received is shown. With an unknown total and nothing received
  // yet, neither branch runs and the monitor keeps its text.
  if (total < 2 && done != 0) {
    const DString f1 = TInternetVXR::GetIdiomaMsg1();
    std::snprintf(buf, sizeof buf, f1.c_str(), static_cast<int>(done));
  } else if (total >= 2) {
    const DString f2 = TInternetVXR::GetIdiomaMsg2();
    DString sdone;
    DString stotal;
    TFitxUtils::FileSizeToString(done * 1024, sdone, 2);
    TFitxUtils::FileSizeToString(total * 1024, stotal, 2);
    // snprintf cuts the text to the buffer, so a long translated format gives a shortened message
    // and never writes beyond it.
    std::snprintf(buf, sizeof buf, f2.c_str(), " ", sdone.c_str(), " ", stotal.c_str());
  }
  if (buf[0] != '\0') monitor->texto_proceso = buf;
}

// ---------------------------------------------------------------------------
// Header extraction
// ---------------------------------------------------------------------------
namespace {

// Lines split at CR and LF, empty lines dropped, a double-quoted zone kept whole.
VectorS<DString> LineasRespuesta(const char* response) {
  VectorS<DString> lineas(20, 20);
  DString texto(response != nullptr ? response : "");
  texto.Separa_En_Palabras("\r\n", lineas, -1, false, true);
  return lineas;
}

}  // namespace

DString Extract_Filename_Headers(const char* response) {
  DString result;
  VectorS<DString> lineas = LineasRespuesta(response);
  // The search goes on to the end, so the last match wins. After redirects the text holds the
  // header lines of several answers one after the other, and the last belong to the final one.
  for (int i = 0; i < lineas.Numero(); ++i) {
    const int pos = lineas[i].strstr("filename=");
    if (pos < 0) continue;
    // 9 is the length of "filename=". From a line ending in filename="a.zip" the part kept is
    // "a.zip" with its quotes, which the next call deals with.
    DString v(lineas[i].c_str() + pos + 9);
    v.Saca_Comillas();
    result = v;
  }
  return result;
}

DString Extract_ContentType_Headers(const char* response) {
  DString result;
  VectorS<DString> lineas = LineasRespuesta(response);
  for (int i = 0; i < lineas.Numero(); ++i) {
    // Header names have no case: HTTP/2 answers carry them in lower case.
    const int pos = lineas[i].strstri("CONTENT-TYPE:");  // the pattern in upper case
    if (pos < 0) continue;
    // 13 is the length of the pattern. Parameters stay in the result, so "Content-Type: text/html;
    // charset=utf-8" gives "text/html; charset=utf-8". As with the file name, the last matching
    // line wins.
    DString v(lineas[i].c_str() + pos + 13);
    v.Caracter_Final('\r');
    v.Caracter_Final('\n');
    v.Trim();
    result = v;
  }
  return result;
}

// ---------------------------------------------------------------------------
// GUI-thread check
// ---------------------------------------------------------------------------
void TInternetVXR::WarnIfInMainThread(const char* url) {
  // Only warns: the caller goes on with the transfer whatever happens here. The address is masked
  // before it enters the text.
  if (!TThreadVXR::InMainThreadNow() || !warn_if_mainThread.load()) return;
  DString text("Accediendo a internet desde thread ppal!");
  text << " url=" << MaskUrlForLog(url).c_str();
  Warning_Orvela(74001, text.c_str(), 2);
  // 2019-12-31 11:11:11 UTC
  if (std::time(nullptr) > static_cast<time_t>(1577790671)) DebugBreak_Adv(0);
}

// ---------------------------------------------------------------------------
// GET
// ---------------------------------------------------------------------------
bool TInternetVXR::DescargaHTTP_VXR_Str(const char* url, DString& str, TStringErr& str_error, TMonitorProc* monitor,
                                        const char* headers) {
  // Mode 0 puts the body itself into str, so the empty file name is not opened and no file name or
  // content type is asked for. A timeout of 0 sets no limit on the total time.
  return DescargaHTTP_VXR(url, 0, str, TStringNomFitx(), str_error, monitor, nullptr, nullptr, 0, headers, 0);
}

bool TInternetVXR::DescargaHTTP_VXR_File(const char* url, const TStringNomFitx& nom, TStringErr& str_error,
                                         TMonitorProc* monitor, DString* filename, DString* contenttype, bool mainThead,
                                         DString* str, int64_t _downloaded_file_size, const char* headers,
                                         int timeout) {
  (void)mainThead;
  if (!rd_resume_download) {
    DString cabeceras;
    const bool ok = DescargaHTTP_VXR(url, 1, cabeceras, nom, str_error, monitor, filename, contenttype,
                                     _downloaded_file_size, headers, timeout);
    // In file mode this text holds the answer's header lines, not the body, which went to the
    // file. It is handed over after a failure too.
    if (str != nullptr) *str = cabeceras;
    return ok;
  }
  bool reintentar = false;
  bool ok = false;
  DString cabeceras;
  for (int intento = 0; intento < 4; ++intento) {
    // The header callback appends, so without this the lines of a failed attempt would stay in
    // front of those of the next one.
    cabeceras = "";
    ok = DescargaHTTP_VXR(url, 1, cabeceras, nom, str_error, monitor, filename, contenttype, _downloaded_file_size,
                          headers, timeout);
    if (ok) break;
    // This decides before the loop's bound of 4 does. With rd_error_download set and rd_tries
    // starting at 0, the first two failures allow another attempt and the third ends it, which
    // makes three attempts.
    RD_New_Try(str_error, reintentar, monitor);
    if (!reintentar) break;
  }
  if (str != nullptr) *str = cabeceras;
  return ok;
}

bool TInternetVXR::RD_New_Try(TStringErr& str_error, bool& _reintentar, TMonitorProc* monitor) {
  _reintentar = false;
  // An error text containing "404" or a stop asked for by the user ends the attempts, since
  // repeating would change neither.
  if (str_error.strstr("404") >= 0 || (monitor != nullptr && monitor->HayStop())) return false;
  if (rd_error_download) {
    ++rd_tries;
    if (rd_tries < 3) {
      // The error text is emptied only when another attempt follows; on the last failure the
      // caller still receives it.
      str_error.Vacia();
      _reintentar = true;
      return true;
    }
    rd_error_download = false;
    rd_tries = 0;
    return false;
  }
  rd_tries = 0;
  return false;
}

// The mode decides where things go: with afile 0 the body lands in strResponse, otherwise the body
// goes to nom and strResponse collects the header lines. Common work such as the folder, the
// monitor and the last status is done here, and the curl part is left to cURL_DescargaHTTP_VXR.
bool TInternetVXR::DescargaHTTP_VXR(const char* url, int afile, DString& strResponse, const TStringNomFitx& nom,
                                    TStringErr& str_error, TMonitorProc* monitor, DString* filename,
                                    DString* contenttype, int64_t _downloaded_file_size, const char* headers,
                                    int timeout) {
  (void)_downloaded_file_size;
  TThreadVXR::SchedYield();
  WarnIfInMainThread(url);
  // A sum stays only with the file it was taken of.
  if (afile != 0) {
    rd_written_md5.Vacia();
    rd_written_identity = plat::FileIdentity();
  }
  if (usar_sockets_directamente)
    return DescargaHTTP_VXR_sockets(url, afile, strResponse, nom, str_error, monitor, filename);

  if (afile != 0 && !TFitxUtils::Verifica_Existencia_Carpeta(nom, true)) {
    TStringErr_i ignorado;
    // A failure here is not reported, because opening the target afterwards fails as well and
    // gives the caller its message.
    TFitxUtils::Crea_Carpeta(nom, true, &ignorado);
  }
  if (monitor != nullptr && monitor->VersionFuncCancel() > 0) {
    // A preset total above 10 is kept. A smaller one becomes 1, which the progress text treats as
    // an unknown size until libcurl reports the real length.
    if (monitor->pasostot.load() <= 10) monitor->pasostot.store(1);
    monitor->npasos = 0;
    // Stored before the function, so that a thread which finds CancelFunc set also finds the
    // argument to call it with.
    monitor->CancelParams.store(monitor);
    monitor->CancelFunc.store(CancelInternet);
  }
  DString encoded(url != nullptr ? url : "");
  encoded.URLEncode(nullptr);

  const bool ok = cURL_DescargaHTTP_VXR(encoded.c_str(), afile, strResponse, nom, str_error, monitor, headers, timeout);

  // A name the caller already filled in is respected, while the content type is always
  // overwritten, with an empty text if no such line was found.
  if (filename != nullptr && filename->is_null()) *filename = Extract_Filename_Headers(strResponse.c_str());
  if (contenttype != nullptr) *contenttype = Extract_ContentType_Headers(strResponse.c_str());
  SetLastInetStatus(ok, monitor, &str_error);
  return ok;
}

bool TInternetVXR::cURL_DescargaHTTP_VXR(const char* url, int afile, DString& strResponse, const TStringNomFitx& nom,
                                         TStringErr& str_error, TMonitorProc* monitor, const char* headers,
                                         int timeout) {
  CURL* c = static_cast<CURL*>(HandlePreparado(url, true));
  if (c == nullptr) return false;
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  // Limits the whole transfer including the connection. Without it, a slow transfer may go on as
  // long as it stays above the low-speed limit.
  if (timeout > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  DString linea;
  if (headers != nullptr) {
    // The agent line is sent only when the caller gives no headers: theirs take its place and do
    // not join it.
    linea = headers;
  } else {
    linea = "User-Agent: ";
    linea << user_agent.c_str();
  }
  // libcurl does not copy this list, it only keeps the pointer, so it may be freed only after
  // curl_easy_perform.
  curl_slist* list = curl_slist_append(nullptr, linea.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  ProgresoAlMonitor(c, monitor);

  TFicheroVXR fichero;
  CuerpoConSuma conSuma;
  conSuma.fichero = &fichero;
  MD5Init_(&conSuma.md5);
  if (afile != 0) {
    // The target is written through its temporary file: a failed, cancelled or
    // refused GET leaves the earlier target as it was.
    TStringErr_i err_abre;
    if (!fichero.Abre(nom, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO, &err_abre, nullptr)) {
      DString msg("Error opening the local file for HTTP download:  \"");
      msg << nom.nom_total() << "\"";
      str_error = msg.c_str();
      // Nothing has been transferred yet, but the list and the handle already exist and must be
      // released on this early way out too.
      curl_slist_free_all(list);
      curl_easy_cleanup(c);
      return false;
    }
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
    if (rd_md5_while_writing) {
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeFileConSuma);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &conSuma);
    } else {
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeFile);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &fichero);
    }
    // libcurl calls this for the header lines of each answer it receives, redirects included, so
    // strResponse may hold several blocks in order of arrival.
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, writeString);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &strResponse);
  }
  TCuerpoTexto cuerpo(&strResponse);
  // The cap applies only to bodies kept in memory; a file download is not connected to it, and
  // cuerpo then stays unused.
  if (afile == 0) CuerpoEnTexto(c, cuerpo);

  const CURLcode res = curl_easy_perform(c);
  int status = 0;
  bool ok = RespuestaBuena(c, res, status);
  // Asked first because hitting the cap also makes curl fail with status -1, and the next branch
  // would report it as an ordinary transfer error.
  if (afile == 0 && CuerpoDemasiadoGrande(cuerpo, res)) {
    ok = false;
    SetMensaje(str_error, kAnswerTooLarge);
    str_error.errType = InternetErrorDownloading;
  } else if (!ok && status < 0) {
    DString msg;
    msg.Dsprintf("cURL_DescargaHTTP_VXR error : %s", curl_easy_strerror(res));
    SetMensaje(str_error, msg.c_str());
    // A host name that cannot be resolved is classed as having no internet at all; other transfer
    // failures count as download errors.
    str_error.errType = res == CURLE_COULDNT_RESOLVE_HOST ? NoInternet : InternetErrorDownloading;
  } else if (!ok) {
    str_error.SetInternetError(status, nullptr);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(c);

  if (afile != 0) {
    TStringErr_i err_cierre;
    // The close is told whether to commit. Its own failure matters only if the transfer went well;
    // otherwise the earlier error would be overwritten by a less useful one.
    if (!fichero.CierraEx(ok, &err_cierre) && ok) {
      ok = false;
      str_error = err_cierre.c_str();
      str_error.errType = FileErrorWriting;
    }
    // The sum is published only after a successful commit and together with the file's identity.
    // If the identity cannot be read, rd_written_md5 stays empty, as DescargaHTTP_VXR left it.
    if (ok && rd_md5_while_writing) {
      uint8_t digest[16];
      MD5Final_(digest, &conSuma.md5);
      static const char kHex[] = "0123456789ABCDEF";
      char hex[33];
      for (int i = 0; i < 16; ++i) {
        // The high half of the byte goes first: 0xAF gives index 10, 'A', and then 15, 'F'.
        // Sixteen bytes make 32 digits, and the last place of hex is for the terminator.
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
      }
      hex[32] = '\0';
      // Seen at once, as the commit left it: what anyone writes into it from
      // here on is not what was summed.
      if (plat::PathIdentity(nom.nom_total(), &rd_written_identity)) rd_written_md5 = hex;
    }
  }
  if (!ok) {
    VLogG(__func__, SVL_INFO, Log_Local, 0, NETWORK_TAG, "GET %s failed: %s", MaskUrlForLog(url).c_str(),
          str_error.c_str());
  }
  return ok;
}

// ---------------------------------------------------------------------------
// POST
// ---------------------------------------------------------------------------
bool TInternetVXR::Post_HTTP_VXR_Str(const char* url, const char* param, DString& answer, TStringErr& str_error,
                                     TMonitorProc* monitor, const char* pHeaders) {
  TThreadVXR::SchedYield();
  WarnIfInMainThread(url);
  return cURL_PostHTTP_VXR(url, param, answer, str_error, monitor, pHeaders);
}

bool TInternetVXR::cURL_PostHTTP_VXR(const char* url, const char* param, DString& answer, TStringErr& str_error,
                                     TMonitorProc* monitor, const char* pHeaders) {
  // libcurl does not copy the data given through POSTFIELDS, so this text must stay alive and
  // unchanged until the transfer ends. A null param sends an empty body.
  const DString datos(param != nullptr ? param : "");
  // Redirects are not followed, so the data goes only to the address given and a 3xx answer is
  // reported as an error with its number.
  CURL* c = static_cast<CURL*>(HandlePreparado(url, false));
  if (c == nullptr) {
    str_error << "cURL_PostHTTP_VXR: unable to init curl";
    return false;
  }
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, datos.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(datos.strlen()));
  TCuerpoTexto cuerpo(&answer);
  CuerpoEnTexto(c, cuerpo);
  curl_slist* list = ListaCabeceras(pHeaders);
  // Without caller headers libcurl sends its own defaults, which for a POST include the
  // form-urlencoded content type.
  if (list != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  ProgresoAlMonitor(c, monitor);

  const CURLcode res = curl_easy_perform(c);
  int status = 0;
  bool ok = RespuestaBuena(c, res, status);
  if (CuerpoDemasiadoGrande(cuerpo, res)) {
    ok = false;
    SetMensaje(str_error, kAnswerTooLarge);
  } else if (!ok && status < 0) {
    DString msg;
    msg.Dsprintf("URL_PostHTTP_VXR: post failed %s (%d)", curl_easy_strerror(res), static_cast<int>(res));
    SetMensaje(str_error, msg.c_str());
  } else if (!ok) {
    str_error << "HTTP Post Error Code: " << status;
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  if (!ok) {
    VLogG(__func__, SVL_INFO, Log_Local, 0, NETWORK_TAG, "POST %s failed: %s", MaskUrlForLog(url).c_str(),
          str_error.c_str());
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Multipart upload
// ---------------------------------------------------------------------------
namespace {
// Used both in the Content-Type line and between the parts, and the two must agree. In the body
// each delimiter is "--" plus this text, and the closing one has "--" behind it as well.
constexpr const char* kBoundary = "MULTI-PARTS-FORM-DATA-BOUNDARY-PAOSODI";
}

bool TInternetVXR::Sube_Fichero_HTTP(const char* url, const TStringNomFitx& file, const char* data,
                                     const char* fileParam, DString& respuesta, TStringErr& str_error,
                                     TMonitorProc* monitor, const char* pHeaders) {
  TThreadVXR::SchedYield();
  TPushMonitorText push(monitor, "");
  if (monitor != nullptr) monitor->texto_proceso = "";
  return cURL_SubeHTTP_VXR(url, file, data, fileParam, respuesta, str_error, monitor, pHeaders);
}

bool TInternetVXR::cURL_SubeHTTP_VXR(const char* url, const TStringNomFitx& file, const char* data,
                                     const char* fileParam, DString& respuesta, TStringErr& str_error,
                                     TMonitorProc* monitor, const char* pHeaders) {
  TFicheroVXR fichero;
  // Opened before the handle is created, so a missing file returns with nothing of libcurl's to
  // release.
  if (!fichero.Abre(file, FITX_VXR_LEER | FITX_VXR_BINARIO, &str_error, nullptr)) {
    str_error << "cURL_SubeHTTP_VXR: unable to open file";
    return false;
  }
  CURL* c = static_cast<CURL*>(HandlePreparado(url, false));
  if (c == nullptr) {
    str_error << "cURL_SubeHTTP_VXR: unable to init curl";
    return false;
  }

  curl_slist* list = nullptr;
  if (pHeaders != nullptr) {
    list = ListaCabeceras(pHeaders);
    // libcurl's own default lines would join the caller's: only theirs go out.
    if (!TieneCabecera(list, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
    // A name with nothing after the colon tells libcurl to leave that header out altogether, not
    // to send it empty.
    if (!TieneCabecera(list, "Accept")) list = curl_slist_append(list, "Accept:");
    if (!TieneCabecera(list, "Expect")) list = curl_slist_append(list, "Expect:");
  } else {
    DString ct("Content-Type: multipart/form-data; boundary=");
    ct << kBoundary;
    list = curl_slist_append(list, ct.c_str());
    list = curl_slist_append(list, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    list = curl_slist_append(list, "Accept-Encoding: gzip,deflate");
    list = curl_slist_append(list, "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7");
    list = curl_slist_append(list, "Connection: keep-alive");
    // Keeps libcurl from sending "Expect: 100-continue" with a larger body and then waiting for
    // the server's go-ahead.
    list = curl_slist_append(list, "Expect:");
  }

  DStringB body;
  // The body is built by explicit lengths, because a file may contain NUL bytes that would end an
  // ordinary text early.
  body.SetBinLen(0);
  const DString datos(data != nullptr ? data : "");
  // Without data the body is just the file's bytes: no delimiters, and fileParam and the file name
  // are not used.
  const bool enmarcado = datos.IsFull();
  if (enmarcado) {
    body.Append("\r\n", 2);
    VectorS<DString> items(10, 10);
    datos.Separa_En_Palabras_SinEspacios("&", items, -1);
    for (int i = 0; i < items.Numero(); ++i) {
      VectorS<DString> trozos(2, 2);
      items[i].Separa_En_Palabras("=", trozos, 2, false, false);
      // "a=1&b" makes two parts: a with the value 1, and b, which has a single piece and so gets
      // an empty value. Items without any piece are left out. Values are copied as they stand,
      // with no percent-decoding.
      if (trozos.Numero() < 1) continue;
      DString parte("--");
      parte << kBoundary << "\r\nContent-Disposition: form-data; name=\"" << trozos[0].c_str() << "\"\r\n\r\n";
      if (trozos.Numero() > 1) parte << trozos[1].c_str();
      parte << "\r\n";
      body.Append(parte.c_str(), parte.strlen());
    }
    DString cab("--");
    cab << kBoundary << "\r\nContent-Disposition: form-data; name=\"" << (fileParam != nullptr ? fileParam : "")
        << "\"; filename=\"" << file.nom_fitx_ext() << "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body.Append(cab.c_str(), cab.strlen());
  }
  const int64_t size = fichero.FileSize64();
  char chunk[1024];
  for (int64_t leido = 0; leido < size;) {
    // The last block takes only what remains: a size of 2500 is read as 1024, 1024 and 452 bytes.
    const int n = static_cast<int>(size - leido < 1024 ? size - leido : 1024);
    int got = 0;
    fichero.LeeTokenBin(chunk, n, nullptr, -1, &got);
    // Also prevents an endless loop if the file yields fewer bytes than its size promised.
    if (got <= 0) break;
    body.Append(chunk, got);
    leido += got;
  }
  fichero.Cierra();
  if (enmarcado) {
    DString fin("\r\n--");
    fin << kBoundary << "--\r\n";
    body.Append(fin.c_str(), fin.strlen());
  }
  // Measured only now that the body is complete, so Content-Length matches what is sent even if
  // reading stopped early.
  const int len = body.strlen();
  DString cl("Content-Length: ");
  cl << len;
  list = curl_slist_append(list, cl.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  // The answer may come compressed when the request says it accepts that:
  // libcurl decodes it (the request's own Accept-Encoding line stays as sent).
  if (TieneCabecera(list, "Accept-Encoding")) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(len));
  // Only the pointer is stored, so body must not be changed or destroyed before the transfer has
  // ended. The explicit size above lets NUL bytes through.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  TCuerpoTexto cuerpo(&respuesta);
  CuerpoEnTexto(c, cuerpo);
  ProgresoAlMonitor(c, monitor);

  const CURLcode res = curl_easy_perform(c);
  int status = 0;
  bool ok = RespuestaBuena(c, res, status);
  if (CuerpoDemasiadoGrande(cuerpo, res)) {
    ok = false;
    str_error << " cURL_SubeHTTP_VXR: " << kAnswerTooLarge;
  } else if (!ok && status < 0) {
    str_error << " cURL_SubeHTTP_VXR: upload failed " << curl_easy_strerror(res) << " ";
  } else if (!ok) {
    str_error << "HTTP Upload Error Code: " << status;
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  if (!ok) {
    VLogG(__func__, SVL_INFO, Log_Local, 0, NETWORK_TAG, "upload to %s failed: %s", MaskUrlForLog(url).c_str(),
          str_error.c_str());
  }
  return ok;
}

// ---------------------------------------------------------------------------
// The session record
// ---------------------------------------------------------------------------
bool TInternetVXR::InitProxy(TStringErr& str_error) {
  (void)str_error;
  // Safe to call repeatedly: the record made by the first call stays, with the agent name as it
  // was then, until the destructor deletes it.
  if (hInter != nullptr) return true;
  // libcurl reads any proxy from the environment (http_proxy, https_proxy,
  // no_proxy) for each transfer; the session only records the agent name.
  // libcurl itself is loaded and set up by the first transfer that uses it
  // (NewHandle): a session that only talks FTP to the device never needs it,
  // and loading it with its thirty libraries would delay every connection.
  hInter = new DString(user_agent);
  return true;
}
