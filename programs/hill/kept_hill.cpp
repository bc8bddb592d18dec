// The kept hill's challenges and what it shows (kept_hill.h).
#include "kept_hill.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace skirmond_hill {

using json = nlohmann::ordered_json;

// On failure the message carries the file, the digest and the assembler's own text; on success
// `error` is left as it was, so a caller can go on using one string for several calls.
bool entry_of(const stored_warrior_t& w, const sk::settings_t& settings, entry_t& e, std::string& error) {
  std::string why;
  if (make_entry(w.file, w.source, settings, e, why) != entry_problem::none) {
    error = "the stored source of " + w.file + " (" + hex(w.digest) + ") does not assemble:\n" + why;
    return false;
  }
  return true;
}

namespace {

// The hill with no member yet, as a challenge starts it.
hill_state_t empty_hill(const kept_hill_t& h) {
  hill_state_t state;
  state.hill = h;
  // The run gets its own settings, hill name and seed because pairs are played and ranked from
  // `state.run` alone.
  state.run.settings = h.settings;
  state.run.hill = h.hill;
  state.run.seed = h.seed;
  return state;
}

// Starts `state` afresh, then pushes each member's entry and digest in the order of `state.ages`,
// so one index means the same member in all three. One source that does not assemble fails the
// whole load.
bool load_hill(store_t& store, const kept_hill_t& h, hill_state_t& state, std::string& error) {
  state = empty_hill(h);
  const std::vector<stored_warrior_t> members = store.members(state.ages, error);
  if (!error.empty()) return false;
  for (const stored_warrior_t& w : members) {
    entry_t e;
    if (!entry_of(w, h.settings, e, error)) return false;
    state.run.entries.push_back(std::move(e));
    state.digests.push_back(w.digest);
  }
  return true;
}

challenge_result_t failed(challenge_status status, std::string error) {
  challenge_result_t r;
  r.status = status;
  r.error = std::move(error);
  return r;
}

// The standings a challenge leaves: the one pushed off as the challenge
// ranked it, then the hill after it, each member a challenge older and the
// challenger new.
std::vector<standing_t> standings_of(const hill_state_t& state, const challenge_outcome_t& outcome) {
  // try_challenge pushes the challenger last, so its index is the last one.
  const std::size_t challenger = state.run.entries.size() - 1;
  std::vector<standing_t> out;
  if (outcome.left) {
    const ranking_row_t& row = *outcome.left;
    // The one pushed off keeps the age it had, since it did not survive this challenge; a
    // challenger that falls straight off has age 0.
    out.push_back({state.digests[row.entry], row.rank, row.score, state.ages[row.entry], true});
  }
  for (const ranking_row_t& row : outcome.after) {
    const std::size_t e = row.entry;
    // A member of age 4 is recorded with age 5, and the challenger with 0.
    out.push_back({state.digests[e], row.rank, row.score, e == challenger ? 0 : state.ages[e] + 1, false});
  }
  return out;
}

// One try at the challenge against the hill as the store holds it now;
// `meanwhile` is set when another challenge was recorded before this one
// could be.
challenge_result_t try_challenge(store_t& store, const kept_hill_t& hill, const entry_t& challenger, unsigned jobs,
                                 bool progress, challenge_origin_t& origin, bool trial, bool& meanwhile) {
  std::string error;
  // Read before the members and handed to record_challenge at the end, so that a challenge
  // recorded in between shows as a change and is not overwritten unseen.
  const std::int64_t last = store.last_challenge(error);
  if (!error.empty()) return failed(challenge_status::store_failed, error);
  hill_state_t state = empty_hill(hill);
  // With no challenge recorded there are no members to load, and the challenger is the run's only
  // entry.
  if (last > 0) {
    // The hill this challenge would start may have been started by another
    // process since: its options must be these.
    const std::optional<kept_hill_t> now = store.hill(error);
    if (!error.empty()) return failed(challenge_status::store_failed, error);
    // `{}` leaves every flag of options_given_t true, so all the options are compared here, also
    // those the user did not type.
    if (const std::string why = now ? differences(*now, hill, {}) : std::string(); !why.empty()) {
      return failed(challenge_status::other_options, "another challenge started the hill in " + store.path() +
                                                         " meanwhile, with other options: " + why);
    }
    if (!load_hill(store, hill, state, error)) return failed(challenge_status::store_failed, error);
  }
  // Membership goes by the source and not the file name. The search must come before the pushes
  // below, or the challenger would find itself.
  const digest_t digest = source_digest(challenger.source);
  if (std::find(state.digests.begin(), state.digests.end(), digest) != state.digests.end()) {
    return failed(challenge_status::already_member, "");
  }
  // The three lists grow together, and the challenger goes last: standings_of, `newcomer` and the
  // pair search below all rely on that place.
  state.run.entries.push_back(challenger);
  state.digests.push_back(digest);
  state.ages.push_back(0);
  round_robin_pairs(state.run);
  if (!play_with_store(store, state.run, jobs, progress, error)) return failed(challenge_status::store_failed, error);
  for (const pair_t& p : state.run.pairs) {
    // The first refused pair ends the challenge before anything is ranked or recorded. One
    // trailing newline is dropped so that the caller can end the line itself.
    if (p.refusal.empty()) continue;
    std::string why = p.refusal;
    if (!why.empty() && why.back() == '\n') why.pop_back();
    return failed(challenge_status::pair_refused,
                  state.run.entries[p.first].file + " against " + state.run.entries[p.second].file + ": " + why);
  }
  const challenge_outcome_t outcome = decide_challenge(state.run, hill.size);
  challenge_result_t r;
  // Only the expected number: a trial clears it, and when another challenge came first this result
  // is discarded.
  r.id = last + 1;
  r.rank = outcome.challenger_rank;
  r.warriors = state.run.entries.size();
  if (outcome.left) {
    const entry_t& e = state.run.entries[outcome.left->entry];
    r.pushed_off = e.warrior.name + " (" + e.file + ")";
  }
  r.standings = standings_of(state, outcome);
  const std::size_t newcomer = state.run.entries.size() - 1;
  // It stays out only when the one pushed off is the challenger itself; with room left on the hill
  // nobody leaves and it enters.
  r.entered = !outcome.left || outcome.left->entry != newcomer;
  // The challenger against each member, in the challenge's rank order.
  const ranking_t ranking = rank_run(state.run);
  // This ranking still holds everyone who played, so a member pushed off also appears among the
  // opponents.
  for (const ranking_row_t& row : ranking.rows) {
    if (row.entry == newcomer) {
      r.score = row.score;
      continue;
    }
    for (const pair_t& p : state.run.pairs) {
      // The newcomer has the highest index and is looked for as the pair's second warrior; the
      // tally is taken from that side, so wins are the challenger's.
      if (p.first != row.entry || p.second != newcomer) continue;
      const entry_t& m = state.run.entries[row.entry];
      const tally_t t = tally_of(p, false);
      r.against.push_back({state.digests[row.entry], m.warrior.name, m.warrior.author, m.file,
                           static_cast<std::int32_t>(t.wins), static_cast<std::int32_t>(t.losses),
                           static_cast<std::int32_t>(t.ties), t.score(hill.settings.rounds)});
    }
  }
  // A trial stops short of the record, but its pairs went through the store like those of any
  // challenge. Rank, score and standings stay filled in.
  if (trial) {
    r.id = 0;
    r.entered = false;
    return r;
  }
  // Built before the record because both are written together. The replace handler puts a
  // substitute for bytes that are not UTF-8, where dump would otherwise throw on a warrior's name.
  // A retry writes over the earlier result.
  if (origin.submission != 0) origin.result = result_json(r).dump(-1, ' ', false, json::error_handler_t::replace);
  const stored_warrior_t stored{digest, challenger.source, challenger.file};
  // When `meanwhile` is set the failure returned here is dropped by challenge(), which tries
  // again.
  if (!store.record_challenge(last, hill, stored, r.rank, r.standings, error, &meanwhile, origin)) {
    return failed(challenge_status::store_failed, error);
  }
  return r;
}

// The hill's history for the page and the JSON: each challenge, and each
// current member's rank after it.
bool add_history(store_t& store, shown_hill_t& shown, std::string& error) {
  const std::vector<challenge_record_t> records = store.challenges(error);
  if (!error.empty()) return false;
  const hill_state_t& state = shown.state;
  std::map<digest_t, std::string> names;
  // Remembers each name, so a source that turns up in many challenges is assembled once. The file
  // name stands in when the source does not assemble or names no warrior. A store failure stays in
  // `error` until the end of add_history.
  auto name_of = [&](const digest_t& d) -> std::string {
    if (auto it = names.find(d); it != names.end()) return it->second;
    std::string name;
    if (std::optional<stored_warrior_t> w = store.warrior(d, error); w) {
      entry_t e;
      std::string ignored;
      name = entry_of(*w, state.hill.settings, e, ignored) && !e.warrior.name.empty() ? e.warrior.name : w->file;
    }
    names[d] = name;
    return name;
  };
  hill_history_t& h = shown.history;
  // One line per current member in rank order, one column per challenge: 3 members and 10
  // challenges give 3 lines of 10. A 0 that remains means the member was not on the hill after
  // that challenge.
  h.ranks.assign(shown.ranking.rows.size(), std::vector<std::int32_t>(records.size(), 0));
  std::map<digest_t, std::size_t> row_of;
  for (std::size_t k = 0; k < shown.ranking.rows.size(); ++k) row_of[state.digests[shown.ranking.rows[k].entry]] = k;
  for (std::size_t c = 0; c < records.size(); ++c) {
    const challenge_record_t& r = records[c];
    challenge_line_t line;
    line.id = r.id;
    line.challenger = name_of(r.challenger);
    line.rank = r.rank;
    line.time = r.time;
    line.kind = r.kind;
    for (const standing_t& s : r.standings) {
      if (s.left) line.left = name_of(s.digest);
      // A rank held while leaving is not entered, so a warrior that was pushed off and came back
      // shows 0 at the challenge that removed it.
      if (auto it = row_of.find(s.digest); it != row_of.end() && !s.left) h.ranks[it->second][c] = s.rank;
    }
    h.challenges.push_back(std::move(line));
  }
  return error.empty();
}

}  // namespace

