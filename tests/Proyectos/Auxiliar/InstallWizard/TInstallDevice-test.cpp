/*
 * Checks that a TInstallDevice record behaves as a value: its defaults, its setters, and copying,
 * assigning or storing it in a VectorS, which must duplicate its texts but keep the same element
 * addresses. LlenaDispositivo fills a record, Elementos supplies the two addresses it can point
 * to, and LogCapture listens for the warning that a TStringErr writes when it dies unreported.
 * Where silence or untouched buffers matter, the records live in an inner block, so their
 * destructors have run before the captured lines and the buffers are examined.
 */
#include "TInstallDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vectores.h"
#include "common/LogCapture.h"

namespace {

constexpr int kCaptureLevel = 8;  // the warning channel writes at level 7

// Stand-ins for the storage elements: the record only keeps their addresses, so two
// patterned buffers show whether anything touched or freed them.
struct Elementos {
  // The buffers are handed out as pointers to class types, hence the 16-byte alignment. The tests
  // compare those pointers and never read through them.
  alignas(16) unsigned char pocket[64];
  alignas(16) unsigned char pc[64];
  Elementos() {
    std::memset(pocket, 0xA5, sizeof pocket);
    std::memset(pc, 0x5A, sizeof pc);
  }
  TStorageElementSeyvan_Pocket* Dev() { return reinterpret_cast<TStorageElementSeyvan_Pocket*>(pocket); }
  TStorageElementSeyvan_Orvela_PC* DevPC() { return reinterpret_cast<TStorageElementSeyvan_Orvela_PC*>(pc); }
  // One changed byte out of the 128 gives false. Ask after the records have been destroyed, so
  // that their destructors are covered too.
  bool Intactos() const {
    for (unsigned char b : pocket)
      if (b != 0xA5) return false;
    for (unsigned char b : pc)
      if (b != 0x5A) return false;
    return true;
  }
};

// Apart from SetVessa(false), each value differs from the default record, so a field that a copy
// forgets shows up as its default. devPC and the three Vessa-side paths are left to the caller.
void LlenaDispositivo(TInstallDevice& d, Elementos& el) {
  d.SetSeyvan(true);
  d.SetVessa(false);
  d.SetInstalled(false);
  d.name = "Pocket 7";
  d.mapsPath = "E:/documents/Maps";
  d.radarsPath = "E:/documents/Radars";
  d.dataPath = "E:/documents/Data";
  d.unitFreeSize = 1 << 20;
  d.sizeProds = 4096;
  d.dev = el.Dev();
}

}  // namespace

TEST(TInstallDevice, DefaultRecord) {
  TInstallDevice d;
  EXPECT_TRUE(d.installed);
  EXPECT_TRUE(d.isSpace);
  EXPECT_FALSE(d.isSpaceErrorShown);
  EXPECT_FALSE(d.IsVessa());
  EXPECT_FALSE(d.IsSeyvan());
  EXPECT_EQ(d.unitFreeSize, 0);
  EXPECT_EQ(d.sizeProds, 0);
  EXPECT_EQ(d.dev, nullptr);
  EXPECT_EQ(d.devPC, nullptr);
  EXPECT_STREQ(d.name.c_str(), "");
  // EXPECT_STREQ tells a null pointer from an empty string, so an unset path must still return a
  // readable empty text.
  for (const TStringNomFitx* p : {&d.mapsPath, &d.radarsPath, &d.dataPath, &d.vuelosPath, &d.wptsPath, &d.rutasPath})
    EXPECT_STREQ(p->nom_total(), "");
  EXPECT_STREQ(d.strError.c_str(), "");
  EXPECT_EQ(d.strError.repMode, strErr_REPORT);
}

TEST(TInstallDevice, SettersAndReaders) {
  TInstallDevice d;
  d.SetVessa(true);
  d.SetSeyvan(false);
  d.SetInstalled(false);
  EXPECT_TRUE(d.IsVessa());
  EXPECT_FALSE(d.IsSeyvan());
  EXPECT_FALSE(d.installed);
  d.SetSeyvan(true);
  EXPECT_TRUE(d.IsSeyvan());
  d.SetInstalled(true);
  EXPECT_TRUE(d.installed);
}

TEST(TInstallDevice, AnErrorLeftInTheRecordNeverReachesTheWarningChannel) {
  // The capture starts before the inner block and outlives it, so it also hears the destructors of
  // all three records.
  LogCapture cap(kCaptureLevel);
  {
    TInstallDevice d;
    d.strError.Set(FileErrorWriting, nullptr, "no cabe");
    TInstallDevice copia(d);
    TInstallDevice asignada;
    asignada = d;
    EXPECT_EQ(asignada.strError.repMode, strErr_REPORT);
  }
  // The text after << is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(cap.Lines().empty()) << cap.Lines().front();
  // The same error outside a record does announce itself.
  { TStringErr suelto("no cabe"); }
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"[D] Warning_Orvela: (MT) ERROR SIN REPORTAR!!! no cabe"}));
}

