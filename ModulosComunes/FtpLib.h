#pragma once
// A small FTP client (RFC 959) of free functions over a connection record: one
// control connection per session, one data connection per transfer, replies read
// line by line and judged by their first digit. Transfers move their bytes
// through a callback record (TDataIOFtp) filled by the caller, who decides where
// bytes come from and go to and may stop a transfer early (the engine then sends
// "ABOR" and drains both replies). Every function returns non-zero on success and
// 0 on failure; the server's last reply (or the engine's own text) stays readable
// through FtpLastResponse.
//
// Sockets come from platform/socket.h with the deployment's FTP connect and
// receive time-outs; data connections go to the control connection's peer, only
// the port is taken from a "PASV" reply (an active-mode caller is taken only from
// that peer). No command holding CR or LF is sent.
//
// Nothing a server sends keeps a caller waiting for ever: a whole reply (all its
// lines) must arrive within the receive time-out; a data connection must move at
// least FTPLIB_MIN_WINDOW_BYTES per second of each receive time-out; a listing
// must end within one receive time-out and stay under FTPLIB_LISTING_MAX_BYTES and
// FTPLIB_LISTING_MAX_LINES. While it waits the engine asks the connection's cancel
// hook (netbuf::cancelcb) every FTPLIB_CANCEL_STEP_MS.
#include <sys/time.h>

#include <cstdint>

constexpr int FTPLIB_BUFSIZ = 8192;
constexpr int FTPLIB_RESPONSE_SIZE = 256;
// The block of a binary transfer: few system calls per MiB on a fast link.
constexpr int FTPLIB_DATA_BUFSIZ = 256 * 1024;
// A listing beyond these is refused ("FTP listing too long").
constexpr int64_t FTPLIB_LISTING_MAX_BYTES = 4 * 1024 * 1024;
constexpr int64_t FTPLIB_LISTING_MAX_LINES = 100000;
// A reply of more lines than this is refused.
constexpr int FTPLIB_REPLY_MAX_LINES = 1000;
// Bytes a data connection must move per second of a receive time-out (a window).
constexpr int64_t FTPLIB_MIN_WINDOW_BYTES = 1024;
constexpr int FTPLIB_CANCEL_STEP_MS = 100;

// Why the last operation on a connection gave up (netbuf::motivo); the text is in
// the reply buffer.
constexpr int FTPLIB_MOTIVO_NONE = 0;
constexpr int FTPLIB_MOTIVO_TIMEOUT = 1;         // "Timed out waiting for the FTP server"
constexpr int FTPLIB_MOTIVO_STALLED = 2;         // "FTP transfer stalled"
constexpr int FTPLIB_MOTIVO_TOO_LONG = 3;        // "FTP listing too long"
constexpr int FTPLIB_MOTIVO_CANCELLED = 4;       // "FTP operation cancelled"
constexpr int FTPLIB_MOTIVO_REPLY_TOO_LONG = 5;  // "FTP reply too long"

// Connection directions (netbuf::dir).
constexpr int FTPLIB_CONTROL = 0;
constexpr int FTPLIB_READ = 1;
constexpr int FTPLIB_WRITE = 2;

// Transfer types of FtpAccess.
constexpr int FTPLIB_DIR = 1;          // "NLST"
constexpr int FTPLIB_DIR_VERBOSE = 2;  // "LIST"
constexpr int FTPLIB_FILE_READ = 3;    // "RETR"
constexpr int FTPLIB_FILE_WRITE = 4;   // "STOR"

// Transfer modes.
constexpr char FTPLIB_ASCII = 'A';
constexpr char FTPLIB_IMAGE = 'I';

// Data-connection modes (netbuf::cmode).
constexpr int FTPLIB_PASSIVE = 1;
constexpr int FTPLIB_PORT = 2;

// Options of FtpOptions.
constexpr int FTPLIB_CONNMODE = 1;
constexpr int FTPLIB_CALLBACK = 2;
constexpr int FTPLIB_IDLETIME = 3;
constexpr int FTPLIB_CALLBACKARG = 4;
constexpr int FTPLIB_CALLBACKBYTES = 5;

typedef struct NetBuf netbuf;

// Idle and progress callback: (connection, bytes moved, argument); 0 stops.
typedef int (*FtpCallback)(netbuf* nControl, int64_t xfered, void* arg);

