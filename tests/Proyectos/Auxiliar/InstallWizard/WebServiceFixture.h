// The web-service stand-in shared by a test suite, and the deployment settings
// that point the wizard at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "peers/WebServiceSuite.h"

namespace webservice_fixture {

// Starts one stand-in for a whole suite, sealing with key; the suite fails when
// it cannot start.
inline void StartForSuite(peers::PeerProcess*& ws, const char* key) { peers::StartWebServiceForSuite(ws, key); }

using peers::StopForSuite;

// Writes the deployment file cfg (sealing key, the stand-in's host and
// certificate, then the lines of extra) and makes it this process's deployment
// for as long as the returned value lives; null when the file cannot be written.
inline std::unique_ptr<ScopedEnv> PointDeploymentAt(const peers::PeerProcess& ws, const std::string& cfg,
                                                    const char* key, const std::string& extra = "") {
  if (!sandbox::WriteFile(cfg, std::string("SealKey=") + key + "\nWebHost=" + ws.Text("host") +
                                   "\nCaFile=" + ws.CaFile() + "\n" + extra)) {
    return nullptr;
  }
  return std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
}

}  // namespace webservice_fixture
