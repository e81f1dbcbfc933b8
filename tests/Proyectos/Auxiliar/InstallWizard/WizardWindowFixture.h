/*
 * Sets up the program folder and the expected first look of the wizard's form for tests of its
 * window. UseProgramFolder builds the folder on disk, then points the static program path in
 * TStringNomFitx at it, so code that asks for the program's folder lands in the sandbox. That path
 * outlives the test, which is why ForgetProgramFolder has to follow once the window is gone.
 * StartingTable touches none of this: it is plain data, built anew at each call, for a test to
 * compare with a scene dump row by row.
 */
#pragma once
// The wizard's window in a test: a program folder of its own in a sandbox (with
// or without the pictures the build wrote), the trace's run tag, and the table
// of the controls' starting places and looks that both back-ends must show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Controls/Controls.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "common/Sandbox.h"
#include "platform/drives.h"

namespace wizardwindow {

// The pictures the build wrote into the program folder.
inline std::string BuiltPicture(const char* name) {
  // SEYVAN_BUILD_DIR must be defined as a string when the tests are compiled. The name comes
  // without its extension, as kPictures holds it.
  return std::string(SEYVAN_BUILD_DIR) + "/SeyvanDownloader/ovwimg/" + name + ".bmp";
}

// The bound is written out: with fewer than four names the rest would be null pointers, and the
// loops over this array would build strings from them.
inline constexpr const char* kPictures[4] = {"orvlDownloader_header", "orvlDownloader_footer", "orvlDownloader_line",
                                             "orvlDownloader_info"};

// Makes <dir>/prog the program's folder; with pictures, <dir>/prog/ovwimg holds
// copies of the built ones. Returns the picture folder as the program names it.
inline std::string UseProgramFolder(const std::string& dir, bool pictures) {
  // The steps below report with EXPECT, since ASSERT cannot be used in a function that returns a
  // value; after a failure the function therefore still goes on and returns a folder.
  const std::string prog = dir + "/prog";
  std::error_code ec;
  // A folder that already exists is no error here, so a second call with the same dir works.
  std::filesystem::create_directories(prog, ec);
  EXPECT_FALSE(ec) << prog;
  if (pictures) {
    std::filesystem::create_directories(prog + "/ovwimg", ec);
    EXPECT_FALSE(ec);
    for (const char* p : kPictures) {
      const std::string bytes = sandbox::ReadFile(BuiltPicture(p));
      EXPECT_FALSE(bytes.empty()) << "the build wrote no " << p;
      EXPECT_TRUE(sandbox::WriteFile(prog + "/ovwimg/" + p + ".bmp", bytes));
    }
  }
  // The path has to be turned from its native form into the program's own before it is set. No
  // file of that name is written here; the path serves to give the folder.
  std::string ours;
  EXPECT_TRUE(plat::fromNative((prog + "/SeyvanDownloader2").c_str(), &ours));
  TStringNomFitx::Set_this_Path_Exe(ours.c_str());
  TStringNomFitx folder;
  folder.str = ours.c_str();
  // The result ends in a slash, so a file name can be appended directly. It is returned without
  // pictures too, although this function has then made no ovwimg.
  return std::string(folder.npath().c_str()) + "/ovwimg/";
}

inline void ForgetProgramFolder() { TStringNomFitx::Set_this_Path_Exe(""); }

// One control as the window starts: its parent, place, size, font and visibility.
struct Row {
  const char* name;
  const char* kind;
  // The form's name or the name of an earlier row, as a parent is listed before its children.
  const char* parent;
  // In the table everything inside a panel starts hidden, even in m_panelMain, which itself shows.
  bool visible;
  // The place is relative to the parent: m_devices_panel at y 49 in m_panelMain at y 77 lies at
  // 126 in the window.
  int x, y, w, h;
  const char* font;
  int font_px;
  TFontStyles style;
  TColor colour;
  TColor font_colour;
  // The version and build labels start with a single blank and the others with an empty text, so a
  // comparison must not trim.
  const char* caption;
};

// The font colour of the rows of kind link; the other rows use clWindowText.
constexpr TColor kLink = 0x24B4A1;

// Depth-first in z order, as the scene dump lists them (timers last).
inline std::vector<Row> StartingTable() {
  const char* W = "Form_InstallWizard";
  // The background follows the kind: labels, links, edits and panels take win; images, buttons,
  // the scroll bar and the progress bar take face.
  const TColor win = clWindow, face = clBtnFace, text = clWindowText;
  return {
      {"m_header_bmp", "image", W, true, 0, 0, 642, 76, "Tahoma", 13, 0, face, text, ""},
      {"m_footer_bmp", "image", W, true, 0, 347, 642, 76, "Tahoma", 13, 0, face, text, ""},
      {"m_line_bmp", "image", W, true, 30, 305, 650, 1, "Tahoma", 13, 0, face, text, ""},
      {"m_txt_version", "label", W, true, 576, 17, 52, 17, "Tahoma", 13, 0, win, text, " "},
      {"m_txt_build_number", "label", W, true, 576, 33, 60, 17, "Tahoma", 13, 0, win, text, " "},
      {"m_info_bmp", "image", W, false, 3, 315, 14, 14, "Tahoma", 13, 0, face, text, ""},
      {"m_txt_2", "label", W, true, 13, 315, 604, 90, "Tahoma", 14, 0, win, text, ""},
      {"m_button_manualsearch_hyperlink", "link", W, true, 297, 327, 5, 20, "Trebuchet MS", 15, fsUnderline, win, kLink,
       ""},
      {"m_button_update_hyperlink", "link", W, false, 130, 327, 150, 20, "Trebuchet MS", 15, fsUnderline, win, kLink,
       ""},
      {"m_button_faq_hyperlink", "bitbtn", W, true, 576, 49, 25, 25, "Tahoma", 13, 0, face, text, ""},
      {"m_button_3", "button", W, false, 432, 376, 140, 30, "Tahoma", 13, 0, face, text, ""},
      {"m_panelFTP", "panel", W, false, 0, 77, 650, 260, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_ftp_1", "label", "m_panelFTP", false, 160, 130, 161, 17, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_ftp_2", "label", "m_panelFTP", false, 160, 190, 160, 17, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_ftp_3", "label", "m_panelFTP", false, 160, 160, 160, 17, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_ftp", "label", "m_panelFTP", false, 30, 45, 600, 80, "Tahoma", 13, 0, win, text, ""},
      {"m_edit_ftp_1", "edit", "m_panelFTP", false, 330, 130, 120, 24, "Tahoma", 13, 0, win, text, ""},
      {"m_edit_ftp_2", "edit", "m_panelFTP", false, 330, 190, 120, 24, "Tahoma", 13, 0, win, text, ""},
      {"m_edit_ftp_3", "edit", "m_panelFTP", false, 330, 160, 120, 24, "Tahoma", 13, 0, win, text, ""},
      {"m_button_wifi_ok", "button", "m_panelFTP", false, 128, 295, 140, 30, "Tahoma", 13, 0, face, text, ""},
      {"m_button_wifi_nook", "button", "m_panelFTP", false, 383, 295, 140, 30, "Tahoma", 13, 0, face, text, ""},
      {"m_panelMain", "panel", W, true, 0, 77, 650, 228, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_1", "label", "m_panelMain", false, 13, 9, 592, 34, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_cen_1", "label", "m_panelMain", false, 13, 81, 612, 17, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_cen_2", "label", "m_panelMain", false, 13, 108, 612, 17, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_warning_no_devices", "label", "m_panelMain", false, 13, 179, 592, 17, "Tahoma", 13, 0, win, text, ""},
      {"m_progresstext", "label", "m_panelMain", false, 21, 130, 604, 70, "Tahoma", 13, 0, win, text, ""},
      {"m_button_downloads_hyperlink", "link", "m_panelMain", false, 404, 229, 153, 20, "Trebuchet MS", 15, fsUnderline,
       win, kLink, ""},
      {"m_txt_error_hyperlink", "link", "m_panelMain", false, 21, 40, 593, 34, "Trebuchet MS", 15, fsUnderline, win,
       kLink, ""},
      {"m_txt_connect_wifi", "label", "m_panelMain", false, 13, 212, 252, 17, "Tahoma", 13, 0, win, text, ""},
      {"m_button_wifi_hyperlink", "link", "m_panelMain", false, 284, 223, 153, 20, "Trebuchet MS", 15, fsUnderline, win,
       kLink, ""},
      {"m_txt_connect_wifi_err", "label", "m_panelMain", false, 289, 208, 336, 17, "Tahoma", 13, 0, win, text, ""},
      {"m_devices_panel", "panel", "m_panelMain", false, 0, 49, 650, 140, "Tahoma", 13, 0, win, text, ""},
      {"m_scrollbar", "scrollbar", "m_devices_panel", false, 620, 0, 16, 140, "Tahoma", 13, 0, face, text, ""},
      {"m_button_1", "button", "m_panelMain", false, 160, 79, 330, 70, "Tahoma", 13, 0, face, text, ""},
      {"m_progressbar", "progressbar", "m_panelMain", false, 184, 96, 300, 15, "Tahoma", 13, 0, face, text, ""},
      {"m_panelWindow", "panel", W, false, 0, 85, 650, 215, "Tahoma", 13, 0, win, text, ""},
      {"m_txt_win_1", "label", "m_panelWindow", false, 21, 88, 592, 46, "Tahoma", 13, 0, win, text, ""},
      {"m_button_win_nook", "button", "m_panelWindow", false, 390, 177, 140, 30, "Tahoma", 13, 0, face, text, ""},
      {"m_button_win_ok", "button", "m_panelWindow", false, 170, 177, 140, 30, "Tahoma", 13, 0, face, text, ""},
  };
}

}  // namespace wizardwindow
