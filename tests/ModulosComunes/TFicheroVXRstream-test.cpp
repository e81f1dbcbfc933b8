// The streaming language of the file object: binary records byte for byte, text
// tokens, lines with comments and "VOID", pushed-back characters, whole files,
// and the same token read on every disk back-end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "DStringB.h"
#include "DriveSandbox.h"
#include "TFicheroVXR.h"
#include "TFicheroVXRdatos.h"
#include "TStringErr.h"
#include "TTemps.h"
#include "common/Sandbox.h"

namespace {

// Checks the stream operators and text readers of the file object against exact bytes on disk.
// Most tests write a file, either through the object or with the sandbox's Write, then compare the
// raw content or read it back through a second object. Objects that write live in an inner block,
// so that their destruction closes the file before it is inspected. The open flags choose between
// binary records and text tokens, and the last test runs the line reader over a memory buffer
// instead of a disk file.
class StreamTest : public DriveSandboxTest {};

constexpr int kBinW = FITX_VXR_GUARDAR | FITX_VXR_BINARIO;
constexpr int kBinR = FITX_VXR_LEER | FITX_VXR_BINARIO;
// Leaving out the byte order mark lets the tests compare written text exactly.
constexpr int kTxtW = FITX_VXR_GUARDAR | FITX_VXR_TEXTO | FITX_VXR_NO_BOM;
constexpr int kTxtR = FITX_VXR_LEER | FITX_VXR_TEXTO;

TEST_F(StreamTest, BinaryTextsAreLengthPrefixed) {
  // Longer than a signed 16-bit length can express, so the binary writer has to cut it to 32767
  // characters.
  const std::string largo(40000, 'q');
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/t.bin", kBinW));
    f << "abc"
      << "" << DString(largo.c_str());
  }
  const std::string b = Read("t.bin");
  // Each text is a two-byte little-endian length, the characters and a terminating null that the
  // length leaves out: "abc" takes 2 + 3 + 1 = 6 bytes and the empty text 2 + 0 + 1 = 3.
  EXPECT_EQ(b.substr(0, 9), std::string("\x03\x00"
                                        "abc\x00"
                                        "\x00\x00\x00",
                                        9));
  ASSERT_EQ(b.size(), 9u + 2 + 32768);
  EXPECT_EQ(b.substr(9, 2), "\xFF\x7F");
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre("C:/t.bin", kBinR));
  DString a("x"), e("y"), l;
  f >> a >> e >> l;
  EXPECT_STREQ(a.c_str(), "abc");
  EXPECT_STREQ(e.c_str(), "");
  EXPECT_EQ(std::string(l.c_str()), largo.substr(0, 32767));
}

TEST_F(StreamTest, BinaryNumbersAreLittleEndianWithoutPadding) {
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/n.bin", kBinW));
    f << 'A' << static_cast<int16_t>(-2) << 0x01020304 << static_cast<int64_t>(5) << 1.5f << 0.25 << true;
    TDifTemps d;
    d.segs = 2.0;
    f << d;
  }
  const std::string b = Read("n.bin");
  // The pieces are built with explicit lengths because a plain literal would end at its first zero
  // byte. The first 15 bytes are 1 + 2 + 4 + 8 for the char and the three integers.
  const std::string esperado = std::string("A\xFE\xFF\x04\x03\x02\x01\x05\0\0\0\0\0\0\0", 15) +
                               std::string("\x00\x00\xC0\x3F", 4) + std::string("\0\0\0\0\0\0\xD0\x3F", 8) + "\x01" +
                               std::string("\0\0\0\0\0\0\0\x40", 8);
  EXPECT_EQ(b, esperado);
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre("C:/n.bin", kBinR));
  char c = 0;
  int16_t s = 0;
  int32_t i = 0;
  int64_t l = 0;
  float fl = 0;
  double db = 0;
  bool bo = false;
  TDifTemps d;
  f >> c >> s >> i >> l >> fl >> db >> bo >> d;
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(s, -2);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(fl, 1.5f);
  EXPECT_EQ(db, 0.25);
  EXPECT_TRUE(bo);
  EXPECT_EQ(d.segs, 2.0);
}

// One routine both saves and loads a record.
struct Registro {
  int32_t id = 0;
  DString nombre;
  double peso = 0;
  // The operator saves or loads according to how the file was opened, so the order of the fields
  // here is the file layout; changing it makes existing records unreadable.
  void Serializa(TFicheroVXR& f) { f ^ id ^ nombre ^ peso; }
};

