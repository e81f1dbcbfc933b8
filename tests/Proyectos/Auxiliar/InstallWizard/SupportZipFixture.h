#pragma once
// A sandbox for the support report's zip: drives C:, E: and F: as folders, the
// application-data and temporary folders, folder-backed MTP devices, a session
// object whose device records the test fills, and the zip read back through
// Python's zipfile (an oracle independent of our writer).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StorageElements/StorageSandbox.h"
#include "TManagerUtils.h"
#include "TProduct.h"
#include "TraceLines.h"

namespace supportzip {

// name -> bytes of every entry, in the order of the archive (a repeated name
// keeps its first entry; Count tells how many there were).
struct ZipListing {
  std::vector<std::string> names;
  std::map<std::string, std::string> bytes;
  bool ok = false;
  int Count(const std::string& n) const {
    int c = 0;
    for (const std::string& x : names) c += x == n ? 1 : 0;
    return c;
  }
  bool Has(const std::string& n) const { return Count(n) > 0; }
  // The entry names in name order (the archive's own order aside).
  std::vector<std::string> SortedNames() const {
    std::vector<std::string> out = names;
    std::sort(out.begin(), out.end());
    return out;
  }
};

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

inline std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

inline ZipListing ReadZip(const std::string& native) {
  ZipListing z;
  const std::string cmd =
      "/usr/bin/python3 -c 'import sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist(): print(i.filename.encode().hex()+\" \"+z.open(i).read().hex())' '" +
      native + "' 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return z;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  z.ok = pclose(f) == 0;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    const std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    const size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    const std::string name = Unhex(line.substr(0, sp));
    z.names.push_back(name);
    if (!z.bytes.count(name)) z.bytes[name] = Unhex(line.substr(sp + 1));
  }
  return z;
}

// Regular files below a native folder (relative names), links and folders not counted.
inline void FilesBelow(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  DIR* d = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (lstat((root + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out.push_back(r + "/");
      FilesBelow(root, r, out);
    } else {
      out.push_back(r);
    }
  }
  closedir(d);
}

// 2026-02-03 09:05 local.
inline void FixedClock(int& y, int& mo, int& d, int& h, int& mi) {
  y = 2026;
  mo = 2;
  d = 3;
  h = 9;
  mi = 5;
}
inline constexpr const char kStamp[] = "_20260203_095_report.log";

// A device record as a scan would give it: a desktop installation, or a
// handheld unit (on a drive, MTP or the Wi-Fi device).
inline TProduct Desktop(const char* name, const char* gpsini, const char* dirs) {
  TProduct p;
  p.name = name;
  p.gpsiniPath = gpsini;
  p.dirsToList.str = dirs;
  return p;
}
inline TProduct Handheld(const char* name, const char* gpsini, const char* dirs, bool mtp = false, bool ftp = false) {
  TProduct p = Desktop(name, gpsini, dirs);
  p.isDevice = true;
  p.isMTP = mtp;
  p.isFTP = ftp;
  p.softVersion = "2.5";
  if (mtp || ftp) {
    // The layer's own forms keep their separators.
    p.gpsiniPath.str = gpsini;
    p.dirsToList.str = dirs;
  }
  return p;
}

class SupportZipTest : public StorageSandboxTest {
 protected:
  void SetUp() override {
    StorageSandboxTest::SetUp();
    tracelines::UseTag(2);
    TManagerUtils_base::SetReportClock(&FixedClock);
    utils_ = std::make_unique<TManagerUtils_base>(nullptr, 650, 58);
  }
  void TearDown() override {
    utils_.reset();
    TManagerUtils_base::SetReportClock(nullptr);
    TManagerUtils_base::SetMaxReportZipBytes(0);
    StorageSandboxTest::TearDown();
  }

  // Zips the application-data folder and the records into C:/ovwdata/orvelalogs.zip.
  bool Zip(std::vector<std::string>* interno = nullptr) {
    VectorS<TStringNomFitx> in(50, 50), orig(50, 50);
    TStringErr_i err;
    const bool ok = utils_->GetAndZipFolderFiles(TStringNomFitx((Path("appdata") + "/").c_str()),
                                                 TStringNomFitx("C:/ovwdata/orvelalogs.zip"), in, orig, err);
    EXPECT_EQ(in.Numero(), orig.Numero());
    if (interno != nullptr) {
      for (int i = 0; i < in.Numero(); ++i) interno->push_back(in[i].nom_total());
    }
    return ok;
  }
  std::string ZipNative() const { return Path("c/ovwdata/orvelalogs.zip"); }

  std::vector<std::string> TempLeft() const {
    std::vector<std::string> out;
    FilesBelow(Path("temp"), "", out);
    return out;
  }

  std::unique_ptr<TManagerUtils_base> utils_;
};

}  // namespace supportzip
