// The installation run on the slow-process worker and the space check it starts
// with, the planning's check of what still has to be downloaded, the size
// computations with their trace, and the list operations of the device page.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Desen_Packed.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "WizardTrace.h"

namespace {

using wizard_trace::Flag;
using wizard_trace::Trace;

// The margin of the space check: a tenth more, as a double, truncated.
int64_t WithMargin(int64_t kb) { return static_cast<int64_t>(static_cast<double>(kb) * 1.1); }

// The session's own client goes first and the global one is the fallback. Both can be null, so the
// result must be tested before use.
TManagerComm* CommOf(const TManagerUtils_base& utils) {
  return utils.m_manager_comm != nullptr ? utils.m_manager_comm : g_manager_comm;
}

// Where the download of the link keeps its file: the product's folder of the
// temporary folder, the link's "_RTMAP" folder when it names one, the file name.
TStringNomFitx DownloadTempFile(TManagerComm& comm, const TProduct& product, const TProductLink& link) {
  TStringNomFitx file;
  comm.GetProductPath(product, file);
  TManagerComm::AddRtMap(TStringNomFitx(link.installPath.c_str()), file);
  // Without the final slash the file name would run into the name of the last folder.
  file.Set_Final_Slash();
  file.str << link.fileName.str;
  return file;
}

}  // namespace

// ---------------------------------------------------------------- the run

bool TManagerUtils_base::DoAuxFuncStatemachineInstallingDevices(void* param, TStringErr&, TMonitorProc*) {
  // The pointer is cast without a check, so it must really be a TManagerDevices. A null one moves
  // no state and still counts as success.
  if (param != nullptr) static_cast<TManagerDevices*>(param)->GoTo(STAT_INSTALLING_DEVICES);
  return true;
}

// The mutex is created at the first call and never deleted, so it stays usable by a worker that is
// still running while static objects are destroyed. It guards m_runInstalled and
// m_runNotInstalled.
std::mutex& TSessionRecord::RunResultsLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// The products are installed one after another, and a failed one does not stop those after it; the
// result is true only if none failed. The param must be a TManagerUtils, since the cast does not
// check it.
bool TManagerUtils_base::DoInstallProducts(void* param, TStringErr& strError, TMonitorProc* monitor) {
  auto* utils = static_cast<TManagerUtils*>(param);
  if (utils == nullptr) {
    strError = "The installation has no session";
    // The end is signalled on this early exit too, otherwise whoever waits for fin_ would never
    // see the run finish.
    if (monitor != nullptr) monitor->fin_.store(true);
    return false;
  }
  Trace(DString("   TManagerUtils_base::DoInstallProducts . Before CheckInstallationSize() "));
  // The check records its verdict in the targets' isSpace and returns nothing, so the loop below
  // runs whatever it found.
  CheckInstallationSize(*utils);
  Trace(DString("   TManagerUtils_base::DoInstallProducts . After CheckInstallationSize() "));
  Trace(DString(""));

  TManagerComm* comm = CommOf(*utils);
  VectorS<TProduct>& products = utils->m_products;
  {
    std::lock_guard<std::mutex> g(RunResultsLock());
    utils->m_runInstalled.clear();
    utils->m_runNotInstalled.clear();
  }
  bool ok = true;
  for (int i = products.Base(); i < products.Numero() + products.Base(); i++) {
    if (!products.Existe(i)) continue;
    TProduct& product = products[i];
    bool okT = true;
    // The stop is read again before each product. After a cancel the remaining products are
    // skipped and listed as not installed, but okT stays true, as a skip is no failure. With three
    // products and a cancel after a successful first one, the lists hold one and two names and ok
    // is still true.
    const bool cancelled = (comm != nullptr && comm->isAppCancelled()) || (monitor != nullptr && monitor->HayStop());
    if (!cancelled) {
      if (comm != nullptr) {
        okT = comm->InstallProduct(utils->m_installdevices, product, strError, monitor);
      } else {
        strError = "No web-service client";
        okT = false;
      }
    }
    DString t("Fin . Para cada product ");
    t << ". managerProducts=" << product.name << ". antes. ok=" << Flag(ok) << " . okT=" << Flag(okT);
    ok = ok && okT;
    {
      // The lock covers just the insertion, not the long installation, so a reader of the lists
      // waits briefly and can see them grow product by product.
      std::lock_guard<std::mutex> g(RunResultsLock());
      (okT && !cancelled ? utils->m_runInstalled : utils->m_runNotInstalled).push_back(product.name.c_str());
    }
    t << ". despues. ok=" << Flag(ok) << " . okT=" << Flag(okT) << " . strError=" << strError << "---";
    Trace(t);
    Trace(DString(""));
  }
  // A run whose products all installed drops what it recorded on the way.
  if (ok) ResetErrorFlags(strError);
  DString t("Fin . TManagerUtils_base::DoInstallProducts() ");
  t << "ok=" << Flag(ok);
  Trace(t);
  Trace(DString(""));
  // Last: the GUI's timer takes the text and the record once it sees the end.
  if (monitor != nullptr) monitor->fin_.store(true);
  return ok;
}

