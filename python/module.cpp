// The compiled half of the Python package `skirmond`: warrior images, the
// assembler, and battles played with the GIL released while the calling
// thread watches them (so that Ctrl-C, a timeout or a progress call can stop
// them). The package's __init__.py holds everything a user sees; the names
// here are its internals.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <skirmond/skirmond.h>

namespace py = pybind11;
namespace sk = skirmond;

namespace {

// More warriors than this in one battle are refused: the result table grows
// with the square of their number.
constexpr std::int64_t max_battle_warriors = 4096;
// A battle that keeps its round log keeps at most this many rounds.
constexpr std::int64_t max_logged_rounds = 1'000'000;
// The command line's largest value.
constexpr std::int64_t max_value = INT32_MAX;

std::string type_name(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// A whole number from Python (int or anything with __index__, never bool) in
// lo .. hi.
std::int64_t whole(py::handle value, const char* what, std::int64_t lo, std::int64_t hi) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string(what) + " must be an int, not " + type_name(value));
  }
  const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow > 0 || (overflow == 0 && v > hi)) {
    throw py::value_error(std::string(what) + " must be <= " + std::to_string(hi) + ", not " +
                          std::string(py::str(index)));
  }
  if (overflow < 0 || v < lo) {
    throw py::value_error(std::string(what) + " must be >= " + std::to_string(lo) + ", not " +
                          std::string(py::str(index)));
  }
  return v;
}

std::string without_line_end(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Text from the assembler or a source as Python str: UTF-8, with any other
// byte kept as a lone surrogate (as os.fsdecode does), so that random bytes
// still come back exactly.
py::str text_of(const std::string& bytes, const char* errors = "surrogateescape") {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), errors);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// The bytes of a str made by text_of, or of bytes.
std::string bytes_of(py::handle value, const char* what) {
  if (PyBytes_Check(value.ptr())) return py::reinterpret_borrow<py::bytes>(value);
  if (!PyUnicode_Check(value.ptr())) throw py::type_error(std::string(what) + " must be a str, not " + type_name(value));
  const auto b = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape"));
  if (!b) throw py::error_already_set();
  return py::reinterpret_borrow<py::bytes>(b);
}

// ---- Settings ----------------------------------------------------------------

// The five numbers of a Settings, already whole numbers in 0 .. 2**31-1,
// and whether it allows p-space.
sk::settings_t settings_of(py::handle numbers) {
  const auto t = py::reinterpret_borrow<py::tuple>(numbers);
  if (!py::isinstance<py::tuple>(numbers) || t.size() != 6) throw py::type_error("settings must be a Settings");
  sk::settings_t s;
  s.coresize = static_cast<std::uint32_t>(whole(t[0], "coresize", 0, max_value));
  s.cycles = static_cast<std::int32_t>(whole(t[1], "cycles", 0, max_value));
  s.maxprocs = static_cast<std::uint32_t>(whole(t[2], "maxprocs", 0, max_value));
  s.maxlen = static_cast<std::int32_t>(whole(t[3], "maxlen", 0, max_value));
  s.minsep = static_cast<std::uint32_t>(whole(t[4], "minsep", 0, max_value));
  s.pspace_allowed = PyObject_IsTrue(t[5].ptr()) == 1;
  s.warriors = 2;
  return s;
}

// The program's refusal of the settings without its line end, or "".
std::string settings_refusal(py::handle numbers) {
  sk::settings_t s = settings_of(numbers);
  s.warriors = 1;
  return without_line_end(sk::check_settings(s).message);
}

// ---- Warrior images ----------------------------------------------------------

struct image_py {
  std::shared_ptr<const sk::warrior_t> image;
};

py::object pin_of(const sk::warrior_t& w) {
  return w.pin ? py::object(py::int_(*w.pin)) : py::object(py::none());
}

py::tuple cells_of(const sk::warrior_t& w) {
  py::tuple cells(w.code.size());
  for (std::size_t k = 0; k < w.code.size(); ++k) {
    const sk::insn_t& c = w.code[k];
    cells[k] = py::make_tuple(c.a, c.b, c.packed);
  }
  return cells;
}

// A field as the load file writes it: above half the core, its negative
// counterpart.
std::int64_t signed_field(sk::field_t value, std::uint32_t coresize) {
  return value > coresize / 2 ? static_cast<std::int64_t>(value) - coresize : value;
}