std::string differences(const kept_hill_t& kept, const kept_hill_t& given, const options_given_t& given_options) {
  std::string out;
  // Each difference starts with "; ", and the return cuts the first two characters, so one or many
  // read alike: "; rounds 50 where the hill has 100" loses only its leading separator.
  auto differ = [&](const char* what, std::int64_t k, std::int64_t g) {
    if (k != g) out += std::string("; ") + what + " " + std::to_string(g) + " where the hill has " + std::to_string(k);
  };
  if (given_options.settings) {
    differ("core size", kept.settings.coresize, given.settings.coresize);
    differ("cycles", kept.settings.cycles, given.settings.cycles);
    differ("processes", kept.settings.maxprocs, given.settings.maxprocs);
    differ("length", kept.settings.maxlen, given.settings.maxlen);
    differ("distance", kept.settings.minsep, given.settings.minsep);
    if (kept.settings.pspace_allowed != given.settings.pspace_allowed) {
      out += given.settings.pspace_allowed ? "; p-space where the hill has none" : "; no p-space where the hill has it";
    }
  }
  if (given_options.rounds) differ("rounds", kept.settings.rounds, given.settings.rounds);
  if (given_options.seed) differ("seed", kept.seed, given.seed);
  if (given_options.size) differ("size", kept.size, given.size);
  return out.empty() ? out : out.substr(2);
}

