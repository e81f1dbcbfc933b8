// Putting written files on disk: one by one, or a batch per volume.
#include <gtest/gtest.h>

#include <string>

#include "common/Sandbox.h"
#include "platform/file.h"

namespace {

class FileSyncTest : public SandboxedTest {
 protected:
  std::string F(const std::string& rel) {
    EXPECT_TRUE(sandbox::WriteFile(Path(rel), "data"));
    return Path(rel);
  }
};

TEST_F(FileSyncTest, OneFileIsItsDataAndItsFolder) {
  const uint64_t antes = plat::DiskSyncCount();
  EXPECT_TRUE(plat::FileSyncToDisk(F("a").c_str()));
  EXPECT_EQ(plat::DiskSyncCount() - antes, 2u);
  EXPECT_FALSE(plat::FileSyncToDisk(Path("missing").c_str()));
}

TEST_F(FileSyncTest, ABatchSyncsEachVolumeOnceAtItsEnd) {
  const uint64_t antes = plat::DiskSyncCount();
  {
    plat::FileSyncBatch lote;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(plat::FileSyncToDisk(F("f" + std::to_string(i)).c_str()));
    {
      plat::FileSyncBatch interior;  // a nested batch leaves the syncing to the outer one
      EXPECT_TRUE(plat::FileSyncToDisk(F("inner").c_str()));
      EXPECT_TRUE(interior.Finish());
    }
    EXPECT_EQ(plat::DiskSyncCount(), antes) << "nothing synced before the end";
    EXPECT_TRUE(lote.Finish());
    EXPECT_EQ(plat::DiskSyncCount() - antes, 1u) << "one volume, one sync";
    EXPECT_TRUE(lote.Finish());  // a second Finish does nothing
    EXPECT_EQ(plat::DiskSyncCount() - antes, 1u);
  }
  // After the batch, files are synced one by one again.
  const uint64_t despues = plat::DiskSyncCount();
  EXPECT_TRUE(plat::FileSyncToDisk(F("later").c_str()));
  EXPECT_EQ(plat::DiskSyncCount() - despues, 2u);
}

TEST_F(FileSyncTest, AMissingFileInABatchStillFails) {
  plat::FileSyncBatch lote;
  EXPECT_FALSE(plat::FileSyncToDisk(Path("missing").c_str()));
  EXPECT_TRUE(lote.Finish());
}

TEST_F(FileSyncTest, AnUnfinishedBatchSyncsWhenItEnds) {
  const uint64_t antes = plat::DiskSyncCount();
  {
    plat::FileSyncBatch lote;
    EXPECT_TRUE(plat::FileSyncToDisk(F("x").c_str()));
  }
  EXPECT_EQ(plat::DiskSyncCount() - antes, 1u);
}

}  // namespace
