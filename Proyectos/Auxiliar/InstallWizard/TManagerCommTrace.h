// Trace lines and the existence test shared by the web-service object's units
// (verification, copies, archives, downloads, installation).
#pragma once

#include "DString.h"
#include "TFitxUtils.h"
#include "TInstallSession.h"
#include "TSessionTrace.h"  // HEADER_ERROR, the trace's error marker

namespace mgrcomm_trace {

// A trace line through the installer's session.
inline void Trace(const char* text) { InstallSession().CustomRegistraComun(text); }
inline void Trace(const DString& text) { InstallSession().CustomRegistraComun(text.c_str()); }

// A line with the trace's error marker in front.
inline void TraceError(const DString& text) {
  DString line(HEADER_ERROR);
  line << text;
  Trace(line);
}

inline bool Exists(const TStringNomFitx& f) { return TFitxUtils::Verifica_Existencia_Archivo(f, 0); }

}  // namespace mgrcomm_trace
