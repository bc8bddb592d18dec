// skirmond as a library: assemble Redcode warriors once and play battles of
// them, on as many threads as you like, with every result exactly as the
// skirmond program prints it. Nothing here prints unless given a stream, ends
// the process or keeps state between calls; failures come back as values.
//
//   skirmond::settings_t s;                        // the 94 hill's settings
//   auto a = skirmond::assemble_file("examples/imp.red", s, &std::cerr);
//   auto b = skirmond::assemble_file("examples/dwarf.red", s, &std::cerr);
//   s.rounds = 200;
//   skirmond::battle_options_t o;                  // seed 0, all threads
//   auto r = skirmond::play_battle({&a.warrior, &b.warrior}, s, o);
//   if (!r.refusal.refused()) std::cout << r.result.wins(0) << '\n';
//
// Every call that takes warriors takes them as a span of pointers (from a
// vector or an array) or as a braced list, as above.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/isa.h"
#include "core/settings.h"
#include "core/trace_log.h"
#include "core/warrior.h"

namespace skirmond {

inline constexpr int version_major = 0;
inline constexpr int version_minor = 1;

// Why something was not done: the message as the skirmond program prints it
// (with its line end) and its kind (core/failure.h), from which exit_status()
// (command_line.h) gives the program's status. An empty message means nothing
// was refused.
struct refusal_t {
  std::string message;
  failure_kind kind = failure_kind::none;
  bool refused() const { return !message.empty(); }
};

// ---- Hills -------------------------------------------------------------------

// The usual settings of a public hill, by name: "94nop" (the only one without
// p-space: its warriors may not hold LDP or STP), "94", "tiny", "lp"
// (limited processes) and "94x" (the large core).
struct hill_settings_t {
  std::string_view name;
  std::string_view description;
  settings_t settings;
};
[[nodiscard]] std::span<const hill_settings_t> hill_table();
// The hill of that name, or null.
[[nodiscard]] const hill_settings_t* find_hill(std::string_view name);

// ---- Assembly ----------------------------------------------------------------

// One error or warning of an assembly as data, in the order it was printed:
// the source line it names (0 when it names none) and its message without
// the "Error in line N: '...'" heading or the line end. Repeats on a line,
// which the printed text only counts, are not listed again.
struct assembly_report_t {
  bool is_error = false;
  std::uint32_t line = 0;
  std::string message;
};

struct assembly_t {
  // none for a warrior that can be played; no_code for one that assembled
  // cleanly to no instruction, which a battle then refuses; assembly_failed
  // when errors were reported; cannot_open for a file that could not be
  // opened or read (a folder, a missing file, ...); too_many_reports,
  // out_of_memory or internal_error when the assembler gave up.
  failure_kind kind = failure_kind::none;
  warrior_t warrior;           // empty unless assembled()
  std::string internal_error;  // the consistency message (the program prints it on standard output)
  std::vector<assembly_report_t> reports;  // every printed error and warning
  int os_error = 0;  // with cannot_open: the system's error number (ENOENT, EISDIR, EACCES, ...)
  // The assembler ran to its end without an error (warnings may have been
  // reported); the warrior may still have no code.
  bool assembled() const { return kind == failure_kind::none || kind == failure_kind::no_code; }
  // Abandoned: the program stops at such an assembly, while after a failed
  // one, or a file it cannot open, it goes on to refuse the battle.
  bool fatal() const {
    return kind == failure_kind::too_many_reports || kind == failure_kind::out_of_memory ||
           kind == failure_kind::internal_error;
  }
};

// Where standard input stands between assemblies: several warriors can follow
// one another on it, each beginning with a ";redcode" line.
struct stdin_state_t {
  std::uint8_t redcode = 0;
};

// Assembles a source text under the settings, which it publishes as the
// predefined symbols. Diagnostics (errors, warnings and their summary, exactly
// as the program prints them) go to `diagnostics`, or nowhere when it is null.
// Under settings without p-space (pspace_allowed false) each LDP or STP line
// is an error, "LDP and STP are not allowed: no p-space on hill 94nop"
// (naming the hill whose settings they are, else "under these settings").
[[nodiscard]] assembly_t assemble(std::string_view source, const settings_t& settings, std::ostream* diagnostics);

// Assembles a file; an empty name reads standard input, continuing from
// `stdin_state` when one is given.
[[nodiscard]] assembly_t assemble_file(std::string_view path, const settings_t& settings,
                                       std::ostream* diagnostics, stdin_state_t* stdin_state = nullptr);

// ---- Checks ------------------------------------------------------------------

// The settings' own refusals, in the program's order: "cycles must be > 0",
// "core size must be > 0", "core size must be <= 65536", "max processes must be
// > 0", "minimum warrior separation must be > 0", "maximum warrior length must
// be > 0", and no warrior at all.
[[nodiscard]] refusal_t check_settings(const settings_t& settings);

// The warriors' refusals: one that has no code; one longer than the maximum
// length ("warrior 1 is 120 instructions long, longer than the maximum length
// 100"); one that holds LDP or STP under settings without p-space ("warrior 1
// holds LDP at offset 3; LDP and STP are not allowed: no p-space on hill
// 94nop"); one longer than the minimum separation; more than fit into the
// core; and an image assembled for another core size or holding a field
// beyond it. The assembler never makes an image that fails the second and
// the third under the settings it assembled for; images built from
// instructions, or assembled for other settings, can.
[[nodiscard]] refusal_t check_warriors(const settings_t& settings, std::span<const warrior_t* const> warriors);
[[nodiscard]] inline refusal_t check_warriors(const settings_t& settings,
                                            std::initializer_list<const warrior_t*> warriors) {
  return check_warriors(settings, std::span<const warrior_t* const>(warriors.begin(), warriors.size()));
}

// ---- Battles -----------------------------------------------------------------

// Rounds played so far out of the rounds asked for, reported while a battle
// (or a set of battles) plays.
using progress_hook_t = std::function<void(std::uint64_t rounds_done, std::uint64_t rounds_asked)>;

struct battle_options_t {
  std::int32_t seed = 0;            // the run's seed; the program takes it from the clock
  std::int32_t fixed_position = 0;  // where warrior 1 goes in the first round; 0 for none
  bool early_end = true;            // end a round once every warrior holds more processes than its share
  unsigned threads = 0;             // 0: SKIRMOND_THREADS, else the CPUs the process may run on
  std::ostream* log = nullptr;      // round log lines, "cycles:left:position:outcome", in round order
  bool keep_log = false;            // also keep every round's record in the result

