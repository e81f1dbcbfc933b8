/*
 * Checks CJSON from parsing through tree edits to its lenient and strict printers and the debug
 * copy it writes to disk. Small cases compare against literal texts, while round-trip cases put
 * inputs and results in a sandbox folder and let a Python program judge whether the values agree.
 * Tests that touch files or run Python use a sandboxed fixture; the rest need only trees in
 * memory. The file tests and the slow-parse test also set shared static state, a documents path
 * and a clock source, which must be put back before another test runs.
 */
#include "CJSON.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TRegTimingFunction.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"
#include "common/PythonOracle.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "platform/drives.h"

namespace {

// A failed print is recorded without stopping the test, because gtest's ASSERT macros cannot be
// used in a function that returns a value. The text is copied into the std::string before the
// local DString is destroyed.
std::string Compact(const CJSON& j) {
  DString s;
  EXPECT_TRUE(j.PrintUnformatted(s));
  return s.c_str();
}

// Same contract as Compact, but through the indented printer, whose text ends with a newline.
std::string Formatted(const CJSON& j) {
  DString s;
  EXPECT_TRUE(j.Print(s));
  return s.c_str();
}

// Runs a Python program over in.json (written by the test) and returns its output.
std::string RunPyOn(const std::string& dir, const std::string& input, const std::string& body) {
  // The input must itself be valid JSON: the program's first lines load it into IN before the body
  // runs, so a badly built input shows up as a Python error and not as a wrong answer.
  EXPECT_TRUE(sandbox::WriteFile(dir + "/in.json", input));
  EXPECT_TRUE(sandbox::WriteFile(
      dir + "/prog.py", "import json\nIN = json.load(open(\"" + dir + "/in.json\", encoding=\"utf-8\"))\n" + body));
  // The program runs from a file, so the body needs no quoting for a command line. What comes back
  // is the raw printed text, final newline included, which is why callers compare with "True\n" or
  // "ok\n".
  return RunPython("import runpy; runpy.run_path(\"" + dir + "/prog.py\")");
}

// Supplies the folder that RunPyOn writes in. Tests of pure in-memory behaviour use the plain
// CJSON suite and skip that setup.
class CJSONTest : public SandboxedTest {};

}  // namespace

TEST_F(CJSONTest, ParseAndPrintAgreeWithPythonsJson) {
  // Both whole documents and bare scalars are listed, since a top-level value need not be an
  // object or array. Only strict JSON belongs here: Python must accept the source text too, so
  // leniencies have their own test.
  const std::vector<std::string> docs = {
      "{}",
      "[]",
      "{\"a\":1,\"b\":[1,2]}",
      "  {\"loginOK\" : true , \"SessionId\":\"s-1\",\"n\":null,\"f\":false}  ",
      "[1,-1.5,1e3,3.25,2147483648,1e10,-2147483648,0.001,1E-7,9007199254740992]",
      "{\"esc\":\"q\\\" b\\\\ s\\/ t\\t n\\n r\\r f\\f b\\b\",\"u\":\"\\u00e9\\u20ac\\u0041\"}",
      "{\"nested\":{\"deeper\":{\"list\":[{\"x\":1},{\"y\":[[],{}]}]}},\"after\":\"z\"}",
      "[\"caf\xC3\xA9\",\"\xE2\x82\xAC\",\"\"]",
      "{\"Products\":[{\"Id\":7,\"Name\":\"Map \\\"Alps\\\"\",\"Size\":123456789,\"Md5\":\"ABCDEF\"}]}",
      "-0",
      "\"just a string\"",
      "123",
  };
  // Builds an array of triples: source, compact print, formatted print. Each is quoted as a JSON
  // string, so Python first receives the three texts untouched and then parses each one itself.
  std::string input = "[";
  for (const std::string& d : docs) {
    CJSON j;
    ASSERT_TRUE(j.Parse(d.c_str())) << d;
    // A size above 1 means something already follows the opening bracket, so a separating comma is
    // needed.
    if (input.size() > 1) input += ",";
    input += "[" + peers::Json::Quote(d) + "," + peers::Json::Quote(Compact(j)) + "," +
             peers::Json::Quote(Formatted(j)) + "]";
  }
  input += "]";
  const std::string out = RunPyOn(Dir(), input,
                                  "print(json.dumps([[json.loads(c) == json.loads(d), json.loads(f) == json.loads(d)]"
                                  " for d, c, f in IN]))");
  peers::Json res;
  ASSERT_TRUE(peers::Json::Parse(out, res)) << out;
  // The size check comes before the indexing below, so a short answer from Python stops the test
  // here.
  ASSERT_EQ(res.Size(), docs.size());
  for (size_t i = 0; i < docs.size(); i++) {
    EXPECT_TRUE(res[i][0].Bool()) << "compact of " << docs[i];
    EXPECT_TRUE(res[i][1].Bool()) << "formatted of " << docs[i];
  }
}

