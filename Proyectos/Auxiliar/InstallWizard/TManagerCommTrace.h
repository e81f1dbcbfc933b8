// Trace lines and the existence test shared by the web-service object's units
// (verification, copies, archives, downloads, installation).
#pragma once

#include "DString.h"
#include "TFitxUtils.h"
#include "TManagerCommSession.h"
#include "WizardTrace.h"

namespace mgrcomm_trace {

using wizard_trace::Trace;

// A line with the trace's error marker in front.
inline void TraceError(const DString& text) {
  DString line(HEADER_ERROR);
  line << text;
  Trace(line);
}

inline bool Exists(const TStringNomFitx& f) { return TFitxUtils::Verifica_Existencia_Archivo(f, 0); }

}  // namespace mgrcomm_trace
