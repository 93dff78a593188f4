// The command line's Unix conventions: options read as getopt_long reads
// them (bundles, unique prefixes, --name=value), "-" for standard input and
// for -o, a vector over several arguments, input from a pipe, and the hint
// to --help only after a usage error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "tools/tool_run.hpp"

namespace {

namespace cli = moddet::cli;
using moddet_test::Args;
using moddet_test::describe;
using moddet_test::run_tool;
using moddet_test::ToolIo;
using moddet_test::ToolRun;

cli::Result<cli::Options> parse(const Args &args, bool stdin_has_data = false) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  return cli::parse_args(views, stdin_has_data);
}

// What the options decide, in one comparable line.
std::string summary(const cli::Options &o) {
  return "format " + std::to_string(static_cast<int>(o.render.format)) + " q" + std::to_string(o.quiet) +
         " v" + std::to_string(o.verbose) + " V" + std::to_string(o.version) + " j" +
         std::to_string(o.threads) + " p" + (o.prime ? std::to_string(*o.prime) : "-") + " f[" +
         o.file.value_or("none") + "] vector[" + o.vector.value_or("none") + "] o[" +
         o.output.value_or("none") + "] ck[" + o.checkpoint.value_or("none") + "] m[" + o.matrix + "]";
}

TEST(Conventions, OptionsAreReadAsGetoptLongReadsThem) {
  struct Case {
    Args given, same_as;
  };
  const Case cases[] = {
      // Bundled short flags, the last one perhaps taking a value.
      {{"-qv", "3,1"}, {"-q", "-v", "3,1"}},
      {{"-vqj4", "3,1"}, {"-v", "-q", "-j", "4", "3,1"}},
      {{"-qj", "4", "3,1"}, {"-q", "-j", "4", "3,1"}},
      {{"-qp7"}, {"-q", "-p", "7"}},
      // Unique prefixes, with the value attached or apart.
      {{"--form", "expr", "3,1"}, {"--format", "expr", "3,1"}},
      {{"--form=expr", "3,1"}, {"--format", "expr", "3,1"}},
      {{"--thr=3", "--qu", "3,1"}, {"-j", "3", "-q", "3,1"}},
      {{"--vers"}, {"--version"}},
      {{"--mat", "hankel", "1,2,3"}, {"--matrix", "hankel", "1,2,3"}},
      // An exact name wins over the longer names it starts.
      {{"--json", "3,1"}, {"--format", "json", "3,1"}},
      {{"-V"}, {"--version"}},
      // A value that looks like an option or holds "=".
      {{"--checkpoint=a=b", "3,1"}, {"--checkpoint", "a=b", "3,1"}},
      {{"-o", "-v", "3,1"}, {"--output=-v", "3,1"}},
      // Several words are one vector, joined by blanks.
      {{"2", "1", "0"}, {"2 1 0"}},
      {{"-q", "2", "--", "-1", "u"}, {"-q", "2 -1 u"}},
      // "-" is standard input, also after "--"; -o - is standard output.
      {{"-"}, {"-f", "-"}},
      {{"--", "-"}, {"-f", "-"}},
      {{"-o", "-", "3,1"}, {"3,1"}},
      {{"--output=-", "3,1"}, {"3,1"}},
  };
  for (const Case &c : cases) {
    const cli::Result<cli::Options> a = parse(c.given), b = parse(c.same_as);
    ASSERT_TRUE(a) << describe(c.given, {}) << a.error();
    ASSERT_TRUE(b) << describe(c.same_as, {}) << b.error();
    EXPECT_EQ(summary(*a), summary(*b)) << describe(c.given, {});
  }
  // Nothing given, standard input a pipe or a file: it is read, also with
  // options that need an input (--checkpoint); a vector given wins.
  EXPECT_EQ(parse({}, true)->file, "-");
  EXPECT_EQ(parse({"--checkpoint", "c"}, true)->file, "-");
  EXPECT_FALSE(parse({"3,1"}, true)->file);
  EXPECT_FALSE(parse({}, false)->file);
  EXPECT_FALSE(parse({"--checkpoint", "c"}, false));
}

