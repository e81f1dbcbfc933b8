// BMP pictures: read the uncompressed forms a picture file may take, write
// 24-bit ones. The whole file is checked against its header before any pixel
// is taken, so a cut or foreign file leaves the picture as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "Controls/Controls.h"

namespace {

// Built byte by byte, low byte first, so neither the host's byte order nor the alignment of p
// matters. Bytes 18 00 in hex give 24.
uint32_t U16(const unsigned char* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool Fail(DString* error, const char* why) {
  if (error != nullptr) *error = why;
  return false;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

// A side out of range leaves the picture untouched. Otherwise the old pixels are lost and each new
// one starts as opaque white.
void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0 || width > kMaxPictureSide || height > kMaxPictureSide) return;
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFFFu);
}

void TBitmap::Clear() {
  width_ = height_ = 0;
  pixels_.clear();
}

TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
  // A stored 0xFF102030 comes out as 0x00302010: red and blue change places, green stays and alpha
  // is dropped.
  const uint32_t argb = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  // 0xAARRGGBB to 0x00BBGGRR
  return static_cast<TColor>(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16));
}

// Alpha is forced to opaque and the top byte of color is ignored, so a system colour has to pass
// through ColorToRGB before it comes here.
void TBitmap::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const auto c = static_cast<uint32_t>(color);
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] =
      0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

bool TBitmap::LoadFromFile(const char* path, DString* error) {
  if (path == nullptr || *path == '\0') return Fail(error, "no file name");
  // Opened without waiting: a pipe in place of a picture would otherwise hold
  // the caller until something writes to it. Only a plain file is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot open the file");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(error, "not a picture file");
  }
  // On success the stream owns fd and closes it on every return below; on failure fd is still ours
  // and has to be closed by hand.
  std::unique_ptr<FILE, FileCloser> f(::fdopen(fd, "rb"));
  if (!f) {
    ::close(fd);
    return Fail(error, "cannot open the file");
  }
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return Fail(error, "cannot read the file");
  const long size = std::ftell(f.get());
  if (size < 0) return Fail(error, "cannot read the file");
  // Room for the largest picture we accept at 32 bits, with its headers and a palette.
  const long limit = static_cast<long>(kMaxPictureSide) * kMaxPictureSide * 4 + 4096;
  if (size > limit) return Fail(error, "file too large for a picture");
  // Covers the reads at offsets 10 and 14, which come before the header length is known.
  if (size < 26) return Fail(error, "not a BMP file");
  std::vector<unsigned char> d(static_cast<size_t>(size));
  std::rewind(f.get());
  if (std::fread(d.data(), 1, d.size(), f.get()) != d.size()) return Fail(error, "cannot read the file");

  if (d[0] != 'B' || d[1] != 'M') return Fail(error, "not a BMP file");
  const uint32_t offset = U32(&d[10]);
  const uint32_t dib = U32(&d[14]);
  if (dib != 40 && dib != 52 && dib != 56 && dib != 108 && dib != 124) return Fail(error, "unsupported BMP header");
  // The smallest accepted header is 40 bytes, so from here on at least 54 bytes are known to be
  // there, which covers the fixed fields read up to offset 49.
  if (14 + static_cast<size_t>(dib) > d.size()) return Fail(error, "cut BMP file");
  const auto w = static_cast<int32_t>(U32(&d[18]));
  const auto h_raw = static_cast<int32_t>(U32(&d[22]));
  const uint32_t planes = U16(&d[26]);
  const uint32_t bpp = U16(&d[28]);
  const uint32_t compression = U32(&d[30]);
  uint32_t colours = U32(&d[46]);
  if (planes != 1) return Fail(error, "bad BMP header");
  // This one value has no positive counterpart in 32 bits, so the negation below would overflow.
  if (h_raw == INT32_MIN) return Fail(error, "bad BMP size");
  const bool top_down = h_raw < 0;
  const int32_t h = top_down ? -h_raw : h_raw;
  if (w <= 0 || h <= 0) return Fail(error, "empty BMP picture");
  if (w > kMaxPictureSide || h > kMaxPictureSide) return Fail(error, "picture too large");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return Fail(error, "unsupported BMP depth");
  if (!(compression == 0 || (compression == 3 && bpp == 32))) return Fail(error, "compressed BMP not supported");

  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    const uint32_t max_colours = 1u << bpp;
    // Zero stands for a full palette, 16 entries at 4 bits; a larger count than the depth can
    // index is cut to that.
    if (colours == 0 || colours > max_colours) colours = max_colours;
    const size_t pal_at = 14 + dib;
    if (pal_at + static_cast<size_t>(colours) * 4 > d.size()) return Fail(error, "cut BMP palette");
    for (uint32_t i = 0; i < colours; ++i) {
      const unsigned char* p = &d[pal_at + i * 4];
      palette.push_back(0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0]);
    }
  }
  // Rows are padded to whole groups of four bytes: 5 pixels at 24 bits are 120 bits, and (120 +
  // 31) / 32 * 4 gives 16 bytes.
  const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  // Pixel data may not start inside the headers, and h full rows, padding included, must fit. The
  // row loop relies on this and checks nothing itself.
  if (offset < 14 + dib || static_cast<size_t>(offset) + stride * static_cast<size_t>(h) > d.size()) {
    return Fail(error, "cut BMP file");
  }

  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t row = 0; row < h; ++row) {
    const unsigned char* src = &d[offset + stride * static_cast<size_t>(row)];
    // Rows of a file with positive height run from the bottom up, so row 0 of a picture 10 high
    // lands at y 9.
    const int32_t y = top_down ? row : h - 1 - row;
    uint32_t* dst = &px[static_cast<size_t>(y) * static_cast<size_t>(w)];
    for (int32_t x = 0; x < w; ++x) {
      uint32_t v = 0;
      if (bpp == 32) {
        const unsigned char* p = src + x * 4;
        v = 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
      } else if (bpp == 24) {
        const unsigned char* p = src + x * 3;
        v = 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
      } else {
        // Small indexes are packed from the high bits down. At 4 bits, x = 3 gives bit 12, so byte
        // 1 with shift 0, its low half.
        const size_t bit = static_cast<size_t>(x) * bpp;
        const unsigned byte = src[bit / 8];
        const unsigned shift = 8 - bpp - (bit % 8);
        const unsigned idx = (byte >> shift) & ((1u << bpp) - 1);
        // A file may carry fewer colours than its depth allows; an index past them becomes opaque
        // black.
        v = idx < palette.size() ? palette[idx] : 0xFF000000u;
      }
      dst[x] = v;
    }
  }
  // The members change only now, with the checks passed and the pixels decoded, and they change
  // together so that the size matches the pixel count.
  width_ = w;
  height_ = h;
  pixels_ = std::move(px);
  return true;
}

