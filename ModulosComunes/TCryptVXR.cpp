/*
 * Picks a worker by method name, forwards each call of the front to it, and implements the Twofish
 * workers as one shared sequence of steps. Encripta checks the key, draws a random IV, compresses
 * or zero-pads, enciphers and encodes; Desencripta decodes, deciphers and decompresses. Subclasses
 * replace only Encode, Decode, Compress and Decompress, so the hex, Base64 and zlib forms keep the
 * same layout. Lengths travel beside the strings as ints because cipher text and zlib output may
 * contain zero bytes.
 */
#include "TCryptVXR.h"

#include <cstring>
#include <memory>
#include <new>

#include "Codecs.h"
#include "Enzipa.h"
#include "TCryptTwoFish.h"
#include "TCryptVXR7.h"
#include "VLogG.h"
#include "platform/protect.h"

// ---------------------------------------------------------------- base

void TCryptBase::Carga_Llaves(TLlaveVXR&, TLlaveVXR&) {}

void TCryptBase::Carga_Llave(const char* llave) { privateKey = llave; }

void TCryptBase::Encripta(const DString&, DString&) {}

bool TCryptBase::Desencripta(const DString&, DString&) { return false; }

bool TCryptBase::Firma(const DString&, DString&) { return false; }

// ---------------------------------------------------------------- front

namespace {

// Compares the names one by one. A null name is treated as an empty one and ends at TCryptNulo, so
// the result is never null and the front can call base without a check.
TCryptBase* CreaWorker(const char* name) {
  const char* n = name != nullptr ? name : "";
  if (std::strcmp(n, "VXR7") == 0) return new TCryptVXR7;
  if (std::strcmp(n, "MD5") == 0) return new TCryptMD5;
  if (std::strcmp(n, "crypt23") == 0) return new TCrypt23;
  if (std::strcmp(n, "NSM") == 0) return new TCryptNSM;
  if (std::strcmp(n, "TwoFish") == 0) return new TCryptTwoFishVXR;
  if (std::strcmp(n, "TwoFishHexa") == 0) return new TCryptTwoFishVXR;
  if (std::strcmp(n, "TwoFishBase64") == 0) return new TCryptTwoFishBase64VXR;
  if (std::strcmp(n, "ZipTwoFishBase64") == 0) return new TCryptZipTwoFishBase64VXR;
  if (std::strcmp(n, "ZipTwoFishHexa") == 0) return new TCryptZipTwoFishHexaVXR;
  return new TCryptNulo;
}

}  // namespace

TCryptVXR::TCryptVXR(const char* name) : base(CreaWorker(name)) {}

TCryptVXR::~TCryptVXR() {
  delete base;
  base = nullptr;
}

void TCryptVXR::Carga_Llaves(TLlaveVXR& publica, TLlaveVXR& privada) { base->Carga_Llaves(publica, privada); }

// The key text ends up in the worker's privateKey; the front's own inherited privateKey is not set
// here.
void TCryptVXR::Carga_Llave(const char* llave) { base->Carga_Llave(llave); }

void TCryptVXR::Encripta(const DString& origen, DString& destino) { base->Encripta(origen, destino); }

bool TCryptVXR::Desencripta(const DString& origen, DString& destino) { return base->Desencripta(origen, destino); }

bool TCryptVXR::Firma(const DString& texto, DString& firma) { return base->Firma(texto, firma); }

// ---------------------------------------------------------------- Twofish forms

int TCryptTwoFishVXR::UsableKeyLength() const {
  const int n = privateKey.strlen();
  return (n >= 1 && n <= TCryptTwoFish::kMaxKey) ? n : 0;
}

void TCryptTwoFishVXR::Encripta(const DString& origen, DString& destino) {
  const int lenkey = UsableKeyLength();
  if (lenkey == 0) {
    // Never hand out the text with an IV but unenciphered.
    destino.Vacia();
    VLogG(__func__, SVL_ERR, Log_Local, 0, NO_TAG, "sealing refused: the key text is %s",
          privateKey.strlen() == 0 ? "empty" : "longer than 32 bytes");
    return;
  }
  unsigned char iv[TCryptTwoFish::kBlock];
  if (!plat::RandomFill(iv, sizeof iv)) {
    destino.Vacia();
    VLogG(__func__, SVL_ERR, Log_Local, 0, NO_TAG, "sealing refused: no random bytes for the IV");
    return;
  }
  DString data(origen.c_str());
  const int n = data.strlen();
  int m = 0;
  // A false result from Compress leads to zero padding instead. Either way m must be a multiple of
  // 16, since EncriptaB refuses anything else.
  if (!Compress(data, n, m)) m = data.Padding(0, TCryptTwoFish::kBlock);

  // IV in front of the m bytes, all in one buffer.
  DString sellado;
  // With m = 32 the buffer holds 48 bytes: the IV at 0 to 15 and the text at 16 to 47. Only the
  // part behind the IV is enciphered, because opening needs the IV in clear to start the chain.
  char* p = sellado.pchar(m + TCryptTwoFish::kBlock);
  std::memcpy(p, iv, sizeof iv);
  if (m > 0) std::memcpy(p + TCryptTwoFish::kBlock, data.c_str(), static_cast<size_t>(m));
  TCryptTwoFish tf(privateKey.c_str(), lenkey, iv);
  if (!tf.EncriptaB(reinterpret_cast<unsigned char*>(p + TCryptTwoFish::kBlock), m)) {
    destino.Vacia();
    VLogG(__func__, SVL_ERR, Log_Local, 0, NO_TAG, "sealing refused by the block cipher");
    return;
  }
  // The count is passed explicitly because a zero byte in the cipher text would end a string-based
  // length too early.
  Encode(sellado, m + TCryptTwoFish::kBlock);
  destino = sellado;
}

