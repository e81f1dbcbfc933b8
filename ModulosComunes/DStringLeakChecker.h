#pragma once
// Debug registry of live DString objects. Every DString constructor and destructor
// notifies it; it stays switched off in the running system, so each notification
// is one test of a flag.
class DString;

class TDStringLeakChecker {
 public:
  // The registry, created on first use and never destroyed (strings may outlive
  // every other static object).
  static TDStringLeakChecker* Get();

  TDStringLeakChecker();

  void Push(DString* str) {
    if (crea_informe) PushOn(str);
  }
  void Pop(DString* str) {
    if (crea_informe) PopOn(str);
  }
  void ReportLeaks();

  // The switch; nothing in the system turns it on.
  bool crea_informe;

  static TDStringLeakChecker* aThis;

 private:
  void PushOn(DString* str);
  void PopOn(DString* str);
};
