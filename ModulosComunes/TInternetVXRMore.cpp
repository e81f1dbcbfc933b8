// The client's further requests: HEAD, PUT, DELETE, redirect resolution, the
// resumable download with its flag file and ".part" twin, the generic request,
// and small helpers over headers. Same handle set-up as the four transfers.
#include <curl/curl.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "LogMask.h"
#include "TDeploymentSettings.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TInternetVXRCurl.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "VLogG.h"
#include "platform/registry.h"

namespace {

// A download can resume only when its expected size is above this value: 1000000 bytes qualifies,
// 999999 or an unknown size starts afresh each time.
constexpr int64_t kResumeMinSize = 999999;

// The body of a resumable download: checks the answer before the first byte
// (a server that ignores the Range request sends the whole file from 0).
struct TResumeSink {
  TFicheroVXR* file = nullptr;
  DString* text = nullptr;
  CURL* curl = nullptr;
  const DString* head = nullptr;  // the raw header lines received so far
  // Offset in the twin where this answer's body begins. It falls back to 0 when the server sends
  // the whole file, so start + written is the size reached so far.
  int64_t start = 0;
  // Bytes of this transfer that were stored, without the start bytes of earlier attempts. Above 0,
  // it lets a broken file transfer be marked as resumable.
  int64_t written = 0;
  // Cap on start + written; 0 means no cap.
  int64_t limit = 0;
  // Set on the first call of ResumeWrite, so the status and range are judged once, before anything
  // is stored.
  bool checked = false;
  bool restarted = false;
  bool failed_write = false;
  bool over_limit = false;
  bool too_large = false;     // an answer read into memory beyond kMaxAnswerBytes
  bool not_the_file = false;  // an error answer: its body is no part of the file
  bool wrong_range = false;   // a partial answer that does not continue the twin
};

// The first byte offset of the Content-Range of the last answer in head
// ("bytes 500000-1199999/1200000"), -1 when it has none.
int64_t RangeStart(const DString* head) {
  // For "bytes 500000-1199999/1200000" the prefix is skipped, strtoll stops at the '-' and the
  // result is 500000. Every doubtful form gives -1, which never equals a resume offset above 0, so
  // such an answer is refused.
  if (head == nullptr) return -1;
  const std::string h(head->c_str());
  // Headers of followed redirects come first: only the last answer's count.
  size_t last = 0;
  // "HTTP/" counts as a status line only at the start of the text or after a line break; the same
  // letters inside a header's value must not move the search past the field wanted.
  for (size_t pos = h.find("HTTP/"); pos != std::string::npos; pos = h.find("HTTP/", pos + 5)) {
    if (pos == 0 || h[pos - 1] == '\n') last = pos;
  }
  DString value;
  if (!TInternetVXR::Extract_Header_Field(h.c_str() + last, "Content-Range", value)) return -1;
  const char* v = value.c_str();
  if (strncasecmp(v, "bytes ", 6) != 0) return -1;
  v += 6;
  while (*v == ' ') ++v;
  if (*v < '0' || *v > '9') return -1;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  if (end == nullptr || *end != '-') return -1;
  return n;
}

// libcurl's write callback: returning fewer bytes than it was given aborts the transfer with a
// write error. Each refusal therefore sets its own flag first, and JuzgaTransferencia later turns
// that flag into the real reason.
size_t ResumeWrite(char* buf, size_t size, size_t nmemb, void* p) {
  TResumeSink* s = static_cast<TResumeSink*>(p);
  const size_t n = size * nmemb;
  if (!s->checked) {
    s->checked = true;
    const int code = CodigoRespuestaCurl(s->curl);
    if (s->file != nullptr && !TInternetVXR::IsSuccessHTTPResponse(code)) {
      // An error page would become the head of the file and a later attempt
      // would resume after it: the twin stays as it was.
      s->not_the_file = true;
    } else if (s->start > 0 && code == 206 && s->file != nullptr && RangeStart(s->head) != s->start) {
      // Appending bytes from another offset would corrupt the twin without changing its expected
      // length in an obvious way, so nothing is written. CierraTwin then discards the twin.
      s->wrong_range = true;
      return 0;
    } else if (s->start > 0 && code != 206 && s->file != nullptr) {
      // The body starts at byte 0 of the file, so the twin is rewound and cut before it is stored.
      // Without the cut, an answer shorter than the old twin would leave old bytes behind its end.
      s->restarted = true;
      s->start = 0;
      if (!s->file->Posicionate64(0)) {
        s->failed_write = true;
        return 0;
      }
      s->file->SetEndOfFile();
    }
  }
  // The error body is swallowed as if it had been stored: the transfer ends normally and the HTTP
  // status, not a write error, becomes the reported cause. written stays 0.
  if (s->not_the_file) return n;
  // Bytes from earlier attempts count too. With limit 1000000, start 900000 and written 90000, a
  // block of 16384 would reach 1006384 and is refused whole; reaching exactly 1000000 is allowed.
  if (s->limit > 0 && s->start + s->written + static_cast<int64_t>(n) > s->limit) {
    s->over_limit = true;
    return 0;
  }
  if (s->file == nullptr && s->written + static_cast<int64_t>(n) > kMaxAnswerBytes) {
    s->too_large = true;
    return 0;
  }
  if (s->file != nullptr) {
    if (n > 0 && !s->file->GuardaBytes(buf, static_cast<int>(n))) {
      s->failed_write = true;
      return 0;
    }
  } else if (s->text != nullptr) {
    writeString(buf, size, nmemb, s->text);
  }
  s->written += static_cast<int64_t>(n);
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Header helpers
// ---------------------------------------------------------------------------
bool TInternetVXR::Extract_Header_Field(const char* headers, const char* field, DString& value) {
  // Looks the field up line by line, ignoring case. When it is not found, value keeps what it
  // held, so callers must test the result; a field present but empty still returns true.
  if (headers == nullptr || field == nullptr) return false;
  const size_t n = std::strlen(field);
  bool found = false;
  std::string h(headers);
  size_t pos = 0;
  while (pos < h.size()) {
    size_t end = h.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = h.size();
    const std::string line = h.substr(pos, end - pos);
    // The colon must follow the name directly, so a search for "Content-Range" does not stop at a
    // longer name that merely begins with it. The length test keeps line[n] inside the line.
    if (line.size() > n && strncasecmp(line.c_str(), field, n) == 0 && line[n] == ':') {
      DString v(line.c_str() + n + 1);
      v.Trim();
      value = v;
      found = true;  // the last one wins: after redirects, the final answer's
    }
    // Only one character is skipped, so a "\r\n" yields an empty line in between, which matches
    // nothing.
    pos = end + 1;
  }
  return found;
}

// The status of the last status line, 0 when there is none. After "HTTP/1.1 302 Found" and then
// "HTTP/1.1 200 OK" the result is 200. The number is read after the first blank, so the protocol
// version does not matter.
int TInternetVXR::Extract_HTTP_Response(const char* headers) {
  if (headers == nullptr) return 0;
  int code = 0;
  std::string h(headers);
  size_t pos = 0;
  while (pos < h.size()) {
    size_t end = h.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = h.size();
    const std::string line = h.substr(pos, end - pos);
    if (line.compare(0, 5, "HTTP/") == 0) {
      const size_t sp = line.find(' ');
      if (sp != std::string::npos) code = std::atoi(line.c_str() + sp + 1);
    }
    pos = end + 1;
  }
  return code;
}

// -1 means that the length is absent or empty, which keeps "unknown" apart from a real length of
// 0.
int64_t TInternetVXR::ReadFileSize(const char* headers) {
  DString v;
  if (!Extract_Header_Field(headers, "Content-Length", v) || v.is_null()) return -1;
  return v.atoi64();
}

bool TInternetVXR::Separa_URL(const char* url) { return url != nullptr && std::strstr(url, "https://") != nullptr; }

// Recognises an error page that was saved in place of the file. Only files up to 3000 bytes are
// opened, and the first bytes decide: "Error 404" or the "<!D" that begins an HTML doctype. A file
// that cannot be opened gives false.
bool TInternetVXR::Fichero_es_404(const TStringNomFitx& nom) {
  const int64_t size = TFitxUtils::FileSize(nom);
  if (size < 0 || size > 3000) return false;
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(nom, FITX_VXR_LEER | FITX_VXR_BINARIO, &err, nullptr)) return false;
  char buf[16] = {0};
  int got = 0;
  // At most 9 bytes go into a zeroed buffer of 16, so the text stays terminated for the
  // comparisons even when the file is shorter.
  f.LeeTokenBin(buf, static_cast<int>(size < 9 ? size : 9), nullptr, -1, &got);
  f.Cierra();
  return std::strncmp(buf, "Error 404", 9) == 0 || std::strncmp(buf, "<!D", 3) == 0;
}

void TInternetVXR::SetTimeOuts(void* handle) {
  if (!config_time_outs || handle == nullptr) return;
  CURL* c = static_cast<CURL*>(handle);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(segs_timeout));
  // A transfer that moves too little for the same time is given up; the
  // deployment's stall limit stays the floor (a trickle must not outlast it).
  const int stall = TDeploymentSettings::LowSpeedTime();
  // The smaller of the two values applies: with a stall limit of 30, a segs_timeout of 60 gives 30
  // and one of 10 gives 10.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(segs_timeout < stall ? segs_timeout : stall));
}

