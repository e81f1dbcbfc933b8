/*
 * Checks how an error object builds its message from a kind, a friendly text, a technical text or
 * a file path, and when it writes a warning as it is destroyed. An object in strErr_REPORT mode
 * that still holds a message warns in its destructor unless Reported() or LogReport() came first.
 * That is why most tests use TStringErr_i, which stays silent, and the others call Reported()
 * before they end. The table of texts per kind is static and shared by all tests, so a test that
 * changes it must put the old text back.
 */
#include "TStringErr.h"

#include <gtest/gtest.h>

#include <string>

#include "TStringNomFitx.h"
#include "common/LogCapture.h"

namespace {

// The warning channel writes its lines at level 7, so the capture raises the threshold.
constexpr int kCaptureLevel = 8;

// Builds the complete line expected in the log, so the comparisons also cover its prefix.
std::string Aviso(const std::string& text) { return "[D] Warning_Orvela: (MT) " + text; }

}  // namespace

TEST(TStringErr, FreshObjectIsAnEmptyGenericError) {
  TStringErr e;
  EXPECT_STREQ(e.c_str(), "");
  EXPECT_EQ(e.errType, GenericError);
  EXPECT_EQ(e.errorCode, 0);
  EXPECT_EQ(e.repMode, strErr_REPORT);
  TStringErr t("texto");
  EXPECT_STREQ(t.c_str(), "texto");
  EXPECT_EQ(t.errType, GenericError);
  EXPECT_EQ(t.repMode, strErr_REPORT);
  // This object holds a text in report mode and would warn on leaving the scope; the empty one
  // above needs no such call.
  t.Reported();
  TStringErr_i i;
  EXPECT_EQ(i.repMode, strErr_IGNORE);
}

