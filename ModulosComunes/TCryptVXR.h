#pragma once
// The cipher front: seals a text into a printable sealed text and opens it again,
// by method name. The Twofish forms carry IV (16 bytes) followed by the CBC cipher
// text of the zero-padded (or zlib-compressed and zero-padded) text, as upper-case
// hex or Base64. There is no integrity check: a wrong key opens to meaningless
// bytes, and the web service and stored launch parameters rely on this form.
//
// Every user builds a front for one operation: construct with the method name,
// Carga_Llave, one Encripta or Desencripta, destroy. The key text is the
// deployment's sealing key; it is never logged.
#include "DString.h"

// The key-pair hook's type; no worker of the system uses key pairs.
class TLlaveVXR {};

class TCryptBase {
 public:
  DString privateKey;

  TCryptBase() = default;
  // Virtual so that the front can delete any worker through this base.
  virtual ~TCryptBase() = default;
  TCryptBase(const TCryptBase&) = delete;
  TCryptBase& operator=(const TCryptBase&) = delete;

  // Key-pair hook: does nothing.
  virtual void Carga_Llaves(TLlaveVXR& publica, TLlaveVXR& privada);
  // Keeps a copy of the key text.
  virtual void Carga_Llave(const char* llave);
  // Seals origen (up to its first zero byte) into destino; the base leaves destino as it was.
  virtual void Encripta(const DString& origen, DString& destino);
  // Opens origen into destino; the base returns false.
  virtual bool Desencripta(const DString& origen, DString& destino);
  // Signs texto into firma; the base returns false.
  virtual bool Firma(const DString& texto, DString& firma);
};

// The worker for a method name nobody knows: it passes every call to the base.
class TCryptNulo : public TCryptBase {};

class TCryptVXR : public TCryptBase {
 public:
  TCryptBase* base;  // the worker, owned

  // Creates the worker for the method name (compared whole, case counts);
  // an unknown name gives the pass-through worker.
  explicit TCryptVXR(const char* name);
  ~TCryptVXR() override;

  void Carga_Llaves(TLlaveVXR& publica, TLlaveVXR& privada) override;
  void Carga_Llave(const char* llave) override;
  void Encripta(const DString& origen, DString& destino) override;
  bool Desencripta(const DString& origen, DString& destino) override;
  bool Firma(const DString& texto, DString& firma) override;
};

// The Twofish sealed texts; this class writes upper-case hex ("TwoFish",
// "TwoFishHexa").
class TCryptTwoFishVXR : public TCryptBase {
 public:
  // A key text of 1 to 32 bytes seals; any other length is refused: Encripta
  // empties destino and logs the refusal, Desencripta returns false.
  void Encripta(const DString& origen, DString& destino) override;
  bool Desencripta(const DString& origen, DString& destino) override;

  // The first len bytes of data become text, in place.
  virtual void Encode(DString& data, int len);
  // The text back to bytes, in place; len receives their count.
  virtual bool Decode(DString& data, int& len);
  // The plain forms do not compress: false, lenCompress = lenDecompress.
  virtual bool Compress(DString& data, int lenDecompress, int& lenCompress);
  // The plain forms: true, lenDecompress = lenCompress.
  virtual bool Decompress(DString& data, int lenCompress, int& lenDecompress);

  // The key text's length when it can seal (1 to 32 bytes), else 0.
  int UsableKeyLength() const;
};

// "TwoFishBase64": the same with Base64 text.
class TCryptTwoFishBase64VXR : public TCryptTwoFishVXR {
 public:
  void Encode(DString& data, int len) override;
  bool Decode(DString& data, int& len) override;
};

// "ZipTwoFishBase64": the text is zlib-compressed before sealing.
class TCryptZipTwoFishBase64VXR : public TCryptTwoFishBase64VXR {
 public:
  bool Compress(DString& data, int lenDecompress, int& lenCompress) override;
  bool Decompress(DString& data, int lenCompress, int& lenDecompress) override;
};

// "ZipTwoFishHexa": compressed, upper-case hex.
class TCryptZipTwoFishHexaVXR : public TCryptTwoFishVXR {
 public:
  bool Compress(DString& data, int lenDecompress, int& lenCompress) override;
  bool Decompress(DString& data, int lenCompress, int& lenDecompress) override;
};

class ZipCompressionUtil {
 public:
  // The largest text an opened zip form may inflate to.
  static constexpr int kMaxInflated = 16777216;

  // Replaces the lenDecompress bytes of data by their zlib compression followed by
  // 1 to 16 zero bytes up to whole 16-byte blocks; lenCompress gets that length.
  // False, data unchanged, when the compression fails.
  static bool Compress(DString& data, int lenDecompress, int& lenCompress);
  // Inflates the lenCompress bytes of data (zero bytes behind the stream are
  // ignored); on success data becomes the inflated bytes and a zero byte and
  // lenDecompress their count. False, data unchanged, for a text that is not a
  // zlib stream or inflates past kMaxInflated bytes.
  static bool Decompress(DString& data, int lenCompress, int& lenDecompress);
};