// ---------------------------------------------------------------- the space check

void TManagerUtils_base::CheckInstallationSize(TManagerUtils& _managerProducts) {
  VectorS<TInstallDevice>& targets = _managerProducts.m_installdevices;
  for (int f = targets.Base(); f < targets.Numero() + targets.Base(); f++) {
    if (!targets.Existe(f)) continue;
    // The need is in KB and gets the margin on top: 1000 KB becomes 1100, and 1005 KB becomes 1105
    // because the fraction of 1105.5 is cut off.
    const int64_t needed = GetInstallationSizeDeviceKb(_managerProducts, f);
    const int64_t margin = WithMargin(needed);
    {
      DString t("   TManagerUtils_base::CheckInstallationSize() . After GetInstallationSizeDevice()");
      t << " . [f]=" << f << " . sizeProdsKb=" << static_cast<long long>(needed)
        << " . sizeProdsMarginKb=" << static_cast<long long>(margin);
      Trace(t);
    }
    TInstallDevice& target = targets[f];
    if (target.dev != nullptr && target.dev->IsiDevice()) {
      // The Wi-Fi device tells no free space; it accepts or refuses the request.
      int64_t answer = 0;
      // The size with its margin goes in as the request, and only an answer of exactly that size
      // counts as acceptance.
      const bool allowed = Disk_Free(target.dataPath, answer, margin) && answer == margin;
      if (allowed) {
        // An accepted request gets a made-up free size large enough for the comparison below: a
        // margin of 1100 KB gives 110000. A refusal sets 1 instead, so a margin of 2 KB or more
        // fails there.
        target.unitFreeSize = answer * 100;
        DString t("   TManagerUtils_base::CheckInstallationSize()");
        t << " . After GetUnitFreeSize() . (only ftp)"
          << " . sizeProdsKb=" << static_cast<long long>(answer) << " . ok=" << 1
          << " . _managerProducts.m_installdevices[f].unitFreeSize=" << static_cast<long long>(target.unitFreeSize);
        Trace(t);
      } else {
        target.unitFreeSize = 1;
        DString t(HEADER_ERROR);
        t << "   TManagerUtils_base::CheckInstallationSize()"
          << " . After GetUnitFreeSize()"
          << " . only ftp . sizeProdsKb=" << 0 << " . ok=" << 0
          << " . _managerProducts.m_installdevices[f].unitFreeSize=" << 1;
        Trace(t);
      }
    }
    target.sizeProds = margin;
    // This must come after the device branch, which may replace unitFreeSize; other devices are
    // compared with the value they already carry. The flag is only ever lowered here, so a target
    // marked as short of space before the call stays so.
    if (margin > target.unitFreeSize) target.isSpace = false;
    DString t(target.isSpace ? "" : HEADER_ERROR);
    t << "   TManagerUtils_base::CheckInstallationSize() . After GetUnitFreeSize() ."
      << " . _managerProducts.m_installdevices[f].unitFreeSize=" << static_cast<long long>(target.unitFreeSize)
      << " . _managerProducts.m_installdevices[f].isSpace=" << Flag(target.isSpace);
    Trace(t);
    DString m("   maps path=");
    m << target.mapsPath.str;
    Trace(m);
  }
}

