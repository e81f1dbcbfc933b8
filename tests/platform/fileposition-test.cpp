// Where the reads and writes of a handle and of a C stream go. Each keeps its own
// position, so asking or moving it needs no look at the file; the file's size and
// bytes are still those on the disk now, whoever changed them since the open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <cstdio>
#include <string>
#include <thread>

#include "common/ChildProcess.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace {

using plat::FILE_SHARE_READ;
using plat::FILE_SHARE_WRITE;
using plat::GENERIC_READ;
using plat::GENERIC_WRITE;

class Positions : public SandboxedTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(plat::ShareOpenCount(), 0);
    SandboxedTest::TearDown();
  }
};

std::string ReadUpTo(HANDLE h, DWORD n) {
  std::string s(n, '\0');
  DWORD done = 0;
  if (!plat::FileRead(h, s.data(), n, &done)) return "<fail>";
  s.resize(done);
  return s;
}

// A child that, told "go", writes text at offset of path through its own handle
// and says "written".
int WriteWhenTold(ChildChannel& ch, const std::string& path, int64_t offset, const std::string& text) {
  if (ch.Receive() != "go") return 1;
  HANDLE w = plat::FileOpen(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, plat::OPEN_EXISTING);
  if (w == nullptr) return 2;
  DWORD done = 0;
  const bool ok = plat::FileSeek(w, offset, plat::FILE_BEGIN, nullptr) &&
                  plat::FileWrite(w, text.data(), static_cast<DWORD>(text.size()), &done);
  plat::FileClose(w);
  ch.Send(ok ? "written" : "failed");
  return ok ? 0 : 3;
}

TEST_F(Positions, AHandleSeesWhatAnotherProcessChangedBetweenTwoReads) {
  const std::string f = Path("f.bin");
  ASSERT_TRUE(sandbox::WriteFile(f, "0123456789"));
  ChildProcess child([&](ChildChannel& ch) { return WriteWhenTold(ch, f, 4, "abcdefghij"); });
  HANDLE h = plat::FileOpen(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, plat::OPEN_EXISTING);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(plat::FileSizeAtOpen(h), 10);
  EXPECT_EQ(ReadUpTo(h, 4), "0123");
  child.Send("go");
  ASSERT_EQ(child.Receive(), "written");
  EXPECT_EQ(child.Wait(), 0);
  // The next read goes on where the last one ended and finds the new bytes there.
  EXPECT_EQ(ReadUpTo(h, 20), "abcdefghij");
  int64_t size = -1;
  EXPECT_TRUE(plat::FileGetSize(h, &size));
  EXPECT_EQ(size, 14);
  EXPECT_EQ(plat::FileSizeAtOpen(h), 10);
  int64_t pos = -1;
  EXPECT_TRUE(plat::FileSeek(h, 0, plat::FILE_END, &pos));
  EXPECT_EQ(pos, 14);
  // Cut short by another program: the end moves back with it.
  ASSERT_EQ(truncate(f.c_str(), 3), 0);
  EXPECT_TRUE(plat::FileSeek(h, -1, plat::FILE_END, &pos));
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(ReadUpTo(h, 5), "2");
  EXPECT_TRUE(plat::FileSeek(h, 0, plat::FILE_CURRENT, &pos));
  EXPECT_EQ(pos, 3);
  EXPECT_TRUE(plat::FileClose(h));
}

