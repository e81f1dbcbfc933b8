#include "Warning_Orvela.h"

#include <cstring>

#include "DebugHooks.h"
#include "TThreadVXR.h"
#include "VLogG.h"

namespace {

const char* const kFicheroConfig = "gps.ini";
const char* const kSeccionConfig = "Debug";
const char* const kClaveConfig = "BreakpointWarnings";
constexpr double kSegsRepeticion = 10.0;

// Never set in this program: a debugging session flips it to keep the debugger
// hook quiet for warnings without text.
bool br0 = false;

std::atomic<bool (*)(const char*, const char*, const char*, DString&)> g_lee_config{nullptr};
std::atomic<void (*)(const char*, const char*, const char*, const char*)> g_guarda_config{nullptr};
std::atomic<TCallbackWarningsOrvela::TRelojUTC> g_reloj{nullptr};
std::atomic<TCallbackWarningsOrvela::TDebugHook> g_debug_hook{nullptr};

void Ahora(TTempsUTC& t) {
  const TCallbackWarningsOrvela::TRelojUTC reloj = g_reloj.load();
  if (reloj != nullptr) {
    reloj(t);
  } else {
    t.Set_Ahora();
  }
}

void Rompe(int param) {
  const TCallbackWarningsOrvela::TDebugHook hook = g_debug_hook.load();
  if (hook != nullptr) {
    hook(param);
  } else {
    DebugBreak_Adv(param);
  }
}

bool Contiene(const VectorS<int>& v, int code) {
  for (int i = 0; i < v.Numero(); ++i) {
    if (v.Existe(i) && v[i] == code) return true;
  }
  return false;
}

// The guard of the channel's own lock must not warn: its warning would come
// back here.
class GuardaSinAviso {
 public:
  explicit GuardaSinAviso(const TCriticalSectionVXR& crit) : g_(crit, false) {
    g_.warn = false;
    g_.Entra();
  }

 private:
  TCriticalSectionVXREntra g_;
};

// Set once the breakpoint list has been read from the settings (or tried).
std::atomic<bool> g_config_leida{false};

}  // namespace

TCallbackWarningsOrvela& CallbackWarningsOrvela = TCallbackWarningsOrvela::Instance();

TCallbackWarningsOrvela::TCallbackWarningsOrvela()
    : data(nullptr), putNull(0), ignorars(10, 10), debugars(10, 10), last_warning(-1) {
  // The channel is built on first use, so no client can have been installed
  // before: OnWarning starts empty and putNull unmarked.
  OnWarning = nullptr;
}

TCallbackWarningsOrvela::~TCallbackWarningsOrvela() = default;

TCallbackWarningsOrvela& TCallbackWarningsOrvela::Instance() {
  static TCallbackWarningsOrvela* canal = new TCallbackWarningsOrvela;  // never destroyed
  // Read after construction, not inside it: the settings store logs, and a line
  // that warned during the construction of this static would wait on itself.
  if (!g_config_leida.exchange(true)) canal->LeeBreakpointWarnings();
  return *canal;
}

void TCallbackWarningsOrvela::LeeBreakpointWarnings() {
  const auto lee = g_lee_config.load();
  if (lee == nullptr) return;
  DString valor;
  if (!lee(kFicheroConfig, kSeccionConfig, kClaveConfig, valor)) return;
  VectorS<DString> palabras(10, 10);
  valor.Separa_En_Palabras(",", palabras);
  GuardaSinAviso g(crit);
  for (int i = 0; i < palabras.Numero(); ++i) {
    if (palabras.Existe(i)) debugars.Anyade(palabras[i].atoi(), -1);
  }
}

void TCallbackWarningsOrvela::SetConfigHooks(const TConfigHooks& hooks) {
  g_lee_config.store(hooks.Lee);
  g_guarda_config.store(hooks.Guarda);
}

TCallbackWarningsOrvela::TConfigHooks TCallbackWarningsOrvela::ConfigHooks() {
  TConfigHooks h;
  h.Lee = g_lee_config.load();
  h.Guarda = g_guarda_config.load();
  return h;
}

void TCallbackWarningsOrvela::SetRelojUTC(TRelojUTC reloj) { g_reloj.store(reloj); }

