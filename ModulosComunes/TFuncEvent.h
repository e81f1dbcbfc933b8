#pragma once
// The bound callback: a target (member function, closure or plain function),
// up to five untyped parameters, an input and an output text and a result
// flag. It runs its target at once or hands the call to the GUI thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "DString.h"
#include "PostExecuteG.h"
#include "TCriticalSectionVXR.h"
#include "TStringErr.h"

class TFuncEvent;
class TMonitorProc;

// The one argument every target receives.
class TParamsFuncEvent {
 public:
  TParamsFuncEvent(void* _athis, void* _data, TStringErr& _strErr, TFuncEvent* _func)
      : athis(_athis), data(_data), strErr(_strErr), func(*_func) {}

  void* athis;         // the object the callback was made for
  void* data;          // the data of this call
  TStringErr& strErr;  // where the target reports errors
  TFuncEvent& func;    // the callback being run: parameters, texts, param_ok
};

class TFuncEvent : public TBasePostExecute {
 public:
  typedef void (*Tydef_FuncEvent)(TParamsFuncEvent&);
  typedef void (TBasePostExecute::*Tydef_FuncEventCpp)(TParamsFuncEvent&);
  // A closure: code together with whatever it is bound to.
  typedef std::function<void(TParamsFuncEvent&)> Tydef_FuncEventClo;

  Tydef_FuncEventCpp funcCpp;
  Tydef_FuncEvent func;
  Tydef_FuncEventClo funcClo;
  void* athis;
  void* param2;
  void* param3;
  void* param4;
  void* param5;
  DString param_str_i;  // input text for the target
  DString param_str_o;  // output text of the target
  int32_t param_ok;     // 1 after Init; a target sets 0 on failure
  TFuncEvent* next;     // owned second callback, carried along, never run by DoFunc
  // 0: call on the calling thread; 1: post when called off the GUI thread;
  // 2: always post.
  int32_t do_postExecute;
  bool autodelete;  // deletes itself after its target ran
  bool postClose;
  TMonitorProc* monitor;  // not owned
  TEventVXR* eventFin;    // not owned; signalled after a posted run (not self-deleting)
  bool execNow;
  std::atomic<bool> doing_postExecute;  // posted, not started yet

  TFuncEvent(Tydef_FuncEvent _func = nullptr, void* _athis = nullptr, void* _param2 = nullptr, void* _param3 = nullptr);
  TFuncEvent(const TFuncEvent& otro);
  TFuncEvent(Tydef_FuncEventCpp _funcCpp, void* _athis);
  // A member function of any class derived from TBasePostExecute.
  template <class C>
  TFuncEvent(void (C::*method)(TParamsFuncEvent&), C* obj) : TFuncEvent() {
    SetCppFunc(method, obj);
  }
  virtual ~TFuncEvent();
  virtual TFuncEvent& operator=(const TFuncEvent& otro);

  void ___SetCppFunc(Tydef_FuncEventCpp _funcCpp, TBasePostExecute* obj);
  void ___SetCppFunc(Tydef_FuncEventClo _funcClo, void* obj);
  void SetCppFunc_C(Tydef_FuncEventClo _funcClo, void* obj);
  template <class C>
  void SetCppFunc(void (C::*method)(TParamsFuncEvent&), C* obj) {
    ___SetCppFunc(static_cast<Tydef_FuncEventCpp>(method), static_cast<TBasePostExecute*>(obj));
  }

  void Init();
  void Vacia();
  void SetNext(TFuncEvent& f);
  // Has a target.
  bool isOk() const;

  void DoFunc(void* data, TStringErr& err);
  // Runs the target, or posts it per do_postExecute (never when underPE).
  // A self-deleting callback must not be used after this returns.
  void DoFunc(void* data, TStringErr& err, bool underPE);
  // Posts the call to the GUI thread after tout ms (tout < 0: none). copiate:
  // a self-deleting copy is posted and this object may change or die meanwhile.
  void DoPostExecute(void* data, bool copiate, int tout);
  // Runs the target on the GUI thread and waits for it.
  void ExecInMainThread(void* data);

  TFuncEvent& operator()(void* data);
  TFuncEvent& operator()(const char* text);
  TFuncEvent& operator()(std::nullptr_t) { return operator()(static_cast<void*>(nullptr)); }
  TFuncEvent& operator()(void* data, TStringErr& err);

  // The call posted to the GUI thread.
  void peDoFunc(TObject* data);

 private:
  // ExecInMainThread frees its event only once the GUI thread is out of
  // SetEvent: a waiter may wake while the signalling call is still running.
  std::atomic<bool> execWaiting{false};
  std::atomic<bool> execSignalled{false};
};
