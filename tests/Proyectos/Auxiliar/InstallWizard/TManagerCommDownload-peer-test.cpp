// A product's files fetched from the web-service stand-in into the temporary
// folder: the tries with their waits, cut and refused answers, wrong contents,
// the user's cancel, a file held by another program, and what becomes of an
// archive (unpacked in the product folder, kept in the repository).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProductFilesFixture.h"
#include "TMonitorProc.h"
#include "TRegistra.h"
#include "common/ChildProcess.h"
#include "common/LogCapture.h"

namespace {

using productfiles::Md5Hex;
using productfiles::ProductFiles;

class Download : public ProductFiles {
 protected:
  std::string Prod(int id, const std::string& rel) const { return Temp("prodId" + std::to_string(id) + "/" + rel); }
};

TEST_F(Download, PlainFileIsFetchedOnceAndChecked) {
  const std::string bytes = Bytes(70000, 1);
  Serve("a.bin", bytes);
  TProduct p = Product(5, {Link("a.bin", "/documents/Maps/", bytes)});
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_TRUE(comm_->DownloadFiles(p, err, &monitor)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Prod(5, "a.bin")), bytes);
  EXPECT_EQ(FileHits("a.bin").size(), 1u);
  EXPECT_EQ(ErrorCode(), 73001);
  EXPECT_TRUE(log.Contains("num_tries=1"));
  // The address carries ten random characters; a verified file is not fetched again.
  EXPECT_EQ(FileHits("a.bin")[0]["query_raw"].Str().size(), 10u);
  EXPECT_TRUE(comm_->DownloadFiles(p, err, &monitor));
  EXPECT_EQ(FileHits("a.bin").size(), 1u);
  err.Reported();
}

// A server error, then the file: two tries, the second one a scaled 30 s later.
TEST_F(Download, ServerErrorThenTheFile) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string bytes = Bytes(50000, 2);
  Serve("b.bin", bytes, {"\"status\": 500", ""});
  TProduct p = Product(5, {Link("b.bin", "/documents/Maps/", bytes)});
  TStringErr err("the caller's text");
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_TRUE(comm_->DownloadFiles(p, err, &monitor));
  const std::vector<peers::Json> hits = FileHits("b.bin");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_GE(hits[1]["t_ms"].Number() - hits[0]["t_ms"].Number(), 299.0);
  EXPECT_EQ(sandbox::ReadFile(Prod(5, "b.bin")), bytes);
  // The failed try's error is forgotten and the caller's text is back.
  EXPECT_EQ(ErrorCode(), 73001);
  EXPECT_STREQ(err.c_str(), "the caller's text");
  EXPECT_TRUE(log.Contains("num_tries=2"));
  err.Reported();
}

// Every answer cut short: three tries, 30 s and 60 s apart (scaled); the third
// starts from nothing, without the partial file an earlier run left.
TEST_F(Download, CutAnswersThreeTriesTheLastFromNothing) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string bytes = Bytes(300000, 3);
  Serve("c.bin", bytes, {"\"truncate\": 100000, \"ranges\": true"});
  Put("c/xdg/SeyvanDownloader_Env/ovwdata/prodId5/c.bin.part", "left by an earlier run");
  TProduct p = Product(5, {Link("c.bin", "/documents/Maps/", bytes)});
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_FALSE(comm_->DownloadFiles(p, err, &monitor));
  const std::vector<peers::Json> hits = FileHits("c.bin");
  ASSERT_EQ(hits.size(), 3u);
  for (const peers::Json& h : hits) EXPECT_TRUE(h["range"].IsNull()) << h["range"].Str();
  EXPECT_GE(hits[1]["t_ms"].Number() - hits[0]["t_ms"].Number(), 299.0);
  EXPECT_GE(hits[2]["t_ms"].Number() - hits[1]["t_ms"].Number(), 599.0);
  EXPECT_FALSE(sandbox::Exists(Prod(5, "c.bin.part")));
  EXPECT_TRUE(log.Contains("third try . deleted=1"));
  EXPECT_TRUE(log.Contains("num_tries=3"));
  EXPECT_EQ(ErrorCode(), 73101);
  EXPECT_FALSE(sandbox::Exists(Prod(5, "c.bin")));
  EXPECT_FALSE(comm_->IsSendReport());
  EXPECT_TRUE(log.Contains("File not downloaded properly"));
  err.Reported();
}