bool TBitmap::SaveToFile(const char* path) const {
  if (path == nullptr || Empty()) return false;
  const size_t stride = ((static_cast<size_t>(width_) * 24 + 31) / 32) * 4;
  const size_t data = stride * static_cast<size_t>(height_);
  // Zero filling supplies the row padding and the header fields not set below, among them
  // compression 0.
  std::vector<unsigned char> out(54 + data, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(&out[2], static_cast<uint32_t>(out.size()));
  Put32(&out[10], 54);
  Put32(&out[14], 40);
  Put32(&out[18], static_cast<uint32_t>(width_));
  Put32(&out[22], static_cast<uint32_t>(height_));
  Put16(&out[26], 1);
  Put16(&out[28], 24);
  Put32(&out[34], static_cast<uint32_t>(data));
  Put32(&out[38], 3780);  // 96 dpi
  Put32(&out[42], 3780);
  for (int y = 0; y < height_; ++y) {
    unsigned char* dst = &out[54 + stride * static_cast<size_t>(height_ - 1 - y)];
    for (int x = 0; x < width_; ++x) {
      const uint32_t v = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
      dst[x * 3] = static_cast<unsigned char>(v);
      dst[x * 3 + 1] = static_cast<unsigned char>(v >> 8);
      dst[x * 3 + 2] = static_cast<unsigned char>(v >> 16);
    }
  }
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "wb"));
  if (!f) return false;
  if (std::fwrite(out.data(), 1, out.size(), f.get()) != out.size()) return false;
  // The flush brings a late write error into the result, since FileCloser drops what fclose
  // returns.
  return std::fflush(f.get()) == 0;
}
