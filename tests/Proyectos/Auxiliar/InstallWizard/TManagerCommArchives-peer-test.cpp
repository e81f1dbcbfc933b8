// What an archive of a product leaves on a folder device (a drive of
// SEYVAN_DRIVES) after the installation, with the product served by the
// web-service stand-in: an empty marker file of a zip reaches the device as an
// empty file, and a tar damaged by a header without a name fails its product
// instead of installing what came before the damage as the whole product.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "ModulosComunes/ArchiveFixtures.h"
#include "ProductFilesFixture.h"
#include "TMonitorProc.h"
#include "common/LogCapture.h"

namespace {

using productfiles::Md5Hex;
using productfiles::ProductFiles;

class ArchiveOnDevice : public ProductFiles {
 protected:
  TProduct Product(int id, const TProductLink& link) {
    TProduct p;
    p.id = id;
    p.name = "Maps of Portugal";
    p.links.Anyade(link, -1);
    return p;
  }
  VectorS<TInstallDevice> FolderDevice() {
    Dir_("e/Maps");
    TInstallDevice t;
    t.name = "Pocket";
    t.mapsPath = "E:/Maps/";
    t.dataPath = "E:/Data/";
    t.radarsPath = "E:/Radars/";
    t.isSpace = true;
    t.unitFreeSize = 1000000;
    t.sizeProds = 1000;
    t.SetSeyvan(true);
    VectorS<TInstallDevice> v(5, 5);
    v.Anyade(t, -1);
    return v;
  }
  std::string OnFolder(const std::string& rel) const { return Path("e/" + rel); }
};

// A zero-length entry of a zip (CRC 0, no separator at the end of its name, no
// folder attribute) is a file: it lands on the device as an empty regular file
// beside the map, and the product counts as installed.
TEST_F(ArchiveOnDevice, EmptyFlagFileOfAZipIsAnEmptyFileOnTheDevice) {
  const std::string map = Bytes(40000, 61);
  const std::string zip = Zip("flag61.zip", {{"region61.map", map}, {"region61.ready", ""}});
  Serve("flag61.zip", zip);
  TProduct p = Product(61, Link("flag61.zip", "/documents/Maps/", zip));
  VectorS<TInstallDevice> targets = FolderDevice();

  TStringErr err;
  TMonitorProc monitor;
  ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  EXPECT_EQ(Md5Hex(sandbox::ReadFile(OnFolder("Maps/region61.map"))), Md5Hex(map));
  struct stat st;
  ASSERT_EQ(0, ::lstat(OnFolder("Maps/region61.ready").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0, st.st_size);
  EXPECT_EQ((std::set<std::string>{"region61.map", "region61.ready"}), archfix::Arbol(OnFolder("Maps")));
  EXPECT_TRUE(targets[0].installed);
  err.Reported();
}

// A tar whose second header has a right checksum but no name is damaged: the
// product fails and nothing of it reaches the device, instead of the walk
// ending with success at the nameless header and the first member being
// installed as the whole product.
TEST_F(ArchiveOnDevice, TarWithANamelessHeaderFailsItsProduct) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  archfix::Py(Path("srv"), R"(
raw = io.BytesIO()
at = []
with tarfile.open(fileobj=raw, mode='w', format=tarfile.USTAR_FORMAT) as t:
    for n, size, fill in [('first62.map', 3000, b'a'), ('middle62.map', 2000, b'm'), ('last62.map', 3000, b'z')]:
        at.append(t.offset)
        f = tarfile.TarInfo(n); f.size = size; t.addfile(f, io.BytesIO(fill * size))
b = bytearray(raw.getvalue())
h = at[1]
b[h:h + 100] = bytes(100)
b[h + 148:h + 156] = b' ' * 8
b[h + 148:h + 156] = b'%06o\0 ' % sum(b[h:h + 512])
open(D + '/pack62.tar', 'wb').write(bytes(b))
)");
  const std::string tar = sandbox::ReadFile(Path("srv/pack62.tar"));
  ASSERT_FALSE(tar.empty());
  Serve("pack62.tar", tar);
  TProduct p = Product(62, Link("pack62.tar", "/documents/Maps/", tar));
  VectorS<TInstallDevice> targets = FolderDevice();

  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  // The archive is refused by its check once downloaded, each time it comes,
  // and not unpacked: nothing of it is on the device, its bad copy is not kept.
  EXPECT_NE(std::string(err.c_str()).find("pack62.tar"), std::string::npos) << err.c_str();
  EXPECT_TRUE(log.Contains("corrupt file . deleted=1 . file=C:/xdg/SeyvanDownloader_Env/ovwdata/prodId62/pack62.tar"));
  EXPECT_TRUE(log.Contains("File not downloaded properly"));
  EXPECT_FALSE(log.Contains("CheckPackedFilesInstalled() . ok=true"));
  EXPECT_EQ(std::set<std::string>{}, archfix::Arbol(OnFolder("Maps")));
  EXPECT_FALSE(sandbox::Exists(Temp("prodId62/pack62.tar")));
  EXPECT_FALSE(sandbox::Exists(Temp("prodId62/first62.map")));
  err.Reported();
}

}  // namespace
