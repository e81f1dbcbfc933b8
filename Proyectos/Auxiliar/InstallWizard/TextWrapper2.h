#pragma once
// Breaking a label's text into lines that fit a width in pixels. The breaker
// walks the text once and hands each finished line to a sink; the label sink
// rebuilds the caption with line feeds. A wrapper object serves one wrap: it
// ends with a line just output, so a second wrap would begin with a new line.
#include "DString.h"

class TControl;

class TextWrapper2 {
 public:
  TextWrapper2() = default;
  virtual ~TextWrapper2() = default;
  TextWrapper2(const TextWrapper2&) = delete;
  TextWrapper2& operator=(const TextWrapper2&) = delete;

  // Breaks text into lines of at most widthMax pixels, measured with the
  // wizard's canvas font (the control is only handed to the measurer). A line
  // breaks only at a space and only when the line with the current character
  // is wider than widthMax; the space at the break is dropped; a word wider than
  // widthMax stays whole; widthMax below 0 only measures; line feeds stay
  // breaks. numlines is increased (never reset); h_text gets the width of the
  // last line as measured last.
  void Wrap(TControl* control, const char* text, int widthMax, int& numlines, int& h_text);

 protected:
  // Each finished line, without its line break.
  virtual void OnOutputLine(const DString& line) = 0;
  // A new line starts after an output line.
  virtual void OnNewLine() {}

  void DoOutputLine(const DString& line);
  // True once after each output line.
  bool IsStartOfNewLine();

  bool m_eol = false;
};

// Rebuilds a label's caption with a line feed at each break.
class LabelWrapper2 : public TextWrapper2 {
 public:
  LabelWrapper2() = default;
  ~LabelWrapper2() override = default;

  // Wraps the control's caption to widthMax and sets it back.
  void WrapLabel(TControl* control, int widthMax, int& numlines, int& h_text);

  DString m_text;

 protected:
  void OnOutputLine(const DString& line) override;
  void OnNewLine() override;
};
