// The process-wide folders. Each case runs in a child process (a death test that
// exits 0), because the folders are worked out once per process; the parent never
// touches them, so each forked child starts from the untouched state.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TFitxUtils.h"
#include "TStringNomFitx.h"
#include "common/Sandbox.h"
#include "platform/drives.h"

namespace {

// In the child: prints what went wrong and leaves with 1, or with 0.
#define CHILD_CHECK(cond)                                                    \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
      std::_Exit(1);                                                         \
    }                                                                        \
  } while (0)

// Turns a native path into the form the path class reports, or keeps it when plat::fromNative has
// no translation. Expected folders that the code finds through the environment or the system go
// through here; those handed to Set_this_Path_Exe are compared as given.
std::string Our(const std::string& native) {
  std::string p;
  return plat::fromNative(native.c_str(), &p) ? p : native;
}

// Points the home, data and configuration folders into the sandbox. The variables are set in the
// parent before EXPECT_EXIT, so the child inherits them and does not touch the user's real
// folders.
class FoldersTest : public SandboxedTest {
 protected:
  void SetUp() override {
    // Has to come first, since the paths below lie inside the sandbox it prepares.
    SandboxedTest::SetUp();
    ::mkdir(Path("home").c_str(), 0755);
    ::mkdir(Path("xdg").c_str(), 0755);
    home_ = std::make_unique<ScopedEnv>("HOME", Path("home").c_str());
    data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", Path("xdg").c_str());
    // The .config folder is named here but not created; the test that needs it makes it.
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("home/.config").c_str());
  }
  // Drops the overrides in the reverse order of SetUp, and before the base class takes down the
  // sandbox they point into.
  void TearDown() override {
    config_.reset();
    data_.reset();
    home_.reset();
    SandboxedTest::TearDown();
  }

 private:
  // Pointers, because the overrides can be made only once SetUp has a sandbox path to give them.
  std::unique_ptr<ScopedEnv> home_, data_, config_;
};

