// Downloading the files of one product into the temporary folder: three tries
// per file with resume, the strict check of what arrived, the unpacking of an
// archive in the product folder and its keeping in the repository for later runs,
// and the "ProductDownload" report of every fetched file.
#include <string>

#include "Desen_Packed.h"
#include "DownloaderErrors.h"
#include "GetTickCountAdv.h"
#include "Rand.h"
#include "TDownloaderGlobals.h"
#include "TFitxUtils.h"
#include "TInstallRules.h"
#include "TInstallSession.h"
#include "TInternetVXR.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerCommTrace.h"
#include "TMonitorProc.h"
#include "TSessionErrorRecord.h"
#include "TStatusInformation.h"
#include "TVisor_Orvela.h"
#include "platform/file.h"
#include "platform/sleep.h"

namespace {

// The waits before the second and the third try of a file.
constexpr DWORD kSecondTryWaitMs = 30000;
constexpr DWORD kThirdTryWaitMs = 60000;
// A failed unpacking is tried once more after this wait.
constexpr DWORD kUnpackAgainWaitMs = 7000;
// Policy waits are slept in slices so that the user's cancel ends them.
constexpr DWORD kWaitSliceMs = 250;
constexpr int kTries = 3;

using mgrcomm_trace::Exists;
using mgrcomm_trace::Trace;
using mgrcomm_trace::TraceError;

// A file name from the service is one plain name: not empty, no separator, no
// unit, not "." or "..".
bool PlainFileName(const DString& name) {
  const std::string n(name.c_str());
  if (n.empty() || n == "." || n == "..") return false;
  return n.find_first_of("/\\:") == std::string::npos;
}

// Waits ms (scaled like every policy wait) unless the monitor's stop comes first.
// False when the stop ended the wait.
// The bar follows the wait itself, from empty to full, so that the user sees
// the next try coming instead of the last try's full bar; the try that follows
// starts the bar again with its own transfer.
bool WaitUnlessStopped(DWORD ms, TMonitorProc* monitor) {
  {
    TCriticalSectionVXREntra g(monitor->ChainLock());
    monitor->pasostot.store(ms);
    monitor->npasosDEB.store(0);
  }
  for (DWORD done = 0; done < ms; done += kWaitSliceMs) {
    if (monitor->HayStop()) return false;
    const DWORD slice = ms - done < kWaitSliceMs ? ms - done : kWaitSliceMs;
    plat::PolicySleep(slice);
    monitor->npasosDEB.store(done + slice);
  }
  return !monitor->HayStop();
}

void DeleteIfThere(const TStringNomFitx& file, const char* why) {
  if (!Exists(file)) return;
  TStringErr_i err;
  const bool deleted = TFitxUtils::Delete_File(file, &err);
  DString t("TManagerComm::DownloadFiles() . ");
  t << why << " . deleted=" << (deleted ? 1 : 0) << " . file=" << file.str;
  Trace(t);
}

// What the tries of one link came to, for its finishing step and its report.
struct LinkTries {
  bool ok = false;
  bool cancelled = false;
  bool locked = false;  // another program holds the file: the whole download ends
  int numTries = 0;
  int timeDownloading = 0;
};

// The order of one link: its address made unique against caches, the file in
// the product's temporary folder, and what the file must be.
TManagerComm::TManagerCommDownLoad OrderFor(const TProductLink& link, const TStringNomFitx& path) {
  TManagerComm::TManagerCommDownLoad order;
  order.url = link.url;
  order.url << (link.url.strstr("?") >= 0 ? "&" : "?");
  DString random;
  Rand::RandomText(random, 10);
  order.url << random;
  order.folder = path;
  order.installPath.str = link.installPath;
  order.size = link.size;
  order.md5 = link.md5;
  return order;
}

// Up to three tries of a link, each after a longer wait, the last from nothing;
// a try counts when the file (or the archive kept in the repository) is sound.
LinkTries FetchLink(TManagerComm& comm, TManagerComm::TManagerCommDownLoad& order, const TProductLink& link,
                    TStringNomFitx& path, TIntegrityFile& integrity, bool packed, bool imp, TStringErr& strError,
                    TMonitorProc* monitor) {
  LinkTries r;
  TStringNomFitx part(path);
  part.str << ".part";
  for (int t = 0; t < kTries && !r.ok && !r.cancelled; t++) {
    if (t > 0) {
      // The user knows the file by its name; the temporary folder is ours.
      DString text = GetTranslationF("Txt.MgrComm.Err.VerifyProcess", path.nom_fitx_ext());
      text << " "
           << "\r\n"
           << GetTranslation("Txt.MgrComm.DownloadFile.Downloading") << " " << GetTranslation("Txt.MgrDevices.Txt.Wait")
           << " (" << (t + 1) << ")";
      monitor->texto_proceso = text.c_str();
      if (!WaitUnlessStopped(t == 1 ? kSecondTryWaitMs : kThirdTryWaitMs, monitor)) {
        r.cancelled = true;
        break;
      }
      if (t == 2) {
        // The last try starts from nothing.
        DeleteIfThere(path, "third try");
        DeleteIfThere(part, "third try");
      }
    }
    if (comm.CheckingIsFileLocked(path, FA_DOWNLOAD, strError)) {
      r.locked = true;
      return r;
    }

    const double t0 = GetTickCountAdvD();
    comm.FuncDownloadFile(&order, strError, monitor);
    r.numTries = t + 1;
    const float secs = static_cast<float>((GetTickCountAdvD() - t0) / 1000.0);
    r.timeDownloading = static_cast<int>(secs);
    if (r.timeDownloading == 0 && secs > 0) r.timeDownloading = 1;

    // The user's cancel: the monitor's stop, whatever text the transfer left.
    if (monitor->HayStop() || strError.strstr("12030") >= 0) {
      r.cancelled = true;
      break;
    }
    if (comm.Verifica_Archivo(path, integrity, false)) {
      r.ok = true;
    } else if (packed) {
      TStringNomFitx repo;
      comm.RepositoryZips(path, repo);
      if (!repo.str.is_null() && comm.Verifica_Archivo(repo, integrity, false)) {
        r.ok = true;
      } else {
        if (!repo.str.is_null()) DeleteIfThere(repo, "corrupt file in the repository");
        DeleteIfThere(path, "corrupt file");
      }
    } else {
      DeleteIfThere(path, "corrupt file");
    }
  }
  if (r.ok) {
    InstallSession().RestoreError("TManagerComm::DownloadFiles() 75");
    strError = InstallSession().GetErrorTextPrev();
    if (imp) comm.SetImpAlreadyDownloaded(true);
  } else {
    if (strError.is_null()) {
      strError = GetTranslationF("Txt.MgrComm.Err.VerifyProcess", path.nom_fitx_ext());
      InstallSession().ManageError(kErrVerifyDownloadedFile, path.nom_fitx_ext(), DOWNLOADER_NO_LINKED);
    }
    DString t("File not downloaded properly . file=");
    t << path.str << " . size=" << static_cast<long long>(link.size);
    if (!r.cancelled) t << " . size found=" << static_cast<long long>(TFitxUtils::Tamanyo_Archivo_b(path));
    TraceError(t);
  }
  return r;
}

// A move within the temporary folder is a rename: the archive found sound
// keeps its bytes, and the next look at it (the installation's, right after)
// need not read it through again.
bool MoveKeepingCheck(TManagerComm& comm, const TStringNomFitx& from, const TStringNomFitx& to,
                      const TIntegrityFile& integrity, TStringErr& strError, TMonitorProc* monitor) {
  plat::FileIdentity before;
  const bool sound = comm.SoundAsSeen(from, integrity, before);
  if (!comm.CopyBlock(from, to, strError, true, monitor, true, true)) return false;
  if (sound) comm.RememberMoved(before, to, integrity);
  return true;
}

// An archive fetched or kept in the repository is unpacked in the product
// folder and kept in the repository for later runs. False when it is nowhere
// or cannot be kept.
bool FinishPackedLink(TManagerComm& comm, TProductLink& link, TStringNomFitx& path, const TStringNomFitx& productPath,
                      TIntegrityFile& integrity, TStringErr& strError, TMonitorProc* monitor) {
  TStringNomFitx repo;
  comm.RepositoryZips(path, repo);
  bool here = comm.Verifica_Archivo(path, integrity, false);
  const bool inRepo = !here && !repo.str.is_null() && comm.Verifica_Archivo(repo, integrity, false);
  // The kept archive's entries still unpacked beside it, byte for byte (the
  // installation copies them as they are): neither moved back nor unpacked again.
  TStringNomFitx unpackedIn(productPath);
  TManagerComm::AddRtMap(TStringNomFitx(link.installPath.c_str()), unpackedIn);
  unpackedIn.Set_Final_Slash();
  if (inRepo && comm.PackedEntriesInPlace(repo, integrity, unpackedIn, link)) {
    DString t("TManagerComm::DownloadFiles() . archive kept and its entries in place . file=");
    t << repo.str;
    Trace(t);
  } else if (inRepo) {
    DString text(GetTranslation("Txt.MgrComm.DownloadFile.Uncompressing"));
    text << " " << path.nom_fitx_ext();
    monitor->texto_proceso = text.c_str();
    if (MoveKeepingCheck(comm, repo, path, integrity, strError, monitor))
      here = comm.Verifica_Archivo(path, integrity, false);
  }
  if (!here && !inRepo) {
    // Neither fetched here nor kept in the repository: nothing to unpack or keep.
    if (strError.is_null()) strError = GetTranslationF("Txt.MgrComm.Err.VerifyProcess", path.nom_fitx_ext());
    InstallSession().ManageError(kErrVerifyDownloadedFile, path.nom_fitx_ext(), DOWNLOADER_NO_LINKED);
    DString t("TManagerComm::DownloadFiles() . archive found nowhere . file=");
    t << path.str;
    TraceError(t);
    return false;
  }
  if (here) {
    TStringNomFitx installPath(link.installPath.c_str());
    if (!comm.UnCompressFile(installPath, path, integrity, strError, monitor, link)) {
      plat::PolicySleep(kUnpackAgainWaitMs);
      strError.Vacia();
      comm.UnCompressFile(installPath, path, integrity, strError, monitor, link);
    }
  }
  bool kept = true;
  if (!repo.str.is_null() && !comm.Verifica_Archivo(repo, integrity, false)) {
    kept = MoveKeepingCheck(comm, path, repo, integrity, strError, monitor);
  }
  if (Exists(path)) DeleteIfThere(path, "archive kept in the repository");
  return kept;
}

// The "ProductDownload" report of a fetched link.
void ReportLinkDownload(TProduct& product, TProductLink& link, bool linkOk, const LinkTries& tries,
                        TStringErr& strError) {
  const DString errorVersion = InstallSession().GetErrorVersion(linkOk, downloader_version.c_str());
  if (InstallSession().UseStatusInformation("ProductDownload")) {
    int code = 0;
    DString file, device;
    InstallSession().GetErrorRecord(code, file, device);
    TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
    if (visor != nullptr && visor->DatosC != nullptr && visor->DatosC->statusInformation != nullptr) {
      visor->DatosC->statusInformation->ProductDownload(
          linkOk, product.id, link.fileName.nom_total(), downloader_version.c_str(), downloader_os.c_str(),
          downloader_osType.c_str(), downloader_osEdition.c_str(), downloader_osBldVersion.c_str(),
          tries.timeDownloading, tries.numTries, strError.c_str(), code, file.c_str(), errorVersion.c_str());
    }
  }
  InstallSession().ShowProductDownload(linkOk, product, link, tries.timeDownloading, tries.numTries,
                                       errorVersion.c_str(), strError.c_str());
}

}  // namespace

