// Writes the wizard's pictures into a picture folder: make-ovwimg <folder>.
// Run by the build; the programs read them from their folder's "ovwimg",
// the desktop entry names the icon there.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "WizardArtwork.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-ovwimg <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(folder.c_str());
    return 1;
  }
  for (const wizard_art::FolderPicture& p : wizard_art::kFolderPictures) {
    TBitmap b;
    p.draw(b);
    const std::string path = folder + "/" + p.name + ".bmp";
    if (!b.SaveToFile(path.c_str())) {
      std::fprintf(stderr, "make-ovwimg: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // The program's icon, for the desktop entry (an X pixmap: every desktop reads it).
  const std::string icon = folder + "/" + wizard_art::kLogoFile;
  const std::string xpm = wizard_art::LogoXpm();
  FILE* f = std::fopen(icon.c_str(), "wb");
  const bool written = f != nullptr && std::fwrite(xpm.data(), 1, xpm.size(), f) == xpm.size();
  if (f == nullptr || std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "make-ovwimg: cannot write %s\n", icon.c_str());
    return 1;
  }
  return 0;
}