bool TCryptTwoFishVXR::Desencripta(const DString& origen, DString& destino) {
  const int lenkey = UsableKeyLength();
  if (lenkey == 0) return false;
  DString data(origen.c_str());
  int len = 0;
  if (!Decode(data, len)) return false;
  // Sixteen bytes or fewer leave nothing behind the IV: the call succeeds and destino keeps what
  // it held.
  if (len <= TCryptTwoFish::kBlock) return true;
  len -= TCryptTwoFish::kBlock;
  // 48 decoded bytes leave 32 and pass; 50 leave 34, which is not whole blocks, and are refused.
  if (len % TCryptTwoFish::kBlock != 0) return false;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(data.c_ptr());
  TCryptTwoFish tf(privateKey.c_str(), lenkey, bytes);
  if (!tf.DesencriptaB(bytes + TCryptTwoFish::kBlock, len)) return false;
  // The copy includes the zero padding. The plain forms leave it there, so a reader of the C
  // string stops at the first padding byte, while the zip forms inflate from these bytes.
  destino.memcpy(reinterpret_cast<const char*>(bytes + TCryptTwoFish::kBlock), len);
  int lenDescomprimido = 0;
  return Decompress(destino, len, lenDescomprimido);
}

void TCryptTwoFishVXR::Encode(DString& data, int len) { data.PasaHex(len); }

bool TCryptTwoFishVXR::Decode(DString& data, int& len) { return data.SacaHex(len); }

bool TCryptTwoFishVXR::Compress(DString&, int lenDecompress, int& lenCompress) {
  lenCompress = lenDecompress;
  return false;
}

bool TCryptTwoFishVXR::Decompress(DString&, int lenCompress, int& lenDecompress) {
  lenDecompress = lenCompress;
  return true;
}

void TCryptTwoFishBase64VXR::Encode(DString& data, int len) {
  // The text is built in a second string because data is still being read as the source.
  DString texto;
  String_to_Base64Str(data.c_str(), texto, len);
  data = texto;
}

bool TCryptTwoFishBase64VXR::Decode(DString& data, int& len) {
  DString bytes;
  const int n = CodBase64Str_to_String(data.c_str(), bytes);
  // A negative count means the text could not be decoded; zero is a valid, empty result.
  if (n < 0) return false;
  if (n == 0) {
    data.Vacia();
  } else {
    data.memcpy(bytes.c_str(), n);
  }
  len = n;
  return true;
}

bool TCryptZipTwoFishBase64VXR::Compress(DString& data, int lenDecompress, int& lenCompress) {
  return ZipCompressionUtil::Compress(data, lenDecompress, lenCompress);
}

bool TCryptZipTwoFishBase64VXR::Decompress(DString& data, int lenCompress, int& lenDecompress) {
  return ZipCompressionUtil::Decompress(data, lenCompress, lenDecompress);
}

bool TCryptZipTwoFishHexaVXR::Compress(DString& data, int lenDecompress, int& lenCompress) {
  return ZipCompressionUtil::Compress(data, lenDecompress, lenCompress);
}

bool TCryptZipTwoFishHexaVXR::Decompress(DString& data, int lenCompress, int& lenDecompress) {
  return ZipCompressionUtil::Decompress(data, lenCompress, lenDecompress);
}

// ---------------------------------------------------------------- zlib

bool ZipCompressionUtil::Compress(DString& data, int lenDecompress, int& lenCompress) {
  if (lenDecompress < 0) return false;
  int c = 0;
  // The unique_ptr takes ownership of the returned buffer. data is overwritten only after this
  // succeeds, so on failure the caller still has the text to pad.
  std::unique_ptr<unsigned char[]> z(Enzipa_MEM_MEM(data.c_str(), lenDecompress, c));
  if (!z || c < 0) return false;
  // c = 20 gives pad 12 and m = 32; c = 32 gives pad 16 and m = 48. At least one zero byte always
  // follows the stream.
  const int pad = TCryptTwoFish::kBlock - c % TCryptTwoFish::kBlock;
  const int m = c + pad;
  char* p = data.pchar(m);
  std::memcpy(p, z.get(), static_cast<size_t>(c));
  std::memset(p + c, 0, static_cast<size_t>(pad));
  lenCompress = m;
  return true;
}

bool ZipCompressionUtil::Decompress(DString& data, int lenCompress, int& lenDecompress) {
  if (lenCompress < 0) return false;
  // The no-throw form turns a lack of memory into a false result instead of an exception.
  std::unique_ptr<unsigned char[]> grande(new (std::nothrow) unsigned char[kMaxInflated]);
  if (!grande) return false;
  // len goes in as the capacity of the buffer and comes back as the number of inflated bytes.
  int len = kMaxInflated;
  if (!Desenzipa_MEM_MEM(data.c_str(), lenCompress, grande.get(), len)) return false;
  if (len == 0) {
    data.Vacia();
  } else {
    data.memcpy(reinterpret_cast<const char*>(grande.get()), len);
  }
  lenDecompress = len;
  return true;
}
