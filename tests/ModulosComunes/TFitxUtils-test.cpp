// The static file operations on drive paths mapped into a sandbox: copy, move with
// its retry timing, delete, folders with their error texts and codes, existence,
// sizes and dates, and the dispatch of device paths to registered layers.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DriveSandbox.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TTemps.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/file.h"

namespace {

class TFitxUtilsTest : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    SetScale("0.02");
  }
};

int64_t Mtime(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// ---------------------------------------------------------------- copy

TEST_F(TFitxUtilsTest, CopyWritesTheBytesAndKeepsTheSourceDate) {
  Write("src.bin", std::string(300000, 'x') + "end");
  ASSERT_TRUE(TFitxUtils::Set_Fecha(TStringNomFitx("C:/src.bin"), TTempsUTC(2020, 5, 6, 7, 8, 9), false));
  TStringErr_i err;
  ASSERT_TRUE(TFitxUtils::Copy("C:/src.bin", "C:/dst.bin", err)) << err.c_str();
  EXPECT_EQ(Read("dst.bin"), Read("src.bin"));
  EXPECT_EQ(Mtime(C("dst.bin")), Mtime(C("src.bin")));
  EXPECT_TRUE(err.is_null());
}

// Every copy reported done is on the disk: its data and then the folder entry
// that names it are synced, for a new name as for a replace.
TEST_F(TFitxUtilsTest, EveryCopyReportedDoneIsSyncedToDisk) {
  Write("a.txt", "A");
  struct Caso {
    const char* dst;
    bool tempfile;
    const char* existente;  // null: a new name
  };
  const Caso casos[] = {
      {"C:/new.txt", false, nullptr}, {"C:/new_temp.txt", true, nullptr}, {"C:/old.txt", false, "old"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.dst);
    if (c.existente != nullptr) Write(std::string(c.dst + 3), c.existente);
    const uint64_t antes = plat::DiskSyncCount();
    TStringErr_i err;
    ASSERT_TRUE(TFitxUtils::Copy("C:/a.txt", c.dst, err, true, nullptr, c.tempfile)) << err.c_str();
    EXPECT_GE(plat::DiskSyncCount() - antes, 2u);  // the data, then the folder
    EXPECT_EQ("A", Read(c.dst + 3));
  }
}

// What a copy put on the disk, as the platform's sync hook saw it.
struct SyncsVistos {
  std::vector<std::pair<std::string, bool>> syncs;  // native path, is a folder
  static void Hook(const char* path, bool folder, void* ctx) {
    static_cast<SyncsVistos*>(ctx)->syncs.emplace_back(path, folder);
  }
};

std::string Canon(const std::string& p) { return std::filesystem::weakly_canonical(p).string(); }

// A copy to a new name syncs the new file itself and then its folder; a replace
// syncs the file that becomes the target before the folder that names it.
TEST_F(TFitxUtilsTest, DurableCopySyncsTheNewFileThenItsFolder) {
  Write("a.bin", std::string(3000000, 'q'));
  struct Caso {
    const char* dst;
    bool tempfile;
    bool new_name_synced;  // the data sync names the target itself
  };
  const Caso casos[] = {{"new.bin", false, true}, {"new_temp.bin", true, false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.dst);
    SyncsVistos vistos;
    plat::SetDiskSyncHook(&SyncsVistos::Hook, &vistos);
    TStringErr_i err;
    const bool ok = TFitxUtils::Copy("C:/a.bin", (std::string("C:/") + c.dst).c_str(), err, true, nullptr, c.tempfile);
    plat::SetDiskSyncHook(nullptr, nullptr);
    ASSERT_TRUE(ok) << err.c_str();
    const std::string folder = Canon(Path("c"));
    int ultimo_dato = -1;
    int carpeta_despues = -1;
    bool destino_sincronizado = false;
    for (int i = 0; i < static_cast<int>(vistos.syncs.size()); ++i) {
      const auto& [path, es_carpeta] = vistos.syncs[i];
      if (!es_carpeta && Canon(std::filesystem::path(path).parent_path().string()) == folder) {
        ultimo_dato = i;
        if (Canon(path) == Canon(C(c.dst))) destino_sincronizado = true;
      }
      if (es_carpeta && Canon(path) == folder && ultimo_dato >= 0) carpeta_despues = i;
    }
    EXPECT_GE(ultimo_dato, 0) << "no data sync of the copy";
    EXPECT_GT(carpeta_despues, ultimo_dato) << "the folder must be synced after the data";
    EXPECT_EQ(c.new_name_synced, destino_sincronizado);
    EXPECT_EQ(Read("a.bin"), Read(c.dst));
  }
}

// A local copy has the kernel move the bytes between the two files; where the
// kernel refuses (across file systems, a kernel or file system without it) the
// blocks are read and written instead, from wherever the refusal came. Either
// way: every byte, the new file synced before its folder, the source's date.
TEST_F(TFitxUtilsTest, CopyFallsBackToReadAndWriteWhereTheKernelWillNotCopy) {
  std::string datos(3 * 524288 + 12345, '\0');
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<char>((i * 151 + i / 4093) & 0xFF);
  Write("k.bin", datos);
  ASSERT_TRUE(TFitxUtils::Set_Fecha(TStringNomFitx("C:/k.bin"), TTempsUTC(2021, 3, 4, 5, 6, 7), false));
  struct Caso {
    const char* nombre;
    int rechazo;  // errno the kernel copy answers; 0: the kernel's own answer
  };
  const Caso casos[] = {
      {"kernel", 0}, {"EXDEV", EXDEV}, {"ENOSYS", ENOSYS}, {"EINVAL", EINVAL}, {"EOPNOTSUPP", EOPNOTSUPP}};
  for (const Caso& c : casos) {
    for (bool tempfile : {false, true}) {
      SCOPED_TRACE(std::string(c.nombre) + (tempfile ? " through a temporary file" : ""));
      const std::string dst = std::string("out_") + c.nombre + (tempfile ? "_t.bin" : ".bin");
      SyncsVistos vistos;
      plat::SetKernelCopyRefusalForTests(c.rechazo);
      plat::SetDiskSyncHook(&SyncsVistos::Hook, &vistos);
      TStringErr_i err;
      TMonitorProc mon;
      const bool ok = TFitxUtils::Copy("C:/k.bin", ("C:/" + dst).c_str(), err, true, &mon, tempfile);
      plat::SetDiskSyncHook(nullptr, nullptr);
      plat::SetKernelCopyRefusalForTests(0);
      ASSERT_TRUE(ok) << err.c_str();
      EXPECT_TRUE(Read(dst) == datos);
      EXPECT_EQ(Mtime(C("k.bin")), Mtime(C(dst)));
      EXPECT_EQ(static_cast<long long>(datos.size()), static_cast<long long>(mon.npasos));
      const std::string folder = Canon(Path("c"));
      int ultimo_dato = -1;
      int carpeta_despues = -1;
      for (int i = 0; i < static_cast<int>(vistos.syncs.size()); ++i) {
        const auto& [path, es_carpeta] = vistos.syncs[i];
        if (!es_carpeta && Canon(std::filesystem::path(path).parent_path().string()) == folder) ultimo_dato = i;
        if (es_carpeta && Canon(path) == folder && ultimo_dato >= 0) carpeta_despues = i;
      }
      EXPECT_GE(ultimo_dato, 0) << "no data sync of the copy";
      EXPECT_GT(carpeta_despues, ultimo_dato) << "the folder must be synced after the data";
    }
  }
}

// A cancel is seen after each block, by the kernel copy as by reads and
// writes: a cancelled copy leaves no new file, and a target it was to replace stays.
TEST_F(TFitxUtilsTest, CopyIsCancelledAfterTheBlockUnderWay) {
  Write("big.bin", std::string(4 * 524288, 'b'));
  for (int rechazo : {0, EXDEV}) {
    for (bool existente : {false, true}) {
      SCOPED_TRACE(std::to_string(rechazo) + (existente ? " onto an existing target" : ""));
      const std::string dst = "c_" + std::to_string(rechazo) + (existente ? "_old.bin" : "_new.bin");
      if (existente) Write(dst, "old");
      plat::SetKernelCopyRefusalForTests(rechazo);
      TMonitorProc mon;
      mon.Cancelar();
      TStringErr_i err;
      const bool ok = TFitxUtils::Copy("C:/big.bin", ("C:/" + dst).c_str(), err, true, &mon, false);
      plat::SetKernelCopyRefusalForTests(0);
      EXPECT_FALSE(ok);
      EXPECT_STREQ("Operation canceled", err.c_str());
      EXPECT_EQ(524288, static_cast<long long>(mon.npasos));
      if (existente) {
        EXPECT_EQ("old", Read(dst));
      } else {
        EXPECT_FALSE(Exists(dst));
      }
    }
  }
}

// Sizes around the copy's block size and the bulk-read threshold: every byte
// arrives in order, whichever way the source is read.
TEST_F(TFitxUtilsTest, CopyOfEverySizeKeepsEveryByte) {
  const size_t sizes[] = {0, 1, 4095, 65536, 999999, 1000001, 1048576, 1048577 + 65536};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::string datos(n, '\0');
    for (size_t i = 0; i < n; ++i) datos[i] = static_cast<char>((i * 131 + i / 7919) & 0xFF);
    Write("s.bin", datos);
    TStringErr_i err;
    ASSERT_TRUE(TFitxUtils::Copy("C:/s.bin", "C:/d.bin", err, true, nullptr, false)) << err.c_str();
    EXPECT_TRUE(Read("d.bin") == datos);
  }
}

