/*
 * Seals short texts with ChaCha20-Poly1305 under a per-user key and opens them again. Both
 * directions fetch the key through UserKey, which reads the key file on each call and makes one
 * when none exists. Sealing produces the marker followed by hex of nonce, ciphertext and tag;
 * opening takes these apart and releases the text only if the recomputed tag matches. A mutex
 * serialises key access between threads, while the reason for a key failure is kept per thread.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <nettle/chacha-poly1305.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/hexbytes.h"
#include "platform/lasterror.h"
#include "platform/registry.h"

namespace plat {

namespace {

constexpr size_t kKeySize = CHACHA_POLY1305_KEY_SIZE;
constexpr size_t kNonceSize = CHACHA_POLY1305_NONCE_SIZE;
constexpr size_t kTagSize = CHACHA_POLY1305_DIGEST_SIZE;

std::mutex g_key_lock;

// End of file before n bytes counts as failure, so a short file never yields a partly filled key.
// Short reads are continued and EINTR is retried.
bool ReadAll(int fd, uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = read(fd, buf + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = write(fd, buf + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

thread_local std::string t_error;

bool Refuse(const std::string& why) {
  t_error = why;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

// The key is used only from the user's own private file: a key others could read
// (or put there) would seal nothing. A link is never followed.
bool ReadKeyFile(const std::string& file, uint8_t key[kKeySize], bool* missing) {
  *missing = false;
  // Never waits at the open: a pipe planted at that name would hold the caller forever.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      *missing = true;
      return false;
    }
    if (errno == ELOOP) return Refuse("the key file " + file + " is a link; it is not used");
    SetLastErrorFromErrno(errno);
    t_error = "the key file " + file + " cannot be read";
    return false;
  }
  struct stat st;
  // The checks use the open descriptor, not the name, so they apply to the very file that is read.
  // Any group or other permission bit refuses it: 0600 & 077 is 0, but 0640 & 077 is 040.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Refuse("the key file " + file + " is not a private file of this user (mode " + mode + "); it is not used");
  }
  const bool ok = ReadAll(fd, key, kKeySize);
  close(fd);
  if (!ok) t_error = "the key file " + file + " is too short";
  return ok;
}

// The user's key: read from the key file, or made once and stored with mode 0600.
bool UserKey(uint8_t key[kKeySize]) {
  // Threads of one process share the pid and so the temporary name below; the lock keeps them from
  // unlinking each other's file.
  std::lock_guard<std::mutex> g(g_key_lock);
  t_error.clear();
  const std::string folder = RegistryUserFolder();
  const std::string file = folder + "/user.key";
  bool missing = false;
  if (ReadKeyFile(file, key, &missing)) return true;
  // Only an absent file leads to a new key; one that exists but was refused or could not be read
  // ends here.
  if (!missing) return false;
  // Make the folder chain and the key; link() keeps a racing process's key.
  if (!MakePrivateFolders(folder) || !RandomFill(key, kKeySize)) {
    t_error = "no key can be made in " + folder;
    return false;
  }
  const std::string tmp = file + ".tmp." + std::to_string(getpid());
  // A leftover of an earlier process with the same pid would make the O_EXCL open fail.
  if (unlink(tmp.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    t_error = "no key can be made in " + folder;
    return false;
  }
  // The key is complete and synced before link() gives it its final name, so other processes never
  // read a half-written key.
  const bool written = WriteAll(fd, key, kKeySize) && fsync(fd) == 0;
  close(fd);
  if (!written || link(tmp.c_str(), file.c_str()) != 0) {
    // errno is saved before unlink can change it. A failed write becomes EIO, so it cannot pass
    // for the EEXIST of a lost race.
    const int err = written ? errno : EIO;
    unlink(tmp.c_str());
    if (err != EEXIST) {
      t_error = "no key can be made in " + folder;
      return false;
    }
    return ReadKeyFile(file, key, &missing);  // another process won: use its key
  }
  unlink(tmp.c_str());
  return true;
}

}  // namespace

const std::string& ProtectLastError() { return t_error; }

bool RandomFill(void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = getrandom(p + done, n - done, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool IsProtectedText(const std::string& text) {
  return text.compare(0, sizeof kProtectedMarker - 1, kProtectedMarker) == 0;
}

bool ProtectForUser(const std::string& plain, std::string* sealed) {
  uint8_t key[kKeySize];
  uint8_t nonce[kNonceSize];
  // Each sealing needs a fresh nonce: repeating one under the same key would break the cipher's
  // protection.
  if (!UserKey(key) || !RandomFill(nonce, sizeof nonce)) return false;
  chacha_poly1305_ctx ctx;
  chacha_poly1305_set_key(&ctx, key);
  chacha_poly1305_set_nonce(&ctx, nonce);
  std::string out(plain.size() + kTagSize, '\0');
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  chacha_poly1305_encrypt(&ctx, plain.size(), dst, reinterpret_cast<const uint8_t*>(plain.data()));
  // The digest covers what was encrypted, so it must come after the encrypt call; it fills the
  // last kTagSize bytes of out.
  chacha_poly1305_digest(&ctx, kTagSize, dst + plain.size());
  std::memset(key, 0, sizeof key);
  *sealed = std::string(kProtectedMarker) + HexEncode(nonce, sizeof nonce) + HexEncode(dst, out.size());
  return true;
}

bool UnprotectForUser(const std::string& sealed, std::string* plain) {
  if (!IsProtectedText(sealed)) return false;
  std::string raw;
  // This minimum keeps the subtraction for len from wrapping. With a 12-byte nonce and 16-byte
  // tag, 33 raw bytes hold 5 of text, and 28 hold an empty one.
  if (!HexDecode(sealed.substr(sizeof kProtectedMarker - 1), &raw) || raw.size() < kNonceSize + kTagSize) return false;
  uint8_t key[kKeySize];
  if (!UserKey(key)) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
  const size_t len = raw.size() - kNonceSize - kTagSize;
  chacha_poly1305_ctx ctx;
  chacha_poly1305_set_key(&ctx, key);
  chacha_poly1305_set_nonce(&ctx, p);
  std::string out(len, '\0');
  chacha_poly1305_decrypt(&ctx, len, reinterpret_cast<uint8_t*>(out.data()), p + kNonceSize);
  uint8_t tag[kTagSize];
  chacha_poly1305_digest(&ctx, kTagSize, tag);
  std::memset(key, 0, sizeof key);
  // Constant-time comparison of the tags.
  uint8_t diff = 0;
  for (size_t i = 0; i < kTagSize; ++i) diff |= static_cast<uint8_t>(tag[i] ^ p[kNonceSize + len + i]);
  // On a mismatch *plain stays untouched and the decrypted bytes are dropped.
  if (diff != 0) return false;
  *plain = std::move(out);
  return true;
}

}  // namespace plat
