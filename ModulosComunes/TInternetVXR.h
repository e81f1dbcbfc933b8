#pragma once
// The one HTTP and HTTPS client of the system, on libcurl's easy interface: GET
// into a text or a file, POST of a form text, a multipart upload of one file,
// and a few further requests (HEAD, PUT, DELETE, a resumable download, a generic
// request). One easy handle per call, synchronous on the calling thread; an
// object belongs to one thread for its short life.
//
// TLS always verifies the peer and its name against the roots of the deployment
// setting CaFile (else the system bundle); only http and https are spoken, and
// redirects are bounded. Every URL that reaches a log goes through
// MaskUrlForLog, so sealed texts, passwords and tokens never do.
//
// Beside the client: the reachability record that every GET writes, the
// reachability check with its probe thread, and the process-wide texts (user
// agent, progress formats) shared by all objects.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "DString.h"
#include "TCriticalSectionVXR.h"
#include "TSocketVXR.h"
#include "TStringNomFitx.h"
#include "TThreadVXR.h"
#include "Vectores.h"
#include "platform/file.h"
#include "platform/wintypes.h"

class TStringErr;
class TMonitorProc;
class TFicheroVXR;

// The session handle that stands for the WinINet one: an open session record.
using HINTERNET = void*;

// ---- the generic request of PerformCurlRequest ----
enum ECurlRequestType : int32_t { CurlRequestGET = 0, CurlRequestPOST = 1 };

struct TCurlParameters {
  DString url;
  ECurlRequestType RequestType = CurlRequestGET;
  bool followRedirects = false;
  VectorS<DString> headers{10, 10};
  DString user;
  DString password;
  DString cookieFile;                 // empty: no cookies kept
  bool UseCustomCertificate = false;  // roots from the CaFile setting only
  DString postData;
  int timeout = 0;         // overall seconds; 0: none
  TStringNomFitx outFile;  // empty: the body goes into the response text
  TMonitorProc* monitor = nullptr;
};

struct TCurlResponse {
  int code = 0;  // HTTP status
  DString body;
  DString headers;
  DString error;
};

class TInternetVXR {
 public:
  bool usar_sockets_proxy;
  DString proxy_host;
  DString proxy_port;
  DString proxy_user;
  DString proxy_pasw;
  bool usar_sockets_directamente;
  bool config_time_outs;
  int segs_timeout;  // connect time-out of every transfer, seconds
  int sconexion;
  DString user_agent;
  int sizeMaxToDownload;  // byte limit of the resumable download (0: none)
  int64_t rd_FPos;
  int64_t rd_filesize;
  TStringNomFitx rd_nom;
  TStringNomFitx rd_nompart;
  TStringNomFitx rd_flagfile;
  HINTERNET hInter;
  HWND hWndPpal;
  const char* user;  // borrowed; no transfer sends it
  const char* pasw;  // borrowed; no transfer sends it
  TSocketVXR Socket;
  bool mngr_connected;
  bool rd_resume_download;
  bool rd_error_download;
  int rd_tries;
  DString rd_last_error;
  DString rd_head;
  bool rd_md5_while_writing = false;
  DString rd_written_md5;
  plat::FileIdentity rd_written_identity;

  // Whether network use on the GUI thread raises warning 74001; the frame clears it.
  static std::atomic<bool> warn_if_mainThread;
  // Name of the CA file the generic request used to look for; roots now come
  // from the CaFile setting.
  static constexpr const char* SSL_CERTIFICATE_FILE = "cacert.pem";
  // The most redirects any transfer follows.
  static constexpr int kMaxRedirects = 9;

  TInternetVXR(const char* _user, const char* _pasw, HWND _hWndPpal);
  ~TInternetVXR();
  TInternetVXR(const TInternetVXR&) = delete;
  TInternetVXR& operator=(const TInternetVXR&) = delete;

  // ---- the four transfers ----
  // GET; the body is appended to str. headers: one header line, or null.
  bool DescargaHTTP_VXR_Str(const char* url, DString& str, TStringErr& str_error, TMonitorProc* monitor,
                            const char* headers = nullptr);
  // GET into the file nom (through its temporary file, committed only on success).
  // filename gets the announced file name when passed empty; contenttype the
  // content type; str the raw response headers. timeout: seconds, 0 none.
  bool DescargaHTTP_VXR_File(const char* url, const TStringNomFitx& nom, TStringErr& str_error, TMonitorProc* monitor,
                             DString* filename = nullptr, DString* contenttype = nullptr, bool mainThead = false,
                             DString* str = nullptr, int64_t _downloaded_file_size = 0, const char* headers = nullptr,
                             int timeout = 0);
  // POST of param; the body is appended to answer. pHeaders: lines separated by line breaks.
  bool Post_HTTP_VXR_Str(const char* url, const char* param, DString& answer, TStringErr& str_error,
                         TMonitorProc* monitor, const char* pHeaders = nullptr);
  // Multipart upload of file with the name=value items of data (joined by '&').
  bool Sube_Fichero_HTTP(const char* url, const TStringNomFitx& file, const char* data, const char* fileParam,
                         DString& respuesta, TStringErr& str_error, TMonitorProc* monitor,
                         const char* pHeaders = nullptr);

