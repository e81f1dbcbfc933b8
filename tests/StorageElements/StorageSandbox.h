#pragma once
// A sandbox for storage elements: the folders "c", "e" and "f" are the drives C:,
// E: and F: (so a device is a folder), the program, application-data and temp
// folders lie inside it, and the MTP layer serves folder-backed fake devices from
// "mtp/". Helpers write device files and read them back byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ModulosComunes/MtpFakeFixture.h"
#include "TStringNomFitx.h"
#include "VersionOrvel.h"
#include "common/Sandbox.h"
#include "platform/mtp.h"

// Makes the folder root/rel, its parents below root included.
inline void MakeFoldersBelow(const std::string& root, const std::string& rel) {
  std::string p = root;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t q = rel.find('/', i);
    if (q == std::string::npos) q = rel.size();
    p += "/" + rel.substr(i, q - i);
    ::mkdir(p.c_str(), 0755);
    i = q + 1;
  }
}

// Writes the file root/rel, its folders made first; false when it could not be written.
inline bool PutBelow(const std::string& root, const std::string& rel, const std::string& bytes) {
  const size_t b = rel.rfind('/');
  if (b != std::string::npos) MakeFoldersBelow(root, rel.substr(0, b));
  return sandbox::WriteFile(root + "/" + rel, bytes);
}

class StorageSandboxTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    for (const char* d : {"c", "e", "f", "prog", "appdata", "temp", "docs", "work", "mtp"}) Mk(d);
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES",
                                          ("C=" + Path("c") + ";E=" + Path("e") + ";F=" + Path("f")).c_str());
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("xdg").c_str());
    TStringNomFitx::Set_this_Path_Exe(Path("prog/SeyvanDownloader").c_str());
    TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
    TStringNomFitx::Set_this_Path_Temp((Path("temp") + "/").c_str());
    TStringNomFitx::Set_this_Path_MyDocuments(Path("docs").c_str());
    fake_ = AttachMtpFake(Path("mtp"));
    CreateProductList();
  }
  void TearDown() override {
    DetachMtpFake(fake_, Path("none"));
    xdg_.reset();
    drives_.reset();
    SandboxedTest::TearDown();
  }

 public:
  // Makes a folder below the sandbox, parents included.
  void Mk(const std::string& rel) const { MakeFoldersBelow(Dir(), rel); }
  // Writes a file below the sandbox, its folders made first.
  void Put(const std::string& rel, const std::string& bytes) const { ASSERT_TRUE(PutBelow(Dir(), rel, bytes)) << rel; }
  std::string Get(const std::string& rel) const { return sandbox::ReadFile(Path(rel)); }
  bool Has(const std::string& rel) const { return sandbox::Exists(Path(rel)); }
  bool IsDir(const std::string& rel) const {
    struct stat st;
    return ::stat(Path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // A "RegInfo.ini" text for a product (by its reported name).
  static std::string RegInfo(EProduct p, const std::string& unittype, const std::string& version = "2.5",
                             const std::string& os = "", const std::string& devid = "DEV1") {
    std::ostringstream o;
    o << "devid=" << devid << "\r\nversion=" << version << "\r\nproduct=" << GetProductName(p) << "\r\n";
    if (!os.empty()) o << "os=" << os << "\r\n";
    if (!unittype.empty()) o << "unittype=" << unittype << "\r\n";
    o << "cid=CID9\r\n";
    return o.str();
  }

  std::shared_ptr<plat::MtpFakeTransport> fake_;
  using SandboxedTest::Path;

 private:
  std::unique_ptr<ScopedEnv> drives_;
  std::unique_ptr<ScopedEnv> xdg_;
};
