// The path value, table by table: equality, absolute paths, cd, extensions,
// units and formatted units, wildcards, "..\" simplification.
#include <gtest/gtest.h>

#include <string>

#include "TFicheroVXR.h"
#include "TStringNomFitx.h"
#include "common/Sandbox.h"
#include "platform/file.h"

namespace {

// Copies the text into a std::string, so EXPECT_EQ compares contents and prints them on a failure.
// Results that come as plain C text go through EXPECT_STREQ instead, since EXPECT_EQ on two char
// pointers would compare addresses.
std::string S(const DString& d) { return d.c_str(); }

// Equality ignores letter case, the kind of slash and one final slash. A second final slash
// counts, so "C:/a" differs from "C:/a//", and "a/./b" is not resolved to "a/b". With its one
// slash dropped, "/" equals the empty path.
TEST(TStringNomFitx, Equality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"C:\\Data\\Maps", "c:/data/maps/", true},
      {"C:\\Data\\", "c:/data", true},
      {"C:/a", "C:/a//", false},
      {"a/./b", "a/b", false},
      {"C:/A/b.TXT", "c:/a/B.txt", true},
      {"", "", true},
      {"/", "", true},
      {"C:/a", "C:/ab", false},
      {"http://x\\y", "http://x/y", true},
  };
  for (const Case& c : cases) {
    const TStringNomFitx a(c.a);
    const TStringNomFitx b(c.b);
    // Both operators are checked on each row, so a change to one that leaves the other behind
    // shows up here.
    EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(a != b, !c.equal) << c.a << " vs " << c.b;
  }
}

// The answer comes from the text alone; no drive or folder has to exist. A lone "/" is not
// absolute although "/mnt/sd" is, and a leading "$" is enough, which lets macro paths such as
// "$(OrvelaApp)/x" count as absolute.
TEST(TStringNomFitx, AbsolutePaths) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"", false},          {"/", false},           {"$", true},    {"//srv/x", true},   {"C:", true},
      {"FTP1:/x", true},    {"WPD:\\d\\s\\", true}, {"x/y", false}, {"file.txt", false}, {"$(OrvelaApp)/x", true},
      {"http://h/p", true}, {"/mnt/sd", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TStringNomFitx(c.path).Path_Absoluto(), c.absolute) << "'" << c.path << "'";
  }
}

// The extension starts after the last dot of the last path piece, so the dot in "C:/dir.old/file"
// gives none. A name that starts with its only dot is special: ".profile" has the extension
// "profile", yet the name without extension stays ".profile" and does not become empty.
TEST(TStringNomFitx, NameParts) {
  struct Case {
    const char* path;
    const char* nom_fitx_ext;
    const char* npath;
    const char* sinext;
    const char* ext;
  } cases[] = {
      {".profile", ".profile", "", ".profile", "profile"},
      {"a.tar.gz", "a.tar.gz", "", "a.tar", "gz"},
      {"Makefile", "Makefile", "", "Makefile", ""},
      {"C:/x/Area.Old.rmap", "Area.Old.rmap", "C:/x", "Area.Old", "rmap"},
      {"C:\\x\\y.txt", "y.txt", "C:\\x", "y", "txt"},
      {"C:/dir.old/file", "file", "C:/dir.old", "file", ""},
      {"", "", "", "", ""},
      {"C:/x/", "", "C:/x", "", ""},
  };
  for (const Case& c : cases) {
    const TStringNomFitx p(c.path);
    EXPECT_STREQ(p.nom_fitx_ext(), c.nom_fitx_ext) << c.path;
    EXPECT_EQ(S(p.npath()), c.npath) << c.path;
    EXPECT_EQ(S(p.nom_fitx_sinext()), c.sinext) << c.path;
    EXPECT_STREQ(p.extension(), c.ext) << c.path;
  }
  // Obten_Carpeta keeps the final slash, while npath drops it: "C:/x/" against "C:/x" for the same
  // kind of path. Code that joins a name on afterwards has to know which one it holds.
  EXPECT_EQ(S(TStringNomFitx("C:/x/a.txt").Obten_Carpeta()), "C:/x/");
  EXPECT_EQ(S(TStringNomFitx("a.txt").Obten_Carpeta()), "");
}

