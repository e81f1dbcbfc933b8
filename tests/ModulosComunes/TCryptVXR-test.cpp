/*
 * Seals and opens texts with TCryptVXR in its hex, Base64 and zip forms and checks what happens
 * when method, key or input is wrong. Seal and Open build a new object per call and load the key
 * before using it. Both start their output with a marker text, which lets the tests tell an output
 * that was left alone from one that was cleared or written. The last tests cover the size limit of
 * inflation and the zero padding of the zip helper.
 */
#include "TCryptVXR.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Codecs.h"
#include "TCryptVXR7.h"
#include "common/LogCapture.h"

namespace {

const char kKey[] = "unit-test-key-not-the-product01";  // 31 bytes, as the deployment's

// A refused key returns an empty string here, while an unknown method leaves the marker "previous"
// in place.
std::string Seal(const char* method, const std::string& text, const char* key = kKey) {
  TCryptVXR c(method);
  c.Carga_Llave(key);
  DString out("previous");
  c.Encripta(DString(text.c_str()), out);
  return out.c_str();
}

// The text is handed back on failure too, so callers can check whether the output was touched.
bool Open(const char* method, const std::string& sealed, std::string* text, const char* key = kKey) {
  TCryptVXR c(method);
  c.Carga_Llave(key);
  DString out("untouched");
  const bool ok = c.Desencripta(DString(sealed.c_str()), out);
  *text = out.c_str();
  return ok;
}

// Gives the size behind the text encoding, IV included. Names without Base64 in them are taken as
// hex, so 64 digits count as 32 bytes.
int DecodedBytes(const char* method, const std::string& sealed) {
  if (std::strstr(method, "Base64") != nullptr) {
    DString b;
    return CodBase64Str_to_String(sealed.c_str(), b);
  }
  return static_cast<int>(sealed.size() / 2);
}

const char* const kMethods[] = {"TwoFish", "TwoFishHexa", "TwoFishBase64", "ZipTwoFishBase64", "ZipTwoFishHexa"};

}  // namespace

TEST(TCryptVXR, EveryFormOpensWhatItSealed) {
  // Lengths 15, 16 and 17 surround the block size. The long text ends differently from its body,
  // so a cut-off tail would be noticed.
  const std::string texts[] = {"",
                               "a",
                               std::string(15, 'x'),
                               std::string(16, 'y'),
                               std::string(17, 'z'),
                               "func=LOGINCHECK&Token=t&sessionId=s",
                               "caf\xC3\xA9 \xE2\x82\xAC",
                               std::string(5000, 'q') + "end"};
  for (const char* m : kMethods) {
    for (const std::string& t : texts) {
      const std::string sealed = Seal(m, t);
      ASSERT_FALSE(sealed.empty()) << m;
      std::string back;
      EXPECT_TRUE(Open(m, sealed, &back)) << m << " " << t.size();
      // A text of one block or less (IV only) is never produced by sealing.
      EXPECT_EQ(back, t) << m << " " << t.size();
    }
  }
}

TEST(TCryptVXR, SizesOfTheSealedForms) {
  struct Case {
    const char* method;
    size_t textLen;
    size_t sealedBytes;
  };
  // The size is a 16-byte IV plus the text padded by at least one byte to whole blocks. A text of
  // 15 gives 16 + 16 = 32, but 16 needs a further block and gives 48; 32 gives 16 + 48 = 64.
  const Case cases[] = {
      {"TwoFish", 0, 32},  {"TwoFish", 15, 32},      {"TwoFish", 16, 48},       {"TwoFish", 31, 48},
      {"TwoFish", 32, 64}, {"TwoFishBase64", 0, 32}, {"TwoFishBase64", 15, 32}, {"TwoFishBase64", 16, 48},
  };
  for (const Case& c : cases) {
    const std::string sealed = Seal(c.method, std::string(c.textLen, 'a'));
    EXPECT_EQ(DecodedBytes(c.method, sealed), static_cast<int>(c.sealedBytes)) << c.method << " " << c.textLen;
  }
  const std::string hex = Seal("TwoFish", "");
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  const std::string b64 = Seal("TwoFishBase64", "");
  // 32 bytes are ten groups of three and two left over, which makes 44 characters with exactly one
  // equals sign at the end.
  EXPECT_EQ(b64.size(), 44u);
  EXPECT_EQ(b64.back(), '=');
  EXPECT_NE(b64[b64.size() - 2], '=');
  // Zip forms: whole blocks behind the IV.
  for (const char* m : {"ZipTwoFishBase64", "ZipTwoFishHexa"}) {
    // The compressed size is up to zlib, so only the block structure is checked and not an exact
    // number.
    const int n = DecodedBytes(m, Seal(m, std::string(300, 'r')));
    EXPECT_GT(n, 16) << m;
    EXPECT_EQ(n % 16, 0) << m;
  }
}