std::string Patron(size_t n, unsigned mul) {
  std::string datos(n, '\0');
  for (size_t i = 0; i < n; ++i) datos[i] = static_cast<char>((i * mul + i / 4093) & 0xFF);
  return datos;
}

// The kernel refuses after it has already copied part of the file (after whole
// blocks, inside a block, after one byte): reads and writes go on from the byte
// where the kernel stopped, and the copy is whole.
TEST_F(TFitxUtilsTest, CopyGoesOnFromWhereTheKernelStoppedCopying) {
  const std::string datos = Patron(3 * 524288 + 12345, 157);
  Write("k.bin", datos);
  const int64_t despues[] = {1, 524288, 2 * 524288, 524288 + 100001, 3 * 524288 + 12344};
  for (int rechazo : {EXDEV, EINVAL}) {
    for (int64_t n : despues) {
      for (bool tempfile : {false, true}) {
        SCOPED_TRACE(std::to_string(rechazo) + " after " + std::to_string(n) +
                     (tempfile ? " through a temporary file" : ""));
        plat::SetKernelCopyRefusalForTests(rechazo, n);
        TStringErr_i err;
        TMonitorProc mon;
        const bool ok = TFitxUtils::Copy("C:/k.bin", "C:/out.bin", err, true, &mon, tempfile);
        plat::SetKernelCopyRefusalForTests(0);
        ASSERT_TRUE(ok) << err.c_str();
        EXPECT_TRUE(Read("out.bin") == datos);
        EXPECT_EQ(static_cast<long long>(datos.size()), static_cast<long long>(mon.npasos));
        ASSERT_TRUE(TFitxUtils::Delete_File("C:/out.bin"));
      }
    }
  }
}

