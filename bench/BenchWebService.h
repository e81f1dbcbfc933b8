#pragma once
// The web-service stand-in for the benchmarks that fetch from it: started on
// loopback with a throw-away key and a script, beside a fresh folder whose
// deployment.cfg names the stand-in's CA (SEYVAN_DEPLOYMENT points at it), so
// our side and the tools trust the same certificate.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "peers/PeerProcess.h"

// A throw-away key: the benches serve nothing but their own files.
inline constexpr const char kBenchWebServiceKey[] = "bench-only-key-0123456789abcdef";

struct BenchWebService {
  peers::PeerProcess ws;
  std::string dir;  // the fresh folder
  std::string cfg;  // its deployment.cfg

  // Starts the stand-in with the script and makes "/tmp/<name>-XXXXXX" with the
  // deployment.cfg: the CA, and with login also the key and the stand-in's host
  // for the installer requests. False with a line on stderr.
  bool Start(const char* name, const std::string& script, bool login = false) {
    std::string error;
    if (!peers::StartWebService(ws, kBenchWebServiceKey, script, &error)) {
      std::fprintf(stderr, "web service: %s\n", error.c_str());
      return false;
    }
    std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return false;
    dir = tmpl;
    cfg = dir + "/deployment.cfg";
    FILE* f = std::fopen(cfg.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "CaFile=%s\n", ws.CaFile().c_str());
    if (login) std::fprintf(f, "SealKey=%s\nWebHost=%s\n", kBenchWebServiceKey, ws.Text("host").c_str());
    if (std::fclose(f) != 0) return false;
    setenv("SEYVAN_DEPLOYMENT", cfg.c_str(), 1);
    return true;
  }
  // Starts it serving one file "big.bin" of that many bytes (the stand-in's
  // own pattern).
  bool StartWithBigFile(const char* name, long long bytes) {
    return Start(name, "{\"files\":{\"big.bin\":{\"size\":" + std::to_string(bytes) + "}}}");
  }
  // The address of a scripted file.
  std::string FileUrl(const std::string& file) const { return ws.Text("base_url") + "/files/" + file; }
};
