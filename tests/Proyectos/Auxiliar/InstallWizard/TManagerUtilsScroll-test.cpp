// The device page's scrolling check-box list on the window under the model
// back-end, filled from device records the tests write: pages of 6 rows with 7
// shown, the scroll bar shown from 7 rows on and never hidden again, the page
// chosen by the scroll bar, ticks taken from the records, the boxes' look, and
// a fill started while the bar is away from the top.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Controls/Controls.h"
#include "Controls/ModelGui.h"
#include "TDataElements.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TProduct.h"
#include "WizardPageFixture.h"
#include "common/LogCapture.h"

namespace {

using wizardpage::PageTest;
namespace model = plat::gui::model;

class ScrollList : public PageTest {
 protected:
  // n device records "Device 0" .. "Device n-1" (or the given names).
  void Records(int n, const std::vector<std::string>& names = {}) {
    VectorS<TProduct>& devs = Utils().GetDevicesV();
    devs.Vacia();
    for (int i = 0; i < n; ++i) {
      TProduct p;
      p.name =
          (i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)] : "Device " + std::to_string(i)).c_str();
      devs.Anyade(p, -1);
    }
  }
  // Fills the list as the device page does after a search.
  void Fill(TManagerDevices& dev) {
    TDataElements data;
    data.devices = &Utils().GetDevicesV();
    Utils().Show_Contents_ScrollWindow(&TManagerDevices_base::func_get_devices, &data, dev.m_devices_panel,
                                       dev.m_chkbox_devs_vec, 0, 6011);
  }
  // The captions of the boxes on show, in row order.
  std::vector<std::string> Rows(TManagerDevices& dev) {
    std::vector<std::string> out;
    for (int i = 0; i < dev.m_chkbox_devs_vec.Numero(); ++i) out.push_back(dev.m_chkbox_devs_vec[i]->CaptionUtf8());
    return out;
  }
  static std::vector<std::string> Range(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("Device " + std::to_string(i));
    return out;
  }
  // The check boxes the panel holds (the vector must hold exactly those).
  int BoxesInPanel(TManagerDevices& dev) {
    int n = 0;
    for (int i = 0; i < dev.m_devices_panel->ControlCount(); ++i) {
      if (dynamic_cast<TCheckBox*>(dev.m_devices_panel->Controls(i)) != nullptr) ++n;
    }
    return n;
  }
};

TEST_F(ScrollList, SixRowsNeedNoScrollBarSevenDo) {
  struct Case {
    int rows;
    bool bar;
    int shown;
  } cases[] = {{1, false, 1}, {6, false, 6}, {7, true, 7}, {15, true, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    TManagerDevices& dev = MakeFrame();
    dev.State_Machine(STAT_INIT);
    Records(c.rows);
    Fill(dev);
    EXPECT_EQ(Cell("m_devices_panel").substr(0, 1), "V");
    EXPECT_EQ(Item("m_scrollbar").visible, c.bar);
    if (c.bar) {
      EXPECT_EQ(form_->m_scrollbar->Max(), c.rows - 1);
      EXPECT_EQ(form_->m_scrollbar->Min(), 0);
      EXPECT_EQ(form_->m_scrollbar->Position(), 0);
      EXPECT_EQ(form_->m_scrollbar->LargeChange(), 7);
    }
    EXPECT_EQ(Rows(dev), Range(0, c.shown - 1));
    EXPECT_EQ(BoxesInPanel(dev), c.shown);
    // Each box: at x 40, 22 pixels below the one before, 580 x 30, bold, in
    // the wizard's font, shown and enabled, tagged as a device row.
    for (int i = 0; i < dev.m_chkbox_devs_vec.Numero(); ++i) {
      TCheckBox* b = dev.m_chkbox_devs_vec[i];
      EXPECT_EQ(b->Parent(), form_->m_devices_panel);
      EXPECT_EQ(b->Owner(), form_->m_devices_panel);
      EXPECT_EQ(b->Left(), 40);
      EXPECT_EQ(b->Top(), 22 * i);
      EXPECT_EQ(b->Width(), 580);
      EXPECT_EQ(b->Height(), 30);
      EXPECT_EQ(b->Tag(), 6011);
      EXPECT_EQ(b->Font()->Style(), fsBold);
      EXPECT_STREQ(b->Font()->Name(), "Trebuchet MS");
      EXPECT_TRUE(b->Visible());
      EXPECT_TRUE(b->Enabled());
      EXPECT_FALSE(b->Checked());
    }
    frame_.reset();
  }
}

TEST_F(ScrollList, TheScrollBarChoosesThePageAndThePageStartsAtAMultipleOfSix) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  Records(15);
  Fill(dev);
  struct Step {
    int drag;
    int first, last;
    int bar;  // where the bar is afterwards
  } steps[] = {{9, 6, 12, 6}, {14, 12, 14, 12}, {5, 0, 6, 0}, {6, 6, 12, 6}, {0, 0, 6, 0}, {13, 12, 14, 12}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.drag);
    ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", s.drag));
    EXPECT_EQ(Rows(dev), Range(s.first, s.last));
    EXPECT_EQ(BoxesInPanel(dev), s.last - s.first + 1);
    EXPECT_EQ(Utils().m_posScrollBar, s.first);
    EXPECT_EQ(form_->m_scrollbar->Position(), s.bar);
    EXPECT_EQ(dev.m_chkbox_devs_vec[0]->Top(), 0);
  }
}