TEST_F(CJSONTest, PythonsOutputParsesToTheSameTree) {
  // Python's own printing (ASCII escapes, blanks after separators) read by ours
  // and printed back must be the same value.
  const std::string input =
      "[{\"k\": \"\\u00e9t\\u00e9\", \"list\": [1, 2.5, -3, true, false, null], \"o\": {\"in\": \"a\\tb\"}},"
      " [\"\\\"quoted\\\"\", \"back\\\\slash\"], {\"big\": 1234567890123}]";
  // json.dumps escapes newlines inside strings and prints no line breaks of its own by default, so
  // each of the three values takes exactly one line and can be split on '\n'.
  const std::string printed = RunPyOn(Dir(), input, "for v in IN:\n    print(json.dumps(v))\n");
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < printed.size()) {
    const size_t nl = printed.find('\n', pos);
    // When no newline is left, nl is npos and the count becomes huge; substr cuts it at the end of
    // the text, so a last line without a newline is still taken whole.
    lines.push_back(printed.substr(pos, nl - pos));
    pos = nl == std::string::npos ? printed.size() : nl + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << printed;
  std::string back = "[";
  for (const std::string& l : lines) {
    CJSON j;
    ASSERT_TRUE(j.Parse(l.c_str())) << l;
    if (back.size() > 1) back += ",";
    back += Compact(j);
  }
  back += "]";
  // Both sides travel as quoted strings and are compared after Python parses them, so differences
  // in blanks, escapes or number spelling do not count, only values.
  const std::string same = RunPyOn(Dir(), "[" + peers::Json::Quote(input) + "," + peers::Json::Quote(back) + "]",
                                   "print(json.loads(IN[0]) == json.loads(IN[1]))");
  EXPECT_EQ(same, "True\n") << back;
}

// Pins the exact bytes of both printers. The Python comparisons ignore white space, so a layout
// change would go unnoticed without this test.
TEST(CJSON, LayoutOfThePrinters) {
  CJSON j;
  ASSERT_TRUE(j.Parse("{\"a\":1,\"b\":[1,2]}"));
  EXPECT_EQ(Compact(j), "{\"a\":1,\"b\":[1,2]}");
  // Object members go one per line with a tab after the colon, while array items stay on one line
  // separated by a comma and a blank.
  EXPECT_EQ(Formatted(j), "{\n\t\"a\":\t1,\n\t\"b\":\t[1, 2]\n}\n");
  CJSON nested;
  ASSERT_TRUE(nested.Parse("{\"o\":{\"x\":\"y\"},\"e\":{},\"l\":[{\"k\":true}]}"));
  // Indentation grows with arrays as well as objects: the list sits one level deep, so the member
  // of the object inside it gets three tabs and that object's closing brace two. An empty object
  // still puts its closing brace on a new line.
  EXPECT_EQ(
      Formatted(nested),
      "{\n\t\"o\":\t{\n\t\t\"x\":\t\"y\"\n\t},\n\t\"e\":\t{\n\t},\n\t\"l\":\t[{\n\t\t\t\"k\":\ttrue\n\t\t}]\n}\n");
  EXPECT_EQ(Compact(nested), "{\"o\":{\"x\":\"y\"},\"e\":{},\"l\":[{\"k\":true}]}");
}

// Each number is kept in three forms, and they round differently when parsed: -1.5 gives -2 in
// valueint but -1 in valueint64. Values outside an integer's range stop at its limit, so
// 2147483648 gives INT_MAX in valueint while valueint64 holds it exactly.
TEST(CJSON, Numbers) {
  struct Case {
    const char* text;
    double value;
    int valueint;
    int64_t valueint64;
    const char* printed;
  };
  // The printed column shows where text loses precision: 1234567890.5 comes out as 1.234568e+09,
  // and an overflowing 1e999 as inf, which is not JSON. Leading zeros are accepted, and an
  // exponent without digits is ignored, so "1e" reads as 1.
  const Case cases[] = {
      {"-1.5", -1.5, -2, -1, "-1.5000000"},
      {"1e3", 1000.0, 1000, 1000, "1000"},
      {"3.25", 3.25, 3, 3, "3.2500000"},
      {"2147483648", 2147483648.0, INT_MAX, 2147483648LL, "2147483648"},
      {"1e10", 1e10, INT_MAX, 10000000000LL, "10000000000"},
      {"-2147483648", -2147483648.0, INT_MIN, -2147483648LL, "-2147483648"},
      {"0.0000001", 1e-7, 0, 0, "1.000000e-07"},
      {"1234567890.5", 1234567890.5, 1234567890, 1234567890, "1.234568e+09"},
      {"0123", 123.0, 123, 123, "123"},
      {"1e", 1.0, 1, 1, "1"},
      {"1e999", HUGE_VAL, INT_MAX, INT64_MAX, "inf"},
      {"-1e999", -HUGE_VAL, INT_MIN, INT64_MIN, "-inf"},
      {"1e-999", 0.0, 0, 0, "0"},
      {"12.5e-1", 1.25, 1, 1, "1.2500000"},
  };
  for (const Case& c : cases) {
    CJSON j;
    ASSERT_TRUE(j.Parse(c.text)) << c.text;
    EXPECT_EQ(j.GetType(), CJSON_Number) << c.text;
    EXPECT_DOUBLE_EQ(j.valuedouble, c.value) << c.text;
    EXPECT_EQ(j.valueint, c.valueint) << c.text;
    EXPECT_EQ(j.valueint64, c.valueint64) << c.text;
    EXPECT_EQ(Compact(j), c.printed) << c.text;
  }
  // Created numbers are truncated and saturate as well.
  struct Made {
    double num;
    int valueint;
    int64_t valueint64;
  };
  // Here -1.5 gives -1 in both integers, unlike the parsed -1.5 above, whose valueint is -2.
  const Made made[] = {{-1.5, -1, -1}, {1e10, INT_MAX, 10000000000LL}, {-1e30, INT_MIN, INT64_MIN}, {7.9, 7, 7}};
  for (const Made& m : made) {
    // The Create functions hand back a node the caller owns until it is added to a tree, hence the
    // unique_ptr.
    std::unique_ptr<CJSON> n(CJSON::CreateNumber(m.num));
    EXPECT_EQ(n->valueint, m.valueint) << m.num;
    EXPECT_EQ(n->valueint64, m.valueint64) << m.num;
  }
}

