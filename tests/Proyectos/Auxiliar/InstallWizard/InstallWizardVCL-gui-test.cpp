// The wizard's window realised by the toolkit on a virtual display: the real
// widgets show the scene the controls hold, the screen shows the pictures, the
// help button's glyph and the progress bar, a missing picture folder is traced
// and the window still opens, the message box is answered by a user's key, a
// worker's post ends the loop, and the window closes cleanly.
#include "InstallWizardVCL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "Controls/wx/WxGui.h"
#include "PostExecuteG.h"
#include "TManagerComm.h"
#include "TraceLines.h"
#include "WizardArtwork.h"
#include "WizardWindowFixture.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "common/WxDisplay.h"
#include "platform/thread.h"

namespace {

namespace wxg = plat::gui::wx;
using plat::gui::SceneItem;
using wxdisplay::Settle;
using wxdisplay::Shot;
using wxdisplay::TakeShot;

class WizardWindowGuiTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    plat::gui::model::Reset();
    // Frames of earlier tests go in the toolkit's idle time.
    wxg::Flush();
    tracelines::UseTag(2);
    checks_ = wxg::ToolkitChecksFailed();
  }
  void TearDown() override {
    Form_InstallWizard = nullptr;
    wxg::Flush();
    EXPECT_EQ(wxg::ToolkitChecksFailed(), checks_) << "the toolkit refused a call (its check is in the log)";
    wizardwindow::ForgetProgramFolder();
    SandboxedTest::TearDown();
  }
  // The window's first activation starts the whole program (login, device
  // scans); what is tested here is the window on the screen, so an activation
  // is only counted.
  void OnlyCountActivations(TForm_InstallWizard& f) {
    f.OnActivate = [this](TObject*) { ++activations_; };
  }
  int checks_ = 0;
  int activations_ = 0;
};

// The scene read back from the widgets is the one the controls hold, item by item.
void ExpectRealSceneIsTheModels(TForm& f) {
  const std::vector<SceneItem> real = plat::gui::SceneDump(f);
  const std::vector<SceneItem> model = plat::gui::ModelSceneDump(f);
  ASSERT_EQ(real.size(), model.size());
  for (size_t i = 0; i < real.size(); ++i) {
    SCOPED_TRACE(model[i].name);
    EXPECT_EQ(real[i], model[i]) << "widget:\n"
                                 << plat::gui::SceneText({real[i]}) << "control:\n"
                                 << plat::gui::SceneText({model[i]});
  }
}

