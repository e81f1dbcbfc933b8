/*
 * Fetches a URL by writing the GET itself on a socket and reading the answer back. The URL is
 * split and checked first, the request text is built from its parts, and only then is the
 * connection opened. The header is read up to its empty line and parsed for status and length, and
 * the body then goes to a text or to a file. Body bytes that arrive with the header and those read
 * later pass through the same CuerpoGet, whose running total decides when the body is complete.
 * From the connection attempt onwards, every exit goes through the termina lambda, which closes
 * the socket and any open file.
 */
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "LogMask.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TSocketVXR.h"
#include "TStringErr.h"
#include "VLogG.h"
#include "Vectores.h"

// The GET written directly on a socket: plain HTTP, one request per connection.
// Nothing turns usar_sockets_directamente on; the path is kept whole and safe.

namespace {

constexpr const char* kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";
// Small, so that few body bytes are read along with the header.
constexpr int kHeaderChunk = 400;
constexpr int kBodyChunk = 65535;
// Counts the four bytes of the closing empty line too; it bounds the memory used when a server
// never ends its header.
constexpr size_t kMaxHeader = 64 * 1024;
constexpr int kDefaultTimeoutMs = 60000;
constexpr int kDefaultPort = 80;

// Narrows the half-open range [a, b) from both ends: " 120 " gives a = 1, b = 4 and "120". A text
// of blanks alone gives an empty string.
std::string Trimmed(const std::string& s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// A plain decimal number of at most 18 digits (no sign, no blanks inside).
bool PlainNumber(const std::string& s, int64_t& value) {
  // Eighteen digits reach at most 999999999999999999, which fits in int64_t, so the loop below
  // cannot overflow.
  if (s.empty() || s.size() > 18) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Written only on success; after a refusal the caller's variable keeps its earlier value.
  value = v;
  return true;
}

// Bytes that would change the request line or add header lines.
bool SafeForRequest(const std::string& s) {
  // Read as unsigned, so bytes from 0x80 up pass; as negative chars they would fall under the 0x20
  // test.
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The result is false in every case, so a caller can record the error and leave in one statement.
bool Falla(TStringErr& str_error, EtypeError kind, const char* text) {
  str_error.Set(kind, nullptr, text);
  return false;
}

}  // namespace

// On return length is -1 when no Content-Length was given, which differs from a declared 0. A
// failure in a later header line can leave status already filled.
bool Lee_Cabecera_HTTP(const char* header, int& status, int64_t& length, DString& str_error) {
  status = 0;
  length = -1;
  VectorS<DString> lineas(40, 40);
  const std::string texto(header != nullptr ? header : "");
  for (size_t pos = 0; pos < texto.size();) {
    size_t fin = texto.find("\r\n", pos);
    // A last line without a line break runs to the end of the text; pos then passes the size and
    // the loop ends.
    if (fin == std::string::npos) fin = texto.size();
    // Empty lines are dropped, so lineas[0] is the first line with text and the closing empty line
    // is never stored.
    if (fin > pos) lineas << DString(texto.substr(pos, fin - pos).c_str());
    pos = fin + 2;
  }
  if (lineas.Numero() == 0) {
    str_error = "Error in http header: empty";
    return false;
  }
  const std::string primera(lineas[0].c_str());
  // "HTTP/1.1 200 OK"
  const size_t sp = primera.find(' ');
  // In "HTTP/1.1 200 OK" sp is 8, the digits sit at 9 to 11 and position 12 must be a blank.
  // "HTTP/1.1 200" with nothing after it passes; "HTTP/1.1 2000" does not.
  if (primera.compare(0, 5, "HTTP/") != 0 || sp == std::string::npos || primera.size() < sp + 4 ||
      !std::isdigit(static_cast<unsigned char>(primera[sp + 1])) ||
      !std::isdigit(static_cast<unsigned char>(primera[sp + 2])) ||
      !std::isdigit(static_cast<unsigned char>(primera[sp + 3])) ||
      (primera.size() > sp + 4 && primera[sp + 4] != ' ')) {
    str_error = "Error in http header: no status line";
    return false;
  }
  // Cannot throw: the three characters were just checked to be digits.
  status = std::stoi(primera.substr(sp + 1, 3));
  for (int i = 1; i < lineas.Numero(); ++i) {
    const std::string linea(lineas[i].c_str());
    const size_t dp = linea.find(':');
    if (dp == std::string::npos) continue;
    const std::string nombre = Trimmed(linea.substr(0, dp));
    const std::string valor = Trimmed(linea.substr(dp + 1));
    if (strcasecmp(nombre.c_str(), "Content-Length") == 0) {
      int64_t v = 0;
      // An unreadable length is an error, not a missing one: treated as -1, a connection cut short
      // would pass for the normal end of the body.
      if (!PlainNumber(valor, v)) {
        str_error = "Error in http header: bad Content-Length <";
        str_error << valor.c_str() << ">";
        return false;
      }
      // A repeated header with the same value is accepted.
      if (length >= 0 && v != length) {
        str_error = "Error in http header: two different Content-Length";
        return false;
      }
      length = v;
    } else if (strcasecmp(nombre.c_str(), "Transfer-Encoding") == 0 &&
               strcasestr(valor.c_str(), "chunked") != nullptr) {
      // The body reader stores bytes as they come, so the chunk sizes would end up inside the
      // content.
      str_error = "Error in http header: chunked transfer coding is not supported";
      return false;
    }
  }
  return true;
}

namespace {

// Where a raw-socket GET goes, from its URL.
struct DestinoGet {
  // Kept as written in the URL, port included, for the Host line; host is the part used to
  // connect.
  std::string hostport;
  std::string path;
  std::string host;
  int puerto = kDefaultPort;
};

// Plain HTTP only; nothing of the URL may change the request line or add header lines.
bool PartesUrlGet(const std::string& u, DestinoGet& d, TStringErr& str_error) {
  std::string resto = u;
  if (strncasecmp(u.c_str(), "http://", 7) == 0) {
    resto = u.substr(7);
  } else if (u.find("://") != std::string::npos) {
    return Falla(str_error, GenericError, "The raw-socket GET speaks plain HTTP only");
  }
  const size_t slash = resto.find('/');
  d.hostport = resto.substr(0, slash);
  d.path = slash == std::string::npos ? std::string("/") : resto.substr(slash);
  d.host = d.hostport;
  const size_t colon = d.hostport.rfind(':');
  if (colon != std::string::npos) {
    d.host = d.hostport.substr(0, colon);
    int64_t p = 0;
    if (!PlainNumber(d.hostport.substr(colon + 1), p) || p < 1 || p > 65535) {
      return Falla(str_error, GenericError, "Bad port in URL");
    }
    d.puerto = static_cast<int>(p);
  }
  // The whole URL is checked as well as its parts, because the proxy form of the request sends it
  // complete.
  if (d.host.empty() || !SafeForRequest(d.hostport) || !SafeForRequest(d.path) || !SafeForRequest(u)) {
    return Falla(str_error, GenericError, "Bad URL for the raw-socket GET");
  }
  return true;
}

// A proxy needs the full URL to know where to forward the request; a direct server gets only the
// path.
DString PeticionGet(const std::string& u, const DestinoGet& d, bool por_proxy) {
  DString peticion("GET ");
  if (por_proxy) {
    peticion << u.c_str() << " HTTP/1.0\r\n";
  } else {
    peticion << d.path.c_str() << " HTTP/1.1\r\n";
  }
  peticion << kUserAgentLine << "Host: " << d.hostport.c_str() << "\r\n";
  peticion << (por_proxy ? "Proxy-Connection: Keep-Alive\r\n" : "Connection: Keep-Alive\r\n");
  peticion << "\r\n\r\n";
  return peticion;
}

// The header, in small pieces, up to its empty line; the bytes of the body
// that came with it go to cuerpo.
bool RecibeCabeceraGet(TSocketVXR& socket, TMonitorProc* monitor, int tout, std::string& cabecera, std::string& cuerpo,
                       TStringErr& str_error) {
  // Accumulates across reads, so an empty line split between two pieces is still found.
  std::string recibido;
  size_t finCab = std::string::npos;
  DString trozo;
  DString err;
  while (finCab == std::string::npos) {
    if (monitor != nullptr && monitor->HayStop()) {
      return Falla(str_error, InternetErrorDownloading, "Download cancelled");
    }
    // Goes in as the most bytes wanted and comes back as the bytes received, so it is set again on
    // each pass.
    int n = kHeaderChunk;
    if (!socket.Recv(trozo, n, err, tout)) {
      DString t("Error receiving http header: ");
      t << err.c_str();
      return Falla(str_error, InternetErrorDownloading, t.c_str());
    }
    if (n == 0) {
      return Falla(str_error, InternetErrorDownloading, "Error receiving http header: the connection ended before it");
    }
    recibido.append(trozo.c_str(), static_cast<size_t>(n));
    finCab = recibido.find("\r\n\r\n");
    // Until the empty line appears the limit applies to everything received; afterwards only to
    // the header, so body bytes in the last piece don't count against it.
    if (finCab == std::string::npos ? recibido.size() > kMaxHeader : finCab + 4 > kMaxHeader) {
      return Falla(str_error, InternetErrorDownloading, "Error receiving http header: longer than 65536 bytes");
    }
  }
  cabecera = recibido.substr(0, finCab + 4);
  cuerpo = recibido.substr(finCab + 4);
  return true;
}

// Where the body's bytes go: the file being downloaded (afile) or the answer
// text, with the monitor following the count.
struct CuerpoGet {
  int afile;
  DString& str;
  TFicheroVXR& fichero;
  TMonitorProc* monitor;
  int64_t declarada;  // the Content-Length, -1 without one
  int64_t total = 0;

  bool Guarda(const char* p, int n, TStringErr& str_error) {
    // Covers a header that arrived with no body bytes behind it.
    if (n <= 0) return true;
    total += n;
    if (monitor != nullptr) {
      // Progress is counted in units of 1024 bytes; a body without a declared length leaves the
      // monitor's total untouched.
      if (declarada > 0) monitor->pasostot.store(declarada / 1024);
      monitor->npasos = total / 1024;
    }
    // Zero selects the text; another value only means "to the file", since the writing goes
    // through fichero.
    if (afile == 0) {
      str << std::string(p, static_cast<size_t>(n)).c_str();
      return true;
    }
    if (!fichero.GuardaBytes(p, n)) return Falla(str_error, FileErrorWriting, "Error writing the downloaded file");
    return true;
  }
};

// The rest of the body: up to its declared length, or without one up to the
// end of the connection.
bool RecibeCuerpoGet(TSocketVXR& socket, CuerpoGet& c, int tout, TStringErr& str_error) {
  DString trozo;
  DString err;
  // Nothing is read when the declared length is 0 or the whole body already came with the header.
  while (c.declarada < 0 || c.total < c.declarada) {
    if (c.monitor != nullptr && c.monitor->HayStop()) {
      return Falla(str_error, InternetErrorDownloading, "Download cancelled");
    }
    int n = kBodyChunk;
    // Never asks beyond the declared end, as a connection kept open would leave the read waiting.
    // With 100000 declared and 300 stored, a full first read of 65535 leaves 34165 for the next.
    if (c.declarada >= 0 && c.declarada - c.total < n) n = static_cast<int>(c.declarada - c.total);
    if (!socket.Recv(trozo, n, err, tout)) {
      DString t("Error receiving http body: ");
      t << err.c_str();
      return Falla(str_error, InternetErrorDownloading, t.c_str());
    }
    if (n == 0) {
      if (c.declarada < 0) break;  // without a length the body ends with the connection
      DString t;
      t.Dsprintf("Error receiving http body: the connection ended after %lld of %lld bytes",
                 static_cast<long long>(c.total), static_cast<long long>(c.declarada));
      return Falla(str_error, InternetErrorDownloading, t.c_str());
    }
    if (!c.Guarda(trozo.c_str(), n, str_error)) return false;
  }
  return true;
}

}  // namespace

bool TInternetVXR::DescargaHTTP_VXR_sockets(const char* url, int afile, DString& str, const TStringNomFitx& nom,
                                            TStringErr& str_error, TMonitorProc* monitor, DString* filename) {
  const std::string u(url != nullptr ? url : "");
  DestinoGet destino;
  if (!PartesUrlGet(u, destino, str_error)) return false;
  const DString peticion = PeticionGet(u, destino, usar_sockets_proxy);

  // Drops any earlier connection before the host and port are changed.
  Socket.Close();
  if (usar_sockets_proxy) {
    int64_t p = 0;
    if (!PlainNumber(std::string(proxy_port.c_str()), p) || p < 1 || p > 65535) {
      return Falla(str_error, GenericError, "Bad proxy port");
    }
    Socket.host = proxy_host;
    Socket.port = static_cast<int>(p);
  } else {
    Socket.host = destino.host.c_str();
    Socket.port = destino.puerto;
  }
  Socket.sconexion = sconexion;
  int tout = kDefaultTimeoutMs;
  if (config_time_outs && segs_timeout > 0) tout = segs_timeout * 1000;
  // A configured limit of 1 second gives 1000, which is raised to 1001.
  if (tout <= 1000) tout = 1001;  // the socket only takes limits above one second

  DString err;
  TFicheroVXR fichero;
  bool abierto = false;
  const DString masked = MaskUrlForLog(u.c_str());

  // The outcome is passed to CierraEx, and a failed close turns success into failure. An earlier
  // error is kept, not overwritten by the one from closing.
  auto termina = [&](bool resultado) {
    Socket.Close();
    if (abierto) {
      TStringErr_i err_cierre;
      if (!fichero.CierraEx(resultado, &err_cierre) && resultado) {
        resultado = false;
        str_error.Set(FileErrorWriting, nullptr, err_cierre.c_str());
      }
    }
    if (!resultado) {
      VLogG("DescargaHTTP_VXR_sockets", SVL_INFO, Log_Local, 0, NETWORK_TAG, "GET %s failed: %s", masked.c_str(),
            str_error.c_str());
    }
    return resultado;
  };

  if (!Socket.Connect(err)) {
    str_error.Set(NoInternet, nullptr, err.c_str());
    return termina(false);
  }
  if (!Socket.Send(peticion.c_str(), peticion.strlen(), err, tout)) {
    str_error.Set(InternetErrorDownloading, nullptr, err.c_str());
    return termina(false);
  }
  std::string cabecera;
  std::string cuerpo;
  if (!RecibeCabeceraGet(Socket, monitor, tout, cabecera, cuerpo, str_error)) return termina(false);

  int status = 0;
  int64_t declarada = -1;
  if (!Lee_Cabecera_HTTP(cabecera.c_str(), status, declarada, err)) {
    Falla(str_error, InternetErrorDownloading, err.c_str());
    return termina(false);
  }
  // Filled only when the caller's name is still null, and before the status check, so an error
  // response can set it too.
  if (filename != nullptr && filename->is_null()) *filename = Extract_Filename_Headers(cabecera.c_str());
  if (!IsSuccessHTTPResponse(status)) {
    str_error.SetInternetError(status, nullptr);
    return termina(false);
  }
  // Bytes beyond the declared length are not part of this body and would push total past it.
  if (declarada >= 0 && static_cast<int64_t>(cuerpo.size()) > declarada) cuerpo.resize(static_cast<size_t>(declarada));

  if (afile != 0) {
    // When the body goes to a file, str receives the header; otherwise it receives the body alone.
    str << cabecera.c_str();
    if (!TFitxUtils::Verifica_Existencia_Carpeta(nom, true)) {
      TStringErr_i ignorado;
      TFitxUtils::Crea_Carpeta(nom, true, &ignorado);
    }
    // Through the file object's temporary file: only a complete body replaces
    // the target.
    TStringErr_i err_abre;
    if (!fichero.Abre(nom, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_TEMPINTERMEDIO, &err_abre, nullptr)) {
      Falla(str_error, FileErrorWriting, "Error creating file to download");
      return termina(false);
    }
    // Set only after a successful open, so termina does not close a file that was never opened.
    abierto = true;
  }
  CuerpoGet destino_cuerpo{afile, str, fichero, monitor, declarada};
  // The bytes that came with the header go first, which keeps the body in order and starts total
  // at the right count for the loop.
  if (!destino_cuerpo.Guarda(cuerpo.data(), static_cast<int>(cuerpo.size()), str_error)) return termina(false);
  if (!RecibeCuerpoGet(Socket, destino_cuerpo, tout, str_error)) return termina(false);
  return termina(true);
}
