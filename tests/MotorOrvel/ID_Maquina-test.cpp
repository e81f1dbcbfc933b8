/*
 * Checks how the machine identifier is built and cached, and how the UUID query and the system
 * texts follow from machine facts fed in through the plat::Set...Provider hooks. Providers and the
 * cached identifier outlive a single test, so the tests put null providers back when they end and
 * MachineId empties the cache on both sides. Order matters within a test too: once an identifier
 * is cached, a new UUID shows up after Vacia_ID_Maquina has run, not before.
 */
#include "ID_Maquina.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>

#include "MD5.h"
#include "WindowsUtils.h"
#include "common/LogCapture.h"
#include "platform/machine.h"

namespace {

// At namespace scope so that a lambda without captures can count its calls. It outlives the test,
// which therefore sets it to zero first.
std::atomic<int> g_uuid_reads{0};

class MachineId : public ::testing::Test {
 protected:
  void SetUp() override { Vacia_ID_Maquina(); }
  void TearDown() override {
    plat::SetPcUuidProvider(nullptr);
    plat::SetVolumeSerialProvider(nullptr);
    plat::SetOsFactsProvider(nullptr);
    Vacia_ID_Maquina();
  }
};

}  // namespace

TEST_F(MachineId, GFormFromTheUuidIsCached) {
  g_uuid_reads = 0;
  plat::SetPcUuidProvider([](std::string* u) {
    ++g_uuid_reads;
    *u = "4C4C4544-0042-3510-8052-B4C04F564433";
    return true;
  });
  DString a, b;
  Obten_ID_Maquina(a, false, 0);
  Obten_ID_Maquina(b, false, 0);
  EXPECT_STREQ(a.c_str(), b.c_str());
  EXPECT_EQ(g_uuid_reads.load(), 1) << "the second call does not query again";
  // MD5 of the UUID text, its first 15 bytes in the 5-bit code, grouped 5-6-5
  // (worked out with Python's hashlib, independently of this code).
  EXPECT_STREQ(a.c_str(), "G-2D2GP-9GIVYM-ET78T");
  DString checked;
  Obten_ID_Maquina(checked, true, 0);
  // The suffix is the XOR of the 20 characters as two hex digits: 'G' ^ '-' gives 6A, and carrying
  // on to the last 'T' leaves 06.
  EXPECT_STREQ(checked.c_str(), "G-2D2GP-9GIVYM-ET78T*06");
  EXPECT_EQ(g_uuid_reads.load(), 1) << "the checksum form comes from the cache too";
  // 2 + 5 + 1 + 6 + 1 + 5 = 20 characters, hence dashes at 1, 7 and 14. ASSERT ends the test on a
  // wrong length, before the indexing below.
  ASSERT_EQ(a.strlen(), 20);
  const char* s = a.c_str();
  EXPECT_EQ(s[0], 'G');
  EXPECT_EQ(s[1], '-');
  EXPECT_EQ(s[7], '-');
  EXPECT_EQ(s[14], '-');
  for (int i : {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19}) {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(s[i])) || std::isupper(static_cast<unsigned char>(s[i]))) << i;
  }
  // Another UUID gives another identifier.
  Vacia_ID_Maquina();
  plat::SetPcUuidProvider([](std::string* u) {
    *u = "00000000-0000-0000-0000-000000000001";
    return true;
  });
  DString c;
  Obten_ID_Maquina(c, false, 0);
  EXPECT_STREQ(c.c_str(), "G-P5IZJ-RNRXWK-CWSBP");
}

TEST_F(MachineId, NoUuidGivesNaAndLogsOnce) {
  LogCapture cap(8);
  plat::SetPcUuidProvider([](std::string*) { return false; });
  plat::SetVolumeSerialProvider([](const std::string& path, DWORD* serial) {
    EXPECT_EQ(path, "/");
    *serial = 0x00AB12CDu;
    return true;
  });
  DString id;
  Obten_ID_Maquina(id, false, 0);
  EXPECT_STREQ(id.c_str(), "NA");
  EXPECT_EQ(cap.Count("[E] Obten_ID_Maquina: CWMIWrapper ERROR, mantis13916"), 1);

  Obten_ID_Maquina(id, false, -1);
  // Mode -1 falls back on the volume serial when there is no UUID, padded to eight hex digits. The
  // NA of the call before does not stick.
  EXPECT_STREQ(id.c_str(), "H-00AB12CD");

  plat::SetVolumeSerialProvider([](const std::string&, DWORD*) { return false; });
  // The cache is not emptied between these calls, so the change from H-00AB12CD to NA shows that
  // the serial is read again.
  Obten_ID_Maquina(id, false, -1);
  EXPECT_STREQ(id.c_str(), "NA");
  Obten_ID_Maquina(id, true, -1);
  // 'N' ^ 'A' is 4E ^ 41 = 0F: even the failure text gets its checksum.
  EXPECT_STREQ(id.c_str(), "NA*0F");
}

