// Splitting texts into words, joining them, reading words off the front.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DString.h"
#include "Vectores.h"

namespace {

std::vector<std::string> Words(const VectorS<DString>& v) {
  std::vector<std::string> out;
  for (int i = 0; i < v.Numero(); i++) out.push_back(v[i].c_str());
  return out;
}

using W = std::vector<std::string>;

}  // namespace

TEST(DStringWords, MainSplitter) {
  struct Case {
    const char* text;
    const char* seps;
    int max;
    bool empties;
    bool quotes;
    W want;
  } cases[] = {
      {"a,b,,c", ",", -1, false, false, {"a", "b", "c"}},
      {"a,b,,c", ",", -1, true, false, {"a", "b", "", "c"}},
      {",a", ",", -1, true, false, {"", "a"}},
      // A final separator makes no empty word, with or without empty words.
      {"a,b,", ",", -1, false, false, {"a", "b"}},
      {"a,b,", ",", -1, true, false, {"a", "b"}},
      // The n-th word takes the rest of the text.
      {"a,b,c", ",", 2, false, false, {"a", "b,c"}},
      {"a,b,,c", ",", 2, false, false, {"a", "b,,c"}},
      {"a,b", ",", 1, false, false, {"a,b"}},
      {"a,b", ",", 2, false, false, {"a", "b"}},
      {"a b;c", " ;", -1, false, false, {"a", "b", "c"}},
      // Quoted zones do not split and keep their quote marks.
      {"x,\"y,z\",w", ",", -1, false, true, {"x", "\"y,z\"", "w"}},
      {"x,\"y,z\",w", ",", -1, false, false, {"x", "\"y", "z\"", "w"}},
      {"", ",", -1, true, false, {}},
      {"abc", ",", -1, false, false, {"abc"}},
      {",,,", ",", -1, false, false, {}},
      // Asking for no words at all gives none (and no vector error).
      {"a,b", ",", 0, false, false, {}},
  };
  VectorS<DString> v(0, 10);
  v << DString("stale");
  for (const auto& c : cases) {
    EXPECT_TRUE(DString(c.text).Separa_En_Palabras(c.seps, v, c.max, c.empties, c.quotes));
    EXPECT_EQ(Words(v), c.want) << "'" << c.text << "' max " << c.max;
  }
  // The read-only view splits the same way.
  CDString view("p q");
  EXPECT_TRUE(view.Separa_En_Palabras(" ", v));
  EXPECT_EQ(Words(v), (W{"p", "q"}));
}

TEST(DStringWords, TrimmedWords) {
  VectorS<DString> v(0, 10);
  EXPECT_TRUE(DString(" a ; b ").Separa_En_Palabras_SinEspacios(";", v));
  EXPECT_EQ(Words(v), (W{"a", "b"}));
  EXPECT_TRUE(DString(" k = \"x;y\" ; z").Separa_En_Palabras_SinEspacios(";", v));
  EXPECT_EQ(Words(v), (W{"k = \"x;y\"", "z"}));
  EXPECT_TRUE(DString(" 1 ; 2 ; 3 ").Separa_En_Palabras_SinEspacios(";", v, 2));
  EXPECT_EQ(Words(v), (W{"1", "2 ; 3"}));
}

TEST(DStringWords, WordsKeepTheirSeparator) {
  struct Case {
    const char* text;
    const char* seps;
    int max;
    bool empties;
    W want;
  } cases[] = {
      {"a,b;c", ",;", -1, false, {"a,", "b;", "c;"}},
      // A word that no separator ends gets the last byte of the set.
      {"a;b", ";,", -1, false, {"a;", "b,"}},
      {"a,,b", ",", -1, false, {"a,", "b,"}},
      {"a,,b", ",", -1, true, {"a,", ",", "b,"}},
      {"a,b,", ",", -1, false, {"a,", "b,"}},
      // A leading separator only splits with empty words.
      {",a,b", ",", -1, false, {",a,", "b,"}},
      {",a", ",", -1, true, {",", "a,"}},
      // The last allowed word runs to the end, its separator not doubled.
      {"a,b,c", ",", 2, false, {"a,", "b,c"}},
      {"a,b", ",", 2, false, {"a,", "b,"}},
      {"", ",", -1, false, {}},
  };
  VectorS<DString> v(0, 10);
  for (const auto& c : cases) {
    EXPECT_TRUE(DString(c.text).Separa_En_Palabras_Y_Mantiene(c.seps, v, c.max, c.empties, 65001));
    EXPECT_EQ(Words(v), c.want) << "'" << c.text << "'";
  }
}

TEST(DStringWords, SplitInTwo) {
  DString campo("old"), valor("old");
  EXPECT_TRUE(DString("k=v").Separa_en_Dos_Por(campo, valor, '='));
  EXPECT_EQ(std::string(campo.c_str()), "k");
  EXPECT_EQ(std::string(valor.c_str()), "v");
  EXPECT_TRUE(DString("key=a=b").Separa_Por_Asignacion(campo, valor));
  EXPECT_EQ(std::string(campo.c_str()), "key");
  EXPECT_EQ(std::string(valor.c_str()), "a=b");
  EXPECT_TRUE(DString("=ab").Separa_Por_Asignacion(campo, valor));
  EXPECT_EQ(std::string(campo.c_str()), "");
  EXPECT_EQ(std::string(valor.c_str()), "ab");

  campo = "old";
  valor = "old";
  EXPECT_FALSE(DString("k=").Separa_en_Dos_Por(campo, valor, '='));  // two bytes
  EXPECT_FALSE(DString("abc").Separa_en_Dos_Por(campo, valor, '='));
  EXPECT_EQ(std::string(campo.c_str()), "old");
  EXPECT_EQ(std::string(valor.c_str()), "old");

  // The value may go back into the string that is split.
  DString s("name=value");
  EXPECT_TRUE(s.Separa_Por_Asignacion(campo, s));
  EXPECT_EQ(std::string(campo.c_str()), "name");
  EXPECT_EQ(std::string(s.c_str()), "value");
}

