#pragma once
// Debug registry of live DString objects. Every DString constructor and destructor
// notifies it; it stays switched off in the running system, so each notification
// is one test of a flag. A debugging session turns it on with SetActivo(true).
#include <atomic>

#include "TCriticalSectionVXR.h"
#include "Vectores.h"

class DString;

class TDStringLeakChecker {
 public:
  // The registry, created on first use and never destroyed (strings may outlive
  // every other static object).
  static TDStringLeakChecker* Get();

  TDStringLeakChecker();
  TDStringLeakChecker(const TDStringLeakChecker&) = delete;
  TDStringLeakChecker& operator=(const TDStringLeakChecker&) = delete;

  void Push(DString* str) {
    if (crea_informe.load(std::memory_order_relaxed)) PushOn(str);
  }
  void Pop(DString* str) {
    if (crea_informe.load(std::memory_order_relaxed)) PopOn(str);
  }
  // Debug builds: logs how many strings are registered. The texts themselves are
  // never logged nor put on the clipboard: they may hold passwords.
  void ReportLeaks();
  // Debug builds: the whole report ("DStrings leaks: N" and one numbered line per
  // registered string), for a debugger to inspect; returns the number registered.
  // Release builds: an empty text and 0.
  int InformeLeaks(DString& informe);
  // Number of registered strings.
  int Registrados();

  // Switching empties the list, so no pointer recorded in an earlier period
  // (whose string may be gone since) is ever read.
  void SetActivo(bool on);

  // The switch; nothing in the system turns it on. Atomic because every string
  // on every thread reads it.
  std::atomic<bool> crea_informe;
  TCriticalSectionVXR crit;
  VectorP<DString> vec;

  static TDStringLeakChecker* aThis;

 private:
  void PushOn(DString* str);
  void PopOn(DString* str);
};
