#pragma once
// Runs a thread entry or a loop dispatch so that nothing it throws ends the process:
// whatever escapes is caught and logged.
#include <exception>
#include <utility>

// Logs an exception that escaped from `where` (text may be null for an unknown kind).
void ReportEscapedException(const char* where, const char* text);

// Calls f(); returns false when it threw (the exception is logged, never rethrown).
template <class F>
bool GuardedCall(const char* where, F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const std::exception& e) {
    ReportEscapedException(where, e.what());
  } catch (const char* text) {
    ReportEscapedException(where, text);
  } catch (...) {
    ReportEscapedException(where, nullptr);
  }
  return false;
}
