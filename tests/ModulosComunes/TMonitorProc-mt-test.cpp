/*
 * Exercises a progress monitor that counts steps, holds a status text and a stop flag, and can be
 * linked to a parent and a child. Most cases build a small chain, change one link and read the
 * result at another: progress and text are gathered from the parent towards the child, Cancelar
 * pushes a stop down, and HayStop looks up. A child's destructor hands its slice and its stop to
 * the parent, so inner scopes mark that moment. The MT cases run a chain in a worker thread while
 * the test thread reads or cancels it.
 */
#include "TMonitorProc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TFuncEvent.h"

namespace {

std::string Txt(const DString& s) { return std::string(s.c_str()); }
std::string Txt(const TMonitorProc& m) { return Txt(DString(m.texto_proceso)); }

// Records the order in which cancel callbacks ran.
std::vector<std::string>* g_cancelados = nullptr;
// The parameter is read as a C string and appended to the vector behind g_cancelados, so that
// pointer must be set before a monitor using this callback is cancelled.
void AlCancelar(void* p) { g_cancelados->push_back(static_cast<const char*>(p)); }

}  // namespace

TEST(TMonitorProc, NewMonitorIsIdle) {
  TMonitorProc m;
  // The count starts at -1, which tells a monitor that was never started from one that has done 0
  // steps.
  EXPECT_EQ(static_cast<long long>(m.npasos), -1);
  EXPECT_EQ(m.pasostot.load(), 10);
  EXPECT_FLOAT_EQ(m.Porcentaje(), 0.0f);
  EXPECT_FALSE(m.HayStop());
  EXPECT_FALSE(m.fin_.load());
  EXPECT_TRUE(m.visible.load());
  EXPECT_FALSE(m.avoidImgLoading.load());
  EXPECT_EQ(m.version_funcs, 43982);
  EXPECT_EQ(m.VersionFuncCancel(), 1);
  m.version_funcs = 1;
  EXPECT_EQ(m.VersionFuncCancel(), 0);
  EXPECT_EQ(m.padre, nullptr);
  EXPECT_EQ(m.hijo, nullptr);
  EXPECT_EQ(m.pilaTextos, nullptr);
  EXPECT_EQ(m.npasos.gt(), &m);
}

TEST(TMonitorProc, StartResetsCountStopAndTakesTheTime) {
  TMonitorProc m;
  // Stop and count are changed first, so the checks below show that Start resets them and not that
  // they were never touched.
  m.Cancelar();
  m.npasos = 4;
  m.Start(50);
  EXPECT_EQ(m.pasostot.load(), 50);
  EXPECT_EQ(m.iGetnpasos(), 0);
  EXPECT_FALSE(m.HayStop());
  EXPECT_FALSE(m.tiempo_primer_paq.Es_NULL());
}

TEST(TMonitorProc, IncreGrowsTheTotalUnlessAskedToKeepIt) {
  struct Caso {
    bool warnDebug;
    long long hechos, total;
    float porcentaje;
  };
  // Both cases go from 8 to 13 steps with a total of 10. With false the total grows to 13, giving
  // 13/13; with true it stays at 10, and 13/10 would be 130 %, which is held at 100.
  for (const Caso& c : {Caso{false, 13, 13, 100.0f}, Caso{true, 13, 10, 100.0f}}) {
    TMonitorProc m;
    m.Start(10);
    m.npasos = 8;
    EXPECT_TRUE(m.Incre(5, c.warnDebug));
    EXPECT_EQ(m.iGetnpasos(), c.hechos) << c.warnDebug;
    EXPECT_EQ(m.pasostot.load(), c.total) << c.warnDebug;
    EXPECT_FLOAT_EQ(m.Porcentaje(), c.porcentaje);
  }
  TMonitorProc m;
  m.Start(10);
  m.Cancelar();
  // The result says whether to go on, and after a cancel it is false. The count is written all the
  // same: the 3 passed to iSetnpasos is what iGetnpasos returns.
  EXPECT_FALSE(m.Incre(1));
  EXPECT_FALSE(m.iSetnpasos(3));
  EXPECT_EQ(m.iGetnpasos(), 3);
}

