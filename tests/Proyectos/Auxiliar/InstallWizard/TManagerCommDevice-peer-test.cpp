// What the installation leaves on a device is exactly the product, and only
// inside the device: products served by the web-service stand-in, installed onto
// a folder device (a drive of SEYVAN_DRIVES) and the MTP fake, with a file of the
// right size and other bytes in the way, a symbolic link planted on the way,
// names that differ only in case on a device that folds case, and the process
// killed outright in the middle of its copies on a roomy and on a nearly full
// device, and a folder of the device on a small file system of its own.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DownloaderErrors.h"
#include "ProductFilesFixture.h"
#include "TMonitorProc.h"
#include "common/ChildProcess.h"
#include "common/LogCapture.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/mtp.h"

namespace {

using productfiles::Md5Hex;
using productfiles::ProductFiles;

class OnDevice : public ProductFiles {
 protected:
  void TearDown() override {
    plat::SetFoldsCaseForTests("");
    if (mounted_) ::umount2(Path(mountedAt_).c_str(), MNT_DETACH);
    ProductFiles::TearDown();
  }

  // A tmpfs of that many KB in the place of the folder device; false where this
  // machine cannot mount one.
  bool SmallDevice(int kb) { return SmallFolder("e", kb); }

  // A tmpfs of that many KB in the place of the folder rel (made first).
  bool SmallFolder(const std::string& rel, int kb) {
    Dir_(rel);
    const std::string options = "size=" + std::to_string(kb) + "k,mode=0755";
    if (::mount("tmpfs", Path(rel).c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounted_ = true;
    mountedAt_ = rel;
    return true;
  }

  bool mounted_ = false;
  std::string mountedAt_;
};

// ---------------------------------------------------------------- room

// One product's files go to folders of the device that lie on different file
// systems: its Data folder is a small one of its own, the Maps folder roomy. The
// file too big for the Data folder fails with the room error and nothing is
// written there for it; the maps around it are installed.
TEST_F(OnDevice, FolderOnASmallFileSystemIsJudgedOnItsOwnRoom) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  const std::string before = Bytes(20000, 51);
  const std::string big = Bytes(400 * 1024, 52);
  const std::string after = Bytes(30000, 53);
  Serve("before51.map", before);
  Serve("big52.dat", big);
  Serve("after53.map", after);
  VectorS<TInstallDevice> targets = Targets({Folder()});
  if (!SmallFolder("e/Data", 256)) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  // What is made in the small folder while the product is installed.
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, OnFolder("Data").c_str(), IN_CREATE), 0);
  TProduct p =
      Product(51, {Link("before51.map", "/documents/Maps/", before), Link("big52.dat", "/documents/Data/", big),
                   Link("after53.map", "/documents/Maps/", after)});
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_EQ(ErrorCode(), kErrNoSpaceFile);
  EXPECT_NE(ErrorFile().find("big52.dat"), std::string::npos) << ErrorFile();
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/before51.map")), before);
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/after53.map")), after);
  EXPECT_FALSE(sandbox::Exists(OnFolder("Data/big52.dat")));
  std::string made;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0) made += std::string(e->name) + " ";
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(made, "");
  err.Reported();
}

// A folder whose room is taken by another writer during the copies: once a
// write there fails, the next file is judged on the folder's answer again, not
// on the room counted before, and nothing is written for it.
TEST_F(OnDevice, AFailedWriteMakesTheNextFileAskForRoom) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  const std::vector<std::string> files = {Bytes(1 << 20, 61), Bytes(1 << 20, 62), Bytes(1 << 20, 63)};
  const std::vector<std::string> names = {"d61.dat", "d62.dat", "d63.dat"};
  for (size_t i = 0; i < files.size(); i++) Serve(names[i], files[i]);
  VectorS<TInstallDevice> targets = Targets({Folder()});
  if (!SmallFolder("e/Data", 80 * 1024)) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  // As the second file starts, another writer leaves the folder little room.
  OnTrace("Init Product File=C:/xdg/SeyvanDownloader_Env/ovwdata/prodId61/d62.dat", [&]() {
    struct statvfs st {};
    if (::statvfs(OnFolder("Data").c_str(), &st) != 0) return;
    const int64_t freeBytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
    sandbox::WriteFile(OnFolder("Data/other.bin"), std::string(static_cast<size_t>(freeBytes - 300 * 1024), 'x'));
  });
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, OnFolder("Data").c_str(), IN_CREATE), 0);
  TProduct p = Product(61, {Link(names[0], "/documents/Data/", files[0]), Link(names[1], "/documents/Data/", files[1]),
                            Link(names[2], "/documents/Data/", files[2])});
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_EQ(ErrorCode(), kErrNoSpaceFile);
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Data/d61.dat")), files[0]);
  EXPECT_FALSE(sandbox::Exists(OnFolder("Data/d62.dat")));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Data/d63.dat")));
  std::set<std::string> made;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0) made.insert(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(made.count("d63.dat.$$$"), 0u);
  err.Reported();
}

// ---------------------------------------------------------------- the product's bytes

