// Cutting a text into words, and the reverse: joining words and reading them off
// the front of a string.
#include <cstring>

#include "DString.h"
#include "Vectores.h"

namespace {

inline bool IsSeparator(const char* separadores, char c) {
  return c != 0 && separadores && std::strchr(separadores, c) != nullptr;
}

}  // namespace

bool CDString::Separa_En_Palabras(const char* separadores, VectorS<DString>& palabras, int num_max_palabras,
                                  bool palabras_vacias, bool no_en_comillas) const {
  palabras.Vacia();
  // Asking for no words at all gets no words.
  if (num_max_palabras == 0) return true;
  const char* t = c_str();
  const int len = strlen();
  int anterior = 0;
  bool quoted = false;
  for (int i = 0; i < len; i++) {
    char c = t[i];
    if (c == '"' && no_en_comillas) quoted = !quoted;
    if (quoted) continue;
    if (num_max_palabras >= 0 && palabras.Numero() >= num_max_palabras) continue;
    if (!IsSeparator(separadores, c)) continue;
    if (anterior < i || palabras_vacias) palabras.Anyade(SubString(anterior, i), -1);
    anterior = i + 1;
  }
  const bool lleno = num_max_palabras >= 0 && palabras.Numero() >= num_max_palabras;
  if (lleno || anterior == len) {
    // The last allowed word takes the rest of the text, separators included.
    if (palabras.Numero() == num_max_palabras && anterior <= len && anterior > 0)
      palabras.Ultimo() << SubString(anterior - 1);
  } else {
    palabras.Anyade(SubString(anterior, len), -1);
  }
  return true;
}

bool CDString::Separa_En_Palabras_SinEspacios(const char* separadores, VectorS<DString>& palabras,
                                              int num_max_palabras) const {
  bool r = Separa_En_Palabras(separadores, palabras, num_max_palabras, false, true);
  for (int i = 0; i < palabras.Numero(); i++)
    if (palabras.Existe(i)) palabras[i].Saca_Espacios_AntesDespues();
  return r;
}

bool CDString::Separa_En_Palabras_Y_Mantiene(const char* separadores, VectorS<DString>& palabras, int num_max_palabras,
                                             bool palabras_vacias, int /*codepage*/) const {
  palabras.Vacia();
  if (num_max_palabras == 0) return true;
  const char* t = c_str();
  const int len = strlen();
  int anterior = 0;
  // A final word without a separator behind it is closed with the last separator byte.
  char cierre = (separadores && *separadores) ? separadores[std::strlen(separadores) - 1] : 0;
  for (int i = 0; i < len; i++) {
    if (num_max_palabras >= 0 && palabras.Numero() >= num_max_palabras) break;
    char c = t[i];
    if (!IsSeparator(separadores, c)) continue;
    if (i == 0 && !palabras_vacias) continue;  // a leading separator stays in the first word
    if (anterior < i || palabras_vacias) {
      DString w = SubString(anterior, i);
      w << c;
      palabras.Anyade(w, -1);
    }
    anterior = i + 1;
  }
  const bool lleno = num_max_palabras >= 0 && palabras.Numero() >= num_max_palabras;
  if (lleno) {
    // The last allowed word runs to the end of the text; its own separator is already in it.
    if (anterior < len) palabras.Ultimo() << SubString(anterior);
  } else if (anterior < len) {
    DString w = SubString(anterior, len);
    if (cierre) w << cierre;
    palabras.Anyade(w, -1);
  }
  return true;
}

bool CDString::Separa_en_Dos_Por(DString& campo, DString& valor, char separador) const {
  if (strlen() <= 2) return false;
  int p = strchr(static_cast<unsigned char>(separador));
  if (p < 0 || separador == 0) return false;
  // campo or valor may be this very string: read both parts before writing either.
  DString antes = SubString(0, p);
  DString despues = SubString(p + 1);
  valor = despues;
  campo.strncpy(antes.c_str(), p);
  return true;
}

bool CDString::Separa_Por_Asignacion(DString& campo, DString& valor) const {
  return Separa_en_Dos_Por(campo, valor, '=');
}

int CDString::Obten_Siguiente_Palabra(const char* separadores) const {
  if (!str) return -1;
  const int len = strlen();
  int i = 0;
  bool quoted = false;
  for (; i < len; i++) {
    if (str[i] == '"') quoted = !quoted;
    if (!quoted && IsSeparator(separadores, str[i])) break;
  }
  while (i < len && IsSeparator(separadores, str[i])) i++;
  return i < len ? i : -1;
}

int CDString::LeeArrayInts(const char* separadores, int* int_vec, int n) const {
  if (n <= 0 || !int_vec) return 0;
  // Room for exactly n words and no growth: the splitter stops at n.
  VectorS<DString> palabras(n, 0);
  Separa_En_Palabras_SinEspacios(separadores, palabras, n);
  int k = palabras.Numero();
  if (k > n) k = n;
  for (int i = 0; i < k; i++) int_vec[i] = palabras.Existe(i) ? palabras[i].atoi() : 0;
  return k;
}

void DString::VectorToString(const VectorS<DString>& _vector, const char* _separador) {
  if (!_separador || !*_separador) _separador = ",";
  // The vector may hold this very string; build apart and assign at the end.
  DString out;
  for (int i = 0; i < _vector.Numero(); i++) {
    if (!out.is_null()) out << _separador;
    if (_vector.Existe(i)) out << _vector[i].c_str();
  }
  if (out.is_null())
    Vacia();
  else
    *this = out;
}

void DString::Lee_Palabra_Space(DString& aux2) {
  if ((*this)[0] == 0) return;
  int p = strchr(static_cast<unsigned char>(' '));
  if (p < 0) {
    aux2 = *this;
    if (&aux2 != this) Vacia();
    return;
  }
  DString palabra = SubString(0, p);
  if (p > 0)
    SkipFirsts(p + 1);
  else
    Vacia();
  if (&aux2 != this) aux2 = palabra;
}

DString& DString::operator>>(int32_t& value) {
  DString w;
  Lee_Palabra_Space(w);
  value = w.atoi();
  return *this;
}

DString& DString::operator>>(int16_t& value) {
  DString w;
  Lee_Palabra_Space(w);
  value = static_cast<int16_t>(w.atoi());
  return *this;
}

DString& DString::operator>>(uint64_t& value) {
  DString w;
  Lee_Palabra_Space(w);
  // Read as unsigned at full width so that what operator<< wrote comes back whole,
  // the upper half of the range included.
  value = w.atoi64_unsigned();
  return *this;
}

DString& DString::operator>>(float& value) {
  DString w;
  Lee_Palabra_Space(w);
  value = static_cast<float>(w.atof(false, false));
  return *this;
}

DString& DString::operator>>(double& value) {
  DString w;
  Lee_Palabra_Space(w);
  value = w.atof(false, false);
  return *this;
}

DString& DString::operator>>(bool& value) {
  value = atoi() != 0;
  int p = strchr(static_cast<unsigned char>(' '));
  if (p > 0)
    SkipFirsts(p + 1);
  else
    Vacia();
  return *this;
}

DString& DString::operator>>(char& value) {
  value = (*static_cast<const CDString*>(this))[0];
  Vacia();
  return *this;
}
