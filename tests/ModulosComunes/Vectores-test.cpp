/*
 * Checks the vector templates VectorS, VectorP and VectorPO through growth, holes, removal,
 * ownership, copying, sorting, searching and errors. The checks rest on one model: a vector keeps
 * an array of slots, and a slot either points to an element or is a hole, so many tests compare
 * element addresses as well as values. Error tests pass a lambda to LineaDeError, which runs it
 * through CodigoDe and gives back the logged line and the thrown code. Death-order tests read the
 * static list in Traza and must clear it just before the step they measure. Error and reallocation
 * counts are process-wide, so those tests compare against a reading taken at their start.
 */
#include "Vectores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "DString.h"
#include "common/LogCapture.h"

// Element types are global so that their run-time names stay short ("5Punto").
struct Punto {
  int v = 0;
  Punto() = default;
  explicit Punto(int x) : v(x) {}
  // Order and equality look at v alone, so two separate objects can be equal. Tests that care
  // which object sits in a slot therefore compare addresses. VectorPO needs no comparison function
  // because it uses these operators.
  bool operator<(const Punto& o) const { return v < o.v; }
  bool operator>(const Punto& o) const { return v > o.v; }
  bool operator==(const Punto& o) const { return v == o.v; }
};

// Records the order in which elements die.
struct Traza {
  // The list is a local static, created on the first call and shared by all Traza objects,
  // temporaries and test locals included.
  static std::vector<int>& Muertes() {
    static std::vector<int> m;
    return m;
  }
  int id = 0;
  Traza() = default;
  explicit Traza(int i) : id(i) {}
  Traza& operator=(const Traza&) = default;
  // Copies and temporaries also write here when they die, so a test that forgets to clear the list
  // first would count deaths from its own setup.
  ~Traza() { Muertes().push_back(id); }
};

// An element whose allocation always fails, as when memory runs out.
struct SinMemoria {
  int v = 0;
  // The nothrow form reports failure with null and the plain form with bad_alloc. In both cases
  // the constructor does not run, so no element exists afterwards.
  static void* operator new(size_t, const std::nothrow_t&) noexcept { return nullptr; }
  static void* operator new(size_t) { throw std::bad_alloc(); }
  // Nothing was ever allocated for this type, so there is nothing to release.
  static void operator delete(void*) noexcept {}
};

// Positions below base are the only way to reach errors 12 to 14; no vector of the
// system moves its base, so the test sets it directly.
template <class V>
struct ConBase : V {
  using V::V;
  // Public index minus base gives the slot: with base 2, index 2 is slot 0 and index 1 is slot -1.
  // The this-> is required because base belongs to a template-dependent parent class.
  void SetBase(int b) { this->base = b; }
};