// A device file of the product's name and size with other bytes is not the
// product's file: the planning does not take it for installed, the copy pass does
// not take it for equal, and the run leaves the product's bytes there.
TEST_F(OnDevice, RightSizeWithOtherBytesIsReplaced) {
  const std::string map = Bytes(70000, 41);
  const std::string entry = Bytes(50000, 42);
  const std::string zip = Zip("pack41.zip", {{"inside.map", entry}});
  Serve("plain41.map", map);
  Serve("pack41.zip", zip);
  VectorS<TProduct> products(5, 5);
  products.Anyade(
      Product(41, {Link("plain41.map", "/documents/Maps/", map), Link("pack41.zip", "/documents/Maps/", zip)}), -1);
  VectorS<TInstallDevice> targets = Targets({Folder()});
  Put("e/Maps/plain41.map", Bytes(map.size(), 99));
  Put("e/Maps/inside.map", Bytes(entry.size(), 98));

  int64_t optionalKb = 0;
  comm_->CheckDownloadFilesDevices(targets, products, optionalKb);
  EXPECT_TRUE(products[0].links[0].overwrite);
  EXPECT_TRUE(products[0].links[1].overwrite);
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_TRUE(comm_->InstallProduct(targets, products[0], err, &monitor)) << err.c_str();
  EXPECT_EQ(Md5Hex(sandbox::ReadFile(OnFolder("Maps/plain41.map"))), Md5Hex(map));
  EXPECT_EQ(Md5Hex(sandbox::ReadFile(OnFolder("Maps/inside.map"))), Md5Hex(entry));
  EXPECT_FALSE(log.Contains("File equal. Not copied"));

  // Now that the bytes are the product's, the entry is equal and not copied again,
  // and the plain file counts as installed.
  log.Clear();
  VectorS<TProduct> again(5, 5);
  again.Anyade(Product(41, {Link("plain41.map", "/documents/Maps/", map), Link("pack41.zip", "/documents/Maps/", zip)}),
               -1);
  comm_->CheckDownloadFilesDevices(targets, again, optionalKb);
  EXPECT_FALSE(again[0].links[0].overwrite);
  TProduct third =
      Product(41, {Link("plain41.map", "/documents/Maps/", map), Link("pack41.zip", "/documents/Maps/", zip)});
  EXPECT_TRUE(comm_->InstallProduct(targets, third, err, &monitor)) << err.c_str();
  EXPECT_EQ(log.Count("50. File equal. Not copied"), 1);
  err.Reported();
}

// A copy whose bytes on the device differ from the product's (same size) fails
// its check after the copy and again after the final retry, for an archive's
// entry and for a plain file: the run fails and leaves no wrong file under the
// name.
TEST_F(OnDevice, CopyWithOtherBytesOnTheDeviceFailsItsCheckAndItsRetry) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string zip = Zip("two43.zip", {{"g1.map", Bytes(3000, 43)}, {"g2.map", Bytes(3100, 44)}});
  const std::string plain = Bytes(3100, 45);
  Serve("two43.zip", zip);
  Serve("g3.map", plain);
  for (bool archive : {true, false}) {
    SCOPED_TRACE(archive ? "an archive's entry" : "a plain file");
    ResetErrors();
    const int id = archive ? 43 : 44;
    const std::string name = archive ? "g2.map" : "g3.map";
    TProduct p = archive ? Product(id, {Link("two43.zip", "/documents/Maps/", zip)})
                         : Product(id, {Link("g3.map", "/documents/Maps/", plain)});
    VectorS<TInstallDevice> targets = Targets({Folder()});
    const std::string other = Bytes(3100, 77);
    // The device changes the bytes of the file after each of its copies (an
    // archive's entry waits for its check under its temporary name).
    const std::string copied = std::string(archive ? " Copy File ok=1 . " : " Copy ok=1 . ") +
                               "C:/xdg/SeyvanDownloader_Env/ovwdata/prodId" + std::to_string(id) + "/" + name;
    OnTrace(copied, [&]() {
      const std::string temporary = OnFolder("Maps/" + name + ".$$$");
      sandbox::WriteFile(sandbox::Exists(temporary) ? temporary : OnFolder("Maps/" + name), other);
      OnTrace("TManagerComm::InstallProduct() 8 . Error in Copy. File trying to retry=", [&]() {
        OnTrace("TManagerComm::CopyBlock() . ok=1", [&]() { sandbox::WriteFile(OnFolder("Maps/" + name), other); });
      });
    });
    TStringErr err;
    TMonitorProc monitor;
    LogCapture log;
    EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
    EXPECT_TRUE(log.Contains("Error in Dest file=E:/Maps/" + name));
    EXPECT_TRUE(log.Contains("Retry for file error failed"));
    EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/" + name)));
    EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/" + name + ".$$$")));
    if (archive) {
      EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/g1.map")), Bytes(3000, 43));
    }
    EXPECT_FALSE(targets[0].installed);
    err.Reported();
  }
}

// ---------------------------------------------------------------- many small files

