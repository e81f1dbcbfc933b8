#pragma once
// The own list templates. Every list holds POINTERS to individually allocated
// elements, so an element never moves while it is in the list: growth, insertion,
// removal and sorting only move pointers, and a reference taken to an element stays
// valid around them. A slot may be empty (a "hole").
//
//   VectorI<T>   the base: slot array, count, capacity, growth step, ownership
//   VectorS<T>   values: each element is the vector's own heap copy, always deleted
//   VectorP<T>   the caller's objects by address; deleted only when built as owner
//   VectorPO<T>  a VectorP that sorts by T's operator< / operator> and searches by halving
//
// Every misuse (bad index, read of a hole, a fixed-capacity vector that must grow,
// a NULL argument, a failed allocation) is logged, handed to the debug hook and
// thrown as TXErrorVectoresYK.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>

// What a vector throws; idd is the error code (6 to 16).
class TXErrorVectoresYK {
 public:
  explicit TXErrorVectoresYK(int32_t id) : idd(id) {}
  int32_t idd;
};

// Formats, logs (the first 255 errors of the process), reaches the debug hook and
// throws TXErrorVectoresYK(id). Never returns.
[[noreturn]] void Error_Vectores_YK_x(int id, const char* nom, int tot, int index, int maxelem, int delta);
// A NULL ptr is error 15 (an allocation that gave no memory).
void Verifica_Ptr(void* ptr, int sizeof__T, int num_elems);
// The hook for a vector that reallocated too often; only reaches the debugger.
void Error_tooMucho_reallocs(bool deleteando, int nReallocs, int numelem);
// The reallocation count at which the hook above fires (20).
int GetVal_Error_tooMucho_reallocs();
// How many vector errors the process has raised so far.
int GetNum_Errores_Vectores_YK();
// How many times the too-many-reallocations hook has been reached in the process.
int GetNum_Error_tooMucho_reallocs();

namespace vectores_yk_detail {
// Kept out of line so that the test of a reference's address cannot be folded away.
bool IsNullAddress(const void* p);
}  // namespace vectores_yk_detail

template <class T>
class VectorI {
 public:
  // Negative when the first element sorts before the second, positive after, 0 equal.
  typedef int (*TFuncSortVi)(T&, T&, void* context);

  // Reads as the containing vector's Numero().
  class TPropertyCount {
   public:
    TPropertyCount(const TPropertyCount&) = delete;
    TPropertyCount& operator=(const TPropertyCount&) = delete;
    operator int() const { return owner_->Numero(); }
    bool operator==(int n) const { return owner_->Numero() == n; }
    bool operator!=(int n) const { return owner_->Numero() != n; }
    VectorI<T>& gt() const { return *owner_; }

   private:
    friend class VectorI<T>;
    explicit TPropertyCount(VectorI<T>* owner) : owner_(owner) {}
    VectorI<T>* owner_;
  };

  TPropertyCount Count;

  VectorI(int capacity, int step, bool owns) : Count(this) { Init_VectorI(capacity, step, owns); }
  VectorI(const VectorI&) = delete;
  VectorI& operator=(const VectorI&) = delete;

  virtual ~VectorI() {
    if (borrarlo) {
      for (int i = 0; i < _numelem; i++) {
        delete vecT[i];
        vecT[i] = nullptr;
      }
    }
    if (nReallocs >= GetVal_Error_tooMucho_reallocs()) Error_tooMucho_reallocs(true, nReallocs, _numelem);
    _numelem = 0;
    delete[] vecT;
    vecT = nullptr;
    maxelem = -1;
  }

  int Numero() const { return _numelem; }
  int Maxelem() const { return maxelem; }
  int Base() const { return base; }

  bool Existe(int i) const {
    int s = i - base;
    return s >= 0 && s < _numelem && vecT[s] != nullptr;
  }

  T& operator[](int i) { return operator_clave(i); }
  const T& operator[](int i) const { return operator_claveC(i); }

  T& Ultimo() { return operator[](Numero() + base - 1); }
  T& Ultim() { return operator[](Numero() + base - 1); }

  bool HayAgujeros() const {
    for (int i = 0; i < _numelem; i++)
      if (vecT[i] == nullptr) return true;
    return false;
  }

  // Removes slot i and closes the gap; false (nothing changed) when i is outside.
  bool Elimina(int i) {
    int s = i - base;
    if (s < 0 || s >= _numelem) return false;
    if (borrarlo) delete vecT[s];
    vecT[s] = nullptr;
    Eliminado_Objeto(s);
    return true;
  }

  // Removes the first slot holding p (a NULL p: the first hole).
  bool EliminaP(const T* p) {
    int s = FindSlot(p);
    if (s < 0) return false;
    return Elimina(s + base);
  }