  // ---- resume mode and the state of the last resumable transfer ----
  void Set_Resume_Download(bool resume) { rd_resume_download = resume; }
  bool Is_Resume_Download() const { return rd_resume_download; }
  DString Get_Last_Error() const { return rd_last_error; }
  DString Get_Head() const { return rd_head; }
  int64_t Get_FileSize() const { return rd_filesize; }
  int64_t Get_FPos() const { return rd_FPos; }
  TStringNomFitx Get_FlagFile() const { return rd_flagfile; }

  // ---- the sum of what a file GET wrote ----
  // On: a file GET takes the MD5 of the body as it writes it, so that the file
  // need not be read back for its sum. Every byte of the file passes through it
  // (the GET writes a fresh temporary file and commits it whole).
  void Set_Md5_While_Writing(bool on) { rd_md5_while_writing = on; }
  // That sum (32 upper-case hexadecimal digits) of the last file GET that
  // succeeded; empty after a failed one, or when none was taken.
  DString Get_Written_Md5() const { return rd_written_md5; }
  // The file that sum is of, as the GET left it: bytes written into it later
  // by anyone change this, and the sum no longer tells them.
  plat::FileIdentity Get_Written_Identity() const { return rd_written_identity; }

  // ---- process-wide texts ----
  // Progress formats: format 1 with exactly one integer conversion, format 2 with
  // exactly four text conversions; any other format is refused (and logged).
  static void SetIdiomaMsgs(const char* fmt1, const char* fmt2);
  static void SetUserAgent(const char* ua);
  static DString GetUserAgent();
  static DString GetIdiomaMsg1();
  static DString GetIdiomaMsg2();
  // Loads and sets libcurl up on the calling thread unless that is done. Its
  // clean-up at exit (and its TLS library's) runs before the exit-time clean-up
  // of anything made after this call: an owner of a thread that makes web
  // calls calls it before it registers its own, which stops that thread.
  static void EnsureLibrary();

  // ---- inner operations ----
  // The common GET; afile 0: into strResponse, else into the file nom.
  bool DescargaHTTP_VXR(const char* url, int afile, DString& strResponse, const TStringNomFitx& nom,
                        TStringErr& str_error, TMonitorProc* monitor, DString* filename, DString* contenttype,
                        int64_t _downloaded_file_size, const char* headers, int timeout);
  bool cURL_DescargaHTTP_VXR(const char* url, int afile, DString& strResponse, const TStringNomFitx& nom,
                             TStringErr& str_error, TMonitorProc* monitor, const char* headers, int timeout);
  bool cURL_PostHTTP_VXR(const char* url, const char* param, DString& answer, TStringErr& str_error,
                         TMonitorProc* monitor, const char* pHeaders);
  bool cURL_SubeHTTP_VXR(const char* url, const TStringNomFitx& file, const char* data, const char* fileParam,
                         DString& respuesta, TStringErr& str_error, TMonitorProc* monitor, const char* pHeaders);
  void WarnIfInMainThread(const char* url);
  // After a failed attempt in resume mode: whether another attempt follows.
  bool RD_New_Try(TStringErr& str_error, bool& _reintentar, TMonitorProc* monitor);
  static bool IsSuccessHTTPResponse(int code);
  // The GET written directly on a socket, plain HTTP only.
  bool DescargaHTTP_VXR_sockets(const char* url, int afile, DString& str, const TStringNomFitx& nom,
                                TStringErr& str_error, TMonitorProc* monitor, DString* filename);

  // ---- the session and the probe thread ----
  // Opens the session record (libcurl takes any proxy from the environment).
  bool InitProxy(TStringErr& str_error);
  // Ends the probe thread; with step >= 1 waits for it and deletes it.
  static void CloseIsAvailableThread(int step);