// The new extension is put in lower case and may come with or without its dot: "MAP" and ".BAK"
// give ".map" and ".bak". An empty one removes the dot as well. The change also turns the
// backslashes of the path into forward slashes.
TEST(TStringNomFitx, ExtensionChange) {
  struct Case {
    const char* path;
    const char* ext;
    const char* result;
  } cases[] = {
      {"C:/x/Area.Old.rmap", "MAP", "C:/x/Area.Old.map"},
      {"C:/dir.old/file", "MAP", "C:/dir.old/file.map"},
      {"C:\\x\\a.ini", "bak", "C:/x/a.bak"},
      {"C:/x/a.ini", ".BAK", "C:/x/a.bak"},
      {"C:/x/a.ini", "", "C:/x/a"},
  };
  for (const Case& c : cases) {
    TStringNomFitx p(c.path);
    p.Cambia_Ext(c.ext);
    EXPECT_STREQ(p.nom_total(), c.result) << c.path << " + " << c.ext;
  }
  // One call takes off one extension: "f.tar.gz" becomes "f.tar", and the dot in the folder "d.x"
  // is left alone.
  TStringNomFitx e("C:\\d.x\\f.tar.gz");
  e.Elimina_Ultima_Extension();
  EXPECT_STREQ(e.nom_total(), "C:/d.x/f.tar");
  TStringNomFitx n("C:/x/old.txt");
  n.Set_nom_fitx_sinext("new");
  EXPECT_STREQ(n.nom_total(), "C:/x/new.txt");
  // With no extension to keep, the dot is still written, so "noext" renamed to "new" ends as
  // "new." and not "new".
  TStringNomFitx m("C:/x/noext");
  m.Set_nom_fitx_sinext("new");
  EXPECT_STREQ(m.nom_total(), "C:/x/new.");
}

// esfile tells cd whether the last piece is a file name to carry along or a folder. With false,
// "C:/a" counts as a folder even without a final slash, so "x/y" gives "C:/a/x/y/". An absolute
// argument replaces the folder, and ".." at the root changes nothing. Traced: "C:/a/b/" with
// "../c/./d" drops b, adds c, skips the dot and adds d, giving "C:/a/c/d/".
TEST(TStringNomFitx, ChangeFolder) {
  struct Case {
    const char* path;
    const char* dirs;
    bool esfile;
    const char* result;
  } cases[] = {
      {"C:/a/b/f.txt", "..", true, "C:/a/f.txt"},
      {"C:/a/b/", "..", false, "C:/a/"},
      {"C:/a", "x/y", false, "C:/a/x/y/"},
      {"C:/a/f.txt", "D:/z", true, "D:/z/f.txt"},
      {"C:/a.txt", "..", true, "C:/a.txt"},
      {"C:/", "..", false, "C:/"},
      {"", "x", false, "/x/"},
      {"C:/a", "WPD:\\Dev\\Card\\", false, "WPD:\\Dev\\Card\\"},
      {"WPD:\\Dev\\Card\\", "Maps", false, "WPD:/Dev/Card/Maps/"},
      {"C:\\a\\b\\f.txt", "c\\d", true, "C:/a/b/c/d/f.txt"},
      {"C:/a/b/", ".", false, "C:/a/b/"},
      {"C:/a/b/", "../c/./d", false, "C:/a/c/d/"},
      {"C:/a/f.txt", "x", true, "C:/a/x/f.txt"},
  };
  for (const Case& c : cases) {
    TStringNomFitx p(c.path);
    p.cd(c.dirs, c.esfile);
    EXPECT_STREQ(p.nom_total(), c.result) << c.path << " cd " << c.dirs << (c.esfile ? " (file)" : "");
  }
}