  // Removes without shifting: the slot becomes a hole. Removing the last slot also
  // drops the trailing holes.
  void Elimina_sinDesp(int i) {
    int s = i - base;
    if (s < 0 || s >= _numelem) return;
    if (borrarlo) delete vecT[s];
    vecT[s] = nullptr;
    if (s == _numelem - 1) {
      int n = s;
      while (n > 0 && vecT[n - 1] == nullptr) n--;
      _numelem = n;
    }
  }

  void Vacia() { Vacia(borrarlo); }

  // Packs the elements over the holes into an array just as large as the old count.
  void Compacta(bool force) {
    if (!force && !HayAgujeros() && !(_numelem < maxelem)) return;
    int newmax = _numelem;
    T** arr = AllocSlots(newmax);
    int k = 0;
    for (int i = 0; i < _numelem; i++)
      if (vecT[i] != nullptr) arr[k++] = vecT[i];
    delete[] vecT;
    vecT = arr;
    maxelem = newmax;
    _numelem = k;
    nReallocs = 0;
    delta = delta0;
  }

  void Reordena(TFuncSortVi fn, void* context) {
    if (_numelem > 1) QuickSortF(0, _numelem - 1, fn, context);
  }

  // Hoare partition around the middle element. Holes sort after every element. The
  // scans stop at the range ends even when fn is not a consistent order.
  void QuickSortF(int lo, int hi, TFuncSortVi fn, void* context) {
    if (lo < 0) lo = 0;
    if (hi > _numelem - 1) hi = _numelem - 1;
    while (lo < hi) {
      T* pivot = vecT[(lo + hi) / 2];
      int i = lo, j = hi;
      while (i <= j) {
        while (i <= hi && CmpF(vecT[i], pivot, fn, context) < 0) i++;
        while (j >= lo && CmpF(vecT[j], pivot, fn, context) > 0) j--;
        if (i <= j) {
          Swap(i, j);
          i++;
          j--;
        }
      }
      // Only a comparison that is no order lets a scan cross the whole range without
      // an exchange; such a range has no order to reach, so it is left as it is.
      if ((i > hi && j >= hi) || (j < lo && i <= lo)) break;
      // The smaller side by recursion, the larger by looping: bounded stack depth.
      if (j - lo < hi - i) {
        QuickSortF(lo, j, fn, context);
        lo = i;
      } else {
        QuickSortF(i, hi, fn, context);
        hi = j;
      }
    }
  }

 protected:
  bool borrarlo;
  int32_t _numelem;
  int32_t maxelem;
  int32_t maxelem0;
  int32_t delta0;
  int32_t delta;
  int32_t base;
  T** vecT;
  int32_t nReallocs;

  void Init_VectorI(int capacity, int step, bool owns) {
    maxelem = maxelem0 = capacity;
    delta = delta0 = step;
    _numelem = 0;
    base = 0;
    nReallocs = 0;
    borrarlo = owns;
    vecT = nullptr;
    if (capacity != 0) vecT = AllocSlots(capacity);
  }

  // A slot array of n cleared slots; no memory (or a size that cannot exist) is error 15.
  static T** AllocSlots(int64_t n) {
    T** arr = nullptr;
    if (n >= 0 && n <= INT32_MAX) arr = new (std::nothrow) T*[static_cast<size_t>(n)]();
    Verifica_Ptr(arr, 4, static_cast<int>(n < 0 ? n : (n > INT32_MAX ? INT32_MAX : n)));
    return arr;
  }

  [[noreturn]] void Error_Vectores_YK_i(int code, int index) const {
    Error_Vectores_YK_x(code, typeid(T).name(), Numero(), index, maxelem, delta);
  }

  T& operator_clave(int i) {
    int s = i - base;
    if (s < 0 || s >= _numelem) Error_Vectores_YK_i(7, s);
    if (vecT[s] == nullptr) Error_Vectores_YK_i(8, s);
    return *vecT[s];
  }

  const T& operator_claveC(int i) const {
    int s = i - base;
    if (s < 0 || s >= _numelem) Error_Vectores_YK_i(9, s);
    if (vecT[s] == nullptr) Error_Vectores_YK_i(10, s);
    return *vecT[s];
  }

  // Makes room for n more slots (new slots are holes) and raises the count by n.
  void Incre_Numero(int n) {
    int64_t need = static_cast<int64_t>(_numelem) + n;
    if (vecT != nullptr && need <= maxelem) {
      _numelem = static_cast<int32_t>(need);
      return;
    }
    int64_t newmax;
    int32_t newdelta = delta;
    if (delta != 0) {
      int64_t step = delta < 0 ? -static_cast<int64_t>(delta) : delta;
      newmax = need + step + 2;
      if (delta < 0 && newmax > step && delta >= INT32_MIN / 2) newdelta = delta * 2;
    } else if (need <= maxelem && maxelem != 0 && vecT == nullptr) {
      newmax = maxelem;
    } else {
      Error_Vectores_YK_i(6, n);
    }
    // Allocated before anything changes, so a failure leaves the vector as it was.
    T** arr = AllocSlots(newmax);
    for (int i = 0; i < _numelem; i++) arr[i] = vecT[i];
    delete[] vecT;
    vecT = arr;
    maxelem = static_cast<int32_t>(newmax);
    delta = newdelta;
    int oldnum = _numelem;
    nReallocs++;
    if (nReallocs == GetVal_Error_tooMucho_reallocs()) Error_tooMucho_reallocs(false, nReallocs, oldnum);
    _numelem = static_cast<int32_t>(need);
  }

