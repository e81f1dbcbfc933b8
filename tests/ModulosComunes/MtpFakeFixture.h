#pragma once
// A sandbox with folder-backed MTP devices handed to the process-wide device list.
#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "TFicheroVXR_wpd.h"
#include "TStringNomFitx.h"
#include "TmtpDevices.h"
#include "common/Sandbox.h"
#include "platform/mtp.h"

// Hands the process-wide device list a fake whose devices are the folders below
// root (the MTP kind of file registered first); the fixtures keep the fake to
// shape its storages and failures.
inline std::shared_ptr<plat::MtpFakeTransport> AttachMtpFake(const std::string& root) {
  TFicheroVXR_wpd::Registra();
  auto fake = std::make_shared<plat::MtpFakeTransport>(root);
  MTP.SetTransport(fake);
  return fake;
}

// Leaves the device list a fake of a folder that does not exist, so that no
// device of a test outlives it, and drops the test's fake.
inline void DetachMtpFake(std::shared_ptr<plat::MtpFakeTransport>& fake, const std::string& none) {
  MTP.SetTransport(std::make_shared<plat::MtpFakeTransport>(none));
  fake.reset();
}

class MtpFakeTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    root_ = Path("devices");
    Dir_("devices");
    Dir_("temp");
    TStringNomFitx::Set_this_Path_Temp(Path("temp").c_str());
    fake_ = AttachMtpFake(root_);
  }
  void TearDown() override {
    DetachMtpFake(fake_, Path("none"));
    SandboxedTest::TearDown();
  }

  // Makes a folder below the sandbox (parents included).
  void Dir_(const std::string& rel) {
    std::string p = Dir();
    size_t i = 0;
    while (i <= rel.size()) {
      size_t q = rel.find('/', i);
      if (q == std::string::npos) q = rel.size();
      p += "/" + rel.substr(i, q - i);
      mkdir(p.c_str(), 0755);
      i = q + 1;
    }
  }
  // A device folder with storages.
  void Device(const std::string& dev, std::initializer_list<const char*> storages) {
    Dir_("devices/" + dev);
    for (const char* s : storages) Dir_("devices/" + dev + "/" + s);
  }
  // A file on a device: rel is "<device>/<storage>/...".
  void DevFile(const std::string& rel, const std::string& bytes) {
    const size_t b = rel.rfind('/');
    Dir_("devices/" + rel.substr(0, b));
    ASSERT_TRUE(sandbox::WriteFile(root_ + "/" + rel, bytes));
  }
  std::string DevPath(const std::string& rel) const { return root_ + "/" + rel; }
  // Files left in the staging folder.
  int TempFiles() const {
    int n = 0;
    if (DIR* d = opendir(Path("temp").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
      closedir(d);
    }
    return n;
  }

  std::string root_;
  std::shared_ptr<plat::MtpFakeTransport> fake_;
};
