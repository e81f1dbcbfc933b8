// The wizard's window under the model back-end: every control at its starting
// place and look, the pictures of the program folder and the trace of a failed
// load, the post-execute message, the cursor, the message box and the
// application wrappers.
#include "InstallWizardVCL.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "PostExecuteG.h"
#include "TDownloaderGlobals.h"
#include "TManagerComm.h"
#include "TSessionTrace.h"
#include "TraceLines.h"
#include "WizardArtwork.h"
#include "WizardWindowFixture.h"
#include "common/LogCapture.h"
#include "common/ModelGuiFixture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "platform/cursor.h"
#include "platform/drives.h"
#include "platform/thread.h"

namespace {

using plat::gui::SceneItem;
namespace model = plat::gui::model;
using wizardwindow::Row;

// Tests of the wizard's window on the model back-end, where scenes, clicks, typing and message
// boxes are read or scripted without a display. Each test first lays out a program folder, with or
// without pictures, and only then builds the form, because the constructor loads the pictures and
// writes the trace the tests compare. SetUp points settings and data into a temporary folder, and
// TearDown undoes that before deleting the folder. Tests that go through the free wrappers set the
// global Form_InstallWizard by hand, since building a form does not make it the wrappers' target.
class WizardWindowTest : public ModelGuiTest {
 protected:
  void SetUp() override {
    ModelGuiTest::SetUp();
    dir_ = sandbox::MakeTempDir("wizard-window");
    tracelines::UseTag(2);
    // Showing the window activates it, which starts the program: its settings,
    // data and waits stay in the sandbox.
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", Path("data").c_str());
    scale_ = std::make_unique<ScopedEnv>("SEYVAN_TIME_SCALE", "0.001");
    std::string appdata;
    // A fatal failure here skips the test body but not TearDown, so TearDown has to cope with a
    // half-finished SetUp.
    ASSERT_EQ(::mkdir(Path("data").c_str(), 0700), 0);
    ASSERT_TRUE(plat::fromNative(Path("data").c_str(), &appdata));
    // The path is static, shared by the whole process, so TearDown has to set it again or the next
    // test would inherit a folder that is gone.
    TStringNomFitx::Set_this_Path_de_AppData(appdata.c_str(), false);
  }
  void TearDown() override {
    // These globals outlive the form of the test, so they are put back by hand.
    myapp = nullptr;
    times = 0;
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    // Released here and not left to the fixture's destructor, which would run only after the
    // folder they point into has been removed.
    scale_.reset();
    data_.reset();
    config_.reset();
    wizardwindow::ForgetProgramFolder();
    plat::gui::ModelResetCursor();
    ModelGuiTest::TearDown();
    // Last, once nothing set up above refers to the folder any more.
    sandbox::RemoveTree(dir_);
  }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  std::string dir_;
  std::unique_ptr<ScopedEnv> config_, data_, scale_;
};

// The sizes are compared as well as the pixels because a 2 x 8 and a 4 x 4 picture can hold the
// same run of 16 pixels. Two empty pictures can also compare equal, so tests that care about
// emptiness ask for it separately.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() && a.Pixels() == b.Pixels();
}