// An archive of many small files reaches a disk device as a group: each entry is
// written and checked under its temporary name, then the group is put on the
// disk with a few syncs (not two per file), then the files take their names.
// Each entry's trace stays short, and a new folder is made once.
TEST_F(OnDevice, ManySmallEntriesAreCommittedTogether) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  constexpr int kEntries = 60;
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < kEntries; i++) {
    const std::string name = (i % 3 == 0 ? "Tiles/t" : "p") + std::to_string(i) + ".poi";
    entries.push_back({name, Bytes(4096 + static_cast<size_t>(i), static_cast<unsigned>(100 + i))});
  }
  const std::string zip = Zip("many61.zip", entries);
  Serve("many61.zip", zip);
  auto product = [&]() { return Product(61, {Link("many61.zip", "/documents/Maps/", zip)}); };
  // The device as the user had it: older files of some of the names.
  auto deviceAsBefore = [&]() {
    for (const auto& e : entries) ::unlink(OnFolder("Maps/" + e.first).c_str());
    ::rmdir(OnFolder("Maps/Tiles").c_str());
    for (int i = 1; i < kEntries; i += 6) Put("e/Maps/" + entries[static_cast<size_t>(i)].first, Bytes(5000, 7));
  };
  VectorS<TInstallDevice> targets = Targets({Folder()});
  {
    // Fetched and unpacked once: the run measured below only copies.
    TProduct p = product();
    TStringErr err;
    TMonitorProc monitor;
    ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  }
  deviceAsBefore();
  TProduct p = product();
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  const uint64_t syncsBefore = plat::DiskSyncCount();
  ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  const uint64_t syncs = plat::DiskSyncCount() - syncsBefore;
  for (const auto& e : entries) {
    EXPECT_EQ(Md5Hex(sandbox::ReadFile(OnFolder("Maps/" + e.first))), Md5Hex(e.second)) << e.first;
    EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/" + e.first + ".$$$"))) << e.first;
  }
  // One file-system sync and one per folder, whatever the number of files.
  EXPECT_LE(syncs, 6u);
  EXPECT_EQ(log.Count("group committed . files=60 . installed=60 . synced=1"), 1);
  // The missing folder is checked (and made) once, not once per entry.
  EXPECT_EQ(log.Count("TManagerComm::InstallProduct() 5 . "), 2);
  // Each entry: its name, its copy and its check; the rest is the product's own.
  EXPECT_LE(log.Lines().size(), static_cast<size_t>(3 * kEntries + 60));
}

// A temporary name left on the device by a killed copy is taken again by the
// next copy of that name, which is installed through it with its source's time;
// one that another program holds stays as it is, and its name is not written.
TEST_F(OnDevice, TemporaryNamesLeftByAKilledCopyAreTakenAgain) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  const std::string left = Bytes(4096, 62);
  const std::string held = Bytes(4096, 63);
  const std::string zip = Zip("left62.zip", {{"left.map", left}, {"held.map", held}});
  Serve("left62.zip", zip);
  auto product = [&]() { return Product(62, {Link("left62.zip", "/documents/Maps/", zip)}); };
  {
    // Fetched and unpacked once: the run below only copies.
    TProduct p = product();
    VectorS<TInstallDevice> targets = Targets({Folder()});
    TStringErr err;
    TMonitorProc monitor;
    ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  }
  for (const char* name : {"left.map", "held.map"}) ::unlink(OnFolder(std::string("Maps/") + name).c_str());
  Put("e/Maps/left.map.$$$", "cut short");
  Put("e/Maps/held.map.$$$", "another program's");
  const std::string heldTemp = OnFolder("Maps/held.map.$$$");
  ChildProcess holder([&](ChildChannel& ch) {
    HANDLE h = plat::FileOpen(heldTemp.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING);
    if (h == nullptr) return 1;
    ch.Send("held");
    ch.Receive();
    plat::FileClose(h);
    return 0;
  });
  ASSERT_EQ(holder.Receive(), "held");
  TProduct p = product();
  VectorS<TInstallDevice> targets = Targets({Folder()});
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  holder.Send("go");
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/left.map")), left);
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/left.map.$$$")));
  // Written under the temporary name, as any other entry of the group.
  EXPECT_TRUE(
      log.Contains(" Copy File ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId62/left.map --> E:/Maps/left.map.$$$"));
  struct stat copied {};
  struct stat unpacked {};
  ASSERT_EQ(0, ::stat(OnFolder("Maps/left.map").c_str(), &copied));
  ASSERT_EQ(0, ::stat(Temp("prodId62/left.map").c_str(), &unpacked));
  EXPECT_EQ(copied.st_mtime, unpacked.st_mtime);
  EXPECT_EQ(sandbox::ReadFile(heldTemp), "another program's");
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/held.map")));
  err.Reported();
}