// Joining leaves one slash between folder and name, whether the pieces bring two or none. An empty
// folder adds no slash, so "a.txt" stays relative; an empty name leaves the folder with its final
// slash.
TEST(TStringNomFitx, PuttingTogether) {
  struct Case {
    const char* dir;
    const char* nom;
    const char* result;
  } cases[] = {
      {"", "a.txt", "a.txt"},
      {"C:/x", "", "C:/x/"},
      {"C:\\x\\", "/a.txt", "C:/x/a.txt"},
      {"C:/x", "sub/a.txt", "C:/x/sub/a.txt"},
  };
  for (const Case& c : cases) {
    TStringNomFitx p;
    p.Set_Path_y_Fitx(c.dir, c.nom);
    EXPECT_STREQ(p.nom_total(), c.result) << c.dir << " + " << c.nom;
  }
  TStringNomFitx a("C:/a");
  a << "/b";
  EXPECT_STREQ(a.nom_total(), "C:/a/b");
  TStringNomFitx b("C:/a/");
  // The path already ends in a slash, so this one is absorbed; the "c" added next then follows a
  // single slash.
  b << '/';
  EXPECT_STREQ(b.nom_total(), "C:/a/");
  b << "c";
  EXPECT_STREQ(b.nom_total(), "C:/a/c");
  TStringNomFitx s("C:/x/f.txt");
  s.Set_Path("D:\\y");
  EXPECT_STREQ(s.nom_total(), "D:/y/f.txt");
  s.Set_nom_fitx_ext("g.bin");
  EXPECT_STREQ(s.nom_total(), "D:/y/g.bin");
  TStringNomFitx v("x/y");
  v.Set_Path_Volume("E");
  EXPECT_STREQ(v.nom_total(), "E:/x/y");
  TStringNomFitx r("C:/Data/Maps/a.map");
  // The prefix is compared without regard to case and goes together with its slash, which leaves a
  // relative path. When the prefix does not match, the call returns false.
  EXPECT_TRUE(r.Resta_Path("c:/data/"));
  EXPECT_STREQ(r.nom_total(), "Maps/a.map");
  EXPECT_FALSE(r.Resta_Path("C:/Other"));
  TStringNomFitx rel("sub/f.txt");
  // The folder is taken from another file's path, whose own name "other.ini" is dropped. The
  // relative "sub/" of this path survives below it.
  rel.Set_Path_del_Fitx(TStringNomFitx("C:/base/other.ini"));
  EXPECT_STREQ(rel.nom_total(), "C:/base/sub/f.txt");
}

// Construction and assignment differ: the constructor keeps backslashes, while assigning the same
// text turns them into forward slashes. Tests that expect backslashes therefore have to build the
// path through the constructor.
TEST(TStringNomFitx, SeparatorsAndOsOutput) {
  TStringNomFitx keep("C:\\a\\b");
  EXPECT_STREQ(keep.nom_total(), "C:\\a\\b");  // constructors keep separators
  TStringNomFitx assigned;
  assigned = "C:\\a\\b";
  EXPECT_STREQ(assigned.nom_total(), "C:/a/b");
  EXPECT_EQ(S(assigned.osOutput(true)), "C:\\a\\b");
  EXPECT_EQ(S(assigned.osOutput(false)), "C:/a/b");
  TStringNomFitx url("http://h\\p");
  // A web address is left as it is, backslash included.
  url.Arregla_dir_carac();
  EXPECT_STREQ(url.nom_total(), "http://h\\p");
  // Before a drive letter all three slashes after "file:" go; without one, as in the next case,
  // the third stays as the root of the path. Both "%20" and "+" decode to a space.
  TStringNomFitx file("file:///C:/My%20Maps/a+b.txt");
  EXPECT_TRUE(file.Descodifica_file_url());
  EXPECT_STREQ(file.nom_total(), "C:/My Maps/a b.txt");
  TStringNomFitx linux_url("file:///home/u/x.txt");
  EXPECT_TRUE(linux_url.Descodifica_file_url());
  EXPECT_STREQ(linux_url.nom_total(), "/home/u/x.txt");
  TStringNomFitx plain("C:/x");
  EXPECT_FALSE(plain.Descodifica_file_url());
}

// Without a "!/" mark the parts are simply folder and file name. With two marks the cuts differ:
// MainFile stops at the last one and SubFile starts after the first, so "x" appears in both parts
// of the third row.
TEST(TStringNomFitx, ZipMemberParts) {
  struct Case {
    const char* path;
    const char* main;
    const char* sub;
  } cases[] = {
      {"C:/z/pack.zip!/maps/a.map", "C:/z/pack.zip", "maps/a.map"},
      {"C:/z/a.map", "C:/z", "a.map"},
      {"C:/z/p.zip!/x!/y", "C:/z/p.zip!/x", "x!/y"},
  };
  for (const Case& c : cases) {
    const TStringNomFitx p(c.path);
    EXPECT_EQ(S(p.MainFile()), c.main) << c.path;
    EXPECT_STREQ(p.SubFile(), c.sub) << c.path;
  }
}

