// skirmond-hill serve (serve.h).
//
// The server never ranks a warrior itself: a submission is played by
// challenge(), the standings are show()'s and kept_hill_json's, the pages are
// page_html's. What it adds is the queue, the authors and the safety of a
// program open to a network: bounded bodies and a bounded rate of
// submissions, names matched against the folder's stores (no path from a
// request reaches the file system), secrets kept hashed, every text escaped,
// and every malformed request answered 4xx with a message.
#include "serve.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdint>
#include <limits>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kept_hill.h"
#include "output.h"
#include "page.h"
#include "round_robin.h"
#include "serve_css.h"
#include "serve_js.h"
#include "settings_options.h"
#include "store.h"

namespace skirmond_hill {

namespace {

using json = nlohmann::ordered_json;

// Runs an HTTP server over a folder of hill stores, with one worker thread for each hill. A
// submission is checked on the request's thread, written to the hill's store and answered at once;
// the worker later takes it from that queue, plays the challenge and stores the outcome for other
// requests to read. Threads meet in the store, each through its own connection, and otherwise
// share only a few atomics and the rate table under its lock. serve_command fixes the order: hills
// are found and signals blocked before threads start, and workers are joined after listening ends.
struct serve_options_t {
  std::string hills;
  std::string listen = "127.0.0.1:8080";
  // 0 stands for sk::default_threads(), asked when a submission is played; the option itself takes
  // 1 or more.
  unsigned jobs = 0;
  std::size_t max_upload = 64 * 1024;     // bytes of a request's body
  unsigned submissions_per_minute = 10;   // from one address
  std::size_t queue_limit = 1000;         // waiting submissions a hill holds
  bool trust_proxy = false;               // the client's address from X-Forwarded-For
};

// A hill's name as a request gives it: letters, digits, '_', '-' and '.'
// (never first), at most 64. Only names of the stores found at the start
// are served; the name is looked up, never made into a path.
bool plausible_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  // The parameter is an unsigned char because std::isalnum is undefined for negative values, which
  // a plain char holds for bytes of 0x80 and up where it is signed.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.';
  });
}

// Text a player may send: valid UTF-8 (no overlong form, surrogate or
// code point past U+10FFFF), without NUL or another control character, but
// tab, line feed and carriage return in a source.
bool is_text(std::string_view s, bool lines) {
  std::size_t k = 0;
  while (k < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c < 0x80) {
      if (c == 0x7f || (c < 0x20 && !(lines && (c == '\n' || c == '\r' || c == '\t')))) return false;
      ++k;
      continue;
    }
    std::size_t more = 0;
    std::uint32_t code = 0;
    // Two-byte forms start at 0xc2, since 0xc0 and 0xc1 could only spell code points below 0x80,
    // which have a one-byte form. That is why the overlong test further down looks at three and
    // four bytes only.
    if (c >= 0xc2 && c <= 0xdf) {
      more = 1;
      code = c & 0x1fu;
    } else if (c >= 0xe0 && c <= 0xef) {
      more = 2;
      code = c & 0x0fu;
    } else if (c >= 0xf0 && c <= 0xf4) {
      more = 3;
      code = c & 0x07u;
    } else {
      return false;
    }
    // The sequence needs its first byte and `more` others. With two bytes left and a first byte of
    // 0xe2, which asks for two more, 2 <= 2 refuses the cut-off character before s[k + m] could
    // read past the end.
    if (s.size() - k <= more) return false;
    for (std::size_t m = 1; m <= more; ++m) {
      const unsigned char n = static_cast<unsigned char>(s[k + m]);
      if ((n & 0xc0) != 0x80) return false;
      // Each following byte adds six bits. For 0xe2 0x82 0xac the code goes from 0x2 to 0x82 and
      // then to 0x20ac.
      code = code << 6 | (n & 0x3fu);
    }
    // What the range of the first byte alone lets through. 0xe0 0x80 0x80 decodes to 0, overlong
    // for three bytes, and 0xf4 0x90 0x80 0x80 decodes to 0x110000, past the last code point. The
    // control characters from 0x80 to 0x9f are refused here too, whatever `lines` says.
    if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || code > 0x10ffff ||
        (code >= 0xd800 && code <= 0xdfff) || (code >= 0x80 && code < 0xa0)) {
      return false;
    }
    k += more + 1;
  }
  return true;
}

// Reads exactly 64 lowercase hex digits into 32 bytes and gives nothing for any other text.
// Capitals are refused, so a digest has one spelling in an address.
std::optional<digest_t> digest_of_hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  digest_t d{};
  for (std::size_t k = 0; k < 32; ++k) {
    int v = 0;
    for (int h = 0; h < 2; ++h) {
      const char c = text[2 * k + h];
      const int x = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (x < 0) return std::nullopt;
      // The first digit of a pair is the high half: "a7" gives 10, then 10 * 16 + 7 = 167.
      v = v * 16 + x;
    }
    d[k] = static_cast<unsigned char>(v);
  }
  return d;
}

// The hill a warrior names on its ";redcode-NAME" line, if any.
std::string redcode_hill(std::string_view source) {
  // Goes through the source line by line and stops at the first line that matches, even when no
  // name follows the hyphen; the result is then empty, as it is when no line matches.
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.starts_with(";redcode-")) {
      // Nine is the length of ";redcode-". From ";redcode-94nop verbose" the name is then "94nop",
      // ended by a blank, a tab or the carriage return of a CRLF line.
      line.remove_prefix(9);
      std::size_t n = 0;
      while (n < line.size() && line[n] != ' ' && line[n] != '\t' && line[n] != '\r') ++n;
      return std::string(line.substr(0, n));
    }
    // On a last line without a line feed this goes one past the size, which ends the loop.
    at = end + 1;
  }
  return {};
}

// One hill of the folder: its store, its worker and what the pages need.
struct hill_t {
  std::string name;
  std::string path;
  // Filled in by find_hills before any worker or request runs and not assigned again, so threads
  // read it without a lock.
  kept_hill_t kept;
  std::int32_t author_limit = 0;  // 0: no limit
  // Serves the wait on `wake` and guards no data: what a request and the worker share is in the
  // store or atomic.
  std::mutex mutex;
  std::condition_variable wake;
  // 0 while the worker is idle. No submission has that number, as the store's submit answers 0 for
  // a failure. submission_status compares it with the number asked for.
  std::atomic<std::int64_t> playing{0};  // the submission being played
  std::atomic<std::int64_t> last_challenge{0};
  std::thread worker;
};

struct server_t {
  serve_options_t options;
  // Complete before the threads start and only looked up afterwards, which is why find takes no
  // lock. The hills are held by pointer because their mutex and atomics cannot be moved.
  std::map<std::string, std::unique_ptr<hill_t>> hills;
  std::atomic<bool> stopping{false};
  httplib::Server http;
  // Guards `recent`, which requests on several threads change.
  std::mutex rate_mutex;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> recent;  // submissions by address

  hill_t* find(const std::string& name) {
    auto it = hills.find(name);
    return it == hills.end() ? nullptr : it->second.get();
  }
};

// ---- Answers ------------------------------------------------------------------

void answer_json(httplib::Response& res, int status, const json& j) {
  // By default dump throws on a string that is not valid UTF-8. With replace such bytes come out
  // as the replacement character, so one odd warrior name cannot turn an answer into an exception.
  res.status = status;
  res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void answer_error(httplib::Response& res, int status, const std::string& message) {
  answer_json(res, status, json{{"error", message}});
}

const char* const security_headers[][2] = {
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "same-origin"},
    {"X-Frame-Options", "DENY"},
    // The pages' own scripts and styles are inline (the report's) or from
    // here; nothing else loads, and no form posts elsewhere.
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
     "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
};