// A product of many small plain files goes the same way: each written and
// checked under its temporary name, the group made durable with one sync of the
// file system and one per folder, an older file of a name replaced only then.
TEST_F(OnDevice, ManySmallPlainFilesAreCommittedTogether) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  constexpr int kFiles = 24;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<TProductLink> links;
  for (int i = 0; i < kFiles; i++) {
    files.push_back({"q" + std::to_string(i) + ".poi", Bytes(4096 + static_cast<size_t>(i), 150 + i)});
    Serve(files.back().first, files.back().second);
    links.push_back(
        Link(files.back().first, i % 4 == 0 ? "/documents/Maps/Pois/" : "/documents/Maps/", files.back().second));
  }
  auto rel = [&](int i) { return std::string(i % 4 == 0 ? "Maps/Pois/" : "Maps/") + files[i].first; };
  auto product = [&]() {
    TProduct p = Product(62, {});
    for (const TProductLink& l : links) p.links.Anyade(l, -1);
    return p;
  };
  VectorS<TInstallDevice> targets = Targets({Folder()});
  {
    // Fetched once: the run measured below only copies.
    TProduct p = product();
    TStringErr err;
    TMonitorProc monitor;
    ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  }
  for (int i = 0; i < kFiles; i++) {
    // Older files of some of the names, none of the others.
    if (i % 5 == 1) {
      Put("e/" + rel(i), Bytes(5000, 7));
    } else {
      ::unlink(OnFolder(rel(i)).c_str());
    }
  }
  TProduct p = product();
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  const uint64_t syncsBefore = plat::DiskSyncCount();
  ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  const uint64_t syncs = plat::DiskSyncCount() - syncsBefore;
  for (int i = 0; i < kFiles; i++) {
    EXPECT_EQ(Md5Hex(sandbox::ReadFile(OnFolder(rel(i)))), Md5Hex(files[i].second)) << files[i].first;
    EXPECT_FALSE(sandbox::Exists(OnFolder(rel(i) + ".$$$"))) << files[i].first;
  }
  EXPECT_TRUE(targets[0].installed);
  // One file-system sync and one per folder, whatever the number of files.
  EXPECT_LE(syncs, 4u);
  EXPECT_EQ(log.Count("group committed . files=24 . installed=24 . synced=1"), 1);
  err.Reported();
}

// What reaches the disk's sync hook after a point of the install: whether the
// group's file-system sync came before any of its files took its name.
struct SyncsSeen {
  std::atomic<bool> armed{false};
  std::atomic<int> beforeNames{0};
  std::atomic<int> afterNames{0};
  std::string firstName;
  static void Hook(const char* /*native*/, bool /*folder*/, void* ctx) {
    auto* self = static_cast<SyncsSeen*>(ctx);
    if (!self->armed.load()) return;
    (sandbox::Exists(self->firstName) ? self->afterNames : self->beforeNames)++;
  }
};

// The file a group's sync looks at to find a folder's file system may be gone
// by the commit (another program removed the temporary file): the other files of
// that folder still reach the disk before they take their names.
TEST_F(OnDevice, AGroupIsSyncedWhenATemporaryFileOfItsFolderIsGone) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<TProductLink> links;
  for (int i = 0; i < 3; i++) {
    files.push_back({"g" + std::to_string(i) + ".poi", Bytes(4096 + static_cast<size_t>(i), 60 + i)});
    Serve(files.back().first, files.back().second);
    links.push_back(Link(files.back().first, "/documents/Maps/", files.back().second));
  }
  auto product = [&]() {
    TProduct p = Product(63, {});
    for (const TProductLink& l : links) p.links.Anyade(l, -1);
    return p;
  };
  VectorS<TInstallDevice> targets = Targets({Folder()});
  {
    TProduct p = product();
    TStringErr err;
    TMonitorProc monitor;
    ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  }
  for (const auto& f : files) ::unlink(OnFolder("Maps/" + f.first).c_str());
  SyncsSeen seen;
  seen.firstName = OnFolder("Maps/g1.poi");
  const std::string firstTemporary = OnFolder("Maps/g0.poi.$$$");
  // Once the second file is written under its temporary name, the first one's goes.
  OnTrace("Maps/g1.poi.$$$", [&]() {
    EXPECT_EQ(0, ::unlink(firstTemporary.c_str()));
    seen.armed = true;
  });
  plat::SetDiskSyncHook(&SyncsSeen::Hook, &seen);
  TProduct p = product();
  TStringErr err;
  TMonitorProc monitor;
  const bool ok = comm_->InstallProduct(targets, p, err, &monitor);
  plat::SetDiskSyncHook(nullptr, nullptr);
  EXPECT_TRUE(seen.armed.load());
  EXPECT_GE(seen.beforeNames.load(), 1);
  EXPECT_GE(seen.afterNames.load(), 1);
  // The file whose temporary went is copied again on its own.
  EXPECT_TRUE(ok) << err.c_str();
  for (const auto& f : files) {
    EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/" + f.first)), f.second) << f.first;
    EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/" + f.first + ".$$$"))) << f.first;
  }
  err.Reported();
}

// ---------------------------------------------------------------- new names

