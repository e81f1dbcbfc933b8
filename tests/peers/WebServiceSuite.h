#pragma once
// One web-service stand-in shared by the tests of a suite: started by the
// suite's set-up, stopped by its tear-down. The suite fails when it cannot
// start.
#include <gtest/gtest.h>

#include <string>

#include "peers/PeerProcess.h"

namespace peers {

inline void StartWebServiceForSuite(PeerProcess*& ws, const std::string& key) {
  ws = new PeerProcess();
  std::string error;
  ASSERT_TRUE(StartWebService(*ws, key, "", &error)) << error;
}

inline void StopForSuite(PeerProcess*& ws) {
  delete ws;
  ws = nullptr;
}

}  // namespace peers
