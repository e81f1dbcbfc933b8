/*
 * Builds archives with Python's zipfile and reads their members back, both through the zip back
 * end alone and through the file object above it. An open looks the member up in a cached
 * directory of the archive and jumps to it; compressed members are then read in order, while
 * stored ones can switch to reading the archive file directly after a seek. The tests check that
 * both ways give the same bytes, stop at the member's end and notice a wrong CRC. Others replace
 * an archive on disk after its directory was cached, or look into the cache itself, which is
 * shared by the whole process and therefore emptied before each test.
 */
#include "TFicheroVXR_zip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "DStringB.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TStringErr.h"
#include "common/Sandbox.h"

namespace {

class ZipMemberTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    // Without this, directories left by an earlier test would take up places in the cache, and the
    // test that counts its entries would depend on the order of the run.
    ListaZips3()->Vacia();
  }
  void Py(const std::string& code) { archfix::Py(Dir(), code); }
  TStringNomFitx P(const std::string& rel) const { return TStringNomFitx(Path(rel).c_str()); }

  // The whole member through the file object.
  std::string Lee(const std::string& rel, bool* ok = nullptr) {
    TFicheroVXR f;
    TStringErr_i err;
    const bool abierto = f.Abre(P(rel), FITX_VXR_LEER | FITX_VXR_BINARIO, &err);
    if (ok != nullptr) *ok = abierto;
    // A failed open gives the error text in place of the content, so a test can compare either one
    // with a plain string.
    if (!abierto) return err.c_str();
    const int64_t n = f.FileSize64();
    std::string s(static_cast<size_t>(n), '\0');
    // An empty member skips the read. The marker also appears when the bytes came but the CRC
    // check failed, since that too makes LeeBytes return false.
    if (n > 0 && !f.LeeBytes(s.data(), static_cast<int>(n))) s = "<short read>";
    f.Cierra();
    return s;
  }
};

TEST_F(ZipMemberTest, MembersAreFoundWithoutRegardToCase) {
  Py(R"(
with zipfile.ZipFile(D + '/maps.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('sub/file.txt', b'lower case stored')
    z.writestr(zipfile.ZipInfo('/lead.txt'), b'leading slash')
    z.writestr('a.map', b'root member')
)");
  bool ok = false;
  EXPECT_EQ("lower case stored", Lee("maps.zip!/Sub/File.TXT", &ok));
  EXPECT_TRUE(ok);
  // Both separators work inside the archive, and a member stored with a leading slash is found
  // without one.
  EXPECT_EQ("lower case stored", Lee("maps.zip!/sub\\file.txt"));
  EXPECT_EQ("leading slash", Lee("maps.zip!/lead.txt"));
  // Without "!/" the folder part of the path is the archive.
  EXPECT_EQ("root member", Lee("maps.zip/a.map"));
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Archivo(P("maps.zip!/SUB/FILE.txt")));
  EXPECT_TRUE(TFicheroVXR_zip::Verifica_Existencia_Archivo(P("maps.zip!/a.map")));
  EXPECT_FALSE(TFicheroVXR_zip::Verifica_Existencia_Archivo(P("maps.zip!/nope.txt")));
  // The folder sub exists just as part of a member's name, so it is no file.
  EXPECT_FALSE(TFicheroVXR_zip::Verifica_Existencia_Archivo(P("maps.zip!/sub")));

  // For a missing member the message carries the whole path; for a missing archive it stops at the
  // archive's own name.
  EXPECT_EQ("Error: " + Path("maps.zip!/nope.txt") + " File not found", Lee("maps.zip!/nope.txt", &ok));
  EXPECT_FALSE(ok);
  // The file object adds the system's reason after the text.
  EXPECT_EQ(0u, Lee("none.zip!/x.txt", &ok).find("Error: " + Path("none.zip") + " File not found"));
  EXPECT_FALSE(ok);
}

