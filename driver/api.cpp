// The library's entry points: assembly, the checks, and battles on the
// battle object, over the assembler, the engine and the battle run.
#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#else
#include <filesystem>
#include <system_error>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "assembler/asm_state.h"
#include "assembler/assemble.h"
#include "driver/args.h"
#include "driver/battle.h"
#include "driver/random.h"
#include "driver/run.h"
#include "driver/watch.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

namespace {

inline constexpr std::string_view minSepTooSmallMsg = "minimum separation must be >= longest warrior\n";
inline constexpr std::string_view tooLargeMsg = "warriors too large to fit into core\n";
inline constexpr std::string_view noWarriorMsg = "no warrior\n";
inline constexpr std::string_view warriorCountMsg = "the number of warriors differs from the settings\n";

inline constexpr std::string_view stoppedMsg = "stopped\n";

refusal_t refuse(std::string_view message, failure_kind kind) { return {std::string(message), 1, kind}; }

assembly_t assembly_of(const asm_state_t& as, std::int32_t code, warrior_t&& warrior) {
  assembly_t a;
  a.code = code;
  switch (as.fatal) {
    case asm_fatal::too_many_reports:
      a.status = assembly_status::too_many_reports;
      a.kind = failure_kind::too_many_reports;
      break;
    case asm_fatal::out_of_memory:
      a.status = assembly_status::out_of_memory;
      a.kind = failure_kind::out_of_memory;
      break;
    case asm_fatal::internal_error:
      a.status = assembly_status::internal_error;
      a.kind = failure_kind::internal_error;
      break;
    case asm_fatal::none:
      a.status = code == 0 ? assembly_status::ok : assembly_status::failed;
      a.kind = code != 0 ? failure_kind::assembly_failed
               : warrior.length == 0 ? failure_kind::no_code
                                     : failure_kind::none;
      break;
  }
  a.internal_error = as.internal_error;
  a.reports.reserve(as.reports.size());
  for (const asm_report_rec_t& r : as.reports) a.reports.push_back({r.is_error, r.line_no, r.text});
  a.warrior = std::move(warrior);
  return a;
}

}  // namespace

void reset_pspaces(battle_t& battle) {
  for (std::uint32_t k = 0; k < battle.nwarriors; ++k) {
    pspace_t& p = *battle.pspace_store[k];
    pspace_clear(p);
    pspace_set(p, 0, static_cast<std::uint16_t>(battle.settings.coresize - 1));
    battle.pspaces[k] = &p;
  }
}

namespace {

constexpr settings_t hill(std::uint32_t coresize, std::int32_t cycles, std::uint32_t maxprocs, std::int32_t maxlen,
                        std::uint32_t minsep) {
  settings_t s;
  s.coresize = coresize;
  s.cycles = cycles;
  s.maxprocs = maxprocs;
  s.maxlen = maxlen;
  s.minsep = minsep;
  return s;
}

constexpr hill_settings_t hills[] = {
    {"94nop", "the '94 draft without p-space", hill(8000, 80000, 8000, 100, 100)},
    {"94", "the '94 draft with p-space", hill(8000, 80000, 8000, 100, 100)},
    {"tiny", "a tiny core", hill(800, 8000, 800, 20, 20)},
    {"lp", "limited processes", hill(8000, 80000, 8, 200, 200)},
    {"94x", "the large core", hill(55440, 500000, 10000, 200, 200)},
};

}  // namespace

std::span<const hill_settings_t> hill_table() { return hills; }

