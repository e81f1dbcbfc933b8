// The wx back-end on a virtual display: the widgets take the controls' places,
// the screen shows our pictures and progress bar, fonts come from fontconfig,
// posts from workers wake the toolkit's loop, message boxes answer the button
// pressed, and windows close cleanly.
#include "Controls/wx/WxGui.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/SampleForm.h"
#include "Controls/WidgetBackend.h"
#include "PostExecuteG.h"
#include "common/Sandbox.h"
#include "common/WxDisplay.h"
#include "platform/thread.h"

namespace {

namespace wxg = plat::gui::wx;
using plat::gui::SceneItem;

using wxdisplay::AnswerWithReturn;
using wxdisplay::ClickOn;
using wxdisplay::Settle;
using wxdisplay::Shot;
using wxdisplay::TakeShot;
using wxdisplay::Xdo;

class WxGuiTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    plat::gui::model::Reset();
    // Frames of earlier tests go in the toolkit's idle time.
    wxg::Flush();
    checks_ = wxg::ToolkitChecksFailed();
  }
  void TearDown() override {
    wxg::Flush();
    EXPECT_EQ(wxg::ToolkitChecksFailed(), checks_) << "the toolkit refused a call (its check is in the log)";
    SandboxedTest::TearDown();
  }
  int checks_ = 0;
};

TEST_F(WxGuiTest, TheWidgetsTakeTheControlsPlacesAndLooks) {
  SampleForm f;
  f.title->SetCaption("Searching devices");
  f.ok->SetCaption("Next");
  f.box->SetCaption("Seyvan Pocket");
  f.box->SetChecked(true);
  f.link->SetCaption("Manual search");
  f.bar->SetParams(3, 0, 8);
  f.progress->SetPosition(25);
  f.inner->Hide();
  f.edit->SetEnabled(false);
  f.ShowForm();
  ASSERT_NE(f.Peer(), nullptr);
  ASSERT_NE(f.title->Peer(), nullptr);
  ASSERT_TRUE(Settle([&] { return wxg::ScreenRect(f).Width() == f.ClientWidth(); }));
  const std::vector<SceneItem> real = plat::gui::SceneDump(f);
  const std::vector<SceneItem> model = plat::gui::ModelSceneDump(f);
  ASSERT_EQ(real.size(), model.size());
  for (size_t i = 0; i < real.size(); ++i) {
    SCOPED_TRACE(model[i].name);
    EXPECT_EQ(real[i], model[i]) << "widget:\n"
                                 << plat::gui::SceneText({real[i]}) << "control:\n"
                                 << plat::gui::SceneText({model[i]});
  }
  // What the dump read really came from the widgets: a widget moved behind the
  // control's back shows up.
  EXPECT_EQ(real[1].name, "header");
}

TEST_F(WxGuiTest, InvalidUtf8AndPasswordsInTheWidgets) {
  SampleForm f;
  f.ShowForm();
  f.title->SetCaption(
      "Garmin\xFF"
      "Device");
  f.pass->SetText("s3cret");
  const std::vector<SceneItem> real = plat::gui::SceneDump(f);
  for (const SceneItem& it : real) {
    if (it.name == "title") {
      EXPECT_EQ(it.caption,
                "Garmin\xEF\xBF\xBD"
                "Device");
    }
    if (it.name == "pass") {
      EXPECT_EQ(it.caption, "******");
    }
  }
  EXPECT_EQ(plat::gui::SceneText(real).find("s3cret"), std::string::npos);
  // A caption far wider than its label is clipped by the label, whole in the widget.
  const std::string huge(20000, 'W');
  f.title->SetCaption(huge.c_str());
  f.title->Repaint();
  wxg::Flush();
  for (const SceneItem& it : plat::gui::SceneDump(f)) {
    if (it.name == "title") {
      EXPECT_EQ(it.caption, huge);
      EXPECT_EQ(it.w, 200);
    }
  }
}

