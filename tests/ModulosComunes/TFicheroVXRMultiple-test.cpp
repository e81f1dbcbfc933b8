// The version writer and the containers of several logical files: with no manager
// installed every name opens as itself; with one, a logical file is read through
// its container inside its window, and the manager hears of its close.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "DriveSandbox.h"
#include "TFicheroVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

namespace {

// Files written in text mode start with these three bytes, so the expected contents of a text case
// need them in front.
const std::string kUtf8Bom = "\xEF\xBB\xBF";

// Reads exactly n bytes into a string sized beforehand, since LeeBytes writes straight into its
// buffer. A failed read comes back as "<fail>", so it shows up as a plain mismatch in the caller's
// EXPECT_EQ.
std::string ReadBytes(TFicheroVXR& f, int n) {
  std::string s(static_cast<size_t>(n), '\0');
  if (!f.LeeBytes(s.data(), n)) return "<fail>";
  return s;
}

class TFicheroVXRVersionTest : public DriveSandboxTest {};

TEST_F(TFicheroVXRVersionTest, SetVersionWritesInTheModeAndKeepsTheValue) {
  struct Case {
    int flags;
    char separador;
    int v;
    // The binary cases pass an explicit length of 5 because the bytes contain zeros, which would
    // cut a plain literal short. The version takes four bytes, lowest first: 263 is 0x107, giving
    // 07 01 00 00, and -2 gives FE FF FF FF.
    std::string bytes;  // the file after the version and "x"
  } cases[] = {
      {FITX_VXR_GUARDAR | FITX_VXR_BINARIO, 0, 263, std::string("\x07\x01\x00\x00x", 5)},
      {FITX_VXR_GUARDAR | FITX_VXR_BINARIO, 0, -2, std::string("\xFE\xFF\xFF\xFFx", 5)},
      {FITX_VXR_GUARDAR | FITX_VXR_TEXTO, ' ', 42, kUtf8Bom + "42 x"},
      {FITX_VXR_GUARDAR, 0, 5, "x"},  // neither text nor binary: nothing is written
  };
  for (const Case& c : cases) {
    TFicheroVXR f;
    // In text mode this character follows the number, which is how 42 and then "x" become "42 x"
    // after the mark.
    f.separador = c.separador;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/v.dat"), c.flags)) << c.flags;
    f.SetVersion(c.v);
    // The value is kept in the object even in the last case, where no version reaches the file.
    EXPECT_EQ(f.version, c.v) << c.flags;
    ASSERT_TRUE(f.GuardaBytes("x", 1));
    ASSERT_TRUE(f.Cierra());
    EXPECT_EQ(Read("v.dat"), c.bytes) << c.flags;
  }
}

TEST_F(TFicheroVXRVersionTest, VersionWrittenIsTheVersionReadAtOpen) {
  // The inner block closes the writer before the same file is opened for reading. The reader never
  // asks for the version itself: FITX_VXR_LEEVERSION makes Abre fill it in.
  for (int tipo : {FITX_VXR_BINARIO, FITX_VXR_TEXTO}) {
    {
      TFicheroVXR f;
      f.separador = ' ';
      ASSERT_TRUE(f.Abre(TStringNomFitx("C:/r.dat"), FITX_VXR_GUARDAR | tipo));
      f.SetVersion(1234567);
      ASSERT_TRUE(f.Cierra());
    }
    TFicheroVXR g;
    ASSERT_TRUE(g.Abre(TStringNomFitx("C:/r.dat"), FITX_VXR_LEER | tipo | FITX_VXR_LEEVERSION));
    EXPECT_EQ(g.version, 1234567) << tipo;
  }
}

// A container "pack.dat" holding two logical files behind a 6-byte header.
class PackManager : public TMultipleFilesManagerVXR {
 public:
  struct Entry {
    int64_t offset;
    int64_t size;
  };
  // The windows match the fixture's 22-byte container: bytes 0 to 5 are "HEADER", 6 to 15
  // "first-file" and 16 to 21 "second". Changing that text means changing these offsets and sizes.
  std::map<std::string, Entry> entries{{"C:/pack/a.txt", {6, 10}}, {"C:/pack/b.txt", {16, 6}}};
  std::vector<std::string> closed;
  std::string last_key;

