// The SQLite store behind skirmond-hill --db (store.h).
#include "store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#if defined(__unix__) || defined(__APPLE__)
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include <signal.h>

#include <cctype>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace skirmond_hill {

// Keeps a hill, its challenges, its submission queue and the results of played pairs in one SQLite
// file. Opening checks or creates the schema, then sets the journal and prepares the two pair
// statements. A run looks each pair up by settings, seed and source digests, claims what is
// missing, plays it and keeps the result, so several processes can share one store. A challenge is
// recorded in one transaction that first checks that no other challenge came in since the caller
// read the hill. Failures come back as text in an error argument, which callers test and so must
// pass in empty.
bool store_built() { return true; }

// The SHA-256 of the exact source bytes is a warrior's identity throughout the store: it keys the
// warrior table and both sides of a pair's row. A change of one byte, even in a comment, therefore
// makes another warrior whose pairs are played afresh.
digest_t source_digest(std::string_view source) {
  digest_t d{};
  unsigned int length = 0;
  EVP_Digest(source.data(), source.size(), d.data(), &length, EVP_sha256(), nullptr);
  return d;
}

// Writes two lower-case digits a byte, the high half first: the byte 0xA7 gives index 10 and then
// index 7, so "a7".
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

// The base tables as a new store creates them. The kept hill already has pspace_allowed here, so
// this text serves schema 2 as well; a store that is really of schema 1 gets that column when it
// is updated. A new store runs this text and then schema_3, so a column that schema_3 adds must
// not appear here too, or the creation would fail on the duplicate.
const char* const schema_1 = R"(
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
  // When the SQL does not compile, for instance because the store lacks a column, s_ stays null
  // and rc_ keeps the failure. Callers must ask ok() before they trust a step's outcome;
  // finalizing a null statement does nothing, so the destructor needs no test.
  statement_t(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~statement_t() { sqlite3_finalize(s_); }
  // A copy would finalize the same statement twice, so there is none.
  statement_t(const statement_t&) = delete;
  statement_t& operator=(const statement_t&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

// SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the caller's buffer may go
// before the statement is stepped.
void bind_blob(sqlite3_stmt* s, int k, const void* data, std::size_t size) {
  sqlite3_bind_blob(s, k, data, static_cast<int>(size), SQLITE_TRANSIENT);
}
void bind_digest(sqlite3_stmt* s, int k, const digest_t& d) { bind_blob(s, k, d.data(), d.size()); }

// The key's columns 1..8: the results' version, the settings, the rounds and
// the seed.
void bind_settings(sqlite3_stmt* s, const sk::settings_t& st, std::uint32_t seed) {
  // The statements for finding, keeping, claiming and releasing a pair all number these eight
  // values ?1 to ?8 and the two digests ?9 and ?10. A new setting that changes results needs a
  // place in each of those statements and in the primary keys of pair_result and pair_claim, or
  // results of different settings would be taken for each other.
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
  // Copies only a blob of exactly the digest's size, so that a shorter one is not read past its
  // end and a longer one does not overrun d; any other leaves d zeroed.
  if (data != nullptr && sqlite3_column_bytes(s, k) == static_cast<int>(d.size())) std::memcpy(d.data(), data, d.size());
  return d;
}

// Reads the column as bytes with their length, so a source that holds a NUL byte comes back whole.
// The copy is needed because SQLite's pointer is valid only until the statement is stepped, reset
// or finalized.
std::string column_text(sqlite3_stmt* s, int k) {
  const void* data = sqlite3_column_blob(s, k);
  return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), sqlite3_column_bytes(s, k));
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The first integer of a one-row query, or nullopt when it fails.
std::optional<std::int64_t> single(sqlite3* db, const char* sql) {
  statement_t s(db, sql);
  // A query that yields no row gives nullopt just as a failure does, so the callers use aggregates
  // such as count and coalesce(max(...), 0), which answer with a row even for an empty table.
  if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(s.get(), 0);
}

}  // namespace

namespace {

// The tables a store of each schema holds (schema 2 only added a column);
// a file of ours that lacks one, or holds another, is refused before
// anything is written to it.
const std::vector<std::string> tables_of_schema_1 = {"challenge", "kept_hill", "pair_result", "standing", "warrior"};
// Compared element by element with names that SQLite returns in byte order, so both lists must
// stay sorted: pair_claim goes before pair_result, and standing before submission. A new table
// needs its entry at the sorted place, or every store that has it is refused on opening.
const std::vector<std::string> tables_of_schema_3 = {"author",   "challenge",  "kept_hill", "pair_claim",
                                                      "pair_result", "standing", "submission", "warrior"};

// What schema 3 adds to schema 2: the time and the source of each challenge
// (a batch command's place in it, or a submission), the authors, the queue
// of submissions, the claims on pairs being played and the author limit. A
// store of an older schema is brought up to date by its first writer;
// readers read any.
const char* const schema_3 = R"(
ALTER TABLE kept_hill ADD COLUMN author_limit INTEGER NOT NULL DEFAULT 0;
ALTER TABLE challenge ADD COLUMN time TEXT;
ALTER TABLE challenge ADD COLUMN kind TEXT NOT NULL DEFAULT 'challenge';
ALTER TABLE challenge ADD COLUMN batch BLOB;
ALTER TABLE challenge ADD COLUMN batch_index INTEGER;
ALTER TABLE challenge ADD COLUMN submission INTEGER;
CREATE UNIQUE INDEX challenge_batch ON challenge (batch, batch_index) WHERE batch IS NOT NULL;
CREATE UNIQUE INDEX challenge_submission ON challenge (submission) WHERE submission IS NOT NULL;
CREATE TABLE author (
  name TEXT PRIMARY KEY,
  salt BLOB NOT NULL,
  iterations INTEGER NOT NULL,
  secret_hash BLOB NOT NULL
) WITHOUT ROWID;
CREATE TABLE submission (
  id INTEGER PRIMARY KEY,
  time TEXT NOT NULL,
  author TEXT NOT NULL REFERENCES author,
  digest BLOB NOT NULL,
  source BLOB NOT NULL,
  file TEXT NOT NULL,
  trial INTEGER NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('waiting', 'done', 'refused')),
  result TEXT,
  message TEXT
);
CREATE INDEX submission_waiting ON submission (state, id);
CREATE TABLE pair_claim (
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
  owner TEXT NOT NULL,
  heartbeat REAL NOT NULL,
  PRIMARY KEY (results_version, coresize, cycles, processes, length, distance, rounds, seed,
               first_source, second_source)
) WITHOUT ROWID;
)";

