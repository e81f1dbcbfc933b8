#include "LogMask.h"

#include <cctype>
#include <cstring>
#include <string>

#include "MD5.h"

DString MaskSecretForLog(const char* text, int len) {
  const char* t = text != nullptr ? text : "";
  const int n = len < 0 ? static_cast<int>(std::strlen(t)) : len;
  char digest[17] = {0};
  MD5_String(t, n, digest);
  static const char hex[] = "0123456789ABCDEF";
  char shortd[9];
  for (int i = 0; i < 4; ++i) {
    const unsigned char b = static_cast<unsigned char>(digest[i]);
    shortd[2 * i] = hex[b >> 4];
    shortd[2 * i + 1] = hex[b & 0x0F];
  }
  shortd[8] = '\0';
  DString out;
  out << "<" << n << " bytes #" << shortd << ">";
  return out;
}

namespace {

bool IsSecretName(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "par" || lower == "pwd" || lower == "password" || lower == "pasw" || lower == "token" ||
         lower == "sessionid";
}

}  // namespace

DString MaskUrlForLog(const char* url) {
  if (url == nullptr) return DString();
  std::string u(url);
  std::string out;
  // The fragment is never sent but may hold anything: it is masked whole.
  std::string fragment;
  const size_t hash = u.find('#');
  if (hash != std::string::npos) {
    fragment = u.substr(hash + 1);
    u.resize(hash);
  }
  const size_t q = u.find('?');
  std::string head = q == std::string::npos ? u : u.substr(0, q);
  // "scheme://user:password@host": only the password goes.
  const size_t scheme = head.find("://");
  if (scheme != std::string::npos) {
    const size_t auth_start = scheme + 3;
    size_t auth_end = head.find('/', auth_start);
    if (auth_end == std::string::npos) auth_end = head.size();
    const size_t at = head.rfind('@', auth_end);
    if (at != std::string::npos && at >= auth_start) {
      const size_t colon = head.find(':', auth_start);
      if (colon != std::string::npos && colon < at) head = head.substr(0, colon + 1) + "***" + head.substr(at);
    }
  }
  out = head;
  if (q != std::string::npos) {
    out += '?';
    const std::string query = u.substr(q + 1);
    size_t pos = 0;
    bool first = true;
    while (pos <= query.size()) {
      size_t amp = query.find('&', pos);
      if (amp == std::string::npos) amp = query.size();
      const std::string item = query.substr(pos, amp - pos);
      if (!first) out += '&';
      first = false;
      const size_t eq = item.find('=');
      if (eq != std::string::npos && IsSecretName(item.substr(0, eq))) {
        const std::string value = item.substr(eq + 1);
        out += item.substr(0, eq + 1);
        out += MaskSecretForLog(value.c_str(), static_cast<int>(value.size())).c_str();
      } else {
        out += item;
      }
      if (amp == query.size()) break;
      pos = amp + 1;
    }
  }
  if (hash != std::string::npos) {
    out += '#';
    if (!fragment.empty()) out += MaskSecretForLog(fragment.c_str(), static_cast<int>(fragment.size())).c_str();
  }
  return DString(out.c_str());
}

bool NameHoldsSecret(const char* name) {
  static const char* const marks[] = {"password", "passwd", "pwd", "token", "secret", "sesion", "session"};
  std::string lower;
  for (const char* c = name != nullptr ? name : ""; *c != 0; c++)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  for (const char* m : marks)
    if (lower.find(m) != std::string::npos) return true;
  return false;
}
