// Controls and threads: a worker that touches a control is refused and logged,
// and the way it should take, a post to the form's window, runs its call on the
// GUI thread.
#include "Controls/Controls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Controls/WidgetBackend.h"
#include "PostExecuteG.h"
#include "common/LogCapture.h"
#include "common/ModelGuiFixture.h"
#include "platform/thread.h"

namespace {

// A form with one control of each kind the tests touch, and a handler for a worker to post. It
// must be built on the GUI thread, because gui_tid takes the id of the constructing thread.
class WorkerForm : public TForm, public TBasePostExecute {
 public:
  WorkerForm() : TForm(nullptr) {
    SetName("worker_form");
    label = new TLabel(this);
    label->SetName("label");
    label->SetParent(this);
    label->SetCaption("before");
    edit = new TEdit(this);
    edit->SetParent(this);
    bar = new TProgressBar(this);
    bar->SetParent(this);
  }
  // updates rises last, so when a waiting loop sees it at 1, the caption, the bar and on_gui are
  // already set.
  void Update(TObject*) {
    on_gui = plat::CurrentThreadId() == gui_tid;
    label->SetCaption("from the worker");
    bar->SetPosition(40);
    updates++;
  }
  TLabel* label;
  TEdit* edit;
  TProgressBar* bar;
  DWORD gui_tid = plat::CurrentThreadId();
  std::atomic<bool> on_gui{false};
  std::atomic<int> updates{0};
};

class ControlsThreadTest : public ModelGuiTest {};

TEST_F(ControlsThreadTest, AWorkerTouchingAControlIsRefusedAndLogged) {
  WorkerForm f;
  LogCapture log;
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"TControl::SetCaption", [&] { f.label->SetCaption("worker"); }},
      {"TControl::SetVisible", [&] { f.label->Hide(); }},
      {"TControl::SetBounds", [&] { f.label->SetBounds(1, 2, 3, 4); }},
      {"TEdit::SetText", [&] { f.edit->SetText("secret"); }},
      {"TProgressBar::SetPosition", [&] { f.bar->SetPosition(90); }},
      {"TForm::ShowForm", [&] { f.ShowForm(); }},
      {"MessageBoxW", [&] { EXPECT_EQ(plat::gui::MessageBoxW(nullptr, u"x", u"y", 0), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    // Each call gets a fresh thread, joined before the log is read, so the line found belongs to
    // this case alone.
    std::thread t(c.call);
    t.join();
    EXPECT_TRUE(log.Contains(std::string(c.what) + " refused")) << (log.Lines().empty() ? "" : log.Lines()[0]);
  }
  // A log line is not enough: each refused call must also have left no trace, so the values are
  // still those of the constructor and no dialog was recorded.
  EXPECT_EQ(f.label->CaptionUtf8(), "before");
  EXPECT_TRUE(f.label->Visible());
  EXPECT_EQ(f.edit->TextUtf8(), "");
  EXPECT_EQ(f.bar->Position(), 0);
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(plat::gui::model::Dialogs().empty());
}

TEST_F(ControlsThreadTest, AWorkersPostRunsOnTheGuiThreadThroughTheFormsWindow) {
  WorkerForm f;
  // The window is attached before the worker starts, so the post has a window to go to.
  ASSERT_TRUE(PostExecuteAttachMainWindow(f.Handle()));
  std::thread worker([&f] { PostExecuteG(TNotifyEvent(&f, &WorkerForm::Update), nullptr); });
  // With the worker finished and nothing pumped yet, a count of 0 shows that PostExecuteG only
  // queued the call and did not run it on the worker.
  worker.join();
  EXPECT_EQ(f.updates.load(), 0) << "nothing runs before the GUI thread pumps";
  ASSERT_TRUE(plat::gui::PumpUntil([&f] { return f.updates.load() == 1; }, 60000));
  EXPECT_TRUE(f.on_gui.load());
  EXPECT_EQ(f.label->CaptionUtf8(), "from the worker");
  EXPECT_EQ(f.bar->Position(), 40);
}

}  // namespace