TEST_F(StreamTest, OneRoutineSavesAndLoadsARecord) {
  for (int modo : {FITX_VXR_BINARIO, FITX_VXR_TEXTO}) {
    Registro r;
    r.id = 42;
    r.nombre = "map";
    r.peso = 2.5;
    {
      TFicheroVXR f;
      ASSERT_TRUE(f.Abre("C:/r.dat", FITX_VXR_GUARDAR | FITX_VXR_NO_BOM | modo));
      // Text mode writes no separator by default, so without this the fields would run together as
      // "42map2.5" and could not be split on loading.
      f.separador = ' ';
      r.Serializa(f);
    }
    Registro l;
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/r.dat", FITX_VXR_LEER | modo));
    l.Serializa(f);
    EXPECT_EQ(l.id, 42);
    EXPECT_STREQ(l.nombre.c_str(), "map");
    EXPECT_EQ(l.peso, 2.5);
  }
}

TEST_F(StreamTest, TextTokensAndTheirSeparator) {
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/a.txt", kTxtW));
    f << 12 << 34;
  }
  EXPECT_EQ(Read("a.txt"), "1234");
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/a.txt", kTxtW));
    f.separador = ' ';
    f << 12 << 34;
  }
  EXPECT_EQ(Read("a.txt"), "12 34 ");
  Write("b.txt", "12\t-7");
  // The last token has no separator after it: every back-end reads it whole.
  for (int extra : {0, FITX_VXR_64BITS, FITX_VXR_CACHEIT}) {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/b.txt", kTxtR | extra));
    // Starting from 1 shows that a read past the last token stores 0 rather than leaving the
    // variable alone.
    int32_t a = 1, b = 1, c = 1;
    f >> a >> b >> c;
    EXPECT_EQ(a, 12) << extra;
    EXPECT_EQ(b, -7) << extra;
    EXPECT_EQ(c, 0) << extra;
  }
  TFicheroVXR w;
  ASSERT_TRUE(w.Abre("C:/c.txt", kTxtW));
  DString t;
  // Asking for a token from a file opened for writing throws a plain C string, not an exception
  // object.
  EXPECT_THROW(w.get_dato_texto(t), const char*);
}

TEST_F(StreamTest, LinesSkipCommentsAndEmptyLines) {
  Write("l.txt", "  key = v  ; note\n;only a comment\n\nVOID\nlast");
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre("C:/l.txt", kTxtR));
  DString linea;
  EXPECT_EQ(f.get_linea(linea), 0);
  EXPECT_STREQ(linea.c_str(), "key = v");
  EXPECT_EQ(f.get_linea(linea), 3);
  EXPECT_STREQ(linea.c_str(), "");
  EXPECT_EQ(f.get_linea(linea), 4);
  EXPECT_STREQ(linea.c_str(), "last");

  Write("m.txt", "abcdefgh\r\nx\r\n\r\ny");
  TFicheroVXR g;
  ASSERT_TRUE(g.Abre("C:/m.txt", kTxtR));
  EXPECT_EQ(g.get_linea(linea, 5), 0);
  EXPECT_STREQ(linea.c_str(), "abcd");
  EXPECT_EQ(g.get_linea(linea), 1);
  EXPECT_STREQ(linea.c_str(), "x");
  EXPECT_EQ(g.get_linea(linea), 3);
  EXPECT_STREQ(linea.c_str(), "y");
}

TEST_F(StreamTest, LinesUpToCrOrLf) {
  Write("c.txt", "a\n\nb");
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre("C:/c.txt", kTxtR));
  DString l;
  EXPECT_TRUE(f.get_linea_CR(l));
  EXPECT_STREQ(l.c_str(), "a");
  // The blank line between the two is passed over, so false means the end of the file and not an
  // empty line.
  EXPECT_TRUE(f.get_linea_CR(l));
  EXPECT_STREQ(l.c_str(), "b");
  EXPECT_FALSE(f.get_linea_CR(l));
  Write("d.txt", " one \r\n\ttwo\n");
  TFicheroVXR g;
  ASSERT_TRUE(g.Abre("C:/d.txt", kTxtR));
  EXPECT_TRUE(g.get_linea_CR(l));
  EXPECT_STREQ(l.c_str(), "one");
  EXPECT_TRUE(g.get_linea_CR(l));
  EXPECT_STREQ(l.c_str(), "two");
  EXPECT_FALSE(g.get_linea_CR(l));
}