TEST(DStringWords, NextWordStart) {
  EXPECT_EQ(DString("ab  cd").Obten_Siguiente_Palabra(" "), 4);
  EXPECT_EQ(DString("\"a b\" c").Obten_Siguiente_Palabra(" "), 6);
  EXPECT_EQ(DString("ab ").Obten_Siguiente_Palabra(" "), -1);
  EXPECT_EQ(DString("ab").Obten_Siguiente_Palabra(" "), -1);
  EXPECT_EQ(DString("a,;b").Obten_Siguiente_Palabra(",;"), 3);
  EXPECT_EQ(DString().Obten_Siguiente_Palabra(" "), -1);
}

TEST(DStringWords, IntegerLists) {
  int v[4] = {9, 9, 9, 9};
  EXPECT_EQ(DString(" 1, 0x1F ,-3").LeeArrayInts(",", v, 4), 3);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 31);
  EXPECT_EQ(v[2], -3);
  EXPECT_EQ(v[3], 9);
  EXPECT_EQ(DString("5,6,7").LeeArrayInts(",", v, 2), 2);
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[1], 6);  // the last word is "6,7"
  EXPECT_EQ(DString("5,6").LeeArrayInts(",", v, 0), 0);
  EXPECT_EQ(DString("5,6").LeeArrayInts(",", v, -1), 0);
  EXPECT_EQ(DString("").LeeArrayInts(",", v, 3), 0);
}

TEST(DStringWords, Joining) {
  VectorS<DString> v(0, 10);
  v << DString("a") << DString("") << DString("b");
  DString s("old");
  s.VectorToString(v, ";");
  EXPECT_EQ(std::string(s.c_str()), "a;;b");

  VectorS<DString> ab(0, 10);
  ab << DString("a") << DString("b");
  s.VectorToString(ab, "");
  EXPECT_EQ(std::string(s.c_str()), "a,b");
  s.VectorToString(ab, nullptr);
  EXPECT_EQ(std::string(s.c_str()), "a,b");

  VectorS<DString> lead(0, 10);
  lead << DString("") << DString("") << DString("x");
  s.VectorToString(lead, "-");
  EXPECT_EQ(std::string(s.c_str()), "x");  // empty leading elements vanish

  VectorS<DString> none(0, 10);
  s.VectorToString(none, ",");
  EXPECT_EQ(std::string(s.c_str()), "");
}

TEST(DStringWords, ReadingWordsOffTheFront) {
  DString s("12 -7 3.5 2.25 word");
  int32_t i = 0;
  int16_t h = 0;
  double d = 0;
  float f = 0;
  s >> i >> h >> d >> f;
  EXPECT_EQ(i, 12);
  EXPECT_EQ(h, -7);
  EXPECT_DOUBLE_EQ(d, 3.5);
  EXPECT_FLOAT_EQ(f, 2.25f);
  EXPECT_EQ(std::string(s.c_str()), "word");

  DString big("5000000000 x");
  uint64_t u = 0;
  big >> u;
  EXPECT_EQ(u, 5000000000ull);
  EXPECT_EQ(std::string(big.c_str()), "x");
  // The whole unsigned range comes back as operator<< wrote it.
  DString top;
  top << uint64_t{UINT64_MAX} << ' ' << uint64_t{9223372036854775808ull} << " -1";
  uint64_t u1 = 0, u2 = 0, u3 = 0;
  top >> u1 >> u2 >> u3;
  EXPECT_EQ(u1, UINT64_MAX);
  EXPECT_EQ(u2, 9223372036854775808ull);
  EXPECT_EQ(u3, UINT64_MAX);  // a negative word wraps, as a C conversion to unsigned would

  DString w("first second");
  DString palabra;
  w.Lee_Palabra_Space(palabra);
  EXPECT_EQ(std::string(palabra.c_str()), "first");
  EXPECT_EQ(std::string(w.c_str()), "second");
  w.Lee_Palabra_Space(palabra);
  EXPECT_EQ(std::string(palabra.c_str()), "second");
  EXPECT_EQ(std::string(w.c_str()), "");
  palabra = "kept";
  w.Lee_Palabra_Space(palabra);  // nothing left: the target is untouched
  EXPECT_EQ(std::string(palabra.c_str()), "kept");

  DString lead(" rest");
  lead.Lee_Palabra_Space(palabra);  // a blank at index 0: an empty word, the rest dropped
  EXPECT_EQ(std::string(palabra.c_str()), "");
  EXPECT_EQ(std::string(lead.c_str()), "");

  DString b("1 0 zz");
  bool flag = false;
  b >> flag;
  EXPECT_TRUE(flag);
  EXPECT_EQ(std::string(b.c_str()), "0 zz");
  b >> flag;
  EXPECT_FALSE(flag);
  DString c("xyz");
  char ch = 0;
  c >> ch;
  EXPECT_EQ(ch, 'x');
  EXPECT_TRUE(c.is_null());
}