// The last folder of the program's path names the data folder: ".../Apps/Loader/prog" gives
// "xdg/Loader", with "temp" below it. Both are created on first use. SetTempFile keeps a name that
// is already there and makes one up for an empty path: 10 characters from 0-9 and A-V.
TEST_F(FoldersTest, ApplicationDataAndTempFollowTheProgramFolderName) {
  // The parent sees just the exit code, so the child checks with CHILD_CHECK; a failed EXPECT
  // there would not reach the parent. The closing _Exit(0) is needed too, because a child that
  // runs off the end of the block counts as a failure.
  EXPECT_EXIT(
      {
        TStringNomFitx::Set_this_Path_Exe((Path("Apps") + "/Loader/prog").c_str());
        TStringNomFitx p("settings.cfg");
        CHILD_CHECK(p.Set_Path_AppData());
        const std::string app = Our(Path("xdg")) + "/Loader";
        CHILD_CHECK(std::string(p.nom_total()) == app + "/settings.cfg");
        CHILD_CHECK(sandbox::Exists(Path("xdg/Loader")));
        CHILD_CHECK(std::string(TStringNomFitx::Ret_Path_AppData().c_str()) == app);
        TStringNomFitx t("x.zip");
        t.SetTempFile(false);
        CHILD_CHECK(std::string(t.nom_total()) == app + "/temp/x.zip");
        CHILD_CHECK(sandbox::Exists(Path("xdg/Loader/temp")));
        TStringNomFitx r;
        r.SetTempFile(false);
        const std::string nombre = r.nom_fitx_ext();
        CHILD_CHECK(std::string(r.nom_total()) == app + "/temp/" + nombre);
        CHILD_CHECK(nombre.size() == 10 &&
                    nombre.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUV") == std::string::npos);
        TStringNomFitx e("a.ini");
        e.Set_Path_Exe();
        CHILD_CHECK(std::string(e.nom_total()) == Path("Apps") + "/Loader/a.ini");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The fallback is decided once: after the blocker has become a real folder, a second path still
// lands in the program folder, and Ret_Path_AppData stays null.
TEST_F(FoldersTest, UncreatableApplicationDataFallsBackToTheProgramFolderForTheRun) {
  // A plain file in the place of the parent folder makes creation fail even for root, which
  // missing permissions would not.
  ASSERT_TRUE(sandbox::WriteFile(Path("blocker"), "file, not a folder"));
  // Overrides the value set by the fixture, and has to stand before the fork to reach the child.
  ScopedEnv data("XDG_DATA_HOME", Path("blocker").c_str());
  EXPECT_EXIT(
      {
        TStringNomFitx::Set_this_Path_Exe((Path("Apps") + "/Loader/prog").c_str());
        TStringNomFitx p("s.cfg");
        p.Set_Path_AppData();
        CHILD_CHECK(std::string(p.nom_total()) == Path("Apps") + "/Loader/s.cfg");
        // Even once the folder could be made, the run keeps the program folder.
        ::unlink(Path("blocker").c_str());
        ::mkdir(Path("blocker").c_str(), 0755);
        TStringNomFitx q("s.cfg");
        q.Set_Path_AppData();
        CHILD_CHECK(std::string(q.nom_total()) == Path("Apps") + "/Loader/s.cfg");
        CHILD_CHECK(TStringNomFitx::Ret_Path_AppData().is_null());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Set_this_Path_Exe is not called here, so the folder has to come from the running binary. The
// expected value is read independently from /proc/self/exe; readlink writes no terminator, so the
// text is built from the returned length.
TEST_F(FoldersTest, ProgramFolderComesFromTheRunningProgram) {
  EXPECT_EXIT(
      {
        char buf[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        CHILD_CHECK(n > 0);
        std::string exe(buf, static_cast<size_t>(n));
        const std::string carpeta = Our(exe.substr(0, exe.find_last_of('/')));
        TStringNomFitx p("x.txt");
        CHILD_CHECK(p.Set_Path_Exe());
        CHILD_CHECK(std::string(p.nom_total()) == carpeta + "/x.txt");
        CHILD_CHECK(std::string(TStringNomFitx::Ret_Path_Exe().c_str()) == carpeta);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Eight threads ask for the temp folder at the same moment, while nothing is worked out yet. Each
// must get the full "xdg/Multi/temp/f.tmp"; a thread that saw a half-made state would report
// another path.
TEST_F(FoldersTest, FirstUseFromManyThreadsWorksTheFoldersOutOnce) {
  EXPECT_EXIT(
      {
        TStringNomFitx::Set_this_Path_Exe((Path("Apps") + "/Multi/prog").c_str());
        std::vector<std::string> vistos(8);
        std::atomic<bool> go{false};
        std::vector<std::thread> hilos;
        for (int i = 0; i < 8; ++i) {
          // The index is captured by value because the loop goes on changing i. The rest is by
          // reference, which holds because the threads are joined before those variables go.
          hilos.emplace_back([&, i] {
            // Spins until the flag is set, so that the first uses overlap instead of following the
            // slow thread starts one by one.
            while (!go.load()) {
            }
            TStringNomFitx t("f.tmp");
            t.Set_Path_Temp();
            // Each thread writes its own slot of a vector that is already full size, so no lock is
            // needed; the slots are read after the joins.
            vistos[static_cast<size_t>(i)] = t.nom_total();
          });
        }
        go = true;
        for (std::thread& h : hilos) h.join();
        for (const std::string& v : vistos) CHILD_CHECK(v == Our(Path("xdg")) + "/Multi/temp/f.tmp");
        CHILD_CHECK(sandbox::Exists(Path("xdg/Multi/temp")));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Only the documents folder is configured. "$HOME" is expanded, and the last piece, "Mis Docs",
// becomes the display name; the desktop has no entry and falls back to "Desktop" under home. The
// explicit override comes after those checks because it replaces the configured folder; it loses
// its final slash and is named "Docs".
TEST_F(FoldersTest, DocumentsAndDesktopFromTheXdgUserDirs) {
  ::mkdir(Path("home/.config").c_str(), 0755);
  // Written by the parent, so the file is in place before the child first asks for a folder.
  ASSERT_TRUE(
      sandbox::WriteFile(Path("home/.config/user-dirs.dirs"), "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Mis Docs\"\n"));
  EXPECT_EXIT(
      {
        DString docs;
        DString nombre;
        CHILD_CHECK(TStringNomFitx::GetMyDocsPath(docs, nombre));
        CHILD_CHECK(std::string(docs.c_str()) == Our(Path("home/Mis Docs")));
        CHILD_CHECK(std::string(nombre.c_str()) == "Mis Docs");
        DString desk;
        DString dn;
        CHILD_CHECK(TStringNomFitx::GetDesktopFolderPath(desk, dn));
        CHILD_CHECK(std::string(desk.c_str()) == Our(Path("home/Desktop")));
        TStringNomFitx::Set_this_Path_MyDocuments("C:/Override/");
        CHILD_CHECK(TStringNomFitx::GetMyDocsPath(docs, nombre));
        CHILD_CHECK(std::string(docs.c_str()) == "C:/Override" && std::string(nombre.c_str()) == "Docs");
        DString nada;
        CHILD_CHECK(!TStringNomFitx::GetSystemDownloadsPath(nada));
        CHILD_CHECK(!TStringNomFitx::GetStandardFolderPath(9999, nada, nombre));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Until the main application folder is set, coding leaves the path unchanged. Afterwards that
// prefix becomes "$(OrvelaApp)", and decoding restores the same text. The paths need not exist, so
// no sandbox is used.
TEST(FoldersMacro, MacroCodingNeedsTheMainApplicationFolder) {
  // The main folder is set in the child, so it does not carry over into tests that run later in
  // the parent.
  EXPECT_EXIT(
      {
        TStringNomFitx p("C:/Apps/Main/maps/a.img");
        p.CodificaNomFitx();
        CHILD_CHECK(std::string(p.nom_total()) == "C:/Apps/Main/maps/a.img");
        TStringNomFitx::Set_this_Path_Main_App("C:/Apps/Main");
        p.CodificaNomFitx();
        CHILD_CHECK(std::string(p.nom_total()) == "$(OrvelaApp)/maps/a.img");
        p.DescodificaNomFitx();
        CHILD_CHECK(std::string(p.nom_total()) == "C:/Apps/Main/maps/a.img");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