// Opens the document and leaves the body open, so the caller has to close both. The title is
// escaped here and must be passed as plain text; escaped twice, an ampersand would show as &amp;.
std::string page_head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + html_escape(title) +
         "</title>\n<link rel=\"stylesheet\" href=\"/static/serve.css\">\n<style>body{font-family:sans-serif;"
         "margin:1.5em;color:#222}table{border-collapse:collapse;font-size:.9em}th,td{padding:.2em .55em;"
         "border:1px solid #ddd}th{background:#f3f3f3;text-align:left}td.n{text-align:right}</style>\n"
         "<script src=\"/static/serve.js\"></script>\n</head>\n<body>\n";
}

// Gives the two general links, and those of the hill only when a name is passed. It escapes the
// name itself, as page_head does the title.
std::string nav(const std::string& hill = {}) {
  std::string out = "<nav><a href=\"/\">Hills</a><a href=\"/submit\">Submit a warrior</a>";
  if (!hill.empty()) {
    const std::string h = html_escape(hill);
    out += "<a href=\"/hills/" + h + "\">Standings of " + h + "</a><a href=\"/hills/" + h + "/log\">Log of " + h +
           "</a>";
  }
  return out + "</nav>\n";
}

void answer_page(httplib::Response& res, const std::string& html) {
  res.status = 200;
  res.set_content(html, "text/html; charset=utf-8");
}

// Page counterpart of answer_error. The message is escaped here, so callers may put names from the
// request into it as they are.
void answer_page_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(page_head("skirmond-hill") + nav() + "<p>" + html_escape(message) + "</p>\n</body>\n</html>\n",
                  "text/html; charset=utf-8");
}

// The store for one request: a connection of its own, so that requests and
// workers never share one.
std::unique_ptr<store_t> open_store(const hill_t& h, bool write, std::string& error) {
  // The caller owns the connection, which closes when the pointer goes. A null result leaves the
  // reason in `error`.
  return store_t::open(h.path, write ? store_access::write : store_access::read, error);
}

std::string settings_text(const kept_hill_t& k) {
  const sk::settings_t& s = k.settings;
  return "core size " + std::to_string(s.coresize) + ", cycles " + std::to_string(s.cycles) + ", processes " +
         std::to_string(s.maxprocs) + ", length " + std::to_string(s.maxlen) + ", distance " +
         std::to_string(s.minsep) + ", " + std::to_string(s.rounds) + " rounds a pair";
}

// ---- The worker ---------------------------------------------------------------------

// Plays one submission and ends it: done with its result (a challenge is
// recorded with it in one transaction, so that a server killed before then
// plays it again when it starts) or refused with why.
void play_submission(server_t& server, hill_t& h, store_t& store, const submission_t& sub) {
  std::string error;
  entry_t e;
  const stored_warrior_t w{sub.digest, sub.source, sub.file};
  // The queue keeps the source and not its image, so the warrior is assembled again here.
  if (!entry_of(w, h.kept.settings, e, error)) {
    store.finish_submission(sub.id, "refused", "", "it does not assemble", error);
    return;
  }
  // submit has checked this limit already, but several submissions may have passed it while they
  // were all still waiting. With a limit of 2 and one warrior kept, three queued submissions each
  // passed; once the first has entered beside the one kept, the next is refused here. A trial
  // takes no place on the hill and is not counted.
  if (h.author_limit > 0 && !sub.trial) {
    std::vector<std::int32_t> ages;
    std::int32_t kept = 0;
    for (const stored_warrior_t& m : store.members(ages, error)) {
      std::string ignored;
      if (store.owner(m.digest, ignored) == sub.author) ++kept;
    }
    if (kept >= h.author_limit) {
      store.finish_submission(sub.id, "refused", "",
                              sub.author + " keeps " + std::to_string(kept) + " warriors on this hill, its limit", error);
      return;
    }
  }
  challenge_origin_t origin;
  // Ties the challenge to its submission, so that recording the one also ends the other.
  origin.submission = sub.id;
  const unsigned jobs = server.options.jobs == 0 ? sk::default_threads() : server.options.jobs;
  const challenge_result_t r = challenge(store, h.kept, e, jobs, false, origin, sub.trial);
  std::string ignored;
  switch (r.status) {
    case challenge_status::recorded:
      // A trial leaves no challenge on record, so its result is stored with the submission here. A
      // real challenge has been ended together with its record, and finishing it here again would
      // be a second write.
      if (sub.trial) {
        store.finish_submission(sub.id, "done", result_json(r).dump(-1, ' ', false, json::error_handler_t::replace),
                                "", ignored);
      }
      h.last_challenge = store.last_challenge(ignored);
      break;
    // No rounds are stored for this outcome, and the submission is closed so that the worker does
    // not take it up again.
    case challenge_status::already_member:
      store.finish_submission(sub.id, "refused", "", "it is on the hill already", ignored);
      break;
    case challenge_status::pair_refused:
      store.finish_submission(sub.id, "refused", "", r.error, ignored);
      break;
    case challenge_status::other_options:
    case challenge_status::store_failed:
      // The store failed (a full disk, say): the submission stays waiting
      // and is played again later; the keeper sees why.
      std::cerr << "skirmond-hill serve: " << h.name << ": submission " << sub.id << ": " << r.error << '\n';
      // The submission is still waiting and may be the next one taken. The pause keeps a lasting
      // failure from turning the worker into a busy loop that floods the error stream.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      break;
  }
}

// The loop of one hill's thread. It plays one submission at a time, so challenges on a hill never
// overlap, and it looks at `stopping` only between submissions: one that has begun is played to
// its end. The connection is kept from one turn to the next and dropped after an error, so that
// the next turn opens a new one.
void work(server_t& server, hill_t& h) {
  std::unique_ptr<store_t> store;
  while (!server.stopping) {
    std::string error;
    if (!store) store = open_store(h, true, error);
    std::optional<submission_t> next;
    if (store) next = store->next_waiting(error);
    if (!error.empty()) {
      std::cerr << "skirmond-hill serve: " << h.name << ": " << error << '\n';
      store.reset();
    }
    if (!next) {
      std::unique_lock lock(h.mutex);
      // A notification that comes between the look at the queue and this wait is lost. The half
      // second bounds the delay: the worker then looks at the queue and at `stopping` again,
      // whether it was woken or not.
      h.wake.wait_for(lock, std::chrono::milliseconds(500));
      continue;
    }
    // Set before the play so that a status request can tell this submission from those behind it;
    // the store calls both waiting. It is cleared below the catch, so an exception does not leave
    // it set.
    h.playing = next->id;
    try {
      play_submission(server, h, *store, *next);
    } catch (const std::exception& x) {
      // Never a stuck worker: a submission that cannot be played is refused.
      std::string ignored;
      store->finish_submission(next->id, "refused", "", std::string("it could not be played: ") + x.what(), ignored);
    }
    h.playing = 0;
  }
}

// ---- Requests ---------------------------------------------------------------------