TEST(TMonitorProc, NpasosPropertyReadsAndWritesTheCount) {
  TMonitorProc a, b;
  a.npasos = 7;
  // Assigning one property to another must copy the number and not the tie to its monitor, or b
  // would count for a. So b goes to 7 and then 9, while a stays at 7.
  b.npasos = a.npasos;
  b.npasos += 2;
  EXPECT_EQ(static_cast<long long>(a.npasos), 7);
  EXPECT_EQ(b.iGetnpasos(), 9);
  DString s;
  s << a.npasos;
  EXPECT_EQ(Txt(s), "7");
}

TEST(TMonitorProc, PorcentajeCountsTheRunningChildsShare) {
  TMonitorProc padre;
  padre.Start(10);
  padre.npasos = 3;
  {
    TMonitorProcHijo hijo(&padre, 2, true);
    EXPECT_EQ(padre.hijo, &hijo);
    EXPECT_EQ(hijo.padre, &padre);
    hijo.Start(10);
    hijo.npasos = 5;
    // The child stands for 2 of the parent's 10 steps and has done 5 of its own 10, so it adds
    // half its slice: (3 + 0.5 * 2) / 10 = 40 %.
    EXPECT_FLOAT_EQ(padre.Porcentaje(), 40.0f);
    // A new child (-1 done) counts as nothing, not as a negative share.
    TMonitorProc solo;
    EXPECT_FLOAT_EQ(solo.Porcentaje(), 0.0f);
  }
  // The child's end adds its whole slice without growing the parent's total.
  EXPECT_EQ(padre.iGetnpasos(), 5);
  EXPECT_EQ(padre.pasostot.load(), 10);
  EXPECT_EQ(padre.hijo, nullptr);
  // The child ended at half its steps, yet its full slice of 2 was credited: 3 + 2 = 5 of 10.
  EXPECT_FLOAT_EQ(padre.Porcentaje(), 50.0f);
  // Clamped at both ends.
  padre.npasos = 40;
  EXPECT_FLOAT_EQ(padre.Porcentaje(), 100.0f);
  padre.pasostot = 0;
  // A total of 0 must read as 0 % and not lead to a division by zero; the count is still 40 here.
  EXPECT_FLOAT_EQ(padre.Porcentaje(), 0.0f);
}

TEST(TMonitorProc, CancelTravelsDownTheChainWithEachCallback) {
  std::vector<std::string> cancelados;
  g_cancelados = &cancelados;
  TMonitorProc raiz;
  TMonitorProcHijo hijo(&raiz, 10, true);
  TMonitorProcHijo nieto(&hijo, 10, true);
  // Each monitor passes its own name to the shared callback, so the vector shows both who was
  // called and in what order, parent before child.
  char r[] = "raiz", h[] = "hijo", n[] = "nieto";
  raiz.CancelFunc = AlCancelar;
  raiz.CancelParams = r;
  hijo.CancelFunc = AlCancelar;
  hijo.CancelParams = h;
  nieto.CancelFunc = AlCancelar;
  nieto.CancelParams = n;
  raiz.Cancelar();
  EXPECT_TRUE(hijo.stop.load());
  EXPECT_TRUE(nieto.stop.load());
  EXPECT_EQ(cancelados, (std::vector<std::string>{"raiz", "hijo", "nieto"}));
  // The vector is local to this test, so the global must not go on pointing at it.
  g_cancelados = nullptr;
}

TEST(TMonitorProc, StopIsReadUpThroughEveryAncestor) {
  TMonitorProc raiz;
  TMonitorProcHijo hijo(&raiz, 10, true);
  TMonitorProcHijo nieto(&hijo, 10, true);
  EXPECT_FALSE(nieto.HayStop());
  // Set directly (as a network cancel callback does), not through Cancelar.
  raiz.stop = true;
  // The flag stays on raiz, since nothing pushed it down. HayStop on nieto finds it by following
  // the padre links, two levels up.
  EXPECT_FALSE(nieto.stop.load());
  EXPECT_TRUE(nieto.HayStop());
  EXPECT_TRUE(hijo.HayStop());
}

