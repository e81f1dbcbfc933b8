// The model back-end of the controls: no widgets, a fixed-advance measurer,
// dialogs answered from a script; plus the scene dump and the test helpers
// that act on controls by name.
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "VLogG.h"

namespace plat::gui {

namespace {

// One mutex guards every field: the queues of answers waiting for dialogs, the record of dialogs
// shown, the handler and the pointer. Code here locks it around each access and releases it before
// calling a handler.
struct Script {
  std::mutex mu;
  std::deque<int> boxes;
  std::deque<std::string> folders;  // "" = cancelled
  std::vector<model::DialogRecord> shown;
  std::function<void(const std::string&)> unscripted;
  bool pointer_valid = false;
  TPoint pointer;
};

// Allocated once and never deleted, so it stays usable while other static objects are being
// destroyed at exit.
Script& S() {
  static Script* s = new Script;
  return *s;
}

// Copies the handler under the lock and calls it after the lock is released. The handler may call
// Dialogs() or ScriptMessageBox(), which take the same non-recursive mutex and would deadlock
// otherwise. Callers must not hold the mutex either.
void Unscripted(const std::string& what) {
  std::function<void(const std::string&)> h;
  {
    std::lock_guard<std::mutex> g(S().mu);
    h = S().unscripted;
  }
  VLogG("ModelGui", SVL_ERR, Log_DefaultFlag, 0, NO_TAG, "%s shown without a scripted answer", what.c_str());
  if (h) h(what);
}

class ModelWidgetBackend final : public WidgetBackend {
 public:
  const char* Name() const override { return "model"; }
  // With no peer, Peer() stays null and Walk reports the model's own values.
  std::unique_ptr<ControlPeer> CreatePeer(TControl&) override { return nullptr; }
  TSize MeasureText(const TFont&, const char16_t*, int len) override {
    // Width grows by kAdvance per UTF-16 unit, whatever the font: 5 units give 5 * kAdvance. Empty
    // text has width 0 but still a full line height.
    return {len > 0 ? len * model::kAdvance : 0, model::kLineHeight};
  }
  int MessageBox(TForm*, const UnicodeString& text, const UnicodeString& caption, UINT flags) override {
    int answer = 0;
    bool scripted = false;
    {
      std::lock_guard<std::mutex> g(S().mu);
      // Recorded before an answer is looked for, so a box without a scripted answer also appears
      // in Dialogs().
      S().shown.push_back({"message", UnicodeToUtf8(text), UnicodeToUtf8(caption), flags});
      if (!S().boxes.empty()) {
        answer = S().boxes.front();
        S().boxes.pop_front();
        scripted = true;
      }
    }
    // Runs outside the lock scope because Unscripted locks the mutex itself. The box then returns
    // 0.
    if (!scripted) Unscripted("message box \"" + UnicodeToUtf8(caption) + "\": " + UnicodeToUtf8(text));
    return answer;
  }
  bool PickFolder(const UnicodeString& title, UnicodeString& path) override {
    std::string answer;
    bool scripted = false;
    {
      std::lock_guard<std::mutex> g(S().mu);
      // The field that holds the message text of a box holds the starting folder here.
      S().shown.push_back({"folder", UnicodeToUtf8(path), UnicodeToUtf8(title), 0});
      if (!S().folders.empty()) {
        answer = S().folders.front();
        S().folders.pop_front();
        scripted = true;
      }
    }
    if (!scripted) Unscripted("folder picker \"" + UnicodeToUtf8(title) + "\"");
    // An empty answer comes from a scripted cancel or from a missing script; either way path keeps
    // its incoming value.
    if (answer.empty()) return false;
    path = Utf8ToUnicode(answer.c_str());
    return true;
  }
};

ModelWidgetBackend& Model() {
  static auto* m = new ModelWidgetBackend;
  return *m;
}

// Null means that the model back-end is in use.
std::atomic<WidgetBackend*> g_backend{nullptr};

SceneItem ModelItem(const TControl& c) {
  SceneItem it;
  it.name = c.Name();
  it.kind = KindName(c.Kind());
  it.parent = c.Parent() != nullptr ? c.Parent()->Name() : "";
  it.visible = c.Visible();
  it.enabled = c.Enabled();
  it.x = c.Left();
  it.y = c.Top();
  it.w = c.Width();
  it.h = c.Height();
  // The dump carries what the screen shows, so a password edit gives its mask and not its text.
  if (c.Kind() == ControlKind::Edit) {
    it.caption = UnicodeToUtf8(static_cast<const TEdit&>(c).DisplayText());
  } else if (c.Kind() == ControlKind::Panel && !static_cast<const TPanel&>(c).ShowCaption()) {
    it.caption.clear();
  } else {
    it.caption = c.CaptionUtf8();
  }
  if (c.Kind() == ControlKind::ScrollBar) it.value = static_cast<const TScrollBar&>(c).Position();
  if (c.Kind() == ControlKind::ProgressBar) it.value = static_cast<const TProgressBar&>(c).Position();
  if (c.Kind() == ControlKind::CheckBox) it.value = static_cast<const TCheckBox&>(c).Checked() ? 1 : 0;
  it.colour = ColorToRGB(c.Color());
  it.font_colour = ColorToRGB(c.Font()->Color());
  it.font_name = c.Font()->Name();
  it.font_height = c.Font()->PixelHeight();
  it.font_style = c.Font()->Style();
  return it;
}

// Adds a control before its children, and siblings in z order, so a later sibling lies above an
// earlier one.
void Walk(const TControl& c, bool from_widgets, std::vector<SceneItem>& out) {
  SceneItem it = ModelItem(c);
  if (from_widgets && c.Peer() != nullptr) {
    // The peer fills a copy, so a ReadScene that fails halfway cannot leave mixed values in the
    // model's item.
    SceneItem w = it;
    if (c.Peer()->ReadScene(w)) it = w;
  }
  out.push_back(it);
  if (c.Kind() == ControlKind::Form || dynamic_cast<const TWinControl*>(&c) != nullptr) {
    const auto& wc = static_cast<const TWinControl&>(c);
    for (int i = 0; i < wc.ControlCount(); ++i) Walk(*wc.Controls(i), from_widgets, out);
  }
}

// Timers have no parent, so Walk never meets them. This follows ownership instead, and recurses
// because a timer may be owned by a component other than the form. The value of a timer item is
// its interval.
void Timers(const TComponent& owner, std::vector<SceneItem>& out) {
  for (int i = 0; i < owner.ComponentCount(); ++i) {
    const TComponent* comp = owner.Components(i);
    if (const auto* t = dynamic_cast<const TTimer*>(comp)) {
      SceneItem it;
      it.name = t->Name();
      it.kind = "timer";
      it.enabled = t->Enabled();
      it.value = static_cast<int>(t->Interval());
      out.push_back(it);
    }
    Timers(*comp, out);
  }
}

std::vector<SceneItem> Dump(TForm& form, bool from_widgets) {
  std::vector<SceneItem> out;
  if (!GuiThreadCall("SceneDump")) return out;
  Walk(form, from_widgets, out);
  Timers(form, out);
  return out;
}

// A user's action reaches only a control that shows and is enabled.
TControl* Reachable(TForm& form, const char* name, ControlKind want1, ControlKind want2) {
  TControl* c = model::Find(form, name);
  if (c == nullptr) return nullptr;
  // Callers cast the result to the class of the wanted kind without a further check, so this test
  // must stay.
  if (c->Kind() != want1 && c->Kind() != want2) return nullptr;
  if (!c->Showing() || !c->EffectivelyEnabled()) return nullptr;
  return c;
}

}  // namespace

// Only the pointer is stored: the caller keeps ownership and must keep the back-end alive while it
// is set. Null returns to the model.
void SetWidgetBackend(WidgetBackend* backend) { g_backend.store(backend); }

WidgetBackend& CurrentWidgetBackend() {
  WidgetBackend* b = g_backend.load();
  return b != nullptr ? *b : Model();
}

bool ModelBackendActive() { return g_backend.load() == nullptr; }

// Writes one line of 16 tab-separated fields per item. Only numbers go through the fixed buffer;
// strings are appended directly, so a long caption is not cut. Colours are padded to six hex
// digits: 0xFF becomes 0000FF.
std::string SceneText(const std::vector<SceneItem>& items) {
  std::string out;
  char buf[128];
  for (const SceneItem& it : items) {
    out += it.name + "\t" + it.kind + "\t" + it.parent + "\t";
    std::snprintf(buf, sizeof buf, "%d\t%d\t%d\t%d\t%d\t%d\t", it.visible ? 1 : 0, it.enabled ? 1 : 0, it.x, it.y, it.w,
                  it.h);
    out += buf;
    out += "\"" + it.caption + "\"\t";
    std::snprintf(buf, sizeof buf, "%06X\t%06X\t", it.colour, it.font_colour);
    out += buf;
    out += it.font_name;
    std::snprintf(buf, sizeof buf, "\t%d\t%u\t%d\n", it.font_height, it.font_style, it.value);
    out += buf;
  }
  return out;
}

std::vector<SceneItem> SceneDump(TForm& form) { return Dump(form, true); }
std::vector<SceneItem> ModelSceneDump(TForm& form) { return Dump(form, false); }

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
  if (!GuiThreadCall("MessageBoxW")) return 0;
  return CurrentWidgetBackend().MessageBox(FormOfWindow(owner), UnicodeString(text), UnicodeString(caption), type);
}