// A missing client or an index with no device gives 0, which the space check then treats as
// nothing needed.
int64_t TManagerUtils_base::GetInstallationSizeDeviceKb(TManagerUtils& _managerUtils, int f) {
  TManagerComm* comm = CommOf(_managerUtils);
  int64_t bytes = 0;
  if (comm != nullptr && _managerUtils.m_installdevices.Existe(f)) {
    bytes = comm->InstallSizeRequiredBytes(_managerUtils.m_installdevices[f], _managerUtils.m_products);
  }
  ShowSizeTrace("prodsSize bytes", bytes, 1);
  // The shift divides by 1024 and rounds down, so 1536 bytes count as 1 KB.
  const int64_t kb = bytes >> 10;
  ShowSizeTrace("prodsSize Kb", kb, 2);
  DString t("GetInstallationSizeDeviceKb . prodsSizeKb=");
  t << static_cast<long long>(kb);
  Trace(t);
  return kb;
}

// _type tells the unit _size comes in, 1 for bytes and 2 for KB, and the trace goes on from there
// up to TB. A KB value therefore gets four figures, KB to TB. The size is held as a float, so
// large values are traced approximately.
void TSessionStatus::ShowSizeTrace(const char* _headerTrace, const int64_t _size, const int _type) {
  static const char* const kLabels[] = {" Size B=", " . Size KB=", " . Size MB=", " . Size GB=", " . Size TB="};
  DString t("TManagerUtils_base::ShowSizeTrace() . ");
  t << (_headerTrace != nullptr ? _headerTrace : "") << " ---> ";
  float size = static_cast<float>(_size);
  int counter = _type;
  for (int unit = _type < 1 ? 1 : _type; unit <= 5; unit++) ShowOneSizeTrace(t, size, counter, kLabels[unit - 1]);
  Trace(t);
}

// ---------------------------------------------------------------- download needs at planning

void TManagerUtils_base::CheckDownloadFiles(int64_t& _size) {
  TManagerComm* comm = CommOf(*this);
  // The order matters: the devices' pass first works out the bytes to download, and the pass over
  // the temporary folder then takes off what is already there.
  if (comm != nullptr) comm->CheckDownloadFilesDevices(m_installdevices, m_products, _size);
  CheckDownloadFilesTemp(_size);
  // The conversion to KB comes last because the subtraction works in bytes. 3145728 bytes become
  // 3072 KB, and a remainder under 1024 bytes becomes 0.
  if (_size > 0) _size >>= 10;
}