// Stop crosses a child's life at two points: a new child takes over a stop its parent already has,
// and an ending child hands its own stop up but does not overwrite the parent's with false.
TEST(TMonitorProc, ChildrenAndStopAcrossCreationAndEnd) {
  TMonitorProc padre;
  padre.Cancelar();
  {
    TMonitorProcHijo hijo(&padre, 1, true);
    EXPECT_TRUE(hijo.stop.load());  // born stopped
  }
  EXPECT_TRUE(padre.stop.load());  // a stopped child leaves the parent stopped

  TMonitorProc otro;
  {
    TMonitorProcHijo hijo(&otro, 1, true);
    otro.stop = true;  // reached the parent without passing the child
  }
  // A child that was not stopped does not take the parent's stop back.
  EXPECT_TRUE(otro.stop.load());

  TMonitorProc p3;
  {
    TMonitorProcHijo hijo(&p3, 1, true);
    hijo.Cancelar();
  }
  EXPECT_TRUE(p3.stop.load());  // a child's stop is handed up at its end
}

TEST(TMonitorProc, AnOlderChildEndingKeepsTheNewerLink) {
  TMonitorProc padre;
  padre.Start(10);
  padre.npasos = 0;
  // On the heap, the older child can be ended while the newer one lives, which the reverse order
  // of scope exit would not allow.
  auto* viejo = new TMonitorProcHijo(&padre, 1, true);
  TMonitorProcHijo nuevo(&padre, 2, true);
  EXPECT_EQ(padre.hijo, &nuevo);
  delete viejo;
  // An ending child may clear padre.hijo only when that link still points at itself. The link is
  // nuevo's by now, but viejo's slice of 1 is credited all the same.
  EXPECT_EQ(padre.hijo, &nuevo);
  EXPECT_EQ(padre.iGetnpasos(), 1);
  padre.Cancelar();
  EXPECT_TRUE(nuevo.stop.load());
}

TEST(TMonitorProc, AParentEndingBeforeItsChildIsNotTouchedAfterwards) {
  auto* padre = new TMonitorProc();
  TMonitorProcHijo hijo(padre, 5, true);
  // The parent's destructor has to null the child's padre; otherwise HayStop, Incre and the
  // child's own destructor would follow a dangling pointer.
  delete padre;
  EXPECT_EQ(hijo.padre, nullptr);
  EXPECT_FALSE(hijo.HayStop());
  hijo.Incre(1);  // and its end adds nothing anywhere (the sanitizer watches)
}

TEST(TMonitorProc, DesenganchaCutsAChildLoose) {
  TMonitorProc padre;
  padre.Start(10);
  padre.npasos = 0;
  {
    TMonitorProcHijo hijo(&padre, 4, true);
    // The cut works in both directions: the parent's cancel is not seen by the child, and the
    // child's end credits none of its 4 steps.
    hijo.Desengancha();
    EXPECT_EQ(padre.hijo, nullptr);
    padre.Cancelar();
    EXPECT_FALSE(hijo.HayStop());
  }
  EXPECT_EQ(padre.iGetnpasos(), 0);
}

TEST(TMonitorProc, TextoProcesoByParam) {
  TMonitorProc m;
  m.texto_proceso = "A";
  m.PushTextos();
  m.texto_proceso = "@B";
  m.PushTextos();
  m.texto_proceso = "C";
  struct Caso {
    int param;
    const char* esperado;
  };
  // A and the fixed text @B are on the stack and C is current. 1 joins them all, 0 gives A, 2 the
  // current text, 3 the one marked with a leading @, shown without the mark, and 7 acts like 1.
  for (const Caso& c : {Caso{1, "A\r\nB\r\nC"}, Caso{3, "B"}, Caso{0, "A"}, Caso{2, "C"}, Caso{7, "A\r\nB\r\nC"}}) {
    EXPECT_EQ(Txt(m.Texto_Proceso(false, c.param)), c.esperado) << c.param;
  }
  // Without a fixed text, 3 reads as 2; an empty current text still counts.
  TMonitorProc sin;
  sin.texto_proceso = "x";
  sin.PushTextos();
  EXPECT_EQ(Txt(sin.Texto_Proceso(false, 3)), "");
  // PushTextos left the current text empty, so the joined text has x, a CR LF and nothing after
  // it.
  EXPECT_EQ(Txt(sin.Texto_Proceso(false, 1)), "x\r\n");
}

