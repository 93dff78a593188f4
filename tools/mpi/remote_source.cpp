#include "remote_source.hpp"

#include <algorithm>

#include "protocol.hpp"

namespace moddet::mpi {

RemoteSource::RemoteSource(const solve::Plan &plan, int threads, int prefetch)
    : plan_(plan), target_(threads + prefetch) {}

std::optional<solve::Unit> RemoteSource::next() {
  std::unique_lock lock(mu_);
  units_cv_.wait(lock, [&] { return !ready_.empty() || none_left_; });
  if (ready_.empty()) return std::nullopt;
  const i64 id = ready_.front();
  ready_.pop_front();
  ++running_;
  return plan_.unit(id);
}

void RemoteSource::finish(const solve::Unit &u, std::span<const u64> values) {
  std::vector<u64> msg;
  msg.reserve(values.size() + 1);
  msg.push_back(static_cast<u64>(u.id));
  msg.insert(msg.end(), values.begin(), values.end());
  std::lock_guard lock(mu_);
  finished_.push_back(std::move(msg));
  --running_;
  main_cv_.notify_one();
}

int RemoteSource::wanted_locked(int unanswered) const {
  if (none_left_ || stopped_) return 0;
  const int held = static_cast<int>(ready_.size()) + running_ + unanswered;
  return std::max(0, target_ - held);
}

int RemoteSource::asks_wanted(int unanswered) const {
  std::lock_guard lock(mu_);
  return wanted_locked(unanswered);
}

void RemoteSource::deliver(i64 id) {
  std::lock_guard lock(mu_);
  if (id == kNoUnit)
    none_left_ = true;
  else
    ready_.push_back(id);
  if (none_left_)
    units_cv_.notify_all();
  else
    units_cv_.notify_one();
}

std::vector<std::vector<u64>> RemoteSource::take_finished() {
  std::lock_guard lock(mu_);
  return std::exchange(finished_, {});
}

void RemoteSource::workers_stopped() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  main_cv_.notify_one();
}

bool RemoteSource::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

void RemoteSource::wait_for_work(int unanswered, std::chrono::microseconds timeout) {
  std::unique_lock lock(mu_);
  main_cv_.wait_for(lock, timeout,
                    [&] { return !finished_.empty() || stopped_ || wanted_locked(unanswered) > 0; });
}

}  // namespace moddet::mpi