const hill_settings_t* find_hill(std::string_view name) {
  for (const hill_settings_t& h : hills) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

bool battle_alloc(battle_t& battle, const settings_t& settings) {
  const std::uint32_t n = settings.warriors;
  battle.settings = settings;
  battle.nwarriors = n;
  battle.pspace_size = pspace_size_of(settings);
  bool ok = table_alloc(battle.positions, n);
  ok = table_alloc(battle.starting_order, n) && ok;
  ok = table_alloc(battle.saved_pspaces, n) && ok;
  ok = table_alloc(battle.pspaces, n) && ok;
  ok = table_alloc(battle.pspace_store, n) && ok;
  if (!ok) return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    battle.pspace_store[k] = pspace_alloc(battle.pspace_size);
    if (!battle.pspace_store[k]) return false;
  }
  reset_pspaces(battle);
  return sim_alloc(battle.engine, settings.coresize, settings.maxprocs, n);
}

void battle_deleter_t::operator()(battle_t* battle) const noexcept { delete battle; }

battle_ptr battle_create(const settings_t& settings) {
  battle_ptr battle(new (std::nothrow) battle_t);
  if (!battle) return nullptr;
  try {
    if (!battle_alloc(*battle, settings)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return battle;
}

assembly_t assemble(std::string_view source, const settings_t& settings, std::ostream* diagnostics) {
  asm_state_t as;
  as.settings = settings;
  as.diagnostics = diagnostics;
  warrior_t warrior;
  const std::int32_t code = assemble_warrior_text(as, source, warrior);
  return assembly_of(as, code, std::move(warrior));
}

assembly_t assemble_file(std::string_view path, const settings_t& settings, std::ostream* diagnostics,
                         stdin_state_t* stdin_state) {
  asm_state_t as;
  as.settings = settings;
  as.diagnostics = diagnostics;
  warrior_t warrior;
  if (path.empty()) {
    if (stdin_state != nullptr) as.stdin_state = stdin_state->redcode;
    const std::int32_t code = assemble_warrior(as, path, warrior);
    if (stdin_state != nullptr) stdin_state->redcode = as.stdin_state;
    return assembly_of(as, code, std::move(warrior));
  }
  // The file is opened here, so that what the system said of it is kept; the
  // assembler reports a file it cannot open in its own words.
  const std::string name(path);
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "r"), &std::fclose);
  int os_error = file == nullptr ? (errno != 0 ? errno : ENOENT) : 0;
#if defined(__unix__) || defined(__APPLE__)
  // The file opened is the one asked about, however the name changes meanwhile.
  struct stat info {};
  if (file != nullptr && ::fstat(::fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) os_error = EISDIR;
#else
  std::error_code not_known;
  if (file != nullptr && std::filesystem::is_directory(name, not_known)) os_error = EISDIR;
#endif
  const std::int32_t code = file == nullptr ? assemble_warrior(as, path, warrior)
                                            : assemble_warrior_stream(as, file.get(), path, false, warrior);
  if (file != nullptr && os_error == 0 && std::ferror(file.get())) os_error = errno != 0 ? errno : EIO;
  assembly_t a = assembly_of(as, code, std::move(warrior));
  if (os_error != 0 && a.status == assembly_status::failed) {
    a.status = assembly_status::cannot_open;
    a.kind = failure_kind::cannot_open;
    a.os_error = os_error;
  }
  return a;
}

std::string_view failure_kind_name(failure_kind kind) {
  switch (kind) {
    case failure_kind::none: return "none";
    case failure_kind::bad_options: return "bad_options";
    case failure_kind::bad_settings: return "bad_settings";
    case failure_kind::bad_warriors: return "bad_warriors";
    case failure_kind::bad_request: return "bad_request";
    case failure_kind::cannot_open: return "cannot_open";
    case failure_kind::no_code: return "no_code";
    case failure_kind::assembly_failed: return "assembly_failed";
    case failure_kind::too_many_reports: return "too_many_reports";
    case failure_kind::out_of_memory: return "out_of_memory";
    case failure_kind::internal_error: return "internal_error";
    case failure_kind::stopped: return "stopped";
  }
  return "unknown";
}

std::string_view assembly_status_name(assembly_status status) {
  switch (status) {
    case assembly_status::ok: return "ok";
    case assembly_status::failed: return "failed";
    case assembly_status::too_many_reports: return "too_many_reports";
    case assembly_status::out_of_memory: return "out_of_memory";
    case assembly_status::internal_error: return "internal_error";
    case assembly_status::cannot_open: return "cannot_open";
  }
  return "unknown";
}

refusal_t check_settings(const settings_t& s) {
  if (s.cycles <= 0) return refuse(cyclesMsg, failure_kind::bad_settings);
  if (s.coresize == 0) return refuse(coreSizeMsg, failure_kind::bad_settings);
  if (s.coresize > max_coresize) return refuse(coreSizeLimitMsg, failure_kind::bad_settings);
  if (s.maxprocs == 0) return refuse(maxProcsMsg, failure_kind::bad_settings);
  if (s.minsep == 0 || s.minsep > INT32_MAX) return refuse(minSepMsg, failure_kind::bad_settings);
  if (s.maxlen <= 0) return refuse(maxLenMsg, failure_kind::bad_settings);
  if (s.warriors == 0) return refuse(noWarriorMsg, failure_kind::bad_settings);
  return {};
}

refusal_t check_warriors(const settings_t& s, std::span<const warrior_t* const> warriors) {
  const auto n = static_cast<std::uint32_t>(warriors.size());
  if (n != s.warriors) return refuse(warriorCountMsg, failure_kind::bad_warriors);
  for (std::uint32_t k = 0; k < n; ++k) {
    if (warriors[k] == nullptr || warriors[k]->length == 0) {
      return refuse("warrior " + std::to_string(k) + " has no code\n", failure_kind::bad_warriors);
    }
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    if (s.minsep < static_cast<std::uint32_t>(warriors[k]->length)) return refuse(minSepTooSmallMsg, failure_kind::bad_warriors);
  }
  // Formed in 64 bits so that a huge minsep cannot wrap into a small product.
  if (std::uint64_t{s.coresize} < std::uint64_t{n} * s.minsep) return refuse(tooLargeMsg, failure_kind::bad_warriors);
  // Images the assembler made for these settings always pass; one made for
  // another core, or by hand, must not put a field beyond the core.
  for (std::uint32_t k = 0; k < n; ++k) {
    const warrior_t& w = *warriors[k];
    bool fits = w.coresize == s.coresize && static_cast<std::size_t>(w.length) == w.code.size() && w.start >= 0;
    for (const insn_t& cell : w.code) fits = fits && cell.a < s.coresize && cell.b < s.coresize;
    if (!fits) {
      return refuse("warrior " + std::to_string(k) + " was not assembled for this core\n", failure_kind::bad_warriors);
    }
  }
  return {};
}

battle_outcome_t battle_play(battle_t& battle, std::span<const warrior_t* const> warriors,
                             const battle_options_t& options) {
  battle_outcome_t outcome;
  outcome.refusal = check_warriors(battle.settings, warriors);
  if (outcome.refusal.refused()) return outcome;
  battle.warriors.assign(warriors.begin(), warriors.end());
  reset_pspaces(battle);
  std::optional<battle_result_t> result;
  const bool played = watched_play(options, battle.settings.rounds, [&](const play_watch_t& watch) {
    result = run_battle(battle, options, watch);
    return result.has_value();
  });
  battle.warriors.clear();
  if (!played) {
    outcome.refusal = refuse(stoppedMsg, failure_kind::stopped);
    return outcome;
  }
  outcome.result = std::move(*result);
  return outcome;
}

battle_outcome_t play_battle(std::span<const warrior_t* const> warriors, settings_t settings,
                             const battle_options_t& options) {
  settings.warriors = static_cast<std::uint32_t>(warriors.size());
  battle_outcome_t outcome;
  outcome.refusal = check_settings(settings);
  if (outcome.refusal.refused()) return outcome;
  battle_ptr battle = battle_create(settings);
  if (!battle) {
    outcome.refusal = refuse(allocFailedMsg, failure_kind::out_of_memory);
    return outcome;
  }
  return battle_play(*battle, warriors, options);
}

round_trace_t trace_round(std::span<const warrior_t* const> warriors, settings_t settings,
                          const battle_options_t& options, std::uint32_t round, std::uint64_t max_cycles) {
  settings.warriors = static_cast<std::uint32_t>(warriors.size());
  round_trace_t trace;
  trace.refusal = check_settings(settings);
  if (trace.refusal.refused()) return trace;
  if (round >= settings.rounds) {
    trace.refusal = refuse("round " + std::to_string(round + 1) + " is beyond the battle's " +
                               std::to_string(settings.rounds) + " rounds\n",
                           failure_kind::bad_request);
    return trace;
  }
  battle_ptr battle = battle_create(settings);
  if (!battle) {
    trace.refusal = refuse(allocFailedMsg, failure_kind::out_of_memory);
    return trace;
  }
  trace.refusal = check_warriors(settings, warriors);
  if (trace.refusal.refused()) return trace;
  battle_t& b = *battle;
  b.warriors.assign(warriors.begin(), warriors.end());
  reset_pspaces(b);
  const std::uint32_t n = b.nwarriors;
  trace.round = round;
  trace.coresize = settings.coresize;
  trace.warriors = n;
  trace.log.max_cycles = max_cycles;
  round_result_t rr;
  const bool played = watched_play(options, std::uint64_t{round} + 1, [&](const play_watch_t& watch) {
    rr = trace_battle_round(b, options, watch, round, trace.log, trace.initial_core, trace.record);
    return !rr.stopped;
  });
  if (!played) {
    b.warriors.clear();
    round_trace_t stopped;
    stopped.refusal = refuse(stoppedMsg, failure_kind::stopped);
    return stopped;
  }
  trace.positions = b.positions;
  for (const field_t s : b.starting_order) trace.starts.push_back(static_cast<field_t>(s % settings.coresize));
  for (std::uint32_t k = 0; k < n; ++k) trace.slot_warrior.push_back((round + k) % n);
  trace.initial_owner.assign(settings.coresize, -1);
  for (std::uint32_t w = 0; w < n; ++w) {
    for (std::size_t i = 0; i < warriors[w]->code.size(); ++i) {
      trace.initial_owner[(b.positions[w] + i) % settings.coresize] = static_cast<std::int32_t>(w);
    }
  }
  trace.final_core.assign(b.engine.core.data(), b.engine.core.data() + settings.coresize);
  for (std::uint32_t w = 0; w < n; ++w) trace.outcomes.push_back(pspace_get(*b.saved_pspaces[w], 0));
  for (const std::int32_t slot : rr.deaths) trace.deaths.push_back(trace.slot_warrior[static_cast<std::size_t>(slot)]);
  b.warriors.clear();
  return trace;
}

unsigned thread_setting() {
  const char* text = std::getenv("SKIRMOND_THREADS");
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && v > 0 ? static_cast<unsigned>(std::min<long>(v, 1024)) : 0;
}

unsigned default_threads() {
  if (const unsigned chosen = thread_setting(); chosen != 0) return chosen;
#if defined(__linux__)
  // The CPUs this process may run on, which taskset or a container may make
  // fewer than the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  return 1;
#else
  return std::max(std::thread::hardware_concurrency(), 1u);
#endif
}

double hill_score(std::int64_t wins, std::int64_t ties, std::uint64_t rounds) {
  return rounds == 0 ? 0.0 : static_cast<double>(3 * wins + ties) * 100.0 / static_cast<double>(rounds);
}

double hill_score(const battle_result_t& result, std::uint32_t warrior) {
  return hill_score(result.wins(warrior), result.ties(warrior), result.rounds);
}

std::int32_t seed_from_time() { return seed_from_clock(static_cast<std::uint32_t>(std::time(nullptr))); }

}  // namespace skirmond
