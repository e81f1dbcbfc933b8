// "FTP1:" paths on the Wi-Fi device (pyftpdlib): the file object's back-end, the
// static file operations' FTP branches and the folder iterator's FTP mode.
#include "TFicheroVXR_FTP.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <utime.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FtpDeviceFixture.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TTemps.h"

namespace {

class FicheroFTP : public FtpDeviceTest {};

TStringNomFitx N(const std::string& s) { return TStringNomFitx(s.c_str()); }

TEST_F(FicheroFTP, WithoutRegisteredSessionFtp1IsALocalName) {
  StartDevice({}, true, false);
  DString remote("untouched");
  EXPECT_EQ(TFicheroVXR_FTP::SmellFTPPath_VXR(N("FTP1:/priv/RegInfo.ini"), remote), nullptr);
  EXPECT_STREQ(remote.c_str(), "untouched");
  EXPECT_TRUE(TFitxUtils::SmellDiskPC(N("FTP1:/a.txt")));
  TFicheroVXR f;
  TStringErr_i err;
  EXPECT_FALSE(f.Abre(N("FTP1:/priv/RegInfo.ini"), FITX_VXR_LEER | FITX_VXR_BINARIO, &err));
  TFicheroVXR_FTP be;
  int modo = FITX_VXR_LEER;
  EXPECT_FALSE(be.Abre(N("FTP1:/a.txt"), modo, &err, nullptr));
  EXPECT_STREQ(err.c_str(), "Error, TFicheroVXR_FTP::Abre, err1");
  EXPECT_FALSE(TFitxUtils::Verifica_Existencia_Archivo(N("FTP1:/priv/RegInfo.ini")));
  for (const std::string& c : Commands()) {
    EXPECT_EQ(c.find("RegInfo"), std::string::npos) << c;
  }
}

TEST_F(FicheroFTP, ReadAndWriteThroughTheFileObject) {
  StartDevice();
  EXPECT_TRUE(TFitxUtils::IsConnectableDevice(N("FTP1:/Maps/x.bin")));
  EXPECT_FALSE(TFitxUtils::SmellDiskPC(N("FTP1:/Maps/x.bin")));
  DString texto;
  TStringErr_i err;
  ASSERT_TRUE(TFicheroVXR::LeeTodoAString(N("FTP1:/priv/RegInfo.ini"), texto, &err)) << err.c_str();
  EXPECT_NE(std::string(texto.c_str()).find("devid=PEERDEV0001"), std::string::npos);
  EXPECT_EQ(TempFiles(), 0);

  TFicheroVXR_FTP be;
  int modo = FITX_VXR_LEER;
  EXPECT_FALSE(be.Abre(N("FTP1:a.txt"), modo, &err, nullptr));
  EXPECT_STREQ(err.c_str(), "Error, TFicheroVXR_FTP::Abre, err2");
  EXPECT_FALSE(be.Abre(N("FTP1:/NoFolder/a.txt"), modo, &err, nullptr));
  EXPECT_EQ(std::string(err.c_str()).rfind("Error in FTP ChangeDir", 0), 0u) << err.c_str();
  // A failed download leaves no temporary file.
  TFicheroVXR missing;
  EXPECT_FALSE(missing.Abre(N("FTP1:/Maps/none.bin"), FITX_VXR_LEER | FITX_VXR_BINARIO, &err));
  EXPECT_EQ(TempFiles(), 0);

  // A write reaches the device only at close; two device files open at once.
  ASSERT_TRUE(sandbox::WriteFile(Root("Data/d.txt"), "data file"));
  TFicheroVXR w;
  ASSERT_TRUE(w.Abre(N("FTP1:/Maps/x.bin"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO, &err)) << err.c_str();
  TFicheroVXR r;
  ASSERT_TRUE(r.Abre(N("FTP1:/Data/d.txt"), FITX_VXR_LEER | FITX_VXR_BINARIO, &err)) << err.c_str();
  const std::string payload = Pattern(30000);
  ASSERT_TRUE(w.GuardaBytes(payload.data(), static_cast<int>(payload.size())));
  char buf[9];
  ASSERT_TRUE(r.LeeBytes(buf, 9));
  EXPECT_EQ(std::string(buf, 9), "data file");
  EXPECT_EQ(r.FileSize64(), 9);
  EXPECT_TRUE(r.Posicionate64(5));
  EXPECT_FALSE(sandbox::Exists(Root("Maps/x.bin")));
  EXPECT_EQ(TempFiles(), 2);
  EXPECT_TRUE(r.Cierra());
  ASSERT_TRUE(w.Cierra());
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/x.bin")), payload);
  EXPECT_FALSE(sandbox::Exists(Root("Maps/x.bin.$$$")));
  EXPECT_EQ(TempFiles(), 0);

  // Appending and updating opens go back to the device too.
  TFicheroVXR a;
  ASSERT_TRUE(a.Abre(N("FTP1:/Data/d.txt"), FITX_VXR_APPEND | FITX_VXR_BINARIO, &err)) << err.c_str();
  ASSERT_TRUE(a.GuardaBytes("+more", 5));
  ASSERT_TRUE(a.Cierra());
  EXPECT_EQ(sandbox::ReadFile(Root("Data/d.txt")), "data file+more");
  TFicheroVXR u;
  ASSERT_TRUE(u.Abre(N("FTP1:/Data/d.txt"), FITX_VXR_LEERESCRIBIR | FITX_VXR_LEER | FITX_VXR_BINARIO, &err))
      << err.c_str();
  ASSERT_TRUE(u.Posicionate64(0));
  ASSERT_TRUE(u.GuardaBytes("DATA", 4));
  ASSERT_TRUE(u.Cierra());
  EXPECT_EQ(sandbox::ReadFile(Root("Data/d.txt")), "DATA file+more");
  TFicheroVXR fresh;
  ASSERT_TRUE(fresh.Abre(N("FTP1:/Data/new.txt"), FITX_VXR_APPEND | FITX_VXR_BINARIO, &err)) << err.c_str();
  ASSERT_TRUE(fresh.GuardaBytes("new", 3));
  ASSERT_TRUE(fresh.Cierra());
  EXPECT_EQ(sandbox::ReadFile(Root("Data/new.txt")), "new");
  EXPECT_EQ(TempFiles(), 0);
}

// The local copy's buffered bytes reach the disk only when it is closed: a close
// that could not write them (a size limit here, a full disk on a user's machine)
// must not send a cut file over the good one on the device.
TEST_F(FicheroFTP, LocalCopyThatCouldNotBeWrittenIsNeverUploaded) {
  StartDevice();
  ASSERT_TRUE(sandbox::WriteFile(Root("Data/keep.txt"), "good device file"));
  const std::string payload = Pattern(3000, 5);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  bool cerrado = true;
  TStringErr_i err;
  {
    TFicheroVXR w;
    ASSERT_TRUE(w.Abre(N("FTP1:/Data/keep.txt"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO, &err)) << err.c_str();
    // Small enough to stay in the stream's buffer: the write itself succeeds.
    ASSERT_TRUE(w.GuardaBytes(payload.data(), static_cast<int>(payload.size())));
    struct rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    cerrado = w.CierraEx(true, &err);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(cerrado);
  EXPECT_FALSE(err.is_null());
  EXPECT_EQ(sandbox::ReadFile(Root("Data/keep.txt")), "good device file");
  EXPECT_FALSE(sandbox::Exists(Root("Data/keep.txt.$$$")));
  for (const std::string& c : Commands()) {
    EXPECT_EQ(c.rfind("STOR", 0), std::string::npos) << c;
  }
  EXPECT_EQ(TempFiles(), 0);
}

// What the file object itself drops (a close without commit, a write stopped by a
// cancel) never reaches the device; a committed close does.
TEST_F(FicheroFTP, WritesTheFileObjectDropsNeverReachTheDevice) {
  StartDevice();
  const std::string payload = Pattern(20000, 9);
  struct Row {
    const char* name;
    std::function<bool(TFicheroVXR&, TStringErr&)> write_and_close;
    bool reaches_device;
  };
  const std::vector<Row> rows = {
      {"close without commit",
       [&](TFicheroVXR& f, TStringErr& err) {
         EXPECT_TRUE(f.GuardaBytes(payload.data(), static_cast<int>(payload.size())));
         return f.CierraEx(false, &err);
       },
       false},
      {"write stopped by a cancel",
       [&](TFicheroVXR& f, TStringErr& err) {
         TMonitorProc mon;
         mon.Start(100);
         mon.Cancelar();
         EXPECT_FALSE(f.PonTokenBin(payload.data(), static_cast<int>(payload.size()), &mon, 4096));
         f.CierraEx(true, &err);
         return true;
       },
       false},
      {"committed close",
       [&](TFicheroVXR& f, TStringErr& err) {
         EXPECT_TRUE(f.GuardaBytes(payload.data(), static_cast<int>(payload.size())));
         return f.CierraEx(true, &err);
       },
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(sandbox::WriteFile(Root("Data/keep.bin"), "good device file"));
    const std::vector<std::string> before = Commands();
    TStringErr_i err;
    {
      TFicheroVXR f;
      ASSERT_TRUE(f.Abre(N("FTP1:/Data/keep.bin"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO, &err)) << err.c_str();
      EXPECT_TRUE(r.write_and_close(f, err)) << err.c_str();
    }
    const std::vector<std::string> after = Commands();
    const bool stored = std::any_of(after.begin() + static_cast<long>(before.size()), after.end(),
                                    [](const std::string& c) { return c.rfind("STOR", 0) == 0; });
    EXPECT_EQ(stored, r.reaches_device);
    // Compared as a flag: the payload is binary.
    EXPECT_TRUE(sandbox::ReadFile(Root("Data/keep.bin")) == (r.reaches_device ? payload : "good device file"));
    EXPECT_FALSE(sandbox::Exists(Root("Data/keep.bin.$$$")));
    EXPECT_EQ(TempFiles(), 0);
  }
}

// An append starts from the device's file whenever the device has one, also when
// it would not tell its size; only a file the device refuses to send starts empty.
TEST_F(FicheroFTP, AppendKeepsTheDeviceFileWhenItsSizeIsNotGiven) {
  struct Row {
    const char* size_reply;
    const char* retr_reply;  // null: the file is sent
    bool opens;
    const char* after;  // the device's file after "+more" and the close; null: no upload
  };
  const Row rows[] = {
      {"502 Command not implemented.", nullptr, true, "data file+more"},
      {"450 Try again later.", nullptr, true, "data file+more"},
      {"550 No such file.", "550 No such file.", true, "+more"},
      {"450 Try again later.", "450 Try again later.", false, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.size_reply) + " / " + (r.retr_reply != nullptr ? r.retr_reply : "sent"));
    std::string script =
        std::string(R"({"files": {"/Data/d.txt": "data file"}, "replies": {"SIZE": ")") + r.size_reply + "\"";
    if (r.retr_reply != nullptr) script += std::string(R"(, "RETR": ")") + r.retr_reply + "\"";
    script += "}}";
    StartScripted(script);
    TStringErr_i err;
    {
      TFicheroVXR a;
      const bool abierto = a.Abre(N("FTP1:/Data/d.txt"), FITX_VXR_APPEND | FITX_VXR_BINARIO, &err);
      EXPECT_EQ(abierto, r.opens) << err.c_str();
      if (abierto) {
        ASSERT_TRUE(a.GuardaBytes("+more", 5));
        EXPECT_TRUE(a.Cierra());
      }
    }
    // What reached the device: the bytes of the upload through the temporary name.
    // The peer logs a transfer just after answering it, so its entry may trail.
    int64_t stored = -1;
    for (int vuelta = 0; vuelta < 500; ++vuelta) {
      for (const peers::Json& e : dev_.ReadLog()) {
        if (e["kind"].Str() == "transfer" && e["cmd"].Str() == "STOR" && e["name"].Str() == "/Data/d.txt.$$$") {
          stored = e["bytes"].Int();
        }
      }
      if (stored >= 0 || r.after == nullptr) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(stored, r.after == nullptr ? -1 : static_cast<int64_t>(std::strlen(r.after)));
    EXPECT_EQ(TempFiles(), 0);
    TFicheroVXR_FTP::Cancel_VXRSesionFTP(session_.get());
    session_.reset();
    dev_.Stop();
  }
}

// A device file that arrived shorter than its announced size is not opened, so an
// update or an append never takes the short copy back over the device's file.
TEST_F(FicheroFTP, ShortCopyOfADeviceFileIsNeverOpenedNorUploaded) {
  const int modos[] = {FITX_VXR_LEER, FITX_VXR_LEERESCRIBIR, FITX_VXR_APPEND};
  for (const int modo : modos) {
    SCOPED_TRACE(modo);
    StartScripted(R"({"files": {"/Data/d.txt": "short"}, "replies": {"SIZE": "213 5000"}})");
    TStringErr_i err;
    {
      TFicheroVXR f;
      EXPECT_FALSE(f.Abre(N("FTP1:/Data/d.txt"), modo | FITX_VXR_BINARIO, &err));
      EXPECT_STREQ(err.c_str(), "Error reading FTP, FtpGet_VXR, file=/Data/d.txt (5 bytes received, 5000 announced)");
    }
    for (const std::string& c : Commands()) {
      EXPECT_EQ(c.rfind("STOR", 0), std::string::npos) << c;
    }
    EXPECT_EQ(TempFiles(), 0);
    TFicheroVXR_FTP::Cancel_VXRSesionFTP(session_.get());
    session_.reset();
    dev_.Stop();
  }
}

TEST_F(FicheroFTP, ExistenceSizeDateDeleteAndFolders) {
  StartDevice();
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/full.map"), "12345"));
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/empty.map"), ""));
  struct {
    const char* path;
    bool file;
    bool folder;
    int64_t size;
  } rows[] = {
      {"FTP1:/Maps/full.map", true, false, 5},   {"FTP1:\\Maps\\full.map", true, false, 5},
      {"FTP1:/Maps/empty.map", false, false, 0},  // an empty device file counts as missing
      {"FTP1:/Maps/none.map", false, false, -1}, {"FTP1:/Maps", false, true, -1},
      {"FTP1:/priv", false, true, -1},           {"FTP1:/Nothing", false, false, -1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(TFitxUtils::Verifica_Existencia_Archivo(N(r.path)), r.file) << r.path;
    EXPECT_EQ(TFitxUtils::Verifica_Existencia_Carpeta(N(r.path)), r.folder) << r.path;
    if (!r.folder) {
      EXPECT_EQ(TFitxUtils::FileSize(N(r.path)), r.size) << r.path;
    }
  }
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Carpeta(N("FTP1:/Maps/full.map"), true));
  EXPECT_FALSE(TFitxUtils::IsFileReadOnly(N("FTP1:/Maps/full.map")));
  int64_t kb = 7;
  EXPECT_FALSE(TFitxUtils::Disk_Free(N("FTP1:/Maps/"), kb));
  EXPECT_EQ(kb, 0);
  EXPECT_TRUE(TFitxUtils::Allow_Disk_Space(N("FTP1:/Maps/"), 5));

  // The date as the device keeps it.
  struct utimbuf t;
  t.actime = t.modtime = 1700000000;  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(utime(Root("Maps/full.map").c_str(), &t), 0);
  TTempsUTC fecha;
  ASSERT_TRUE(TFitxUtils::Obten_Fecha(N("FTP1:/Maps/full.map"), fecha, nullptr, 1));
  EXPECT_EQ(fecha.any, 2023);
  EXPECT_EQ(fecha.mes, 11);
  EXPECT_EQ(fecha.dia, 14);
  EXPECT_EQ(fecha.hora, 22);
  EXPECT_EQ(fecha.min, 13);
  EXPECT_EQ(static_cast<int>(fecha.seg), 20);
  TTempsUTC nada;
  EXPECT_FALSE(TFitxUtils::Obten_Fecha(N("FTP1:/Maps/none.map"), nada, nullptr, 1));

  // Deleting.
  TStringErr_i err;
  EXPECT_TRUE(TFitxUtils::Delete_File(N("FTP1:/Maps/full.map"), &err));
  EXPECT_FALSE(sandbox::Exists(Root("Maps/full.map")));
  err.Vacia();
  EXPECT_FALSE(TFitxUtils::Delete_File(N("FTP1:/Maps/full.map"), &err));
  EXPECT_STREQ(err.c_str(), "Error deleting file: FTP1:/Maps/full.map ");

  // Folders: parents first, an existing folder succeeds.
  err.Vacia();
  EXPECT_TRUE(TFitxUtils::Crea_Carpeta(N("FTP1:/Maps/a/b/c/"), false, &err)) << err.c_str();
  EXPECT_TRUE(sandbox::Exists(Root("Maps/a/b/c")));
  EXPECT_TRUE(TFitxUtils::Crea_Carpeta(N("FTP1:/Maps/a/b/c"), false, &err));
  EXPECT_TRUE(TFitxUtils::Crea_Carpeta(N("FTP1:/Maps/a/x/file.bin"), true, &err));
  EXPECT_TRUE(sandbox::Exists(Root("Maps/a/x")));
  EXPECT_TRUE(TFitxUtils::Remove_Directory(N("FTP1:/Maps/a/b/c"), err));
  EXPECT_FALSE(sandbox::Exists(Root("Maps/a/b/c")));
  err.Vacia();
  EXPECT_FALSE(TFitxUtils::Remove_Directory(N("FTP1:/Maps/a/b/c"), err));
  EXPECT_STREQ(err.c_str(), "Error deleting file: FTP1:/Maps/a/b/c ");
  err.Vacia();
  EXPECT_FALSE(TFitxUtils::Remove_Directory(N("FTP1:/Maps/a"), err));  // not empty
  EXPECT_TRUE(sandbox::Exists(Root("Maps/a/x")));
}

TEST_F(FicheroFTP, CopyBothWaysWithProgressAndCancel) {
  StartDevice();
  const std::string data = Pattern(200000, 1);
  ASSERT_TRUE(sandbox::WriteFile(Path("src.bin"), data));
  TStringErr_i err;
  TMonitorProc up;
  ASSERT_TRUE(TFitxUtils::Copy(N(Path("src.bin")), N("FTP1:/Maps/c.bin"), err, true, &up)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/c.bin")), data);
  EXPECT_EQ(up.iGetnpasos(), 200000);
  TMonitorProc down;
  ASSERT_TRUE(TFitxUtils::Copy(N("FTP1:/Maps/c.bin"), N(Path("back.bin")), err, true, &down)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Path("back.bin")), data);
  EXPECT_EQ(down.iGetnpasos(), 200000);

  // No overwrite: the device file stays, the text tells.
  ASSERT_TRUE(sandbox::WriteFile(Path("other.bin"), "other"));
  err.Vacia();
  EXPECT_TRUE(TFitxUtils::Copy(N(Path("other.bin")), N("FTP1:/Maps/c.bin"), err, false, nullptr));
  EXPECT_STREQ(err.c_str(), "File in destination, already exists FTP1:/Maps/c.bin");
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/c.bin")), data);

  // A cancel (the whole job's) leaves neither a remote ".$$$" nor a changed target.
  TMonitorProc job;
  job.Start(100);
  job.Cancelar();
  {
    TMonitorProcHijo copia(&job, 100);
    err.Vacia();
    EXPECT_FALSE(TFitxUtils::Copy(N(Path("other.bin")), N("FTP1:/Maps/c.bin"), err, true, &copia));
  }
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/c.bin")), data);
  EXPECT_FALSE(sandbox::Exists(Root("Maps/c.bin.$$$")));
  ASSERT_TRUE(sandbox::WriteFile(Path("back.bin"), "local"));
  {
    TMonitorProcHijo copia(&job, 100);
    err.Vacia();
    EXPECT_FALSE(TFitxUtils::Copy(N("FTP1:/Maps/c.bin"), N(Path("back.bin")), err, true, &copia));
  }
  EXPECT_EQ(sandbox::ReadFile(Path("back.bin")), "local");
  EXPECT_FALSE(sandbox::Exists(Path("back.bin.$$$")));
  // The session is still in step after both.
  EXPECT_EQ(TFitxUtils::FileSize(N("FTP1:/Maps/c.bin")), 200000);
  // Copies into a missing device folder fail with the session's text.
  err.Vacia();
  EXPECT_FALSE(TFitxUtils::Copy(N(Path("other.bin")), N("FTP1:/Nothing/c.bin"), err, true, nullptr));
  EXPECT_EQ(std::string(err.c_str()).rfind("Error in FTP ChangeDir", 0), 0u) << err.c_str();
}

TEST_F(FicheroFTP, IteratorOverDeviceFolder) {
  StartDevice();
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/one.map"), "1"));
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/two.map"), "22"));
  ASSERT_EQ(mkdir(Root("Maps/Sub").c_str(), 0700), 0);
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/Sub/three.map"), "333"));
  std::vector<std::string> got;
  {
    TIteradorFitx it(N("FTP1:/Maps/*.*"));
    EXPECT_EQ(it.Modo(), TIteradorFitx::ITER_FTP);
    while (it.Siguiente()) {
      got.push_back(std::string(it.fitx.str.c_str()) + (it.es_dir ? " D" : " F") + std::to_string(it.tamany));
    }
    EXPECT_FALSE(it.Siguiente());
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"FTP1:/Maps/Sub D0", "FTP1:/Maps/one.map F0", "FTP1:/Maps/two.map F0"}));
  EXPECT_EQ(TIteradorFitx::Num_Files_Carpeta(N("FTP1:/Maps")), 3);
  {
    TIteradorFitx it(N("FTP1:/Nothing/*.*"));
    EXPECT_FALSE(it.Siguiente());
  }
}

TEST_F(FicheroFTP, IteratorDropsHostileListingNames) {
  StartScripted(R"({"listing":
    "drwxr-xr-x   2 seyvan   seyvan       4096 Jan 02 03:04 Sub\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 good.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 ../../etc/evil\r\ndrwxr-xr-x   2 seyvan   seyvan       4096 Jan 02 03:04 ..\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 C:\\x.map\r\n"})");
  std::vector<std::string> got;
  TIteradorFitx it(N("FTP1:/Maps/*.*"));
  while (it.Siguiente()) got.push_back(std::string(it.fitx.str.c_str()) + (it.es_dir ? " D" : " F"));
  EXPECT_EQ(got, (std::vector<std::string>{"FTP1:/Maps/Sub D", "FTP1:/Maps/good.map F"}));
}

// A lone double quote in a name keeps the listing's next lines in one entry; such
// an entry (or any name holding a line break) names nothing on the device.
TEST_F(FicheroFTP, IteratorDropsNamesHoldingLineBreaks) {
  StartScripted(R"({"listing":
    "-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 first.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 a\"b.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 c\"d.map\r\n-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 last.map\r\n"})");
  std::vector<std::string> got;
  TIteradorFitx it(N("FTP1:/Maps/*.*"));
  while (it.Siguiente()) got.push_back(it.fitx.str.c_str());
  for (const std::string& g : got) {
    EXPECT_EQ(g.find_first_of("\r\n"), std::string::npos) << g;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"FTP1:/Maps/first.map", "FTP1:/Maps/last.map"}));
}

}  // namespace
