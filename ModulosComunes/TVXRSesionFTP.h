#pragma once
// One logged-in FTP connection to the Wi-Fi device, with what the file layer asks
// of it: folders, listings, uploads and downloads (into a file or into memory),
// size, date, deletion, a room request and the device's SITE command. Every
// operation that talks to the server holds the session's recursive lock for its
// whole run, so the file layer may call it from any thread and commands never
// interleave on the one control connection.
#include <atomic>
#include <cstdint>

#include "DString.h"
#include "FtpLib.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TInternetVXR;
class TStringErr;
class TMonitorProc;
class TFicheroVXR;
class TCriticalSectionVXR;

class TVXRSesionFTP {
 public:
  // Own format of a login failure (one "%s" for the server's reply); empty: "Login failure %s".
  DString strErr_Login;
  // Own message of a failed connection; empty: "Unable to conect to the FTP server".
  DString strErr_NoServ;
  // Downloads go to "<target>.part" first and are moved onto the target at the end.
  bool downoadFilePart;
  // The session's recursive lock; it lives as long as the session.
  TCriticalSectionVXR* sec;
  // The logged-in control connection, null while unconnected.
  netbuf* hFtp;
  // Guarded operations running (nesting included).
  std::atomic<int> is_processing;

  TVXRSesionFTP();
  ~TVXRSesionFTP();
  TVXRSesionFTP(const TVXRSesionFTP&) = delete;
  TVXRSesionFTP& operator=(const TVXRSesionFTP&) = delete;

  // Connects to server (":port" added when port > 0) and logs in; a null user or
  // password is "anonymous". Data connections are always passive.
  bool Init(TInternetVXR& inet, const char* server, const char* user, const char* password, TStringErr& err,
            bool pasivo, int port);
  bool ExistsConnection();
  // Connected and answering "PWD".
  bool IsConnected();
  void Close();

  // "CWD" (an empty path is "/"), tried twice.
  bool ChangeDir(const char* path, TStringErr& err, bool change_from_winformat = true);
  bool GetCurrentDir(TStringNomFitx& path, TStringErr& err);
  bool CreateDir(const char* path, TStringErr& err, bool change_from_winformat = true);
  // "LIST" of the current folder: one name per entry, folders with a leading '/'.
  bool ListaArchivos(VectorS<DString>& lista, TStringErr& err);
  // Uploads the local file to the remote path through "<remote>.$$$", renamed over
  // the target only after a complete transfer.
  bool Envia_Archivo(const TStringNomFitx& local, const char* remote, TStringErr& err, TMonitorProc* monitor,
                     bool cerrar_conexion = false);
  // Downloads the remote file into the local path through a temporary file: a
  // failed or cancelled download leaves the earlier local file as it was, and so
  // does one whose byte count differs from the size the device announced.
  bool Descarga_Archivo(const char* remote, const TStringNomFitx& local, TStringErr& err, TMonitorProc* monitor,
                        int* maxsize = nullptr);
  // At most size bytes of the remote file from position pos into mem.
  bool Descarga_Archivo_Mem(const char* remote, void* mem, int size, int64_t pos, TStringErr& err,
                            TMonitorProc* monitor);
  // Bytes of the remote file; -1 when it cannot be learnt.
  int64_t GetFileSize(const char* remote, bool change_from_winformat = true);
  // The "MDTM" reply after its code into date (at least 80 bytes).
  bool GetFileDate(const char* remote, char* date, bool change_from_winformat = true);
  bool Delete(const char* remote, TStringErr& err);
  bool DeleteDir(const char* remote, TStringErr& err);
  // Asks the device for room; true only on the reply "200 OK".
  bool Allow_Disk_Space(uint32_t sizeKb);
  // With site: "SITE <command>", true on a 2xx reply. Without: false, nothing sent.
  bool DoFtpCommand(bool site, const char* command, DString& response);
};

// Holds a session's lock for the length of a scope and counts the operation. With
// a monitor (and none given by an enclosing scope) every wait on the device within
// the scope also ends when the monitor is stopped.
class TIsProcessingM {
 public:
  TVXRSesionFTP* s;
  explicit TIsProcessingM(TVXRSesionFTP* _s, TMonitorProc* monitor = nullptr);
  ~TIsProcessingM();
  TIsProcessingM(const TIsProcessingM&) = delete;
  TIsProcessingM& operator=(const TIsProcessingM&) = delete;

 private:
  netbuf* cancel_puesto_;  // the connection whose cancel hook this scope set
};

// ---- the engine's callback record with objects behind it ----
class TDataIOFtpCpp {
 public:
  TDataIOFtp io;
  TMonitorProc* Monitor;

  TDataIOFtpCpp();
  virtual bool FuncIOcp(void* data, int& length) = 0;
  virtual ~TDataIOFtpCpp() = default;
  TDataIOFtpCpp(const TDataIOFtpCpp&) = delete;
  TDataIOFtpCpp& operator=(const TDataIOFtpCpp&) = delete;

  // The function the engine calls: progress and cancel through the monitor, then FuncIOcp.
  static int FuncIOc(void* context, void* data, int* length);
};

// Bytes from a file (upload, leer) or into a file (download).
class TDataIOTFicheroVXR : public TDataIOFtpCpp {
 public:
  TFicheroVXR* fitx;
  bool leer;
  // Bytes of the file left to send.
  int64_t sizetot;
  // Bytes moved so far (read from or written to the file).
  int64_t movidos;
  // A download stops, failed, as soon as it would write more than this many bytes
  // (-1: no bound); excedido then says so.
  int64_t limite = -1;
  bool excedido = false;

  TDataIOTFicheroVXR(TFicheroVXR* _fitx, bool _leer, TMonitorProc* monitor = nullptr);
  bool FuncIOcp(void* data, int& length) override;
};

// Bytes from memory (upload, leer) or into memory (download); a full memory
// accepts 0 bytes, which ends a download early and successfully.
class TDataIOMem : public TDataIOFtpCpp {
 public:
  char* memptr;
  char* memptr0;
  bool leer;
  int64_t lentot;

  TDataIOMem(void* mem, int64_t len, bool _leer, TMonitorProc* monitor = nullptr);
  bool FuncIOcp(void* data, int& length) override;
};

// Collects a listing as text.
class TDataIOWriteDString : public TDataIOFtpCpp, public DString {
 public:
  TDataIOWriteDString();
  bool FuncIOcp(void* data, int& length) override;
};

// A listing line cut to its name ('/' in front for a folder): the name starts at
// column 62, or 4 characters after a ':' (the time of day, "hh:mm ") before that
// column. A line with another ':' before column 62 gives an empty name (refused).
void Limpia_Dir_Ftp(DString& linea);

// The FTP listing of a folder iterator over the registered session.
class TVXRSesionFTP_B {
 public:
  TVXRSesionFTP* ftp;      // not owned
  VectorS<DString> lista;  // names, folders with a leading '/'
  int32_t n;
  DString hot1;  // the pattern's folder in local form ("FTP1:/folder")

  explicit TVXRSesionFTP_B(TVXRSesionFTP* _ftp);
  // Lists the folder of the pattern; hot0s is the pattern's remote part.
  bool MakeList(const TStringNomFitx& hot0, const DString& hot0s, TStringErr& strErr);
  // The next entry's full path ("" after the last one) and folder flag.
  void GetNext(DString& str, bool& es_dir);
};