TEST_F(Positions, SeeksWritesAndTheEndOfAHandleFollowItsOwnPosition) {
  const std::string f = Path("w.bin");
  HANDLE h = plat::FileOpen(f.c_str(), GENERIC_READ | GENERIC_WRITE, 0, plat::CREATE_ALWAYS);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(plat::FileSizeAtOpen(h), 0);
  DWORD done = 0;
  ASSERT_TRUE(plat::FileWrite(h, "abcdef", 6, &done));
  int64_t pos = -1;
  // Before the start is refused and the position stays.
  EXPECT_FALSE(plat::FileSeek(h, -7, plat::FILE_CURRENT, &pos));
  EXPECT_NE(plat::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(plat::FileSeek(h, -1, plat::FILE_BEGIN, &pos));
  EXPECT_TRUE(plat::FileSeek(h, 0, plat::FILE_CURRENT, &pos));
  EXPECT_EQ(pos, 6);
  EXPECT_TRUE(plat::FileSeek(h, -4, plat::FILE_CURRENT, &pos));
  EXPECT_EQ(pos, 2);
  ASSERT_TRUE(plat::FileWrite(h, "XY", 2, &done));
  EXPECT_EQ(ReadUpTo(h, 10), "ef");
  // Cut at the position, then written beyond the end: the gap reads as zeros.
  EXPECT_TRUE(plat::FileSeek(h, 3, plat::FILE_BEGIN, &pos));
  EXPECT_TRUE(plat::FileSetEnd(h));
  EXPECT_TRUE(plat::FileSeek(h, 2, plat::FILE_END, &pos));
  EXPECT_EQ(pos, 5);
  ASSERT_TRUE(plat::FileWrite(h, "Z", 1, &done));
  EXPECT_TRUE(plat::FileClose(h));
  EXPECT_EQ(sandbox::ReadFile(f), std::string("abX\0\0Z", 6));
  // A truncating open's own answer is the size it left.
  ASSERT_TRUE(sandbox::WriteFile(f, "long content"));
  h = plat::FileOpen(f.c_str(), GENERIC_WRITE, 0, plat::TRUNCATE_EXISTING);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(plat::FileSizeAtOpen(h), 0);
  EXPECT_TRUE(plat::FileClose(h));
  h = plat::FileOpen(f.c_str(), GENERIC_READ, FILE_SHARE_READ, plat::OPEN_EXISTING);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(plat::FileSizeAtOpen(h), 0);
  EXPECT_TRUE(plat::FileClose(h));
  EXPECT_EQ(plat::FileSizeAtOpen(nullptr), -1);
}

// A kernel copy between two handles starts at each one's position and leaves
// both after the bytes copied.
TEST_F(Positions, AKernelCopyStartsAndEndsAtBothPositions) {
  const std::string src = Path("src.bin");
  const std::string dst = Path("dst.bin");
  ASSERT_TRUE(sandbox::WriteFile(src, "0123456789"));
  HANDLE in = plat::FileOpen(src.c_str(), GENERIC_READ, FILE_SHARE_READ, plat::OPEN_EXISTING);
  HANDLE out = plat::FileOpen(dst.c_str(), GENERIC_WRITE, 0, plat::CREATE_NEW);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  DWORD done = 0;
  ASSERT_TRUE(plat::FileWrite(out, "ab", 2, &done));
  ASSERT_EQ(ReadUpTo(in, 3), "012");
  int64_t copied = 0;
  const bool kernel = plat::FileCopyToFile(in, out, 4, &copied);
  if (!kernel) {
    ASSERT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    GTEST_SKIP() << "no kernel copy on this file system";
  }
  EXPECT_EQ(copied, 4);
  EXPECT_EQ(ReadUpTo(in, 2), "78");
  ASSERT_TRUE(plat::FileWrite(out, "cd", 2, &done));
  EXPECT_TRUE(plat::FileClose(in));
  EXPECT_TRUE(plat::FileClose(out));
  EXPECT_EQ(sandbox::ReadFile(dst), "ab3456cd");
  // From a stream, after what it has read, into a handle after what it wrote.
  FILE* s = plat::StreamOpen(src.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  char two[2];
  ASSERT_EQ(fread(two, 1, 2, s), 2u);
  out = plat::FileOpen(dst.c_str(), GENERIC_WRITE, 0, plat::OPEN_EXISTING);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(plat::FileSeek(out, 1, plat::FILE_BEGIN, nullptr));
  EXPECT_TRUE(plat::StreamCopyToFile(s, out, 3, &copied));
  EXPECT_EQ(copied, 3);
  EXPECT_EQ(ftello(s), 5);
  EXPECT_EQ(fgetc(s), '5');
  ASSERT_TRUE(plat::FileWrite(out, "!", 1, &done));
  EXPECT_TRUE(plat::FileClose(out));
  EXPECT_EQ(fclose(s), 0);
  EXPECT_EQ(sandbox::ReadFile(dst), "a234!6cd");
}

// A stream read in bulk or copied from by the kernel stands after those bytes, a
// byte pushed back before them dropped, and a stream at its end stays there.
TEST_F(Positions, AStreamStandsAfterWhatWasCopiedOrReadInBulk) {
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
  const std::string src = Path("big.bin");
  ASSERT_TRUE(sandbox::WriteFile(src, bytes));
  FILE* s = plat::StreamOpen(src.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(fgetc(s), bytes[static_cast<size_t>(i)]);
  ASSERT_EQ(ungetc('#', s), '#');
  HANDLE out = plat::FileOpen(Path("out.bin").c_str(), GENERIC_WRITE, 0, plat::CREATE_NEW);
  ASSERT_NE(out, nullptr);
  int64_t copied = 0;
  if (!plat::StreamCopyToFile(s, out, 10, &copied)) {
    ASSERT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    plat::FileClose(out);
    fclose(s);
    GTEST_SKIP() << "no kernel copy on this file system";
  }
  EXPECT_EQ(copied, 10);
  EXPECT_TRUE(plat::FileClose(out));
  EXPECT_EQ(sandbox::ReadFile(Path("out.bin")), bytes.substr(2, 10));
  EXPECT_EQ(ftello(s), 12);
  EXPECT_EQ(fgetc(s), bytes[12]);
  std::string bulk(70000, '\0');
  size_t got = 0;
  EXPECT_TRUE(plat::StreamReadBulk(s, bulk.data(), bulk.size(), &got));
  EXPECT_EQ(got, bulk.size());
  EXPECT_EQ(bulk, bytes.substr(13, 70000));
  EXPECT_EQ(ftello(s), 70013);
  EXPECT_EQ(fgetc(s), bytes[70013]);
  // At the end: nothing more comes, and the stream is still there.
  ASSERT_EQ(fseeko(s, -1, SEEK_END), 0);
  EXPECT_EQ(fgetc(s), bytes.back());
  EXPECT_EQ(fgetc(s), EOF);
  EXPECT_TRUE(plat::StreamReadBulk(s, bulk.data(), 100000, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ftello(s), 100000);
  EXPECT_EQ(fgetc(s), EOF);
  EXPECT_EQ(fclose(s), 0);
}

// After a bulk read, whatever the stream did before it (bytes pushed back, a
// seek back into what it had buffered, writes of its own), the stream goes on at
// the byte after those read: its reads, tells, seeks back and writes.
TEST_F(Positions, AStreamGoesOnAfterABulkReadWhateverCameBefore) {
  std::string bytes(20000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 11) % 26);
  struct Case {
    const char* mode;
    int before;  // 0 nothing, 1 a byte of its own pushed back, 2 another byte pushed back, 3 a seek back
    bool write_after;
  };
  const Case cases[] = {{"rb", 0, false}, {"rb", 1, false}, {"rb", 2, false}, {"rb", 3, false}, {"r", 2, false},
                        {"rt", 3, false}, {"r+b", 0, true}, {"r+b", 2, true}, {"r+", 3, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.before));
    const std::string f = Path("s" + std::to_string(n++) + ".bin");
    ASSERT_TRUE(sandbox::WriteFile(f, bytes));
    FILE* s = plat::StreamOpen(f.c_str(), c.mode);
    ASSERT_NE(s, nullptr);
    std::string expected = bytes;
    char first[100];
    ASSERT_EQ(fread(first, 1, sizeof first, s), sizeof first);
    off64_t at = 100;
    if (c.before == 1) {
      ASSERT_EQ(ungetc(bytes[99], s), static_cast<unsigned char>(bytes[99]));
      at = 99;
    } else if (c.before == 2) {
      ASSERT_EQ(ungetc('#', s), '#');
      at = 99;
    } else if (c.before == 3) {
      ASSERT_EQ(fseeko(s, -40, SEEK_CUR), 0);
      at = 60;
    }
    std::string bulk(5000, '\0');
    size_t got = 0;
    ASSERT_TRUE(plat::StreamReadBulk(s, bulk.data(), bulk.size(), &got));
    ASSERT_EQ(got, bulk.size());
    // A byte pushed back is the stream's, not the file's: the bulk read starts at
    // the file's byte under it.
    EXPECT_EQ(bulk, bytes.substr(static_cast<size_t>(at), got));
    at += static_cast<off64_t>(got);
    EXPECT_EQ(ftello(s), at);
    EXPECT_EQ(fgetc(s), static_cast<unsigned char>(bytes[static_cast<size_t>(at)]));
    EXPECT_EQ(fgetc(s), static_cast<unsigned char>(bytes[static_cast<size_t>(at) + 1]));
    EXPECT_EQ(ftello(s), at + 2);
    // Back into the bytes just read in bulk, and on from there.
    ASSERT_EQ(fseeko(s, -10, SEEK_CUR), 0);
    EXPECT_EQ(ftello(s), at - 8);
    EXPECT_EQ(fgetc(s), static_cast<unsigned char>(bytes[static_cast<size_t>(at) - 8]));
    ASSERT_EQ(fseeko(s, at, SEEK_SET), 0);
    char two[2];
    ASSERT_EQ(fread(two, 1, 2, s), 2u);
    EXPECT_EQ(std::string(two, 2), bytes.substr(static_cast<size_t>(at), 2));
    if (c.write_after) {
      ASSERT_TRUE(plat::StreamReadBulk(s, bulk.data(), 3, &got));
      ASSERT_EQ(got, 3u);
      ASSERT_GE(fputs("XYZ", s), 0);
      at += 5;
      expected.replace(static_cast<size_t>(at), 3, "XYZ");
      EXPECT_EQ(ftello(s), at + 3);
      ASSERT_EQ(fflush(s), 0);
      EXPECT_EQ(fgetc(s), static_cast<unsigned char>(bytes[static_cast<size_t>(at) + 3]));
    }
    EXPECT_EQ(fclose(s), 0);
    EXPECT_EQ(sandbox::ReadFile(f), expected);
  }
}

// Far into a big file, and with the file cut short by another process after the
// stream read its first block: the bulk read takes what is there and the stream
// stands at the new end, where it finds nothing more.
TEST_F(Positions, AStreamReadsInBulkFarIntoAFileAndUpToAnEndThatMovedBack) {
  const std::string f = Path("far.bin");
  const off64_t far = (off64_t{1} << 31) + 4096 - 7;
  {
    const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite64(fd, "0123456789abcdefghij", 20, far), 20);
    ASSERT_EQ(::close(fd), 0);
  }
  FILE* s = plat::StreamOpen(f.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(fseeko(s, far + 2, SEEK_SET), 0);
  EXPECT_EQ(fgetc(s), '2');
  char buf[8];
  size_t got = 0;
  ASSERT_TRUE(plat::StreamReadBulk(s, buf, 5, &got));
  ASSERT_EQ(got, 5u);
  EXPECT_EQ(std::string(buf, 5), "34567");
  EXPECT_EQ(ftello(s), far + 8);
  EXPECT_EQ(fgetc(s), '8');
  ChildProcess child([&](ChildChannel& ch) {
    if (ch.Receive() != "go") return 1;
    const bool ok = ::truncate(f.c_str(), far + 12) == 0;
    ch.Send(ok ? "cut" : "failed");
    return ok ? 0 : 2;
  });
  child.Send("go");
  ASSERT_EQ(child.Receive(), "cut");
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_TRUE(plat::StreamReadBulk(s, buf, 8, &got));
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(buf, got), "9ab");
  EXPECT_EQ(ftello(s), far + 12);
  EXPECT_EQ(fgetc(s), EOF);
  EXPECT_TRUE(feof(s));
  EXPECT_EQ(ftello(s), far + 12);
  EXPECT_EQ(fclose(s), 0);
}

// A stream's size is the file's now, with its own bytes not yet written counted
// in; its seeks from the end find the end as it is now.
TEST_F(Positions, AStreamsSizeAndEndAreThoseOfTheFileNow) {
  const std::string f = Path("s.bin");
  ASSERT_TRUE(sandbox::WriteFile(f, "0123456789"));
  ChildProcess child([&](ChildChannel& ch) { return WriteWhenTold(ch, f, 10, "ABCDE"); });
  FILE* r = plat::StreamOpen(f.c_str(), "rb");
  ASSERT_NE(r, nullptr);
  char buf[4];
  ASSERT_EQ(fread(buf, 1, 4, r), 4u);
  int64_t size = -1;
  EXPECT_TRUE(plat::StreamGetSize(r, &size));
  EXPECT_EQ(size, 10);
  child.Send("go");
  ASSERT_EQ(child.Receive(), "written");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(plat::StreamGetSize(r, &size));
  EXPECT_EQ(size, 15);
  // Asking the size moved nothing.
  EXPECT_EQ(ftello(r), 4);
  EXPECT_EQ(fgetc(r), '4');
  ASSERT_EQ(fseeko(r, -2, SEEK_END), 0);
  EXPECT_EQ(ftello(r), 13);
  EXPECT_EQ(fgetc(r), 'D');
  EXPECT_NE(fseeko(r, -20, SEEK_END), 0);
  EXPECT_EQ(ftello(r), 14);
  EXPECT_EQ(fclose(r), 0);
  // A writer's bytes still in its buffer count.
  FILE* w = plat::StreamOpen(Path("new.bin").c_str(), "w+b");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(fwrite("hello", 1, 5, w), 5u);
  EXPECT_TRUE(plat::StreamGetSize(w, &size));
  EXPECT_EQ(size, 5);
  ASSERT_EQ(fseeko(w, 1, SEEK_SET), 0);
  ASSERT_EQ(fwrite("EL", 1, 2, w), 2u);
  ASSERT_EQ(fseeko(w, 0, SEEK_SET), 0);
  char all[6] = {};
  EXPECT_EQ(fread(all, 1, 5, w), 5u);
  EXPECT_EQ(std::string(all), "hELlo");
  EXPECT_EQ(fclose(w), 0);
  EXPECT_EQ(sandbox::ReadFile(Path("new.bin")), "hELlo");
}

// A stream on a pipe reads and writes through the descriptor itself: it has no
// size to ask and no position to keep.
TEST_F(Positions, AStreamOnAPipeReadsWhatIsWrittenIntoIt) {
  const std::string p = Path("pipe");
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  const int writer = open(p.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  FILE* r = plat::StreamOpen(p.c_str(), "rb");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(write(writer, "through", 7), 7);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, 7, r), 7u);
  EXPECT_EQ(std::string(buf), "through");
  int64_t size = -1;
  EXPECT_FALSE(plat::StreamGetSize(r, &size));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(fclose(r), 0);
  close(writer);
}