// The disk fills up under the kernel copy: the copy fails with its error, a new
// name is left free (no half file, no temporary file), a target to be replaced
// keeps its old bytes.
TEST_F(TFitxUtilsTest, CopyThatFillsTheDiskLeavesNoHalfFile) {
  const std::string datos = Patron(3 * 524288 + 12345, 163);
  Write("k.bin", datos);
  struct Caso {
    const char* dst;
    bool tempfile;
    const char* existente;  // null: a new name
  };
  const Caso casos[] = {{"nuevo.bin", false, nullptr}, {"nuevo_t.bin", true, nullptr}, {"viejo.bin", false, "old"}};
  for (int64_t n : {int64_t{0}, int64_t{524288 + 4096}}) {
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.dst) + " full after " + std::to_string(n));
      if (c.existente != nullptr) Write(c.dst, c.existente);
      plat::SetKernelCopyRefusalForTests(ENOSPC, n);
      TStringErr_i err;
      const bool ok =
          TFitxUtils::Copy("C:/k.bin", (std::string("C:/") + c.dst).c_str(), err, true, nullptr, c.tempfile);
      plat::SetKernelCopyRefusalForTests(0);
      EXPECT_FALSE(ok);
      EXPECT_STREQ("Error in CopyFileData()", err.c_str());
      if (c.existente != nullptr) {
        EXPECT_EQ(c.existente, Read(c.dst));
      } else {
        EXPECT_FALSE(Exists(c.dst));
      }
      EXPECT_FALSE(Exists(std::string(c.dst) + ".$$$"));
      EXPECT_TRUE(Read("k.bin") == datos);
    }
  }
}

// The same on a real kernel: a file-size limit stops the kernel's copy part way
// with EFBIG (in a child process, which alone carries the limit).
TEST_F(TFitxUtilsTest, CopyStoppedByTheKernelPartWayFailsAndLeavesNoHalfFile) {
  const std::string datos = Patron(3 * 524288, 167);
  Write("k.bin", datos);
  Write("viejo.bin", "old");
  for (bool existente : {false, true}) {
    SCOPED_TRACE(existente ? "onto an existing target" : "to a new name");
    const std::string dst = existente ? "viejo.bin" : "nuevo.bin";
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = 524288 + 1000;
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
      TStringErr_i err;
      const bool ok = TFitxUtils::Copy("C:/k.bin", ("C:/" + dst).c_str(), err, true, nullptr, false);
      ::_exit(ok ? 1 : std::strcmp(err.c_str(), "Error in CopyFileData()") == 0 ? 0 : 2);
    }
    int estado = 0;
    ASSERT_EQ(hijo, ::waitpid(hijo, &estado, 0));
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(0, WEXITSTATUS(estado)) << "1: the copy reported done, 2: another error, 3: no limit";
    if (existente) {
      EXPECT_EQ("old", Read(dst));
    } else {
      EXPECT_FALSE(Exists(dst));
    }
    EXPECT_FALSE(Exists(dst + ".$$$"));
  }
}

// A kernel copy interrupted on every call does not spin: the rest of the bytes
// go through reads and writes.
TEST_F(TFitxUtilsTest, CopyInterruptedOnEveryKernelCallStillEnds) {
  const std::string datos = Patron(2 * 524288 + 77, 173);
  Write("k.bin", datos);
  for (int64_t n : {int64_t{0}, int64_t{524288 + 3}}) {
    SCOPED_TRACE(n);
    plat::SetKernelCopyRefusalForTests(EINTR, n);
    TStringErr_i err;
    const bool ok = TFitxUtils::Copy("C:/k.bin", "C:/out.bin", err, true, nullptr, false);
    plat::SetKernelCopyRefusalForTests(0);
    ASSERT_TRUE(ok) << err.c_str();
    EXPECT_TRUE(Read("out.bin") == datos);
  }
}

// A copy of up to 1,000,000 bytes goes by blocks of 4,096 bytes, by the kernel
// as by reads and writes: its progress comes, and a cancel is seen, after each.
TEST_F(TFitxUtilsTest, SmallCopyGoesByBlocksOf4096Bytes) {
  Write("s.bin", Patron(100000, 191));
  for (int rechazo : {0, EXDEV}) {
    SCOPED_TRACE(rechazo);
    plat::SetKernelCopyRefusalForTests(rechazo);
    TMonitorProc mon;
    mon.Cancelar();
    TStringErr_i err;
    const bool ok = TFitxUtils::Copy("C:/s.bin", "C:/s_out.bin", err, true, &mon, false);
    plat::SetKernelCopyRefusalForTests(0);
    EXPECT_FALSE(ok);
    EXPECT_STREQ("Operation canceled", err.c_str());
    EXPECT_EQ(4096, static_cast<long long>(mon.npasos));
    EXPECT_FALSE(Exists("s_out.bin"));
  }
}