bool TInternetVXR::CheckTLSInternetOptions(TStringErr& str_error) {
  plat::RegValue v;
  const LONG rc = plat::RegQueryValue(
      HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", "SecureProtocols", &v);
  // Without the value nothing was switched off: the transfers choose TLS themselves.
  if (rc != ERROR_SUCCESS || v.type != REG_DWORD || v.data.size() < 4) return true;
  // The value arrives as raw bytes, so it is copied into an integer rather than read through a
  // cast pointer. Both bits must be set: 0xA00 passes, while 0x800 alone reports TLS v1.1 as
  // missing. When both are missing, the two messages are joined by a line break.
  uint32_t bits = 0;
  std::memcpy(&bits, v.data.data(), 4);
  bool ok = true;
  if ((bits & 0x200) == 0) {
    str_error << "TLS v1.1 not activated in Internet Options";
    ok = false;
  }
  if ((bits & 0x800) == 0) {
    if (!ok) str_error << "\r\n";
    str_error << "TLS v1.2 not activated in Internet Options";
    ok = false;
  }
  return ok;
}

// ---------------------------------------------------------------------------
// HEAD, PUT, DELETE
// ---------------------------------------------------------------------------
bool TInternetVXR::Descarga_Header_HTTP(const char* url, DString& head, TStringErr& str_error, TMonitorProc* monitor) {
  // This entry yields and runs the main-thread check, then leaves the transfer to the cURL_
  // method; PUT and DELETE are split in the same way. GetResourceSize calls the cURL_ method
  // directly and so skips both steps.
  TThreadVXR::SchedYield();
  WarnIfInMainThread(url);
  return cURL_Descarga_Header_HTTP(url, head, str_error, monitor);
}

bool TInternetVXR::cURL_Descarga_Header_HTTP(const char* url, DString& head, TStringErr& str_error,
                                             TMonitorProc* monitor) {
  CURL* c = static_cast<CURL*>(HandlePreparado(url, true));
  if (c == nullptr) return false;
  // A HEAD request: libcurl then expects no body (a custom "HEAD" would wait for one).
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeaders);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &head);
  ProgresoAlMonitor(c, monitor);
  SetTimeOuts(c);
  const CURLcode res = curl_easy_perform(c);
  // The verdict reads the status from the handle, so it must come before the cleanup.
  const bool ok = RespuestaBuena(c, res, "HTTP Download Header Error Code: ", str_error);
  curl_easy_cleanup(c);
  return ok;
}