TEST_F(ZipMemberTest, OnlyReadingIsPossible) {
  Py(R"(
with zipfile.ZipFile(D + '/w.zip', 'w') as z:
    z.writestr('m.txt', b'member')
)");
  // Reading has to be requested and may not be combined with writing or appending; 0 requests
  // nothing and is refused too.
  for (int modo : {FITX_VXR_GUARDAR, FITX_VXR_LEER | FITX_VXR_APPEND, FITX_VXR_LEER | FITX_VXR_GUARDAR, 0}) {
    TFicheroVXR_zip be;
    TStringErr_i err;
    int m = modo;
    EXPECT_FALSE(be.Abre(P("w.zip!/m.txt"), m, &err, nullptr)) << modo;
    // The back end refuses these modes without a text, so a caller cannot count on finding a
    // reason in err.
    EXPECT_TRUE(err.is_null());
    EXPECT_FALSE(be.Abierto());
  }
  TFicheroVXR_zip be;
  int m = FITX_VXR_LEER;
  ASSERT_TRUE(be.Abre(P("w.zip!/m.txt"), m, nullptr, nullptr));
  EXPECT_FALSE(be.GuardaBytes("x", 1));
  EXPECT_EQ(6, be.FileSize64());
  EXPECT_TRUE(be.Cierra(nullptr));
  EXPECT_FALSE(be.Abierto());
}