TEST(Conventions, MalformedOptionsAreRefusedByName) {
  struct Case {
    Args args;
    std::string message;
  };
  const Case cases[] = {
      {{"--f", "x"}, "option '--f' is ambiguous: --file, --format"},
      {{"--pr", "3"}, "option '--pr' is ambiguous: --prime, --progress"},
      {{"--ver"}, "option '--ver' is ambiguous: --verbose, --version"},
      {{"--nosuch"}, "unknown option '--nosuch'"},
      {{"--=x"}, "unknown option '--'"},
      {{"-qz", "3,1"}, "unknown option '-z' in '-qz'"},
      {{"-z"}, "unknown option '-z'"},
      {{"--quiet=1", "3,1"}, "option --quiet takes no value"},
      {{"--qu=", "3,1"}, "option --quiet takes no value"},
      {{"-qj"}, "option -j needs a value"},
      {{"--thr"}, "option --threads needs a value"},
      {{"-qq", "3,1"}, "option -q given twice"},
      {{"--form=expr", "--format", "json", "3,1"}, "option --format given twice"},
      {{"-", "3"}, "both - (standard input) and a VECTOR given: '3'"},
      {{"-f", "a", "-"}, "both -f and - (standard input) given"},
      {{"-f", "a", "3", "1"}, "both -f and a VECTOR given: '3 1'"},
  };
  for (const Case &c : cases) {
    const cli::Result<cli::Options> r = parse(c.args);
    ASSERT_FALSE(r) << describe(c.args, {});
    EXPECT_EQ(r.error(), c.message) << describe(c.args, {});
  }
}

// The program on its standard input and output, against the same problem
// given as an argument.
TEST(Conventions, ProgramReadsPipesAndWritesDashToStandardOutput) {
  struct Case {
    Args args;
    ToolIo io;
    Args same_as;
  };
  const std::string example = "4,2,0,1,3,0,u,1,w,2";
  const Case cases[] = {
      {{"--format=expr"}, {.in = "2,1\n"}, {"--format", "expr", "2,1"}},
      {{"--format=expr", "-"}, {.in = "3 u\r\n1\n"}, {"--format", "expr", "3,u,1"}},
      {{"--matrix=dense", "--format=expr"}, {.in = "x, 1\n2, x\n"}, {"--matrix", "dense", "--format", "expr", "[x, 1; 2, x]"}},
      // /dev/null is no pipe: the example runs, as on a terminal.
      {{"--format=expr"}, {}, {"--format", "expr", example}},
      {{"--format=expr", "3", "1", "u"}, {}, {"--format", "expr", "3,1,u"}},
      {{"--matrix", "toeplitz", "--format=expr", "1,2,3;", "1,5,u"}, {}, {"--matrix", "toeplitz", "--format", "expr", "1,2,3; 1,5,u"}},
      {{"-o", "-", "--format=expr", "2,1"}, {}, {"--format", "expr", "2,1"}},
      {{"-qV"}, {}, {"--version"}},
  };
  struct stat st {};
  ASSERT_NE(stat("-", &st), 0) << "a file named - is in the way";
  for (const Case &c : cases) {
    const ToolRun got = run_tool(c.args, c.io), want = run_tool(c.same_as);
    ASSERT_EQ(want.status, 0) << describe(c.same_as, want);
    EXPECT_EQ(got.status, 0) << describe(c.args, got);
    EXPECT_EQ(got.out, want.out) << describe(c.args, got);
    EXPECT_NE(got.out, "") << describe(c.args, got);
  }
  EXPECT_NE(stat("-", &st), 0) << "-o - made a file named -";
  // An empty pipe is an empty problem, not the example.
  const ToolRun empty = run_tool({}, {.in = ""});
  EXPECT_EQ(empty.status, 2) << describe({}, empty);
  EXPECT_EQ(empty.out, "");
}

// "(see moddet --help)" follows a usage error or an unreadable problem, not a
// file that cannot be opened or written; the status is 2 either way.
TEST(Conventions, HelpHintFollowsUsageErrorsOnly) {
  struct Case {
    Args args;
    bool hint;
  };
  const Case cases[] = {
      {{"--nosuch"}, true},
      {{"-p"}, true},
      {{"u,q!"}, true},
      {{"-f", "/nonexistent/moddet"}, false},
      {{"-f", "/"}, false},
      {{"-o", "/", "3,1"}, false},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << describe(c.args, r);
    EXPECT_EQ(moddet_test::lines(r.err).size(), 1u) << describe(c.args, r);
    EXPECT_EQ(r.err.find("(see moddet --help)") != std::string::npos, c.hint) << describe(c.args, r);
  }
}

}  // namespace