bool TInternetVXR::Put_HTTP_VXR_Str(const char* url, const char* data, const VectorS<DString>& headers, DString& answer,
                                    TStringErr& str_error, TMonitorProc* monitor) {
  TThreadVXR::SchedYield();
  WarnIfInMainThread(url);
  return cURL_Put_HTTP_VXR_Str(url, data, headers, answer, str_error, monitor);
}

bool TInternetVXR::cURL_Put_HTTP_VXR_Str(const char* url, const char* data, const VectorS<DString>& headers,
                                         DString& answer, TStringErr& str_error, TMonitorProc* monitor) {
  CURL* c = static_cast<CURL*>(HandlePreparado(url, false));
  if (c == nullptr) return false;
  // libcurl keeps only a pointer to POSTFIELDS data, so datos has to live until the transfer is
  // over.
  const DString datos(data != nullptr ? data : "");
  // POSTFIELDS alone would send a POST; the custom request name changes the verb and leaves the
  // body handling as it is.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, datos.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(datos.strlen()));
  curl_slist* list = nullptr;
  for (int i = 0; i < headers.Numero(); ++i) list = curl_slist_append(list, headers[i].c_str());
  if (list != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  TCuerpoTexto cuerpo(&answer);
  CuerpoEnTexto(c, cuerpo);
  ProgresoAlMonitor(c, monitor);
  const CURLcode res = curl_easy_perform(c);
  bool ok = false;
  // Size is judged first: a refused answer also ends as a libcurl error, and RespuestaBuena would
  // report that instead of the real reason.
  if (CuerpoDemasiadoGrande(cuerpo, res)) {
    str_error << "HTTP Put Error: " << kAnswerTooLarge;
  } else {
    ok = RespuestaBuena(c, res, "HTTP Put Error Code: ", str_error);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return ok;
}

bool TInternetVXR::Delete_HTTP_VXR_Str(const char* url, DString& answer, TStringErr& str_error, TMonitorProc* monitor) {
  TThreadVXR::SchedYield();
  WarnIfInMainThread(url);
  return cURL_Delete_HTTP_VXR_Str(url, answer, str_error, monitor);
}

bool TInternetVXR::cURL_Delete_HTTP_VXR_Str(const char* url, DString& answer, TStringErr& str_error,
                                            TMonitorProc* monitor) {
  CURL* c = static_cast<CURL*>(HandlePreparado(url, false));
  if (c == nullptr) return false;
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
  TCuerpoTexto cuerpo(&answer);
  CuerpoEnTexto(c, cuerpo);
  ProgresoAlMonitor(c, monitor);
  const CURLcode res = curl_easy_perform(c);
  bool ok = false;
  if (CuerpoDemasiadoGrande(cuerpo, res)) {
    str_error << "HTTP Delete Error: " << kAnswerTooLarge;
  } else {
    ok = RespuestaBuena(c, res, "HTTP Delete Error Code: ", str_error);
  }
  curl_easy_cleanup(c);
  return ok;
}

// ---------------------------------------------------------------------------
// Redirects
// ---------------------------------------------------------------------------
bool TInternetVXR::Resolve_Redirects_HTTP(const char* url, DString& final_url, TStringErr& str_error) {
  DString actual(url != nullptr ? url : "");
  // Each pass asks for one address with a fresh handle that does not follow redirects itself. hop
  // counts those already followed, so exactly kMaxRedirects are accepted and the next one fails.
  // final_url is written only on success.
  for (int hop = 0;; ++hop) {
    CURL* c = static_cast<CURL*>(HandlePreparado(actual.c_str(), false));
    if (c == nullptr) return false;
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    DString head;
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeaders);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &head);
    SetTimeOuts(c);
    const CURLcode res = curl_easy_perform(c);
    const int code = res == CURLE_OK ? CodigoRespuestaCurl(c) : 0;
    // libcurl's redirect URL is already absolute, so a relative Location such as "/b" needs no
    // joining here. The string belongs to the handle and must be taken before the cleanup.
    char* redirect = nullptr;
    DString siguiente;
    if (res == CURLE_OK && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr)
      siguiente = redirect;
    curl_easy_cleanup(c);
    if (res != CURLE_OK) {
      str_error << "Error reading HTTP " << static_cast<int>(res);
      return false;
    }
    // Any status other than 301 and 302 ends the chain with true, a 404 included: the method finds
    // the last address and does not judge its answer.
    if (code != 301 && code != 302) {
      final_url = actual;
      return true;
    }
    DString location;
    if (!Extract_Header_Field(head.c_str(), "Location", location) || siguiente.is_null()) {
      str_error << "Error reading HTTP " << code;
      return false;
    }
    // Only http and https are followed; what started over TLS stays on it.
    const bool seguro = strncasecmp(url != nullptr ? url : "", "https://", 8) == 0;
    // seguro depends on the caller's url, not on the previous hop. A chain begun on https accepts
    // only https targets; one begun on http may move to https and back.
    if ((seguro || siguiente.strncmp("http://", 7) != 0) && siguiente.strncmp("https://", 8) != 0) {
      str_error << "Error reading HTTP " << code;
      return false;
    }
    // hop redirects were followed before this one.
    if (hop >= kMaxRedirects) {
      str_error << "Too much redirects";
      return false;
    }
    actual = siguiente;
  }
}