TEST_F(WizardWindowGuiTest, TheRealWidgetsShowTheScenesOfTheControls) {
  wizardwindow::UseProgramFolder(Dir(), true);
  TForm_InstallWizard f(nullptr);
  OnlyCountActivations(f);
  f.ShowForm();
  ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(f) && wxg::ScreenRect(f).Width() == f.ClientWidth(); }));
  {
    SCOPED_TRACE("as the window starts");
    ExpectRealSceneIsTheModels(f);
    // Same count as the window's table: every control has its widget.
    EXPECT_EQ(plat::gui::SceneDump(f).size(), wizardwindow::StartingTable().size() + 2);
  }

  // The page as the device manager fills it: the Wi-Fi dialog in front.
  f.m_panelMain->Hide();
  f.m_panelFTP->Show();
  f.m_txt_ftp->SetCaption("Connect the device to the same network as this computer.");
  f.m_txt_ftp->SetWordWrap(true);
  for (TLabel* l : {f.m_txt_ftp, f.m_txt_ftp_1, f.m_txt_ftp_2, f.m_txt_ftp_3}) l->Show();
  f.m_txt_ftp_1->SetCaption("IP address:");
  f.m_txt_ftp_2->SetCaption("Password:");
  f.m_txt_ftp_3->SetCaption("Port:");
  for (TEdit* e : {f.m_edit_ftp_1, f.m_edit_ftp_2, f.m_edit_ftp_3}) e->Show();
  f.m_edit_ftp_1->SetText("192.168.1.20");
  f.m_edit_ftp_2->SetPasswordChar(u'*');
  f.m_edit_ftp_2->SetText("s3cret");
  f.m_edit_ftp_3->SetText("21");
  f.m_button_wifi_ok->SetCaption("Connect");
  f.m_button_wifi_ok->Show();
  f.m_button_wifi_nook->SetCaption("Cancel");
  f.m_button_wifi_nook->Show();
  f.m_txt_2->SetCaption("Device names may hold stray bytes: Pocket\xFF");
  f.m_txt_version->SetCaption("v5.2");
  f.m_info_bmp->Show();
  wxg::Flush();
  {
    SCOPED_TRACE("with the Wi-Fi dialog");
    ExpectRealSceneIsTheModels(f);
  }

  // Back on the page: the list of devices with its scroll bar, the progress
  // bar, the big button; the help button with a caption next to its glyph.
  f.m_panelFTP->Hide();
  f.m_panelMain->Show();
  f.m_txt_1->SetCaption("Downloading Seyvan Pocket maps");
  f.m_txt_1->Show();
  f.m_devices_panel->Show();
  f.m_scrollbar->SetParams(2, 0, 7);
  f.m_scrollbar->Show();
  f.m_progressbar->SetPosition(40);
  f.m_progressbar->Show();
  f.m_button_1->SetCaption("Install");
  f.m_button_1->Show();
  f.m_button_1->SetEnabled(false);
  f.m_button_faq_hyperlink->SetCaption("Help");
  f.m_button_downloads_hyperlink->SetCaption("Downloads");
  f.m_button_downloads_hyperlink->Show();
  wxg::Flush();
  {
    SCOPED_TRACE("on the page");
    ExpectRealSceneIsTheModels(f);
  }
  f.m_button_faq_hyperlink->SetCaption("");
  wxg::Flush();
  {
    SCOPED_TRACE("the help button back to its glyph alone");
    ExpectRealSceneIsTheModels(f);
  }
  const std::string text = plat::gui::SceneText(plat::gui::SceneDump(f));
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << "the password never leaves its edit";
}

// A control's place on the screen, as a rectangle of the screenshot.
TRect OnScreen(const TControl& c) { return wxg::ScreenRect(c); }

