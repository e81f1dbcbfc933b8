/*
 * Exercises a string whose data ends where its own length, len, says rather than at the first NUL.
 * Binary content goes in through explicit byte counts (Append, Set, AddBinToken) or the <<
 * operators, and results are read back by count, so bytes behind a NUL are compared too. A len of
 * -1 marks a string that never received bytes, while 0 is a string that holds none. Positions and
 * counts that are negative or too large are tried along with the normal ones, to pin down which
 * are clamped and which refused.
 */
#include "DStringB.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Vectores.h"

namespace {

// Builds the copy from a count, so embedded NULs take part in the comparison. strlen() gives 0
// while len is -1, which keeps a negative value out of the size_t cast.
std::string Data(const DStringB& b) { return std::string(b.c_str(), static_cast<size_t>(b.strlen())); }

TEST(DStringB, LengthIsUnsetUntilBytesArrive) {
  DStringB b;
  EXPECT_EQ(b.len, -1);
  EXPECT_EQ(b.strlen(), 0);
  b << "ab";
  EXPECT_EQ(b.len, 2);
  b = "xyz";
  EXPECT_EQ(b.len, 3);
  b.Vacia();
  EXPECT_EQ(b.len, 0);
  EXPECT_FALSE(b.is_nullnull());
}

struct IntCase {
  const char* name;
  bool reverse;
  std::string bytes;
};

TEST(DStringB, IntegersHonourTheByteOrderFlag) {
  const IntCase cases[] = {{"native", false, std::string("\x02\x01\x00\x00", 4)},
                           {"reversed", true, std::string("\x00\x00\x01\x02", 4)}};
  for (const auto& c : cases) {
    DStringB b;
    b.reverseEndian = c.reverse;
    // 258 is 0x0102, so the unreversed bytes are 02 01 00 00; the expectation holds on a
    // little-endian machine.
    b << 258;
    EXPECT_EQ(Data(b), c.bytes) << c.name;
    DStringB s;
    s.reverseEndian = c.reverse;
    s << static_cast<short>(0x0102) << static_cast<unsigned short>(0xA0B0) << 0x01020304u;
    const std::string want = c.reverse ? std::string("\x01\x02\xA0\xB0\x01\x02\x03\x04", 8)
                                       : std::string("\x02\x01\xB0\xA0\x04\x03\x02\x01", 8);
    EXPECT_EQ(Data(s), want) << c.name;
  }
  // AddBinToken takes its own flag, whatever the buffer's.
  DStringB t;
  const int v = 0x11223344;
  t.AddBinToken(&v, 4, true);
  EXPECT_EQ(Data(t), std::string("\x11\x22\x33\x44", 4));
}

TEST(DStringB, NulBytesAreData) {
  DStringB b;
  b.Append("a\0b", 3);
  EXPECT_EQ(b.strlen(), 3);
  EXPECT_EQ(b.CDString::strlen(), 1);
  // A NUL sent through << counts as one more byte: 3 + 2 gives the 5 compared below.
  b << '\0' << static_cast<unsigned char>(0xFF);
  EXPECT_EQ(Data(b), std::string("a\0b\0\xFF", 5));
  const DStringB& cb = b;
  EXPECT_EQ(cb[2], 'b');
  // Index 5 is one past the data and -1 is before it; both read as 0.
  EXPECT_EQ(cb[5], 0);
  EXPECT_EQ(cb[-1], 0);
}

TEST(DStringB, SetZeroFillsGapsAndRefusesNegativePositions) {
  DStringB b;
  b.Set("xy", 2, 10);
  EXPECT_EQ(b.len, 12);
  EXPECT_EQ(Data(b), std::string(10, '\0') + "xy");
  // A stale tail in the block is not exposed either.
  DStringB c;
  c << "abcdefgh";
  // Shortening leaves "cdefgh" in the block, so Set at 6 must clear bytes 2 to 5 itself; the new
  // length is 6 + 1 = 7.
  c.SetBinLen(2);
  c.Set("Z", 1, 6);
  EXPECT_EQ(Data(c), std::string("ab\0\0\0\0Z", 7));
  c.Set("Q", 1, -1);
  c.Set("Q", -1, 0);
  EXPECT_EQ(c.len, 7);
  EXPECT_THROW(c.SetBinLen(-1), const char*);
}

TEST(DStringB, DataEndingBeyondTheLargestLengthIsRefused) {
  constexpr int kMax = std::numeric_limits<int>::max();
  DStringB b;
  b << "abc";
  // Position plus count would pass the int limit here. The literal is far shorter than the count
  // claims, so the refusal has to come before a byte is read.
  b.Set("xyz", 3, kMax - 1);
  b.Set("xyz", kMax, 1);
  EXPECT_EQ(b.len, 3);
  EXPECT_EQ(Data(b), "abc");
  EXPECT_EQ(b.AddBinToken("xyz", kMax - 1, false), b.c_ptr());
  EXPECT_EQ(b.len, 3);
  b.Append("d", 1);
  EXPECT_EQ(Data(b), "abcd");
}

TEST(DStringB, CopiesKeepBytesAndFlag) {
  DStringB a;
  a.reverseEndian = true;
  // An octal escape takes at most three digits, so this is '1', NUL, '2'.
  a.Append("1\0002", 3);
  DStringB b(a);
  EXPECT_TRUE(b.reverseEndian);
  EXPECT_EQ(Data(b), Data(a));
  DStringB c;
  c << "longer text";
  c = a;
  EXPECT_EQ(Data(c), std::string("1\0002", 3));
  c = c;
  EXPECT_EQ(c.len, 3);
  b << a;
  EXPECT_EQ(b.strlen(), 6);
}

TEST(DStringB, InsertAndSubstrings) {
  DStringB b;
  b << "held";
  DStringB ins;
  ins.Append("\0l", 2);
  b.Inserta(ins, 2);
  EXPECT_EQ(Data(b), std::string("he\0lld", 6));
  // Length 6 is the last valid insert position; 7 and -1 leave the string alone.
  b.Inserta(ins, 7);
  b.Inserta(ins, -1);
  EXPECT_EQ(b.len, 6);
  // The end index is exclusive: 1 to 4 gives bytes 1, 2 and 3. An end beyond the data is clamped,
  // a bad start or reversed span gives length 0, and an unset source stays at -1.
  DStringB s = b.SubString(1, 4);
  EXPECT_EQ(Data(s), std::string("e\0l", 3));
  EXPECT_EQ(b.SubString(4).len, 2);
  EXPECT_EQ(b.SubString(3, 99).len, 3);
  EXPECT_EQ(b.SubString(7, 8).len, 0);
  EXPECT_EQ(b.SubString(3, 2).len, 0);
  EXPECT_EQ(b.SubString(-1, 2).len, 0);
  EXPECT_EQ(DStringB().SubString(0, 1).len, -1);
}

TEST(DStringB, SkippingFromEitherEnd) {
  DStringB b;
  b << "abc";
  b.SkipFirsts(5);
  EXPECT_EQ(b.len, 0);
  b << "abc";
  b.SkipLasts(1);
  EXPECT_EQ(b.len, 2);
  EXPECT_STREQ(b.c_str(), "ab");
  b.SkipFirsts(1);
  EXPECT_EQ(Data(b), "b");
  // Unlike SkipFirsts, which leaves length 0, dropping too many from the back returns the string
  // to the unset state.
  b.SkipLasts(5);
  EXPECT_EQ(b.len, -1);
  EXPECT_EQ(b.strlen(), 0);
  DStringB none;
  none.SkipFirsts(1);
  EXPECT_TRUE(none.is_nullnull());
}

TEST(DStringB, SearchAndByteReplacementWithinTheData) {
  DStringB b;
  b.Append("ab\0ab", 5);
  EXPECT_EQ(b.strstrpos("ab", 1), 3);
  EXPECT_EQ(b.strstrpos("ba", 0), -1);
  EXPECT_EQ(b.Sustituye('a', 'x', 1), 1);
  EXPECT_EQ(Data(b), std::string("ab\0xb", 5));
  EXPECT_EQ(b.Sustituye('b', 'b', 0), 0);
  DStringB unset;
  // The qualified call bypasses this class's own assignment, so text is present while len is still
  // -1.
  unset.DString::operator=("aaa");
  EXPECT_EQ(unset.Sustituye('a', 'b', 0), 0);  // no binary length: nothing
}

TEST(DStringB, SplitWithExplicitSeparators) {
  DStringB b;
  b.Append("a\0b,\"c\0d\",e", 11);
  VectorS<DString> w(0, 10);
  EXPECT_TRUE(b.Separa_En_Palabras("\0,", 2, w));
  ASSERT_EQ(w.Numero(), 4);
  EXPECT_STREQ(w[0].c_str(), "a");
  EXPECT_STREQ(w[1].c_str(), "b");
  EXPECT_STREQ(w[2].c_str(), "\"cd\"");  // quoted zone: the NUL stays inside and is dropped
  EXPECT_STREQ(w[3].c_str(), "e");
  DStringB c;
  c << ",x,y,z";
  // With a limit of 2 the last word takes the rest unsplit. The empty word before the first comma
  // is dropped unless the final flag is true, as in the next call.
  c.Separa_En_Palabras(",", 1, w, 2);
  ASSERT_EQ(w.Numero(), 2);
  EXPECT_STREQ(w[0].c_str(), "x");
  EXPECT_STREQ(w[1].c_str(), "y,z");
  c.Separa_En_Palabras(",", 1, w, -1, true);
  EXPECT_EQ(w.Numero(), 4);
  EXPECT_STREQ(w[0].c_str(), "");
  EXPECT_TRUE(c.Separa_En_Palabras(",", 1, w, 0));
  EXPECT_EQ(w.Numero(), 0);
}

TEST(DStringB, ChecksumAndHex) {
  DStringB b;
  b.Append("\x0F\xF0", 2);
  EXPECT_EQ(b.Checksum(), 0xFF);
  // The appended byte brings the checksum of the whole to 0: 0F F0 gives FF, and with the extra
  // byte the result is 00.
  b.AddChecksum();
  EXPECT_EQ(b.len, 3);
  EXPECT_EQ(b.Checksum(), 0x00);
  DStringB bin;
  bin.Append("\x01\x00\xAB", 3);
  DString hex;
  bin.CodificaHex(hex);
  DStringB back;
  back.DecodificaHex(hex);
  EXPECT_EQ(Data(back), Data(bin));
}

}  // namespace