namespace {

std::string Linea(const std::string& text) { return "[E] Error_Vectores_YK_x: " + text; }

// Runs f, which must throw TXErrorVectoresYK; returns the code (or -1 when it did not throw).
template <class F>
int CodigoDe(F&& f) {
  // Only the vector error is caught; another exception type would escape and fail the calling
  // test.
  try {
    f();
  } catch (const TXErrorVectoresYK& e) {
    return e.idd;
  }
  return -1;
}

// The exact error line logged by the last error, taken from a fresh capture.
template <class F>
std::string LineaDeError(F&& f, int* code = nullptr) {
  // The capture has to exist before f runs, or the line would be missed. If nothing was logged the
  // result is an empty string, which matches none of the expected lines.
  LogCapture cap;
  int c = CodigoDe(f);
  if (code) *code = c;
  auto lines = cap.Lines();
  return lines.empty() ? std::string() : lines.back();
}

// Appends to whatever v already holds rather than replacing it; the removal test relies on this
// when it adds 4 and 5 to a vector that has elements.
VectorS<int>& Llena(VectorS<int>& v, std::initializer_list<int> vals) {
  for (int x : vals) v << x;
  return v;
}

// Returns negative, zero or positive like a C comparison. Comparing instead of subtracting avoids
// overflow for values far apart. The parameters are non-const references to match the signature
// Reordena takes.
int CmpInt(int& a, int& b, void*) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// ---------------------------------------------------------------------------
// Growth

struct GrowthCase {
  const char* name;
  // A positive step is added at each growth, a negative one doubles in size after each growth, and
  // zero forbids growing.
  int capacity, step;
  std::vector<std::pair<int, int>> after;  // (elements added so far, expected Maxelem)
};

// A growth sets the capacity to elements needed + |step| + 2. With step 10 that gives 1 + 10 + 2 =
// 13, then 14 + 10 + 2 = 26. With step -10 the second growth already uses 20: 14 + 20 + 2 = 36,
// and the third uses 40: 37 + 40 + 2 = 79.
TEST(VectoresGrowth, CapacityFollowsTheStepRules) {
  const GrowthCase cases[] = {
      {"positive step from zero", 0, 10, {{0, 0}, {1, 13}, {13, 13}, {14, 26}, {26, 26}, {27, 39}}},
      {"positive step from five", 5, 5, {{0, 5}, {5, 5}, {6, 13}, {14, 21}}},
      {"negative step doubles", 0, -10, {{1, 13}, {13, 13}, {14, 36}, {36, 36}, {37, 79}}},
      {"fixed capacity", 5, 0, {{0, 5}, {5, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VectorP<Punto> v(c.capacity, c.step, true);
    int added = 0;
    // The pairs continue one run, since added is not reset between them. Each case checks both
    // sides of a limit, such as 13 elements still fitting in 13 and the 14th forcing growth.
    for (auto [n, max] : c.after) {
      while (added < n) {
        v.Anyade().v = added;
        added++;
      }
      EXPECT_EQ(v.Numero(), n);
      EXPECT_EQ(v.Maxelem(), max) << "after " << n;
    }
  }
}

TEST(VectoresGrowth, FixedCapacityRefusesTheSixthAndKeepsFive) {
  VectorS<int> v(5, 0);
  for (int i = 0; i < 5; i++) v << i;
  int code = 0;
  // The line shows the state before the refused addition, 5 elements of 5, because the check comes
  // before anything is stored.
  EXPECT_EQ(LineaDeError([&] { v << 5; }, &code), Linea("VYKerr:6-i-tot:5,index:1,max:5,delta:0 "));
  EXPECT_EQ(code, 6);
  ASSERT_EQ(v.Numero(), 5);
  EXPECT_EQ(v.Maxelem(), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(v[i], i);

  // After emptying, the fixed array is allocated again at its size.
  v.Vacia();
  EXPECT_EQ(v.Maxelem(), 5);
  for (int i = 0; i < 5; i++) v << i * 10;
  EXPECT_EQ(v.Numero(), 5);
  EXPECT_EQ(v[4], 40);
  EXPECT_EQ(CodigoDe([&] { v << 1; }), 6);
}

TEST(VectoresGrowth, ZeroCapacityZeroStepRefusesTheFirst) {
  VectorS<int> v(0, 0);
  EXPECT_EQ(LineaDeError([&] { v << 1; }), Linea("VYKerr:6-i-tot:0,index:1,max:0,delta:0 "));
  EXPECT_EQ(v.Numero(), 0);
}

TEST(VectoresGrowth, AfterVaciaTheFirstGrowthUsesTheInitialStep) {
  VectorS<int> v(2, -3);
  for (int i = 0; i < 20; i++) v << i;  // the step has doubled several times by now
  v.Vacia();
  EXPECT_EQ(v.Numero(), 0);
  EXPECT_EQ(v.Maxelem(), 2);  // the initial capacity is remembered...
  // Although Maxelem reports 2, the first addition gets 6 slots: Vacia leaves a remembered size,
  // and the growth formula decides the new array. Six elements then fit, and the seventh grows it.
  v << 1;
  EXPECT_EQ(v.Maxelem(), 1 + 3 + 2);  // ...but the new array follows need + |step0| + 2
  for (int i = 0; i < 5; i++) v << i;
  EXPECT_EQ(v.Maxelem(), 6);
  v << 6;
  EXPECT_EQ(v.Maxelem(), 7 + 6 + 2);  // the step doubled again from -3 to -6
}

TEST(VectoresGrowth, AssignmentFromEmptyAllocatesByOwnStep) {
  VectorS<int> src(10, 10);
  VectorS<int> dst(3, 5);
  Llena(dst, {1, 2, 3});
  // Assignment sizes the new array with the target's own step, as for any growth: 0 elements + 5 +
  // 2 = 7. The source capacity of 10 plays no part.
  dst = src;
  EXPECT_EQ(dst.Numero(), 0);
  EXPECT_EQ(dst.Maxelem(), 7);
}

// Growth, insertion and sorting rearrange slot pointers only, so a reference to an element stays
// valid as long as the element is in the vector.
TEST(VectoresGrowth, ElementsNeverMove) {
  VectorS<int> v(1, 1);
  v << 42;
  int* first = &v[0];
  // Each insertion at i pushes the 42 one slot further, so after 200 of them it sits at index 200
  // in the same cell.
  for (int i = 0; i < 200; i++) v.Anyade(i, 0);  // insertions in front and reallocations
  EXPECT_EQ(&v[200], first);
  EXPECT_EQ(*first, 42);
  v.Reordena(CmpInt, nullptr);
  bool still_held = false;
  for (int i = 0; i < v.Numero(); i++) still_held = still_held || &v[i] == first;
  EXPECT_TRUE(still_held);  // sorting moved the pointer, not the cell
  EXPECT_EQ(*first, 42);

  // A value taken from the vector itself survives the growth it causes.
  VectorS<int> w(1, 1);
  w << 7;
  // The argument refers to a cell of w, and w is full, so this append reallocates. The value is
  // still readable because only the slot array is replaced. Position -1 means append.
  w.Anyade(w[0], -1);
  EXPECT_EQ(w[1], 7);
}

TEST(VectoresGrowth, ReallocHookAtTheTwentiethOnlyAndAgainOnEmptyOrDestroy) {
  // With step 1 each growth leaves 3 spare slots: the k-th reallocation happens at
  // the addition 4 * (k - 1) + 1.
  auto adds_for = [](int reallocs) { return 4 * (reallocs - 1) + 1; };
  // The count is global and other tests may have raised it, so the checks below use differences
  // from this reading.
  int base = GetNum_Error_tooMucho_reallocs();
  {
    VectorS<int> v(0, 1);
    // Step 1 gives 1 + 1 + 2 = 4 slots, then 5 + 1 + 2 = 8, so reallocations fall on additions 1,
    // 5, 9 and so on. The 20th falls on addition 77, and 76 additions stay just below it.
    int n = 0;
    while (n < adds_for(20) - 1) v << n++;
    EXPECT_EQ(GetNum_Error_tooMucho_reallocs(), base);  // 19 reallocations
    v << n++;
    EXPECT_EQ(GetNum_Error_tooMucho_reallocs(), base + 1);  // the 20th
    while (n < adds_for(30)) v << n++;
    EXPECT_EQ(GetNum_Error_tooMucho_reallocs(), base + 1);  // not again at 21..30
    // A vector that has passed the limit reports once more when it is emptied, and this also
    // restarts its own count, so another 77 additions are needed to report again.
    v.Vacia();
    EXPECT_EQ(GetNum_Error_tooMucho_reallocs(), base + 2);  // emptying a vector past 20
    for (int i = 0; i < adds_for(20); i++) v << i;          // the count starts again
    EXPECT_EQ(GetNum_Error_tooMucho_reallocs(), base + 3);
  }
  EXPECT_EQ(GetNum_Error_tooMucho_reallocs(), base + 4);  // destroying it
  {
    VectorS<int> v(0, 1);
    for (int i = 0; i < adds_for(19); i++) v << i;
    // Without this reset, 19 reallocations plus the 10 caused by the next 40 additions would pass
    // the limit and raise the global count.
    v.Compacta(true);  // resets the count
    for (int i = 0; i < 4 * 10; i++) v << i;
  }
  EXPECT_EQ(GetNum_Error_tooMucho_reallocs(), base + 4);
}

// ---------------------------------------------------------------------------
// Access, Count, holes

TEST(VectoresAccess, CountReadsAsNumero) {
  VectorS<int> v(2, 2);
  Llena(v, {4, 5, 6});
  // Count is a member object that converts to int and compares with one; gt() leads back to the
  // vector it belongs to.
  int n = v.Count;
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(v.Count == 3);
  EXPECT_FALSE(v.Count == 2);
  EXPECT_EQ(&v.Count.gt(), &v);
  EXPECT_EQ(v.Base(), 0);
}

TEST(VectoresHoles, VectorSInsertPastTheEndLeavesHoles) {
  VectorS<int> v(5, 5);
  Llena(v, {10, 11});
  // Position 5 needs 6 slots, so slots 2 to 4 become holes and the capacity grows to 6 + 5 + 2 =
  // 13, the max seen in the error lines below. Existe answers false both for a hole and for an
  // index outside the vector, without an error.
  EXPECT_EQ(v.Anyade(99, 5), 5);
  EXPECT_EQ(v.Numero(), 6);
  for (int i = 2; i <= 4; i++) EXPECT_FALSE(v.Existe(i)) << i;
  EXPECT_TRUE(v.Existe(5));
  EXPECT_FALSE(v.Existe(6));
  EXPECT_FALSE(v.Existe(-1));
  EXPECT_TRUE(v.HayAgujeros());
  EXPECT_EQ(v[5], 99);
  EXPECT_EQ(LineaDeError([&] { (void)v[3]; }), Linea("VYKerr:8-i-tot:6,index:3,max:13,delta:5 "));
  const VectorS<int>& cv = v;
  EXPECT_EQ(LineaDeError([&] { (void)cv[3]; }), Linea("VYKerr:10-i-tot:6,index:3,max:13,delta:5 "));
  // Anyade(pos) with a default element, past the end.
  VectorS<int> w(2, 2);
  // Anyade with a position alone creates a default element there and returns a reference to it, so
  // it can be assigned at once.
  w.Anyade(3) = 8;
  EXPECT_EQ(w.Numero(), 4);
  EXPECT_EQ(w[3], 8);
  EXPECT_FALSE(w.Existe(0));
}

TEST(VectoresHoles, VectorPFillsAHoleInPlaceWhileVectorSInserts) {
  Punto a(1), b(2), c(3), x(9);
  VectorP<Punto> p(5, 5, false);
  p << a << b << c;
  // Leaves slot 1 as a hole without shifting c. Adding at that position then reuses the slot and
  // Numero stays 3, whereas adding at an occupied position shifts the rest and raises it.
  p.Elimina_sinDesp(1);
  ASSERT_FALSE(p.Existe(1));
  EXPECT_EQ(p.Anyade(x, 1), 1);
  EXPECT_EQ(p.Numero(), 3);
  EXPECT_EQ(&p[1], &x);
  EXPECT_EQ(&p[2], &c);
  // Onto an element: inserts before it.
  p.Anyade(b, 0);
  EXPECT_EQ(p.Numero(), 4);
  EXPECT_EQ(&p[0], &b);
  EXPECT_EQ(&p[1], &a);
  // Past the end: extends with holes.
  EXPECT_EQ(p.Anyade(a, 6), 6);
  EXPECT_EQ(p.Numero(), 7);
  EXPECT_FALSE(p.Existe(4));
  EXPECT_FALSE(p.Existe(5));

  VectorS<int> s(5, 5);
  Llena(s, {1, 2, 3});
  s.Elimina_sinDesp(1);
  // VectorS treats the hole as an ordinary slot and pushes it along: [1, hole, 3] becomes [1, 9,
  // hole, 3].
  EXPECT_EQ(s.Anyade(9, 1), 1);
  ASSERT_EQ(s.Numero(), 4);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], 9);
  EXPECT_FALSE(s.Existe(2));
  EXPECT_EQ(s[3], 3);
}

TEST(VectoresHoles, VectorPOHolesAndAnyadeDes) {
  Punto a(1), b(2), c(3);
  VectorPO<Punto> v(2, 2, false);
  v.AnyadeDes(c, -1);
  v.AnyadeDes(a, -1);
  // Position 4 after two appends leaves holes at 2 and 3, hence 5 slots for 3 elements. Compacta
  // closes the holes but keeps the order c, a, b; only Reordena sorts.
  v.AnyadeDes(b, 4);
  EXPECT_EQ(v.Numero(), 5);
  EXPECT_TRUE(v.HayAgujeros());
  v.Compacta(false);
  ASSERT_EQ(v.Numero(), 3);
  EXPECT_FALSE(v.HayAgujeros());
  v.Reordena();
  EXPECT_EQ(&v[0], &a);
  EXPECT_EQ(&v[1], &b);
  EXPECT_EQ(&v[2], &c);
}

TEST(VectoresHoles, EliminaSinDespDropsTrailingHoles) {
  VectorS<int> v(5, 5);
  Llena(v, {1, 2, 3, 4});
  v.Elimina_sinDesp(1);
  v.Elimina_sinDesp(2);
  ASSERT_EQ(v.Numero(), 4);
  // Removing the last element exposes the holes at 2 and 1, and the count drops past them to 1. A
  // hole with an element after it, as in w below, keeps its slot.
  v.Elimina_sinDesp(3);
  EXPECT_EQ(v.Numero(), 1);
  EXPECT_EQ(v[0], 1);
  v.Elimina_sinDesp(0);
  EXPECT_EQ(v.Numero(), 0);

  VectorS<int> w(5, 5);
  Llena(w, {1, 2, 3});
  w.Elimina_sinDesp(1);
  EXPECT_EQ(w.Numero(), 3);
  EXPECT_FALSE(w.Existe(1));
  w.Elimina_sinDesp(7);  // outside: nothing
  w.Elimina_sinDesp(-1);
  EXPECT_EQ(w.Numero(), 3);
}

TEST(VectoresHoles, CompactaPacksToTheOldCount) {
  VectorS<int> v(0, 10);
  Llena(v, {1, 2, 3});
  ASSERT_EQ(v.Maxelem(), 13);
  int* c = &v[2];
  v.Elimina_sinDesp(1);
  // The new array has as many slots as there were before packing, holes included: 3 slots for 2
  // elements. The third element therefore fits, and the fourth grows the array to 16.
  v.Compacta(false);
  EXPECT_EQ(v.Numero(), 2);
  EXPECT_EQ(v.Maxelem(), 3);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(&v[1], c);  // the element itself did not move
  // Growth after compaction uses the initial step again.
  v << 4 << 5;
  EXPECT_EQ(v.Maxelem(), 4 + 10 + 2);

  // A full vector without holes is left alone unless forced.
  VectorS<int> full(3, 3);
  Llena(full, {1, 2, 3});
  full.Compacta(false);
  EXPECT_EQ(full.Maxelem(), 3);
  VectorS<int> spare(8, 3);
  Llena(spare, {1, 2});
  // There are no holes here, but 8 slots for 2 elements is spare room, so the array shrinks to 2.
  spare.Compacta(false);
  EXPECT_EQ(spare.Maxelem(), 2);
  spare.Compacta(true);
  EXPECT_EQ(spare.Maxelem(), 2);
  EXPECT_EQ(spare[1], 2);
}

// ---------------------------------------------------------------------------
// Removing and ownership

TEST(VectoresRemove, EliminaAndEliminaP) {
  VectorS<int> v(5, 5);
  Llena(v, {1, 2, 3});
  EXPECT_FALSE(v.Elimina(5));
  EXPECT_FALSE(v.Elimina(-1));
  EXPECT_EQ(v.Numero(), 3);
  v.Elimina_sinDesp(1);
  // Elimina returns true for any slot inside the vector, hole or element, and false for an index
  // outside it.
  EXPECT_TRUE(v.Elimina(1));  // a hole is simply closed
  ASSERT_EQ(v.Numero(), 2);
  EXPECT_EQ(v[1], 3);
  EXPECT_FALSE(v.HayAgujeros());

  Llena(v, {4, 5});
  v.Elimina_sinDesp(1);
  v.Elimina_sinDesp(2);
  // The vector is [1, hole, hole, 5] here, so removing one null slot leaves [1, hole, 5].
  EXPECT_TRUE(v.EliminaP(nullptr));  // the first hole
  ASSERT_EQ(v.Numero(), 3);
  EXPECT_FALSE(v.Existe(1));
  EXPECT_EQ(v[2], 5);
  const int* p5 = &v[2];
  EXPECT_TRUE(v.EliminaP(p5));
  // The slots left are [1, hole]. Unlike Elimina_sinDesp, this removal does not trim a hole that
  // ends up last.
  EXPECT_EQ(v.Numero(), 2);
  int other = 5;
  EXPECT_FALSE(v.EliminaP(&other));  // by address, never by value
}

TEST(VectoresRemove, VaciaGoesLastToFirstDestructionFirstToLast) {
  auto& m = Traza::Muertes();
  {
    // The two orders differ: Vacia deletes from the last slot down, while the destructor deletes
    // from the first slot up. Elements whose destructors depend on each other would notice a
    // change in either.
    VectorP<Traza> v(3, 3, true);
    for (int i = 1; i <= 4; i++) v.Anyade().id = i;
    m.clear();
    v.Vacia();
    EXPECT_EQ(m, (std::vector<int>{4, 3, 2, 1}));
    for (int i = 1; i <= 4; i++) v.Anyade().id = i * 10;
    m.clear();
  }
  EXPECT_EQ(m, (std::vector<int>{10, 20, 30, 40}));
}

TEST(VectoresRemove, OwnershipPerTemplate) {
  auto& m = Traza::Muertes();
  Traza a(1), b(2), c(3);
  {
    // The third constructor argument says whether the vector owns its elements. With false it
    // lists a, b and c, which live on the stack, so deleting one would be an error.
    VectorP<Traza> ajeno(2, 2, false);
    ajeno << a << b << c;
    ajeno.Elimina(0);
    ajeno.Elimina_sinDesp(0);
    ajeno.Vacia();
    ajeno << a << b;
    m.clear();
  }
  EXPECT_TRUE(m.empty());  // a non-owning vector deletes nothing

  {
    VectorP<Traza> propio(2, 2, true);
    propio.Anyade().id = 7;
    propio.Anyade().id = 8;
    propio.Anyade().id = 9;
    Traza* nueve = &propio[2];
    m.clear();
    // Slot 2 leaves the vector but the object lives on, so the test must delete nueve itself. The
    // same holds for ocho further down.
    propio.Elimina_sinDelete(2);  // handed back to the caller
    EXPECT_TRUE(m.empty());
    propio.Elimina(0);
    EXPECT_EQ(m, (std::vector<int>{7}));
    Traza* ocho = &propio[0];
    EXPECT_FALSE(propio.EliminaP_sinDelete(&a));
    EXPECT_TRUE(propio.EliminaP_sinDelete(ocho));
    EXPECT_EQ(propio.Numero(), 0);
    EXPECT_EQ(m, (std::vector<int>{7}));
    delete nueve;
    delete ocho;
    m.clear();
    propio.Anyade().id = 11;
  }
  EXPECT_EQ(m, (std::vector<int>{11}));  // an owning vector deletes what it still holds

  // VectorS of pointers deletes the cells, never the objects pointed to.
  {
    VectorS<Traza*> punteros(2, 2);
    punteros << &a << &b;
    punteros.Vacia();
    punteros << &c;
    m.clear();
  }
  EXPECT_TRUE(m.empty());

  // VectorS owns its copies: each copy dies with the vector.
  {
    VectorS<Traza> copias(2, 2);
    copias << a << b;
    // Clearing after the insertions leaves only the deaths of the stored copies to be seen.
    m.clear();
  }
  EXPECT_EQ(m, (std::vector<int>{1, 2}));
  m.clear();
}

TEST(VectoresRemove, BuscaNumeroComparesAddresses) {
  // Equal values on purpose: a search by value would find a at 0 instead of b at 1, and would also
  // find c.
  Punto a(1), b(1);
  VectorP<Punto> v(2, 2, false);
  v << a << b;
  EXPECT_EQ(v.Busca_Numero(b), 1);
  Punto c(1);
  EXPECT_EQ(v.Busca_Numero(c), -1);
  v.Elimina_sinDelete(0);
  EXPECT_EQ(v.Busca_Numero(b), 0);
  EXPECT_TRUE(v.EliminaP_sinDelete(&b));
  EXPECT_EQ(v.Numero(), 0);
}

// ---------------------------------------------------------------------------
// Copy

TEST(VectoresCopy, AssignmentIsDeepAndKeepsTheTargetsStep) {
  VectorS<std::string> src(2, 2);
  src << "uno"
      << "dos"
      << "tres";
  VectorS<std::string> dst(1, 7);
  dst << "viejo";
  // The capacity comes from the target's step, 3 + 7 + 2 = 12, and not from the source. Each
  // element is copied into a new cell, so later changes to src do not show in dst.
  dst = src;
  ASSERT_EQ(dst.Numero(), 3);
  EXPECT_EQ(dst.Maxelem(), 3 + 7 + 2);
  EXPECT_EQ(dst[2], "tres");
  EXPECT_NE(&dst[0], &src[0]);
  src[0] = "cambiado";
  EXPECT_EQ(dst[0], "uno");

  // Assigning a vector to itself keeps its elements.
  dst = dst;
  ASSERT_EQ(dst.Numero(), 3);
  EXPECT_EQ(dst[1], "dos");

  VectorS<std::string> copia(src);
  ASSERT_EQ(copia.Numero(), 3);
  EXPECT_EQ(copia[0], "cambiado");
}

TEST(VectoresCopy, HolesOfTheSourceStayHoles) {
  VectorS<int> src(4, 4);
  Llena(src, {1, 2, 3});
  src.Elimina_sinDesp(1);
  VectorS<int> dst(4, 4);
  dst = src;
  ASSERT_EQ(dst.Numero(), 3);
  EXPECT_FALSE(dst.Existe(1));
  EXPECT_EQ(dst[2], 3);
}

// ---------------------------------------------------------------------------
// Sort and search

TEST(VectoresSort, ReordenaWithAFunctionSortsEveryShape) {
  // A fixed seed makes every run sort the same data.
  std::mt19937 rng(12345);
  std::vector<std::vector<int>> inputs = {
      {}, {5}, {2, 1}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {3, 3, 3, 3}, {2, 9, 2, 9, 2}};
  std::vector<int> big(1000);
  // A thousand values below 100 must contain many duplicates, which the sort has to handle.
  for (auto& x : big) x = static_cast<int>(rng() % 100);
  inputs.push_back(big);
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.size());
    VectorS<int> v(10, 10);
    for (int x : in) v << x;
    // The cell addresses are noted before and after sorting. Once both lists are ordered they must
    // be equal, which shows that no element was copied, lost or duplicated.
    std::vector<const int*> cells;
    for (int i = 0; i < v.Numero(); i++) cells.push_back(&v[i]);
    v.Reordena(CmpInt, nullptr);
    std::vector<int> expected = in;
    std::sort(expected.begin(), expected.end());
    std::vector<const int*> after;
    for (int i = 0; i < v.Numero(); i++) {
      EXPECT_EQ(v[i], expected[i]);
      after.push_back(&v[i]);
    }
    std::sort(cells.begin(), cells.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(cells, after);  // the same elements, only the pointers moved
  }
}

TEST(VectoresSort, TheContextReachesTheFunction) {
  VectorS<int> v(5, 5);
  Llena(v, {1, 3, 2});
  int descending = -1;
  // Multiplying by the -1 passed as context reverses the order. A context that did not arrive
  // intact could not give 3 first.
  v.Reordena([](int& a, int& b, void* ctx) { return *static_cast<int*>(ctx) * CmpInt(a, b, nullptr); }, &descending);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[2], 1);
}

TEST(VectoresSort, AnInconsistentFunctionStaysInsideTheVector) {
  // "Always before" would drive an unguarded scan past the end of the slots.
  VectorS<int> v(5, 5);
  Llena(v, {5, 1, 4, 2, 3, 9, 0});
  // No order can be expected from such a function, so only the contents are checked: the same
  // seven values must still be there.
  v.Reordena([](int&, int&, void*) { return -1; }, nullptr);
  v.Reordena([](int&, int&, void*) { return 1; }, nullptr);
  std::vector<int> got;
  for (int i = 0; i < v.Numero(); i++) got.push_back(v[i]);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 9}));
}

