#include "TRegistra.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "GetTickCountAdv.h"
#include "TCommonGlobals.h"
#include "TCriticalSectionVXR.h"
#include "TFitxUtils.h"
#include "TProcessOsal.h"
#include "TTemps.h"
#include "TThreadVXR.h"
#include "platform/file.h"

extern const char* const rnom = "orvela.log";
extern const char* const rnomNMEA = "orvela_nmea.txt";

std::atomic<TRegistra*>& _RegistraComun = g_common_globals._RegistraComun;

namespace {

constexpr int kAbreLinea =
    FITX_VXR_LEER | FITX_VXR_TEXTO | FITX_VXR_LEERESCRIBIR | FITX_VXR_64BITS | FITX_VXR_NO_EVENT;  // 66,697
constexpr int kAbreLineaCrea =
    FITX_VXR_GUARDAR | FITX_VXR_TEXTO | FITX_VXR_LEERESCRIBIR | FITX_VXR_64BITS | FITX_VXR_NO_EVENT;  // 66,698
constexpr int kAbreExistente = FITX_VXR_LEER | FITX_VXR_TEXTO | FITX_VXR_LEERESCRIBIR;                // 137
constexpr int kCreaVacio = FITX_VXR_GUARDAR | FITX_VXR_TEXTO | FITX_VXR_LEERESCRIBIR;                 // 138

const char* const kTextoFalloRotacion = "Cannnot open file REGISTRA to write";

// The mark that starts every log file.
const char kMarcaUtf8[] = "\xEF\xBB\xBF";

std::atomic<bool> g_simula_fallo_rotacion{false};

// The writers that are in the middle of a line on this thread. The file layer may
// log (or warn) while a writer holds its file open; such a line must not reach the
// same writer again, or it would be written into, and close, the file of the line
// being written.
struct EscrituraEnCurso {
  const TRegistra* writer;
  EscrituraEnCurso* prev;
};
thread_local EscrituraEnCurso* t_escrituras = nullptr;

bool EscribiendoEnEsteHilo(const TRegistra* w) {
  for (const EscrituraEnCurso* e = t_escrituras; e != nullptr; e = e->prev) {
    if (e->writer == w) return true;
  }
  return false;
}

class MarcaEscritura {
 public:
  explicit MarcaEscritura(const TRegistra* w) : nodo_{w, t_escrituras} { t_escrituras = &nodo_; }
  ~MarcaEscritura() { t_escrituras = nodo_.prev; }
  MarcaEscritura(const MarcaEscritura&) = delete;
  MarcaEscritura& operator=(const MarcaEscritura&) = delete;

 private:
  EscrituraEnCurso nodo_;
};

// The writer's own lock must never warn about itself: the warning would be a log line.
class GuardaSinAviso {
 public:
  explicit GuardaSinAviso(const TCriticalSectionVXR* crit) : g_(crit, false) {
    g_.warn = false;
    g_.Entra();
  }

 private:
  TCriticalSectionVXREntra g_;
};

void SetNomPorFecha(TStringNomFitx& nombre) {
  TTempsUTC ahora;
  ahora.Set_Ahora();
  DString fecha;
  ahora.A_str_aaaa_mm_dd(fecha);
  nombre.str.Sustituye("__DATE__", fecha.c_str());
}

struct Observers {
  std::mutex lock;
  std::vector<std::pair<TLogLineObserver, void*>> list;
};

Observers& TheObservers() {
  static Observers* o = new Observers;  // never destroyed: lines may come during exit
  return *o;
}

void NotifyObservers(const char* str) {
  Observers& o = TheObservers();
  std::lock_guard<std::mutex> g(o.lock);
  for (auto& [fn, ctx] : o.list) fn(ctx, str);
}

TRegistraGPS& CreaRegistraGPS() {
  static TRegistraGPS* r = new TRegistraGPS;  // never destroyed: lines may come during exit
  return *r;
}

TRegistraNMEA& CreaRegistraNMEA() {
  static TRegistraNMEA* r = new TRegistraNMEA(rnomNMEA);
  return *r;
}

// The two writers that are never destroyed let their files go at exit; a line
// that still comes afterwards opens the file again for itself. A writer whose
// lock is taken (a line of another thread, or in a child after fork a thread
// that is no longer there) is left to the system, which closes it anyway.
void CierraAlSalir() {
  for (TRegistra* r : {static_cast<TRegistra*>(&CreaRegistraGPS()), static_cast<TRegistra*>(&CreaRegistraNMEA())}) {
    if (r->crit == nullptr || !r->crit->TryEntra()) continue;
    r->CierraArchivo();
    r->crit->Sale();
  }
}

[[maybe_unused]] const bool g_cierra_al_salir = std::atexit(CierraAlSalir) == 0;

}  // namespace

