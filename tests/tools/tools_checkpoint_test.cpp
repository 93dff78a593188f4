// The checkpoint file: records survive a reopen, damage is dropped and
// recomputed, never trusted, and another run's file is refused untouched.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "solve/run/checkpoint.hpp"
#include "solve/families/symmetric_toeplitz.hpp"
#include "support/child.hpp"

namespace {

using namespace moddet::solve;

// Exercises FileCheckpoint on a job small enough to count bytes by hand: two primes with four
// units each. Fixture builds the job and derives a unit's values from its id, so what a file gives
// back can be checked without solving anything. A test of reopening saves units through
// save_units, lets the store go out of scope, opens the path again and asks loadable which units
// return with the right values. The scopes matter, because a path still held by one store is
// refused to a second. Damage is done to the raw bytes between two opens, at offsets computed from
// the record layout.
constexpr u64 kP1 = 1000003, kP2 = 998244353;

// Order 4 with u at position 3; 10 evaluations per prime in units of 3, 3, 3, 1.
// The generator 5, -2, u, 7 with a first entry of first and u said to sit at
// position (a degree bound of 9, past the order, so that a prime has 10).
SymmetricToeplitz generator(const char *first = "5", int position = 3) {
  // Only the first entry and the declared position vary. u stays third in t even when position is
  // 2, so that case changes the declaration of the symbol and not the list.
  std::vector<Entry> t;
  for (const char *v : {first, "-2", "", "7"}) {
    Entry e;
    if (*v == 0) {
      e.symbol = 'u';
      e.text = "u";
    } else {
      e.value = mpz_class(v);
      e.text = v;
    }
    t.push_back(e);
  }
  return SymmetricToeplitz(std::move(t), {{'u', position, 9}}, false);
}

struct Fixture {
  SymmetricToeplitz pr = generator();
  Settings s;
  Plan plan;

  Fixture() {
    // The plan is filled by hand, so its numbers must agree with the scheme: 10 evaluations in
    // units of 3 make 4 units per prime, the last holding 10 - 9 = 1. Ids 0 to 3 belong to kP1, 4
    // to 7 to kP2.
    plan.primes = {kP1, kP2};
    plan.bound = 12345;
    plan.scheme = dense_scheme(pr, Grid::LowerSet);
    plan.unit_size = 3;
    plan.units_per_prime = 4;
  }

  Job job() const { return Job{std::make_shared<SymmetricToeplitz>(pr), s, plan}; }

  // Deterministic values of a unit, below its prime.
  std::vector<u64> values(const Unit &u) const {
    // Depends on both the id and the place k, so swapped units or shifted values are noticed. Unit
    // 5 at k = 2 gives 39595 + 209458 + 3 = 249056, already below kP2.
    std::vector<u64> v(static_cast<std::size_t>(u.count));
    for (i64 k = 0; k < u.count; ++k)
      v[static_cast<std::size_t>(k)] = (static_cast<u64>(u.id) * 7919 + static_cast<u64>(k) * 104729 + 3) %
                                       plan.primes[static_cast<std::size_t>(u.prime_index)];
    return v;
  }
};

struct TempFile {
  std::string path;
  TempFile() {
    char tmpl[] = "/tmp/moddet_ckpt_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path = tmpl;
    std::remove(path.c_str());  // start absent: open() creates it
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string bytes() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const std::string &b) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << b;
  }
};

// An open checkpoint with the job it records, which outlives it.
struct Opened {
  // Declared before store and so destroyed after it. Held by pointer, so the Job keeps its address
  // when an Opened is moved.
  std::shared_ptr<const Job> job;
  std::unique_ptr<FileCheckpoint> store;  // null when the file cannot be used
  Exit status = Exit::Ok;
  std::string error;
  std::vector<std::string> notes;
};

Opened open_file(const std::string &path, const Fixture &r) {
  Opened o;
  o.job = std::make_shared<const Job>(r.job());
  Result<std::unique_ptr<FileCheckpoint>> c = FileCheckpoint::open(path, *o.job);
  if (c) {
    o.store = std::move(*c);
    o.notes = o.store->notes();
  } else {
    o.status = c.code();
    o.error = c.error();
  }
  return o;
}

Opened open_ok(const TempFile &f, const Fixture &r) {
  Opened o = open_file(f.path, r);
  EXPECT_EQ(o.status, Exit::Ok) << o.error;
  EXPECT_TRUE(o.store != nullptr);
  return o;
}

void save_units(FileCheckpoint &c, const Fixture &r, std::initializer_list<i64> ids) {
  for (i64 id : ids) {
    const Unit u = r.plan.unit(id);
    c.save(u, r.values(u));
  }
}

