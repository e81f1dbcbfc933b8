// The installer reaches the session through its own interface: a session
// attached in its place hears the installer's trace lines and file rules, and
// only the attached session lets go of its place.
#include "TInstallSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ModulosComunes/DriveSandbox.h"
#include "TInstallSessionFacilities.h"
#include "TManagerComm.h"
#include "TStringNomFitx.h"

namespace {

// Notes each call and then passes it on to the base class, so the code under test gets the usual
// answers while the test can read what was asked and in which order.
class RecordingSession : public TInstallSessionFacilities {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> ruleFiles;
  void CustomRegistraComun(const char* text, bool flag) override {
    lines.emplace_back(text);
    TInstallSessionFacilities::CustomRegistraComun(text, flag);
  }
  bool FileTypeForceNoOptional(const TStringNomFitx& _file) override {
    ruleFiles.emplace_back(_file.nom_total());
    return TInstallSessionFacilities::FileTypeForceNoOptional(_file);
  }
  bool Heard(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

class InstallerSession : public DriveSandboxTest {
 protected:
  // The sandbox comes first because the folders and the application data path are set up inside
  // it; the session is attached last.
  void SetUp() override {
    DriveSandboxTest::SetUp();
    SetScale("0.01");
    ::mkdir(Path("c/xdg").c_str(), 0755);
    ::mkdir(Path("c/xdg/SeyvanDownloader").c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
    TInstallSession::Attach(&session_);
  }
  void TearDown() override {
    // The place holds a bare pointer to a member of this fixture, so it is released before the
    // member is destroyed.
    TInstallSession::Detach(&session_);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }
  RecordingSession session_;
};

TEST_F(InstallerSession, TheInstallersTraceAndRulesReachTheAttachedSession) {
  const TStringNomFitx imp("C:/maps/europe.imp");
  const TStringNomFitx img("C:/maps/europe.img");
  {
    // The block ends the object's life here; its "~TManagerComm()" line must be recorded before
    // Heard looks for it.
    TManagerComm comm;
    EXPECT_TRUE(comm.DownloadImp(imp));
    EXPECT_FALSE(comm.DownloadImp(img));
  }
  EXPECT_TRUE(session_.Heard("TManagerComm()"));
  EXPECT_TRUE(session_.Heard("~TManagerComm()"));
  // The rule is asked once per download, in call order, also for the .img file that DownloadImp
  // refuses.
  EXPECT_EQ(session_.ruleFiles, (std::vector<std::string>{imp.nom_total(), img.nom_total()}));
}

TEST(InstallSessionPlace, OnlyTheAttachedSessionLetsGo) {
  // Whatever session holds the place beforehand is remembered, since detaching must bring back
  // that same object.
  TInstallSession& facilities = TInstallSession::Current();
  RecordingSession attached;
  RecordingSession other;
  TInstallSession::Attach(&attached);
  EXPECT_EQ(&TInstallSession::Current(), &attached);
  EXPECT_EQ(&InstallSession(), &attached);
  // This session was never attached, so detaching it changes nothing.
  TInstallSession::Detach(&other);
  EXPECT_EQ(&TInstallSession::Current(), &attached);
  TInstallSession::Detach(&attached);
  EXPECT_EQ(&TInstallSession::Current(), &facilities);
  EXPECT_NE(&TInstallSession::Current(), &attached);
}

}  // namespace