  bool GetMultipleFilePos(const TStringNomFitx& nom, const char* key, int lenkey, TStringNomFitx& contenedor,
                          int64_t& offset, int64_t& size) override {
    // The key is taken by its length, not up to a terminator, and is recorded before the lookup,
    // so a refused name updates it too.
    last_key = key != nullptr ? std::string(key, static_cast<size_t>(lenkey)) : "";
    auto it = entries.find(nom.nom_total());
    // On a refusal the output arguments stay untouched.
    if (it == entries.end()) return false;
    contenedor = TStringNomFitx("C:/pack.dat");
    offset = it->second.offset;
    size = it->second.size;
    return true;
  }
  bool GetMultipleFileList(const TStringNomFitx& contenedor, const char* key, int lenkey,
                           std::vector<DString>& lista) override {
    last_key = key != nullptr ? std::string(key, static_cast<size_t>(lenkey)) : "";
    if (std::string(contenedor.nom_total()) != "C:/pack.dat") return false;
    // Names are appended without clearing the list, in the map's sorted order, so a.txt comes
    // before b.txt.
    for (const auto& e : entries) lista.push_back(DString(e.first.c_str()));
    return true;
  }
  void MultipleFileClosed(const TStringNomFitx& nom) override { closed.push_back(nom.nom_total()); }
};

class TFicheroVXRMultipleTest : public DriveSandboxTest {
 protected:
  // A real file sits at the same path as the logical a.txt. Both are 10 bytes long, so only the
  // content, "plain file" or "first-file", tells which one was opened. The logical b.txt has no
  // real counterpart.
  void SetUp() override {
    DriveSandboxTest::SetUp();
    Write("pack.dat", "HEADERfirst-filesecond");
    ASSERT_EQ(::mkdir(C("pack").c_str(), 0755), 0);
    Write("pack/a.txt", "plain file");
  }
  void TearDown() override {
    // The installed manager outlives a single test, while manager_ dies with the fixture, so the
    // pointer must be dropped here, even after a failed assertion.
    Set_MultipleFiles_Manager(nullptr);
    DriveSandboxTest::TearDown();
  }
  PackManager manager_;
};

TEST_F(TFicheroVXRMultipleTest, WithoutManagerEveryNameOpensAsItself) {
  // The call returns the manager installed before, so this also checks that no earlier test left
  // one behind.
  ASSERT_EQ(Set_MultipleFiles_Manager(nullptr), nullptr);
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/pack/a.txt"), FITX_VXR_LEER | FITX_VXR_BINARIO));
  EXPECT_EQ(f.FileSize64(), 10);
  EXPECT_EQ(ReadBytes(f, 10), "plain file");
  EXPECT_EQ(f.multioffset, 0);
  EXPECT_TRUE(f.Cierra());

  std::vector<DString> lista;
  TStringNomFitx contenedor;
  // Starting at -1 lets the check below show that a failed query leaves the offset alone.
  int64_t offset = -1;
  int64_t size = -1;
  EXPECT_FALSE(f.GetMultipleFileList(lista));
  EXPECT_FALSE(f.GetMultipleFilePos(TStringNomFitx("C:/pack/a.txt"), contenedor, offset, size));
  EXPECT_TRUE(lista.empty());
  EXPECT_EQ(offset, -1);
}

TEST_F(TFicheroVXRMultipleTest, LogicalFileIsReadInsideItsWindow) {
  EXPECT_EQ(Set_MultipleFiles_Manager(&manager_), nullptr);
  struct Case {
    const char* nom;
    int flags;
    const char* content;
  } cases[] = {
      {"C:/pack/a.txt", FITX_VXR_LEER | FITX_VXR_BINARIO, "first-file"},
      {"C:/pack/b.txt", FITX_VXR_LEER | FITX_VXR_BINARIO, "second"},
      {"C:/pack/a.txt", FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS | FITX_VXR_CACHEIT, "first-file"},
      {"C:/pack/b.txt", FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_CACHEIT, "second"},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(std::string(c.content).size());
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx(c.nom), c.flags)) << c.nom << " " << c.flags;
    // The size is that of the window, 10 or 6, not the container's 22 bytes.
    EXPECT_EQ(f.FileSize64(), n) << c.nom;
    EXPECT_EQ(f.PosActual64(), 0) << c.nom;
    EXPECT_EQ(ReadBytes(f, n), c.content) << c.nom << " " << c.flags;
    EXPECT_EQ(f.PosActual64(), n) << c.nom;
    // For a.txt the container still holds "second" beyond this point, so end of file must come
    // from the window's limit.
    EXPECT_TRUE(f.eof()) << c.nom;
    // Positions count from the start of the window: 1 in a.txt is byte 7 of the container, and the
    // next three bytes are "irs".
    ASSERT_TRUE(f.Posicionate64(1));
    EXPECT_EQ(ReadBytes(f, 3), std::string(c.content).substr(1, 3)) << c.nom;
    EXPECT_STREQ(f.NomOriginal().nom_total(), c.nom);
    EXPECT_TRUE(f.Cierra());
  }
  // One notice per case, in closing order and under the logical name rather than the container's.
  ASSERT_EQ(manager_.closed.size(), 4u);
  EXPECT_EQ(manager_.closed[0], "C:/pack/a.txt");
  EXPECT_EQ(manager_.closed[1], "C:/pack/b.txt");
}

