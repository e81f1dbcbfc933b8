/*
 * Checks the one object behind the program's shared values: that the old global names are its
 * members, what they hold at start, and what ResetCommonGlobals puts back. The cases work on the
 * same process-wide object, so the start-value checks hold only while nothing run earlier has left
 * a changed value; the reset case ends with its settings back at those values.
 */
#include "TCommonGlobals.h"

#include <gtest/gtest.h>

#include "CommonGlobals.h"
#include "TCodePageHelper.h"
#include "TInternetVXR.h"
#include "TRegistra.h"
#include "TTemps.h"
#include "TThreadPost.h"

namespace {

// Every old name reaches its member of the one object, so a write through
// either is seen through the other.
TEST(CommonGlobals, EachNameIsItsMember) {
  // Addresses are compared, since equal values would also pass for two separate copies.
  EXPECT_EQ(&hora_local_global, &g_common_globals.hora_local_global);
  EXPECT_EQ(&globalPosTimezone, &g_common_globals.globalPosTimezone);
  EXPECT_EQ(&globalDaylightAuto, &g_common_globals.globalDaylightAuto);
  EXPECT_EQ(&tLastInetState, &g_common_globals.tLastInetState);
  EXPECT_EQ(&tLastInet, &g_common_globals.tLastInet);
  EXPECT_EQ(&threadInetAvailable, &g_common_globals.threadInetAvailable);
  EXPECT_EQ(&ThreadCola, &g_common_globals.ThreadCola);
  EXPECT_EQ(&nTThreadPost, &g_common_globals.nTThreadPost);
  EXPECT_EQ(&nTThreadPostA, &g_common_globals.nTThreadPostA);
  EXPECT_EQ(&nTThreadPostB, &g_common_globals.nTThreadPostB);
  EXPECT_EQ(&_RegistraComun, &g_common_globals._RegistraComun);
  EXPECT_EQ(&_CodePageHelper, &g_common_globals._CodePageHelper);
}

// What the program finds before its first line: the values start as the
// reset leaves them, and the services made before main are in place.
TEST(CommonGlobals, StartValues) {
  EXPECT_DOUBLE_EQ(hora_local_global.segs, 0.0);
  EXPECT_EQ(globalPosTimezone, 0);
  EXPECT_FALSE(globalDaylightAuto);
  EXPECT_TRUE(tLastInetState.load());
  EXPECT_EQ(tLastInet.load(), 0u);
  EXPECT_EQ(threadInetAvailable.load(), nullptr);
  EXPECT_EQ(_RegistraComun.load(), &RegistraGPS);
  ASSERT_NE(_CodePageHelper, nullptr);
  EXPECT_TRUE(_CodePageHelper->doArabicTransform);
  EXPECT_EQ(_CodePageHelper->codepages.Numero(), 0);
}

// Each setting checked below is first moved off its start value, so one the reset forgot would
// show. The helper object and the thread count must come through unchanged.
TEST(CommonGlobals, ResetPutsTheSettingsBackAndLeavesTheOwnersTheirs) {
  TRegistra other(TStringNomFitx("other.log"), true, true, false, false, false);
  Set_HoraLocal_ID(7, true, -3600);
  tLastInetState.store(false);
  tLastInet.store(1234);
  // The pointer now aims at a local object, so the reset must have replaced it before this test
  // returns.
  _RegistraComun.store(&other);
  ASSERT_NE(_CodePageHelper, nullptr);
  _CodePageHelper->doArabicTransform = false;
  _CodePageHelper->codepages.Anyade(-1).codepage = 1252;
  TCodePageHelper* helper = _CodePageHelper;
  const int32_t created = nTThreadPost.load();

  ResetCommonGlobals();

  EXPECT_DOUBLE_EQ(hora_local_global.segs, 0.0);
  EXPECT_EQ(globalPosTimezone, 0);
  EXPECT_FALSE(globalDaylightAuto);
  EXPECT_TRUE(tLastInetState.load());
  EXPECT_EQ(tLastInet.load(), 0u);
  EXPECT_EQ(_RegistraComun.load(), &RegistraGPS);
  EXPECT_EQ(_CodePageHelper, helper);
  EXPECT_TRUE(_CodePageHelper->doArabicTransform);
  EXPECT_EQ(_CodePageHelper->codepages.Numero(), 0);
  EXPECT_EQ(nTThreadPost.load(), created);
}

}  // namespace
