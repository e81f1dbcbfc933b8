// The trace line every unit of the wizard writes, and how its lines show a yes or no.
#pragma once

#include "DString.h"
#include "TSessionTrace.h"

namespace wizard_trace {

inline void Trace(const char* text) { TSessionTrace::CustomRegistraComun(text); }
inline void Trace(const DString& text) { TSessionTrace::CustomRegistraComun(text.c_str()); }

// A yes or no as the trace lines write it: "1" or "0".
inline const char* Flag(bool b) { return b ? "1" : "0"; }

}  // namespace wizard_trace
