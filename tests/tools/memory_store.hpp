// A checkpoint store in memory for the solver's tests: it counts the units it
// hands back and checks each record's length.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "solve/run/solve.hpp"

namespace moddet_test {

struct MemoryStore final : moddet::solve::UnitStore {
  std::map<moddet::solve::i64, std::vector<moddet::solve::u64>> units;
  std::mutex mu;
  moddet::solve::i64 loads = 0;  // read once the run is over
  bool load(const moddet::solve::Unit &u, std::span<moddet::solve::u64> values) override {
    std::lock_guard lock(mu);
    auto it = units.find(u.id);
    if (it == units.end()) return false;
    EXPECT_EQ(it->second.size(), values.size());
    std::copy(it->second.begin(), it->second.end(), values.begin());
    ++loads;
    return true;
  }
  void save(const moddet::solve::Unit &u, std::span<const moddet::solve::u64> values) override {
    std::lock_guard lock(mu);
    units[u.id].assign(values.begin(), values.end());
  }
  std::string kept() const override { return "in memory"; }
};

}  // namespace moddet_test
