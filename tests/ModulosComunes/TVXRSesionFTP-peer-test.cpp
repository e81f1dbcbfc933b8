// The FTP session against pyftpdlib as the Wi-Fi device, and the scripted server
// for the listings a device should never send.
#include "TVXRSesionFTP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FtpDeviceFixture.h"
#include "TFicheroVXR.h"
#include "TMonitorProc.h"
#include "VLogG.h"
#include "common/LogCapture.h"

namespace {

class SesionFTP : public FtpDeviceTest {};

// The device is started directly and the sessions are made here, because the cases need logins
// that fail and a session that has not connected yet.
TEST_F(SesionFTP, LoginFailuresAndSecondInit) {
  std::string error;
  ASSERT_TRUE(peers::StartFtpDevice(dev_, {}, &error)) << error;
  TInternetVXR inet("", "", nullptr);
  {
    TVXRSesionFTP s;
    TStringErr_i err;
    EXPECT_FALSE(s.Init(inet, "127.0.0.1", "Seyvan", "wrong", err, true, dev_.Port()));
    // Searching with rfind from position 0 is a prefix test. Only the start of the message is
    // fixed, since the text after the 530 code is the server's own wording.
    EXPECT_EQ(std::string(err.c_str()).rfind("Login failure 530", 0), 0u) << err.c_str();
    EXPECT_EQ(err.c_str()[err.strlen() - 1], '\n');
    EXPECT_FALSE(s.ExistsConnection());
  }
  {
    TVXRSesionFTP s;
    // The caller's text is used as a format: its %s takes the server's reply, which gives "No
    // entry (530" and so on.
    s.strErr_Login = "No entry (%s)";
    TStringErr_i err;
    EXPECT_FALSE(s.Init(inet, "127.0.0.1", "Seyvan", "wrong", err, true, dev_.Port()));
    EXPECT_EQ(std::string(err.c_str()).rfind("No entry (530", 0), 0u) << err.c_str();
  }
  {
    // Port 0: the "ftp" service's port, where nothing listens here.
    TVXRSesionFTP s;
    TStringErr_i err;
    EXPECT_FALSE(s.Init(inet, "127.0.0.1", "Seyvan", "x", err, true, 0));
    EXPECT_STREQ(err.c_str(), "Unable to conect to the FTP server");
    // The text is changed on the same object after a failed Init. The second try reports it
    // instead of "already connected", so a failed connection leaves the session free for another
    // Init.
    s.strErr_NoServ = "No device";
    EXPECT_FALSE(s.Init(inet, "127.0.0.1", "Seyvan", "x", err, true, 0));
    EXPECT_STREQ(err.c_str(), "No device");
  }
  TVXRSesionFTP s;
  TStringErr_i err;
  {
    // The trace shows the commands, "PASS" without its argument.
    LogCapture cap(SVL_DEBUGX);
    ASSERT_TRUE(s.Init(inet, "127.0.0.1", "Seyvan", dev_.Text("password").c_str(), err, true, dev_.Port()));
    EXPECT_TRUE(cap.Contains("> USER Seyvan"));
    EXPECT_TRUE(cap.Contains("> PASS"));
    // This looks through the whole captured log, not just the PASS line, so the password may not
    // turn up in an error or a reply text either.
    EXPECT_FALSE(cap.Contains(dev_.Text("password")));
  }
  // The credentials are right this time, so the refusal can only come from the open connection,
  // which must survive the attempt.
  EXPECT_FALSE(s.Init(inet, "127.0.0.1", "Seyvan", dev_.Text("password").c_str(), err, true, dev_.Port()));
  EXPECT_STREQ(err.c_str(), "TVXRSesionFTP::Init FTPLIB already connected");
  EXPECT_TRUE(s.IsConnected());
  // The password never reaches the device's log in any other command than PASS.
  for (const std::string& c : Commands()) {
    if (c.rfind("PASS ", 0) != 0) {
      EXPECT_EQ(c.find(dev_.Text("password")), std::string::npos) << c;
    }
  }
  s.Close();
  EXPECT_FALSE(s.ExistsConnection());
  EXPECT_FALSE(s.IsConnected());
  EXPECT_EQ(s.is_processing.load(), 0);
  // Without a connection nothing is sent.
  const size_t before = Commands().size();
  char date[80];
  DString resp;
  // Each call reports the closed session in its own way: -1 for a size, false for the others.
  // ChangeDir and the download also have different texts, and the command count taken above must
  // not move.
  EXPECT_EQ(s.GetFileSize("/Maps/x"), -1);
  EXPECT_FALSE(s.GetFileDate("/Maps/x", date));
  EXPECT_FALSE(s.Delete("/Maps/x", err));
  EXPECT_FALSE(s.DoFtpCommand(true, "CALL PRIV", resp));
  EXPECT_FALSE(s.ChangeDir("/Maps", err));
  EXPECT_STREQ(err.c_str(), "Device disconnected. Reconnect it, please");
  EXPECT_FALSE(s.Descarga_Archivo("/Maps/x", TStringNomFitx(Path("x").c_str()), err, nullptr));
  EXPECT_STREQ(err.c_str(), "Error downloading ftp file: ftp not login");
  EXPECT_EQ(Commands().size(), before);
}

TEST_F(SesionFTP, SiteCallFoldersAndListing) {
  StartDevice({}, false, false);
  TVXRSesionFTP& s = *session_;
  TStringErr_i err;
  DString resp;
  // The device answers 550 for /priv until it has been sent CALL PRIV. This first refusal shows
  // that the later success comes from that command.
  EXPECT_FALSE(s.ChangeDir("/priv", err));
  EXPECT_EQ(std::string(err.c_str()).rfind("Error in FTP ChangeDir .Error=550", 0), 0u) << err.c_str();
  const size_t before = Commands().size();
  // With false as its first argument the call fails before anything goes out, as the unchanged
  // command count shows. The same text with true is sent and opens /priv.
  EXPECT_FALSE(s.DoFtpCommand(false, "CALL PRIV", resp));
  EXPECT_EQ(Commands().size(), before);
  ASSERT_TRUE(s.DoFtpCommand(true, "CALL PRIV", resp));
  // The backslash is turned into the slash the device expects: the folder reported afterwards is
  // "/priv".
  EXPECT_TRUE(s.ChangeDir("\\priv", err, true));
  TStringNomFitx cwd;
  ASSERT_TRUE(s.GetCurrentDir(cwd, err));
  EXPECT_STREQ(cwd.str.c_str(), "/priv");
  EXPECT_TRUE(s.ChangeDir("", err));
  ASSERT_TRUE(s.GetCurrentDir(cwd, err));
  EXPECT_STREQ(cwd.str.c_str(), "/");
  EXPECT_TRUE(s.CreateDir("/Maps/new", err));
  EXPECT_FALSE(s.CreateDir("/Maps/new", err));
  EXPECT_STREQ(err.c_str(), "Error in FTP CreateDir");
  VectorS<DString> lista(10, 10);
  ASSERT_TRUE(s.ChangeDir("/", err));
  ASSERT_TRUE(sandbox::WriteFile(Root("top.txt"), "abc"));
  ASSERT_TRUE(s.ListaArchivos(lista, err));
  std::vector<std::string> names;
  for (int i = 0; i < lista.Numero(); ++i) names.push_back(lista[i].c_str());
  // The server's listing order is not fixed, so the names are sorted before comparing. Folders
  // carry a leading '/' that tells them from files, and they sort first because '/' comes before
  // the letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"/Data", "/Maps", "/Radars", "/priv", "top.txt"}));
  EXPECT_TRUE(s.DeleteDir("/Maps/new", err));
  EXPECT_FALSE(s.DeleteDir("/Maps/new", err));
  EXPECT_TRUE(s.Allow_Disk_Space(5));
  EXPECT_TRUE(s.IsConnected());
  // The counter must be back at 0 after the refused calls as well as the successful ones; a path
  // that returned early without lowering it would show up here.
  EXPECT_EQ(s.is_processing.load(), 0);
}

TEST_F(SesionFTP, DownloadsIntoFileAndMemory) {
  StartDevice();
  TVXRSesionFTP& s = *session_;
  const std::string data = Pattern(100000);
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/m.bin"), data));
  TStringErr_i err;
  // Memory: at most its size, from the start position.
  std::string mem(100, '\0');
  ASSERT_TRUE(s.Descarga_Archivo_Mem("/Maps/m.bin", mem.data(), 100, 0, err, nullptr));
  EXPECT_EQ(mem, data.substr(0, 100));
  // Starting at 1000 with room for 100 bytes must give bytes 1000 to 1099. The file is far longer
  // than the buffer, yet stopping there counts as success.
  ASSERT_TRUE(s.Descarga_Archivo_Mem("/Maps/m.bin", mem.data(), 100, 1000, err, nullptr));
  EXPECT_EQ(mem, data.substr(1000, 100));
  EXPECT_FALSE(s.Descarga_Archivo_Mem("/Maps/none.bin", mem.data(), 100, 0, err, nullptr));
  EXPECT_STREQ(err.c_str(), "Error in TVXRSesionFTP::Descarga_Archivo_Mem /Maps/none.bin");
  // Two transfers that ended before the end of the file and one that was refused must leave the
  // control connection in use.
  EXPECT_TRUE(s.IsConnected());

  // File: a complete download replaces the target, with progress.
  const TStringNomFitx local(Path("m.bin").c_str());
  ASSERT_TRUE(sandbox::WriteFile(Path("m.bin"), "earlier"));
  TMonitorProc mon;
  ASSERT_TRUE(s.Descarga_Archivo("/Maps/m.bin", local, err, &mon)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Path("m.bin")), data);
  // Progress is counted in bytes, with the steps done and the total held apart. The text shows
  // whole KBytes: 100000 / 1024 is 97.6, cut to 97.
  EXPECT_EQ(mon.iGetnpasos(), 100000);
  EXPECT_EQ(mon.pasostot.load(), 100000);
  EXPECT_NE(std::string(DString(mon.texto_proceso).c_str()).find("KBytes: 97/97"), std::string::npos);
  // A failed download keeps the earlier file and leaves nothing beside it.
  ASSERT_TRUE(sandbox::WriteFile(Path("m.bin"), "earlier"));
  EXPECT_FALSE(s.Descarga_Archivo("/Maps/none.bin", local, err, nullptr));
  EXPECT_STREQ(err.c_str(), "Error reading FTP, FtpGet_VXR, file=/Maps/none.bin");
  EXPECT_EQ(sandbox::ReadFile(Path("m.bin")), "earlier");
  // The data goes to a name with .$$$ added and takes the real name only when complete, so a
  // failure has just that file to remove.
  EXPECT_FALSE(sandbox::Exists(Path("m.bin.$$$")));
  // Without an earlier file the target must stay absent: an empty file here would look like a
  // finished download.
  EXPECT_FALSE(s.Descarga_Archivo("/Maps/none.bin", TStringNomFitx(Path("fresh.bin").c_str()), err, nullptr));
  EXPECT_FALSE(sandbox::Exists(Path("fresh.bin")));
  // Sizes and dates.
  EXPECT_EQ(s.GetFileSize("\\Maps\\m.bin", true), 100000);
  EXPECT_EQ(s.GetFileSize("/Maps/none.bin"), -1);
  char date[80];
  ASSERT_TRUE(s.GetFileDate("/Maps/m.bin", date));
  EXPECT_EQ(std::strlen(date), 15u);
  EXPECT_FALSE(s.GetFileDate("/Maps/none.bin", date));
}

