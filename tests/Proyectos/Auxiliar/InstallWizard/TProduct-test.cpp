// The product, link and file-check records, and the lists that hold them.
#include "TProduct.h"

#include <gtest/gtest.h>

#include <string>

#include "Vectores.h"

namespace {

// Each flag here is the opposite of what a new TProductLink holds (optional and newversion true,
// download and overwrite false), so a copy that skips a flag keeps the default and fails the
// comparison.
TProductLink Link(const char* name, int64_t size) {
  TProductLink l;
  l.name = name;
  l.url = "https://127.0.0.1/files/a";
  l.installPath = "/documents/Maps/";
  l.fileName = "Alps_2021.rtmap";
  l.optional = true;
  l.download = false;
  l.overwrite = false;
  l.newversion = true;
  l.size = size;
  l.md5 = "0123456789ABCDEF0123456789ABCDEF";
  return l;
}

// Compares the ten fields that Link fills, strings by content and not by pointer. A field added to
// the record has to be added here and in Link, or the copy tests pass without covering it.
void ExpectSameLink(const TProductLink& a, const TProductLink& b) {
  EXPECT_STREQ(a.url.c_str(), b.url.c_str());
  EXPECT_STREQ(a.installPath.c_str(), b.installPath.c_str());
  EXPECT_STREQ(a.name.c_str(), b.name.c_str());
  EXPECT_STREQ(a.fileName.nom_total(), b.fileName.nom_total());
  EXPECT_EQ(a.optional, b.optional);
  EXPECT_EQ(a.download, b.download);
  EXPECT_EQ(a.overwrite, b.overwrite);
  EXPECT_EQ(a.newversion, b.newversion);
  EXPECT_EQ(a.size, b.size);
  EXPECT_STREQ(a.md5.c_str(), b.md5.c_str());
}

}  // namespace

TEST(TProductLink, DefaultIsToBeFetchedAndWritten) {
  TProductLink l;
  EXPECT_TRUE(l.download);
  EXPECT_TRUE(l.overwrite);
  EXPECT_FALSE(l.optional);
  EXPECT_FALSE(l.newversion);
  EXPECT_EQ(l.size, 0);
  // Unset strings are null, not merely empty; the file name is checked through its inner str.
  EXPECT_TRUE(l.url.is_null());
  EXPECT_TRUE(l.name.is_null());
  EXPECT_TRUE(l.md5.is_null());
  EXPECT_TRUE(l.fileName.str.is_null());
}

TEST(TProductLink, CopiesAreWholeAndIndependent) {
  // The size does not fit in 32 bits, so a copy that narrows it would fail.
  const TProductLink a = Link("Alps", 1234567890123LL);
  TProductLink b(a);
  ExpectSameLink(a, b);
  TProductLink c;
  c = a;
  ExpectSameLink(a, c);
  // The writes go to the assigned copy; if it shared its text with the source, the two checks on a
  // below would see the new names.
  c.name = "Other";
  c.fileName = "x.img";
  EXPECT_STREQ(a.name.c_str(), "Alps");
  EXPECT_STREQ(a.fileName.nom_total(), "Alps_2021.rtmap");
  c = c;  // self-assignment keeps the record
  EXPECT_STREQ(c.name.c_str(), "Other");
}

TEST(TProduct, DefaultRecord) {
  TProduct p;
  EXPECT_EQ(p.id, 0);
  EXPECT_FALSE(p.selected);
  EXPECT_FALSE(p.anyinstalled);
  EXPECT_FALSE(p.isDevice);
  EXPECT_FALSE(p.isMTP);
  EXPECT_FALSE(p.isFTP);
  EXPECT_TRUE(p.name.is_null());
  EXPECT_TRUE(p.nameweb.is_null());
  EXPECT_EQ(p.links.Numero(), 0);
  EXPECT_EQ(p.history.Numero(), 0);
  // Both lists start with a Maxelem of 5 while holding nothing.
  EXPECT_EQ(p.links.Maxelem(), 5);
  EXPECT_EQ(p.history.Maxelem(), 5);
}

