// For tests only: the folder-backed MTP transport (see platform/mtp.h). Nothing
// selects it unless a test hands it to the device layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/drives.h"
#include "platform/mtp.h"

namespace plat {

// Serves a folder tree on disk as a set of MTP devices: each folder under the root is a device,
// each folder inside it a storage, and everything below that is files and folders named by their
// path. Detect lists the devices, Open checks the refusal settings and hands out a FakeDevice,
// whose calls become plain file system calls. The setters, the transport and its open devices
// share one State behind a shared_ptr, so a device stays usable after its transport is gone. The
// lock guards the settings and counters; root is fixed in the constructor and read without it.
struct MtpFakeTransport::State {
  std::mutex lock;
  std::string root;
  struct Storage {
    // 1LL << 30 is 1073741824 bytes, so a storage no test has configured reports 1 GiB free.
    int64_t free_bytes = 1LL << 30;
    int32_t type = MTP_STORAGE_FIXED_RAM;
  };
  struct Device {
    // Kept apart from the text, so that a name set to "" is told from no name set at all.
    bool has_name = false;
    std::string name;
    // Counts down by one per refused open: 2 refuses twice and lets the third through. A negative
    // value is never decremented.
    int refuse = 0;  // -1 always
    bool access_denied = false;
    int opens = 0;
    std::map<std::string, Storage> storages;
  };
  // Keyed by the bare folder name, without the "fake:" of a device id. Entries appear on demand,
  // so a test can configure a device before its folder exists.
  std::map<std::string, Device> devices;
  // Negative means sends run to their end; 0 breaks a send before its first byte.
  int64_t fail_send_after = -1;
  bool fail_reads = false;
  bool refuse_renames = false;
  std::function<void(uint64_t, uint64_t)> send_hook;
  int block = 4096;
  int detects = 0;
};

namespace {

const char* const kPrefix = "fake:";

// Ids are joined onto the device's folder, so a part that is empty, "." or "..", or holds a slash
// could name something outside it or give one object two ids.
bool NameIsSafe(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// An object id is "<storage>/<folder>/.../<name>": every part a plain name.
bool IdIsSafe(const std::string& id) {
  size_t p = 0;
  while (true) {
    // Walks the parts between slashes: "sd/DCIM/a.jpg" tests "sd", "DCIM" and "a.jpg". A leading,
    // doubled or trailing slash yields an empty part and is refused.
    const size_t q = id.find('/', p);
    if (!NameIsSafe(id.substr(p, q == std::string::npos ? std::string::npos : q - p))) return false;
    if (q == std::string::npos) return true;
    p = q + 1;
  }
}

bool Native(const char* path, std::string* out) { return toNative(path, out); }

// One opened device. It keeps no listing of its own: every query goes to the disk again, so
// changes a test makes to the folders are seen at once.
class FakeDevice : public MtpDevice {
 public:
  FakeDevice(std::shared_ptr<MtpFakeTransport::State> st, std::string folder)
      : st_(std::move(st)), folder_(std::move(folder)) {}

  std::string FriendlyName() override {
    std::lock_guard<std::mutex> g(st_->lock);
    const auto it = st_->devices.find(folder_);
    if (it != st_->devices.end() && it->second.has_name) return it->second.name;
    return folder_;
  }

  std::string RootName() override { return folder_; }

  bool Storages(std::vector<MtpStorage>* out) override {
    std::vector<MtpObject> hijos;
    // Listed before the lock is taken, to keep directory reading outside it. On failure the
    // caller's list is left as it was.
    if (!Children(kMtpRootId, &hijos)) return false;
    out->clear();
    std::lock_guard<std::mutex> g(st_->lock);
    for (const MtpObject& o : hijos) {
      MtpStorage s;
      s.id = o.id;
      s.name = o.name;
      // Indexing creates the entry with its defaults when SetStorage was never called for this
      // storage.
      const MtpFakeTransport::State::Storage conf = st_->devices[folder_].storages[o.name];
      s.free_bytes = conf.free_bytes;
      s.type = conf.type;
      out->push_back(s);
    }
    return true;
  }

  // Lists one level only. An unknown parent or a plain file makes opendir fail and gives false,
  // while an empty folder gives true and an empty list.
  bool Children(const std::string& parent, std::vector<MtpObject>* out) override {
    out->clear();
    const bool raiz = parent == kMtpRootId;
    if (!raiz && !IdIsSafe(parent)) return false;
    const std::string dir = raiz ? Base() : Base() + "/" + parent;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      MtpObject o;
      // An entry that cannot be examined, such as a dangling link or a file removed meanwhile, is
      // left out instead of failing the whole listing.
      if (!Stat(raiz ? n : parent + "/" + n, &o)) continue;
      if (raiz && !o.folder) continue;  // loose files beside the storages are not objects
      out->push_back(o);
    }
    closedir(d);
    // readdir promises no order; sorting by name gives tests a repeatable one.
    std::sort(out->begin(), out->end(), [](const MtpObject& a, const MtpObject& b) { return a.name < b.name; });
    return true;
  }

  bool Object(const std::string& id, MtpObject* out) override {
    if (!IdIsSafe(id)) return false;
    return Stat(id, out);
  }

  MtpStatus ReadToFile(const std::string& id, const char* local_path, const MtpProgress& progress) override {
    int block;
    {
      // The settings are copied once and the lock released, so a change made during the transfer
      // affects only later ones, and progress runs without the lock held.
      std::lock_guard<std::mutex> g(st_->lock);
      if (st_->fail_reads) return MtpStatus::Failed;
      block = st_->block;
    }
    MtpObject o;
    if (!Object(id, &o) || o.folder) return MtpStatus::Failed;
    std::string destino;
    if (!Native(local_path, &destino)) return MtpStatus::Failed;
    // The source is opened first, so an object that cannot be read leaves an existing local file
    // untouched. Once the target is opened it is truncated, and a failed or cancelled read leaves
    // what was written so far.
    const int in = open((Base() + "/" + id).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return MtpStatus::Failed;
    const int out = open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
      close(in);
      return MtpStatus::Failed;
    }
    const MtpStatus r = Pump(in, out, static_cast<uint64_t>(o.size), block, -1, progress, nullptr);
    close(in);
    // A write error may only show up at close, so a failing close turns even a finished copy into
    // Failed.
    if (close(out) != 0) return MtpStatus::Failed;
    return r;
  }

  MtpStatus SendFile(const char* local_path, const std::string& parent, const std::string& name,
                     const MtpProgress& progress, std::string* new_id) override {
    if (new_id != nullptr) new_id->clear();
    int block;
    int64_t fail_after;
    std::function<void(uint64_t, uint64_t)> hook;
    {
      std::lock_guard<std::mutex> g(st_->lock);
      block = st_->block;
      fail_after = st_->fail_send_after;
      // Copied so that it can be called without the lock: the mutex is not recursive, and a hook
      // that calls a setter such as FailReads would otherwise deadlock.
      hook = st_->send_hook;
    }
    MtpObject padre;
    if (!NameIsSafe(name) || !Object(parent, &padre) || !padre.folder) return MtpStatus::Failed;
    std::string origen;
    if (!Native(local_path, &origen)) return MtpStatus::Failed;
    const int in = open(origen.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return MtpStatus::Failed;
    struct stat sb;
    // Asked of the open descriptor, so the type and size belong to the very file being read.
    // Folders, pipes and devices are refused.
    if (fstat(in, &sb) != 0 || !S_ISREG(sb.st_mode)) {
      close(in);
      return MtpStatus::Failed;
    }
    const std::string id = parent + "/" + name;
    // O_EXCL: a device keeps a second object of the same name, a folder cannot.
    const int out = open((Base() + "/" + id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
      close(in);
      return MtpStatus::Failed;
    }
    // Set before any data moves: after a failed or cancelled send the partial object remains, and
    // the caller needs its id to delete it.
    if (new_id != nullptr) *new_id = id;
    // The hook runs before progress for each block, so a test can act at a known byte count before
    // the caller decides whether to go on.
    auto con_gancho = [&](uint64_t done, uint64_t total) {
      if (hook) hook(done, total);
      return progress ? progress(done, total) : true;
    };
    const MtpStatus r = Pump(in, out, static_cast<uint64_t>(sb.st_size), block, fail_after, con_gancho, nullptr);
    close(in);
    if (close(out) != 0) return MtpStatus::Failed;
    return r;
  }

  bool CreateFolder(const std::string& parent, const std::string& name, std::string* new_id) override {
    MtpObject padre;
    if (!NameIsSafe(name) || !Object(parent, &padre) || !padre.folder) return false;
    const std::string id = parent + "/" + name;
    // mkdir fails when the name is taken, so an existing folder is not reported as newly created.
    if (mkdir((Base() + "/" + id).c_str(), 0755) != 0) return false;
    if (new_id != nullptr) *new_id = id;
    return true;
  }

  bool Delete(const std::string& id) override {
    MtpObject o;
    if (!Object(id, &o) || o.parent == kMtpRootId) return false;  // storages stay
    const std::string p = Base() + "/" + id;
    // rmdir refuses a folder that still has entries, so a deletion never takes contents along.
    return o.folder ? rmdir(p.c_str()) == 0 : unlink(p.c_str()) == 0;
  }

  bool Rename(const std::string& id, const std::string& name, std::string* new_id) override {
    {
      std::lock_guard<std::mutex> g(st_->lock);
      if (st_->refuse_renames) return false;
    }
    MtpObject o;
    if (!NameIsSafe(name) || !Object(id, &o) || o.parent == kMtpRootId) return false;
    // The id is the path, so renaming "sd/DCIM/a.jpg" to "b.jpg" gives "sd/DCIM/b.jpg", and the
    // old id stops working. Renaming a folder changes the ids of everything below it too.
    const std::string nuevo = o.parent + "/" + name;
    struct stat sb;
    // rename would silently replace an existing file. An object's own current name counts as taken
    // as well, so renaming to the same name gives false.
    if (stat((Base() + "/" + nuevo).c_str(), &sb) == 0) return false;  // never over another object
    if (rename((Base() + "/" + id).c_str(), (Base() + "/" + nuevo).c_str()) != 0) return false;
    if (new_id != nullptr) *new_id = nuevo;
    return true;
  }

 private:
  std::string Base() const { return st_->root + "/" + folder_; }

  // Fills an object from its path: "sd/DCIM/a.jpg" has parent "sd/DCIM" and name "a.jpg", while
  // "sd" has no slash and gets kMtpRootId as parent, which is how Delete and Rename recognise a
  // storage. It does not check the id; callers do that first.
  bool Stat(const std::string& id, MtpObject* out) const {
    struct stat sb;
    if (stat((Base() + "/" + id).c_str(), &sb) != 0) return false;
    const size_t b = id.rfind('/');
    out->id = id;
    out->parent = b == std::string::npos ? std::string(kMtpRootId) : id.substr(0, b);
    out->name = b == std::string::npos ? id : id.substr(b + 1);
    out->folder = S_ISDIR(sb.st_mode);
    out->size = out->folder ? 0 : static_cast<int64_t>(sb.st_size);
    return true;
  }

  // Copies in blocks, reporting each; fail_after >= 0 breaks the stream there.
  static MtpStatus Pump(int in, int out, uint64_t total, int block, int64_t fail_after, const MtpProgress& progress,
                        uint64_t* moved) {
    std::vector<char> buf(static_cast<size_t>(std::max(block, 1)));
    uint64_t done = 0;
    while (true) {
      size_t want = buf.size();
      if (fail_after >= 0) {
        // Tested before the read, so the break also comes when the limit equals the file size:
        // 5000 bytes with a limit of 5000 fail after all are written, while a 3000 byte file ends
        // normally.
        if (done >= static_cast<uint64_t>(fail_after)) return MtpStatus::Failed;
        // Shortens the last block to stop exactly at the limit: with blocks of 4096 and a limit of
        // 5000, the second read asks for 904 bytes.
        want = std::min<uint64_t>(want, static_cast<uint64_t>(fail_after) - done);
      }
      const ssize_t n = read(in, buf.data(), want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return MtpStatus::Failed;
      if (n == 0) break;
      ssize_t escrito = 0;
      // write may take fewer bytes than offered, so the rest of the block is offered again until
      // all of it is out.
      while (escrito < n) {
        const ssize_t w = write(out, buf.data() + escrito, static_cast<size_t>(n - escrito));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return MtpStatus::Failed;
        escrito += w;
      }
      done += static_cast<uint64_t>(n);
      if (moved != nullptr) *moved = done;
      // Reported after the block is written: 10000 bytes in blocks of 4096 report 4096, 8192 and
      // 10000. An empty file reports nothing. Refusing at the last report still gives Cancelled,
      // though all the data is there.
      if (progress && !progress(done, total)) return MtpStatus::Cancelled;
    }
    return MtpStatus::Ok;
  }

  std::shared_ptr<MtpFakeTransport::State> st_;
  std::string folder_;
};

}  // namespace

// Trailing slashes are cut from the root, so "/tmp/x//" becomes "/tmp/x", but a lone "/" stays.
MtpFakeTransport::MtpFakeTransport(const std::string& root) : st_(std::make_shared<State>()) {
  st_->root = root;
  while (st_->root.size() > 1 && st_->root.back() == '/') st_->root.pop_back();
}

MtpFakeTransport::~MtpFakeTransport() = default;

bool MtpFakeTransport::Detect(std::vector<std::string>* ids) {
  ids->clear();
  {
    std::lock_guard<std::mutex> g(st_->lock);
    // Counted before the root is opened, so failed scans count too.
    ++st_->detects;
  }
  DIR* d = opendir(st_->root.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> nombres;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (!NameIsSafe(n)) continue;
    struct stat sb;
    if (stat((st_->root + "/" + n).c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) nombres.push_back(n);
  }
  closedir(d);
  std::sort(nombres.begin(), nombres.end());
  for (const std::string& n : nombres) ids->push_back(kPrefix + n);
  return true;
}

std::unique_ptr<MtpDevice> MtpFakeTransport::Open(const std::string& id, bool read_only, bool* access_denied) {
  if (access_denied != nullptr) *access_denied = false;
  // The 5 is the length of kPrefix and must change with it, here and in the substr below. An id
  // shorter than that simply compares unequal.
  if (id.compare(0, 5, kPrefix) != 0) return nullptr;
  const std::string folder = id.substr(5);
  if (!NameIsSafe(folder)) return nullptr;
  struct stat sb;
  if (stat((st_->root + "/" + folder).c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return nullptr;
  {
    std::lock_guard<std::mutex> g(st_->lock);
    State::Device& dev = st_->devices[folder];
    // Counts refused attempts as well, but not those for a folder that does not exist.
    ++dev.opens;
    // With access_denied set only writing is refused: a read-only open succeeds and does not use
    // up one of the counted refusals.
    if (dev.refuse != 0 && !(dev.access_denied && read_only)) {
      if (dev.refuse > 0) --dev.refuse;
      if (access_denied != nullptr) *access_denied = dev.access_denied;
      return nullptr;
    }
  }
  return std::make_unique<FakeDevice>(st_, folder);
}

void MtpFakeTransport::SetFriendlyName(const std::string& device, const std::string& name) {
  std::lock_guard<std::mutex> g(st_->lock);
  st_->devices[device].has_name = true;
  st_->devices[device].name = name;
}

void MtpFakeTransport::SetStorage(const std::string& device, const std::string& storage, int64_t free_bytes,
                                  int32_t type) {
  std::lock_guard<std::mutex> g(st_->lock);
  State::Storage& s = st_->devices[device].storages[storage];
  s.free_bytes = free_bytes;
  s.type = type;
}

void MtpFakeTransport::RefuseOpen(const std::string& device, int times, bool access_denied) {
  std::lock_guard<std::mutex> g(st_->lock);
  st_->devices[device].refuse = times;
  st_->devices[device].access_denied = access_denied;
}

void MtpFakeTransport::FailSendAfter(int64_t bytes) {
  std::lock_guard<std::mutex> g(st_->lock);
  st_->fail_send_after = bytes;
}

void MtpFakeTransport::FailReads(bool fail) {
  std::lock_guard<std::mutex> g(st_->lock);
  st_->fail_reads = fail;
}

void MtpFakeTransport::RefuseRenames(bool refuse) {
  std::lock_guard<std::mutex> g(st_->lock);
  st_->refuse_renames = refuse;
}

void MtpFakeTransport::SetSendHook(std::function<void(uint64_t, uint64_t)> hook) {
  std::lock_guard<std::mutex> g(st_->lock);
  st_->send_hook = std::move(hook);
}

void MtpFakeTransport::SetBlockSize(int bytes) {
  std::lock_guard<std::mutex> g(st_->lock);
  // At least one byte, since a read of zero bytes would look like the end of the file.
  st_->block = std::max(bytes, 1);
}

int MtpFakeTransport::DetectCount() const {
  std::lock_guard<std::mutex> g(st_->lock);
  return st_->detects;
}

int MtpFakeTransport::OpenCount(const std::string& device) const {
  std::lock_guard<std::mutex> g(st_->lock);
  // Looks up without indexing, so asking about an unknown device gives 0 and creates no entry.
  const auto it = st_->devices.find(device);
  return it == st_->devices.end() ? 0 : it->second.opens;
}

}  // namespace plat