struct NetBuf {
  char* cput;    // write position in buf
  char* cget;    // read position in buf
  int handle;    // the socket
  int cavail;    // bytes in buf not yet consumed
  int cleft;     // free bytes left in buf
  char* buf;     // FTPLIB_BUFSIZ line buffer (control, and data in ASCII mode)
  int dir;       // FTPLIB_CONTROL, FTPLIB_READ or FTPLIB_WRITE
  netbuf* ctrl;  // data connection: its control connection
  netbuf* data;  // control connection: the open data connection, or null
  int cmode;     // control connection: FTPLIB_PASSIVE or FTPLIB_PORT
  struct timeval idletime;
  FtpCallback idlecb;
  void* idlearg;
  int64_t xfered;                       // bytes moved on this data connection
  int64_t cbbytes;                      // call idlecb each time more than this many bytes moved (0: never)
  int64_t xfered1;                      // bytes moved since the last such call
  char response[FTPLIB_RESPONSE_SIZE];  // last reply line, NUL-terminated, ending in LF
  // What the engine keeps besides: the control connection's peer (data connections
  // go there), the receive time-out, and whether the connection broke (a control
  // connection that lost a reply sends nothing more).
  uint32_t peer_addr;
  int recv_timeout_ms;
  int failed;
  // The running wait's deadline (steady clock, ms); on a data connection the end of
  // its window, renewed while at least the minimum moved in it (renew), fixed for a
  // listing (renew 0).
  int64_t deadline_ms;
  int64_t window_bytes;
  int renew;
  // Asked while waiting: non-zero stops the wait (copied to data connections).
  int (*cancelcb)(void* arg);
  void* cancelarg;
  // FTPLIB_MOTIVO_*: why the last operation gave up; set on the control connection.
  int motivo;
};

// The callback record of the transfer functions. On a download FuncIO consumes
// *len bytes of data (it may lower *len); on an upload it fills up to *len bytes
// into data and sets *len to the count (0 at the end). A return of 0 stops.
struct TDataIOFtp {
  int (*FuncIO)(void* context, void* data, int* len);
  void* context;
};

// The text of a FTPLIB_MOTIVO_* (empty for none).
const char* FtpMotivoTexto(int motivo);

// Sockets need no start-up here; kept for callers that expect it.
int FtpInit();
// "host", "host:port" or "host:service"; without a port the "ftp" service's.
int FtpConnect(const char* host, netbuf** nControl);
int FtpOptions(int opt, intptr_t val, netbuf* nControl);
int FtpLogin(const char* user, const char* pass, netbuf* nControl);
// Sends one command line; reads the reply unless expresp is 0.
int FtpSendCmd(const char* cmd, char expresp, netbuf* nControl);
// The last reply of a control connection; null for a data or null connection.
char* FtpLastResponse(netbuf* nControl);
int FtpSite(const char* cmd, netbuf* nControl);
int FtpSysType(char* buf, int max, netbuf* nControl);
int FtpMkdir(const char* path, netbuf* nControl);
int FtpChdir(const char* path, netbuf* nControl);
int FtpCDUp(netbuf* nControl);
int FtpRmdir(const char* path, netbuf* nControl);
// The folder between the reply's first two double quotes (at most max - 1 bytes).
int FtpPwd(char* path, int max, netbuf* nControl);
int FtpSize(const char* path, int64_t* size, char mode, netbuf* nControl);
// The reply after its code, cut to max - 1 bytes and NUL-terminated.
int FtpModDate(const char* path, char* dt, int max, netbuf* nControl);
int FtpRename(const char* src, const char* dst, netbuf* nControl);
int FtpDelete(const char* path, netbuf* nControl);
// "ALLO <sizeKb>000"; true only on the reply line "200 OK".
int FtpAllowDiskSpace(uint32_t sizeKb, netbuf* nControl);
int FtpAccess(const char* path, int typ, int mode, netbuf* nControl, netbuf** nData);
int FtpRead(void* buf, int max, netbuf* nData);
int FtpWrite(const void* buf, int len, netbuf* nData);
// Closes a data connection (its completion reply decides) or a control connection (0).
int FtpCloseD(netbuf* nData);
int FtpXfer_VXR(TDataIOFtp* io, const char* path, netbuf* nControl, int typ, int mode);
int FtpDir_VXR(TDataIOFtp* io, const char* path, netbuf* nControl, bool verbose);
// "REST <pos>" first when pos > 0, then "RETR".
int FtpGet_VXR(TDataIOFtp* io, const char* path, int mode, netbuf* nControl, int64_t pos);
int FtpPut_VXR(TDataIOFtp* io, const char* path, int mode, netbuf* nControl);
// Transfers to and from a local file of our path syntax (null: standard output / input).
int FtpNlst(const char* output, const char* path, netbuf* nControl);
int FtpDir(const char* output, const char* path, netbuf* nControl);
int FtpGet(const char* output, const char* path, char mode, netbuf* nControl);
int FtpPut(const char* input, const char* path, char mode, netbuf* nControl);
// "QUIT", then the connection is closed and freed.
void FtpQuit(netbuf* nControl);