TEST(TMonitorProc, TextoProcesoAddsTheChildsLines) {
  TMonitorProc padre;
  padre.texto_proceso = "Installing";
  TMonitorProcHijo hijo(&padre, 1, true);
  hijo.texto_proceso = "file.img";
  EXPECT_EQ(Txt(padre.Texto_Proceso(true, 1)), "Installing\r\nfile.img");
  // The first argument decides whether the child's line is added; with false the parent's own text
  // comes back alone, although the child is still linked.
  EXPECT_EQ(Txt(padre.Texto_Proceso(false, 1)), "Installing");
  hijo.texto_proceso.Vacia();
  EXPECT_EQ(Txt(padre.Texto_Proceso(true, 1)), "Installing");  // an empty child line is left out
}

TEST(TMonitorProc, PushAndPopRestoreAndFreeTheStack) {
  TMonitorProc m;
  m.PopTextos();  // no stack: nothing
  m.texto_proceso = "uno";
  m.PushTextos();
  // The push moves the text to the stack and empties the current one. The pop below brings uno
  // back in place of dos and, as that was the last entry, frees the stack.
  EXPECT_EQ(Txt(m), "");
  ASSERT_NE(m.pilaTextos, nullptr);
  m.texto_proceso = "dos";
  m.PopTextos();
  EXPECT_EQ(Txt(m), "uno");
  EXPECT_EQ(m.pilaTextos, nullptr);
  m.PushTextos();
  // DeleteStr has to free a stack that was never popped, besides clearing the current text.
  m.DeleteStr();
  EXPECT_EQ(m.pilaTextos, nullptr);
  EXPECT_EQ(Txt(m), "");
}

TEST(TMonitorProc, PushMonitorTextScopes) {
  struct Caso {
    const char* a;
    const char* b;
    int pp;
    const char* dentro;  // Texto_Proceso(false, 1) after the scope wrote "f1"
  };
  // A heading made of a, b or both joined by a space gets a line of its own between the saved text
  // and the new one. With both empty there is no such line, so prev is followed directly by f1.
  for (const Caso& c :
       {Caso{"Copying", "", 2, "prev\r\nCopying\r\nf1"}, Caso{"Copying", nullptr, 2, "prev\r\nCopying\r\nf1"},
        Caso{"", "map.img", 2, "prev\r\nmap.img\r\nf1"}, Caso{"Copying", "map.img", 2, "prev\r\nCopying map.img\r\nf1"},
        Caso{"", "", 1, "prev\r\nf1"}}) {
    TMonitorProc m;
    m.texto_proceso = "prev";
    {
      TPushMonitorText p(&m, c.a, c.b);
      EXPECT_EQ(p.pp, c.pp);
      EXPECT_EQ(Txt(m), "");  // cleared for the scope
      m.texto_proceso = "f1";
      EXPECT_EQ(Txt(m.Texto_Proceso(false, 1)), c.dentro);
    }
    EXPECT_EQ(Txt(m), "prev");
    EXPECT_EQ(m.pilaTextos, nullptr);
  }
  // A null monitor is accepted, and the destructor has to cope with it too when the test ends.
  TPushMonitorText nada(nullptr, "a", "b");
  EXPECT_EQ(nada.pp, 1);
  EXPECT_EQ(nada.m, nullptr);
}