  // When set, play ends soon after *stop becomes true: between rounds, and
  // within a round after at most 65536 cycles (a few thousand in battles).
  // The call then comes back refused with kind stopped and no numbers (the
  // round log may already hold lines of the rounds played). The flag is only
  // read, from any of the threads that play.
  const std::atomic<bool>* stop = nullptr;

  // When set, the rounds play on threads of their own and the calling thread
  // only watches them: it calls progress every progress_interval while they
  // play, and once more when they have ended (with rounds_done equal to
  // rounds_asked unless play was stopped). The hook runs on the calling
  // thread, never on two threads at once, so it may set *stop, or throw: the
  // play is then stopped, every thread joined, and the exception passes on.
  progress_hook_t progress;
  std::chrono::milliseconds progress_interval{250};
};

// One round as the round log shows it.
struct round_record_t {
  std::int32_t cycles = 0;     // the cycle setting
  std::uint64_t left = 0;      // budget left when the round ended
  std::uint32_t position = 0;  // where warrior 1 was loaded (0 for a lone warrior)
  std::uint32_t outcome = 0;   // warrior 0's: survivors if it survived, else 0
};

struct battle_result_t {
  std::uint32_t warriors = 0;
  std::uint32_t rounds = 0;
  // warriors rows of warriors + 1 counters, as the program prints them with
  // -m: column c < warriors the rounds the warrior survived with exactly
  // c + 1 alive, column warriors the rounds it died.
  std::vector<std::int32_t> table;
  std::vector<round_record_t> log;  // when keep_log was set