TEST(VectoresSort, HolesSortLast) {
  VectorS<int> v(5, 5);
  Llena(v, {3, 1, 2});
  v.Elimina_sinDesp(1);
  v.Reordena(CmpInt, nullptr);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 3);
  EXPECT_FALSE(v.Existe(2));
}

TEST(VectoresSort, VectorPOSortsAndSearchesByHalving) {
  VectorPO<Punto> v(10, 10, true);
  // Searching an empty vector gives -1 instead of an error.
  EXPECT_EQ(v.Busca_Numero_Dico(Punto(1)), -1);
  // The vector owns its elements, so it deletes the object created here. AnyadeDes does not sort,
  // so Reordena must run before searching by halving once there are several elements.
  v.AnyadeDes(*new Punto(7), -1);
  EXPECT_EQ(v.Busca_Numero_Dico(Punto(7)), 0);
  EXPECT_EQ(v.Busca_Numero_Dico(Punto(6)), -1);

  std::mt19937 rng(7);
  std::vector<int> vals = {7};
  for (int i = 0; i < 300; i++) {
    // Even values, with 7 as the one odd exception, guarantee that 1 is absent although it lies
    // among the possible values. Below, -5 falls before the first element and 5000 after the last.
    int x = static_cast<int>(rng() % 1000) * 2;  // even numbers only
    vals.push_back(x);
    v.AnyadeDes(*new Punto(x), -1);
  }
  v.Reordena();
  std::sort(vals.begin(), vals.end());
  for (int i = 0; i < v.Numero(); i++) ASSERT_EQ(v[i].v, vals[i]);
  for (int x : vals) {
    // Values can repeat, and halving may land on any of the equal ones, so the value found is
    // checked and not its index.
    int s = v.Busca_Numero_Dico(Punto(x));
    ASSERT_GE(s, 0) << x;
    EXPECT_EQ(v[s].v, x);
  }
  EXPECT_EQ(v.Busca_Numero_Dico(Punto(1)), -1);
  EXPECT_EQ(v.Busca_Numero_Dico(Punto(-5)), -1);
  EXPECT_EQ(v.Busca_Numero_Dico(Punto(5000)), -1);
}

