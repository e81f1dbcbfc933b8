#pragma once
// The log-file writer and the program's log files. Each line is appended whole
// in one write under the writer's lock, so any thread may log and the lines of
// several processes writing one log interleave whole. The file stays open from
// one line to the next, and each line goes to the file that its name names then
// (another process may have moved the log aside or deleted it).
// One writer is the common log: every Log_Local line of the levelled log ends
// there.
#include <atomic>
#include <cstdint>

#include "DString.h"
#include "TFicheroVXR.h"
#include "TStringNomFitx.h"
#include "platform/logfile.h"

class TCriticalSectionVXR;
class TProcessOsal;

// The size past which a log moves to its ".old" companion.
constexpr int32_t DEFAULT_LOGSIZE_BYTES = 10000000;

class TRegistra {
 public:
  // Set by Init; until then every line is dropped. Read by every logging thread.
  std::atomic<bool> registrar_ok;
  bool nombre_fecha;  // nom holds "__DATE__"
  int32_t indent;     // extra two-blank steps after the time
  TFicheroVXR fp;     // open only while a numbered fallback name is chosen
  bool init;          // the first line fixed the folder and nom_old
  int32_t registraStartTime;
  TStringNomFitx nom;
  TStringNomFitx nom_old;
  TCriticalSectionVXR* crit;
  TProcessOsal* process;
  bool avoidAdditionalWriting;  // no banner, no closing line
  bool newNameLog;              // a relative name stays relative
  bool limitFileSize;
  bool alternameName;  // numbered names when the file cannot be opened
  int32_t max_tamany;

  TRegistra(const TStringNomFitx& _fitx, bool _avoidAdditionalWriting, bool _newNameLog, bool _avoidSizeLimit,
            bool _alternameName, bool _doInit);
  virtual ~TRegistra();
  TRegistra(const TRegistra&) = delete;
  TRegistra& operator=(const TRegistra&) = delete;

  // Starts the writer: from now on lines are written, the first one after the banner.
  void Init();
  void InitWithLogSize(int32_t logsize);

  TRegistra& operator()(const char* str, bool fecha);
  TRegistra& operator<<(const char* str);
  TRegistra& operator<<(char c);
  TRegistra& operator<<(int n);

  // Lines that were handed over after Init but never reached a file: the
  // file could not be opened, there was no folder for it, or the line came
  // from inside this writer's own write on the same thread.
  int LineasPerdidas() const { return lineas_perdidas.load(std::memory_order_relaxed); }
  // Rotations whose fresh file could not be created ("Cannnot open file REGISTRA to write").
  int RotacionesFallidas() const { return rotaciones_fallidas.load(std::memory_order_relaxed); }

  // Lets the log file go (it is kept open between lines); the next line opens it again.
  void CierraArchivo();

  // Makes the creation of the fresh file after a rotation fail, as a full or
  // vanished disk would; for tests of that path only.
  static void SimulaFalloRotacion(bool fallo);

 private:
  void Reg(const char* _str, bool addLogHeader);
  void RegBloqueado(const char* _str, bool addLogHeader);
  DString Hora_Actual();
  void AddDate(DString& linea);
  void AddProcessAndThreadId(DString& linea);
  void LogRotateIfNeeded(const TStringNomFitx& escrito, int64_t tam);
  void LogRotate(const TStringNomFitx& escrito, int64_t limite);
  // The folder rule: a name that must not stay relative goes to the log folder.
  bool AplicaCarpeta();
  bool AbreNumerado(const TStringNomFitx& nombre);
  bool AnyadeLinea(const TStringNomFitx& nombre, const DString& linea, int64_t* tam);

  plat::HeldLogFile archivo;  // the log file between lines, under crit
  std::atomic<int> lineas_perdidas{0};
  std::atomic<int> rotaciones_fallidas{0};
};

class TRegistraGPS : public TRegistra {
 public:
  DString ultimo_err_comm;
  int32_t nerror_com;

  // The common log on "orvela.log", not started; it becomes the common log.
  TRegistraGPS();
  ~TRegistraGPS() override = default;

  // "COMM Error: <err> <info>", once per different text, at most 19 lines.
  void ErrorComm(const char* err, const char* info);
};

class TRegistraNMEA : public TRegistra {
 public:
  explicit TRegistraNMEA(const char* logName);
  ~TRegistraNMEA() override = default;
};

// The writer of the common log; null when there is none. Read by every logging
// thread. A reference to its member of g_common_globals (TCommonGlobals.h).
extern std::atomic<TRegistra*>& _RegistraComun;
// The two writers of the program, built at static initialisation and never destroyed.
extern TRegistraGPS& RegistraGPS;
extern TRegistraNMEA& RegistraNMEA;
// Their file names.
extern const char* const rnom;
extern const char* const rnomNMEA;

// Writes one line to the common log; fecha adds the date, process and thread header.
void RegistraComun(const char* str, bool fecha);
// RegistraGPS (str, ret), for callers that take a plain function.
void RegistraGPS_c(const char* str, bool ret);

// Observers see every line handed to the common log, as composed by the caller and
// before any file header is added, whether or not a file is written (also before
// the writer is started). Used by tests and by in-process log viewers.
using TLogLineObserver = void (*)(void* ctx, const char* line);
void AddLogLineObserver(TLogLineObserver observer, void* ctx);
void RemoveLogLineObserver(TLogLineObserver observer, void* ctx);
