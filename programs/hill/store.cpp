// The SQLite store behind skirmond-hill --db (store.h).
#include "store.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cstring>

namespace skirmond_hill {

bool store_built() { return true; }

digest_t source_digest(std::string_view source) {
  digest_t d{};
  unsigned int length = 0;
  EVP_Digest(source.data(), source.size(), d.data(), &length, EVP_sha256(), nullptr);
  return d;
}

std::string hex(const digest_t& d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : d) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

namespace {

// How long a process waits for another's write before it gives up.
constexpr int busy_timeout_ms = 60000;

const char* const schema = R"(
CREATE TABLE pair_result (
  results_version INTEGER NOT NULL,
  coresize INTEGER NOT NULL,
  cycles INTEGER NOT NULL,
  processes INTEGER NOT NULL,
  length INTEGER NOT NULL,
  distance INTEGER NOT NULL,
  rounds INTEGER NOT NULL,
  seed INTEGER NOT NULL,
  first_source BLOB NOT NULL,
  second_source BLOB NOT NULL,
  position INTEGER NOT NULL,
  wins_first INTEGER NOT NULL,
  wins_second INTEGER NOT NULL,
  ties INTEGER NOT NULL,
  CHECK (wins_first >= 0 AND wins_second >= 0 AND ties >= 0 AND wins_first + wins_second + ties = rounds),
  PRIMARY KEY (results_version, coresize, cycles, processes, length, distance, rounds, seed,
               first_source, second_source)
) WITHOUT ROWID;
CREATE TABLE kept_hill (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  hill TEXT NOT NULL,
  coresize INTEGER NOT NULL,
  cycles INTEGER NOT NULL,
  processes INTEGER NOT NULL,
  length INTEGER NOT NULL,
  distance INTEGER NOT NULL,
  rounds INTEGER NOT NULL,
  seed INTEGER NOT NULL,
  size INTEGER NOT NULL,
  pspace_allowed INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE warrior (
  source_sha256 BLOB PRIMARY KEY,
  source BLOB NOT NULL,
  file TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE challenge (
  id INTEGER PRIMARY KEY,
  challenger BLOB NOT NULL REFERENCES warrior,
  rank INTEGER NOT NULL
);
CREATE TABLE standing (
  challenge INTEGER NOT NULL REFERENCES challenge,
  warrior BLOB NOT NULL REFERENCES warrior,
  rank INTEGER NOT NULL,
  score REAL NOT NULL,
  age INTEGER NOT NULL,
  pushed_off INTEGER NOT NULL,
  PRIMARY KEY (challenge, warrior)
) WITHOUT ROWID;
)";

// A prepared statement, finalized when it goes.
class statement_t {
 public:
  statement_t(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~statement_t() { sqlite3_finalize(s_); }
  statement_t(const statement_t&) = delete;
  statement_t& operator=(const statement_t&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

void bind_blob(sqlite3_stmt* s, int k, const void* data, std::size_t size) {
  sqlite3_bind_blob(s, k, data, static_cast<int>(size), SQLITE_TRANSIENT);
}
void bind_digest(sqlite3_stmt* s, int k, const digest_t& d) { bind_blob(s, k, d.data(), d.size()); }

// The key's columns 1..8: the results' version, the settings, the rounds and
// the seed.
void bind_settings(sqlite3_stmt* s, const sk::settings_t& st, std::uint32_t seed) {
  sqlite3_bind_int64(s, 1, sk::results_version);
  sqlite3_bind_int64(s, 2, st.coresize);
  sqlite3_bind_int64(s, 3, st.cycles);
  sqlite3_bind_int64(s, 4, st.maxprocs);
  sqlite3_bind_int64(s, 5, st.maxlen);
  sqlite3_bind_int64(s, 6, st.minsep);
  sqlite3_bind_int64(s, 7, st.rounds);
  sqlite3_bind_int64(s, 8, seed);
}

digest_t column_digest(sqlite3_stmt* s, int k) {
  digest_t d{};
  const void* data = sqlite3_column_blob(s, k);
  if (data != nullptr && sqlite3_column_bytes(s, k) == static_cast<int>(d.size())) std::memcpy(d.data(), data, d.size());
  return d;
}

std::string column_text(sqlite3_stmt* s, int k) {
  const void* data = sqlite3_column_blob(s, k);
  return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), sqlite3_column_bytes(s, k));
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The first integer of a one-row query, or nullopt when it fails.
std::optional<std::int64_t> single(sqlite3* db, const char* sql) {
  statement_t s(db, sql);
  if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(s.get(), 0);
}

}  // namespace

std::string store_t::fail(std::string_view what) const {
  std::string out = path_ + ": ";
  out += what;
  out += ": ";
  out += sqlite3_errmsg(db_);
  return out;
}

std::unique_ptr<store_t> store_t::open(const std::string& path, bool writable, std::string& error) {
  sqlite3* db = nullptr;
  const int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<store_t> store(new store_t(db, path));
  if (rc != SQLITE_OK) {
    error = db == nullptr ? path + ": cannot open the store" : store->fail("cannot open the store");
    return nullptr;
  }
  sqlite3* d = store->db_;
  sqlite3_busy_timeout(d, busy_timeout_ms);
  sqlite3_extended_result_codes(d, 1);
  if (writable && sqlite3_db_readonly(d, "main") == 1) {
    error = path + ": the store cannot be written (read-only)";
    return nullptr;
  }
  // What the file is, read before anything is written to it: an empty file
  // becomes a store; one of ours is taken when its schema is not newer than
  // ours; anything else is refused untouched. The check and the creation are
  // one write transaction, so that two processes creating one store at once
  // create it once.
  if (!exec(d, writable ? "BEGIN IMMEDIATE" : "BEGIN")) {
    error = sqlite3_errcode(d) == SQLITE_NOTADB ? path + ": not a skirmond-hill store (not an SQLite file); left untouched"
                                                : store->fail("cannot open the store");
    return nullptr;
  }
  auto refuse = [&](std::string why) {
    exec(d, "ROLLBACK");
    error = std::move(why);
    return nullptr;
  };
  const std::optional<std::int64_t> tables = single(d, "SELECT count(*) FROM sqlite_schema");
  if (!tables) {
    return refuse(sqlite3_errcode(d) == SQLITE_NOTADB ? path + ": not a skirmond-hill store (not an SQLite file); left untouched"
                                                      : store->fail("cannot read the store"));
  }
  const std::int64_t application_id = single(d, "PRAGMA application_id").value_or(-1);
  const std::int64_t schema_version = single(d, "PRAGMA user_version").value_or(-1);
  if (*tables == 0 && application_id == 0 && schema_version == 0) {
    if (!writable) return refuse(path + ": not a skirmond-hill store (empty)");
    const std::string version = "PRAGMA application_id = " + std::to_string(store_application_id) +
                                "; PRAGMA user_version = " + std::to_string(store_schema_version) + ";";
    if (!exec(d, schema) || !exec(d, version.c_str()) || !exec(d, "COMMIT")) {
      std::string why = store->fail("cannot create the store");
      exec(d, "ROLLBACK");
      error = why;
      return nullptr;
    }
  } else if (application_id != store_application_id) {
    return refuse(path + ": not a skirmond-hill store; left untouched");
  } else if (schema_version > store_schema_version) {
    return refuse(path + ": a store of a newer skirmond-hill (schema " + std::to_string(schema_version) +
                  ", this one reads " + std::to_string(store_schema_version) + "); left untouched");
  } else if (schema_version < 1) {
    return refuse(path + ": a skirmond-hill store of unknown schema " + std::to_string(schema_version) +
                  "; left untouched");
  } else if (schema_version == 1) {
    // Schema 1 knew no hill without p-space: its kept hill allowed LDP and
    // STP, and is kept so. A pair's numbers do not depend on it (a warrior
    // that holds them is refused before it plays where they are not allowed),
    // so the pairs' rows stay as they are.
    if (!writable) return refuse(path + ": a store of schema 1, which only a writable open upgrades");
    const std::string upgrade = "ALTER TABLE kept_hill ADD COLUMN pspace_allowed INTEGER NOT NULL DEFAULT 1; "
                                "PRAGMA user_version = " + std::to_string(store_schema_version) + ";";
    if (!exec(d, upgrade.c_str()) || !exec(d, "COMMIT")) {
      std::string why = store->fail("cannot upgrade the store");
      exec(d, "ROLLBACK");
      error = why;
      return nullptr;
    }
  } else {
    exec(d, "COMMIT");
  }
  if (!store->start(writable, error)) return nullptr;
  return store;
}

// The journal and the statements every pair's lookup and keeping use.
bool store_t::start(bool writable, std::string& error) {
  if (writable) {
    // WAL lets runs read while another writes; a process killed mid-write
    // loses at most the transaction it was in, and NORMAL syncing keeps every
    // committed one through a process crash.
    statement_t wal(db_, "PRAGMA journal_mode = WAL");
    if (!wal.ok() || sqlite3_step(wal.get()) != SQLITE_ROW) {
      error = fail("cannot open the store");
      return false;
    }
    if (!exec(db_, "PRAGMA synchronous = NORMAL")) {
      error = fail("cannot open the store");
      return false;
    }
  }
  static const char* const find_sql =
      "SELECT position, wins_first, wins_second, ties FROM pair_result WHERE results_version = ?1 AND "
      "coresize = ?2 AND cycles = ?3 AND processes = ?4 AND length = ?5 AND distance = ?6 AND rounds = ?7 AND "
      "seed = ?8 AND first_source = ?9 AND second_source = ?10";
  static const char* const put_sql =
      "INSERT OR IGNORE INTO pair_result (results_version, coresize, cycles, processes, length, distance, rounds, "
      "seed, first_source, second_source, position, wins_first, wins_second, ties) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
  if (sqlite3_prepare_v2(db_, find_sql, -1, &find_, nullptr) != SQLITE_OK ||
      (writable && sqlite3_prepare_v2(db_, put_sql, -1, &put_, nullptr) != SQLITE_OK)) {
    error = fail("cannot read the store");
    return false;
  }
  return true;
}

store_t::~store_t() {
  sqlite3_finalize(find_);
  sqlite3_finalize(put_);
  sqlite3_close(db_);
}

bool store_t::find(const sk::settings_t& s, std::uint32_t seed, const digest_t& first, const digest_t& second,
                   pair_t& p, std::string& error) {
  sqlite3_stmt* q = find_;
  sqlite3_reset(q);
  bind_settings(q, s, seed);
  bind_digest(q, 9, first);
  bind_digest(q, 10, second);
  const int rc = sqlite3_step(q);
  if (rc == SQLITE_ROW) {
    p.position = static_cast<std::int32_t>(sqlite3_column_int64(q, 0));
    p.wins_first = static_cast<std::int32_t>(sqlite3_column_int64(q, 1));
    p.wins_second = static_cast<std::int32_t>(sqlite3_column_int64(q, 2));
    p.ties = static_cast<std::int32_t>(sqlite3_column_int64(q, 3));
  } else if (rc != SQLITE_DONE) {
    error = fail("cannot read the store");
  }
  sqlite3_reset(q);
  return rc == SQLITE_ROW;
}

bool store_t::put(const sk::settings_t& s, std::uint32_t seed, const digest_t& first, const digest_t& second,
                  const pair_t& p, std::string& error) {
  sqlite3_stmt* q = put_;
  sqlite3_reset(q);
  bind_settings(q, s, seed);
  bind_digest(q, 9, first);
  bind_digest(q, 10, second);
  sqlite3_bind_int64(q, 11, p.position);
  sqlite3_bind_int64(q, 12, p.wins_first);
  sqlite3_bind_int64(q, 13, p.wins_second);
  sqlite3_bind_int64(q, 14, p.ties);
  const int rc = sqlite3_step(q);
  if (rc != SQLITE_DONE) error = fail("cannot write a pair's result");
  sqlite3_reset(q);
  return rc == SQLITE_DONE;
}

std::optional<kept_hill_t> store_t::hill(std::string& error) {
  statement_t q(db_,
                "SELECT hill, coresize, cycles, processes, length, distance, rounds, seed, size, pspace_allowed "
                "FROM kept_hill");
  const int rc = q.ok() ? sqlite3_step(q.get()) : SQLITE_ERROR;
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) error = fail("cannot read the hill");
    return std::nullopt;
  }
  sqlite3_stmt* s = q.get();
  kept_hill_t h;
  h.hill = column_text(s, 0);
  h.settings.coresize = static_cast<std::uint32_t>(sqlite3_column_int64(s, 1));
  h.settings.cycles = static_cast<std::int32_t>(sqlite3_column_int64(s, 2));
  h.settings.maxprocs = static_cast<std::uint32_t>(sqlite3_column_int64(s, 3));
  h.settings.maxlen = static_cast<std::int32_t>(sqlite3_column_int64(s, 4));
  h.settings.minsep = static_cast<std::uint32_t>(sqlite3_column_int64(s, 5));
  h.settings.rounds = static_cast<std::uint32_t>(sqlite3_column_int64(s, 6));
  h.settings.warriors = 2;
  h.seed = static_cast<std::uint32_t>(sqlite3_column_int64(s, 7));
  h.size = static_cast<std::uint32_t>(sqlite3_column_int64(s, 8));
  h.settings.pspace_allowed = sqlite3_column_int64(s, 9) != 0;
  return h;
}

std::int64_t store_t::last_challenge(std::string& error) {
  const std::optional<std::int64_t> last = single(db_, "SELECT coalesce(max(id), 0) FROM challenge");
  if (!last) error = fail("cannot read the hill");
  return last.value_or(0);
}

std::vector<stored_warrior_t> store_t::members(std::vector<std::int32_t>& ages, std::string& error) {
  // The standing after the last challenge, less the warrior it pushed off,
  // in the order the members came.
  statement_t q(db_,
                "SELECT w.source_sha256, w.source, w.file, s.age FROM standing s JOIN warrior w "
                "ON w.source_sha256 = s.warrior WHERE s.challenge = (SELECT max(id) FROM challenge) AND "
                "s.pushed_off = 0 ORDER BY (SELECT max(c.id) FROM challenge c WHERE c.challenger = s.warrior)");
  std::vector<stored_warrior_t> out;
  ages.clear();
  int rc = q.ok() ? SQLITE_ROW : SQLITE_ERROR;
  while (rc == SQLITE_ROW && (rc = sqlite3_step(q.get())) == SQLITE_ROW) {
    stored_warrior_t w;
    w.digest = column_digest(q.get(), 0);
    w.source = column_text(q.get(), 1);
    w.file = column_text(q.get(), 2);
    ages.push_back(static_cast<std::int32_t>(sqlite3_column_int64(q.get(), 3)));
    out.push_back(std::move(w));
  }
  if (rc != SQLITE_DONE) error = fail("cannot read the hill");
  return out;
}

std::vector<challenge_record_t> store_t::challenges(std::string& error) {
  statement_t q(db_,
                "SELECT c.id, c.challenger, c.rank, s.warrior, s.rank, s.score, s.age, s.pushed_off FROM challenge c "
                "JOIN standing s ON s.challenge = c.id ORDER BY c.id, s.rank, s.pushed_off, s.warrior");
  std::vector<challenge_record_t> out;
  int rc = q.ok() ? SQLITE_ROW : SQLITE_ERROR;
  while (rc == SQLITE_ROW && (rc = sqlite3_step(q.get())) == SQLITE_ROW) {
    sqlite3_stmt* s = q.get();
    const std::int64_t id = sqlite3_column_int64(s, 0);
    if (out.empty() || out.back().id != id) {
      challenge_record_t c;
      c.id = id;
      c.challenger = column_digest(s, 1);
      c.rank = static_cast<std::int32_t>(sqlite3_column_int64(s, 2));
      out.push_back(std::move(c));
    }
    standing_t st;
    st.digest = column_digest(s, 3);
    st.rank = static_cast<std::int32_t>(sqlite3_column_int64(s, 4));
    st.score = sqlite3_column_double(s, 5);
    st.age = static_cast<std::int32_t>(sqlite3_column_int64(s, 6));
    st.left = sqlite3_column_int64(s, 7) != 0;
    out.back().standings.push_back(st);
  }
  if (rc != SQLITE_DONE) error = fail("cannot read the hill");
  return out;
}

std::optional<stored_warrior_t> store_t::warrior(const digest_t& d, std::string& error) {
  statement_t q(db_, "SELECT source, file FROM warrior WHERE source_sha256 = ?1");
  if (!q.ok()) {
    error = fail("cannot read the hill");
    return std::nullopt;
  }
  bind_digest(q.get(), 1, d);
  const int rc = sqlite3_step(q.get());
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) error = fail("cannot read the hill");
    return std::nullopt;
  }
  stored_warrior_t w;
  w.digest = d;
  w.source = column_text(q.get(), 0);
  w.file = column_text(q.get(), 1);
  return w;
}