TEST_F(SesionFTP, UploadsThroughTemporaryName) {
  StartDevice();
  TVXRSesionFTP& s = *session_;
  const std::string data = Pattern(50000, 3);
  ASSERT_TRUE(sandbox::WriteFile(Path("u.bin"), data));
  // An older copy stands at the target, so the upload has to replace a file and not merely create
  // one.
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/u.bin"), "old"));
  TStringErr_i err;
  TMonitorProc mon;
  // The session stands elsewhere: the full remote path decides.
  ASSERT_TRUE(s.ChangeDir("/Data", err));
  ASSERT_TRUE(s.Envia_Archivo(TStringNomFitx(Path("u.bin").c_str()), "/Maps/u.bin", err, &mon)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/u.bin")), data);
  EXPECT_FALSE(sandbox::Exists(Root("Maps/u.bin.$$$")));
  EXPECT_FALSE(sandbox::Exists(Root("Data/u.bin")));
  EXPECT_EQ(mon.iGetnpasos(), 50000);
  const std::vector<std::string> cmds = Commands();
  // The data is stored under the temporary name and then renamed, so a broken upload cannot leave
  // a partial file under the real name. The comparison is of whole commands, arguments included.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "STOR /Maps/u.bin.$$$"), cmds.end());
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "RNTO /Maps/u.bin"), cmds.end());

  // A missing local file is reported with its path, while a folder the device refuses gives the
  // general sending error, so the user can tell which side failed.
  EXPECT_FALSE(s.Envia_Archivo(TStringNomFitx(Path("none.bin").c_str()), "/Maps/n.bin", err, nullptr));
  EXPECT_EQ(std::string(err.c_str()),
            std::string("TVXRSesionFTP::Envia_Archivo Error verifying source file ") + Path("none.bin"));
  EXPECT_FALSE(s.Envia_Archivo(TStringNomFitx(Path("u.bin").c_str()), "/NoFolder/u.bin", err, nullptr));
  EXPECT_STREQ(err.c_str(), "Error sending to the FTP server");
  // Line breaks never reach the device.
  EXPECT_FALSE(s.Envia_Archivo(TStringNomFitx(Path("u.bin").c_str()), "/Maps/a\r\nDELE /Maps/u.bin", err, nullptr));
  EXPECT_FALSE(s.ChangeDir("/\r\nDELE /Maps/u.bin", err));
  EXPECT_EQ(s.GetFileSize("/Maps/u.bin\nDELE /Maps/u.bin"), -1);
  // The control connection is read line by line, so a path with a line break in it would arrive as
  // two commands, the second a DELE. The search covers the whole test, which also shows that the
  // first upload replaced the old file without deleting it beforehand.
  for (const std::string& c : Commands()) {
    EXPECT_EQ(c.find("DELE /Maps/u.bin"), std::string::npos) << c;
  }
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/u.bin")), data);
}

