// The cursor hook: the model remembers what was set; a toolkit's functions take over
// once installed and the model comes back when they are removed.
#include "platform/cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fake backend consists of plain functions with no object to hold state, so what they receive
// is recorded in these globals.
std::vector<HCURSOR> g_puestos;
int g_cargas = 0;
int g_marca = 0;

HCURSOR CargaFalsa(int) {
  ++g_cargas;
  // The address of g_marca serves as a handle the test can recognise, whatever cursor id was asked
  // for.
  return &g_marca;
}
HCURSOR PonFalso(HCURSOR c) {
  g_puestos.push_back(c);
  return nullptr;
}

TEST(Cursor, TheModelRemembersTheLastCursor) {
  // The model's state outlives a test, so each test resets it before relying on a null cursor or a
  // count.
  plat::gui::ModelResetCursor();
  EXPECT_EQ(plat::gui::ModelCurrentCursor(), nullptr);
  HCURSOR wait = plat::gui::LoadStandardCursor(plat::gui::kCursorWait);
  EXPECT_EQ(plat::gui::ModelCursorId(wait), 32514);
  EXPECT_EQ(plat::gui::SetCursor(wait), nullptr);
  // SetCursor returns the cursor it replaces: null after the reset, then the wait cursor.
  EXPECT_EQ(plat::gui::SetCursor(plat::gui::LoadStandardCursor(plat::gui::kCursorArrow)), wait);
  EXPECT_EQ(plat::gui::ModelCursorId(plat::gui::ModelCurrentCursor()), 32512);
  EXPECT_EQ(plat::gui::ModelSetCursorCount(), 2);
}

TEST(Cursor, AnInstalledBackendTakesOver) {
  plat::gui::ModelResetCursor();
  plat::gui::CursorBackend b;
  b.Load = &CargaFalsa;
  b.Set = &PonFalso;
  plat::gui::SetCursorBackend(b);
  HCURSOR c = plat::gui::LoadStandardCursor(plat::gui::kCursorAppStarting);
  EXPECT_EQ(c, &g_marca);
  plat::gui::SetCursor(c);
  // A default-constructed backend restores the model. This must happen before the test ends, or
  // later tests would still reach the fakes.
  plat::gui::SetCursorBackend(plat::gui::CursorBackend());
  EXPECT_EQ(g_cargas, 1);
  EXPECT_EQ(g_puestos, std::vector<HCURSOR>({&g_marca}));
  EXPECT_EQ(plat::gui::ModelSetCursorCount(), 0) << "the model saw nothing meanwhile";
  plat::gui::SetCursor(plat::gui::LoadStandardCursor(plat::gui::kCursorWait));
  EXPECT_EQ(plat::gui::ModelSetCursorCount(), 1);
}

}  // namespace
