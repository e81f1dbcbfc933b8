/*
 * Checks a splitter that cuts a DString into words inside its own buffer by writing zero bytes
 * over separators, so words point into the source, which is changed and must outlive them. A table
 * of cases covers the word limit, empty words and quotes. The other tests follow the word table,
 * which goes to the heap when there are many words and has to be released by the destructor, Vacia
 * or a new Lee.
 */
#include "TPalabrasStr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Palabras(const TPalabrasStr& p) {
  std::vector<std::string> v;
  for (int i = 0; i < p.Numero(); i++) v.emplace_back(p[i].c_str());
  return v;
}

struct Caso {
  const char* texto;
  const char* seps;
  int nmax;
  bool vacias;
  bool comillas;
  std::vector<std::string> esperado;
};

}  // namespace

TEST(TPalabrasStr, CountingRules) {
  // nmax caps the number of words and the last one takes the uncut rest: with 3, the third word is
  // 30,40. Both 0 and -1 mean no cap. A text without words still yields one empty word, so Numero
  // is 1 and not 0.
  const Caso casos[] = {
      {"a,,b", ",", 0, false, false, {"a", "b"}},
      {"a,,b", ",", 0, true, false, {"a", "", "b"}},
      {",a,", ",", 0, false, false, {"a"}},
      {",a", ",", 0, true, false, {"", "a"}},
      {"", ",", 0, false, false, {""}},
      {"", ",", 0, true, false, {""}},
      {",,,", ",", 0, false, false, {""}},
      {"10,20,30,40", ",", 3, false, false, {"10", "20", "30,40"}},
      {"10,20,30,40", ",", -1, false, false, {"10", "20", "30", "40"}},
      {"10,20", ",", 1, false, false, {"10,20"}},
      {"a,\"b,c\",d", ",", 0, false, true, {"a", "\"b,c\"", "d"}},
      {"a,\"b,c\",d", ",", 0, false, false, {"a", "\"b", "c\"", "d"}},
      {"uno dos\ttres", " \t", 0, false, false, {"uno", "dos", "tres"}},
      {"a  b", " ", 2, false, false, {"a", " b"}},  // the rest keeps its separators
  };
  for (const Caso& c : casos) {
    // A fresh DString for each case, since the split writes into it.
    DString s(c.texto);
    TPalabrasStr p(s, c.seps, c.nmax, c.vacias, c.comillas);
    EXPECT_EQ(p.Numero(), static_cast<int>(c.esperado.size())) << c.texto;
    EXPECT_EQ(Palabras(p), c.esperado) << c.texto << " nmax=" << c.nmax << " vacias=" << c.vacias;
  }
}

TEST(TPalabrasStr, SplitsInPlaceWithoutCopying) {
  DString s("uno,dos,tres");
  const char* buffer = s.c_str();
  TPalabrasStr p(s, ",");
  ASSERT_EQ(p.Numero(), 3);
  EXPECT_EQ(p[0].c_str(), buffer);
  // uno and its separator take 4 bytes, so dos starts at 4 and tres at 8.
  EXPECT_EQ(p[1].c_str(), buffer + 4);
  EXPECT_EQ(p[2].c_str(), buffer + 8);
  // The source now reads as its first word: its first separator is a zero byte.
  EXPECT_STREQ(s.c_str(), "uno");
  EXPECT_EQ(p.puntero2, nullptr);
}

TEST(TPalabrasStr, ManyWordsUseTheHeapTable) {
  std::string texto;
  for (int i = 0; i < 60; i++) texto += (i ? "," : "") + std::to_string(i);
  DString s(texto.c_str());
  {
    TPalabrasStr p(s, ",");
    ASSERT_EQ(p.Numero(), 60);
    EXPECT_NE(p.puntero2, nullptr);
    for (int i = 0; i < 60; i++) EXPECT_STREQ(p[i].c_str(), std::to_string(i).c_str());
  }  // the sanitizer's leak check sees the table freed here

  DString s2(texto.c_str());
  TPalabrasStr q(s2, ",");
  q.Vacia();
  EXPECT_EQ(q.Numero(), 0);
  EXPECT_EQ(q.puntero2, nullptr);
}

TEST(TPalabrasStr, IndexAccessorsAndDefaultState) {
  TPalabrasStr vacio;
  // -1 means nothing has been split yet, unlike the 0 that Vacia leaves. Reading a word out of
  // range gives an empty one.
  EXPECT_EQ(vacio.Numero(), -1);
  EXPECT_EQ(vacio.Base(), 0);
  EXPECT_FALSE(vacio.Existe(0));
  EXPECT_STREQ(vacio[0].c_str(), "");

  DString s("x;y");
  TPalabrasStr p;
  EXPECT_EQ(p.Lee(s, ";", 0, false, false), 2);
  EXPECT_TRUE(p.Existe(0));
  EXPECT_TRUE(p.Existe(1));
  EXPECT_FALSE(p.Existe(2));
  EXPECT_FALSE(p.Existe(-1));
  EXPECT_STREQ(p[1].c_str(), "y");
  EXPECT_STREQ(p[5].c_str(), "");

  // A second split on the same object replaces the first (and frees its table).
  std::string largo;
  for (int i = 0; i < 70; i++) largo += "w;";
  DString l(largo.c_str());
  // The final separator adds no 71st word, because empty words are not asked for.
  EXPECT_EQ(p.Lee(l, ";", 0, false, false), 70);
  DString corto("a;b");
  EXPECT_EQ(p.Lee(corto, ";", 0, false, false), 2);
  EXPECT_EQ(p.puntero2, nullptr);
}
