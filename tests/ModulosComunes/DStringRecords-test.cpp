// Stream records, the clipboard stand-in, the debug registry and the memory fills.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DString.h"
#include "DStringLeakChecker.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/clipboard.h"

namespace {

using sandbox::Exists;
using sandbox::ReadFile;
using sandbox::WriteFile;

// Tests in this group share one file name inside the sandbox and pass the data through it: write,
// close, reopen, read. Closing before reopening matters, because buffered bytes may not have
// reached the file until then.
class Records : public SandboxedTest {
 protected:
  // The modes passed in are binary, so LF and length bytes are not translated. A failed open is
  // reported with EXPECT because ASSERT cannot be used in a function that returns a value; the
  // caller closes the file.
  FILE* Abre(const char* modo) {
    FILE* f = std::fopen(Path("records.bin").c_str(), modo);
    EXPECT_NE(f, nullptr);
    return f;
  }
  // ASSERT_TRUE leaves this helper alone on failure; the calling test goes on.
  void Escribe(const std::string& bytes) { ASSERT_TRUE(WriteFile(Path("records.bin"), bytes)); }
  std::string Contenido() { return ReadFile(Path("records.bin")); }
};

// Builds the record by hand, low length byte first, so 9 becomes 09 00. The cast to uint16_t lets
// negative lengths through as bit patterns: -1 becomes FF FF. No LF is added, so cuerpo must bring
// it where a valid record is wanted.
std::string Registro(int16_t len, const std::string& cuerpo) {
  std::string r;
  r += static_cast<char>(static_cast<uint16_t>(len) & 0xFF);
  r += static_cast<char>(static_cast<uint16_t>(len) >> 8);
  return r + cuerpo;
}

}  // namespace

// ---------------------------------------------------------------- stream records

TEST_F(Records, WritesLengthTextAndLf) {
  FILE* f = Abre("wb");
  DString("hola").Grava(f);
  DString().Grava(f);
  std::fclose(f);
  // Seven bytes for "hola" (2 + 4 + 1) and three for the empty text. The explicit 10 is needed
  // because the length fields contain NUL bytes.
  EXPECT_EQ(Contenido(), std::string("\x04\x00hola\n\x00\x00\n", 10));
}

TEST_F(Records, RoundTripsTexts) {
  // 32767 is the largest length a signed 16-bit field can hold. The literals are split after \xB1
  // because the 'a' that follows would otherwise be read as another hex digit.
  const std::vector<std::string> textos = {"", "hola",
                                           "\xC3\xB1"
                                           "and\xC3\xBA \xE2\x82\xAC",
                                           std::string(32767, 'x'), "con\rretorno"};
  FILE* f = Abre("wb");
  for (const std::string& t : textos) DString(t.c_str()).Grava(f);
  std::fclose(f);

  f = Abre("rb");
  for (const std::string& t : textos) {
    // Starting from other text shows that reading replaces the content, the empty record included.
    DString leido("previo");
    EXPECT_EQ(leido.Lee(f, 40000), 1);
    EXPECT_EQ(std::string(leido.c_str()), t);
  }
  DString fin("previo");
  EXPECT_EQ(fin.Lee(f, 40000), 0);  // end of stream
  std::fclose(f);
}

TEST_F(Records, TextIsCutAtItsFirstLf) {
  FILE* f = Abre("wb");
  // The length field counts all 7 bytes, LF included, and reading consumes them even though the
  // text kept is "uno".
  DString("uno\ndos").Grava(f);
  DString("tres").Grava(f);
  std::fclose(f);
  f = Abre("rb");
  DString a, b;
  EXPECT_EQ(a.Lee(f, 100), 1);
  EXPECT_STREQ(a.c_str(), "uno");
  // The whole record was consumed, so the next one still reads.
  EXPECT_EQ(b.Lee(f, 100), 1);
  EXPECT_STREQ(b.c_str(), "tres");
  std::fclose(f);
}