TEST_F(WizardWindowTest, EveryControlStartsAtItsPlaceWithItsLook) {
  wizardwindow::UseProgramFolder(dir_, true);
  TForm_InstallWizard f(nullptr);
  const std::vector<SceneItem> dump = plat::gui::ModelSceneDump(f);
  const std::vector<Row> table = wizardwindow::StartingTable();
  // The form, the controls of the table, the timer.
  ASSERT_EQ(dump.size(), table.size() + 2) << plat::gui::SceneText(dump);

  const SceneItem& form = dump.front();
  EXPECT_EQ(form.name, "Form_InstallWizard");
  EXPECT_EQ(form.kind, "form");
  EXPECT_EQ(form.w, 650);
  EXPECT_EQ(form.h, 450);
  // Compared with the computed title and not a literal, so the test follows the configured server
  // name.
  EXPECT_EQ(form.caption, RefreshTitle(server_www_com).c_str());
  // clWindow is a system colour, so it is resolved to plain RGB before the comparison, as are the
  // colours of the table below.
  EXPECT_EQ(form.colour, ColorToRGB(clWindow));
  EXPECT_EQ(form.font_name, "Tahoma");
  EXPECT_EQ(form.font_height, 13);
  EXPECT_FALSE(form.visible) << "shown by the application, not by its construction";

  for (size_t i = 0; i < table.size(); ++i) {
    const Row& r = table[i];
    // The form takes entry 0, so row i of the table stands at entry i + 1 and the timer comes
    // last, at table.size() + 1. The fatal size check above keeps these indexes in range.
    const SceneItem& got = dump[i + 1];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(got.name, r.name);
    EXPECT_EQ(got.kind, r.kind);
    EXPECT_EQ(got.parent, r.parent);
    EXPECT_EQ(got.visible, r.visible);
    EXPECT_TRUE(got.enabled);
    EXPECT_EQ(got.x, r.x);
    EXPECT_EQ(got.y, r.y);
    EXPECT_EQ(got.w, r.w);
    EXPECT_EQ(got.h, r.h);
    EXPECT_EQ(got.font_name, r.font);
    EXPECT_EQ(got.font_height, r.font_px);
    EXPECT_EQ(got.font_style, r.style);
    EXPECT_EQ(got.colour, ColorToRGB(r.colour));
    EXPECT_EQ(got.font_colour, ColorToRGB(r.font_colour));
    EXPECT_EQ(got.caption, r.caption);
  }
  const SceneItem& timer = dump.back();
  EXPECT_EQ(timer.name, "TimerBeat");
  EXPECT_TRUE(timer.enabled);
  EXPECT_EQ(timer.value, 1000);
}

TEST_F(WizardWindowTest, TheWindowIsFixedWithOnlyTheSystemMenu) {
  wizardwindow::UseProgramFolder(dir_, true);
  TForm_InstallWizard f(nullptr);
  // The client area is smaller than the 650 x 450 window by the frame: 8 pixels across and 27
  // down.
  EXPECT_EQ(f.ClientWidth(), 642);
  EXPECT_EQ(f.ClientHeight(), 423);
  const TSizeConstraints c = f.Constraints();
  EXPECT_EQ(c.MinWidth, 650);
  EXPECT_EQ(c.MaxWidth, 650);
  EXPECT_EQ(c.MinHeight, 450);
  EXPECT_EQ(c.MaxHeight, 450);
  // One side too large and one too small, so both limits are tried: the width 900 comes down to
  // 650 and the height 300 goes up to 450.
  f.SetBounds(10, 10, 900, 300);
  EXPECT_EQ(f.Width(), 650);
  EXPECT_EQ(f.Height(), 450);
  EXPECT_EQ(f.BorderIcons(), biSystemMenu);
  EXPECT_EQ(f.Position(), poScreenCenter);
  EXPECT_TRUE(f.KeyPreview());
  // Panels without bevel or caption, anchored nowhere; edits stretch with the window.
  for (TPanel* p : {f.m_panelMain, f.m_panelFTP, f.m_panelWindow, f.m_devices_panel}) {
    SCOPED_TRACE(p->Name());
    EXPECT_EQ(p->BevelOuter(), bvNone);
    EXPECT_FALSE(p->ShowCaption());
    EXPECT_EQ(p->Anchors(), 0u);
  }
  for (TEdit* e : {f.m_edit_ftp_1, f.m_edit_ftp_2, f.m_edit_ftp_3}) {
    // Exactly these three anchors: the bottom one is absent, so the edits keep their height.
    EXPECT_EQ(e->Anchors(), akLeft | akTop | akRight);
  }
  EXPECT_EQ(f.m_txt_ftp_1->Alignment(), taRightJustify);
  EXPECT_EQ(f.m_txt_cen_2->Alignment(), taCenter);
  EXPECT_TRUE(f.m_txt_2->Transparent());
  EXPECT_TRUE(f.m_button_manualsearch_hyperlink->AutoSize());
  EXPECT_FALSE(f.m_button_update_hyperlink->AutoSize());
  EXPECT_EQ(f.m_button_wifi_hyperlink->Cursor(), crHandPoint);
  EXPECT_EQ(f.m_scrollbar->ScrollKind(), sbVertical);
  EXPECT_EQ(f.m_scrollbar->PageSize(), 0);
  EXPECT_TRUE(f.m_progressbar->Smooth());
  EXPECT_FALSE(f.m_button_faq_hyperlink->Glyph().Empty());
  EXPECT_EQ(f.myapp, nullptr);
  EXPECT_EQ(f.m_canvas, nullptr);
}

