#pragma once
// Lower-case hexadecimal form of raw bytes, for the platform's own file formats.
#include <cstddef>
#include <string>

namespace plat {

// Two lower-case hex digits per byte.
std::string HexEncode(const void* data, size_t n);
inline std::string HexEncode(const std::string& s) { return HexEncode(s.data(), s.size()); }
// Bytes back from lower-case hex; false for an odd length or another character.
bool HexDecode(const std::string& hex, std::string* out);

}  // namespace plat
