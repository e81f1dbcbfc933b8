#pragma once
// Starting other programs: posix_spawn with an argument vector, never a shell.
#include <functional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace plat {

// Starts program (a native path, or a bare name looked up in PATH) with args
// (args[0] is the program's own name), in folder dir when not empty. With wait,
// blocks until it ends and puts its exit code in *exit_code (128 + signal when it
// was killed). Sets the last error and returns false when it cannot be started.
bool SpawnProcess(const std::string& program, const std::vector<std::string>& args, const std::string& dir, bool wait,
                  int* exit_code);
// As SpawnProcess with wait; started(pid) is called once the child process
// exists and before the program runs any of its code (the program starts when
// started has returned), e.g. to record which process to wait for elsewhere:
// the record is in place even for a program that ends this process at once.
// When this process ends before started has returned, the program never runs.
bool SpawnProcessAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const std::function<void(int pid)>& started, int* exit_code);
// The start time of the running process pid (clock ticks since boot): with the
// pid it names one process, never a later one that got the same pid. False when
// no such process runs (one that has ended but is not yet reaped included).
bool ProcessStartTicks(int pid, unsigned long long* ticks);
// True for the texts OpenUrl accepts: "http://" or "https://" followed by a host.
bool IsOpenableUrl(const char* url);
// Hands an http or https URL to the desktop (xdg-open, the URL as one argument);
// any other scheme is refused with error 5 and nothing runs.
bool OpenUrl(const char* url);
// Shows an existing folder (a native path) in the desktop's file manager; anything
// that is not an existing folder is refused with error 3.
bool ShowFolder(const char* native_folder);
// Splits a command-line text into arguments at blanks and tabs; double quotes
// group blanks into one argument and are removed.
std::vector<std::string> SplitCommandLine(const char* text);

}  // namespace plat