  // ---- further operations ----
  // A resumable GET: into str (afile 0) or into nom through its ".part" twin,
  // resumed with a Range request when the expected size is above 999,999 bytes.
  // _filesize: the expected size when known, else -1.
  bool Descarga_Fichero_HTTP(const char* url, int afile, DString& str, const TStringNomFitx& nom, TStringErr& str_error,
                             TMonitorProc* monitor, int64_t _filesize);
  // Prepares the resume state for the target; false when the twin was thrown away
  // (the download starts afresh). The target stays until a complete twin replaces it.
  bool Resume_Download_Control(const TStringNomFitx& nom, int64_t filesize, TStringErr& str_error);
  // "<temporary folder>/<name.ext>.flg".
  static TStringNomFitx GetFlagFileName(const TStringNomFitx& nom);
  bool CreateFlagFile(int64_t filesize, TStringErr& str_error);
  // The size kept in the flag file, -1 when there is none.
  int64_t ReadFlagFile();
  bool DeleteFlagFile();
  // The Content-Length of headers, -1 when missing.
  static int64_t ReadFileSize(const char* headers);
  // The size the server announces for url (HEAD), -1 when unknown.
  int64_t GetResourceSize(const char* url, TStringErr& str_error);
  // The target has exactly the expected size.
  bool CheckIntegrityFile(const TStringNomFitx& nom, int64_t filesize);
  // HEAD; the header lines go into head.
  bool Descarga_Header_HTTP(const char* url, DString& head, TStringErr& str_error, TMonitorProc* monitor);
  bool cURL_Descarga_Header_HTTP(const char* url, DString& head, TStringErr& str_error, TMonitorProc* monitor);
  // Follows 301 and 302 answers through "Location:", at most 9 hops; final gets the last URL.
  bool Resolve_Redirects_HTTP(const char* url, DString& final_url, TStringErr& str_error);
  // With config_time_outs, applies segs_timeout to a transfer handle.
  void SetTimeOuts(void* handle);
  // The value of a header field ("Content-Length") of raw header lines.
  static bool Extract_Header_Field(const char* headers, const char* field, DString& value);
  // The status code of the last status line of raw header lines, 0 when none.
  static int Extract_HTTP_Response(const char* headers);
  bool Put_HTTP_VXR_Str(const char* url, const char* data, const VectorS<DString>& headers, DString& answer,
                        TStringErr& str_error, TMonitorProc* monitor);
  bool cURL_Put_HTTP_VXR_Str(const char* url, const char* data, const VectorS<DString>& headers, DString& answer,
                             TStringErr& str_error, TMonitorProc* monitor);
  bool Delete_HTTP_VXR_Str(const char* url, DString& answer, TStringErr& str_error, TMonitorProc* monitor);
  bool cURL_Delete_HTTP_VXR_Str(const char* url, DString& answer, TStringErr& str_error, TMonitorProc* monitor);
  static bool Separa_URL(const char* url);
  // A file of at most 3,000 bytes beginning with "Error 404" or "<!D".
  static bool Fichero_es_404(const TStringNomFitx& nom);
  // Reports TLS 1.1 / 1.2 switched off in the user's Internet settings.
  static bool CheckTLSInternetOptions(TStringErr& str_error);
  static bool PerformCurlRequest(TCurlParameters& params, TCurlResponse& response, TStringErr& str_error);
  static bool CleanCookie(const char* cookieFile);
  // Logs what is known of a failed resumable download.
  void DebugErrorFileDescarga(const char* url, const TStringErr& str_error);

 private:
  // Common options of every handle: TLS, protocols, redirects, signals, time-outs.
  void PreparaHandle(void* curl, bool follow);
  // A new libcurl handle for url with the common options; null when libcurl has none to give.
  void* HandlePreparado(const char* url, bool follow);
};

// ---- callbacks and helpers of the transfers ----
int progress_func(void* ptr, int64_t TotalToDownload, int64_t NowDownloaded, int64_t TotalToUpload,
                  int64_t NowUploaded);
size_t writeString(char* buf, size_t size, size_t nmemb, void* target);
size_t writeFile(char* buffer, size_t size, size_t nmemb, void* file);
size_t readHeaders(char* buf, size_t size, size_t nmemb, void* target);
void CancelInternet(void* monitor);
DString Extract_Filename_Headers(const char* response);
DString Extract_ContentType_Headers(const char* response);
void InternetSetStrMonitorState(TMonitorProc* monitor);

// ---- the reachability record ----
// Last known outcome and the process clock (ms) when it was recorded; 0: never.
// References to their members of g_common_globals (TCommonGlobals.h).
extern std::atomic<bool>& tLastInetState;
extern std::atomic<uint32_t>& tLastInet;
// Records an outcome: a failure under a stopped monitor records nothing; a
// failure of any kind but NoInternet counts as reachable.
void SetLastInetStatus(bool ok, TMonitorProc* monitor, TStringErr* str_error);
// The millisecond clock of the record (GetTickCountAdv unless replaced; null restores it).
using TInetClock = uint32_t (*)();
void SetInetClock(TInetClock clock);
uint32_t InetClockNow();

// ---- reachability ----
class TThreadInetAvailable : public TThreadVXR {
 public:
  std::atomic<bool> fin;
  TEventVXR ev;
  // Probes run by this thread (for diagnostics and tests).
  std::atomic<int> probes;
  // Wake-ups received.
  std::atomic<int> wakes;

  TThreadInetAvailable();
  ~TThreadInetAvailable() override;
  int Run() override;
  void Despierta();
};

// The probe thread; null until the first stale read on the GUI thread.
extern std::atomic<TThreadInetAvailable*>& threadInetAvailable;

// True when the Internet is taken as reachable; never blocks the GUI thread.
bool IsInternetAvailable(TStringErr& str_error);
// One probe: a TCP connect to the host and port (default 80) of the ProbeUrl setting.
bool IsInternetAvailable_th(TStringErr& str_error);
// The probe's connect time-out in milliseconds.
constexpr int kInetProbeTimeoutMs = 5000;

// ---- test seam ----
// Routes host-name lookups of every transfer to a DNS-over-HTTPS address (empty:
// the system's resolver). Tests point it at a closed loopback port so that an
// unresolvable name never leaves the machine.
void SetInternetDohUrl(const char* url);