// A copy between two file objects starts where the source stands (also with bytes
// of it already in the stream's buffer) and writes where the target stands, by
// the kernel as by reads and writes; the source then stands after the bytes copied.
TEST_F(TFitxUtilsTest, CopyFileDataStartsWhereBothFilesStand) {
  const std::string datos = Patron(1500000, 179);
  Write("p.bin", datos);
  struct Rechazo {
    int err;
    int64_t despues;
  };
  const Rechazo rechazos[] = {{0, 0}, {EXDEV, 0}, {EXDEV, 700000}};
  const int saltados = 1000;
  const int resto = 7;
  const int64_t n = static_cast<int64_t>(datos.size()) - saltados - resto;
  for (int modo_src : {FITX_VXR_LEER | FITX_VXR_BINARIO, FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS}) {
    for (const Rechazo& r : rechazos) {
      SCOPED_TRACE(std::to_string(modo_src) + " refused with " + std::to_string(r.err) + " after " +
                   std::to_string(r.despues));
      TFicheroVXR src;
      TFicheroVXR dst;
      TStringErr_i err;
      ASSERT_TRUE(src.Abre(TStringNomFitx("C:/p.bin"), modo_src, &err)) << err.c_str();
      ASSERT_TRUE(dst.Abre(TStringNomFitx("C:/q.bin"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_64BITS, &err))
          << err.c_str();
      std::string cabeza(saltados, '\0');
      ASSERT_TRUE(src.LeeBytes(cabeza.data(), saltados));
      ASSERT_TRUE(dst.GuardaBytes("HEAD", 4));
      plat::SetKernelCopyRefusalForTests(r.err, r.despues);
      const bool ok = src.CopyFileData(dst, n, err, nullptr);
      plat::SetKernelCopyRefusalForTests(0);
      ASSERT_TRUE(ok) << err.c_str();
      EXPECT_EQ(saltados + n, src.PosActual64());
      std::string cola(resto, '\0');
      ASSERT_TRUE(src.LeeBytes(cola.data(), resto));
      EXPECT_EQ(datos.substr(datos.size() - resto), cola);
      ASSERT_TRUE(dst.GuardaBytes("TAIL", 4));
      src.Cierra();
      ASSERT_TRUE(dst.Cierra());
      EXPECT_TRUE(Read("q.bin") == "HEAD" + datos.substr(saltados, static_cast<size_t>(n)) + "TAIL");
    }
  }
}

// Something put at the target's name (or at its temporary name) by another
// process after the copy looked and before it created the file is never written
// through: a link to a file, a link leading nowhere, another process's file.
// The source's open asks the container manager about its name, which happens
// in that gap: the stand-in plants there.
struct Plantador : TMultipleFilesManagerVXR {
  std::function<void()> plantar;
  bool GetMultipleFilePos(const TStringNomFitx&, const char*, int, TStringNomFitx&, int64_t&, int64_t&) override {
    if (plantar) {
      plantar();
      plantar = nullptr;
    }
    return false;
  }
  bool GetMultipleFileList(const TStringNomFitx&, const char*, int, std::vector<DString>&) override { return false; }
};

TEST_F(TFitxUtilsTest, CopyNeverWritesThroughWhatIsPlantedAtItsNamesMeanwhile) {
  Write("a.bin", std::string(200000, 'a'));
  struct Caso {
    const char* nombre;
    const char* dst;
    const char* plantado;  // the name planted on, beside the target
    const char* apunta;    // a link's target in the sandbox; null: a file "theirs"
    bool existente;        // the target exists before the copy
    bool tempfile;
    bool overwrite;
    bool copia_hecha;
  };
  const Caso casos[] = {
      {"link to a file at a new name", "n1.bin", "n1.bin", "victim.txt", false, false, true, false},
      {"dangling link at a new name", "n2.bin", "n2.bin", "nowhere.txt", false, false, true, false},
      {"another process's file, no overwrite", "n3.bin", "n3.bin", nullptr, false, false, false, false},
      {"another process's file, overwrite", "n4.bin", "n4.bin", nullptr, false, false, true, false},
      {"link at the temporary name", "n5.bin", "n5.bin.$$$", "victim.txt", false, true, true, true},
      {"link at the temporary name of a replace", "old.bin", "old.bin.$$$", "victim.txt", true, false, true, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Write("victim.txt", "victim");
    if (c.existente) Write(c.dst, "old");
    Plantador plantador;
    plantador.plantar = [&] {
      if (c.apunta != nullptr) {
        ASSERT_EQ(0, ::symlink(C(c.apunta).c_str(), C(c.plantado).c_str()));
      } else {
        Write(c.plantado, "theirs");
      }
    };
    ASSERT_EQ(nullptr, Set_MultipleFiles_Manager(&plantador));
    TStringErr_i err;
    const bool ok =
        TFitxUtils::Copy("C:/a.bin", (std::string("C:/") + c.dst).c_str(), err, c.overwrite, nullptr, c.tempfile);
    Set_MultipleFiles_Manager(nullptr);
    EXPECT_FALSE(plantador.plantar) << "nothing was planted";
    EXPECT_EQ(c.copia_hecha, ok) << err.c_str();
    EXPECT_TRUE(Read("victim.txt") == "victim") << "the file behind a link was written";
    EXPECT_FALSE(Exists("nowhere.txt")) << "a file was made where a link leads";
    struct stat st;
    if (c.copia_hecha) {
      EXPECT_TRUE(Read(c.dst) == std::string(200000, 'a'));
      ASSERT_EQ(0, ::lstat(C(c.dst).c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_FALSE(Exists(std::string(c.dst) + ".$$$"));
    } else {
      // What the other process put there stays as it was.
      ASSERT_EQ(0, ::lstat(C(c.plantado).c_str(), &st));
      EXPECT_EQ(c.apunta != nullptr, S_ISLNK(st.st_mode));
      if (c.apunta == nullptr) {
        EXPECT_TRUE(Read(c.plantado) == "theirs") << "another process's file was overwritten";
      }
      EXPECT_NE(std::string(err.c_str()).find(c.dst), std::string::npos) << err.c_str();
    }
    ::unlink(C(c.plantado).c_str());
    ::unlink(C(c.dst).c_str());
    ::unlink(C("nowhere.txt").c_str());
  }
}

// Reads of the stdio back-end mixing small and bulk sizes keep the position and
// the end-of-file flag as plain stream reads do.
TEST_F(TFitxUtilsTest, StdioReadsOfMixedSizesKeepThePosition) {
  std::string datos(300000, '\0');
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  Write("m.bin", datos);
  TFicheroVXR f;
  TStringErr_i err;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/m.bin"), FITX_VXR_LEER | FITX_VXR_BINARIO, &err)) << err.c_str();
  struct Paso {
    int n;
    int esperados;
  };
  // 10 small, 100,000 bulk, 10 small, 150,000 bulk, then a bulk read past the end.
  const Paso pasos[] = {{10, 10}, {100000, 100000}, {10, 10}, {150000, 150000}, {100000, 49980}};
  size_t pos = 0;
  std::vector<char> buf(200000);
  for (const Paso& p : pasos) {
    SCOPED_TRACE(p.n);
    int leidos = 0;
    const bool ok = f.LeeTokenBin(buf.data(), p.n, nullptr, -1, &leidos);
    EXPECT_EQ(p.n == p.esperados, ok);
    if (ok) leidos = p.n;
    ASSERT_EQ(p.esperados, leidos);
    EXPECT_EQ(0, std::memcmp(buf.data(), datos.data() + pos, static_cast<size_t>(leidos)));
    pos += static_cast<size_t>(leidos);
  }
  EXPECT_TRUE(f.eof());
  ASSERT_TRUE(f.Posicionate64(5));
  int leidos = 0;
  ASSERT_TRUE(f.LeeTokenBin(buf.data(), 70000, nullptr, -1, &leidos));
  EXPECT_EQ(0, std::memcmp(buf.data(), datos.data() + 5, 70000));
  EXPECT_EQ(70005, f.PosActual64());
  f.Cierra();
}

TEST_F(TFitxUtilsTest, CopyOntoExistingTargetWithoutOverwriteReportsTrueAndLeavesIt) {
  Write("a.txt", "new");
  Write("b.txt", "old");
  TStringErr_i err;
  EXPECT_TRUE(TFitxUtils::Copy("C:/a.txt", "C:/b.txt", err, false));
  EXPECT_EQ(Read("b.txt"), "old");
  EXPECT_STREQ(err.c_str(), "File in destination, already exists C:/b.txt");
  TStringErr_i err2;
  EXPECT_TRUE(TFitxUtils::Copy_File("C:/a.txt", "C:/b.txt", true, err2));
  EXPECT_EQ(Read("b.txt"), "old");
  TStringErr_i err3;
  EXPECT_TRUE(TFitxUtils::Copy_File("C:/a.txt", "C:/b.txt", false, err3));
  EXPECT_EQ(Read("b.txt"), "new");
}

TEST_F(TFitxUtilsTest, CopyErrorTexts) {
  Write("a.txt", "abc");
  struct Caso {
    const char* src;
    const char* dst;
    const char* previo;
    const char* texto;
  };
  const Caso casos[] = {
      {"C:/a.txt", "C:/a.txt", "", "CopyFile error, dst=src"},
      {"C:/a.txt", "c:/A.TXT/", "", "CopyFile error, dst=src"},
      {"C:/a.txt", "C:/nofolder/x.txt", "before. ", "before. Destination folder C:/nofolder/x.txt does not exist"},
      {"C:/missing.txt", "C:/x.txt", "", "File not found C:/missing.txt"},
  };
  for (const Caso& c : casos) {
    TStringErr_i err;
    static_cast<DString&>(err) = c.previo;
    EXPECT_FALSE(TFitxUtils::Copy(c.src, c.dst, err)) << c.dst;
    EXPECT_STREQ(err.c_str(), c.texto);
  }
  EXPECT_FALSE(Exists("x.txt"));
}

TEST_F(TFitxUtilsTest, CopyWithTempFileLeavesNoTemporary) {
  Write("a.txt", "content");
  Write("b.txt", "old");
  TStringErr_i err;
  ASSERT_TRUE(TFitxUtils::Copy("C:/a.txt", "C:/b.txt", err, true, nullptr, true));
  EXPECT_EQ(Read("b.txt"), "content");
  EXPECT_FALSE(Exists("b.txt.$$$"));
}

TEST_F(TFitxUtilsTest, CopyOntoReadOnlyTargetFailsAndKeepsIt) {
  Write("a.txt", "new");
  Write("ro.txt", "old");
  ASSERT_TRUE(plat::SetFileAttributesRO("C:/ro.txt", true));
  TStringErr_i err;
  EXPECT_FALSE(TFitxUtils::Copy("C:/a.txt", "C:/ro.txt", err));
  EXPECT_EQ(Read("ro.txt"), "old");
  EXPECT_NE(std::string(err.c_str()).find("ReadOnly"), std::string::npos) << err.c_str();
}

// A zip-member stand-in whose reads break after the first block: the copy must fail
// and never replace the good target.
struct LectorRoto : TFicheroVXR_Base {
  int64_t pos = 0;
  bool abierto = false;
  bool Abre(const TStringNomFitx&, int&, TStringErr*, TMonitorProc*) override { return abierto = true; }
  bool Cierra(TStringErr*) override {
    abierto = false;
    return true;
  }
  bool Abierto() override { return abierto; }
  bool LeeBytes(void* p, int n, int& leidos) override {
    if (pos >= 4096) {
      leidos = 0;
      return false;
    }
    std::memset(p, 'z', static_cast<size_t>(n));
    pos += n;
    leidos = n;
    return true;
  }
  bool GuardaBytes(const void*, int) override { return false; }
  bool Posicionate64(int64_t p) override {
    pos = p;
    return true;
  }
  bool eof() override { return pos >= 20000; }
  int64_t PosActual64() override { return pos; }
  int64_t FileSize64() override { return 20000; }
};

bool EsZipFalso(const TStringNomFitx& nom) { return nom.str.strstr("broken.zip!/") >= 0; }
bool ExisteZipFalso(const TStringNomFitx& nom) { return EsZipFalso(nom); }
TFicheroVXR_Base* CreaZipFalso(const TStringNomFitx&) { return new LectorRoto(); }

TEST_F(TFitxUtilsTest, FailedDataCopyNeverReplacesAGoodTargetNorLeavesAPartialNewFile) {
  static TOperacionesVXR ops;
  ops.ExisteArchivo = ExisteZipFalso;
  TBackEndVXR be;
  be.Smell = EsZipFalso;
  be.Crea = CreaZipFalso;
  be.ops = &ops;
  const TBackEndVXR antes = RegistraBackEndVXR(BACKEND_VXR_ZIP, be);
  Write("good.txt", "good");
  for (bool temp : {false, true}) {
    TStringErr_i err;
    EXPECT_FALSE(TFitxUtils::Copy("C:/broken.zip!/m.txt", "C:/good.txt", err, true, nullptr, temp));
    EXPECT_EQ(Read("good.txt"), "good");
    EXPECT_FALSE(Exists("good.txt.$$$"));
    TStringErr_i err2;
    EXPECT_FALSE(TFitxUtils::Copy("C:/broken.zip!/m.txt", "C:/new.txt", err2, true, nullptr, temp));
    EXPECT_FALSE(Exists("new.txt"));
  }
  RegistraBackEndVXR(BACKEND_VXR_ZIP, antes);
}

// ---------------------------------------------------------------- move

TEST_F(TFitxUtilsTest, MoveReplacesAnExistingTarget) {
  Write("a.txt", "A");
  Write("b.txt", "B");
  TStringErr_i err;
  ASSERT_TRUE(TFitxUtils::Move_File("C:/a.txt", "C:/b.txt", &err));
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Read("b.txt"), "A");
  ASSERT_TRUE(TFitxUtils::Rename_File("C:/b.txt", "C:/r.txt", nullptr));
  EXPECT_TRUE(Exists("r.txt"));
}

TEST_F(TFitxUtilsTest, MoveOfAMissingSourceWithoutRetryTriesOnce) {
  // Stretched so that a single retry pause would last many seconds.
  SetScale("1000");
  TStringErr_i err;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(TFitxUtils::Move_File("C:/nope.txt", "C:/b.txt", &err, false));
  EXPECT_LT(Ms(t0), 60000.0);
  EXPECT_EQ(err.errType, FileNotFound);
  EXPECT_STREQ(err.file.c_str(), "C:/nope.txt");
  const std::string t = err.c_str();
  EXPECT_EQ(t.rfind("File Not found nope.txt le=2 WinErr=", 0), 0u) << t;
  EXPECT_EQ(t.find(" n="), std::string::npos);
}

TEST_F(TFitxUtilsTest, MoveOfALockedSourceRetriesTenTimesOnTheScaledSchedule) {
  Write("a.txt", "A");
  TFicheroVXR lock;
  ASSERT_TRUE(lock.Abre("C:/a.txt", FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS));
  // 150 + 200 + ... + 550 ms = 3,150 ms of waits, times the scale.
  for (const char* escala : {"0.02", "0.1"}) {
    SetScale(escala);
    const double esperado = 3150.0 * std::atof(escala);
    TStringErr_i err;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(TFitxUtils::Move_File("C:/a.txt", "C:/b.txt", &err, true));
    EXPECT_GE(Ms(t0), esperado * 0.95) << escala;
    const std::string t = err.c_str();
    EXPECT_NE(t.find(" le=32 WinErr="), std::string::npos) << t;
    EXPECT_EQ(t.substr(t.size() - 5), " n=10") << t;
    EXPECT_EQ(err.errType, FileErrorWriting);
  }
  TStringErr_i err;
  EXPECT_FALSE(TFitxUtils::Move_File("C:/a.txt", "C:/b.txt", &err, false));
  EXPECT_EQ(std::string(err.c_str()).find(" n="), std::string::npos);
  EXPECT_EQ(Read("a.txt"), "A");
}

TEST_F(TFitxUtilsTest, MoveWithRetrySucceedsOnceTheSourceIsReleased) {
  SetScale("1");
  Write("a.txt", "A");
  auto lock = std::make_unique<TFicheroVXR>();
  ASSERT_TRUE(lock->Abre("C:/a.txt", FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS));
  std::atomic<bool> released{false};
  std::thread libera([&lock, &released] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;  // set before the release, so a successful move always sees it
    lock.reset();
  });
  TStringErr_i err;
  const bool ok = TFitxUtils::Move_File("C:/a.txt", "C:/b.txt", &err, true);
  // The move can only have succeeded on a later attempt, after the holder let go:
  // a move that gave up at the first refusal would have failed.
  const bool after_release = released.load();
  libera.join();
  EXPECT_TRUE(ok) << err.c_str();
  EXPECT_TRUE(after_release);
  EXPECT_EQ(Read("b.txt"), "A");
}

TEST_F(TFitxUtilsTest, MoveOntoAReadOnlyTargetReportsIt) {
  Write("a.txt", "A");
  Write("ro.txt", "R");
  ASSERT_TRUE(plat::SetFileAttributesRO("C:/ro.txt", true));
  TStringErr_i err;
  EXPECT_FALSE(TFitxUtils::Move_File("C:/a.txt", "C:/ro.txt", &err, true));
  EXPECT_EQ(err.errType, FileErrorReadOnly);
  EXPECT_EQ(std::string(err.c_str()).rfind("FileErrorReadOnly ro.txt le=5", 0), 0u) << err.c_str();
  EXPECT_EQ(Read("ro.txt"), "R");
}

TEST_F(TFitxUtilsTest, MoveToAnotherVolumeFails) {
  char plantilla[] = "/dev/shm/seyvan-fitx-XXXXXX";
  if (::mkdtemp(plantilla) == nullptr) GTEST_SKIP() << "no second volume";
  const std::string otro = plantilla;
  struct stat a, b;
  if (::stat(otro.c_str(), &a) != 0 || ::stat(Dir().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    sandbox::RemoveTree(otro);
    GTEST_SKIP() << "the sandbox and /dev/shm share a volume";
  }
  ScopedEnv drives("SEYVAN_DRIVES", ("C=" + Path("c") + ";F=" + otro).c_str());
  Write("a.txt", "A");
  TStringErr_i err;
  EXPECT_FALSE(TFitxUtils::Move_File("C:/a.txt", "F:/a.txt", &err, true));
  EXPECT_NE(std::string(err.c_str()).find("le=17"), std::string::npos) << err.c_str();
  EXPECT_TRUE(Exists("a.txt"));
  sandbox::RemoveTree(otro);
}

// ---------------------------------------------------------------- delete and folders

TEST_F(TFitxUtilsTest, DeleteFileAndItsErrorCodes) {
  Write("a.txt", "A");
  Write("ro.txt", "R");
  ASSERT_TRUE(plat::SetFileAttributesRO("C:/ro.txt", true));
  TStringErr_i err;
  EXPECT_TRUE(TFitxUtils::Delete_File("C:/a.txt", &err));
  EXPECT_FALSE(Exists("a.txt"));
  struct Caso {
    const char* path;
    const char* codigo;
  };
  for (const Caso& c : {Caso{"C:/ro.txt", " le= 5 winErr="}, Caso{"C:/missing.txt", " le= 2 winErr="}}) {
    TStringErr_i e;
    EXPECT_FALSE(TFitxUtils::Delete_File(c.path, &e));
    const std::string t = e.c_str();
    EXPECT_EQ(t.rfind(std::string("Error deleting file: ") + c.path + " " + c.codigo, 0), 0u) << t;
  }
  EXPECT_TRUE(Exists("ro.txt"));
  EXPECT_FALSE(TFitxUtils::Delete_File("C:/missing.txt", nullptr));
}

TEST_F(TFitxUtilsTest, CreateFolderMakesEveryParentAndRefusesMissingUnits) {
  TStringErr_i err;
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta("C:/a/b/c/", false, &err)) << err.c_str();
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Carpeta("C:/a/b/c", false));
  EXPECT_TRUE(TFitxUtils::Crea_Carpeta("C:/a/b/c/", false, nullptr));
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta("E:/x/y.txt", true, nullptr));
  EXPECT_TRUE(sandbox::Exists(Path("e/x")));
  EXPECT_FALSE(sandbox::Exists(Path("e/x/y.txt")));

  TStringErr_i e;
  EXPECT_FALSE(TFitxUtils::Crea_Carpeta("Q:/", false, &e));
  EXPECT_STREQ(e.c_str(), "Error creating folder: Q:/");
  TStringErr_i e2;
  EXPECT_FALSE(TFitxUtils::Crea_Carpeta("Q:/a/b/", false, &e2));
  EXPECT_STREQ(e2.c_str(), "Error creating folder: Q:/");
  Write("file", "x");
  TStringErr_i e3;
  EXPECT_FALSE(TFitxUtils::Crea_Carpeta("C:/file/sub/", false, &e3));
  // The deepest level that failed writes the text.
  EXPECT_STREQ(e3.c_str(), "Error creating folder: C:/file/");
}