  // Closes the gap at slot s.
  void Eliminado_Objeto(int s) {
    if (s < _numelem - 1) std::memmove(vecT + s, vecT + s + 1, sizeof(T*) * static_cast<size_t>(_numelem - 1 - s));
    _numelem--;
    vecT[_numelem] = nullptr;
  }

  void Vacia(bool del) {
    if (nReallocs >= GetVal_Error_tooMucho_reallocs()) Error_tooMucho_reallocs(true, nReallocs, _numelem);
    nReallocs = 0;
    for (int i = _numelem - 1; i >= 0; i--) {
      if (del) delete vecT[i];
      vecT[i] = nullptr;
    }
    _numelem = 0;
    delete[] vecT;
    vecT = nullptr;
    maxelem = maxelem0;
    delta = delta0;
  }

  int FindSlot(const T* p) const {
    for (int i = 0; i < _numelem; i++)
      if (vecT[i] == p) return i;
    return -1;
  }

  // Opens slot s by moving slots s .. n-1 up one place (slot n must be free).
  void ShiftUp(int s, int n) {
    if (s < n) std::memmove(vecT + s + 1, vecT + s, sizeof(T*) * static_cast<size_t>(n - s));
    vecT[s] = nullptr;
  }

  void Swap(int i, int j) {
    T* t = vecT[i];
    vecT[i] = vecT[j];
    vecT[j] = t;
  }

  static int CmpF(T* a, T* b, TFuncSortVi fn, void* context) {
    if (a == nullptr || b == nullptr) return (a == nullptr) - (b == nullptr);
    return fn(*a, *b, context);
  }
};

template <class T>
class VectorS : public VectorI<T> {
  typedef VectorI<T> B;

 public:
  VectorS(int capacity, int step) : VectorI<T>(capacity, step, true) {}
  // A copy keeps the source's initial capacity and step.
  VectorS(const VectorS& other) : VectorI<T>(other.maxelem0, other.delta0, true) { *this = other; }
  ~VectorS() override {}

  // Inserts a copy of value at slot pos (pos < 0 appends); returns the slot used.
  virtual int Anyade(const T& value, int pos) {
    if (vectores_yk_detail::IsNullAddress(__builtin_addressof(value))) this->Error_Vectores_YK_i(16, pos);
    int s = pos < 0 ? -1 : pos - this->base;
    if (pos >= 0 && s < 0) this->Error_Vectores_YK_i(12, s);
    T* el = NewElement(s);
    *el = value;
    return s;
  }

  // Inserts a default element at slot pos (pos < 0 appends) and returns it.
  T& Anyade(int pos) {
    int s = pos < 0 ? -1 : pos - this->base;
    if (pos >= 0 && s < 0) this->Error_Vectores_YK_i(13, s);
    return *NewElement(s);
  }

  VectorS& operator<<(T value) {
    Anyade(value, -1);
    return *this;
  }

  // Deep copy: count, elements and base come from the source; capacity rules and
  // step stay this vector's own. Holes of the source stay holes.
  VectorS& operator=(const VectorS& source) {
    if (&source == this) return *this;
    this->Vacia();
    int n = source.Numero();
    this->base = source.base;
    this->Incre_Numero(n);
    for (int i = 0; i < n; i++) {
      if (source.vecT[i] == nullptr) continue;
      T* el = new (std::nothrow) T();
      Verifica_Ptr(el, static_cast<int>(sizeof(T)), 1);
      this->vecT[i] = el;
      *el = *source.vecT[i];
    }
    return *this;
  }

 private:
  // Grows, allocates and places a new default element at slot s (s < 0: append; s
  // then becomes the slot used). Any failure before placing restores the count, so
  // no pointer is ever left in two slots.
  T* NewElement(int& s) {
    int n = this->_numelem;
    T* el = nullptr;
    try {
      this->Incre_Numero(1);
      if (s < 0) s = n;
      if (s > n) this->Incre_Numero(s - n);
      el = new (std::nothrow) T();
      Verifica_Ptr(el, static_cast<int>(sizeof(T)), 1);
    } catch (...) {
      delete el;
      this->_numelem = n;
      throw;
    }
    if (s < n) this->ShiftUp(s, n);
    this->vecT[s] = el;
    return el;
  }
};

