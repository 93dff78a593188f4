// Runs the moddet program (MODDET_TOOL names it) as a child process through
// the shared runner, and splits what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace moddet_test {

using ToolRun = Outcome;
using ToolIo = ProcessIo;

inline ToolRun run_tool(const Args &args, const ToolIo &io = {}) {
  const char *tool = std::getenv("MODDET_TOOL");
  if (tool == nullptr) {
    ADD_FAILURE() << "MODDET_TOOL is not set";
    return {};
  }
  Args argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return Process(argv, io).wait();
}

// Runs a shell command, returning its standard output.
inline std::string shell(const std::string &cmd) {
  std::string out;
  FILE *f = popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  pclose(f);
  return out;
}

// A new empty file /tmp/moddet_<tag>_XXXXXX, or "" when none can be made;
// the caller removes it.
inline std::string temp_path(const char *tag) {
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/moddet_%s_XXXXXX", tag);
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  return path;
}

// Runs the gp script from a temporary file and returns what gp printed; the
// file stays for a look when the output is not want (path names it).
inline std::string run_gp(const std::string &script, const std::string &want, std::string &path) {
  path = temp_path("gp");
  std::ofstream(path) << script;
  const std::string out = shell("gp -q -f " + path + " < /dev/null 2>&1");
  if (out == want) std::remove(path.c_str());
  return out;
}

inline std::vector<std::string> lines(const std::string &s) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    v.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return v;
}

inline bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace moddet_test
