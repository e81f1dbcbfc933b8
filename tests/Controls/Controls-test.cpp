// The control layer under the model back-end: properties, layout, events as a
// user raises them (hidden or disabled controls stay silent), the scene dump,
// scripted dialogs, the measurer and pictures.
#include "Controls/Controls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include <string>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/SampleForm.h"
#include "Controls/WidgetBackend.h"
#include "common/LogCapture.h"
#include "common/ModelGuiFixture.h"
#include "common/Sandbox.h"

namespace {

using plat::gui::SceneItem;
namespace model = plat::gui::model;

class ControlsTest : public ModelGuiTest {};

// The result points into items, so it is valid only as long as that vector; null when no item has
// the name. With a dump made inside an expression, it may be used only until that expression ends.
const SceneItem* ItemOf(const std::vector<SceneItem>& items, const std::string& name) {
  for (const SceneItem& i : items) {
    if (i.name == name) return &i;
  }
  return nullptr;
}

TEST_F(ControlsTest, TheDumpListsEveryControlWithParentPlaceAndLook) {
  SampleForm f;
  struct Row {
    const char* name;
    const char* kind;
    const char* parent;
    int x, y, w, h;
    bool visible;
  };
  // The aligned pictures take the client width (400 - 8) and stick to its edges
  // (300 - 27 = 273 high).
  const Row rows[] = {
      {"sample", "form", "", 10, 20, 400, 300, false},
      {"header", "image", "sample", 0, 0, 392, 40, true},
      {"footer", "image", "sample", 0, 243, 392, 30, true},
      {"panel", "panel", "sample", 0, 50, 392, 200, true},
      {"title", "label", "panel", 10, 5, 200, 17, true},
      {"link", "link", "panel", 10, 30, 5, 20, true},
      {"ok", "button", "panel", 100, 150, 140, 30, true},
      {"edit", "edit", "panel", 10, 60, 120, 24, true},
      {"pass", "edit", "panel", 10, 90, 120, 24, true},
      {"box", "checkbox", "panel", 200, 60, 150, 20, true},
      {"inner", "panel", "panel", 200, 90, 180, 50, true},
      {"bar", "scrollbar", "inner", 164, 0, 16, 50, true},
      {"progress", "progressbar", "panel", 10, 120, 300, 15, true},
      {"help", "bitbtn", "sample", 360, 5, 25, 25, true},
  };
  // The form was never shown, so its own row says not visible, while its children still report
  // visible: the flag is each control's own and not what is on the screen.
  const std::vector<SceneItem> dump = plat::gui::SceneDump(f);
  // The extra item is the timer, which comes after all the controls and has no row in the table.
  // The size is asserted because the loop below indexes the dump by row number.
  ASSERT_EQ(dump.size(), std::size(rows) + 1) << plat::gui::SceneText(dump);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    const SceneItem& it = dump[i];
    EXPECT_EQ(it.name, r.name);
    EXPECT_EQ(it.kind, r.kind);
    EXPECT_EQ(it.parent, r.parent);
    EXPECT_EQ(it.x, r.x);
    EXPECT_EQ(it.y, r.y);
    EXPECT_EQ(it.w, r.w);
    EXPECT_EQ(it.h, r.h);
    EXPECT_EQ(it.visible, r.visible);
  }
  EXPECT_EQ(dump.back().name, "beat");
  EXPECT_EQ(dump.back().kind, "timer");
  EXPECT_FALSE(dump.back().enabled);
  EXPECT_EQ(dump.back().value, 1000);
  // Looks.
  EXPECT_EQ(dump[0].colour, ColorToRGB(clWindow));
  const SceneItem* link = ItemOf(dump, "link");
  EXPECT_EQ(link->font_name, "Trebuchet MS");
  EXPECT_EQ(link->font_height, 15);
  EXPECT_EQ(link->font_style, fsUnderline);
  EXPECT_EQ(link->font_colour, 0x24B4A1u);
  EXPECT_EQ(f.link->Cursor(), crHandPoint);
  EXPECT_EQ(ItemOf(dump, "title")->font_name, "Tahoma");
  EXPECT_EQ(ItemOf(dump, "title")->font_height, 13);
  EXPECT_EQ(ItemOf(dump, "ok")->caption, "OK");
  // The text form of the dump carries the same values.
  const std::string text = plat::gui::SceneText(dump);
  // The link's row again as tab-separated text, with its place and size 10, 30, 5, 20 as in the
  // table.
  EXPECT_NE(text.find("link\tlink\tpanel\t1\t1\t10\t30\t5\t20\t\"\"\t"), std::string::npos) << text;
}

TEST_F(ControlsTest, AlignedControlsFollowTheClientAreaAndVisibility) {
  SampleForm f;
  // The frame adds 8 to the width and 27 to the height, so a client area of 500 x 400 makes a form
  // of 508 x 427. The footer, 30 high, then starts at 400 - 30 = 370.
  f.SetClientSize(500, 400);
  EXPECT_EQ(f.Width(), 508);
  EXPECT_EQ(f.Height(), 427);
  EXPECT_EQ(f.header->BoundsRect().Right, 500);
  EXPECT_EQ(f.footer->Top(), 370);
  EXPECT_EQ(f.footer->Width(), 500);
  // A hidden top picture gives its room to the next aligned one.
  TImage* second = f.Make<TImage>("second", &f, 0, 0, 10, 20);
  second->SetAlign(alTop);
  // The new picture stacks below the header, which is 40 high.
  EXPECT_EQ(second->Top(), 40);
  f.header->Hide();
  EXPECT_EQ(second->Top(), 0);
}

