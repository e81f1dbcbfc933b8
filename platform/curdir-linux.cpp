/*
 * Reads the working directory with getcwd, doubling a 256-byte buffer while it proves too small,
 * and records the errno of a failure as the last error.
 */
#include "platform/curdir.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/lasterror.h"

namespace plat {

bool CurrentDirectory(std::string* native) {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      if (native != nullptr) *native = buf.data();
      return true;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace plat
