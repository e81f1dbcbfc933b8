// The MTP transport over libmtp. Ids: a device is "usb:<bus>:<dev>:<vendor>:<product>",
// a storage "s<storage hex>", an object "o<storage hex>:<item hex>". Devices are
// opened uncached, so nothing reads a whole device's listing up front.
#include <dlfcn.h>
#include <fcntl.h>
#include <libmtp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/drives.h"
#include "platform/mtp.h"

namespace plat {
namespace {

// The functions taken from libmtp, each as X(name without "LIBMTP_").
#define SEYVAN_LIBMTP_FUNCTIONS(X)  \
  X(Clear_Errorstack)               \
  X(Create_Folder)                  \
  X(Delete_Object)                  \
  X(Detect_Raw_Devices)             \
  X(Get_File_To_File_Descriptor)    \
  X(Get_Filemetadata)               \
  X(Get_Files_And_Folders)          \
  X(Get_Friendlyname)               \
  X(Get_Manufacturername)           \
  X(Get_Modelname)                  \
  X(Get_Storage)                    \
  X(Init)                           \
  X(Open_Raw_Device_Uncached)       \
  X(Release_Device)                 \
  X(Send_File_From_File_Descriptor) \
  X(Set_Debug)                      \
  X(Set_Object_Filename)            \
  X(destroy_file_t)                 \
  X(new_file_t)

// libmtp (with libusb, libgcrypt, libudev behind it) is loaded at the first
// device scan, not by every program at start-up: most never touch a device.
struct Libmtp {
// Turns each listed name into a pointer member with the type declared in libmtp's header: Init
// becomes a pointer typed like LIBMTP_Init. decltype does not evaluate its operand, so the program
// gets no link-time need for the library.
#define SEYVAN_LIBMTP(f) decltype(&::LIBMTP_##f) f = nullptr;
  SEYVAN_LIBMTP_FUNCTIONS(SEYVAN_LIBMTP)
#undef SEYVAN_LIBMTP
};

// Written only inside LoadLibmtp's call_once and read-only afterwards, so it needs no lock.
Libmtp g_lib;
bool g_lib_ok = false;

// Only called once LoadLibmtp has answered true.
const Libmtp& Lib() { return g_lib; }

// The first call decides for the whole process: a failure is remembered and the load is not tried
// again. The library handle is never closed, because the pointers in g_lib must stay valid until
// exit.
bool LoadLibmtp() {
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW resolves the library's symbols here, so an unusable installation fails at the load
    // and not in the middle of a transfer. RTLD_LOCAL keeps its symbols out of later lookups by
    // other libraries.
    void* h = dlopen("libmtp.so.9", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return;
    bool ok = true;
// Looks up each function by its full name, "LIBMTP_Init" for Init. One missing function turns ok
// false for good, so a partly filled table is never put to use.
#define SEYVAN_LIBMTP(f)                                                 \
  g_lib.f = reinterpret_cast<decltype(g_lib.f)>(dlsym(h, "LIBMTP_" #f)); \
  ok = ok && g_lib.f != nullptr;
    SEYVAN_LIBMTP_FUNCTIONS(SEYVAN_LIBMTP)
#undef SEYVAN_LIBMTP
    if (!ok) return;
    g_lib.Set_Debug(0);
    // libmtp must be initialised before its other device functions are used; g_lib_ok is set only
    // after that.
    g_lib.Init();
    g_lib_ok = true;
  });
  // call_once makes every caller wait for the first one to finish, so this plain bool is read only
  // once it is settled.
  return g_lib_ok;
}

std::string Hex(uint32_t v) {
  // A 32-bit value needs at most 8 hex digits and the terminator, so 16 bytes always suffice.
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

std::string IdAlmacen(uint32_t storage) { return "s" + Hex(storage); }
// Storage 0x10001 and item 42 give "o10001:2a"; the storage itself is "s10001". LeeId reads both
// forms back, so the three must change together.
std::string IdObjeto(uint32_t storage, uint32_t item) { return "o" + Hex(storage) + ":" + Hex(item); }

// Reads a storage or object id; item is 0 for a storage.
bool LeeId(const std::string& id, uint32_t* storage, uint32_t* item) {
  char* fin = nullptr;
  // The first letter tells the two kinds apart and at least one character must follow it.
  if (id.size() < 2 || (id[0] != 's' && id[0] != 'o')) return false;
  const unsigned long s = std::strtoul(id.c_str() + 1, &fin, 16);
  *storage = static_cast<uint32_t>(s);
  *item = 0;
  // A storage id must end right after its digits, so "s10001x" is refused.
  if (id[0] == 's') return fin != nullptr && *fin == 0;
  if (fin == nullptr || *fin != ':') return false;
  char* fin2 = nullptr;
  *item = static_cast<uint32_t>(std::strtoul(fin + 1, &fin2, 16));
  // Item 0 is refused in an object id because callers take 0 to mean the storage itself.
  // "o10001:2a" yields storage 65537 and item 42.
  return fin2 != nullptr && *fin2 == 0 && *item != 0;
}

// Takes ownership of a string libmtp allocated and frees it after copying. A null pointer becomes
// an empty string.
std::string Texto(char* s) {
  std::string out = s != nullptr ? s : "";
  std::free(s);
  return out;
}

// Travels through libmtp as the callback's data pointer. libmtp reports a cancelled transfer as an
// error like others, so cancelado records that it was the caller who stopped it. fn points at the
// caller's function and is used only while the transfer call runs.
struct Progreso {
  const MtpProgress* fn;
  bool cancelado = false;
};

// libmtp goes on after 0 and stops after any other value, the reverse of MtpProgress, where true
// means go on. Without a progress function the transfer simply runs on.
int Callback(uint64_t const sent, uint64_t const total, void const* const data) {
  // libmtp passes the data as const, but it points at the non-const local Progreso of ReadToFile
  // or SendFile, so writing cancelado through it is allowed.
  auto* p = static_cast<Progreso*>(const_cast<void*>(data));
  if (p->fn == nullptr || !*p->fn) return 0;
  if ((*p->fn)(sent, total)) return 0;
  p->cancelado = true;
  return 1;
}

// Owns the libmtp device handle from Open until the destructor releases it. Failing calls leave
// messages on the handle's error stack, so the methods clear it rather than let them pile up.
class LibmtpDevice : public MtpDevice {
 public:
  explicit LibmtpDevice(LIBMTP_mtpdevice_t* d) : d_(d) {}
  ~LibmtpDevice() override { Lib().Release_Device(d_); }

  std::string FriendlyName() override { return Texto(Lib().Get_Friendlyname(d_)); }

  std::string RootName() override {
    std::string maker = Texto(Lib().Get_Manufacturername(d_));
    const std::string model = Texto(Lib().Get_Modelname(d_));
    // The space goes in only between two non-empty parts, so a device that gives just one of them
    // has no stray blank in its name.
    if (!maker.empty() && !model.empty()) maker += " ";
    return maker + model;
  }

  bool Storages(std::vector<MtpStorage>* out) override {
    out->clear();
    // Refreshes the list hanging off the device handle. That list belongs to the handle, so its
    // entries are copied and not freed here.
    if (Lib().Get_Storage(d_, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) {
      Lib().Clear_Errorstack(d_);
      return false;
    }
    for (LIBMTP_devicestorage_t* s = d_->storage; s != nullptr; s = s->next) {
      MtpStorage m;
      m.id = IdAlmacen(s->id);
      // The first non-empty text wins: description, then volume identifier, then a made-up name
      // such as "Storage 10001", so a storage never has an empty name.
      m.name = s->StorageDescription != nullptr && *s->StorageDescription ? s->StorageDescription
               : s->VolumeIdentifier != nullptr && *s->VolumeIdentifier   ? s->VolumeIdentifier
                                                                          : "Storage " + Hex(s->id);
      m.free_bytes = static_cast<int64_t>(s->FreeSpaceInBytes);
      m.type = s->StorageType;
      out->push_back(m);
    }
    return true;
  }

  bool Children(const std::string& parent, std::vector<MtpObject>* out) override {
    out->clear();
    // The device's root has no MTP object of its own, so its children are the storages, presented
    // as folders.
    if (parent == kMtpRootId) {
      std::vector<MtpStorage> st;
      if (!Storages(&st)) return false;
      for (const MtpStorage& s : st) {
        MtpObject o;
        o.id = s.id;
        o.parent = kMtpRootId;
        o.name = s.name;
        o.folder = true;
        out->push_back(o);
      }
      return true;
    }
    uint32_t storage = 0, item = 0;
    if (!LeeId(parent, &storage, &item)) return false;
    // A storage id gives item 0, which is replaced by libmtp's own marker for the top level of a
    // storage.
    LIBMTP_file_t* lista = Lib().Get_Files_And_Folders(d_, storage, item == 0 ? LIBMTP_FILES_AND_FOLDERS_ROOT : item);
    for (LIBMTP_file_t* f = lista; f != nullptr;) {
      out->push_back(AObjeto(f));
      // The link is read before the entry is destroyed, since the list has to be freed node by
      // node.
      LIBMTP_file_t* sig = f->next;
      Lib().destroy_file_t(f);
      f = sig;
    }
    Lib().Clear_Errorstack(d_);
    return true;
  }

  bool Object(const std::string& id, MtpObject* out) override {
    uint32_t storage = 0, item = 0;
    if (!LeeId(id, &storage, &item)) return false;
    // A storage has no file metadata, so it is looked up in a fresh storage list; an id that is no
    // longer there gives false.
    if (item == 0) {
      std::vector<MtpStorage> st;
      if (!Storages(&st)) return false;
      for (const MtpStorage& s : st) {
        if (s.id != id) continue;
        out->id = id;
        out->parent = kMtpRootId;
        out->name = s.name;
        out->folder = true;
        out->size = 0;
        return true;
      }
      return false;
    }
    LIBMTP_file_t* f = Lib().Get_Filemetadata(d_, item);
    if (f == nullptr) {
      Lib().Clear_Errorstack(d_);
      return false;
    }
    *out = AObjeto(f);
    Lib().destroy_file_t(f);
    return true;
  }

  MtpStatus ReadToFile(const std::string& id, const char* local_path, const MtpProgress& progress) override {
    uint32_t storage = 0, item = 0;
    std::string destino;
    // Item 0 is a storage, which has no data to read. Everything is checked before the open below
    // truncates the local file.
    if (!LeeId(id, &storage, &item) || item == 0 || !toNative(local_path, &destino)) return MtpStatus::Failed;
    const int fd = open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return MtpStatus::Failed;
    Progreso p{&progress};
    const int r = Lib().Get_File_To_File_Descriptor(d_, item, fd, Callback, &p);
    // Closed before the result is judged, because an error in writing the local file may only
    // appear at close.
    const bool cerrado = close(fd) == 0;
    Lib().Clear_Errorstack(d_);
    // Asked first: a cancelled transfer also has a non-zero r and would otherwise be reported as
    // Failed. The partial local file stays in both cases.
    if (p.cancelado) return MtpStatus::Cancelled;
    return r == 0 && cerrado ? MtpStatus::Ok : MtpStatus::Failed;
  }

  MtpStatus SendFile(const char* local_path, const std::string& parent, const std::string& name,
                     const MtpProgress& progress, std::string* new_id) override {
    if (new_id != nullptr) new_id->clear();
    uint32_t storage = 0, item = 0;
    std::string origen;
    if (!LeeId(parent, &storage, &item) || !toNative(local_path, &origen)) return MtpStatus::Failed;
    const int fd = open(origen.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MtpStatus::Failed;
    struct stat sb;
    // The size is announced to the device before the data, so only a regular file, whose size is
    // known in advance, is accepted.
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
      close(fd);
      return MtpStatus::Failed;
    }
    LIBMTP_file_t* f = Lib().new_file_t();
    // destroy_file_t frees the name with free, so it has to be a malloc copy and not the string's
    // own buffer.
    f->filename = strdup(name.c_str());
    f->filesize = static_cast<uint64_t>(sb.st_size);
    f->filetype = LIBMTP_FILETYPE_UNKNOWN;
    f->parent_id = item;  // 0: the storage's root
    f->storage_id = storage;
    Progreso p{&progress};
    const int r = Lib().Send_File_From_File_Descriptor(d_, fd, f, Callback, &p);
    close(fd);
    // The object exists once its description was sent, even when the data failed.
    if (f->item_id != 0 && new_id != nullptr) *new_id = IdObjeto(storage, f->item_id);
    Lib().destroy_file_t(f);
    Lib().Clear_Errorstack(d_);
    if (p.cancelado) return MtpStatus::Cancelled;
    return r == 0 ? MtpStatus::Ok : MtpStatus::Failed;
  }

  bool CreateFolder(const std::string& parent, const std::string& name, std::string* new_id) override {
    uint32_t storage = 0, item = 0;
    if (!LeeId(parent, &storage, &item)) return false;
    // libmtp takes the name as a writable char pointer, so it gets a copy and the caller's const
    // string cannot change.
    std::string copia = name;
    const uint32_t id = Lib().Create_Folder(d_, copia.data(), item, storage);
    Lib().Clear_Errorstack(d_);
    // Item numbers start above 0; libmtp returns 0 when the folder was not created.
    if (id == 0) return false;
    if (new_id != nullptr) *new_id = IdObjeto(storage, id);
    return true;
  }

  bool Delete(const std::string& id) override {
    uint32_t storage = 0, item = 0;
    MtpObject o;
    // Storages are refused, and the object is fetched first because only its metadata tells a
    // folder from a file.
    if (!LeeId(id, &storage, &item) || item == 0 || !Object(id, &o)) return false;
    if (o.folder) {
      // Some devices delete a folder with everything in it; a deletion here never recurses.
      std::vector<MtpObject> hijos;
      if (!Children(id, &hijos) || !hijos.empty()) return false;
    }
    const int r = Lib().Delete_Object(d_, item);
    Lib().Clear_Errorstack(d_);
    return r == 0;
  }

  bool Rename(const std::string& id, const std::string& name, std::string* new_id) override {
    uint32_t storage = 0, item = 0;
    if (!LeeId(id, &storage, &item) || item == 0) return false;
    std::string copia = name;
    const int r = Lib().Set_Object_Filename(d_, item, copia.data());
    Lib().Clear_Errorstack(d_);
    if (r != 0) return false;
    // The id is built from numbers, not from the name, so it survives a rename. It is still handed
    // back, so callers can use new_id whatever the transport.
    if (new_id != nullptr) *new_id = id;
    return true;
  }

 private:
  static MtpObject AObjeto(const LIBMTP_file_t* f) {
    MtpObject o;
    o.id = IdObjeto(f->storage_id, f->item_id);
    // A parent of 0 means the object lies at the top of its storage, so the storage's id is given:
    // with storage 0x10001 that is "s10001", and parent 42 gives "o10001:2a".
    o.parent = f->parent_id == 0 ? IdAlmacen(f->storage_id) : IdObjeto(f->storage_id, f->parent_id);
    o.name = f->filename != nullptr ? f->filename : "";
    o.folder = f->filetype == LIBMTP_FILETYPE_FOLDER;
    o.size = o.folder ? 0 : static_cast<int64_t>(f->filesize);
    return o;
  }

  LIBMTP_mtpdevice_t* d_;
};

// SEYVAN_MTP: unset or empty, devices are reached through libmtp; "off", no
// device is (libmtp is not even loaded). Any other value fails the detection,
// so that a mistyped "off" never lets the machine's devices through.
enum class Switch { On, Off, Bad };

// Reads the environment at each call, so a change counts from the next Detect or Open. The
// comparison is exact: "OFF" is Bad, not Off.
Switch ReadSwitch() {
  const char* v = std::getenv("SEYVAN_MTP");
  if (v == nullptr || *v == '\0') return Switch::On;
  return std::strcmp(v, "off") == 0 ? Switch::Off : Switch::Bad;
}

// Keeps the raw device array of the last Detect, and Open finds only devices in it; before a first
// scan it finds none. There is no lock around the array, so Detect and Open on one transport must
// not overlap.
class LibmtpTransport : public MtpTransport {
 public:
  ~LibmtpTransport() override { std::free(raw_); }

  bool Detect(std::vector<std::string>* ids) override {
    ids->clear();
    // Dropped before anything can return early, so after a switched-off or failed scan no device
    // of an earlier one can be opened. The null pointer keeps the destructor from freeing the
    // array twice.
    std::free(raw_);
    raw_ = nullptr;
    n_ = 0;
    const Switch sw = ReadSwitch();
    if (sw == Switch::Off) return true;
    if (sw == Switch::Bad) return false;
    // Without the library no device can be reached: the scan fails.
    if (!LoadLibmtp()) return false;
    const LIBMTP_error_number_t r = Lib().Detect_Raw_Devices(&raw_, &n_);
    // libmtp reports an empty bus as an error code, but for the caller it is a successful scan
    // with no ids.
    if (r == LIBMTP_ERROR_NO_DEVICE_ATTACHED) {
      n_ = 0;
      return true;
    }
    if (r != LIBMTP_ERROR_NONE) {
      n_ = 0;
      return false;
    }
    for (int i = 0; i < n_; ++i) ids->push_back(Id(raw_[i]));
    return true;
  }

  std::unique_ptr<MtpDevice> Open(const std::string& id, bool, bool* access_denied) override {
    if (access_denied != nullptr) *access_denied = false;
    // Switched off since the last detection: nothing is opened.
    if (ReadSwitch() != Switch::On) return nullptr;
    for (int i = 0; i < n_; ++i) {
      // The id is rebuilt from each scanned entry and compared as text, so no separate table has
      // to be kept in step with raw_.
      if (Id(raw_[i]) != id) continue;
      LIBMTP_mtpdevice_t* d = Lib().Open_Raw_Device_Uncached(&raw_[i]);
      if (d == nullptr) return nullptr;
      return std::make_unique<LibmtpDevice>(d);
    }
    return nullptr;
  }

 private:
  static std::string Id(const LIBMTP_raw_device_t& r) {
    char b[64];
    // Bus 1, device 7, vendor 0xabc and product 0x12 give "usb:1:7:0abc:0012". Bus and device
    // number keep two units of the same model apart.
    std::snprintf(b, sizeof b, "usb:%u:%u:%04x:%04x", static_cast<unsigned>(r.bus_location),
                  static_cast<unsigned>(r.devnum), static_cast<unsigned>(r.device_entry.vendor_id),
                  static_cast<unsigned>(r.device_entry.product_id));
    return b;
  }

  LIBMTP_raw_device_t* raw_ = nullptr;
  int n_ = 0;
};

}  // namespace

// Each call makes a transport with its own scan results, while the loaded library is shared by all
// of them.
std::shared_ptr<MtpTransport> MtpLibmtpTransport() { return std::make_shared<LibmtpTransport>(); }

}  // namespace plat