TEST(TCryptVXR, TwoSealsOfOneTextDiffer) {
  // Method, key and text are equal in both calls, so each seal has to bring in something new. A
  // fixed IV, such as one derived from the key, would fail here.
  for (const char* m : kMethods) EXPECT_NE(Seal(m, "same text"), Seal(m, "same text")) << m;
}

TEST(TCryptVXR, TwoFishAndTwoFishHexaAreOneWorker) {
  std::string back;
  // Each name opens what the other sealed, so the two are interchangeable for texts already in
  // circulation.
  EXPECT_TRUE(Open("TwoFishHexa", Seal("TwoFish", "hello"), &back));
  EXPECT_EQ(back, "hello");
  EXPECT_TRUE(Open("TwoFish", Seal("TwoFishHexa", "world"), &back));
  EXPECT_EQ(back, "world");
}

TEST(TCryptVXR, BadSealedTexts) {
  const std::string hex = Seal("TwoFish", "a text to spoil");
  const std::string b64 = Seal("TwoFishBase64", "a text to spoil");
  std::string tamperedB64 = b64;
  // The asterisk is outside the Base64 alphabet. Character 5 falls within the IV, where a changed
  // byte would not stop deciphering, so the failure has to come from the decoder.
  tamperedB64[5] = '*';
  struct Case {
    const char* method;
    std::string sealed;
    bool ok;
    const char* destino;  // what destino holds afterwards
  };
  // The 15-character text seals to 32 bytes, or 64 hex digits. Cutting at 32 digits leaves just
  // the IV, and cutting at 48 leaves 24 bytes, which are not whole blocks.
  const Case cases[] = {
      {"TwoFish", hex.substr(0, hex.size() - 1), false, "untouched"},  // odd hex
      {"TwoFishBase64", tamperedB64, false, "untouched"},              // not Base64
      {"TwoFish", hex.substr(0, 32), true, "untouched"},               // the IV alone
      {"TwoFish", "", true, "untouched"},                              // nothing at all
      {"TwoFish", hex.substr(0, 48), false, "untouched"},              // half a block behind the IV
      {"NoSuchMethod", hex, false, "untouched"},                       // pass-through worker
      {"twofish", hex, false, "untouched"},                            // names compare with case
  };
  // The IV alone and the empty text return true without writing the output, so true does not mean
  // that the output was filled.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Open(c.method, c.sealed, &out), c.ok) << c.method << " " << c.sealed.size();
    EXPECT_EQ(out, c.destino) << c.method << " " << c.sealed.size();
  }
}

TEST(TCryptVXR, LowerCaseHexOpensAsFarAsTheHexReaderTakesIt) {
  const std::string hex = Seal("TwoFish", "lower case");
  std::string lower = hex;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string back;
  EXPECT_TRUE(Open("TwoFish", lower, &back));
  EXPECT_EQ(back, "lower case");
}

TEST(TCryptVXR, UnknownMethodSealsNothing) {
  // Method names are matched exactly: "Twofish" differs from a known name only in the case of one
  // letter.
  for (const char* m : {"", "Twofish", "RC5", "Zip"}) {
    TCryptVXR c(m);
    c.Carga_Llave(kKey);
    DString out("previous");
    c.Encripta(DString("text"), out);
    EXPECT_STREQ(out.c_str(), "previous") << m;
    DString firma("x");
    EXPECT_FALSE(c.Firma(DString("text"), firma)) << m;
  }
}