TEST_F(WxGuiTest, TheScreenShowsTheHeaderPictureAndTheProgressBarAtFortyPercent) {
  // Our own artwork: a blue band with a red square at its left.
  TBitmap art;
  art.SetSize(392, 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 392; ++x) art.SetPixel(x, y, x < 30 ? 0x2020E0 : 0xC06020);
  }
  ASSERT_TRUE(art.SaveToFile(Path("header.bmp").c_str()));
  SampleForm f;
  f.SetPosition(poScreenCenter);
  ASSERT_TRUE(f.header->Picture()->LoadFromFile(Path("header.bmp").c_str()));
  f.progress->SetBounds(40, 120, 300, 15);
  f.progress->SetPosition(40);
  f.ShowForm();
  const TRect head = wxg::ScreenRect(*f.header);
  const TRect bar = wxg::ScreenRect(*f.progress);
  const int filled = f.progress->FilledWidth();
  ASSERT_EQ(filled, 119);
  Shot shot;
  const auto looks_right = [&] {
    if (!TakeShot(Path("shot.ppm"), shot)) return false;
    return shot.At(head.Left + 5, head.Top + 5) == 0x2020E0u && shot.At(head.Left + 200, head.Top + 20) == 0xC06020u &&
           shot.At(bar.Left + 1 + filled - 2, bar.Top + 7) == static_cast<uint32_t>(TProgressBar::kFillColor) &&
           shot.At(bar.Left + 1 + filled + 2, bar.Top + 7) == static_cast<uint32_t>(TProgressBar::kTroughColor);
  };
  ASSERT_TRUE(Settle(looks_right, wxdisplay::kShotRounds))
      << std::hex << "header " << shot.At(head.Left + 5, head.Top + 5) << " bar "
      << shot.At(bar.Left + 1 + filled - 2, bar.Top + 7) << " trough "
      << shot.At(bar.Left + 1 + filled + 2, bar.Top + 7);
  // The fill ends where 40 % of the inner width ends.
  EXPECT_EQ(shot.At(bar.Left, bar.Top + 7), static_cast<uint32_t>(TProgressBar::kBorderColor));
  EXPECT_EQ(shot.At(bar.Left + filled, bar.Top + 7), static_cast<uint32_t>(TProgressBar::kFillColor));
  EXPECT_EQ(shot.At(bar.Left + filled + 1, bar.Top + 7), static_cast<uint32_t>(TProgressBar::kTroughColor));
  // Centred on the 1024 x 768 screen.
  EXPECT_EQ(f.Left(), (1024 - f.ClientWidth()) / 2);
}

TEST_F(WxGuiTest, ABitmapButtonShowsItsWholeGlyphWithOrWithoutACaption) {
  constexpr uint32_t kGlyph = 0x2020E0;
  TBitmap glyph;
  glyph.SetSize(21, 21);
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 21; ++x) glyph.SetPixel(x, y, kGlyph);
  }
  SampleForm f;
  f.help->SetGlyph(glyph);
  f.ShowForm();
  const auto glyph_pixels = [&] {
    Shot shot;
    if (!TakeShot(Path("shot.ppm"), shot)) return -1;
    return shot.Count(wxg::ScreenRect(*f.help), kGlyph);
  };
  const auto scene_is_the_models = [&] {
    const std::vector<SceneItem> real = plat::gui::SceneDump(f);
    const std::vector<SceneItem> model = plat::gui::ModelSceneDump(f);
    return real == model;
  };
  // A 25 x 25 button shows all of a 21 x 21 glyph.
  EXPECT_TRUE(Settle([&] { return glyph_pixels() == 21 * 21; }, wxdisplay::kShotRounds)) << glyph_pixels();
  // A caption joins the glyph, goes again, and the glyph is still there.
  f.help->SetCaption("?");
  wxg::Flush();
  EXPECT_TRUE(scene_is_the_models());
  EXPECT_TRUE(Settle([&] { return glyph_pixels() > 0; }, wxdisplay::kShotRounds));
  f.help->SetCaption("");
  wxg::Flush();
  EXPECT_TRUE(scene_is_the_models());
  EXPECT_TRUE(Settle([&] { return glyph_pixels() == 21 * 21; }, wxdisplay::kShotRounds)) << glyph_pixels();
  // Without a glyph the button is plain again.
  f.help->SetGlyph(TBitmap());
  wxg::Flush();
  EXPECT_TRUE(Settle([&] { return glyph_pixels() == 0; }, wxdisplay::kShotRounds)) << glyph_pixels();
  EXPECT_TRUE(scene_is_the_models());
}

