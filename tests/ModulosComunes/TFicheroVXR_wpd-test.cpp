/*
 * Runs the WPD device layer against a fake MTP device whose storages are folders in the test
 * sandbox, so what the layer reports can be compared with the files that really arrived. The tests
 * start from one device, Trip, and call the layer's static functions directly; several repeat the
 * question through TFitxUtils or TFicheroVXR, which reach the same layer by the "WPD:" prefix of
 * the path. Later tests make the fake break a send, refuse renames or refuse reads, then check the
 * error text, the files left on the device and the temporary files. The last test covers streams
 * registered under a name, which follow the same open, read and close order.
 */
#include "TFicheroVXR_wpd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MtpFakeFixture.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "Vectores.h"
#include "platform/mtp.h"

namespace {

class WpdTest : public MtpFakeTest {
 protected:
  // The base SetUp comes first because the lines after it use fake_. The SD card gets 700 bytes
  // more than a whole number of KB so that rounding shows in the free space test, and the two
  // storages differ in type so that the removable test has one of each.
  void SetUp() override {
    MtpFakeTest::SetUp();
    Device("Trip", {"Internal storage", "SD Card"});
    fake_->SetStorage("Trip", "SD Card", 5 * 1024 * 1024 + 700, plat::MTP_STORAGE_REMOVABLE_RAM);
    fake_->SetStorage("Trip", "Internal storage", 2048, plat::MTP_STORAGE_FIXED_RAM);
    // These five bytes serve twice: as the size the size test expects, and as the old content that
    // must survive a failed overwrite.
    DevFile("Trip/Internal storage/Maps/A.map", "map-a");
    Dir_("devices/Trip/Internal storage/Empty");
  }
  static TStringNomFitx P(const char* t) { return TStringNomFitx(t); }
  // P keeps a device path as written, while L turns a name into a full path inside the sandbox. In
  // a copy call the pair therefore shows the direction: L then P sends to the device, P then L
  // fetches from it.
  TStringNomFitx L(const std::string& rel) const { return TStringNomFitx(Path(rel).c_str()); }
};

TEST_F(WpdTest, SmellTakesEitherSeparator) {
  // The prefix must be upper case, stand at the very start and be followed by a separator.
  // "WPD:Trip" fails for the missing separator and "C:/WPD:/x" because the prefix comes too late.
  EXPECT_TRUE(TFicheroVXR_wpd::Smell(P("WPD:\\Trip\\x")));
  EXPECT_TRUE(TFicheroVXR_wpd::Smell(P("WPD:/Trip/x")));
  EXPECT_FALSE(TFicheroVXR_wpd::Smell(P("WPD:Trip")));
  EXPECT_FALSE(TFicheroVXR_wpd::Smell(P("wpd:\\Trip")));
  EXPECT_FALSE(TFicheroVXR_wpd::Smell(P("C:/WPD:/x")));
}

TEST_F(WpdTest, ExistenceOfFilesAndFolders) {
  struct Caso {
    const char* path;
    bool archivo;
    bool carpeta;
  } casos[] = {
      {"WPD:\\Trip\\Internal storage\\Maps\\A.map", true, false},
      {"WPD:\\Trip\\Internal storage\\Maps", false, true},
      {"WPD:\\Trip\\Internal storage\\", false, true},  // a storage
      {"WPD:\\Trip", false, true},                      // the friendly name alone
      {"WPD:\\Trip\\", false, true},
      {"WPD:\\Trip\\Nope", false, false},
      {"WPD:\\Trip\\Internal storage\\Nope\\A.map", false, false},
      {"WPD:\\Other", false, false},
  };
  // No row is both file and folder, and a path that breaks at a middle level, such as Nope\A.map,
  // is neither, even though an A.map exists in another folder.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TFicheroVXR_wpd::Verifica_Existencia_Archivo(P(c.path)), c.archivo);
    EXPECT_EQ(TFicheroVXR_wpd::Verifica_Existencia_Carpeta(P(c.path)), c.carpeta);
    // The static file operations reach the same answers through the registered layer.
    EXPECT_EQ(TFitxUtils::Verifica_Existencia_Archivo(P(c.path)), c.archivo);
    EXPECT_EQ(TFitxUtils::Verifica_Existencia_Carpeta(P(c.path)), c.carpeta);
  }
}

