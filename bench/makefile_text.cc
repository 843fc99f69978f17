#include "bench/makefile_text.h"

#include <vector>

namespace pwb::bench {

namespace {

// A module name as PWB projects have them: up to eight letters and digits.
std::string moduleName(Random& random) {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr char tail[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  std::string name(1, letters[random.next() % 26]);
  const std::uint64_t length = random.between(3, 8);
  while (name.size() < length) name += tail[random.next() % 37];
  return name;
}

// The settings block that opens every PWB makefile. With the DEBUG setting
// on `debugLine` (3, or 5 as PWB writes it).
void writeHeader(LineSink& out, const std::string& project, int debugLine,
                 const std::vector<std::string>& modules) {
  std::vector<std::string> lines = {"ORIGIN = PWB", "ORIGIN_VER = 2.1.49",
                                    "PROJ = " + project,
                                    "PROJFILE = " + project + ".MAK"};
  lines.insert(lines.begin() + (debugLine - 1), "DEBUG = 0");
  for (const char* setting : {"",
                              "BSCMAKE  = bscmake",
                              "SBRPACK  = sbrpack",
                              "NMAKEBSC1  = set",
                              "NMAKEBSC2  = nmake",
                              "CC  = cl",
                              "CFLAGS_G  = /AS /W3 /BATCH",
                              "CFLAGS_D  = /f /Zi /Od",
                              "CFLAGS_R  = /f- /Ot /Oi /Ol /Oe /Og /Gs",
                              "CXX  = cl",
                              "MAPFILE_D  = NUL",
                              "MAPFILE_R  = NUL",
                              "LFLAGS_G  = /NOI /BATCH /ONERROR:NOEXE",
                              "LFLAGS_D  = /CO /FAR /PACKC",
                              "LFLAGS_R  = /EXE /FAR /PACKC",
                              "LINKER  = link",
                              "ILINK  = ilink",
                              "LRF  = echo > NUL",
                              "ILFLAGS  = /a /e",
                              "LLIBS_G  = graphics",
                              ""})
    lines.emplace_back(setting);
  std::string objects = "OBJS  =";
  for (std::size_t i = 0; i < modules.size() && i < 6; ++i)
    objects += " " + modules[i] + ".obj";
  lines.push_back(objects);
  for (const char* rest : {"", "all: $(PROJ).exe", "", ".SUFFIXES:",
                           ".SUFFIXES:", ".SUFFIXES: .obj .c", ""})
    lines.emplace_back(rest);
  for (const std::string& line : lines) out.line(line);
}

// The compile rule of one module: 13 lines.
void writeCompileRule(LineSink& out, const std::string& module) {
  const std::string object = module + ".obj";
  const std::string source = module + ".C";
  out.line(object + " : " + source);
  out.line("!IF $(DEBUG)");
  out.line("\t@$(CC) @<<$(PROJ).rsp");
  out.line("/c $(CFLAGS_G)");
  out.line("$(CFLAGS_D) /Fo" + object + " " + source);
  out.line("<<");
  out.line("!ELSE");
  out.line("\t@$(CC) @<<$(PROJ).rsp");
  out.line("/c $(CFLAGS_G)");
  out.line("$(CFLAGS_R) /Fo" + object + " " + source);
  out.line("<<");
  out.line("!ENDIF");
  out.line("");
}

// The link rule of the Library template; the debug half names the objects
// through the marker line when `marked`.
void writeLinkRule(LineSink& out, bool marked) {
  for (const char* line : {"", "$(PROJ).exe : $(OBJS)", "!IF $(DEBUG)",
                           "\t$(LRF) @<<$(PROJ).lrf", "$(RT_OBJS: = +^", ")"})
    out.line(line);
  if (marked) {
    out.line(markerLine);
  } else {
    out.line("$(OBJS: = +^");
    out.line(")");
  }
  for (const char* line : {"$@",
                           "$(MAPFILE_D)",
                           "$(LIBS: = +^",
                           ")",
                           "$(LLIBS_G: = +^",
                           ")",
                           "$(LLIBS_D: = +^",
                           ")",
                           "$(DEF_FILE) $(LFLAGS_G) $(LFLAGS_D);",
                           "<<",
                           "!ELSE",
                           "\t$(LRF) @<<$(PROJ).lrf",
                           "$(RT_OBJS: = +^",
                           ")",
                           "$(OBJS: = +^",
                           ")",
                           "$@",
                           "$(MAPFILE_R)",
                           "$(LIBS: = +^",
                           ")",
                           "$(LLIBS_G: = +^",
                           ")",
                           "$(LLIBS_R: = +^",
                           ")",
                           "$(DEF_FILE) $(LFLAGS_G) $(LFLAGS_R);",
                           "<<",
                           "!ENDIF",
                           "\t$(LINKER) @$(PROJ).lrf",
                           ""})
    out.line(line);
}

void writeTrailer(LineSink& out) {
  for (const char* line : {"",
                           ".c.obj :",
                           "!IF $(DEBUG)",
                           "\t@$(CC) @<<$(PROJ).rsp",
                           "/c $(CFLAGS_G)",
                           "$(CFLAGS_D) /Fo$@ $<",
                           "<<",
                           "!ELSE",
                           "\t@$(CC) @<<$(PROJ).rsp",
                           "/c $(CFLAGS_G)",
                           "$(CFLAGS_R) /Fo$@ $<",
                           "<<",
                           "!ENDIF",
                           "",
                           "",
                           "run: $(PROJ).exe",
                           "\t$(PROJ).exe $(RUNFLAGS)",
                           "",
                           "debug: $(PROJ).exe",
                           "\tCV $(CVFLAGS) $(PROJ).exe $(RUNFLAGS)"})
    out.line(line);
}

}  // namespace

void writeMakefile(LineSink& out, const std::string& project,
                   std::uint64_t size, int debugLine, std::uint64_t markerEvery,
                   bool marked, Random& random) {
  std::vector<std::string> modules;
  modules.reserve(6);
  for (int i = 0; i < 6; ++i) modules.push_back(moduleName(random));
  writeHeader(out, project, debugLine, modules);
  std::uint64_t nextLink =
      markerEvery ? random.between(markerEvery / 2, markerEvery * 3 / 2) : 0;
  bool linked = false;
  // Room for the link rule and the closing rules, so that a small file
  // stays within its size.
  const std::uint64_t reserve = markerEvery ? 0 : 900;
  while (out.written() + reserve < size) {
    writeCompileRule(out, moduleName(random));
    if (markerEvery && out.lines() >= nextLink) {
      writeLinkRule(out, true);
      nextLink =
          out.lines() + random.between(markerEvery / 2, markerEvery * 3 / 2);
    } else if (!markerEvery && !linked && out.written() * 2 >= size) {
      writeLinkRule(out, marked);
      linked = true;
    }
  }
  if (!markerEvery && !linked) writeLinkRule(out, marked);
  writeTrailer(out);
}

void writeStatusFile(LineSink& out, const std::string& project,
                     Random& random) {
  const std::string module = moduleName(random);
  for (
      const std::string& line : std::vector<std::string>{
          "[shared-]",
          "\tversion=3",
          "\tproject=\"C:\\PWBPROJ\\" + project + ".MAK\"",
          "\tbuildflags=\"-f " + project + ".MAK\"",
          "[edit-]",
          "\tsrch=main",
          "\tfSrchRe=0",
          "\trpl=",
          "\tsrc=",
          "\tfRplRe=23040",
          "\tfile=\"C:\\PWBPROJ\\" + module + ".C\" 1 1 12 1",
          "[pwb]",
          "\tscreen=25 80",
          "\twinstyle=7",
          "\twnd=C 2 1 24 80",
          "[environ]",
          "\tINCLUDE=C:\\C700\\INCLUDE",
          "\tLIB=C:\\C700\\LIB",
          "\tHELPFILES=C:\\C700\\HELP\\*.HLP",
          "[build]",
          "    build: macro DEBUG \"0\"",
          "    build: macro CC \"cl\"",
          "    build: macro CFLAGS_G \"/AS /W3 /BATCH\"",
          "    build: macro CFLAGS_D \"/f /Zi /Od\"",
          "    build: macro CFLAGS_R \"/f- /Ot /Oi /Ol /Oe /Og /Gs\"",
          "    build: macro LINKER \"link\"",
          "    build: macro LFLAGS_G \"/NOI /BATCH /ONERROR:NOEXE\"",
          "    build: all $(PROJ).exe",
          "    build: target $(PROJ).exe lrf_exe link_exe",
          R"x(    build: message "^\(\:p\) \(\:z\) : \(\:z\) \(\:d\)" file line)x",
          "[cvp]",
          "\twndstate=1 1 1 2 0 0 0 0 0 1 254",
          "\ttilestate=1 25 80 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"})
    out.line(line);
}

}  // namespace pwb::bench