TEST_F(WizardWindowTest, ThePicturesComeFromTheProgramFolder) {
  const std::string folder = wizardwindow::UseProgramFolder(dir_, true);
  // The capture has to be in place before the form is built, since the constructor is what writes
  // the trace.
  LogCapture log;
  TForm_InstallWizard f(nullptr);
  // In the order of kFolderPictures, because the loop pairs the two lists by index.
  TImage* const images[4] = {f.m_header_bmp, f.m_footer_bmp, f.m_line_bmp, f.m_info_bmp};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(wizard_art::kFolderPictures[i].name);
    TBitmap drawn;
    wizard_art::kFolderPictures[i].draw(drawn);
    EXPECT_TRUE(SamePixels(images[i]->Picture()->Bitmap(), drawn));
  }
  const std::vector<std::string> t = tracelines::Texts(log);
  // A good load ends after the folder's block and a blank line. These five lines are also the
  // start of the failure trace, so the exact comparison shows that no error block followed.
  const std::vector<std::string> want = {
      "", TRACE_LINE, "TForm_InstallWizard::CreateImages() . tempImgFolder=" + folder, TRACE_LINE, ""};
  EXPECT_EQ(t, want);
}

// What the trace holds after a failed load: the four paths, whichever failed.
std::vector<std::string> FailureTrace(const std::string& folder) {
  std::vector<std::string> out = {
      "", TRACE_LINE, "TForm_InstallWizard::CreateImages() . tempImgFolder=" + folder, TRACE_LINE,
      "", TRACE_LINE, "TForm_InstallWizard::CreateImages() . Error loading pictures"};
  // Each picture p in a folder X/ gives the line p=X/p.bmp---. No separator is added between the
  // two, so the folder passed in must already end with one.
  for (const char* p : wizardwindow::kPictures) out.push_back(std::string(p) + "=" + folder + p + ".bmp---");
  out.push_back(TRACE_LINE);
  return out;
}

TEST_F(WizardWindowTest, WithoutThePictureFolderTheWindowOpensWithoutPictures) {
  const std::string folder = wizardwindow::UseProgramFolder(dir_, false);
  LogCapture log;
  TApplication app;
  TForm_InstallWizard f(nullptr);
  EXPECT_EQ(tracelines::Texts(log), FailureTrace(folder));
  EXPECT_TRUE(f.m_header_bmp->Picture()->Bitmap().Empty());
  EXPECT_TRUE(f.m_footer_bmp->Picture()->Bitmap().Empty());
  EXPECT_TRUE(f.m_line_bmp->Picture()->Bitmap().Empty());
  // The info icon keeps the look the form stores.
  TBitmap stored;
  wizard_art::DrawInfoIcon(stored);
  EXPECT_TRUE(SamePixels(f.m_info_bmp->Picture()->Bitmap(), stored));
  // And the window still opens.
  app.SetMainForm(&f);
  f.ShowForm();
  EXPECT_TRUE(f.Visible());
  // f was declared after app and so is destroyed first; without this the application would still
  // point at a form that is gone.
  app.SetMainForm(nullptr);
}

