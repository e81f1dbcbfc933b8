// The launch parameter's envelope and the automatic login it carries.
#include <cstring>
#include <memory>
#include <string>

#include "CJSON.h"
#include "Codecs.h"
#include "DownloaderErrors.h"
#include "Enzipa.h"
#include "LogMask.h"
#include "TCryptVXR.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TSessionErrorRecord.h"
#include "TSessionRecord.h"
#include "WizardTrace.h"
#include "installwizard.h"
#include "platform/sleep.h"

namespace {

constexpr int kIvBytes = 16;
constexpr int kInflateAttempts = 16;

using wizard_trace::Trace;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass of percent-decoding ("%2B" becomes '+'); a '%' without two hex
// digits stays as it is.
std::string PercentDecoded(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2])));
      p += 2;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

// Bytes the Base64 text decodes to; -1 when it is no Base64.
int DecodedLength(const char* text) {
  DString bytes;
  return CodBase64Str_to_String(text, bytes);
}

// A text member, or empty when it is missing or of another type.
DString TextMember(const CJSON& json, const char* name) {
  const CJSON* item = json.GetObjectItem(name);
  if (item == nullptr || item->GetType() != CJSON_String) return DString();
  return DString(item->GetValueString());
}

bool ParseObject(CJSON& json, const DString& text) {
  return json.Parse(text.c_str()) && json.GetType() == CJSON_Object;
}

}  // namespace

int OpenLaunchEnvelope(const DString& envelope, const char* key, DString& record) {
  record.Vacia();
  if (envelope.is_null()) return kErrParamsEmpty;
  // The URL handler may hand the text over percent-escaped: a text that is no
  // Base64 as it stands is decoded once and tried again.
  DString text(envelope.c_str());
  int decoded = DecodedLength(text.c_str());
  if (decoded < 0 && std::strchr(text.c_str(), '%') != nullptr) {
    text = PercentDecoded(envelope.c_str()).c_str();
    decoded = DecodedLength(text.c_str());
  }
  if (decoded <= kIvBytes) return kErrParamsDecrypt;
  TCryptVXR crypt("TwoFishBase64");
  crypt.Carga_Llave(key != nullptr ? key : "");
  DString plain;
  if (!crypt.Desencripta(text, plain)) return kErrParamsDecrypt;
  // The stream's length as the text tells it, but never beyond the bytes that
  // were really decoded and opened.
  const int len = static_cast<int>(std::strlen(text.c_str()));
  int n = (len / 4) * 3 - kIvBytes;
  for (int i = len - 1; i > 0 && text.c_str()[i] == '='; --i) --n;
  if (n > decoded - kIvBytes) n = decoded - kIvBytes;
  std::unique_ptr<char[]> buffer(new char[INSTALLWIZARD_MAX_RECORD + 1]);
  int unpacked = -1;
  for (int i = 0; i < kInflateAttempts && n - i > 0; ++i) {
    int room = INSTALLWIZARD_MAX_RECORD;
    if (Desenzipa_MEM_MEM(plain.c_str(), n - i, buffer.get(), room)) {
      unpacked = room;
      break;
    }
  }
  if (unpacked < 0) return kErrParamsDecompress;
  buffer[unpacked] = '\0';
  record.memcpy(buffer.get(), unpacked);
  buffer.reset();
  // The record is read as it came first; only a record that does not parse so
  // gets its backslash-quote pairs resolved (a record quoted once more on the
  // way). Resolving first broke values that hold an escaped quote.
  CJSON json;
  if (ParseObject(json, record)) return 0;
  DString unquoted(record.c_str());
  unquoted.Sustituye("\\\"", "\"");
  CJSON json2;
  if (!ParseObject(json2, unquoted)) return kErrParamsNotJson;
  record = unquoted;
  return 0;
}