TEST(TStringErr, TextOfEachKindWithoutFriendlyText) {
  struct Case {
    int kind;
    const char* message;
  };
  const Case cases[] = {
      {1, "GenericError"},
      {2, "No Internet Available"},
      {3, "File Not found"},
      {4, "FileIsReadOnly"},
      {5, "PlatfotmNotOk"},
      {6, "FileNotFount_waiting"},
      {7, "Writing Error"},
      {8, "InternetErrorDownloading"},
      {9, "InternetErrorUpdating"},
      {10, "FileErrorReadOnly"},
      {11, ""},
      {12, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TStringErr_i e;
    // Set with a kind returns false for every row, even for kinds 11 and 12, whose table text is
    // empty.
    EXPECT_FALSE(e.Set(static_cast<EtypeError>(c.kind), nullptr, nullptr));
    EXPECT_STREQ(e.c_str(), c.message);
    EXPECT_EQ(e.errType, c.kind);
    EXPECT_STREQ(e.extraStr.c_str(), "");
  }
  // NoError has a table text too, yet Set with that kind does not put it in the message, as
  // FriendlyAndTechnicalTexts shows below.
  EXPECT_STREQ(TStringErr::typeErrorMessges[NoError], "No Error");
}

TEST(TStringErr, KindsOutsideTheTableKeepTheMessage) {
  // 0 and 13 lie just outside the kinds 1 to 12 that replace the message. The kind itself is
  // stored all the same; only the text stays.
  for (int kind : {0, 13, -1, 40}) {
    SCOPED_TRACE(kind);
    TStringErr_i e;
    e = "anterior";
    e.Set(static_cast<EtypeError>(kind), nullptr, nullptr);
    EXPECT_STREQ(e.c_str(), "anterior");
    EXPECT_EQ(e.errType, kind);
  }
}

TEST(TStringErr, EmptyTableTextClearsLikeVacia) {
  TStringErr_i e;
  e = "anterior";
  e.warningStr = "aviso";
  // Vacia alone would leave GenericError and an empty technical text, so the new kind and the
  // moved message have to be in place after the clearing.
  e.Set(static_cast<EtypeError>(12), nullptr, nullptr);
  EXPECT_STREQ(e.c_str(), "");
  EXPECT_STREQ(e.warningStr.c_str(), "");
  EXPECT_EQ(e.errType, 12);
  EXPECT_STREQ(e.extraStr.c_str(), "anterior");  // the generic message moved to the technical text
}

// A null technical text means the object chooses: the old message is kept there if its kind was
// GenericError or NoError, and otherwise the field ends up empty. A text from the caller, even an
// empty one, is taken as given.
TEST(TStringErr, TechnicalTextRule) {
  struct Case {
    const char* name;
    EtypeError firstKind;
    const char* firstMessage;
    const char* tech;
    const char* expectedExtra;
  };
  const Case cases[] = {
      {"generic message is kept as technical text", GenericError, "algo fallo", nullptr, "algo fallo"},
      {"a NoError message is kept too", NoError, "nada", nullptr, "nada"},
      {"a message of another kind is not kept", NoInternet, "sin red", nullptr, ""},
      {"the caller's technical text wins", GenericError, "algo fallo", "errno 5", "errno 5"},
      {"an empty technical text empties it", GenericError, "algo fallo", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringErr_i e;
    e.Set(c.firstKind, nullptr, c.firstMessage);
    e.Set(FileNotFound, c.tech, nullptr);
    EXPECT_STREQ(e.c_str(), "File Not found");
    EXPECT_EQ(e.errType, FileNotFound);
    EXPECT_STREQ(e.extraStr.c_str(), c.expectedExtra);
  }
}

TEST(TStringErr, FriendlyAndTechnicalTexts) {
  TStringErr_i e;
  e.Set(FileErrorWriting, "write() = -1", "No se pudo guardar");
  EXPECT_STREQ(e.c_str(), "No se pudo guardar");
  EXPECT_STREQ(e.extraStr.c_str(), "write() = -1");
  EXPECT_EQ(e.errType, FileErrorWriting);
  // An empty friendly text counts as a text and empties the message; only null selects the table's
  // text.
  e.Set(FileErrorWriting, nullptr, "");
  EXPECT_STREQ(e.c_str(), "");

  TStringErr_i n;
  n = "queda";
  n.Set(NoError, nullptr, nullptr);
  EXPECT_STREQ(n.c_str(), "queda");
  EXPECT_EQ(n.errType, NoError);
}

TEST(TStringErr, ItsOwnTextsMayBePassedBack) {
  // The message becomes the technical text while the kind's text replaces it.
  TStringErr_i e;
  e.Set(NoInternet, nullptr, "una frase bastante larga para el mensaje de error original");
  // The argument points into the very message that this call replaces, so Set has to secure the
  // text before it overwrites anything.
  e.Set(FileNotFound, e.c_str(), nullptr);
  EXPECT_STREQ(e.c_str(), "File Not found");
  EXPECT_STREQ(e.extraStr.c_str(), "una frase bastante larga para el mensaje de error original");
  // Here both arguments point at the same field, which is itself one of the two being written.
  e.Set(GenericError, e.extraStr.c_str(), e.extraStr.c_str());
  EXPECT_STREQ(e.c_str(), "una frase bastante larga para el mensaje de error original");
  EXPECT_STREQ(e.extraStr.c_str(), "una frase bastante larga para el mensaje de error original");
}

TEST(TStringErr, PathFormAppendsTheFileName) {
  TStringErr_i e;
  // The full path goes to the file field, while the message gets a blank and the last part of the
  // path, whether its first half comes from the table or from the caller.
  EXPECT_FALSE(e.Set(FileNotFound, TStringNomFitx("C:/a/b/map.txt"), nullptr, nullptr));
  EXPECT_STREQ(e.file.c_str(), "C:/a/b/map.txt");
  EXPECT_STREQ(e.c_str(), "File Not found map.txt");
  EXPECT_EQ(e.errType, FileNotFound);
  e.Set(FileIsReadOnly, TStringNomFitx("/x/y.ini"), "tech", "No se puede escribir");
  EXPECT_STREQ(e.c_str(), "No se puede escribir y.ini");
  EXPECT_STREQ(e.extraStr.c_str(), "tech");
  EXPECT_STREQ(e.file.c_str(), "/x/y.ini");
}

TEST(TStringErr, InternetErrors) {
  TStringErr_i e;
  // 503 has a wording of its own with the number in brackets; 404 falls back to the general form
  // with the number at the end.
  EXPECT_FALSE(e.SetInternetError(503, "curl 22"));
  EXPECT_STREQ(e.c_str(), "Service Unavailable (503)");
  EXPECT_EQ(e.errorCode, 503);
  EXPECT_EQ(e.errType, InternetErrorDownloading);
  EXPECT_STREQ(e.extraStr.c_str(), "curl 22");
  e.SetInternetError(404, nullptr);
  EXPECT_STREQ(e.c_str(), "Internet Error 404");
  EXPECT_EQ(e.errorCode, 404);
  EXPECT_EQ(e.errType, InternetErrorDownloading);
}

TEST(TStringErr, SetFromTextAndAssignments) {
  TStringErr_i e;
  e.warningStr = "w";
  // The result tells whether there is no error: false for a text, true for an empty or null one,
  // which also clears the message and the warning.
  EXPECT_FALSE(e.Set("malo"));
  EXPECT_STREQ(e.c_str(), "malo");
  EXPECT_EQ(e.errType, GenericError);
  EXPECT_TRUE(e.Set(""));
  EXPECT_STREQ(e.c_str(), "");
  EXPECT_STREQ(e.warningStr.c_str(), "");
  e = "otra";
  EXPECT_TRUE(e.Set(nullptr));
  EXPECT_STREQ(e.c_str(), "");

  // A literal 0 could also be a null pointer; the int overload must win, giving the text "0" and
  // not an empty message.
  e = 0;
  EXPECT_STREQ(e.c_str(), "0");
  EXPECT_EQ(e.errType, GenericError);
  e = -12;
  EXPECT_STREQ(e.c_str(), "-12");
  e = DString("desde DString");
  EXPECT_STREQ(e.c_str(), "desde DString");
  e = DString();
  EXPECT_STREQ(e.c_str(), "");
}

TEST(TStringErr, VaciaKeepsFileCodeAndMode) {
  TStringErr_i e;
  e.SetInternetError(404, "x");
  e.file = "C:/f.txt";
  e.warningStr = "w";
  // Clears the texts and returns the kind to GenericError, but leaves the file, the code and the
  // mode alone, so a reused object still carries the 404.
  e.Vacia();
  EXPECT_STREQ(e.c_str(), "");
  EXPECT_EQ(e.errType, GenericError);
  EXPECT_STREQ(e.extraStr.c_str(), "");
  EXPECT_STREQ(e.warningStr.c_str(), "");
  EXPECT_STREQ(e.file.c_str(), "C:/f.txt");
  EXPECT_EQ(e.errorCode, 404);
  EXPECT_EQ(e.repMode, strErr_IGNORE);
}

TEST(TStringErr, CopyTakesEveryField) {
  TStringErr src;
  src.Set(FileIsReadOnly, TStringNomFitx("/d/e.txt"), "tech", "amigable");
  src.errorCode = 7;
  src.warningStr = "aviso";
  TStringErr_i dst;
  dst = src;
  EXPECT_STREQ(dst.c_str(), "amigable e.txt");
  EXPECT_STREQ(dst.file.c_str(), "/d/e.txt");
  EXPECT_STREQ(dst.extraStr.c_str(), "tech");
  EXPECT_STREQ(dst.warningStr.c_str(), "aviso");
  EXPECT_EQ(dst.errType, FileIsReadOnly);
  EXPECT_EQ(dst.errorCode, 7);
  EXPECT_EQ(dst.repMode, strErr_REPORT);  // copied; the _i destructor still stays silent
  TStringErr copia(src);
  EXPECT_STREQ(copia.c_str(), "amigable e.txt");
  EXPECT_EQ(copia.errorCode, 7);
  // Both hold a message in report mode, since the copy took the mode too, so each has to be marked
  // or it would warn on its own.
  copia.Reported();
  src.Reported();
}

TEST(TStringErr, SetErrorMsgReplacesAKindsText) {
  // Saved so that it can be put back below; otherwise later tests would read the replaced text.
  const char* old = TStringErr::typeErrorMessges[NoInternet];
  static const char kOtro[] = "Sin conexion";
  TStringErr::SetErrorMsg(NoInternet, kOtro);
  TStringErr_i e;
  e.Set(NoInternet, nullptr, nullptr);
  EXPECT_STREQ(e.c_str(), "Sin conexion");
  TStringErr::SetErrorMsg(NoInternet, old);
  TStringErr::SetErrorMsg(static_cast<EtypeError>(13), kOtro);  // outside the table: ignored
  e.Set(NoInternet, nullptr, nullptr);
  EXPECT_STREQ(e.c_str(), "No Internet Available");
}

// ---------------------------------------------------------------------------
// Reporting

TEST(TStringErrReport, UnreportedErrorWarnsOnDestruction) {
  // The capture must exist before the inner block, because the warning is written at that block's
  // closing brace.
  LogCapture cap(kCaptureLevel);
  { TStringErr e("se perdio"); }
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{Aviso("ERROR SIN REPORTAR!!! se perdio")}));
}