// Takes a file grown past the allowed size and a spent quota, where the platform has one, for a
// full disk as well, since in each case the write failed for want of room.
bool out_of_space(int system_errno) {
  return system_errno == ENOSPC || system_errno == EFBIG
#ifdef EDQUOT
         || system_errno == EDQUOT
#endif
      ;
}

// A read-only mount, where SQLite cannot make the files beside a WAL store
// that a reader needs: such a store is read as immutable, which nobody can
// change there.
bool on_read_only_mount(const std::string& path) {
#if defined(__unix__) || defined(__APPLE__)
  struct statvfs v {};
  // A path that statvfs cannot examine, such as a file that does not exist yet, counts as not
  // read-only; opening it then reports what is wrong.
  return statvfs(path.c_str(), &v) == 0 && (v.f_flag & ST_RDONLY) != 0;
#else
  (void)path;
  return false;
#endif
}

// The store's name as a URI that reads it as immutable; every byte that
// could be read as part of a URI is escaped, so that the name is the file's.
std::string immutable_uri(const std::string& path) {
  std::string name = "file:";
  for (const unsigned char c : path) {
    // A question mark left as it is would begin the URI's parameters and a percent sign would
    // begin an escape. The name "a b?.db" becomes "file:a%20b%3F.db?immutable=1", in which only
    // the last question mark has a meaning to SQLite.
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      name += static_cast<char>(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      name += code;
    }
  }
  return name + "?immutable=1";
}

}  // namespace

// SQLite keeps the error of the latest call on the connection, so this must be called before the
// next one, a ROLLBACK above all. Where it is passed as an argument to refuse or abandon, the text
// is made before those roll back.
std::string store_t::fail(std::string_view what) const {
  std::string out = path_ + ": ";
  out += what;
  out += ": ";
  if (out_of_space(sqlite3_system_errno(db_))) out += "the disk is full";
  else out += sqlite3_errmsg(db_);
  return out;
}