TEST_F(WizardWindowTest, TheFirstBadPictureStopsTheLoading) {
  struct Case {
    const char* what;
    int broken;  // index of the picture spoiled
    std::string bytes;
  };
  const std::string header = sandbox::ReadFile(wizardwindow::BuiltPicture("orvlDownloader_header"));
  // Guards the cut below: with more than 100 bytes, half the file is at least 50, so the broken
  // header is a real beginning with its end missing and not an almost empty file.
  ASSERT_GT(header.size(), 100u);
  const Case cases[] = {
      {"header cut short", 0, header.substr(0, header.size() / 2)},
      {"footer not a picture", 1, "GIF89a this is not a bitmap at all, just some words"},
      {"line missing", 2, ""},
      {"info empty file", 3, std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Laid out anew for each case, because the previous one spoiled a picture and then removed the
    // whole folder.
    const std::string folder = wizardwindow::UseProgramFolder(dir_, true);
    const std::string victim = Path(std::string("prog/ovwimg/") + wizardwindow::kPictures[c.broken] + ".bmp");
    // Case 2 tests a file that is absent, so its bytes are not used; case 3 tests one that exists
    // with no content. The index tells them apart, as both carry an empty string.
    if (c.broken == 2) {
      ASSERT_EQ(std::remove(victim.c_str()), 0);
    } else {
      ASSERT_TRUE(sandbox::WriteFile(victim, c.bytes));
    }
    LogCapture log;
    TForm_InstallWizard f(nullptr);
    EXPECT_EQ(tracelines::Texts(log), FailureTrace(folder));
    TImage* const images[4] = {f.m_header_bmp, f.m_footer_bmp, f.m_line_bmp, f.m_info_bmp};
    // Only the first three start out empty in the form. The info image has a stored icon to fall
    // back on, so it is checked on its own after the loop. With the footer broken (index 1), the
    // header must match its drawing while the footer and the line stay empty.
    for (int i = 0; i < 3; ++i) {
      TBitmap drawn;
      wizard_art::kFolderPictures[i].draw(drawn);
      // Those before the bad one are loaded; it and those after keep what the form holds.
      EXPECT_EQ(SamePixels(images[i]->Picture()->Bitmap(), drawn), i < c.broken) << i;
      if (i >= c.broken) {
        EXPECT_TRUE(images[i]->Picture()->Bitmap().Empty()) << i;
      }
    }
    TBitmap info;
    wizard_art::DrawInfoIcon(info);
    EXPECT_TRUE(SamePixels(f.m_info_bmp->Picture()->Bitmap(), info));
    sandbox::RemoveTree(Path("prog"));
  }
}

TEST_F(WizardWindowTest, TheInfoPictureOfTheFolderReplacesTheStoredOne) {
  wizardwindow::UseProgramFolder(dir_, true);
  TBitmap other;
  other.SetSize(14, 14);
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 14; ++x) other.SetPixel(x, y, 0x0000FF);
  }
  // Overwrites the folder's file before the form is built; a change made afterwards would come too
  // late for the constructor's loading.
  ASSERT_TRUE(other.SaveToFile(Path("prog/ovwimg/orvlDownloader_info.bmp").c_str()));
  TForm_InstallWizard f(nullptr);
  EXPECT_EQ(f.m_info_bmp->Picture()->Bitmap().Pixel(7, 7), 0x0000FF);
}

