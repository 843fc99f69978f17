#include "bench/makefile_text.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace pwb::bench {

namespace {

// A module name as PWB projects have them: up to eight letters and digits.
std::string moduleName(Random& random) {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // 26 letters, 10 digits and the underscore make the 37 of the modulo below; the array's closing
  // NUL, at index 37, must stay out of reach.
  static constexpr char tail[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  std::string name(1, letters[random.next() % 26]);
  const std::uint64_t length = random.between(3, 8);
  while (name.size() < length) name += tail[random.next() % 37];
  return name;
}

std::vector<std::string> moduleNames(std::uint64_t count, Random& random) {
  // Names may repeat, as nothing compares a new one with those before it.
  std::vector<std::string> modules;
  modules.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i)
    modules.push_back(moduleName(random));
  return modules;
}

// A few words of a comment, as people write them into makefiles.
std::string commentWords(Random& random, std::uint64_t words) {
  static constexpr const char* vocabulary[] = {
      "the",     "objects", "module",   "build",   "release", "debug",
      "link",    "library", "compile",  "options", "keep",    "order",
      "PWB",     "project", "see",      "notes",   "flags",   "before",
      "memory",  "model",   "small",    "far",     "calls",   "with",
      "without", "rules",   "template", "files",   "list",    "changed"};
  std::string text;
  // The blank goes before each word but the first, so the text never ends in one; a count of 0
  // gives an empty text.
  for (std::uint64_t i = 0; i < words; ++i) {
    if (!text.empty()) text += ' ';
    text += vocabulary[random.next() % std::size(vocabulary)];
  }
  return text;
}

// One comment line: most say a few words about what follows, some draw a
// rule across the file or stand empty, a few set a directive or a setting
// aside.
std::string commentLine(Random& random, const std::string& module) {
  // The default takes the values 6 and 7, so it comes up about twice in eight lines, each other
  // case about once.
  switch (random.next() % 8) {
    case 0:
      // No case can give the marker line: what follows the first '#' is nothing, '#', '-', a
      // blank, '!' or 'C', never '$'. Marker lines therefore come from writeLinkRule alone.
      return "#";
    case 1:
      return std::string(random.between(8, 70), '#');
    case 2: {
      // The '#' replaces the first dash, so 9 to 71 characters leave 8 to 70 dashes.
      std::string rule(random.between(9, 71), '-');
      rule.front() = '#';
      return rule;
    }
    case 3:
      return std::string("# ").append(module).append(".C: ").append(
          commentWords(random, random.between(2, 9)));
    case 4:
      return std::string("#!IF ").append(commentWords(random, 1));
    case 5:
      return "#CFLAGS_D  = /f /Zi /Od /Gs";
    default:
      return std::string("# ").append(
          commentWords(random, random.between(3, 12)));
  }
}

// One comment line of a makefile that puts lines aside more than it draws
// rules: a note, a line of the build put aside (some as long as the marker,
// some beginning as it does), a directive.
std::string setAsideLine(Random& random) {
  switch (random.next() % 20) {
    case 0:
    case 1:
    case 2:
      return "#$(SBRS)";
    case 3:
      return "#$(OBJS):";
    case 4:
      return "#";
    case 5:
      return "#$(PROJ).bsc : $(SBRS)";
    case 6:
      return "#\t$(BSCMAKE) @<<";
    case 7:
      return "#CFLAGS_D  = /f /Zi /Od /Gs";
    case 8:
      return "#!IF $(DEBUG)";
    case 9:
      return "#LLIBS_G  = graphics";
    default:
      return std::string("# ").append(
          commentWords(random, random.between(3, 12)));
  }
}

std::string commentLine(Random& random, const std::string& module,
                        CommentShape shape) {
  return shape == CommentShape::ruled ? commentLine(random, module)
                                      : setAsideLine(random);
}

// "OBJS  = a.obj b.obj \" and continuation lines of a few objects each;
// `first`, when given, opens the list.
void writeObjectList(LineSink& out, const std::string& first,
                     const std::vector<std::string>& modules, Random& random) {
  std::string line = "OBJS  =";
  if (!first.empty()) line += " " + first;
  std::uint64_t onLine = 0;
  const std::uint64_t perLine = random.between(4, 7);
  for (std::size_t i = 0; i < modules.size(); ++i) {
    // A continuation line is a lone tab at this point and takes its first name straight after it.
    // The opening line has `onLine` at 0 too, but its text differs, so its first name gets a
    // blank.
    if (onLine != 0 || line != "\t") line += ' ';
    line += modules[i];
    line += ".obj";
    // The backslash goes on only while a name is still to come; otherwise the list would run on
    // into the line after it. With 5 to a line, 7 names give lines of 5 and 2, and 10 names give
    // two full lines, the second without a backslash.
    if (++onLine == perLine && i + 1 < modules.size()) {
      line += " \\";
      out.line(line);
      line.assign(1, '\t');
      onLine = 0;
    }
  }
  // Reached with no modules as well, when the line holds just the opening and `first`.
  out.line(line);
}

// The settings block that opens every PWB makefile, with the DEBUG setting
// on `debugLine` (3, or 5 as PWB writes it), a comment or two of the
// project's own and the list of its objects.
void writeHeader(LineSink& out, const std::string& project, int debugLine,
                 const std::vector<std::string>& modules, Random& random,
                 CommentShape comments) {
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
                              "CFLAGS_D  = /f /Zi /Od    # no optimising",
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
  lines.push_back(commentLine(random, project, comments));
  for (const std::string& line : lines) out.line(line);
  writeObjectList(out, "", modules, random);
  for (const char* rest : {"", "all: $(PROJ).exe", "", ".SUFFIXES:",
                           ".SUFFIXES:", ".SUFFIXES: .obj .c", ""})
    out.line(rest);
}

// The compile rule of one module: 13 lines, now and then after a comment.
void writeCompileRule(LineSink& out, const std::string& module, Random& random,
                      CommentShape comments) {
  if (random.next() % 4 == 0) out.line(commentLine(random, module, comments));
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
void writeLinkRule(LineSink& out, bool marked, Random& random,
                   CommentShape comments) {
  out.line("");
  out.line(commentLine(random, "LINK", comments));
  for (const char* line : {"$(PROJ).exe : $(OBJS)", "!IF $(DEBUG)",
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

// Lines a compile rule takes, with its comment now and then.
constexpr std::uint64_t linesPerRule = 13;

}  // namespace

void writeMakefile(LineSink& out, const std::string& project,
                   std::uint64_t size, int debugLine, std::uint64_t markerEvery,
                   bool marked, Random& random, CommentShape comments) {
  if (markerEvery == 0) {
    // One project: its objects, as many rules as fill the size, one link
    // rule half way.
    const std::uint64_t modules =
        std::max<std::uint64_t>(1, size / (linesPerRule * 30));
    const std::vector<std::string> names = moduleNames(modules, random);
    writeHeader(out, project, debugLine, names, random, comments);
    bool linked = false;
    // Room for the link rule and the closing rules, so that a small file
    // stays within its size.
    constexpr std::uint64_t reserve = 900;
    std::size_t next = 0;
    while (out.written() + reserve < size) {
      writeCompileRule(out, names[next++ % names.size()], random, comments);
      if (!linked && out.written() * 2 >= size) {
        writeLinkRule(out, marked, random, comments);
        linked = true;
      }
    }
    if (!linked) writeLinkRule(out, marked, random, comments);
    writeTrailer(out);
    return;
  }
  // A makefile made of many parts, each adding its objects to the list and
  // ending in a marked link rule, about every `markerEvery` lines.
  writeHeader(out, project, debugLine, moduleNames(6, random), random,
              comments);
  while (out.written() < size) {
    const std::uint64_t lines =
        random.between(markerEvery / 2, markerEvery * 3 / 2);
    const std::vector<std::string> names =
        moduleNames(lines / linesPerRule, random);
    out.line("");
    out.line(std::string("# Part ")
                 .append(std::to_string(out.lines()))
                 .append(": ")
                 .append(commentWords(random, random.between(2, 8))));
    writeObjectList(out, "$(OBJS)", names, random);
    for (const std::string& name : names) {
      writeCompileRule(out, name, random, comments);
      if (out.written() >= size) break;
    }
    writeLinkRule(out, true, random, comments);
  }
  writeTrailer(out);
}

void writeStatusFile(LineSink& out, const std::string& project,
                     Random& random) {
  const std::string module = moduleName(random);
  // The temporary vector lives until the loop ends. The message pattern contains a bracket
  // followed by a quote, which would close a raw string without the `x` delimiter.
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