// Whether the process has libcurl mapped, from its own memory map.
bool LibcurlMapped() {
  // Each line of this Linux file describes one mapped region and ends with the path of the file
  // behind it, so a loaded library shows up by name.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libcurl") != std::string::npos) return true;
  }
  return false;
}

TEST_F(SesionFTP, DeviceTransfersLoadNoHttpLibrary) {
  // A fresh process: another test's web transfer may have loaded libcurl here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program again for this block, so the device and session
  // created in it belong to the child. The parent sees just the exit code and the stderr text,
  // which is why the results are printed before leaving with _Exit.
  EXPECT_EXIT(
      {
        if (LibcurlMapped()) {
          // Exit code 2 keeps this case apart from code 1, which stands for a failed transfer or a
          // library loaded by the session. If it were mapped already, the later check would prove
          // nothing.
          std::fprintf(stderr, "libcurl mapped before the session\n");
          std::_Exit(2);
        }
        StartDevice();
        TStringErr_i err;
        const bool up = sandbox::WriteFile(Path("u.bin"), Pattern(300000, 5)) &&
                        session_->Envia_Archivo(TStringNomFitx(Path("u.bin").c_str()), "/Maps/u.bin", err, nullptr);
        const bool down =
            up && session_->Descarga_Archivo("/Maps/u.bin", TStringNomFitx(Path("d.bin").c_str()), err, nullptr) &&
            sandbox::ReadFile(Path("d.bin")) == Pattern(300000, 5);
        const bool mapped = LibcurlMapped();
        std::fprintf(stderr, "up %d down %d libcurl %d %s\n", up, down, mapped, err.c_str());
        std::_Exit(up && down && !mapped ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "up 1 down 1 libcurl 0");
}

TEST_F(SesionFTP, UploadFallsBackWhenRenameIsRefused) {
  StartScripted(R"({"replies": {"RNFR": "502 Command not implemented."}})", false);
  TVXRSesionFTP& s = *session_;
  ASSERT_TRUE(sandbox::WriteFile(Path("u.bin"), "payload"));
  TStringErr_i err;
  ASSERT_TRUE(s.Envia_Archivo(TStringNomFitx(Path("u.bin").c_str()), "/u.bin", err, nullptr)) << err.c_str();
  const std::vector<std::string> cmds = Commands();
  // The expected path is STOR to /u.bin.$$$, a refused RNFR, a second STOR straight to the real
  // name and a DELE of the temporary file. Whole commands are compared, so the first STOR cannot
  // pass for the second.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "STOR /u.bin"), cmds.end());
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "DELE /u.bin.$$$"), cmds.end());
  EXPECT_EQ(s.GetFileSize("/u.bin"), 7);
  EXPECT_EQ(s.GetFileSize("/u.bin.$$$"), -1);
}

