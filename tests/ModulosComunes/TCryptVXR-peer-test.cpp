// The sealed texts against the peers' own opener and sealer (Python, Twofish
// from libnettle), which share no code with ours: both directions, every form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CJSON.h"
#include "Codecs.h"
#include "Enzipa.h"
#include "TCryptVXR.h"
#include "common/PythonOracle.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"

namespace {

// The key is pasted between double quotes into the Python program, so it must not contain quotes
// or backslashes.
const char kKey[] = "peer-test-key-of-31-characters.";

// The names are passed unchanged to both TCryptVXR and the Python module, so both sides must know
// each spelling.
const char* const kMethods[] = {"TwoFish", "TwoFishHexa", "TwoFishBase64", "ZipTwoFishBase64", "ZipTwoFishHexa"};

// Lengths 15 and 16 lie on either side of a block boundary, and one text holds multi-byte UTF-8.
// None contains a zero byte, because results are read back as C strings.
std::vector<std::string> Texts() {
  return {"",
          "x",
          std::string(15, 'a'),
          std::string(16, 'b'),
          "func=PRODUCTSTOINSTALL&sessionId=abc&Token=t",
          "{\"loginOK\":true,\"Idioma\":\"es\"}",
          "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC 100",
          std::string(3000, 'w')};
}

// Writes input and program into the sandbox directory, runs Python on them and hands back the
// parsed result.
class SealedTextsWithPeers : public SandboxedTest {
 protected:
  // Runs a Python program with the peers' crypto module imported as pc; the
  // program reads in.json and prints one JSON value.
  peers::Json RunPy(const std::string& body, const std::string& input) {
    // Input goes through a file, so its texts need JSON quoting only and never become Python
    // source. The checks in this method are EXPECT because gtest's ASSERT macros cannot be used in
    // a function that returns a value.
    EXPECT_TRUE(sandbox::WriteFile(Path("in.json"), input));
    const std::string program = "import json, sys\nsys.path.insert(0, \"" + peers::PeersDir() +
                                "\")\nimport peer_crypto as pc\nKEY = \"" + kKey + "\"\nIN = json.load(open(\"" +
                                Path("in.json") + "\", encoding=\"utf-8\"))\n" + body;
    EXPECT_TRUE(sandbox::WriteFile(Path("prog.py"), program));
    const std::string out = RunPython("import runpy; runpy.run_path(\"" + Path("prog.py") + "\")");
    peers::Json j;
    std::string error;
    // On a parse error the raw output is shown, which is where a failed Python run would become
    // visible.
    EXPECT_TRUE(peers::Json::Parse(out, j, &error)) << error << " in: " << out;
    return j;
  }
};

// Each call builds a new object, so no state passes from one sealed text to the next.
std::string Seal(const char* method, const std::string& text) {
  TCryptVXR c(method);
  c.Carga_Llave(kKey);
  DString out;
  c.Encripta(DString(text.c_str()), out);
  return out.c_str();
}

}  // namespace

TEST_F(SealedTextsWithPeers, OursAreOpenedStrictlyByThePeers) {
  std::string input = "[";
  std::vector<std::pair<std::string, std::string>> cases;
  for (const char* m : kMethods)
    for (const std::string& t : Texts()) {
      // Cases and JSON entries are added in the same order, which lets result i be matched with
      // case i later.
      cases.emplace_back(m, t);
      // The text starts as a lone bracket, so a size above 1 means an entry is already there and a
      // comma is due.
      if (input.size() > 1) input += ",";
      input += "[" + peers::Json::Quote(m) + "," + peers::Json::Quote(Seal(m, t)) + "]";
    }
  input += "]";
  // One Python run opens all 40 texts, five methods times eight texts, rather than starting an
  // interpreter for each.
  const peers::Json res = RunPy("print(json.dumps([pc.open_sealed(m, KEY, s).as_dict() for m, s in IN]))", input);
  // This must stop the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(res.Size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    const peers::Json& r = res[i];
    EXPECT_TRUE(r["ok"].Bool()) << cases[i].first << " " << cases[i].second.size() << ": "
                                << (r["problems"].Size() ? r["problems"][0].Str() : "");
    EXPECT_EQ(r["text"].Str(), cases[i].second) << cases[i].first;
  }
}