TEST_F(Records, LengthAboveLenmaxStopsBehindTheLengthField) {
  FILE* f = Abre("wb");
  DString("abcdef").Grava(f);
  std::fclose(f);
  f = Abre("rb");
  DString s("previo");
  // The length 6 exceeds the limit of 5, so reading ends after the two length bytes; the position
  // check shows the text is still unread in the stream.
  EXPECT_EQ(s.Lee(f, 5), 0);
  EXPECT_STREQ(s.c_str(), "previo");
  EXPECT_EQ(std::ftell(f), 2);
  std::fclose(f);
}

TEST_F(Records, RefusesMalformedRecords) {
  struct Caso {
    const char* nombre;
    std::string bytes;
  };
  // Each row breaks one rule: a length below zero, fewer bytes than announced, a 'd' where the LF
  // belongs, or a stream that ends before the length is complete.
  const Caso casos[] = {
      {"negative length", Registro(-1, std::string(64, 'x'))},
      {"most negative length", Registro(INT16_MIN, std::string(64, 'x'))},
      {"cut text", Registro(10, "abc")},
      {"no LF after the text", Registro(3, "abcd")},
      {"half a length", std::string("\x05", 1)},
      {"empty stream", ""},
  };
  for (const Caso& c : casos) {
    Escribe(c.bytes);
    FILE* f = Abre("rb");
    DString s("previo");
    // The limit lies far above any 16-bit length, so it cannot be the cause of the refusal.
    EXPECT_EQ(s.Lee(f, 1 << 20), 0) << c.nombre;
    EXPECT_STREQ(s.c_str(), "previo") << c.nombre;
    std::fclose(f);
  }
}

TEST_F(Records, WriterRefusesTextsTheLengthCannotHold) {
  // The capture has to exist before the write so that it sees the refusal message.
  LogCapture log(8);
  FILE* f = Abre("wb");
  // One byte more than a signed 16-bit length can express.
  DString(std::string(32768, 'x').c_str()).Grava(f);
  DString("siguiente").Grava(f);
  std::fclose(f);
  // Nothing of the long text was written, so the stream stays readable.
  EXPECT_EQ(Contenido(), Registro(9, "siguiente\n"));
  EXPECT_TRUE(log.Contains("DString record refused"));
  f = Abre("rb");
  DString s;
  EXPECT_EQ(s.Lee(f, 100), 1);
  EXPECT_STREQ(s.c_str(), "siguiente");
  std::fclose(f);
}

// ---------------------------------------------------------------- clipboard

class Clipboard : public ::testing::Test {
 protected:
  // The clipboard outlives a single test, so it is emptied before and after to keep content from
  // passing between them.
  void SetUp() override { plat::ClipboardEmpty(); }
  void TearDown() override { plat::ClipboardEmpty(); }
};

TEST_F(Clipboard, TextRoundTripsAsUtf16) {
  Clipboard_SetTextBuf(
      DString("\xC3\xB1"
              "and\xC3\xBA \xE2\x82\xAC"));
  // Looking at the stored UTF-16 first checks the conversion by itself; two matching errors could
  // otherwise cancel out in the round trip.
  std::u16string u;
  ASSERT_TRUE(plat::ClipboardGetText(&u));
  EXPECT_EQ(u, u"\u00F1and\u00FA \u20AC");
  DString s;
  Clipboard_GetTextBuf(s);
  EXPECT_STREQ(s.c_str(),
               "\xC3\xB1"
               "and\xC3\xBA \xE2\x82\xAC");
}

TEST_F(Clipboard, OneCopiedFileGivesItsPath) {
  plat::ClipboardSetFiles({u"/home/u/mapa.img"});
  DString s("previo");
  Clipboard_GetTextBuf(s);
  EXPECT_STREQ(s.c_str(), "/home/u/mapa.img");

  // With two files there is no single path to give, so the string keeps its text, as it does for
  // an empty clipboard.
  plat::ClipboardSetFiles({u"/a", u"/b"});
  DString dos("previo");
  Clipboard_GetTextBuf(dos);
  EXPECT_STREQ(dos.c_str(), "previo");

  plat::ClipboardEmpty();
  DString nada("previo");
  Clipboard_GetTextBuf(nada);
  EXPECT_STREQ(nada.c_str(), "previo");

  // A path longer than 300 units is cut there.
  plat::ClipboardSetFiles({std::u16string(400, u'p')});
  DString largo;
  Clipboard_GetTextBuf(largo);
  EXPECT_EQ(largo.strlen(), 300);
}