TEST(CJSON, StringsAndEscapes) {
  CJSON j;
  ASSERT_TRUE(j.Parse("[\"\\u00e9\",\"a\\tb\",\"\\u0001x\",\"\\u20ac\",\"\\\"\\\\\\/\",\"\\q\"]"));
  EXPECT_STREQ(j.GetArrayItem(0)->GetValueString(), "\xC3\xA9");
  EXPECT_STREQ(j.GetArrayItem(1)->GetValueString(), "a\tb");
  EXPECT_STREQ(j.GetArrayItem(2)->GetValueString(), "\x01x");
  EXPECT_STREQ(j.GetArrayItem(3)->GetValueString(), "\xE2\x82\xAC");
  EXPECT_STREQ(j.GetArrayItem(4)->GetValueString(), "\"\\/");
  EXPECT_STREQ(j.GetArrayItem(5)->GetValueString(), "q");
  // The tab comes back escaped, byte 1 is left out, bytes from 128 up are kept.
  EXPECT_EQ(Compact(j), "[\"\xC3\xA9\",\"a\\tb\",\"x\",\"\xE2\x82\xAC\",\"\\\"\\\\/\",\"q\"]");
  // The blank before "end" also ends the \x1F escape in the literal; without it the compiler would
  // take the 'e' as another hex digit. In the print, bytes 2 and 1F vanish while the five controls
  // with a short escape survive.
  std::unique_ptr<CJSON> ctl(CJSON::CreateString("\b\f\n\r\t\x02\x1F end"));
  EXPECT_EQ(Compact(*ctl), "\"\\b\\f\\n\\r\\t end\"");
  std::unique_ptr<CJSON> empty(CJSON::CreateString(""));
  EXPECT_EQ(Compact(*empty), "\"\"");
}

// Records input that is not valid JSON but must go on being accepted, together with the value it
// yields. Parsing stops after the first complete value, so trailing text is ignored, and a string
// may be closed by a raw newline or by the end of the text.
TEST(CJSON, KeptLeniencies) {
  struct Case {
    const char* text;
    JSON_TYPE type;
    const char* compact;
  };
  const Case cases[] = {
      {"{\"a\":1} trailing text", CJSON_Object, "{\"a\":1}"},
      {"nullx", CJSON_NULL, "null"},
      {"truex", CJSON_True, "true"},
      {"\"unterminated", CJSON_String, "\"unterminated\""},
      {"\"cut by\na newline\"", CJSON_String, "\"cut by\""},
      {"\"backslash at the end\\", CJSON_String, "\"backslash at the end\""},
      {"{\"a\":1,\"A\":2}", CJSON_Object, "{\"a\":1,\"A\":2}"},
      {"-.5", CJSON_Number, "-0.5000000"},
      {"[-]", CJSON_Array, "[0]"},
  };
  // The compact print is checked as well as the type, because it shows how much of the damaged
  // text was kept: "[-]" becomes an array holding 0, and keys that differ only in case both
  // remain.
  for (const Case& c : cases) {
    CJSON j;
    EXPECT_TRUE(j.Parse(c.text)) << c.text;
    EXPECT_EQ(j.GetType(), c.type) << c.text;
    EXPECT_EQ(Compact(j), c.compact) << c.text;
  }
}

TEST(CJSON, SyntaxErrorsFail) {
  const char* const bad[] = {
      "",
      "   ",
      "x",
      "nul",
      "tru",
      "fals",
      "[",
      "[1,",
      "[1 2]",
      "[1,]",
      "{",
      "{\"a\"",
      "{\"a\" 1}",
      "{\"a\":",
      "{\"a\":1,}",
      "{\"a\":1 \"b\":2}",
      "{1:2}",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\u",
      "1.",
      "1.x",
      "-.",
      "[1.]",
      "{\"a\":[1,{\"b\":]}}",
      "]",
  };
  for (const char* t : bad) {
    CJSON j;
    EXPECT_FALSE(j.Parse(t)) << t;
  }
}