TEST_F(WizardWindowGuiTest, TheScreenShowsThePicturesTheHelpGlyphAndTheBarAtFortyPercent) {
  wizardwindow::UseProgramFolder(Dir(), true);
  TForm_InstallWizard f(nullptr);
  OnlyCountActivations(f);
  f.m_progressbar->SetPosition(40);
  f.m_progressbar->Show();
  f.ShowForm();
  TBitmap header, footer, glyph;
  wizard_art::DrawHeader(header);
  wizard_art::DrawFooter(footer);
  wizard_art::DrawHelpGlyph(glyph);
  const TRect head = OnScreen(*f.m_header_bmp);
  const TRect foot = OnScreen(*f.m_footer_bmp);
  const TRect bar = OnScreen(*f.m_progressbar);
  const TRect help = OnScreen(*f.m_button_faq_hyperlink);
  ASSERT_EQ(head.Width(), 642);
  ASSERT_EQ(head.Height(), 76);
  const int filled = f.m_progressbar->FilledWidth();
  ASSERT_EQ(filled, 119) << "40 % of the bar's inner width";

  // The header where no control stands over it: the version labels and the
  // help button sit on its right end.
  const auto header_mismatches = [&](const Shot& shot) {
    int bad = 0;
    for (int y = 0; y < header.Height(); y += 3) {
      for (int x = 0; x < 570; x += 3) {
        bad += shot.At(head.Left + x, head.Top + y) == static_cast<uint32_t>(header.Pixel(x, y)) ? 0 : 1;
      }
    }
    return bad;
  };
  Shot shot;
  const auto looks_right = [&] {
    if (!TakeShot(Path("shot.ppm"), shot)) return false;
    return header_mismatches(shot) == 0 &&
           shot.At(bar.Left + 1 + filled - 2, bar.Top + 7) == static_cast<uint32_t>(TProgressBar::kFillColor) &&
           shot.At(bar.Left + 1 + filled + 2, bar.Top + 7) == static_cast<uint32_t>(TProgressBar::kTroughColor) &&
           shot.Count(help, static_cast<uint32_t>(wizard_art::kBrandGreen)) > 100;
  };
  ASSERT_TRUE(Settle(looks_right, wxdisplay::kShotRounds))
      << "header pixels wrong: " << header_mismatches(shot) << std::hex << ", bar "
      << shot.At(bar.Left + 1 + filled - 2, bar.Top + 7) << " trough "
      << shot.At(bar.Left + 1 + filled + 2, bar.Top + 7) << std::dec
      << ", green in the help button: " << shot.Count(help, static_cast<uint32_t>(wizard_art::kBrandGreen));
  // The fill ends where 40 % of the inner width ends.
  EXPECT_EQ(shot.At(bar.Left, bar.Top + 7), static_cast<uint32_t>(TProgressBar::kBorderColor));
  EXPECT_EQ(shot.At(bar.Left + filled, bar.Top + 7), static_cast<uint32_t>(TProgressBar::kFillColor));
  EXPECT_EQ(shot.At(bar.Left + filled + 1, bar.Top + 7), static_cast<uint32_t>(TProgressBar::kTroughColor));
  // The help button shows the glyph whole: the disc's green, and the white
  // question mark inside it.
  int glyph_green = 0;
  for (int y = 0; y < glyph.Height(); ++y) {
    for (int x = 0; x < glyph.Width(); ++x) glyph_green += glyph.Pixel(x, y) == wizard_art::kBrandGreen ? 1 : 0;
  }
  EXPECT_EQ(shot.Count(help, static_cast<uint32_t>(wizard_art::kBrandGreen)), glyph_green);
  // The footer shows under the bottom text (a transparent label), as it does
  // where nothing covers it.
  const TRect text = OnScreen(*f.m_txt_2);
  ASSERT_LT(foot.Top, text.Bottom) << "the bottom text overlaps the footer";
  int footer_bad = 0;
  for (int y = foot.Top; y < text.Bottom; ++y) {
    for (int x = text.Left; x < text.Right; x += 4) {
      footer_bad += shot.At(x, y) == static_cast<uint32_t>(footer.Pixel(x - foot.Left, y - foot.Top)) ? 0 : 1;
    }
  }
  EXPECT_EQ(footer_bad, 0);
  // Centred on the 1024 x 768 screen.
  EXPECT_EQ(f.Left(), (1024 - f.ClientWidth()) / 2);
}