  std::int32_t count(std::uint32_t warrior, std::uint32_t column) const {
    return table[warrior * (warriors + 1) + column];
  }
  std::int32_t wins(std::uint32_t warrior) const { return count(warrior, 0); }
  std::int32_t losses(std::uint32_t warrior) const { return count(warrior, warriors); }
  // Rounds survived with others alive.
  std::int32_t ties(std::uint32_t warrior) const {
    std::int32_t sum = 0;
    for (std::uint32_t c = 1; c < warriors; ++c) sum += count(warrior, c);
    return sum;
  }
};

// A battle's buffers, made once for its settings and reused for any number of
// battles of that many warriors. One battle object serves one call at a time.
struct battle_t;
struct battle_deleter_t {
  void operator()(battle_t* battle) const noexcept;
};
using battle_ptr = std::unique_ptr<battle_t, battle_deleter_t>;

// What the program prints (on standard output) when a battle's memory cannot
// be had.
inline constexpr std::string_view alloc_failed_message = "memory alloc failed.\n";

// Null when the memory cannot be had (the program then prints alloc_failed_message).
// Settings must have passed check_settings.
[[nodiscard]] battle_ptr battle_create(const settings_t& settings);

struct battle_outcome_t {
  refusal_t refusal;  // when refused, nothing was played
  battle_result_t result;
};

// Plays settings.rounds rounds of the warriors (as many as settings.warriors)
// after check_warriors. Rounds run on several threads when no warrior can
// reach its p-space; the numbers are the same for any thread count.
[[nodiscard]] battle_outcome_t battle_play(battle_t& battle, std::span<const warrior_t* const> warriors,
                                           const battle_options_t& options);
[[nodiscard]] inline battle_outcome_t battle_play(battle_t& battle, std::initializer_list<const warrior_t*> warriors,
                                                  const battle_options_t& options) {
  return battle_play(battle, std::span<const warrior_t* const>(warriors.begin(), warriors.size()), options);
}

// battle_create, check_settings and battle_play in one call; settings.warriors
// is taken from the number of warriors.
[[nodiscard]] battle_outcome_t play_battle(std::span<const warrior_t* const> warriors, settings_t settings,
                                           const battle_options_t& options);
[[nodiscard]] inline battle_outcome_t play_battle(std::initializer_list<const warrior_t*> warriors, settings_t settings,
                                                  const battle_options_t& options) {
  return play_battle(std::span<const warrior_t* const>(warriors.begin(), warriors.size()), settings, options);
}

// The table as the program prints it: two lines of wins and ties for two
// warriors, else (or with matrix) a line of warriors + 1 numbers per warrior.
[[nodiscard]] std::string format_results(const battle_result_t& result, bool matrix = false);

// One round log line with its line end.
[[nodiscard]] std::string format_round(const round_record_t& record);

// The threads a battle uses when options.threads is 0: SKIRMOND_THREADS when
// it is set to a positive number, else the CPUs the process may run on.
[[nodiscard]] unsigned default_threads();

// The seed the program derives from the calendar clock.
[[nodiscard]] std::int32_t seed_from_time();

// ---- Watching a round ------------------------------------------------------

// One round of a battle recorded cycle by cycle (see core/trace_log.h), with what
// a viewer needs around it. Slot k of the round is warrior slot_warrior[k].
struct round_trace_t {
  refusal_t refusal;                        // when refused, nothing was played
  std::uint32_t round = 0;                  // counted from 0, as trace_round takes it; programs show round + 1
  std::uint32_t coresize = 0;
  std::uint32_t warriors = 0;
  std::vector<std::uint32_t> slot_warrior;  // by slot
  std::vector<field_t> positions;           // load address by warrior
  std::vector<field_t> starts;              // start address by slot
  std::vector<insn_t> initial_core;         // the core as loaded, before the first cycle
  std::vector<std::int32_t> initial_owner;  // by cell: the warrior loaded there, or -1
  std::vector<insn_t> final_core;           // the core when the round ended
  trace_log_t log;                          // the cycles, up to the cap
  round_record_t record;                    // the round as the round log shows it
  std::vector<std::uint16_t> outcomes;      // by warrior: survivors if it survived, else 0
  std::vector<std::uint32_t> deaths;        // warriors in order of death
};

// Plays the battle up to round `round` (counted from 0) exactly as
// play_battle does and records that round, its first max_cycles cycles in
// full (the round always plays to its end). Refused as play_battle refuses,
// and when the round is not among settings.rounds.
[[nodiscard]] round_trace_t trace_round(std::span<const warrior_t* const> warriors, settings_t settings,
                                        const battle_options_t& options, std::uint32_t round,
                                        std::uint64_t max_cycles);
[[nodiscard]] inline round_trace_t trace_round(std::initializer_list<const warrior_t*> warriors, settings_t settings,
                                               const battle_options_t& options, std::uint32_t round,
                                               std::uint64_t max_cycles) {
  return trace_round(std::span<const warrior_t* const>(warriors.begin(), warriors.size()), settings, options, round,
                     max_cycles);
}

// ---- Many battles ---------------------------------------------------------------

// One battle of a set: the warriors that play it, as indices into the set's
// list of warriors in battle order (any may appear in many battles), and the
// seed and fixed position play_battle would take for it.
struct battle_request_t {
  std::vector<std::uint32_t> warriors;
  std::int32_t seed = 0;
  std::int32_t fixed_position = 0;
};

struct battles_outcome_t {
  // The set's own refusal: bad settings, a round log asked for, memory for
  // no thread at all, or stopped. When stopped, the battles that had ended
  // keep their numbers and every other one is refused with kind stopped.
  refusal_t refusal;
  std::vector<battle_outcome_t> battles;  // by request, each as play_battle gives it
};

// Plays every requested battle under the settings (settings.warriors is taken
// from each battle) with the options' early end, threads, stop and progress
// (counted in rounds over all battles); each battle's seed and fixed position
// come from its request, and the options' are not used. A round log cannot be
// asked for. Every battle's numbers, or its refusal, are exactly those
// play_battle gives it, at any thread count: one pool of threads takes
// battles and stretches of their rounds from one queue until none is left,
// so that short and long battles together keep every thread busy. A battle in
// which some warrior can reach its p-space plays its rounds in order on one
// thread, as it must.
//
// `battle_done`, when given, is called once for each battle as soon as its
// last round has been played, with the battle's index among the requests and
// its numbers, so that a caller can keep each result the moment it is known.
// It runs on whichever thread played those rounds, one call at a time; an
// exception it throws stops the set and reaches the caller of play_battles.
// Battles refused at their checks, and those of a set of no rounds, are not
// played and not handed to it.
using battle_done_t = std::function<void(std::size_t battle, const battle_result_t& result)>;
[[nodiscard]] battles_outcome_t play_battles(std::span<const warrior_t* const> warriors,
                                             std::span<const battle_request_t> battles, const settings_t& settings,
                                             const battle_options_t& options, const battle_done_t& battle_done = {});

// The hill's score of a warrior over some rounds: 3 points a win and 1 a tie,
// per 100 rounds (0 for no rounds). A warrior's score on a hill is the sum of
// its scores against each of the others.
[[nodiscard]] double hill_score(std::int64_t wins, std::int64_t ties, std::uint64_t rounds);

// Warrior `warrior`'s hill score in a battle.
[[nodiscard]] double hill_score(const battle_result_t& result, std::uint32_t warrior);

// ---- Round robins ------------------------------------------------------------

// The version of the results: raised whenever a change to the assembler, the
// engine or the placement of a pair alters any battle's numbers, so that a
// store of results (skirmond-hill's, and the Python package's writes into
// it) keyed by it never serves a result of an earlier version.
inline constexpr std::int64_t results_version = 1;

// The 64-bit hash of a warrior's source (FNV-1a over its bytes) from which a
// round robin's pair positions come.
[[nodiscard]] std::uint64_t content_hash(std::string_view source);

// Where a round robin of seed `seed` places the second warrior of a pair in
// the pair's first round, from the two sources' content hashes in pair order
// only (adding or removing other warriors never changes it): minsep + 1 ..
// coresize - minsep, so that the pair plays as `skirmond -F
// POSITION` plays it; minsep itself when the core leaves no other place. The
// pair's battle also takes the position as its seed.
[[nodiscard]] std::int32_t pair_position(std::uint32_t seed, std::uint64_t first_hash, std::uint64_t second_hash,
                                         const settings_t& settings);

}  // namespace skirmond