TEST(CJSON, NestingUpTo512LevelsParses) {
  // 512 and 513 sit on either side of the limit and 5000 lies far beyond it. The scalar in the
  // middle is not counted as a level, so a depth of 2 means [[1]] or {"k":{"k":1}}.
  for (int depth : {1, 100, 512, 513, 5000}) {
    // The pair only selects arrays or objects and labels a failure. Both are tried because each
    // kind of container has to count towards the limit.
    for (const char* pair : {"[]", "{}"}) {
      std::string doc;
      for (int i = 0; i < depth; i++) doc += pair[0] == '[' ? "[" : "{\"k\":";
      if (pair[0] == '[') {
        doc += "1";
        for (int i = 0; i < depth; i++) doc += "]";
      } else {
        doc += "1";
        for (int i = 0; i < depth; i++) doc += "}";
      }
      CJSON j;
      EXPECT_EQ(j.Parse(doc.c_str()), depth <= CJSON::kMaxDepth) << depth << pair;
    }
  }
}

TEST(CJSON, EveryPrefixParsesOrFailsWithoutReadingPastTheText) {
  const std::string doc =
      "{\"loginOK\":true,\"n\":-12.5e+3,\"s\":\"a\\\"b\\u00e9\\\\\",\"l\":[null,false,{\"x\":[1,2,3]}],"
      "\"e\":{},\"f\":1.25E-2}";
  // The range takes in both ends: n = 0 is the empty text, and n = doc.size() is the whole
  // document, the only length expected to parse.
  for (size_t n = 0; n <= doc.size(); n++) {
    // An exactly sized buffer: a read past its zero byte is an ASan report.
    std::unique_ptr<char[]> buf(new char[n + 1]);
    std::memcpy(buf.get(), doc.data(), n);
    buf[n] = 0;
    CJSON j;
    const bool ok = j.Parse(buf.get());
    // An object is complete only with its closing brace.
    EXPECT_EQ(ok, n == doc.size()) << n;
  }
}

TEST(CJSON, LookupAndGetters) {
  CJSON j;
  ASSERT_TRUE(
      j.Parse("{\"loginOK\":true,\"SessionId\":\"abc\",\"Size\":12345678901,\"Rate\":2.5,\"Name\":\"n\","
              "\"Id\":\"42\"}"));
  // Member names are matched without regard to case.
  EXPECT_NE(j.GetObjectItem("loginok"), nullptr);
  EXPECT_TRUE(j.GetObjectValueTrue("LOGINOK"));
  EXPECT_STREQ(j.GetObjectValueString("sessionid"), "abc");
  // 12345678901 does not fit in 32 bits, so a size like this has to be read with the 64-bit
  // getter.
  EXPECT_EQ(j.GetObjectValueInt64("size"), 12345678901LL);
  EXPECT_DOUBLE_EQ(j.GetObjectValueDouble("rate"), 2.5);
  EXPECT_EQ(j.GetObjectValueInt("rate"), 2);
  // Values are read whatever the type.
  EXPECT_EQ(j.GetObjectValueInt("Id"), 0);
  // A member of another type gives an empty string, whereas a missing member gives a null pointer.
  // Callers must check for null before using the text.
  EXPECT_STREQ(j.GetObjectValueString("Size"), "");
  EXPECT_FALSE(j.GetObjectValueTrue("Name"));
  // Missing members.
  EXPECT_EQ(j.GetObjectItem("missing"), nullptr);
  EXPECT_EQ(j.GetObjectValueString("missing"), nullptr);
  EXPECT_EQ(j.GetObjectValueInt("missing"), 0);
  EXPECT_EQ(j.GetObjectValueInt64("missing"), 0);
  EXPECT_EQ(j.GetObjectValueDouble("missing"), 0.0);
  EXPECT_FALSE(j.GetObjectValueTrue("missing"));
  // Wrong node types.
  EXPECT_EQ(j.GetArraySize(), 0);
  EXPECT_EQ(j.GetArrayItem(0), nullptr);
  CJSON arr;
  ASSERT_TRUE(arr.Parse("[10,20,30]"));
  EXPECT_EQ(arr.GetObjectItem("0"), nullptr);
  EXPECT_EQ(arr.GetArraySize(), 3);
  // A negative index is taken as the first item, while an index past the end gives null.
  EXPECT_EQ(arr.GetArrayItem(-5)->valueint, 10);
  EXPECT_EQ(arr.GetArrayItem(2)->valueint, 30);
  EXPECT_EQ(arr.GetArrayItem(3), nullptr);
}