// A file is sent to an MTP device under a temporary name and takes its own name
// only once it is there whole; an old file goes only after its replacement is
// there with its full size.
TEST_F(OnDevice, MtpFileTakesItsNameOnlyWhenWhole) {
  Device("Trip", {"Card"});
  DevFile("Trip/Card/Maps/old.bin", "old map on the device");
  const std::string bytes = Bytes(50000, 91);
  Put("c/src/map.bin", bytes);
  fake_->SetBlockSize(4096);
  bool finalNameSeen = false;
  bool temporarySeen = false;
  fake_->SetSendHook([&](uint64_t done, uint64_t total) {
    if (done * 2 >= total && done < total) {
      finalNameSeen = finalNameSeen || sandbox::Exists(DevPath("Trip/Card/Maps/new.bin"));
      temporarySeen = temporarySeen || sandbox::Exists(DevPath("Trip/Card/Maps/new.bin.$$$"));
    }
  });
  TStringErr err;
  EXPECT_TRUE(comm_->CopyBlock(TStringNomFitx("C:/src/map.bin"), TStringNomFitx("WPD:\\Trip\\Card\\Maps\\new.bin"), err,
                               true, nullptr, true, false))
      << err.c_str();
  EXPECT_FALSE(finalNameSeen);
  EXPECT_TRUE(temporarySeen);
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Card/Maps/new.bin")), bytes);
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Card/Maps/new.bin.$$$")));

  // The device reports a send done whose object is short: the old file stays.
  fake_->SetSendHook([&](uint64_t done, uint64_t total) {
    if (done == total) (void)::truncate(DevPath("Trip/Card/Maps/old.bin.$$$").c_str(), 1000);
  });
  LogCapture log;
  EXPECT_FALSE(comm_->CopyBlock(TStringNomFitx("C:/src/map.bin"), TStringNomFitx("WPD:\\Trip\\Card\\Maps\\old.bin"),
                                err, true, nullptr, true, false));
  fake_->SetSendHook(nullptr);
  EXPECT_NE(std::string(err.c_str()).find("not whole on the device"), std::string::npos) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Card/Maps/old.bin")), "old map on the device");
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Card/Maps/old.bin.$$$")));
  err.Reported();
}

// ---------------------------------------------------------------- links on the way

// A symbolic link in the device's folders (to a folder elsewhere) is never
// written, created or deleted through: the files behind it fail, each with the
// link named, and the other files of the device are installed.
TEST_F(OnDevice, LinkOnTheWayFailsItsFilesOnly) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  const std::string inSub = Bytes(4000, 51);
  const std::string beside = Bytes(4100, 52);
  const std::string plain = Bytes(4200, 53);
  const std::string zip =
      Zip("links51.zip", {{"Sub/deep.map", inSub}, {"Sub/New/fresh.map", inSub}, {"top.map", beside}});
  Serve("links51.zip", zip);
  Serve("plain51.map", plain);
  Serve("ok51.map", beside);
  TProduct p =
      Product(51, {Link("links51.zip", "/documents/Maps/", zip), Link("plain51.map", "/documents/Maps/Sub/", plain),
                   Link("ok51.map", "/documents/Maps/", beside)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  Dir_("elsewhere");
  Put("elsewhere/deep.map", "not the device's");
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), OnFolder("Maps/Sub").c_str()), 0);
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  // Nothing behind the link changed.
  EXPECT_EQ(sandbox::ReadFile(Path("elsewhere/deep.map")), "not the device's");
  EXPECT_FALSE(sandbox::Exists(Path("elsewhere/New")));
  EXPECT_FALSE(sandbox::Exists(Path("elsewhere/plain51.map")));
  EXPECT_FALSE(sandbox::Exists(Path("elsewhere/plain51.map.$$$")));
  // The rest is on the device.
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/top.map")), beside);
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/ok51.map")), beside);
  EXPECT_FALSE(targets[0].installed);
  EXPECT_NE(std::string(err.c_str()).find("E:/Maps/Sub"), std::string::npos) << err.c_str();
  EXPECT_NE(std::string(targets[0].strError.c_str()).find("(symbolic link)"), std::string::npos)
      << targets[0].strError.c_str();
  EXPECT_TRUE(log.Contains("TManagerComm::DeviceWayClear() . symbolic link on the way=E:/Maps/Sub"));
  // A link on the way is no passing fault: nothing of it is tried again.
  EXPECT_FALSE(log.Contains("hay_errores"));
  err.Reported();
}

// A folder of the device found free of links and then replaced by a link in the
// same run: the files still to be committed below it, and their retries, go
// nowhere behind the link.
TEST_F(OnDevice, FolderTurnedIntoALinkDuringTheRunTakesNothingBehindIt) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  const std::string first = Bytes(4000, 54);
  const std::string second = Bytes(4100, 55);
  const std::string zip = Zip("links54.zip", {{"Sub/a.map", first}, {"Sub/b.map", second}});
  Serve("links54.zip", zip);
  TProduct p = Product(54, {Link("links54.zip", "/documents/Maps/", zip)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  Dir_("elsewhere");
  OnTrace(" Copy File ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId54/Sub/a.map", [&]() {
    ASSERT_EQ(::rename(OnFolder("Maps/Sub").c_str(), OnFolder("Maps/Sub.was").c_str()), 0);
    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), OnFolder("Maps/Sub").c_str()), 0);
  });
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  for (const char* name : {"a.map", "b.map", "a.map.$$$", "b.map.$$$"}) {
    EXPECT_FALSE(sandbox::Exists(Path("elsewhere/") + name)) << name;
  }
  EXPECT_FALSE(targets[0].installed);
  EXPECT_NE(std::string(targets[0].strError.c_str()).find("(symbolic link)"), std::string::npos)
      << targets[0].strError.c_str();
  err.Reported();
}