TEST_F(WxGuiTest, TahomaIsTheFontsWineFaceAndMissingFontsFallBack) {
  EXPECT_EQ(wxg::ResolveFontFile("Tahoma"), "/usr/share/wine/fonts/tahoma.ttf");
  const std::string trebuchet = wxg::ResolveFontFile("Trebuchet MS");
  EXPECT_FALSE(trebuchet.empty());
  EXPECT_NE(trebuchet.find(".ttf"), std::string::npos);
  // The toolkit draws with it: the same text measures differently in Tahoma and
  // in the fall-back face.
  TFont tahoma;
  tahoma.SetName("Tahoma");
  tahoma.SetHeight(-13);
  TFont missing = tahoma;
  missing.SetName("No Such Face Here");
  const UnicodeString text(u"Downloader for Seyvan devices WWWWW iiiii");
  auto& m = plat::gui::CurrentWidgetBackend();
  const int missing_width = m.MeasureText(missing, text.c_str(), text.Length()).cx;
  EXPECT_NE(m.MeasureText(tahoma, text.c_str(), text.Length()).cx, missing_width);
  // The substitute is fontconfig's default face, and that is what is measured.
  TFont fallback = tahoma;
  fallback.SetName("DejaVu Sans");
  EXPECT_EQ(wxg::ResolveFontFile("No Such Face Here"), wxg::ResolveFontFile("DejaVu Sans"));
  EXPECT_EQ(m.MeasureText(fallback, text.c_str(), text.Length()).cx, missing_width);
}

TEST_F(WxGuiTest, TheMeasurerMeasuresTheCanvasFontByUtf16Units) {
  SampleForm f;
  f.ShowForm();
  TCanvas canvas;
  canvas.Font()->SetName("Trebuchet MS");
  canvas.Font()->SetSize(10);
  canvas.SetHandle(GetDeviceContext(f.Handle()));
  const int narrow = canvas.TextWidth(u"Device");
  const int wide = canvas.TextWidth(u"Device information page");
  EXPECT_GT(narrow, 0);
  EXPECT_GT(wide, narrow);
  // An accented text is measured as the characters it shows, not as its bytes.
  const UnicodeString accented = plat::gui::Utf8ToUnicode("\xC3\xA9t\xC3\xA9");
  ASSERT_EQ(accented.Length(), 3);
  const int shown = canvas.TextWidth(accented);
  const int as_bytes = canvas.TextWidth(u"\u00C3\u00A9t\u00C3\u00A9");
  EXPECT_LT(shown, as_bytes);
  SIZE prefix{0, 0};
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.Handle(), u"\u00E9t\u00E9 extra", 3, &prefix));
  EXPECT_EQ(prefix.cx, shown);
  // Bigger font, wider text.
  canvas.Font()->SetSize(20);
  EXPECT_GT(canvas.TextWidth(accented), shown);
}

class PostTarget : public TBasePostExecute {
 public:
  void Run(TObject*) {
    on_gui = plat::CurrentThreadId() == gui_tid;
    ran++;
  }
  DWORD gui_tid = plat::CurrentThreadId();
  std::atomic<bool> on_gui{false};
  std::atomic<int> ran{0};
};

TEST_F(WxGuiTest, AWorkersPostWakesTheToolkitLoop) {
  SampleForm f;
  f.ShowForm();
  ASSERT_TRUE(PostExecuteAttachMainWindow(f.Handle()));
  PostTarget target;
  std::atomic<bool> go{false};
  std::thread worker([&] {
    while (!go.load()) std::this_thread::yield();
    PostExecuteG(TNotifyEvent(&target, &PostTarget::Run), nullptr);
  });
  // The loop waits in the toolkit with nothing due: only the post can end it.
  plat::gui::PostCall(f.Handle(), [&] { go = true; });
  const bool done = plat::gui::PumpUntil([&] { return target.ran.load() == 1; }, 120000);
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(target.on_gui.load());
}

TEST_F(WxGuiTest, TimersKeepRunningUnderTheToolkit) {
  SampleForm f;
  int beats = 0;
  f.beat->OnTimer = [&](TObject*) { ++beats; };
  f.beat->SetInterval(5);
  f.beat->SetEnabled(true);
  EXPECT_TRUE(plat::gui::PumpUntil([&] { return beats >= 3; }, 120000));
}