// A device's information under the list runs into the footer's top (four
// lines with an SD card: name, products, internal memory, SD card); it ends
// above the footer's grey band, where nothing is drawn under it but white.
TEST_F(WizardWindowGuiTest, ADevicesInformationEndsAboveTheFootersBand) {
  wizardwindow::UseProgramFolder(Dir(), true);
  TForm_InstallWizard f(nullptr);
  OnlyCountActivations(f);
  // As the page shows it: the page's font, black.
  TFont font;
  font.SetName("Trebuchet MS");
  font.SetSize(10);
  font.SetColor(clBlack);
  f.m_txt_2->SetFont(font);
  f.m_txt_2->SetCaption(
      "Seyvan_Birch\r\n(Products to install) 1.38Mb\r\n(Internal memory) Free: 235.98Gb\r\n(SD card) Free: 29.72Gb");
  f.m_txt_2->Show();
  f.ShowForm();
  TBitmap footer;
  wizard_art::DrawFooter(footer);
  int band = 0;
  while (band < footer.Height() && footer.Pixel(300, band) == 0xFFFFFF) ++band;
  const TRect text = OnScreen(*f.m_txt_2);
  const TRect foot = OnScreen(*f.m_footer_bmp);
  // The lowest row of the label with ink on it (a dark pixel).
  const auto lowest_ink = [&](const Shot& shot) {
    int lowest = -1;
    for (int y = text.Top; y < text.Bottom; ++y) {
      for (int x = text.Left; x < text.Right; ++x) {
        const uint32_t c = shot.At(x, y);
        if ((c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60) {
          lowest = y;
          break;
        }
      }
    }
    return lowest;
  };
  Shot shot;
  // Four lines drawn: the ink reaches past the third line's top.
  ASSERT_TRUE(Settle([&] { return TakeShot(Path("shot.ppm"), shot) && lowest_ink(shot) > text.Top + 3 * 13; },
                     wxdisplay::kShotRounds))
      << "lowest ink at " << lowest_ink(shot) << ", the label from " << text.Top;
  EXPECT_LT(lowest_ink(shot), foot.Top + band) << "the information runs into the footer's band";
  // The band still starts above the Next button, which stands in it.
  EXPECT_LE(foot.Top + band, OnScreen(*f.m_button_3).Top);
}

// What the trace holds after a failed load: the four paths.
std::vector<std::string> FailureTrace(const std::string& folder) {
  std::vector<std::string> out = {
      "", TRACE_LINE, "TForm_InstallWizard::CreateImages() . tempImgFolder=" + folder, TRACE_LINE,
      "", TRACE_LINE, "TForm_InstallWizard::CreateImages() . Error loading pictures"};
  for (const char* p : wizardwindow::kPictures) out.push_back(std::string(p) + "=" + folder + p + ".bmp---");
  out.push_back(TRACE_LINE);
  return out;
}

TEST_F(WizardWindowGuiTest, WithoutThePictureFolderTheTraceListsThePathsAndTheWindowOpens) {
  const std::string folder = wizardwindow::UseProgramFolder(Dir(), false);
  LogCapture log;
  TApplication app;
  auto* f = new TForm_InstallWizard(&app);
  OnlyCountActivations(*f);
  EXPECT_EQ(tracelines::Texts(log), FailureTrace(folder));
  app.SetMainForm(f);
  f->ShowForm();
  EXPECT_TRUE(Settle([&] { return wxg::ShownOnScreen(*f) && wxg::ShownOnScreen(*f->m_panelMain); }));
  // Where the header would be, the window's own colour.
  const TRect head = OnScreen(*f->m_header_bmp);
  Shot shot;
  EXPECT_TRUE(Settle(
      [&] {
        return TakeShot(Path("shot.ppm"), shot) && shot.At(head.Left + 20, head.Top + 36) == ColorToRGB(clWindow);
      },
      wxdisplay::kShotRounds))
      << std::hex << shot.At(head.Left + 20, head.Top + 36);
  app.SetMainForm(nullptr);
}

TEST_F(WizardWindowGuiTest, TheMessageBoxIsOwnedByTheWindowKeptAboveAndAnswersTheKeyPressed) {
  wizardwindow::UseProgramFolder(Dir(), true);
  TForm_InstallWizard f(nullptr);
  OnlyCountActivations(f);
  Form_InstallWizard = &f;
  setTitleVCL("Downloader under test");
  f.ShowForm();
  ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(f); }));
  wxdisplay::Xdo("search --sync --name '^Downloader under test$' windowfocus --sync");
  ASSERT_TRUE(Settle([&] { return wxg::HasFocus(f); }));
  EXPECT_EQ(activations_, 1) << "shown and focused: activated once";
  std::string frame_id;
  {
    const std::string ids = Path("frame-id");
    const std::string cmd = "xdotool search --sync --onlyvisible --name '^Downloader under test$' > '" + ids + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    frame_id = sandbox::ReadFile(ids);
    frame_id = frame_id.substr(0, frame_id.find('\n'));
    ASSERT_FALSE(frame_id.empty());
  }
  struct Case {
    const char* text;
    const char* caption;
    UINT flags;
    int expect;
  };
  const Case cases[] = {
      {"Downloads are running. Exit?", "Exit now", plat::gui::MB_YESNO, plat::gui::IDYES},
      {"Downloads are running. Exit?", "Exit later", plat::gui::MB_YESNO | plat::gui::MB_DEFBUTTON2, plat::gui::IDNO},
      {"T\xC3\xA9l\xC3\xA9"
       "chargements termin\xC3\xA9s",
       "T\xC3\xA9l\xC3\xA9"
       "chargeur",
       plat::gui::MB_OK, plat::gui::IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const std::string props = Path(std::string("props-") + std::to_string(&c - cases));
    // A box nobody answers is cancelled rather than left waiting.
    plat::gui::ScopedWindow guard("guard");
    plat::gui::PostDelayedCall(guard.get(), 120000, [] { wxg::CancelModalDialogs(); });
    wxdisplay::AnswerWithReturn(c.caption, props);
    EXPECT_EQ(Application_MessageBox(c.text, c.caption, c.flags), c.expect);
    ASSERT_TRUE(Settle([&] { return sandbox::ReadFile(props).find("WM_TRANSIENT_FOR") != std::string::npos; }));
    const std::string got = sandbox::ReadFile(props);
    EXPECT_NE(got.find("_NET_WM_STATE_ABOVE"), std::string::npos) << got;
    // Owned by the window: the box belongs to the window's frame.
    char want[64];
    std::snprintf(want, sizeof want, "window id # 0x%lx", std::strtoul(frame_id.c_str(), nullptr, 10));
    EXPECT_NE(got.find(want), std::string::npos) << got << " owner " << want;
    // The focus comes back to the window, which stays the active form: the
    // window's first-activation work is not asked for again.
    ASSERT_TRUE(Settle([&] { return wxg::HasFocus(f); }));
    EXPECT_EQ(activations_, 1);
  }
}