// A link in the place of a device file leads off the device, however equal the
// bytes behind it: the file is put there in its place, and the file the link
// pointed at stays as it was.
TEST_F(OnDevice, LinkInThePlaceOfAnEqualFileIsReplaced) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  const std::string map = Bytes(4300, 54);
  const std::string zip = Zip("linked54.zip", {{"top.map", map}});
  Serve("linked54.zip", zip);
  TProduct p = Product(54, {Link("linked54.zip", "/documents/Maps/", zip)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  Dir_("elsewhere");
  Put("elsewhere/top.map", map);
  ASSERT_EQ(::symlink(Path("elsewhere/top.map").c_str(), OnFolder("Maps/top.map").c_str()), 0);
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  struct stat st;
  ASSERT_EQ(::lstat(OnFolder("Maps/top.map").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/top.map")), map);
  EXPECT_EQ(sandbox::ReadFile(Path("elsewhere/top.map")), map);
  err.Reported();
}

// The unpacker's own folder and the device share the rule: a link below the root
// is found at any depth, the root's own components are not judged, and the
// place of the last component counts.
TEST_F(OnDevice, OneRuleForLinksBelowARoot) {
  Dir_("e/a/b");
  Dir_("elsewhere");
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), OnFolder("a/b/l").c_str()), 0);
  ASSERT_EQ(::symlink(Path("e").c_str(), Path("eroot").c_str()), 0);
  struct Case {
    const char* root;
    const char* below;
    bool link;
    const char* at;
  };
  const Case cases[] = {
      {"E:/", "a/b/c", false, ""},           {"E:/", "a/b/l", true, "E:/a/b/l"}, {"E:/", "a/b/l/x/y", true, "E:/a/b/l"},
      {"E:/a", "b\\l\\x", true, "E:/a/b/l"}, {"E:/a/b/l", "x", false, ""},       {"E:/", "", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " + " + c.below);
    std::string at;
    EXPECT_EQ(plat::LinkOnTheWay(c.root, c.below, &at), c.link);
    EXPECT_EQ(at, c.at);
  }
  std::unordered_set<std::string> known;
  EXPECT_FALSE(plat::LinkOnTheWay("E:/", "a/b/c", nullptr, &known));
  EXPECT_EQ(known.count("E:/a/b"), 1u);
  EXPECT_TRUE(plat::LinkOnTheWay("E:/", "a/b/l", nullptr, &known));
}

// ---------------------------------------------------------------- names in one case

// On a device whose file system folds case, two names of one product that differ
// only in case are one file: the second fails, naming both, and the first stays.
// No FAT, exFAT or case-folding folder can be made on the test machines (no loop
// mount of vfat, no casefold support in tmpfs), so the device's folder is marked
// folding through the probe's test setting; the probe itself is checked below.
TEST_F(OnDevice, NamesThatDifferOnlyInCaseCollideOnAFoldingDevice) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  const std::string upper = Bytes(5000, 61);
  const std::string lower = Bytes(5000, 62);
  const std::string zip = Zip("case61.zip", {{"A.img", upper}, {"a.img", lower}, {"b.img", upper}});
  Serve("case61.zip", zip);
  Serve("Plain.map", upper);
  Serve("plain.map", lower);
  VectorS<TInstallDevice> targets = Targets({Folder()});
  plat::SetFoldsCaseForTests(OnFolder(""));
  for (bool archive : {true, false}) {
    SCOPED_TRACE(archive ? "two entries of an archive" : "two product files");
    ResetErrors();
    targets[0].strError.Vacia();
    TProduct p =
        archive
            ? Product(61, {Link("case61.zip", "/documents/Maps/", zip)})
            : Product(62, {Link("Plain.map", "/documents/Maps/", upper), Link("plain.map", "/documents/Maps/", lower)});
    TStringErr err;
    TMonitorProc monitor;
    EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
    const std::string first = archive ? "E:/Maps/A.img" : "E:/Maps/Plain.map";
    const std::string second = archive ? "E:/Maps/a.img" : "E:/Maps/plain.map";
    const std::string text = err.c_str();
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(second), std::string::npos) << text;
    // The test machine's folder keeps both spellings apart: the second was not written.
    EXPECT_EQ(sandbox::ReadFile(OnFolder(archive ? "Maps/A.img" : "Maps/Plain.map")), upper);
    EXPECT_FALSE(sandbox::Exists(OnFolder(archive ? "Maps/a.img" : "Maps/plain.map")));
    if (archive) {
      EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/b.img")), upper);
    }
    EXPECT_FALSE(targets[0].installed);
    err.Reported();
  }
  // On a device that keeps case apart both spellings are two files.
  plat::SetFoldsCaseForTests("");
  TProduct p = Product(63, {Link("case61.zip", "/documents/Maps/", zip)});
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/a.img")), lower);
}

