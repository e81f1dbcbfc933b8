#pragma once
// A message whose format holds one "%s" for a text, built without printf: the
// format may come from a translation or a server, and the text (a path, a reply)
// may hold '%' itself.
#include <string>

#include "DString.h"

// fmt with its first "%s" replaced by text (nothing for a null text); a format
// without "%s" stands as it is.
inline DString FormatoConTexto(const char* fmt, const char* text) {
  const std::string f = fmt != nullptr ? fmt : "";
  DString out;
  const size_t p = f.find("%s");
  if (p == std::string::npos) {
    out = f.c_str();
    return out;
  }
  out = f.substr(0, p).c_str();
  out << (text != nullptr ? text : "");
  out << f.substr(p + 2).c_str();
  return out;
}
