/*
 * Locks and waits over the platform layer, with timing around them. A guard's constructor goes
 * through Bind to EntraMidiendo, which either blocks in the lock's own Entra or, when given a
 * monitor, polls in EntraPolling. The guard's dentro flag records whether it owns one level of the
 * recursive lock, and t2 when that hold began, so that Sale, called directly or by the destructor,
 * releases once and measures the hold. TCriticalSectionVXRSale does the reverse, leaving the lock
 * for a scope. All guards read one process-wide tick source.
 */
#include "TCriticalSectionVXR.h"

#include <atomic>
#include <cstdio>

#include "GetTickCountAdv.h"
#include "Warning_Orvela.h"
#include "platform/sleep.h"

namespace {

// Milliseconds in the same 32-bit form on both ends of a difference, so a
// wrap of the tick counter still gives the right small difference.
std::atomic<TCriticalSectionVXREntra::TickSource> g_tick_source{nullptr};

// Tick values wrap: a start of 0xFFFFFFF0 (-16) and an end of 20 still give 36 ms.
int32_t NowMs() {
  TCriticalSectionVXREntra::TickSource fn = g_tick_source.load(std::memory_order_acquire);
  return static_cast<int32_t>(fn != nullptr ? fn() : GetTickCountAdv());
}

constexpr int kWarnWaitMs = 100;
constexpr int kWarnHoldMs = 600;
constexpr int kSlowLockWarning = 83001;

}  // namespace

// ---------------------------------------------------------------------------
// TCriticalSectionVXR

TCriticalSectionVXR::TCriticalSectionVXR() { Init(); }

// Without the marker there is no platform lock to destroy, so the destructor returns early.
TCriticalSectionVXR::~TCriticalSectionVXR() {
  if (constructed != kMarker) return;
  constructed = 0;
  plat::RecursiveLockDestroy(cs);
}

// The marker test makes a repeated call harmless: a lock already set up, perhaps held, is not
// reset.
void TCriticalSectionVXR::Init() {
  if (constructed == kMarker) return;
  constructed = kMarker;
  debString = NULL;
  plat::RecursiveLockInit(cs);
}

// The text is written only once the lock is held, so waiting threads cannot overwrite the holder's
// text. A nested entry replaces it.
void TCriticalSectionVXR::Entra(const char* _debString) {
  plat::RecursiveLockEnter(cs);
  debString = _debString;
}

void TCriticalSectionVXR::Sale() {
  // Only the holder may clear the text; a stray Sale from another thread
  // must neither unlock someone else's hold nor touch its text.
  if (!plat::RecursiveLockHeldByCaller(cs)) return;
  // Cleared before leaving, because afterwards another thread may already have stored its own
  // text.
  debString = NULL;
  plat::RecursiveLockLeave(cs);
}

// Never waits, and leaves debString as it was. A success adds a level that needs its own Sale.
bool TCriticalSectionVXR::TryEntra() { return plat::RecursiveLockTryEnter(cs); }

// ---------------------------------------------------------------------------
// TCriticalSectionVXREntra

TCriticalSectionVXREntra::TCriticalSectionVXREntra(const TCriticalSectionVXR& c, bool entrar, TMonitorProc* monitor,
                                                   int* dt, const char* debugString) {
  Bind(&c, entrar, monitor, dt, debugString);
}

TCriticalSectionVXREntra::TCriticalSectionVXREntra(const TCriticalSectionVXR* c, bool entrar, TMonitorProc* monitor,
                                                   int* dt, const char* debugString) {
  Bind(c, entrar, monitor, dt, debugString);
}

void TCriticalSectionVXREntra::Bind(const TCriticalSectionVXR* c, bool entrar, TMonitorProc* monitor, int* dt,
                                    const char* debugString) {
  // These defaults come before the NULL test, since the destructor of an inert guard still calls
  // Sale, which reads dentro.
  warn = false;
  dentro = false;
  t2 = 0;
  // The guard locks what the caller handed over as const: locking is not a
  // change of the protected data.
  crit = const_cast<TCriticalSectionVXR*>(c);
  if (crit == NULL) return;
  warn = true;
  if (crit->constructed != TCriticalSectionVXR::kMarker) crit->Init();
  if (entrar) {
    int32_t waited = 0;
    // The result is not passed on: with a monitor the wait can end without the lock, so such
    // callers have to check Dentro().
    EntraMidiendo(monitor, debugString, &waited);
    // Written only when entry was requested on a non-NULL lock; otherwise the caller's variable
    // keeps its old value.
    if (dt != NULL) *dt = waited;
  }
}