// ---------------------------------------------------------------------------
// Resume bookkeeping
// ---------------------------------------------------------------------------
TStringNomFitx TInternetVXR::GetFlagFileName(const TStringNomFitx& nom) {
  // "data.bin" gets the flag file "data.bin.flg" in the temporary path, away from the target and
  // its twin.
  TStringNomFitx flag(nom);
  DString nombre(nom.nom_fitx_ext());
  nombre << ".flg";
  flag.Set_nom_fitx_ext(nombre.c_str());
  flag.Set_Path_Temp();
  return flag;
}

bool TInternetVXR::CreateFlagFile(int64_t filesize, TStringErr& str_error) {
  TFicheroVXR f;
  if (!f.Abre(rd_flagfile, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO, &str_error, nullptr))
    return false;
  DString t("filesize=");
  t << static_cast<long long>(filesize) << "\r\n";
  const bool ok = f.GuardaBytes(t.c_str(), t.strlen());
  // The close comes first in the expression so that the file is closed after a failed write as
  // well; a failed close also makes the result false.
  return f.CierraEx(ok, &str_error) && ok;
}

// Reads back what CreateFlagFile wrote: "filesize=1200000" gives 1200000. A missing file, another
// prefix or a number that is not positive gives -1, which callers treat as unknown size.
int64_t TInternetVXR::ReadFlagFile() {
  TFicheroVXR f;
  TStringErr_i err;
  if (rd_flagfile.str.is_null() || !f.Abre(rd_flagfile, FITX_VXR_LEER | FITX_VXR_BINARIO, &err, nullptr)) return -1;
  char buf[64] = {0};
  int got = 0;
  f.LeeTokenBin(buf, 63, nullptr, -1, &got);
  f.Cierra();
  if (std::strncmp(buf, "filesize=", 9) != 0) return -1;
  DString v(buf + 9);
  const int64_t n = v.atoi64();
  return n > 0 ? n : -1;
}

