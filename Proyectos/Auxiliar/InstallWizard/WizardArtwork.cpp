// The wizard's own pictures. Plain shapes on flat colours: they read well at
// their small sizes and stay the same from one build to the next.
#include "WizardArtwork.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace wizard_art {

namespace {

constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kPaleGrey = 0xF5F5F5;
constexpr TColor kRuleGrey = 0xDDDDDD;
constexpr TColor kTextGrey = 0x6E6E6E;

void Fill(TBitmap& b, int x0, int y0, int x1, int y1, TColor c) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) b.SetPixel(x, y, c);
  }
}

// A disc centred on (cx, cy) (half-pixel centres allowed through the doubled
// coordinates), radius r.
void Disc(TBitmap& b, int cx2, int cy2, int r, TColor c) {
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const int dx = 2 * x + 1 - cx2;
      const int dy = 2 * y + 1 - cy2;
      if (dx * dx + dy * dy <= 4 * r * r) b.SetPixel(x, y, c);
    }
  }
}

// A mask of '#' cells, drawn with its top-left cell at (x0, y0).
void Mask(TBitmap& b, int x0, int y0, const char* const* rows, int n, TColor c) {
  for (int r = 0; r < n; ++r) {
    for (int k = 0; rows[r][k] != '\0'; ++k) {
      if (rows[r][k] == '#') b.SetPixel(x0 + k, y0 + r, c);
    }
  }
}

// The mark: a green disc of radius r centred on (c, c), with a white pointer
// down its middle from y0 to y1 (widening by one pixel every third row).
void Mark(TBitmap& b, int c, int r, int y0, int y1) {
  Disc(b, 2 * c, 2 * c, r, kBrandGreen);
  for (int y = y0; y < y1; ++y) {
    const int half = (y - y0) / 3;
    Fill(b, c - half, y, c + half + 1, y + 1, kWhite);
  }
}

}  // namespace

void DrawHeader(TBitmap& out) {
  out.SetSize(642, 76);
  Fill(out, 0, 0, 642, 76, kWhite);
  // The mark: a green disc with a white pointer in it.
  Disc(out, 2 * 40, 2 * 36, 24, kBrandGreen);
  for (int y = 22; y < 52; ++y) {
    const int half = (y - 22) / 3;
    Fill(out, 40 - half, y, 40 + half + 1, y + 1, kWhite);
  }
  // Two bars where a title would stand.
  Fill(out, 80, 24, 300, 34, kBrandGreen);
  Fill(out, 80, 42, 220, 48, kTextGrey);
  // The green rule along the bottom.
  Fill(out, 0, 73, 642, 76, kBrandGreen);
}

void DrawFooter(TBitmap& out) {
  out.SetSize(642, 76);
  // The text under the device list runs on into the footer's top (a device's
  // information has up to four lines): that part stays white, and the band
  // starts just above the Next button.
  Fill(out, 0, 0, 642, kFooterBandTop, kWhite);
  Fill(out, 0, kFooterBandTop, 642, 76, kPaleGrey);
  Fill(out, 0, kFooterBandTop, 642, kFooterBandTop + 1, kRuleGrey);
  Fill(out, 20, 60, 120, 62, kBrandGreen);
}

void DrawLine(TBitmap& out) {
  out.SetSize(650, 1);
  Fill(out, 0, 0, 650, 1, kRuleGrey);
}

void DrawInfoIcon(TBitmap& out) {
  out.SetSize(14, 14);
  Fill(out, 0, 0, 14, 14, kWhite);
  Disc(out, 14, 14, 7, kBrandGreen);
  static const char* const kI[] = {"##", "  ", "##", "##", "##", "##", "##"};
  Mask(out, 6, 3, kI, 7, kWhite);
}

void DrawHelpGlyph(TBitmap& out) {
  out.SetSize(21, 21);
  Fill(out, 0, 0, 21, 21, kWhite);
  Disc(out, 21, 21, 10, kBrandGreen);
  static const char* const kQuestion[] = {" #### ", "##  ##", "    ##", "   ## ",
                                          "  ##  ", "  ##  ", "      ", "  ##  "};
  Mask(out, 7, 6, kQuestion, 8, kWhite);
}

void DrawLogo(TBitmap& out) {
  out.SetSize(48, 48);
  Fill(out, 0, 0, 48, 48, kWhite);
  Mark(out, 24, 23, 10, 40);
}

std::string LogoXpm() {
  TBitmap b;
  DrawLogo(b);
  // One character per colour of the picture, in the order they first appear.
  std::string chars = ".#+@$%&*=-;>,')!~{]^/(_:<[}|1234567890";
  std::vector<uint32_t> colours;
  std::string rows;
  for (int y = 0; y < b.Height(); ++y) {
    rows += "\"";
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t rgb = ColorToRGB(b.Pixel(x, y));
      size_t k = 0;
      while (k < colours.size() && colours[k] != rgb) ++k;
      if (k == colours.size()) colours.push_back(rgb);
      rows += chars[k % chars.size()];
    }
    rows += y + 1 < b.Height() ? "\",\n" : "\"\n";
  }
  char head[64];
  std::snprintf(head, sizeof head, "\"%d %d %zu 1\",\n", b.Width(), b.Height(), colours.size());
  std::string out = "/* XPM */\nstatic char* seyvan_downloader[] = {\n";
  out += head;
  for (size_t k = 0; k < colours.size(); ++k) {
    char line[40];
    std::snprintf(line, sizeof line, "\"%c c #%02X%02X%02X\",\n", chars[k], colours[k] & 0xFF, (colours[k] >> 8) & 0xFF,
                  (colours[k] >> 16) & 0xFF);
    out += line;
  }
  return out + rows + "};\n";
}

}  // namespace wizard_art