void TManagerComm::RepositoryZips(TStringNomFitx& _zipFile, TStringNomFitx& _newDest) {
  TStringNomFitx temp = GetTempFolder();
  if (temp.str.is_null()) {
    InstallSession().UpdateTempFolder(temp);
    if (!temp.str.is_null()) {
      std::lock_guard<std::mutex> g(m_textLock);
      m_tempFolder = temp;
    }
  }
  if (temp.str.is_null()) return;
  temp.Set_Final_Slash();
  TStringNomFitx dest;
  dest.str = temp.str;
  dest.str << _zipFile.nom_fitx_ext();
  _newDest = dest;
}

bool TManagerComm::FuncDownloadFile(void* param, TStringErr& strError, TMonitorProc* monitor) {
  TMonitorProc own;
  if (monitor == nullptr) monitor = &own;
  auto* order = static_cast<TManagerCommDownLoad*>(param);
  if (order == nullptr) {
    strError = GetTranslationF("Txt.MgrComm.Err.DownloadFile", "");
    InstallSession().ManageError(kErrDownloadFile, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
    return false;
  }
  TIntegrityFile integrity(order->size, order->md5.c_str());
  const TStringNomFitx& target = order->folder;
  const DString name(target.nom_fitx_ext());

  TStringNomFitx folder(target.npath().c_str());
  folder.Set_Final_Slash();
  if (!TInstallRules::CheckFolder("TManagerComm::FuncDownloadFile() - temporal folder", folder, strError, false)) {
    return false;
  }
  monitor->texto_proceso = "";
  DString pushed("\n");
  pushed << GetTranslation("Txt.MgrComm.DownloadFile.Downloading") << " " << name;
  TPushMonitorText text(monitor, pushed.c_str());

  TInternetVXR inet("", "", nullptr);
  if (order->size != 0) {
    // The total and the clock as Start sets them, without Start's clearing of the
    // stop: a cancel given before this transfer (during the unpacking of the
    // previous archive, the check of a file already there) stays given.
    TCriticalSectionVXREntra g(monitor->ChainLock());
    monitor->pasostot.store(order->size);
    monitor->npasosDEB.store(0);
    monitor->tiempo_primer_paq.Set_Ahora();
  }
  inet.Set_Resume_Download(true);
  // The sum is taken as the bytes arrive: the check that follows need not read
  // the whole file back.
  inet.Set_Md5_While_Writing(!order->md5.is_null());
  bool ok = inet.DescargaHTTP_VXR_File(order->url.c_str(), target, strError, monitor, nullptr, nullptr, true, nullptr,
                                       order->size, nullptr, 0);
  {
    TStringNomFitx part(target);
    part.str << ".part";
    const int64_t size = Exists(target) ? TFitxUtils::Tamanyo_Archivo_b(target) : TFitxUtils::Tamanyo_Archivo_b(part);
    DString t("TManagerComm::FuncDownloadFile() . ok=");
    t << (ok ? 1 : 0) << " . file=" << target.str << " . size=" << static_cast<long long>(size)
      << " . start=" << static_cast<long long>(inet.Get_FPos()) << " . head=" << inet.Get_Head();
    Trace(t);
  }
  if (!ok) {
    SetLastErrorStr(inet.Get_Last_Error());
    DString arg(name);
    if (!strError.is_null()) arg << "\r\n" << strError;
    strError = GetTranslationF("Txt.MgrComm.Err.DownloadFile", arg);
    InstallSession().ManageError(kErrDownloadFile, target.nom_total(), DOWNLOADER_NO_LINKED);
    return false;
  }
  RememberWrittenSum(target, inet.Get_Written_Md5(), inet.Get_Written_Identity());
  ok = Verifica_Archivo(target, integrity, IsDownloadingInstaller());
  if (!ok) {
    strError = GetTranslationF("Txt.MgrComm.Err.VerifyProcess", name);
    InstallSession().ManageError(kErrVerifyAfterDownload, name.c_str(), DOWNLOADER_NO_LINKED);
  }
  return ok;
}

bool TManagerComm::DownloadFiles(TProduct& product, TStringErr& strError, TMonitorProc* monitor) {
  TMonitorProc own;
  if (monitor == nullptr) monitor = &own;
  {
    DString t("TManagerComm::DownloadFiles() --- Init --- . Product Name=");
    t << product.name << " . links=" << product.links.Numero();
    Trace(t);
  }
  bool ok = true;
  bool stop = monitor->HayStop();
  TStringNomFitx productPath;
  GetProductPath(product, productPath);

  int i = 0;
  for (; i < product.links.Numero() && !stop; i++) {
    TProductLink& link = product.links[i];
    const DString fileName(link.fileName.str);
    if (!PlainFileName(fileName)) {
      // Nothing is written anywhere for a name that is not one plain file name.
      strError = GetTranslation("Txt.MgrComm.Err.Products.BadPath");
      InstallSession().ManageError(kErrBadPath, link.name.c_str(), DOWNLOADER_NO_LINKED);
      DString t("TManagerComm::DownloadFiles() . not a plain file name . name=");
      t << link.name;
      TraceError(t);
      ok = false;
      continue;
    }
    TStringNomFitx path;
    path.str = productPath.str;
    path.str << fileName;
    if (!TInstallRules::CheckFolder("TManagerComm::DownloadFiles() . tempfolder", path, strError, true)) {
      return false;
    }

    TManagerCommDownLoad order = OrderFor(link, path);
    TIntegrityFile integrity(link);
    const bool packed = Es_Extension_Packed(path) != 0;

    bool download = link.download;
    if (download && Verifica_Archivo(path, integrity, false)) download = false;
    if (download && !WriteThisFile(link)) download = false;
    WriteThisFile(link, download);
    Exceptions(link, download);
    const bool imp = InstallSession().FileTypeForceNoOptional(path);
    if (download && imp) download = DownloadImp(path);
    {
      DString t("TManagerComm::DownloadFiles() . download=");
      t << (download ? 1 : 0) << " . file=" << path.str;
      Trace(t);
    }
    InstallSession().BackupError();
    InstallSession().SetErrorTextPrev(strError.c_str());

    bool linkOk = true;  // a link that is not fetched is judged by its finishing step
    LinkTries tries;
    if (download) {
      tries = FetchLink(*this, order, link, path, integrity, packed, imp, strError, monitor);
      if (tries.locked) return false;
      linkOk = tries.ok;
    }
    stop = monitor->HayStop();

    if (linkOk && packed) {
      linkOk = FinishPackedLink(*this, link, path, productPath, integrity, strError, monitor);
    } else if (linkOk) {
      TStringNomFitx copy(path);
      ManageOldVersionFile(link, copy);
    }
    ok = ok && linkOk;

    if (download) ReportLinkDownload(product, link, linkOk, tries, strError);
    // A cancel given while this link was finished (a long unpacking) ends the loop too.
    stop = stop || monitor->HayStop();
  }
  // Links the user's cancel left out were not downloaded.
  if (stop && i < product.links.Numero()) ok = false;
  if (!ok) SetSendReport(false);
  DString t("TManagerComm::DownloadFiles() . Fin . ok=");
  t << (ok ? 1 : 0);
  Trace(t);
  return ok;
}
