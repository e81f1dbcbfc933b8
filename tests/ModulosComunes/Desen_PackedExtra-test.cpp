/*
 * Builds small zip, gzip and tar archives with Python scripts inside a sandbox folder, runs the
 * unpacking functions on them and compares return values, file contents and folder listings with
 * what went in. The tests share a fixture that turns names relative to the sandbox into full
 * paths. ZipBase and TarBase write archives that several tests reuse, so a change to their members
 * must be carried into the expected tables of those tests. Failure cases check the target as well
 * as the result, because a failed extraction must leave no partial file behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "Desen_Packed.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "common/Sandbox.h"

namespace {

// Path and Dir come from the sandbox base class. The scripts passed to Py use D and modules such
// as zipfile without defining or importing them, so archfix::Py has to supply both.
class DesenExtraTest : public SandboxedTest {
 protected:
  TStringNomFitx P(const std::string& rel) const { return TStringNomFitx(Path(rel).c_str()); }
  void Py(const std::string& code) { archfix::Py(Dir(), code); }
  // The archive with members of mixed case and a second, compressed one.
  void ZipBase() {
    // Only docs/ has a directory entry of its own; the folders Maps, Maps/Region and lower exist
    // just as prefixes of member names. Area.IMG holds 10 bytes times 5000, that is 50000 bytes,
    // which the tests rebuild with a loop. First.txt has to stay the first entry, since the
    // fallback case of Desenzipa expects its text.
    Py(R"(
with zipfile.ZipFile(D + '/m.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('First.txt', b'first entry')
    z.writestr('Maps/Region/Area.IMG', b'area data ' * 5000)
    z.writestr('docs/', b'')
    z.writestr('lower/name.txt', b'lower')
)");
  }
};

// ---------------------------------------------------------------- one member of a zip

TEST_F(DesenExtraTest, DesenzipaLooksUpMembersWithoutRegardToCase) {
  ZipBase();
  struct Caso {
    const char* miembro;
    bool primero;
    bool ok;
    std::string datos;
  };
  std::string area_ref;
  for (int i = 0; i < 5000; ++i) area_ref += "area data ";
  // The first three rows name the same member with different case, backslashes and a leading
  // slash. The two missing.txt rows differ in the primero flag: with true the first entry of the
  // zip is extracted instead, with false the call fails. An empty name without the flag fails too.
  const std::vector<Caso> casos = {
      {"Maps/Region/Area.IMG", false, true, area_ref},
      {"maps\\region\\area.img", false, true, area_ref},
      {"/MAPS/REGION/AREA.img", false, true, area_ref},
      {"LOWER/NAME.TXT", false, true, "lower"},
      {"missing.txt", true, true, "first entry"},
      {"missing.txt", false, false, ""},
      {"", false, false, ""},
  };
  int i = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.miembro);
    // A fresh target for each row keeps a file left by an earlier success from upsetting the check
    // that a failed row wrote nothing.
    const std::string t = Path("t" + std::to_string(i++) + ".out");
    EXPECT_EQ(c.ok, Desenzipa(P("m.zip"), c.miembro, TStringNomFitx(t.c_str()), c.primero));
    if (c.ok) {
      EXPECT_EQ(c.datos, sandbox::ReadFile(t));
    } else {
      EXPECT_FALSE(sandbox::Exists(t));
    }
  }
  // The fallback to the first entry is switched on here, and still cannot help when the archive
  // itself is absent.
  EXPECT_FALSE(Desenzipa(P("absent.zip"), "First.txt", P("x.out"), true));
  EXPECT_FALSE(sandbox::Exists(Path("x.out")));
}

TEST_F(DesenExtraTest, DesenzipaOfACorruptMemberLeavesNoCopy) {
  Py(R"(
with zipfile.ZipFile(D + '/c.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('data.bin', b'ABCDEFGHIJKLMNOPQRSTUVWXYZ' * 10)
)");
  // The member is stored uncompressed, so its text can be found literally in the archive. The
  // damage falls in the data and not in the headers: the member is still found, and the mismatch
  // shows up only against its recorded CRC.
  archfix::Voltea(Path("c.zip"), archfix::Busca(Path("c.zip"), "KLMNOP"));
  EXPECT_FALSE(Desenzipa(P("c.zip"), "data.bin", P("out.bin")));
  EXPECT_FALSE(sandbox::Exists(Path("out.bin")));
}

// ---------------------------------------------------------------- whole zip, no progress

TEST_F(DesenExtraTest, DesenZipUnpacksTheTree) {
  ZipBase();
  EXPECT_TRUE(Desen_ZIP(P("m.zip"), Path("dest").c_str()));
  // Folders are listed with a trailing slash. Maps/, Maps/Region/ and lower/ have no entry in the
  // zip, so they appear only if unpacking creates the missing parents of a file.
  const std::set<std::string> esperado = {"First.txt", "Maps/",  "Maps/Region/",  "Maps/Region/Area.IMG",
                                          "docs/",     "lower/", "lower/name.txt"};
  EXPECT_EQ(esperado, archfix::Arbol(Path("dest")));
  EXPECT_EQ("lower", sandbox::ReadFile(Path("dest/lower/name.txt")));
  EXPECT_FALSE(Desen_ZIP(P("absent.zip"), Path("dest2").c_str()));
}

TEST_F(DesenExtraTest, DesenZipKeepsEveryEntryInsideTheDestination) {
  // The names cover a climb with slashes, a climb with backslashes, an absolute path, a drive
  // prefix and a path through a symbolic link that already sits in the destination.
  const std::vector<std::string> malos = {"../x.txt", "a\\..\\..\\x.txt", "/abs.txt", "C:x.txt", "link/x.txt"};
  std::string lista;
  for (const std::string& m : malos) lista += m + "\n";
  // The names travel through a text file, which spares the script from escaping backslashes. The
  // list ends in a newline, so the script drops the empty last piece after splitting; entry i of
  // the list becomes archive e<i>.zip.
  ASSERT_TRUE(sandbox::WriteFile(Path("names.txt"), lista));
  Py(R"(
for i, n in enumerate(open(D + '/names.txt').read().split('\n')[:-1]):
    with zipfile.ZipFile(D + '/e%d.zip' % i, 'w') as z:
        z.writestr('good.txt', b'good')
        z.writestr(zipfile.ZipInfo(n), b'evil')
)");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("outside"), false, nullptr));
  // The destination lies two levels down on purpose: ../x.txt would land in w/, still inside the
  // sandbox, where the listing taken before and after reveals it.
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("w/d"), false, nullptr));
  ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("w/d/link").c_str()));
  // Taken once the archives, folders and link exist, so a later difference can come only from
  // unpacking. As good.txt precedes the bad entry in each archive, an equal listing also shows
  // that no harmless entry of a refused archive remains.
  const std::set<std::string> antes = archfix::Arbol(Dir());
  for (size_t i = 0; i < malos.size(); ++i) {
    SCOPED_TRACE(malos[i]);
    EXPECT_FALSE(Desen_ZIP(P("e" + std::to_string(i) + ".zip"), Path("w/d").c_str()));
    EXPECT_EQ(antes, archfix::Arbol(Dir()));
  }
  EXPECT_FALSE(sandbox::Exists("/abs.txt"));
}

// ---------------------------------------------------------------- every small entry to a callback

struct Recogidos {
  std::map<std::string, std::string> datos;
  std::string archivo;
};

// Matches the callback signature of ExecListaZip, with param carrying the Recogidos to fill. The
// text is built from pointer and size, so zero bytes survive and no terminator is needed. A
// repeated name would overwrite the earlier data.
void Recoge(void* param, const TStringNomFitx& nom_zipped, const char* nom, int size, const void* data) {
  auto* r = static_cast<Recogidos*>(param);
  r->archivo = nom_zipped.nom_total();
  r->datos[nom] = std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

TEST_F(DesenExtraTest, ExecListaZipHandsOnEntriesUnderTheLimit) {
  // The two large entries pin the limit: 999999 bytes is handed on, 1000000 is not. Of five
  // entries four reach the callback, including the folder dir/, which arrives with empty data and
  // counts in the result.
  Py(R"(
with zipfile.ZipFile(D + '/l.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', b'alpha')
    z.writestr('dir/', b'')
    z.writestr('just_under.bin', b'u' * 999999)
    z.writestr('at_limit.bin', b'l' * 1000000)
    z.writestr('dir/b.txt', b'beta')
)");
  Recogidos r;
  EXPECT_EQ(4, ExecListaZip(P("l.zip"), &r, Recoge));
  EXPECT_EQ(Path("l.zip"), r.archivo);
  const std::map<std::string, std::string> esperado = {
      {"a.txt", "alpha"}, {"dir/", ""}, {"just_under.bin", std::string(999999, 'u')}, {"dir/b.txt", "beta"}};
  EXPECT_EQ(esperado, r.datos);
  Recogidos vacio;
  EXPECT_EQ(0, ExecListaZip(P("absent.zip"), &vacio, Recoge));
  EXPECT_TRUE(vacio.datos.empty());
}

// ---------------------------------------------------------------- gzip

TEST_F(DesenExtraTest, DesenGzDecompressesPassesPlainDataAndFailsOnDamage) {
  // The reference is 3000 rows of 10 bytes, 30000 in total. Cutting 20 bytes removes the 8-byte
  // gzip trailer and the last 12 bytes before it, so decompression starts normally and fails near
  // the end, when output may already have been written. plain.txt has no gzip header and must come
  // out unchanged.
  Py(R"(
data = b''.join(b'row %05d\n' % i for i in range(3000))
open(D + '/ref.txt', 'wb').write(data)
open(D + '/p.gz', 'wb').write(gzip.compress(data))
open(D + '/plain.txt', 'wb').write(b'not compressed at all')
open(D + '/cut.gz', 'wb').write(gzip.compress(data)[:-20])
)");
  EXPECT_TRUE(Desen_GZ(P("p.gz"), P("p.out")));
  EXPECT_EQ(sandbox::ReadFile(Path("ref.txt")), sandbox::ReadFile(Path("p.out")));
  EXPECT_TRUE(Desen_GZ(P("plain.txt"), P("plain.out")));
  EXPECT_EQ("not compressed at all", sandbox::ReadFile(Path("plain.out")));
  EXPECT_FALSE(Desen_GZ(P("cut.gz"), P("cut.out")));
  EXPECT_FALSE(sandbox::Exists(Path("cut.out")));
  EXPECT_FALSE(Desen_GZ(P("absent.gz"), P("absent.out")));
  EXPECT_FALSE(sandbox::Exists(Path("absent.out")));
}

// ---------------------------------------------------------------- tar

void TarBase(DesenExtraTest* t, const std::string& dir) {
  // Writes the same seven members twice, once plain and once gzip-compressed. Both names end in
  // .tar, so that ending cannot tell a reader which one it has; the tests run over both and expect
  // equal results.
  archfix::Py(dir, R"(
def add(tf, name, data=None, kind=None):
    i = tarfile.TarInfo(name)
    if kind == 'dir':
        i.type = tarfile.DIRTYPE; tf.addfile(i)
    elif kind == 'sym':
        i.type = tarfile.SYMTYPE; i.linkname = 'b.txt'; tf.addfile(i)
    else:
        i.size = len(data); tf.addfile(i, io.BytesIO(data))
for name, mode in (('t.tar', 'w'), ('t.tgz.tar', 'w:gz')):
    with tarfile.open(D + '/' + name, mode, format=tarfile.GNU_FORMAT) as tf:
        add(tf, 'pkg-1/', kind='dir')
        add(tf, 'pkg-1/bin/Tool.TXT', b'tool body')
        add(tf, 'pkg-1/b.txt', b'bee')
        add(tf, 'pkg-1/empty.txt', b'')
        add(tf, 'pkg-1/link', kind='sym')
        add(tf, 'pkg-1/deep/' + 'n' * 20 + '.dat', b'long name')
        add(tf, 'top.txt', b'top level')
)");
  (void)t;
}

TEST_F(DesenExtraTest, DesenTarGzWritesBareNames) {
  TarBase(this, Dir());
  for (const char* a : {"t.tar", "t.tgz.tar"}) {
    SCOPED_TRACE(a);
    const std::string dest = Path(std::string("flat_") + a);
    EXPECT_TRUE(Desen_TAR_GZ(P(a), dest.c_str(), nullptr));
    // Four of the seven members come out, without their folders: pkg-1/bin/Tool.TXT becomes
    // Tool.TXT. The directory entry, the symbolic link and the empty file leave nothing behind.
    const std::set<std::string> esperado = {"Tool.TXT", "b.txt", std::string(20, 'n') + ".dat", "top.txt"};
    EXPECT_EQ(esperado, archfix::Arbol(dest));
    EXPECT_EQ("tool body", sandbox::ReadFile(dest + "/Tool.TXT"));
  }
  // The earlier calls pass null for the monitor; this one checks that extraction also works with a
  // real one.
  TMonitorProc mon;
  EXPECT_TRUE(Desen_TAR_GZ(P("t.tar"), Path("withmon").c_str(), &mon));
  EXPECT_EQ("top level", sandbox::ReadFile(Path("withmon/top.txt")));
  EXPECT_FALSE(Desen_TAR_GZ(P("absent.tar"), Path("none").c_str(), nullptr));
}

TEST_F(DesenExtraTest, DesenTarGzRefusesNamesLeavingTheDestinationAndLinks) {
  // Since files are written under their bare names, ../x.txt would end up inside the destination
  // as x.txt, yet it must be refused: the full name in the archive counts. The last name is
  // harmless in itself and fails because of the link prepared below.
  const std::vector<std::string> malos = {"../x.txt", "a\\..\\..\\x.txt", "/abs.txt", "C:x.txt", "pkg/lnk.txt"};
  std::string lista;
  for (const std::string& m : malos) lista += m + "\n";
  ASSERT_TRUE(sandbox::WriteFile(Path("names.txt"), lista));
  Py(R"(
for i, n in enumerate(open(D + '/names.txt').read().split('\n')[:-1]):
    with tarfile.open(D + '/e%d.tar' % i, 'w:gz', format=tarfile.USTAR_FORMAT) as t:
        e = tarfile.TarInfo(n); e.size = 4; t.addfile(e, io.BytesIO(b'evil'))
)");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("outside"), false, nullptr));
  ASSERT_TRUE(sandbox::WriteFile(Path("outside/victim.txt"), "precious"));
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("w/d"), false, nullptr));
  // The bare name of the last entry is a link already in the destination.
  ASSERT_EQ(0, symlink(Path("outside/victim.txt").c_str(), Path("w/d/lnk.txt").c_str()));
  const std::set<std::string> antes = archfix::Arbol(Dir());
  for (size_t i = 0; i < malos.size(); ++i) {
    SCOPED_TRACE(malos[i]);
    EXPECT_FALSE(Desen_TAR_GZ(P("e" + std::to_string(i) + ".tar"), Path("w/d").c_str(), nullptr));
    EXPECT_EQ(antes, archfix::Arbol(Dir()));
  }
  // The listings compare names, so overwriting the file through the link would not show there; its
  // content has to be read back.
  EXPECT_EQ("precious", sandbox::ReadFile(Path("outside/victim.txt")));
  EXPECT_FALSE(sandbox::Exists("/abs.txt"));
}

TEST_F(DesenExtraTest, DesenTarAndTarMemExtractOneMember) {
  TarBase(this, Dir());
  struct Caso {
    const char* miembro;
    const char* datos;  // null: not found
  };
  // A member is looked up without its first folder, ignoring case and accepting either slash:
  // pkg-1/bin/Tool.TXT answers to BIN\TOOL.TXT.
  const std::vector<Caso> casos = {
      {"bin/tool.txt", "tool body"},
      {"BIN\\TOOL.TXT", "tool body"},
      {"b.txt", "bee"},
      {"top.txt", "top level"},  // no folder to drop
      {"pkg-1/b.txt", nullptr},  // the first folder is not part of the name
      {"link", nullptr},         // not a regular file
      {"empty.txt", nullptr},    // nothing to extract
      {"nothing.txt", nullptr},
  };
  for (const char* a : {"t.tar", "t.tgz.tar"}) {
    int i = 0;
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(a) + " " + c.miembro);
      // The numbering restarts for the second archive, so its successful rows overwrite the files
      // of the first. Failing rows keep their own numbers in both rounds, which is why the check
      // for an absent file still holds.
      const std::string t = Path("one" + std::to_string(i++));
      EXPECT_EQ(c.datos != nullptr, Desen_TAR(P(a), c.miembro, TStringNomFitx(t.c_str())));
      // Starts at a value that is neither a length nor 0, so the 0 expected on failure proves the
      // function set it.
      int64_t len = -1;
      unsigned char* m = Desen_TAR_mem(P(a), c.miembro, len);
      if (c.datos != nullptr) {
        EXPECT_EQ(c.datos, sandbox::ReadFile(t));
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(static_cast<int64_t>(std::strlen(c.datos)), len);
        EXPECT_EQ(std::string(c.datos), std::string(reinterpret_cast<char*>(m)));  // NUL after the data
      } else {
        EXPECT_FALSE(sandbox::Exists(t));
        EXPECT_EQ(nullptr, m);
        EXPECT_EQ(0, len);
      }
      // The buffer belongs to the caller and is released with delete[]; for the rows that return
      // null this does nothing.
      delete[] m;
    }
  }
}

TEST_F(DesenExtraTest, DesenTarOfATruncatedArchiveLeavesNothing) {
  // The 5000 bytes kept are the 512-byte header and 4488 of the 20000 data bytes. The member is
  // therefore found with its full size, and the failure comes while reading its data.
  Py(R"(
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w', format=tarfile.USTAR_FORMAT) as t:
    i = tarfile.TarInfo('p/big.bin'); data = b'z' * 20000; i.size = len(data); t.addfile(i, io.BytesIO(data))
open(D + '/cut.tar', 'wb').write(buf.getvalue()[:5000])
)");
  EXPECT_FALSE(Desen_TAR(P("cut.tar"), "big.bin", P("big.out")));
  EXPECT_FALSE(sandbox::Exists(Path("big.out")));
  int64_t len = 7;
  EXPECT_EQ(nullptr, Desen_TAR_mem(P("cut.tar"), "big.bin", len));
  EXPECT_EQ(0, len);
}

// The single-member extractors replace an existing target (a hard link among
// others) with a new file; a cut member leaves no target behind.
TEST_F(DesenExtraTest, SingleMemberTargetsAreReplacedNotWrittenThrough) {
  Py(R"(
with zipfile.ZipFile(D + '/m.zip', 'w') as z:
    z.writestr('f.txt', b'new')
open(D + '/m.gz', 'wb').write(gzip.compress(b'new'))
with tarfile.open(D + '/m.tar', 'w', format=tarfile.USTAR_FORMAT) as t:
    e = tarfile.TarInfo('pkg/f.txt'); e.size = 3; t.addfile(e, io.BytesIO(b'new'))
)");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("outside"), false, nullptr));
  struct Caso {
    const char* nombre;
    std::function<bool(const TStringNomFitx&)> extrae;
  };
  // The lambdas give the three extractors one signature, so the same check runs on each with its
  // own archive holding the text new.
  const std::vector<Caso> casos = {
      {"Desenzipa", [this](const TStringNomFitx& t) { return Desenzipa(P("m.zip"), "f.txt", t, false); }},
      {"Desen_GZ", [this](const TStringNomFitx& t) { return Desen_GZ(P("m.gz"), t); }},
      {"Desen_TAR", [this](const TStringNomFitx& t) { return Desen_TAR(P("m.tar"), "f.txt", t); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Rewritten on each round, so damage done by one extractor cannot affect the verdict on the
    // next.
    ASSERT_TRUE(sandbox::WriteFile(Path("outside/victim.txt"), "precious"));
    const std::string t = Path(std::string("t_") + c.nombre);
    // Both names now refer to the same file. An extractor that opened the target and truncated it
    // in place would change victim.txt to new as well.
    ASSERT_EQ(0, link(Path("outside/victim.txt").c_str(), t.c_str()));
    EXPECT_TRUE(c.extrae(TStringNomFitx(t.c_str())));
    EXPECT_EQ("new", sandbox::ReadFile(t));
    EXPECT_EQ("precious", sandbox::ReadFile(Path("outside/victim.txt")));
  }
}

// ---------------------------------------------------------------- temporary copies and memory reads

TEST_F(DesenExtraTest, ZiperReaderExtractsToATemporaryFileAndRemovesIt) {
  ZipBase();
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("tmp"), false, nullptr));
  std::string area_ref;
  for (int i = 0; i < 5000; ++i) area_ref += "area data ";
  struct Caso {
    std::string nom;
    bool buscar_void;
    bool same_name;
    bool ok;
    std::string temp;  // file name in tmp
    std::string datos;
  };
  // The archive and member may be joined by !/, ! or a plain slash. With buscar_void a path
  // lacking the extension, such as m/First.txt, finds m.zip; without it the same path fails. With
  // same_name the temporary file takes the member's name as spelled in the request, area.img and
  // not Area.IMG; otherwise it is temp plus the member's extension.
  const std::vector<Caso> casos = {
      {Path("m.zip!/Maps/Region/Area.IMG"), false, false, true, "temp.IMG", area_ref},
      {Path("m.zip!maps/region/area.img"), false, true, true, "area.img", area_ref},
      {Path("m.zip/First.txt"), false, false, true, "temp.txt", "first entry"},
      {Path("m!lower/name.txt"), true, true, true, "name.txt", "lower"},
      {Path("m/First.txt"), true, false, true, "temp.txt", "first entry"},
      {Path("m/First.txt"), false, false, false, "", ""},
      {Path("m.zip!/missing.txt"), false, false, false, "", ""},
      {Path("absent.zip!/First.txt"), false, false, false, "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nom);
    std::string temp;
    {
      // The inner block ends the reader's life before the folder is checked, because its
      // destructor is what removes the temporary file. Contents must be read while it is still
      // alive.
      TZiperReaderT r(TStringNomFitx(c.nom.c_str()), c.buscar_void, c.same_name, Path("tmp").c_str());
      EXPECT_EQ(c.ok, r.ok);
      if (c.ok) {
        temp = r.temp.nom_total();
        EXPECT_EQ(Path("tmp/" + c.temp), temp);
        EXPECT_EQ(c.datos, sandbox::ReadFile(temp));
        EXPECT_STREQ("m.zip", r.nomzip.nom_total());
      }
    }
    EXPECT_TRUE(archfix::Arbol(Path("tmp")).empty());
  }
  // Kept when asked.
  {
    TZiperReaderT r(TStringNomFitx(Path("m.zip!First.txt").c_str()), false, true, Path("tmp").c_str());
    ASSERT_TRUE(r.ok);
    // The path given used !, while nomout joins archive and member with a slash.
    EXPECT_EQ(Path("m.zip/First.txt"), r.nomout.nom_total());
    r.borrar_temp = false;
  }
  EXPECT_EQ("first entry", sandbox::ReadFile(Path("tmp/First.txt")));
}

TEST_F(DesenExtraTest, DesenzipaMemReadsAMemberOfZipOrApk) {
  // The three archives have identical contents, so a different result for a.kmz can come only from
  // its extension. Values.bin is 256 byte values times 40, 10240 bytes.
  Py(R"(
for n in ('a.zip', 'a.apk', 'a.kmz'):
    with zipfile.ZipFile(D + '/' + n, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('res/Values.bin', bytes(range(256)) * 40)
        z.writestr('empty.txt', b'')
)");
  std::string ref;
  for (int k = 0; k < 40; ++k)
    for (int b = 0; b < 256; ++b) ref += static_cast<char>(b);
  struct Caso {
    std::string nom;
    bool buscar_void;
    int size;  // -1: null
  };
  // An empty member and a missing one must stay distinct: the first gives a non-null buffer with
  // size 0, the second null. A path that names just the archive also gives null.
  const std::vector<Caso> casos = {
      {Path("a.zip!/res/Values.bin"), false, 10240}, {Path("a.apk!res\\values.BIN"), false, 10240},
      {Path("a!/res/Values.bin"), true, 10240},      {Path("a!/res/Values.bin"), false, -1},
      {Path("a.zip!/empty.txt"), false, 0},          {Path("a.zip!/nothing"), false, -1},
      {Path("a.kmz!/res/Values.bin"), false, -1},    {Path("a.zip"), false, -1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nom);
    int size = 99;
    unsigned char* m = Desenzipa_Mem(TStringNomFitx(c.nom.c_str()), c.buscar_void, size);
    if (c.size < 0) {
      EXPECT_EQ(nullptr, m);
      EXPECT_EQ(0, size);
    } else {
      ASSERT_NE(nullptr, m);
      EXPECT_EQ(c.size, size);
      // The data contains zero bytes, so both strings are built from explicit lengths.
      EXPECT_EQ(ref.substr(0, static_cast<size_t>(c.size)),
                std::string(reinterpret_cast<char*>(m), static_cast<size_t>(size)));
      // The buffer holds one zero byte past the reported size, even for the empty member.
      EXPECT_EQ(0, m[size]);
    }
    delete[] m;
  }
}

TEST_F(DesenExtraTest, SmellStrInZipLooksInTheFirstChunkOfEntriesWithTheExtension) {
  // The .dat entries mark out the part that is searched. LATE starts at offset 256000 and is not
  // found; EDGE fills offsets 255996 to 255999 and is. As late.dat comes first, finding EDGE also
  // shows that the search goes on after an entry without a match.
  Py(R"(
with zipfile.ZipFile(D + '/s.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a/manifest.XML', b'<root><product id="GPS-77"/></root>')
    z.writestr('b.txt', b'NEEDLE in a text file')
    z.writestr('late.dat', b'.' * 256000 + b'LATE')
    z.writestr('early.dat', b'.' * 255996 + b'EDGE')
)");
  struct Caso {
    const char* ext;
    const char* texto;
    bool esperado;
  };
  // The extension is compared without regard to case, as xml finds manifest.XML. NEEDLE exists in
  // the zip, but not in an .xml entry, so that row is false. An empty text matches nothing.
  const std::vector<Caso> casos = {
      {"xml", "GPS-77", true}, {"txt", "NEEDLE", true},  {"xml", "NEEDLE", false}, {"dat", "LATE", false},
      {"dat", "EDGE", true},   {"txt", "absent", false}, {"txt", "", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.ext) + " " + c.texto);
    EXPECT_EQ(c.esperado, Smell_StrInZIP(P("s.zip"), c.ext, c.texto));
  }
  EXPECT_FALSE(Smell_StrInZIP(P("absent.zip"), "txt", "NEEDLE"));
}

}  // namespace