TEST_F(WxGuiTest, AMessageBoxReturnsTheButtonPressed) {
  SampleForm f;
  TApplication app;
  app.SetMainForm(&f);
  f.ShowForm();
  struct Case {
    const char* title;
    UINT flags;
    int expect;
  };
  const Case cases[] = {
      {"Exit now", plat::gui::MB_YESNO | plat::gui::MB_TOPMOST, plat::gui::IDYES},
      {"Exit later", plat::gui::MB_YESNO | plat::gui::MB_DEFBUTTON2 | plat::gui::MB_TOPMOST, plat::gui::IDNO},
      {"Only OK", plat::gui::MB_OK, plat::gui::IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string state = Path(std::string("state-") + std::to_string(&c - cases));
    plat::gui::ScopedWindow guard("guard");
    plat::gui::PostDelayedCall(guard.get(), 120000, [] { wxg::CancelModalDialogs(); });
    AnswerWithReturn(c.title, state);
    const UnicodeString caption = plat::gui::Utf8ToUnicode(c.title);
    EXPECT_EQ(app.MessageBox(u"Downloads are running. Exit?", caption.c_str(), static_cast<int>(c.flags)), c.expect);
    if ((c.flags & plat::gui::MB_TOPMOST) != 0) {
      ASSERT_TRUE(Settle([&] { return sandbox::ReadFile(state).find("ABOVE") != std::string::npos; }))
          << sandbox::ReadFile(state);
    }
  }
  app.SetMainForm(nullptr);
}

TEST_F(WxGuiTest, UserActionsOnTheWidgetsReachTheHandlers) {
  SampleForm f;
  int clicks = 0, ticks = 0, changes = 0, scrolls = 0;
  std::vector<bool> pointer_over;
  f.ok->OnClick = [&](TObject*) { ++clicks; };
  f.box->OnClick = [&](TObject*) { ++ticks; };
  f.edit->OnChange = [&](TObject*) { ++changes; };
  f.bar->OnChange = [&](TObject*) { ++scrolls; };
  f.help->OnClick = [&](TObject* s) { pointer_over.push_back(static_cast<TBitBtn*>(s)->MouseInClient()); };
  f.bar->SetParams(0, 0, 10);
  f.ShowForm();
  ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(*f.ok) && wxg::ShownOnScreen(*f.bar); }));
  Xdo("search --sync --name '^Sample$' windowfocus --sync");

  ClickOn(*f.ok);
  EXPECT_TRUE(Settle([&] { return clicks == 1; }));
  ClickOn(*f.box);
  EXPECT_TRUE(Settle([&] { return ticks == 1; }));
  EXPECT_TRUE(f.box->Checked());
  ClickOn(*f.edit);
  Xdo("type --delay 30 abc");
  EXPECT_TRUE(Settle([&] { return f.edit->TextUtf8() == "abc"; })) << f.edit->TextUtf8();
  EXPECT_EQ(changes, 3);
  ClickOn(*f.pass);
  Xdo("type --delay 30 pw1");
  EXPECT_TRUE(Settle([&] { return f.pass->TextUtf8() == "pw1"; })) << f.pass->TextUtf8();
  for (const SceneItem& it : plat::gui::SceneDump(f)) {
    if (it.name == "pass") {
      EXPECT_EQ(it.caption, "***");
    }
  }
  ClickOn(*f.bar, -3);
  EXPECT_TRUE(Settle([&] { return scrolls >= 1; }));
  EXPECT_GT(f.bar->Position(), 0);

  // The help button: a click has the pointer over it, a key press does not.
  ClickOn(*f.help);
  EXPECT_TRUE(Settle([&] { return pointer_over.size() == 1; }));
  f.help->SetFocus();
  Xdo("mousemove --sync 1000 700");
  Xdo("key space");
  EXPECT_TRUE(Settle([&] { return pointer_over.size() == 2; }));
  EXPECT_EQ(pointer_over, (std::vector<bool>{true, false}));

  // Disabled and hidden controls stay silent.
  f.ok->SetEnabled(false);
  f.box->Hide();
  wxg::Flush();
  ClickOn(*f.ok);
  const TRect box = wxg::ScreenRect(*f.box);
  Xdo("mousemove --sync " + std::to_string(box.Left + 5) + " " + std::to_string(box.Top + 5) + " click 1");
  ClickOn(*f.help);  // a last click that does arrive, so the two before were handled
  EXPECT_TRUE(Settle([&] { return pointer_over.size() == 3; }));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ticks, 1);
}