TEST_F(SealedTextsWithPeers, ThePeersSealsAreOpenedByOurs) {
  std::string input = "[";
  std::vector<std::pair<std::string, std::string>> cases;
  for (const char* m : kMethods)
    for (const std::string& t : Texts()) {
      cases.emplace_back(m, t);
      if (input.size() > 1) input += ",";
      input += "[" + peers::Json::Quote(m) + "," + peers::Json::Quote(t) + "]";
    }
  input += "]";
  // The reverse direction: plain texts go out, and the peers return one sealed string for each.
  const peers::Json res = RunPy("print(json.dumps([pc.seal(m, KEY, t) for m, t in IN]))", input);
  ASSERT_EQ(res.Size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    TCryptVXR c(cases[i].first.c_str());
    c.Carga_Llave(kKey);
    DString out;
    EXPECT_TRUE(c.Desencripta(DString(res[i].Str().c_str()), out)) << cases[i].first;
    EXPECT_EQ(std::string(out.c_str()), cases[i].second) << cases[i].first;
  }
}

TEST_F(SealedTextsWithPeers, LaunchParametersOfTheWebPageOpen) {
  const std::string prefix = "orvelinstallwizard:";
  // The flag tells the test whether the opened bytes still have to be inflated.
  struct Case {
    std::vector<std::string> args;
    bool compressed;
  };
  const Case cases[] = {
      {{"--no-compress"}, false},
      {{"--no-compress", "--set", "Idioma=es"}, false},
      {{}, true},
      {{"--set", "Email=\xC3\xA9@example.test", "--pad-to", "600"}, true},
  };
  for (const Case& c : cases) {
    std::string param, error;
    ASSERT_TRUE(peers::MakeLaunchParam(kKey, c.args, &param, &error)) << error;
    // The prefix is confirmed before it is cut off, so the rest is the sealed text alone.
    ASSERT_EQ(param.compare(0, prefix.size(), prefix), 0);
    const std::string env = param.substr(prefix.size());
    // The plain Base64 form is used even for compressed parameters. The object then only
    // deciphers, and the inflation is checked as a separate step.
    TCryptVXR crypt("TwoFishBase64");
    crypt.Carga_Llave(kKey);
    DString opened;
    ASSERT_TRUE(crypt.Desencripta(DString(env.c_str()), opened));
    std::string record;
    if (c.compressed) {
      // The opened bytes are the zlib stream and its zero padding.
      DString raw;
      // The decoded size less the 16-byte IV gives the stream with its padding. A string length
      // would not do, as compressed data may contain zero bytes.
      const int n = CodBase64Str_to_String(env.c_str(), raw) - 16;
      ASSERT_GT(n, 0);
      std::vector<unsigned char> big(1 << 16);
      // Goes in as the room available and comes back as the inflated size.
      int len = static_cast<int>(big.size());
      ASSERT_TRUE(Desenzipa_MEM_MEM(opened.c_str(), n, big.data(), len));
      record.assign(reinterpret_cast<const char*>(big.data()), static_cast<size_t>(len));
    } else {
      record = opened.c_str();
    }
    peers::Json j;
    ASSERT_TRUE(peers::Json::Parse(record, j, &error)) << error << " " << record;
    EXPECT_TRUE(j["loginOK"].Bool());
    CJSON ours;
    ASSERT_TRUE(ours.Parse(record.c_str())) << record;
    // The record spells this name loginOK, so our reader must match names without regard to case;
    // the next lookup does the same for sessionId.
    EXPECT_TRUE(ours.GetObjectValueTrue("loginok"));
    EXPECT_STREQ(ours.GetObjectValueString("SESSIONID"), "web-session-1");
    EXPECT_EQ(j["sessionId"].Str(), "web-session-1");
    // The size test comes first, so shorter argument lists are never indexed out of range.
    if (c.args.size() >= 3 && c.args[1] == "--set" && c.args[2] == "Idioma=es") {
      EXPECT_EQ(j["Idioma"].Str(), "es");
    }
  }
}
