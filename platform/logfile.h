#pragma once
// A log file kept open from one line to the next. Every line is still one write on
// an O_APPEND descriptor, made under the share marks of an open that lets others
// read, write and delete, so the lines of several threads and processes interleave
// whole and an open elsewhere that keeps writers out still refuses the line (32),
// as with FileAppendAtomic. Before each line the name is looked at again: when it
// no longer names the file held (deleted, moved aside, replaced, its folder gone),
// the line goes to the file now there. The caller keeps one line at a time.
#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace plat {

class HeldLogFile {
 public:
  HeldLogFile() = default;
  ~HeldLogFile();
  HeldLogFile(const HeldLogFile&) = delete;
  HeldLogFile& operator=(const HeldLogFile&) = delete;

  // Appends as FileAppendAtomic(path, first, nfirst, data, n) does; when size is
  // given it gets the file's size just after this write as the look at the file
  // before it found it: the size then plus what this write added. A line of
  // another writer that came between that look and the write is not counted
  // (Size tells the whole).
  bool Append(const char* path, const void* first, DWORD nfirst, const void* data, DWORD n, int64_t* size);
  // The size of the file held, now; -1 when none is held or it cannot be asked.
  int64_t Size() const;
  // Lets the file go; the next line opens it again.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string native_;
  uint64_t dev_ = 0;
  uint64_t ino_ = 0;
  DWORD owner_ = 0;  // the process that opened it: a child after fork opens its own
};

}  // namespace plat
