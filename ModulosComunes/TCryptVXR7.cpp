/*
 * Scrambles texts with per-byte arithmetic and signs them with an MD5 digest written as hex.
 * FirmaMD5 is shared: TCryptMD5 returns its result directly, while TCryptVXR7 appends it to the
 * scrambled hex and computes it again on opening. The other two workers shift each byte by an
 * amount that depends only on its position, so opening subtracts what sealing added. None of these
 * methods reads privateKey.
 */
#include "TCryptVXR7.h"

#include <cstring>

#include "MD5.h"

namespace {

constexpr int kFirma = 32;

void FirmaMD5(const char* texto, DString& firma) {
  char digest[17];
  MD5_String(texto, -1, digest);
  static const char kHex[] = "0123456789ABCDEF";
  char out[kFirma + 1];
  for (int i = 0; i < 16; i++) {
    const unsigned char b = static_cast<unsigned char>(digest[i]);
    // The high half of the byte comes first: 0xA7 gives "A7". Desencripta compares signatures as
    // text, so both sides must use this same digit table.
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 0x0F];
  }
  out[kFirma] = 0;
  firma = out;
}

}  // namespace

// ---------------------------------------------------------------- VXR7

void TCryptVXR7::Permuta(unsigned char* bytes, int len) {
  // Only whole groups move: "ABCDEF" becomes "DCBAEF", the last two bytes staying in place.
  for (int i = 0; i + 4 <= len; i += 4) {
    unsigned char t = bytes[i];
    bytes[i] = bytes[i + 3];
    bytes[i + 3] = t;
    t = bytes[i + 1];
    bytes[i + 1] = bytes[i + 2];
    bytes[i + 2] = t;
  }
}

void TCryptVXR7::Xor(unsigned char* bytes, int len) {
  // Position 0 is XORed with 0xA7. At position 5 the product is 0x131, cut to 0x31, and 0x31 ^
  // 0xA7 gives 0x96.
  for (int i = 0; i < len; i++)
    bytes[i] ^= static_cast<unsigned char>((static_cast<unsigned>(i) * kMultiplicador) & 0xFF) ^ kMascara;
}

void TCryptVXR7::Encripta(const DString& origen, DString& destino) {
  DString firma;
  // The signature is taken from the plain text, before the scrambling below changes the bytes.
  FirmaMD5(origen.c_str(), firma);
  DString bytes(origen.c_str());
  const int n = bytes.strlen();
  if (n > 0) {
    unsigned char* p = reinterpret_cast<unsigned char*>(bytes.c_ptr());
    Permuta(p, n);
    Xor(p, n);
  }
  // The scrambled bytes may hold zeros: the hex form takes the length given.
  bytes.PasaHex(n);
  bytes << firma;
  destino = bytes;
}

bool TCryptVXR7::Desencripta(const DString& origen, DString& destino) {
  const int len = origen.strlen();
  // One byte of text already needs 34 characters: two hex digits and the signature.
  if (len <= kFirma + 1) {
    destino.Vacia();
    return false;
  }
  DString firma(origen.c_str() + len - kFirma);
  DString bytes;
  bytes.memcpy(origen.c_str(), len - kFirma);
  int n = 0;
  if (!bytes.SacaHex(n)) {
    destino.Vacia();
    return false;
  }
  unsigned char* p = reinterpret_cast<unsigned char*>(bytes.c_ptr());
  // The reverse of the order in Encripta. The XOR value depends on the position, so it must be
  // removed before the bytes move back.
  Xor(p, n);
  Permuta(p, n);
  // Ends the string after the n opened bytes, since both the signature and the length check below
  // read up to a zero byte.
  p[n] = 0;
  DString calculada;
  FirmaMD5(bytes.c_str(), calculada);
  // A text that opened to a zero byte cannot be the one that was signed.
  if (static_cast<int>(std::strlen(bytes.c_str())) != n || !(calculada == firma)) {
    destino.Vacia();
    return false;
  }
  destino = bytes;
  return true;
}

// ---------------------------------------------------------------- MD5

bool TCryptMD5::Firma(const DString& texto, DString& firma) {
  FirmaMD5(texto.c_str(), firma);
  return true;
}

// ---------------------------------------------------------------- crypt23

void TCrypt23::Encripta(const DString& origen, DString& destino) {
  const int n = origen.strlen();
  DString out;
  char* p = out.pchar(n);
  // As an unsigned char the offset wraps: position 0 adds 129, position 129 adds 0 and position
  // 130 adds 255.
  unsigned char offset = kInicio;
  for (int i = 0; i < n; i++, offset--)
    p[i] = static_cast<char>(static_cast<unsigned char>(origen.c_str()[i]) + offset);
  p[n] = 0;
  destino = out;
}

bool TCrypt23::Desencripta(const DString& origen, DString& destino) {
  const int n = origen.strlen();
  DString out;
  char* p = out.pchar(n);
  unsigned char offset = kInicio;
  for (int i = 0; i < n; i++, offset--)
    p[i] = static_cast<char>(static_cast<unsigned char>(origen.c_str()[i]) - offset);
  p[n] = 0;
  destino = out;
  return true;
}

// ---------------------------------------------------------------- NSM

void TCryptNSM::Encripta(const DString& origen, DString& destino) {
  const DString texto(origen.c_str());  // origen and destino may be one string
  const int n = texto.strlen();
  char* p = destino.pchar(n, false);
  // The shifts run -2, -1, 0, 1, 2 and repeat, so an 'A' at position 0 becomes '?'.
  for (int i = 0; i < n; i++)
    p[i] = static_cast<char>(static_cast<unsigned char>(texto.c_str()[i]) + (i % kPeriodo) - kDesplazamiento);
  p[n] = 0;
}

bool TCryptNSM::Desencripta(const DString& origen, DString& destino) {
  const DString texto(origen.c_str());
  const int n = texto.strlen();
  char* p = destino.pchar(n, false);
  for (int i = 0; i < n; i++)
    p[i] = static_cast<char>(static_cast<unsigned char>(texto.c_str()[i]) - (i % kPeriodo) + kDesplazamiento);
  p[n] = 0;
  return true;
}