TEST(TProduct, CopyIsDeepListsIncluded) {
  TProduct a;
  a.name = "Alpes";
  a.nameweb = "Alpes \xC3\xA9";
  a.description = "maps";
  a.id = 12;
  a.selected = true;
  a.isDevice = true;
  a.isMTP = true;
  a.isFTP = true;
  a.anyinstalled = true;
  a.softVersion = "7.1";
  a.gpsiniPath = "E:/priv/gps.ini";
  a.dirsToList = "E:/Seyvan,E:/Maps";
  // Seven links go past the initial 5, so the copies are taken from a list that had to grow.
  // Position -1 appends, which keeps L0 first.
  for (int i = 0; i < 7; i++) a.links.Anyade(Link(("L" + std::to_string(i)).c_str(), i), -1);
  a.history << DString("h1") << DString("h2");

  TProduct b(a);
  TProduct c;
  c = a;
  // The copy constructor and the assignment go through the same checks.
  for (const TProduct* p : {&b, &c}) {
    EXPECT_STREQ(p->name.c_str(), "Alpes");
    EXPECT_STREQ(p->nameweb.c_str(), "Alpes \xC3\xA9");
    EXPECT_STREQ(p->description.c_str(), "maps");
    EXPECT_EQ(p->id, 12);
    EXPECT_TRUE(p->selected && p->isDevice && p->isMTP && p->isFTP && p->anyinstalled);
    EXPECT_STREQ(p->softVersion.c_str(), "7.1");
    EXPECT_STREQ(p->gpsiniPath.nom_total(), "E:/priv/gps.ini");
    EXPECT_STREQ(p->dirsToList.nom_total(), "E:/Seyvan,E:/Maps");
    // ASSERT leaves the test on a wrong count, before the loop indexes elements that are not
    // there.
    ASSERT_EQ(p->links.Numero(), 7);
    for (int i = 0; i < 7; i++) ExpectSameLink(p->links[i], a.links[i]);
    ASSERT_EQ(p->history.Numero(), 2);
    EXPECT_STREQ(p->history[1].c_str(), "h2");
  }
  // Changing a copy's links leaves the original alone.
  b.links[0].name = "changed";
  // Emptying the copies' lists shows that a keeps its own elements and not just its own count.
  b.links.Vacia();
  c.history.Vacia();
  EXPECT_EQ(a.links.Numero(), 7);
  EXPECT_STREQ(a.links[0].name.c_str(), "L0");
  EXPECT_EQ(a.history.Numero(), 2);
}

TEST(TProduct, ListOfProductsCopiesAndAppends) {
  VectorS<TProduct> list(5, 5);
  TProduct p;
  p.id = 1;
  p.links.Anyade(Link("A", 10), -1);
  list.Anyade(p, -1);
  // Without an element to copy, Anyade appends a new one and returns a reference to it, so the id
  // is written in place.
  TProduct& q = list.Anyade(-1);
  q.id = 2;
  EXPECT_EQ(list.Numero(), 2);
  VectorS<TProduct> copy(5, 5);
  copy = list;
  // The source is changed and emptied after the assignment; the copy must still hold "A" in the
  // links nested inside its first product.
  list[0].links[0].name = "changed";
  list.Vacia();
  ASSERT_EQ(copy.Numero(), 2);
  EXPECT_EQ(copy[0].id, 1);
  EXPECT_STREQ(copy[0].links[0].name.c_str(), "A");
  EXPECT_EQ(copy[1].id, 2);
  // With two elements, index 2 is the first one past the end, and the access throws.
  EXPECT_THROW(copy[2], TXErrorVectoresYK);
}

TEST(TIntegrityFile, ThreeWaysToMakeIt) {
  const TProductLink l = Link("A", 4096);
  const TIntegrityFile a(l);
  EXPECT_EQ(a.size, 4096);
  EXPECT_STREQ(a.md5.c_str(), "0123456789ABCDEF0123456789ABCDEF");
  // Given only a size, the record leaves md5 null.
  const TIntegrityFile b(int64_t{77});
  EXPECT_EQ(b.size, 77);
  EXPECT_TRUE(b.md5.is_null());
  const TIntegrityFile c(5, "ABC");
  EXPECT_EQ(c.size, 5);
  EXPECT_STREQ(c.md5.c_str(), "ABC");
}