bool MyFrame_base::AutoLogin(const DString& installParams, TStringErr& _strError) {
  const DString key = TDeploymentSettings::SealKey();
  DString record;
  const int code = OpenLaunchEnvelope(installParams, key.c_str(), record);
  if (code == kErrParamsEmpty) {
    _strError = GetTranslation("Txt.MgrComm.Err.ExeData.IncorrectFormat");
    TSessionErrorRecord::ManageError(code, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
    return false;
  }
  // The parameter itself never reaches the trace: its length and digest tell
  // two of them apart.
  DString t;
  if (code == kErrParamsDecrypt) t += HEADER_ERROR;
  t << "ok=" << (code == kErrParamsDecrypt ? 0 : 1) << ". parametros login installParams ---";
  t += MaskSecretForLog(installParams.c_str());
  t += "---";
  Trace(t);
  if (code != 0) {
    _strError = GetTranslation("Txt.MgrComm.Err.ExeData.IncorrectFormat");
    TSessionErrorRecord::ManageError(code, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
    if (code == kErrParamsNotJson) {
      DString l(HEADER_ERROR);
      l += "parse json ---";
      l += _strError.c_str();
      l += "---";
      Trace(l);
    }
    return false;
  }
  CJSON json;
  json.Parse(record.c_str());
  if (!json.GetObjectValueTrue("loginOK")) {
    _strError = GetTranslation("Txt.MgrComm.Err.Login.KO");
    TSessionErrorRecord::ManageError(kErrLoginRefused, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
    DString l(HEADER_ERROR);
    l += "parse loginOK ---";
    l += _strError.c_str();
    l += "---";
    Trace(l);
    return false;
  }
  const DString sessionId = TextMember(json, "sessionId");
  const DString idioma = TextMember(json, "Idioma");
  const DString email = TextMember(json, "Email");
  DString pwd = TextMember(json, "Pwd");
  const DString token = TextMember(json, "Token");
  record.Vacia();
  Trace(DString(""));
  TSessionTrace::CustomRegistraSeparator();
  DString l("get values login");
  l += " - usr=";
  l += email;
  l += " - idioma=";
  l += idioma;
  Trace(l);
  TSessionTrace::CustomRegistraSeparator();

  TSessionRecord* utils = SessionRecordOf(m_manager_utils);
  if (utils != nullptr) {
    utils->SetUser(email.c_str());
    utils->SetSessionID(sessionId.c_str());
    utils->SetIdioma(idioma.c_str());
    utils->SetToken(token.c_str());
    utils->SeteMail(email.c_str());
    utils->SetUserName(email.c_str());
  }
  if (m_manager_comm == nullptr) {
    pwd.Vacia();
    return false;
  }
  // The answer's session id and token replace only these copies.
  DString tokenCopy(token.c_str());
  DString sessionCopy(sessionId.c_str());
  bool ok = false;
  const int repetitions = server_login_check_test_mode.load() ? 1000 : 1;
  for (int i = 0; i < repetitions; ++i) {
    if (i > 0) plat::PolicySleep(30000);
    _strError = "";
    ok = m_manager_comm->Server_Login_Check(email, pwd, tokenCopy, sessionCopy, idioma, _strError, nullptr);
    if (server_login_check_test_mode.load()) {
      TSessionTrace::CustomRegistraComunTestMode(TRACE_LINE);
      DString m("Server_Login_Check . ");
      m << " i=" << i << " ok=" << (ok ? 1 : 0);
      m += " . usr=";
      m += email;
      m += " . idioma=";
      m += idioma;
      TSessionTrace::CustomRegistraComunTestMode(m.c_str());
      if (!ok) {
        DString e("strError=");
        e += _strError.c_str();
        TSessionTrace::CustomRegistraComunTestMode(e.c_str());
      }
      TSessionTrace::CustomRegistraComunTestMode(TRACE_LINE);
    }
  }
  pwd.Vacia();
  return ok;
}

bool MyFrame_base::Login(DString& installParams, bool useLoginForm, TStringErr& _strError) {
  bool ok = AutoLogin(installParams, _strError);
  if (!ok) {
    DString t(HEADER_ERROR);
    t += "MyFrame_base::Login() - AutoLogin() failed . strError=";
    t += _strError.c_str();
    t += " . In 7 segs. try again";
    Trace(t);
    plat::PolicySleep(7000);
    DString text(_strError.c_str());
    TSessionErrorRecord::ResetErrorFlags(text);
    _strError = "";
    ok = AutoLogin(installParams, _strError);
    if (!ok && useLoginForm) {
      DString e(_strError.c_str());
      e += GetTranslation("Txt.MgrComm.Err.Login.BadResponse");
      e += " No Params";
      _strError = e.c_str();
      return false;
    }
  }
  return ok;
}