std::string client_of(const server_t& server, const httplib::Request& req) {
  // Without the option the header is ignored, since a client can write what it likes there and
  // would so choose the address its submissions are counted under.
  if (server.options.trust_proxy && req.has_header("X-Forwarded-For")) {
    std::string f = req.get_header_value("X-Forwarded-For");
    // Each proxy appends the address it was called from, so the last item is the one the nearest
    // proxy wrote and those before it came with the request. "a, b" gives "b" once the blank is
    // removed.
    const std::size_t comma = f.rfind(',');
    if (comma != std::string::npos) f = f.substr(comma + 1);
    f.erase(0, f.find_first_not_of(' '));
    return f;
  }
  return req.remote_addr;
}

// A submission more from this address within the last minute: false when it
// already made its share.
bool within_rate(server_t& server, const std::string& client) {
  // A steady clock, so that setting the system's time neither frees nor blocks an address.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(server.rate_mutex);
  // Forget addresses that made nothing within the minute, so that the map
  // stays small.
  if (server.recent.size() > 10000) {
    for (auto it = server.recent.begin(); it != server.recent.end();) {
      // Times are appended in order, so the last one is the newest: when it is a minute old, all
      // before it are older. erase returns the next element, which lets the loop go on after a
      // removal.
      it = !it->second.empty() && now - it->second.back() < std::chrono::minutes(1) ? std::next(it)
                                                                                    : server.recent.erase(it);
    }
  }
  // Taken only after the sweep, which may erase this address's own entry and would leave the
  // reference dangling. An address not seen before gets an empty list.
  auto& times = server.recent[client];
  while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) times.pop_front();
  // With a limit of 10, ten times within the last minute refuse the eleventh. The refused try is
  // not added, so trying again does not lengthen the wait; a place is free as soon as the oldest
  // time is a minute old.
  if (times.size() >= server.options.submissions_per_minute) return false;
  times.push_back(now);
  return true;
}

// The JSON object of a request's body, or an answer 4xx.
std::optional<json> body_object(const httplib::Request& req, httplib::Response& res) {
  const std::string type = req.get_header_value("Content-Type");
  // Looked for inside the value, so that a header with a charset after the type is accepted as
  // well.
  if (type.find("application/json") == std::string::npos) {
    answer_error(res, 415, "the body must be JSON (Content-Type: application/json)");
    return std::nullopt;
  }
  // The last argument turns exceptions off: a body that does not parse gives a discarded value,
  // tested next, and the client gets a 400 in place of the general 500.
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) {
    answer_error(res, 400, "the body is not valid JSON");
    return std::nullopt;
  }
  if (!j.is_object()) {
    answer_error(res, 400, "the body must be a JSON object");
    return std::nullopt;
  }
  return j;
}

// A string field of the body, checked: present when `required`, text,
// within its length.
bool field(const json& j, const char* name, bool required, std::size_t low, std::size_t high, bool lines,
           std::string& out, httplib::Response& res) {
  // A null counts as absent. When an optional field is absent `out` is left as it was, so the
  // caller's variable must start with the value it wants for that case.
  if (!j.contains(name) || j[name].is_null()) {
    if (!required) return true;
    answer_error(res, 400, std::string("\"") + name + "\" is missing");
    return false;
  }
  if (!j[name].is_string()) {
    answer_error(res, 400, std::string("\"") + name + "\" must be a string");
    return false;
  }
  out = j[name].get<std::string>();
  // The bounds count bytes, not characters: an accented letter takes two in UTF-8, so a name of 64
  // letters may be too long.
  if (out.size() < low || out.size() > high) {
    answer_error(res, 400, std::string("\"") + name + "\" must be " + std::to_string(low) + " to " +
                               std::to_string(high) + " bytes long");
    return false;
  }
  if (!is_text(out, lines)) {
    answer_error(res, 400, std::string("\"") + name + "\" must be text (UTF-8, without control characters)");
    return false;
  }
  return true;
}

// The id clients see, with the hill's name in front because numbers are counted in each hill's own
// store. submission_status takes it apart again.
std::string submission_id(const hill_t& h, std::int64_t id) { return h.name + "-" + std::to_string(id); }

// A submission: checked (its fields, its hill, that it assembles and may
// play there, its author's secret, the limits), then kept in the queue.
void submit(server_t& server, hill_t* h, const httplib::Request& req, httplib::Response& res) {
  std::optional<json> j = body_object(req, res);
  if (!j) return;
  std::string source, author, secret, hill_name;
  // The chain stops at the first field that fails. field has then written the answer, so it is
  // enough to return, and no second answer replaces the first.
  if (!field(*j, "source", true, 1, server.options.max_upload, true, source, res) ||
      !field(*j, "author", true, 1, 64, false, author, res) || !field(*j, "secret", true, 8, 256, false, secret, res) ||
      !field(*j, "hill", false, 1, 64, false, hill_name, res)) {
    return;
  }
  // Pages escape every name; an author's name that is markup is refused
  // all the same, so that it never reaches a page or a log that might not.
  if (author.find_first_of("<>&") != std::string::npos) {
    return answer_error(res, 400, "\"author\" may not hold <, > or &");
  }
  bool trial = false;
  if (j->contains("trial")) {
    if (!(*j)["trial"].is_boolean()) return answer_error(res, 400, "\"trial\" must be true or false");
    trial = (*j)["trial"].get<bool>();
  }
  // The hill in the address comes first, and a "hill" in the body is then not looked at. Without
  // one in the address the body's field is used, and failing that the name on the source's own
  // line.
  if (h == nullptr) {
    if (hill_name.empty()) hill_name = redcode_hill(source);
    if (hill_name.empty()) {
      return answer_error(res, 400, "no hill given, and the warrior has no ;redcode-NAME line naming one");
    }
    // A name from the source has not been checked for length or characters as the route's names
    // are, so it takes the same test before the lookup.
    h = plausible_name(hill_name) ? server.find(hill_name) : nullptr;
    if (h == nullptr) return answer_error(res, 404, "no hill is called " + hill_name);
  }
  // Assembled and checked as a challenger is, so that what is queued can play.
  entry_t entry;
  std::string why;
  // Made only for its verdict: the entry is thrown away, and the worker builds its own from the
  // stored source.
  switch (make_entry("submission", source, h->kept.settings, entry, why)) {
    case entry_problem::none: break;
    case entry_problem::does_not_assemble: return answer_error(res, 422, "the warrior does not assemble:\n" + why);
    case entry_problem::no_code: return answer_error(res, 422, "the warrior holds no instruction");
    case entry_problem::cannot_play: return answer_error(res, 422, "the warrior cannot play on this hill: " + why);
  }
  // Stands after the checks of the fields and the source and before the store is opened. A warrior
  // that does not assemble therefore uses up none of the address's share, while a try with a wrong
  // secret does.
  if (!within_rate(server, client_of(server, req))) {
    res.set_header("Retry-After", "60");
    return answer_error(res, 429, "too many submissions from this address; at most " +
                                      std::to_string(server.options.submissions_per_minute) + " a minute");
  }
  std::string error;
  std::unique_ptr<store_t> store = open_store(*h, true, error);
  if (!store) return answer_error(res, 503, "the hill cannot take submissions now");
  // The third argument is true here and false in author_may, where a name must already be known. A
  // name that has just been registered goes on like one whose secret matched.
  switch (store->check_author(author, secret, true, error)) {
    case secret_check::refused:
      // The refused answer also covers a store that failed; only the text in `error` tells the two
      // apart, so it is tested first and answered 503, not 403.
      if (!error.empty()) return answer_error(res, 503, "the hill cannot take submissions now");
      return answer_error(res, 403, "the author " + author + " is registered with another secret");
    case secret_check::accepted:
    case secret_check::registered: break;
  }
  // Every id lies before the largest 64-bit number, so this counts the whole queue.
  if (store->waiting_before(std::numeric_limits<std::int64_t>::max(), error) >=
      static_cast<std::int64_t>(server.options.queue_limit)) {
    res.set_header("Retry-After", "60");
    return answer_error(res, 503, "the hill's queue is full; try again later");
  }
  // Gives the author an early answer. It sees the members of this moment and not the queue, so
  // play_submission counts again before it plays.
  if (h->author_limit > 0 && !trial) {
    std::vector<std::int32_t> ages;
    std::int32_t kept = 0;
    for (const stored_warrior_t& m : store->members(ages, error)) {
      if (store->owner(m.digest, error) == author) ++kept;
    }
    if (kept >= h->author_limit) {
      return answer_error(res, 409, author + " keeps " + std::to_string(kept) + " warriors on this hill, its limit");
    }
  }
  submission_t sub;
  sub.author = author;
  sub.digest = source_digest(source);
  sub.source = source;
  sub.file = "submitted by " + author;
  sub.trial = trial;
  // Numbers start above 0, and 0 means that nothing was stored.
  const std::int64_t id = store->submit(sub, error);
  if (id == 0) return answer_error(res, 503, "the hill cannot take submissions now");
  // Sent once the submission is in the store, so that a worker woken by it finds it there.
  h->wake.notify_all();
  res.set_header("Location", "/api/submissions/" + submission_id(*h, id));
  // 202 and not 200, as the challenge is still to be played. The client follows it under the
  // address in Location.
  answer_json(res, 202, json{{"id", submission_id(*h, id)}, {"hill", h->name}, {"state", "waiting"}});
}

