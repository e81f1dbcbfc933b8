// Two threads on the one device session: copies to the device while another
// thread asks questions that change the session's folder. Commands never
// interleave on the control connection and every upload lands in its own folder.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FtpDeviceFixture.h"
#include "TFitxUtils.h"
#include "TVXRSesionFTP.h"

namespace {

class SesionFTPThreads : public FtpDeviceTest {};

TStringNomFitx N(const std::string& s) { return TStringNomFitx(s.c_str()); }

TEST_F(SesionFTPThreads, CopiesAndFolderChangingQuestionsDoNotInterleave) {
  StartDevice();
  ASSERT_TRUE(sandbox::WriteFile(Root("Data/d.txt"), "data"));
  const std::string data = Pattern(1 << 20, 7);
  ASSERT_TRUE(sandbox::WriteFile(Path("big.bin"), data));

  constexpr int kCopias = 3;
  constexpr int kPreguntas = 30;
  std::atomic<int> copias_ok{0};
  std::atomic<int> respuestas_ok{0};
  std::thread copia([&] {
    for (int i = 0; i < kCopias; ++i) {
      TStringErr_i err;
      const std::string dest = "FTP1:/Maps/big" + std::to_string(i) + ".bin";
      if (TFitxUtils::Copy(N(Path("big.bin")), N(dest), err, true, nullptr)) copias_ok.fetch_add(1);
    }
  });
  std::thread preguntas([&] {
    for (int i = 0; i < kPreguntas; ++i) {
      const bool a = TFitxUtils::Verifica_Existencia_Archivo(N("FTP1:/Data/d.txt"));
      const bool b = TFitxUtils::Verifica_Existencia_Archivo(N("FTP1:/priv/gps.ini"));
      const bool c = TFitxUtils::Verifica_Existencia_Carpeta(N("FTP1:/Radars"));
      const bool d = !TFitxUtils::Verifica_Existencia_Archivo(N("FTP1:/Radars/big0.bin"));
      if (a && b && c && d) respuestas_ok.fetch_add(1);
    }
  });
  copia.join();
  preguntas.join();

  EXPECT_EQ(copias_ok.load(), kCopias);
  EXPECT_EQ(respuestas_ok.load(), kPreguntas);
  EXPECT_EQ(session_->is_processing.load(), 0);
  for (int i = 0; i < kCopias; ++i) {
    const std::string name = "big" + std::to_string(i) + ".bin";
    EXPECT_EQ(sandbox::ReadFile(Root("Maps/" + name)), data) << name;
    for (const char* other : {"Data/", "priv/", "Radars/", ""}) {
      EXPECT_FALSE(sandbox::Exists(Root(std::string(other) + name))) << other << name;
    }
    EXPECT_FALSE(sandbox::Exists(Root("Maps/" + name + ".$$$")));
  }
  // On the wire: a data connection is always followed by its own transfer command,
  // and a rename's two halves by each other.
  const std::vector<std::string> cmds = Commands();
  int transfers = 0;
  for (size_t i = 0; i + 1 < cmds.size(); ++i) {
    if (cmds[i] == "PASV") {
      const std::string next = cmds[i + 1].substr(0, 4);
      EXPECT_TRUE(next == "STOR" || next == "RETR" || next == "LIST") << cmds[i + 1];
      ++transfers;
    }
    if (cmds[i].rfind("RNFR ", 0) == 0) {
      const std::string from = cmds[i].substr(5);
      EXPECT_EQ(cmds[i + 1], "RNTO " + from.substr(0, from.size() - 4));
    }
  }
  EXPECT_EQ(transfers, kCopias);
}

}  // namespace
