/*
 * Tests zip writing and in-memory zlib compression by reading the results back with independent
 * readers. Archives go into the sandbox folder and are opened by Python's zipfile, the first one
 * also by Desen_Packed_Monitor; memory buffers are decoded by zlib's own uncompress and by the
 * Desenzipa functions. The list form of Enzipa pairs its two lists by index, entry name in one and
 * source path in the other, so the tests append to both in step. Failure cases check the returned
 * value and, where a file could have been left, that none remains.
 */
#include "Enzipa.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <climits>
#include <memory>
#include <string>

#include "ArchiveFixtures.h"
#include "Desen_Packed.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TTemps.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"

namespace {

class EnzipaTest : public SandboxedTest {
 protected:
  // Only source, archive and target paths go through here; entry names inside an archive stay
  // relative and are built directly.
  TStringNomFitx P(const std::string& rel) const { return TStringNomFitx(Path(rel).c_str()); }
};

TEST_F(EnzipaTest, WritesAnArchiveThatPythonAndOurUnpackerRead) {
  std::string grande;
  // The lines add up to 438890 bytes, so the archive cannot come out right if only a first small
  // block of a source is copied.
  for (int i = 0; i < 30000; ++i) grande += "log line " + std::to_string(i) + "\n";
  ASSERT_TRUE(sandbox::WriteFile(Path("orvela.log"), grande));
  ASSERT_TRUE(sandbox::WriteFile(Path("report.txt"), "report"));
  VectorS<TStringNomFitx> interno(4, 4), original(4, 4);
  interno.Anyade(TStringNomFitx("logs/orvela.log"), -1);
  original.Anyade(P("orvela.log"), -1);
  interno.Anyade(TStringNomFitx("report.txt"), -1);
  original.Anyade(P("report.txt"), -1);
  TMonitorProc mon;
  // The clock is read before the call, so the entries' date is this minute or a later one.
  TTempsLocal antes;
  antes.Set_Ahora();
  ASSERT_TRUE(Enzipa(P("support.zip"), interno, original, &mon));
  EXPECT_EQ(2, mon.pasostot.load());
  EXPECT_EQ(2, static_cast<long long>(mon.npasos));

  // Python reads it: names, contents, deflate, one date for all entries.
  archfix::Py(Dir(), R"(
z = zipfile.ZipFile(D + '/support.zip')
assert z.testzip() is None
infos = z.infolist()
assert [i.filename for i in infos] == ['logs/orvela.log', 'report.txt'], infos
assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos)
assert z.read('logs/orvela.log') == open(D + '/orvela.log', 'rb').read()
assert z.read('report.txt') == b'report'
assert infos[0].date_time == infos[1].date_time
open(D + '/date.txt', 'w').write('%d %d %d %d %d' % infos[0].date_time[:5])
)");
  // Python leaves the seconds out, because a DOS time stores them only in steps of two.
  const std::string fecha = sandbox::ReadFile(Path("date.txt"));
  DString esperado;
  esperado.Dsprintf("%d %d %d %d %d", antes.any, antes.mes, antes.dia, antes.hora, antes.min);
  // Unless the minute turned during the call.
  if (fecha != esperado.c_str()) {
    // If the clock stood at 10:59 before the call and the entries got 11:00, the first text cannot
    // match, so the time after the call is accepted instead.
    TTempsLocal despues;
    despues.Set_Ahora();
    esperado.Dsprintf("%d %d %d %d %d", despues.any, despues.mes, despues.dia, despues.hora, despues.min);
  }
  EXPECT_EQ(esperado.c_str(), fecha);

  DString err;
  // The unpacker has to turn the slash in the entry name into a folder, since the file is looked
  // for under out/logs.
  ASSERT_TRUE(Desen_Packed_Monitor(P("support.zip"), P("out"), err, nullptr)) << err.c_str();
  EXPECT_EQ(grande, sandbox::ReadFile(Path("out/logs/orvela.log")));
}

TEST_F(EnzipaTest, FailuresLeaveNoArchive) {
  ASSERT_TRUE(sandbox::WriteFile(Path("a.txt"), "a"));
  VectorS<TStringNomFitx> interno(4, 4), original(4, 4);
  interno.Anyade(TStringNomFitx("a.txt"), -1);
  // Lists of different lengths: nothing is created.
  EXPECT_FALSE(Enzipa(P("uneven.zip"), interno, original));
  EXPECT_FALSE(sandbox::Exists(Path("uneven.zip")));
  // A missing source stops the work, and the unfinished archive goes away.
  original.Anyade(P("a.txt"), -1);
  // Pair 0 has a readable source and pair 1 has not: one good entry is not enough to keep the
  // archive.
  interno.Anyade(TStringNomFitx("b.txt"), -1);
  original.Anyade(P("missing.txt"), -1);
  EXPECT_FALSE(Enzipa(P("missing.zip"), interno, original));
  EXPECT_FALSE(sandbox::Exists(Path("missing.zip")));
  // A source that cannot be read (a folder).
  ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("folder"), false, nullptr));
  // New lists are needed here, because the earlier ones still hold the missing source and would
  // fail for that reason.
  VectorS<TStringNomFitx> i2(4, 4), o2(4, 4);
  i2.Anyade(TStringNomFitx("f"), -1);
  o2.Anyade(P("folder"), -1);
  // A folder passes a test for existence, so this failure has to be noticed when its bytes are
  // opened or read.
  EXPECT_FALSE(Enzipa(P("short.zip"), i2, o2));
  EXPECT_FALSE(sandbox::Exists(Path("short.zip")));
  // An archive that cannot be created.
  VectorS<TStringNomFitx> i3(4, 4), o3(4, 4);
  i3.Anyade(TStringNomFitx("a.txt"), -1);
  o3.Anyade(P("a.txt"), -1);
  EXPECT_FALSE(Enzipa(P("no/such/folder/x.zip"), i3, o3));
}