// Which units load, each checked against its values.
std::vector<i64> loadable(FileCheckpoint &c, const Fixture &r) {
  std::vector<i64> ids;
  for (i64 id = 0; id < r.plan.unit_count(); ++id) {
    const Unit u = r.plan.unit(id);
    // Prefilled with a value above every prime used here, so a load that returns true without
    // writing each place fails the comparison.
    std::vector<u64> got(static_cast<std::size_t>(u.count), ~u64{0});
    if (!c.load(u, got)) continue;
    EXPECT_EQ(got, r.values(u)) << "unit " << id;
    ids.push_back(id);
  }
  return ids;
}

constexpr u64 kHeader = 48;
// A record has 24 bytes before its values and 8 after them: 32 + 8 * 3 = 56 for a full unit, 32 +
// 8 = 40 for units 3 and 7.
u64 record_bytes(const Fixture &r, i64 id) { return 32 + 8 * static_cast<u64>(r.plan.unit(id).count); }

TEST(Checkpoint, RecordsSurviveReopenAndNewOnesAppend) {
  const Fixture r;
  const TempFile f;
  {
    Opened o = open_ok(f, r);
    EXPECT_TRUE(o.notes.empty());
    save_units(*o.store, r, {0, 5, 3, 7});
    EXPECT_EQ(loadable(*o.store, r), (std::vector<i64>{0, 3, 5, 7}));
    EXPECT_FALSE(o.store->error());
  }
  {
    Opened o = open_ok(f, r);
    EXPECT_TRUE(o.notes.empty());
    EXPECT_EQ(o.store->units_on_record(), 4);
    EXPECT_EQ(loadable(*o.store, r), (std::vector<i64>{0, 3, 5, 7}));
    EXPECT_EQ(o.store->evals_loaded(), 3 + 1 + 3 + 1);  // units 3 and 7 end their primes
    save_units(*o.store, r, {1, 2});
  }
  Opened o = open_ok(f, r);
  EXPECT_EQ(loadable(*o.store, r), (std::vector<i64>{0, 1, 2, 3, 5, 7}));
  // 48 + 4 * 56 + 2 * 40 = 352 bytes: each of the six units is on file once, and reopening added
  // nothing.
  EXPECT_EQ(f.bytes().size(), kHeader + 4 * record_bytes(r, 0) + 2 * record_bytes(r, 7));
}

TEST(Checkpoint, ManyThreadsSaveAndLoadAtOnce) {
  Fixture r;
  r.plan.primes = {kP1, kP2, 1000033, 1000037, 1000039, 1000081};
  const TempFile f;
  {
    Opened o = open_ok(f, r);
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
      pool.emplace_back([&, t] {
        // Six primes of four units give 24 ids. Stepping by 4, thread t takes the unit at place t
        // of each prime, so no unit is saved by two threads.
        for (i64 id = t; id < r.plan.unit_count(); id += 4) {
          const Unit u = r.plan.unit(id);
          o.store->save(u, r.values(u));
          std::vector<u64> back(static_cast<std::size_t>(u.count));
          EXPECT_TRUE(o.store->load(u, back));
          // A zero interval, so that syncs come in between the other threads' saves and loads.
          o.store->sync_if_due(std::chrono::milliseconds(0));
        }
      });
    for (auto &th : pool) th.join();
  }
  Opened o = open_ok(f, r);
  EXPECT_EQ(loadable(*o.store, r).size(), static_cast<std::size_t>(r.plan.unit_count()));
}

// Each case damages a file holding units 0..7 in order; the units listed as
// lost must not load, every other one must, and saving the lost ones again
// makes a clean file.
struct Damage {
  const char *name;
  void (*apply)(std::string &bytes, const Fixture &r);
  std::vector<i64> lost;
  bool tail;  // a truncated or damaged tail is cut off the file
};

// Adds up the records before id, since their sizes differ; right only for a file that holds the
// units in order from 0. Unit 4 starts at 48 + 3 * 56 + 40 = 256.
u64 offset_of(const Fixture &r, i64 id) {
  u64 off = kHeader;
  for (i64 k = 0; k < id; ++k) off += record_bytes(r, k);
  return off;
}

