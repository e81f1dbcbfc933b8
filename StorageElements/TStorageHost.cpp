#include "TStorageHost.h"

#include <atomic>

namespace {

class TNoStorageHost final : public TStorageHost {
 public:
  DString Translation(const char* key, const char*) override { return DString(key != nullptr ? key : ""); }
  bool RegInfoIniEvent(int, const char*, const char*) override { return false; }
  TElementoGPS* ViewerElement(TVisor_Orvela*) override { return nullptr; }
  TDatos_Orvela* ViewerData(TVisor_Orvela*) override { return nullptr; }
  TIndiceMapas* DataMapIndex(TDatos_Orvela*) override { return nullptr; }
  bool CloudListHolds(const TElementoGPS*) override { return false; }
};

// Read by the scanning threads while the GUI thread may install it.
std::atomic<TStorageHost*> g_host{nullptr};

}  // namespace

void SetStorageHost(TStorageHost* host) { g_host.store(host, std::memory_order_release); }

TStorageHost& StorageHost() {
  TStorageHost* h = g_host.load(std::memory_order_acquire);
  if (h != nullptr) return *h;
  static TNoStorageHost none;
  return none;
}
