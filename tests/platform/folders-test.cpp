// Standard folders: the program-files folder and its test seam.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the default folder before any override is set, then sets overrides in turn and reads each
// back: trailing slashes go, a lone slash stays.
TEST(Folders, ProgramFilesIsOptUnlessATestMovesIt) {
  std::string path;
  ASSERT_TRUE(plat::ProgramFilesFolder(&path));
  EXPECT_EQ(path, "/opt");
  struct Case {
    const char* set;
    const char* answer;
  } cases[] = {
      {"/tmp/sandbox/opt", "/tmp/sandbox/opt"},
      {"/tmp/sandbox/opt///", "/tmp/sandbox/opt"},
      {"/", "/"},
      {"", "/opt"},
  };
  for (const Case& c : cases) {
    plat::SetProgramFilesFolderForTests(c.set);
    // The rounds share path, so a failed call must stop the test before an old answer is compared.
    ASSERT_TRUE(plat::ProgramFilesFolder(&path));
    EXPECT_EQ(path, c.answer) << c.set;
  }
}

}  // namespace
