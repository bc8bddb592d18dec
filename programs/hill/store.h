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
// store of schema 1, made when every hill allowed it, is upgraded when it is
// opened to write, its kept hill recorded as allowing p-space, as it was
// played. Schema 3 adds the challenges' times and origins, the server's queue
// and authors, and the claims on pairs being played; a reader reads a store
// of any of these schemas as it is.
inline constexpr std::int32_t store_application_id = 0x534B484C;
inline constexpr std::int32_t store_schema_version = 3;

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
  std::string time;                   // UTC, "YYYY-MM-DDTHH:MM:SSZ"; empty for a store of the first schema
  std::string kind = "challenge";     // or "withdrawn" (by its author) or "removed" (by the keeper)
  std::int64_t submission = 0;        // the submission it played, 0 for a command's
};

// Where a challenge came from, recorded with it so that it is never played
// twice: a command's list of challengers (its digest and the place in it) or
// a submission (whose state and result are written in the same
// transaction).
struct challenge_origin_t {
  std::string kind = "challenge";
  std::optional<digest_t> batch;
  std::int64_t batch_index = 0;
  std::int64_t submission = 0;
  std::string result;  // the submission's result, as JSON
};

// A submission to a hill, waiting in the store's queue or played.
struct submission_t {
  std::int64_t id = 0;
  std::string time;
  std::string author;
  digest_t digest{};
  std::string source;
  std::string file;
  bool trial = false;  // played against the hill without entering it
  std::string state;   // "waiting", "done" or "refused"
  std::string result;  // JSON, when done
  std::string message; // why, when refused
};

enum class store_access {
  read,           // never written; a WAL store on a read-only mount is read as it is
  write,          // refused when it cannot be written
  read_or_write,  // written when it can be, read otherwise (a write then fails)
};

// What an author's secret is checked against: a salted PBKDF2-HMAC-SHA256.
enum class secret_check { accepted, registered, refused };

class store_t {
 public:
  // Opens (creating when absent) the store at `path`. A file that is not a
  // store of ours, or of a newer schema, is refused and left as it was; so
  // is a store that cannot be written when `writable`. The reason is in
  // `error` ("FILE: why").
  static std::unique_ptr<store_t> open(const std::string& path, bool writable, std::string& error);
  static std::unique_ptr<store_t> open(const std::string& path, store_access access, std::string& error);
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

  // Claims at most `limit` of the pairs (first and second digests) for this
  // process, where no other live run claimed them: true for each this run is
  // to play. A store that cannot be written, or of the first schema, gives
  // every pair.
  std::vector<bool> claim(const sk::settings_t& s, std::uint32_t seed,
                          const std::vector<std::pair<digest_t, digest_t>>& pairs, std::size_t limit,
                          std::string& error);
  // This process as its claims name it.
  static const std::string& claimant();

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
                        std::string& error, bool* meanwhile = nullptr, const challenge_origin_t& origin = {});
  // The challenge recorded for a command's challenger, if it was.
  std::optional<challenge_record_t> batch_challenge(const digest_t& batch, std::int64_t index, std::string& error);

  // The queue. A submission is added as waiting; the oldest waiting one is
  // played next; it ends done (with its result, and its challenge recorded in
  // the same transaction) or refused (with why).
  std::int64_t submit(const submission_t& s, std::string& error);
  std::optional<submission_t> submission(std::int64_t id, std::string& error);
  std::optional<submission_t> next_waiting(std::string& error);
  std::int64_t waiting_before(std::int64_t id, std::string& error);
  bool finish_submission(std::int64_t id, const std::string& state, const std::string& result,
                         const std::string& message, std::string& error);
  // Checks an author's secret, registering the name with it the first time.
  // Unknown names are registered only when `may_register`.
  secret_check check_author(const std::string& name, const std::string& secret, bool may_register,
                            std::string& error);
  // The most warriors one author may keep on the hill (0: no limit).
  std::int32_t author_limit(std::string& error);
  bool set_author_limit(std::int32_t limit, std::string& error);
  // The author who entered a warrior through a submission, if one did.
  std::optional<std::string> owner(const digest_t& d, std::string& error);
  // The schema of the file as it was read (a reader may read the first).
  std::int32_t schema() const { return schema_; }
  bool writable() const { return writable_; }

 private:
  explicit store_t(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool start(bool writable, std::string& error);
  std::string fail(std::string_view what) const;
  bool take_file(store_access access, std::string& error);

  sqlite3* db_ = nullptr;
  std::string path_;
  bool writable_ = false;
  std::int32_t schema_ = store_schema_version;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
};

// Plays the run's pairs the store lacks, keeping each as it finishes, and
// fills the others from the store: the run's pairs end as they would have
// without it. False, with the reason in `error`, when the store could not be
// read or written.
bool play_with_store(store_t& store, run_t& run, unsigned jobs, bool progress, std::string& error);

}  // namespace skirmond_hill