TRegistraGPS& RegistraGPS = CreaRegistraGPS();
TRegistraNMEA& RegistraNMEA = CreaRegistraNMEA();

// ---------------------------------------------------------------- TRegistra

TRegistra::TRegistra(const TStringNomFitx& _fitx, bool _avoidAdditionalWriting, bool _newNameLog, bool _avoidSizeLimit,
                     bool _alternameName, bool _doInit)
    : registrar_ok(false),
      nombre_fecha(false),
      indent(0),
      init(false),
      registraStartTime(0),
      crit(nullptr),
      process(nullptr),
      avoidAdditionalWriting(_avoidAdditionalWriting),
      newNameLog(_newNameLog),
      limitFileSize(!_avoidSizeLimit),
      alternameName(_alternameName),
      max_tamany(DEFAULT_LOGSIZE_BYTES) {
  TRegistra* nadie = nullptr;
  _RegistraComun.compare_exchange_strong(nadie, this);
  nom = _fitx;
  nombre_fecha = nom.str.Contains("__DATE__");
  process = TProcessOsalBuilder::Build();
  // Made here rather than by Init, so that Init and the first lines of other
  // threads never race to create it.
  crit = new TCriticalSectionVXR;
  if (_doInit) Init();
}

TRegistra::~TRegistra() {
  if (fp.Abierto() && !avoidAdditionalWriting) Reg("fin\r\n", true);
  delete crit;
  crit = nullptr;
  delete process;
  process = nullptr;
  TRegistra* yo = this;
  _RegistraComun.compare_exchange_strong(yo, nullptr);
}

bool TRegistra::AplicaCarpeta() {
  if ((!newNameLog || nom.str.is_null()) && !nom.Path_Absoluto()) return nom.Set_Path_AppLog();
  return true;
}

void TRegistra::Init() {
  {
    GuardaSinAviso g(crit);
    if (init) return;
    AplicaCarpeta();
    registraStartTime = static_cast<int32_t>(GetTickCountAdv());
    registrar_ok.store(true, std::memory_order_release);
  }
  if (!avoidAdditionalWriting) {
    DString banner;
    for (int i = 0; i < 64; ++i) banner << '*';
    banner << "\r\n" << Hora_Actual() << " Start\r\n";
    Reg(banner.c_str(), true);
  }
}

void TRegistra::InitWithLogSize(int32_t logsize) {
  {
    GuardaSinAviso g(crit);
    max_tamany = logsize;
  }
  Init();
}

TRegistra& TRegistra::operator()(const char* str, bool fecha) {
  Reg(str, fecha);
  return *this;
}

TRegistra& TRegistra::operator<<(const char* str) {
  Reg(str, true);
  return *this;
}

TRegistra& TRegistra::operator<<(char c) {
  const char texto[2] = {c, '\0'};
  Reg(texto, true);
  return *this;
}

TRegistra& TRegistra::operator<<(int n) {
  char texto[16];
  std::snprintf(texto, sizeof texto, "%d", n);
  Reg(texto, true);
  return *this;
}

void TRegistra::CierraArchivo() {
  GuardaSinAviso g(crit);
  archivo.Close();
}

void TRegistra::SimulaFalloRotacion(bool fallo) { g_simula_fallo_rotacion.store(fallo); }