// Each cell as (opcode, modifier, A-mode, A-value, B-mode, B-value) numbers,
// the values signed as the load file writes them.
py::tuple instructions_of(const sk::warrior_t& w) {
  py::tuple out(w.code.size());
  for (std::size_t k = 0; k < w.code.size(); ++k) {
    const sk::insn_t& c = w.code[k];
    const unsigned op = sk::insn_opcode(c.packed);
    const unsigned mod = sk::insn_modifier(c.packed);
    out[k] = py::make_tuple(op < sk::opcode_count ? op : static_cast<unsigned>(sk::opcode::nop),
                            mod < sk::modifier_count ? mod : 0u, sk::insn_amode(c.packed),
                            signed_field(c.a, w.coresize), sk::insn_bmode(c.packed), signed_field(c.b, w.coresize));
  }
  return out;
}

py::tuple image_state(const image_py& p) {
  const sk::warrior_t& w = *p.image;
  return py::make_tuple(text_of(w.name), text_of(w.author), text_of(w.version), text_of(w.date), pin_of(w), w.start,
                        w.coresize, cells_of(w));
}

// An image from a state, which may come from anywhere (a pickle, a user):
// every field is checked so that the image is one the assembler could have
// made, with at least one cell.
image_py image_from_state(const py::tuple& state) {
  if (state.size() != 8) throw py::value_error("a warrior image has 8 fields, not " + std::to_string(state.size()));
  auto w = std::make_shared<sk::warrior_t>();
  w->name = bytes_of(state[0], "name");
  w->author = bytes_of(state[1], "author");
  w->version = bytes_of(state[2], "version");
  w->date = bytes_of(state[3], "date");
  if (!state[4].is_none()) w->pin = static_cast<std::int32_t>(whole(state[4], "pin", INT32_MIN, INT32_MAX));
  const std::int64_t start = whole(state[5], "start", 0, max_value);
  w->coresize = static_cast<std::uint32_t>(whole(state[6], "coresize", 1, sk::max_coresize));
  if (!PySequence_Check(state[7].ptr()) || py::isinstance<py::str>(state[7])) {
    throw py::type_error("a warrior's cells must be a sequence");
  }
  const auto cells = py::reinterpret_borrow<py::sequence>(state[7]);
  const std::size_t n = py::len(cells);
  if (n == 0) throw py::value_error("a warrior needs at least one cell");
  if (n > sk::max_coresize) throw py::value_error("a warrior holds at most " + std::to_string(sk::max_coresize) + " cells");
  w->code.reserve(n);
  const std::int64_t field_max = std::int64_t{w->coresize} - 1;
  for (std::size_t k = 0; k < n; ++k) {
    const auto cell = py::reinterpret_borrow<py::object>(cells[k]);
    if (!py::isinstance<py::tuple>(cell) || py::len(cell) != 3) {
      throw py::value_error("a warrior's cell must be an (a, b, packed) triple");
    }
    const auto t = py::reinterpret_borrow<py::tuple>(cell);
    const auto packed = static_cast<std::uint16_t>(whole(t[2], "a cell's packed word", 0, sk::packed_mask));
    if (sk::insn_opcode(packed) >= sk::opcode_count || sk::insn_modifier(packed) >= sk::modifier_count) {
      throw py::value_error("a cell's packed word holds no instruction of the set");
    }
    w->code.push_back({static_cast<sk::field_t>(whole(t[0], "a cell's a-field", 0, field_max)),
                       static_cast<sk::field_t>(whole(t[1], "a cell's b-field", 0, field_max)), packed});
  }
  if (start >= static_cast<std::int64_t>(n)) throw py::value_error("a warrior's start must lie within its cells");
  w->start = static_cast<std::int32_t>(start);
  return {std::move(w)};
}

// The mode number of a mode character, or -1.
int mode_number(const std::string& text) {
  if (text.size() != 1) return -1;
  const std::size_t k = sk::mode_chars.find(text[0]);
  return k == std::string_view::npos ? -1 : static_cast<int>(k);
}

template <std::size_t N, typename Name>
int name_number(const std::string& text, const std::array<Name, N>& names, std::string_view (*name_of)(const Name&)) {
  for (std::size_t k = 0; k < N; ++k) {
    if (name_of(names[k]) == text) return static_cast<int>(k);
  }
  return -1;
}