// ---------------------------------------------------------------------------
// Errors: each code, its exact line, and the thrown object

TEST(VectoresErrors, EachCodeWithItsLine) {
  VectorS<int> vi(5, 5);
  Llena(vi, {1, 2, 3});
  // The const view selects the const operator[], which has its own codes: 9 outside the vector and
  // 10 on a hole, against 7 and 8 for the non-const one.
  const VectorS<int>& cvi = vi;
  VectorS<int> vacio(0, 10);
  VectorP<Punto> vp(4, -4, false);
  // Used by address only. On an empty vector Ultimo asks for index Numero - 1, which is why its
  // expected line shows index -1.
  Punto a;
  vp << a << a;           // a non-owning vector may list one object twice
  vp.Elimina_sinDesp(0);  // [hole, a]

  struct Caso {
    int code;
    std::function<void()> f;
    std::string line;
  };
  const Caso casos[] = {
      {7, [&] { (void)vi[3]; }, "VYKerr:7-i-tot:3,index:3,max:5,delta:5 "},
      {7, [&] { (void)vi[-1]; }, "VYKerr:7-i-tot:3,index:-1,max:5,delta:5 "},
      {7, [&] { (void)vacio.Ultimo(); }, "VYKerr:7-i-tot:0,index:-1,max:0,delta:10 "},
      {8, [&] { (void)vp[0]; }, "VYKerr:8-5Punto-tot:2,index:0,max:4,delta:-4 "},
      {9, [&] { (void)cvi[3]; }, "VYKerr:9-i-tot:3,index:3,max:5,delta:5 "},
      {10, [&] { (void)static_cast<const VectorP<Punto>&>(vp)[0]; }, "VYKerr:10-5Punto-tot:2,index:0,max:4,delta:-4 "},
      {15, [&] { Verifica_Ptr(nullptr, 4, 100); }, "VYKerr:15--tot:4,index:100,max:-1,delta:-1 "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.line);
    int code = 0;
    EXPECT_EQ(LineaDeError(c.f, &code), Linea(c.line));
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(vi.Numero(), 3);  // errors of access change nothing
}

TEST(VectoresAccess, UltimoIsTheLastSlot) {
  VectorP<Punto> p(5, 5, false);
  Punto a(1), b(2);
  // On an empty vector this leaves holes at 0 and 1, so the last slot is 2 and Numero is 3.
  p.Anyade(a, 2);
  EXPECT_EQ(p.Numero(), 3);
  EXPECT_EQ(&p.Ultimo(), &a);
  p << b;
  EXPECT_EQ(&p.Ultimo(), &b);
  EXPECT_EQ(&p.Ultim(), &b);
}

TEST(VectoresErrors, PositionsBelowBaseAreErrors12To14) {
  ConBase<VectorS<int>> s(5, 5);
  s.SetBase(2);
  int code = 0;
  // The line reports the slot and not the public index: 1 - 2 = -1 here and 0 - 2 = -2 in the next
  // call.
  EXPECT_EQ(LineaDeError([&] { s.Anyade(1, 1); }, &code), Linea("VYKerr:12-i-tot:0,index:-1,max:5,delta:5 "));
  EXPECT_EQ(code, 12);
  EXPECT_EQ(LineaDeError([&] { s.Anyade(0); }, &code), Linea("VYKerr:13-i-tot:0,index:-2,max:5,delta:5 "));
  EXPECT_EQ(code, 13);
  EXPECT_EQ(s.Numero(), 0);
  // With base 2 the public index 2 is slot 0.
  EXPECT_EQ(s.Anyade(5, 2), 0);
  EXPECT_EQ(s[2], 5);
  EXPECT_TRUE(s.Existe(2));
  EXPECT_FALSE(s.Existe(0));

  ConBase<VectorP<Punto>> p(5, 5, false);
  p.SetBase(1);
  Punto a;
  EXPECT_EQ(LineaDeError([&] { p.Anyade(a, 0); }, &code), Linea("VYKerr:14-5Punto-tot:0,index:-1,max:5,delta:5 "));
  EXPECT_EQ(code, 14);
  p << a;
  // Busca_Numero returns the public index, slot 0 + base 1 = 1, whereas Anyade above returned the
  // slot.
  EXPECT_EQ(p.Busca_Numero(a), 1);
}

TEST(VectoresErrors, FailedAllocationIsError15AndChangesNothing) {
  VectorS<SinMemoria> v(2, 2);
  int code = 0;
  // Code 15 comes from the allocation check, which knows no vector: the type is empty, tot carries
  // the element size, and max and delta are -1.
  std::string expected = "VYKerr:15--tot:" + std::to_string(sizeof(SinMemoria)) + ",index:1,max:-1,delta:-1 ";
  EXPECT_EQ(LineaDeError([&] { v.Anyade(SinMemoria(), -1); }, &code), Linea(expected));
  EXPECT_EQ(code, 15);
  EXPECT_EQ(v.Numero(), 0);
  // The count must not rise before the element exists, or a failed call would leave an extra slot
  // behind.
  EXPECT_EQ(CodigoDe([&] { v.Anyade(0); }), 15);
  EXPECT_EQ(v.Numero(), 0);
  EXPECT_EQ(v.Maxelem(), 2);

  VectorP<SinMemoria> p(0, 2, true);
  EXPECT_EQ(CodigoDe([&] { p.Anyade(); }), 15);
  EXPECT_EQ(p.Numero(), 0);
}

TEST(VectoresErrors, APositionNoSlotArrayCanReachIsError15AndChangesNothing) {
  // Storing at this position would need kLejos + 1 slots, one more than an int can hold, so the
  // request must be refused before that sum is used.
  constexpr int kLejos = std::numeric_limits<int>::max();
  Punto a(1);
  // Runs once with an empty vector and once with one element, since both must be left as they
  // were.
  for (int previos : {0, 1}) {
    VectorP<Punto> p(5, 5, false);
    if (previos) p << a;
    int code = 0;
    const std::string line = LineaDeError([&] { p.Anyade(a, kLejos); }, &code);
    EXPECT_EQ(code, 15) << previos;
    // Only the start of the line is compared: rfind with position 0 matches at the beginning or
    // not at all.
    EXPECT_EQ(line.rfind("[E] Error_Vectores_YK_x: VYKerr:15--tot:4,index:", 0), 0u) << line;
    EXPECT_EQ(p.Numero(), previos);
    EXPECT_EQ(p.Maxelem(), 5);
  }
  for (int previos : {0, 1}) {
    VectorS<int> s(5, 5);
    if (previos) s << 7;
    EXPECT_EQ(CodigoDe([&] { s.Anyade(3, kLejos); }), 15) << previos;
    EXPECT_EQ(CodigoDe([&] { s.Anyade(kLejos); }), 15) << previos;
    EXPECT_EQ(s.Numero(), previos);
  }
}

// Binds a reference to address 0 on purpose, which the sanitizer would stop.
__attribute__((no_sanitize("undefined"))) static int AnyadeNulo(VectorS<int>& s, int pos) {
  int* nulo = nullptr;
  // The empty asm claims to change the pointer, so the compiler cannot assume it is null and drop
  // the check inside Anyade.
  asm volatile("" : "+r"(nulo));
  return s.Anyade(*nulo, pos);
}
__attribute__((no_sanitize("undefined"))) static int AnyadeNulo(VectorP<Punto>& p, int pos) {
  Punto* nulo = nullptr;
  asm volatile("" : "+r"(nulo));
  return p.Anyade(*nulo, pos);
}

TEST(VectoresErrors, ANullReferenceIsError16) {
  VectorS<int> s(5, 5);
  s << 1;
  int code = 0;
  // The index in the line is the position requested, 3 here and -1 for the append below, and the
  // null is noticed before the vector grows or gains holes.
  EXPECT_EQ(LineaDeError([&] { AnyadeNulo(s, 3); }, &code), Linea("VYKerr:16-i-tot:1,index:3,max:5,delta:5 "));
  EXPECT_EQ(code, 16);
  EXPECT_EQ(s.Numero(), 1);
  VectorP<Punto> p(5, 5, false);
  EXPECT_EQ(LineaDeError([&] { AnyadeNulo(p, -1); }, &code), Linea("VYKerr:16-5Punto-tot:0,index:-1,max:5,delta:5 "));
  EXPECT_EQ(code, 16);
  EXPECT_EQ(p.Numero(), 0);
}

TEST(VectoresErrors, EachErrorIsCountedAndThrownAsTheObject) {
  int before = GetNum_Errores_Vectores_YK();
  VectorS<int> v(1, 1);
  try {
    (void)v[0];
    FAIL() << "no exception";
  } catch (const TXErrorVectoresYK& e) {
    EXPECT_EQ(e.idd, 7);
  }
  EXPECT_EQ(GetNum_Errores_Vectores_YK(), before + 1);
}

TEST(VectoresErrors, TheTypeNameIsTheMangledOne) {
  VectorS<DString> v(2, 2);
  // The literal is converted to DString first. In the error line the class name carries its length
  // in front, as in 7DString, while int is just i.
  v << "uno" << DString("dos");
  EXPECT_STREQ(v[1].c_str(), "dos");
  EXPECT_EQ(LineaDeError([&] { (void)v[2]; }), Linea("VYKerr:7-7DString-tot:2,index:2,max:2,delta:2 "));
}
