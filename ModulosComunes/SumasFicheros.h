#pragma once
// What the bytes of files were found to be: each file's CRC-32, together with
// the identity of the file it was taken of (device, inode, size, change time).
// Any write to a file, a replacement or a link in its place changes that
// identity, so a sum stands for a file only while the file is still the one it
// was taken of. Kept between sessions in a record file private to the user,
// written whole or not at all; a record that cannot be read whole, or is not of
// this form, knows nothing (the files are then read).
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "TStringNomFitx.h"
#include "platform/file.h"

class TSumasFicheros {
 public:
  // Takes the record's sums in place of those held; false (none held) when it
  // cannot be read whole or is not a record.
  bool Lee(const TStringNomFitx& registro);
  // Saves the sums held as the record, private to the user; false when not saved.
  bool Guarda(const TStringNomFitx& registro) const;
  // The CRC-32 of the file seen as id, when one was taken of that very file.
  bool Conoce(const plat::FileIdentity& id, uint32_t& crc) const;
  // The CRC-32 of the bytes of the file that was id when they were taken.
  void Anota(const plat::FileIdentity& id, uint32_t crc);
  size_t Numero() const { return sumas_.size(); }

 private:
  struct Suma {
    int64_t size;
    int64_t change_ns;
    uint32_t crc;
  };
  static std::string Clave(const plat::FileIdentity& id);
  std::unordered_map<std::string, Suma> sumas_;
};