TEST_F(WpdTest, SizesFreeSpaceRemovableTypeNameAndUnit) {
  EXPECT_EQ(TFicheroVXR_wpd::GetFileSize(P("WPD:\\Trip\\Internal storage\\Maps\\A.map")), 5);
  // A missing file has size 0 and raises no error, so a caller cannot tell it from an empty file
  // by the size.
  EXPECT_EQ(TFicheroVXR_wpd::GetFileSize(P("WPD:\\Trip\\Internal storage\\Maps\\none")), 0);
  EXPECT_EQ(TFitxUtils::FileSize(P("WPD:\\Trip\\Internal storage\\Maps\\A.map")), 5);
  EXPECT_EQ(TFicheroVXR_wpd::Obten_Espacio_Disponible(P("WPD:\\Trip\\SD Card\\")), 5 * 1024 * 1024 + 700);
  // Free space belongs to the storage named in the path, so a path down to a file gives the same
  // figure as the storage root would. An unknown storage gives 0.
  EXPECT_EQ(TFicheroVXR_wpd::Obten_Espacio_Disponible(P("WPD:\\Trip\\Internal storage\\Maps\\A.map")), 2048);
  EXPECT_EQ(TFicheroVXR_wpd::Obten_Espacio_Disponible(P("WPD:\\Trip\\Nope\\")), 0);
  int64_t kb = 0;
  ASSERT_TRUE(TFitxUtils::Disk_Free(P("WPD:\\Trip\\SD Card\\"), kb));
  // Disk_Free counts whole KB: 5243580 bytes divided by 1024 is 5120 and a rest of 700 bytes,
  // which is dropped.
  EXPECT_EQ(kb, 5 * 1024);
  // No Maps folder was made on the SD card; the answer depends on the storage and not on the rest
  // of the path.
  EXPECT_TRUE(TFicheroVXR_wpd::IsRemovableUnit(P("WPD:\\Trip\\SD Card\\Maps")));
  EXPECT_FALSE(TFicheroVXR_wpd::IsRemovableUnit(P("WPD:\\Trip\\Internal storage\\Maps\\A.map")));
  EXPECT_TRUE(TFitxUtils::IsRemovableUnit(P("WPD:\\Trip\\SD Card\\")));
  DString nombre;
  // The call returns false and still fills in the name, so the name is what a caller has to look
  // at here, not the result.
  EXPECT_FALSE(TFicheroVXR_wpd::GetDevice_FName(P("WPD:\\Trip\\SD Card\\x"), nombre));
  EXPECT_STREQ(nombre.c_str(), "Trip");
  DString unidad;
  // The storage is asked for in lower case and comes back with its stored spelling and a closing
  // separator. The file after it does not exist and need not.
  ASSERT_TRUE(TFicheroVXR_wpd::GetUnitPath(P("WPD:\\Trip\\internal storage\\Maps\\nothing-here.map"), unidad));
  EXPECT_STREQ(unidad.c_str(), "WPD:\\Trip\\Internal storage\\");
  // A path that stops at the device names no storage, so there is no unit to return.
  EXPECT_FALSE(TFicheroVXR_wpd::GetUnitPath(P("WPD:\\Trip"), unidad));
}

