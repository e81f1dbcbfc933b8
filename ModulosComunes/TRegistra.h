#pragma once
// The common log. Every Log_Local line of the levelled log ends here.

// Writes one line to the common log; fecha adds the date, process and thread header.
void RegistraComun(const char* str, bool fecha);

// Observers see every line handed to the common log, as composed by the caller and
// before any file header is added. Used by tests and by in-process log viewers.
using TLogLineObserver = void (*)(void* ctx, const char* line);
void AddLogLineObserver(TLogLineObserver observer, void* ctx);
void RemoveLogLineObserver(TLogLineObserver observer, void* ctx);