// Events reach the window's handlers only from controls that show and are enabled.
TEST_F(WizardWindowTest, EventsAreBoundAndHiddenOrDisabledControlsStaySilent) {
  wizardwindow::UseProgramFolder(dir_, true);
  TForm_InstallWizard f(nullptr);
  TControl* const clickable[] = {f.m_button_1,
                                 f.m_button_3,
                                 f.m_button_update_hyperlink,
                                 f.m_button_faq_hyperlink,
                                 f.m_button_downloads_hyperlink,
                                 f.m_button_manualsearch_hyperlink,
                                 f.m_txt_error_hyperlink,
                                 f.m_button_wifi_hyperlink,
                                 f.m_button_wifi_ok,
                                 f.m_button_wifi_nook,
                                 f.m_button_win_ok,
                                 f.m_button_win_nook};
  // Converting the event to bool only asks whether a handler is bound; nothing is called.
  for (TControl* c : clickable) EXPECT_TRUE(static_cast<bool>(c->OnClick)) << c->Name();
  EXPECT_TRUE(static_cast<bool>(f.m_edit_ftp_1->OnChange));
  EXPECT_TRUE(static_cast<bool>(f.m_edit_ftp_2->OnChange));
  EXPECT_FALSE(static_cast<bool>(f.m_edit_ftp_3->OnChange));
  EXPECT_TRUE(static_cast<bool>(f.m_scrollbar->OnChange));
  EXPECT_TRUE(static_cast<bool>(f.TimerBeat->OnTimer));
  EXPECT_TRUE(static_cast<bool>(f.OnActivate));
  EXPECT_TRUE(static_cast<bool>(f.OnClose));
  EXPECT_TRUE(static_cast<bool>(f.OnCloseQuery));
  // Labels carry no events.
  EXPECT_FALSE(static_cast<bool>(f.m_txt_1->OnClick));

  TApplication app;
  app.SetMainForm(&f);
  // The form itself must be showing first, so that the refusals below are due to the hidden
  // controls and not to a hidden window.
  f.ShowForm();
  // Hidden at the start: nothing reaches their handlers.
  EXPECT_FALSE(model::Click(f, "m_button_1"));
  EXPECT_FALSE(model::Click(f, "m_button_wifi_ok"));
  EXPECT_FALSE(model::Type(f, "m_edit_ftp_1", "192.168.1.20"));
  EXPECT_FALSE(model::Scroll(f, "m_scrollbar", 2));
  // Shown, the same actions go through; disabled, they stop again.
  f.m_button_1->Show();
  EXPECT_TRUE(model::Click(f, "m_button_1"));
  f.m_button_1->SetEnabled(false);
  EXPECT_FALSE(model::Click(f, "m_button_1"));
  // The edit stands in this panel, so both have to be shown before typing can reach it.
  f.m_panelFTP->Show();
  f.m_edit_ftp_1->Show();
  EXPECT_TRUE(model::Type(f, "m_edit_ftp_1", "192.168.1.20"));
  EXPECT_EQ(f.m_edit_ftp_1->TextUtf8(), "192.168.1.20");
  // Disabling the panel is enough: the edit itself stays enabled, yet typing is refused and the
  // earlier text remains.
  f.m_panelFTP->SetEnabled(false);
  EXPECT_FALSE(model::Type(f, "m_edit_ftp_1", "10.0.0.1"));
  EXPECT_EQ(f.m_edit_ftp_1->TextUtf8(), "192.168.1.20");
  // The help button: a click moves the pointer onto it; a key press does not.
  // Without a support site in the settings the click gets the connection
  // message; the key press gets nothing.
  model::ScriptMessageBox(plat::gui::IDOK);
  EXPECT_TRUE(model::Click(f, "m_button_faq_hyperlink"));
  EXPECT_TRUE(f.m_button_faq_hyperlink->MouseInClient());
  // The click left the pointer on the button. It is moved off first, or the check after the key
  // press would find it there whatever the key did.
  model::PointerAway();
  EXPECT_TRUE(model::PressKey(f, "m_button_faq_hyperlink"));
  EXPECT_FALSE(f.m_button_faq_hyperlink->MouseInClient());
  EXPECT_TRUE(model::FireTimer(f, "TimerBeat"));
  app.SetMainForm(nullptr);
}

class Counter : public TBasePostExecute {
 public:
  // The thread is stored before the count goes up, so whoever sees the new count also sees the
  // thread that ran the call. Both are atomic because the test polls them from outside the call.
  void Run(TObject*) {
    thread = plat::CurrentThreadId();
    runs.fetch_add(1);
  }
  std::atomic<int> runs{0};
  std::atomic<DWORD> thread{0};
};