// A flag file that is already gone counts as deleted; false means that no name was set or the
// deletion failed.
bool TInternetVXR::DeleteFlagFile() {
  if (rd_flagfile.str.is_null()) return false;
  if (!TFitxUtils::Verifica_Existencia_Archivo(rd_flagfile)) return true;
  return TFitxUtils::Delete_File(rd_flagfile);
}

// Asks for the size with a HEAD request. On failure it returns -1, and str_error gets the last
// status seen (0 when no answer came) instead of the detailed reason.
int64_t TInternetVXR::GetResourceSize(const char* url, TStringErr& str_error) {
  DString head;
  TStringErr_i err;
  if (!cURL_Descarga_Header_HTTP(url, head, err, nullptr)) {
    str_error << "Error reading content length " << Extract_HTTP_Response(head.c_str());
    return -1;
  }
  const int64_t n = ReadFileSize(head.c_str());
  if (n < 0) str_error << "Error reading content length " << Extract_HTTP_Response(head.c_str());
  return n;
}

// A negative filesize means unknown and must not match the negative size that stands for a missing
// file.
bool TInternetVXR::CheckIntegrityFile(const TStringNomFitx& nom, int64_t filesize) {
  return filesize >= 0 && TFitxUtils::FileSize(nom) == filesize;
}

// Sets the rd_ names and size that the flag file methods and the twin helpers work on, so it has
// to run before them. Returns false when an old twin had to be thrown away.
bool TInternetVXR::Resume_Download_Control(const TStringNomFitx& nom, int64_t filesize, TStringErr& str_error) {
  (void)str_error;
  rd_nom = nom;
  rd_nompart = nom;
  rd_nompart.str << ".part";
  rd_flagfile = GetFlagFileName(nom);
  // ReadFlagFile opens rd_flagfile, so that name must be set first. The caller's size wins over
  // the remembered one.
  rd_filesize = filesize > 0 ? filesize : ReadFlagFile();
  const bool hay_flag = TFitxUtils::Verifica_Existencia_Archivo(rd_flagfile);
  const int64_t part = TFitxUtils::FileSize(rd_nompart);
  bool limpio = false;
  // A twin without its flag file, or bigger than what is expected, cannot be trusted.
  if (part >= 0 && (!hay_flag || (rd_filesize > 0 && part > rd_filesize))) {
    TFitxUtils::Delete_File(rd_nompart);
    limpio = true;
  }
  // The target itself is never resumed: it stays until a complete twin replaces
  // it, so a failed download leaves the earlier file, whatever its size.
  return !limpio;
}