// Besides lowering _size, this changes the session: products are marked as selected, and links
// whose file is already present and verified lose their download flag.
void TManagerUtils_base::CheckDownloadFilesTemp(int64_t& _size) {
  TManagerComm* comm = CommOf(*this);
  // The devices' pass counts a name once, with the size of its first listing, and
  // only when that listing is optional. What waits here comes off once per counted
  // name, and only when no listing of the name is left to fetch (each product keeps
  // its own copy); never below 0.
  auto eachLink = [this](auto&& use) {
    for (int i = m_products.Base(); i < m_products.Numero() + m_products.Base(); i++) {
      if (!m_products.Existe(i)) continue;
      TProduct& product = m_products[i];
      for (int l = product.links.Base(); l < product.links.Numero() + product.links.Base(); l++) {
        if (product.links.Existe(l)) use(product.links[l]);
      }
    }
  };
  std::map<std::string, int64_t> counted;
  std::set<std::string> seen;
  eachLink([&](const TProductLink& link) {
    const std::string name(link.name.c_str());
    // A name enters seen at its first listing even when that listing is not optional, so a later
    // optional listing of it is not counted either. This has to match the devices' pass, or sizes
    // that were never added would be taken off.
    if (seen.insert(name).second && link.optional && link.size > 0) counted[name] = link.size;
  });
  std::set<std::string> waiting;
  for (int i = m_products.Base(); i < m_products.Numero() + m_products.Base(); i++) {
    if (!m_products.Existe(i)) continue;
    TProduct& product = m_products[i];
    product.selected = true;
    for (int l = product.links.Base(); l < product.links.Numero() + product.links.Base(); l++) {
      if (!product.links.Existe(l)) continue;
      TProductLink& link = product.links[l];
      if (comm == nullptr) continue;
      // This stands before the download test so that an optional link is reported even when
      // nothing of it is left to download.
      if (link.optional) comm->SetOptional(true);
      if (!link.download) continue;
      const TStringNomFitx file = DownloadTempFile(*comm, product, link);
      TIntegrityFile integrity(link);
      bool ready = false;
      // A packed file is judged by its unpacked content, checked against the repository found for
      // its name, while another file is verified directly. With no repository the packed file
      // counts as not ready.
      if (Es_Extension_Packed(link.fileName)) {
        TStringNomFitx named(link.fileName.str.c_str());
        TStringNomFitx repository;
        comm->RepositoryZips(named, repository);
        TStringNomFitx unpacked;
        unpacked.str = file.npath();
        unpacked.Set_Final_Slash();
        ready = !repository.str.is_null() && comm->CheckPackedFilesInstalled(repository, integrity, unpacked, link);
      } else {
        ready = comm->Verifica_Archivo(file, integrity, false);
      }
      if (ready) {
        link.download = false;
        waiting.insert(std::string(link.name.c_str()));
      }
    }
  }
  // The names still to fetch can be gathered only now, after the loop above has cleared the flags.
  // If one product's copy is ready and another's is not, the name is in both sets and its size
  // stays in the total.
  std::set<std::string> toFetch;
  eachLink([&](const TProductLink& link) {
    if (link.download) toFetch.insert(std::string(link.name.c_str()));
  });
  for (const auto& [name, size] : counted) {
    if (waiting.count(name) == 0 || toFetch.count(name) != 0) continue;
    // Comparing first keeps the total from going negative: 700 less 1000 gives 0, while 1000 less
    // 700 gives 300.
    _size = _size > size ? _size - size : 0;
  }
}

// ---------------------------------------------------------------- list operations

void TManagerUtils_base::ResetDownloadFlags() {
  for (int i = m_products.Base(); i < m_products.Numero() + m_products.Base(); i++) {
    if (!m_products.Existe(i)) continue;
    TProduct& product = m_products[i];
    for (int l = product.links.Base(); l < product.links.Numero() + product.links.Base(); l++) {
      if (!product.links.Existe(l)) continue;
      // Both flags go up again on each link, which also undoes what CheckDownloadFilesTemp cleared
      // for files it found ready.
      product.links[l].download = true;
      product.links[l].overwrite = true;
    }
  }
}

// The list works as a set and the result is its size after the call. Starting from one device,
// adding a second gives 2, and adding that one again still gives 2. An empty id changes nothing.
int TManagerUtils_base::NoHasSpaceDev(DString _device_id, VectorS<DString>& _devsNoSpace_vec) {
  if (_device_id.is_null()) return _devsNoSpace_vec.Numero();
  for (int i = _devsNoSpace_vec.Base(); i < _devsNoSpace_vec.Numero() + _devsNoSpace_vec.Base(); i++) {
    if (_devsNoSpace_vec.Existe(i) && _devsNoSpace_vec[i] == _device_id) return _devsNoSpace_vec.Numero();
  }
  _devsNoSpace_vec.Anyade(_device_id, -1);
  return _devsNoSpace_vec.Numero();
}

// The counterpart of NoHasSpaceDev: it takes the device off and returns how many remain, 0 when
// none is short of space. Removing one entry is enough because NoHasSpaceDev adds no duplicates.
int TManagerUtils_base::HasSpaceDev(DString _device_id, VectorS<DString>& _devsNoSpace_vec) {
  if (_device_id.is_null() || _devsNoSpace_vec.Numero() == 0) return _devsNoSpace_vec.Numero();
  for (int i = _devsNoSpace_vec.Numero() + _devsNoSpace_vec.Base() - 1; i >= _devsNoSpace_vec.Base(); i--) {
    if (_devsNoSpace_vec.Existe(i) && _devsNoSpace_vec[i] == _device_id) {
      _devsNoSpace_vec.Elimina(i);
      break;
    }
  }
  return _devsNoSpace_vec.Numero();
}