TEST_F(EnzipaTest, EmptyListsWriteAnEmptyArchive) {
  VectorS<TStringNomFitx> interno(4, 4), original(4, 4);
  // Two lists of length 0 match, so this is a success. Python rejects a file of zero bytes, which
  // means that the closing zip record must be written even without entries.
  ASSERT_TRUE(Enzipa(P("empty.zip"), interno, original));
  archfix::Py(Dir(), "assert zipfile.ZipFile(D + '/empty.zip').namelist() == []\n");
}

TEST_F(EnzipaTest, OneFileFormHasNoDate) {
  ASSERT_TRUE(sandbox::WriteFile(Path("a.txt"), "single"));
  ASSERT_TRUE(Enzipa(P("one.zip"), TStringNomFitx("inside.txt"), P("a.txt")));
  archfix::Py(Dir(), R"(
z = zipfile.ZipFile(D + '/one.zip')
assert z.namelist() == ['inside.txt']
assert z.read('inside.txt') == b'single'
# Every date field 0: the DOS date word 0, which reads as day 0 of January 1980.
assert z.infolist()[0].date_time == (1980, 1, 0, 0, 0, 0), z.infolist()[0].date_time
)");
}

TEST_F(EnzipaTest, MemoryRoundTripsInTheZlibFormat) {
  for (int len : {0, 1, 1000, 100000}) {
    SCOPED_TRACE(len);
    std::string datos;
    // The values run from 0 to 96 and repeat every 97 bytes. The data compresses well and contains
    // zero bytes, so the lengths must decide where it ends, not a terminator.
    for (int i = 0; i < len; ++i) datos.push_back(static_cast<char>((i * 31) % 97));
    int len_salida = -1;
    // The caller owns the returned buffer, and the array form of unique_ptr frees it with
    // delete[].
    std::unique_ptr<unsigned char[]> c(Enzipa_MEM_MEM(datos.data(), len, len_salida));
    ASSERT_NE(nullptr, c);
    ASSERT_GT(len_salida, 0);
    // The size limit is a tenth more than the input plus 20 bytes: 20 for empty input, 1120 for
    // 1000 bytes.
    EXPECT_LE(len_salida, static_cast<int>(len * 1.1 + 20));
    // zlib itself reads it: an independent check of the format.
    std::string z(static_cast<size_t>(len) + 1, '\0');
    // zl goes in as the capacity and comes back as the number of bytes written. The spare byte
    // lets output that is one too long show up in the comparison.
    uLongf zl = static_cast<uLongf>(z.size());
    ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(z.data()), &zl, c.get(), static_cast<uLong>(len_salida)));
    EXPECT_EQ(datos, z.substr(0, zl));

    std::string out(static_cast<size_t>(len) + 10, '\0');
    // cap works the same way: room available on entry, bytes produced on success.
    int cap = static_cast<int>(out.size());
    ASSERT_TRUE(Desenzipa_MEM_MEM(c.get(), len_salida, out.data(), cap));
    EXPECT_EQ(len, cap);
    EXPECT_EQ(datos, out.substr(0, static_cast<size_t>(cap)));
    if (len > 0) {
      // With one byte too little room the call must fail and leave the length alone. Empty input
      // is skipped, as its capacity would be -1.
      int corta = len - 1;
      EXPECT_FALSE(Desenzipa_MEM_MEM(c.get(), len_salida, out.data(), corta));
      EXPECT_EQ(len - 1, corta);
    }
    int adv = static_cast<int>(out.size());
    EXPECT_TRUE(Desenzipa_MEM_MEM_Adv(7, c.get(), len_salida, out.data(), adv));
    EXPECT_EQ(len, adv);
  }
  // Input whose output capacity would not fit an int is refused before it is
  // read (the one byte given here is never touched past its end).
  for (const int enorme : {INT_MAX, 1952257844}) {
    // By the limit above, 1952257844 bytes need 2147483648.4, just past INT_MAX, while one byte
    // less gives 2147483647.3, which still fits after truncation. The second value is therefore
    // the smallest that must be refused.
    SCOPED_TRACE(enorme);
    LogCapture log(8);
    const unsigned char uno = 'x';
    int len_salida = -1;
    EXPECT_EQ(nullptr, Enzipa_MEM_MEM(&uno, enorme, len_salida));
    EXPECT_EQ(0, len_salida);
    EXPECT_TRUE(log.Contains("Input of " + std::to_string(enorme) + " bytes is too large to compress in memory"));
  }
  // Damaged input is refused with the length unchanged.
  const char basura[] = "not a zlib stream";
  char out[64];
  int cap = 64;
  // The first two bytes, "no", read as 28271, which leaves 30 when divided by 31; a zlib header
  // must leave 0, so decoding stops there.
  EXPECT_FALSE(Desenzipa_MEM_MEM(basura, static_cast<int>(sizeof(basura)), out, cap));
  EXPECT_EQ(64, cap);
  DString t("kept");
  EXPECT_TRUE(Verifica_ZLIB(t));
  EXPECT_STREQ("kept", t.c_str());
}

}  // namespace