TEST_F(WizardWindowTest, AWorkersPostRunsOnTheGuiThreadThroughTheWindow) {
  wizardwindow::UseProgramFolder(dir_, true);
  TForm_InstallWizard f(nullptr);
  EXPECT_EQ(plat::gui::MainWindow(), f.Handle()) << "the window is where posts go";
  Counter c;
  std::thread worker([&] {
    // The posts must not wait for their calls to run: the GUI thread is about to block in join and
    // would never pump them.
    for (int i = 0; i < 5; ++i) PostExecuteG(TNotifyEvent(&c, &Counter::Run), nullptr);
  });
  worker.join();
  EXPECT_EQ(c.runs.load(), 0) << "nothing runs before the GUI thread pumps";
  EXPECT_TRUE(plat::gui::PumpUntil([&] { return c.runs.load() == 5; }, 60000));
  EXPECT_EQ(c.thread.load(), plat::CurrentThreadId());

  // The message goes through the form's dispatch: a record given to the
  // window's handler runs the queue as the message would.
  PostExecuteQueued(TNotifyEvent(&c, &Counter::Run), nullptr);
  // Handing the record straight to Dispatch runs the queued call without pumping, so the count
  // goes from 5 to 6 at once.
  TMessage m{WM_VXR_POSTEXECUTE, 0, 0, 0};
  f.Dispatch(&m);
  EXPECT_EQ(c.runs.load(), 6);
  // Other messages are left to the form's own dispatch.
  TMessage other{WM_USER + 5, 1, 2, 0};
  f.Dispatch(&other);
  EXPECT_EQ(c.runs.load(), 6);
  // Whatever is still waiting gets handled while both the counter and the window are alive, since
  // the posted event points at the counter.
  plat::gui::ProcessPending();
}

TEST_F(WizardWindowTest, NoWindowNoPosts) {
  {
    wizardwindow::UseProgramFolder(dir_, true);
    // Built and destroyed inside the block, so the checks below see the state a closed window
    // leaves behind, not the state before there was one.
    TForm_InstallWizard f(nullptr);
  }
  EXPECT_EQ(plat::gui::MainWindow(), nullptr);
  Counter c;
  EXPECT_FALSE(PostExecuteQueued(TNotifyEvent(&c, &Counter::Run), nullptr));
}