// The warrior's page address.
std::string warrior_link(const hill_t& h, const digest_t& d) { return "/hills/" + h.name + "/warriors/" + hex(d); }

void submission_status(server_t& server, const std::string& id, httplib::Response& res) {
  // The last hyphen, because a hill's name may hold hyphens of its own: "my-hill-12" is number 12
  // of the hill "my-hill".
  const std::size_t dash = id.rfind('-');
  // The difference counts the hyphen too, so at most 18 digits pass. The largest such number is
  // below the 64-bit limit of about 9.2 * 10^18, so std::stoll cannot overflow below.
  if (dash == std::string::npos || dash + 1 >= id.size() || id.size() - dash > 19 ||
      !std::all_of(id.begin() + static_cast<long>(dash) + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return answer_error(res, 400, "a submission's id is HILL-NUMBER");
  }
  hill_t* h = server.find(id.substr(0, dash));
  if (h == nullptr) return answer_error(res, 404, "no such submission");
  const std::int64_t n = std::stoll(id.substr(dash + 1));
  std::string error;
  std::unique_ptr<store_t> store = open_store(*h, false, error);
  std::optional<submission_t> sub = store ? store->submission(n, error) : std::nullopt;
  // Tested before the empty result, since a store that could not be opened or read leaves `sub`
  // empty as well and must not be reported as a submission that does not exist.
  if (!error.empty()) return answer_error(res, 503, "the hill cannot be read now");
  if (!sub) return answer_error(res, 404, "no such submission");
  json j{{"id", id}, {"hill", h->name}, {"author", sub->author}, {"time", sub->time}, {"trial", sub->trial}};
  if (sub->state == "waiting") {
    // The store has no state for a submission in play; that is known only from the worker's
    // atomic.
    j["state"] = h->playing == n ? "playing" : "waiting";
    j["ahead"] = store->waiting_before(n, error);
  } else {
    j["state"] = sub->state;
  }
  if (sub->state == "done") {
    // The result is kept as JSON text. Parsing it puts it into the answer as an object, where the
    // plain string would arrive quoted and escaped.
    j["result"] = json::parse(sub->result, nullptr, false);
    if (!sub->trial) j["warrior"] = warrior_link(*h, sub->digest);
  }
  if (sub->state == "refused") j["message"] = sub->message;
  answer_json(res, 200, j);
}

// The hill as it stands, for its pages and its JSON: show()'s, on one
// thread (a pair the store lacks, as after a change of the results'
// version, is played here).
bool load_view(store_t& store, const hill_t& h, shown_hill_t& v, std::string& error) {
  return show(store, h.kept, 1, v, error);
}

// Used by both the hills page and the API's list, so that the two show the same figures. It reads
// only counts and settings and ranks nothing, which keeps a list of many hills cheap beside
// load_view.
json hill_summary(const hill_t& h, store_t& store, std::string& error) {
  std::vector<std::int32_t> ages;
  const std::size_t members = store.members(ages, error).size();
  json j{{"name", h.name},
         {"members", members},
         {"size", h.kept.size},
         {"last_challenge", store.last_challenge(error)},
         {"waiting", store.waiting_before(std::numeric_limits<std::int64_t>::max(), error)},
         {"settings", settings_text(h.kept)}};
  return j;
}

std::string hills_page(server_t& server) {
  std::string out = page_head("skirmond-hill: the hills") + nav() + "<h1>The hills</h1>\n<table id=\"hills\">\n"
                    "<tr><th>hill</th><th>members</th><th>challenges</th><th>waiting</th><th>settings</th></tr>\n";
  for (const auto& [name, h] : server.hills) {
    std::string error;
    std::unique_ptr<store_t> store = open_store(*h, false, error);
    // A hill whose store cannot be opened is missing from the table, and the others are still
    // shown.
    if (!store) continue;
    const json s = hill_summary(*h, *store, error);
    const std::string n = html_escape(name);
    // dump writes these JSON numbers as plain digits, so they need no escaping, unlike the name
    // and the settings.
    out += "<tr><td><a href=\"/hills/" + n + "\">" + n + "</a></td><td class=\"n\">" + s["members"].dump() + " of " +
           s["size"].dump() + "</td><td class=\"n\">" + s["last_challenge"].dump() + "</td><td class=\"n\">" +
           s["waiting"].dump() + "</td><td>" + html_escape(settings_text(h->kept)) + "</td></tr>\n";
  }
  return out + "</table>\n</body>\n</html>\n";
}

std::string submit_page(server_t& server) {
  std::string out = page_head("skirmond-hill: submit a warrior") + nav() +
                    "<h1>Submit a warrior</h1>\n<p>The warrior challenges the hill its <code>;redcode-NAME</code> "
                    "line names, or the one chosen here. Your author name and secret let you withdraw it later; "
                    "the first submission under a name registers it with its secret.</p>\n"
                    "<form id=\"submit\" class=\"box\">\n<label for=\"hill\">hill</label><select id=\"hill\" "
                    "name=\"hill\"><option value=\"\">from the ;redcode line</option>";
  // Taken from the map in memory, so the form needs no store and lists hills whose store cannot be
  // read at this moment.
  for (const auto& [name, h] : server.hills) {
    out += "<option value=\"" + html_escape(name) + "\">" + html_escape(name) + "</option>";
  }
  out += "</select>\n<label for=\"source\">source</label><textarea id=\"source\" name=\"source\" required "
         "spellcheck=\"false\"></textarea>\n<label for=\"author\">author</label><input type=\"text\" id=\"author\" "
         "name=\"author\" required maxlength=\"64\">\n<label for=\"secret\">secret</label><input type=\"password\" "
         "id=\"secret\" name=\"secret\" required minlength=\"8\" maxlength=\"256\">\n<label for=\"trial\">only "
         "try</label><input type=\"checkbox\" id=\"trial\" name=\"trial\">\n<button type=\"submit\">Submit"
         "</button>\n</form>\n<div id=\"status\" class=\"status\" hidden></div>\n</body>\n</html>\n";
  return out;
}

void standings_page(hill_t& h, httplib::Response& res) {
  std::string error;
  std::unique_ptr<store_t> store = open_store(h, false, error);
  shown_hill_t v;
  if (!store || !load_view(*store, h, v, error)) return answer_page_error(res, 503, "the hill cannot be read now");
  // A page_t holds references to the run and the ranking, not copies, so `v` has to stay alive
  // until page_html has returned.
  page_t page = v.page();
  // One link for each row in rank order. The digests are in entry order, so a row's entry has to
  // be looked up and not its row number.
  for (const ranking_row_t& row : v.ranking.rows) page.links.push_back(warrior_link(h, v.state.digests[row.entry]));
  page.challenge_links = "/hills/" + h.name + "/challenges/";
  page.title = "skirmond-hill: " + h.name;
  const std::int64_t last = store->last_challenge(error);
  // The footer goes into the page as markup, so the name is escaped here. The number of the last
  // challenge is put beside it as an attribute for the page's script.
  page.footer = "<div id=\"standings\" data-hill=\"" + html_escape(h.name) + "\" data-last=\"" +
                std::to_string(last) + "\"></div>\n<link rel=\"stylesheet\" href=\"/static/serve.css\">\n" +
                "<script src=\"/static/serve.js\"></script>\n";
  std::string html = page_html(page);
  // The server's navigation goes first in the body.
  const std::size_t body = html.find("<body>\n");
  // Seven is the length of the marker, so the navigation lands right behind it. If the page held
  // no such marker it would be sent without navigation.
  if (body != std::string::npos) html.insert(body + 7, nav(h.name));
  answer_page(res, html);
}

// The challenger's results in a challenge, from the pairs the store keeps.
void challenge_page(server_t& server, hill_t& h, std::int64_t id, httplib::Response& res) {
  (void)server;
  std::string error;
  std::unique_ptr<store_t> store = open_store(h, false, error);
  std::vector<challenge_record_t> records = store ? store->challenges(error) : std::vector<challenge_record_t>{};
  if (!store || !error.empty()) return answer_page_error(res, 503, "the hill cannot be read now");
  auto it = std::find_if(records.begin(), records.end(), [&](const challenge_record_t& c) { return c.id == id; });
  if (it == records.end()) return answer_page_error(res, 404, "no such challenge");
  const challenge_record_t& c = *it;
  // Names are not read from the store but found by assembling the source. When the warrior is
  // missing or does not assemble the result is false, and a caller that ignores it goes on with
  // the entry as it is.
  auto entry = [&](const digest_t& d, entry_t& e) {
    std::string ignored;
    std::optional<stored_warrior_t> w = store->warrior(d, ignored);
    return w && entry_of(*w, h.kept.settings, e, ignored);
  };
  entry_t challenger;
  entry(c.challenger, challenger);
  const std::string who = html_escape(challenger.warrior.name) + " by " + html_escape(challenger.warrior.author);
  std::string out = page_head("skirmond-hill: " + h.name + ", challenge " + std::to_string(id)) + nav(h.name) +
                    "<h1>Challenge " + std::to_string(id) + " on " + html_escape(h.name) + "</h1>\n<p>" +
                    html_escape(c.time) + (c.time.empty() ? "" : ": ");
  // A member that was withdrawn or removed played nobody, so its page ends here, without a table
  // of opponents.
  if (c.kind != "challenge") {
    out += "<a href=\"" + html_escape(warrior_link(h, c.challenger)) + "\">" + who + "</a> was " +
           html_escape(c.kind) + " from the hill (rank " + std::to_string(c.rank) + ").</p>\n</body>\n</html>\n";
    return answer_page(res, out);
  }
  bool entered = false;
  std::string left;
  for (const standing_t& s : c.standings) {
    // The standings include the warrior that was pushed off, marked as left. A challenger ranked 4
    // of 4 on a hill of three is itself the one marked: it did not enter, and its name is also the
    // one given as pushed off.
    if (s.digest == c.challenger) entered = !s.left;
    entry_t e;
    if (s.left && entry(s.digest, e)) left = e.warrior.name;
  }
  out += "<a href=\"" + html_escape(warrior_link(h, c.challenger)) + "\">" + who + "</a> ranked " +
         std::to_string(c.rank) + " of " + std::to_string(c.standings.size()) + (entered ? "" : " and did not enter") +
         (left.empty() ? "" : "; pushed off: " + html_escape(left)) +
         ".</p>\n<table id=\"against\">\n<tr><th>opponent</th><th>score</th><th>won</th><th>lost</th><th>tied</th>"
         "</tr>\n";
  for (const standing_t& s : c.standings) {
    if (s.digest == c.challenger) continue;
    pair_t p;
    // The pair is looked up with the challenger second, as it comes last in a challenge's run. So
    // wins_second is what it won and wins_first what it lost, and tally_of is asked for the second
    // side. An opponent whose pair is not in the store gets no row.
    if (!store->find(h.kept.settings, h.kept.seed, s.digest, c.challenger, p, error)) continue;
    entry_t e;
    entry(s.digest, e);
    const std::string text = fixed(tally_of(p, false).score(h.kept.settings.rounds));
    out += "<tr><td><a href=\"" + html_escape(warrior_link(h, s.digest)) + "\">" + html_escape(e.warrior.name) +
           "</a></td><td class=\"n\">" + text + "</td><td class=\"n\">" + std::to_string(p.wins_second) +
           "</td><td class=\"n\">" + std::to_string(p.wins_first) + "</td><td class=\"n\">" + std::to_string(p.ties) +
           "</td></tr>\n";
  }
  answer_page(res, out + "</table>\n</body>\n</html>\n");
}

void warrior_page(server_t& server, hill_t& h, const digest_t& d, httplib::Response& res) {
  (void)server;
  std::string error;
  std::unique_ptr<store_t> store = open_store(h, false, error);
  if (!store) return answer_page_error(res, 503, "the hill cannot be read now");
  std::optional<stored_warrior_t> w = store->warrior(d, error);
  if (!w) return answer_page_error(res, 404, "no such warrior on this hill");
  entry_t e;
  entry_of(*w, h.kept.settings, e, error);
  // A warrior without an owner was put on the hill by the keeper. Its page says so and offers no
  // author's forms, and author_may would refuse them anyway.
  const std::optional<std::string> owner = store->owner(d, error);
  shown_hill_t v;
  error.clear();
  if (!load_view(*store, h, v, error)) return answer_page_error(res, 503, "the hill cannot be read now");
  const std::string api = "/api/hills/" + h.name + "/warriors/" + hex(d);
  std::string out = page_head("skirmond-hill: " + e.warrior.name) + nav(h.name) + "<h1>" +
                    html_escape(e.warrior.name) + " by " + html_escape(e.warrior.author) + "</h1>\n<p>Submitted by " +
                    html_escape(owner.value_or("the keeper")) + ". SHA-256 <code>" + hex(d) + "</code>.</p>\n";
  const auto member = std::find(v.state.digests.begin(), v.state.digests.end(), d);
  if (member != v.state.digests.end()) {
    // The place among the digests is the warrior's index in the run's entries. The ranking orders
    // these differently, so the row has to be searched for; each entry has exactly one row, and
    // the search ends on it.
    const std::size_t entry = static_cast<std::size_t>(member - v.state.digests.begin());
    std::size_t row = 0;
    while (row < v.ranking.rows.size() && v.ranking.rows[row].entry != entry) ++row;
    out += "<p id=\"rank\">Rank " + std::to_string(v.ranking.rows[row].rank) + " of " +
           std::to_string(v.ranking.rows.size()) + ", score " + fixed(v.ranking.rows[row].score) + ", age " +
           std::to_string(v.history.ages[row]) + ".</p>\n<h2>Against the members</h2>\n<table id=\"results\">\n"
           "<tr><th>opponent</th><th>score</th><th>won</th><th>lost</th><th>tied</th></tr>\n";
    for (std::size_t j = 0; j < v.ranking.rows.size(); ++j) {
      const ranking_cell_t& c = v.ranking.cells[row][j];
      // Leaves out the warrior's own cell on the diagonal, which no pair fills.
      if (!c.played) continue;
      const std::size_t o = v.ranking.rows[j].entry;
      out += "<tr><td><a href=\"" + html_escape(warrior_link(h, v.state.digests[o])) + "\">" +
             html_escape(v.state.run.entries[o].warrior.name) + "</a></td><td class=\"n\">" + fixed(c.score()) +
             "</td><td class=\"n\">" + std::to_string(c.wins) + "</td><td class=\"n\">" + std::to_string(c.losses) +
             "</td><td class=\"n\">" + std::to_string(c.ties) + "</td></tr>\n";
    }
    out += "</table>\n";
  } else {
    out += "<p id=\"rank\">Not on the hill.</p>\n";
  }
  out += "<h2>Rank over time</h2>\n<table id=\"history\">\n<tr><th>challenge</th><th>time</th><th>rank</th></tr>\n";
  error.clear();
  for (const challenge_record_t& c : store->challenges(error)) {
    for (const standing_t& s : c.standings) {
      // A challenge that does not list this warrior adds no row, so the table shows just the times
      // it was on the hill or tried to enter.
      if (s.digest != d) continue;
      out += "<tr><td class=\"n\"><a href=\"/hills/" + html_escape(h.name) + "/challenges/" + std::to_string(c.id) +
             "\">" + std::to_string(c.id) + "</a></td><td>" + html_escape(c.time) + "</td><td class=\"n\">" +
             (s.left ? std::string(c.kind == "challenge" ? "pushed off" : c.kind) : std::to_string(s.rank)) +
             "</td></tr>\n";
    }
  }
  out += "</table>\n";
  // The source can be shown to the owner even after the warrior has left the hill, so that form
  // depends on the owner alone. Withdrawing makes sense only for a member and has its own test
  // below.
  if (owner) {
    const std::string a = html_escape(api);
    out += "<h2>For its author</h2>\n<form id=\"reveal\" class=\"box\" data-api=\"" + a +
           "/source\">\n<label>author</label><input type=\"text\" name=\"author\" required>\n<label>secret</label>"
           "<input type=\"password\" name=\"secret\" required>\n<button type=\"submit\">Show the source</button>\n"
           "</form>\n<pre id=\"source\" class=\"source\" hidden></pre>\n";
    if (member != v.state.digests.end()) {
      out += "<form id=\"withdraw\" class=\"box\" data-api=\"" + a +
             "\">\n<label>author</label><input type=\"text\" name=\"author\" required>\n<label>secret</label>"
             "<input type=\"password\" name=\"secret\" required>\n<button type=\"submit\">Withdraw it</button>\n"
             "</form>\n";
    }
    out += "<div id=\"status\" class=\"status\" hidden></div>\n";
  }
  answer_page(res, out + "</body>\n</html>\n");
}

void log_page(hill_t& h, httplib::Response& res) {
  std::string error;
  std::unique_ptr<store_t> store = open_store(h, false, error);
  std::vector<challenge_record_t> records = store ? store->challenges(error) : std::vector<challenge_record_t>{};
  if (!store || !error.empty()) return answer_page_error(res, 503, "the hill cannot be read now");
  // Remembers each name once found. Finding one means reading the source and assembling it, and
  // the same warrior may turn up in many lines of the log. A warrior that gives no name is
  // remembered as "?" too.
  std::map<digest_t, std::string> names;
  auto name_of = [&](const digest_t& d) {
    auto it = names.find(d);
    if (it != names.end()) return it->second;
    std::string ignored;
    std::optional<stored_warrior_t> w = store->warrior(d, ignored);
    entry_t e;
    return names[d] = w && entry_of(*w, h.kept.settings, e, ignored) ? e.warrior.name : std::string("?");
  };
  std::string out = page_head("skirmond-hill: the log of " + h.name) + nav(h.name) + "<h1>The log of " +
                    html_escape(h.name) + "</h1>\n<table id=\"log\">\n<tr><th>challenge</th><th>time</th>"
                    "<th>warrior</th><th>rank</th><th>left</th></tr>\n";
  // The records come oldest first and are walked backwards, so the newest challenge heads the
  // table.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    std::string left;
    for (const standing_t& s : it->standings) {
      if (s.left) left = name_of(s.digest);
    }
    out += "<tr><td class=\"n\"><a href=\"/hills/" + html_escape(h.name) + "/challenges/" + std::to_string(it->id) +
           "\">" + std::to_string(it->id) + "</a></td><td>" + html_escape(it->time) + "</td><td>" +
           html_escape(name_of(it->challenger)) + (it->kind == "challenge" ? "" : " (" + it->kind + ")") +
           "</td><td class=\"n\">" + std::to_string(it->rank) + "</td><td>" + html_escape(left) + "</td></tr>\n";
  }
  answer_page(res, out + "</table>\n</body>\n</html>\n");
}

