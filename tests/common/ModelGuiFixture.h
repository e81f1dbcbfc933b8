#pragma once
// Tests of the model GUI: a dialog that comes without a scripted answer fails the
// test at once instead of waiting for a user, and every test starts with an
// empty script, no pointer and no application object.
#include <gtest/gtest.h>

#include <string>

#include "Controls/Controls.h"
#include "Controls/ModelGui.h"

class ModelGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gui::model::Reset();
    plat::gui::model::SetUnscriptedHandler(
        [](const std::string& what) { ADD_FAILURE() << "unscripted dialog: " << what; });
  }
  void TearDown() override {
    EXPECT_EQ(plat::gui::model::PendingScript(), 0) << "scripted answers left unused";
    plat::gui::model::SetUnscriptedHandler(nullptr);
    plat::gui::model::Reset();
  }
};
