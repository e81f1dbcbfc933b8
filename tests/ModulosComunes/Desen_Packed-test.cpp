#include "Desen_Packed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "SumasFicheros.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TTemps.h"
#include "common/ChildProcess.h"
#include "common/Sandbox.h"
#include "platform/file.h"

namespace {

class DesenPackedTest : public SandboxedTest {
 protected:
  TStringNomFitx P(const std::string& rel) const { return TStringNomFitx(Path(rel).c_str()); }
  void Py(const std::string& code) { archfix::Py(Dir(), code); }
};

// ---------------------------------------------------------------- zip

TEST_F(DesenPackedTest, ZipUnpacksFoldersFilesAndChecksTheResult) {
  Py(R"(
big = b''.join(b'line %06d of a compressible map file\n' % i for i in range(20000))
with zipfile.ZipFile(D + '/p.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a/', b'')
    z.writestr('a/b.txt', b'hello')
    z.writestr('maps/x/c.img', big)
    z.writestr('README', b'root file without extension')
    z.writestr('empty.txt', b'')
open(D + '/big.ref', 'wb').write(big)
)");
  DString err;
  TMonitorProc mon;
  VectorS<TStringNomFitx> extraidos(10, 10);
  extraidos.Anyade(TStringNomFitx("kept.before"), -1);
  ASSERT_TRUE(Desen_Packed_Monitor(P("p.zip"), P("out"), err, &mon, &extraidos)) << err.c_str();
  EXPECT_TRUE(err.is_null());
  EXPECT_EQ("hello", sandbox::ReadFile(Path("out/a/b.txt")));
  EXPECT_EQ(sandbox::ReadFile(Path("big.ref")), sandbox::ReadFile(Path("out/maps/x/c.img")));
  // A root file without an extension is a file, not a folder.
  EXPECT_EQ("root file without extension", sandbox::ReadFile(Path("out/README")));
  // An empty file entry (CRC 0) is an empty file.
  EXPECT_FALSE(archfix::EsCarpeta(Path("out/empty.txt")));
  EXPECT_EQ(0, archfix::Tam(Path("out/empty.txt")));
  ASSERT_EQ(5, extraidos.Numero());
  EXPECT_STREQ("kept.before", extraidos[0].nom_total());
  EXPECT_STREQ(Path("out/a/b.txt").c_str(), extraidos[1].nom_total());
  EXPECT_STREQ(Path("out/maps/x/c.img").c_str(), extraidos[2].nom_total());
  EXPECT_STREQ(Path("out/README").c_str(), extraidos[3].nom_total());
  EXPECT_STREQ(Path("out/empty.txt").c_str(), extraidos[4].nom_total());
  const int64_t total = 5 + archfix::Tam(Path("big.ref")) + 27;
  EXPECT_EQ(total, mon.pasostot.load());
  EXPECT_EQ(total, static_cast<long long>(mon.npasos));
  DString esperado;
  esperado.Dsprintf("%d Kb / %d Kb uncompressed. 5 files. (empty.txt)", static_cast<int>(total >> 10),
                    static_cast<int>(total >> 10));
  EXPECT_STREQ(esperado.c_str(), mon.Texto_Proceso(false, 2).c_str());
  // A successful unpacking takes its cancel hook away again.
  EXPECT_EQ(nullptr, mon.CancelFunc.load());
}

// What makes an entry a folder is its name or its attributes, never its CRC or
// its size: an empty file (a flag file a device looks for) stays a file, and so
// does a file whose data happen to have the CRC 0.
TEST_F(DesenPackedTest, ZipEntryIsAFolderByItsNameOrAttributesOnly) {
  Py(R"(
def entry(name, system=3, attr=0o100644 << 16):
    i = zipfile.ZipInfo(name); i.create_system = system; i.external_attr = attr; return i
# Four bytes after the text that bring the CRC-32 of the whole to 0 (the CRC is
# affine in those bits: solved over GF(2)).
def crc_zero(text):
    import zlib
    base = zlib.crc32(text + bytes(4))
    cols = [zlib.crc32(text + (1 << k).to_bytes(4, 'little')) ^ base for k in range(32)]
    rows = [(cols[k], 1 << k) for k in range(32)]
    want, pick = base, 0
    for bit in range(32):
        m = 1 << bit
        piv = next((r for r in rows if r[0] & m), None)
        if piv is None: continue
        rows.remove(piv)
        rows = [(a ^ piv[0], b ^ piv[1]) if a & m else (a, b) for a, b in rows]
        if want & m: want ^= piv[0]; pick ^= piv[1]
    data = text + pick.to_bytes(4, 'little')
    assert zlib.crc32(data) == 0 and want == 0
    return data
zero = crc_zero(b'map data whose CRC is zero')
open(D + '/zero.ref', 'wb').write(zero)
with zipfile.ZipFile(D + '/kinds.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('flag.txt', b'')
    z.writestr(entry('NOEXT'), b'')
    z.writestr(entry('sub/inner.flag'), b'')
    z.writestr(entry('zero.bin'), zero)
    z.writestr('slash/', b'')
    z.writestr(entry('dosdir', system=0, attr=0x10), b'')
    z.writestr(entry('unixdir', attr=0o40755 << 16), b'')
    z.writestr(entry('unixfile', attr=0o100600 << 16), b'x')
)");
  DString err;
  VectorS<TStringNomFitx> extraidos(10, 10);
  ASSERT_TRUE(Desen_Packed_Monitor(P("kinds.zip"), P("out"), err, nullptr, &extraidos)) << err.c_str();
  const std::set<std::string> arbol = {"NOEXT",          "dosdir/",  "flag.txt", "slash/",  "sub/",
                                       "sub/inner.flag", "unixdir/", "unixfile", "zero.bin"};
  EXPECT_EQ(arbol, archfix::Arbol(Path("out")));
  for (const char* vacio : {"flag.txt", "NOEXT", "sub/inner.flag"}) {
    SCOPED_TRACE(vacio);
    EXPECT_FALSE(archfix::EsCarpeta(Path(std::string("out/") + vacio)));
    EXPECT_EQ(0, archfix::Tam(Path(std::string("out/") + vacio)));
  }
  EXPECT_EQ(sandbox::ReadFile(Path("zero.ref")), sandbox::ReadFile(Path("out/zero.bin")));
  EXPECT_EQ(5, extraidos.Numero());
  EXPECT_TRUE(Verifica_ZIP(P("kinds.zip")));
  EXPECT_TRUE(Verifica_Packed_Unzipped(P("kinds.zip"), P("out")));
  // The members of the archive seen through the file layer agree.
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Archivo(TStringNomFitx((Path("kinds.zip") + "!/flag.txt").c_str()), 0));
  EXPECT_FALSE(TFitxUtils::Verifica_Existencia_Archivo(TStringNomFitx((Path("kinds.zip") + "!/dosdir").c_str()), 0));
  EXPECT_FALSE(TFitxUtils::Verifica_Existencia_Archivo(TStringNomFitx((Path("kinds.zip") + "!/unixdir").c_str()), 0));
}

// A folder holds no data: an entry whose attributes mark a folder but which
// carries bytes is damaged. Its bytes are never dropped for an empty folder with
// success: the unpack fails naming it, and the check refuses the archive.
TEST_F(DesenPackedTest, ZipFolderEntryWithDataIsDamage) {
  Py(R"(
def entry(name, system=3, attr=0o100644 << 16):
    i = zipfile.ZipInfo(name); i.create_system = system; i.external_attr = attr; return i
for n, e in (('dos', entry('x.img', system=0, attr=0x10)), ('unix', entry('x.img', attr=0o40755 << 16))):
    with zipfile.ZipFile(D + '/' + n + '.zip', 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('first.txt', b'first')
        z.writestr(e, b'map bytes that a folder cannot hold')
)");
  for (const char* n : {"dos", "unix"}) {
    SCOPED_TRACE(n);
    const std::string zip = std::string(n) + ".zip";
    EXPECT_FALSE(Verifica_ZIP(P(zip)));
    DString err;
    const std::string out = std::string("out_") + n;
    EXPECT_FALSE(Desen_Packed_Monitor(P(zip), P(out), err, nullptr));
    EXPECT_EQ("Error reading file=x.img of zip file=" + Path(zip), err.c_str());
    EXPECT_FALSE(archfix::EsCarpeta(Path(out + "/x.img")));
  }
}

TEST_F(DesenPackedTest, ZipFolderAndFileCountTwoInTheProgressText) {
  Py(R"(
with zipfile.ZipFile(D + '/p.zip', 'w') as z:
    z.writestr('a/', b'')
    z.writestr('a/b.txt', b'x' * 10)
)");
  DString err;
  TMonitorProc mon;
  ASSERT_TRUE(Desen_ZIP_Monitor(P("p.zip"), P("out"), err, &mon, nullptr));
  EXPECT_STREQ("0 Kb / 0 Kb uncompressed. 2 files. (b.txt)", mon.Texto_Proceso(false, 2).c_str());
}

TEST_F(DesenPackedTest, ZipEntryDateBecomesTheFilesLocalTime) {
  Py(R"(
with zipfile.ZipFile(D + '/p.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('d.txt', date_time=(2020, 1, 15, 10, 30, 24)), b'dated')
)");
  DString err;
  ASSERT_TRUE(Desen_ZIP_Monitor(P("p.zip"), P("out"), err, nullptr, nullptr));
  TTempsUTC utc;
  ASSERT_TRUE(TFitxUtils::Obten_Fecha(P("out/d.txt"), utc));
  const TTempsLocal local(utc);
  EXPECT_EQ(2020, local.any);
  EXPECT_EQ(1, local.mes);
  EXPECT_EQ(15, local.dia);
  EXPECT_EQ(10, local.hora);
  EXPECT_EQ(30, local.min);
  EXPECT_EQ(24, static_cast<int>(local.seg));
}

// The time is set while the file is still open: an entry larger than any
// stream buffer must not get its time moved by the data written after it.
TEST_F(DesenPackedTest, EveryUnpackedEntryKeepsItsOwnTimeWhateverItsSize) {
  Py(R"(
import random
random.seed(7)
with zipfile.ZipFile(D + '/p.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo('small.txt', date_time=(2019, 3, 4, 5, 6, 8)), b's')
    z.writestr(zipfile.ZipInfo('sub/mid.bin', date_time=(2018, 12, 31, 23, 59, 58)), bytes(random.getrandbits(8) for _ in range(70000)))
    z.writestr(zipfile.ZipInfo('big.bin', date_time=(2021, 7, 1, 0, 0, 2)), bytes(random.getrandbits(8) for _ in range(600000)))
)");
  DString err;
  ASSERT_TRUE(Desen_ZIP_Monitor(P("p.zip"), P("out"), err, nullptr, nullptr)) << err.c_str();
  struct Caso {
    const char* nom;
    int any, mes, dia, hora, min, seg;
    int64_t tam;
  };
  const Caso casos[] = {{"out/small.txt", 2019, 3, 4, 5, 6, 8, 1},
                        {"out/sub/mid.bin", 2018, 12, 31, 23, 59, 58, 70000},
                        {"out/big.bin", 2021, 7, 1, 0, 0, 2, 600000}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nom);
    TTempsUTC utc;
    int64_t tam = -1;
    ASSERT_TRUE(TFitxUtils::Obten_Fecha(P(c.nom), utc, &tam, 1));
    EXPECT_EQ(c.tam, tam);
    const TTempsLocal local(utc);
    EXPECT_EQ(c.any, local.any);
    EXPECT_EQ(c.mes, local.mes);
    EXPECT_EQ(c.dia, local.dia);
    EXPECT_EQ(c.hora, local.hora);
    EXPECT_EQ(c.min, local.min);
    EXPECT_EQ(c.seg, static_cast<int>(local.seg));
  }
}

// Unpack + check judges from what the unpack saw; it must give what unpacking and
// then checking the folder against a fresh walk of the archive gives.
TEST_F(DesenPackedTest, UnpackAndCheckAgreesWithACheckThatWalksTheArchiveAgain) {
  Py(R"(
import warnings
warnings.simplefilter('ignore')
def z(n, entries):
    with zipfile.ZipFile(D + '/' + n, 'w', zipfile.ZIP_DEFLATED) as f:
        for name, data in entries: f.writestr(name, data)
def t(n, entries):
    with tarfile.open(D + '/' + n, 'w:gz') as f:
        for name, data in entries:
            i = tarfile.TarInfo(name); i.size = len(data); f.addfile(i, io.BytesIO(data))
z('plain.zip', [('a/b.txt', b'hello'), ('c.bin', b'x' * 100000), ('d/', b''), ('empty.txt', b'')])
z('twice_same.zip', [('a.txt', b'same'), ('a.txt', b'same')])
z('twice_other.zip', [('a.txt', b'longer text'), ('a.txt', b'short')])
z('two_cases.zip', [('A.txt', b'upper!'), ('a.txt', b'lower')])
z('two_spellings.zip', [('s/x.txt', b'one'), ('s\\x.txt', b'three')])
t('plain.tar', [('m/n.txt', b'tar text'), ('o.bin', b'y' * 70000), ('zero.txt', b'')])
t('twice.tar', [('p.txt', b'one'), ('p.txt', b'other')])
)");
  struct Caso {
    const char* a;
    bool esperado;
  };
  const Caso casos[] = {{"plain.zip", true},     {"twice_same.zip", false},    {"twice_other.zip", false},
                        {"two_cases.zip", true}, {"two_spellings.zip", false}, {"plain.tar", true},
                        {"twice.tar", false}};
  for (const Caso& c : casos) {
    const char* a = c.a;
    SCOPED_TRACE(a);
    const std::string uno = std::string("one_") + a;
    const std::string dos = std::string("two_") + a;
    DString e1, e2;
    const bool junto = Desen_Packed_Monitor(P(a), P(uno), e1, nullptr);
    const bool es_zip = Es_Extension_Zip(P(a));
    bool aparte = es_zip ? Desen_ZIP_Monitor(P(a), P(dos), e2, nullptr) : Desen_TAR_Monitor(P(a), P(dos), e2, nullptr);
    if (aparte) aparte = Verifica_Packed_Unzipped(P(a), P(dos));
    EXPECT_EQ(c.esperado, junto);
    EXPECT_EQ(aparte, junto);
    std::string t1 = e1.c_str();
    for (size_t k = t1.find(uno); k != std::string::npos; k = t1.find(uno)) t1.replace(k, uno.size(), dos);
    EXPECT_EQ(std::string(e2.c_str()), t1);
    EXPECT_EQ(archfix::Arbol(Path(dos)), archfix::Arbol(Path(uno)));
  }
}

// The check of an unpack looks at what stands on the disk once the unpack is
// done: a file it wrote that another process removed, replaced or turned into a
// link while the rest of the archive was still being unpacked is not passed as
// good. The archive comes through a pipe, so the test holds the unpack after
// the first file, changes that file, then lets the rest flow.
TEST_F(DesenPackedTest, UnpackAndCheckSeesAFileChangedBeforeTheCheck) {
  Py(R"(
import random
r = random.Random(7)
with tarfile.open(D + '/src.tar', 'w', format=tarfile.USTAR_FORMAT) as t:
    for n, data in (('a.txt', b'a' * 1000), ('big.bin', bytes(r.getrandbits(8) for _ in range(2 * 1024 * 1024)))):
        i = tarfile.TarInfo(n); i.size = len(data); t.addfile(i, io.BytesIO(data))
open(D + '/outside.bin', 'wb').write(b'o' * 1000)
)");
  const std::string tar = sandbox::ReadFile(Path("src.tar"));
  ASSERT_GT(tar.size(), 2u * 1024 * 1024);
  struct Caso {
    const char* nombre;
    void (*cambia)(const std::string& escrito, const std::string& fuera);
    bool esperado;
  };
  const Caso casos[] = {
      {"untouched", [](const std::string&, const std::string&) {}, true},
      {"removed", [](const std::string& f, const std::string&) { ::unlink(f.c_str()); }, false},
      {"shorter",
       [](const std::string& f, const std::string&) {
         ::unlink(f.c_str());
         sandbox::WriteFile(f, "short");
       },
       false},
      {"other file of the same size",
       [](const std::string& f, const std::string&) {
         ::unlink(f.c_str());
         sandbox::WriteFile(f, std::string(1000, 'z'));
       },
       false},
      {"written again in place",
       [](const std::string& f, const std::string&) {
         const int w = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(w, 0);
         EXPECT_EQ(1000, ::write(w, std::string(1000, 'z').data(), 1000));
         ::close(w);
       },
       false},
      {"link to a file of the same size",
       [](const std::string& f, const std::string& fuera) {
         ::unlink(f.c_str());
         ASSERT_EQ(0, ::symlink(fuera.c_str(), f.c_str()));
       },
       false},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string pipe = "p" + std::to_string(n) + ".tar";
    const std::string out = "out" + std::to_string(n++);
    ASSERT_EQ(0, ::mkfifo(Path(pipe).c_str(), 0600));
    std::atomic<bool> acabado{false};
    bool resultado = true;
    DString err;
    std::thread desempaqueta([&] {
      resultado = Desen_Packed_Monitor(P(pipe), P(out), err, nullptr);
      acabado = true;
    });
    const int fd = ::open(Path(pipe).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto escribe = [&](size_t desde, size_t hasta) {
      while (desde < hasta) {
        const ssize_t w = ::write(fd, tar.data() + desde, hasta - desde);
        if (w <= 0) break;
        desde += static_cast<size_t>(w);
      }
    };
    // The first file whole and part of the second: the unpack waits inside the second.
    const size_t parte = 512 * 1024;
    escribe(0, parte);
    // Once the second file exists, the first is closed and done with.
    const std::string escrito = Path(out + "/a.txt");
    while (!acabado && !sandbox::Exists(Path(out + "/big.bin")))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(acabado.load()) << err.c_str();
    EXPECT_EQ(1000, archfix::Tam(escrito));
    c.cambia(escrito, Path("outside.bin"));
    escribe(parte, tar.size());
    ::close(fd);
    desempaqueta.join();
    EXPECT_EQ(c.esperado, resultado) << err.c_str();
    EXPECT_EQ(sandbox::ReadFile(Path("src.tar")).substr(512 + 1024 + 512, 2 * 1024 * 1024),
              sandbox::ReadFile(Path(out + "/big.bin")));
  }
  EXPECT_EQ(std::string(1000, 'o'), sandbox::ReadFile(Path("outside.bin")));
}

// The entries of a kept archive count as unpacked only as regular files with the
// entries' sizes and bytes: a missing file, another size, other bytes of the
// same size, a folder or a link in an entry's place each make the archive
// unpacked again.
TEST_F(DesenPackedTest, ContentIsInPlaceOnlyAsTheEntriesOwnFiles) {
  Py(R"(
with zipfile.ZipFile(D + '/k.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('sub/', b'')
    z.writestr('sub/a.map', b'A' * 3000)
    z.writestr('b.map', b'B' * 2000)
open(D + '/same.b', 'wb').write(b'B' * 2000)
os.makedirs(D + '/twin', exist_ok=True)
open(D + '/twin/a.map', 'wb').write(b'A' * 3000)
)");
  struct Caso {
    const char* name;
    std::function<void(const std::string&)> change;
    bool inPlace;
  };
  const std::vector<Caso> casos = {
      {"as unpacked", [](const std::string&) {}, true},
      {"a file missing", [](const std::string& d) { unlink((d + "/b.map").c_str()); }, false},
      {"another size", [](const std::string& d) { sandbox::WriteFile(d + "/b.map", std::string(1999, 'B')); }, false},
      {"other bytes", [](const std::string& d) { sandbox::WriteFile(d + "/sub/a.map", std::string(3000, 'a')); },
       false},
      {"a folder in its place",
       [](const std::string& d) {
         unlink((d + "/b.map").c_str());
         mkdir((d + "/b.map").c_str(), 0755);
       },
       false},
      {"a link to the same bytes",
       [this](const std::string& d) {
         unlink((d + "/b.map").c_str());
         ASSERT_EQ(0, symlink(Path("same.b").c_str(), (d + "/b.map").c_str()));
       },
       false},
      {"a link to a folder of the same bytes on the way",
       [this](const std::string& d) {
         unlink((d + "/sub/a.map").c_str());
         rmdir((d + "/sub").c_str());
         ASSERT_EQ(0, symlink(Path("twin").c_str(), (d + "/sub").c_str()));
       },
       false},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    const std::string out = "out" + std::to_string(n++);
    DString err;
    ASSERT_TRUE(Desen_Packed_Monitor(P("k.zip"), P(out), err, nullptr)) << err.c_str();
    c.change(Path(out));
    EXPECT_EQ(c.inPlace, Verifica_Packed_Contenido(P("k.zip"), P(out + "/")));
  }
}

// The record of an unpack's sums spares the read of a file only while it is
// the very file whose bytes were checked: another process that holds a file
// against reading shows which files are read. A file changed after the
// unpack, a link in its place, a record of other files or a damaged record
// leave the check to read, and what it reads decides.
TEST_F(DesenPackedTest, ARecordOfSumsSparesTheReadOfUnchangedFilesOnly) {
  Py(R"(
with zipfile.ZipFile(D + '/s.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('sub/', b'')
    z.writestr('sub/a.map', b'A' * 3000)
    z.writestr('b.map', b'B' * 2000)
open(D + '/same.b', 'wb').write(b'B' * 2000)
)");
  // Checks out/ with the record while another process holds out/b.map against
  // every other open: true only where b.map's bytes are not read.
  auto checkWhileHeld = [this](const std::string& out, const std::string& record) {
    const std::string held = Path(out + "/b.map");
    ChildProcess holder([&](ChildChannel& ch) {
      HANDLE h = plat::FileOpen(held.c_str(), plat::GENERIC_READ, 0, plat::OPEN_EXISTING);
      if (h == nullptr) return 1;
      ch.Send("held");
      ch.Receive();
      plat::FileClose(h);
      return 0;
    });
    EXPECT_EQ(holder.Receive(), "held");
    const bool ok = Verifica_Packed_Contenido_Sumas(P("s.zip"), P(out + "/"), P(record));
    holder.Send("go");
    return ok;
  };
  DString err;
  ASSERT_TRUE(Desen_Packed_Monitor_Sumas(P("s.zip"), P("out"), err, nullptr, P("out.sums"))) << err.c_str();
  // As unpacked: no file is read, with the record; without it, the held file is.
  EXPECT_TRUE(checkWhileHeld("out", "out.sums"));
  EXPECT_FALSE(checkWhileHeld("out", "none.sums"));
  EXPECT_TRUE(Verifica_Packed_Contenido_Sumas(P("s.zip"), P("out/"), P("out.sums")));

  struct Caso {
    const char* name;
    std::function<void(const std::string& out, const std::string& record)> change;
    bool inPlace;  // the check's answer, the held file not being read
  };
  const std::vector<Caso> casos = {
      {"other bytes of its size written into it",
       [this](const std::string& out, const std::string&) {
         sandbox::WriteFile(Path(out + "/b.map"), std::string(2000, 'b'));
       },
       false},
      {"other bytes of its size put in its place",
       [this](const std::string& out, const std::string&) {
         sandbox::WriteFile(Path(out + "/b.new"), std::string(2000, 'b'));
         ASSERT_EQ(0, rename(Path(out + "/b.new").c_str(), Path(out + "/b.map").c_str()));
       },
       false},
      {"a link to the same bytes in its place",
       [this](const std::string& out, const std::string&) {
         unlink(Path(out + "/b.map").c_str());
         ASSERT_EQ(0, symlink(Path("same.b").c_str(), Path(out + "/b.map").c_str()));
       },
       false},
      {"the record of another unpack",
       [this](const std::string&, const std::string& record) {
         DString e;
         ASSERT_TRUE(Desen_Packed_Monitor_Sumas(P("s.zip"), P("other"), e, nullptr, P(record))) << e.c_str();
       },
       false},
      {"a record cut short",
       [this](const std::string&, const std::string& record) {
         const std::string text = sandbox::ReadFile(Path(record));
         sandbox::WriteFile(Path(record), text.substr(0, text.size() - 3));
       },
       false},
      {"a record with other text after it",
       [this](const std::string&, const std::string& record) {
         sandbox::WriteFile(Path(record), sandbox::ReadFile(Path(record)) + "x\n");
       },
       false},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    const std::string out = "out" + std::to_string(n);
    const std::string record = "out" + std::to_string(n++) + ".sums";
    ASSERT_TRUE(Desen_Packed_Monitor_Sumas(P("s.zip"), P(out), err, nullptr, P(record))) << err.c_str();
    c.change(out, record);
    EXPECT_EQ(c.inPlace, checkWhileHeld(out, record));
  }
  // Other bytes written into a file: read, refused, and not noted as sound.
  sandbox::WriteFile(Path("out0/b.map"), std::string(2000, 'B'));
  EXPECT_TRUE(Verifica_Packed_Contenido_Sumas(P("s.zip"), P("out0/"), P("out0.sums")));
  // Read and found sound: noted, so the next check spares it again.
  EXPECT_TRUE(checkWhileHeld("out0", "out0.sums"));
}

// On a file system whose change time runs in clock ticks (ramfs here, FAT or a
// network share on users' machines), bytes written into a file within the tick
// of the unpack's own look leave its identity as the record noted it. There the
// record is not believed and the file is read: the record below is what such a
// write leaves (the file's identity now, with the sum of the unpacked bytes).
TEST_F(DesenPackedTest, ARecordIsNotBelievedWhereTheChangeTimeRunsInTicks) {
  Py(R"(
with zipfile.ZipFile(D + '/t.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('c.map', b'C' * 3000)
)");
  const std::string coarse = Path("coarse");
  ASSERT_EQ(0, mkdir(coarse.c_str(), 0755));
  if (::mount("ramfs", coarse.c_str(), "ramfs", 0, "mode=0755") != 0) GTEST_SKIP() << "no ramfs can be mounted here";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{coarse};
  // The same on the disk's own file system and on the ramfs: only the ramfs's
  // file is read, and its other bytes are found.
  for (const std::string& out : {std::string("plain"), std::string("coarse/out")}) {
    SCOPED_TRACE(out);
    const std::string record = out == "plain" ? "plain.sums" : "coarse.sums";
    DString err;
    ASSERT_TRUE(Desen_Packed_Monitor_Sumas(P("t.zip"), P(out), err, nullptr, P(record))) << err.c_str();
    const std::string file = Path(out + "/c.map");
    plat::FileIdentity unpacked;
    ASSERT_TRUE(plat::PathIdentity(file.c_str(), &unpacked));
    TSumasFicheros sums;
    ASSERT_TRUE(sums.Lee(P(record)));
    uint32_t crc = 0;
    ASSERT_TRUE(sums.Conoce(unpacked, crc));
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string other(3000, 'c');
    ASSERT_EQ(static_cast<ssize_t>(other.size()), ::pwrite(fd, other.data(), other.size(), 0));
    ::close(fd);
    plat::FileIdentity now;
    ASSERT_TRUE(plat::PathIdentity(file.c_str(), &now));
    sums.Anota(now, crc);
    ASSERT_TRUE(sums.Guarda(P(record)));
    EXPECT_EQ(out == "plain", Verifica_Packed_Contenido_Sumas(P("t.zip"), P(out + "/"), P(record)));
  }
}

TEST_F(DesenPackedTest, KindsComeFromTheExtensionOnly) {
  Py(R"(
for n in ('x.KMZ', 'x.Apk'):
    with zipfile.ZipFile(D + '/' + n, 'w') as z:
        z.writestr('f.txt', b'in ' + n.encode())
raw = io.BytesIO()
with tarfile.open(fileobj=raw, mode='w') as t:
    i = tarfile.TarInfo('f.txt'); i.size = 3; t.addfile(i, io.BytesIO(b'abc'))
open(D + '/x.tar.gz', 'wb').write(gzip.compress(raw.getvalue()))
open(D + '/x.gz', 'wb').write(gzip.compress(b'abc'))
)");
  for (const char* n : {"x.KMZ", "x.Apk"}) {
    DString err;
    const std::string out = std::string("out_") + n;
    ASSERT_TRUE(Desen_Packed_Monitor(P(n), P(out), err, nullptr)) << n << ": " << err.c_str();
    EXPECT_EQ(std::string("in ") + n, sandbox::ReadFile(Path(out + "/f.txt")));
  }
  for (const char* n : {"x.tar.gz", "x.gz"}) {
    DString err;
    EXPECT_FALSE(Desen_Packed_Monitor(P(n), P("out_gz"), err, nullptr)) << n;
    EXPECT_STREQ("Pack format not supported", err.c_str());
    VectorS<DString> l(10, 10);
    EXPECT_FALSE(GetListaPacked(P(n), l));
    EXPECT_FALSE(Verifica_Packed(P(n)));
  }
  EXPECT_FALSE(sandbox::Exists(Path("out_gz")));
}

TEST_F(DesenPackedTest, CancelStopsAfterTheCurrentEntryAndKeepsWhatWasWritten) {
  Py(R"(
with zipfile.ZipFile(D + '/p.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(5):
        z.writestr('f%d.bin' % i, bytes([i]) * 300000)
)");
  DString err;
  TMonitorProc mon;
  mon.Cancelar();
  EXPECT_FALSE(Desen_ZIP_Monitor(P("p.zip"), P("out"), err, &mon, nullptr));
  EXPECT_STREQ("Operation canceled", err.c_str());
  EXPECT_EQ(300000, archfix::Tam(Path("out/f0.bin")));
  EXPECT_FALSE(sandbox::Exists(Path("out/f1.bin")));
  // The hook stays installed after a cancelled unpacking; a cancel only raises the flag.
  EXPECT_EQ(&CancelZip, mon.CancelFunc.load());
}

TEST_F(DesenPackedTest, ConfinementRefusesBeforeAnythingIsCreated) {
  const std::vector<std::string> malos = {
      "../x.txt", "..\\x.txt", "a/../../x.txt", "a\\..\\..\\x.txt", "/abs.txt", "\\abs.txt",
      "C:/x.txt", "C:x.txt",   "FTP1:/x.txt",   "ok/../../x.txt",   "../"};
  std::string lista;
  for (const std::string& m : malos) lista += m + "\n";
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("in"), false, nullptr));
  ASSERT_TRUE(sandbox::WriteFile(Path("in/names.txt"), lista));
  Py(R"(
names = open(D + '/in/names.txt', encoding='utf-8').read().split('\n')[:-1]
for i, n in enumerate(names):
    with zipfile.ZipFile(D + '/in/c%d.zip' % i, 'w') as z:
        z.writestr('good/first.txt', b'good')
        z.writestr(zipfile.ZipInfo(n), b'evil')
    with tarfile.open(D + '/in/c%d.tar' % i, 'w', format=tarfile.USTAR_FORMAT) as t:
        g = tarfile.TarInfo('good/first.txt'); g.size = 4; t.addfile(g, io.BytesIO(b'good'))
        e = tarfile.TarInfo(n); e.size = 4; t.addfile(e, io.BytesIO(b'evil'))
)");
  // The destination sits two levels down, so "../" and "../../" land inside the sandbox.
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("w"), false, nullptr));
  const std::set<std::string> antes = archfix::Arbol(Dir());
  for (size_t i = 0; i < malos.size(); ++i) {
    SCOPED_TRACE(malos[i]);
    const std::string dest = Path("w/d" + std::to_string(i));
    DString err;
    const std::string zip = Path("in/c" + std::to_string(i) + ".zip");
    EXPECT_FALSE(Desen_Packed_Monitor(TStringNomFitx(zip.c_str()), TStringNomFitx(dest.c_str()), err, nullptr));
    EXPECT_TRUE(err.StartsWith("Error creating file=")) << err.c_str();
    EXPECT_TRUE(err.EndsWith((" from zip file=" + zip).c_str())) << err.c_str();
    // Nothing at all: the names are judged before the first folder is made.
    EXPECT_FALSE(sandbox::Exists(dest));

    DString errt;
    const std::string tar = Path("in/c" + std::to_string(i) + ".tar");
    EXPECT_FALSE(Desen_Packed_Monitor(TStringNomFitx(tar.c_str()), TStringNomFitx(dest.c_str()), errt, nullptr));
    EXPECT_TRUE(errt.StartsWith("Error creating file=")) << errt.c_str();
    EXPECT_TRUE(errt.EndsWith((" from tar file=" + tar).c_str())) << errt.c_str();
    // A tar is a stream: the good entry before the bad one is written, inside.
    EXPECT_EQ("good", sandbox::ReadFile(dest + "/good/first.txt"));
    archfix::RemoveDest(dest);
  }
  EXPECT_EQ(antes, archfix::Arbol(Dir()));
  EXPECT_FALSE(sandbox::Exists("/abs.txt"));
}

TEST_F(DesenPackedTest, LinksAlreadyInTheDestinationAreNotFollowed) {
  Py(R"(
for kind in ('zip', 'tar'):
    for i, n in enumerate(['maps/x.txt', 'maps/', 'f.txt', 'deep/in/x.txt']):
        if kind == 'zip':
            with zipfile.ZipFile(D + '/l%d.zip' % i, 'w') as z:
                z.writestr('good.txt', b'good')
                z.writestr(n, b'' if n.endswith('/') else b'evil')
        elif not n.endswith('/'):
            with tarfile.open(D + '/l%d.tar' % i, 'w', format=tarfile.USTAR_FORMAT) as t:
                g = tarfile.TarInfo('good.txt'); g.size = 4; t.addfile(g, io.BytesIO(b'good'))
                e = tarfile.TarInfo(n); e.size = 4; t.addfile(e, io.BytesIO(b'evil'))
)");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("outside"), false, nullptr));
  ASSERT_TRUE(sandbox::WriteFile(Path("outside/victim.txt"), "precious"));
  const std::vector<std::string> archivos = {"l0.zip", "l1.zip", "l2.zip", "l3.zip", "l0.tar", "l2.tar", "l3.tar"};
  for (const std::string& a : archivos) {
    SCOPED_TRACE(a);
    const std::string dest = Path("dest");
    ASSERT_TRUE(TFitxUtils::Crea_Carpeta(TStringNomFitx(dest.c_str()), false, nullptr));
    ASSERT_TRUE(TFitxUtils::Crea_Carpeta(TStringNomFitx((dest + "/deep").c_str()), false, nullptr));
    ASSERT_EQ(0, symlink(Path("outside").c_str(), (dest + "/maps").c_str()));
    ASSERT_EQ(0, symlink(Path("outside/victim.txt").c_str(), (dest + "/f.txt").c_str()));
    ASSERT_EQ(0, symlink(Path("outside").c_str(), (dest + "/deep/in").c_str()));
    const std::set<std::string> fuera = archfix::Arbol(Path("outside"));
    DString err;
    EXPECT_FALSE(Desen_Packed_Monitor(P(a), TStringNomFitx(dest.c_str()), err, nullptr));
    EXPECT_TRUE(err.StartsWith(("Error creating file=" + dest + "/").c_str())) << err.c_str();
    EXPECT_EQ(fuera, archfix::Arbol(Path("outside")));
    EXPECT_EQ("precious", sandbox::ReadFile(Path("outside/victim.txt")));
    // A zip is judged whole before anything is written; a tar entry by entry.
    EXPECT_EQ(a.find(".tar") != std::string::npos, sandbox::Exists(dest + "/good.txt"));
    archfix::RemoveDest(dest);
  }
  // Without links in the way the same archives unpack.
  DString err;
  EXPECT_TRUE(Desen_Packed_Monitor(P("l0.zip"), P("clean"), err, nullptr)) << err.c_str();
  EXPECT_EQ("evil", sandbox::ReadFile(Path("clean/maps/x.txt")));
  EXPECT_TRUE(Desen_Packed_Monitor(P("l3.tar"), P("clean"), err, nullptr)) << err.c_str();
  EXPECT_EQ("evil", sandbox::ReadFile(Path("clean/deep/in/x.txt")));
}

// A file already in the destination may be a hard link whose other name lies
// outside: the unpacking replaces it with a new file instead of writing into it.
TEST_F(DesenPackedTest, HardLinksInTheDestinationAreReplacedNotWrittenThrough) {
  Py(R"(
with zipfile.ZipFile(D + '/p.zip', 'w') as z:
    z.writestr('f.txt', b'new')
with tarfile.open(D + '/p.tar', 'w', format=tarfile.USTAR_FORMAT) as t:
    e = tarfile.TarInfo('f.txt'); e.size = 3; t.addfile(e, io.BytesIO(b'new'))
)");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("outside"), false, nullptr));
  for (const char* a : {"p.zip", "p.tar"}) {
    SCOPED_TRACE(a);
    ASSERT_TRUE(sandbox::WriteFile(Path("outside/victim.txt"), "precious"));
    const std::string dest = Path(std::string("dest_") + a);
    ASSERT_TRUE(TFitxUtils::Crea_Carpeta(TStringNomFitx(dest.c_str()), false, nullptr));
    ASSERT_EQ(0, link(Path("outside/victim.txt").c_str(), (dest + "/f.txt").c_str()));
    DString err;
    EXPECT_TRUE(Desen_Packed_Monitor(P(a), TStringNomFitx(dest.c_str()), err, nullptr)) << err.c_str();
    EXPECT_EQ("new", sandbox::ReadFile(dest + "/f.txt"));
    EXPECT_EQ("precious", sandbox::ReadFile(Path("outside/victim.txt")));
  }
}

TEST_F(DesenPackedTest, ConfinementRuleOfNames) {
  EXPECT_TRUE(Nombre_Entrada_Confinado("a/b/c.txt"));
  EXPECT_TRUE(Nombre_Entrada_Confinado("a..b/..c/d.."));
  EXPECT_TRUE(Nombre_Entrada_Confinado("./x"));
  EXPECT_TRUE(Nombre_Entrada_Confinado("a/b:c"));
  EXPECT_FALSE(Nombre_Entrada_Confinado("a/.."));
  EXPECT_FALSE(Nombre_Entrada_Confinado("WPD:\\dev\\x"));
  EXPECT_FALSE(Nombre_Entrada_Confinado("\\\\server\\share\\x"));
}

TEST_F(DesenPackedTest, CrcMismatchFailsTheUnpacking) {
  Py(R"(
with zipfile.ZipFile(D + '/p.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('ok.txt', b'fine')
    z.writestr('data.bin', b'PAYLOAD-PAYLOAD-PAYLOAD')
)");
  archfix::Voltea(Path("p.zip"), archfix::Busca(Path("p.zip"), "PAYLOAD-PAYLOAD") + 3);
  DString err;
  EXPECT_FALSE(Desen_Packed_Monitor(P("p.zip"), P("out"), err, nullptr));
  EXPECT_EQ("Error writing file=" + Path("out/data.bin") + " from zip file=" + Path("p.zip"), err.c_str());
  // The damaged member is not left behind; the one completed before stays.
  EXPECT_FALSE(sandbox::Exists(Path("out/data.bin")));
  EXPECT_EQ("fine", sandbox::ReadFile(Path("out/ok.txt")));
  // The structure test reads no data, so it cannot see the damage.
  EXPECT_TRUE(Verifica_ZIP(P("p.zip")));
}

TEST_F(DesenPackedTest, TargetThatCannotBeCreated) {
  Py(R"(
with zipfile.ZipFile(D + '/p.zip', 'w') as z:
    z.writestr('ro.txt', b'new')
)");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("out"), false, nullptr));
  ASSERT_TRUE(sandbox::WriteFile(Path("out/ro.txt"), "old"));
  ASSERT_TRUE(TFitxUtils::SetFileReadOnly(P("out/ro.txt"), 1));
  DString err;
  EXPECT_FALSE(Desen_ZIP_Monitor(P("p.zip"), P("out"), err, nullptr));
  EXPECT_EQ("Error creating file=" + Path("out/ro.txt") + " from zip file=" + Path("p.zip"), err.c_str());
  EXPECT_EQ("old", sandbox::ReadFile(Path("out/ro.txt")));
  TFitxUtils::SetFileReadOnly(P("out/ro.txt"), 0);
}

TEST_F(DesenPackedTest, ZipErrorsOfTheArchiveItself) {
  ASSERT_TRUE(sandbox::WriteFile(Path("bad.zip"), "this is not a zip archive at all"));
  Py(R"(
zipfile.ZipFile(D + '/empty.zip', 'w').close()
with zipfile.ZipFile(D + '/tree.zip', 'w') as z:
    z.writestr('a/b.txt', b'b')
)");
  DString err;
  EXPECT_FALSE(Desen_ZIP_Monitor(P("missing.zip"), P("out"), err, nullptr));
  EXPECT_EQ("Error opening zip file=" + Path("missing.zip"), err.c_str());
  EXPECT_FALSE(Desen_ZIP_Monitor(P("bad.zip"), P("out"), err, nullptr));
  EXPECT_EQ("Error opening zip file=" + Path("bad.zip"), err.c_str());
  // minizip refuses to open an archive without entries.
  EXPECT_FALSE(Desen_ZIP_Monitor(P("empty.zip"), P("out"), err, nullptr));
  EXPECT_EQ("Error opening zip file=" + Path("empty.zip"), err.c_str());
  // A file where the tree needs a folder.
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("out"), false, nullptr));
  ASSERT_TRUE(sandbox::WriteFile(Path("out/a"), "in the way"));
  EXPECT_FALSE(Desen_ZIP_Monitor(P("tree.zip"), P("out"), err, nullptr));
  EXPECT_EQ("Error creating file structure of zip file=" + Path("out"), err.c_str());
  EXPECT_FALSE(Verifica_ZIP(P("empty.zip")));
  VectorS<DString> l(10, 10);
  EXPECT_FALSE(GetListaZipZ(P("empty.zip"), l));
}

TEST_F(DesenPackedTest, ZipListingsAppendAndVerificationSeesChanges) {
  Py(R"(
with zipfile.ZipFile(D + '/p.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('d/', b'')
    z.writestr('d/one.txt', b'1' * 1000)
    z.writestr('two.txt', b'22')
)");
  VectorS<DString> nombres(10, 10);
  VectorS<int64_t> tams(10, 10);
  nombres.Anyade(DString("x"), -1);
  tams.Anyade(static_cast<int64_t>(7), -1);
  ASSERT_TRUE(GetListaZipZSize(P("p.zip"), nombres, tams));
  ASSERT_EQ(4, nombres.Numero());
  ASSERT_EQ(4, tams.Numero());
  EXPECT_STREQ("x", nombres[0].c_str());
  EXPECT_STREQ("d/", nombres[1].c_str());
  EXPECT_STREQ("d/one.txt", nombres[2].c_str());
  EXPECT_STREQ("two.txt", nombres[3].c_str());
  EXPECT_EQ(0, tams[1]);
  EXPECT_EQ(1000, tams[2]);
  EXPECT_EQ(2, tams[3]);
  VectorS<DString> solo(10, 10);
  ASSERT_TRUE(GetListaPacked(P("p.zip"), solo));
  EXPECT_EQ(3, solo.Numero());

  DString err;
  ASSERT_TRUE(Desen_ZIP_Monitor(P("p.zip"), P("out"), err, nullptr));
  EXPECT_TRUE(Verifica_ZIP_Unzipped(P("p.zip"), P("out")));
  EXPECT_TRUE(Verifica_Packed_Unzipped(P("p.zip"), P("out")));
  ASSERT_TRUE(sandbox::WriteFile(Path("out/two.txt"), "222"));
  EXPECT_FALSE(Verifica_ZIP_Unzipped(P("p.zip"), P("out")));
  std::remove(Path("out/two.txt").c_str());
  EXPECT_FALSE(Verifica_Packed_Unzipped(P("p.zip"), P("out")));
}

TEST_F(DesenPackedTest, ZipIntegrityTestSeesABrokenLocalHeader) {
  Py(R"(
with zipfile.ZipFile(D + '/p.zip', 'w') as z:
    z.writestr('a.txt', b'aaaa')
    z.writestr('b.txt', b'bbbb')
)");
  EXPECT_TRUE(Verifica_ZIP(P("p.zip")));
  EXPECT_TRUE(Verifica_Packed(P("p.zip")));
  // The second local header's signature "PK\3\4".
  const std::string s = sandbox::ReadFile(Path("p.zip"));
  const size_t segundo = s.find(std::string("PK\x03\x04", 4), 4);
  ASSERT_NE(std::string::npos, segundo);
  archfix::Voltea(Path("p.zip"), static_cast<long>(segundo));
  EXPECT_FALSE(Verifica_ZIP(P("p.zip")));
}

// ---------------------------------------------------------------- tar

TEST_F(DesenPackedTest, TarPlainAndGzipUnpackTheSame) {
  Py(R"(
name100 = 'n' * 96 + '.txt'
def build(fileobj):
    with tarfile.open(fileobj=fileobj, mode='w', format=tarfile.USTAR_FORMAT) as t:
        d = tarfile.TarInfo('dir'); d.type = tarfile.DIRTYPE; t.addfile(d)
        f = tarfile.TarInfo('dir/f.bin'); f.size = 513; t.addfile(f, io.BytesIO(bytes(range(256)) * 2 + b'Z'))
        z = tarfile.TarInfo('zero.txt'); z.size = 0; t.addfile(z, io.BytesIO(b''))
        l = tarfile.TarInfo(name100); l.size = 3; t.addfile(l, io.BytesIO(b'100'))
        s = tarfile.TarInfo('link'); s.type = tarfile.SYMTYPE; s.linkname = '/etc/passwd'; t.addfile(s)
raw = io.BytesIO(); build(raw)
open(D + '/plain.tar', 'wb').write(raw.getvalue())
open(D + '/packed.tar', 'wb').write(gzip.compress(raw.getvalue()))
)");
  const std::string name100 = std::string(96, 'n') + ".txt";
  for (const char* n : {"plain.tar", "packed.tar"}) {
    SCOPED_TRACE(n);
    const std::string out = std::string("out_") + n;
    DString err;
    TMonitorProc mon;
    VectorS<TStringNomFitx> extraidos(10, 10);
    ASSERT_TRUE(Desen_Packed_Monitor(P(n), P(out), err, &mon, &extraidos)) << err.c_str();
    const std::string f = sandbox::ReadFile(Path(out + "/dir/f.bin"));
    ASSERT_EQ(513u, f.size());
    EXPECT_EQ('Z', f[512]);
    EXPECT_EQ("100", sandbox::ReadFile(Path(out + "/" + name100)));
    EXPECT_FALSE(sandbox::Exists(Path(out + "/zero.txt")));
    EXPECT_FALSE(sandbox::Exists(Path(out + "/link")));
    ASSERT_EQ(2, extraidos.Numero());
    EXPECT_STREQ(Path(out + "/dir/f.bin").c_str(), extraidos[0].nom_total());
    // The total is the archive file's size (compressed for the gzip one).
    EXPECT_EQ(archfix::Tam(Path(n)), mon.pasostot.load());
    EXPECT_EQ(513 + 3, static_cast<long long>(mon.npasos));
    EXPECT_TRUE(mon.Texto_Proceso(false, 2).EndsWith(("2 files. (" + name100 + ")").c_str()));

    VectorS<DString> nombres(10, 10);
    VectorS<int64_t> tams(10, 10);
    ASSERT_TRUE(GetListaTarSize(P(n), nombres, &tams));
    ASSERT_EQ(2, nombres.Numero());
    EXPECT_STREQ("dir/f.bin", nombres[0].c_str());
    EXPECT_EQ(513, tams[0]);
    EXPECT_EQ(name100, nombres[1].c_str());
    EXPECT_TRUE(Verifica_TAR(P(n)));
  }
}

TEST_F(DesenPackedTest, TarCutShortOrWithoutEndFails) {
  Py(R"(
raw = io.BytesIO()
with tarfile.open(fileobj=raw, mode='w', format=tarfile.USTAR_FORMAT) as t:
    f = tarfile.TarInfo('f.bin'); f.size = 2000; t.addfile(f, io.BytesIO(b'q' * 2000))
data = raw.getvalue()
open(D + '/noend.tar', 'wb').write(data[:512 * 5])
open(D + '/cut.tar', 'wb').write(data[:512 * 3 + 100])
gz = gzip.compress(data)
open(D + '/cutgz.tar', 'wb').write(gz[:len(gz) // 2])
)");
  for (const char* n : {"noend.tar", "cut.tar", "cutgz.tar"}) {
    SCOPED_TRACE(n);
    DString err;
    EXPECT_FALSE(Desen_Packed_Monitor(P(n), P(std::string("out_") + n), err, nullptr));
    EXPECT_EQ("Error reading in tar file=" + Path(n), err.c_str());
    EXPECT_FALSE(Verifica_TAR(P(n)));
    VectorS<DString> l(10, 10);
    EXPECT_FALSE(GetListaTarSize(P(n), l, nullptr));
  }
  // All data of the file were there: it was written, and the failure still stands.
  EXPECT_EQ(2000, archfix::Tam(Path("out_noend.tar/f.bin")));
  // A member cut short is removed, not left at the size that arrived.
  EXPECT_FALSE(sandbox::Exists(Path("out_cut.tar/f.bin")));
  EXPECT_FALSE(sandbox::Exists(Path("out_cutgz.tar/f.bin")));
  DString err;
  EXPECT_FALSE(Desen_TAR_Monitor(P("missing.tar"), P("out"), err, nullptr));
  EXPECT_EQ("Error opening tar file=" + Path("missing.tar"), err.c_str());
}

TEST_F(DesenPackedTest, TarSkipsTheDataOfExtendedHeaders) {
  Py(R"(
long = 'L' * 150 + '.txt'
with tarfile.open(D + '/gnu.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    f = tarfile.TarInfo(long); f.size = 4; t.addfile(f, io.BytesIO(b'gnu!'))
    g = tarfile.TarInfo('after.txt'); g.size = 2; t.addfile(g, io.BytesIO(b'ok'))
with tarfile.open(D + '/pax.tar', 'w', format=tarfile.PAX_FORMAT) as t:
    f = tarfile.TarInfo(long); f.size = 4; f.pax_headers = {'comment': 'x' * 700}; t.addfile(f, io.BytesIO(b'pax!'))
    g = tarfile.TarInfo('after.txt'); g.size = 2; t.addfile(g, io.BytesIO(b'ok'))
)");
  const std::string largo = std::string(150, 'L') + ".txt";
  struct Caso {
    const char* archivo;
    const char* datos;
  };
  for (const Caso& c : {Caso{"gnu.tar", "gnu!"}, Caso{"pax.tar", "pax!"}}) {
    SCOPED_TRACE(c.archivo);
    const std::string out = Path(std::string("out_") + c.archivo);
    DString err;
    ASSERT_TRUE(Desen_Packed_Monitor(P(c.archivo), TStringNomFitx(out.c_str()), err, nullptr)) << err.c_str();
    EXPECT_EQ("ok", sandbox::ReadFile(out + "/after.txt"));
    // The long-named member comes out whole under its full name, and no header
    // text became a file.
    EXPECT_EQ((std::set<std::string>{largo, "after.txt"}), archfix::Arbol(out));
    EXPECT_EQ(c.datos, sandbox::ReadFile(out + "/" + largo));
  }
}

// The three ways a tar carries a name over 100 bytes: a GNU long-name header,
// a pax "path" record, the ustar prefix field. Listing, unpacking, checking
// and single-member reads all see the full name.
TEST_F(DesenPackedTest, TarLongNamesAreReadWholeFromEveryForm) {
  Py(R"(
names = ['d' * 120 + '/' + 'f' * 60 + '.txt', 'short.txt', 'e' * 90 + '/' + 'g' * 90 + '.bin']
def build(fmt, fileobj):
    with tarfile.open(fileobj=fileobj, mode='w', format=fmt) as t:
        for i, n in enumerate(names):
            f = tarfile.TarInfo(n); data = ('content %d' % i).encode(); f.size = len(data)
            t.addfile(f, io.BytesIO(data))
for tag, fmt in (('gnu', tarfile.GNU_FORMAT), ('pax', tarfile.PAX_FORMAT), ('ustar', tarfile.USTAR_FORMAT)):
    raw = io.BytesIO(); build(fmt, raw)
    open(D + '/%s.tar' % tag, 'wb').write(raw.getvalue())
    open(D + '/%s_gz.tar' % tag, 'wb').write(gzip.compress(raw.getvalue()))
)");
  const std::vector<std::string> nombres = {std::string(120, 'd') + "/" + std::string(60, 'f') + ".txt", "short.txt",
                                            std::string(90, 'e') + "/" + std::string(90, 'g') + ".bin"};
  for (const char* a : {"gnu.tar", "gnu_gz.tar", "pax.tar", "pax_gz.tar", "ustar.tar", "ustar_gz.tar"}) {
    SCOPED_TRACE(a);
    VectorS<DString> lista(10, 10);
    VectorS<int64_t> tams(10, 10);
    ASSERT_TRUE(GetListaTarSize(P(a), lista, &tams));
    ASSERT_EQ(3, lista.Numero());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nombres[static_cast<size_t>(i)], lista[i].c_str());
    const std::string out = std::string("out_") + a;
    DString err;
    ASSERT_TRUE(Desen_Packed_Monitor(P(a), P(out), err, nullptr)) << err.c_str();
    for (size_t i = 0; i < nombres.size(); ++i) {
      EXPECT_EQ("content " + std::to_string(i), sandbox::ReadFile(Path(out + "/" + nombres[i])));
    }
    EXPECT_TRUE(Verifica_Packed_Unzipped(P(a), P(out)));
    // A single member is found by its full name without the first folder.
    const std::string uno = Path(std::string("one_") + a);
    EXPECT_TRUE(Desen_TAR(P(a), (std::string(90, 'g') + ".bin").c_str(), TStringNomFitx(uno.c_str())));
    EXPECT_EQ("content 2", sandbox::ReadFile(uno));
  }
}

// Long names are judged by the same confinement rule as short ones.
TEST_F(DesenPackedTest, TarLongNamesLeavingTheDestinationAreRefused) {
  Py(R"(
evil = '../' + 'b' * 60 + '/' + 'a' * 60 + '.txt'
with tarfile.open(D + '/gnu.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    f = tarfile.TarInfo(evil); f.size = 4; t.addfile(f, io.BytesIO(b'evil'))
with tarfile.open(D + '/ustar.tar', 'w', format=tarfile.USTAR_FORMAT) as t:
    f = tarfile.TarInfo(evil); f.size = 4; t.addfile(f, io.BytesIO(b'evil'))
# The header itself holds a harmless name; only the pax record leaves.
with tarfile.open(D + '/pax.tar', 'w', format=tarfile.PAX_FORMAT) as t:
    f = tarfile.TarInfo('harmless.txt'); f.size = 4; f.pax_headers = {'path': '../escaped.txt'}
    t.addfile(f, io.BytesIO(b'evil'))
)");
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("w/dest"), false, nullptr));
  const std::set<std::string> antes = archfix::Arbol(Dir());
  for (const char* a : {"gnu.tar", "ustar.tar", "pax.tar"}) {
    SCOPED_TRACE(a);
    DString err;
    EXPECT_FALSE(Desen_Packed_Monitor(P(a), P("w/dest"), err, nullptr));
    EXPECT_TRUE(err.StartsWith(("Error creating file=" + Path("w/dest") + "/").c_str())) << err.c_str();
    EXPECT_EQ(antes, archfix::Arbol(Dir()));
  }
}

// Two entries that land on one path would leave only the last, while the
// check against the listing still passes: the unpacking fails instead.
TEST_F(DesenPackedTest, TarEntriesLandingOnOnePathFailTheUnpacking) {
  Py(R"(
def build(path, names, fmt=tarfile.GNU_FORMAT):
    with tarfile.open(path, 'w', format=fmt) as t:
        for i, n in enumerate(names):
            f = tarfile.TarInfo(n); data = ('v%d' % i).encode(); f.size = len(data); t.addfile(f, io.BytesIO(data))
build(D + '/twice.tar', ['a/same.txt', 'other.txt', 'a/same.txt'])
build(D + '/slash.tar', ['a/same.txt', 'a\\same.txt'])
# Names that share their first 100 bytes are different files.
build(D + '/cut.tar', ['x' * 120 + '1.txt', 'x' * 120 + '2.txt'])
)");
  struct Caso {
    const char* archivo;
    const char* repetido;
  };
  for (const Caso& c : {Caso{"twice.tar", "a/same.txt"}, Caso{"slash.tar", "a/same.txt"}}) {
    SCOPED_TRACE(c.archivo);
    const std::string out = std::string("out_") + c.archivo;
    DString err;
    EXPECT_FALSE(Desen_Packed_Monitor(P(c.archivo), P(out), err, nullptr));
    EXPECT_EQ("Error creating file=" + Path(out + "/" + c.repetido) + " from tar file=" + Path(c.archivo), err.c_str());
    EXPECT_EQ("v0", sandbox::ReadFile(Path(out + "/" + c.repetido)));  // the first stays as written
  }
  DString err;
  ASSERT_TRUE(Desen_Packed_Monitor(P("cut.tar"), P("out_cut"), err, nullptr)) << err.c_str();
  EXPECT_EQ("v0", sandbox::ReadFile(Path("out_cut/" + std::string(120, 'x') + "1.txt")));
  EXPECT_EQ("v1", sandbox::ReadFile(Path("out_cut/" + std::string(120, 'x') + "2.txt")));
  // Bare names of different folders land on one path too.
  Py(R"(
with tarfile.open(D + '/bare.tar', 'w', format=tarfile.USTAR_FORMAT) as t:
    for i, n in enumerate(['p/x.txt', 'q/x.txt']):
        f = tarfile.TarInfo(n); f.size = 2; t.addfile(f, io.BytesIO(('v%d' % i).encode()))
)");
  EXPECT_FALSE(Desen_TAR_GZ(P("bare.tar"), Path("flat").c_str(), nullptr));
  EXPECT_EQ("v0", sandbox::ReadFile(Path("flat/x.txt")));
}

TEST_F(DesenPackedTest, TarHeaderChecksumIsChecked) {
  Py(R"(
import struct
def tar_of(name, data):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode='w', format=tarfile.USTAR_FORMAT) as t:
        f = tarfile.TarInfo(name); f.size = len(data); t.addfile(f, io.BytesIO(data))
    return bytearray(raw.getvalue())
def set_sum(b, value):
    b[148:156] = b'%06o\0 ' % value
ok = tar_of('f.txt', b'data')
open(D + '/ok.tar', 'wb').write(bytes(ok))
flipped = bytearray(ok); flipped[1] ^= 1          # name changed, checksum not
open(D + '/flipped.tar', 'wb').write(bytes(flipped))
blank = bytearray(ok); blank[148:156] = b' ' * 8
open(D + '/blank.tar', 'wb').write(bytes(blank))
wrong = bytearray(ok); set_sum(wrong, sum(ok[:148]) + sum(ok[156:512]) + 8 * 32 + 1)
open(D + '/wrong.tar', 'wb').write(bytes(wrong))
# A name byte above 127 with the checksum summed over signed bytes, as old writers did.
high = tar_of('h\xe9.txt'.encode('latin-1').decode('latin-1'), b'data')
hb = bytearray(high)
hb[0:100] = (b'h\xe9.txt' + b'\0' * 100)[:100]
signed = sum(x - 256 if x > 127 else x for x in hb[:148] + b' ' * 8 + hb[156:512])
set_sum(hb, signed)
open(D + '/signed.tar', 'wb').write(bytes(hb))
hu = bytearray(hb); set_sum(hu, sum(hb[:148]) + 8 * 32 + sum(hb[156:512]))
open(D + '/unsigned.tar', 'wb').write(bytes(hu))
)");
  struct Caso {
    const char* archivo;
    bool valido;
  };
  const Caso casos[] = {{"ok.tar", true},     {"flipped.tar", false}, {"blank.tar", false},
                        {"wrong.tar", false}, {"signed.tar", true},   {"unsigned.tar", true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.archivo);
    EXPECT_EQ(c.valido, Verifica_TAR(P(c.archivo)));
    VectorS<DString> l(10, 10);
    EXPECT_EQ(c.valido, GetListaTarSize(P(c.archivo), l, nullptr));
    const std::string out = std::string("out_") + c.archivo;
    DString err;
    EXPECT_EQ(c.valido, Desen_Packed_Monitor(P(c.archivo), P(out), err, nullptr)) << err.c_str();
    if (!c.valido) {
      EXPECT_EQ("Error reading in tar file=" + Path(c.archivo), err.c_str());
      EXPECT_EQ(std::set<std::string>{}, archfix::Arbol(Path(out)));
    }
  }
}

// A damaged gzip trailer (CRC-32 or length) or a cut one fails the unpacking,
// the check and the listing, as gzip -t would. A long run of zero blocks
// after the end marker (a large blocking factor) keeps the trailer well beyond
// what the reader has taken in when the walk sees the end.
TEST_F(DesenPackedTest, TarGzTrailerIsChecked) {
  Py(R"(
raw = io.BytesIO()
with tarfile.open(fileobj=raw, mode='w', format=tarfile.USTAR_FORMAT) as t:
    f = tarfile.TarInfo('f.txt'); f.size = 5; t.addfile(f, io.BytesIO(b'hello'))
raw = io.BytesIO(raw.getvalue() + bytes(1 << 20))
gz = bytearray(gzip.compress(raw.getvalue()))
open(D + '/good.tar', 'wb').write(bytes(gz))
crc = bytearray(gz); crc[-8] ^= 1
open(D + '/crc.tar', 'wb').write(bytes(crc))
size = bytearray(gz); size[-2] ^= 1
open(D + '/size.tar', 'wb').write(bytes(size))
open(D + '/short.tar', 'wb').write(bytes(gz[:-4]))
)");
  DString err;
  ASSERT_TRUE(Desen_Packed_Monitor(P("good.tar"), P("out_good"), err, nullptr)) << err.c_str();
  EXPECT_EQ("hello", sandbox::ReadFile(Path("out_good/f.txt")));
  for (const char* a : {"crc.tar", "size.tar", "short.tar"}) {
    SCOPED_TRACE(a);
    EXPECT_FALSE(Desen_Packed_Monitor(P(a), P(std::string("out_") + a), err, nullptr));
    EXPECT_TRUE(err.StartsWith("Error reading in tar file=") ||
                err.StartsWith("Operation not successful unpackaging tar file="))
        << err.c_str();
    EXPECT_TRUE(err.EndsWith(Path(a).c_str())) << err.c_str();
    EXPECT_FALSE(Verifica_TAR(P(a)));
    VectorS<DString> l(10, 10);
    EXPECT_FALSE(GetListaTarSize(P(a), l, nullptr));
    EXPECT_FALSE(Desen_TAR(P(a), "f.txt", P(std::string("one_") + a)));
    EXPECT_FALSE(sandbox::Exists(Path(std::string("one_") + a)));
  }
}

TEST_F(DesenPackedTest, TarRefusesSizesThatAreNotOctal) {
  Py(R"(
with tarfile.open(D + '/neg.tar', 'w', format=tarfile.USTAR_FORMAT) as t:
    f = tarfile.TarInfo('f.bin'); f.size = 5; t.addfile(f, io.BytesIO(b'12345'))
data = bytearray(open(D + '/neg.tar', 'rb').read())
data[124:136] = b'\xff' * 12
open(D + '/neg.tar', 'wb').write(bytes(data))
)");
  DString err;
  EXPECT_FALSE(Desen_Packed_Monitor(P("neg.tar"), P("out"), err, nullptr));
  EXPECT_EQ("Error reading in tar file=" + Path("neg.tar"), err.c_str());
  EXPECT_FALSE(sandbox::Exists(Path("out/f.bin")));
  EXPECT_FALSE(Verifica_TAR(P("neg.tar")));
  EXPECT_EQ(0x1FF, getoct("  777\0 99", 9));
  EXPECT_EQ(513, getoct("00000001001 ", 12));
}

TEST_F(DesenPackedTest, TarCancelStops) {
  Py(R"(
with tarfile.open(D + '/p.tar', 'w') as t:
    for i in range(3):
        f = tarfile.TarInfo('f%d' % i); f.size = 2048; t.addfile(f, io.BytesIO(b'x' * 2048))
)");
  DString err;
  TMonitorProc mon;
  mon.Cancelar();
  EXPECT_FALSE(Desen_TAR_Monitor(P("p.tar"), P("out"), err, &mon, nullptr));
  EXPECT_STREQ("Operation canceled", err.c_str());
  EXPECT_FALSE(sandbox::Exists(Path("out/f1")));
}

// Spellings of one path ("./", doubled or trailing separators) name one file:
// the second entry would overwrite the first as surely as an exact repeat.
TEST_F(DesenPackedTest, TarEntriesSpellingOnePathDifferentlyFailTheUnpacking) {
  Py(R"(
def build(path, names):
    with tarfile.open(path, 'w', format=tarfile.USTAR_FORMAT) as t:
        for i, n in enumerate(names):
            f = tarfile.TarInfo(n); data = ('v%d' % i).encode(); f.size = len(data); t.addfile(f, io.BytesIO(data))
build(D + '/dot.tar', ['a/same.txt', './a/same.txt'])
build(D + '/inner.tar', ['a/same.txt', 'a/./same.txt'])
build(D + '/double.tar', ['a/same.txt', 'a//same.txt'])
)");
  for (const char* a : {"dot.tar", "inner.tar", "double.tar"}) {
    SCOPED_TRACE(a);
    const std::string out = std::string("out_") + a;
    DString err;
    EXPECT_FALSE(Desen_TAR_Monitor(P(a), P(out), err, nullptr));
    EXPECT_TRUE(err.StartsWith("Error creating file=")) << err.c_str();
    EXPECT_EQ("v0", sandbox::ReadFile(Path(out + "/a/same.txt")));  // the first stays as written
  }
}

// Only a block of zeros ends the archive: a header whose first byte was
// damaged to zero is a header with a wrong checksum, not the end marker that
// would drop every later member and report success.
TEST_F(DesenPackedTest, TarHeaderDamagedToALeadingZeroFailsTheWalk) {
  Py(R"(
raw = io.BytesIO()
with tarfile.open(fileobj=raw, mode='w', format=tarfile.USTAR_FORMAT) as t:
    for n in ['first.txt', 'second.txt']:
        f = tarfile.TarInfo(n); f.size = 4; t.addfile(f, io.BytesIO(b'data'))
b = bytearray(raw.getvalue())
b[1024] = 0   # the second header's first name byte
open(D + '/zeroed.tar', 'wb').write(bytes(b))
open(D + '/zeroed.tgz.tar', 'wb').write(gzip.compress(bytes(b)))
)");
  for (const char* a : {"zeroed.tar", "zeroed.tgz.tar"}) {
    SCOPED_TRACE(a);
    EXPECT_FALSE(Verifica_TAR(P(a)));
    VectorS<DString> l(10, 10);
    EXPECT_FALSE(GetListaTarSize(P(a), l, nullptr));
    DString err;
    EXPECT_FALSE(Desen_TAR_Monitor(P(a), P(std::string("out_") + a), err, nullptr));
    EXPECT_EQ("Error reading in tar file=" + Path(a), err.c_str());
  }
}

// The end of a tar is two blocks of zeros. A header with a right checksum but
// no name, or a lone zero block with a header after it, is damage: the walk
// fails with the archive's error instead of dropping every later member with
// success, and a member it was writing is not left behind.
TEST_F(DesenPackedTest, TarHeaderWithoutANameIsDamageNotTheEnd) {
  Py(R"(
def build(sizes):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode='w', format=tarfile.USTAR_FORMAT) as t:
        for n, size in sizes:
            f = tarfile.TarInfo(n); f.size = size; t.addfile(f, io.BytesIO(b'd' * size))
    return bytearray(raw.getvalue())
def blank_name(b, at):
    b[at:at + 100] = bytes(100)
    b[at + 148:at + 156] = b' ' * 8
    b[at + 148:at + 156] = b'%06o\0 ' % sum(b[at:at + 512])
def save(n, b):
    open(D + '/' + n + '.tar', 'wb').write(bytes(b))
    open(D + '/' + n + '.gz.tar', 'wb').write(gzip.compress(bytes(b)))
b = build([('first.txt', 4), ('middle.bin', 700), ('last.txt', 4)])
blank_name(b, 1024); save('nameless_data', b)
b = build([('first.txt', 4), ('middle.bin', 0), ('last.txt', 4)])
blank_name(b, 1024); save('nameless_empty', b)
b = build([('first.txt', 4), ('middle.bin', 0), ('last.txt', 4)])
b[1024:1536] = bytes(512); save('lone_zero', b)
b = build([('first.txt', 4), ('last.txt', 4)])
save('whole', b)
# A writer that ends with one zero block and nothing after it.
save('one_zero_block', b[:2048 + 512])
)");
  for (const char* base : {"nameless_data", "nameless_empty", "lone_zero", "whole", "one_zero_block"}) {
    for (const char* ext : {".tar", ".gz.tar"}) {
      const std::string a = std::string(base) + ext;
      SCOPED_TRACE(a);
      const bool sano = std::string(base) == "whole" || std::string(base) == "one_zero_block";
      EXPECT_EQ(sano, Verifica_TAR(P(a)));
      VectorS<DString> l(10, 10);
      EXPECT_EQ(sano, GetListaTarSize(P(a), l, nullptr));
      const std::string out = "out_" + a;
      DString err;
      EXPECT_EQ(sano, Desen_Packed_Monitor(P(a), P(out), err, nullptr)) << err.c_str();
      if (sano) {
        EXPECT_EQ((std::set<std::string>{"first.txt", "last.txt"}), archfix::Arbol(Path(out)));
        continue;
      }
      EXPECT_EQ("Error reading in tar file=" + Path(a), err.c_str());
      // What came before the damage stays, as after any failed walk; nothing of
      // the nameless member or after it is there.
      EXPECT_EQ((std::set<std::string>{"first.txt"}), archfix::Arbol(Path(out)));
    }
  }
}

// Zip entries that name one file (repeated, or spelt differently) would leave
// only the last, while the check against the listing passes: nothing is
// unpacked.
TEST_F(DesenPackedTest, ZipEntriesLandingOnOnePathFailBeforeAnythingIsWritten) {
  Py(R"(
import warnings
warnings.simplefilter('ignore')
def build(path, names):
    with zipfile.ZipFile(path, 'w') as z:
        for i, n in enumerate(names):
            z.writestr(n, b'v%d' % i)
build(D + '/twice.zip', ['a/same.txt', 'other.txt', 'a/same.txt'])
build(D + '/dot.zip', ['a/same.txt', './a/same.txt'])
build(D + '/slash.zip', ['a/same.txt', 'a\\same.txt'])
build(D + '/fine.zip', ['a/same.txt', 'a/same.txt.bak', 'b/same.txt'])
)");
  for (const char* a : {"twice.zip", "dot.zip", "slash.zip"}) {
    SCOPED_TRACE(a);
    const std::string out = std::string("out_") + a;
    DString err;
    EXPECT_FALSE(Desen_Packed_Monitor(P(a), P(out), err, nullptr));
    EXPECT_TRUE(err.StartsWith(("Error creating file=" + Path(out) + "/").c_str())) << err.c_str();
    EXPECT_FALSE(sandbox::Exists(Path(out + "/a/same.txt")));
  }
  DString err;
  ASSERT_TRUE(Desen_Packed_Monitor(P("fine.zip"), P("out_fine"), err, nullptr)) << err.c_str();
  EXPECT_EQ("v0", sandbox::ReadFile(Path("out_fine/a/same.txt")));
  EXPECT_EQ("v2", sandbox::ReadFile(Path("out_fine/b/same.txt")));
}

// A pax record's length counts the whole record; one that is shorter than its
// own digits and blank (zero above all) is malformed and fails the walk,
// rather than being read again and again.
TEST_F(DesenPackedTest, TarPaxRecordsWithImpossibleLengthsFail) {
  Py(R"(
def build(path, records):
    with tarfile.open(path, 'w', format=tarfile.USTAR_FORMAT) as t:
        x = tarfile.TarInfo('PaxHeader'); x.type = tarfile.XHDTYPE; x.size = len(records)
        t.addfile(x, io.BytesIO(records))
        f = tarfile.TarInfo('f.txt'); f.size = 4; t.addfile(f, io.BytesIO(b'data'))
build(D + '/zero.tar', b'0 path=x\n')
build(D + '/short.tar', b'3 path=x\n')
build(D + '/good.tar', b'11 path=x1\n')
)");
  for (const char* a : {"zero.tar", "short.tar"}) {
    SCOPED_TRACE(a);
    EXPECT_FALSE(Verifica_TAR(P(a)));
    VectorS<DString> l(10, 10);
    EXPECT_FALSE(GetListaTarSize(P(a), l, nullptr));
    DString err;
    EXPECT_FALSE(Desen_TAR_Monitor(P(a), P(std::string("out_") + a), err, nullptr));
    EXPECT_EQ("Error reading in tar file=" + Path(a), err.c_str());
  }
  VectorS<DString> l(10, 10);
  ASSERT_TRUE(GetListaTarSize(P("good.tar"), l, nullptr));
  ASSERT_EQ(1, l.Numero());
  EXPECT_STREQ("x1", l[0].c_str());
}

}  // namespace