// The author's own requests on a warrior: its source, its withdrawal.
// Refused alike whether the name is not the owner's or the secret is
// wrong, so that neither can be guessed apart.
bool author_may(store_t& store, const digest_t& d, const httplib::Request& req, httplib::Response& res) {
  std::optional<json> j = body_object(req, res);
  if (!j) return false;
  std::string author, secret;
  // One byte is enough for the secret here, where submit asks for eight: a short wrong secret then
  // gets the same 403 as any other and not a remark on its length.
  if (!field(*j, "author", true, 1, 64, false, author, res) || !field(*j, "secret", true, 1, 256, false, secret, res)) {
    return false;
  }
  std::string error;
  const std::optional<std::string> owner = store.owner(d, error);
  if (!error.empty()) {
    answer_error(res, 503, "the hill cannot be read now");
    return false;
  }
  // The tests run from left to right: the owner is compared first, and the secret is looked at
  // only for the right name. Nothing but accepted passes, so the registered answer that lets a
  // submission through does not count here.
  if (!owner || *owner != author || store.check_author(author, secret, false, error) != secret_check::accepted) {
    answer_error(res, 403, "only the warrior's author, with their secret, may do this");
    return false;
  }
  return true;
}

// The pages.
void install_pages(server_t& server) {
  httplib::Server& http = server.http;
  // Finds the hill named by a route's first capture and runs `then` with it, or answers 404
  // without calling it. It keeps a reference to the server, which outlives the routes. install_api
  // has a twin that differs in answering errors as JSON.
  auto with_hill = [&server](const httplib::Request& req, httplib::Response& res, auto&& then) {
    const std::string name = req.matches[1];
    hill_t* h = plausible_name(name) ? server.find(name) : nullptr;
    if (h == nullptr) return answer_page_error(res, 404, "no hill is called " + name);
    then(*h);
  };
  http.Get("/", [&server](const httplib::Request&, httplib::Response& res) { answer_page(res, hills_page(server)); });
  http.Get("/submit",
           [&server](const httplib::Request&, httplib::Response& res) { answer_page(res, submit_page(server)); });
  http.Get("/static/serve.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(serve_css), "text/css; charset=utf-8");
  });
  http.Get("/static/serve.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(serve_js), "text/javascript; charset=utf-8");
  });
  // The capture takes no slash and the pattern has to match the whole path, so the deeper
  // addresses of a hill do not end up here, in whatever order the routes are added.
  http.Get(R"(/hills/([^/]+))", [with_hill, &server](const httplib::Request& req, httplib::Response& res) {
    with_hill(req, res, [&](hill_t& h) { standings_page(h, res); });
  });
  http.Get(R"(/hills/([^/]+)/log)", [with_hill](const httplib::Request& req, httplib::Response& res) {
    with_hill(req, res, [&](hill_t& h) { log_page(h, res); });
  });
  // At most 18 digits, so std::stoll cannot overflow on the capture; a longer number matches no
  // route and is answered as a page that does not exist.
  http.Get(R"(/hills/([^/]+)/challenges/(\d{1,18}))",
           [with_hill, &server](const httplib::Request& req, httplib::Response& res) {
             with_hill(req, res, [&](hill_t& h) { challenge_page(server, h, std::stoll(req.matches[2]), res); });
           });
  http.Get(R"(/hills/([^/]+)/warriors/([^/]+))", [with_hill, &server](const httplib::Request& req,
                                                                       httplib::Response& res) {
    with_hill(req, res, [&](hill_t& h) {
      const std::optional<digest_t> d = digest_of_hex(req.matches[2].str());
      if (!d) return answer_page_error(res, 404, "a warrior is named by the SHA-256 of its source, in hex");
      warrior_page(server, h, *d, res);
    });
  });

}

