// The store in a build without SQLite or OpenSSL (store.h): skirmond-hill
// then offers no --db, challenge or show, so none of these is reached; a
// store never opens.
#include "store.h"

namespace skirmond_hill {

namespace {

// With no database behind it, each operation that takes an error sets it to this message, open
// with the path in front, and returns the emptiest value its type has: false, zero, nullopt, an
// empty list or a null pointer. Both open calls return null, so they hand out no object to call
// the members on. Several of those values could also be honest answers, so a caller must read the
// error and not the value to tell failure from an empty store.
const char* const not_built = "skirmond-hill was built without its store (SQLite and OpenSSL)";

}  // namespace

bool store_built() { return false; }

// The same value for every source, so here a digest tells no two warriors apart.
digest_t source_digest(std::string_view) { return {}; }

std::string hex(const digest_t&) { return {}; }

// The path comes first, so for hill.db the message starts "hill.db: skirmond-hill was built
// without its store".
std::unique_ptr<store_t> store_t::open(const std::string& path, bool, std::string& error) {
  error = path + ": " + not_built;
  return nullptr;
}

std::unique_ptr<store_t> store_t::open(const std::string& path, store_access, std::string& error) {
  error = path + ": " + not_built;
  return nullptr;
}

// std::unique_ptr<store_t> refers to the destructor when it deletes, so it needs a definition even
// though no store is made here.
store_t::~store_t() = default;

bool store_t::find(const sk::settings_t&, std::uint32_t, const digest_t&, const digest_t&, pair_t&, std::string& error) {
  error = not_built;
  return false;
}

bool store_t::put(const sk::settings_t&, std::uint32_t, const digest_t&, const digest_t&, const pair_t&,
                  std::string& error) {
  error = not_built;
  return false;
}

std::optional<kept_hill_t> store_t::hill(std::string& error) {
  error = not_built;
  return std::nullopt;
}

// The ages passed in are left as they were. An empty list is also what a hill without members
// would give, so only the error tells the two apart.
std::vector<stored_warrior_t> store_t::members(std::vector<std::int32_t>&, std::string& error) {
  error = not_built;
  return {};
}

std::vector<challenge_record_t> store_t::challenges(std::string& error) {
  error = not_built;
  return {};
}

std::optional<stored_warrior_t> store_t::warrior(const digest_t&, std::string& error) {
  error = not_built;
  return std::nullopt;
}

// kept_hill_main reads 0 as a hill without challenges, so it tests the error before it uses the
// number.
std::int64_t store_t::last_challenge(std::string& error) {
  error = not_built;
  return 0;
}

// The bool pointer is not written, so kept_hill_main takes this as a failure of the store and does
// not play the challenge again.
bool store_t::record_challenge(std::int64_t, const kept_hill_t&, const stored_warrior_t&, std::int32_t,
                               const std::vector<standing_t>&, std::string& error, bool*, const challenge_origin_t&) {
  error = not_built;
  return false;
}

std::optional<challenge_record_t> store_t::batch_challenge(const digest_t&, std::int64_t, std::string& error) {
  error = not_built;
  return std::nullopt;
}

std::int64_t store_t::submit(const submission_t&, std::string& error) {
  error = not_built;
  return 0;
}

std::optional<submission_t> store_t::submission(std::int64_t, std::string& error) {
  error = not_built;
  return std::nullopt;
}

std::optional<submission_t> store_t::next_waiting(std::string& error) {
  error = not_built;
  return std::nullopt;
}

std::int64_t store_t::waiting_before(std::int64_t, std::string& error) {
  error = not_built;
  return 0;
}

bool store_t::finish_submission(std::int64_t, const std::string&, const std::string&, const std::string&,
                                std::string& error) {
  error = not_built;
  return false;
}

secret_check store_t::check_author(const std::string&, const std::string&, bool, std::string& error) {
  error = not_built;
  return secret_check::refused;
}

std::int32_t store_t::author_limit(std::string& error) {
  error = not_built;
  return 0;
}

bool store_t::set_author_limit(std::int32_t, std::string& error) {
  error = not_built;
  return false;
}

std::optional<std::string> store_t::owner(const digest_t&, std::string& error) {
  error = not_built;
  return std::nullopt;
}

// The list is empty and does not hold one false for each pair asked about, so it can't be indexed
// before the error is tested.
std::vector<bool> store_t::claim(const sk::settings_t&, std::uint32_t, const std::vector<std::pair<digest_t, digest_t>>&,
                                 std::size_t, std::string& error) {
  error = not_built;
  return {};
}

// The result is a reference, so it needs a string that outlives the call; the static one does.
const std::string& store_t::claimant() {
  static const std::string none;
  return none;
}

// No pair is played, so the run's pairs keep whatever they held before.
bool play_with_store(store_t&, run_t&, unsigned, bool, std::string& error) {
  error = not_built;
  return false;
}

}  // namespace skirmond_hill