TEST_F(SesionFTP, HostileListingNamesAreDropped) {
  StartScripted(R"({"listing":
    "drwxr-xr-x   2 seyvan   seyvan       4096 Jan 02 03:04 Sub\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 good.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 ../evil.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 a/b.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 c\\d.map\r\ndrwxr-xr-x   2 seyvan   seyvan       4096 Jan 02 03:04 .\r\ndrwxr-xr-x   2 seyvan   seyvan       4096 Jan 02 03:04 ..\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 \r\nshort\r\n"})",
                false);
  TStringErr_i err;
  VectorS<DString> lista(10, 10);
  LogCapture cap;
  ASSERT_TRUE(session_->ListaArchivos(lista, err));
  std::vector<std::string> names;
  for (int i = 0; i < lista.Numero(); ++i) names.push_back(lista[i].c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"/Sub", "good.map"}));
  // Nine entries arrive and two are kept. The seven dropped are two names with '/', one with a
  // backslash, "." and "..", an empty name and the line too short to hold one. Each leaves a line
  // in the log.
  EXPECT_EQ(cap.Count("listing entry dropped"), 7);
  EXPECT_TRUE(cap.Contains("../evil.map"));
}

// A name with a ':' is read whole after a time of day and refused where its start is
// unknown; a lone double quote neither joins the next entry to its own nor passes.
TEST_F(SesionFTP, ListingNamesWithColonOrLoneQuote) {
  StartScripted(R"({"listing":
    "-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 first.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02  2020 map:v2.bin\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 12:30 notes.txt\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 a\"b.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 next.map\r\n"})",
                false);
  TStringErr_i err;
  VectorS<DString> lista(10, 10);
  ASSERT_TRUE(session_->ListaArchivos(lista, err));
  std::vector<std::string> names;
  for (int i = 0; i < lista.Numero(); ++i) names.push_back(lista[i].c_str());
  // In the third entry the first ':' belongs to 03:04, so the name after it may hold another.
  // "map:v2.bin" follows a year and is refused, and the entry after the lone quote still comes
  // through by itself.
  EXPECT_EQ(names, (std::vector<std::string>{"first.map", "12:30 notes.txt", "next.map"}));
}