// The JSON API.
void install_api(server_t& server) {
  httplib::Server& http = server.http;
  auto with_hill = [&server](const httplib::Request& req, httplib::Response& res, auto&& then) {
    const std::string name = req.matches[1];
    hill_t* h = plausible_name(name) ? server.find(name) : nullptr;
    if (h == nullptr) return answer_error(res, 404, "no hill is called " + name);
    then(*h);
  };
  http.Get("/api/hills", [&server](const httplib::Request&, httplib::Response& res) {
    json all = json::array();
    for (const auto& [name, h] : server.hills) {
      std::string error;
      std::unique_ptr<store_t> store = open_store(*h, false, error);
      // As on the hills page, a store that does not open leaves its hill out of the list, and the
      // answer is still 200.
      if (store) all.push_back(hill_summary(*h, *store, error));
    }
    answer_json(res, 200, all);
  });
  http.Get(R"(/api/hills/([^/]+))", [with_hill](const httplib::Request& req, httplib::Response& res) {
    with_hill(req, res, [&](hill_t& h) {
      std::string error;
      std::unique_ptr<store_t> store = open_store(h, false, error);
      shown_hill_t v;
      if (!store || !load_view(*store, h, v, error)) return answer_error(res, 503, "the hill cannot be read now");
      // The ranking and its numbers come from the same function as the command's own JSON; the
      // lines below only add what the server knows besides.
      json j = kept_hill_json(v.state.run, v.ranking, v.history);
      j["name"] = h.name;
      j["last_challenge"] = store->last_challenge(error);
      for (std::size_t k = 0; k < v.ranking.rows.size(); ++k) {
        // Relies on the "ranking" array standing in the order of the ranking's rows, so that index
        // k means the same warrior in both.
        j["ranking"][k]["digest"] = hex(v.state.digests[v.ranking.rows[k].entry]);
      }
      answer_json(res, 200, j);
    });
  });
  http.Post(R"(/api/hills/([^/]+)/submissions)", [with_hill, &server](const httplib::Request& req,
                                                                     httplib::Response& res) {
    with_hill(req, res, [&](hill_t& h) { submit(server, &h, req, res); });
  });
  // No hill in the address, so submit gets null and takes the name from the body or from the
  // source.
  http.Post("/api/submissions",
            [&server](const httplib::Request& req, httplib::Response& res) { submit(server, nullptr, req, res); });
  http.Get(R"(/api/submissions/([^/]+))", [&server](const httplib::Request& req, httplib::Response& res) {
    submission_status(server, req.matches[1], res);
  });
  http.Delete(R"(/api/hills/([^/]+)/warriors/([^/]+))", [with_hill](const httplib::Request& req,
                                                                     httplib::Response& res) {
    with_hill(req, res, [&](hill_t& h) {
      const std::optional<digest_t> d = digest_of_hex(req.matches[2].str());
      if (!d) return answer_error(res, 404, "a warrior is named by the SHA-256 of its source, in hex");
      std::string error;
      std::unique_ptr<store_t> store = open_store(h, true, error);
      if (!store) return answer_error(res, 503, "the hill cannot be written now");
      // author_may writes the answer itself when it refuses, so there is nothing left to send.
      if (!author_may(*store, *d, req, res)) return;
      // False has two meanings. With text in `error` the store failed, and without it the warrior
      // is not a member now, which can be so for its rightful author when it was pushed off
      // before.
      if (!remove_member(*store, h.kept, *d, "withdrawn", error)) {
        if (!error.empty()) return answer_error(res, 503, "the hill cannot be written now");
        return answer_error(res, 404, "the warrior is not on the hill");
      }
      h.last_challenge = store->last_challenge(error);
      answer_json(res, 200, json{{"withdrawn", hex(*d)}, {"hill", h.name}});
    });
  });
  // A POST although it only reads, as the author's secret goes in the body and so stays out of the
  // address.
  http.Post(R"(/api/hills/([^/]+)/warriors/([^/]+)/source)", [with_hill](const httplib::Request& req,
                                                                          httplib::Response& res) {
    with_hill(req, res, [&](hill_t& h) {
      const std::optional<digest_t> d = digest_of_hex(req.matches[2].str());
      if (!d) return answer_error(res, 404, "a warrior is named by the SHA-256 of its source, in hex");
      std::string error;
      std::unique_ptr<store_t> store = open_store(h, false, error);
      if (!store) return answer_error(res, 503, "the hill cannot be read now");
      if (!author_may(*store, *d, req, res)) return;
      std::optional<stored_warrior_t> w = store->warrior(*d, error);
      if (!w) return answer_error(res, 404, "no such warrior on this hill");
      answer_json(res, 200, json{{"source", w->source}});
    });
  });

}

