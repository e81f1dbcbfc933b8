#include "SumasFicheros.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/filegroup.h"

namespace {

// The first line of a record; a record of another form is not read.
constexpr char kCabecera[] = "seyvan file sums 1\n";

}  // namespace

std::string TSumasFicheros::Clave(const plat::FileIdentity& id) {
  return std::to_string(id.dev) + ':' + std::to_string(id.ino);
}

bool TSumasFicheros::Lee(const TStringNomFitx& registro) {
  sumas_.clear();
  if (registro.str.is_null()) return false;
  FILE* f = plat::StreamOpen(registro.nom_total(), "rb");
  if (f == nullptr) return false;
  std::string texto;
  char buf[64 * 1024];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) texto.append(buf, n);
  const bool leido = std::ferror(f) == 0;
  std::fclose(f);
  const size_t cabecera = sizeof kCabecera - 1;
  if (!leido || texto.compare(0, cabecera, kCabecera) != 0) return false;
  // Every line whole, each of its form: a record cut short or altered knows nothing.
  for (size_t p = cabecera; p < texto.size();) {
    const size_t fin = texto.find('\n', p);
    if (fin == std::string::npos) {
      sumas_.clear();
      return false;
    }
    const std::string linea = texto.substr(p, fin - p);
    p = fin + 1;
    uint64_t dev = 0;
    uint64_t ino = 0;
    int64_t size = 0;
    int64_t change_ns = 0;
    uint32_t crc = 0;
    int usados = 0;
    if (std::sscanf(linea.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %8" SCNx32 "%n", &dev, &ino, &size,
                    &change_ns, &crc, &usados) != 5 ||
        static_cast<size_t>(usados) != linea.size() || size < 0) {
      sumas_.clear();
      return false;
    }
    plat::FileIdentity id;
    id.dev = dev;
    id.ino = ino;
    sumas_[Clave(id)] = Suma{size, change_ns, crc};
  }
  return true;
}

bool TSumasFicheros::Guarda(const TStringNomFitx& registro) const {
  if (registro.str.is_null()) return false;
  std::string texto(kCabecera);
  char linea[128];
  for (const auto& s : sumas_) {
    const size_t dos = s.first.find(':');
    std::snprintf(linea, sizeof linea, " %" PRId64 " %" PRId64 " %08" PRIx32 "\n", s.second.size, s.second.change_ns,
                  s.second.crc);
    texto += s.first.substr(0, dos);
    texto += ' ';
    texto += s.first.substr(dos + 1);
    texto += linea;
  }
  TStringNomFitx temporal(registro);
  temporal.str << ".tmp";
  // Whole or not at all, but not synced: a record lost in a power cut only
  // makes the next check read the files, and a sync would cost more than it saves.
  FILE* f = plat::StreamCreateTemp(temporal.nom_total(), "wb", registro.nom_total(), true);
  if (f == nullptr) return false;
  bool ok = std::fwrite(texto.data(), 1, texto.size(), f) == texto.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok && plat::FileMoveReplaceSynced(temporal.nom_total(), registro.nom_total())) return true;
  plat::FileDelete(temporal.nom_total());
  return false;
}

bool TSumasFicheros::Conoce(const plat::FileIdentity& id, uint32_t& crc) const {
  const auto it = sumas_.find(Clave(id));
  if (it == sumas_.end() || it->second.size != id.size || it->second.change_ns != id.change_ns) return false;
  crc = it->second.crc;
  return true;
}

void TSumasFicheros::Anota(const plat::FileIdentity& id, uint32_t crc) {
  sumas_[Clave(id)] = Suma{id.size, id.change_ns, crc};
}