TEST_F(TFitxUtilsTest, UnitsThatAreNeitherDrivesNorRegisteredLayersNeverTouchTheWorkingFolder) {
  char antes[4096];
  ASSERT_NE(::getcwd(antes, sizeof(antes)), nullptr);
  ASSERT_EQ(::chdir(Dir().c_str()), 0);
  TStringErr_i err;
  const bool creado = TFitxUtils::Crea_Carpeta("FTP1:/maps/x/", false, &err);
  const bool existe = TFitxUtils::Verifica_Existencia_Archivo("FTP1:/maps/a.img", 0);
  const int64_t size = TFitxUtils::FileSize("FTP1:/maps/a.img");
  const bool wpd = TFitxUtils::Crea_Carpeta("WPD:\\dev\\st\\x\\", false, nullptr);
  const bool ftp1 = sandbox::Exists(Path("FTP1:")) || sandbox::Exists(Path("WPD:"));
  ASSERT_EQ(::chdir(antes), 0);
  EXPECT_FALSE(creado);
  EXPECT_STREQ(err.c_str(), "Error creating folder: FTP1:/");
  EXPECT_FALSE(existe);
  EXPECT_EQ(size, -1);
  EXPECT_FALSE(wpd);
  EXPECT_FALSE(ftp1);
}