// A device that never ends an answer: the operation ends with the reason in its
// error, and the session's lock is free for the next user.
class SesionFTPCorta : public SesionFTP {
 protected:
  // The scripts below send a piece every 40 ms, so a limit of 800 ms on each single read would not
  // run out. The errors expected there therefore need a limit on the answer as a whole.
  int ReceiveTimeoutMs() const override { return 800; }
};

TEST_F(SesionFTPCorta, EndlessAnswersEndWithAClearErrorAndFreeTheLock) {
  struct Row {
    const char* name;
    const char* script;
    std::function<bool(TVXRSesionFTP&, TStringErr&)> op;
    // An endless flood can meet either the time limit or the length limit first, depending on the
    // machine's speed, so that row accepts both texts.
    std::vector<std::string> errors;  // one of them, exactly
  };
  // The last row's lambda holds this by reference, so it has to outlive the table. The loop checks
  // the same path after every row.
  const std::string dl_target = Path("dl.bin");
  const Row rows[] = {
      {"endless multi-line reply",
       R"({"endless_replies": {"CWD": "250-More"}})",
       [](TVXRSesionFTP& s, TStringErr& e) { return s.ChangeDir("/x", e); },
       {"Error in FTP ChangeDir .Error=Timed out waiting for the FTP server",
        "Error in FTP ChangeDir .Error=FTP reply too long"}},
      {"reply line trickled without end",
       R"({"trickle_replies": {"CWD": "250 Directory"}, "trickle_ms": 40})",
       [](TVXRSesionFTP& s, TStringErr& e) { return s.ChangeDir("/x", e); },
       {"Error in FTP ChangeDir .Error=Timed out waiting for the FTP server"}},
      {"listing trickled without end",
       R"({"listing": "", "listing_forever": true, "listing_interval_ms": 40})",
       [](TVXRSesionFTP& s, TStringErr& e) {
         VectorS<DString> l(10, 10);
         return s.ListaArchivos(l, e);
       },
       {"Error in TVXRSesionFTP::ListaArchivos (Timed out waiting for the FTP server)"}},
      {"listing beyond the cap",
       R"({"listing": "", "listing_forever": true})",
       [](TVXRSesionFTP& s, TStringErr& e) {
         VectorS<DString> l(10, 10);
         return s.ListaArchivos(l, e);
       },
       {"Error in TVXRSesionFTP::ListaArchivos (FTP listing too long)"}},
      {"download trickled a byte at a time",
       R"({"sized_files": {"/big.bin": 100000}, "retr_trickle_ms": 40})",
       [&](TVXRSesionFTP& s, TStringErr& e) {
         return s.Descarga_Archivo("/big.bin", TStringNomFitx(dl_target.c_str()), e, nullptr);
       },
       {"Error reading FTP, FtpGet_VXR, file=/big.bin (FTP transfer stalled)"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartScripted(r.script, false);
    TStringErr_i err;
    EXPECT_FALSE(r.op(*session_, err));
    EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), std::string(err.c_str())), r.errors.end()) << err.c_str();
    EXPECT_EQ(session_->is_processing.load(), 0);
    bool otro = false;
    // The question comes from a second thread because a lock still held by the failing one might
    // let that same thread in again. If it were not free, the join would not return.
    std::thread t([&] { otro = session_->ExistsConnection(); });
    t.join();
    EXPECT_TRUE(otro);
    EXPECT_FALSE(sandbox::Exists(dl_target));
    // The session goes before its server, and the next row starts with a fresh pair, so no row
    // inherits a connection broken by the one before.
    session_.reset();
    dev_.Stop();
  }
}

