#pragma once
// Display tests on a virtual X server: the toolkit started once for the test
// program, waiting for the screen to settle, screenshots read back as pixels,
// and a user's pointer and keyboard played by xdotool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Controls/Controls.h"
#include "Controls/wx/WxGui.h"
#include "platform/messageloop.h"

namespace wxdisplay {

namespace wxg = plat::gui::wx;

// Starts the toolkit before the first test and ends it after the last.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    static char name[] = "gui-test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxg::Install(1, argv)) << "no display: run under xvfb-run";
  }
  void TearDown() override { wxg::Uninstall(); }
};
inline ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Lets the X server and the toolkit settle: events are handled until the check
// holds, a bounded number of rounds (generous: the machine may be loaded). A
// check that takes a screenshot is slow itself: give it fewer rounds.
inline constexpr int kShotRounds = 60;
inline bool Settle(const std::function<bool()>& done, int rounds = 1500) {
  for (int i = 0; i < rounds; ++i) {
    wxg::Flush();
    if (done()) return true;
    plat::gui::PumpFor(20);
  }
  wxg::Flush();
  return done();
}

// A screenshot of the whole display as rows of 0x00BBGGRR pixels.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h || px.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
      return 0xFFFFFFFFu;
    }
    return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  }
  // How many pixels of the rectangle have the colour.
  int Count(const TRect& r, uint32_t colour) const {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) n += At(x, y) == colour ? 1 : 0;
    }
    return n;
  }
};

// Takes the screenshot with ImageMagick's import (binary PPM) into path.
inline bool TakeShot(const std::string& path, Shot& shot) {
  shot = Shot();
  const std::string cmd = "/usr/bin/import -window root -depth 8 'ppm:" + path + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> shot.w >> shot.h >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || shot.w <= 0 || shot.h <= 0) return false;
  std::vector<unsigned char> raw(static_cast<size_t>(shot.w) * static_cast<size_t>(shot.h) * 3);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  shot.px.resize(raw.size() / 3);
  for (size_t i = 0; i < shot.px.size(); ++i) {
    shot.px[i] = raw[i * 3] | (raw[i * 3 + 1] << 8) | (raw[i * 3 + 2] << 16);
  }
  return true;
}

// xdotool drives the pointer and the keyboard as a user would.
inline void Xdo(const std::string& args) {
  const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

inline void ClickOn(const TControl& c, int dy = 0) {
  const TRect r = wxg::ScreenRect(c);
  ASSERT_GT(r.Width(), 0) << c.Name();
  const int y = dy >= 0 ? r.Top + r.Height() / 2 + dy : r.Bottom + dy;
  Xdo("mousemove --sync " + std::to_string(r.Left + r.Width() / 2) + " " + std::to_string(y) + " click 1");
}

// In the background: waits for the message box titled `title` (a regular
// expression, anchored here), notes its window properties (state and owner)
// in `props_file`, and presses Return, the default button.
inline void AnswerWithReturn(const std::string& title, const std::string& props_file) {
  const std::string cmd =
      "(id=$(xdotool search --sync --onlyvisible --name '^" + title +
      "$' | head -n 1); xprop -id \"$id\" _NET_WM_STATE WM_TRANSIENT_FOR > '" + props_file +
      "'; xdotool windowfocus --sync \"$id\"; xdotool key --clearmodifiers Return) >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace wxdisplay
