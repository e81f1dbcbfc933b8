// The Wi-Fi element's path rules, without a device: phone-side folders rewritten
// onto the server, and the server folder joined with a name.
#include "TStorageElementSeyvan_byIP.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WifiPaths, TransformPathIphone) {
  struct Case {
    const char* entry;
    const char* prefix;
    const char* out;
  } cases[] = {
      {"/var/mobile/App/Documents/Maps", "FTP1:", "FTP1:/Maps"},
      {"/var/mobile/App/Documents/Maps/Europe", "FTP1:", "FTP1:/Maps/Europe"},
      {"/var/mobile/App/Documents", "FTP1:", "FTP1:/"},
      {"/var/mobile/App/Documents/", "FTP1:", "FTP1:/"},
      {"/var/mobile/App/Library/Radars", "FTP1:", "FTP1:/Radars"},
      // "/Documents" is looked for first, wherever "/Library" stands.
      {"/a/Library/x/Documents/y", "FTP1:", "FTP1:/y"},
      {"x/Documents/Radars", "P", "P/Radars"},
      // Not after the first character: dropped.
      {"/Documents/Radars", "FTP1:", ""},
      {"/Library/Radars", "FTP1:", ""},
      {"C:\\Seyvan\\Radars", "FTP1:", ""},
      {"", "FTP1:", ""},
      {"/var/mobile/App/documents/Maps", "FTP1:", ""},
      // The rest may not climb out of the server's root.
      {"/var/mobile/App/Documents/../../etc", "FTP1:", ""},
      {"/var/mobile/App/Documents/Maps/..", "FTP1:", ""},
      {"/var/mobile/App/Documents/..\\x", "FTP1:", ""},
      {"/var/mobile/App/Documents/a..b/..c", "FTP1:", "FTP1:/a..b/..c"},
  };
  for (const Case& c : cases) {
    DString e(c.entry);
    TStorageElementSeyvan_byIP::TransformPath_iPhone(e, c.prefix);
    EXPECT_STREQ(e.c_str(), c.out) << c.entry;
  }
}

TEST(WifiPaths, ServerFolderAndNameJoinWithOneSeparator) {
  struct Case {
    const char* folder;
    const char* name;
    const char* out;
  } cases[] = {
      {"/", "priv", "/priv"}, {"/home", "priv", "/home/priv"}, {"/home/", "priv", "/home/priv"},
      {"", "priv", "/priv"},  {"/", "Radars", "/Radars"},      {"/a/b", "Radars", "/a/b/Radars"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(TStorageElementSeyvan_byIP::JoinServerFolder(DString(c.folder), c.name).c_str(), c.out) << c.folder;
  }
}

}  // namespace
