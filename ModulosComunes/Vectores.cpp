#include "Vectores.h"

#include <atomic>
#include <cstdio>

#include "DebugHooks.h"
#include "VLogG.h"

namespace {
// Errors raised so far by every vector of the process; several threads may fail at once.
std::atomic<int> nerr_vectores_yk{0};
std::atomic<int> n_too_mucho_reallocs{0};
// Only a debugger clears it.
volatile bool breakNow = true;
// Past this many errors a looping failure would only flood the log.
constexpr int kMaxLoggedErrors = 255;
constexpr int kTooMuchoReallocs = 20;
}  // namespace

namespace vectores_yk_detail {
bool IsNullAddress(const void* p) { return p == nullptr; }
}  // namespace vectores_yk_detail

void Error_Vectores_YK_x(int id, const char* nom, int tot, int index, int maxelem, int delta) {
  char text[256];
  std::snprintf(text, sizeof text, "VYKerr:%d-%s-tot:%d,index:%d,max:%d,delta:%d %s", id, nom ? nom : "", tot, index,
                maxelem, delta, "");
  int n = nerr_vectores_yk.fetch_add(1) + 1;
  if (n <= kMaxLoggedErrors) VLogG("Error_Vectores_YK_x", SVL_ERR, Log_Local, 0, NO_TAG, "%s", text);
  DebugBreak_Adv(0);
  throw TXErrorVectoresYK(id);
}

void Verifica_Ptr(void* ptr, int sizeof__T, int num_elems) {
  if (ptr == nullptr) Error_Vectores_YK_x(15, "", sizeof__T, num_elems, -1, -1);
}

void Error_tooMucho_reallocs(bool deleteando, int nReallocs, int numelem) {
  (void)deleteando;
  (void)nReallocs;
  (void)numelem;
  n_too_mucho_reallocs.fetch_add(1);
  if (breakNow) DebugBreak_Adv(0);
}

int GetVal_Error_tooMucho_reallocs() { return kTooMuchoReallocs; }

int GetNum_Errores_Vectores_YK() { return nerr_vectores_yk.load(); }

int GetNum_Error_tooMucho_reallocs() { return n_too_mucho_reallocs.load(); }
