#pragma once
// Portable devices reached over MTP. The device layer sees a device only through
// MtpTransport: libmtp for real devices (the default), or the folder-backed fake
// below, which a test selects explicitly. Object ids are opaque texts of the
// transport; "DEVICE" is the root of every device and the objects directly below
// it are its storages. Local paths are in our syntax ("C:/x", "/tmp/y").
// Nothing here locks: the caller serialises every call (libmtp is not safe on one
// device from several threads).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

constexpr const char* kMtpRootId = "DEVICE";

// Storage types, numbered as MTP numbers them.
constexpr int32_t MTP_STORAGE_FIXED_ROM = 1;
constexpr int32_t MTP_STORAGE_REMOVABLE_ROM = 2;
constexpr int32_t MTP_STORAGE_FIXED_RAM = 3;
constexpr int32_t MTP_STORAGE_REMOVABLE_RAM = 4;

struct MtpObject {
  std::string id;
  std::string parent;  // kMtpRootId for a storage
  std::string name;
  bool folder = false;  // storages are folders
  int64_t size = 0;
};

struct MtpStorage {
  std::string id;
  std::string name;
  int64_t free_bytes = -1;
  int32_t type = 0;
};

enum class MtpStatus { Ok, Failed, Cancelled };

// Called during a transfer with the bytes done and the total; false stops it.
using MtpProgress = std::function<bool(uint64_t done, uint64_t total)>;

// One opened device.
class MtpDevice {
 public:
  virtual ~MtpDevice() = default;
  // The name the device gives itself; empty when it has none.
  virtual std::string FriendlyName() = 0;
  // The name of the root object (maker and model) for a device without a friendly name.
  virtual std::string RootName() = 0;
  // The storages with their free space and type, read afresh.
  virtual bool Storages(std::vector<MtpStorage>* out) = 0;
  // The objects directly below parent (kMtpRootId: the storages, as folders).
  virtual bool Children(const std::string& parent, std::vector<MtpObject>* out) = 0;
  // One object's metadata (kMtpRootId is not an object).
  virtual bool Object(const std::string& id, MtpObject* out) = 0;
  // Copies the object's data into a local file, created or emptied first.
  virtual MtpStatus ReadToFile(const std::string& id, const char* local_path, const MtpProgress& progress) = 0;
  // Sends a local file as a new object named name below parent. *new_id gets the
  // object's id whenever the device made one, also when the transfer then failed
  // or was cancelled, so the caller can remove what was left.
  virtual MtpStatus SendFile(const char* local_path, const std::string& parent, const std::string& name,
                             const MtpProgress& progress, std::string* new_id) = 0;
  virtual bool CreateFolder(const std::string& parent, const std::string& name, std::string* new_id) = 0;
  // Deletes one object; a folder that still holds objects is refused.
  virtual bool Delete(const std::string& id) = 0;
  // Gives an object another name in its folder; *new_id gets its id afterwards.
  virtual bool Rename(const std::string& id, const std::string& name, std::string* new_id) = 0;
};

class MtpTransport {
 public:
  virtual ~MtpTransport() = default;
  // The ids of the devices attached now. No device is an empty list and true;
  // false only when the detection itself failed.
  virtual bool Detect(std::vector<std::string>* ids) = 0;
  // Opens a device; nullptr when it cannot be opened (*access_denied tells whether
  // it was refused for access, worth a second try with read_only).
  virtual std::unique_ptr<MtpDevice> Open(const std::string& id, bool read_only, bool* access_denied) = 0;
};

// The transport over libmtp (real devices). With the environment variable
// SEYVAN_MTP set to "off" it sees no device and never loads libmtp (a run that
// must keep the machine's own devices out, such as the demo); any other
// non-empty value fails every detection. The variable is read at each
// detection and open.
std::shared_ptr<MtpTransport> MtpLibmtpTransport();

// ---------------------------------------------------------------------------
// For tests only: a transport whose devices are folders. Every sub-folder of the
// root is a device (its id "fake:<folder>", its friendly name the folder's name
// unless set), every sub-folder of a device is a storage, and below a storage the
// files and folders are the objects. Settings and failures are set per device
// folder; the object is safe to configure from any thread.
class MtpFakeTransport : public MtpTransport {
 public:
  explicit MtpFakeTransport(const std::string& root);
  ~MtpFakeTransport() override;

  bool Detect(std::vector<std::string>* ids) override;
  std::unique_ptr<MtpDevice> Open(const std::string& id, bool read_only, bool* access_denied) override;

  void SetFriendlyName(const std::string& device, const std::string& name);
  // Free space (-1: unknown) and type of one storage; unset storages report
  // 1 GiB free and MTP_STORAGE_FIXED_RAM.
  void SetStorage(const std::string& device, const std::string& storage, int64_t free_bytes, int32_t type);
  // The next `times` opens of the device fail (-1: every open); with access_denied
  // the refusal is one of access, and an open asking only to read is let through.
  void RefuseOpen(const std::string& device, int times, bool access_denied);
  // Every later send fails after this many bytes (-1: sends work); the bytes
  // written stay on the device as a partial object, as a real device leaves them.
  void FailSendAfter(int64_t bytes);
  // Reads of object data fail (the device refuses the stream).
  void FailReads(bool fail);
  // Renames are refused, as on a device that cannot rename objects.
  void RefuseRenames(bool refuse);
  // Called after each block of a send (for a test that cancels halfway).
  void SetSendHook(std::function<void(uint64_t done, uint64_t total)> hook);
  // Bytes per transfer block (default 4096).
  void SetBlockSize(int bytes);

  // Counters that show what the layer asked.
  int DetectCount() const;
  int OpenCount(const std::string& device) const;

  struct State;

 private:
  std::shared_ptr<State> st_;
};

}  // namespace plat