TEST(CJSON, BuildingLists) {
  CJSON arr;
  ASSERT_TRUE(arr.Parse("[1,2,3]"));
  // Appending to a parsed array keeps every item.
  ASSERT_TRUE(arr.AddItemToArray(CJSON::CreateNumber(4)));
  EXPECT_EQ(Compact(arr), "[1,2,3,4]");
  // The second argument puts the item at the front; child must then point to it, while last keeps
  // pointing to the 4.
  ASSERT_TRUE(arr.AddItemToArray(CJSON::CreateNumber(0), true));
  EXPECT_EQ(Compact(arr), "[0,1,2,3,4]");
  EXPECT_EQ(arr.child->valueint, 0);
  EXPECT_EQ(arr.last->valueint, 4);

  struct Insert {
    int which;
    const char* after;
    int last;
  };
  // The new item goes after the one at the given index: on [0,1,2,3,4], index 0 places the 9
  // second. An index past the end, or -1, appends. The rows run in order on the same list, so each
  // expected text builds on the one before.
  const Insert inserts[] = {{0, "[0,9,1,2,3,4]", 4},
                            {5, "[0,9,1,2,3,4,9]", 9},
                            {100, "[0,9,1,2,3,4,9,9]", 9},
                            {-1, "[0,9,1,2,3,4,9,9,9]", 9}};
  for (const Insert& ins : inserts) {
    ASSERT_TRUE(arr.InsertItemToArray(ins.which, CJSON::CreateNumber(9)));
    EXPECT_EQ(Compact(arr), ins.after) << ins.which;
    EXPECT_EQ(arr.last->valueint, ins.last);
  }
  EXPECT_FALSE(arr.InsertItemToArray(0, nullptr));
  // The links stay consistent both ways.
  int n = 0;
  // Walks backwards from last, which catches an insertion that set next but forgot prev; the
  // prints above follow the list only forwards.
  for (CJSON* c = arr.last; c != nullptr; c = c->prev) n++;
  EXPECT_EQ(n, arr.GetArraySize());

  ASSERT_TRUE(arr.DeleteItemFromArray(0));
  EXPECT_EQ(Compact(arr), "[9,1,2,3,4,9,9,9]");
  // Deleting the tail by pointer must also move last back to the item before it, or a later append
  // would link to freed memory.
  ASSERT_TRUE(arr.DeleteItemFromArray(arr.last));
  EXPECT_EQ(Compact(arr), "[9,1,2,3,4,9,9]");
  EXPECT_FALSE(arr.DeleteItemFromArray(50));
  // The cast names the overload that takes a node, as opposed to the one that takes an index.
  EXPECT_FALSE(arr.DeleteItemFromArray(static_cast<CJSON*>(nullptr)));
  CJSON other;
  ASSERT_TRUE(other.Parse("[5]"));
  // The list must confirm that the node is its own before unlinking it; otherwise it would free an
  // item that the other tree still owns.
  EXPECT_FALSE(arr.DeleteItemFromArray(other.child));  // not an item of this list
  EXPECT_EQ(Compact(other), "[5]");
  EXPECT_EQ(arr.SearchItemInArray(1)->valueint, 1);
  EXPECT_EQ(arr.SearchItemInArray(7), nullptr);

  std::unique_ptr<CJSON> empty(CJSON::CreateArray());
  ASSERT_TRUE(empty->AddItemToArray(CJSON::CreateTrue(), true));
  // With a single item, child and last are the same node, even when it was added at the front.
  EXPECT_EQ(empty->child, empty->last);
  std::unique_ptr<CJSON> str(CJSON::CreateString("s"));
  CJSON* item = CJSON::CreateNull();
  // A refused add leaves ownership with the caller, which is why the node is deleted by hand
  // below.
  EXPECT_FALSE(str->AddItemToArray(item));
  delete item;
}

TEST(CJSON, BuildingObjects) {
  std::unique_ptr<CJSON> o(CJSON::CreateObject());
  EXPECT_TRUE(o->AddNullToObject("n"));
  EXPECT_TRUE(o->AddTrueToObject("t"));
  EXPECT_TRUE(o->AddFalseToObject("f"));
  EXPECT_TRUE(o->AddNumberToObject("num", 42));
  EXPECT_TRUE(o->AddStringToObject("s", "text"));
  // Adding under an existing name does not replace the earlier member; both stay, in order of
  // insertion.
  EXPECT_TRUE(o->AddStringToObject("s", "duplicate"));
  const int ints[] = {1, 2};
  const double dbls[] = {0.5};
  const float flts[] = {2.0f};
  const char* const strs[] = {"a", "b"};
  EXPECT_TRUE(o->AddItemToObject("ints", CJSON::CreateIntArray(ints, 2)));
  EXPECT_TRUE(o->AddItemToObject("d", CJSON::CreateDoubleArray(dbls, 1)));
  EXPECT_TRUE(o->AddItemToObject("fl", CJSON::CreateFloatArray(flts, 1)));
  EXPECT_TRUE(o->AddItemToObject("strs", CJSON::CreateStringArray(strs, 2)));
  // A count of 0 gives an empty array node and not null, so it can be added like any other.
  EXPECT_TRUE(o->AddItemToObject("none", CJSON::CreateStringArray(strs, 0)));
  EXPECT_EQ(Compact(*o),
            "{\"n\":null,\"t\":true,\"f\":false,\"num\":42,\"s\":\"text\",\"s\":\"duplicate\",\"ints\":[1,2],"
            "\"d\":[0.5000000],\"fl\":[2],\"strs\":[\"a\",\"b\"],\"none\":[]}");
  // Deletion ignores case and removes only the first match, so the second "s" member is the one
  // found afterwards.
  EXPECT_TRUE(o->DeleteItemFromObject("S"));
  EXPECT_STREQ(o->GetObjectValueString("s"), "duplicate");
  EXPECT_FALSE(o->DeleteItemFromObject("absent"));
  std::unique_ptr<CJSON> arr(CJSON::CreateArray());
  // Named members are refused on an array.
  EXPECT_FALSE(arr->AddNumberToObject("x", 1));
  EXPECT_FALSE(arr->DeleteItemFromObject("x"));
  // Emptying frees the children but keeps the node's type, so it still prints as an object and
  // accepts new members.
  o->Empty();
  EXPECT_EQ(o->child, nullptr);
  EXPECT_EQ(Compact(*o), "{}");
  // A root emptied is reused, as the statistics client does.
  ASSERT_TRUE(o->AddNumberToObject("again", 1));
  EXPECT_EQ(Compact(*o), "{\"again\":1}");
}

