#include "TRegistra.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Observers {
  std::mutex lock;
  std::vector<std::pair<TLogLineObserver, void*>> list;
};

Observers& TheObservers() {
  static Observers* o = new Observers;  // never destroyed: lines may come during exit
  return *o;
}

void NotifyObservers(const char* str) {
  Observers& o = TheObservers();
  std::lock_guard<std::mutex> g(o.lock);
  for (auto& [fn, ctx] : o.list) fn(ctx, str);
}

}  // namespace

void AddLogLineObserver(TLogLineObserver observer, void* ctx) {
  Observers& o = TheObservers();
  std::lock_guard<std::mutex> g(o.lock);
  o.list.emplace_back(observer, ctx);
}

void RemoveLogLineObserver(TLogLineObserver observer, void* ctx) {
  Observers& o = TheObservers();
  std::lock_guard<std::mutex> g(o.lock);
  for (auto it = o.list.begin(); it != o.list.end(); ++it) {
    if (it->first == observer && it->second == ctx) {
      o.list.erase(it);
      return;
    }
  }
}

void RegistraComun(const char* str, bool) {
  if (str == nullptr) return;
  NotifyObservers(str);
}