std::string name_list(std::string_view what, std::size_t count, std::string_view (*name)(std::size_t)) {
  std::string s = std::string(what) + " must be one of ";
  for (std::size_t k = 0; k < count; ++k) s += (k ? ", " : "") + std::string(name(k));
  return s;
}

// A field from a value in -(coresize - 1) .. coresize - 1, reduced into the core.
sk::field_t field_of(py::handle value, const std::string& what, std::uint32_t coresize) {
  const std::int64_t limit = std::int64_t{coresize} - 1;
  const std::int64_t v = whole(value, what.c_str(), -limit, limit);
  return static_cast<sk::field_t>(v < 0 ? v + coresize : v);
}

// An image from instructions, each (opcode, modifier, A-mode, A-value,
// B-mode, B-value) with the names of the instruction set.
image_py image_from_instructions(py::handle instructions, std::int64_t coresize, py::handle start, py::handle name,
                                 py::handle author, py::handle pin) {
  if (py::isinstance<py::str>(instructions) || py::isinstance<py::bytes>(instructions) ||
      !py::hasattr(instructions, "__iter__")) {
    throw py::type_error("instructions must be a sequence of Instruction, not " + type_name(instructions));
  }
  auto w = std::make_shared<sk::warrior_t>();
  w->coresize = static_cast<std::uint32_t>(coresize);
  for (py::handle item : instructions) {
    const std::string where = "instructions[" + std::to_string(w->code.size()) + "]";
    if (w->code.size() == sk::max_coresize) {
      throw py::value_error("a warrior holds at most " + std::to_string(sk::max_coresize) + " instructions");
    }
    if (!py::isinstance<py::tuple>(item) || py::len(item) != 6) {
      throw py::type_error(where + " must be an Instruction, not " + type_name(item));
    }
    const auto t = py::reinterpret_borrow<py::tuple>(item);
    for (int k : {0, 1, 2, 4}) {
      if (!py::isinstance<py::str>(t[k])) throw py::type_error(where + ": names must be str, not " + type_name(t[k]));
    }
    const int op = name_number(t[0].cast<std::string>(), sk::opcode_info,
                               +[](const sk::opcode_info_t& i) { return i.name; });
    if (op < 0) {
      throw py::value_error(where + ": " + name_list("the opcode", sk::opcode_count,
                                                     +[](std::size_t k) { return sk::opcode_info[k].name; }) +
                            ", not " + std::string(py::repr(t[0])));
    }
    const int mod = name_number(t[1].cast<std::string>(), sk::modifier_names,
                                +[](const std::string_view& n) { return n; });
    if (mod < 0) {
      throw py::value_error(where + ": " + name_list("the modifier", sk::modifier_count,
                                                     +[](std::size_t k) { return sk::modifier_names[k]; }) +
                            ", not " + std::string(py::repr(t[1])));
    }
    const int amode = mode_number(t[2].cast<std::string>());
    const int bmode = mode_number(t[4].cast<std::string>());
    for (const auto& [m, v] : {std::pair{amode, 2}, std::pair{bmode, 4}}) {
      if (m < 0) {
        throw py::value_error(where + ": " + name_list("a mode", sk::mode_count,
                                                       +[](std::size_t k) { return sk::mode_chars.substr(k, 1); }) +
                              ", not " + std::string(py::repr(t[v])));
      }
    }
    const sk::field_t a = field_of(t[3], where + ": the A-value", w->coresize);
    const sk::field_t b = field_of(t[5], where + ": the B-value", w->coresize);
    w->code.push_back({a, b,
                       sk::pack_insn(static_cast<sk::opcode>(op), static_cast<sk::modifier>(mod),
                                     static_cast<sk::mode>(amode), static_cast<sk::mode>(bmode))});
  }
  if (w->code.empty()) throw py::value_error("a warrior needs at least one instruction");
  w->start = static_cast<std::int32_t>(whole(start, "start", 0, static_cast<std::int64_t>(w->code.size()) - 1));
  w->name = bytes_of(name, "name");
  w->author = bytes_of(author, "author");
  if (!pin.is_none()) w->pin = static_cast<std::int32_t>(whole(pin, "pin", INT32_MIN, INT32_MAX));
  return {std::move(w)};
}

bool same_image(const image_py& x, const image_py& y) { return *x.image == *y.image; }

