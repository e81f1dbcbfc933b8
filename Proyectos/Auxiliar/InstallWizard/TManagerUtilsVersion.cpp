// Step 1's version check, the slow-process body of its update, and the start of
// step 2 when step 1 ends.
#include <string>
#include <vector>

#include "LogMask.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TManagerComm.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "installwizard.h"
#include "platform/drives.h"
#include "platform/lasterror.h"
#include "platform/process.h"
#include "platform/sleep.h"

namespace {

// The wait before the version is asked a second time.
constexpr DWORD kVersionAgainWaitMs = 7000;

void Trace(const DString& t) { TSessionTrace::CustomRegistraComun(t.c_str()); }

// The hand-over file is there and holds exactly this parameter.
bool HoldsParameter(const TStringNomFitx& path, const DString& param) {
  if (!TFitxUtils::Verifica_Existencia_Archivo(path)) return false;
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(path, FITX_VXR_LEER | FITX_VXR_TEXTO, &err)) return false;
  DString text;
  f.Lee_Todo_Str(text, false);
  f.Cierra();
  return text == param;
}

}  // namespace

bool TManagerUtils_base::Version_Check(DString& _new_version) {
  _new_version.Vacia();
  if (m_manager_comm == nullptr) {
    DString t(HEADER_ERROR);
    t << "TManagerUtils::Version_Check . no web-service client";
    Trace(t);
    return false;
  }
  const TStringNomFitx step2 = GetAppPathStep2();
  if (!TFitxUtils::Verifica_Existencia_Archivo(step2)) {
    // Without step 2 any offered version counts as newer: its setup brings step 2 back.
    DString t("TManagerUtils::Version_Check . the step-2 program is missing, any version is newer . ");
    t << step2.str;
    Trace(t);
    downloader_version = "";
  }
  DString url, size, hash;
  TStringErr err;
  bool ok = m_manager_comm->Version_Check(url, size, _new_version, hash, GetIdioma(), err, nullptr);
  if (TManagerComm::isError2526(err.c_str())) {
    SetError(err.c_str());
    err.Reported();
    return false;
  }
  if (!ok) {
    // Asked once more, also when the service simply offers nothing newer.
    plat::PolicySleep(kVersionAgainWaitMs);
    ResetErrorFlags(err);
    ok = m_manager_comm->Version_Check(url, size, _new_version, hash, GetIdioma(), err, nullptr);
  }
  if (ok) {
    SetUrl(url.c_str());
    SetSize(size.c_str());
    Sethash_md5(hash.c_str());
  }
  if (!err.is_null()) {
    SetError(err.c_str());
    err.Reported();
  }
  return ok;
}

bool TManagerUtils_base::DoDownloadNewVersion(void* param, TStringErr& strError, TMonitorProc* monitor) {
  auto* utils = static_cast<TManagerUtils*>(param);
  bool ok = false;
  if (utils != nullptr) {
    if (myapp != nullptr) myapp->SelectLanguage(utils->m_language_code);
    TManagerComm* comm = utils->m_manager_comm;
    ok = comm != nullptr && comm->Auto_Update(utils, monitor);
  }
  if (ok) ResetErrorFlags(strError);
  DString t("Fin . TManagerUtils::DoDownloadNewVersion() ");
  t << "ok=" << (ok ? 1 : 0);
  Trace(t);
  Trace(DString(""));
  // Last: the GUI's timer reads the error text once it sees the end.
  if (monitor != nullptr) monitor->fin_.store(true);
  return ok;
}

void TManagerUtils_base::Run_Again() {
  if (GetStep() == 2) return;
  if (m_hWnd_Ppal == nullptr) return;
  // Step 1 closed while its update's setup replaces the programs: step 2 would
  // start from half-replaced files.
  if (TManagerComm::SetupRunning()) {
    DString e(HEADER_ERROR);
    e << "TManagerUtils::Run_Again . the update's setup still runs: step 2 is not started";
    Trace(e);
    return;
  }
  const DString param = myapp != nullptr ? myapp->GetInstallParamFull() : GetInstallParamFull();
  const double t1 = myapp != nullptr ? myapp->m_t1 : GetStartUpTime();
  const TStringNomFitx path2 = GetAppPathStep2();
  Trace(DString("TManagerUtils::Run_Again . Sale de STEP1"));
  Trace(DString(TRACE_LINE));
  DString p("installParamsFull=");
  p << MaskSecretForLog(param.c_str());
  Trace(p);
  Trace(DString(TRACE_LINE));
  DString a("apppath2=");
  a << path2.str;
  Trace(a);

  // The parameter goes over through "params.bkp", private to the user, never on
  // the command line that any local process can read: step 2 takes an empty
  // parameter as the sign to read it there. It is written again unless it holds
  // this parameter: another start of step 1 may have put its own parameter there
  // since this one started, or its step 2 may have taken the file away.
  if (myapp != nullptr && !param.is_null() && !HoldsParameter(MyApp_base::ParamsPath(), param)) {
    const bool missing = !TFitxUtils::Verifica_Existencia_Archivo(MyApp_base::ParamsPath());
    TStringErr_i err;
    const bool saved = myapp->SaveParams(err);
    DString s("TManagerUtils::Run_Again . ");
    s << (missing ? "the hand-over file was missing" : "the hand-over file is written again") << " . written=";
    s << (saved ? 1 : 0);
    Trace(s);
  }
  std::string native;
  if (!plat::toNative(path2.str.c_str(), &native)) native.clear();
  std::vector<std::string> args{native, std::string()};
  if (t1 != 0) {
    DString t;
    t << t1;
    args.emplace_back(t.c_str());
  }
  DString l("TManagerUtils::Run_Again . Lanza STEP2 WIN. ");
  l << path2.str;
  Trace(l);
  if (!plat::SpawnProcess(native, args, std::string(), false, nullptr)) {
    DString e(HEADER_ERROR);
    e << "TManagerUtils::Run_Again . step 2 did not start . le=" << static_cast<int32_t>(plat::GetLastError());
    Trace(e);
  }
}