TEST(TStringErrReport, SilentCases) {
  LogCapture cap(kCaptureLevel);
  { TStringErr fresh; }
  {
    TStringErr ignorado(strErr_IGNORE);
    ignorado = "x";
  }
  {
    TStringErr reported;
    reported.Set(FileNotFound, nullptr, nullptr);
    reported.Reported();
    reported.Set(GenericError, nullptr, "otra vez");  // a later Set does not undo Reported
  }
  {
    TStringErr vaciado("x");
    vaciado.Vacia();
  }
  {
    TStringErr_i scratch;
    TStringErr src("copiado");
    scratch = src;  // takes strErr_REPORT with the message
    src.Reported();
  }
  // The streamed part runs only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(cap.Lines().empty()) << cap.Lines().front();
}

TEST(TStringErrReport, LogReportWarnsOnceAndSilencesTheDestructor) {
  LogCapture cap(kCaptureLevel);
  {
    TStringErr e;
    e.Set(NoInternet, nullptr, nullptr);
    // The line carries the bare message, without the prefix of the destructor's warning. Switching
    // the mode to strErr_IGNORE is what keeps a second line from following.
    e.LogReport();
    EXPECT_EQ(e.repMode, strErr_IGNORE);
    TStringErr vacio;
    vacio.LogReport();  // nothing to say
    EXPECT_EQ(vacio.repMode, strErr_REPORT);
  }
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{Aviso("No Internet Available")}));
}

TEST(TStringErrReport, AVeryLongMessageIsCutNotLost) {
  LogCapture cap(kCaptureLevel);
  {
    TStringErr e;
    e.Set(GenericError, nullptr, std::string(20000, 'x').c_str());
  }
  auto lines = cap.Lines();
  // Stops the test when there is no line, as the checks below index the first one.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(Aviso("ERROR SIN REPORTAR!!! xxx"), 0), 0u);
  // The 20000 characters must be cut to roughly half, while the check above makes sure that the
  // start of the message is kept.
  EXPECT_LT(lines[0].size(), 10100u);
}