TEST_F(WpdTest, PseudoDrivesJoinTheDriveList) {
  VectorS<DString> drives(10, 10);
  DString sdrives;
  TMonitorProc mon;
  ASSERT_TRUE(TFitxUtils::GetLogicalDriveStringsB(drives, sdrives, mon));
  std::vector<std::string> wpd;
  // The host's own drives differ from machine to machine, so just the entries that begin with
  // "WPD:" are kept; rfind with position 0 is a test for a prefix.
  for (int i = 0; i < drives.Numero(); ++i)
    if (std::string(drives[i].c_str()).rfind("WPD:", 0) == 0) wpd.emplace_back(drives[i].c_str());
  EXPECT_EQ(wpd, (std::vector<std::string>{"WPD:\\Trip\\Internal storage\\", "WPD:\\Trip\\SD Card\\"}));
  // The text searched for starts with a comma, so the first device entry must also be separated
  // from whatever stands before it in the joined string.
  EXPECT_NE(std::string(sdrives.c_str()).find(",WPD:\\Trip\\Internal storage\\,WPD:\\Trip\\SD Card\\"),
            std::string::npos);
}

TEST_F(WpdTest, CopyToDeviceWithProgressAndOverwrite) {
  ASSERT_TRUE(sandbox::WriteFile(Path("new.map"), std::string(20000, 'n')));
  TMonitorProc mon;
  TStringErr_i err;
  ASSERT_TRUE(TFicheroVXR_wpd::CopyToDevice(L("new.map"), P("WPD:\\Trip\\Internal storage\\Maps\\New.map"), &mon, err))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Internal storage/Maps/New.map")), std::string(20000, 'n'));
  // The monitor counts bytes, not blocks: a file of 20000 bytes must leave it at 20000.
  EXPECT_EQ(static_cast<long long>(mon.npasos), 20000);
  // Over an existing file (the name compares without case, the stored name stays).
  ASSERT_TRUE(sandbox::WriteFile(Path("a2.map"), "second"));
  // A null monitor is accepted. The path differs from the stored one in case at two levels, the
  // folder Maps and the file A.map, and both must still be found.
  ASSERT_TRUE(TFicheroVXR_wpd::CopyToDevice(L("a2.map"), P("WPD:\\Trip\\Internal storage\\maps\\a.map"), nullptr, err));
  // The new bytes sit under the spelling of the request, a.map, and the entry A.map is gone, while
  // the folder is still called Maps. Checking both spellings needs a host file system that tells
  // case apart.
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Internal storage/Maps/a.map")), "second");
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Internal storage/Maps/A.map")));
  // New data is sent under a working name ending in ".$$$" first; once the overwrite has succeeded
  // nothing may be left under it.
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Internal storage/Maps/a.map.$$$")));
  // Through the static file operations.
  ASSERT_TRUE(TFitxUtils::Copy(L("a2.map"), P("WPD:\\Trip\\SD Card\\c.map"), err, true, nullptr)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/SD Card/c.map")), "second");
}

TEST_F(WpdTest, FailedOverwriteKeepsTheOldFile) {
  ASSERT_TRUE(sandbox::WriteFile(Path("big.map"), std::string(30000, 'z')));
  fake_->SetBlockSize(4096);
  // With blocks of 4096 bytes, two blocks make 8192 and the limit of 10000 falls inside the third,
  // so the send breaks with part of the 30000 bytes already on the device.
  fake_->FailSendAfter(10000);
  TStringErr_i err;
  EXPECT_FALSE(
      TFicheroVXR_wpd::CopyToDevice(L("big.map"), P("WPD:\\Trip\\Internal storage\\Maps\\A.map"), nullptr, err));
  EXPECT_STREQ(err.c_str(), "! Failed to transfer object to device, hr = 0x80004005\n");
  // The old file survives because it is not touched until the working copy is whole. The partial
  // working copy has to be removed as well.
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Internal storage/Maps/A.map")), "map-a");
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Internal storage/Maps/A.map.$$$")));
}

// On a device that cannot rename, the new file is sent once more under its
// own name after the old one is gone: the ".$$$" copy stays until that send is
// whole, and a failed send is reported with the copy kept.
TEST_F(WpdTest, OverwriteOnADeviceThatCannotRenameKeepsTheNewCopyUntilItsNameHoldsIt) {
  ASSERT_TRUE(sandbox::WriteFile(Path("big.map"), std::string(30000, 'z')));
  fake_->SetBlockSize(4096);
  fake_->RefuseRenames(true);
  const std::string final_name = DevPath("Trip/Internal storage/Maps/A.map");
  const std::string copia = DevPath("Trip/Internal storage/Maps/A.map.$$$");
  {
    // First the case where both sends succeed: the final name holds the new bytes and the working
    // copy is deleted afterwards.
    TStringErr_i err;
    ASSERT_TRUE(
        TFicheroVXR_wpd::CopyToDevice(L("big.map"), P("WPD:\\Trip\\Internal storage\\Maps\\A.map"), nullptr, err))
        << err.c_str();
    EXPECT_EQ(std::string(30000, 'z'), sandbox::ReadFile(final_name));
    EXPECT_FALSE(sandbox::Exists(copia));
  }
  ASSERT_TRUE(sandbox::WriteFile(Path("new.map"), std::string(30000, 'n')));
  // The first send (to the ".$$$" name) goes through; the send under the final
  // name breaks halfway.
  int envios = 0;
  fake_->SetSendHook([&](uint64_t done, uint64_t total) {
    // The counter moves only when a send is complete, since the second condition is not evaluated
    // before that. The end of the first send thus arms the failure, and the second send is the one
    // that breaks.
    if (done == total && ++envios == 1) fake_->FailSendAfter(10000);
  });
  TStringErr_i err;
  EXPECT_FALSE(
      TFicheroVXR_wpd::CopyToDevice(L("new.map"), P("WPD:\\Trip\\Internal storage\\Maps\\A.map"), nullptr, err));
  // The message has two parts: the transfer error with its line break, then the name under which
  // the new data can still be found. A user needs the second part because the old file is already
  // gone.
  EXPECT_STREQ(
      err.c_str(),
      "! Failed to transfer object to device, hr = 0x80004005\n (the new file stays on the device as A.map.$$$)");
  EXPECT_EQ(std::string(30000, 'n'), sandbox::ReadFile(copia));
  EXPECT_FALSE(sandbox::Exists(final_name));  // no cut file under the final name
  // The hook refers to the local counter, so it is taken off before that variable goes out of
  // scope.
  fake_->SetSendHook(nullptr);
  fake_->FailSendAfter(-1);
}

TEST_F(WpdTest, CancelledCopyThroughTheStaticOperationsLeavesNothing) {
  ASSERT_TRUE(sandbox::WriteFile(Path("big.map"), std::string(40000, 'z')));
  fake_->SetBlockSize(4096);
  TMonitorProc mon;
  fake_->SetSendHook([&](uint64_t done, uint64_t) {
    // The copy and the hook share one monitor. Cancelling at 8192 bytes, after two blocks of 4096,
    // stops the transfer with most of the 40000 bytes unsent.
    if (done >= 8192) mon.Cancelar();
  });
  TStringErr_i err;
  EXPECT_FALSE(TFitxUtils::Copy(L("big.map"), P("WPD:\\Trip\\SD Card\\big.map"), err, true, &mon));
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/SD Card/big.map")));
}

TEST_F(WpdTest, CopyIntoAMissingDeviceFolderNamesIt) {
  ASSERT_TRUE(sandbox::WriteFile(Path("x.map"), "x"));
  TStringErr_i err;
  EXPECT_FALSE(
      TFicheroVXR_wpd::CopyToDevice(L("x.map"), P("WPD:\\Trip\\Internal storage\\NoFolder\\x.map"), nullptr, err));
  // The text names the folder that is missing, without the file name and without a closing
  // separator.
  EXPECT_STREQ(err.c_str(), "Device path does not exist: WPD:\\Trip\\Internal storage\\NoFolder");
  TStringErr_i e2;
  EXPECT_FALSE(TFicheroVXR_wpd::CopyToDevice(L("x.map"), P("WPD:\\Gone\\Card\\x.map"), nullptr, e2));
  // An absent device gives the same kind of message here, whereas Crea_Carpeta answers "Device not
  // found " in that case.
  EXPECT_STREQ(e2.c_str(), "Device path does not exist: WPD:\\Gone\\Card");
}

TEST_F(WpdTest, DeleteAndFolderCreation) {
  EXPECT_FALSE(TFicheroVXR_wpd::Delete_File(P("WPD:\\Trip\\Internal storage\\Maps")));  // not empty
  EXPECT_TRUE(sandbox::Exists(DevPath("Trip/Internal storage/Maps/A.map")));
  // The order matters: Delete_File also takes folders, but refuses Maps while A.map is in it. Once
  // the file is gone the same call on Maps succeeds, and a second delete of the file fails.
  EXPECT_TRUE(TFicheroVXR_wpd::Delete_File(P("WPD:\\Trip\\Internal storage\\Maps\\A.map")));
  EXPECT_FALSE(TFicheroVXR_wpd::Delete_File(P("WPD:\\Trip\\Internal storage\\Maps\\A.map")));
  EXPECT_TRUE(TFicheroVXR_wpd::Delete_File(P("WPD:\\Trip\\Internal storage\\Maps")));

  TStringErr_i err;
  // Neither documents nor Maps exists on the SD card yet, so one call has to create both levels.
  ASSERT_TRUE(TFicheroVXR_wpd::Crea_Carpeta(P("WPD:\\Trip\\SD Card\\documents\\Maps"), err)) << err.c_str();
  EXPECT_TRUE(TFicheroVXR_wpd::Verifica_Existencia_Carpeta(P("WPD:\\Trip\\SD Card\\documents\\Maps")));
  EXPECT_TRUE(TFicheroVXR_wpd::Crea_Carpeta(P("WPD:\\Trip\\SD Card\\documents"), err));  // already there
  TStringErr_i e2;
  EXPECT_FALSE(TFicheroVXR_wpd::Crea_Carpeta(P("WPD:\\Gone\\Card\\x"), e2));
  EXPECT_STREQ(e2.c_str(), "Device not found ");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("WPD:\\Trip\\SD Card\\Data"), false, &err));
  EXPECT_TRUE(sandbox::Exists(DevPath("Trip/SD Card/Data")));
  EXPECT_TRUE(TFitxUtils::Delete_File(P("WPD:\\Trip\\SD Card\\Data"), &err));
}