template <class T>
class VectorP : public VectorI<T> {
 public:
  VectorP(int capacity, int step, bool owns) : VectorI<T>(capacity, step, owns) {}
  ~VectorP() override {}

  // Stores the address of obj at slot pos (pos < 0 appends). A hole at pos is filled
  // in place; an element at pos moves up; a pos past the end extends with holes.
  int Anyade(T& obj, int pos) {
    if (vectores_yk_detail::IsNullAddress(__builtin_addressof(obj))) this->Error_Vectores_YK_i(16, pos);
    int n = this->_numelem;
    int s = pos - this->base;
    if (pos >= 0 && s < 0) this->Error_Vectores_YK_i(14, s);
    int g;
    if (pos < 0)
      g = 1;
    else if (s < n)
      g = this->vecT[s] != nullptr ? 1 : 0;
    else
      // A position past the largest count asks for more slots than can exist; the
      // growth then fails as an allocation (error 15) instead of wrapping around.
      g = s < INT32_MAX ? s - n + 1 : INT32_MAX - n;
    if (g > 0) this->Incre_Numero(g);
    if (pos < 0) s = n;
    if (s < n && this->vecT[s] != nullptr) this->ShiftUp(s, n);
    this->vecT[s] = __builtin_addressof(obj);
    return s;
  }

  // Appends a new default-constructed object and returns it.
  T& Anyade() {
    T* obj = new (std::nothrow) T();
    Verifica_Ptr(obj, static_cast<int>(sizeof(T)), 1);
    try {
      Anyade(*obj, -1);
    } catch (...) {
      delete obj;
      throw;
    }
    return *obj;
  }

  VectorP& operator<<(T& obj) {
    Anyade(obj, -1);
    return *this;
  }

  // First slot holding exactly this object (by address), plus base; -1 when none.
  int Busca_Numero(const T& obj) const {
    int s = this->FindSlot(__builtin_addressof(obj));
    return s < 0 ? -1 : s + this->base;
  }

  // Closes the gap at slot i without deleting the object.
  void Elimina_sinDelete(int i) {
    int s = i - this->base;
    if (s < 0 || s >= this->_numelem) return;
    this->vecT[s] = nullptr;
    this->Eliminado_Objeto(s);
  }

  bool EliminaP_sinDelete(const T* p) {
    int s = this->FindSlot(p);
    if (s < 0) return false;
    Elimina_sinDelete(s + this->base);
    return true;
  }
};

template <class T>
class VectorPO : public VectorP<T> {
 public:
  VectorPO(int capacity, int step, bool owns) : VectorP<T>(capacity, step, owns) {}
  ~VectorPO() override {}

  // Adds without keeping the order; sort afterwards with Reordena().
  int AnyadeDes(T& obj, int pos) { return VectorP<T>::Anyade(obj, pos); }

  using VectorI<T>::Reordena;
  // Sorts by T's operator< and operator>; holes go last.
  void Reordena() {
    if (this->_numelem > 1) QuickSort(0, this->_numelem - 1);
  }

  // Slot of an element equal to key in a vector sorted by Reordena(); -1 when none.
  int Busca_Numero_Dico(const T& key) const {
    if (this->_numelem <= 0) return -1;
    int lo = 0, hi = this->_numelem - 1;
    while (lo + 1 < hi) {
      int mid = (lo + hi) / 2;
      const T* e = this->vecT[mid];
      if (e != nullptr && *e == key) return mid;
      if (e != nullptr && *e < key)
        lo = mid;
      else
        hi = mid;
    }
    if (this->vecT[lo] != nullptr && *this->vecT[lo] == key) return lo;
    if (this->vecT[hi] != nullptr && *this->vecT[hi] == key) return hi;
    return -1;
  }

 private:
  static bool Less(const T* a, const T* b) {
    if (a == nullptr) return false;
    if (b == nullptr) return true;
    return *a < *b;
  }
  static bool Greater(const T* a, const T* b) {
    if (a == nullptr) return b != nullptr;
    if (b == nullptr) return false;
    return *a > *b;
  }

  void QuickSort(int lo, int hi) {
    T** v = this->vecT;
    while (lo < hi) {
      T* pivot = v[(lo + hi) / 2];
      int i = lo, j = hi;
      while (i <= j) {
        while (i <= hi && Less(v[i], pivot)) i++;
        while (j >= lo && Greater(v[j], pivot)) j--;
        if (i <= j) {
          this->Swap(i, j);
          i++;
          j--;
        }
      }
      if ((i > hi && j >= hi) || (j < lo && i <= lo)) break;
      if (j - lo < hi - i) {
        QuickSort(lo, j);
        lo = i;
      } else {
        QuickSort(i, hi);
        hi = j;
      }
    }
  }
};