TEST_F(WxGuiTest, ALabelOrPictureOverAWindowedControlLeavesItsClicksToIt) {
  SampleForm f;
  // Made after the button and the box, so later in order: on screen they
  // still lie below them, as labels and pictures do in the class library.
  auto* cover = f.Make<TLabel>("cover", f.panel, 0, 140, 392, 50);
  cover->SetTransparent(true);
  cover->SetCaption("A long text under the button");
  auto* picture = f.Make<TImage>("picture", f.panel, 190, 55, 200, 30);
  int clicks = 0, ticks = 0, cover_clicks = 0, picture_clicks = 0;
  f.ok->OnClick = [&](TObject*) { ++clicks; };
  f.box->OnClick = [&](TObject*) { ++ticks; };
  cover->OnClick = [&](TObject*) { ++cover_clicks; };
  picture->OnClick = [&](TObject*) { ++picture_clicks; };
  f.ShowForm();
  ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(*f.ok) && wxg::ShownOnScreen(*cover); }));
  Xdo("search --sync --name '^Sample$' windowfocus --sync");

  ClickOn(*f.ok);
  EXPECT_TRUE(Settle([&] { return clicks == 1; }));
  ClickOn(*f.box);
  EXPECT_TRUE(Settle([&] { return ticks == 1; }));
  // Beside the windowed controls the label and the picture take their clicks.
  const TRect c = wxg::ScreenRect(*cover);
  Xdo("mousemove --sync " + std::to_string(c.Left + 20) + " " + std::to_string(c.Top + 5) + " click 1");
  EXPECT_TRUE(Settle([&] { return cover_clicks == 1; }));
  const TRect p = wxg::ScreenRect(*picture);
  Xdo("mousemove --sync " + std::to_string(p.Right - 5) + " " + std::to_string(p.Bottom - 3) + " click 1");
  EXPECT_TRUE(Settle([&] { return picture_clicks == 1; }));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ticks, 1);

  // A label shown again, or a change of order, keeps them below as well (a
  // window that shows comes up above its siblings).
  cover->SetVisible(false);
  wxg::Flush();
  cover->SetVisible(true);
  ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(*cover); }));
  ClickOn(*f.ok);
  EXPECT_TRUE(Settle([&] { return clicks == 2; }));
  cover->BringToFront();
  picture->BringToFront();
  wxg::Flush();
  ClickOn(*f.box);
  EXPECT_TRUE(Settle([&] { return ticks == 2; }));
  ClickOn(*f.ok);
  EXPECT_TRUE(Settle([&] { return clicks == 3; }));
  EXPECT_EQ(cover_clicks, 1);
  EXPECT_EQ(picture_clicks, 1);
}

TEST_F(WxGuiTest, AClickHandlerMayDeleteItsOwnControl) {
  SampleForm f;
  auto* row = new TCheckBox(f.inner);
  row->SetName("row");
  row->SetParent(f.inner);
  row->SetBounds(0, 0, 150, 20);
  row->SetCaption("Seyvan Pocket");
  bool clicked = false;
  // As a list rebuilt from a click on one of its rows.
  row->OnClick = [&](TObject*) {
    clicked = true;
    f.inner->DestroyComponents();
  };
  f.ShowForm();
  ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(*row); }));
  Xdo("search --sync --name '^Sample$' windowfocus --sync");
  ClickOn(*row, 0);
  EXPECT_TRUE(Settle([&] { return clicked; }));
  EXPECT_EQ(f.inner->ComponentCount(), 0);
  EXPECT_EQ(plat::gui::model::Find(f, "row"), nullptr);
  wxg::Flush();
}

TEST_F(WxGuiTest, TheFolderPickerReturnsTheNativePathChosen) {
  const std::string want = Path("Maps");
  ASSERT_EQ(::mkdir(want.c_str(), 0755), 0);
  // A dialog nobody answers is cancelled rather than left waiting.
  plat::gui::ScopedWindow guard("guard");
  plat::gui::PostDelayedCall(guard.get(), 120000, [] { wxg::CancelModalDialogs(); });
  // The dialog opens in the folder; accepting it chooses that folder.
  const std::string cmd =
      "(id=$(xdotool search --sync --onlyvisible --name '^Choose a map folder$' | head -n 1); "
      "xdotool windowfocus --sync \"$id\" key --clearmodifiers Return) >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const UnicodeString got = plat::gui::PickFolderDialog(u"Choose a map folder", plat::gui::Utf8ToUnicode(want.c_str()));
  EXPECT_EQ(plat::gui::UnicodeToUtf8(got), want);
}

