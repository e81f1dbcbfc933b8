// The MTP transports and the SEYVAN_MTP switch that keeps the machine's own
// portable devices out of a run (the demo sets it).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModulosComunes/MtpFakeFixture.h"
#include "TStringErr.h"
#include "TmtpDevices.h"
#include "Vectores.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/mtp.h"

namespace {

// Whether libmtp is loaded into this process (looked up without loading it).
bool LibmtpLoaded() {
  void* h = dlopen("libmtp.so.9", RTLD_LAZY | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

std::vector<std::string> Lista(const VectorS<DString>& v) {
  std::vector<std::string> out;
  for (int i = 0; i < v.Numero(); ++i) out.emplace_back(v[i].c_str());
  return out;
}

// Switched off, the libmtp transport neither loads the library nor lists or
// opens a device, and the device list's scan finds no portable device: no
// device of the machine can be reached, whatever is plugged in.
TEST(MtpSwitch, OffKeepsEveryRealDeviceOutAndNeverLoadsLibmtp) {
  ASSERT_FALSE(LibmtpLoaded()) << "nothing in this test program may have loaded libmtp before";
  ScopedEnv off("SEYVAN_MTP", "off");
  auto tr = plat::MtpLibmtpTransport();
  std::vector<std::string> ids{"stale"};
  EXPECT_TRUE(tr->Detect(&ids));
  EXPECT_TRUE(ids.empty());
  bool denied = true;
  EXPECT_EQ(tr->Open("usb:1:2:091e:4b48", false, &denied), nullptr);
  EXPECT_FALSE(denied);

  MTP.SetTransport(tr);
  VectorS<DString> drives(10, 10);
  DString sdrives;
  LogCapture log(8);
  EXPECT_TRUE(MTP.GetLogicalDriveStringsB(drives, sdrives, nullptr));
  EXPECT_EQ(drives.Numero(), 0);
  EXPECT_EQ(MTP.pnpDeviceIDCount, 0u);
  EXPECT_FALSE(log.Contains("Error listing the MTP devices"));
  MTP.SetTransport(nullptr);
  // The device list's own default transport, too.
  TStringErr err;
  EXPECT_TRUE(MTP.Init(err));
  EXPECT_TRUE(MTP.GetLogicalDriveStringsB(drives, sdrives, nullptr));
  EXPECT_EQ(drives.Numero(), 0);
  MTP.SetTransport(nullptr);

  EXPECT_FALSE(LibmtpLoaded()) << "the switched-off transport loaded libmtp";
}

// Any other value is no "off" by mistake let through: the detection fails, so
// the scan lists nothing and says why, and libmtp stays unloaded.
TEST(MtpSwitch, AnUnknownValueFailsTheDetection) {
  for (const char* v : {"Off", "0", "no", "off "}) {
    SCOPED_TRACE(v);
    ScopedEnv bad("SEYVAN_MTP", v);
    auto tr = plat::MtpLibmtpTransport();
    std::vector<std::string> ids{"stale"};
    EXPECT_FALSE(tr->Detect(&ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(tr->Open("usb:1:2:091e:4b48", true, nullptr), nullptr);
  }
  EXPECT_FALSE(LibmtpLoaded());
}

// The tests' folder-backed devices are handed over explicitly and do not
// depend on the switch: they are still found with it set.
class MtpSwitchFake : public MtpFakeTest {};

TEST_F(MtpSwitchFake, TheFakeTransportStillListsItsDevicesWhenSwitchedOff) {
  ScopedEnv off("SEYVAN_MTP", "off");
  Device("Trip", {"Card"});
  VectorS<DString> drives(10, 10);
  DString sdrives;
  ASSERT_TRUE(MTP.GetLogicalDriveStringsB(drives, sdrives, nullptr));
  EXPECT_EQ(Lista(drives), (std::vector<std::string>{"WPD:\\Trip\\Card\\"}));
  EXPECT_FALSE(LibmtpLoaded());
}

}  // namespace