// ---- Assembly ----------------------------------------------------------------

// (kind, code, image or None, the warrior's name, printed text, [(is_error, line, message)],
// internal error text).
py::tuple assemble_text(py::handle source, py::handle settings, py::handle warriors, py::handle rounds) {
  const std::string text = bytes_of(source, "source");
  sk::settings_t s = settings_of(settings);
  s.warriors = static_cast<std::uint32_t>(whole(warriors, "warriors", 1, max_battle_warriors));
  s.rounds = static_cast<std::uint32_t>(whole(rounds, "rounds", 0, max_value));
  std::ostringstream diagnostics;
  sk::assembly_t a;
  {
    py::gil_scoped_release unlocked;
    a = sk::assemble(text, s, &diagnostics);
  }
  py::list reports;
  for (const sk::assembly_report_t& r : a.reports) reports.append(py::make_tuple(r.is_error, r.line, text_of(r.message)));
  py::object image = py::none();
  py::str name = text_of(a.warrior.name);
  if (a.status == sk::assembly_status::ok && !a.warrior.code.empty()) {
    image = py::cast(image_py{std::make_shared<const sk::warrior_t>(std::move(a.warrior))});
  }
  // An assembly without code is refused as such here, not later by a battle.
  const std::string kind(a.kind == sk::failure_kind::no_code ? sk::failure_kind_name(a.kind)
                                                             : sk::assembly_status_name(a.status));
  return py::make_tuple(kind, a.exit_status(), image, name, text_of(diagnostics.str()),
                        reports, text_of(a.internal_error));
}

// ---- Battles ------------------------------------------------------------------

// The image pointers of a sequence of images, which the caller keeps alive.
std::vector<const sk::warrior_t*> images_of(py::handle warriors, const char* what, std::int64_t most) {
  std::vector<const sk::warrior_t*> images;
  for (py::handle item : warriors) {
    if (static_cast<std::int64_t>(images.size()) == most) {
      throw py::value_error(std::string("a battle holds at most ") + std::to_string(most) + " warriors");
    }
    if (!py::isinstance<image_py>(item)) {
      throw py::type_error(std::string(what) + "[" + std::to_string(images.size()) + "] must be a Warrior, not " +
                           type_name(item));
    }
    images.push_back(item.cast<const image_py&>().image.get());
  }
  return images;
}

[[noreturn]] void raise_refusal(const sk::refusal_t& r, const std::string& prefix = "") {
  const std::string message = prefix + without_line_end(r.message);
  if (r.kind == sk::failure_kind::out_of_memory) {
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
  }
  throw py::value_error(message);
}

struct play_t {
  sk::settings_t settings;
  sk::battle_options_t options;
};

play_t play_of(py::handle settings, py::handle rounds, std::uint32_t seed, py::handle fixed_position, py::handle threads,
               bool round_log) {
  play_t p;
  p.settings = settings_of(settings);
  p.settings.rounds = static_cast<std::uint32_t>(whole(rounds, "rounds", 0, max_value));
  if (round_log && p.settings.rounds > max_logged_rounds) {
    throw py::value_error("a round log keeps at most " + std::to_string(max_logged_rounds) + " rounds");
  }
  p.options.seed = static_cast<std::int32_t>(seed);
  p.options.fixed_position =
      fixed_position.is_none() ? 0 : static_cast<std::int32_t>(whole(fixed_position, "fixed_position", 0, max_value));
  p.options.threads = threads.is_none() ? 0u : static_cast<unsigned>(whole(threads, "threads", 0, 1024));
  // As on the command line, a round log turns the early end off.
  p.options.early_end = !round_log;
  p.options.keep_log = round_log;
  return p;
}

// How often the calling thread looks at Ctrl-C and the timeout while the
// rounds play, and how often at most it reports progress.
constexpr std::chrono::milliseconds watch_interval{50};
constexpr std::chrono::milliseconds progress_every{200};

// Thrown out of the watch hook, with the GIL released, to stop play; the
// Python exception that stopped it waits in the watcher.
struct stopped_by_python {};