TEST_F(TFitxUtilsTest, RemoveDirectoryNeedsAnEmptyFolder) {
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta("C:/d/sub/", false, nullptr));
  TStringErr_i err;
  EXPECT_FALSE(TFitxUtils::Remove_Directory("C:/d", err));
  EXPECT_EQ(std::string(err.c_str()).rfind("Error deleting file: C:/d  le= 145 winErr=", 0), 0u) << err.c_str();
  TStringErr_i err2;
  EXPECT_TRUE(TFitxUtils::Remove_Directory("C:/d/sub", err2));
  EXPECT_TRUE(TFitxUtils::Remove_Directory("C:/d", err2));
  EXPECT_FALSE(Exists("d"));
}

// ---------------------------------------------------------------- existence, size, date

TEST_F(TFitxUtilsTest, ExistenceAndSize) {
  Write("a.txt", "12345");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta("C:/dir/", false, nullptr));
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Archivo("C:/a.txt", 0));
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Archivo("C:\\a.txt", 0));
  EXPECT_FALSE(TFitxUtils::Verifica_Existencia_Archivo("C:/dir", 0));
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Carpeta("C:/dir", false));
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Carpeta("C:/dir/file.txt", true));
  EXPECT_FALSE(TFitxUtils::Verifica_Existencia_Carpeta("C:/a.txt", false));
  EXPECT_EQ(TFitxUtils::FileSize("C:/a.txt"), 5);
  EXPECT_EQ(TFitxUtils::Tamanyo_Archivo_b("C:/a.txt"), 5);
  EXPECT_EQ(TFitxUtils::FileSize("C:/dir"), -1);
  EXPECT_EQ(TFitxUtils::FileSize("C:/missing"), -1);
}

