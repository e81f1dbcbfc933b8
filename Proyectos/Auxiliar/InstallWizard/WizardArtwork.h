#pragma once
// The wizard's own pictures, drawn from simple shapes: the header and footer
// bands, the dividing line and the info icon (the files of the picture folder,
// written at build time), and the help button's glyph, which the window draws
// itself.
#include <string>

#include "Controls/Controls.h"

namespace wizard_art {

// The wizard's green (also the links' colour), as 0x00BBGGRR.
constexpr TColor kBrandGreen = 0x24B4A1;

void DrawHeader(TBitmap& out);  // 642 x 76
void DrawFooter(TBitmap& out);  // 642 x 76
// The footer's first row of its grey band (the rows above it are white).
inline constexpr int kFooterBandTop = 28;
void DrawLine(TBitmap& out);       // 650 x 1
void DrawInfoIcon(TBitmap& out);   // 14 x 14
void DrawHelpGlyph(TBitmap& out);  // 21 x 21
// The program's mark alone (the header's disc and pointer), for the window's
// icon and the desktop entry's.
void DrawLogo(TBitmap& out);  // 48 x 48
// The icon file beside the pictures of the picture folder.
inline constexpr const char kLogoFile[] = "SeyvanDownloader.xpm";
// The mark as an X pixmap text (the desktop entry's icon file).
std::string LogoXpm();

// The pictures of the picture folder: file name (without ".bmp") and drawing.
struct FolderPicture {
  const char* name;
  void (*draw)(TBitmap& out);
};
inline constexpr FolderPicture kFolderPictures[4] = {
    {"orvlDownloader_header", DrawHeader},
    {"orvlDownloader_footer", DrawFooter},
    {"orvlDownloader_line", DrawLine},
    {"orvlDownloader_info", DrawInfoIcon},
};

}  // namespace wizard_art