// ---------------------------------------------------------------------------
// The resumable download
// ---------------------------------------------------------------------------
namespace {

// The ".part" twin of nom opened for the body: resumed where it stopped when the
// expected size allows it, else started afresh. The sink writes into it.
bool AbreTwinReanudable(TInternetVXR& in, const char* url, const TStringNomFitx& nom, int64_t _filesize,
                        TFicheroVXR& fichero, TResumeSink& sink, TStringErr& str_error) {
  in.Resume_Download_Control(nom, _filesize, str_error);
  if (in.rd_filesize <= 0) {
    TStringErr_i err_size;
    // The third source of the size, after the caller and the flag file. Failure is no error here:
    // the size stays unknown and the file is downloaded from the start without resuming.
    in.rd_filesize = in.GetResourceSize(url, err_size);
  }
  const bool reanudable = in.rd_filesize > kResumeMinSize;
  // With 1200000 expected, a twin of 500000 resumes at 500000. A missing twin gives a negative
  // size and a full one leaves nothing to ask for, so both start at 0.
  int64_t start = reanudable ? TFitxUtils::FileSize(in.rd_nompart) : -1;
  if (start < 0 || start >= in.rd_filesize) start = 0;
  if (!reanudable) {
    TFitxUtils::Delete_File(in.rd_nompart);
  } else if (in.ReadFlagFile() != in.rd_filesize) {
    // The flag file is written before the first byte arrives; without it, the next attempt would
    // find an unexplained twin and delete it. Failing to write it costs only the resumption, so
    // the error is dropped.
    TStringErr_i err_flag;
    in.CreateFlagFile(in.rd_filesize, err_flag);
  }
  if (!TFitxUtils::Verifica_Existencia_Carpeta(in.rd_nompart, true)) {
    TFitxUtils::Crea_Carpeta(in.rd_nompart, true, nullptr);
  }
  // The 64-bit back-end can cut the twin when a server ignores the Range request.
  const int modo =
      (start > 0 ? FITX_VXR_LEER | FITX_VXR_LEERESCRIBIR : FITX_VXR_GUARDAR) | FITX_VXR_BINARIO | FITX_VXR_64BITS;
  TStringErr_i err_abre;
  if (!fichero.Abre(in.rd_nompart, modo, &err_abre, nullptr) || (start > 0 && !fichero.Posicionate64(start))) {
    str_error = "Error creating file to download";
    in.rd_last_error = str_error;
    return false;
  }
  if (start > 0) fichero.SetEndOfFile();
  in.rd_FPos = start;
  sink.file = &fichero;
  sink.start = start;
  return true;
}

// Whether the transfer brought the whole answer, and if not the error it
// reports. An interrupted file download that got some bytes may resume.
bool JuzgaTransferencia(const TResumeSink& sink, CURLcode res, int code, TMonitorProc* monitor, int afile, DString& str,
                        TStringErr& str_error, bool& rd_error_download) {
  // The order of the tests matters. A cancel or a refusal by the sink also shows up in res as a
  // libcurl error, so the specific causes come first and res is trusted only when none of them
  // applies. The HTTP status is looked at last, once the transfer itself has succeeded.
  bool ok = false;
  if (monitor != nullptr && monitor->HayStop()) {
    str_error = "Operation Canceled";
  } else if (sink.over_limit) {
    str_error = "Error reading HTTP: size limit reached";
  } else if (sink.too_large) {
    str.Vacia();
    str_error = kAnswerTooLarge;
  } else if (sink.wrong_range) {
    str_error = "Error reading HTTP: range mismatch";
  } else if (sink.failed_write) {
    str_error = "Error writing file to download";
    str_error.errType = FileErrorWriting;
  } else if (res != CURLE_OK) {
    str_error = "Error reading HTTP ";
    str_error << static_cast<int>(res);
    // Some bytes came: another attempt resumes from them.
    rd_error_download = afile != 0 && sink.written > 0;
  } else if (!TInternetVXR::IsSuccessHTTPResponse(code)) {
    str_error.SetInternetError(code, nullptr);
  } else {
    ok = true;
  }
  return ok;
}

// The twin closed and judged: one that cannot be continued or has the wrong
// size is thrown away, a whole one replaces the target.
bool CierraTwin(TInternetVXR& in, const TStringNomFitx& nom, TFicheroVXR& fichero, const TResumeSink& sink, int code,
                bool ok, TStringErr& str_error) {
  // The twin is closed with true even after a failed transfer, because its bytes serve the next
  // attempt. Closing also has to come before the size check, the deletion and the move. An earlier
  // error is not overwritten by a close error.
  TStringErr_i err_cierre;
  if (!fichero.CierraEx(true, &err_cierre) && ok) {
    ok = false;
    str_error = "Error writing file to download";
    str_error.errType = FileErrorWriting;
  }
  // A server that cannot continue the twin (it refuses the range, or answers
  // another one) gets a fresh start next time.
  if (sink.start > 0 && (sink.wrong_range || code == 416)) {
    TFitxUtils::Delete_File(in.rd_nompart);
    in.DeleteFlagFile();
  }
  // With 1200000 expected, a resume at 500000 must have added exactly 700000 bytes. An unknown
  // size cannot be checked and is let through.
  if (ok && in.rd_filesize > 0 && !in.CheckIntegrityFile(in.rd_nompart, in.rd_filesize)) {
    ok = false;
    str_error = "Error reading HTTP: size mismatch";
    TFitxUtils::Delete_File(in.rd_nompart);
    in.DeleteFlagFile();
  }
  if (ok) {
    TStringErr_i err_move;
    if (!TFitxUtils::Move_File(in.rd_nompart, nom, &err_move)) {
      ok = false;
      str_error = err_move.c_str();
      str_error.errType = FileErrorWriting;
    } else {
      // The flag file goes only after the move has succeeded; if the move fails, the twin and its
      // flag both stay.
      in.DeleteFlagFile();
    }
  }
  return ok;
}

}  // namespace