TEST_F(TFitxUtilsTest, SizeOfAFileHeldOpenForWritingIsStillRead) {
  TFicheroVXR w;
  ASSERT_TRUE(w.Abre("C:/busy.bin", FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_64BITS));
  ASSERT_TRUE(w.GuardaBytes("abcdefg", 7));
  w.Flush();
  EXPECT_EQ(TFitxUtils::FileSize("C:/busy.bin"), 7);
}

TEST_F(TFitxUtilsTest, MacroInAPathWarnsAndStillTests) {
  LogCapture log(8);
  Write("$(x).txt", "1");
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Archivo("C:/$(x).txt", 0));
  EXPECT_TRUE(log.Contains("nombre de fichero contiene macro: C:/$(x).txt"));
}

TEST_F(TFitxUtilsTest, DatesAreUtcWholeSecondsAndANullDateChangesNothing) {
  Write("a.txt", "123");
  ASSERT_TRUE(TFitxUtils::Set_Fecha("C:/a.txt", TTempsUTC(2019, 12, 31, 23, 59, 58), false));
  TTempsUTC f;
  int64_t size = 0;
  ASSERT_TRUE(TFitxUtils::Obten_Fecha("C:/a.txt", f, &size, 1));
  EXPECT_EQ(f.any, 2019);
  EXPECT_EQ(f.mes, 12);
  EXPECT_EQ(f.dia, 31);
  EXPECT_EQ(f.hora, 23);
  EXPECT_EQ(f.min, 59);
  EXPECT_EQ(f.seg, 58.0f);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(Mtime(C("a.txt")), 1577836798);

  EXPECT_FALSE(TFitxUtils::Set_Fecha("C:/a.txt", TTempsUTC(), false));
  TTempsUTC mes0(2019, 1, 1);
  mes0.mes = 0;
  EXPECT_FALSE(TFitxUtils::Set_Fecha("C:/a.txt", mes0, false));
  EXPECT_EQ(Mtime(C("a.txt")), 1577836798);

  TTempsUTC sin;
  EXPECT_FALSE(TFitxUtils::Obten_Fecha("C:/missing.txt", sin, nullptr, 1));
  EXPECT_TRUE(sin.Es_NULL());
  TTemps64_UTC t64;
  ASSERT_TRUE(TFitxUtils::Obten_Fecha("C:/a.txt", t64, nullptr));
  EXPECT_DOUBLE_EQ(t64.dval, 1577836798.0);
}