class ModalPoster : public TBasePostExecute {
 public:
  // Until the box is open there is nothing to close: the call comes again.
  void Run(TObject*) {
    ran = true;
    if (wxg::CancelModalDialogs() == 0) PostExecuteG(TNotifyEvent(this, &ModalPoster::Run), nullptr, 20);
  }
  bool ran = false;
};

TEST_F(WxGuiTest, PostsAndTimersGoOnWhileAMessageBoxIsOpen) {
  SampleForm f;
  f.ShowForm();
  ASSERT_TRUE(PostExecuteAttachMainWindow(f.Handle()));
  int beats = 0;
  f.beat->OnTimer = [&](TObject*) { ++beats; };
  f.beat->SetInterval(5);
  f.beat->SetEnabled(true);
  ModalPoster poster;
  // A worker posts once the box is open; the posted call closes the box.
  std::thread worker([&] { PostExecuteG(TNotifyEvent(&poster, &ModalPoster::Run), nullptr, 50); });
  const int r = plat::gui::MessageBoxW(f.Handle(), u"Waiting", u"Nobody answers", plat::gui::MB_OKCANCEL);
  worker.join();
  EXPECT_EQ(r, plat::gui::IDCANCEL);
  EXPECT_TRUE(poster.ran);
  EXPECT_GT(beats, 0) << "the timer ran during the dialog";
}

TEST_F(WxGuiTest, TheWindowClosesCleanly) {
  const int before = wxg::TopLevelWindowCount();
  {
    TApplication app;
    auto* f = new SampleForm;
    app.SetMainForm(f);
    int closes = 0;
    f->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    f->OnActivate = [&](TObject*) { plat::gui::PostCall(f->Handle(), [f] { f->Close(); }); };
    app.Run();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(wxg::TopLevelWindowCount(), before + 1);
    delete f;
  }
  EXPECT_TRUE(Settle([&] { return wxg::TopLevelWindowCount() == before; }));
}

TEST_F(WxGuiTest, OnlyAChangeOfTheActiveFormActivates) {
  SampleForm f, g;
  g.SetCaption("Second");
  g.SetBounds(500, 300, 300, 200);
  int f_acts = 0, g_acts = 0;
  f.OnActivate = [&](TObject*) { ++f_acts; };
  g.OnActivate = [&](TObject*) { ++g_acts; };
  f.ShowForm();
  ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(f); }));
  Xdo("search --sync --name '^Sample$' windowfocus --sync");
  ASSERT_TRUE(Settle([&] { return wxg::HasFocus(f); }));
  EXPECT_EQ(f_acts, 1) << "shown, then focused: one activation";
  EXPECT_TRUE(f.Active());
  // A message box takes the focus and gives it back: nothing is activated.
  {
    plat::gui::ScopedWindow guard("guard");
    plat::gui::PostDelayedCall(guard.get(), 120000, [] { wxg::CancelModalDialogs(); });
    AnswerWithReturn("Question", Path("props"));
    EXPECT_EQ(plat::gui::MessageBoxW(f.Handle(), u"Go on?", u"Question", plat::gui::MB_OK), plat::gui::IDOK);
  }
  Xdo("search --sync --name '^Sample$' windowfocus --sync");
  ASSERT_TRUE(Settle([&] { return wxg::HasFocus(f); }));
  EXPECT_EQ(f_acts, 1);
  // Another form of the program becomes active, then the first one again.
  g.ShowForm();
  EXPECT_EQ(g_acts, 1);
  EXPECT_TRUE(g.Active());
  EXPECT_FALSE(f.Active());
  ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(g); }));
  Xdo("search --sync --name '^Second$' windowfocus --sync");
  ASSERT_TRUE(Settle([&] { return wxg::HasFocus(g); }));
  EXPECT_EQ(g_acts, 1) << "shown, then focused: one activation";
  Xdo("search --sync --name '^Sample$' windowfocus --sync");
  ASSERT_TRUE(Settle([&] { return f_acts == 2; }));
  EXPECT_TRUE(f.Active());
  EXPECT_EQ(g_acts, 1);
  // A hidden form is active no more.
  f.Hide();
  EXPECT_FALSE(f.Active());
}