// The release store pairs with the acquire load in NowMs, so data prepared before installing fn is
// visible to threads that call it.
void TCriticalSectionVXREntra::SetTickSource(TickSource fn) { g_tick_source.store(fn, std::memory_order_release); }

TCriticalSectionVXREntra::~TCriticalSectionVXREntra() { Sale(); }

bool TCriticalSectionVXREntra::Entra(TMonitorProc* monitor, const char* debStr) {
  return EntraMidiendo(monitor, debStr, NULL);
}

// One guard holds at most one level: a second entry returns true at once and leaves waited_out
// untouched.
bool TCriticalSectionVXREntra::EntraMidiendo(TMonitorProc* monitor, const char* debStr, int32_t* waited_out) {
  if (dentro) return true;
  if (crit == NULL) return false;
  const int32_t t1 = NowMs();
  if (monitor != NULL) {
    dentro = EntraPolling(monitor);
    if (dentro) t2 = NowMs();
    // After a stop t2 holds no entry time, so the wait is measured against the present. This path
    // returns before the slow-wait warning.
    if (waited_out != NULL) *waited_out = (dentro ? t2 : NowMs()) - t1;
    return dentro;
  }
  crit->Entra(debStr);
  dentro = true;
  t2 = NowMs();
  const int32_t waited = t2 - t1;
  if (waited_out != NULL) *waited_out = waited;
  // The comparison is strict: a wait of 100 ms stays silent, 101 ms is reported.
  if (warn && waited > kWarnWaitMs) {
    char text[512];
    snprintf(text, sizeof text, "%dms Bloqeado esperando en TCriticalSectionVXREntra::Entra %s",
             static_cast<int>(waited), debStr != NULL ? debStr : "");
    Warning_Orvela(kSlowLockWarning, text, 2);
  }
  return true;
}

// For an inert guard this returns true while dentro stays false, whereas Entra returns false.
bool TCriticalSectionVXREntra::TryEntra() {
  if (crit == NULL) return true;
  if (dentro) return true;
  dentro = crit->TryEntra();
  if (dentro) t2 = NowMs();
  return dentro;
}

void TCriticalSectionVXREntra::Sale() {
  if (!dentro) return;
  // Reset first, so an explicit Sale followed by the destructor releases only one level.
  dentro = false;
  crit->Sale();
  // Measured after the release, so neither formatting nor reporting the warning prolongs this
  // guard's hold.
  const int32_t held = NowMs() - t2;
  if (held > kWarnHoldMs && warn) {
    char text[128];
    snprintf(text, sizeof text, "%dms TCriticalSectionVXREntra::Sale:  tiempo excesivo dentro", static_cast<int>(held));
    Warning_Orvela(kSlowLockWarning, text, 2);
  }
}

// ---------------------------------------------------------------------------
// TCriticalSectionVXRSale

TCriticalSectionVXRSale::TCriticalSectionVXRSale(const TCriticalSectionVXR& c)
    : crit(const_cast<TCriticalSectionVXR*>(&c)) {
  // Gives up one level only; a lock entered twice stays held. The caller must hold it here,
  // because the destructor enters again unconditionally.
  crit->Sale();
}

// Blocks until the lock is free, with no time measurement and no debug text.
TCriticalSectionVXRSale::~TCriticalSectionVXRSale() { crit->Entra(NULL); }

// ---------------------------------------------------------------------------
// TEventVXR

TEventVXR::TEventVXR() : hEvent(plat::EventCreateAutoReset()) {}

TEventVXR::~TEventVXR() {
  plat::EventClose(hEvent);
  hEvent = NULL;
}

void TEventVXR::SetEvent() { plat::EventSet(hEvent); }

void TEventVXR::ResetEvent() { plat::EventReset(hEvent); }

int TEventVXR::WaitForSingleObject(unsigned milisegs) { return static_cast<int>(plat::EventWait(hEvent, milisegs)); }
