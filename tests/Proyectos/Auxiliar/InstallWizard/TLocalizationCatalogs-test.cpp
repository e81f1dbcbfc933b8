// The catalogs the build places beside the programs: both languages load with
// our reader, every key the wizard knows so far is translated in both, and the
// messages with arguments take the arguments their callers give.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TLocalization.h"
#include "TMonitorProc.h"
#include "common/Sandbox.h"

namespace {

// Loads the message catalogs from the build tree in English and Spanish and checks the translated
// texts that come out of them. The tests over the whole key list look for missing translations and
// for conversions that differ between the languages; the others fill chosen messages with sample
// arguments and compare the result. A test that reads texts first creates a TLocalization, then
// gives it this folder as lookup prefix, and only then adds the catalog "messages". The lookup
// functions take no localization object, so the one in scope decides the language and has to
// outlive the lookups.
const std::string kLocale = std::string(SEYVAN_BUILD_DIR) + "/SeyvanDownloader/ovwlocale/";

// Two tests walk this list, so a key added here needs a text in both catalogs, with conversions
// that agree. The order is free, because the languages are compared by position in this same
// array, and a repeated key would only be checked twice.
const char* const kKeys[] = {
    "Txt.Button.Cancel",
    "Txt.Button.Central.CancelledEnd",
    "Txt.Button.Central.ErrorEnd",
    "Txt.Button.Central.NoOkEnd",
    "Txt.Button.Central.OkEnd",
    "Txt.Button.Central.StartSearch",
    "Txt.Button.Left.update",
    "Txt.Button.Next",
    "Txt.Button.OK",
    "Txt.Button.Retry",
    "Txt.Err.Access.Path",
    "Txt.Err.Bad.Params.Received",
    "Txt.Err.Connection.WPDDevice.Lost",
    "Txt.Err.Connection.WPDDevice.Lost.Query",
    "Txt.Err.No.Params.Received",
    "Txt.General.Txt.Install.Optional",
    "Txt.General.Txt.Install.SD",
    "Txt.General.Txt.Null",
    "Txt.General.Txt.Warn.Exit_Downloading",
    "Txt.General.Txt.Warn.NoDevices",
    "Txt.LoginDialog.Txt.LogUserPwd.Err",
    "Txt.LoginDialog.Txt.Pwd",
    "Txt.LoginDialog.Txt.User",
    "Txt.MgrComm.DownloadFile.Downloading",
    "Txt.MgrComm.DownloadFile.Uncompressing",
    "Txt.MgrComm.InstallProduct.Installing",
    "Txt.MgrComm.Er.Mail.Send.Mail",
    "Txt.MgrComm.Er.Mail.Send.Mail.Header_User_Comments",
    "Txt.MgrComm.Er.Mail.Send.Mail.Note",
    "Txt.MgrComm.Err.AccessingUnit",
    "Txt.MgrComm.Err.BlockedFile",
    "Txt.MgrComm.Err.CreatingFolder",
    "Txt.MgrComm.Err.DownloadData.BadResponse",
    "Txt.MgrComm.Err.DownloadData.NoAnswer",
    "Txt.MgrComm.Err.DownloadFile",
    "Txt.MgrComm.Err.DownloadFile.CreatingFolder",
    "Txt.MgrComm.Err.ExeData.IncorrectFormat",
    "Txt.MgrComm.Err.Installing.NoSpaceDevice",
    "Txt.MgrComm.Err.Login.BadResponse",
    "Txt.MgrComm.Err.Login.KO",
    "Txt.MgrComm.Err.Login.NoProducts",
    "Txt.MgrComm.Err.Products.BadPath",
    "Txt.MgrComm.Err.Products.BadResponse",
    "Txt.MgrComm.Err.Products.KO",
    "Txt.MgrComm.Err.Products.NoProductLinks",
    "Txt.MgrComm.Err.Tiles.NO.Installed.No.Overview",
    "Txt.MgrComm.Err.VerifyProcess",
    "Txt.MgrComm.Transferred1",
    "Txt.MgrComm.Transferred2",
    "Txt.MgrComm.Transferred3",
    "Txt.MgrComm.Transferred4",
    "Txt.MgrDevices.Button.Downloads.HyperLink",
    "Txt.MgrDevices.Button.Manual.Search.HyperLink",
    "Txt.MgrDevices.Err.Txt.Connect",
    "Txt.MgrDevices.Err.UploadFileServer",
    "Txt.MgrDevices.Txt.CheckDevs",
    "Txt.MgrDevices.Txt.CheckDevs.Update",
    "Txt.MgrDevices.Txt.Connect",
    "Txt.MgrDevices.Txt.Connect.FTP",
    "Txt.MgrDevices.Txt.ConnectDevs",
    "Txt.MgrDevices.Txt.ConnectDevs.ProductsToInstall",
    "Txt.MgrDevices.Txt.External.Unit",
    "Txt.MgrDevices.Txt.Fill.Fields.FTP",
    "Txt.MgrDevices.Txt.FindFolder",
    "Txt.MgrDevices.Txt.Free.Space",
    "Txt.MgrDevices.Txt.IPFTP",
    "Txt.MgrDevices.Txt.InstallationCancelled",
    "Txt.MgrDevices.Txt.InstallingProduct",
    "Txt.MgrDevices.Txt.Internal.Unit",
    "Txt.MgrDevices.Txt.Link",
    "Txt.MgrDevices.Txt.NoSpace.WayBack",
    "Txt.MgrDevices.Txt.ProductInstalled",
    "Txt.MgrDevices.Txt.Products.Installed.List",
    "Txt.MgrDevices.Txt.Products.NotInstalled.List",
    "Txt.MgrDevices.Txt.Support.HyperLink",
    "Txt.MgrDevices.Txt.Scanning",
    "Txt.MgrDevices.Txt.Products.Already.Installed",
    "Txt.MgrDevices.Txt.Products.Size",
    "Txt.MgrDevices.Txt.SearchDevs",
    "Txt.MgrDevices.Txt.SelectDevs",
    "Txt.MgrDevices.Txt.Wait",
    "Txt.MgrDevices.Txt.WifiLink",
    "Txt.MgrDevices.Win.Button.NoOk.Cancelar",
    "Txt.MgrDevices.Win.Button.NoOk.Overwrite",
    "Txt.MgrDevices.Win.Button.Ok.Aceptar",
    "Txt.MgrDevices.Win.Button.Ok.Overwrite",
    "Txt.MgrDevices.Win.Txt.Files.Installed",
    "Txt.MgrUtils.Err.DataDevice",
    "Txt.MgrUtils.Warn_UpdateOrvelaUploader",
};

// Looks for the files themselves, so a catalog that was not built or lies in another folder shows
// up by its path, apart from any trouble in loading it. The folder names, en_UK and es_ES, are
// part of what is checked.
TEST(BuiltCatalogs, LieBesideThePrograms) {
  EXPECT_TRUE(sandbox::Exists(kLocale + "en_UK/LC_MESSAGES/messages.mo"));
  EXPECT_TRUE(sandbox::Exists(kLocale + "es_ES/LC_MESSAGES/messages.mo"));
}

// A key without a translation is recognised by the lookup handing the key itself back, so a text
// equal to its key counts as missing. An empty translation would pass that comparison and is
// therefore checked on its own.
TEST(BuiltCatalogs, EveryKnownKeyIsTranslatedInBoth) {
  for (int language : {wxLANGUAGE_ENGLISH, wxLANGUAGE_SPANISH}) {
    TLocalization loc(language);
    loc.AddCatalogLookupPathPrefix(kLocale.c_str());
    // Stops the test here when the catalog does not load; going on would report a failure for each
    // key and hide the real cause.
    ASSERT_TRUE(loc.AddCatalog("messages", language, nullptr)) << language;
    for (const char* key : kKeys) {
      // Held as a std::string so that the comparison with the key below goes by content and not by
      // pointer.
      const std::string text = GetTranslation(key);
      EXPECT_NE(text, key) << language << " " << key;
      EXPECT_FALSE(text.empty()) << language << " " << key;
    }
  }
}

// Compares whole sentences, so the place and order of the arguments, the punctuation and the
// blanks at the end all count. Rewording one of these messages in a catalog means changing the
// text here too.
TEST(BuiltCatalogs, MessagesTakeTheirCallersArguments) {
  struct Case {
    int language;
    std::string got;
    const char* expected;
  };
  // Gives the object back through a pointer because it must still be alive when the caller looks
  // up its texts; a plain local would be gone on return.
  auto with = [](int language) {
    auto loc = std::make_unique<TLocalization>(language);
    loc->AddCatalogLookupPathPrefix(kLocale.c_str());
    // EXPECT and not ASSERT: the ASSERT macros of gtest leave with a plain return, which does not
    // compile in a lambda that returns a value.
    EXPECT_TRUE(loc->AddCatalog("messages", language, nullptr));
    return loc;
  };
  {
    // The braces around each language end the life of its object, so the English one is gone
    // before the Spanish one is created.
    auto loc = with(wxLANGUAGE_ENGLISH);
    // The order is free space first, then needed space. Both are plain texts here, so swapping
    // them would still format without complaint and give a false message.
    EXPECT_STREQ(GetTranslationF("Txt.MgrComm.Err.Installing.NoSpaceDevice", "1.00Gb", "2.50Gb").c_str(),
                 "There is not enough room on the device (free 1.00Gb, needed 2.50Gb).");
    // The amount goes in as an int, unlike the text arguments of the other messages in this test,
    // so the translation needs an integer conversion here.
    EXPECT_STREQ(GetTranslationF("Txt.General.Txt.Install.Optional", 512).c_str(),
                 "The products include 512 KB of optional files. Do you want to install them?");
    EXPECT_STREQ(GetTranslationF("Txt.MgrComm.Err.DownloadData.BadResponse", "Timeout was reached").c_str(),
                 "The web service did not answer as expected. Please try again later. Timeout was reached");
    // An empty argument is allowed and leaves the blank that stands before it, so the expected
    // text ends in one blank.
    EXPECT_STREQ(GetTranslationF("Txt.MgrComm.Err.Products.BadResponse", "").c_str(),
                 "The list of your products could not be read. ");
    EXPECT_STREQ(GetTranslationF("Txt.MgrDevices.Txt.Scanning", "/media/ana/SEYVAN").c_str(),
                 "Searching /media/ana/SEYVAN...");
    // The count travels as the text "2" and not as a number.
    EXPECT_STREQ(GetTranslationF("Txt.MgrDevices.Txt.SelectDevs", "2", "Maps").c_str(),
                 "Choose the devices for 2 Maps");
  }
  {
    auto loc = with(wxLANGUAGE_SPANISH);
    EXPECT_STREQ(GetTranslationF("Txt.MgrDevices.Txt.Free.Space", "Tarjeta SD", "3.00Gb").c_str(),
                 "Tarjeta SD: 3.00Gb libres");
    EXPECT_STREQ(GetTranslationF("Txt.MgrUtils.Warn_UpdateOrvelaUploader", "2.09").c_str(),
                 "Se está instalando una versión nueva (2.09). Espere, por favor...");
    // The argument is a single blank, which follows the blank already in the message: the expected
    // text ends in two.
    EXPECT_STREQ(GetTranslationF("Txt.MgrComm.Err.DownloadData.BadResponse", " ").c_str(),
                 "El servicio web no ha respondido como se esperaba. Inténtelo más tarde.  ");
    EXPECT_STREQ(GetTranslationF("Txt.MgrDevices.Txt.Scanning", "/media/ana/SEYVAN").c_str(),
                 "Buscando en /media/ana/SEYVAN...");
  }
}

// The messages their callers always fill with one text (a file, a path, a
// product, a device): in both languages the text shows in the translation.
// The page's first text stands over the search button and, once a search has
// found nothing, over a page where that button is gone and the footer's link
// searches again: it names the search, never a button.
TEST(BuiltCatalogs, TheTextThatAsksToConnectNamesTheSearchNotAButton) {
  // One word that must not appear in the text and one that must, for each language.
  struct Case {
    int language;
    const char* button;
    const char* search;
  };
  // The Spanish search word is only a stem with its accent: it is found in "búsqueda" but not in
  // "buscar". The comparison minds upper and lower case, so "Search" at the start of a sentence
  // would not count as "search".
  for (const Case& c :
       {Case{wxLANGUAGE_ENGLISH, "button", "search"}, Case{wxLANGUAGE_SPANISH, "bot\u00f3n", "b\u00fasq"}}) {
    TLocalization loc(c.language);
    loc.AddCatalogLookupPathPrefix(kLocale.c_str());
    ASSERT_TRUE(loc.AddCatalog("messages", c.language, nullptr));
    const std::string text = GetTranslation("Txt.MgrDevices.Txt.ConnectDevs");
    EXPECT_EQ(text.find(c.button), std::string::npos) << text;
    EXPECT_NE(text.find(c.search), std::string::npos) << text;
  }
}

TEST(BuiltCatalogs, MessagesWithOneTextTakeIt) {
  // Each of these keys is in kKeys too; here they are the ones whose message is filled with a
  // single text.
  const char* const keys[] = {
      "Txt.MgrComm.Err.BlockedFile",
      "Txt.MgrComm.Err.DownloadFile",
      "Txt.MgrComm.Err.Products.NoProductLinks",
      "Txt.MgrComm.Err.VerifyProcess",
      "Txt.MgrDevices.Err.UploadFileServer",
      "Txt.MgrUtils.Err.DataDevice",
      "Txt.MgrComm.Err.DownloadData.BadResponse",
      "Txt.MgrComm.Err.Products.BadResponse",
      "Txt.Err.Access.Path",
      "Txt.MgrDevices.Txt.Scanning",
      "Txt.General.Txt.Install.SD",
      "Txt.MgrComm.Transferred3",
      "Txt.MgrDevices.Txt.Products.Installed.List",
      "Txt.MgrDevices.Txt.Products.NotInstalled.List",
  };
  const std::string arg = "/media/ana/SEYVAN/Maps/europe.rmap";
  for (int language : {wxLANGUAGE_ENGLISH, wxLANGUAGE_SPANISH}) {
    TLocalization loc(language);
    loc.AddCatalogLookupPathPrefix(kLocale.c_str());
    ASSERT_TRUE(loc.AddCatalog("messages", language, nullptr));
    for (const char* key : keys) {
      // The formatted text is copied into a std::string within this statement, before the
      // temporary that owns the characters goes away.
      const std::string text = GetTranslationF(key, arg.c_str()).c_str();
      // rfind with position 0 can only match at the very start, so it gives 0 just when the text
      // begins with "Txt.", which means that a key came back in place of a translation.
      EXPECT_NE(text.rfind("Txt.", 0), 0u) << language << " " << text;
      // The argument must be there whole: a conversion such as "%.10s" would cut the path and
      // fail.
      EXPECT_NE(text.find(arg), std::string::npos) << language << " " << text;
    }
  }
}

// The two transfer texts go to the HTTP client as its progress formats: the first
// takes the KB received when the size is unknown, the second a blank, the part
// received, a blank and the whole. The client must take both, and the progress
// reads as it should: no blank before the text, one blank between words.
TEST(BuiltCatalogs, TransferProgressTextsOfTheHttpClient) {
  // The two texts are of different kinds: unknownSize is the finished progress text, while
  // knownSize is a format that this test fills with its own two sizes.
  struct Case {
    int language;
    const char* unknownSize;
    const char* knownSize;
  } cases[] = {
      {wxLANGUAGE_ENGLISH, "512 KB transferred", "%s of %s transferred"},
      {wxLANGUAGE_SPANISH, "512 KB transferidos", "%s de %s transferidos"},
  };
  // The client keeps its formats in static state, which outlives this test, so the values found at
  // the start are saved and put back at the end.
  const DString defaultFmt1 = TInternetVXR::GetIdiomaMsg1();
  const DString defaultFmt2 = TInternetVXR::GetIdiomaMsg2();
  for (const Case& c : cases) {
    TLocalization loc(c.language);
    loc.AddCatalogLookupPathPrefix(kLocale.c_str());
    ASSERT_TRUE(loc.AddCatalog("messages", c.language, nullptr));
    const std::string t1 = GetTranslation("Txt.MgrComm.Transferred1");
    const std::string t2 = GetTranslation("Txt.MgrComm.Transferred2");
    TInternetVXR::SetIdiomaMsgs(t1.c_str(), t2.c_str());
    // Reading the formats back shows whether the client took them: one it refused would not come
    // back equal to what was given.
    EXPECT_STREQ(TInternetVXR::GetIdiomaMsg1().c_str(), t1.c_str()) << "refused by the client";
    EXPECT_STREQ(TInternetVXR::GetIdiomaMsg2().c_str(), t2.c_str()) << "refused by the client";

    TMonitorProc unknown;
    // A total of 0 stands for an unknown size and selects the first format, so 512 steps read as
    // "512 KB transferred".
    unknown.pasostot = 0;
    unknown.npasos = 512;
    InternetSetStrMonitorState(&unknown);
    EXPECT_STREQ(DString(unknown.texto_proceso).c_str(), c.unknownSize);

    TMonitorProc known;
    // Steps and total count KB: 1024 of 2048 KB are 1,048,576 of 2,097,152 bytes, which is why
    // both are multiplied by 1024 before they go to FileSizeToString.
    known.pasostot = 2048;
    known.npasos = 1024;
    InternetSetStrMonitorState(&known);
    // The expected sizes come from FileSizeToString, so the test does not fix how a size and its
    // unit are written, only the words around them.
    DString done, total;
    TFitxUtils::FileSizeToString(1024ll * 1024, done, 2);
    TFitxUtils::FileSizeToString(2048ll * 1024, total, 2);
    char expected[256];
    std::snprintf(expected, sizeof expected, c.knownSize, done.c_str(), total.c_str());
    EXPECT_STREQ(DString(known.texto_proceso).c_str(), expected);
  }
  TInternetVXR::SetIdiomaMsgs(defaultFmt1.c_str(), defaultFmt2.c_str());
}

// A message with arguments must take the same arguments in every language: a
// translation whose conversions differ from the caller's shows the key instead.
TEST(BuiltCatalogs, EveryMessageHasTheSameConversionsInBothLanguages) {
  // Reads flags, width, precision, length and the conversion letter: "%5.2f" and "%lld" both match
  // whole. A numbered form such as "%1$s" does not match, and the count of '%' below then reports
  // it.
  const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|j|z|t)?[diouxXcfFeEgGaAs]");
  // Reduces a text to its conversion letters in order: "%s of %lld" gives "s", "d". Only the
  // letter is kept, so "%d" and "%lld" count as the same. The text comes by value because it is
  // edited.
  auto conversions = [&](std::string text) {
    // An escaped percent takes no argument and goes first: "100%% of %s" becomes "100 of %s", with
    // one '%' left to account for.
    for (size_t p = text.find("%%"); p != std::string::npos; p = text.find("%%")) text.erase(p, 2);
    std::vector<std::string> out;
    // The default-made iterator marks the end. The iterator refers to the characters of text, so
    // text must not change inside this loop.
    for (std::sregex_iterator i(text.begin(), text.end(), conversion), e; i != e; ++i) {
      const std::string m = i->str();
      out.push_back(m.substr(m.size() - 1));
    }
    // Every '%' left must have been a conversion.
    size_t percents = 0;
    for (char ch : text) percents += ch == '%';
    EXPECT_EQ(percents, out.size()) << text;
    return out;
  };
  // Filled in the first turn of the loop below and read in the second, so English has to stay
  // first in the list of languages.
  std::vector<std::vector<std::string>> english;
  for (int language : {wxLANGUAGE_ENGLISH, wxLANGUAGE_SPANISH}) {
    TLocalization loc(language);
    loc.AddCatalogLookupPathPrefix(kLocale.c_str());
    ASSERT_TRUE(loc.AddCatalog("messages", language, nullptr));
    size_t i = 0;
    for (const char* key : kKeys) {
      const std::vector<std::string> conv = conversions(GetTranslation(key));
      if (language == wxLANGUAGE_ENGLISH) {
        english.push_back(conv);
      } else {
        // The order counts as well as the letters: "s", "d" against "d", "s" fails, since
        // arguments are taken by position.
        EXPECT_EQ(conv, english[i]) << key;
      }
      ++i;
    }
  }
}

}  // namespace