TEST_F(WizardWindowTest, TheCursorOfTheWindowAndItsPanels) {
  wizardwindow::UseProgramFolder(dir_, true);
  TForm_InstallWizard f(nullptr);
  // setCursorVCL finds the window through this global.
  Form_InstallWizard = &f;
  struct Case {
    TCursor cursor;
    int standard;  // what the program's cursor becomes; 0: unchanged
  };
  const Case cases[] = {
      {crHourGlass, plat::gui::kCursorWait}, {crArrow, plat::gui::kCursorArrow}, {crHandPoint, 0}, {crDefault, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    // Taken before the call so that both outcomes can be told apart: the hourglass must add
    // exactly one set, while the hand must add none and leave the current cursor as it was.
    const int sets = plat::gui::ModelSetCursorCount();
    const HCURSOR before = plat::gui::ModelCurrentCursor();
    setCursorVCL(c.cursor);
    for (TControl* k : {static_cast<TControl*>(&f), static_cast<TControl*>(f.m_panelFTP),
                        static_cast<TControl*>(f.m_panelMain), static_cast<TControl*>(f.m_panelWindow)}) {
      EXPECT_EQ(k->Cursor(), c.cursor) << k->Name();
    }
    if (c.standard != 0) {
      EXPECT_EQ(plat::gui::ModelSetCursorCount(), sets + 1);
      EXPECT_EQ(plat::gui::ModelCursorId(plat::gui::ModelCurrentCursor()), c.standard);
    } else {
      EXPECT_EQ(plat::gui::ModelSetCursorCount(), sets);
      EXPECT_EQ(plat::gui::ModelCurrentCursor(), before);
    }
  }
  // The controls inside keep their own cursors.
  EXPECT_EQ(f.m_button_wifi_hyperlink->Cursor(), crHandPoint);
  // Cleared before f goes, and so that the next call runs without a window.
  Form_InstallWizard = nullptr;
  // Without a window only the program's cursor changes.
  setCursorVCL(crHourGlass);
  // The loop left the arrow in force, because its last two cases change nothing, so finding the
  // wait cursor here proves that this call set it.
  EXPECT_EQ(plat::gui::ModelCursorId(plat::gui::ModelCurrentCursor()), plat::gui::kCursorWait);
}

TEST_F(WizardWindowTest, TheMessageBoxIsKeptAboveAndAnswersTheButton) {
  wizardwindow::UseProgramFolder(dir_, true);
  TApplication app;
  auto* f = new TForm_InstallWizard(&app);
  Form_InstallWizard = f;
  // Answers are queued before the boxes open and used up in this order, so the first box gets No,
  // the second Yes and the third OK.
  model::ScriptMessageBox(plat::gui::IDNO);
  model::ScriptMessageBox(plat::gui::IDYES);
  model::ScriptMessageBox(plat::gui::IDOK);
  EXPECT_EQ(Application_MessageBox("Downloads are running. Exit?", "Downloader", plat::gui::MB_YESNO), plat::gui::IDNO);
  EXPECT_EQ(Application_MessageBox("Téléchargements en cours", "Téléchargeur", plat::gui::MB_YESNO), plat::gui::IDYES);
  // Bytes that are no text show as replacement characters.
  EXPECT_EQ(Application_MessageBox("bad \xC3( byte", "caption \xFF", plat::gui::MB_OK), plat::gui::IDOK);
  const std::vector<model::DialogRecord> d = model::Dialogs();
  // Fatal, because the checks below index the records.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].kind, "message");
  EXPECT_EQ(d[0].text, "Downloads are running. Exit?");
  EXPECT_EQ(d[0].caption, "Downloader");
  // The caller passed only MB_YESNO; the wrapper adds the topmost flag.
  EXPECT_EQ(d[0].flags, plat::gui::MB_YESNO | plat::gui::MB_TOPMOST);
  EXPECT_EQ(d[1].text, "Téléchargements en cours");
  EXPECT_EQ(d[1].caption, "Téléchargeur");
  // C3 opens a two-byte sequence, but the bracket cannot continue it, so only the C3 becomes the
  // replacement character (EF BF BD in UTF-8) and the bracket is kept.
  EXPECT_EQ(d[2].text, "bad \xEF\xBF\xBD( byte");
  EXPECT_EQ(d[2].caption, "caption \xEF\xBF\xBD");
  EXPECT_EQ(d[2].flags, plat::gui::MB_OK | plat::gui::MB_TOPMOST);
  // Deleted while its owner, the application, still exists, so the check that follows can see the
  // global cleared by the form's own destruction.
  delete f;
  EXPECT_EQ(Form_InstallWizard, nullptr) << "the window forgets itself when it goes";
}

TEST_F(WizardWindowTest, TheApplicationWrappers) {
  // Before the application and the window exist nothing breaks.
  EXPECT_TRUE(showVCL(true));
  closeVCL();
  setTitleVCL("Early");

  wizardwindow::UseProgramFolder(dir_, true);
  TApplication app;
  // The wrapper returns the setting it was given, and the application's own flag must agree with
  // it in both directions.
  EXPECT_FALSE(showVCL(false));
  EXPECT_FALSE(app.ShowMainForm());
  EXPECT_TRUE(showVCL(true));
  EXPECT_TRUE(app.ShowMainForm());

  // Without the window only the title changes.
  setTitleVCL("SeyvanDownloader (www.example.test)");
  EXPECT_EQ(plat::gui::UnicodeToUtf8(app.Title()), "SeyvanDownloader (www.example.test)");
  auto* f = new TForm_InstallWizard(&app);
  Form_InstallWizard = f;
  app.SetMainForm(f);
  const std::string first = f->CaptionUtf8();
  EXPECT_EQ(first, RefreshTitle(server_www_com).c_str());
  // Mixes a valid pair with a stray byte: C3 A9 passes through as one letter, while FF can never
  // occur in UTF-8 and is replaced. The title and the caption must come out the same.
  setTitleVCL(DString("Downloader \xC3\xA9 \xFF"));
  EXPECT_EQ(plat::gui::UnicodeToUtf8(app.Title()), "Downloader \xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ(f->CaptionUtf8(), "Downloader \xC3\xA9 \xEF\xBF\xBD");

  // closeVCL ends the running loop.
  plat::gui::PostCall(f->Handle(), [] { closeVCL(); });
  app.Run();
  EXPECT_TRUE(app.Terminated());
  // The application lets go of the form before the form is deleted.
  app.SetMainForm(nullptr);
  delete f;
}

}  // namespace
