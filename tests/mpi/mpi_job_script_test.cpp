// The job script's time limit as Slurm's --time reads it: whole minutes,
// rounded up, days from 24 hours on.
#include <gtest/gtest.h>

#include "mpi/job_script.hpp"

namespace {

TEST(MpiJobScript, TimeInWholeMinutesRoundedUp) {
  const struct {
    double seconds;
    const char *want;
  } cases[] = {
      {0, "0:01:00"},        {-5, "0:01:00"},       {1, "0:01:00"},          {60, "0:01:00"},
      {60.5, "0:02:00"},     {3599, "1:00:00"},     {3600, "1:00:00"},       {3661, "1:02:00"},
      {86340, "23:59:00"},   {86341, "1-00:00:00"}, {90061, "1-01:02:00"},   {10 * 86400.0, "10-00:00:00"},
  };
  for (const auto &c : cases) EXPECT_EQ(moddet::mpi::slurm_time(c.seconds), c.want) << c.seconds << " s";
}

}  // namespace
