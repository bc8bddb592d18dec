// The store behind skirmond-hill --db: an SQLite file that keeps every pair's
// result under a key that decides it, and the hill that `challenge` keeps.
// The schema is described in docs/hill.md. A build without SQLite or
// OpenSSL has store_none.cpp in place of store.cpp: the same names, a store
// that never opens, and store_built() false.
//
// Every write is one transaction, so that a process killed at any moment
// leaves each pair either whole or absent, and two processes on one file
// agree: a pair's row depends only on its key, and a second insert of the
// same key is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "round_robin.h"

struct sqlite3;
struct sqlite3_stmt;

namespace skirmond_hill {

// A pair's row is keyed by the library's results_version (skirmond.h), so
// that rows of another version are simply not found.

// What marks an SQLite file as one of ours (PRAGMA application_id: "SKHL"),
// and the version of its schema (PRAGMA user_version). A store of a newer
// schema is refused. Schema 2 keeps whether the kept hill allows p-space; a
// store of schema 1, made when every hill allowed it, is upgraded to 2 when
// it is opened, its kept hill recorded as allowing p-space, as it was played.
inline constexpr std::int32_t store_application_id = 0x534B484C;
inline constexpr std::int32_t store_schema_version = 2;

// Whether this build has the store (--db, challenge and show).
bool store_built();

// The SHA-256 of a warrior's source.
using digest_t = std::array<unsigned char, 32>;
digest_t source_digest(std::string_view source);
std::string hex(const digest_t& d);

// The hill a challenge sequence keeps: its settings, rounds, seed and size.
struct kept_hill_t {
  std::string hill;  // the hill's name, empty when numbers were given
  sk::settings_t settings;
  std::uint32_t seed = 0;
  std::uint32_t size = 20;
};

// A warrior as the store keeps it.
struct stored_warrior_t {
  digest_t digest{};
  std::string source;
  std::string file;  // the file it came from, as named
};

// One warrior's line after a challenge.
struct standing_t {
  digest_t digest{};
  std::int32_t rank = 0;
  double score = 0;
  std::int32_t age = 0;  // challenges survived
  bool left = false;     // pushed off by this challenge
};

struct challenge_record_t {
  std::int64_t id = 0;
  digest_t challenger{};
  std::int32_t rank = 0;
  std::vector<standing_t> standings;  // in rank order
};

class store_t {
 public:
  // Opens (creating when absent) the store at `path`. A file that is not a
  // store of ours, or of a newer schema, is refused and left as it was; so
  // is a store that cannot be written when `writable`. The reason is in
  // `error` ("FILE: why").
  static std::unique_ptr<store_t> open(const std::string& path, bool writable, std::string& error);
  ~store_t();
  store_t(const store_t&) = delete;
  store_t& operator=(const store_t&) = delete;

  // The file, as named.
  const std::string& path() const { return path_; }

  // Fills the pair's position and numbers when the store holds them. False
  // with `error` empty when it does not, with `error` set when the store
  // could not be read.
  bool find(const sk::settings_t& s, std::uint32_t seed, const digest_t& first, const digest_t& second, pair_t& p,
            std::string& error);
  // Keeps a finished pair, in its own transaction.
  bool put(const sk::settings_t& s, std::uint32_t seed, const digest_t& first, const digest_t& second,
           const pair_t& p, std::string& error);

  // The kept hill, when a challenge has been played.
  std::optional<kept_hill_t> hill(std::string& error);
  // The members of the kept hill, oldest first, and their ages.
  std::vector<stored_warrior_t> members(std::vector<std::int32_t>& ages, std::string& error);
  // Every challenge, in order.
  std::vector<challenge_record_t> challenges(std::string& error);
  std::optional<stored_warrior_t> warrior(const digest_t& d, std::string& error);
  // The number of the last challenge, 0 before the first.
  std::int64_t last_challenge(std::string& error);
  // Records a challenge: the hill's settings (the first time), the
  // challenger's source and every standing, in one transaction; refused,
  // with `*meanwhile` set, when another challenge was recorded since `last`
  // was read.
  bool record_challenge(std::int64_t last, const kept_hill_t& h, const stored_warrior_t& challenger,
                        std::int32_t challenger_rank, const std::vector<standing_t>& standings,
                        std::string& error, bool* meanwhile = nullptr);

 private:
  explicit store_t(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool start(bool writable, std::string& error);
  std::string fail(std::string_view what) const;

  sqlite3* db_ = nullptr;
  std::string path_;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
};

// Plays the run's pairs the store lacks, keeping each as it finishes, and
// fills the others from the store: the run's pairs end as they would have
// without it. False, with the reason in `error`, when the store could not be
// read or written.
bool play_with_store(store_t& store, run_t& run, unsigned jobs, bool progress, std::string& error);

}  // namespace skirmond_hill