// A subclass that counts the post-execute messages the window's dispatch gets.
class CountingWindow : public TForm_InstallWizard {
 public:
  explicit CountingWindow(TComponent* owner) : TForm_InstallWizard(owner) {}
  void Dispatch(void* message) override {
    if (static_cast<TMessage*>(message)->Msg == WM_VXR_POSTEXECUTE) ++posts;
    TForm_InstallWizard::Dispatch(message);
  }
  int posts = 0;
};

class Ender : public TBasePostExecute {
 public:
  void Run(TObject*) {
    on_gui = plat::CurrentThreadId() == gui;
    runs++;
    closeVCL();
  }
  DWORD gui = plat::CurrentThreadId();
  std::atomic<bool> on_gui{false};
  std::atomic<int> runs{0};
};

TEST_F(WizardWindowGuiTest, AWorkersPostThroughTheWindowEndsTheLoop) {
  wizardwindow::UseProgramFolder(Dir(), true);
  TApplication app;
  auto* f = new CountingWindow(&app);
  OnlyCountActivations(*f);
  Form_InstallWizard = f;
  app.SetMainForm(f);
  Ender ender;
  std::atomic<bool> go{false};
  std::thread worker([&] {
    while (!go.load()) std::this_thread::yield();
    PostExecuteG(TNotifyEvent(&ender, &Ender::Run), nullptr);
  });
  // Once the loop waits in the toolkit with the window up, only the worker's
  // post can end it.
  plat::gui::PostCall(f->Handle(), [&] { go = true; });
  app.Run();
  worker.join();
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(ender.runs.load(), 1);
  EXPECT_TRUE(ender.on_gui.load());
  EXPECT_GE(f->posts, 1) << "the call came through the window's 0x5725";
  app.SetMainForm(nullptr);
}

TEST_F(WizardWindowGuiTest, TheWindowClosesCleanly) {
  wizardwindow::UseProgramFolder(Dir(), true);
  const int before = wxg::TopLevelWindowCount();
  {
    TApplication app;
    auto* f = new TForm_InstallWizard(&app);
    OnlyCountActivations(*f);
    Form_InstallWizard = f;
    app.SetMainForm(f);
    // The close box, once the window is up.
    plat::gui::PostCall(f->Handle(), [f] { wxg::RequestClose(*f); });
    app.Run();
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(wxg::TopLevelWindowCount(), before + 1);
    app.SetMainForm(nullptr);
    delete f;
    EXPECT_EQ(Form_InstallWizard, nullptr);
  }
  EXPECT_TRUE(Settle([&] { return wxg::TopLevelWindowCount() == before; }));
  // Nothing is left to take posts or to fire: the window's timer went with it.
  EXPECT_EQ(plat::gui::MainWindow(), nullptr);
  EXPECT_EQ(plat::gui::NextDeadlineMs(), -1);
}

}  // namespace
