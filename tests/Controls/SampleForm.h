/*
 * The constructor builds a fixed control tree through Make, which gives each control its owner,
 * name, parent and bounds. Parents must exist before their children: panel comes before its edits
 * and buttons, and inner before bar. The form starts hidden from a test's view of behaviour:
 * handlers are unset and the timer is off, so a test sets what it needs before ShowForm.
 */
#pragma once
// A small window for the control-layer tests: one control of each kind, some
// nested in panels, two pictures aligned to the edges and a timer.
#include "Controls/Controls.h"

// A small window with one control of each kind, some nested in panels.
class SampleForm : public TForm {
 public:
  // No owner is passed, so whoever creates the form also ends its life, on the stack or with
  // delete.
  SampleForm() : TForm(nullptr) {
    SetName("sample");
    SetBounds(10, 20, 400, 300);
    SetCaption("Sample");
    SetColor(clWindow);
    header = Make<TImage>("header", this, 0, 0, 392, 40);
    header->SetAlign(alTop);
    footer = Make<TImage>("footer", this, 0, 0, 392, 30);
    // Alignment overrides the top of 0 given above and moves the picture to the bottom edge.
    footer->SetAlign(alBottom);
    panel = Make<TPanel>("panel", this, 0, 50, 392, 200);
    panel->SetBevelOuter(bvNone);
    panel->SetShowCaption(false);
    title = Make<TLabel>("title", panel, 10, 5, 200, 17);
    // Keeps the label 200 wide however long its caption grows.
    title->SetAutoSize(false);
    title->Font()->SetName("Tahoma");
    title->Font()->SetHeight(-13);
    link = Make<TLinkLabel>("link", panel, 10, 30, 5, 20);
    link->Font()->SetName("Trebuchet MS");
    link->Font()->SetHeight(-15);
    // TColor holds blue, green, red from the high byte down: red is A1, green B4, blue 24.
    link->Font()->SetColor(0x24B4A1);
    ok = Make<TButton>("ok", panel, 100, 150, 140, 30);
    ok->SetCaption("OK");
    // Parented to the form, not the panel: it spans 360 to 385 across and 5 to 30 down, so it lies
    // over the 40-high header.
    help = Make<TBitBtn>("help", this, 360, 5, 25, 25);
    edit = Make<TEdit>("edit", panel, 10, 60, 120, 24);
    pass = Make<TEdit>("pass", panel, 10, 90, 120, 24);
    pass->SetPasswordChar(u'*');
    box = Make<TCheckBox>("box", panel, 200, 60, 150, 20);
    box->SetCaption("Device");
    inner = Make<TPanel>("inner", panel, 200, 90, 180, 50);
    // 164 + 16 = 180, so the bar fills the right edge of inner.
    bar = Make<TScrollBar>("bar", inner, 164, 0, 16, 50);
    bar->SetKind(sbVertical);
    progress = Make<TProgressBar>("progress", panel, 10, 120, 300, 15);
    // A timer has no place on screen, so it bypasses Make and gets only an owner and a name.
    beat = new TTimer(this);
    beat->SetName("beat");
    beat->SetEnabled(false);
  }

  template <class C>
  C* Make(const char* name, TWinControl* parent, int x, int y, int w, int h) {
    // The form owns every control made here, even nested ones; destroying the components of inner
    // therefore leaves bar alone.
    C* c = new C(this);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
  }

  // Plain pointers for the tests to reach; the form, as owner, deletes the controls.
  TImage *header, *footer;
  TPanel *panel, *inner;
  TLabel* title;
  TLinkLabel* link;
  TButton* ok;
  TBitBtn* help;
  TEdit *edit, *pass;
  TCheckBox* box;
  TScrollBar* bar;
  TProgressBar* progress;
  TTimer* beat;
};