// The calling thread's watch over a play call: with the GIL released the
// library plays the rounds on threads of its own, and every watch_interval
// this hook takes the GIL to let a pending signal raise (Ctrl-C:
// KeyboardInterrupt), to raise TimeoutError past the deadline, and to call
// the user's progress. Any of them stops play; the library joins every
// thread and the exception is raised once the GIL is back.
class watcher_t {
 public:
  watcher_t(py::handle timeout, py::handle progress) : progress_(py::reinterpret_borrow<py::object>(progress)) {
    start_ = std::chrono::steady_clock::now();
    if (!timeout.is_none()) {
      timeout_ = timeout.cast<double>();
      deadline_ = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(timeout_));
      has_deadline_ = true;
    }
    last_report_ = start_;
  }
  watcher_t(const watcher_t&) = delete;
  watcher_t& operator=(const watcher_t&) = delete;

  void attach(sk::battle_options_t& options) {
    options.progress = [this](std::uint64_t done, std::uint64_t asked) { watch(done, asked); };
    options.progress_interval = watch_interval;
  }

  // Plays with the GIL released; raises what stopped play.
  template <typename Play>
  auto run(Play play) -> decltype(play()) {
    bool stopped = false;
    decltype(play()) outcome{};
    {
      py::gil_scoped_release unlocked;
      try {
        outcome = play();
      } catch (const stopped_by_python&) {
        stopped = true;
      }
    }
    if (stopped) {
      PyErr_Restore(error_type_.release().ptr(), error_value_.release().ptr(), error_trace_.release().ptr());
      throw py::error_already_set();
    }
    return outcome;
  }

 private:
  void watch(std::uint64_t done, std::uint64_t asked) {
    py::gil_scoped_acquire gil;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      const auto now = std::chrono::steady_clock::now();
      const bool ended = done == asked;
      if (has_deadline_ && now >= deadline_ && !ended) {
        std::ostringstream text;
        text << "not done after " << timeout_ << " seconds";
        PyErr_SetString(PyExc_TimeoutError, text.str().c_str());
        throw py::error_already_set();
      }
      if (!progress_.is_none() && (ended || now - last_report_ >= progress_every) && done != reported_) {
        progress_(done, asked);
        reported_ = done;
        last_report_ = now;
      }
    } catch (py::error_already_set& e) {
      e.restore();
      PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
      PyErr_Fetch(&type, &value, &trace);
      error_type_ = py::reinterpret_steal<py::object>(type);
      error_value_ = py::reinterpret_steal<py::object>(value);
      error_trace_ = py::reinterpret_steal<py::object>(trace);
      throw stopped_by_python{};
    }
  }

  py::object progress_;
  std::chrono::steady_clock::time_point start_, deadline_, last_report_;
  double timeout_ = 0;
  bool has_deadline_ = false;
  std::uint64_t reported_ = UINT64_MAX;
  py::object error_type_, error_value_, error_trace_;
};

// A call that cannot simulate more than this many cycles in all (a few
// milliseconds) plays on the calling thread without a watch: Ctrl-C then
// raises as soon as it returns, and it saves the watch's thread, a good
// part of a tiny battle's cost.
constexpr std::uint64_t unwatched_cycles = std::uint64_t{1} << 21;

bool unwatched(py::handle timeout, py::handle progress, std::uint64_t battles, const sk::settings_t& s,
               std::uint64_t warriors) {
  if (!timeout.is_none() || !progress.is_none()) return false;
  const std::uint64_t per_round = std::uint64_t{static_cast<std::uint32_t>(s.cycles)} * std::max<std::uint64_t>(warriors, 1);
  const std::uint64_t rounds = battles * s.rounds;
  return rounds == 0 || per_round <= unwatched_cycles / rounds;
}

// Plays a call with the GIL released: unwatched when it is tiny, else under
// a watcher attached to the call's options (Ctrl-C, timeout, progress).
template <typename Play>
auto play_released(py::handle timeout, py::handle progress, std::uint64_t battles, std::uint64_t warriors,
                   play_t& p, Play play) -> decltype(play()) {
  if (unwatched(timeout, progress, battles, p.settings, warriors)) {
    py::gil_scoped_release unlocked;
    return play();
  }
  watcher_t watcher(timeout, progress);
  watcher.attach(p.options);
  return watcher.run(play);
}

