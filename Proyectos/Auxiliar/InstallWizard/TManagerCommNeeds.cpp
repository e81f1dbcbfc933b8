// What the chosen targets still need before an installation: which links must
// be fetched or copied (and the bytes of the optional ones among them), how many
// bytes each target must receive, and the stale copies of optional maps that the
// installation removes once their replacement is in place and checked.
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Desen_Packed.h"
#include "TFitxUtils.h"
#include "TManagerComm.h"
#include "TManagerCommTrace.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "VersionOrvel.h"

namespace {

using mgrcomm_trace::Exists;
using mgrcomm_trace::Trace;
using mgrcomm_trace::TraceError;

// The link's flags change on the first link of that name in every product:
// links of one name are one file.
template <typename Change>
void OnEveryLinkNamed(VectorS<TProduct>& products, const DString& name, Change change) {
  for (int p = products.Base(); p < products.Numero() + products.Base(); p++) {
    if (!products.Existe(p)) continue;
    TProduct& product = products[p];
    for (int l = product.links.Base(); l < product.links.Numero() + product.links.Base(); l++) {
      if (product.links.Existe(l) && product.links[l].name == name) {
        change(product.links[l]);
        break;
      }
    }
  }
}

// A file in the folder: folder, a final separator, the name.
TStringNomFitx InFolder(const DString& folder, const DString& name) {
  TStringNomFitx file(folder.c_str());
  file.Set_Final_Slash();
  file.str << name;
  return file;
}

// A sum of sizes that stops at the largest number: a damaged answer's sizes
// never wrap round to a small or negative need.
int64_t AddSize(int64_t sum, int64_t size) {
  int64_t out = 0;
  if (__builtin_add_overflow(sum, size, &out))
    return size > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

// Two spellings of one path ("E:/Maps//a" and "E:/Maps/a").
bool SamePath(const TStringNomFitx& a, const TStringNomFitx& b) {
  TStringNomFitx x(a);
  TStringNomFitx y(b);
  x.str.Sustituye("\\", "/");
  y.str.Sustituye("\\", "/");
  x.Arregla_dir_carac();
  y.Arregla_dir_carac();
  return x.str == y.str;
}

}  // namespace

void TManagerComm::CheckDownloadFilesDevices(VectorS<TInstallDevice>& installDevices, VectorS<TProduct>& products,
                                             int64_t& _size) {
  {
    std::lock_guard<std::mutex> g(m_staleLock);
    m_staleCopies.clear();
  }
  // 1. One copy of each distinct link, with the first product that lists it.
  VectorS<TProductLink> unique(5, 5);
  std::vector<int> owner;
  std::set<std::string> seen;
  for (int p = products.Base(); p < products.Numero() + products.Base(); p++) {
    if (!products.Existe(p)) continue;
    TProduct& product = products[p];
    for (int l = product.links.Base(); l < product.links.Numero() + product.links.Base(); l++) {
      if (!product.links.Existe(l)) continue;
      if (!seen.insert(std::string(product.links[l].name.c_str())).second) continue;
      unique.Anyade(product.links[l], -1);
      owner.push_back(p);
    }
  }

  // 2. Each link judged on every target with room.
  for (int u = 0; u < unique.Numero(); u++) {
    TProductLink& link = unique[u + unique.Base()];
    bool existInAllDevices = true;
    TIntegrityFile integrity(link);
    const bool packed = Es_Extension_Packed(link.fileName) != 0;
    for (int f = installDevices.Base(); f < installDevices.Numero() + installDevices.Base(); f++) {
      if (!installDevices.Existe(f)) continue;
      TInstallDevice& target = installDevices[f];
      if (!target.isSpace) continue;
      TStringNomFitx folder;
      DString err;
      if (!GetinstallPath(target, link, folder, err)) {
        target.strError = err.c_str();
        continue;
      }
      const TStringNomFitx targetFile = InFolder(folder.str, link.fileName.str);
      if (packed) {
        // The repository keeps verified archives at the root of the temporary folder.
        TStringNomFitx named(link.fileName.str.c_str());
        TStringNomFitx repository;
        RepositoryZips(named, repository);
        const bool atHand = !repository.str.is_null() && Verifica_Archivo(repository, integrity, false);
        TStringNomFitx base;
        base.str = targetFile.npath();
        base.Set_Final_Slash();
        const bool inPlace = !repository.str.is_null() && CheckPackedFilesInstalled(repository, integrity, base, link);
        if (atHand) OnEveryLinkNamed(products, link.name, [](TProductLink& l) { l.download = false; });
        if (!inPlace) existInAllDevices = false;
      } else if (link.optional && target.dev != nullptr && target.dev->product != product_Windows) {
        // An optional map may be on either unit of the handheld device.
        DString rtmap;
        const bool versioned = IsRtMap(TStringNomFitx(link.installPath.c_str()), rtmap);
        TStringNomFitx onUnit[2];
        bool sound = false;
        for (int unit = 1; unit <= 2; unit++) {
          DString maps;
          target.dev->GetPathMaps(maps, unit);
          if (maps.is_null()) continue;
          TStringNomFitx path(maps.c_str());
          if (versioned) path = InFolder(path.str, rtmap);
          path = InFolder(path.str, link.fileName.str);
          onUnit[unit - 1] = path;
          if (Verifica_Archivo(path, integrity, false)) sound = true;
        }
        if (!sound) {
          existInAllDevices = false;
          // An older copy stays until the new one is installed and checked on
          // this target: a look at the plan, a cancel or a failed copy keeps it.
          for (const TStringNomFitx& path : onUnit) {
            if (path.str.is_null() || !Exists(path)) continue;
            {
              std::lock_guard<std::mutex> g(m_staleLock);
              std::vector<std::pair<const void*, std::string>>& list =
                  m_staleCopies[{std::string(target.name.c_str()), std::string(link.name.c_str())}];
              bool listed = false;
              for (const auto& s : list) listed = listed || SamePath(TStringNomFitx(s.second.c_str()), path);
              if (!listed) list.emplace_back(target.dev, path.str.c_str());
            }
            DString t(
                "TManagerComm::CheckDownloadFilesDevices. older vesion. file kept until the new one is installed=");
            t << path.str;
            Trace(t);
          }
        }
      } else if (!Verifica_Archivo(targetFile, integrity, false)) {
        existInAllDevices = false;
      }
    }
    if (existInAllDevices) {
      OnEveryLinkNamed(products, link.name, [](TProductLink& l) {
        l.overwrite = false;
        l.download = false;
      });
    } else if (link.optional) {
      _size = AddSize(_size, link.size);
    }
  }
}

int64_t TManagerComm::InstallSizeRequiredBytes(TInstallDevice& installDevice, TProduct& product) {
  int64_t sum = 0;
  for (int l = product.links.Base(); l < product.links.Numero() + product.links.Base(); l++) {
    if (!product.links.Existe(l)) continue;
    TProductLink& link = product.links[l];
    if (!WriteThisFile(link)) continue;
    TStringNomFitx folder;
    DString dropped;
    if (!GetinstallPath(installDevice, link, folder, dropped)) continue;
    const TStringNomFitx file = InFolder(folder.str, link.fileName.str);
    const bool there = Exists(file);
    if (!there) sum = AddSize(sum, link.size);
    DString t(there ? "InstallSizeRequiredBytes::File Already Exists. file="
                    : "InstallSizeRequiredBytes::File To Add. file=");
    t << file.str << " . size=" << static_cast<long long>(link.size) << " . sum=" << static_cast<long long>(sum);
    Trace(t);
  }
  return sum;
}

int64_t TManagerComm::InstallSizeRequiredBytes(TInstallDevice& installDevice, VectorS<TProduct>& products) {
  int64_t sum = 0;
  for (int p = products.Base(); p < products.Numero() + products.Base(); p++) {
    if (products.Existe(p)) sum = AddSize(sum, InstallSizeRequiredBytes(installDevice, products[p]));
  }
  return sum;
}

std::vector<std::string> TManagerComm::GetStaleCopies(const DString& target, const DString& link) const {
  std::lock_guard<std::mutex> g(m_staleLock);
  std::vector<std::string> files;
  auto it = m_staleCopies.find({std::string(target.c_str()), std::string(link.c_str())});
  if (it != m_staleCopies.end()) {
    for (const auto& s : it->second) files.push_back(s.second);
  }
  return files;
}

void TManagerComm::DeleteStaleCopies(const TInstallDevice& target, const DString& link, const TStringNomFitx& kept,
                                     TIntegrityFile& integrity) {
  std::vector<std::string> files;
  {
    std::lock_guard<std::mutex> g(m_staleLock);
    auto it = m_staleCopies.find({std::string(target.name.c_str()), std::string(link.c_str())});
    if (it == m_staleCopies.end()) return;
    // Only the copies on this target's device: another of the same name keeps its own.
    std::vector<std::pair<const void*, std::string>>& list = it->second;
    for (auto s = list.begin(); s != list.end();) {
      if (s->first == static_cast<const void*>(target.dev)) {
        files.push_back(s->second);
        s = list.erase(s);
      } else {
        ++s;
      }
    }
    if (list.empty()) m_staleCopies.erase(it);
  }
  for (const std::string& f : files) {
    const TStringNomFitx path(f.c_str());
    if (SamePath(path, kept) || !Exists(path)) continue;
    // A copy that checks out now is the new file or its twin: it stays.
    if (Verifica_Archivo(path, integrity, false)) continue;
    TStringErr_i err;
    if (!DeviceWayClear(path, err)) continue;
    if (TFitxUtils::Delete_File(path, &err)) {
      DString t("TManagerComm::CheckDownloadFilesDevices. older vesion. file deleted=");
      t << path.str;
      Trace(t);
    } else {
      DString t("TManagerComm::CheckDownloadFilesDevices. older vesion. file not deleted=");
      t << path.str;
      TraceError(t);
    }
  }
}