// The probe of a folder: this machine's folders keep case apart, the test
// setting marks a folder and what lies below it.
TEST_F(OnDevice, FoldingIsTakenFromTheFileSystem) {
  Put("e/Maps/Name.map", "x");
  EXPECT_FALSE(plat::FoldsCase("E:/Maps"));
  plat::SetFoldsCaseForTests(OnFolder("Maps"));
  EXPECT_TRUE(plat::FoldsCase("E:/Maps"));
  EXPECT_TRUE(plat::FoldsCase("E:/Maps/Sub/"));
  EXPECT_FALSE(plat::FoldsCase("E:/"));
  plat::SetFoldsCaseForTests("");
  EXPECT_FALSE(plat::FoldsCase("E:/Maps"));
}

// ---------------------------------------------------------------- killed mid-run

// The installation run in a second process, killed outright (SIGKILL) at one
// point: at a trace line, or while the copy of a file is under way (a thread of
// that process watches the copy's progress and kills its own process; the files
// have sizes of their own, so the size the progress counts to names the file).
struct KillPoint {
  const char* what;
  std::string trace;  // kill at the first trace line holding this
  int64_t during;     // else kill during a copy of this many bytes
  // Or, once that trace line came: 1 kills at the next sync of a folder or a
  // file system (a group's sync, before its renames); 2 kills at the first
  // rename seen in the folder after it (during a group's renames), else at the
  // sync after.
  int atSync = 0;
};

// What the kill at a sync needs in the child's sync hook.
struct SyncKill {
  std::atomic<bool> armed{false};
  int stage = 0;
  int folderSyncs = 0;
  std::thread watcher;
  static void Hook(const char* native, bool folder, void* ctx) {
    auto* self = static_cast<SyncKill*>(ctx);
    if (!self->armed.load() || !folder) return;
    if (self->stage == 1 || ++self->folderSyncs > 1) ::kill(::getpid(), SIGKILL);
    // The renames come next: the first one seen ends the process.
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, native, IN_MOVED_TO) < 0) ::kill(::getpid(), SIGKILL);
    self->watcher = std::thread([fd]() {
      char buf[4096];
      if (::read(fd, buf, sizeof buf) > 0) ::kill(::getpid(), SIGKILL);
    });
  }
};

class KilledRun : public OnDevice {
 protected:
  // Runs the install of p onto targets in a child killed at the point; the
  // child's end: 128 + 9 when the kill came.
  int RunKilled(TProduct& p, VectorS<TInstallDevice>& targets, const KillPoint& at) {
    ChildProcess child([&](ChildChannel& channel) -> int {
      TMonitorProc monitor;
      std::atomic<bool> done{false};
      std::thread watcher;
      SyncKill syncKill;
      if (at.atSync != 0) {
        syncKill.stage = at.atSync;
        plat::SetDiskSyncHook(&SyncKill::Hook, &syncKill);
        OnTrace(at.trace, [&syncKill]() { syncKill.armed = true; });
      } else if (!at.trace.empty()) {
        OnTrace(at.trace, []() { ::kill(::getpid(), SIGKILL); });
      } else {
        watcher = std::thread([&]() {
          while (!done.load()) {
            {
              // The copy asks the monitor for a stop after each block under this
              // lock: while it is held the copy waits, part of its bytes written.
              TCriticalSectionVXREntra g(monitor.ChainLock());
              const long long total = monitor.pasostot.load();
              const long long now = monitor.iGetnpasos();
              if (total == at.during && now > 0 && now < total) ::kill(::getpid(), SIGKILL);
            }
            std::this_thread::yield();
          }
        });
      }
      channel.Send("run");
      TStringErr err;
      const bool ok = comm_->InstallProduct(targets, p, err, &monitor);
      err.Reported();
      done = true;
      if (watcher.joinable()) watcher.join();
      plat::SetDiskSyncHook(nullptr, nullptr);
      if (syncKill.watcher.joinable()) syncKill.watcher.detach();
      return ok ? 0 : 1;
    });
    EXPECT_EQ(child.Receive(), "run");
    return child.Wait();
  }

  // Every file of the device is what it held before or the product's file.
  void ExpectOldOrNew(const std::vector<std::pair<std::string, std::string>>& old,
                      const std::vector<std::pair<std::string, std::string>>& fresh) {
    for (size_t i = 0; i < fresh.size(); i++) {
      const std::string& rel = fresh[i].first;
      const std::string native = OnFolder(rel);
      const std::string* before = nullptr;
      for (const auto& o : old) {
        if (o.first == rel) before = &o.second;
      }
      if (!sandbox::Exists(native)) {
        EXPECT_EQ(before, nullptr) << rel << ": the old file is gone";
        continue;
      }
      const std::string now = sandbox::ReadFile(native);
      const bool isOld = before != nullptr && now == *before;
      EXPECT_TRUE(isOld || now == fresh[i].second) << rel << ": " << now.size() << " bytes, neither old nor new";
    }
  }
};

