#pragma once
// The warning channel: every numbered warning of the system passes through here.
// Each warning is logged first; then it is offered to the client callback that an
// application may install, through filters (repeats within 10 s, an ignore list,
// a breakpoint list) and a separate route for Internet warnings.
#include <atomic>
#include <cstdint>
#include <functional>

#include "DString.h"
#include "TCriticalSectionVXR.h"
#include "TFuncEvent.h"
#include "TTemps.h"
#include "Vectores.h"

// Logs the warning (level SVL_DEBUG when gravedad has 0x02 or 0x04, else SVL_ERR)
// and hands it to the client callback when one is installed. gravedad bits:
// 0x08 repeat filter, 0x10 Internet warning, 0x20 beep callback.
void Warning_Orvela(int warning_id, const char* str, int gravedad);

class TCallbackWarningsOrvela {
 public:
  // The client: (client data, code, text, flags).
  using TOnWarning = std::function<void(void* data, int code, const char* text, int flags)>;
  // The value of putNull that marks a client as installed.
  static constexpr int32_t kInstalado = 12345678;

  TOnWarning OnWarning;
  TFuncEvent OnWarningBeep;
  void* data;
  int32_t putNull;
  TFuncEvent onWarningInet;
  VectorS<int> ignorars;
  VectorS<int> debugars;
  int32_t last_warning;
  TTempsUTC temps_last_warning;

  TCallbackWarningsOrvela();
  ~TCallbackWarningsOrvela();
  TCallbackWarningsOrvela(const TCallbackWarningsOrvela&) = delete;
  TCallbackWarningsOrvela& operator=(const TCallbackWarningsOrvela&) = delete;

  // The one channel, created on first use and never destroyed.
  static TCallbackWarningsOrvela& Instance();

  // Fills the breakpoint list from the settings when the store is initialised;
  // the channel does it once, right after it is built.
  void LeeBreakpointWarnings();

  // Codes never handed to the client.
  void Ignora(int code);
  // Toggles a code of the breakpoint list and saves the list.
  void Debuga(int code);

  // Installs the client (an empty callback removes it). Warnings may come from
  // any thread: the filter state and the lists are kept under the channel's lock.
  void SetClient(TOnWarning callback, void* client_data);
  bool HasClient() const { return con_cliente.load(std::memory_order_acquire); }

  // The settings store that keeps the breakpoint list: key "BreakpointWarnings" of
  // section "Debug" in "gps.ini". The configuration module installs these; without
  // them the list starts empty and Debuga saves nothing.
  struct TConfigHooks {
    // The value of the key; false while the store is not initialised.
    bool (*Lee)(const char* fichero, const char* seccion, const char* clave, DString& valor) = nullptr;
    // Writes the value of the key.
    void (*Guarda)(const char* fichero, const char* seccion, const char* clave, const char* valor) = nullptr;
  };
  static void SetConfigHooks(const TConfigHooks& hooks);
  static TConfigHooks ConfigHooks();

  // "Now" in UTC for the repeat filter; null restores the clock. Tests step it.
  using TRelojUTC = void (*)(TTempsUTC& ahora);
  static void SetRelojUTC(TRelojUTC reloj);
  // The debugger hook of the breakpoint list (DebugBreak_Adv); null restores it.
  using TDebugHook = void (*)(int param);
  static void SetDebugHook(TDebugHook hook);

  // The part of Warning_Orvela after the log line.
  void Entrega(int warning_id, const char* str, int gravedad);

 private:
  void GuardaDebugars();

  std::atomic<bool> con_cliente{false};
  TCriticalSectionVXR crit;
};

// The singleton, allocated at static initialisation and never destroyed.
extern TCallbackWarningsOrvela& CallbackWarningsOrvela;