TEST_F(StreamTest, PushedBackCharactersComeFirst) {
  Write("u.txt", "z");
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre("C:/u.txt", kTxtR));
  f.Unget("xy");
  EXPECT_EQ(f.fgetc(), 'x');
  EXPECT_EQ(f.fgetc(), 'y');
  EXPECT_EQ(f.fgetc(), 'z');
  EXPECT_EQ(f.fgetc(), 0);
  Write("s.txt", "   word;rest");
  TFicheroVXR g;
  ASSERT_TRUE(g.Abre("C:/s.txt", kTxtR));
  g.Skip(" ");
  DString w;
  // The delimiter is consumed but not stored, which is why the next read starts at "rest".
  EXPECT_TRUE(g.Lee_Str_Hasta(w, ';'));
  EXPECT_STREQ(w.c_str(), "word");
  DString r;
  char ultimo = 0;
  // False says only that no delimiter was found before the end; the text read so far is still
  // delivered.
  EXPECT_FALSE(g.Lee_Str_Hasta_alguno(r, "#", ultimo));
  EXPECT_STREQ(r.c_str(), "rest");
}

TEST_F(StreamTest, WholeFiles) {
  Write("e.txt", "");
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre("C:/e.txt", kTxtR));
  DString t("kept");
  // An empty file gives 0 and leaves the destination as it was, so callers must not take its old
  // content for file data.
  EXPECT_EQ(f.Lee_Todo_Str(t, true), 0);
  EXPECT_STREQ(t.c_str(), "kept");
  Write("bom.txt", "\xEF\xBB\xBFhola");
  TFicheroVXR g;
  ASSERT_TRUE(g.Abre("C:/bom.txt", kTxtR));
  // The three bytes of the mark are neither stored nor counted: 7 bytes on disk give 4.
  EXPECT_EQ(g.Lee_Todo_Str(t, true), 4);
  EXPECT_STREQ(t.c_str(), "hola");

  TStringErr_i err;
  ASSERT_TRUE(TFicheroVXR::GuardaTodoAString("C:/g.txt", "texto", &err, 0));
  EXPECT_EQ(Read("g.txt"), "\xEF\xBB\xBFtexto");
  DString leido;
  ASSERT_TRUE(TFicheroVXR::LeeTodoAString("C:/g.txt", leido, &err, 0));
  EXPECT_STREQ(leido.c_str(), "texto");
  Write("bin.dat", std::string("a\0b", 3));
  DStringB bin;
  ASSERT_TRUE(TFicheroVXR::LeeTodoAString("C:/bin.dat", bin, &err, 0));
  // The zero byte in the middle does not end the content, since this string type keeps its own
  // length.
  EXPECT_EQ(bin.strlen(), 3);
  EXPECT_FALSE(TFicheroVXR::LeeTodoAString("C:/none.txt", leido, &err, 0));
}

TEST_F(StreamTest, FprintfNeverCutsNorOverruns) {
  const std::string largo(5000, 'w');
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/p.txt", kTxtW));
    EXPECT_EQ(f.fprintf("%d-%s", 7, "x"), 3);
    EXPECT_EQ(f.fprintf("[%s]", largo.c_str()), 5002);
  }
  EXPECT_EQ(Read("p.txt"), "7-x[" + largo + "]");
}

TEST_F(StreamTest, MoveBytesEndShiftsBothWays) {
  Write("m.bin", "0123456789");
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/m.bin", FITX_VXR_LEERESCRIBIR | FITX_VXR_BINARIO | FITX_VXR_64BITS));
    // Bytes 4 to 9 move to 7 to 12 and the file grows to 13. The ranges overlap, so the tail has
    // to be copied before it is overwritten; positions 4 to 6 keep their old "456".
    EXPECT_TRUE(f.MoveBytesEnd(4, 3, 4, -1));
  }
  EXPECT_EQ(Read("m.bin"), "0123456456789");
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre("C:/m.bin", FITX_VXR_LEERESCRIBIR | FITX_VXR_BINARIO | FITX_VXR_64BITS));
    // Moving back by 3 restores the original ten characters, but the file keeps its 13 bytes and
    // the vacated last three are zeroed.
    EXPECT_TRUE(f.MoveBytesEnd(7, -3, 4, -1));
  }
  EXPECT_EQ(Read("m.bin"), std::string("0123456789\0\0\0", 13));
}

TEST(StreamMemory, LinesFromAMemoryFile) {
  const char texto[] = "k=1\n# x\nVOID\n";
  // The size leaves out the literal's terminating null, which would otherwise be read as file
  // content.
  TFicheroVXRdatos m(FITX_VXR_LEER | FITX_VXR_TEXTO, texto, static_cast<int>(sizeof(texto) - 1), "mem");
  DString l;
  EXPECT_EQ(m.get_linea(l), 0);
  EXPECT_STREQ(l.c_str(), "k=1");
  // A leading "#" does not start a comment for this reader, so the line is returned as text.
  EXPECT_EQ(m.get_linea(l), 1);
  EXPECT_STREQ(l.c_str(), "# x");
  EXPECT_EQ(m.get_linea(l), 2);
  EXPECT_STREQ(l.c_str(), "");
}

}  // namespace