// ---------------------------------------------------------------- registered layers

struct Registro {
  static inline std::string ultimo;
};
bool EsDispositivo(const TStringNomFitx& nom) { return nom.str.StartsWith("FTP1:", 1); }
bool Conectado(const TStringNomFitx&) { return true; }
bool Existe(const TStringNomFitx& nom) {
  Registro::ultimo = std::string("existe ") + nom.nom_total();
  return nom.str.strstr("there") >= 0;
}
bool Sube(const TStringNomFitx& src, const TStringNomFitx& dst, TMonitorProc*, TStringErr&) {
  Registro::ultimo = std::string("sube ") + src.nom_total() + " " + dst.nom_total();
  return true;
}
bool Borra(const TStringNomFitx&, TStringErr&) { return false; }

TEST_F(TFitxUtilsTest, DevicePathsGoToTheRegisteredLayer) {
  static TOperacionesVXR ops;
  ops.Conectado = Conectado;
  ops.ExisteArchivo = Existe;
  ops.CopiaHacia = Sube;
  ops.Borra = Borra;
  TBackEndVXR be;
  be.Smell = EsDispositivo;
  be.ops = &ops;
  const TBackEndVXR antes = RegistraBackEndVXR(BACKEND_VXR_FTP, be);
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Archivo("FTP1:/there.img", 0));
  EXPECT_EQ(Registro::ultimo, "existe FTP1:/there.img");
  EXPECT_FALSE(TFitxUtils::Verifica_Existencia_Archivo("FTP1:/gone.img", 0));
  Write("a.txt", "A");
  TStringErr_i err;
  EXPECT_TRUE(TFitxUtils::Copy("C:/a.txt", "FTP1:/maps/a.txt", err));
  EXPECT_EQ(Registro::ultimo, "sube C:/a.txt FTP1:/maps/a.txt");
  TStringErr_i e;
  EXPECT_FALSE(TFitxUtils::Delete_File("FTP1:/maps/a.txt", &e));
  EXPECT_STREQ(e.c_str(), "Error deleting file: FTP1:/maps/a.txt ");
  EXPECT_TRUE(TFitxUtils::IsConnectableDevice("FTP1:/x"));
  int64_t kb = 7;
  EXPECT_FALSE(TFitxUtils::Disk_Free("FTP1:/x", kb));
  EXPECT_EQ(kb, 0);
  RegistraBackEndVXR(BACKEND_VXR_FTP, antes);
  EXPECT_FALSE(TFitxUtils::Verifica_Existencia_Archivo("FTP1:/there.img", 0));
}

}  // namespace