TEST_F(WpdTest, DeviceFileIsReadThroughTheFileObjectFromAStagedCopy) {
  std::string datos;
  // The letters repeat every 26 bytes, so a read from a wrong offset shows. Byte 0 is 'a', while
  // byte 29990 is 'm', because 29990 % 26 is 12.
  for (int i = 0; i < 30000; ++i) datos += static_cast<char>('a' + i % 26);
  DevFile("Trip/SD Card/Data/big.bin", datos);
  TFicheroVXR f;
  TStringErr_i err;
  TMonitorProc mon;
  ASSERT_TRUE(f.Abre(P("WPD:\\Trip\\SD Card\\Data\\big.bin"), FITX_VXR_LEER | FITX_VXR_BINARIO, &err, &mon))
      << err.c_str();
  EXPECT_EQ(f.FileSize64(), 30000);
  // Opening copies the device file to one temporary file, and reads and seeks then work on that
  // copy. It lives as long as the object is open; Cierra removes it.
  EXPECT_EQ(TempFiles(), 1);
  std::string leido(100, '\0');
  ASSERT_TRUE(f.LeeBytes(leido.data(), 100));
  EXPECT_EQ(leido, datos.substr(0, 100));
  ASSERT_TRUE(f.Posicionate64(29990));
  std::string cola(10, '\0');
  ASSERT_TRUE(f.LeeBytes(cola.data(), 10));
  EXPECT_EQ(cola, datos.substr(29990));
  char extra[4];
  // The ten bytes before this were the last ones, so the read fails and the end mark is set.
  EXPECT_FALSE(f.LeeBytes(extra, 4));
  EXPECT_TRUE(f.eof());
  EXPECT_TRUE(f.Cierra());
  EXPECT_EQ(TempFiles(), 0);

  // Text mode goes through the file object's cache window.
  DevFile("Trip/SD Card/gps.ini", "[Directorios]\r\nMaps=documents/Maps\r\n");
  TFicheroVXR t;
  ASSERT_TRUE(t.Abre(P("WPD:/Trip/SD Card/gps.ini"), FITX_VXR_LEER | FITX_VXR_TEXTO, &err)) << err.c_str();
  // The size counts raw bytes, 15 for the first line and 21 for the second, and text mode hands
  // back the line ends unchanged.
  std::string todo(static_cast<size_t>(t.FileSize64()), '\0');
  ASSERT_TRUE(t.LeeBytes(todo.data(), static_cast<int>(todo.size())));
  EXPECT_EQ(todo, "[Directorios]\r\nMaps=documents/Maps\r\n");
}

