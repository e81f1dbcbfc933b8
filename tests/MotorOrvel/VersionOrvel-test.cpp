/*
 * Checks the product table, the program's version numbers and texts, and the descriptions of the
 * operating system. The product tests walk the values from product_None to product_Aeva_Windows
 * and compare reported names, displayed names and the lookup back from a name. The current product
 * is global state, so the test of its initial value relies on nothing having set it earlier in the
 * process. The system texts are read through a replaceable provider of facts, which a test must
 * remove again when it is done.
 */
#include "VersionOrvel.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/machine.h"

namespace {

std::string Mayusculas(std::string s) {
  // toupper is undefined for negative values other than EOF, and a plain char may be negative;
  // hence the cast, here and in Minusculas.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------- product table

TEST(ProductTable, HasOneRowPerProductInAscendingOrder) {
  ASSERT_EQ(productList.size(), 41u);
  // Counting up from 0 while walking in the table's own order shows both the order and the lack of
  // gaps: 41 rows with the keys 0 to 40.
  int esperado = 0;
  for (const auto& fila : productList) {
    EXPECT_EQ(static_cast<int>(fila.first), esperado);
    EXPECT_FALSE(fila.second.first.empty()) << esperado;
    EXPECT_FALSE(fila.second.second.empty()) << esperado;
    esperado++;
  }
}

TEST(ProductTable, EveryReportedNameRoundTripsAndStaysDistinctUpperCased) {
  std::set<std::string> vistos;
  for (int p = product_None; p <= product_Aeva_Windows; p++) {
    const EProduct prod = static_cast<EProduct>(p);
    const std::string nombre = GetProductName(prod);
    // For product_None this proves little, since an unknown name gives the same answer.
    EXPECT_EQ(GetProduct(nombre), prod) << nombre;
    // insert reports false for a text already in the set, so two names that differ only in case
    // fail here, although the lookup itself tells them apart.
    EXPECT_TRUE(vistos.insert(Mayusculas(nombre)).second) << "collides upper-cased: " << nombre;
  }
}

TEST(ProductTable, ModelNamesAreSingleWordsWithoutPlusOrSeparators) {
  for (int p = product_None; p <= product_Aeva_Windows; p++) {
    const std::string nombre = GetProductName(static_cast<EProduct>(p));
    // These three have a space in their reported names, as in "Orvela VESSA", so they are excused
    // from the one-word rule but not from the ban on separators.
    const bool desktop = p == product_Vessa_Windows || p == product_Vessa_Wx || p == product_Aeva_Windows;
    if (!desktop) {
      EXPECT_EQ(nombre.find(' '), std::string::npos) << nombre;
    }
    EXPECT_EQ(nombre.find_first_of("/\\:;,*?\"<>|"), std::string::npos) << nombre;
    // Only the rows that are Plus editions carry the word, and only at their end.
    const size_t plus = Minusculas(nombre).find("plus");
    const bool es_plus = p == product_Model2Plus || p == product_Model2DosPlus || p == product_Model5Plus ||
                         p == product_Model1Plus_2018 || p == product_Model8Plus_2018 || p == product_Model9Plus_2018;
    // Checked in both directions: a Plus row without the word fails, and so does another row that
    // has it. The search runs on the lower-cased name, so "Plus" and "plus" both count.
    EXPECT_EQ(plus != std::string::npos, es_plus) << nombre;
  }
}

TEST(ProductTable, RowsFollowTheirFamilyPatterns) {
  // The base names are read from the table itself, so this test fixes how rows relate to each
  // other and not what the models are called.
  const std::string m1 = GetProductName(product_Model1);
  const std::string m2 = GetProductName(product_Model2);
  // Taken from the displayed name, because the reported one wraps the model name in a prefix,
  // "top" and the year.
  const std::string m9 = GetProductFriendlyName(product_Model9Top_2018);
  EXPECT_EQ(GetProductFriendlyName(product_Model1), "Seyvan_" + m1);
  EXPECT_EQ(GetProductName(product_Model2Plus), m2 + "Plus");
  EXPECT_EQ(GetProductName(product_Model2Dos), m2 + "2");
  EXPECT_EQ(GetProductName(product_Model2DosPlus), m2 + "2Plus");
  EXPECT_EQ(GetProductFriendlyName(product_Model2DosPlus), "Seyvan_" + m2 + "2Plus");
  EXPECT_EQ(GetProductName(product_Model1_2017), "seyvan-" + Minusculas(m1) + "-2017");
  EXPECT_EQ(GetProductFriendlyName(product_Model1_2017), m1);
  EXPECT_EQ(GetProductName(product_Model1Plus_2018), "seyvan-" + Minusculas(m1) + "plus-2018");
  EXPECT_EQ(GetProductFriendlyName(product_Model1Plus_2018), m1 + "2+");
  EXPECT_EQ(GetProductName(product_Model9Top_2018), "seyvan-" + Minusculas(m9) + "top-2018");
  EXPECT_EQ(GetProductFriendlyName(product_Model9Plus_2018), m9 + "+");
  EXPECT_EQ(GetProductName(product_Model1_2017OS), "os-" + Minusculas(m1) + "-2017");
  EXPECT_EQ(GetProductFriendlyName(product_Model1_2017OS), m1 + " OS");
  EXPECT_EQ(GetProductFriendlyName(product_Model1_2018OS), m1 + "2 OS");
}

struct FilaFija {
  EProduct p;
  const char* reportado;
  const char* mostrado;
};

TEST(ProductTable, FixedRows) {
  const FilaFija filas[] = {
      {product_None, "None", "Device Error"},
      {product_Android, "Android", "Seyvan_Android"},
      {product_iPhone, "iPhone", "Seyvan_iPhone"},
      {product_iPad, "iPad", "Seyvan_iPad"},
      {product_Windows, "Windows", "Seyvan_Windows"},
      {product_Linux, "Linux", "Seyvan_Linux"},
      {product_Vessa_Windows, "Orvela VESSA", "Vessa Win"},
      {product_Vessa_Wx, "Orvela WX", "Vessa Mac"},
      {product_iPhone_OLD, "iOS", "Seyvan_iPhone"},
      {product_Aeva_Windows, "Orvela AEVA", "Aeva Win"},
  };
  for (const FilaFija& f : filas) {
    EXPECT_EQ(GetProductName(f.p), f.reportado);
    EXPECT_EQ(GetProductFriendlyName(f.p), f.mostrado);
  }
  EXPECT_EQ(GetProduct("Windows"), product_Windows);
  // Two products may share a displayed name; their reported names, "iOS" and "iPhone", differ, so
  // only those can lead back to a product.
  EXPECT_EQ(GetProductFriendlyName(product_iPhone_OLD), GetProductFriendlyName(product_iPhone));
}

TEST(ProductTable, LookupIsExact) {
  // Near misses and the empty text: another case, a space at either end, or a displayed name in
  // place of the reported one. There is no trimming and no case folding.
  const char* otros[] = {"windows", "WINDOWS",        " Windows",     "Windows ",
                         "",        "Seyvan_Windows", "Device Error", "orvela vessa"};
  for (const char* t : otros) EXPECT_EQ(GetProduct(std::string(t)), product_None) << "'" << t << "'";
  const std::string m1 = GetProductName(product_Model1);
  // Both checks need a model name of mixed case; one written all in capitals would come back from
  // Mayusculas unchanged and be found.
  EXPECT_EQ(GetProduct(Mayusculas(m1)), product_None);
  EXPECT_EQ(GetProduct(Minusculas(m1)), product_None);
}

TEST(ProductTable, ValuesWithoutARowGiveEmptyNames) {
  // 41 is one past the last row and -1 lies before the first; both must give an empty text.
  EXPECT_EQ(GetProductName(static_cast<EProduct>(41)), "");
  EXPECT_EQ(GetProductFriendlyName(static_cast<EProduct>(-1)), "");
}

TEST(ProductTable, CreateProductListKeepsTheTable) {
  const std::string antes = GetProductName(product_Model5Plus);
  // The table is already filled at this point, so building it again must neither add rows nor
  // change a name.
  CreateProductList();
  EXPECT_EQ(productList.size(), 41u);
  EXPECT_EQ(GetProductName(product_Model5Plus), antes);
}

TEST(ProductTable, DesktopProductTexts) {
  struct Caso {
    const char* texto;
    bool es;
  };
  // The whole text counts, case included: "Vessa" passes, while "vessa", the displayed name "Vessa
  // Win" and a trailing space do not.
  const Caso casos[] = {{"Orvela VESSA", true}, {"Orvela AEVA", true}, {"Orvela Vessa", true},  {"Orvela Aeva", true},
                        {"Vessa", true},        {"Aeva", true},        {"Orvela WX", true},     {"Vessa Win", false},
                        {"vessa", false},       {"", false},           {"Orvela VESSA ", false}};
  for (const Caso& c : casos) EXPECT_EQ(IsVessaAevaProduct(DString(c.texto)), c.es) << c.texto;
}

TEST(ProductTable, OsEditions) {
  // The OS editions are the eight consecutive values 27 to 34; a product inserted before or among
  // them shifts the range, and these literals must follow.
  for (int p = product_None; p <= product_Aeva_Windows; p++)
    EXPECT_EQ(IsOSProduct(static_cast<EProduct>(p)), p >= 27 && p <= 34) << p;
}

TEST(ProductTable, CurrentProductStartsAsNoneAndFollowsSetProductId) {
  EXPECT_EQ(GetProduct(), product_None);
  EXPECT_EQ(GetProductFriendlyName(), "Device Error");
  SetProductId("Linux");
  EXPECT_EQ(GetProduct(), product_Linux);
  EXPECT_EQ(GetProductName(), "Linux");
  // An unknown text does not keep the earlier product: it sets product_None, which is also the
  // state this test leaves behind.
  SetProductId("nothing");
  EXPECT_EQ(GetProduct(), product_None);
  EXPECT_EQ(GetDeviceProductInAppStore(), "Orvela");
}

// ---------------------------------------------------------------- version

TEST(Version, NumberAndTexts) {
  EXPECT_EQ(Version_Programa_100(), 940);
  EXPECT_EQ(Version_Programa_100_General(), 940);
  DString v;
  GetSWVersion3(v);
  EXPECT_STREQ(v.c_str(), "9.4.0");
  // v still holds "9.4.0", so the shorter result also shows that the text is replaced and not
  // extended.
  GetSWVersion(v, true);
  EXPECT_STREQ(v.c_str(), "9.4");
  EXPECT_STREQ(GetBuildNumber(), "202003250828");
  EXPECT_STREQ(GetCommitHash(), "TO-DO");
  EXPECT_TRUE(GetBundleName().is_null());
  EXPECT_STREQ(GetAppShortName(), "Vessa");
  // Joins the short name, the two-part version, the build number and the platform type, so a
  // change to one of them must be made here too.
  EXPECT_STREQ(Version_GetUserAgent().c_str(), "Vessa 9.4 202003250828 Win64");
}

TEST(Version, FormatearVersion) {
  struct Caso {
    const char* entrada;
    const char* salida;
  };
  // Results have three digits: short input is filled with zeros (9 gives 900) and a letter counts
  // as 0 (1a3 gives 103). A fourth digit turns the third into 9 (1234 gives 129), while a letter
  // there is dropped (123x gives 123).
  const Caso casos[] = {{"94", "940"},  {"9", "900"},   {"1234", "129"}, {"9a", "900"},    {"", ""},
                        {"940", "940"}, {"12a", "120"}, {"1a3", "103"},  {"12345", "129"}, {"123x", "123"}};
  for (const Caso& c : casos) {
    DString v(c.entrada);
    Formatear_Version(v);
    EXPECT_STREQ(v.is_null() ? "" : v.c_str(), c.salida) << "'" << c.entrada << "'";
  }
}

TEST(Version, Params) {
  unsigned int p1 = 0;
  unsigned int p2 = 3;
  GetVersionParams(p1, p2);
  // The version sits in the upper 16 bits, with the lower half zero. p2 is read as well as
  // written: the 3 passed in comes back shifted up by 28 bits.
  EXPECT_EQ(p1, 940u * 65536u);
  EXPECT_EQ(p2, 3u << 28);
}

TEST(Version, MajorVersionChange) {
  // Both numbers go through Formatear_Version first: 1000 reads as "109".
  struct Caso {
    int nueva;
    int programa;
    bool cambia;
  };
  // The outcomes fit a comparison of first digits, true when the new one is higher: 900 against
  // 800 is a change, 950 against 940 is not. 1040 turns into 109 and so ranks below 940, while 940
  // against 109 is a change.
  const Caso casos[] = {{9, 8, true}, {950, 940, false}, {1040, 940, false}, {940, 1000, true}, {940, 940, false}};
  for (const Caso& c : casos)
    EXPECT_EQ(Is_Major_Version_Changed(c.nueva, c.programa), c.cambia) << c.nueva << " vs " << c.programa;
}

TEST(Version, FurtherOperations) {
  DString r("x");
  EXPECT_TRUE(GetResolution(r));
  EXPECT_TRUE(r.is_null());
  EXPECT_TRUE(VersionCompilerLabel().StartsWith("xeVer= 0x", 1));
  EXPECT_TRUE(CheckOSCanOpen3DView());
  DString os("10.15");
  // False is expected although 10.15 lies above the 10.14 asked for.
  EXPECT_FALSE(IsOSOSuperiorOSVersion(10, 14, 0, os));
  EXPECT_FALSE(IsMojaveOSuperiorOSVersion(os));
  EXPECT_FALSE(IsBigSurOSuperiorOSVersion(os));
}

// ---------------------------------------------------------------- platform

TEST(Platform, NamesKeptForTheWebService) {
  EXPECT_STREQ(GetPlatformName(), "windows");
  EXPECT_STREQ(GetPlatformType(), "Win64");
  DString c("old");
  // The call reports false and still clears the caller's text, so "old" does not survive as a
  // carrier name.
  EXPECT_FALSE(GetCarrier(c));
  EXPECT_TRUE(c.is_null());
}

// Fixed facts make the expected texts independent of the machine that runs the tests. Passing null
// in TearDown removes the provider, which would otherwise stay in place for later tests.
class OsTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetOsFactsProvider([] {
      plat::OsFacts f;
      f.ok = true;
      f.sysname = "Linux";
      f.release = "6.1.0-test";
      f.machine = "x86_64";
      f.os_release["NAME"] = "Debian GNU/Linux";
      f.os_release["VERSION_ID"] = "12";
      f.os_release["PRETTY_NAME"] = "Debian GNU/Linux 12 (bookworm)";
      return f;
    });
  }
  void TearDown() override { plat::SetOsFactsProvider(nullptr); }
};