TEST_F(MachineId, FixedIdentifierOverridesEveryMode) {
  DString fixed("g-fixed");
  Set_ID_Maquina(fixed);
  DString id;
  Obten_ID_Maquina(id, false, -1);
  EXPECT_STREQ(id.c_str(), "g-fixed");
  Obten_ID_Maquina(id, true, 0);
  EXPECT_STREQ(id.c_str(), "G-FIXED*3C");  // upper-cased, then the XOR of its bytes
}

TEST(WmiStandIn, AnswersTheUuidAndFailsOtherQueries) {
  plat::SetPcUuidProvider([](std::string* u) {
    *u = "abc";
    return true;
  });
  CWMIWrapper& w = CWMIWrapper::GetWMIWrapper();
  DString uuid;
  EXPECT_TRUE(w.GetWindowsUUID(uuid));
  EXPECT_STREQ(uuid.c_str(), "abc");
  EXPECT_TRUE(w.IsUUIDValid());

  LogCapture cap(8);
  VectorS<DString> list(2, 2);
  EXPECT_FALSE(w.GetValueList(list, "SELECT * FROM Win32_DiskDrive", u"DeviceID"));
  EXPECT_EQ(list.Numero(), 0);
  EXPECT_EQ(cap.Count("[E] GetValueList: OS name request ExecQuery FAILED: -2147217385 SQL SELECT * FROM "
                      "Win32_DiskDrive VAR DeviceID"),
            2)
      << "logged, and raised again as warning 100003";
  plat::SetPcUuidProvider(nullptr);
}

TEST(OsTexts, ComeFromTheInjectedFacts) {
  plat::SetOsFactsProvider([] {
    plat::OsFacts f;
    f.ok = true;
    f.sysname = "Linux";
    f.release = "6.1.0-18-amd64";
    f.machine = "x86_64";
    f.os_release = {
        {"NAME", "Debian GNU/Linux"}, {"VERSION_ID", "12"}, {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"}};
    return f;
  });
  // GetOSVersion replaces the old text with NAME and VERSION_ID, whereas GetOSType appends
  // PRETTY_NAME to what is there.
  DString v("old");
  EXPECT_TRUE(WindowsUtils::GetOSVersion(v));
  EXPECT_STREQ(v.c_str(), "Debian GNU/Linux 12");
  DString t("Microsoft? ");
  EXPECT_TRUE(WindowsUtils::GetOSType(t));
  EXPECT_STREQ(t.c_str(), "Microsoft? Debian GNU/Linux 12 (bookworm)");
  DString e;
  EXPECT_TRUE(WindowsUtils::GetOSEdition(e));
  EXPECT_STREQ(e.c_str(), " 64-bit");
  DString b;
  EXPECT_TRUE(WindowsUtils::GetOSBldVersion(b));
  EXPECT_STREQ(b.c_str(), " (build 6.1.0-18-amd64)");
  OSVERSIONINFOEXA osvi;
  SYSTEM_INFO si;
  ASSERT_TRUE(WindowsUtils::GetOSInfo(osvi, si));
  // Major and minor come from the front of the release text: "6.1.0-18-amd64" gives 6 and 1.
  EXPECT_EQ(osvi.dwMajorVersion, 6u);
  EXPECT_EQ(osvi.dwMinorVersion, 1u);
  EXPECT_EQ(osvi.dwBuildNumber, 0u);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_FALSE(WindowsUtils::Es_64bits());
  EXPECT_FALSE(Es_WinXP());
  EXPECT_FALSE(Es_Win9xMe());

  // Default facts count as a failure, and the caller's text must then stay as it was.
  plat::SetOsFactsProvider([] { return plat::OsFacts{}; });
  DString fail("x");
  EXPECT_FALSE(WindowsUtils::GetOSVersion(fail));
  EXPECT_FALSE(WindowsUtils::GetOSType(fail));
  EXPECT_STREQ(fail.c_str(), "x");
  plat::SetOsFactsProvider(nullptr);
}