// Within a record the id is at +8, the count at +16, the values from +24 and the checksum in the
// last 8 bytes. A whole file has 464 bytes. The first case keeps 424 + 20 = 444 and cuts unit 7
// short; the second keeps 368 + 40 = 408, two of unit 6's three values, and so loses unit 7 as
// well. Damage in a middle record, even in its count, must cost that record alone, so the reader
// has to find the next one.
const Damage kDamage[] = {
    {"truncated mid-record",
     [](std::string &b, const Fixture &r) { b.resize(offset_of(r, 7) + 20); },
     {7},
     true},
    {"truncated inside the last values",
     [](std::string &b, const Fixture &r) { b.resize(offset_of(r, 6) + 40); },
     {6, 7},
     true},
    {"one flipped bit in a middle record's values",
     [](std::string &b, const Fixture &r) { b[offset_of(r, 2) + 24 + 9] ^= 0x10; },
     {2},
     false},
    {"one flipped byte in a middle record's count",
     [](std::string &b, const Fixture &r) { b[offset_of(r, 4) + 16] ^= 0x01; },
     {4},
     false},
    {"one flipped byte in a marker",
     [](std::string &b, const Fixture &r) { b[offset_of(r, 1)] ^= 0xff; },
     {1},
     false},
    {"one flipped byte in the last checksum",
     [](std::string &b, const Fixture &) { b[b.size() - 3] ^= 0x40; },
     {7},
     true},
    {"a unit id out of range",
     [](std::string &b, const Fixture &r) { b[offset_of(r, 3) + 8] = 0x7f; },
     {3},
     false},
    {"garbage appended", [](std::string &b, const Fixture &) { b += "not a record at all"; }, {}, true},
    {"one byte appended", [](std::string &b, const Fixture &) { b += '\x01'; }, {}, true},
};

TEST(Checkpoint, DamagedRecordsAreDroppedAndRecomputed) {
  const Fixture r;
  for (const Damage &d : kDamage) {
    SCOPED_TRACE(d.name);
    const TempFile f;
    {
      Opened o = open_ok(f, r);
      save_units(*o.store, r, {0, 1, 2, 3, 4, 5, 6, 7});
    }
    std::string b = f.bytes();
    const std::size_t clean = b.size();
    d.apply(b, r);
    f.write(b);
    std::vector<i64> expect;
    for (i64 id = 0; id < 8; ++id)
      if (std::find(d.lost.begin(), d.lost.end(), id) == d.lost.end()) expect.push_back(id);
    {
      Opened o = open_ok(f, r);
      ASSERT_FALSE(o.notes.empty());
      const std::string note = o.notes.back();
      EXPECT_NE(note.find(f.path), std::string::npos) << note;
      EXPECT_NE(note.find(d.tail ? "tail" : "damaged record"), std::string::npos) << note;
      EXPECT_NE(note.find("recomputed"), std::string::npos) << note;
      EXPECT_EQ(note.find(" 1 bytes"), std::string::npos) << note;
      EXPECT_EQ(loadable(*o.store, r), expect);
      if (d.tail) {
        // Opening alone must cut the tail, before anything is saved; otherwise new records would
        // follow bytes that are no record.
        EXPECT_LT(f.bytes().size(), b.size()) << "the tail stays";
      }
      for (i64 id : d.lost) save_units(*o.store, r, {id});
    }
    Opened o = open_ok(f, r);
    EXPECT_EQ(loadable(*o.store, r), (std::vector<i64>{0, 1, 2, 3, 4, 5, 6, 7}));
    if (d.tail) {
      EXPECT_TRUE(o.notes.empty()) << o.notes.front();
    }
    // With nothing lost, nothing was saved again, so cutting the garbage must bring back the exact
    // size of 464 bytes.
    if (d.lost.empty()) {
      EXPECT_EQ(f.bytes().size(), clean);
    }
  }
}

TEST(Checkpoint, AnotherRunsFileIsRefusedAndLeftUntouched) {
  const Fixture r;
  const TempFile f;
  {
    Opened o = open_ok(f, r);
    save_units(*o.store, r, {0, 1});
  }
  const std::string ours = f.bytes();
  struct Case {
    const char *name;
    Fixture other;
    std::string bytes;
    const char *message;
  };
  std::vector<Case> cases;
  auto add = [&](const char *name, auto change, std::string bytes, const char *message) {
    Fixture o = r;
    change(o);
    cases.push_back({name, o, std::move(bytes), message});
  };
  add(
      "another entry", [](Fixture &o) { o.pr = generator("6"); }, ours, "another problem");
  add(
      "another symbol position", [](Fixture &o) { o.pr = generator("5", 2); }, ours, "another problem");
  add(
      "another seed", [](Fixture &o) { o.s.seed = 2; }, ours, "another problem");
  add(
      "early mode", [](Fixture &o) { o.s.mode = Mode::early(); }, ours, "another problem");
  add(
      "modular mode", [](Fixture &o) { o.s.mode = *Mode::modular(kP1); }, ours, "another problem");
  add(
      "another unit size",
      [](Fixture &o) {
        // Both numbers change together: 10 evaluations in units of 2 make 5 units, so the plan
        // still covers every evaluation.
        o.plan.unit_size = 2;
        o.plan.units_per_prime = 5;
      },
      ours, "another problem");
  add(
      "another prime", [](Fixture &o) { o.plan.primes[1] = 1000033; }, ours, "another problem");
  std::string v1 = ours;  // the units of the previous format
  // Only the version byte changes, and the message expected names the version rather than a
  // damaged header.
  v1[8] = 1;
  add(
      "format version 1", [](Fixture &) {}, v1, "format version 1");
  std::string header = ours;
  header[30] ^= 1;
  add(
      "a damaged header", [](Fixture &) {}, header, "damaged header");
  add(
      "not a checkpoint", [](Fixture &) {}, "4,2,0,1,3,0,u,1,w,2\n", "not a moddet checkpoint");
  add(
      "a short file", [](Fixture &) {}, "mod", "not a moddet checkpoint");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    f.write(c.bytes);
    const Opened o = open_file(f.path, c.other);
    EXPECT_EQ(o.status, Exit::BadInput);
    EXPECT_EQ(o.store, nullptr);
    EXPECT_NE(o.error.find(c.message), std::string::npos) << o.error;
    EXPECT_NE(o.error.find(f.path), std::string::npos) << o.error;
    // A refusal writes nothing, neither a new header nor a cut tail, so the file stays usable for
    // the run it belongs to.
    EXPECT_EQ(f.bytes(), c.bytes);
  }
}