void TRegistra::Reg(const char* _str, bool addLogHeader) {
  if (!registrar_ok.load(std::memory_order_acquire)) return;
  if (EscribiendoEnEsteHilo(this)) {
    lineas_perdidas.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  GuardaSinAviso g(crit);
  MarcaEscritura marca(this);
  // No log call may end the program: whatever the file layer throws stays here.
  try {
    RegBloqueado(_str != nullptr ? _str : "", addLogHeader);
  } catch (const std::runtime_error&) {
    rotaciones_fallidas.fetch_add(1, std::memory_order_relaxed);
  } catch (...) {
    lineas_perdidas.fetch_add(1, std::memory_order_relaxed);
  }
  if (fp.Abierto()) fp.Cierra();
}

void TRegistra::RegBloqueado(const char* _str, bool addLogHeader) {
  if (!init) {
    if (!AplicaCarpeta()) {
      lineas_perdidas.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    nom_old = nom;
    nom_old.Cambia_Ext("old");
    init = true;
  }

  int len = static_cast<int>(std::strlen(_str));
  if (len > 0 && _str[len - 1] == '\n') --len;

  TStringNomFitx nombre(nom);
  if (nombre_fecha) {
    SetNomPorFecha(nombre);
    if (fp.Abierto() && fp.NomOriginal() != nombre) fp.Cierra();
  }

  // The whole line goes to the file in one write at its end, so that the lines of
  // other processes writing the same log interleave whole and none is lost.
  DString linea("\r\n");
  if (addLogHeader) {
    AddDate(linea);
    AddProcessAndThreadId(linea);
  }
  if (len > 0) {
    DString texto;
    texto.strncpy(_str, len);
    linea << texto;
  }

  TStringNomFitx escrito(nombre);
  // The size after the write decides the rotation; without a limit nobody asks.
  int64_t tam = -1;
  int64_t* const pide_tam = limitFileSize ? &tam : nullptr;
  bool ok = AnyadeLinea(escrito, linea, pide_tam);
  if (!ok && alternameName && AbreNumerado(nombre)) {
    escrito = fp.NomOriginal();
    fp.Cierra();
    ok = AnyadeLinea(escrito, linea, pide_tam);
  }
  if (fp.Abierto()) fp.Cierra();
  if (!ok) {
    lineas_perdidas.fetch_add(1, std::memory_order_relaxed);
    return;
  }

  LogRotateIfNeeded(escrito, tam);
}

bool TRegistra::AnyadeLinea(const TStringNomFitx& nombre, const DString& linea, int64_t* tam) {
  return archivo.Append(nombre.osOutput(true).c_str(), kMarcaUtf8, 3, linea.c_str(), static_cast<DWORD>(linea.strlen()),
                        tam);
}

bool TRegistra::AbreNumerado(const TStringNomFitx& nombre) {
  const DString base = nombre.nom_fitx_sinext();
  auto numerado = [&](int i) {
    TStringNomFitx n(nombre);
    char sufijo[8];
    std::snprintf(sufijo, sizeof sufijo, "-%02d", i);
    DString nuevo(base);
    nuevo << sufijo;
    n.Set_nom_fitx_sinext(nuevo.c_str());
    return n;
  };
  int i = 0;
  bool libre = false;
  TStringNomFitx candidato;
  while (i < 99 && !libre) {
    ++i;
    candidato = numerado(i);
    libre = !TFitxUtils::Verifica_Existencia_Archivo(candidato, 0);
  }
  bool abierto = false;
  if (i > 1) abierto = fp.Abre(numerado(i - 1), kAbreExistente, nullptr, nullptr);
  if (!abierto || i == 1) abierto = fp.Abre(candidato, kCreaVacio, nullptr, nullptr);
  return abierto;
}

DString TRegistra::Hora_Actual() {
  TTempsLocal ahora;
  ahora.Set_Ahora();
  DString texto;
  ahora.A_str_aaaa_mm_dd_hora(texto, true, ':');
  return texto;
}

void TRegistra::AddDate(DString& linea) {
  linea << Hora_Actual() << "  ";
  for (int i = 0; i < indent; ++i) linea << "  ";
}

void TRegistra::AddProcessAndThreadId(DString& linea) {
  linea << "[pid:" << static_cast<int32_t>(process->GetId()) << ", thid:" << TThreadVXR::GetCurrentThreadIdStr()
        << "] ";
}

// tam: the size of the file just written as the writer saw it before the line
// (negative when unknown). A line written to the log's own name needs no second
// look at it while the log is far from its limit; near it, the held file tells
// its whole size, so that a line another process wrote between that look and the
// write still counts and the log moves aside at its size.
void TRegistra::LogRotateIfNeeded(const TStringNomFitx& escrito, int64_t tam) {
  if (!limitFileSize) return;
  // Room for the lines other writers may add between the look and the write of
  // one line; a longer one counts at the next line.
  constexpr int64_t kCercaDelLimite = 64 * 1024;
  const int64_t limite = static_cast<int64_t>(max_tamany) - 3;
  const bool propio = escrito == nom;
  int64_t actual = propio && tam >= 0 ? tam : TFitxUtils::Tamanyo_Archivo_b(nom);
  if (propio && actual >= 0 && actual <= limite && actual > limite - kCercaDelLimite) {
    actual = std::max(actual, archivo.Size());
  }
  if (actual > limite) LogRotate(escrito, propio ? limite : -1);
}

// The size is judged again under the rotation lock that every process writing this
// log takes: another one may have moved the file aside meanwhile, and a second move
// would throw away what the first one kept. A file that cannot be moved now (held,
// or its ".old" read-only) stays as it is and is tried again at the next line.
void TRegistra::LogRotate(const TStringNomFitx& escrito, int64_t limite) {
  bool movido = false;
  plat::FileRotateIfLarger(escrito.osOutput(true).c_str(), nom_old.osOutput(true).c_str(), limite, &movido);
  if (!movido) return;
  // What is held now is the file moved aside.
  archivo.Close();
  // The new file's first bytes, unless a line of another process began it already.
  const char inicio[] = "\xEF\xBB\xBF ";
  if (g_simula_fallo_rotacion.load() ||
      !plat::FileAppendAtomic(escrito.osOutput(true).c_str(), inicio, 4, nullptr, 0)) {
    throw std::runtime_error(kTextoFalloRotacion);
  }
}

// ---------------------------------------------------------------- the two writers

TRegistraGPS::TRegistraGPS() : TRegistra(TStringNomFitx(rnom), false, false, false, false, false), nerror_com(0) {
  _RegistraComun.store(this);
}

void TRegistraGPS::ErrorComm(const char* err, const char* info) {
  if (err == nullptr || *err == '\0') return;
  GuardaSinAviso g(crit);
  nerror_com += 1;
  if (nerror_com >= 20) return;
  DString linea;
  linea << "COMM Error: " << err << " " << (info != nullptr ? info : "");
  if (linea == ultimo_err_comm) return;
  (*this)(linea.c_str(), true);
  ultimo_err_comm = linea;
}

TRegistraNMEA::TRegistraNMEA(const char* logName)
    : TRegistra(TStringNomFitx(logName), false, false, false, false, false) {}

// ---------------------------------------------------------------- the common log

void AddLogLineObserver(TLogLineObserver observer, void* ctx) {
  Observers& o = TheObservers();
  std::lock_guard<std::mutex> g(o.lock);
  o.list.emplace_back(observer, ctx);
}

void RemoveLogLineObserver(TLogLineObserver observer, void* ctx) {
  Observers& o = TheObservers();
  std::lock_guard<std::mutex> g(o.lock);
  for (auto it = o.list.begin(); it != o.list.end(); ++it) {
    if (it->first == observer && it->second == ctx) {
      o.list.erase(it);
      return;
    }
  }
}

void RegistraComun(const char* str, bool fecha) {
  if (str == nullptr) return;
  NotifyObservers(str);
  TRegistra* comun = _RegistraComun.load(std::memory_order_acquire);
  if (comun != nullptr) (*comun)(str, fecha);
}

void RegistraGPS_c(const char* str, bool ret) { RegistraGPS(str, ret); }