// What the file is, read before anything is written to it: an empty file
// becomes a store; one of ours is taken when its schema is not newer than
// ours and its tables are ours; anything else is refused untouched. The
// check and the creation (or the update of an older schema) are one write
// transaction, so that two processes creating one store at once create it
// once.
bool store_t::take_file(store_access access, std::string& error) {
  sqlite3* d = db_;
  const std::string& path = path_;
  const bool writable = access != store_access::read;
  // A writer takes the write lock at once, so what it reads below stays true until it commits. Of
  // two processes that create one store, the second waits here, then finds the first one's tables
  // and goes on as with an existing store.
  if (!exec(d, writable ? "BEGIN IMMEDIATE" : "BEGIN")) {
    error = sqlite3_errcode(d) == SQLITE_NOTADB ? path + ": not a skirmond-hill store (not an SQLite file); left untouched"
                                                : fail("cannot open the store");
    return false;
  }
  // Each way out after BEGIN goes through here or through a COMMIT, so no transaction is left open
  // on the connection.
  auto refuse = [&](std::string why) {
    exec(d, "ROLLBACK");
    error = std::move(why);
    return false;
  };
  std::vector<std::string> tables;
  {
    // Leaves out SQLite's own tables, whose names begin with sqlite, so that the list can be
    // compared with ours.
    statement_t q(d, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name");
    int step = q.ok() ? SQLITE_ROW : SQLITE_ERROR;
    while (step == SQLITE_ROW && (step = sqlite3_step(q.get())) == SQLITE_ROW) tables.push_back(column_text(q.get(), 0));
    // A plain BEGIN does not read the file yet, so a reader finds out only at this query that the
    // file is no SQLite database; a writer's BEGIN IMMEDIATE has already met that above.
    if (step != SQLITE_DONE) {
      return refuse(sqlite3_errcode(d) == SQLITE_NOTADB
                        ? path + ": not a skirmond-hill store (not an SQLite file); left untouched"
                        : fail("cannot read the store"));
    }
  }
  // A failed read gives -1, which matches neither an empty file's zeros nor a schema we know, so a
  // store that cannot be examined is refused and never taken for a new one.
  const std::int64_t objects = single(d, "SELECT count(*) FROM sqlite_schema").value_or(-1);
  const std::int64_t application_id = single(d, "PRAGMA application_id").value_or(-1);
  const std::int64_t schema_version = single(d, "PRAGMA user_version").value_or(-1);
  const std::string version = "PRAGMA application_id = " + std::to_string(store_application_id) +
                              "; PRAGMA user_version = " + std::to_string(store_schema_version) + ";";
  // Runs the statements in order; the lists passed in end with COMMIT, so a failure at any of
  // them, the commit included, rolls everything back and leaves the file as it was. schema_ is set
  // only once all have succeeded.
  auto commit = [&](const char* what, const std::vector<const char*>& sql) {
    for (const char* statement : sql) {
      if (!exec(d, statement)) return refuse(fail(what));
    }
    schema_ = store_schema_version;
    return true;
  };
  // All three must be zero: a database of another program may leave its application id and version
  // at 0 but has objects, and one that has set either mark is not ours to fill.
  if (objects == 0 && application_id == 0 && schema_version == 0) {
    if (!writable) return refuse(path + ": not a skirmond-hill store (empty)");
    return commit("cannot create the store", {schema_1, schema_3, version.c_str(), "COMMIT"});
  }
  if (application_id != store_application_id) return refuse(path + ": not a skirmond-hill store; left untouched");
  if (schema_version > store_schema_version) {
    return refuse(path + ": a store of a newer skirmond-hill (schema " + std::to_string(schema_version) +
                  ", this one reads " + std::to_string(store_schema_version) + "); left untouched");
  }
  if (schema_version < 1) {
    return refuse(path + ": a skirmond-hill store of unknown schema " + std::to_string(schema_version) +
                  "; left untouched");
  }
  // Schema 2 added a column and no table, so versions 1 and 2 share a list. The comparison is
  // exact both ways: a missing table and an extra one are both refused.
  if (tables != (schema_version < 3 ? tables_of_schema_1 : tables_of_schema_3)) {
    return refuse(path + ": not a skirmond-hill store (its tables are not those of schema " +
                  std::to_string(schema_version) + "); left untouched");
  }
  // Only store_access::write updates an older store. Under read_or_write it keeps its old schema,
  // so the methods below test schema_ before they use a column or table that schema 3 brought.
  if (schema_version < 3 && access == store_access::write) {
    // Schema 1 knew no hill without p-space: its kept hill allowed LDP and
    // STP, and is kept so. A pair's numbers do not depend on it (a warrior
    // that holds them is refused before it plays where they are not allowed),
    // so the pairs' rows stay as they are. Schema 3 adds what it adds.
    std::vector<const char*> update;
    if (schema_version == 1) update.push_back("ALTER TABLE kept_hill ADD COLUMN pspace_allowed INTEGER NOT NULL DEFAULT 1");
    update.insert(update.end(), {schema_3, version.c_str(), "COMMIT"});
    return commit("cannot update the store", update);
  }
  // Nothing was written on this path; the commit ends the transaction and gives back the lock that
  // a writer took.
  exec(d, "COMMIT");
  schema_ = static_cast<std::int32_t>(schema_version);
  return true;
}

std::unique_ptr<store_t> store_t::open(const std::string& path, bool writable, std::string& error) {
  return open(path, writable ? store_access::write : store_access::read, error);
}

std::unique_ptr<store_t> store_t::open(const std::string& path, store_access access, std::string& error) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  // Under read_or_write, a store that is there but cannot be written is opened for reading instead
  // of failing. One that does not exist stays writable and is created; with plain write, no such
  // fallback is made.
  if (access == store_access::read_or_write && existed &&
      (on_read_only_mount(path) || ::access(path.c_str(), W_OK) != 0)) {
    access = store_access::read;
  }
  const bool writable = access != store_access::read;
  if (!writable && !existed) {
    error = path + ": no such store";
    return nullptr;
  }
  // The files SQLite keeps beside a WAL store: made by this open when they
  // were not there, and taken away again when it fails before any was used.
  const std::string wal = path + "-wal", shm = path + "-shm";
  // Noted before SQLite opens the file, since afterwards nothing would tell files that were
  // already there from those this open made.
  const bool had_wal = std::filesystem::exists(wal, ec), had_shm = std::filesystem::exists(shm, ec);
  auto tidy = [&] {
    for (const auto& [file, had] : {std::pair{wal, had_wal}, std::pair{shm, had_shm}}) {
      std::error_code e;
      // Removes a file only when it was not there before and is empty. One with content may hold
      // another process's committed writes that have not reached the store yet.
      if (!had && std::filesystem::exists(file, e) && std::filesystem::file_size(file, e) == 0) {
        std::filesystem::remove(file, e);
      }
    }
  };
  const bool immutable = !writable && on_read_only_mount(path);
  std::string name = path;
  int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  if (immutable) {
    name = immutable_uri(path);
    flags |= SQLITE_OPEN_URI;
  }
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX leaves the connection without a lock of its own, so one store_t must not
  // be used by two threads at once; each thread can open its own.
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // Takes the handle before the result is tested, because SQLite usually returns one even when the
  // open fails: it carries the error's text and must still be closed.
  std::unique_ptr<store_t> store(new store_t(db, path));
  store->writable_ = writable;
  auto give_up = [&](std::string why) -> std::unique_ptr<store_t> {
    error = std::move(why);
    // Closes the connection first, so that SQLite has let go of its side files before tidy looks
    // at them.
    store.reset();
    tidy();
    return nullptr;
  };
  if (rc != SQLITE_OK) {
    return give_up(db == nullptr ? path + ": cannot open the store" : store->fail("cannot open the store"));
  }
  sqlite3* d = store->db_;
  sqlite3_busy_timeout(d, busy_timeout_ms);
  // With extended codes a failure may come back as a more detailed number than its basic code. The
  // tests here compare with SQLITE_OK, SQLITE_ROW, SQLITE_DONE and SQLITE_NOTADB, which stay as
  // they are.
  sqlite3_extended_result_codes(d, 1);
  // SQLite may open a write-protected file read-only although it was asked for writing, and still
  // report success. Asking here gives a clear message now instead of a failed write later.
  if (writable && sqlite3_db_readonly(d, "main") == 1) {
    return give_up(path + ": the store cannot be written (read-only)");
  }
  // The order matters: start compiles statements that name pair_result, which exists in a new file
  // only after take_file, and the journal mode cannot be changed to WAL inside the transaction
  // that take_file uses.
  if (!store->take_file(access, error) || !store->start(writable, error)) return give_up(error);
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
  // OR IGNORE lets the first result stand when another run has kept the same pair already; the
  // second insert then counts as a success and changes nothing.
  static const char* const put_sql =
      "INSERT OR IGNORE INTO pair_result (results_version, coresize, cycles, processes, length, distance, rounds, "
      "seed, first_source, second_source, position, wins_first, wins_second, ties) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
  // These two are compiled once and reset for each pair, as a run may look up a great many. A
  // reader gets no put_, which put never reaches because it tests writable_ first.
  if (sqlite3_prepare_v2(db_, find_sql, -1, &find_, nullptr) != SQLITE_OK ||
      (writable && sqlite3_prepare_v2(db_, put_sql, -1, &put_, nullptr) != SQLITE_OK)) {
    error = fail("cannot read the store");
    return false;
  }
  return true;
}

// The statements go before the connection, since sqlite3_close refuses to close one that still has
// unfinalized statements. Null pointers, as after a failed open, are accepted by all three calls.
store_t::~store_t() {
  sqlite3_finalize(find_);
  sqlite3_finalize(put_);
  sqlite3_close(db_);
}

// Returns true only when the pair is kept, and fills in p only then. False means either not played
// yet or a failed read, and only error tells them apart.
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
  // Ends the statement's read at once; left open after a row, it would hold an old view of the
  // store and hide what other runs commit.
  sqlite3_reset(q);
  return rc == SQLITE_ROW;
}

