#pragma once
// What portable code asks the operating system about processes.
#include "platform/wintypes.h"

class TProcessOsal {
 public:
  virtual ~TProcessOsal() = default;
  // Id of the current process.
  virtual int GetId() const = 0;
  // CPU checks of other processes; this platform reports nothing.
  virtual bool CheckCPUProcesses(const char* process, bool kill, bool log, bool calculateCPU) const = 0;
};

// The implementation for this platform.
class TProcessOsalLinux : public TProcessOsal {
 public:
  ~TProcessOsalLinux() override = default;
  int GetId() const override;
  bool CheckCPUProcesses(const char* process, bool kill, bool log, bool calculateCPU) const override;
  int GetCPUUsage(HANDLE hSnapshot, DWORD processID, bool log) const;
};

// The name the rest of the design uses for the platform implementation.
using TProcessOsalWindows = TProcessOsalLinux;

class TProcessOsalBuilder {
 public:
  // A new implementation for this platform; the caller owns it.
  static TProcessOsal* Build();
};