TEST_F(ZipMemberTest, SeeksInCompressedMembersRewindAndReadForward) {
  // The term i // 256 shifts the pattern every 256 bytes, so it does not simply repeat after 251.
  // Byte 120 is 87, but byte 371, one cycle later, is 88, and a seek to the wrong place is
  // noticed.
  Py(R"(
data = bytes((i * 7 + i // 256) % 251 for i in range(100000))
with zipfile.ZipFile(D + '/c.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('c.bin', data)
open(D + '/c.ref', 'wb').write(data)
)");
  const std::string ref = sandbox::ReadFile(Path("c.ref"));
  TFicheroVXR_zip be;
  int m = FITX_VXR_LEER;
  ASSERT_TRUE(be.Abre(P("c.zip!/c.bin"), m, nullptr, nullptr));
  std::vector<char> buf(64);
  int n = 0;
  // The positions alternate between forward and backward. A compressed member can be unpacked only
  // from its start, so going from 50000 to 120 means starting again and discarding 120 bytes.
  for (int64_t pos : {50000, 120, 99990, 0, 77777}) {
    SCOPED_TRACE(pos);
    ASSERT_TRUE(be.Posicionate64(pos));
    EXPECT_EQ(pos, be.PosActual64());
    // At 99990 just 10 bytes remain. The request is cut to that, because asking for more than is
    // left makes LeeBytes return false.
    const int pide = pos + 64 > 100000 ? static_cast<int>(100000 - pos) : 64;
    ASSERT_TRUE(be.LeeBytes(buf.data(), pide, n));
    EXPECT_EQ(ref.substr(static_cast<size_t>(pos), static_cast<size_t>(pide)),
              std::string(buf.data(), static_cast<size_t>(n)));
    // Compressed members never switch to direct reading.
    EXPECT_FALSE(be.AceptasRandomPos());
  }
  // A position beyond the 100000 bytes of the member is refused.
  EXPECT_FALSE(be.Posicionate64(200000));
}

TEST_F(ZipMemberTest, SeeksInStoredMembersMoveTheArchiveFile) {
  // Another member goes in first, so the data of s.bin starts well inside the archive, and mixing
  // up an offset in the member with one in the file gives wrong bytes.
  Py(R"(
data = bytes((i * 13) % 256 for i in range(50000))
with zipfile.ZipFile(D + '/s.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('first.txt', b'something before')
    z.writestr('s.bin', data)
open(D + '/s.ref', 'wb').write(data)
)");
  const std::string ref = sandbox::ReadFile(Path("s.ref"));
  TFicheroVXR_zip be;
  int m = FITX_VXR_LEER;
  ASSERT_TRUE(be.Abre(P("s.zip!/s.bin"), m, nullptr, nullptr));
  std::vector<char> buf(100);
  int n = 0;
  // Something read first: the direct position must still be the data's start.
  ASSERT_TRUE(be.LeeBytes(buf.data(), 10, n));
  EXPECT_EQ(ref.substr(0, 10), std::string(buf.data(), 10));
  // Direct reading starts with the first seek. Until then even a stored member goes through the
  // normal reader.
  EXPECT_FALSE(be.AceptasRandomPos());
  for (int64_t pos : {30000, 5, 49900, 12345}) {
    SCOPED_TRACE(pos);
    ASSERT_TRUE(be.Posicionate64(pos));
    EXPECT_TRUE(be.AceptasRandomPos());
    // At 49900 the request ends exactly on the last byte, and that still counts as a full read.
    ASSERT_TRUE(be.LeeBytes(buf.data(), 100, n));
    EXPECT_EQ(ref.substr(static_cast<size_t>(pos), 100), std::string(buf.data(), 100));
  }
  // Through the file object as well (its cache window over a seekable member).
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(P("s.zip!/s.bin"), FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_CACHEIT));
  ASSERT_TRUE(f.Posicionate64(40000));
  ASSERT_TRUE(f.LeeBytes(buf.data(), 100));
  EXPECT_EQ(ref.substr(40000, 100), std::string(buf.data(), 100));
  f.Cierra();
}

TEST_F(ZipMemberTest, DirectReadsOfAStoredMemberStopAtItsEnd) {
  Py(R"(
data = bytes((i * 29) % 256 for i in range(5000))
with zipfile.ZipFile(D + '/s.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('s.bin', data)
    z.writestr('after.txt', b'THE NEXT MEMBER FOLLOWS RIGHT AFTER')
open(D + '/s.ref', 'wb').write(data)
)");
  const std::string ref = sandbox::ReadFile(Path("s.ref"));
  TFicheroVXR_zip be;
  int m = FITX_VXR_LEER;
  ASSERT_TRUE(be.Abre(P("s.zip!/s.bin"), m, nullptr, nullptr));
  // This leaves 100 of the 5000 bytes, with the text of the next member behind them in the archive
  // as a trap for a read that goes too far.
  ASSERT_TRUE(be.Posicionate64(4900));
  ASSERT_TRUE(be.AceptasRandomPos());
  EXPECT_EQ(4900, be.PosActual64());
  EXPECT_FALSE(be.eof());
  std::vector<char> buf(4096, '\0');
  // Starts at -1 so that a call that leaves the count unset is noticed.
  int n = -1;
  // A request past the member's end gives what is left and no byte of what follows it.
  EXPECT_FALSE(be.LeeBytes(buf.data(), 4096, n));
  ASSERT_EQ(100, n);
  EXPECT_EQ(ref.substr(4900), std::string(buf.data(), 100));
  EXPECT_EQ(5000, be.PosActual64());
  EXPECT_TRUE(be.eof());
  // At the end a further read fails with a count of 0, so a loop that adds up the counts stays
  // right.
  EXPECT_FALSE(be.LeeBytes(buf.data(), 10, n));
  EXPECT_EQ(0, n);
  EXPECT_FALSE(be.Posicionate64(5001));
  // Position 5001 is refused, and moving back inside the member clears the end mark.
  ASSERT_TRUE(be.Posicionate64(10));
  EXPECT_EQ(10, be.PosActual64());
  EXPECT_FALSE(be.eof());

  // The file object reading to the end after a seek sees the member and only it.
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(P("s.zip!/s.bin"), FITX_VXR_LEER | FITX_VXR_BINARIO));
  ASSERT_TRUE(f.Posicionate64(4000));
  int total = 0;
  // The call asks for 4096 bytes with 1000 left, so it returns false, yet the total and the buffer
  // are valid.
  EXPECT_FALSE(f.LeeTokenBin(buf.data(), 4096, nullptr, -1, &total));
  EXPECT_EQ(1000, total);
  EXPECT_EQ(ref.substr(4000), std::string(buf.data(), 1000));
  EXPECT_TRUE(f.eof());
  f.Cierra();
}

// A member read through the file object is checked against its CRC by the
// read that reaches its end: a flipped data byte or a wrong stored CRC fails
// the read, stored or compressed, whole or in chunks, and after seeks that
// still read the member in order.
TEST_F(ZipMemberTest, TheReadThatReachesTheEndChecksTheCrc) {
  // The replace changes the CRC in both headers at once. The flipped byte is found by adding the
  // 30 fixed bytes of the local header, the 5 of the name and 60000, which is offset 60035. It is
  // done for the stored archive alone, where file bytes are member bytes.
  Py(R"(
import struct
data = bytes((i * 7) % 251 for i in range(70000))
for tag, method in (('st', zipfile.ZIP_STORED), ('df', zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(D + '/%s_ok.zip' % tag, 'w', method) as z:
        z.writestr('m.bin', data)
    raw = open(D + '/%s_ok.zip' % tag, 'rb').read()
    # A wrong CRC in both the local header and the central directory.
    crc = struct.pack('<I', zipfile.crc32(data))
    bad = struct.pack('<I', zipfile.crc32(data) ^ 0x10)
    open(D + '/%s_crc.zip' % tag, 'wb').write(raw.replace(crc, bad))
    if method == zipfile.ZIP_STORED:
        b = bytearray(raw); b[30 + len('m.bin') + 60000] ^= 0x40
        open(D + '/%s_byte.zip' % tag, 'wb').write(bytes(b))
open(D + '/ref.bin', 'wb').write(data)
)");
  const std::string ref = sandbox::ReadFile(Path("ref.bin"));
  ASSERT_EQ(70000u, ref.size());
  struct Caso {
    const char* zip;
    bool sano;
  };
  const Caso casos[] = {
      {"st_ok.zip", true}, {"df_ok.zip", true}, {"st_crc.zip", false}, {"df_crc.zip", false}, {"st_byte.zip", false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.zip);
    const std::string m = std::string(c.zip) + "!/m.bin";
    // Whole.
    EXPECT_EQ(c.sano, Lee(m) == ref);
    {
      TFicheroVXR f;
      ASSERT_TRUE(f.Abre(P(m), FITX_VXR_LEER | FITX_VXR_BINARIO));
      DStringB todo;
      // A CRC failure discards the whole result: the count is 0, not the 70000 bytes that were
      // read.
      EXPECT_EQ(c.sano ? 70000 : 0, f.Lee_Todo_Str(todo));
    }
    {
      // In chunks: only the last one, which reaches the end, fails.
      TFicheroVXR f;
      ASSERT_TRUE(f.Abre(P(m), FITX_VXR_LEER | FITX_VXR_BINARIO));
      std::vector<char> buf(10000);
      bool todos = true;
      for (int i = 0; i < 7; ++i) {
        const bool ok = f.LeeBytes(buf.data(), 10000);
        // Six chunks cover bytes 0 to 59999. The flipped byte is number 60000, the first of the
        // seventh chunk, so the first six must succeed even in the damaged archives.
        if (i < 6) {
          EXPECT_TRUE(ok) << i;
        }
        todos = todos && ok;
      }
      EXPECT_EQ(c.sano, todos);
    }
    {
      // A seek back to the start and a seek forward over unread data keep the
      // member read in order.
      TFicheroVXR f;
      ASSERT_TRUE(f.Abre(P(m), FITX_VXR_LEER | FITX_VXR_BINARIO));
      std::vector<char> buf(70000);
      ASSERT_TRUE(f.LeeBytes(buf.data(), 100));
      ASSERT_TRUE(f.Posicionate64(0));
      ASSERT_TRUE(f.LeeBytes(buf.data(), 30000));
      // This is where the previous read stopped, so no byte is skipped, and the last 40000 bring
      // the total to 70000.
      ASSERT_TRUE(f.Posicionate64(30000));
      EXPECT_EQ(c.sano, f.LeeBytes(buf.data(), 40000));
    }
    {
      // A seek back into what was read (a stored member then reads the archive
      // file directly) and on to the end.
      TFicheroVXR f;
      ASSERT_TRUE(f.Abre(P(m), FITX_VXR_LEER | FITX_VXR_BINARIO));
      std::vector<char> buf(70000);
      ASSERT_TRUE(f.LeeBytes(buf.data(), 100));
      ASSERT_TRUE(f.Posicionate64(50));
      // 50 plus 69950 is again 70000. Bytes 50 to 99 are delivered twice, and the check must still
      // come out right, neither failing an intact member nor passing a damaged one.
      EXPECT_EQ(c.sano, f.LeeBytes(buf.data(), 69950));
    }
  }
}

TEST_F(ZipMemberTest, WalkGivesFilesInNameOrderThenFolders) {
  Py(R"(
with zipfile.ZipFile(D + '/t.zip', 'w') as z:
    z.writestr('sub/', b'')
    z.writestr('sub/b.txt', b'b')
    z.writestr('sub/A.txt', b'a')
    z.writestr('sub/c.txt', b'c')
    z.writestr('a/b/c.txt', b'deep')
    z.writestr('Zroot.txt', b'z')
)");
  std::vector<std::string> files, dirs;
  int i = 0;
  DString nom;
  bool es_dir = false;
  while (TFicheroVXR_zip::Siguiente3(P("t.zip"), i, nom, es_dir)) (es_dir ? dirs : files).push_back(nom.c_str());
  // The order ignores case: A.txt comes before b.txt, and Zroot.txt is last although a capital Z
  // sorts before small letters as a byte.
  EXPECT_EQ((std::vector<std::string>{"a/b/c.txt", "sub/A.txt", "sub/b.txt", "sub/c.txt", "Zroot.txt"}), files);
  // The folder sub has its own entry and is also the parent of three files, but appears once. For
  // a/b/c.txt the folder a/b is given and a is not.
  EXPECT_EQ((std::vector<std::string>{"a/b", "sub"}), dirs);
  // The index is the cursor of the walk, moved by the call itself: five files and two folders
  // leave it at 7, and a call from there returns false again.
  EXPECT_EQ(7, i);
  EXPECT_FALSE(TFicheroVXR_zip::Siguiente3(P("t.zip"), i, nom, es_dir));
  EXPECT_FALSE(TFicheroVXR_zip::Siguiente3(P("missing.zip"), i = 0, nom, es_dir));
}

TEST_F(ZipMemberTest, AReplacedArchiveIsReadAgain) {
  Py(R"(
for name in ('r.zip', 'r.apk'):
    with zipfile.ZipFile(D + '/' + name, 'w') as z:
        z.writestr('old.txt', b'old')
)");
  // These reads put both directories into the cache before the archives change on disk.
  EXPECT_EQ("old", Lee("r.zip!/old.txt"));
  EXPECT_EQ("old", Lee("r.apk!/old.txt"));
  Py(R"(
for name in ('r.zip', 'r.apk'):
    with zipfile.ZipFile(D + '/' + name, 'w') as z:
        z.writestr('old.txt', b'old')
        z.writestr('new.txt', b'new')
)");
  bool ok = false;
  // The cached directory does not know new.txt. For a zip the miss leads to a fresh look at the
  // archive, which finds it.
  EXPECT_EQ("new", Lee("r.zip!/new.txt", &ok));
  EXPECT_TRUE(ok);
  // An apk directory is not read again on a miss.
  Lee("r.apk!/new.txt", &ok);
  EXPECT_FALSE(ok);
}

TEST_F(ZipMemberTest, AJumpIntoAReplacedArchiveNeverServesAnotherMember) {
  // Same sizes, the two members swapped: the remembered position of "b.txt" now
  // holds "a.txt".
  Py(R"(
with zipfile.ZipFile(D + '/s.zip', 'w') as z:
    z.writestr('a.txt', b'AAAA'); z.writestr('b.txt', b'BBBB')
with zipfile.ZipFile(D + '/s.apk', 'w') as z:
    z.writestr('a.txt', b'AAAA'); z.writestr('b.txt', b'BBBB')
)");
  EXPECT_EQ("BBBB", Lee("s.zip!/b.txt"));
  EXPECT_EQ("BBBB", Lee("s.apk!/b.txt"));
  // The new contents are in lower case, so a result shows at once whether it comes from the old
  // archive or the new one, and from which member.
  Py(R"(
with zipfile.ZipFile(D + '/s.zip', 'w') as z:
    z.writestr('b.txt', b'bbbb'); z.writestr('a.txt', b'aaaa')
with zipfile.ZipFile(D + '/s.apk', 'w') as z:
    z.writestr('b.txt', b'bbbb'); z.writestr('a.txt', b'aaaa')
)");
  EXPECT_EQ("bbbb", Lee("s.zip!/b.txt"));
  EXPECT_EQ("aaaa", Lee("s.zip!/a.txt"));
  bool ok = true;
  const std::string apk = Lee("s.apk!/b.txt", &ok);
  // The apk keeps its old directory, whose position for b.txt now leads to a.txt. The open must
  // fail there; returning "aaaa" would be the wrong member under the right name.
  EXPECT_FALSE(ok) << apk;
}

TEST_F(ZipMemberTest, TheCacheKeepsTheLastThreeArchives) {
  Py(R"(
for i in range(4):
    with zipfile.ZipFile(D + '/z%d.zip' % i, 'w') as z:
        z.writestr('m.txt', b'%d' % i)
)");
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(TFicheroVXR_zip::Verifica_Existencia_Archivo(P("z" + std::to_string(i) + ".zip!/m.txt")));
  TListaZips3* cache = ListaZips3();
  // The lock is held for the rest of the test because it reads the list and uses pointers into the
  // cache, which another thread could otherwise drop.
  TCriticalSectionVXREntra g(cache->crit);
  ASSERT_EQ(3, cache->Files.Numero());
  // The archive z0.zip is still on disk, yet the result is null: with false the call searches the
  // cache and loads nothing. Opening the fourth archive pushed out this oldest one.
  EXPECT_EQ(nullptr, cache->GetListaZips(nullptr, P("z0.zip"), false));
  for (int i = 1; i < 4; ++i) {
    // Archive names are matched without case too, so Z1.ZIP finds the entry for z1.zip.
    TListaFileInZip3* l = cache->GetListaZips(nullptr, P("Z" + std::to_string(i) + ".ZIP"), false);
    ASSERT_NE(nullptr, l) << i;
    EXPECT_EQ(1, l->files3.Numero());
  }
}

TEST_F(ZipMemberTest, ManyMembersAcrossTheReadRegions) {
  // Far more directory and header bytes than one read region holds, so lookups,
  // jumps and reads cross region borders in every direction.
  Py(R"(
with zipfile.ZipFile(D + '/many.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(3000):
        z.writestr('d%02d/member_with_a_longish_name_%05d.txt' % (i % 17, i), (b'%05d;' % i) * (i % 50 + 1))
)");
  // Steps of 97 from 2999 down to 89 give 31 lookups that run against the order in the archive.
  // Member 2999 lies in d07 and repeats its 6 characters 50 times, which makes 300 bytes.
  for (int i = 2999; i >= 0; i -= 97) {
    char nom[96];
    std::snprintf(nom, sizeof nom, "many.zip!/D%02d/MEMBER_with_a_longish_name_%05d.txt", i % 17, i);
    std::string esperado;
    char trozo[8];
    std::snprintf(trozo, sizeof trozo, "%05d;", i);
    for (int k = 0; k < i % 50 + 1; ++k) esperado += trozo;
    EXPECT_EQ(esperado, Lee(nom)) << nom;
  }
  int n = 0, files = 0;
  DString nom;
  bool es_dir = false;
  while (TFicheroVXR_zip::Siguiente3(P("many.zip"), n, nom, es_dir)) files += es_dir ? 0 : 1;
  EXPECT_EQ(3000, files);
  // 3000 files plus the 17 folders that i % 17 produces, each counted once.
  EXPECT_EQ(3017, n);
}

TEST_F(ZipMemberTest, ReaderAdditionsOnNullHandles) {
  // A null handle must come back as an error value, not a crash: a negative number from the calls
  // that return one, and a null pointer from the call that returns a pointer.
  EXPECT_EQ(-102, unzVXRFileStartPos(nullptr));
  EXPECT_EQ(nullptr, unzVXRFilePointer(nullptr));
  EXPECT_EQ(-102, unzVXRFileGetPCent(nullptr));
  EXPECT_NE(UNZ_OK, unzVXRGoToFile(nullptr, 0, 0));
  DString a("abc"), b("abd");
  // The comparison gives -1, 0 or 1, and works with null as its third argument.
  EXPECT_EQ(-1, func_ord_str(a, b, nullptr));
  EXPECT_EQ(1, func_ord_str(b, a, nullptr));
  EXPECT_EQ(0, func_ord_str(a, a, nullptr));
}

}  // namespace