// Downloads into nom when afile is not 0, otherwise into str. A file goes through its twin in
// three stages: open at the resume offset, transfer, then judge and close. The rd_ fields are
// reset at the start and describe this attempt afterwards.
bool TInternetVXR::Descarga_Fichero_HTTP(const char* url, int afile, DString& str, const TStringNomFitx& nom,
                                         TStringErr& str_error, TMonitorProc* monitor, int64_t _filesize) {
  TThreadVXR::SchedYield();
  WarnIfInMainThread(url);
  rd_error_download = false;
  rd_last_error = "";
  rd_head = "";
  rd_FPos = 0;

  TFicheroVXR fichero;
  TResumeSink sink;
  sink.limit = sizeMaxToDownload > 0 ? sizeMaxToDownload : 0;
  if (afile != 0) {
    if (!AbreTwinReanudable(*this, url, nom, _filesize, fichero, sink, str_error)) return false;
  } else {
    sink.text = &str;
  }

  CURL* c = static_cast<CURL*>(HandlePreparado(url, true));
  if (c == nullptr) {
    str_error = "Error reading HTTP ";
    return false;
  }
  // ResumeWrite needs both fields on its first call: the status comes from the handle and the
  // range from rd_head, which readHeaders has filled by the time the body begins.
  sink.curl = c;
  sink.head = &rd_head;
  DString ua("User-Agent: ");
  ua << user_agent.c_str();
  curl_slist* list = curl_slist_append(nullptr, ua.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  DString rango;
  if (sink.start > 0) {
    // An offset of 500000 becomes "500000-": everything from there to the end.
    rango << static_cast<long long>(sink.start) << "-";
    curl_easy_setopt(c, CURLOPT_RANGE, rango.c_str());
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ResumeWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeaders);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &rd_head);
  ProgresoAlMonitor(c, monitor);
  SetTimeOuts(c);
  const CURLcode res = curl_easy_perform(c);
  const int code = CodigoRespuestaCurl(c);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);

  bool ok = JuzgaTransferencia(sink, res, code, monitor, afile, str, str_error, rd_error_download);
  if (afile == 0) {
    if (!ok) rd_last_error = str_error;
    return ok;
  }
  ok = CierraTwin(*this, nom, fichero, sink, code, ok, str_error);
  if (!ok) {
    rd_last_error = str_error;
    DebugErrorFileDescarga(url, str_error);
  }
  return ok;
}

