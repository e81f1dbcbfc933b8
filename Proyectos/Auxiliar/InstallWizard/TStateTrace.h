#pragma once
// The trace line of a state of the wizard's state machine.
#include "DString.h"
#include "Estados.h"

class TStateTrace {
 public:
  // The trace of a state: 82 '-', " State_Machine = ", name and number.
  void PrintState(Estados state) const;
  // Appends the state's trace name and number to text and writes it.
  void GetState(DString& text, Estados state) const;
};
