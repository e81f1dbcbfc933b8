// Turning the service's product list into product and link records: duplicates,
// incomplete and unsafe links, sizes, MD5 texts and the "imp" rule.
#include "TManagerComm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "CJSON.h"
#include "ModulosComunes/DriveSandbox.h"
#include "TManagerCommSession.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"

namespace {

// A JSON text is parsed, its root is handed to the manager, and the products it keeps are compared
// with the list field by field. Whether a link is kept depends on its own fields and on the link
// names met earlier in the whole list, so the order of the entries in the JSON is part of the
// expected result. The log is checked as well, because the kept records cannot show why something
// was left out. The application data path is a process-wide setting that the fixture sets for each
// test and empties again.
class ProductList : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    ::mkdir(Path("c/data").c_str(), 0700);
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
  }
  void TearDown() override {
    // Done before the base tear-down, so the global path does not go on naming a folder of a
    // sandbox that is being taken down.
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }
  // The products of a JSON array text.
  VectorS<TProduct> Read(TManagerComm& comm, const char* json) {
    VectorS<TProduct> products(5, 5);
    CJSON root;
    // EXPECT and not ASSERT, since ASSERT leaves the function without a value and so cannot be
    // used in one that returns something.
    EXPECT_TRUE(root.Parse(json)) << json;
    // True says that the list was gone through, not that anything was kept; a list with nothing
    // usable gives true as well.
    EXPECT_TRUE(comm.GetProductList(products, &root));
    return products;
  }
};

// Eight entries, of which Ids 1, 3 and 7 are kept. Id 2 repeats names from Id 1 with other files,
// and Id 7 repeats u1 from Id 3, to show that names are compared across products. Moving an entry
// changes which of two equal names comes first and so which link survives.
const char kList[] = R"([
 {"Id": 1, "Name": "Alps", "Description": "d1", "Links": [
   {"Name": "a", "File": "a.img", "Path": "/documents/Maps/", "Url": "https://h.test/a.img", "Size": 10,
    "Md5": "\"0123456789abcdef0123456789abcdef\"", "Optional": true},
   {"Name": "noUrl", "File": "n.img", "Path": "/documents/Maps/", "Url": "", "Size": 5},
   {"Name": "imp", "File": "maps.IMP", "Path": "/documents/Maps/", "Url": "http://h.test/maps.IMP", "Optional": true},
   {"Name": "neg", "File": "neg.img", "Path": "/documents/Data/", "Url": "https://h.test/neg.img", "Size": -500},
   {"Name": "textSize", "File": "t.img", "Path": "/documents/Data/", "Url": "https://h.test/t.img", "Size": "77",
    "Optional": "true"}
 ]},
 {"Id": 2, "Name": "Only duplicates", "Links": [
   {"Name": "a", "File": "other.img", "Path": "/documents/Maps/", "Url": "https://h.test/other.img"},
   {"Name": "noUrl", "File": "n.img", "Path": "/documents/Maps/", "Url": "https://h.test/n.img"}
 ]},
 {"Id": 3, "Name": "Unsafe", "Links": [
   {"Name": "u1", "File": "../evil.img", "Path": "/documents/Maps/", "Url": "https://h.test/1"},
   {"Name": "u2", "File": "sub/evil.img", "Path": "/documents/Maps/", "Url": "https://h.test/2"},
   {"Name": "u3", "File": "C:evil.img", "Path": "/documents/Maps/", "Url": "https://h.test/3"},
   {"Name": "u4", "File": "..", "Path": "/documents/Maps/", "Url": "https://h.test/4"},
   {"Name": "u5", "File": "ok5.img", "Path": "/documents/Maps/../../etc/", "Url": "https://h.test/5"},
   {"Name": "u6", "File": "ok6.img", "Path": "C:/documents/Maps/", "Url": "https://h.test/6"},
   {"Name": "u7", "File": "ok7.img", "Path": "/documents/Maps/", "Url": "file:///etc/passwd"},
   {"Name": "u8", "File": "ok8.img", "Path": "\\documents\\..\\x", "Url": "https://h.test/8"},
   {"Name": "u9", "File": "back\\slash.img", "Path": "/documents/Maps/", "Url": "https://h.test/9"},
   {"Name": "good", "File": "Alps_RTMAP.zip", "Path": "/documents/Maps/Alps_RTMAP/", "Url": "HTTPS://h.test/g"}
 ]},
 {"Id": 0, "Name": "No id", "Links": [
   {"Name": "z", "File": "z.img", "Path": "/documents/Maps/", "Url": "https://h.test/z"}]},
 {"Id": 5, "Name": "", "Links": [
   {"Name": "y", "File": "y.img", "Path": "/documents/Maps/", "Url": "https://h.test/y"}]},
 {"Id": 6, "Name": "No links"},
 "not a product",
 {"Id": 7, "Name": "Late", "Links": [
   {"Name": "u1", "File": "late.img", "Path": "/documents/Maps/", "Url": "https://h.test/late"},
   {"Name": "v", "File": "Europe_OSM_20q1.vmap", "Path": "/documents/Maps/", "Url": "https://h.test/v"}]}
])";