TEST_F(TFicheroVXRMultipleTest, WritesAndUnservedNamesBypassTheManager) {
  Set_MultipleFiles_Manager(&manager_);
  {
    TFicheroVXR w;
    // The manager would serve this name for reading, but an open for writing goes to the real file
    // and leaves the container unchanged.
    ASSERT_TRUE(w.Abre(TStringNomFitx("C:/pack/a.txt"), FITX_VXR_GUARDAR | FITX_VXR_BINARIO));
    ASSERT_TRUE(w.GuardaBytes("new", 3));
    ASSERT_TRUE(w.Cierra());
  }
  EXPECT_EQ(Read("pack/a.txt"), "new");
  EXPECT_EQ(Read("pack.dat"), "HEADERfirst-filesecond");

  Write("other.txt", "other");
  TFicheroVXR r;
  // The manager has no entry for this name, so the open falls back to the file itself.
  ASSERT_TRUE(r.Abre(TStringNomFitx("C:/other.txt"), FITX_VXR_LEER | FITX_VXR_BINARIO));
  EXPECT_EQ(r.FileSize64(), 5);
  EXPECT_EQ(ReadBytes(r, 5), "other");
  EXPECT_TRUE(r.Cierra());
  EXPECT_TRUE(manager_.closed.empty());
}

TEST_F(TFicheroVXRMultipleTest, MissingContainerFailsTheOpen) {
  Set_MultipleFiles_Manager(&manager_);
  ASSERT_TRUE(sandbox::Exists(C("pack.dat")));
  // The manager still answers for a.txt, but its container is gone. The open must fail rather than
  // fall back to the real pack/a.txt, which still exists.
  ASSERT_EQ(::unlink(C("pack.dat").c_str()), 0);
  TFicheroVXR f;
  TStringErr_i err;
  EXPECT_FALSE(f.Abre(TStringNomFitx("C:/pack/a.txt"), FITX_VXR_LEER | FITX_VXR_BINARIO, &err));
  EXPECT_FALSE(f.Abierto());
  EXPECT_EQ(f.multimanager, nullptr);
  EXPECT_TRUE(manager_.closed.empty());
}

TEST_F(TFicheroVXRMultipleTest, KeyListAndPositionsComeFromTheInstalledManager) {
  EXPECT_EQ(Set_MultipleFiles_Manager(&manager_), nullptr);
  TFicheroVXR f;
  static const char kKey[] = "secretXX";
  // Only 6 of the 8 characters count as the key, so the manager must receive "secret" without the
  // "XX".
  f.SetKey(kKey, 6);
  EXPECT_EQ(f.key, kKey);
  EXPECT_EQ(f.lenkey, 6);

  // The list is requested for the container named here, so the field is set by hand and no file
  // needs to be open.
  f.nom_original = TStringNomFitx("C:/pack.dat");
  std::vector<DString> lista;
  ASSERT_TRUE(f.GetMultipleFileList(lista));
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_STREQ(lista[0].c_str(), "C:/pack/a.txt");
  EXPECT_EQ(manager_.last_key, "secret");

  TStringNomFitx contenedor;
  int64_t offset = 0;
  int64_t size = 0;
  ASSERT_TRUE(f.GetMultipleFilePos(TStringNomFitx("C:/pack/b.txt"), contenedor, offset, size));
  EXPECT_STREQ(contenedor.nom_total(), "C:/pack.dat");
  EXPECT_EQ(offset, 16);
  EXPECT_EQ(size, 6);
  EXPECT_FALSE(f.GetMultipleFilePos(TStringNomFitx("C:/pack/zz.txt"), contenedor, offset, size));

  f.nom_original = TStringNomFitx("C:/other.dat");
  EXPECT_FALSE(f.GetMultipleFileList(lista));
  EXPECT_EQ(Set_MultipleFiles_Manager(nullptr), &manager_);
}

TEST_F(TFicheroVXRMultipleTest, ManagerRemovedBeforeTheCloseIsNotTold) {
  Set_MultipleFiles_Manager(&manager_);
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/pack/b.txt"), FITX_VXR_LEER | FITX_VXR_BINARIO));
  // Reading goes on inside the window set at the open, but the close tells only a manager that is
  // still installed.
  Set_MultipleFiles_Manager(nullptr);
  EXPECT_EQ(ReadBytes(f, 6), "second");
  EXPECT_TRUE(f.Cierra());
  EXPECT_TRUE(manager_.closed.empty());
}

}  // namespace