// A file system in a second process that serves one regular file, "s.bin", as a
// stream (it cannot be read or written at a position), as some user-space file
// systems serve theirs; what is written into it goes to the file sink. It
// answers the kernel on the descriptor fuse until the file system is gone.
int ServeStreamFile(int fuse, const std::string& content, const std::string& sink) {
  std::vector<char> in(1 << 20);
  size_t served = 0;
  for (;;) {
    const ssize_t n = read(fuse, in.data(), in.size());
    if (n < 0 && (errno == EINTR || errno == ENOENT)) continue;
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return 0;  // unmounted
    fuse_in_header h;
    std::memcpy(&h, in.data(), sizeof h);
    const char* body = in.data() + sizeof h;
    std::string out;
    int error = 0;
    auto attr = [](uint64_t node, uint64_t size) {
      fuse_attr a{};
      a.ino = node;
      a.size = size;
      a.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0644);
      a.nlink = 1;
      a.blksize = 4096;
      return a;
    };
    switch (h.opcode) {
      case FUSE_INIT: {
        fuse_init_out o{};
        o.major = FUSE_KERNEL_VERSION;
        o.minor = 19;
        o.max_write = 65536;
        out.assign(reinterpret_cast<const char*>(&o), FUSE_COMPAT_22_INIT_OUT_SIZE);
        break;
      }
      case FUSE_LOOKUP: {
        if (std::string(body) != "s.bin") {
          error = -ENOENT;
          break;
        }
        fuse_entry_out o{};
        o.nodeid = 2;
        o.attr = attr(2, content.size());
        out.assign(reinterpret_cast<const char*>(&o), sizeof o);
        break;
      }
      case FUSE_GETATTR: {
        fuse_attr_out o{};
        o.attr = attr(h.nodeid, content.size());
        out.assign(reinterpret_cast<const char*>(&o), sizeof o);
        break;
      }
      case FUSE_OPEN: {
        served = 0;
        fuse_open_out o{};
        o.open_flags = FOPEN_NONSEEKABLE | FOPEN_DIRECT_IO;
        out.assign(reinterpret_cast<const char*>(&o), sizeof o);
        break;
      }
      case FUSE_READ: {
        fuse_read_in r;
        std::memcpy(&r, body, sizeof r);
        const size_t k = std::min<size_t>(r.size, content.size() - served);
        out = content.substr(served, k);
        served += k;
        break;
      }
      case FUSE_WRITE: {
        fuse_write_in w;
        std::memcpy(&w, body, sizeof w);
        const std::string bytes(body + sizeof w, w.size);
        const std::string before = sandbox::ReadFile(sink);
        sandbox::WriteFile(sink, before + bytes);
        fuse_write_out o{};
        o.size = w.size;
        out.assign(reinterpret_cast<const char*>(&o), sizeof o);
        break;
      }
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT: continue;  // no answer
      case FUSE_FLUSH:
      case FUSE_RELEASE: break;
      case FUSE_DESTROY: return 0;
      default: error = -ENOSYS;
    }
    fuse_out_header o{};
    o.len = static_cast<uint32_t>(sizeof o + (error == 0 ? out.size() : 0));
    o.error = error;
    o.unique = h.unique;
    std::string reply(reinterpret_cast<const char*>(&o), sizeof o);
    if (error == 0) reply += out;
    if (write(fuse, reply.data(), reply.size()) < 0 && errno != ENOENT) return 1;
  }
}