// The user's cancel ends a wait for the device at once, not at the time-out.
TEST_F(SesionFTP, CancelEndsTheWaitForTheDevice) {
  // The answer to RETR is held back for 20 seconds and the cancel comes after 300 ms. The reason
  // in parentheses in the error is what tells a cancel from a time-out.
  StartScripted(R"({"reply_delay_ms": {"RETR": 20000}, "files": {"/a.bin": "hello"}})", false);
  TMonitorProc mon;
  std::thread cancela([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    mon.Cancelar();
  });
  TStringErr_i err;
  EXPECT_FALSE(session_->Descarga_Archivo("/a.bin", TStringNomFitx(Path("a.bin").c_str()), err, &mon));
  // The thread uses the monitor by reference, so it is joined before the monitor can go out of
  // scope.
  cancela.join();
  EXPECT_STREQ(err.c_str(), "Error reading FTP, FtpGet_VXR, file=/a.bin (FTP operation cancelled)");
  EXPECT_FALSE(sandbox::Exists(Path("a.bin")));
  EXPECT_EQ(session_->is_processing.load(), 0);
}

// A device that announced a size and sent other than that before "226": no copy.
TEST_F(SesionFTP, DownloadOfOtherThanTheAnnouncedSizeFails) {
  struct Row {
    const char* size_reply;
    bool ok;
    const char* error;
  };
  const Row rows[] = {
      {"213 5000", false, "Error reading FTP, FtpGet_VXR, file=/a.bin (5 bytes received, 5000 announced)"},
      {"213 2", false, "Error reading FTP, FtpGet_VXR, file=/a.bin (more than the 2 bytes announced)"},
      {"213 5", true, ""},
      // A size the device does not give cannot be compared.
      {"502 Command not implemented.", true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size_reply);
    // The row's reply is spliced into the script as the answer to SIZE, while the file sent stays
    // the five bytes "short": 5000 announces too many, 2 too few and 5 the right number.
    StartScripted(std::string(R"({"files": {"/a.bin": "short"}, "replies": {"SIZE": ")") + r.size_reply + "\"}}",
                  false);
    ASSERT_TRUE(sandbox::WriteFile(Path("a.bin"), "earlier"));
    TStringErr_i err;
    EXPECT_EQ(session_->Descarga_Archivo("/a.bin", TStringNomFitx(Path("a.bin").c_str()), err, nullptr), r.ok);
    EXPECT_STREQ(err.c_str(), r.error);
    EXPECT_EQ(sandbox::ReadFile(Path("a.bin")), r.ok ? "short" : "earlier");
    // Success must leave no temporary file either, because by then it has taken the target's name.
    EXPECT_EQ(TempFiles(), 0);
    session_.reset();
    dev_.Stop();
  }
}