TEST(Checkpoint, EmptyFileStartsAFreshRecord) {
  const Fixture r;
  const TempFile f;
  f.write("");
  {
    Opened o = open_ok(f, r);
    EXPECT_TRUE(o.notes.empty());  // news, not damage: the program says it unless -q
    EXPECT_TRUE(o.store->started_empty());
    EXPECT_TRUE(loadable(*o.store, r).empty());
    save_units(*o.store, r, {4});
  }
  Opened o = open_ok(f, r);
  EXPECT_TRUE(o.notes.empty());
  EXPECT_FALSE(o.store->started_empty());
  EXPECT_EQ(loadable(*o.store, r), std::vector<i64>{4});
}

TEST(Checkpoint, OneRunAtATime) {
  const Fixture r;
  const TempFile f;
  // Must stay alive through the second open, which uses the same job, so that only the open store
  // can be the reason for the refusal.
  Opened first = open_ok(f, r);
  const Opened second = open_file(f.path, r);
  EXPECT_EQ(second.status, Exit::BadInput);
  EXPECT_NE(second.error.find("in use"), std::string::npos) << second.error;
}

TEST(Checkpoint, IoErrorsAreReported) {
  const Fixture r;
  {
    const Opened o = open_file("/nonexistent-dir/ck", r);
    EXPECT_EQ(o.status, Exit::Checkpoint);
    EXPECT_NE(o.error.find("/nonexistent-dir/ck"), std::string::npos) << o.error;
  }
  // A file size limit makes the appends fail as a full disk would.
  const TempFile f;
  // Done in a child because the size limit and the signal setting hold for a whole process and
  // would reach the tests after this one.
  const moddet_test::ChildResult c = moddet_test::run_in_child([&] {
    Opened o = open_file(f.path, r);
    if (o.status != Exit::Ok) _exit(10);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
    // store can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is 148 bytes: the header and unit 0 end at 104, unit 1 would end at 160, so
    // exactly one record fits.
    const rlimit lim{kHeader + 100, kHeader + 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    save_units(*o.store, r, {0, 1, 2, 3});
    std::printf("%s|%lld", o.store->error().value_or("none").c_str(),
                static_cast<long long>(o.store->units_on_record()));
  });
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.out.find("cannot write"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.substr(c.out.size() - 2), "|1") << c.out;  // only the record that fit
}

// The points and their order are the scheme's: two schemes of the same bounds
// (the lower set and the rectangle) hash apart under one problem and settings.
TEST(Checkpoint, RunHashCoversEveryEvaluation) {
  const Fixture r;
  const Fixture fresh;
  EXPECT_TRUE(run_hash(r.job()) == run_hash(fresh.job()));
  const Result<SymmetricToeplitz> two = parse_symmetric_toeplitz("5,u,w,7");
  ASSERT_TRUE(two);
  // Only the scheme is taken from the two-symbol problem. Both jobs keep r's problem and settings,
  // so a difference between their hashes is the scheme's.
  Fixture lower = r, rect = r;
  lower.plan.scheme = dense_scheme(*two, Grid::LowerSet);
  rect.plan.scheme = dense_scheme(*two, Grid::Rectangular);
  ASSERT_NE(lower.plan.evaluations(), rect.plan.evaluations());
  EXPECT_FALSE(run_hash(lower.job()) == run_hash(rect.job()));
  EXPECT_FALSE(run_hash(r.job()) == run_hash(lower.job()));
}

}  // namespace