TEST_F(ProductList, LinksAndProductsThatAreKept) {
  TManagerComm comm;
  LogCapture log;
  const VectorS<TProduct> products = Read(comm, kList);
  ASSERT_EQ(products.Numero(), 3);

  const TProduct& alps = products[0];
  EXPECT_EQ(alps.id, 1);
  EXPECT_STREQ(alps.description.c_str(), "d1");
  // Five links were listed and noUrl is dropped, so those after it move up: "imp" is at index 1
  // here.
  ASSERT_EQ(alps.links.Numero(), 4);
  EXPECT_STREQ(alps.links[0].name.c_str(), "a");
  // The service sends the MD5 in quotes and small letters; it is kept without quotes and in
  // capitals.
  EXPECT_STREQ(alps.links[0].md5.c_str(), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_TRUE(alps.links[0].optional);
  EXPECT_EQ(alps.links[0].size, 10);
  // Neither this nor overwrite is in the JSON, so both are set for a link that is kept.
  EXPECT_TRUE(alps.links[0].download);
  EXPECT_TRUE(alps.links[0].overwrite);
  EXPECT_STREQ(alps.links[1].name.c_str(), "imp");
  EXPECT_FALSE(alps.links[1].optional);  // "imp" files are never optional
  EXPECT_STREQ(alps.links[2].name.c_str(), "neg");
  EXPECT_EQ(alps.links[2].size, 0);  // a negative size is no size
  EXPECT_STREQ(alps.links[3].name.c_str(), "textSize");
  EXPECT_EQ(alps.links[3].size, 0);      // a size that is no number is none
  EXPECT_FALSE(alps.links[3].optional);  // only JSON true is true

  // Product 2 had only names already seen (one of them a link dropped for its
  // empty address): not added. Product 3 keeps only its safe link.
  const TProduct& unsafe = products[1];
  EXPECT_EQ(unsafe.id, 3);
  // Nine of the ten links are dropped, and the one left is enough for the product to stay.
  ASSERT_EQ(unsafe.links.Numero(), 1);
  // Its address begins with HTTPS in capitals, so the scheme is compared without regard to case.
  EXPECT_STREQ(unsafe.links[0].name.c_str(), "good");
  EXPECT_STREQ(unsafe.links[0].installPath.c_str(), "/documents/Maps/Alps_RTMAP/");

  // An unsafe link's name stays taken, as a dropped link's does.
  const TProduct& late = products[2];
  EXPECT_EQ(late.id, 7);
  ASSERT_EQ(late.links.Numero(), 1);
  EXPECT_STREQ(late.links[0].name.c_str(), "v");
  // The 20q1 in the file name counts as a version, with a small q too.
  EXPECT_TRUE(late.links[0].newversion);
  EXPECT_TRUE(comm.IsAnyUpdateble());

  // The names a and noUrl in Id 2, and u1 in Id 7.
  EXPECT_EQ(log.Count("********* duplicate ***"), 3);
  EXPECT_EQ(log.Count("*  ------ product added ------"), 3);
  // Eight entries less the three kept leaves five, yet four lines are expected: one of the five is
  // passed over without this line.
  EXPECT_EQ(log.Count("*  ****** product NOT added ******"), 4);
  EXPECT_TRUE(log.Contains("   - no files to download"));
  EXPECT_TRUE(log.Contains("  ---> optional forced to not, imp map"));
  // These links have one bad field apiece, so the log has to name just that one. In u5 and u8 the
  // path climbs with "..", u6 carries a drive letter, and u7 has a scheme that is not a web
  // address.
  for (const char* field :
       {"u1 . unsafe File", "u2 . unsafe File", "u3 . unsafe File", "u4 . unsafe File", "u5 . unsafe Path",
        "u6 . unsafe Path", "u7 . unsafe Url", "u8 . unsafe Path", "u9 . unsafe File"}) {
    EXPECT_TRUE(log.Contains(std::string(HEADER_ERROR) + "   - link dropped . Name=" + field)) << field;
  }
  // Counts the links as listed, before any is dropped: five here against the four kept.
  EXPECT_TRUE(log.Contains("* product name=Alps . Id=1 . NumLinks=5"));
}

TEST_F(ProductList, NothingUsable) {
  TManagerComm comm;
  EXPECT_EQ(Read(comm, "[]").Numero(), 0);
  // Three values that are no objects and one object without a name or links: they are passed over
  // without making the call fail.
  EXPECT_EQ(Read(comm, R"([1, "x", null, {"Id": 4}])").Numero(), 0);
  VectorS<TProduct> products(5, 5);
  // A missing root is treated like an empty list, not as an error.
  EXPECT_TRUE(comm.GetProductList(products, nullptr));
  EXPECT_EQ(products.Numero(), 0);
}

}  // namespace