// The flag of Obten_Unidad_Formateada decides how an FTP unit is shown: true keeps "FTP1:/", false
// shortens it to its first letter, "F:/". A lone "E" has no unit, yet it formats as "E:/". Paths
// under "/mnt" have no unit either and answer through Obten_Unidad_Typo.
TEST(TStringNomFitx, Units) {
  struct Case {
    const char* path;
    const char* unidad;
    const char* formateada;
    const char* formateada_ftp;
    const char* typo;
  } cases[] = {
      {"C:/x", "C", "C:/", "C:/", ""},
      {"FTP1:/docs/a", "FTP1", "F:/", "FTP1:/", ""},
      {"/mnt/sd/x", "", "", "", "/mnt"},
      {"E", "", "E:/", "E:/", ""},
      {"", "", "", "", ""},
      {"maps/a.map", "", "", "", ""},
      {"/mnt", "", "", "", "/mnt"},
  };
  for (const Case& c : cases) {
    const TStringNomFitx p(c.path);
    EXPECT_EQ(S(p.Obten_Unidad()), c.unidad) << c.path;
    EXPECT_EQ(S(p.Obten_Unidad_Formateada(false)), c.formateada) << c.path;
    EXPECT_EQ(S(p.Obten_Unidad_Formateada(true)), c.formateada_ftp) << c.path;
    EXPECT_EQ(S(p.Obten_Unidad_Typo()), c.typo) << c.path;
  }
  TStringNomFitx q("E:/Maps/a.map");
  q.Quita_Unidad_Formateada();
  EXPECT_STREQ(q.nom_total(), "Maps/a.map");
  // An MTP path has a unit only while its device is known to the MTP layer.
  EXPECT_EQ(S(TStringNomFitx("WPD:\\Dev\\Card\\x").Obten_Unidad_Formateada(false)), "");
}

// A stand-in for the MTP layer's unit lookup, to show the hook the path asks.
bool UnidadDePrueba(const TStringNomFitx& nom, DString& unidad) {
  // False means the device is unknown, and the path then reports an empty formatted unit, as the
  // "Other" device shows below.
  if (!nom.str.StartsWith("WPD:\\Dev\\", 1)) return false;
  // Given without a final slash: Obten_Unidad returns it unchanged, and the formatted form adds
  // the "/".
  unidad = "WPD:\\Dev\\Card";
  return true;
}

TEST(TStringNomFitx, MtpUnitComesFromTheRegisteredLayer) {
  TBackEndVXR be;
  be.Unidad = UnidadDePrueba;
  // Registering hands back the previous entry, kept here because the registration outlives this
  // test.
  const TBackEndVXR antes = RegistraBackEndVXR(BACKEND_VXR_WPD, be);
  EXPECT_EQ(S(TStringNomFitx("WPD:\\Dev\\Card\\Maps\\a.map").Obten_Unidad()), "WPD:\\Dev\\Card");
  EXPECT_EQ(S(TStringNomFitx("WPD:\\Dev\\Card\\Maps\\a.map").Obten_Unidad_Formateada(false)), "WPD:\\Dev\\Card/");
  EXPECT_EQ(S(TStringNomFitx("WPD:\\Other\\x").Obten_Unidad_Formateada(false)), "");
  // Puts the earlier entry back. The checks above are EXPECT and not ASSERT, so a failed one still
  // reaches this line.
  RegistraBackEndVXR(BACKEND_VXR_WPD, antes);
}

// Case is ignored, and "*.*" also takes a name without a dot but refuses one with a separator.
// Just the first star is a wildcard: "a*b*c" needs a name that starts with "a" and ends with the
// literal "b*c", so "axxb*c" matches and "axxbyc" does not.
TEST(TStringNomFitx, Wildcards) {
  struct Case {
    const char* wild;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "a/b.txt", false},     {"*.*", "b.txt", true},    {"*.MAP", "x.map", true},
      {"*.map", "a.MAP", true},      {"*", "noext", true},      {"gps*.ini", "gps2.ini", true},
      {"gps*.ini", "gp.ini", false}, {"a*b*c", "axxb*c", true}, {"a*b*c", "axxbyc", false},
      {"*.map", "a.rmap", false},    {"x.txt", "X.TXT", true},  {"*.*", "a\\b.txt", false},
      {"*.*", "noext", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Verifica_Pertenencia_Windcards(c.wild, c.name), c.match) << c.wild << " ~ " << c.name;
  }
  EXPECT_TRUE(TStringNomFitx("C:/x/*.map").TieneHotkeys());
  EXPECT_TRUE(TStringNomFitx("C:/x/a?.map").TieneHotkeys());
  // A "?" in the first position does not count as a wildcard.
  EXPECT_FALSE(TStringNomFitx("?C:/x").TieneHotkeys());
}