bool store_t::record_challenge(std::int64_t last, const kept_hill_t& h, const stored_warrior_t& challenger,
                               std::int32_t challenger_rank, const std::vector<standing_t>& standings,
                               std::string& error, bool* meanwhile) {
  if (!exec(db_, "BEGIN IMMEDIATE")) {
    error = fail("cannot record the challenge");
    return false;
  }
  auto abandon = [&](std::string why) {
    exec(db_, "ROLLBACK");
    error = std::move(why);
    return false;
  };
  std::string read_error;
  if (last_challenge(read_error) != last || !read_error.empty()) {
    if (meanwhile != nullptr) *meanwhile = read_error.empty();
    return abandon(read_error.empty() ? path_ + ": another challenge was recorded meanwhile; play this one again "
                                                "(its pairs are kept)"
                                      : read_error);
  }
  auto step = [&](statement_t& q) { return q.ok() && sqlite3_step(q.get()) == SQLITE_DONE; };
  if (last == 0) {
    statement_t q(db_,
                  "INSERT INTO kept_hill (id, hill, coresize, cycles, processes, length, distance, rounds, seed, "
                  "size, pspace_allowed) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (q.ok()) {
      sqlite3_stmt* s = q.get();
      sqlite3_bind_text(s, 1, h.hill.data(), static_cast<int>(h.hill.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 2, h.settings.coresize);
      sqlite3_bind_int64(s, 3, h.settings.cycles);
      sqlite3_bind_int64(s, 4, h.settings.maxprocs);
      sqlite3_bind_int64(s, 5, h.settings.maxlen);
      sqlite3_bind_int64(s, 6, h.settings.minsep);
      sqlite3_bind_int64(s, 7, h.settings.rounds);
      sqlite3_bind_int64(s, 8, h.seed);
      sqlite3_bind_int64(s, 9, h.size);
      sqlite3_bind_int64(s, 10, h.settings.pspace_allowed ? 1 : 0);
    }
    if (!step(q)) return abandon(fail("cannot record the challenge"));
  }
  {
    statement_t q(db_, "INSERT OR IGNORE INTO warrior (source_sha256, source, file) VALUES (?1, ?2, ?3)");
    if (q.ok()) {
      bind_digest(q.get(), 1, challenger.digest);
      bind_blob(q.get(), 2, challenger.source.data(), challenger.source.size());
      sqlite3_bind_text(q.get(), 3, challenger.file.data(), static_cast<int>(challenger.file.size()),
                        SQLITE_TRANSIENT);
    }
    if (!step(q)) return abandon(fail("cannot record the challenge"));
  }
  const std::int64_t id = last + 1;
  {
    statement_t q(db_, "INSERT INTO challenge (id, challenger, rank) VALUES (?1, ?2, ?3)");
    if (q.ok()) {
      sqlite3_bind_int64(q.get(), 1, id);
      bind_digest(q.get(), 2, challenger.digest);
      sqlite3_bind_int64(q.get(), 3, challenger_rank);
    }
    if (!step(q)) return abandon(fail("cannot record the challenge"));
  }
  statement_t q(db_,
                "INSERT INTO standing (challenge, warrior, rank, score, age, pushed_off) VALUES (?1, ?2, ?3, ?4, ?5, "
                "?6)");
  for (const standing_t& st : standings) {
    if (!q.ok()) break;
    sqlite3_reset(q.get());
    sqlite3_bind_int64(q.get(), 1, id);
    bind_digest(q.get(), 2, st.digest);
    sqlite3_bind_int64(q.get(), 3, st.rank);
    sqlite3_bind_double(q.get(), 4, st.score);
    sqlite3_bind_int64(q.get(), 5, st.age);
    sqlite3_bind_int64(q.get(), 6, st.left ? 1 : 0);
    if (!step(q)) return abandon(fail("cannot record the challenge"));
  }
  if (!q.ok() || !exec(db_, "COMMIT")) return abandon(fail("cannot record the challenge"));
  return true;
}

bool play_with_store(store_t& store, run_t& run, unsigned jobs, bool progress, std::string& error) {
  std::vector<digest_t> digests;
  digests.reserve(run.entries.size());
  for (const entry_t& e : run.entries) digests.push_back(source_digest(e.source));
  std::vector<std::size_t> missing_at;
  std::vector<pair_t> missing;
  for (std::size_t k = 0; k < run.pairs.size(); ++k) {
    pair_t& p = run.pairs[k];
    if (store.find(run.settings, run.seed, digests[p.first], digests[p.second], p, error)) continue;
    if (!error.empty()) return false;
    missing_at.push_back(k);
    missing.push_back(p);
  }
  play_pairs(missing, run.entries, run.settings, jobs, progress, [&](const pair_t& p) {
    return !p.refusal.empty() || store.put(run.settings, run.seed, digests[p.first], digests[p.second], p, error);
  });
  if (!error.empty()) return false;
  for (std::size_t k = 0; k < missing.size(); ++k) run.pairs[missing_at[k]] = missing[k];
  return true;
}

}  // namespace skirmond_hill