TEST_F(OsTextsTest, EachQueryReplacesTheText) {
  DString t("stale");
  EXPECT_TRUE(GetOSVersion(t));
  // Made of NAME and VERSION_ID, whereas the type further down is PRETTY_NAME as it stands.
  EXPECT_STREQ(t.c_str(), "Debian GNU/Linux 12");
  t = "stale";
  EXPECT_TRUE(GetOSType(t));
  EXPECT_STREQ(t.c_str(), "Debian GNU/Linux 12 (bookworm)");
  t = "stale";
  EXPECT_TRUE(GetOSBldVersion(t));
  EXPECT_STREQ(t.c_str(), " (build 6.1.0-test)");
  t = "stale";
  EXPECT_TRUE(GetOSEdition(t));
  // No particular edition is expected, only that the old text is gone. A null c_str() is replaced
  // first, because a std::string must not be built from null.
  EXPECT_EQ(std::string(t.c_str() ? t.c_str() : "").find("stale"), std::string::npos);
}

TEST(OsTextsFailure, AnUnreadableSystemGivesFalseAndAnEmptyText) {
  plat::SetOsFactsProvider([] { return plat::OsFacts(); });
  DString t("stale");
  EXPECT_FALSE(GetOSVersion(t));
  EXPECT_TRUE(t.is_null());
  t = "stale";
  EXPECT_FALSE(GetOSType(t));
  EXPECT_TRUE(t.is_null());
  // Without a fixture the provider is removed by hand; the checks above do not stop the test on
  // failure, so this line is still reached.
  plat::SetOsFactsProvider(nullptr);
}

}  // namespace