TEST(TMonitorProc, StatusTextHolder) {
  TMonitorProc m;
  m.texto_proceso = "KBytes: ";
  m.texto_proceso << "12" << 34;
  EXPECT_EQ(Txt(m), "KBytes: 1234");
  EXPECT_EQ(m.texto_proceso[0], 'K');
  DString d("otro");
  m.texto_proceso = d;
  EXPECT_EQ(Txt(m), "otro");
  TMonitorProc n;
  n.texto_proceso = m.texto_proceso;
  EXPECT_EQ(Txt(n), "otro");
}

TEST(TMonitorProc, SetStdInputCallsItsHook) {
  TMonitorProc m;
  // The hook pointer is still null, so this call must do nothing.
  m.setStdInput("ignored without a hook");
  std::string visto;
  TFuncEvent hook;
  // The lambda writes to visto by reference, so visto is declared before the hook and outlives it.
  hook.SetCppFunc_C([&visto](TParamsFuncEvent& p) { visto = static_cast<const char*>(p.data); }, nullptr);
  m.funcSetStdInput = &hook;
  m.setStdInput("yes");
  EXPECT_EQ(visto, "yes");
  m.pushStdOut("nothing");
  m.Sleep(100, -1, false);  // an empty hook: returns at once
}

// The GUI thread reads texts and progress and cancels while a worker writes
// the chain, adds and ends children and pushes texts.
TEST(TMonitorProcMT, GuiReadsAndCancelsWhileAWorkerWrites) {
  TMonitorProc raiz;
  raiz.Start(1000);
  std::atomic<bool> visto_stop{false};
  std::atomic<int> vueltas{0};
  std::thread worker([&] {
    while (!raiz.HayStop()) {
      TMonitorProcHijo hijo(&raiz, 1, true);
      hijo.Start(4);
      // Declared after hijo, so the scope ends first and restores the text while the child still
      // exists.
      TPushMonitorText push(&hijo, "Paso", "hijo");
      for (int i = 0; i < 4 && !hijo.HayStop(); i++) {
        hijo.texto_proceso = (i % 2) != 0 ? "impar" : "par";
        hijo.Incre(1);
      }
      raiz.texto_proceso = "raiz";
      if (hijo.HayStop()) visto_stop = true;
      vueltas++;
    }
    // Set here as well, because the cancel may fall between two rounds, where the check inside the
    // loop would miss it.
    visto_stop = true;
  });
  // The cancel waits for 200 rounds, so the reads overlap with many children being linked and
  // ended.
  while (vueltas.load() < 200) {
    const float p = raiz.Porcentaje();
    EXPECT_GE(p, 0.0f);
    EXPECT_LE(p, 100.0f);
    const std::string t = Txt(raiz.Texto_Proceso(true, 1));
    // Until the worker first writes raiz the root's own line is empty, so the joined text is empty
    // or begins with CR LF; after that it must begin with raiz.
    EXPECT_TRUE(t.empty() || t.rfind("raiz", 0) == 0 || t.rfind("\r\n", 0) == 0) << t;
  }
  raiz.Cancelar();
  worker.join();
  EXPECT_TRUE(visto_stop.load());
  EXPECT_EQ(raiz.hijo, nullptr);
}

TEST(TMonitorProcMT, CancelFromAnotherThreadStopsADeepWorker) {
  TMonitorProc raiz;
  std::atomic<bool> listo{false};
  std::atomic<bool> parado{false};
  std::thread worker([&] {
    TMonitorProcHijo hijo(&raiz, 10, true);
    TMonitorProcHijo nieto(&hijo, 10, true);
    // Set once the whole chain exists, so the cancel has to get through two links. The loop below
    // ends only when Incre returns false.
    listo = true;
    while (nieto.Incre(1)) std::this_thread::yield();
    parado = true;
  });
  while (!listo.load()) std::this_thread::yield();
  raiz.Cancelar();
  worker.join();
  EXPECT_TRUE(parado.load());
  // Both children have ended by now, and their destructors must have left the root's stop set.
  EXPECT_TRUE(raiz.stop.load());
}
