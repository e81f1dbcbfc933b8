#pragma once
// The wrapping of label captions to a width in the wizard's canvas font, and the
// font styles of the wizard's labels.
#include "DString.h"

class TControl;
struct TPoint;

class TLabelWrap {
 public:
  // Breaks the control's caption into lines of at most width pixels (at spaces;
  // a word wider than that stays whole; width below 0 only measures). numlines
  // is increased by the lines counted; h_text is the width of the last line as
  // measured last.
  static void Wrap(TControl* control, int width, int& numlines, int& h_text);
  // Where a control that follows the label's wrapped text goes (the label's
  // caption is wrapped to width on the way).
  static TPoint GetWrapSize(TControl* label, int width);
  // The size of text (UTF-8) in pixels in the wizard's canvas font; either
  // output may be null. The control is not used.
  static void getTextExtent(TControl* control, const char* text, int* width, int* height);
  static void clear(DString& text);
  // Removes the characters from..to, both included (to past the end: the text ends at from).
  static void erase(DString& text, int from, int to);
  // The control's font: no style, italic alone, bold.
  static void SetTextNormal(TControl* control);
  static void SetTextStyleItalica(TControl* control);
  static void SetTextBold(TControl* control);
};