json result_json(const challenge_result_t& r) {
  // Scores are rounded to hundredths, so 123.456 is given as 123.46.
  auto two = [](double x) { return std::round(x * 100.0) / 100.0; };
  json j;
  // An id of 0 marks a trial, which has no number, and becomes null.
  j["challenge"] = r.id == 0 ? json(nullptr) : json(r.id);
  j["rank"] = r.rank;
  j["of"] = r.warriors;
  j["score"] = two(r.score);
  j["entered"] = r.entered;
  j["pushed_off"] = r.pushed_off.empty() ? json(nullptr) : json(r.pushed_off);
  j["against"] = json::array();
  for (const opponent_result_t& a : r.against) {
    j["against"].push_back(json{{"digest", hex(a.digest)}, {"name", a.name}, {"author", a.author}, {"file", a.file},
                                {"wins", a.wins}, {"losses", a.losses}, {"ties", a.ties}, {"score", two(a.score)}});
  }
  return j;
}

challenge_result_t challenge(store_t& store, const kept_hill_t& hill, const entry_t& challenger, unsigned jobs,
                             bool progress, challenge_origin_t origin, bool trial) {
  // A trial skips this search, so it is played even when its batch is recorded.
  if (origin.batch && !trial) {
    std::string error;
    const std::optional<challenge_record_t> done = store.batch_challenge(*origin.batch, origin.batch_index, error);
    if (!error.empty()) return failed(challenge_status::store_failed, error);
    if (done) {
      auto name_of = [&](const digest_t& d) {
        std::optional<stored_warrior_t> w = store.warrior(d, error);
        entry_t e;
        std::string ignored;
        return w && entry_of(*w, hill.settings, e, ignored) ? e.warrior.name + " (" + e.file + ")" : std::string();
      };
      challenge_result_t r;
      r.id = done->id;
      r.rank = done->rank;
      // The standings hold the hill after the challenge and the one that left, so 20 that stayed
      // and 1 pushed off give 21 warriors.
      r.warriors = done->standings.size();
      r.recorded_before = true;
      r.standings = done->standings;
      for (const standing_t& st : done->standings) {
        if (st.left) r.pushed_off = name_of(st.digest);
        if (st.digest == done->challenger) r.entered = !st.left;
      }
      // name_of may have met a store failure while reading the warrior, so `error` is tested once
      // more. The score and `against` are not rebuilt from the record and keep their defaults.
      if (!error.empty()) return failed(challenge_status::store_failed, error);
      return r;
    }
  }
  // Repeats until no other challenge came first. A trial does not reach the record, so it goes
  // round once.
  for (;;) {
    bool meanwhile = false;
    challenge_result_t r = try_challenge(store, hill, challenger, jobs, progress, origin, trial, meanwhile);
    if (!meanwhile) return r;
  }
}