TEST_F(WpdTest, OpeningForWritingFailsHonestly) {
  struct Caso {
    const char* path;
    int modo;
    const char* err;
  } casos[] = {
      {"WPD:\\Trip\\Internal storage\\Maps\\new.txt", FITX_VXR_GUARDAR | FITX_VXR_BINARIO,
       "Error, cannot create files with TFicheroVXR in a MTP device"},
      {"WPD:\\Trip\\Internal storage\\Maps\\A.map", FITX_VXR_GUARDAR | FITX_VXR_TEXTO | FITX_VXR_TEMPINTERMEDIO,
       "Error, cannot create files with TFicheroVXR in a MTP device"},
      {"WPD:\\Trip\\Internal storage\\Maps\\A.map", FITX_VXR_APPEND,
       "Error, cannot create files with TFicheroVXR in a MTP device"},
      {"WPD:\\Trip\\Internal storage\\NoFolder\\new.txt", FITX_VXR_GUARDAR, "fileNot Found"},
      {"WPD:\\Trip\\Internal storage\\Maps\\none.txt", FITX_VXR_LEER, "fileNot Found"},
      {"WPD:\\Nobody\\Card\\none.txt", FITX_VXR_LEER, "Device not found "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.path);
    TFicheroVXR f;
    TStringErr_i err;
    // The path is resolved before the mode is judged: writing into NoFolder reports the missing
    // folder, and only a path whose folder exists gets the message about creating files.
    EXPECT_FALSE(f.Abre(P(c.path), c.modo, &err));
    EXPECT_STREQ(err.c_str(), c.err);
    EXPECT_FALSE(f.Abierto());
  }
  // A refused write must not have emptied the existing file or created the new one.
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Internal storage/Maps/A.map")), "map-a");
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Internal storage/Maps/new.txt")));
}