// The items are siblings on one level, so the nesting limit does not apply. The real check comes
// when j goes out of scope: a destructor that called itself once per sibling would go 200000 calls
// deep and could exhaust the stack.
TEST(CJSON, LongListsAreFreedWithoutDeepRecursion) {
  std::string doc = "[";
  for (int i = 0; i < 200000; i++) doc += i ? ",0" : "0";
  doc += "]";
  CJSON j;
  ASSERT_TRUE(j.Parse(doc.c_str()));
  EXPECT_EQ(j.GetArraySize(), 200000);
}

// Points the documents path at the sandbox, so ToFile writes below it in OrvelDebug/json. The base
// SetUp must run first because it provides the folder that Dir() names.
class CJSONToFile : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    std::string unit;
    ASSERT_TRUE(plat::fromNative(Dir().c_str(), &unit));
    TStringNomFitx::Set_this_Path_MyDocuments(unit.c_str());
  }
  void TearDown() override {
    // The path is static and outlives the test, so it is cleared before the base class tears down
    // the folder it refers to.
    TStringNomFitx::Set_this_Path_MyDocuments("");
    SandboxedTest::TearDown();
  }
};

TEST_F(CJSONToFile, WritesAFormattedCopyWithSecretsMasked) {
  CJSON j;
  // Sensitive names occur at the top level, inside a nested object, and with an object as value.
  // In that last case the whole value of Token has to go, which is why the key "v" is searched for
  // below.
  ASSERT_TRUE(
      j.Parse("{\"event\":\"login\",\"SessionId\":\"sess-123\",\"Pwd\":\"hunter2\",\"Token\":{\"v\":1},"
              "\"user\":{\"Password\":\"p4ss\",\"name\":\"ana\"},\"sesionOK\":true}"));
  // The second argument takes raw text and the third a parsed tree; the tests pass one and leave
  // the other null.
  CJSON::ToFile("record.json", nullptr, &j);
  const std::string text = sandbox::ReadFile(Path("OrvelDebug/json/record.json"));
  ASSERT_GE(text.size(), 3u);
  // The file starts with the three-byte UTF-8 byte order mark.
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  for (const char* secret : {"sess-123", "hunter2", "p4ss", "\"v\""})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_NE(text.find("\"event\":\t\"login\""), std::string::npos);
  EXPECT_NE(text.find("\"name\":\t\"ana\""), std::string::npos);
  // A masked value leaves its length and a digest: "sess-123" has 8 characters.
  EXPECT_NE(text.find("<8 bytes #"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  // The copy is still JSON.
  CJSON back;
  // The offset of 3 steps over the byte order mark.
  EXPECT_TRUE(back.Parse(text.c_str() + 3));
  // Zero is what an object reports as its array size; the name read on the next line shows that
  // its unmasked members survived.
  EXPECT_EQ(back.GetObjectItem("user")->GetArraySize(), 0);
  EXPECT_STREQ(back.GetObjectItem("user")->GetObjectValueString("name"), "ana");
}

TEST_F(CJSONToFile, AnUnparsableTextIsWrittenOnlyAsItsLengthAndDigest) {
  CJSON::ToFile("bad.json", "sessionId=secret-value&Token=zzz not json", nullptr);
  const std::string text = sandbox::ReadFile(Path("OrvelDebug/json/bad.json"));
  // Searching backwards from position 0 can only match at the very start, so this is a "starts
  // with" test. The 41 is the length of the whole text passed in, and the digest after '#' is left
  // unchecked.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF"
                       "JSON File parse problems: \r\n<41 bytes #",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("secret-value"), std::string::npos);
}

TEST_F(CJSONToFile, NamesThatLeaveTheFolderAreRefused) {
  CJSON j;
  ASSERT_TRUE(j.Parse("{}"));
  // Covers a parent folder, a subfolder with either kind of slash, an empty name and a drive
  // prefix.
  for (const char* name : {"../escape.json", "a/b.json", "..", "", "C:x.json", "sub\\x.json"}) {
    CJSON::ToFile(name, nullptr, &j);
  }
  EXPECT_FALSE(sandbox::Exists(Path("escape.json")));
  // The folder must be missing too: a refused name may not leave a half-made path behind.
  EXPECT_FALSE(sandbox::Exists(Path("OrvelDebug/json/a")));
  // A plain name replaces the earlier copy.
  CJSON::ToFile("same.json", nullptr, &j);
  ASSERT_TRUE(j.AddStringToObject("k", "v"));
  CJSON::ToFile("same.json", nullptr, &j);
  // Comparing the whole content shows that the second write neither appended to the first copy nor
  // left part of it.
  EXPECT_EQ(sandbox::ReadFile(Path("OrvelDebug/json/same.json")), "\xEF\xBB\xBF{\n\t\"k\":\t\"v\"\n}\n");
}

namespace {
// Never reset, which does no harm because only the difference between two readings matters.
double g_reloj = 0.0;
// Every reading is 300 ms after the one before: any timed scope is slow.
double RelojLento() { return g_reloj += 300.0; }
}  // namespace

TEST(CJSON, ASlowParseIsLoggedWithoutItsText) {
  // The clock source is shared by the whole process, so it is set just for this test and withdrawn
  // before the checks.
  TRegTimingFunction::SetTickSource(&RelojLento);
  LogCapture cap(8);
  {
    CJSON j;
    EXPECT_TRUE(j.Parse("{\"Token\":\"tok-secret-1\"}"));
  }
  TRegTimingFunction::SetTickSource(nullptr);
  // One parse must give exactly one line, so an empty log cannot pass the search for the token
  // below.
  EXPECT_EQ(cap.Count("CJSON::Parse"), 1);
  for (const std::string& l : cap.Lines()) EXPECT_EQ(l.find("tok-secret-1"), std::string::npos) << l;
}

TEST(CJSON, AddFirstOnThreeItemsGivesFourWithTheNewFirst) {
  // The same call works on an object, where the new item goes in without a name. That is why the
  // links are checked here and not a print.
  for (const char* doc : {"[1,2,3]", "{\"a\":1,\"b\":2,\"c\":3}"}) {
    CJSON j;
    ASSERT_TRUE(j.Parse(doc));
    CJSON* nuevo = CJSON::CreateString("new");
    ASSERT_TRUE(j.AddItemToArray(nuevo, true));
    EXPECT_EQ(j.child, nuevo) << doc;
    EXPECT_EQ(nuevo->prev, nullptr);
    ASSERT_NE(nuevo->next, nullptr);
    EXPECT_EQ(nuevo->next->prev, nuevo);
    int n = 0;
    for (CJSON* c = j.child; c != nullptr; c = c->next) n++;
    EXPECT_EQ(n, 4) << doc;
    EXPECT_EQ(j.last->valueint, 3) << doc;
  }
}

TEST_F(CJSONTest, LongDigitRunsAndZeroWithAHugeExponentReadAsPythonsJson) {
  // The digit runs are longer than a double's range of about 1.8e308, so gathering the digits
  // first and scaling afterwards would overflow: 1 followed by 400 zeros with e-400 is simply 1. A
  // zero with a huge exponent must stay 0 and not become 0 times infinity, which is NaN.
  const std::vector<std::string> texts = {
      "0." + std::string(330, '1'),
      "1" + std::string(400, '0') + "e-400",
      "-" + std::string(350, '9') + "e-349",
      "0e999",
      "-0.0E+400",
      "0." + std::string(300, '0') + "25",
      "123456789012345678901234567890",
      "0.000000000000000000001234567890123456789",
      "4.5",
  };
  std::string input = "[";
  for (const std::string& t : texts) {
    if (input.size() > 1) input += ",";
    CJSON j;
    ASSERT_TRUE(j.Parse(t.c_str())) << t;
    ASSERT_EQ(j.GetType(), CJSON_Number) << t;
    char ours[64];
    // Seventeen significant digits are enough to give back the same double, so this step adds no
    // error to the comparison.
    std::snprintf(ours, sizeof ours, "%.17g", j.valuedouble);
    input += "[" + peers::Json::Quote(t) + "," + peers::Json::Quote(ours) + "," + peers::Json::Quote(Compact(j)) + "]";
  }
  input += "]";
  // Per text: our value within a part in 1e15 of Python's, and our print is JSON.
  const std::string out = RunPyOn(Dir(), input,
                                  "def ok(t, v, p):\n"
                                  "    want, got = json.loads(t), float(v)\n"
                                  "    try:\n"
                                  "        json.loads(p, parse_constant=lambda c: 1 / 0)\n"
                                  "    except Exception:\n"
                                  "        return False\n"
                                  "    return abs(got - want) <= 1e-15 * abs(want)\n"
                                  "print(json.dumps([ok(t, v, p) for t, v, p in IN]))\n");
  peers::Json res;
  ASSERT_TRUE(peers::Json::Parse(out, res)) << out;
  ASSERT_EQ(res.Size(), texts.size());
  for (size_t i = 0; i < texts.size(); i++) EXPECT_TRUE(res[i].Bool()) << texts[i].substr(0, 40);
}

namespace {

// Compact's counterpart for the strict printer, which promises valid UTF-8 JSON where the lenient
// ones may drop control bytes or pass raw bytes through.
std::string Strict(const CJSON& j) {
  DString s;
  EXPECT_TRUE(j.PrintUnformattedStrict(s));
  return s.c_str();
}

TEST(CJSON, StrictPrintEscapesControlBytesAndReplacesWhatIsNotUtf8) {
  struct Case {
    const char* text;
    const char* strict;
  };
  // EF BF BD is U+FFFD in UTF-8. E2 82 is a good start cut short by 'x', so the pair gives one
  // mark and the x is kept; in ED A0 80 the A0 may not follow ED, so each of the three bytes gets
  // its own. Byte 7F is not escaped.
  const Case cases[] = {
      {"plain \"q\" \\ \t", "\"plain \\\"q\\\" \\\\ \\t\""},
      {"a\x01"
       "b\x1F"
       "c\x7F",
       "\"a\\u0001b\\u001fc\x7F\""},
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // A Windows code-page name: each byte that starts no sequence is one U+FFFD.
      {"Caf\xE9 \xC0\xFF", "\"Caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\""},
      // A cut sequence is one U+FFFD for its well-formed start.
      {"\xE2\x82x", "\"\xEF\xBF\xBDx\""},
      {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},
      // Overlong forms, surrogates and code points past U+10FFFF are refused.
      {"\xC1\x81", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\x80", "\"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CJSON> s(CJSON::CreateString(c.text));
    EXPECT_EQ(Strict(*s), c.strict) << c.text;
  }
  // Member names too; the lenient print keeps its own rules.
  std::unique_ptr<CJSON> o(CJSON::CreateObject());
  o->AddStringToObject("n\xE9\x02", "v");
  EXPECT_EQ(Strict(*o), "{\"n\xEF\xBF\xBD\\u0002\":\"v\"}");
  // The lenient print keeps the lone byte E9 as it is and drops byte 2.
  EXPECT_EQ(Compact(*o), "{\"n\xE9\":\"v\"}");
}

TEST(CJSON, StrictPrintWritesNumbersThatAreNotFiniteAsNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    const char* strict;
  } cases[] = {{inf, "null"},      {-inf, "null"}, {std::nan(""), "null"},
               {2.5, "2.5000000"}, {7, "7"},       {1e-7, "1.000000e-07"}};
  for (const auto& c : cases) {
    std::unique_ptr<CJSON> n(CJSON::CreateNumber(c.v));
    EXPECT_EQ(Strict(*n), c.strict) << c.v;
    // Finite numbers must print the same in both modes; the others are left out because the
    // lenient printer writes them in a form that is not JSON.
    if (std::isfinite(c.v)) {
      EXPECT_EQ(Compact(*n), c.strict);
    }
  }
}

TEST_F(CJSONTest, StrictPrintOfAnyBytesIsWhatPythonReadsFromThemWithReplacement) {
  // Random byte texts (fixed seed): the strict print must be valid UTF-8 JSON
  // whose strings are Python's "replace" decoding of the bytes.
  uint32_t state = 12345;
  // A linear congruential generator that relies on unsigned 32-bit wrap-around. It returns bits 16
  // to 23, because the lowest bits of such a generator repeat quickly. The state is captured by
  // reference, so each call moves it on.
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0xFF;
  };
  std::unique_ptr<CJSON> arr(CJSON::CreateArray());
  std::string hexes;
  for (int i = 0; i < 300; i++) {
    std::string bytes;
    const int n = 1 + static_cast<int>(next() % 12);
    for (int k = 0; k < n; k++) {
      // A draw divisible by 5 becomes a continuation byte between 80 and BF: 10 (0A) turns into
      // 8A, and 0 into 80.
      unsigned b = next();
      // Mostly high bytes and a few continuation-like runs, never a zero.
      if (b % 5 == 0) b = 0x80 | (b & 0x3F);
      // CreateString takes a zero-terminated text, so a zero byte would cut it short and it would
      // no longer match its hex copy.
      if (b == 0) b = 1;
      bytes.push_back(static_cast<char>(b));
    }
    arr->AddItemToArray(CJSON::CreateString(bytes.c_str()));
    char h[3];
    std::string hex;
    // The unsigned type matters: where char is signed, E9 would be widened to a negative int and
    // print as ffffffe9.
    for (unsigned char b : bytes) {
      std::snprintf(h, sizeof h, "%02x", b);
      hex += h;
    }
    // The hex copy is plain ASCII, so it carries the exact bytes to Python without depending on
    // the printer under test.
    hexes += (i ? "," : "") + std::string("\"") + hex + "\"";
  }
  const std::string printed = Strict(*arr);
  ASSERT_TRUE(sandbox::WriteFile(Path("strict.json"), printed));
  ASSERT_TRUE(sandbox::WriteFile(Path("hex.json"), "[" + hexes + "]"));
  // The strict print is read as bytes and decoded without replacement, so one invalid byte stops
  // the script and "ok" is never printed. Otherwise each string is compared with Python's own
  // replacement decoding, and up to five differing positions are listed.
  ASSERT_TRUE(
      sandbox::WriteFile(Path("check.py"),
                         "import json\n"
                         "got = json.loads(open(\"" +
                             Path("strict.json") +
                             "\", \"rb\").read().decode(\"utf-8\"))\n"
                             "want = [bytes.fromhex(h).decode(\"utf-8\", \"replace\") for h in json.load(open(\"" +
                             Path("hex.json") +
                             "\"))]\n"
                             "bad = [i for i in range(len(want)) if got[i] != want[i]]\n"
                             "print(\"ok\" if len(got) == len(want) and not bad else \"differ %r\" % bad[:5])\n"));
  EXPECT_EQ(RunPython("import runpy; runpy.run_path(\"" + Path("check.py") + "\")"), "ok\n");
}

}  // namespace
