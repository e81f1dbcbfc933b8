#pragma once
// Hand-over of calls to the GUI thread. Any thread queues a bound method with
// one object pointer (optionally delayed); the main window's handler of message
// 0x5725 runs the queued calls on the GUI thread in posting order.
#include <cstdint>

#include "platform/messageloop.h"
#include "platform/wintypes.h"

// The argument type of posted methods. The queue never looks inside it: any
// pointer may travel as a TObject*.
class TObject;

constexpr UINT WM_VXR_POSTEXECUTE = 0x5725;

// Classes whose methods are posted, or serve as targets of TFuncEvent, derive
// from this empty base.
class TBasePostExecute {};

// A method bound to its object: called as obj->method(TObject*).
class TNotifyEvent {
 public:
  using Method = void (TBasePostExecute::*)(TObject*);

  TNotifyEvent() = default;
  template <class C>
  TNotifyEvent(C* obj, void (C::*method)(TObject*)) : Data(obj), Code(static_cast<Method>(method)) {}

  explicit operator bool() const { return Data != nullptr && Code != nullptr; }
  // Same code and same object.
  bool operator==(const TNotifyEvent& o) const { return Data == o.Data && Code == o.Code; }
  void operator()(TObject* object) const { (Data->*Code)(object); }

  TBasePostExecute* Data = nullptr;
  Method Code = nullptr;
};

// One posted call.
struct TDataPostExecute {
  TNotifyEvent func;
  TObject* object = nullptr;
  int32_t time = 0;      // tick of the post (GetTickCountAdv)
  int32_t dt = 0;        // requested delay; reduced by the wait already passed when taken
  UINT_PTR idTimer = 0;  // timer armed for the rest of the delay; 0: none
  int32_t status = 0;    // 0 queued, 1 taken by the GUI thread, 2 waiting on its timer
  int32_t autoNum = 0;   // serial number of the post
};

template <class T>
class VectorP;

// A new, empty list of the queue's own kind (the queue itself is one): records
// in posting order, held by address. The queue's code frees each record it takes
// out; the list frees none, not even when it is destroyed.
VectorP<TDataPostExecute>* NuevaListaPostExecute();

// Queues func(object) for the GUI thread, to run no earlier than dt ms from
// now. hWnd NULL: the main window; without one the call is dropped (and the
// drop logged at debug level).
void PostExecuteG(TNotifyEvent func, TObject* object, int dt = 0, HWND hWnd = nullptr);
// PostExecuteG that tells whether the call was queued (false: dropped, no window).
bool PostExecuteQueued(TNotifyEvent func, TObject* object, int dt = 0, HWND hWnd = nullptr);
// GUI thread: for message 0x5725, runs every queued call in posting order,
// including calls queued meanwhile; a call whose delay has not passed waits on
// a timer. Other messages are ignored.
void DoPostExecuteMsg(tagMSG& Msg);
// GUI thread: the timer procedure of a delayed call.
void peTimerFunc(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
// Any thread: removes every waiting call bound to func (same code, same
// object); a call already running is left alone. data2 is not compared.
void CancelPostExecute(TNotifyEvent func, void* data2);
// GUI thread: routes 0x5725 of the main window to DoPostExecuteMsg.
void PostExecuteInit();

// The main form's handler of message 0x5725.
void Msg_WM_VXR_POSTEXECUTE(TMessage& Message);
// Binds Msg_WM_VXR_POSTEXECUTE as hwnd's handler of 0x5725 and makes hwnd the
// main window (the default target of posts). False for an unknown window.
bool PostExecuteAttachMainWindow(HWND hwnd);

// Can serve as an application-wide message hook.
class TAClassPostM {
 public:
  void AppMessage(tagMSG& Msg, bool& Handled);
};

// Calls waiting in the queue now (all states); for diagnostics and tests.
int PostExecutePendingCount();
