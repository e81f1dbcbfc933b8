// Text wrapping of labels: the line breaker, the label sink, and the two
// operations the pages call (wrap a label, place the control that follows it).
// Text is measured by its UTF-16 form in the wizard's canvas font.
#include <cstring>
#include <string>

#include "Controls/Controls.h"
#include "TDownloaderGlobals.h"
#include "TLabelWrap.h"
#include "TManagerDevices.h"
#include "TextWrapper2.h"

namespace {

// Without the window's canvas (before the first activation, in tools) text is
// measured in the same font on a canvas of our own.
TCanvas* FallbackCanvas() {
  static TCanvas* canvas = [] {
    auto* c = new TCanvas();
    c->Font()->SetName("Trebuchet MS");
    c->Font()->SetCharset(DEFAULT_CHARSET);
    c->Font()->SetSize(10);
    return c;
  }();
  return canvas;
}

// The byte at i continues a UTF-8 character.
bool Continues(const char* text, size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u; }

}  // namespace

// ---------------------------------------------------------------------------
// TextWrapper2

void TextWrapper2::DoOutputLine(const DString& line) {
  OnOutputLine(line);
  m_eol = true;
}

bool TextWrapper2::IsStartOfNewLine() {
  if (!m_eol) return false;
  m_eol = false;
  return true;
}

void TextWrapper2::Wrap(TControl* control, const char* text, int widthMax, int& numlines, int& h_text) {
  if (text == nullptr) text = "";
  const size_t n = std::strlen(text);
  std::string line;
  size_t lineStart = 0;
  bool haveSpace = false;
  size_t lastSpace = 0;
  auto measure = [&](const std::string& l) {
    int w = 0;
    TLabelWrap::getTextExtent(control, l.c_str(), &w, nullptr);
    return w;
  };
  // Before the line's first space its width only becomes h_text, which the
  // next measure or line feed overwrites: it is measured once, when needed,
  // not at each character (a long text without spaces cost a measure of the
  // whole line per character).
  bool widthDue = false;
  for (size_t p = 0;; ++p) {
    if (IsStartOfNewLine()) {
      OnNewLine();
      haveSpace = false;
      line.clear();
      lineStart = p;
      numlines++;
    }
    const char c = p < n ? text[p] : '\0';
    if (c == '\n' || c == '\0') {
      if (c == '\n') {
        h_text = 0;
      } else if (widthDue) {
        h_text = measure(line);
      }
      widthDue = false;
      numlines++;
      DoOutputLine(DString(line.c_str()));
      if (c == '\0') return;
      continue;
    }
    if (c == ' ') {
      haveSpace = true;
      lastSpace = p;
    }
    line += c;
    // A character of several bytes is measured once it is whole.
    if (p + 1 < n && Continues(text, p + 1)) continue;
    if (widthMax >= 0 && haveSpace) {
      widthDue = false;
      const int w = measure(line);
      h_text = w;
      if (w > widthMax) {
        h_text = 0;
        line.resize(lastSpace - lineStart);
        DoOutputLine(DString(line.c_str()));
        p = lastSpace;
      }
    } else {
      widthDue = true;
    }
  }
}

// ---------------------------------------------------------------------------
// LabelWrapper2

void LabelWrapper2::OnOutputLine(const DString& line) { m_text += line; }

void LabelWrapper2::OnNewLine() { m_text += "\n"; }

void LabelWrapper2::WrapLabel(TControl* control, int widthMax, int& numlines, int& h_text) {
  m_text.Vacia();
  const DString caption = TManagerDevices::getLabel(control);
  Wrap(control, caption.c_str(), widthMax, numlines, h_text);
  TManagerDevices::setLabel(control, m_text.c_str());
}

// ---------------------------------------------------------------------------
// TManagerUtils

void TLabelWrap::Wrap(TControl* control, int width, int& numlines, int& h_text) {
  LabelWrapper2 wrapper;
  wrapper.WrapLabel(control, width, numlines, h_text);
}

TPoint TLabelWrap::GetWrapSize(TControl* label, int width) {
  int numlines = 0, h_text = 0;
  Wrap(label, width, numlines, h_text);
  // Too little room left on the last line: the follower takes a line of its own.
  if (width - h_text < 140) {
    h_text = 0;
    numlines += 1;
  }
  if (numlines > 0) numlines -= 1;
  TPoint p;
  p.X = h_text + static_cast<int>(20 + 0.2 * h_text);
  p.Y = (label != nullptr ? label->Top() : 0) + numlines * 15 + 2;
  return p;
}

void TLabelWrap::getTextExtent(TControl*, const char* text, int* width, int* height) {
  const UnicodeString u = plat::gui::Utf8ToUnicode(text != nullptr ? text : "");
  TCanvas* canvas = g_canvas != nullptr ? g_canvas : FallbackCanvas();
  const TSize s = canvas->TextExtent(u);
  if (width != nullptr) *width = s.cx;
  if (height != nullptr) *height = s.cy;
}

void TLabelWrap::clear(DString& text) { text.Vacia(); }

void TLabelWrap::erase(DString& text, int from, int to) {
  const int len = static_cast<int>(std::strlen(text.c_str()));
  if (from < 0) from = 0;
  if (from >= len || to < from) return;
  std::string s(text.c_str());
  if (to >= len - 1) {
    s.resize(static_cast<size_t>(from));
  } else {
    s.erase(static_cast<size_t>(from), static_cast<size_t>(to - from + 1));
  }
  text = s.c_str();
}

void TLabelWrap::SetTextNormal(TControl* control) {
  if (control != nullptr) control->Font()->SetStyle(0);
}

void TLabelWrap::SetTextStyleItalica(TControl* control) {
  if (control != nullptr) control->Font()->SetStyle(fsItalic);
}

void TLabelWrap::SetTextBold(TControl* control) {
  if (control != nullptr) control->Font()->SetStyle(fsBold);
}
