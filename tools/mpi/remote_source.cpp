/*
 * Passes unit ids and values between a rank's worker threads and its main thread, all under mu_.
 * Workers take ids from ready_ and append values to finished_; the main thread empties finished_
 * through take_message and refills ready_ through deliver. One test, due_locked, decides both when
 * the main thread is woken and whether it then gets a message. Measured unit times and round trips
 * set how much is asked for.
 */
#include "remote_source.hpp"

#include <algorithm>
#include <cmath>

#include "protocol.hpp"

namespace moddet::mpi {
namespace {

// When this thread took its unit (each worker thread runs one unit at a time).
thread_local RemoteSource::Clock::time_point unit_started;

double seconds(RemoteSource::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Zero means no sample yet, so the first one counts in full; after that, 10 ms followed by 20 ms
// gives 12 ms.
double smooth(double old, double sample) { return old == 0 ? sample : 0.8 * old + 0.2 * sample; }

}  // namespace

// max_in_hand_ is raised to min_in_hand if below it, since std::clamp in target_locked needs
// ordered bounds.
RemoteSource::RemoteSource(const solve::Plan &plan, int threads, int min_in_hand, int max_in_hand,
                           double hand_seconds)
    : plan_(plan),
      threads_(threads),
      min_in_hand_(min_in_hand),
      max_in_hand_(std::max(min_in_hand, max_in_hand)),
      hand_seconds_(hand_seconds) {}

std::optional<solve::Unit> RemoteSource::next() {
  std::unique_lock lock(mu_);
  if (ready_.empty() && finished_units_ > 0) main_cv_.notify_one();  // a thread waits: send the values
  // Queued units still go out after none_left_ is set; a thread gets nullopt only once the queue
  // is empty too.
  units_cv_.wait(lock, [&] { return !ready_.empty() || none_left_; });
  if (ready_.empty()) return std::nullopt;
  const i64 id = ready_.front();
  ready_.pop_front();
  ++running_;
  // Thread-local, so finish must run on the thread that took the unit.
  unit_started = Clock::now();
  return plan_.unit(id);
}

void RemoteSource::finish(const solve::Unit &u, std::span<const u64> values) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mu_);
  if (finished_units_ == 0) oldest_finished_ = now;
  finished_.push_back(static_cast<u64>(u.id));
  finished_.insert(finished_.end(), values.begin(), values.end());
  ++finished_units_;
  --running_;
  // The rank's rate: its threads over the smoothed time of a unit.
  const double took = seconds(now - unit_started);
  unit_seconds_ = smooth(unit_seconds_, took);
  busy_s_ += took;
  ++units_;
  if (due_locked(unanswered_, now)) main_cv_.notify_one();
}

int RemoteSource::target_locked() const {
  if (unit_seconds_ <= 0) return std::min(min_in_hand_, cap_);
  // Ask at half the target: the other half must last two round trips (a slow
  // answer, on a slow link) and more.
  const double per_s = threads_ / unit_seconds_;
  // With 8 threads, 1 ms units and round trips under 2.5 ms, 0.02 s rules: 8 + 8000 * 0.02 = 168
  // units. cap_ is applied after the clamp, so it can go below min_in_hand_.
  const double want = threads_ + std::ceil(per_s * std::max(hand_seconds_, 4 * round_trip_s_ + 0.01));
  return std::min(cap_, static_cast<int>(std::clamp(want, static_cast<double>(min_in_hand_),
                                                    static_cast<double>(max_in_hand_))));
}

bool RemoteSource::due_locked(int unanswered, Clock::time_point now) const {
  if (!none_left_ && !stopped_) {
    const int target = target_locked();
    const int held = static_cast<int>(ready_.size()) + running_ + unanswered;
    // A target of 17 asks once 9 or fewer are held; the 1 keeps a target of 1 from asking for
    // nothing.
    if (target - held >= std::max(1, target / 2)) return true;
  }
  if (finished_units_ == 0) return false;
  const bool waiting_thread = ready_.empty() && running_ < threads_;
  // Not on none_left_ alone: the rank's last units would go one by one.
  return stopped_ || waiting_thread || now - oldest_finished_ >= kHoldLimit;
}

std::optional<RemoteSource::Batch> RemoteSource::take_message(int &unanswered) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mu_);
  if (!due_locked(unanswered, now)) return std::nullopt;
  int wanted = 0;
  // A message due only for its values still asks for the whole shortfall, which may be 0.
  if (!none_left_ && !stopped_)
    wanted = std::max(0, target_locked() - static_cast<int>(ready_.size()) - running_ - unanswered);
  Batch out;
  out.units = finished_units_;
  out.words.reserve(finished_.size() + 1);
  out.words.push_back(static_cast<u64>(wanted));
  out.words.insert(out.words.end(), finished_.begin(), finished_.end());
  finished_.clear();
  finished_units_ = 0;
  if (wanted > 0) {
    asks_.emplace_back(now, wanted);
    unanswered += wanted;
  }
  unanswered_ = unanswered;
  return out;
}

int RemoteSource::deliver(std::span<const u64> ids, int declined, int deferred) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mu_);
  for (u64 id : ids) ready_.push_back(static_cast<i64>(id));
  if (declined > 0) none_left_ = true;
  const int answered = static_cast<int>(ids.size()) + declined + deferred;
  // Answers are credited to the oldest ask first: with asks of 10 and 6 open, an answer for 12
  // times the first and leaves 4 open in the second.
  for (int left = answered; left > 0 && !asks_.empty();) {
    auto &[sent, open] = asks_.front();
    const int n = std::min(left, open);
    open -= n;
    left -= n;
    if (open > 0) break;
    round_trip_s_ = smooth(round_trip_s_, seconds(now - sent));
    asks_.pop_front();
  }
  unanswered_ -= answered;
  // Computed after the new ids are queued and the answered ones subtracted, so each unit counts
  // once.
  if (deferred > 0)
    cap_ = std::max(std::max(1, min_in_hand_ / 2), static_cast<int>(ready_.size()) + running_ + unanswered_);
  if (none_left_ || ids.size() > 1)
    units_cv_.notify_all();
  else
    units_cv_.notify_one();
  return answered;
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

double RemoteSource::busy_ms() const {
  std::lock_guard lock(mu_);
  return busy_s_ * 1e3;
}

long RemoteSource::units() const {
  std::lock_guard lock(mu_);
  return units_;
}

// Values reaching kHoldLimit notify nobody, so the timeout bounds how late that is noticed.
void RemoteSource::wait_for_work(std::chrono::microseconds timeout) {
  std::unique_lock lock(mu_);
  main_cv_.wait_for(lock, timeout, [&] { return stopped_ || due_locked(unanswered_, Clock::now()); });
}

}  // namespace moddet::mpi