TEST_F(WxGuiTest, TheCloseBoxAsksTheFormFirst) {
  TApplication app;
  auto* f = new SampleForm;
  app.SetMainForm(f);
  int asked = 0;
  f->OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
  f->OnActivate = [&](TObject*) {
    if (asked > 0) return;
    // The first request is refused: the window stays; the second ends the program.
    plat::gui::PostCall(f->Handle(), [f] { wxg::RequestClose(*f); });
    plat::gui::PostDelayedCall(f->Handle(), 10, [f, &app, &asked] {
      EXPECT_EQ(asked, 1);
      EXPECT_TRUE(f->Visible());
      EXPECT_FALSE(app.Terminated());
      wxg::RequestClose(*f);
    });
  };
  app.Run();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(app.Terminated());
  delete f;
}

TEST_F(WxGuiTest, TheCursorHookUsesToolkitCursors) {
  HCURSOR wait = plat::gui::LoadStandardCursor(plat::gui::kCursorWait);
  HCURSOR arrow = plat::gui::LoadStandardCursor(plat::gui::kCursorArrow);
  ASSERT_NE(wait, nullptr);
  ASSERT_NE(arrow, nullptr);
  EXPECT_NE(wait, arrow);
  EXPECT_EQ(plat::gui::LoadStandardCursor(plat::gui::kCursorWait), wait);
  plat::gui::SetCursor(wait);
  EXPECT_EQ(plat::gui::SetCursor(arrow), wait);
  plat::gui::ModelResetCursor();
  plat::gui::SetCursor(nullptr);
  EXPECT_EQ(plat::gui::ModelSetCursorCount(), 0) << "the model is out of the way";
}

}  // namespace

namespace {

// The program's icon reaches the window manager: forms made before and after
// it is set carry it, at the picture's size.
TEST_F(WxGuiTest, EveryWindowCarriesTheProgramsIcon) {
  SampleForm before;
  before.ShowForm();
  EXPECT_EQ(wxg::WindowIconSize(before).cx, 0);
  TBitmap logo;
  logo.SetSize(48, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) logo.SetPixel(x, y, 0x24B4A1);
  }
  wxg::SetProgramIcon(logo);
  SampleForm after;
  after.ShowForm();
  for (const TForm* f : {static_cast<const TForm*>(&before), static_cast<const TForm*>(&after)}) {
    const TSize s = wxg::WindowIconSize(*f);
    EXPECT_EQ(s.cx, 48);
    EXPECT_EQ(s.cy, 48);
  }
  wxg::SetProgramIcon(TBitmap());
}

}  // namespace

namespace {

// The dark pixels (a caption's ink) inside a control's place on the screen.
int InkPixels(const std::string& shot_path, const TControl& c) {
  Shot shot;
  if (!TakeShot(shot_path, shot)) return -1;
  const TRect r = wxg::ScreenRect(c);
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y) {
    for (int x = r.Left; x < r.Right; ++x) {
      const uint32_t p = shot.At(x, y);
      const int lum = ((p & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + ((p >> 16) & 0xFF)) / 10;
      if (lum < 96) ++n;
    }
  }
  return n;
}

// A disabled button looks disabled: its caption is no longer drawn in the
// enabled button's dark ink, and enabled again it is as before.
TEST_F(WxGuiTest, ADisabledButtonIsDrawnDisabled) {
  SampleForm f;
  f.ok->SetCaption("Cancel");
  f.ShowForm();
  int enabled = 0;
  ASSERT_TRUE(Settle([&] { return (enabled = InkPixels(Path("shot.ppm"), *f.ok)) > 20; }, wxdisplay::kShotRounds))
      << enabled;
  f.ok->SetEnabled(false);
  wxg::Flush();
  int disabled = -1;
  EXPECT_TRUE(
      Settle([&] { return (disabled = InkPixels(Path("shot.ppm"), *f.ok)) < enabled / 4; }, wxdisplay::kShotRounds))
      << "enabled " << enabled << " dark pixels, disabled " << disabled;
  // The scene still says what the control holds.
  EXPECT_EQ(plat::gui::SceneDump(f), plat::gui::ModelSceneDump(f));
  f.ok->SetEnabled(true);
  wxg::Flush();
  int again = -1;
  EXPECT_TRUE(Settle([&] { return (again = InkPixels(Path("shot.ppm"), *f.ok)) == enabled; }, wxdisplay::kShotRounds))
      << enabled << " / " << again;
}

}  // namespace

