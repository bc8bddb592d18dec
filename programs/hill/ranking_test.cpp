// The one ranking: scores summed with the hill's score, ranks shared by
// equal points in the order the warriors were named, the matrix seen from
// both sides; and a challenge's push-off and re-rank.
#include "ranking.h"

#include <gtest/gtest.h>

namespace skirmond_hill {
namespace {

// A run of `n` warriors named w0, w1, ... with these pairs, 100 rounds each.
run_t run_of(std::size_t n, const std::vector<pair_t>& pairs) {
  run_t run;
  run.settings.rounds = 100;
  for (std::size_t k = 0; k < n; ++k) {
    entry_t e;
    e.file = "w" + std::to_string(k);
    run.entries.push_back(e);
  }
  run.pairs = pairs;
  return run;
}

pair_t pair_of(std::size_t first, std::size_t second, std::int32_t wins_first, std::int32_t wins_second) {
  pair_t p;
  p.first = first;
  p.second = second;
  p.wins_first = wins_first;
  p.wins_second = wins_second;
  p.ties = 100 - wins_first - wins_second;
  return p;
}

std::vector<std::size_t> entries_of(const std::vector<ranking_row_t>& rows) {
  std::vector<std::size_t> out;
  for (const ranking_row_t& r : rows) out.push_back(r.entry);
  return out;
}

std::vector<std::int32_t> ranks_of(const std::vector<ranking_row_t>& rows) {
  std::vector<std::int32_t> out;
  for (const ranking_row_t& r : rows) out.push_back(r.rank);
  return out;
}

TEST(Ranking, ScoresRanksAndCells) {
  // w1 beats everyone; w0 and w2 end on equal points and share rank 2, w0
  // first as it was named first.
  const run_t run = run_of(3, {pair_of(0, 1, 10, 60), pair_of(0, 2, 40, 30), pair_of(1, 2, 50, 20)});
  const ranking_t r = rank_run(run);
  EXPECT_EQ(entries_of(r.rows), (std::vector<std::size_t>{1, 0, 2}));
  EXPECT_EQ(ranks_of(r.rows), (std::vector<std::int32_t>{1, 2, 2}));
  // w0: 50 wins, 90 losses and 60 ties over two pairs of 100 rounds, scored
  // as the hill scores 100 rounds: the sum of its two pairs' scores.
  const ranking_row_t& w0 = r.rows[1];
  EXPECT_EQ(w0.tally.points, 210);
  EXPECT_EQ(r.rows[2].tally.points, 210);
  EXPECT_DOUBLE_EQ(w0.score, sk::hill_score(50, 60, 100));
  EXPECT_DOUBLE_EQ(w0.score, sk::hill_score(10, 30, 100) + sk::hill_score(40, 30, 100));
  EXPECT_DOUBLE_EQ(w0.tally.win_pct(), 25.0);
  EXPECT_DOUBLE_EQ(w0.tally.loss_pct(), 45.0);
  EXPECT_DOUBLE_EQ(w0.tally.tie_pct(), 30.0);
  // The matrix in rank order, each pair from both sides; nobody plays itself.
  const ranking_cell_t& w1_w0 = r.cells[0][1];
  EXPECT_TRUE(w1_w0.played);
  EXPECT_EQ(w1_w0.wins, 60);
  EXPECT_EQ(w1_w0.losses, 10);
  EXPECT_DOUBLE_EQ(w1_w0.score(), sk::hill_score(60, 30, 100));
  EXPECT_EQ(r.cells[1][0].wins, 10);
  EXPECT_FALSE(r.cells[2][2].played);
}

TEST(Ranking, NoPairsNoRounds) {
  const ranking_t r = rank_run(run_of(2, {}));
  EXPECT_EQ(ranks_of(r.rows), (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(r.rows[0].score, 0.0);
  EXPECT_EQ(r.rows[0].tally.win_pct(), 0.0);
}

// Members w0..w2 and the challenger w3, last.
run_t challenge_run(std::int32_t challenger_wins) {
  return run_of(4, {pair_of(0, 1, 60, 20), pair_of(0, 2, 60, 20), pair_of(1, 2, 20, 60),
                    pair_of(0, 3, 100 - challenger_wins, challenger_wins),
                    pair_of(1, 3, 100 - challenger_wins, challenger_wins),
                    pair_of(2, 3, 100 - challenger_wins, challenger_wins)});
}

TEST(Ranking, ChallengeUnderTheSizePushesNobodyOff) {
  const challenge_outcome_t c = decide_challenge(challenge_run(90), 4);
  EXPECT_EQ(c.challenger_rank, 1);
  EXPECT_FALSE(c.left.has_value());
  EXPECT_EQ(entries_of(c.after), (std::vector<std::size_t>{3, 0, 2, 1}));
}

TEST(Ranking, ChallengePastTheSizePushesTheLowestOffAndRanksTheRestAgain) {
  struct case_t {
    std::int32_t challenger_wins;
    std::int32_t challenger_rank;
    std::size_t left;
    std::vector<std::size_t> after;
    std::vector<std::int32_t> ranks_after;
  };
  const case_t cases[] = {
      // The challenger wins everything: the weakest member goes.
      {90, 1, 1, {3, 0, 2}, {1, 2, 3}},
      // The challenger loses everything: it goes itself, the hill as before.
      {0, 4, 3, {0, 2, 1}, {1, 2, 3}},
  };
  for (const case_t& k : cases) {
    const challenge_outcome_t c = decide_challenge(challenge_run(k.challenger_wins), 3);
    EXPECT_EQ(c.challenger_rank, k.challenger_rank) << k.challenger_wins;
    ASSERT_TRUE(c.left.has_value()) << k.challenger_wins;
    EXPECT_EQ(c.left->entry, k.left) << k.challenger_wins;
    EXPECT_EQ(entries_of(c.after), k.after) << k.challenger_wins;
    EXPECT_EQ(ranks_of(c.after), k.ranks_after) << k.challenger_wins;
  }
}

// Who stays is ranked without the rounds played against the one who left:
// here w1 ranks above w2 in the challenge only through its wins against w3,
// pushed off, and below it once those are gone.
TEST(Ranking, RerankedWithoutTheOneWhoLeft) {
  const run_t run = run_of(4, {pair_of(0, 1, 50, 0), pair_of(0, 2, 50, 0), pair_of(1, 2, 0, 10),
                               pair_of(0, 3, 100, 0), pair_of(1, 3, 100, 0), pair_of(2, 3, 0, 0)});
  const ranking_t whole = rank_run(run);
  EXPECT_EQ(entries_of(whole.rows), (std::vector<std::size_t>{0, 1, 2, 3}));
  const challenge_outcome_t c = decide_challenge(run, 3);
  ASSERT_TRUE(c.left.has_value());
  EXPECT_EQ(c.left->entry, 3u);
  EXPECT_EQ(c.left->rank, 4);
  EXPECT_EQ(entries_of(c.after), (std::vector<std::size_t>{0, 2, 1}));
  EXPECT_DOUBLE_EQ(c.after[1].score, sk::hill_score(10, 140, 100));
}

TEST(Ranking, KeepEntriesRenumbersThePairs) {
  const run_t run = challenge_run(50);
  const run_t kept = keep_entries(run, {0, 2, 3});
  ASSERT_EQ(kept.entries.size(), 3u);
  EXPECT_EQ(kept.entries[1].file, "w2");
  ASSERT_EQ(kept.pairs.size(), 3u);
  for (const pair_t& p : kept.pairs) {
    EXPECT_LT(p.first, 3u);
    EXPECT_LT(p.second, 3u);
  }
  EXPECT_EQ(kept.pairs[0].first, 0u);
  EXPECT_EQ(kept.pairs[0].second, 1u);  // w0 against w2
  EXPECT_EQ(kept.pairs[0].wins_first, 60);
}

}  // namespace
}  // namespace skirmond_hill