TEST_F(WpdTest, RefusedReadStreamAndFoldersGiveTheReadError) {
  fake_->FailReads(true);
  TFicheroVXR f;
  TStringErr_i err;
  EXPECT_FALSE(f.Abre(P("WPD:\\Trip\\Internal storage\\Maps\\A.map"), FITX_VXR_LEER, &err));
  EXPECT_STREQ(err.c_str(),
               "Error reading MTP file: WPD:\\Trip\\Internal storage\\Maps\\A.map  id=Internal storage/Maps/A.map");
  // An open that fails while the copy is being fetched has to clean up its temporary file itself.
  EXPECT_EQ(TempFiles(), 0);
  fake_->FailReads(false);
  TStringErr_i e2;
  EXPECT_FALSE(f.Abre(P("WPD:\\Trip\\Internal storage\\Maps"), FITX_VXR_LEER, &e2));
  // The same object is used again after the failed open. A folder exists but has no data to read,
  // so it ends in the read error and not in a "not found" text.
  EXPECT_EQ(std::string(e2.c_str()).rfind("Error reading MTP file: ", 0), 0u);
  // A close without a stream.
  TFicheroVXR_wpd be;
  TStringErr_i e3;
  EXPECT_FALSE(be.Cierra(&e3));
  EXPECT_STREQ(e3.c_str(), "File stream is NULL");
}