TEST(TCryptVXR, KeysThatCannotSealAreRefusedAndNeverLogged) {
  // One byte over the 32-byte limit, while the full key below sits right on it and must work.
  const std::string longKey(33, 'L');
  const std::string fullKey(32, 'F');
  for (const char* m : kMethods) {
    for (const std::string& key : {std::string(), longKey}) {
      // The capture is made anew for each key, so the lines examined belong to this one refusal.
      LogCapture log(8);
      const std::string sealed = Seal(m, "secret session text", key.c_str());
      EXPECT_EQ(sealed, "") << m << " key " << key.size();
      EXPECT_TRUE(log.Contains("sealing refused")) << m;
      for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("secret session text"), std::string::npos);
        // Searching for an empty string succeeds at position 0 of any line, so the check makes
        // sense only for a real key.
        if (!key.empty()) {
          EXPECT_EQ(line.find(key), std::string::npos);
        }
      }
      // Opening refuses as well, whatever the text.
      std::string out;
      // The text is sealed with the good key, so only the key used for opening can cause the
      // refusal.
      EXPECT_FALSE(Open(m, Seal(m, "x"), &out, key.c_str())) << m;
      EXPECT_EQ(out, "untouched");
    }
    std::string back;
    EXPECT_TRUE(Open(m, Seal(m, "thirty-two", fullKey.c_str()), &back, fullKey.c_str())) << m;
    EXPECT_EQ(back, "thirty-two");
  }
}

TEST(TCryptVXR, AWrongKeyIsNotDetectedByThePlainForms) {
  std::string back;
  // True says only that the sealed text had a valid shape. Nothing in the plain forms ties it to
  // the key, so a caller has to judge the content itself.
  EXPECT_TRUE(Open("TwoFish", Seal("TwoFish", "{\"loginOK\":true}"), &back, "another key"));
  EXPECT_NE(back, "{\"loginOK\":true}");
  // The zip forms fail in the inflation instead (zlib's header check).
  EXPECT_FALSE(Open("ZipTwoFishBase64", Seal("ZipTwoFishBase64", std::string(100, 'k')), &back, "another key"));
}

TEST(TCryptVXR, ZipFormOfContentThatIsNotZlibFails) {
  // The plain form's padded text is no zlib stream: destino keeps the opened bytes.
  const std::string b64 = Seal("TwoFishBase64", "plain, not compressed");
  std::string out;
  // Unlike the failures above, this one comes after deciphering, so the output has already been
  // replaced when false is returned.
  EXPECT_FALSE(Open("ZipTwoFishBase64", b64, &out));
  EXPECT_EQ(out, "plain, not compressed");
}

TEST(TCryptVXR, ZipFormInflatesUpToSixteenMebibytes) {
  const int limit = ZipCompressionUtil::kMaxInflated;
  ASSERT_EQ(limit, 16777216);
  // The first text is exactly at the limit and must open; one byte more still seals but must fail
  // on opening.
  for (int extra : {0, 1}) {
    const std::string text(static_cast<size_t>(limit + extra), 'z');
    const std::string sealed = Seal("ZipTwoFishBase64", text);
    ASSERT_FALSE(sealed.empty());
    TCryptVXR c("ZipTwoFishBase64");
    c.Carga_Llave(kKey);
    DString out;
    const bool ok = c.Desencripta(DString(sealed.c_str()), out);
    EXPECT_EQ(ok, extra == 0);
    if (ok) {
      // The text has no zero bytes, so its string length equals the inflated size.
      EXPECT_EQ(out.strlen(), limit);
    }
  }
}

TEST(ZipCompressionUtil, PadsToWholeBlocksAndInflatesBack) {
  for (int n : {0, 1, 15, 16, 1000}) {
    const std::string text(static_cast<size_t>(n), 'p');
    DString data(text.c_str());
    // Starting at -1 makes an unset length fail the check below, since -1 % 16 is -1 and not 0.
    int m = -1;
    ASSERT_TRUE(ZipCompressionUtil::Compress(data, n, m));
    EXPECT_EQ(m % 16, 0);
    // 1 to 16 zero bytes behind the stream.
    int zeros = 0;
    while (zeros < m && data.c_str()[m - 1 - zeros] == 0) zeros++;
    // Only the lower bound is checked, because the stream's own last bytes can be zero and would
    // be counted too.
    EXPECT_GE(zeros, 1);
    int back = -1;
    // The length passed includes the padding, so inflation must stop at the end of the stream and
    // accept the zeros behind it.
    ASSERT_TRUE(ZipCompressionUtil::Decompress(data, m, back));
    EXPECT_EQ(back, n);
    EXPECT_EQ(std::string(data.c_str()), text);
  }
  DString junk("not zlib at all");
  int len = 0;
  // A failed inflation must leave the caller's data as it was, because input and output share one
  // string.
  EXPECT_FALSE(ZipCompressionUtil::Decompress(junk, junk.strlen(), len));
  EXPECT_STREQ(junk.c_str(), "not zlib at all");
}