bool store_t::put(const sk::settings_t& s, std::uint32_t seed, const digest_t& first, const digest_t& second,
                  const pair_t& p, std::string& error) {
  if (!writable_) {
    error = path_ + ": the store cannot be written (read-only)";
    return false;
  }
  // The result and the end of this run's claim on the pair are one
  // transaction; the run's other claims are seen to be alive.
  const bool claims = schema_ >= 3;
  // A store older than schema 3 has no claims table, so there the insert stands alone as its own
  // transaction. Otherwise the explicit transaction keeps other runs from seeing a pair with
  // neither a claim nor a result, which they would play again.
  if (claims && !exec(db_, "BEGIN IMMEDIATE")) {
    error = fail("cannot write a pair's result");
    return false;
  }
  sqlite3_stmt* q = put_;
  sqlite3_reset(q);
  bind_settings(q, s, seed);
  bind_digest(q, 9, first);
  bind_digest(q, 10, second);
  sqlite3_bind_int64(q, 11, p.position);
  sqlite3_bind_int64(q, 12, p.wins_first);
  sqlite3_bind_int64(q, 13, p.wins_second);
  sqlite3_bind_int64(q, 14, p.ties);
  int rc = sqlite3_step(q);
  sqlite3_reset(q);
  if (rc == SQLITE_DONE && claims) {
    statement_t done(db_, "DELETE FROM pair_claim WHERE results_version = ?1 AND coresize = ?2 AND cycles = ?3 AND "
                          "processes = ?4 AND length = ?5 AND distance = ?6 AND rounds = ?7 AND seed = ?8 AND "
                          "first_source = ?9 AND second_source = ?10");
    // Renews each claim of this process and not just this pair's. A run that claimed 250 pairs and
    // finishes one of them every few seconds thus keeps the other 249 from going stale.
    statement_t alive(db_, "UPDATE pair_claim SET heartbeat = julianday('now') WHERE owner = ?1");
    if (done.ok() && alive.ok()) {
      bind_settings(done.get(), s, seed);
      bind_digest(done.get(), 9, first);
      bind_digest(done.get(), 10, second);
      sqlite3_bind_text(alive.get(), 1, claimant().data(), static_cast<int>(claimant().size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(done.get());
      if (rc == SQLITE_DONE) rc = sqlite3_step(alive.get());
    } else {
      rc = SQLITE_ERROR;
    }
    // Reached with SQLITE_DONE only when the insert, the delete and the renewal have all
    // succeeded; a failed commit is turned into an error so that the rollback below follows.
    if (rc == SQLITE_DONE && !exec(db_, "COMMIT")) rc = SQLITE_ERROR;
  }
  if (rc != SQLITE_DONE) {
    error = fail("cannot write a pair's result");
    if (claims) exec(db_, "ROLLBACK");
  }
  return rc == SQLITE_DONE;
}

const std::string& store_t::claimant() {
  // This process, as its claims name it: its host, its process id (so that
  // a run on the same host sees a claim of a process that is gone) and a
  // random part (so that a reused id is another claimant).
  static const std::string me = [] {
    // The array starts zeroed and the call is given one byte less than its size, so the name ends
    // with a NUL even if it is cut short.
    char host[256] = "";
#if defined(__unix__) || defined(__APPLE__)
    gethostname(host, sizeof host - 1);
    const long pid = static_cast<long>(getpid());
#else
    const long pid = 0;
#endif
    unsigned char random[8] = {};
    RAND_bytes(random, sizeof random);
    std::string out = std::string(host) + " " + std::to_string(pid) + " ";
    for (const unsigned char c : random) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      out += two;
    }
    return out;
  }();
  return me;
}

namespace {

// How long a claim lives without its claimant showing it is alive (a pair
// finished) before another run may take the pair over.
constexpr double claim_lifetime_days = 120.0 / 86400.0;

// A claim of a process on this host that is gone, or of any claimant not
// seen for the claim's lifetime, may be taken over.
bool claim_is_stale(const std::string& owner, double heartbeat, double now) {
  // julianday counts in days, so the limit of 120 seconds is about 0.00139. A claim last renewed
  // 0.002 days ago, nearly 173 seconds, is stale whichever host it came from.
  if (now - heartbeat > claim_lifetime_days) return true;
#if defined(__unix__) || defined(__APPLE__)
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  const std::size_t space = owner.find(' ');
  // A process id means something only on its own host, so a claim from elsewhere can go stale only
  // by the time limit above.
  if (space == std::string::npos || owner.compare(0, space, host) != 0) return false;
  // For the owner "box 4242 9f03" the first space is at 3, the host compared is "box", and strtol
  // reads from index 4 and stops at the second space, giving 4242.
  const long pid = std::strtol(owner.c_str() + space + 1, nullptr, 10);
  // Signal 0 delivers nothing and only asks whether the process exists. A refusal for lack of
  // permission means that it does, so only ESRCH counts as gone. The test for a positive id
  // matters because kill gives 0 and negative numbers to process groups.
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#else
  (void)owner;
  return false;
#endif
}

}  // namespace

// Answers for each pair, in the order given, whether the caller is to play it, and grants at most
// limit of them. The whole slice is claimed in one write transaction, so two runs cannot be
// granted the same pair. When error is set the flags mean nothing, since the claims were rolled
// back.
std::vector<bool> store_t::claim(const sk::settings_t& s, std::uint32_t seed,
                                 const std::vector<std::pair<digest_t, digest_t>>& pairs, std::size_t limit,
                                 std::string& error) {
  std::vector<bool> mine(pairs.size(), false);
  // A store that cannot hold claims gives every pair to the caller, whatever the limit, so a run
  // on it plays alone and waits for nobody.
  if (!writable_ || schema_ < 3) {
    mine.assign(pairs.size(), true);
    return mine;
  }
  if (!exec(db_, "BEGIN IMMEDIATE")) {
    error = fail("cannot claim pairs");
    return mine;
  }
  const std::string& me = claimant();
  statement_t add(db_,
                  "INSERT OR IGNORE INTO pair_claim (results_version, coresize, cycles, processes, length, distance, "
                  "rounds, seed, first_source, second_source, owner, heartbeat) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                  "?8, ?9, ?10, ?11, julianday('now'))");
  // Fetches the claim's owner and age, the store's present time, and whether the pair has a result
  // by now. Taking the time from the same clock function that wrote the heartbeat keeps the two
  // comparable.
  statement_t who(db_,
                  "SELECT owner, heartbeat, julianday('now'), (SELECT count(*) FROM pair_result r WHERE "
                  "r.results_version = ?1 AND r.coresize = ?2 AND r.cycles = ?3 AND r.processes = ?4 AND "
                  "r.length = ?5 AND r.distance = ?6 AND r.rounds = ?7 AND r.seed = ?8 AND r.first_source = ?9 AND "
                  "r.second_source = ?10) FROM pair_claim WHERE results_version = ?1 AND coresize = ?2 AND "
                  "cycles = ?3 AND processes = ?4 AND length = ?5 AND distance = ?6 AND rounds = ?7 AND seed = ?8 "
                  "AND first_source = ?9 AND second_source = ?10");
  statement_t take(db_,
                   "UPDATE pair_claim SET owner = ?11, heartbeat = julianday('now') WHERE results_version = ?1 AND "
                   "coresize = ?2 AND cycles = ?3 AND processes = ?4 AND length = ?5 AND distance = ?6 AND "
                   "rounds = ?7 AND seed = ?8 AND first_source = ?9 AND second_source = ?10");
  bool ok = add.ok() && who.ok() && take.ok();
  std::size_t claimed = 0;
  // Pairs beyond the limit keep false, as do those another run holds; the caller treats both alike
  // and asks again later.
  for (std::size_t k = 0; ok && k < pairs.size() && claimed < limit; ++k) {
    // Resetting keeps old bindings but makes the statement ready to be bound and stepped again.
    // All three share the numbers ?1 to ?10, so one loop serves them.
    for (statement_t* q : {&add, &who, &take}) {
      sqlite3_reset(q->get());
      bind_settings(q->get(), s, seed);
      bind_digest(q->get(), 9, pairs[k].first);
      bind_digest(q->get(), 10, pairs[k].second);
    }
    sqlite3_bind_text(add.get(), 11, me.data(), static_cast<int>(me.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(take.get(), 11, me.data(), static_cast<int>(me.size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(add.get()) == SQLITE_DONE;
    // One changed row means that the claim was new. None means that the key was there already, and
    // the owner must be looked at.
    if (ok && sqlite3_changes(db_) == 1) {
      mine[k] = true;
      ++claimed;
      continue;
    }
    // The insert was ignored because a claim exists, and no other process can remove it while this
    // transaction holds the write lock, so a missing row here is a failure.
    ok = ok && sqlite3_step(who.get()) == SQLITE_ROW;
    if (!ok) break;
    const std::string owner = column_text(who.get(), 0);
    const bool played = sqlite3_column_int64(who.get(), 3) > 0;
    // A claim of our own is granted again and renewed. Another's is taken over only when it is
    // stale and the pair has no result; a pair that has one needs no play, and the caller's next
    // lookup finds it.
    if (owner == me || (!played && claim_is_stale(owner, sqlite3_column_double(who.get(), 1),
                                                  sqlite3_column_double(who.get(), 2)))) {
      ok = sqlite3_step(take.get()) == SQLITE_DONE;
      mine[k] = ok;
      ++claimed;
    }
  }
  if (!ok || !exec(db_, "COMMIT")) {
    error = fail("cannot claim pairs");
    exec(db_, "ROLLBACK");
  }
  return mine;
}

// Returns nullopt with no error for a store that has no hill yet, which is the state before its
// first challenge. A caller must look at error to tell that from a failed read.
std::optional<kept_hill_t> store_t::hill(std::string& error) {
  // Schema 1 has no column for p-space, so the constant 1, allowed, takes its place. Both queries
  // thus give ten columns in the same order and share the reading below.
  statement_t q(db_,
                schema_ >= 2 ? "SELECT hill, coresize, cycles, processes, length, distance, rounds, seed, size, "
                               "pspace_allowed FROM kept_hill"
                             : "SELECT hill, coresize, cycles, processes, length, distance, rounds, seed, size, 1 "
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
  // Not kept in the store, because a hill's results are those of pairs.
  h.settings.warriors = 2;
  h.seed = static_cast<std::uint32_t>(sqlite3_column_int64(s, 7));
  h.size = static_cast<std::uint32_t>(sqlite3_column_int64(s, 8));
  h.settings.pspace_allowed = sqlite3_column_int64(s, 9) != 0;
  return h;
}

// Recorded challenges are numbered from 1, so 0 stands for a hill without any. A failed read
// returns 0 too, and only error tells them apart. The number is also what record_challenge
// compares to detect a challenge that came in between.
std::int64_t store_t::last_challenge(std::string& error) {
  const std::optional<std::int64_t> last = single(db_, "SELECT coalesce(max(id), 0) FROM challenge");
  if (!last) error = fail("cannot read the hill");
  return last.value_or(0);
}

// Fills ages in step with the result, so ages[k] belongs to the k-th member. A warrior that
// challenged more than once is placed by its latest challenge, which is the maximum the subquery
// takes.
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

// The join gives one row for each standing, with the challenge's own columns repeated. Both
// queries have the same eleven columns; an older schema fills the last three with an empty time,
// the kind 'challenge' and submission 0, which means that it came from no submission.
std::vector<challenge_record_t> store_t::challenges(std::string& error) {
  statement_t q(db_, schema_ >= 3 ? "SELECT c.id, c.challenger, c.rank, s.warrior, s.rank, s.score, s.age, s.pushed_off, "
                                    "coalesce(c.time, ''), c.kind, coalesce(c.submission, 0) FROM challenge c "
                                    "JOIN standing s ON s.challenge = c.id ORDER BY c.id, s.rank, s.pushed_off, s.warrior"
                                  : "SELECT c.id, c.challenger, c.rank, s.warrior, s.rank, s.score, s.age, s.pushed_off, "
                                    "'', 'challenge', 0 FROM challenge c "
                                    "JOIN standing s ON s.challenge = c.id ORDER BY c.id, s.rank, s.pushed_off, s.warrior");
  std::vector<challenge_record_t> out;
  int rc = q.ok() ? SQLITE_ROW : SQLITE_ERROR;
  while (rc == SQLITE_ROW && (rc = sqlite3_step(q.get())) == SQLITE_ROW) {
    sqlite3_stmt* s = q.get();
    const std::int64_t id = sqlite3_column_int64(s, 0);
    // A new id starts a new record, which works only because the rows are ordered by challenge
    // first. Three rows with ids 4, 4 and 5 give two records, the first with two standings and the
    // second with one.
    if (out.empty() || out.back().id != id) {
      challenge_record_t c;
      c.id = id;
      c.challenger = column_digest(s, 1);
      c.rank = static_cast<std::int32_t>(sqlite3_column_int64(s, 2));
      c.time = column_text(s, 8);
      c.kind = column_text(s, 9);
      c.submission = sqlite3_column_int64(s, 10);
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

// An unknown digest gives nullopt and leaves error empty; a failed read sets it.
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

// Writes a played challenge in one transaction: the hill's settings if it is the first, the
// warrior, the challenge, the submission it answers and the standings. The caller played it
// against the hill as it was after challenge last, so it is recorded only if that is still the
// latest.
bool store_t::record_challenge(std::int64_t last, const kept_hill_t& h, const stored_warrior_t& challenger,
                               std::int32_t challenger_rank, const std::vector<standing_t>& standings,
                               std::string& error, bool* meanwhile, const challenge_origin_t& origin) {
  if (!writable_ || schema_ < 3) {
    error = path_ + ": the store cannot be written (read-only)";
    return false;
  }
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
  // Read under the write lock, so no challenge can come in between this test and the insert. If
  // last is 7 and another run has recorded 8, this one was played against a hill that is no longer
  // current. meanwhile becomes true only for that case, so a caller can play again on it and give
  // up on a real failure.
  if (last_challenge(read_error) != last || !read_error.empty()) {
    if (meanwhile != nullptr) *meanwhile = read_error.empty();
    return abandon(read_error.empty() ? path_ + ": another challenge was recorded meanwhile; play this one again "
                                                "(its pairs are kept)"
                                      : read_error);
  }
  auto step = [&](statement_t& q) { return q.ok() && sqlite3_step(q.get()) == SQLITE_DONE; };
  // The first challenge fixes the hill's settings; later ones leave the row alone, and h is then
  // not looked at. The table's check on id = 1 keeps it to a single row.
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
    // A source that has challenged before keeps its row, with the file name it was first given.
    statement_t q(db_, "INSERT OR IGNORE INTO warrior (source_sha256, source, file) VALUES (?1, ?2, ?3)");
    if (q.ok()) {
      bind_digest(q.get(), 1, challenger.digest);
      bind_blob(q.get(), 2, challenger.source.data(), challenger.source.size());
      sqlite3_bind_text(q.get(), 3, challenger.file.data(), static_cast<int>(challenger.file.size()),
                        SQLITE_TRANSIENT);
    }
    if (!step(q)) return abandon(fail("cannot record the challenge"));
  }
  // The test above has shown that last is the highest id, so the next number is free: after 7
  // comes 8, and an empty hill starts at 1.
  const std::int64_t id = last + 1;
  {
    statement_t q(db_,
                  "INSERT INTO challenge (id, challenger, rank, time, kind, batch, batch_index, submission) "
                  "VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?4, ?5, ?6, ?7)");
    if (q.ok()) {
      sqlite3_bind_int64(q.get(), 1, id);
      bind_digest(q.get(), 2, challenger.digest);
      sqlite3_bind_int64(q.get(), 3, challenger_rank);
      sqlite3_bind_text(q.get(), 4, origin.kind.data(), static_cast<int>(origin.kind.size()), SQLITE_TRANSIENT);
      // Left unbound, these columns are NULL, and the unique indexes skip NULLs, so ordinary
      // challenges do not collide. When bound, a second record for the same place in a batch, or
      // for the same submission, fails on the index and the whole transaction is rolled back.
      if (origin.batch) {
        bind_digest(q.get(), 5, *origin.batch);
        sqlite3_bind_int64(q.get(), 6, origin.batch_index);
      }
      if (origin.submission != 0) sqlite3_bind_int64(q.get(), 7, origin.submission);
    }
    if (!step(q)) return abandon(fail("cannot record the challenge"));
  }
  if (origin.submission != 0) {
    statement_t q(db_, "UPDATE submission SET state = 'done', result = ?2 WHERE id = ?1 AND state = 'waiting'");
    if (q.ok()) {
      sqlite3_bind_int64(q.get(), 1, origin.submission);
      sqlite3_bind_text(q.get(), 2, origin.result.data(), static_cast<int>(origin.result.size()), SQLITE_TRANSIENT);
    }
    // Exactly one row must change. If the submission is unknown or no longer waiting, the
    // challenge is given up as well, so a submission's state and its challenge cannot disagree.
    if (!step(q) || sqlite3_changes(db_) != 1) return abandon(fail("cannot record the submission's challenge"));
  }
  statement_t q(db_,
                "INSERT INTO standing (challenge, warrior, rank, score, age, pushed_off) VALUES (?1, ?2, ?3, ?4, ?5, "
                "?6)");
  for (const standing_t& st : standings) {
    // A statement that did not compile leaves the loop here and is reported by the test after it,
    // which also covers an empty list of standings.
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

// Finds what an earlier run of the same batch recorded at this place, or gives nullopt without an
// error when there is nothing. It then reads all challenges to build the one record, so its cost
// grows with the hill's history.
std::optional<challenge_record_t> store_t::batch_challenge(const digest_t& batch, std::int64_t index,
                                                           std::string& error) {
  if (schema_ < 3) return std::nullopt;
  statement_t q(db_, "SELECT id FROM challenge WHERE batch = ?1 AND batch_index = ?2");
  if (!q.ok()) {
    error = fail("cannot read the hill");
    return std::nullopt;
  }
  bind_digest(q.get(), 1, batch);
  sqlite3_bind_int64(q.get(), 2, index);
  const int rc = sqlite3_step(q.get());
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) error = fail("cannot read the hill");
    return std::nullopt;
  }
  const std::int64_t id = sqlite3_column_int64(q.get(), 0);
  for (challenge_record_t& c : challenges(error)) {
    if (c.id == id) return std::move(c);
  }
  return std::nullopt;
}

namespace {

void bind_string(sqlite3_stmt* s, int k, const std::string& text) {
  sqlite3_bind_text(s, k, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// PBKDF2-HMAC-SHA256: slow on purpose, so that a stolen store does not give
// the secrets away cheaply.
constexpr int secret_iterations = 100000;
// The iterations are a parameter and not the constant, because each author's row keeps the count
// its hash was made with. Raising the constant changes new authors' hashes only, and the older
// ones can still be checked.
digest_t secret_hash(const std::string& secret, const std::string& salt, int iterations) {
  digest_t out{};
  PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()), out.data());
  return out;
}

}  // namespace

// Puts the submission at the end of the queue in the state 'waiting' and returns its id, or 0 with
// error set when it could not be kept. SQLite numbers the rows from 1, so 0 is free to mean none.
std::int64_t store_t::submit(const submission_t& sub, std::string& error) {
  statement_t q(db_,
                "INSERT INTO submission (time, author, digest, source, file, trial, state) "
                "VALUES (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?1, ?2, ?3, ?4, ?5, 'waiting')");
  if (q.ok()) {
    bind_string(q.get(), 1, sub.author);
    bind_digest(q.get(), 2, sub.digest);
    bind_blob(q.get(), 3, sub.source.data(), sub.source.size());
    bind_string(q.get(), 4, sub.file);
    sqlite3_bind_int64(q.get(), 5, sub.trial ? 1 : 0);
  }
  if (!q.ok() || sqlite3_step(q.get()) != SQLITE_DONE) {
    error = fail("cannot keep the submission");
    return 0;
  }
  return sqlite3_last_insert_rowid(db_);
}

namespace {

// submission_of reads these columns by position, so the two must change together. The text ends
// with a space because the callers append their WHERE clause directly.
const char* const submission_columns =
    "SELECT id, time, author, digest, source, file, trial, state, coalesce(result, ''), coalesce(message, '') "
    "FROM submission ";

submission_t submission_of(sqlite3_stmt* s) {
  submission_t out;
  out.id = sqlite3_column_int64(s, 0);
  out.time = column_text(s, 1);
  out.author = column_text(s, 2);
  out.digest = column_digest(s, 3);
  out.source = column_text(s, 4);
  out.file = column_text(s, 5);
  out.trial = sqlite3_column_int64(s, 6) != 0;
  out.state = column_text(s, 7);
  out.result = column_text(s, 8);
  out.message = column_text(s, 9);
  return out;
}

}  // namespace

std::optional<submission_t> store_t::submission(std::int64_t id, std::string& error) {
  if (schema_ < 3) return std::nullopt;
  statement_t q(db_, (std::string(submission_columns) + "WHERE id = ?1").c_str());
  if (q.ok()) sqlite3_bind_int64(q.get(), 1, id);
  const int rc = q.ok() ? sqlite3_step(q.get()) : SQLITE_ERROR;
  if (rc == SQLITE_ROW) return submission_of(q.get());
  if (rc != SQLITE_DONE) error = fail("cannot read the queue");
  return std::nullopt;
}

// The lowest waiting id is the oldest, so the queue is served in the order it came. The submission
// is only read and stays 'waiting' until record_challenge or finish_submission changes it, so a
// process that dies while playing it leaves it to be picked up again.
std::optional<submission_t> store_t::next_waiting(std::string& error) {
  if (schema_ < 3) return std::nullopt;
  statement_t q(db_, (std::string(submission_columns) + "WHERE state = 'waiting' ORDER BY id LIMIT 1").c_str());
  const int rc = q.ok() ? sqlite3_step(q.get()) : SQLITE_ERROR;
  if (rc == SQLITE_ROW) return submission_of(q.get());
  if (rc != SQLITE_DONE) error = fail("cannot read the queue");
  return std::nullopt;
}

// Counts only those still waiting, so it is a place in the queue and not a difference of ids: with
// 3 done and 5 and 6 waiting, submission 7 has two before it.
std::int64_t store_t::waiting_before(std::int64_t id, std::string& error) {
  statement_t q(db_, "SELECT count(*) FROM submission WHERE state = 'waiting' AND id < ?1");
  if (q.ok()) sqlite3_bind_int64(q.get(), 1, id);
  if (!q.ok() || sqlite3_step(q.get()) != SQLITE_ROW) {
    error = fail("cannot read the queue");
    return 0;
  }
  return sqlite3_column_int64(q.get(), 0);
}

// Closes a submission without recording a challenge. Only a waiting one is changed, so an outcome
// already written is not overwritten; the call returns true in that case too. The table accepts
// just 'waiting', 'done' and 'refused' as a state, and another makes the update fail.
bool store_t::finish_submission(std::int64_t id, const std::string& state, const std::string& result,
                                const std::string& message, std::string& error) {
  statement_t q(db_, "UPDATE submission SET state = ?2, result = ?3, message = ?4 WHERE id = ?1 AND state = 'waiting'");
  if (q.ok()) {
    sqlite3_bind_int64(q.get(), 1, id);
    bind_string(q.get(), 2, state);
    bind_string(q.get(), 3, result);
    bind_string(q.get(), 4, message);
  }
  if (!q.ok() || sqlite3_step(q.get()) != SQLITE_DONE) {
    error = fail("cannot finish the submission");
    return false;
  }
  return true;
}

// Checks a known name against its kept hash and, if may_register allows, registers an unknown one
// with the secret given. A failure to read or write also answers refused, with error set, so
// nobody is let in because of a fault in the store.
secret_check store_t::check_author(const std::string& name, const std::string& secret, bool may_register,
                                   std::string& error) {
  {
    statement_t q(db_, "SELECT salt, iterations, secret_hash FROM author WHERE name = ?1");
    if (q.ok()) bind_string(q.get(), 1, name);
    const int rc = q.ok() ? sqlite3_step(q.get()) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
      const std::string salt = column_text(q.get(), 0);
      const int iterations = static_cast<int>(sqlite3_column_int64(q.get(), 1));
      const digest_t kept = column_digest(q.get(), 2);
      // Hashes the given secret with the salt and the count from the author's own row; with any
      // other salt or count even the right secret would give a different hash.
      const digest_t given = secret_hash(secret, salt, iterations);
      // CRYPTO_memcmp takes the same time wherever the first difference lies, so the time of an
      // answer does not tell how much of the hash matched.
      return CRYPTO_memcmp(kept.data(), given.data(), kept.size()) == 0 ? secret_check::accepted
                                                                         : secret_check::refused;
    }
    if (rc != SQLITE_DONE) {
      error = fail("cannot read the authors");
      return secret_check::refused;
    }
  }
  if (!may_register) return secret_check::refused;
  // A fresh salt for each author makes equal secrets hash differently, so one guess cannot be
  // tried against all rows at once.
  std::string salt(16, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
    error = path_ + ": no random salt for the secret";
    return secret_check::refused;
  }
  const digest_t hash = secret_hash(secret, salt, secret_iterations);
  statement_t q(db_, "INSERT OR IGNORE INTO author (name, salt, iterations, secret_hash) VALUES (?1, ?2, ?3, ?4)");
  if (q.ok()) {
    bind_string(q.get(), 1, name);
    bind_blob(q.get(), 2, salt.data(), salt.size());
    sqlite3_bind_int64(q.get(), 3, secret_iterations);
    bind_digest(q.get(), 4, hash);
  }
  if (!q.ok() || sqlite3_step(q.get()) != SQLITE_DONE) {
    error = fail("cannot keep the author");
    return secret_check::refused;
  }
  // Another request may have registered the name in between: then its
  // secret decides.
  if (sqlite3_changes(db_) == 0) return check_author(name, secret, false, error);
  return secret_check::registered;
}

// Gives 0 for a store without a hill and for a schema that has no limit, which is also the
// column's default.
std::int32_t store_t::author_limit(std::string& error) {
  if (schema_ < 3) return 0;
  const std::optional<std::int64_t> limit = single(db_, "SELECT coalesce(max(author_limit), 0) FROM kept_hill");
  if (!limit) error = fail("cannot read the hill");
  return static_cast<std::int32_t>(limit.value_or(0));
}

bool store_t::set_author_limit(std::int32_t limit, std::string& error) {
  statement_t q(db_, "UPDATE kept_hill SET author_limit = ?1");
  if (q.ok()) sqlite3_bind_int64(q.get(), 1, limit);
  // The limit lives in the hill's row, so before the first challenge there is none to update; no
  // changed row is then reported as a store that keeps no hill yet.
  if (!q.ok() || sqlite3_step(q.get()) != SQLITE_DONE || sqlite3_changes(db_) != 1) {
    error = sqlite3_changes(db_) == 0 && q.ok() ? path_ + ": keeps no hill yet" : fail("cannot write the hill");
    return false;
  }
  return true;
}

// The author of the latest submitted challenge by this source. Trials are kept out by the kind,
// and challenges that came from no submission drop out in the join, so for a warrior entered only
// by the command the answer is nullopt with no error.
std::optional<std::string> store_t::owner(const digest_t& d, std::string& error) {
  if (schema_ < 3) return std::nullopt;
  statement_t q(db_,
                "SELECT s.author FROM challenge c JOIN submission s ON s.id = c.submission WHERE c.challenger = ?1 "
                "AND c.kind = 'challenge' ORDER BY c.id DESC LIMIT 1");
  if (q.ok()) bind_digest(q.get(), 1, d);
  const int rc = q.ok() ? sqlite3_step(q.get()) : SQLITE_ERROR;
  if (rc == SQLITE_ROW) return column_text(q.get(), 0);
  if (rc != SQLITE_DONE) error = fail("cannot read the hill");
  return std::nullopt;
}

// Fills in the results of all of run's pairs, from the store where they are kept and by playing
// where they are not. On false, error says why; what was finished by then stays in the store, so
// another attempt plays only the rest.
bool play_with_store(store_t& store, run_t& run, unsigned jobs, bool progress, std::string& error) {
  std::vector<digest_t> digests;
  digests.reserve(run.entries.size());
  // Hashed once for each entry, so that digests[i] belongs to run.entries[i] and a pair's two
  // indices lead straight to its key.
  for (const entry_t& e : run.entries) digests.push_back(source_digest(e.source));
  std::vector<std::size_t> missing;  // indices into run.pairs
  for (std::size_t k = 0; k < run.pairs.size(); ++k) {
    pair_t& p = run.pairs[k];
    if (store.find(run.settings, run.seed, digests[p.first], digests[p.second], p, error)) continue;
    if (!error.empty()) return false;
    missing.push_back(k);
  }
  // Runs on one store share its missing pairs: each plays the pairs it
  // claims, a slice at a time, then waits for the others' (taking over the
  // claims of a run that is gone), so that each pair is played once.
  while (!missing.empty()) {
    std::vector<std::pair<digest_t, digest_t>> keys;
    for (const std::size_t k : missing) keys.emplace_back(digests[run.pairs[k].first], digests[run.pairs[k].second]);
    // A quarter of what is left at a time (a few pairs a thread at least),
    // so that another run at once finds some left to claim, and one run
    // alone plays few slices.
    const std::size_t slice = std::max<std::size_t>(4 * std::size_t{std::max(1u, jobs)}, missing.size() / 4);
    // With 8 jobs and 1000 pairs missing, the slice is the larger of 32 and 250, so 250; with 40
    // missing it is the larger of 32 and 10, so 32. Zero jobs count as one, which keeps the slice
    // at 4 or more and the loop moving.
    const std::vector<bool> mine = store.claim(run.settings, run.seed, keys, slice, error);
    if (!error.empty()) return false;
    std::vector<std::size_t> at;
    std::vector<pair_t> playing;
    std::vector<std::size_t> others;
    for (std::size_t m = 0; m < missing.size(); ++m) {
      if (mine[m]) {
        at.push_back(missing[m]);
        playing.push_back(run.pairs[missing[m]]);
      } else {
        others.push_back(missing[m]);
      }
    }
    // Each pair is kept as it finishes, which also renews the claims on those still to play. A
    // pair with a refusal is not written to the store and counts as dealt with. A failed put
    // leaves its reason in error, tested right after.
    play_pairs(playing, run.entries, run.settings, jobs, progress, [&](const pair_t& p) {
      return !p.refusal.empty() || store.put(run.settings, run.seed, digests[p.first], digests[p.second], p, error);
    });
    if (!error.empty()) return false;
    // at[k] remembers where playing[k] came from, so the two lists must keep the same order.
    for (std::size_t k = 0; k < playing.size(); ++k) run.pairs[at[k]] = playing[k];
    missing.clear();
    if (others.empty()) break;
    // Waits only when this round claimed nothing, so that a run with nothing to play does not ask
    // the store without pause; one that has just played goes straight on.
    if (playing.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Collects what other runs have finished in the meantime. Pairs still without a result form
    // the next round's list, where they are claimed if they were beyond the slice or if their
    // claimant has gone.
    for (const std::size_t k : others) {
      pair_t& p = run.pairs[k];
      if (store.find(run.settings, run.seed, digests[p.first], digests[p.second], p, error)) continue;
      if (!error.empty()) return false;
      missing.push_back(k);
    }
  }
  return true;
}

}  // namespace skirmond_hill
