/*
 * Folds up to three memory limits into a running minimum and compares a run's need with it. A
 * source that cannot be read adds nothing, so a missing limit does not count as zero.
 */
#include "memory.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace moddet::cli {

namespace {

using solve::u64;

void take_least(std::optional<u64> &least, u64 v) { least = least ? std::min(*least, v) : v; }

}  // namespace

std::optional<u64> available_memory() {
  std::optional<u64> least;
  std::ifstream info("/proc/meminfo");
  for (std::string key; info >> key;) {
    u64 kib = 0;
    if (key == "MemAvailable:" && info >> kib) {
      // The file counts in KiB: 2048 there becomes 2048 << 10 = 2097152 bytes.
      take_least(least, kib << 10);
      break;
    }
    // Skips the rest of the line, so that the next key read starts a line.
    info.ignore(1 << 10, '\n');
  }
  // cgroup v2, as a container sees its own; "max" reads as no number.
  std::ifstream cgroup("/sys/fs/cgroup/memory.max");
  if (u64 limit = 0; cgroup >> limit) take_least(least, limit);
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) take_least(least, rl.rlim_cur);
  return least;
}

std::optional<std::string> memory_warning(u64 needed, std::optional<u64> available) {
  if (!available || needed <= *available) return std::nullopt;
  return "warning: the run needs about " + solve::bytes_text(needed) +
         " of memory and this process may use " + solve::bytes_text(*available) +
         "; it will likely run out of memory (exit status 5)";
}

}  // namespace moddet::cli