UnicodeString PickFolderDialog(const UnicodeString& title, const UnicodeString& start) {
  if (!GuiThreadCall("PickFolderDialog")) return UnicodeString();
  // The path goes in as the starting folder and comes out as the choice. An empty result means
  // that nothing was picked or the call was refused.
  UnicodeString path = start;
  if (!CurrentWidgetBackend().PickFolder(title, path)) return UnicodeString();
  return path;
}

namespace model {

// Checks the form, then its controls depth-first by parent, so the first of several controls with
// the same name wins. The null test comes first because comparing a std::string with a null
// pointer is undefined.
TControl* Find(TForm& form, const char* name) {
  if (name == nullptr) return nullptr;
  if (std::string(form.Name()) == name) return &form;
  std::function<TControl*(TWinControl&)> find = [&](TWinControl& w) -> TControl* {
    for (int i = 0; i < w.ControlCount(); ++i) {
      TControl* c = w.Controls(i);
      if (std::string(c->Name()) == name) return c;
      if (auto* cw = dynamic_cast<TWinControl*>(c)) {
        if (TControl* f = find(*cw)) return f;
      }
    }
    return nullptr;
  };
  return find(form);
}

// Searches by owner, unlike Find. The result is also null when the name belongs to a component
// that is not a timer.
TTimer* FindTimer(TForm& form, const char* name) { return dynamic_cast<TTimer*>(form.FindComponent(name)); }

namespace {
bool ClickKinds(TForm& form, const char* name, bool move_pointer) {
  TControl* c = model::Find(form, name);
  if (c == nullptr || c->Kind() == ControlKind::Form || c->Kind() == ControlKind::Edit) return false;
  if (!c->Showing() || !c->EffectivelyEnabled()) return false;
  // The pointer moves before the click so that a handler asking for its position finds it over the
  // control. A control at (100, 50) sized 80 by 24 puts it at (140, 62).
  if (move_pointer) {
    const TPoint o = c->ClientOrigin();
    MovePointer(o.X + c->Width() / 2, o.Y + c->Height() / 2);
  }
  // Bars take the pointer but no click, so the call reports false although the pointer has moved.
  if (c->Kind() == ControlKind::ScrollBar || c->Kind() == ControlKind::ProgressBar) return false;
  c->Click();
  return true;
}
}  // namespace

bool Click(TForm& form, const char* name) { return ClickKinds(form, name, true); }

// Differs from Click in leaving the pointer where it was, so a handler can tell a key press from a
// mouse click.
bool PressKey(TForm& form, const char* name) {
  TControl* c = Reachable(form, name, ControlKind::Button, ControlKind::BitBtn);
  if (c == nullptr) return false;
  static_cast<TWinControl*>(c)->SetFocus();
  c->Click();
  return true;
}

bool Tick(TForm& form, const char* name, bool checked) {
  auto* c = static_cast<TCheckBox*>(Reachable(form, name, ControlKind::CheckBox, ControlKind::CheckBox));
  if (c == nullptr) return false;
  // A box already in the wanted state counts as success and runs no handler. Otherwise the click
  // toggles it, which also moves the pointer.
  if (c->Checked() != checked) return Click(form, name);
  return true;
}

bool Type(TForm& form, const char* name, const char* utf8) {
  auto* c = static_cast<TEdit*>(Reachable(form, name, ControlKind::Edit, ControlKind::Edit));
  if (c == nullptr || c->ReadOnly()) return false;
  c->SetFocus();
  UnicodeString text = Utf8ToUnicode(utf8);
  // Typing replaces the whole text. With MaxLength 8, "abcdefghij" becomes "abcdefgh"; 0 sets no
  // limit.
  if (c->MaxLength() > 0 && text.Length() > c->MaxLength()) text.s.resize(static_cast<size_t>(c->MaxLength()));
  c->SetText(text);
  return true;
}

// True means the bar was reached; the position it ends at may differ, since SetPosition clamps.
bool Scroll(TForm& form, const char* name, int position) {
  auto* c = static_cast<TScrollBar*>(Reachable(form, name, ControlKind::ScrollBar, ControlKind::ScrollBar));
  if (c == nullptr) return false;
  c->SetPosition(position);
  return true;
}

// Does not wait for the interval to pass, but refuses a stopped timer.
bool FireTimer(TForm& form, const char* name) {
  TTimer* t = FindTimer(form, name);
  if (t == nullptr || !t->Enabled()) return false;
  t->Fire();
  return true;
}

void MovePointer(int x, int y) {
  std::lock_guard<std::mutex> g(S().mu);
  S().pointer = {x, y};
  S().pointer_valid = true;
}

// Keeps the last coordinates, so Pointer() still returns them; check PointerValid() before relying
// on them.
void PointerAway() {
  std::lock_guard<std::mutex> g(S().mu);
  S().pointer_valid = false;
}

TPoint Pointer() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().pointer;
}

bool PointerValid() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().pointer_valid;
}

void ScriptMessageBox(int button) {
  std::lock_guard<std::mutex> g(S().mu);
  S().boxes.push_back(button);
}

void ScriptFolder(const char* path) {
  std::lock_guard<std::mutex> g(S().mu);
  // Null is queued as an empty string, which the picker reports as cancelled.
  S().folders.push_back(path != nullptr ? path : "");
}

std::vector<DialogRecord> Dialogs() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().shown;
}

// The unscripted handler stays installed, as do the last pointer coordinates.
void Reset() {
  std::lock_guard<std::mutex> g(S().mu);
  S().boxes.clear();
  S().folders.clear();
  S().shown.clear();
  S().pointer_valid = false;
}

void SetUnscriptedHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> g(S().mu);
  S().unscripted = std::move(handler);
}

// Two boxes and one folder still queued give 3; 0 means that every scripted answer was used.
int PendingScript() {
  std::lock_guard<std::mutex> g(S().mu);
  return static_cast<int>(S().boxes.size() + S().folders.size());
}

}  // namespace model
}  // namespace plat::gui
