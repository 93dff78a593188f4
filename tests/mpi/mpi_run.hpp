// Running moddet and moddet-mpi under mpirun as child processes, for the MPI
// tests: argument vectors, captured output, the ranks of a job, temp files.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/rng.hpp"

namespace moddet_mpi_test {

using moddet_test::Args;
using moddet_test::describe;
using moddet_test::Outcome;

// A child running argv with stdout and stderr on pipes; extra_env is added to
// the environment as NAME=VALUE strings.
struct Child : moddet_test::Process {
  explicit Child(const Args &argv, const Args &extra_env = {}) : Process(argv, {}, extra_env) {}
};

// The processes whose parent is pid (mpirun's ranks on this machine).
inline std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> kids;
  DIR *d = opendir("/proc");
  if (d == nullptr) return kids;
  while (const dirent *ent = readdir(d)) {
    const pid_t p = static_cast<pid_t>(std::atoi(ent->d_name));
    if (p <= 0) continue;
    std::ifstream stat("/proc/" + std::string(ent->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold blanks, so read after the last ')'.
    const size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
      kids.push_back(p);
  }
  closedir(d);
  return kids;
}

inline bool gone(pid_t p) {
  std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close_paren = line.rfind(')');
  return close_paren != std::string::npos && line.size() > close_paren + 2 && line[close_paren + 2] == 'Z';
}

// mpirun running tool on ranks ranks; quiet (-q) keeps mpirun's notices off stderr.
inline Args mpirun_tool(const std::string &tool, int ranks, const Args &args, const Args &mpirun_opts,
                        bool quiet) {
  Args v = {MODDET_MPIRUN_PATH, "--oversubscribe", "-np", std::to_string(ranks)};
  if (quiet) v.push_back("-q");
  if (geteuid() == 0) v.push_back("--allow-run-as-root");
  v.insert(v.end(), mpirun_opts.begin(), mpirun_opts.end());
  v.push_back(tool);
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

inline Args mpirun(int ranks, const Args &args) {
  return mpirun_tool(MODDET_MPI_TOOL_PATH, ranks, args, {}, true);
}

inline Args moddet(const Args &args) {
  Args v = {MODDET_TOOL_PATH};
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

// A generator of the given order with small signed entries and the symbols
// at the given positions (counted from 1; 0 for none).
inline std::string vector_text(int order, int u_at, int w_at, std::uint64_t seed) {
  moddet_test::Rng rng(seed);
  std::string s;
  for (int k = 1; k <= order; ++k) {
    if (k > 1) s += ',';
    if (k == u_at)
      s += 'u';
    else if (k == w_at)
      s += 'w';
    else
      s += std::to_string(static_cast<long>(rng.below(41)) - 20);
  }
  return s;
}

inline std::string temp_path(const std::string &name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/moddet_mpi_" + std::to_string(getpid()) + "_" + name;
}

inline off_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace moddet_mpi_test