// One battle: (table, log), the table with column 0 the rounds died.
py::tuple play_one(py::handle warriors, py::handle settings, py::handle rounds, std::uint32_t seed,
                   py::handle fixed_position, py::handle threads, bool round_log, py::handle timeout,
                   py::handle progress) {
  const std::vector<const sk::warrior_t*> images = images_of(warriors, "warriors", max_battle_warriors);
  play_t p = play_of(settings, rounds, seed, fixed_position, threads, round_log);
  const auto play = [&] { return sk::play_battle(images, p.settings, p.options); };
  const sk::battle_outcome_t outcome = play_released(timeout, progress, 1, images.size(), p, play);
  if (outcome.refusal.refused()) raise_refusal(outcome.refusal);
  py::list log;
  for (const sk::round_record_t& r : outcome.result.log) log.append(py::make_tuple(r.cycles, r.left, r.position, r.outcome));
  return py::make_tuple(py::cast(outcome.result.table), log);
}

// Every candidate against every opponent, each battle with the same seed, in
// one set of battles on the library's pool of threads: the flat (wins, ties,
// losses) by candidate, then opponent. The numbers do not depend on the
// thread count.
py::list play_population(py::handle candidates, py::handle opponents, py::handle settings, py::handle rounds,
                         std::uint32_t seed, py::handle fixed_position, py::handle threads, py::handle timeout,
                         py::handle progress) {
  std::vector<const sk::warrior_t*> images = images_of(candidates, "candidates", INT32_MAX);
  const std::size_t cands = images.size();
  const std::vector<const sk::warrior_t*> rivals = images_of(opponents, "opponents", INT32_MAX);
  images.insert(images.end(), rivals.begin(), rivals.end());
  play_t p = play_of(settings, rounds, seed, fixed_position, threads, false);
  p.settings.warriors = 2;
  if (const sk::refusal_t r = sk::check_settings(p.settings); r.refused()) raise_refusal(r);
  const auto pair_name = [&](std::size_t c, std::size_t k) {
    return (cands == 1 ? std::string() : "candidate " + std::to_string(c) + ", ") + "opponent " + std::to_string(k) + ": ";
  };
  std::vector<sk::battle_request_t> battles;
  battles.reserve(cands * rivals.size());
  for (std::size_t c = 0; c < cands; ++c) {
    for (std::size_t k = 0; k < rivals.size(); ++k) {
      const sk::warrior_t* pair[] = {images[c], rivals[k]};
      if (const sk::refusal_t r = sk::check_warriors(p.settings, pair); r.refused()) raise_refusal(r, pair_name(c, k));
      battles.push_back({{static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(cands + k)},
                         p.options.seed, p.options.fixed_position});
    }
  }
  py::list counts;
  if (battles.empty()) return counts;
  const auto play = [&] { return sk::play_battles(images, battles, p.settings, p.options); };
  const sk::battles_outcome_t outcome = play_released(timeout, progress, battles.size(), 2, p, play);
  if (outcome.refusal.refused()) raise_refusal(outcome.refusal);
  for (std::size_t b = 0; b < battles.size(); ++b) {
    const sk::battle_outcome_t& o = outcome.battles[b];
    if (o.refusal.refused()) raise_refusal(o.refusal, pair_name(b / rivals.size(), b % rivals.size()));
    counts.append(o.result.wins(0));
    counts.append(o.result.ties(0));
    counts.append(o.result.losses(0));
  }
  return counts;
}

// A list of battles, each (indices into `warriors`, seed, fixed position or
// None), in one set on the library's pool of threads: each battle's table of
// counts (column 0 the rounds died), in the order asked. The numbers are
// those play_battle gives each battle alone, at any thread count.
py::list play_set(py::handle warriors, py::handle requests, py::handle settings, py::handle rounds,
                  py::handle threads, py::handle timeout, py::handle progress) {
  const std::vector<const sk::warrior_t*> images = images_of(warriors, "warriors", INT32_MAX);
  play_t p = play_of(settings, rounds, 0, py::none(), threads, false);
  std::vector<sk::battle_request_t> battles;
  std::uint64_t most = 1;
  for (py::handle item : requests) {
    const py::tuple request = py::reinterpret_borrow<py::tuple>(item);
    sk::battle_request_t b;
    for (py::handle k : request[0]) b.warriors.push_back(static_cast<std::uint32_t>(py::cast<std::uint32_t>(k)));
    b.seed = static_cast<std::int32_t>(py::cast<std::uint32_t>(request[1]));
    b.fixed_position = request[2].is_none() ? 0 : static_cast<std::int32_t>(whole(request[2], "fixed_position", 0, max_value));
    most = std::max<std::uint64_t>(most, b.warriors.size());
    battles.push_back(std::move(b));
  }
  py::list tables;
  if (battles.empty()) return tables;
  const auto play = [&] { return sk::play_battles(images, battles, p.settings, p.options); };
  const sk::battles_outcome_t outcome = play_released(timeout, progress, battles.size(), most, p, play);
  if (outcome.refusal.refused()) raise_refusal(outcome.refusal);
  for (std::size_t b = 0; b < battles.size(); ++b) {
    const sk::battle_outcome_t& o = outcome.battles[b];
    if (o.refusal.refused()) raise_refusal(o.refusal, "battle " + std::to_string(b) + ": ");
    tables.append(py::cast(o.result.table));
  }
  return tables;
}