namespace {

// Without a "Trebuchet MS" of its own the machine draws it in Tahoma, whose
// widths the wizard's layout fits: the build stamp in the wizard's small font
// fits its 60-pixel label, as it does not in fontconfig's default face.
TEST_F(WxGuiTest, TrebuchetFallsBackToTahoma) {
  EXPECT_EQ(wxg::ResolveFontFile("Trebuchet MS"), "/usr/share/wine/fonts/tahoma.ttf");
  auto& m = plat::gui::CurrentWidgetBackend();
  const UnicodeString stamp(u"202301121054");
  TFont small;
  small.SetName("Trebuchet MS");
  small.SetSize(7);
  TFont tahoma = small;
  tahoma.SetName("Tahoma");
  TFont dejavu = small;
  dejavu.SetName("DejaVu Sans");
  const int width = m.MeasureText(small, stamp.c_str(), stamp.Length()).cx;
  EXPECT_EQ(width, m.MeasureText(tahoma, stamp.c_str(), stamp.Length()).cx);
  EXPECT_LE(width, 60);
  EXPECT_GT(m.MeasureText(dejavu, stamp.c_str(), stamp.Length()).cx, 60);
}

}  // namespace

namespace {

// Walking the window with the Tab key, every control that takes the focus
// shows it: its place on the screen looks otherwise with the focus than
// without. Labels and pictures take none; the link does.
TEST_F(WxGuiTest, EveryControlThatTakesTheFocusShowsIt) {
  SampleForm f;
  f.link->SetCaption("Manual search");
  f.link->SetAutoSize(false);
  f.link->SetWidth(120);
  f.edit->Show();
  f.pass->Show();
  f.ShowForm();
  ASSERT_TRUE(Settle([&] { return wxg::HasFocus(f); }));
  std::vector<const TControl*> all;
  std::function<void(const TControl&)> collect = [&](const TControl& c) {
    all.push_back(&c);
    if (const auto* wc = dynamic_cast<const TWinControl*>(&c)) {
      for (int i = 0; i < wc->ControlCount(); ++i) collect(*wc->Controls(i));
    }
  };
  collect(f);
  const auto named = [&](const std::string& name) -> const TControl* {
    for (const TControl* c : all) {
      if (name == c->Name()) return c;
    }
    return nullptr;
  };
  const auto pixels = [&](const Shot& shot, const TControl& c) {
    std::vector<uint32_t> out;
    const TRect r = wxg::ScreenRect(c);
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) out.push_back(shot.At(x, y));
    }
    return out;
  };
  std::vector<std::string> stops;
  std::string before_name;
  Shot before;
  for (int i = 0; i < 12; ++i) {
    Xdo("key --clearmodifiers Tab");
    std::string now;
    ASSERT_TRUE(Settle([&] { return !(now = wxg::FocusedWidgetName()).empty() && now != before_name; }, 200))
        << "Tab left the focus on " << before_name;
    Shot shot;
    // The focus's look may come a frame later.
    Settle([] { return false; }, 5);
    ASSERT_TRUE(TakeShot(Path("focus.ppm"), shot));
    if (!before_name.empty()) {
      const TControl* c = named(before_name);
      ASSERT_NE(c, nullptr) << before_name;
      EXPECT_NE(pixels(before, *c), pixels(shot, *c)) << before_name << " looks the same with and without the focus";
    }
    if (std::find(stops.begin(), stops.end(), now) != stops.end()) break;  // once round
    stops.push_back(now);
    before_name = now;
    before = shot;
  }
  for (const char* name : {"link", "ok", "edit", "pass", "box", "help"}) {
    EXPECT_NE(std::find(stops.begin(), stops.end(), std::string(name)), stops.end()) << name << " took no focus";
  }
  for (const char* name : {"title", "header", "footer", "progress", "panel", "inner"}) {
    EXPECT_EQ(std::find(stops.begin(), stops.end(), std::string(name)), stops.end()) << name << " took the focus";
  }
}

}  // namespace