TEST_F(WpdTest, CopyFromADeviceToTheDisk) {
  TStringErr_i err;
  ASSERT_TRUE(TFitxUtils::Copy(P("WPD:\\Trip\\Internal storage\\Maps\\A.map"), L("out.map"), err, true, nullptr))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Path("out.map")), "map-a");
  ASSERT_TRUE(
      TFicheroVXR_wpd::CopyFromDevice(P("WPD:\\Trip\\Internal storage\\Maps\\A.map"), L("out2.map"), nullptr, err));
  EXPECT_EQ(sandbox::ReadFile(Path("out2.map")), "map-a");
  // A finished copy to the disk must leave no ".$$$" file beside the target either.
  EXPECT_FALSE(sandbox::Exists(Path("out2.map.$$$")));
}

// A stream a caller registers; nothing of the name is ever read as an address.
class TextoStream : public TStreamVXR {
 public:
  explicit TextoStream(std::string t) : t_(std::move(t)) {}
  bool Read(void* buf, int n, int& leidos) override {
    // A short read is still a success; the count tells how much came. With 10 characters and n at
    // 16, leidos is 10, and the next call gives 0. The subtraction cannot wrap because p_ never
    // passes the end of the text, but n must not be negative, as the cast would make it huge.
    leidos = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), t_.size() - p_));
    std::copy(t_.begin() + static_cast<long>(p_), t_.begin() + static_cast<long>(p_) + leidos, static_cast<char*>(buf));
    p_ += static_cast<size_t>(leidos);
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(t_.size()); }

 private:
  std::string t_;
  // Moves forward and is never reset, so one object delivers its text once.
  size_t p_ = 0;
};

TEST_F(WpdTest, IStreamNamesReadOnlyRegisteredStreams) {
  TFicheroVXR f;
  TStringErr_i err;
  // An address-like name with nothing registered is no stream at all.
  EXPECT_FALSE(f.Abre(P("ISTREAM:1A2B:notes.txt"), FITX_VXR_LEER | FITX_VXR_BINARIO, &err));
  EXPECT_FALSE(TFitxUtils::Verifica_Existencia_Archivo(P("ISTREAM:1A2B")));
  ASSERT_TRUE(TFicheroVXR_iStream::RegistraStream("1A2B", std::make_shared<TextoStream>("0123456789")));
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Archivo(P("ISTREAM:1A2B")));
  TFicheroVXR_iStream s;
  int modo = FITX_VXR_LEER;
  // The key is the part between the prefix and the next colon; what follows, here notes.txt, plays
  // no part in finding the stream.
  ASSERT_TRUE(s.Abre(P("ISTREAM:1A2B:notes.txt"), modo, &err, nullptr));
  EXPECT_EQ(s.FileSize64(), 10);
  // Moving to 0 succeeds because nothing has been read yet and the stream already stands there.
  EXPECT_TRUE(s.Posicionate64(0));
  EXPECT_FALSE(s.Posicionate64(3));  // this stream cannot move
  EXPECT_FALSE(s.AceptasRandomPos());
  char buf[16] = {};
  int leidos = 0;
  EXPECT_FALSE(s.LeeBytes(buf, 16, leidos));  // a short read keeps what came and marks the end
  EXPECT_EQ(leidos, 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_TRUE(s.eof());
  EXPECT_FALSE(s.GuardaBytes("x", 1));
  EXPECT_TRUE(s.Cierra(&err));
  int escribir = FITX_VXR_GUARDAR;
  EXPECT_FALSE(s.Abre(P("ISTREAM:1A2B"), escribir, &err, nullptr));
  // The registry is static and does not depend on s, so the entry would outlast the test if it
  // were not removed. Removing a key that is not there returns false.
  EXPECT_TRUE(TFicheroVXR_iStream::EliminaStream("1A2B"));
  EXPECT_FALSE(TFicheroVXR_iStream::EliminaStream("1A2B"));
}

}  // namespace