// What every answer gets, and the bounds of a request.
void install_handlers(server_t& server) {
  httplib::Server& http = server.http;
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // A route's own answer stands; a request no route takes gets one here.
    if (!res.body.empty()) return;
    const std::string why = res.status == 404   ? "no such page"
                            : res.status == 413 ? "the request's body is too large"
                            : res.status == 400 ? "a malformed request"
                                                : "the request cannot be served";
    // The path decides the form: API clients get JSON and browsers a page, also where no route was
    // reached, as with a body that is too large.
    if (req.path.starts_with("/api/")) answer_error(res, res.status, why);
    else answer_page_error(res, res.status, why);
  });
  // The last resort for anything a route throws. The answer is JSON for pages as well, and the
  // exception's own text is not passed on.
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    answer_error(res, 500, "the server failed on this request");
  });
  http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    for (const auto& h : security_headers) res.set_header(h[0], h[1]);
  });
  // The limit is on the whole body and the source's own limit is tested later in field. JSON
  // escapes make a source longer, a line feed taking two bytes, and the other fields need room:
  // the default of 65536 gives 135168 bytes.
  http.set_payload_max_length(server.options.max_upload * 2 + 4096);
  // Ten seconds for a read or a write that makes no progress, and five for an idle connection, so
  // that a stalled client gives its thread back.
  http.set_read_timeout(10, 0);
  http.set_write_timeout(10, 0);
  http.set_keep_alive_timeout(5);
}

