// Whether a run's planned memory fits what this process may use: the warning
// of --plan and of a run's start. A warning, not a refusal: the estimate is an
// upper bound and the machine's free memory changes while a run waits.
#pragma once

#include <optional>
#include <string>

#include "solve/output/estimate.hpp"

namespace moddet::cli {

// The bytes this process may still allocate: the least of the machine's
// available memory (MemAvailable), the cgroup's limit and the address-space
// limit (RLIMIT_AS); nullopt when none of them can be read.
std::optional<solve::u64> available_memory();

// "warning: ..." when needed exceeds available, else nullopt.
std::optional<std::string> memory_warning(solve::u64 needed, std::optional<solve::u64> available);

}  // namespace moddet::cli