// A regular file that its file system serves only as a stream is read and
// written through a handle and a C stream, as a pipe is.
TEST_F(Positions, AFileServedAsAStreamIsReadAndWrittenInOrder) {
  const std::string mnt = Path("mnt");
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) GTEST_SKIP() << "no /dev/fuse here: " << std::strerror(errno);
  const std::string opts = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
  if (mount("seyvantest", mnt.c_str(), "fuse.seyvantest", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
    const int e = errno;
    close(fuse);
    GTEST_SKIP() << "this test needs to mount a file system: " << std::strerror(e);
  }
  // Gone again however the test ends, so that its server ends too.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string content = "0123456789abcdefghij";
  const std::string sink = Path("written.bin");
  ChildProcess server([&](ChildChannel&) { return ServeStreamFile(fuse, content, sink); });
  close(fuse);
  const std::string f = mnt + "/s.bin";

  HANDLE h = plat::FileOpen(f.c_str(), GENERIC_READ, FILE_SHARE_READ, plat::OPEN_EXISTING);
  ASSERT_NE(h, nullptr) << plat::GetLastError();
  EXPECT_EQ(ReadUpTo(h, 4), "0123");
  EXPECT_EQ(ReadUpTo(h, 100), "456789abcdefghij");
  EXPECT_EQ(ReadUpTo(h, 1), "");
  EXPECT_TRUE(plat::FileClose(h));

  FILE* s = plat::StreamOpen(f.c_str(), "rb");
  ASSERT_NE(s, nullptr) << plat::GetLastError();
  char buf[32] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, s), content.size());
  EXPECT_EQ(std::string(buf, content.size()), content);
  EXPECT_EQ(fclose(s), 0);

  // The kernel's copy cannot take bytes from it: it says so (nothing copied),
  // and the reads that callers then make instead take them all.
  HANDLE from = plat::FileOpen(f.c_str(), GENERIC_READ, FILE_SHARE_READ, plat::OPEN_EXISTING);
  ASSERT_NE(from, nullptr) << plat::GetLastError();
  HANDLE to = plat::FileOpen(Path("copy.bin").c_str(), GENERIC_WRITE, 0, plat::CREATE_NEW);
  ASSERT_NE(to, nullptr) << plat::GetLastError();
  int64_t copied = -1;
  EXPECT_FALSE(plat::FileCopyToFile(from, to, static_cast<int64_t>(content.size()), &copied));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(ReadUpTo(from, 100), content);
  EXPECT_TRUE(plat::FileClose(to));
  EXPECT_TRUE(plat::FileClose(from));

  HANDLE w = plat::FileOpen(f.c_str(), GENERIC_WRITE, 0, plat::OPEN_EXISTING);
  ASSERT_NE(w, nullptr) << plat::GetLastError();
  DWORD done = 0;
  EXPECT_TRUE(plat::FileWrite(w, "first ", 6, &done));
  EXPECT_EQ(done, 6u);
  EXPECT_TRUE(plat::FileWrite(w, "second", 6, &done));
  EXPECT_TRUE(plat::FileClose(w));
  FILE* ws = plat::StreamOpen(f.c_str(), "r+b");
  ASSERT_NE(ws, nullptr) << plat::GetLastError();
  EXPECT_EQ(fwrite(" third", 1, 6, ws), 6u);
  EXPECT_EQ(fclose(ws), 0);
  EXPECT_EQ(sandbox::ReadFile(sink), "first second third");

  EXPECT_EQ(umount2(mnt.c_str(), MNT_DETACH), 0);
  EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
