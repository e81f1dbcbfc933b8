// Translated messages with arguments. A translation comes from a file outside
// the program: it is a format only when its conversions are exactly those the
// caller's arguments can serve.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TLocalization.h"
#include "VLogG.h"

namespace {

struct TPiece {
  std::string text;  // literal text, or one conversion with its flags
  bool conversion = false;
  TTranslationArg::Kind kind = TTranslationArg::kInt;
};

// The widest field and the longest precision a message may ask for: a
// translation must not make one conversion ask for any amount of memory.
constexpr int kMaxField = 1024;

// Skips a width or precision; false when it is larger than kMaxField.
bool Number(const char*& q) {
  int v = 0;
  for (; *q >= '0' && *q <= '9'; ++q) {
    v = v * 10 + (*q - '0');
    if (v > kMaxField) return false;
  }
  return true;
}

// Splits fmt into literals and conversions; false for any conversion that takes
// no argument of the four kinds or more than one ('*', positions, %n, %p...),
// and for a width or precision above kMaxField.
bool Parse(const char* fmt, std::vector<TPiece>& out) {
  std::string lit;
  for (const char* p = fmt; *p != 0;) {
    if (*p != '%') {
      lit.push_back(*p++);
      continue;
    }
    if (p[1] == '%') {
      lit.push_back('%');
      p += 2;
      continue;
    }
    if (!lit.empty()) {
      out.push_back({lit, false, TTranslationArg::kInt});
      lit.clear();
    }
    const char* q = p + 1;
    while (*q == '-' || *q == '+' || *q == ' ' || *q == '#' || *q == '0') ++q;
    if (!Number(q)) return false;
    if (*q == '.') {
      ++q;
      if (!Number(q)) return false;
    }
    // A '$' (position) or '*' (width from an argument) ends up here as the
    // conversion character and is refused below.
    int longs = 0;
    bool shortMod = false;
    for (;;) {
      if (*q == 'l') {
        ++longs;
      } else if (*q == 'j' || *q == 'z' || *q == 't') {
        longs = 2;
      } else if (*q == 'h') {
        shortMod = true;
      } else {
        break;
      }
      ++q;
    }
    if (longs > 2 || (longs > 0 && shortMod)) return false;
    const char c = *q;
    TTranslationArg::Kind kind;
    switch (c) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': kind = longs > 0 ? TTranslationArg::kInt64 : TTranslationArg::kInt; break;
      case 'c':
        if (longs > 0 || shortMod) return false;
        kind = TTranslationArg::kInt;
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (longs > 1 || shortMod) return false;
        kind = TTranslationArg::kDouble;
        break;
      case 's':
        if (longs > 0 || shortMod) return false;
        kind = TTranslationArg::kText;
        break;
      default: return false;
    }
    std::string spec(p, static_cast<size_t>(q - p + 1));
    // Integers are always handed over as long long.
    if (kind == TTranslationArg::kInt || kind == TTranslationArg::kInt64) {
      std::string clean;
      for (char ch : spec) {
        if (ch != 'l' && ch != 'h' && ch != 'j' && ch != 'z' && ch != 't') clean.push_back(ch);
      }
      clean.insert(clean.size() - 1, c == 'c' ? "" : "ll");
      spec = clean;
    }
    out.push_back({spec, true, kind});
    p = q + 1;
  }
  if (!lit.empty()) out.push_back({lit, false, TTranslationArg::kInt});
  return true;
}

bool Fits(TTranslationArg::Kind want, TTranslationArg::Kind have) {
  if (want == TTranslationArg::kInt64) return have == TTranslationArg::kInt64 || have == TTranslationArg::kInt;
  return want == have;
}

std::string One(const std::string& spec, const TTranslationArg& a) {
  char small[128];
  int n;
  switch (a.kind) {
    case TTranslationArg::kDouble: n = std::snprintf(small, sizeof small, spec.c_str(), a.d); break;
    case TTranslationArg::kText: n = std::snprintf(small, sizeof small, spec.c_str(), a.s ? a.s : ""); break;
    default:
      n = spec.back() == 'c' ? std::snprintf(small, sizeof small, spec.c_str(), static_cast<int>(a.i))
                             : std::snprintf(small, sizeof small, spec.c_str(), a.i);
      break;
  }
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  switch (a.kind) {
    case TTranslationArg::kDouble: std::snprintf(big.data(), big.size(), spec.c_str(), a.d); break;
    case TTranslationArg::kText: std::snprintf(big.data(), big.size(), spec.c_str(), a.s ? a.s : ""); break;
    default:
      if (spec.back() == 'c') {
        std::snprintf(big.data(), big.size(), spec.c_str(), static_cast<int>(a.i));
      } else {
        std::snprintf(big.data(), big.size(), spec.c_str(), a.i);
      }
      break;
  }
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string Plain(const TTranslationArg& a) {
  char buf[64];
  switch (a.kind) {
    case TTranslationArg::kText: return a.s ? a.s : "";
    case TTranslationArg::kDouble: std::snprintf(buf, sizeof buf, "%g", a.d); return buf;
    default: std::snprintf(buf, sizeof buf, "%lld", a.i); return buf;
  }
}

// Each key's mismatch is told once per run.
bool FirstMismatch(const char* key) {
  static std::mutex* m = new std::mutex();
  static std::set<std::string>* told = new std::set<std::string>();
  std::lock_guard<std::mutex> g(*m);
  return told->insert(key).second;
}

}  // namespace

DString FormatTranslationArgs(const char* key, const TTranslationArg* passed, int n) {
  const std::string k = key ? key : "";
  // A text argument may be this thread's last translation, which the lookup of
  // the message replaces (or moves): the texts are copied before it.
  if (n < 0) n = 0;
  std::vector<std::string> texts(static_cast<size_t>(n));
  std::vector<TTranslationArg> own(passed, passed + n);
  for (int i = 0; i < n; ++i) {
    if (own[i].kind != TTranslationArg::kText) continue;
    texts[i] = own[i].s ? own[i].s : "";
    own[i].s = texts[i].c_str();
  }
  const TTranslationArg* args = own.data();
  const std::string fmt = GetTranslation(k.c_str());  // copied at once: the buffer is the thread's
  std::vector<TPiece> pieces;
  bool ok = Parse(fmt.c_str(), pieces);
  int used = 0;
  if (ok) {
    for (const TPiece& p : pieces) {
      if (!p.conversion) continue;
      if (used >= n || !Fits(p.kind, args[used].kind)) {
        ok = false;
        break;
      }
      ++used;
    }
    if (used != n) ok = false;
  }
  std::string out;
  if (ok) {
    int i = 0;
    for (const TPiece& p : pieces) out += p.conversion ? One(p.text, args[i++]) : p.text;
  } else {
    out = k;
    for (int i = 0; i < n; ++i) {
      out += i == 0 ? " " : ", ";
      out += Plain(args[i]);
    }
    if (FirstMismatch(k.c_str())) {
      VLogG(__func__, SVL_WARNING, Log_Local, 0, NO_TAG,
            "translation of %s does not fit its %d argument(s); the key is shown", k.c_str(), n);
    }
  }
  DString r;
  r = out.c_str();
  return r;
}