TEST_F(ControlsTest, FormConstraintsHoldTheSize) {
  SampleForm f;
  // Equal lower and upper limits pin the size. The form is resized at once, without waiting for
  // the next SetBounds.
  f.SetConstraints({650, 450, 650, 450});
  EXPECT_EQ(f.Width(), 650);
  EXPECT_EQ(f.Height(), 450);
  // One side is asked too large and the other too small, so both kinds of limit are tried in one
  // call.
  f.SetBounds(0, 0, 900, 100);
  EXPECT_EQ(f.Width(), 650);
  EXPECT_EQ(f.Height(), 450);
  // The client area is the held size less the frame: 650 - 8 and 450 - 27.
  EXPECT_EQ(f.ClientWidth(), 642);
  EXPECT_EQ(f.ClientHeight(), 423);
}

// Five kinds of user action are tried on five controls, in five situations. An action that reaches
// its control must return true and run the handler exactly once; otherwise it must return false,
// run nothing and leave the state alone.
TEST_F(ControlsTest, UserActionsReachOnlyShowingEnabledControls) {
  SampleForm f;
  f.ShowForm();
  int clicks = 0, ticks = 0, changes = 0, scrolls = 0, links = 0;
  f.ok->OnClick = [&](TObject* s) {
    EXPECT_EQ(s, f.ok);
    ++clicks;
  };
  f.box->OnClick = [&](TObject*) { ++ticks; };
  f.edit->OnChange = [&](TObject*) { ++changes; };
  f.bar->OnChange = [&](TObject*) { ++scrolls; };
  f.link->OnClick = [&](TObject*) { ++links; };
  // The range is widened first, so that the scroll to 4 below lies inside it.
  f.bar->SetParams(0, 0, 10);

  struct Case {
    const char* what;
    std::function<void()> setup;
    bool expect_reached;
  };
  const Case cases[] = {
      {"all showing", [] {}, true},
      {"control hidden", [&] { f.ok->Hide(), f.box->Hide(), f.edit->Hide(), f.bar->Hide(), f.link->Hide(); }, false},
      {"parent hidden", [&] { f.panel->Hide(); }, false},
      {"control disabled",
       [&] {
         f.ok->SetEnabled(false), f.box->SetEnabled(false), f.edit->SetEnabled(false);
         f.bar->SetEnabled(false), f.link->SetEnabled(false);
       },
       false},
      {"parent disabled", [&] { f.panel->SetEnabled(false); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a form with everything shown and enabled, since the case before may
    // have hidden or disabled any of these. The two panels are in the list because a hidden or
    // disabled parent silences its children.
    for (TControl* ctl : std::initializer_list<TControl*>{f.ok, f.box, f.edit, f.bar, f.link, f.panel, f.inner}) {
      ctl->Show();
      ctl->SetEnabled(true);
    }
    // The box must start unticked, or ticking it would change nothing and run no handler.
    f.box->SetChecked(false);
    c.setup();
    // Cleared only after the reset and the set-up, so just the user actions below are counted.
    clicks = ticks = changes = scrolls = links = 0;
    const int n = c.expect_reached ? 1 : 0;
    EXPECT_EQ(model::Click(f, "ok"), c.expect_reached);
    EXPECT_EQ(model::Tick(f, "box", true), c.expect_reached);
    EXPECT_EQ(model::Type(f, "edit", "abc"), c.expect_reached);
    EXPECT_EQ(model::Scroll(f, "bar", 4), c.expect_reached);
    EXPECT_EQ(model::Click(f, "link"), c.expect_reached);
    EXPECT_EQ(clicks, n);
    EXPECT_EQ(ticks, n);
    EXPECT_EQ(changes, n);
    EXPECT_EQ(scrolls, n);
    EXPECT_EQ(links, n);
    EXPECT_EQ(f.box->Checked(), c.expect_reached);
    if (c.expect_reached) {
      EXPECT_EQ(f.edit->TextUtf8(), "abc");
      EXPECT_EQ(f.bar->Position(), 4);
      // Emptied so that typing the same text later would again be a change. The event this raises
      // doesn't matter, as the counters are cleared in the next round.
      model::Type(f, "edit", "");
    }
    f.bar->SetPosition(0);
  }
  // An unknown name is answered with false.
  EXPECT_FALSE(model::Click(f, "nobody"));
}

TEST_F(ControlsTest, CheckBoxStateFromCodeRunsNoHandlerAClickToggles) {
  SampleForm f;
  f.ShowForm();
  std::vector<bool> seen;
  // The handler reads the box itself, which shows that the state has already changed when OnClick
  // runs.
  f.box->OnClick = [&](TObject* s) { seen.push_back(static_cast<TCheckBox*>(s)->Checked()); };
  f.box->SetChecked(true);
  EXPECT_TRUE(seen.empty());
  // The box was ticked from code, so the first click unticks it and the second ticks it again:
  // false, then true.
  ASSERT_TRUE(model::Click(f, "box"));
  ASSERT_TRUE(model::Click(f, "box"));
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  ASSERT_TRUE(model::Tick(f, "box", true));
  EXPECT_EQ(seen.size(), 2u) << "ticking a ticked box changes nothing";
}

TEST_F(ControlsTest, ScrollBarClampsAndReportsOnlyRealMoves) {
  SampleForm f;
  int changes = 0;
  f.bar->OnChange = [&](TObject*) { ++changes; };
  struct Case {
    int min, max, page, asked, expect;
  };
  // With a page size the last position is max - page + 1, so 0..14 with page 5 stops at 14 - 5 + 1
  // = 10. With page 0 the whole range up to max can be reached.
  const Case cases[] = {
      {0, 6, 0, 3, 3}, {0, 6, 0, 9, 6}, {0, 6, 0, -2, 0}, {0, 14, 0, 14, 14}, {0, 14, 5, 14, 10}, {2, 8, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " page " << c.page << " asked " << c.asked);
    // The bar starts at its minimum, so a request that ends there, such as -2 in 0..6, is no move
    // and must raise no event.
    f.bar->SetParams(c.min, c.min, c.max);
    f.bar->SetPageSize(c.page);
    // Setting the range and the page may move the bar as well; those events are not part of the
    // count.
    changes = 0;
    f.bar->SetPosition(c.asked);
    EXPECT_EQ(f.bar->Position(), c.expect);
    EXPECT_EQ(changes, c.expect != c.min ? 1 : 0);
    f.bar->SetPosition(c.asked);
    EXPECT_EQ(changes, c.expect != c.min ? 1 : 0) << "the same position again is no move";
  }
  LogCapture log;
  // The arguments are position, minimum and maximum. The call is refused as a whole, so the
  // minimum of 2 from the last case stays.
  f.bar->SetParams(0, 5, 1);
  EXPECT_EQ(f.bar->Min(), 2) << "a maximum below the minimum is refused";
  EXPECT_TRUE(log.Contains("maximum 1 below minimum 5"));
}

TEST_F(ControlsTest, ProgressBarFillsItsInnerWidth) {
  SampleForm f;
  struct Case {
    int min, max, pos, width, filled;
  };
  // The fill is measured on the width less 2: 40 of 100 on 298 is 119.2, cut to 119, and 15 in
  // 10..20 is half of 100. A position beyond the maximum fills the bar, and an empty range fills
  // nothing.
  const Case cases[] = {{0, 100, 40, 300, 119},  {0, 100, 0, 300, 0}, {0, 100, 100, 300, 298},
                        {0, 100, 150, 300, 298}, {0, 0, 0, 300, 0},   {10, 20, 15, 102, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << " of " << c.min << ".." << c.max);
    // The minimum goes to 0 first and gets its real value only after the maximum, so the minimum
    // never lies above the maximum on the way. Going straight from 0..0 to 10..20 by the minimum
    // would pass through 10..0.
    f.progress->SetMin(0);
    f.progress->SetMax(c.max);
    f.progress->SetMin(c.min);
    f.progress->SetWidth(c.width);
    f.progress->SetPosition(c.pos);
    EXPECT_EQ(f.progress->FilledWidth(), c.filled);
  }
}

TEST_F(ControlsTest, PasswordEditsShowOnlyTheMask) {
  SampleForm f;
  f.ShowForm();
  ASSERT_TRUE(model::Type(f, "pass", "s3cr\xC3\xA9t"));
  EXPECT_EQ(f.pass->TextUtf8(), "s3cr\xC3\xA9t");
  // The text is 7 bytes but 6 characters, as the accented letter takes two bytes in UTF-8; the
  // mask counts characters.
  EXPECT_EQ(f.pass->DisplayText(), UnicodeString(u"******"));
  const std::vector<SceneItem> dump = plat::gui::SceneDump(f);
  // The dump must carry the mask too, or a password would end up in whatever prints the scene.
  EXPECT_EQ(ItemOf(dump, "pass")->caption, "******");
  EXPECT_EQ(plat::gui::SceneText(dump).find("s3cr"), std::string::npos);
  // A character outside the basic plane is one character, one mask.
  f.pass->SetText(u"a\U0001F600");
  EXPECT_EQ(f.pass->DisplayText(), UnicodeString(u"**"));
  // A mask character of 0 turns masking off, and the dump then shows the text itself.
  f.pass->SetPasswordChar(0);
  EXPECT_EQ(ItemOf(plat::gui::SceneDump(f), "pass")->caption, "a\xF0\x9F\x98\x80");
}

TEST_F(ControlsTest, ReadOnlyEditRefusesTyping) {
  SampleForm f;
  f.ShowForm();
  f.edit->SetText("Seyvan");
  f.edit->SetReadOnly(true);
  // Read-only stops the user and not the code: SetText filled the edit, while typing is refused
  // and the text stays.
  EXPECT_FALSE(model::Type(f, "edit", "other"));
  EXPECT_EQ(f.edit->TextUtf8(), "Seyvan");
}

TEST_F(ControlsTest, EditTextFromCodeRunsOnChangeOnlyWhenItDiffers) {
  SampleForm f;
  int changes = 0;
  f.edit->OnChange = [&](TObject*) { ++changes; };
  f.edit->SetText("192.168.1.5");
  f.edit->SetText("192.168.1.5");
  EXPECT_EQ(changes, 1);
}

TEST_F(ControlsTest, InvalidUtf8CaptionsShowReplacementCharacters) {
  SampleForm f;
  struct Case {
    const char* in;
    std::u16string shown;
  };
  // A sequence cut short gives one replacement for all of its bytes: E2 82 before the space
  // becomes a single U+FFFD, and the space is kept. The same holds for a C3 at the very end.
  const Case cases[] = {
      {"Garmin\xFF", u"Garmin\uFFFD"},
      {"caf\xC3", u"caf\uFFFD"},
      {"\xE2\x82 x", u"\uFFFD x"},
      {"ok \xC3\xA9", u"ok \u00E9"},
      {"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    f.title->SetCaption(c.in);
    EXPECT_EQ(f.title->Caption().s, c.shown);
    // The dump has to turn the repaired text back into UTF-8, so the replacement shows there as a
    // valid character and the bad byte is gone.
    EXPECT_EQ(ItemOf(plat::gui::SceneDump(f), "title")->caption, plat::gui::UnicodeToUtf8(UnicodeString(c.shown)));
  }
  // The system's own string type goes in as UTF-8 as well.
  f.title->SetCaption(DString("Pocket \xC3\xA9"));
  EXPECT_EQ(f.title->Caption().s, u"Pocket \u00E9");
  f.edit->SetText(DString("10.0.0.1"));
  EXPECT_EQ(f.edit->TextUtf8(), "10.0.0.1");
  // A lone surrogate has no UTF-8 form: the dump shows a replacement.
  f.title->SetCaption(UnicodeString(std::u16string{u'a', static_cast<char16_t>(0xD800), u'b'}));
  // The literal is in two pieces because a hex escape takes every hex digit that follows, and the
  // b would be read as part of it.
  EXPECT_EQ(f.title->CaptionUtf8(),
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(ControlsTest, AutoSizedLabelsFollowTheMeasurer) {
  SampleForm f;
  f.link->SetAutoSize(true);
  f.link->SetCaption("Manual");
  EXPECT_EQ(f.link->Width(), 6 * model::kAdvance);
  EXPECT_EQ(f.link->Height(), model::kLineHeight);
  f.link->SetCaption("two\nlines!");
  // The width is that of the longest line, here the 6 characters of "lines!", and the height grows
  // by one line for each line of text.
  EXPECT_EQ(f.link->Width(), 6 * model::kAdvance);
  EXPECT_EQ(f.link->Height(), 2 * model::kLineHeight);
  // Without auto-size the bounds stay, however long the caption.
  f.title->SetCaption(std::string(500, 'w').c_str());
  EXPECT_EQ(f.title->Width(), 200);
}

TEST_F(ControlsTest, TheCanvasMeasuresUtf16UnitsThroughTheWindowContext) {
  SampleForm f;
  TCanvas canvas;
  canvas.Font()->SetCharset(DEFAULT_CHARSET);
  canvas.Font()->SetHeight(-14);
  canvas.Font()->SetName("Trebuchet MS");
  // Setting the size replaces the height set before. 10 points at 96 dots per inch are 13.3
  // pixels, kept as -13, and the size still reads back as 10.
  canvas.Font()->SetSize(10);
  EXPECT_EQ(canvas.Font()->Height(), -13);
  EXPECT_EQ(canvas.Font()->Size(), 10);
  HDC dc = GetDeviceContext(f.Handle());
  ASSERT_NE(dc, nullptr);
  canvas.SetHandle(dc);
  EXPECT_EQ(canvas.Handle(), dc);
  struct Case {
    UnicodeString text;
    int width;
  };
  // The model measures 7 for each UTF-16 unit. Three accented letters are three units and give 21;
  // the one character outside the basic plane is a pair and gives 14.
  const Case cases[] = {{u"", 0}, {u"abc", 21}, {u"\u00E9\u00E9\u00E9", 21}, {u"\U0001F600", 14}};
  for (const Case& c : cases) {
    // Starting from -1 shows that the call really wrote both values, even for the empty text with
    // its width of 0.
    SIZE s{-1, -1};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, c.text.c_str(), c.text.Length(), &s));
    EXPECT_EQ(s.cx, c.width);
    EXPECT_EQ(s.cy, model::kLineHeight);
    EXPECT_EQ(canvas.TextWidth(c.text), c.width);
  }
  SIZE s{0, 0};
  // A null context, a negative length and a handle that is no window are refused with a plain
  // failure result.
  EXPECT_FALSE(GetTextExtentPoint32W(nullptr, u"x", 1, &s));
  EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", -1, &s));
  EXPECT_EQ(GetDeviceContext(reinterpret_cast<HWND>(0x1)), nullptr);
}

TEST_F(ControlsTest, BitBtnTellsAPointerClickFromAKeyPress) {
  SampleForm f;
  f.ShowForm();
  std::vector<bool> pointer_over;
  // The handler asks the button where the pointer is, which is how code can tell a click from a
  // key press although both arrive as OnClick.
  f.help->OnClick = [&](TObject* s) { pointer_over.push_back(static_cast<TBitBtn*>(s)->MouseInClient()); };
  ASSERT_TRUE(model::PressKey(f, "help"));
  ASSERT_TRUE(model::Click(f, "help"));
  // The click left the pointer over the button. Without moving it away, the second key press would
  // look like a click.
  model::MovePointer(0, 0);
  ASSERT_TRUE(model::PressKey(f, "help"));
  EXPECT_EQ(pointer_over, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(f.help->Focused());
}

TEST_F(ControlsTest, FormEventsActivateCloseQueryAndClose) {
  SampleForm f;
  int activations = 0;
  std::vector<std::string> order;
  bool allow = false;
  f.OnActivate = [&](TObject*) { ++activations; };
  // can arrives as true, so a handler that does nothing lets the form close. Here the first try is
  // refused and the second allowed.
  f.OnCloseQuery = [&](TObject*, bool& can) {
    order.push_back("query");
    EXPECT_TRUE(can);
    can = allow;
  };
  f.OnClose = [&](TObject*, TCloseAction& a) {
    order.push_back("close");
    EXPECT_EQ(a, caHide);
  };
  f.ShowForm();
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(f.Visible());
  EXPECT_FALSE(f.Close());
  EXPECT_TRUE(f.Visible());
  allow = true;
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.Visible());
  // The refused try stops after the query and never reaches OnClose; the allowed one runs both,
  // the query first.
  EXPECT_EQ(order, (std::vector<std::string>{"query", "query", "close"}));
}

TEST_F(ControlsTest, TheActiveFormIsTheOneLastActivatedWhileItShows) {
  // Held by pointer so that the form can be destroyed in the middle of the test.
  auto f = std::make_unique<SampleForm>();
  SampleForm g;
  EXPECT_FALSE(f->Active());
  f->ShowForm();
  EXPECT_TRUE(f->Active());
  g.ShowForm();
  EXPECT_TRUE(g.Active());
  EXPECT_FALSE(f->Active());
  f->Activate();
  EXPECT_TRUE(f->Active());
  EXPECT_FALSE(g.Active());
  // Hidden or gone, a form is active no more; a form shown again is.
  f->Hide();
  EXPECT_FALSE(f->Active());
  f->ShowForm();
  EXPECT_TRUE(f->Active());
  f.reset();
  // When the active form is destroyed, the other one doesn't take its place by itself; it must be
  // activated.
  EXPECT_FALSE(g.Active());
  g.Activate();
  EXPECT_TRUE(g.Active());
}

// Records each message that reaches Dispatch and passes it on to TForm, so the form's own handling
// stays in place.
class RoutingForm : public TForm {
 public:
  RoutingForm() : TForm(nullptr) {}
  void Dispatch(void* Message) override {
    auto* m = static_cast<TMessage*>(Message);
    seen.push_back({m->Msg, m->WParam, m->LParam});
    TForm::Dispatch(Message);
  }
  struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
};

TEST_F(ControlsTest, RoutedMessagesOfTheFormsWindowReachDispatch) {
  RoutingForm f;
  // Only messages announced here are handed to Dispatch. The second number posted below was not,
  // so exactly one record is expected.
  ASSERT_TRUE(f.RouteMessage(0x5725));
  ASSERT_TRUE(plat::gui::PostMessage(f.Handle(), 0x5725, 7, -3));
  ASSERT_TRUE(plat::gui::PostMessage(f.Handle(), 0x5000, 1, 1));  // not routed: dropped
  plat::gui::ProcessPending();
  ASSERT_EQ(f.seen.size(), 1u);
  // The negative last argument shows that the sign survives the way through the queue.
  EXPECT_EQ(f.seen[0], (RoutingForm::Seen{0x5725, 7, -3}));
}

TEST_F(ControlsTest, ClosingTheMainFormEndsTheApplicationLoop) {
  TApplication app;
  ASSERT_EQ(Application, &app);
  app.SetTitle(u"Downloader");
  // On the heap, because the test deletes the form while the application still lives, to see that
  // the application forgets its main form.
  auto* f = new SampleForm;
  app.SetMainForm(f);
  EXPECT_EQ(plat::gui::MainWindow(), f->Handle());
  bool activated = false;
  // Run shows the main form, which activates it, and that is the test's way into the loop. The
  // close is posted, so it runs after this handler has returned.
  f->OnActivate = [&](TObject*) {
    activated = true;
    // Closing from inside the loop, as the window's close button does.
    plat::gui::PostCall(f->Handle(), [f] { f->Close(); });
  };
  app.Run();
  EXPECT_TRUE(activated);
  EXPECT_TRUE(app.Terminated());
  delete f;
  EXPECT_EQ(app.MainForm(), nullptr);
}

TEST_F(ControlsTest, TerminateBeforeRunLeavesNoQuitForALaterLoop) {
  {
    // The application lives only in this block, so the later loop runs without it and meets just
    // what it may have left behind.
    TApplication app;
    app.SetShowMainForm(false);
    app.Terminate();
    // Must return at once, since Terminate came first; nothing else in this block would end the
    // loop.
    app.Run();
    EXPECT_TRUE(app.Terminated());
  }
  // A later loop still waits for its own quit.
  plat::gui::ScopedWindow w("later");
  // A quit left over from the application would end the next loop before its delayed call, and
  // this would stay false.
  bool ran = false;
  plat::gui::PostDelayedCall(w.get(), 5, [&] {
    ran = true;
    plat::gui::Quit();
  });
  plat::gui::Run();
  EXPECT_TRUE(ran);
}

TEST_F(ControlsTest, TimersRunOnTheLoopAndStopWhenDisabledOrDeleted) {
  SampleForm f;
  int beats = 0;
  f.beat->OnTimer = [&](TObject* s) {
    EXPECT_EQ(s, f.beat);
    ++beats;
  };
  EXPECT_FALSE(model::FireTimer(f, "beat")) << "disabled";
  f.beat->SetInterval(1);
  f.beat->SetEnabled(true);
  EXPECT_TRUE(plat::gui::PumpUntil([&] { return beats >= 3; }, 60000));
  f.beat->SetEnabled(false);
  // The count is taken after the timer is stopped, since the pump may have let more than three
  // beats through.
  const int seen = beats;
  // Handles whatever was still queued: a tick already on its way must not reach a disabled timer.
  plat::gui::ProcessPending();
  EXPECT_EQ(beats, seen);
  EXPECT_TRUE(model::FireTimer(f, "beat") == false);
  f.beat->SetEnabled(true);
  EXPECT_TRUE(model::FireTimer(f, "beat"));
  EXPECT_EQ(beats, seen + 1);
  delete f.beat;
  EXPECT_EQ(model::FindTimer(f, "beat"), nullptr);
  // -1 means that no deadline is left. A deleted timer that was still scheduled would show up here
  // and might call into freed memory.
  EXPECT_EQ(plat::gui::NextDeadlineMs(), -1) << "no timer left behind";
}

TEST_F(ControlsTest, OwnersDeleteTheirComponentsAndParentsForgetDeletedChildren) {
  SampleForm f;
  const int before = f.inner->ControlCount();
  auto* extra = new TCheckBox(f.inner);
  extra->SetParent(f.inner);
  EXPECT_EQ(f.inner->ControlCount(), before + 1);
  // Only the new box counts as a component of the panel. The scroll bar is a child of the panel
  // but has another owner, so it is in ControlCount and not here, and DestroyComponents leaves it.
  EXPECT_EQ(f.inner->ComponentCount(), 1);
  f.inner->DestroyComponents();
  EXPECT_EQ(f.inner->ControlCount(), before);
  EXPECT_EQ(f.inner->ComponentCount(), 0);
  // A child owned elsewhere outlives its parent's deletion without a parent.
  auto* orphan = new TLabel(nullptr);
  orphan->SetParent(f.inner);
  delete f.inner;
  EXPECT_EQ(orphan->Parent(), nullptr);
  // The scroll bar sat in the deleted panel, so a search from the form no longer finds it.
  EXPECT_EQ(model::Find(f, "bar"), nullptr);
  delete orphan;
  EXPECT_EQ(f.FindComponent("ok"), f.ok);
}

TEST_F(ControlsTest, BringToFrontPutsTheControlLastAmongItsSiblings) {
  SampleForm f;
  f.header->BringToFront();
  // The last child is the front one. Bringing up the panel next must take that place from the
  // header.
  EXPECT_EQ(f.Controls(f.ControlCount() - 1), f.header);
  f.panel->BringToFront();
  EXPECT_EQ(f.Controls(f.ControlCount() - 1), f.panel);
}

TEST_F(ControlsTest, ScriptedDialogsAnswerInOrderAndAreRecorded) {
  SampleForm f;
  TApplication app;
  app.SetMainForm(&f);
  model::ScriptMessageBox(plat::gui::IDNO);
  model::ScriptMessageBox(plat::gui::IDYES);
  model::ScriptFolder("/media/maps");
  // A null folder stands for a cancelled dialog, which the caller sees as an empty string.
  model::ScriptFolder(nullptr);
  const UINT flags = plat::gui::MB_YESNO | plat::gui::MB_TOPMOST;
  // One answer is used up by each dialog, in the order they were scripted. The application's
  // method and the free function draw on the same list: IDNO goes to the first and IDYES to the
  // second.
  EXPECT_EQ(app.MessageBox(u"Exit while downloading?", u"SeyvanDownloader", static_cast<int>(flags)), plat::gui::IDNO);
  EXPECT_EQ(plat::gui::MessageBoxW(nullptr, u"Again?", u"SeyvanDownloader", flags), plat::gui::IDYES);
  EXPECT_EQ(plat::gui::PickFolderDialog(u"Folder", u"/home").s, u"/media/maps");
  EXPECT_TRUE(plat::gui::PickFolderDialog(u"Folder", u"/home").IsEmpty());
  const std::vector<model::DialogRecord> shown = model::Dialogs();
  // All four dialogs are kept in the order they were shown, so index 2 is the first folder dialog.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].kind, "message");
  EXPECT_EQ(shown[0].text, "Exit while downloading?");
  EXPECT_EQ(shown[0].caption, "SeyvanDownloader");
  EXPECT_EQ(shown[0].flags, flags);
  EXPECT_EQ(shown[2].kind, "folder");
  EXPECT_EQ(shown[2].caption, "Folder");
  app.SetMainForm(nullptr);
}

TEST_F(ControlsTest, AnUnscriptedDialogReturnsAtOnceAndIsReported) {
  std::vector<std::string> reported;
  // The handler collects the reports so that the test can read them. The dialogs return as if
  // unanswered: 0, which is no button, and an empty folder.
  model::SetUnscriptedHandler([&](const std::string& what) { reported.push_back(what); });
  EXPECT_EQ(plat::gui::MessageBoxW(nullptr, u"Question", u"Title", plat::gui::MB_OKCANCEL), 0);
  EXPECT_TRUE(plat::gui::PickFolderDialog(u"Pick", u"").IsEmpty());
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_NE(reported[0].find("Question"), std::string::npos);
  EXPECT_NE(reported[1].find("Pick"), std::string::npos);
}

TEST_F(ControlsTest, ControlCursorsAndTheLoopCursorHook) {
  SampleForm f;
  for (TControl* c : std::initializer_list<TControl*>{&f, f.panel, f.inner}) c->SetCursor(crHourGlass);
  EXPECT_EQ(f.Cursor(), crHourGlass);
  EXPECT_EQ(f.panel->Cursor(), crHourGlass);
  // The button lies in the panel but keeps its default: a cursor set on a parent is not written
  // into its children.
  EXPECT_EQ(f.ok->Cursor(), crDefault);
  // Reset first, so that the id read below can only come from the SetCursor call.
  plat::gui::ModelResetCursor();
  plat::gui::SetCursor(plat::gui::LoadStandardCursor(plat::gui::kCursorWait));
  EXPECT_EQ(plat::gui::ModelCursorId(plat::gui::ModelCurrentCursor()), plat::gui::kCursorWait);
}

class PictureTest : public SandboxedTest {};

// BMP numbers are stored low byte first. Shifting instead of copying memory gives that order on
// any machine: 54 becomes 36 00 in hex.
std::string Le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// A BMP file with the given header fields and raw pixel rows.
std::string Bmp(int32_t w, int32_t h, unsigned bpp, const std::string& palette, const std::string& rows,
                uint32_t compression = 0) {
  // The two headers take 14 + 40 = 54 bytes and the palette follows them, so a palette of 4
  // colours puts the pixels at 70.
  const uint32_t offset = 54 + static_cast<uint32_t>(palette.size());
  std::string s = "BM" + Le32(offset + static_cast<uint32_t>(rows.size())) + Le32(0) + Le32(offset);
  // A negative height keeps its bit pattern through the cast; in a BMP it means that the rows run
  // from top to bottom. The palette's length is given in colours of 4 bytes each.
  s += Le32(40) + Le32(static_cast<uint32_t>(w)) + Le32(static_cast<uint32_t>(h)) + Le16(1) + Le16(bpp) +
       Le32(compression) + Le32(static_cast<uint32_t>(rows.size())) + Le32(3780) + Le32(3780) +
       Le32(static_cast<uint32_t>(palette.size() / 4)) + Le32(0);
  return s + palette + rows;
}

// All five files hold 2 x 2 pixels. Rows are padded to a multiple of 4 bytes, so the 6 bytes of a
// 24-bit row get two zeros. The literals carry their length because they contain zero bytes, which
// would otherwise end the string early.
TEST_F(PictureTest, ReadsEachDepthAndRowOrder) {
  // 2 x 2: top-left red, top-right green, bottom-left blue, bottom-right white.
  const std::string bgr_bottom_up =
      std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8) + std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
  const std::string bgra_top_down =
      std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8) + std::string("\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 8);
  const std::string pal = std::string("\x00\x00\xFF\x00", 4) + std::string("\x00\xFF\x00\x00", 4) +
                          std::string("\xFF\x00\x00\x00", 4) + std::string("\xFF\xFF\xFF\x00", 4);
  // Indexes: bottom row 2 3, top row 0 1.
  const std::string eight = std::string("\x02\x03\x00\x00\x00\x01\x00\x00", 8);
  // Two pixels share a byte and the high half is the left one: 0x23 is index 2, then 3.
  const std::string four = std::string("\x23\x00\x00\x00\x01\x00\x00\x00", 8);
  // Palette entries are blue, green, red and a zero byte, so index 0 is red and index 1 is white.
  const std::string one_pal = std::string("\x00\x00\xFF\x00\xFF\xFF\xFF\x00", 8);
  // The highest bit is the leftmost pixel: 0x40 starts with the bits 01 and 0x80 with 10.
  const std::string one = std::string("\x40\x00\x00\x00\x80\x00\x00\x00", 8);  // bottom: 0 1, top: 1 0
  struct Case {
    const char* what;
    std::string file;
    TColor tl, tr, bl, br;
  };
  const Case cases[] = {
      {"24 bits bottom-up", Bmp(2, 2, 24, "", bgr_bottom_up), clRed, 0x00FF00, clBlue, clWhite},
      {"32 bits top-down", Bmp(2, -2, 32, "", bgra_top_down), clRed, 0x00FF00, clBlue, clWhite},
      {"8 bits", Bmp(2, 2, 8, pal, eight), clRed, 0x00FF00, clBlue, clWhite},
      {"4 bits", Bmp(2, 2, 4, pal, four), clRed, 0x00FF00, clBlue, clWhite},
      {"1 bit", Bmp(2, 2, 1, one_pal, one), clWhite, clRed, clRed, clWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(sandbox::WriteFile(Path("p.bmp"), c.file));
    TBitmap b;
    DString err;
    ASSERT_TRUE(b.LoadFromFile(Path("p.bmp").c_str(), &err)) << err.c_str();
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.Pixel(0, 0), c.tl);
    EXPECT_EQ(b.Pixel(1, 0), c.tr);
    EXPECT_EQ(b.Pixel(0, 1), c.bl);
    EXPECT_EQ(b.Pixel(1, 1), c.br);
  }
}

TEST_F(PictureTest, BadFilesFailAndLeaveThePictureAsItWas) {
  TBitmap keep;
  // The picture every failed load must leave alone. Saved once, it also supplies the good bytes
  // that the two cut cases shorten.
  keep.SetSize(3, 1);
  keep.SetPixel(0, 0, clRed);
  ASSERT_TRUE(keep.SaveToFile(Path("good.bmp").c_str()));
  const std::string good = sandbox::ReadFile(Path("good.bmp"));
  // One pixel too wide, with only 4 bytes of pixels behind it. The expected reason is "too large"
  // and not "cut BMP", so the size must be judged from the header before the pixels are looked at.
  std::string huge_header = Bmp(kMaxPictureSide + 1, 1, 24, "", std::string(4, '\0'));
  struct Case {
    const char* what;
    std::string bytes;  // "-" = no file
    const char* reason;
  };
  const Case cases[] = {
      {"missing", "-", "cannot open"},
      {"empty", "", "not a BMP"},
      {"not a picture", "GIF89a and some more bytes to pass the size check", "not a BMP"},
      {"cut pixels", good.substr(0, good.size() - 3), "cut BMP"},
      {"cut header", good.substr(0, 30), "cut BMP"},
      {"too wide", huge_header, "too large"},
      {"zero size", Bmp(0, 0, 24, "", ""), "empty BMP"},
      {"compressed", Bmp(2, 2, 8, std::string(1024, '\0'), std::string(8, '\0'), 1), "compressed"},
      {"odd depth", Bmp(2, 2, 16, "", std::string(8, '\0')), "unsupported BMP depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own file name, made from its index, so the missing file can't be found as
    // a leftover of another case.
    const std::string p = Path(std::string("bad-") + std::to_string(&c - cases) + ".bmp");
    if (c.bytes != "-") {
      ASSERT_TRUE(sandbox::WriteFile(p, c.bytes));
    }
    // A fresh copy for each case, so damage done by one load can't hide in or spoil the next.
    TBitmap b = keep;
    DString err;
    EXPECT_FALSE(b.LoadFromFile(p.c_str(), &err));
    // The reason is checked as well, since a file refused for the wrong cause would otherwise
    // pass.
    EXPECT_NE(std::string(err.c_str()).find(c.reason), std::string::npos) << err.c_str();
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Pixel(0, 0), clRed);
  }
}

// A picture name that is a pipe nobody writes to, or a folder, fails at once:
// the window's start never waits on it.
TEST_F(PictureTest, APipeOrAFolderInPlaceOfAPictureFailsWithoutWaiting) {
  TBitmap keep;
  keep.SetSize(3, 1);
  keep.SetPixel(0, 0, clRed);
  const std::string pipe = Path("pipe.bmp");
  // A plain blocking open of a pipe for reading waits until someone opens it for writing. A load
  // that did so would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = Path("folder.bmp");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& p : {pipe, folder}) {
    SCOPED_TRACE(p);
    TBitmap b = keep;
    DString err;
    EXPECT_FALSE(b.LoadFromFile(p.c_str(), &err));
    EXPECT_NE(std::string(err.c_str()).find("not a picture file"), std::string::npos) << err.c_str();
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Pixel(0, 0), clRed);
  }
}

TEST_F(PictureTest, ASavedPictureReadsBackTheSame) {
  TBitmap b;
  // 5 pixels of 3 bytes make 15, so rows at 24 bits need a padding byte, and unequal sides show up
  // any mix of width and height.
  b.SetSize(5, 3);
  for (int y = 0; y < 3; ++y) {
    // The column goes into the low byte and the row into the next, at most 4 * 40 = 160 and 2 * 70
    // = 140, so neither spills over. Every pixel is different, and a swapped row, column or colour
    // shows.
    for (int x = 0; x < 5; ++x) b.SetPixel(x, y, (x * 40) | ((y * 70) << 8) | (0x30 << 16));
  }
  ASSERT_TRUE(b.SaveToFile(Path("round.bmp").c_str()));
  TImage img(nullptr);
  int changes = 0;
  img.Picture()->OnChange = [&] { ++changes; };
  ASSERT_TRUE(img.Picture()->LoadFromFile(Path("round.bmp").c_str()));
  // One load raises one change event, however many pixels it brings.
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(img.Picture()->Width(), 5);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(img.Picture()->Bitmap().Pixel(x, y), b.Pixel(x, y));
  }
}

}  // namespace