TEST(TInstallDevice, CopyTakesEveryFieldAndSharesTheElements) {
  Elementos el;
  {
    TInstallDevice src;
    LlenaDispositivo(src, el);
    src.vuelosPath = "C:/Vessa/Tracks";
    src.wptsPath = "C:/Vessa/Wpts";
    src.rutasPath = "C:/Vessa/Routes";
    src.devPC = el.DevPC();
    src.isSpace = false;
    src.isSpaceErrorShown = true;
    // The second argument ends up in extraStr and the third is the text that c_str() returns.
    src.strError.Set(FileNotFound, "tech", "amigable");
    src.strError.errorCode = 9;

    TInstallDevice copia(src);
    TInstallDevice asignada;
    asignada = src;
    // The same checks run over the copy constructor's result and the assignment's.
    for (const TInstallDevice* d : {&copia, &asignada}) {
      EXPECT_STREQ(d->name.c_str(), "Pocket 7");
      EXPECT_STREQ(d->mapsPath.nom_total(), "E:/documents/Maps");
      EXPECT_STREQ(d->radarsPath.nom_total(), "E:/documents/Radars");
      EXPECT_STREQ(d->dataPath.nom_total(), "E:/documents/Data");
      EXPECT_STREQ(d->vuelosPath.nom_total(), "C:/Vessa/Tracks");
      EXPECT_STREQ(d->wptsPath.nom_total(), "C:/Vessa/Wpts");
      EXPECT_STREQ(d->rutasPath.nom_total(), "C:/Vessa/Routes");
      EXPECT_EQ(d->unitFreeSize, 1 << 20);
      EXPECT_EQ(d->sizeProds, 4096);
      EXPECT_FALSE(d->isSpace);
      EXPECT_TRUE(d->isSpaceErrorShown);
      EXPECT_FALSE(d->installed);
      EXPECT_TRUE(d->IsSeyvan());
      EXPECT_FALSE(d->IsVessa());
      EXPECT_EQ(d->dev, el.Dev());
      EXPECT_EQ(d->devPC, el.DevPC());
      EXPECT_STREQ(d->strError.c_str(), "amigable");
      EXPECT_STREQ(d->strError.extraStr.c_str(), "tech");
      EXPECT_EQ(d->strError.errType, FileNotFound);
      EXPECT_EQ(d->strError.errorCode, 9);
    }
    // The copies own their texts.
    src.name = "otro";
    EXPECT_STREQ(copia.name.c_str(), "Pocket 7");
  }
  EXPECT_TRUE(el.Intactos());
}

TEST(TInstallDevice, AsElementOfAVectorS) {
  Elementos el;
  LogCapture cap(kCaptureLevel);
  {
    VectorS<TInstallDevice> planes(5, 5);
    // The new element is filled in place, before the next one is added.
    TInstallDevice& nuevo = planes.Anyade(-1);
    LlenaDispositivo(nuevo, el);
    nuevo.strError.Set(GenericError, nullptr, "sin sitio");

    TInstallDevice pc;
    pc.SetVessa(true);
    pc.SetSeyvan(false);
    pc.devPC = el.DevPC();
    pc.name = "Vessa";
    EXPECT_EQ(planes.Anyade(pc, -1), 1);

    VectorS<TInstallDevice> copia(5, 5);
    copia = planes;
    const VectorS<TInstallDevice>& c = copia;
    ASSERT_EQ(c.Numero(), 2);
    EXPECT_STREQ(c[0].name.c_str(), "Pocket 7");
    EXPECT_EQ(c[0].dev, el.Dev());
    EXPECT_STREQ(c[0].strError.c_str(), "sin sitio");
    EXPECT_TRUE(c[1].IsVessa());
    EXPECT_EQ(c[1].devPC, el.DevPC());
    // Equal contents at different addresses: the assignment copied the elements, so emptying
    // planes below leaves copia with its two.
    EXPECT_NE(&c[0], &planes[0]);

    planes.Vacia();
    EXPECT_EQ(planes.Numero(), 0);
    EXPECT_EQ(copia.Numero(), 2);
  }
  EXPECT_TRUE(cap.Lines().empty()) << cap.Lines().front();  // emptied and destroyed silently
  EXPECT_TRUE(el.Intactos());
}