TEST_F(KilledRun, EveryDeviceFileIsOldOrNewAfterAKill) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  // Sizes of their own, each copied in many small blocks.
  const std::string replaced = Bytes(990000, 71);
  const std::string added = Bytes(989000, 72);
  const std::string entryOld = Bytes(303000, 73);
  const std::string entryNew = Bytes(300000, 74);
  const std::string entryAdded = Bytes(301000, 75);
  const std::string zip = Zip("kill71.zip", {{"inner.map", entryNew}, {"fresh.map", entryAdded}});
  Serve("replaced.map", replaced);
  Serve("added.map", added);
  Serve("kill71.zip", zip);
  auto product = [&]() {
    return Product(71, {Link("replaced.map", "/documents/Maps/", replaced),
                        Link("added.map", "/documents/Maps/", added), Link("kill71.zip", "/documents/Maps/", zip)});
  };
  // The product fetched and unpacked once, in this process: the killed runs
  // only copy.
  {
    TProduct p = product();
    VectorS<TInstallDevice> targets = Targets({Folder()});
    TStringErr err;
    TMonitorProc monitor;
    ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  }
  const std::vector<std::pair<std::string, std::string>> fresh = {{"Maps/replaced.map", replaced},
                                                                  {"Maps/added.map", added},
                                                                  {"Maps/inner.map", entryNew},
                                                                  {"Maps/fresh.map", entryAdded}};
  // The second plain file's start: the first one waits under its temporary name.
  const std::string secondPlain = "Init Product File=C:/xdg/SeyvanDownloader_Env/ovwdata/prodId71/added.map";
  const std::vector<KillPoint> points = {
      {"before the first copy", "Init Product File=", 0},
      {"during a replacement", "", static_cast<int64_t>(replaced.size())},
      {"during a new name", "", static_cast<int64_t>(added.size())},
      {"after a copy, before its check", " Copy ok=1 . ", 0},
      {"during an entry's replacement", "", static_cast<int64_t>(entryNew.size())},
      {"during an entry's new name", "", static_cast<int64_t>(entryAdded.size())},
      {"after an entry's copy, before its check", " Copy File ok=1 . ", 0},
      // The entries committed as a group: between its writes, at its sync, during its renames.
      {"between the group's writes", "Init Product Zip File=fresh.map", 0},
      {"at the group's sync, before its renames", "Init Product Zip File=fresh.map", 0, 1},
      {"during the group's renames", "Init Product Zip File=fresh.map", 0, 2},
      // The plain files committed as a group too.
      {"between the plain files' writes", secondPlain, 0},
      {"at the plain files' sync, before their renames", secondPlain, 0, 1},
      {"during the plain files' renames", secondPlain, 0, 2},
  };
  for (bool nearlyFull : {false, true}) {
    for (const KillPoint& at : points) {
      SCOPED_TRACE(std::string(nearlyFull ? "nearly full device, " : "roomy device, ") + at.what);
      if (nearlyFull) {
        // Room for the new names, not for a temporary copy beside them.
        if (!mounted_ && !SmallDevice(2900)) {
          GTEST_SKIP() << "no tmpfs can be mounted here";
        }
      }
      // A busy machine may let a copy end before the watcher looks: the run is
      // then done again until the kill comes.
      int end = 0;
      for (int tries = 0; tries < 20 && end != 128 + SIGKILL; tries++) {
        // The device as the user had it.
        const std::vector<std::pair<std::string, std::string>> old = {{"Maps/replaced.map", Bytes(990000, 81)},
                                                                      {"Maps/inner.map", entryOld}};
        for (const char* rel :
             {"Maps/replaced.map", "Maps/added.map", "Maps/inner.map", "Maps/fresh.map", "Maps/replaced.map.$$$",
              "Maps/added.map.$$$", "Maps/inner.map.$$$", "Maps/fresh.map.$$$"}) {
          ::unlink(OnFolder(rel).c_str());
        }
        Dir_("e/Maps");
        for (const auto& o : old) Put("e/" + o.first, o.second);
        VectorS<TInstallDevice> targets = Targets({Folder()});
        TProduct p = product();
        end = RunKilled(p, targets, at);
        ExpectOldOrNew(old, fresh);
      }
      EXPECT_EQ(end, 128 + SIGKILL);
    }
    // The next run installs the product whole and leaves no temporary name of
    // the killed ones behind.
    VectorS<TInstallDevice> targets = Targets({Folder()});
    TProduct p = product();
    TStringErr err;
    TMonitorProc monitor;
    EXPECT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
    for (const auto& f : fresh) {
      EXPECT_EQ(sandbox::ReadFile(OnFolder(f.first)), f.second) << f.first;
      EXPECT_FALSE(sandbox::Exists(OnFolder(f.first + ".$$$"))) << f.first;
    }
  }
}

}  // namespace