bool remove_member(store_t& store, const kept_hill_t& hill, const digest_t& member, const std::string& kind,
                   std::string& error) {
  for (;;) {
    // As in try_challenge, the last number is read before the members so that a change before the
    // record is noticed.
    const std::int64_t last = store.last_challenge(error);
    if (!error.empty()) return false;
    hill_state_t state;
    if (!load_hill(store, hill, state, error)) return false;
    const auto it = std::find(state.digests.begin(), state.digests.end(), member);
    // Returns with `error` still empty, which is how the caller tells a stranger from a store
    // failure.
    if (it == state.digests.end()) return false;
    const std::size_t gone = static_cast<std::size_t>(it - state.digests.begin());
    round_robin_pairs(state.run);
    if (!play_with_store(store, state.run, 1, false, error)) return false;
    std::int32_t rank = 0;
    double score = 0;
    // The member is still in this ranking, which gives the rank and score it leaves with.
    for (const ranking_row_t& row : rank_run(state.run).rows) {
      if (row.entry == gone) {
        rank = row.rank;
        score = row.score;
      }
    }
    // The member taken off goes as if pushed off, with its rank before; the
    // others are ranked among themselves and keep their ages.
    std::vector<std::size_t> stay;
    for (std::size_t k = 0; k < state.run.entries.size(); ++k) {
      if (k != gone) stay.push_back(k);
    }
    std::vector<standing_t> standings{{member, rank, score, state.ages[gone], true}};
    for (const ranking_row_t& row : rank_run(keep_entries(state.run, stay)).rows) {
      // keep_entries numbers the remaining entries anew, and `stay` leads back: with member 1 of 0
      // to 3 gone, `stay` is {0, 2, 3} and new entry 1 is old entry 2.
      const std::size_t e = stay[row.entry];
      standings.push_back({state.digests[e], row.rank, row.score, state.ages[e], false});
    }
    challenge_origin_t origin;
    origin.kind = kind;
    bool meanwhile = false;
    const stored_warrior_t stored{member, state.run.entries[gone].source, state.run.entries[gone].file};
    if (store.record_challenge(last, hill, stored, rank, standings, error, &meanwhile, origin)) return true;
    if (!meanwhile) return false;
    // Text left from the lost attempt would make the next turn's test of `error` fail.
    error.clear();
  }
}

// Expects a new `shown`, since the ages are appended. The order matters: pairs need the loaded
// members, the ranking needs the played pairs, and the history needs the ranking's rows.
bool show(store_t& store, const kept_hill_t& hill, unsigned jobs, shown_hill_t& shown, std::string& error) {
  if (!load_hill(store, hill, shown.state, error)) return false;
  run_t& run = shown.state.run;
  round_robin_pairs(run);
  if (!play_with_store(store, run, jobs, false, error)) return false;
  shown.ranking = rank_run(run);
  shown.history.size = hill.size;
  // These ages follow the rank order, while `state.ages` keeps the order of the entries.
  for (const ranking_row_t& row : shown.ranking.rows) shown.history.ages.push_back(shown.state.ages[row.entry]);
  shown.title = "skirmond-hill: the kept hill" + (hill.hill.empty() ? "" : " (" + hill.hill + ")");
  return add_history(store, shown, error);
}

}  // namespace skirmond_hill