// The table as the program prints it, from the table of counts (column 0 the
// rounds died).
std::string format_table(const std::vector<std::int32_t>& table, std::uint32_t warriors, std::uint32_t rounds,
                         bool matrix) {
  sk::battle_result_t r;
  r.warriors = warriors;
  r.rounds = rounds;
  if (table.size() != std::size_t{warriors} * (warriors + 1)) throw py::value_error("the table does not fit its warriors");
  r.table = table;
  return sk::format_results(r, matrix);
}

}  // namespace

PYBIND11_MODULE(_skirmond, m) {
  m.doc() = "The compiled half of the skirmond package; import skirmond instead.";
  m.attr("version") = std::to_string(sk::version_major) + "." + std::to_string(sk::version_minor);

  py::list opcodes, modifiers, modes;
  for (const sk::opcode_info_t& i : sk::opcode_info) opcodes.append(std::string(i.name));
  for (std::string_view n : sk::modifier_names) modifiers.append(std::string(n));
  for (char c : sk::mode_chars) modes.append(std::string(1, c));
  m.attr("opcodes") = py::tuple(opcodes);
  m.attr("modifiers") = py::tuple(modifiers);
  m.attr("modes") = py::tuple(modes);
  m.attr("max_coresize") = sk::max_coresize;

  py::list hills;
  for (const sk::hill_settings_t& h : sk::hill_table()) {
    hills.append(py::make_tuple(std::string(h.name), std::string(h.description),
                                py::make_tuple(h.settings.coresize, h.settings.cycles, h.settings.maxprocs,
                                               h.settings.maxlen, h.settings.minsep, h.settings.pspace_allowed)));
  }
  m.attr("hills") = py::tuple(hills);

  m.def("settings_refusal", &settings_refusal);
  m.def("default_threads", &sk::default_threads);

  py::class_<image_py>(m, "Image")
      .def_static("from_state", &image_from_state)
      .def_static("from_instructions", &image_from_instructions)
      .def("state", &image_state)
      .def_property_readonly("name", [](const image_py& p) { return text_of(p.image->name); })
      .def_property_readonly("author", [](const image_py& p) { return text_of(p.image->author); })
      .def_property_readonly("version", [](const image_py& p) { return text_of(p.image->version); })
      .def_property_readonly("date", [](const image_py& p) { return text_of(p.image->date); })
      .def_property_readonly("pin", [](const image_py& p) { return pin_of(*p.image); })
      .def_property_readonly("length", [](const image_py& p) { return p.image->code.size(); })
      .def_property_readonly("start", [](const image_py& p) { return p.image->start; })
      .def_property_readonly("coresize", [](const image_py& p) { return p.image->coresize; })
      .def_property_readonly("cells", [](const image_py& p) { return cells_of(*p.image); })
      .def_property_readonly("instructions", [](const image_py& p) { return instructions_of(*p.image); })
      .def("same", &same_image)
      .def("with_name", [](const image_py& p, py::handle name) {
        auto w = std::make_shared<sk::warrior_t>(*p.image);
        w->name = bytes_of(name, "name");
        return image_py{std::move(w)};
      });

  m.def("assemble", &assemble_text);

  m.def("play_battle", &play_one);
  m.def("play_population", &play_population);
  m.def("play_set", &play_set);
  m.def("hill_score", [](std::int64_t wins, std::int64_t ties, std::uint64_t rounds) { return sk::hill_score(wins, ties, rounds); });
  m.def("format_table", &format_table);
}