// The offset logged is where this attempt asked to start, not how far it got.
void TInternetVXR::DebugErrorFileDescarga(const char* url, const TStringErr& str_error) {
  VLogG(__func__, SVL_INFO, Log_Local, 0, NETWORK_TAG,
        "download of %s failed: %s; target %s, part %s, offset %lld, expected size %lld, may resume %d, tries %d",
        MaskUrlForLog(url).c_str(), str_error.c_str(), rd_nom.nom_total(), rd_nompart.nom_total(),
        static_cast<long long>(rd_FPos), static_cast<long long>(rd_filesize), rd_error_download ? 1 : 0, rd_tries);
}

// ---------------------------------------------------------------------------
// The generic request
// ---------------------------------------------------------------------------
bool TInternetVXR::CleanCookie(const char* cookieFile) {
  // Returns true when no cookie file remains, whether it was deleted or never existed; false for
  // an empty name or a failed deletion.
  if (cookieFile == nullptr || *cookieFile == '\0') return false;
  const TStringNomFitx f(cookieFile);
  if (!TFitxUtils::Verifica_Existencia_Archivo(f)) return true;
  return TFitxUtils::Delete_File(f);
}

// True means that the transfer finished, not that the server agreed: a 404 returns true and
// callers must look at response.code. The local client object only supplies the prepared handle.
bool TInternetVXR::PerformCurlRequest(TCurlParameters& params, TCurlResponse& response, TStringErr& str_error) {
  TInternetVXR inet(nullptr, nullptr, nullptr);
  CURL* c = static_cast<CURL*>(inet.HandlePreparado(params.url.c_str(), params.followRedirects));
  if (c == nullptr) {
    str_error = "curl_easy_init failed";
    return false;
  }
  if (params.RequestType == CurlRequestPOST) {
    // libcurl reads the body from params.postData during the transfer without copying it, so it
    // must stay unchanged until then.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, params.postData.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(params.postData.strlen()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_slist* list = nullptr;
  for (int i = 0; i < params.headers.Numero(); ++i) list = curl_slist_append(list, params.headers[i].c_str());
  if (list != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  if (!params.user.is_null()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, params.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, params.password.c_str());
  }
  if (!params.cookieFile.is_null()) {
    // Cookies are read from this file for the request, and written back to it only when the handle
    // is cleaned up.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, params.cookieFile.c_str());
    curl_easy_setopt(c, CURLOPT_COOKIEJAR, params.cookieFile.c_str());
  }
  if (params.UseCustomCertificate) {
    // The custom roots are the deployment's CA file; without one the system bundle stays.
    const DString ca = TDeploymentSettings::CaFile();
    if (!ca.is_null()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  }
  if (params.timeout > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(params.timeout));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeaders);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
  ProgresoAlMonitor(c, params.monitor);
  TFicheroVXR fichero;
  const bool a_fichero = !params.outFile.str.is_null();
  if (a_fichero) {
    if (!fichero.Abre(params.outFile, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO, &str_error,
                      nullptr)) {
      curl_slist_free_all(list);
      curl_easy_cleanup(c);
      return false;
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &fichero);
  }
  // Connected only when no output file was asked for, which is why the size check after the
  // transfer also tests a_fichero.
  TCuerpoTexto cuerpo(&response.body);
  if (!a_fichero) CuerpoEnTexto(c, cuerpo);
  const CURLcode res = curl_easy_perform(c);
  response.code = CodigoRespuestaCurl(c);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  bool ok = res == CURLE_OK;
  if (!a_fichero && CuerpoDemasiadoGrande(cuerpo, res)) {
    ok = false;
    response.error = kAnswerTooLarge;
    str_error = kAnswerTooLarge;
  } else if (!ok) {
    DString msg;
    msg.Dsprintf("curl_easy_perform error : %s with code :%d", curl_easy_strerror(res), static_cast<int>(res));
    response.error = msg;
    str_error = msg.c_str();
  }
  if (a_fichero) {
    TStringErr_i err_cierre;
    // The file is closed as good only for a complete 2xx answer. After a complete 404 it is closed
    // as not good while the method still returns true. A close error changes the result only when
    // everything before it went well.
    const bool bueno = ok && IsSuccessHTTPResponse(response.code);
    if (!fichero.CierraEx(bueno, &err_cierre) && bueno) {
      ok = false;
      str_error = err_cierre.c_str();
    }
  }
  return ok;
}
