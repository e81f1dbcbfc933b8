#pragma once
// The working directory of the process.
#include <string>

namespace plat {

// The native, absolute working directory; false when it cannot be read (removed, say).
bool CurrentDirectory(std::string* native);

}  // namespace plat
