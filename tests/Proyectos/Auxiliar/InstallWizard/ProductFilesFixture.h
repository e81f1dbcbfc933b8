#pragma once
// Products whose files the web-service stand-in serves: the copy sandbox (drives
// C: with the temporary download folder and E: as a folder device, the MTP fake),
// one stand-in per suite that serves files written by the test, links built with
// an independent MD5, and the request log's file hits.
#include <gtest/gtest.h>
#include <nettle/md5.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CopyFixture.h"
#include "ModulosComunes/ArchiveFixtures.h"
#include "TDeploymentSettings.h"
#include "TInstallDevice.h"
#include "TProduct.h"
#include "WebServiceFixture.h"
#include "peers/PeerProcess.h"
#include "peers/WebServiceSuite.h"

namespace productfiles {

inline const char* const kKey = "product files key 0123456789abcd";

inline std::string Md5Hex(const std::string& bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t d[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof(d), d);
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

class ProductFiles : public CopyTest {
 protected:
  static void SetUpTestSuite() { peers::StartWebServiceForSuite(ws_, kKey); }
  static void TearDownTestSuite() { peers::StopForSuite(ws_); }

  void SetUp() override {
    CopyTest::SetUp();
    ASSERT_NE(ws_, nullptr);
    Dir_("srv");
    deployment_ = webservice_fixture::PointDeploymentAt(
        *ws_, Path("deployment.cfg"), kKey,
        "StatsHost=" + ws_->Text("stats_host") + "\nFtpConnectTimeout=5000\nFtpReceiveTimeout=20000\n");
    ASSERT_NE(deployment_, nullptr);
    TDeploymentSettings::Reload();
    files_.clear();
    std::string error;
    ASSERT_TRUE(ws_->SetScript("{}", &error)) << error;
    ws_->ResetLog();
  }
  void TearDown() override {
    deployment_.reset();
    TDeploymentSettings::Reload();
    CopyTest::TearDown();
  }

  // Serves bytes as /files/<name> with the extra plan fields (a JSON member list,
  // e.g. "\"truncate\": 10"); a list of plans answers the hits in turn.
  void Serve(const std::string& name, const std::string& bytes, const std::vector<std::string>& plans = {""}) {
    const std::string file = Path("srv/" + name);
    ASSERT_TRUE(sandbox::WriteFile(file, bytes));
    std::string list;
    for (const std::string& extra : plans) {
      if (!list.empty()) list += ",";
      list += "{\"path\": " + peers::Json::Quote(file) + (extra.empty() ? "" : ", " + extra) + "}";
    }
    files_.push_back(peers::Json::Quote(name) + ": [" + list + "]");
    std::string script = "{\"files\": {";
    for (size_t i = 0; i < files_.size(); i++) script += (i ? "," : "") + files_[i];
    script += "}}";
    std::string error;
    ASSERT_TRUE(ws_->SetScript(script, &error)) << error;
  }

  // A link to the served file; the MD5 is taken from bytes (give other bytes for a wrong one).
  static TProductLink Link(const std::string& name, const std::string& installPath, const std::string& bytes) {
    TProductLink l;
    l.url = ("https://" + ws_->Text("host") + "/files/" + name).c_str();
    l.fileName = TStringNomFitx(name.c_str());
    l.name = name.c_str();
    l.installPath = installPath.c_str();
    l.size = static_cast<int64_t>(bytes.size());
    l.md5 = Md5Hex(bytes).c_str();
    l.optional = false;
    l.download = true;
    l.overwrite = true;
    return l;
  }

  // A product of the given links.
  TProduct Product(int id, std::initializer_list<TProductLink> links) {
    TProduct p;
    p.id = id;
    p.name = "Maps of Spain";
    for (const TProductLink& l : links) p.links.Anyade(l, -1);
    return p;
  }

  // A device target whose folders lie under root, joined with sep.
  static TInstallDevice Target(const char* name, const std::string& root, const char* sep) {
    TInstallDevice t;
    t.name = name;
    t.mapsPath = (root + "Maps" + sep).c_str();
    t.dataPath = (root + "Data" + sep).c_str();
    t.radarsPath = (root + "Radars" + sep).c_str();
    t.isSpace = true;
    t.unitFreeSize = 1000000;
    t.sizeProds = 1000;
    t.SetSeyvan(true);
    return t;
  }
  // The folder device (E:, the native folder "e"), its maps folder made.
  TInstallDevice Folder() {
    Dir_("e/Maps");
    return Target("Pocket", "E:/", "/");
  }
  static VectorS<TInstallDevice> Targets(std::initializer_list<TInstallDevice> list) {
    VectorS<TInstallDevice> v(5, 5);
    for (const TInstallDevice& t : list) v.Anyade(t, -1);
    return v;
  }
  // A file on the folder device, native.
  std::string OnFolder(const std::string& rel) const { return Path("e/" + rel); }

  // The file requests of the stand-in, of one name when given, in their order.
  static std::vector<peers::Json> FileHits(const std::string& name = "") {
    std::vector<peers::Json> out;
    for (const peers::Json& e : ws_->RequestLog("file")) {
      if (name.empty() || e["name"].Str() == name) out.push_back(e);
    }
    return out;
  }

  // The hits of name once n of them are logged (the stand-in logs a file after
  // sending it), or whatever is there after a while.
  static std::vector<peers::Json> WaitFileHits(const std::string& name, size_t n) {
    std::vector<peers::Json> got;
    for (int i = 0; i < 400; i++) {
      got = FileHits(name);
      if (got.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return got;
  }

  // Python's archive writers with D = the native folder "srv".
  std::string Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                  bool tar = false);

  // The temporary download folder and a product's folder, native.
  std::string Temp(const std::string& rel = "") const { return Path("c/xdg/SeyvanDownloader_Env/ovwdata/" + rel); }

  static peers::PeerProcess* ws_;
  std::unique_ptr<ScopedEnv> deployment_;
  std::vector<std::string> files_;
};

inline peers::PeerProcess* ProductFiles::ws_ = nullptr;

inline std::string ProductFiles::Zip(const std::string& name,
                                     const std::vector<std::pair<std::string, std::string>>& entries, bool tar) {
  Dir_("srv/.src/" + name);
  std::string code = tar ? "with tarfile.open(D + '/" + name + "', 'w') as z:\n"
                         : "with zipfile.ZipFile(D + '/" + name + "', 'w') as z:\n";
  for (size_t i = 0; i < entries.size(); i++) {
    const std::string src = ".src/" + name + "/" + std::to_string(i);
    EXPECT_TRUE(sandbox::WriteFile(Path("srv/" + src), entries[i].second));
    code += tar ? "  z.add(D + '/" + src + "', arcname='" + entries[i].first + "')\n"
                : "  z.write(D + '/" + src + "', '" + entries[i].first + "')\n";
  }
  archfix::Py(Path("srv"), code);
  return sandbox::ReadFile(Path("srv/" + name));
}

}  // namespace productfiles