// While a file that failed its check waits for its next try, the page says
// which file by its name (never the temporary folder's path), and the bar
// shows the wait, not the last try's full bar.
TEST_F(Download, TheWaitBeforeANewTryNamesTheFileAndShowsItsOwnProgress) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string bytes = Bytes(60000, 7);
  Serve("DemoPoi.dat", bytes);
  std::string other = bytes;
  other[100] ^= 1;
  TProduct p = Product(2, {Link("DemoPoi.dat", "/documents/Data/", other)});
  TStringErr err;
  TMonitorProc monitor;
  struct Sample {
    std::string text;
    long long done, total;
  };
  std::vector<Sample> waiting;
  std::atomic<bool> over{false};
  std::thread watch([&] {
    while (!over.load()) {
      const std::string text = monitor.Texto_Proceso().c_str();
      if (text.find("(2)") != std::string::npos || text.find("(3)") != std::string::npos) {
        waiting.push_back({text, monitor.npasosDEB.load(), monitor.pasostot.load()});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_FALSE(comm_->DownloadFiles(p, err, &monitor));
  over.store(true);
  watch.join();
  EXPECT_EQ(FileHits("DemoPoi.dat").size(), 3u);
  ASSERT_FALSE(waiting.empty()) << "no wait before a new try was seen";
  bool below = false, rising = false;
  long long last = -1;
  for (const Sample& w : waiting) {
    EXPECT_NE(w.text.find("DemoPoi.dat"), std::string::npos) << w.text;
    EXPECT_EQ(w.text.find("ovwdata"), std::string::npos) << w.text;
    EXPECT_EQ(w.text.find("prodId"), std::string::npos) << w.text;
    EXPECT_EQ(w.text.find(":/"), std::string::npos) << w.text;
    below = below || (w.total > 0 && w.done < w.total);
    rising = rising || (last >= 0 && w.done > last);
    last = w.done;
  }
  EXPECT_TRUE(below) << "the bar stayed full while waiting";
  EXPECT_TRUE(rising) << "the bar did not move while waiting";
  err.Reported();
}

TEST_F(Download, MissingFileFailsAfterThreeTries) {
  TProductLink l = Link("gone.bin", "/documents/Maps/", "never served");
  TProduct p = Product(5, {l});
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_FALSE(comm_->DownloadFiles(p, err, &monitor));
  EXPECT_EQ(FileHits("gone.bin").size(), 3u);
  EXPECT_EQ(ErrorCode(), 73101);
  EXPECT_NE(std::string(err.c_str()).find("Txt.MgrComm.Err.DownloadFile"), std::string::npos) << err.c_str();
  EXPECT_FALSE(sandbox::Exists(Prod(5, "gone.bin")));
  err.Reported();
}

// An archive whose contents are not the ones announced is never unpacked nor kept.
TEST_F(Download, WrongContentsAreNeverUnpacked) {
  const std::string zip = Zip("w.zip", {{"w1.map", "first"}, {"w2.map", "second"}});
  Serve("w.zip", zip);
  TProductLink l = Link("w.zip", "/documents/Maps/", zip + "x");
  l.size = static_cast<int64_t>(zip.size());
  TProduct p = Product(6, {l});
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_FALSE(comm_->DownloadFiles(p, err, &monitor));
  EXPECT_EQ(FileHits("w.zip").size(), 3u);
  EXPECT_EQ(ErrorCode(), 7310203);
  EXPECT_FALSE(sandbox::Exists(Prod(6, "w1.map")));
  EXPECT_FALSE(sandbox::Exists(Prod(6, "w.zip")));
  EXPECT_FALSE(sandbox::Exists(Temp("w.zip")));
  err.Reported();
}

// The user's cancel through the monitor ends the transfer: one try, the link fails.
TEST_F(Download, CancelThroughTheMonitor) {
  const std::string bytes = Bytes(3 * 1024 * 1024, 4);
  Serve("slow.bin", bytes, {"\"chunk_delay_ms\": 100"});
  TProduct p = Product(5, {Link("slow.bin", "/documents/Maps/", bytes), Link("next.bin", "/documents/Maps/", "x")});
  TStringErr err;
  TMonitorProc monitor;
  std::atomic<bool> done{false};
  std::thread canceller([&]() {
    while (!done.load() && monitor.iGetnpasos() <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    monitor.Cancelar();
  });
  const bool ok = comm_->DownloadFiles(p, err, &monitor);
  done = true;
  canceller.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(WaitFileHits("slow.bin", 1).size(), 1u);
  // The links after it are not looked at.
  EXPECT_EQ(FileHits("next.bin").size(), 0u);
  EXPECT_FALSE(sandbox::Exists(Prod(5, "slow.bin")));
  err.Reported();
}

// The user's cancel while an archive is unpacked: it stays given, the links after
// it are not fetched and the download is not reported done.
TEST_F(Download, CancelDuringTheUnpackingStaysGiven) {
  const std::string zip = Zip("u.zip", {{"u1.map", Bytes(3000, 8)}});
  Serve("u.zip", zip);
  Serve("later.bin", "later");
  TProduct p = Product(10, {Link("u.zip", "/documents/Maps/", zip), Link("later.bin", "/documents/Maps/", "later")});
  TStringErr err;
  TMonitorProc monitor;
  OnTrace("Init UnCompressFile=", [&]() { monitor.Cancelar(); });
  EXPECT_FALSE(comm_->DownloadFiles(p, err, &monitor));
  EXPECT_TRUE(monitor.HayStop());
  EXPECT_EQ(FileHits("later.bin").size(), 0u);
  EXPECT_FALSE(sandbox::Exists(Prod(10, "later.bin")));
  EXPECT_FALSE(comm_->IsSendReport());
  err.Reported();
}

// A ".part" held by another program ends the download at once.
TEST_F(Download, PartialFileHeldByAnotherProgram) {
  const std::string bytes = Bytes(40000, 5);
  Serve("held.bin", bytes);
  Put("c/xdg/SeyvanDownloader_Env/ovwdata/prodId5/held.bin.part", "partial");
  const std::string native = Prod(5, "held.bin.part");
  ChildProcess child = HoldFileLocked(native);
  ASSERT_EQ(child.Receive(), "held");
  TProduct p = Product(5, {Link("held.bin", "/documents/Maps/", bytes)});
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_FALSE(comm_->DownloadFiles(p, err, &monitor));
  child.Send("go");
  EXPECT_EQ(FileHits("held.bin").size(), 0u);
  EXPECT_EQ(ErrorCode(), 73119);
  EXPECT_FALSE(comm_->IsSendReport());
  err.Reported();
}

// A fetched archive is unpacked in the product folder and kept in the
// repository; a later product finds it there and fetches nothing.
TEST_F(Download, ArchiveIsUnpackedAndKept) {
  const std::string zip = Zip("k.zip", {{"k1.map", Bytes(3000, 6)}, {"sub/k2.map", Bytes(2000, 7)}});
  Serve("k.zip", zip);
  TProduct p = Product(7, {Link("k.zip", "/documents/Maps/", zip)});
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_TRUE(comm_->DownloadFiles(p, err, &monitor)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Prod(7, "k1.map")), Bytes(3000, 6));
  EXPECT_EQ(sandbox::ReadFile(Prod(7, "sub/k2.map")), Bytes(2000, 7));
  EXPECT_EQ(sandbox::ReadFile(Temp("k.zip")), zip);
  EXPECT_FALSE(sandbox::Exists(Prod(7, "k.zip")));

  // Not to be fetched (the planner found it kept): taken from the repository,
  // unpacked again and put back.
  sandbox::RemoveTree(Prod(7, ""));
  TProduct again = Product(7, {Link("k.zip", "/documents/Maps/", zip)});
  again.links[0].download = false;
  EXPECT_TRUE(comm_->DownloadFiles(again, err, &monitor)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Prod(7, "k1.map")), Bytes(3000, 6));
  EXPECT_EQ(sandbox::ReadFile(Temp("k.zip")), zip);
  EXPECT_EQ(FileHits("k.zip").size(), 1u);
  EXPECT_EQ(ErrorCode(), 73001);

  // Its entries still unpacked as packed: the kept archive is neither moved nor
  // unpacked again; an entry of another size, or of its size with other bytes,
  // is, and comes back whole.
  const struct {
    const char* what;
    std::string entry;  // written over k1.map first; empty: left as it is
  } cases[] = {
      {"every entry in place", ""},
      {"an entry of another size", "short"},
      {"an entry of its size with other bytes", Bytes(3000, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool damaged = !c.entry.empty();
    if (damaged) sandbox::WriteFile(Prod(7, "k1.map"), c.entry);
    TProduct later = Product(7, {Link("k.zip", "/documents/Maps/", zip)});
    later.links[0].download = false;
    LogCapture log;
    EXPECT_TRUE(comm_->DownloadFiles(later, err, &monitor)) << err.c_str();
    EXPECT_EQ(log.Contains("Init UnCompressFile="), damaged);
    EXPECT_EQ(sandbox::ReadFile(Prod(7, "k1.map")), Bytes(3000, 6));
    EXPECT_EQ(sandbox::ReadFile(Prod(7, "sub/k2.map")), Bytes(2000, 7));
    EXPECT_EQ(sandbox::ReadFile(Temp("k.zip")), zip);
    EXPECT_FALSE(sandbox::Exists(Prod(7, "k.zip")));
    EXPECT_EQ(FileHits("k.zip").size(), 1u);
  }

  // Found nowhere and not to be fetched: the link fails, nothing is moved.
  TProduct none = Product(8, {Link("nowhere.zip", "/documents/Maps/", zip)});
  none.links[0].download = false;
  EXPECT_FALSE(comm_->DownloadFiles(none, err, &monitor));
  EXPECT_EQ(ErrorCode(), 7310202);
  EXPECT_EQ(FileHits("nowhere.zip").size(), 0u);
  err.Reported();
}

// A kept archive's entries are looked at once each, and that look still tells
// an entry gone, a link in an entry's place or a link on its way (to the same
// bytes): the kept archive is then not taken as unpacked.
TEST_F(Download, KeptArchiveWithAnEntryGoneOrLinkedIsUnpackedAgain) {
  const std::string zip = Zip("m.zip", {{"m1.map", Bytes(3000, 16)}, {"sub/m2.map", Bytes(2000, 17)}});
  Serve("m.zip", zip);
  TProduct p = Product(17, {Link("m.zip", "/documents/Maps/", zip)});
  TStringErr err;
  TMonitorProc monitor;
  ASSERT_TRUE(comm_->DownloadFiles(p, err, &monitor)) << err.c_str();
  sandbox::WriteFile(Path("same1"), Bytes(3000, 16));
  Dir_("twin");
  sandbox::WriteFile(Path("twin/m2.map"), Bytes(2000, 17));
  auto later = [&]() {
    TProduct l = Product(17, {Link("m.zip", "/documents/Maps/", zip)});
    l.links[0].download = false;
    return l;
  };
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"every entry in place", []() {}},
      {"an entry gone", [&]() { ::unlink(Prod(17, "m1.map").c_str()); }},
      {"a link to the same bytes in an entry's place",
       [&]() {
         ::unlink(Prod(17, "m1.map").c_str());
         ASSERT_EQ(0, ::symlink(Path("same1").c_str(), Prod(17, "m1.map").c_str()));
       }},
      {"a link to a folder of the same bytes on an entry's way",
       [&]() {
         sandbox::RemoveTree(Prod(17, "sub"));
         ASSERT_EQ(0, ::symlink(Path("twin").c_str(), Prod(17, "sub").c_str()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The entries as the unpacking left them.
    sandbox::RemoveTree(Prod(17, ""));
    TProduct fresh = later();
    ASSERT_TRUE(comm_->DownloadFiles(fresh, err, &monitor)) << err.c_str();
    c.change();
    const bool inPlace = std::string(c.what) == "every entry in place";
    TProduct l = later();
    LogCapture log;
    comm_->DownloadFiles(l, err, &monitor);
    EXPECT_EQ(log.Contains("archive kept and its entries in place"), inPlace);
    EXPECT_EQ(log.Contains("Init UnCompressFile="), !inPlace);
    EXPECT_EQ(FileHits("m.zip").size(), 1u);
  }
  err.Reported();
}

// The archive's sum is taken once, as it arrives: its check after the transfer
// holds for the same file after it was moved into the repository (and back),
// where the installation looks at it next; bytes changed after the move are seen.
TEST_F(Download, ArchiveMovedWithinTheTemporaryFolderIsNotHashedAgain) {
  const std::string zip = Zip("h.zip", {{"h1.map", Bytes(5000, 3)}});
  Serve("h.zip", zip);
  std::string sum = Md5Hex(zip);
  for (char& c : sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string hashed = "calculated md5=" + sum;
  TProduct p = Product(9, {Link("h.zip", "/documents/Maps/", zip)});
  TIntegrityFile integrity(p.links[0]);
  const TStringNomFitx repo("C:/xdg/SeyvanDownloader_Env/ovwdata/h.zip");
  TStringErr err;
  TMonitorProc monitor;
  {
    LogCapture log;
    ASSERT_TRUE(comm_->DownloadFiles(p, err, &monitor)) << err.c_str();
    ASSERT_EQ(sandbox::ReadFile(Temp("h.zip")), zip);
    EXPECT_TRUE(comm_->Verifica_Archivo(repo, integrity, false));
    EXPECT_EQ(log.Count(hashed), 1);
    // Its sum taken as it arrived, not read back.
    EXPECT_EQ(log.Count(hashed + " (while written) . ok=1"), 1);
    EXPECT_TRUE(log.Contains("calculated md5=(unchanged since its check) . ok=1"));
  }
  {
    // Taken from the repository, unpacked and put back: not read through again.
    sandbox::RemoveTree(Prod(9, ""));
    TProduct again = Product(9, {Link("h.zip", "/documents/Maps/", zip)});
    again.links[0].download = false;
    LogCapture log;
    ASSERT_TRUE(comm_->DownloadFiles(again, err, &monitor)) << err.c_str();
    EXPECT_EQ(sandbox::ReadFile(Prod(9, "h1.map")), Bytes(5000, 3));
    EXPECT_TRUE(comm_->Verifica_Archivo(repo, integrity, false));
    EXPECT_EQ(log.Count(hashed), 0);
  }
  // Other bytes of the same size at the kept name: hashed and refused.
  std::string other = zip;
  other[other.size() / 2] = static_cast<char>(other[other.size() / 2] ^ 0x5a);
  ASSERT_TRUE(sandbox::WriteFile(Temp("h.zip"), other));
  EXPECT_FALSE(comm_->Verifica_Archivo(repo, integrity, false));
  EXPECT_EQ(FileHits("h.zip").size(), 1u);
  err.Reported();
}

// Another process writes into a file just downloaded, before its check (the
// same size, other bytes): the sum taken on the way in is not of these bytes,
// which are read and refused; the next try fetches the file again.
TEST_F(Download, BytesWrittenIntoTheFileAfterItsTransferAreSeen) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string bytes = Bytes(80000, 4);
  Serve("w.bin", bytes);
  TProduct p = Product(5, {Link("w.bin", "/documents/Maps/", bytes)});
  struct Intruder {
    std::string file;
    std::atomic<int> writes{0};
    static void OnLine(void* ctx, const char* line) {
      auto* self = static_cast<Intruder*>(ctx);
      const std::string l(line);
      if (l.find("FuncDownloadFile() . ok=1") == std::string::npos || self->writes.load() != 0) return;
      struct stat seen {};
      if (::stat(self->file.c_str(), &seen) != 0) return;
      // File times move in steps: wait for a step past the download's last
      // touch of the file, so that this write is told apart from it.
      const std::string probe = self->file + ".clock";
      for (;;) {
        if (!sandbox::WriteFile(probe, "t")) return;
        struct stat now {};
        if (::stat(probe.c_str(), &now) != 0) return;
        if (now.st_ctim.tv_sec > seen.st_ctim.tv_sec ||
            (now.st_ctim.tv_sec == seen.st_ctim.tv_sec && now.st_ctim.tv_nsec > seen.st_ctim.tv_nsec)) {
          break;
        }
      }
      ::unlink(probe.c_str());
      const int fd = ::open(self->file.c_str(), O_WRONLY);
      if (fd < 0) return;
      const char x = 'x';
      if (::pwrite(fd, &x, 1, 1000) == 1) self->writes.fetch_add(1);
      ::close(fd);
    }
  } intruder;
  intruder.file = Prod(5, "w.bin");
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  AddLogLineObserver(&Intruder::OnLine, &intruder);
  const bool ok = comm_->DownloadFiles(p, err, &monitor);
  RemoveLogLineObserver(&Intruder::OnLine, &intruder);
  ASSERT_EQ(intruder.writes.load(), 1);
  EXPECT_TRUE(ok) << err.c_str();
  EXPECT_EQ(FileHits("w.bin").size(), 2u);
  EXPECT_TRUE(sandbox::ReadFile(Prod(5, "w.bin")) == bytes) << "the written-into bytes were taken";
  EXPECT_EQ(log.Count(" (while written) . ok=1"), 1);
  err.Reported();
}

// Only the first "imp" file of a run is fetched, whatever its name.
TEST_F(Download, OneImpFilePerRun) {
  Serve("one.imp", "first imp");
  Serve("two.imp", "second imp");
  TProduct p1 = Product(5, {Link("one.imp", "/documents/Maps/", "first imp")});
  TProduct p2 = Product(6, {Link("two.imp", "/documents/Maps/", "second imp")});
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_TRUE(comm_->DownloadFiles(p1, err, &monitor));
  EXPECT_TRUE(comm_->isImpAlreadyDownloaded());
  EXPECT_TRUE(comm_->DownloadFiles(p2, err, &monitor));
  EXPECT_EQ(FileHits("one.imp").size(), 1u);
  EXPECT_EQ(FileHits("two.imp").size(), 0u);
  err.Reported();
}

// A name that is not one plain file name is refused before anything is made.
TEST_F(Download, NameLeavingTheProductFolderIsRefused) {
  TProductLink l = Link("x.bin", "/documents/Maps/", "x");
  l.fileName = TStringNomFitx("../../escape.bin");
  TProduct p = Product(9, {l});
  TStringErr err;
  EXPECT_FALSE(comm_->DownloadFiles(p, err, nullptr));
  EXPECT_EQ(ErrorCode(), 73115);
  EXPECT_FALSE(sandbox::Exists(Prod(9, "")));
  EXPECT_EQ(FileHits().size(), 0u);
  err.Reported();
}

}  // namespace