// ---------------------------------------------------------------- debug registry

TEST(DStringLeakChecker, SwitchedOffRegistersNothing) {
  TDStringLeakChecker* r = TDStringLeakChecker::Get();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, TDStringLeakChecker::aThis);
  // The registry is off at the start, so the strings built below, copies included, are not
  // counted.
  EXPECT_FALSE(r->crea_informe);
  {
    DString a("uno"), b("dos");
    DString c(a);
  }
  EXPECT_EQ(r->Registrados(), 0);
}

TEST(DStringLeakChecker, SwitchedOnTracksLiveStringsAndNeverUsesTheClipboard) {
  plat::ClipboardEmpty();
  TDStringLeakChecker* r = TDStringLeakChecker::Get();
  // Created before the switch goes on, so the string that receives the report is not itself
  // counted.
  DString informe;
  r->SetActivo(true);
  {
    DString secreto("clave-secreta");
    DString vacio;
    {
      DString temporal("t");
      // Three, because the string without a buffer is registered as well.
      EXPECT_EQ(r->Registrados(), 3);
    }
    EXPECT_EQ(r->Registrados(), 2);
    // Placed before CheckForLeaks() so that the log text is caught.
    LogCapture log(8);
    DString::CheckForLeaks();
#ifndef NDEBUG
    EXPECT_EQ(r->InformeLeaks(informe), 2);
    EXPECT_TRUE(log.Contains("DStrings leaks: 2"));
    // The log gets the count and not the contents; the texts appear in the string passed to
    // InformeLeaks.
    EXPECT_FALSE(log.Contains("clave-secreta"));
    // The string without a buffer gets no line.
    EXPECT_STREQ(informe.c_str(), "DStrings leaks: 2\r\n0 = clave-secreta\r\n");
#else
    // Release builds carry no report at all.
    EXPECT_EQ(r->InformeLeaks(informe), 0);
    EXPECT_STREQ(informe.c_str(), "");
    EXPECT_FALSE(log.Contains("DStrings leaks"));
#endif
  }
  EXPECT_EQ(r->Registrados(), 0);
  r->SetActivo(false);
  // The clipboard was emptied at the start, so finding neither text nor files shows that the
  // reports did not go there.
  EXPECT_FALSE(plat::ClipboardGetText(nullptr));
  EXPECT_FALSE(plat::ClipboardGetFiles(nullptr));

  // A string from before the switch was turned on goes away unnoticed.
  DString antes("antes");
  r->SetActivo(true);
  {
    DString durante("durante");
    // One and not two: "antes" was built while the switch was off.
    EXPECT_EQ(r->Registrados(), 1);
  }
  r->SetActivo(false);
  EXPECT_EQ(r->Registrados(), 0);
}

// ---------------------------------------------------------------- memory fills

TEST(MemoryFills, FillExactlyTheBytesAsked) {
  char buf[8] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
  // The argument order is address, count, value, unlike memset. Starting at index 1 leaves
  // neighbours on both sides that would show a write outside the range.
  Dsetmem(buf + 1, 3, 'z');
  EXPECT_EQ(std::string(buf, 8), "azzzaaaa");
  DZeroMemory(buf + 4, 2);
  EXPECT_EQ(std::string(buf, 8), std::string("azzz\0\0aa", 8));
  // A negative count and a null address must both leave memory alone; the next check shows the
  // buffer unchanged.
  Dsetmem(buf, -5, 'q');
  DZeroMemory(nullptr, 4);
  EXPECT_EQ(std::string(buf, 8), std::string("azzz\0\0aa", 8));
  VerificaTodosLosDStrings();
}
