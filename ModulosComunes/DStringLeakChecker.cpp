#include "DStringLeakChecker.h"

#include "DString.h"

TDStringLeakChecker* TDStringLeakChecker::aThis = nullptr;

TDStringLeakChecker* TDStringLeakChecker::Get() {
  // A magic static keeps the first construction safe even if two threads build
  // their first strings at once; the object is deliberately never deleted.
  static TDStringLeakChecker* instance = aThis = new TDStringLeakChecker();
  return instance;
}

TDStringLeakChecker::TDStringLeakChecker() : crea_informe(false) {}

// The registry's list and report are not kept yet: with the switch off (its only
// state) these are never reached.
void TDStringLeakChecker::PushOn(DString*) {}
void TDStringLeakChecker::PopOn(DString*) {}
void TDStringLeakChecker::ReportLeaks() {}

void DString::CheckForLeaks() { TDStringLeakChecker::Get()->ReportLeaks(); }