void TCallbackWarningsOrvela::SetDebugHook(TDebugHook hook) { g_debug_hook.store(hook); }

void TCallbackWarningsOrvela::SetClient(TOnWarning callback, void* client_data) {
  GuardaSinAviso g(crit);
  const bool hay = static_cast<bool>(callback);
  OnWarning = std::move(callback);
  data = client_data;
  putNull = hay ? kInstalado : 0;
  con_cliente.store(hay, std::memory_order_release);
}

void TCallbackWarningsOrvela::Ignora(int code) {
  GuardaSinAviso g(crit);
  if (!Contiene(ignorars, code)) ignorars.Anyade(code, -1);
}

void TCallbackWarningsOrvela::Debuga(int code) {
  {
    GuardaSinAviso g(crit);
    bool quitado = false;
    for (int i = 0; i < debugars.Numero(); ++i) {
      if (debugars.Existe(i) && debugars[i] == code) {
        debugars.Elimina(i);
        quitado = true;
        break;
      }
    }
    if (!quitado) debugars.Anyade(code, -1);
  }
  GuardaDebugars();
}

void TCallbackWarningsOrvela::GuardaDebugars() {
  DString texto;
  {
    GuardaSinAviso g(crit);
    for (int i = 0; i < debugars.Numero(); ++i) {
      if (debugars.Existe(i)) texto << static_cast<int32_t>(debugars[i]) << ",";
    }
  }
  const auto guarda = g_guarda_config.load();
  if (guarda != nullptr) guarda(kFicheroConfig, kSeccionConfig, kClaveConfig, texto.c_str());
}

void TCallbackWarningsOrvela::Entrega(int warning_id, const char* str, int gravedad) {
  if (!con_cliente.load(std::memory_order_acquire)) return;

  // The decisions are taken under the lock; the calls go out after it, in the
  // same order, so a client may raise warnings of its own.
  TOnWarning cliente;
  void* cliente_data = nullptr;
  TFuncEvent beep;
  bool hay_beep = false;
  TFuncEvent inet;
  bool por_inet = false;
  int roturas = 0;
  bool entregar = false;
  {
    GuardaSinAviso g(crit);
    if (!OnWarning) return;
    const bool es_inet = (gravedad & 0x10) != 0;
    if ((gravedad & 0x20) != 0 && OnWarningBeep.isOk()) {
      beep = OnWarningBeep;
      hay_beep = true;
    }
    TTempsUTC ahora;
    Ahora(ahora);
    const bool repetido =
        (gravedad & 0x08) != 0 && warning_id == last_warning && (ahora - temps_last_warning).segs < kSegsRepeticion;
    if (!repetido) {
      last_warning = warning_id;
      temps_last_warning = ahora;
      int aciertos = 0;
      for (int i = 0; i < debugars.Numero(); ++i) {
        if (debugars.Existe(i) && debugars[i] == warning_id) ++aciertos;
      }
      roturas = aciertos;
      bool ignorado = false;
      if (aciertos == 0) {
        if (*str == '\0' && !br0) roturas = 1;
        ignorado = Contiene(ignorars, warning_id);
      }
      if (!ignorado) {
        entregar = true;
        if (es_inet && onWarningInet.isOk()) {
          inet = onWarningInet;
          inet.param_str_i = str;
          por_inet = true;
        } else {
          cliente = OnWarning;
          cliente_data = data;
        }
      }
    }
  }

  if (hay_beep) beep(static_cast<void*>(nullptr));
  for (int i = 0; i < roturas; ++i) Rompe(0);
  if (!entregar) return;
  if (por_inet) {
    inet(static_cast<void*>(nullptr));
  } else {
    cliente(cliente_data, warning_id, str, gravedad);
  }
}

void Warning_Orvela(int warning_id, const char* str, int gravedad) {
  const char* thread_text = TThreadVXR::InMainThreadNow() ? "MT" : "not MT";
  if (str == nullptr) str = "null";
  const eLogLevel level = (gravedad & 0x06) != 0 ? SVL_DEBUG : SVL_ERR;
  VLogG("Warning_Orvela", level, Log_Local, 0, NO_TAG, "(%s) %s", thread_text, str);
  TCallbackWarningsOrvela::Instance().Entrega(warning_id, str, gravedad);
}