// Each "..\" removes the folder before it: in "C:\a\b\..\..\c\p.exe" the first removes b and the
// second a. With no folder left to remove, as in "C:\..\x", the text stays.
TEST(TStringNomFitx, DoubleDotSimplification) {
  struct Case {
    const char* path;
    const char* result;
  } cases[] = {
      {"C:\\a\\b\\..\\c", "C:\\a\\c"}, {"C:\\a\\b\\..\\..\\c\\p.exe", "C:\\c\\p.exe"},
      {"C:/a/b/../c", "C:/a/b/../c"},  // forward slashes are not handled
      {"\\..\\x", "\\..\\x"},          {"C:\\..\\x", "C:\\..\\x"},
  };
  for (const Case& c : cases) {
    TStringNomFitx p(c.path);
    p.Simplifica_Path_DirsDoblePuntos();
    EXPECT_STREQ(p.nom_total(), c.result) << c.path;
  }
}

TEST(TStringNomFitx, ChildAndSlashes) {
  int len = 0;
  EXPECT_TRUE(TStringNomFitx("C:/Data/").Es_Archivo_Hijo("c:/data/x.txt", len));
  // The length is that of the parent without its final slash: "C:/Data" has 7 characters.
  EXPECT_EQ(len, 7);
  EXPECT_TRUE(TStringNomFitx("C:/Data").Es_Archivo_Hijo("C:/Data"));
  // A shared beginning is not enough; the parent's name has to end where a piece of the child's
  // path ends.
  EXPECT_FALSE(TStringNomFitx("C:/Data").Es_Archivo_Hijo("C:/Database/x"));
  EXPECT_FALSE(TStringNomFitx("").Es_Archivo_Hijo("C:/x"));
  TStringNomFitx f("C:/a\\");
  f.Set_Final_Slash();
  // The backslash does not count as a final slash here, so a "/" is added after it, and
  // Quita_Final_Slash then takes off that one character.
  EXPECT_STREQ(f.nom_total(), "C:/a\\/");
  f.Quita_Final_Slash();
  EXPECT_STREQ(f.nom_total(), "C:/a\\");
  DString padre, esta;
  TStringNomFitx c("C:/x/y/");
  EXPECT_TRUE(c.Separa_Carpeta_Padre_y_Esta(padre, esta));
  EXPECT_EQ(S(padre), "C:/x/");
  EXPECT_EQ(S(esta), "y");
  TStringNomFitx vacio;
  EXPECT_FALSE(vacio.Separa_Carpeta_Padre_y_Esta(padre, esta));
  // Both kinds of separator count.
  EXPECT_EQ(TStringNomFitx("C:\\a/b\\c").Obten_Num_Carpetas(), 3);
}

// A separate suite name is needed because GoogleTest does not let TEST and TEST_F share one.
class TStringNomFitxDisk : public SandboxedTest {};

TEST_F(TStringNomFitxDisk, FolderExistenceAndReadOnlyThroughDrives) {
  // Maps drive E: to the sandbox folder, so "E:/a.txt" is the file written on the next line.
  ScopedEnv drives("SEYVAN_DRIVES", ("E=" + Dir()).c_str());
  ASSERT_TRUE(sandbox::WriteFile(Path("a.txt"), "x"));
  EXPECT_TRUE(TStringNomFitx("E:/a.txt").Verifica_Existencia_Carpeta(true));
  EXPECT_TRUE(TStringNomFitx("E:\\").Verifica_Existencia_Carpeta(false));
  // The same path passed with true above; with false the whole path has to be a folder, and a.txt
  // is a file.
  EXPECT_FALSE(TStringNomFitx("E:/a.txt").Verifica_Existencia_Carpeta(false));
  EXPECT_FALSE(TStringNomFitx("E:/missing/a.txt").Verifica_Existencia_Carpeta(true));
  ASSERT_TRUE(plat::SetFileAttributesRO("E:/a.txt", true));
  // Proves that the attribute was really set; otherwise the last check would pass even if
  // Quita_Solo_Lectura did nothing.
  EXPECT_NE(plat::FileAttributes("E:/a.txt") & plat::FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(TStringNomFitx("E:/a.txt").Quita_Solo_Lectura());
  EXPECT_EQ(plat::FileAttributes("E:/a.txt") & plat::FILE_ATTRIBUTE_READONLY, 0u);
}

}  // namespace