// HOST:PORT ("[::1]:8080" for an IPv6 address); the port from 0 to 65535.
bool parse_listen(const std::string& listen, std::string& host, int& port) {
  // The last colon, as an IPv6 address holds others: "[::1]:8080" splits into "[::1]" and "8080",
  // and the brackets are then taken off for binding.
  const std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return false;
  host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string p = listen.substr(colon + 1);
  // Five digits at most keep std::stoi within an int; 99999 gets through here and is refused by
  // the comparison with 65535.
  if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  port = std::stoi(p);
  return !host.empty() && port <= 65535;
}

// The folder's hills: each NAME.db that keeps a hill, with a plausible name;
// the exit status, 0 when at least one was found.
int find_hills(const std::string& name, server_t& server) {
  const std::string& dir = server.options.hills;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
    const std::filesystem::path& p = f.path();
    if (p.extension() != ".db" || !f.is_regular_file(ec) || !plausible_name(p.stem().string())) continue;
    auto h = std::make_unique<hill_t>();
    h->name = p.stem().string();
    h->path = p.string();
    std::string error;
    std::unique_ptr<store_t> store = store_t::open(h->path, store_access::write, error);
    std::optional<kept_hill_t> kept = store ? store->hill(error) : std::nullopt;
    // One bad file does not stop the server: it is reported and the rest are served. An empty
    // `error` means that the store opened well but no hill has been started in it.
    if (!kept) {
      std::cerr << name << ": " << (error.empty() ? h->path + " keeps no hill yet; left out" : error) << '\n';
      continue;
    }
    h->kept = *kept;
    h->author_limit = store->author_limit(error);
    h->last_challenge = store->last_challenge(error);
    // std::move by itself moves nothing. The pointer is taken by the assignment, after h->name has
    // been read as the key.
    server.hills[h->name] = std::move(h);
  }
  if (ec) {
    std::cerr << name << ": " << dir << ": " << ec.message() << '\n';
    return 1;
  }
  if (server.hills.empty()) {
    std::cerr << name << ": " << dir << " holds no hill (NAME.db, started by `skirmond-hill challenge --db " << dir
              << "/NAME.db WARRIOR...`)\n";
    return 1;
  }
  return 0;
}

}  // namespace

bool serve_built() { return true; }

// Runs the server until a signal ends it. Each step can fail only while nothing has to be undone:
// options, hills and the port are settled before the first thread is started, so the early returns
// have no thread to join.
int serve_command(int argc, char** argv) {
  const std::string name = std::string(program) + " serve";
  CLI::App app{"Serves every hill of a folder (DIR/NAME.db, each started by a first `skirmond-hill challenge "
               "--db DIR/NAME.db`) over HTTP: the standings, each challenge, each warrior, a submission form and "
               "a JSON API. Submissions wait in each store's queue; one worker a hill plays them in order.",
               name};
  serve_options_t o;
  app.add_option("--hills", o.hills, "the folder of the hills' stores")->required();
  app.add_option("--listen", o.listen, "HOST:PORT to listen on (default 127.0.0.1:8080; port 0 picks a free one)");
  using skirmond_programs::whole_number;
  app.add_option("-j,--jobs", o.jobs, "pairs played at once by a hill's worker (default: the CPUs it may run on)")
      ->check(whole_number("--jobs", 1, skirmond_programs::uint32_max));
  app.add_option("--max-upload", o.max_upload, "the largest source accepted, in bytes (default 65536)")
      ->check(whole_number("--max-upload", 64, 16 * 1024 * 1024));
  app.add_option("--submissions-per-minute", o.submissions_per_minute,
                 "submissions accepted from one address in a minute (default 10)")
      ->check(whole_number("--submissions-per-minute", 1, 1000000));
  app.add_option("--queue-limit", o.queue_limit, "submissions a hill keeps waiting (default 1000)")
      ->check(whole_number("--queue-limit", 1, 100000000));
  app.add_flag("--trust-proxy", o.trust_proxy,
               "take the client's address from X-Forwarded-For (behind a reverse proxy only)");
  app.footer("Exit status: 0 when stopped by SIGINT or SIGTERM, 1 when the folder holds no hill or the address "
             "cannot be listened on, 2 for a usage error.\n");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return skirmond_programs::usage_error(app, e);
  }
  std::string host;
  int port = -1;
  if (!parse_listen(o.listen, host, port)) {
    return skirmond_programs::usage_error(app, CLI::ValidationError("--listen", "takes HOST:PORT, not " + o.listen));
  }
  server_t server;
  server.options = o;
  if (const int status = find_hills(name, server); status != 0) return status;
  // Blocked before any thread starts, so that every thread inherits it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  install_pages(server);
  install_api(server);
  install_handlers(server);
  // Bound before the workers start and before the address is printed. For port 0 the system picks
  // one, and `bound` is the number it chose.
  const int bound = port == 0 ? server.http.bind_to_any_port(host) : (server.http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    std::cerr << name << ": cannot listen on " << o.listen << '\n';
    return 1;
  }
  for (auto& [n, h] : server.hills) {
    // The worker gets the plain pointer, which stays valid because the map owns the hill on the
    // heap and is not changed any more. Each worker is joined before the server goes out of scope.
    hill_t* hill = h.get();
    hill->worker = std::thread([&server, hill] { work(server, *hill); });
  }
  // The address is the first line on standard output, so that a script (or
  // a test) that asked for port 0 learns the port.
  std::cout << "serving " << server.hills.size() << (server.hills.size() == 1 ? " hill" : " hills") << " on http://"
            << (host.find(':') != std::string::npos ? "[" + host + "]" : host) << ":" << bound << "/" << std::endl;
  // SIGINT and SIGTERM stop the server: a thread of its own waits for them,
  // so that no handler runs inside another thread's work.
  std::thread stopper([&server, signals] {
    int which = 0;
    // The signals have to be blocked in every thread for this to receive them; left open in one,
    // SIGINT would end the program there by its default action.
    sigwait(&signals, &which);
    if (which != SIGUSR1) server.http.stop();
  });
  // Blocks until the stopper calls stop or listening fails by itself. All requests are served
  // within this call.
  server.http.listen_after_bind();
  server.stopping = true;
  // If listening ended without a signal, the stopper is still in sigwait and the join would never
  // return. SIGUSR1 wakes it and tells it not to stop the server again. The thread's handle is
  // valid until it is joined, so this has to come before the join even when the stopper has
  // finished.
  pthread_kill(stopper.native_handle(), SIGUSR1);
  stopper.join();
  for (auto& [n, h] : server.hills) {
    // `stopping` was set above, so an idle worker woken here leaves its loop. One in the middle of
    // a challenge plays it to the end first, and the join waits for that.
    h->wake.notify_all();
    h->worker.join();
  }
  return 0;
}

}  // namespace skirmond_hill
