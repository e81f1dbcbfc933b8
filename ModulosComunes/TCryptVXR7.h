#pragma once
// The further workers of the cipher front: the "VXR7" scrambler with its MD5
// check, the "MD5" signature and the "crypt23" and "NSM" byte scramblers. They
// hide a text from a casual reader; none of them is a cipher and none seals
// anything secret.
#include "TCryptVXR.h"

// "VXR7": groups of four bytes reversed, each byte XORed with a value of its
// position, upper-case hex, then the 32-character MD5 signature of the text.
class TCryptVXR7 : public TCryptBase {
 public:
  static constexpr unsigned char kMultiplicador = 0x3D;
  static constexpr unsigned char kMascara = 0xA7;

  void Encripta(const DString& origen, DString& destino) override;
  // False, destino emptied, for a text of 33 characters or fewer, bad hex or a
  // signature that does not match.
  bool Desencripta(const DString& origen, DString& destino) override;

  // Reverses each whole group of four of the first len bytes; undoes itself.
  static void Permuta(unsigned char* bytes, int len);
  // XORs byte i with (i * kMultiplicador mod 256) ^ kMascara; undoes itself.
  static void Xor(unsigned char* bytes, int len);
};

// "MD5": signs only.
class TCryptMD5 : public TCryptBase {
 public:
  // firma = the MD5 digest of texto (up to its first zero byte) as 32 upper-case
  // hex digits; always true.
  bool Firma(const DString& texto, DString& firma) override;
};

// "crypt23": byte i is raised by a running offset that starts at kInicio and
// falls by one per position (all modulo 256).
class TCrypt23 : public TCryptBase {
 public:
  static constexpr unsigned char kInicio = 0x81;

  void Encripta(const DString& origen, DString& destino) override;
  // Always true.
  bool Desencripta(const DString& origen, DString& destino) override;
};

// "NSM": byte i is shifted by (i mod kPeriodo) - kDesplazamiento.
class TCryptNSM : public TCryptBase {
 public:
  static constexpr int kPeriodo = 5;
  static constexpr int kDesplazamiento = 2;

  void Encripta(const DString& origen, DString& destino) override;
  // Always true.
  bool Desencripta(const DString& origen, DString& destino) override;
};