TEST_F(ScrollList, TicksComeFromTheRecordsAndSurviveScrolling) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  Records(15);
  Utils().GetDevicesV()[2].selected = true;
  Utils().GetDevicesV()[13].selected = true;
  Fill(dev);
  auto ticks = [&] {
    std::vector<bool> out;
    for (int i = 0; i < dev.m_chkbox_devs_vec.Numero(); ++i) out.push_back(dev.m_chkbox_devs_vec[i]->Checked());
    return out;
  };
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true, false, false, false, false}));
  ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", 12));
  EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
  ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", 0));
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true, false, false, false, false}));
}

TEST_F(ScrollList, TheScrollBarOnceShownStaysAndAShorterListShowsItsRows) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  Records(15);
  Fill(dev);
  ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", 14));
  ASSERT_EQ(Rows(dev), Range(12, 14));
  // The next search finds 4 devices: the bar stays with its old maximum, back
  // at 0, and the 4 rows show (the page start the bar had is past the list).
  Records(4);
  Fill(dev);
  EXPECT_EQ(Rows(dev), Range(0, 3));
  EXPECT_TRUE(Item("m_scrollbar").visible);
  EXPECT_EQ(form_->m_scrollbar->Max(), 14);
  EXPECT_EQ(form_->m_scrollbar->Position(), 0);
  EXPECT_EQ(Utils().m_posScrollBar, 0);
  // 10 devices while the bar was on the third page: the last page shows.
  Records(15);
  Fill(dev);
  ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", 14));
  Records(10);
  Fill(dev);
  EXPECT_EQ(Rows(dev), Range(6, 9));
  EXPECT_EQ(form_->m_scrollbar->Max(), 9);
  EXPECT_EQ(form_->m_scrollbar->Position(), 6);
}

TEST_F(ScrollList, AFillWhileTheBarIsDownMakesOnePageOfBoxes) {
  // A new search fills the list while the bar is away from the top: the fill's
  // own moves of the bar must not fill the panel a second time inside it.
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  Records(15);
  Fill(dev);
  ASSERT_TRUE(model::Scroll(*form_, "m_scrollbar", 9));
  LogCapture cap;
  Fill(dev);
  EXPECT_EQ(Rows(dev), Range(6, 12));
  EXPECT_EQ(BoxesInPanel(dev), 7);
  EXPECT_EQ(dev.m_chkbox_devs_vec.Numero(), 7);
  EXPECT_EQ(form_->m_scrollbar->Position(), 6);
  // One line per box made, in row order.
  const std::vector<std::string> texts = tracelines::Texts(cap);
  std::vector<std::string> added;
  for (const std::string& t : texts) {
    if (t.find("add device to panel") != std::string::npos) added.push_back(t);
  }
  ASSERT_EQ(added.size(), 7u);
  EXPECT_EQ(added[0], "TManagerUtils::Show_Contents_ScrollWindow() . add device to panel pos=6");
  EXPECT_EQ(added[6], "TManagerUtils::Show_Contents_ScrollWindow() . add device to panel pos=12");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "TManagerUtils::Get_Position_ScrollWindow() . pos scrollbar=6"),
            texts.end());
}

TEST_F(ScrollList, LongMultibyteAndIdenticalNamesShowAsTheyAre) {
  TManagerDevices& dev = MakeFrame();
  dev.State_Machine(STAT_INIT);
  const std::string long_name(300, 'x');
  const std::vector<std::string> names = {"Seyvan: Ñandú Ωmega \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac", long_name,
                                          "Twin", "Twin"};
  Records(4, names);
  Fill(dev);
  EXPECT_EQ(Rows(dev), names);
}

TEST_F(ScrollList, TheHelpersOnAPanelWithoutScrollBar) {
  TManagerDevices& dev = MakeFrame();
  TPanel panel(nullptr);
  EXPECT_EQ(TManagerUtils::findScrollbars(&panel), -1);
  EXPECT_EQ(TManagerUtils::Get_Position_ScrollWindow(&panel), 0);
  EXPECT_EQ(TManagerUtils::findScrollbars(nullptr), -1);
  // The window's panel: the bar is found by its name among the panel's controls.
  const int i = TManagerUtils::findScrollbars(dev.m_devices_panel);
  ASSERT_GE(i, 0);
  EXPECT_EQ(dev.m_devices_panel->Controls(i), form_->m_scrollbar);
  // Cleaning leaves the window's bar (not the panel's own) in place.
  Records(8);
  Fill(dev);
  TManagerUtils::Clean_Contents_ScrollWindow(dev.m_devices_panel, dev.m_chkbox_devs_vec);
  EXPECT_EQ(dev.m_chkbox_devs_vec.Numero(), 0);
  EXPECT_EQ(BoxesInPanel(dev), 0);
  EXPECT_EQ(TManagerUtils::findScrollbars(dev.m_devices_panel), i);
}

}  // namespace
