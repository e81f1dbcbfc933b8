// Text wrapping of labels with the model measurer (every UTF-16 unit 7 pixels):
// breaks only at spaces and only past the limit, words wider than the limit
// stay whole, line feeds stay breaks and count, a second wrap counts more, the
// follower's place after the wrapped text, and characters of several bytes are
// measured by their UTF-16 form and never cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Controls/Controls.h"
#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "TLabelWrap.h"
#include "TManagerDevices.h"
#include "TextWrapper2.h"

namespace {

using plat::gui::model::kAdvance;

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t p = s.find('\n', start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

// The line's width in the model measurer.
int Width(const std::string& line) {
  int w = 0;
  TLabelWrap::getTextExtent(nullptr, line.c_str(), &w, nullptr);
  return w;
}

struct Wrapped {
  std::string caption;
  int numlines;
  int h_text;
};

Wrapped WrapLabel(const std::string& text, int width, int h_start = 0) {
  TLabel label(nullptr);
  label.SetAutoSize(false);
  label.SetCaption(text.c_str());
  Wrapped w{"", 0, h_start};
  TLabelWrap::Wrap(&label, width, w.numlines, w.h_text);
  w.caption = label.CaptionUtf8();
  return w;
}

TEST(Wrap, LinesBreakAtSpacesOnlyPastTheLimit) {
  const std::string wide(46, 'c');  // 322 pixels
  const std::string nospace(56, 'c');
  struct Case {
    std::string text;
    int limit;
    std::string caption;
    int numlines;
    int h_text;
  } cases[] = {
      // 15 characters are 105 pixels: the fourth word goes to the next line.
      {"aaa bbb ccc ddd eee fff", 100, "aaa bbb ccc\nddd eee fff", 2, 77},
      // Exactly at the limit stays on the line.
      {"aaaa bbbb", 63, "aaaa bbbb", 1, 63},
      {"aaaa bbbb", 62, "aaaa\nbbbb", 2, 28},
      // A word wider than the limit stays whole on its own line.
      {"ab " + wide + " dd", 100, "ab\n" + wide + "\ndd", 3, 14},
      {wide, 100, wide, 1, 46 * kAdvance},
      // No space: never broken.
      {nospace, 100, nospace, 1, 56 * kAdvance},
      // Two spaces in a row: the second starts the next line.
      {"aaaaaaaaaaaa  bbbbbb", 90, "aaaaaaaaaaaa\n bbbbbb", 2, 49},
      // A limit below 0 only measures.
      {"aaa bbb ccc ddd eee fff", -1, "aaa bbb ccc ddd eee fff", 1, 23 * kAdvance},
      // Line feeds stay breaks and count once more each.
      {"aaa bbb\nccc", 100, "aaa bbb\nccc", 3, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Wrapped w = WrapLabel(c.text, c.limit);
    EXPECT_EQ(w.caption, c.caption);
    EXPECT_EQ(w.numlines, c.numlines);
    EXPECT_EQ(w.h_text, c.h_text);
    if (c.limit >= 0) {
      for (const std::string& l : Lines(w.caption)) {
        if (l.find(' ') != std::string::npos) {
          EXPECT_LE(Width(l), c.limit) << l;
        }
      }
    }
  }
}

TEST(Wrap, EachBreakDropsExactlyOneSpace) {
  const std::string text =
      "The wizard copies the maps and the data of your account onto the device you connected to this computer";
  const Wrapped w = WrapLabel(text, 100);
  std::string joined;
  for (const std::string& l : Lines(w.caption)) {
    EXPECT_LE(Width(l), 100) << l;
    if (!joined.empty()) joined += ' ';
    joined += l;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(w.numlines, static_cast<int>(Lines(w.caption).size()));
}

TEST(Wrap, AnEmptyTextIsOneEmptyLineAndLeavesTheWidth) {
  const Wrapped w = WrapLabel("", 100, 77);
  EXPECT_EQ(w.caption, "");
  EXPECT_EQ(w.numlines, 1);
  EXPECT_EQ(w.h_text, 77);
}

TEST(Wrap, ASecondWrapKeepsTheBreaksAndCountsEachTwice) {
  TLabel label(nullptr);
  label.SetAutoSize(false);
  label.SetCaption("aaa bbb ccc ddd eee fff ggg hhh");
  int first = 0, h = 0;
  TLabelWrap::Wrap(&label, 100, first, h);
  const std::string once = label.CaptionUtf8();
  int second = 0;
  TLabelWrap::Wrap(&label, 100, second, h);
  EXPECT_EQ(label.CaptionUtf8(), once);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 5);
  // A wrapper object used twice starts its second wrap with a new line.
  LabelWrapper2 sink;
  int n = 0;
  h = 0;
  sink.Wrap(nullptr, "aa", 100, n, h);
  sink.Wrap(nullptr, "bb", 100, n, h);
  EXPECT_EQ(std::string(sink.m_text.c_str()), "aa\nbb");
  EXPECT_EQ(n, 3);
}

TEST(Wrap, CharactersOfSeveralBytesAreMeasuredByTheirUtf16Form) {
  // 8 UTF-16 units (56 pixels) in 15 bytes: by bytes it would break at 60.
  EXPECT_EQ(WrapLabel("éééé ééé", 60).caption, "éééé ééé");
  EXPECT_EQ(Width("éééé ééé"), 8 * kAdvance);
  // A character outside the basic plane is two units.
  EXPECT_EQ(Width("\xF0\x9F\x97\xBA"), 2 * kAdvance);
  // Broken at the space, never inside a character.
  const Wrapped w = WrapLabel("Karte Österreich 北京市地图 Übersicht", 100);
  for (const std::string& l : Lines(w.caption)) {
    EXPECT_EQ(plat::gui::UnicodeToUtf8(plat::gui::Utf8ToUnicode(l.c_str())), l) << "a line cut inside a character";
  }
  EXPECT_EQ(w.caption, "Karte\nÖsterreich\n北京市地图\nÜbersicht");
  EXPECT_EQ(w.h_text, 9 * kAdvance);
}

// The back-end in use, with a count of the UTF-16 units it was asked to measure.
class CountingBackend : public plat::gui::WidgetBackend {
 public:
  CountingBackend() : inner_(plat::gui::CurrentWidgetBackend()) { plat::gui::SetWidgetBackend(this); }
  ~CountingBackend() override { plat::gui::SetWidgetBackend(nullptr); }
  const char* Name() const override { return inner_.Name(); }
  std::unique_ptr<plat::gui::ControlPeer> CreatePeer(TControl& control) override { return inner_.CreatePeer(control); }
  TSize MeasureText(const TFont& font, const char16_t* text, int len) override {
    measured += len;
    return inner_.MeasureText(font, text, len);
  }
  int MessageBox(TForm* owner, const UnicodeString& text, const UnicodeString& caption, UINT flags) override {
    return inner_.MessageBox(owner, text, caption, flags);
  }
  bool PickFolder(const UnicodeString& title, UnicodeString& path) override { return inner_.PickFolder(title, path); }

  long long measured = 0;

 private:
  plat::gui::WidgetBackend& inner_;
};

// A long text without spaces (a path or an address in a status text, a name
// from a damaged answer) is wrapped every tick on the GUI thread: its wrap
// measures in proportion to its length, not a whole line per character.
TEST(Wrap, ALongTextWithoutSpacesIsMeasuredInProportionToItsLength) {
  ASSERT_TRUE(plat::gui::ModelBackendActive());
  const std::string word(20000, 'x');
  struct Case {
    std::string text;
    int limit;
    std::string caption;
    int numlines;
    int h_text;
  } cases[] = {
      {word, 100, word, 1, 20000 * kAdvance},
      {word, -1, word, 1, 20000 * kAdvance},
      {"aa " + word, 100, "aa\n" + word, 2, 20000 * kAdvance},
      {word + " bb", 100, word + "\nbb", 2, 2 * kAdvance},
      {word + "\n" + word, 100, word + "\n" + word, 3, 20000 * kAdvance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption.substr(0, 4) + "... limit " + std::to_string(c.limit));
    long long measured = 0;
    Wrapped w;
    {
      CountingBackend counting;
      w = WrapLabel(c.text, c.limit);
      measured = counting.measured;
    }
    EXPECT_EQ(w.caption, c.caption);
    EXPECT_EQ(w.numlines, c.numlines);
    EXPECT_EQ(w.h_text, c.h_text);
    EXPECT_LE(measured, 4 * static_cast<long long>(c.text.size()));
  }
}

TEST(Wrap, TheFollowerGoesAfterTheWrappedText) {
  TLabel label(nullptr);
  label.SetAutoSize(false);
  label.SetBounds(20, 315, 604, 90);
  // One line 196 pixels wide: x = 196 + trunc(20 + 39.2).
  label.SetCaption(std::string(28, 'a').c_str());
  TPoint p = TLabelWrap::GetWrapSize(&label, 585);
  EXPECT_EQ(p.X, 196 + 59);
  EXPECT_EQ(p.Y, 315 + 2);
  // A last line 504 pixels wide leaves less than 140: the follower takes the next line.
  label.SetCaption(std::string(72, 'a').c_str());
  p = TLabelWrap::GetWrapSize(&label, 585);
  EXPECT_EQ(p.X, 20);
  EXPECT_EQ(p.Y, 315 + 15 + 2);
  // Two lines, the last short: the follower after it on the second line.
  label.SetCaption((std::string(80, 'a') + " bbbb").c_str());
  p = TLabelWrap::GetWrapSize(&label, 585);
  EXPECT_EQ(label.CaptionUtf8(), std::string(80, 'a') + "\nbbbb");
  EXPECT_EQ(p.X, 28 + 25);
  EXPECT_EQ(p.Y, 315 + 15 + 2);
}

TEST(Wrap, EraseAndClear) {
  struct Case {
    const char* text;
    int from, to;
    const char* result;
  } cases[] = {{"abcdef", 1, 2, "adef"},  {"abcdef", 3, 5, "abc"},    {"abcdef", 3, 40, "abc"},
               {"abcdef", 0, 0, "bcdef"}, {"abcdef", 6, 8, "abcdef"}, {"", 0, 3, ""}};
  for (const Case& c : cases) {
    DString t(c.text);
    TLabelWrap::erase(t, c.from, c.to);
    EXPECT_EQ(std::string(t.c_str() ? t.c_str() : ""), c.result) << c.text << " " << c.from << ".." << c.to;
  }
  DString t("abc");
  TLabelWrap::clear(t);
  EXPECT_TRUE(t.is_null());
}

TEST(Wrap, TheFontStylesOfAControl) {
  TLabel label(nullptr);
  label.Font()->SetStyle(fsUnderline);
  TLabelWrap::SetTextBold(&label);
  EXPECT_EQ(label.Font()->Style(), fsBold);
  TLabelWrap::SetTextStyleItalica(&label);
  EXPECT_EQ(label.Font()->Style(), fsItalic);
  TLabelWrap::SetTextNormal(&label);
  EXPECT_EQ(label.Font()->Style(), 0u);
  TLabelWrap::SetTextBold(nullptr);  // no control: nothing
}

}  // namespace
