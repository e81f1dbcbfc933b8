// MD5 of a large file: our streaming digest against md5sum on the same file.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MD5.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Feeds the file to the digest in pieces of up to 1 MiB and returns 32 lower-case hex digits, or
// an empty string when the file cannot be opened.
std::string OurDigest(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::vector<uint8_t> buf(1 << 20);
  MD5Context ctx;
  MD5Init_(&ctx);
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) MD5Update_(&ctx, buf.data(), static_cast<unsigned>(n));
  close(fd);
  uint8_t d[16];
  MD5Final_(d, &ctx);
  // Each snprintf writes two digits and a terminator that the next one overwrites; the last lands
  // in hex[32].
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 512;
  char tmpl[] = "/tmp/md5-bench-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) return 1;
  std::vector<uint8_t> block(1 << 20);
  uint32_t x = 12345;
  // The fixed seed gives the same bytes on every run; bits 16 to 23 are taken because the low bits
  // of such a generator repeat quickly.
  for (auto& b : block) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  for (long i = 0; i < mib; ++i) {
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 1;
  }
  close(fd);
  const std::string path = tmpl;

  // Warm the page cache so both read from memory.
  OurDigest(path);
  auto t0 = std::chrono::steady_clock::now();
  const std::string ours = OurDigest(path);
  const double ours_s = Seconds(t0);

  t0 = std::chrono::steady_clock::now();
  // This timing includes starting a shell and md5sum, while ours runs inside this process.
  const std::string cmd = "md5sum " + path;
  FILE* p = popen(cmd.c_str(), "r");
  char line[256] = {0};
  if (p != nullptr) {
    if (std::fgets(line, sizeof line, p) == nullptr) line[0] = '\0';
    pclose(p);
  }
  const double theirs_s = Seconds(t0);
  unlink(path.c_str());

  // md5sum prints the digest before the file name; without output the line is empty and the
  // digests differ.
  const bool same = std::string(line).substr(0, 32) == ours;
  std::printf("md5 %ld MiB: ours %.3f s, md5sum %.3f s, ratio ours/md5sum %.2f, digests %s\n", mib, ours_s, theirs_s,
              ours_s / theirs_s, same ? "agree" : "DIFFER");
  // With a single run, the same ratio fills both figures.
  std::printf("TABLE\tMD5 of %ld MiB, one run (ours / md5sum)\t%.2f\t%.2f\t<= 1.02\n", mib, ours_s / theirs_s,
              ours_s / theirs_s);
  return same ? 0 : 1;
}