// A device that keeps sending past the size it announced is stopped at the first
// block beyond it, not when its stream ends (it could fill the disk first): the
// transfer is dropped, nothing is kept, and the session answers the next command.
TEST_F(SesionFTP, DownloadBeyondTheAnnouncedSizeStopsAtOnce) {
  // The size announced is that of "short", 5 bytes, but the data goes on. The 20 second maximum
  // ends the server's stream if the session does not.
  StartScripted(R"({"files": {"/a.bin": "short", "/b.bin": "other"}, "retr_forever": true,
                    "forever_max_ms": 20000})",
                false);
  ASSERT_TRUE(sandbox::WriteFile(Path("a.bin"), "earlier"));
  TStringErr_i err;
  EXPECT_FALSE(session_->Descarga_Archivo("/a.bin", TStringNomFitx(Path("a.bin").c_str()), err, nullptr));
  EXPECT_STREQ(err.c_str(), "Error reading FTP, FtpGet_VXR, file=/a.bin (more than the 5 bytes announced)");
  EXPECT_EQ(sandbox::ReadFile(Path("a.bin")), "earlier");
  EXPECT_EQ(TempFiles(), 0);
  const std::vector<std::string> cmds = Commands();
  // ABOR tells the device to drop the transfer. The folder change below then shows that the
  // replies belonging to it were read: one left over would be taken as the answer to the next
  // command.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "ABOR"), cmds.end());
  TStringErr_i cd_err;
  EXPECT_TRUE(session_->ChangeDir("/", cd_err, true)) << cd_err.c_str();
}

TEST(LimpiaDirFtp, NameColumns) {
  // The expected name is cut from this same line at index 62, so the row follows the column rule
  // without counting the spaces by hand.
  const std::string year62 =
      "-rw-r--r--    1 owner    group           12345 Jan 02  2020 " + std::string(2, 'x') + "name.bin";
  struct {
    std::string line;
    std::string name;
  } rows[] = {
      {"drwxr-xr-x   2 seyvan   seyvan       4096 Jan 02 03:04 Maps", "/Maps"},
      {"-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 a file.txt", "a file.txt"},
      {"-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 x:y", "x:y"},
      // A date with a year instead of a time of day: the name from column 62.
      {year62, year62.substr(62)},
      {"-rw-r--r-- short", ""},
      // A ':' before the name's column that is no time of day: where the name starts is unknown.
      {"-rw-r--r--   1 seyvan   seyvan          5 Jan 02  2020 map:v2.bin", ""},
      {"d", "/"},
  };
  for (const auto& r : rows) {
    DString l(r.line.c_str());
    // The line is rewritten in place and becomes the bare name, or empty where none can be found.
    // For "map:v2.bin" the ':' is at index 58, before column 62; cutting at that column would have
    // given just "bin". The lone "d" shows that the leading '/' comes from the first letter alone.
    Limpia_Dir_Ftp(l);
    EXPECT_STREQ(l.c_str(), r.name.c_str()) << r.line;
  }
}

TEST(DataIOAdapters, MemoryAndText) {
  char mem[10] = {0};
  TDataIOMem sink(mem, 4, false);
  char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  int len = 3;
  // The length goes in as the bytes offered and comes back as the bytes taken. With room for 4,
  // three calls of 3 take 3, 1 and 0, and a full buffer still returns 1: it is no error.
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&sink, block, &len), 1);
  EXPECT_EQ(len, 3);
  len = 3;
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&sink, block, &len), 1);
  EXPECT_EQ(len, 1);
  len = 3;
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&sink, block, &len), 1);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(std::string(mem, 4), "abca");

  // With true as the third argument the same callback works the other way and fills the caller's
  // block: 8 bytes are asked for and the 5 there are come back.
  TDataIOMem source(block, 5, true);
  char out[8] = {0};
  len = 8;
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&source, out, &len), 1);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::string(out, 5), "abcde");

  TMonitorProc mon;
  // The monitor starts with a total of 0 because the size is not known yet; a later call without a
  // block supplies it.
  mon.Start(0);
  TDataIOMem watched(mem, 10, false, &mon);
  len = 2;
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&watched, block, &len), 1);
  EXPECT_EQ(mon.iGetnpasos(), 2);
  len = 5000;
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&watched, nullptr, &len), 1);  // announces a total
  EXPECT_EQ(mon.pasostot.load(), 5000);
  mon.Cancelar();
  len = 2;
  // After a cancel the callback returns 0, the one result here that tells the transfer to stop.
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&watched, block, &len), 0);

  TDataIOWriteDString text;
  char line[] = "one\n";
  // The length of 4 leaves out the closing NUL. It is not set again before the second call, so the
  // adapter has to leave it at 4 and add to the text instead of replacing it.
  len = 4;
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&text, line, &len), 1);
  EXPECT_EQ(TDataIOFtpCpp::FuncIOc(&text, line, &len), 1);
  EXPECT_STREQ(text.c_str(), "one\none\n");
}

}  // namespace
