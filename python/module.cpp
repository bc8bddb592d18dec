// The Python module `skirmond`: settings, assembly, battles and hill scores
// over the public C++ API. Every failure becomes a Python exception; the GIL
// is released while the assembler or a battle runs.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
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
// lo .. hi; a value beyond hi is refused here, one below lo is the caller's.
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
// An exception's message takes "backslashreplace" instead, so that it prints.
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

struct settings_py {
  sk::settings_t s;
};

// Settings from Python values, with the command line's refusals: a value of 0
// or below gets the text the program prints for 0.
settings_py make_settings(py::handle coresize, py::handle cycles, py::handle maxprocs, py::handle maxlen,
                          py::handle minsep) {
  const auto field = [](py::handle v, const char* what) { return std::max<std::int64_t>(whole(v, what, INT64_MIN, max_value), 0); };
  settings_py p;
  p.s.coresize = static_cast<std::uint32_t>(field(coresize, "coresize"));
  p.s.cycles = static_cast<std::int32_t>(field(cycles, "cycles"));
  p.s.maxprocs = static_cast<std::uint32_t>(field(maxprocs, "maxprocs"));
  p.s.maxlen = static_cast<std::int32_t>(field(maxlen, "maxlen"));
  p.s.minsep = static_cast<std::uint32_t>(field(minsep, "minsep"));
  p.s.warriors = 1;
  if (const sk::refusal_t r = sk::check_settings(p.s); r.refused()) throw py::value_error(without_line_end(r.message));
  p.s.warriors = 2;
  return p;
}

py::tuple settings_state(const settings_py& p) {
  return py::make_tuple(p.s.coresize, p.s.cycles, p.s.maxprocs, p.s.maxlen, p.s.minsep);
}

std::string settings_repr(const settings_py& p) {
  std::ostringstream o;
  o << "Settings(coresize=" << p.s.coresize << ", cycles=" << p.s.cycles << ", maxprocs=" << p.s.maxprocs
    << ", maxlen=" << p.s.maxlen << ", minsep=" << p.s.minsep << ")";
  return o.str();
}


// ---- Warriors ----------------------------------------------------------------

struct warrior_py {
  std::shared_ptr<const sk::warrior_t> image;
  std::string diagnostics;  // the assembler's warnings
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

py::tuple warrior_state(const warrior_py& p) {
  const sk::warrior_t& w = *p.image;
  return py::make_tuple(text_of(w.name), text_of(w.author), text_of(w.version), text_of(w.date), pin_of(w), w.start,
                        w.coresize, cells_of(w), text_of(p.diagnostics));
}

// A warrior from a pickled state, which may come from anywhere: every field is
// checked so that the image is one the assembler could have made.
warrior_py warrior_from_state(const py::tuple& state) {
  if (state.size() != 9) throw py::value_error("a Warrior's state has 9 fields, not " + std::to_string(state.size()));
  auto w = std::make_shared<sk::warrior_t>();
  w->name = bytes_of(state[0], "name");
  w->author = bytes_of(state[1], "author");
  w->version = bytes_of(state[2], "version");
  w->date = bytes_of(state[3], "date");
  if (!state[4].is_none()) w->pin = static_cast<std::int32_t>(whole(state[4], "pin", INT32_MIN, INT32_MAX));
  const std::int64_t start = whole(state[5], "start", 0, max_value);
  w->coresize = static_cast<std::uint32_t>(whole(state[6], "coresize", 1, sk::max_coresize));
  const auto cells = py::reinterpret_borrow<py::sequence>(state[7]);
  if (!PySequence_Check(cells.ptr())) throw py::type_error("a Warrior's cells must be a sequence");
  const std::size_t n = py::len(cells);
  if (n > sk::max_coresize) throw py::value_error("a Warrior holds at most " + std::to_string(sk::max_coresize) + " cells");
  w->code.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto cell = py::reinterpret_borrow<py::object>(cells[k]);
    if (!py::isinstance<py::tuple>(cell) || py::len(cell) != 3) {
      throw py::value_error("a Warrior's cell must be an (a, b, packed) triple");
    }
    const auto t = py::reinterpret_borrow<py::tuple>(cell);
    const std::int64_t field_max = std::int64_t{w->coresize} - 1;
    w->code.push_back({static_cast<sk::field_t>(whole(t[0], "a cell's a-field", 0, field_max)),
                       static_cast<sk::field_t>(whole(t[1], "a cell's b-field", 0, field_max)),
                       static_cast<std::uint16_t>(whole(t[2], "a cell's packed word", 0, sk::packed_mask))});
  }
  if (n == 0 ? start != 0 : start >= static_cast<std::int64_t>(n)) {
    throw py::value_error("a Warrior's start must lie within its cells");
  }
  w->start = static_cast<std::int32_t>(start);
  return {std::move(w), bytes_of(state[8], "diagnostics")};
}

bool same_warrior(const warrior_py& x, const warrior_py& y) {
  return *x.image == *y.image && x.diagnostics == y.diagnostics;
}

[[noreturn]] void raise_assembly_error(const sk::assembly_t& a, const std::string& diagnostics) {
  const std::string status(sk::assembly_status_name(a.status));
  std::string message = "the source did not assemble";
  if (a.status != sk::assembly_status::failed) message += " (" + status + ")";
  std::string text = diagnostics + a.internal_error;
  if (!text.empty()) message += ":\n" + without_line_end(text);
  const py::object cls = py::module_::import("skirmond").attr("AssemblyError");
  const py::object error = cls(text_of(message, "backslashreplace"), text_of(text), a.exit_status(), status);
  PyErr_SetObject(cls.ptr(), error.ptr());
  throw py::error_already_set();
}

// The settings the assembler publishes, with WARRIORS and ROUNDS as given.
sk::settings_t assembly_settings(const settings_py& settings, py::handle warriors, py::handle rounds) {
  sk::settings_t s = settings.s;
  s.warriors = static_cast<std::uint32_t>(whole(warriors, "warriors", 1, max_battle_warriors));
  s.rounds = static_cast<std::uint32_t>(whole(rounds, "rounds", 0, max_value));
  return s;
}

warrior_py warrior_of(sk::assembly_t&& a, std::string&& diagnostics, const py::object& name) {
  if (a.status != sk::assembly_status::ok) raise_assembly_error(a, diagnostics);
  if (!name.is_none()) {
    if (!py::isinstance<py::str>(name)) throw py::type_error("name must be a str or None, not " + type_name(name));
    a.warrior.name = bytes_of(name, "name");
  }
  return {std::make_shared<const sk::warrior_t>(std::move(a.warrior)), std::move(diagnostics)};
}

std::string source_text(const py::object& source) {
  if (!py::isinstance<py::bytes>(source) && !py::isinstance<py::str>(source)) {
    throw py::type_error("source must be a str or bytes, not " + type_name(source));
  }
  return bytes_of(source, "source");
}

warrior_py assemble_source(const py::object& source, const settings_py& settings, const py::object& name,
                           py::handle warriors, py::handle rounds) {
  const std::string text = source_text(source);
  const sk::settings_t s = assembly_settings(settings, warriors, rounds);
  std::ostringstream diagnostics;
  sk::assembly_t a;
  {
    py::gil_scoped_release unlocked;
    a = sk::assemble(text, s, &diagnostics);
  }
  return warrior_of(std::move(a), diagnostics.str(), name);
}

warrior_py assemble_path(const py::object& path, const settings_py& settings, const py::object& name,
                         py::handle warriors, py::handle rounds) {
  const py::object fs_path = py::module_::import("os").attr("fspath")(path);
  if (!py::isinstance<py::str>(fs_path)) throw py::type_error("path must be a str or os.PathLike of str");
  const std::string file = fs_path.cast<std::string>();
  if (file.empty()) throw py::value_error("path must not be empty");
  if (file.find('\0') != std::string::npos) throw py::value_error("path must not hold a NUL character");
  // The assembler reports a file it cannot open as an assembly error; Python
  // code expects the usual OSError with the reason.
  if (std::FILE* f = std::fopen(file.c_str(), "r"); f != nullptr) {
    std::fclose(f);
  } else {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, fs_path.ptr());
    throw py::error_already_set();
  }
  const sk::settings_t s = assembly_settings(settings, warriors, rounds);
  std::ostringstream diagnostics;
  sk::assembly_t a;
  {
    py::gil_scoped_release unlocked;
    a = sk::assemble_file(file, s, &diagnostics);
  }
  return warrior_of(std::move(a), diagnostics.str(), name);
}

// ---- Battles -----------------------------------------------------------------

// The warriors of one battle, held while the GIL is released.
struct lineup_t {
  std::vector<std::shared_ptr<const sk::warrior_t>> held;
  std::vector<const sk::warrior_t*> images;
  std::vector<std::string> names;
  void add(const warrior_py& w) {
    held.push_back(w.image);
    images.push_back(w.image.get());
    names.push_back(w.image->name);
  }
};

const warrior_py& warrior_arg(py::handle value, const std::string& what) {
  if (!py::isinstance<warrior_py>(value)) throw py::type_error(what + " must be a Warrior, not " + type_name(value));
  return value.cast<const warrior_py&>();
}

lineup_t lineup_of(py::handle warriors) {
  if (py::isinstance<py::str>(warriors) || py::isinstance<py::bytes>(warriors) || !py::hasattr(warriors, "__iter__")) {
    throw py::type_error("warriors must be a sequence of Warrior, not " + type_name(warriors));
  }
  lineup_t lineup;
  for (py::handle item : warriors) {
    if (static_cast<std::int64_t>(lineup.images.size()) == max_battle_warriors) {
      throw py::value_error("a battle holds at most " + std::to_string(max_battle_warriors) + " warriors");
    }
    lineup.add(warrior_arg(item, "warriors[" + std::to_string(lineup.images.size()) + "]"));
  }
  return lineup;
}

struct play_t {
  sk::settings_t settings;
  sk::battle_options_t options;
};

play_t play_of(const settings_py& settings, py::handle rounds, py::handle seed, py::handle fixed_position,
               py::handle threads, bool round_log) {
  play_t p;
  p.settings = settings.s;
  p.settings.rounds = static_cast<std::uint32_t>(whole(rounds, "rounds", 0, max_value));
  if (round_log && p.settings.rounds > max_logged_rounds) {
    throw py::value_error("a round log keeps at most " + std::to_string(max_logged_rounds) + " rounds");
  }
  p.options.seed = seed.is_none() ? sk::seed_from_time()
                                  : static_cast<std::int32_t>(static_cast<std::uint32_t>(
                                        whole(seed, "seed", INT32_MIN, UINT32_MAX)));
  p.options.fixed_position =
      fixed_position.is_none() ? 0 : static_cast<std::int32_t>(whole(fixed_position, "fixed_position", 0, max_value));
  p.options.threads = threads.is_none() ? 0u : static_cast<unsigned>(whole(threads, "threads", 0, 1024));
  // As on the command line, a round log turns the early end off.
  p.options.keep_log = round_log;
  p.options.early_end = !round_log;
  return p;
}

[[noreturn]] void raise_refusal(const sk::refusal_t& r, const std::string& prefix = {}) {
  const std::string message = prefix + without_line_end(r.message);
  if (r.kind == sk::failure_kind::out_of_memory) {
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
  }
  throw py::value_error(message);
}

struct result_py {
  sk::battle_result_t r;
  std::int32_t seed = 0;
  std::vector<std::string> names;
};

result_py run_battle(py::handle warriors, const settings_py& settings, py::handle rounds, py::handle seed,
                     py::handle fixed_position, py::handle threads, bool round_log) {
  const lineup_t lineup = lineup_of(warriors);
  const play_t p = play_of(settings, rounds, seed, fixed_position, threads, round_log);
  sk::battle_outcome_t outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = sk::play_battle(lineup.images, p.settings, p.options);
  }
  if (outcome.refusal.refused()) raise_refusal(outcome.refusal);
  return {std::move(outcome.result), p.options.seed, lineup.names};
}

py::tuple names_of(const std::vector<std::string>& names) {
  py::tuple t(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) t[k] = text_of(names[k]);
  return t;
}

py::tuple per_warrior(const result_py& p, std::int32_t (sk::battle_result_t::*count)(std::uint32_t) const) {
  py::tuple t(p.r.warriors);
  for (std::uint32_t k = 0; k < p.r.warriors; ++k) t[k] = (p.r.*count)(k);
  return t;
}

// The table in the order the program prints it: survived with 1 .. N alive, then died.
py::tuple printed_table(const result_py& p) {
  const std::uint32_t n = p.r.warriors;
  py::tuple rows(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    py::tuple row(n + 1);
    for (std::uint32_t c = 1; c <= n; ++c) row[c - 1] = p.r.count(k, c);
    row[n] = p.r.count(k, 0);
    rows[k] = row;
  }
  return rows;
}

py::list log_of(const result_py& p) {
  py::list log;
  for (const sk::round_record_t& r : p.r.log) log.append(py::make_tuple(r.cycles, r.left, r.position, r.outcome));
  return log;
}

py::tuple result_state(const result_py& p) {
  return py::make_tuple(names_of(p.names), p.r.rounds, p.seed, p.r.table, log_of(p));
}

result_py result_from_state(const py::tuple& state) {
  if (state.size() != 5) throw py::value_error("a Result's state has 5 fields");
  result_py p;
  for (py::handle name : state[0]) p.names.push_back(bytes_of(name, "name"));
  p.r.warriors = static_cast<std::uint32_t>(p.names.size());
  p.r.rounds = static_cast<std::uint32_t>(whole(state[1], "rounds", 0, max_value));
  p.seed = state[2].cast<std::int32_t>();
  p.r.table = state[3].cast<std::vector<std::int32_t>>();
  if (p.r.table.size() != std::size_t{p.r.warriors} * (p.r.warriors + 1)) throw py::value_error("a Result's table does not fit its warriors");
  for (py::handle item : state[4]) {
    const auto t = item.cast<py::tuple>();
    if (t.size() != 4) throw py::value_error("a round record has 4 fields");
    p.r.log.push_back({t[0].cast<std::int32_t>(), t[1].cast<std::uint64_t>(), t[2].cast<std::uint32_t>(),
                       t[3].cast<std::uint32_t>()});
  }
  return p;
}

std::string result_repr(const result_py& p) {
  const auto join = [&](std::int32_t (sk::battle_result_t::*count)(std::uint32_t) const) {
    std::string s = "(";
    for (std::uint32_t k = 0; k < p.r.warriors; ++k) s += std::to_string((p.r.*count)(k)) + (p.r.warriors == 1 ? ",)" : k + 1 < p.r.warriors ? ", " : ")");
    return p.r.warriors == 0 ? std::string("()") : s;
  };
  return "Result(rounds=" + std::to_string(p.r.rounds) + ", wins=" + join(&sk::battle_result_t::wins) +
         ", ties=" + join(&sk::battle_result_t::ties) + ", losses=" + join(&sk::battle_result_t::losses) + ")";
}

// ---- Hill scores -------------------------------------------------------------

struct opponent_score_py {
  std::string name;
  std::int32_t wins = 0;
  std::int32_t ties = 0;
  std::int32_t losses = 0;
  std::uint32_t rounds = 0;
  double score = 0;  // 3 points a win, 1 a tie, per 100 rounds
};

struct score_py {
  std::string candidate;
  std::vector<opponent_score_py> opponents;
  std::uint32_t rounds = 0;
  std::int32_t seed = 0;
  double score = 0;
  std::int64_t wins = 0, ties = 0, losses = 0;
};

// Plays the candidate against every opponent in one set of battles on the
// library's pool of threads. The numbers do not depend on the thread count.
score_py run_score(const warrior_py& candidate, py::handle opponents, const settings_py& settings, py::handle rounds,
                   py::handle seed, py::handle fixed_position, py::handle threads) {
  const lineup_t rivals = lineup_of(opponents);
  play_t p = play_of(settings, rounds, seed, fixed_position, threads, false);
  p.settings.warriors = 2;
  for (std::size_t k = 0; k < rivals.images.size(); ++k) {
    const sk::warrior_t* pair[] = {candidate.image.get(), rivals.images[k]};
    if (const sk::refusal_t r = sk::check_warriors(p.settings, pair); r.refused()) {
      raise_refusal(r, "opponent " + std::to_string(k) + ": ");
    }
  }
  const std::size_t n = rivals.images.size();
  std::vector<const sk::warrior_t*> images{candidate.image.get()};
  images.insert(images.end(), rivals.images.begin(), rivals.images.end());
  std::vector<sk::battle_request_t> battles(n);
  for (std::size_t k = 0; k < n; ++k) {
    battles[k].warriors = {0, static_cast<std::uint32_t>(k + 1)};
    battles[k].seed = p.options.seed;
    battles[k].fixed_position = p.options.fixed_position;
  }
  sk::battles_outcome_t outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = sk::play_battles(images, battles, p.settings, p.options);
  }
  if (outcome.refusal.refused()) raise_refusal(outcome.refusal);
  for (std::size_t k = 0; k < n; ++k) {
    if (outcome.battles[k].refusal.refused()) raise_refusal(outcome.battles[k].refusal, "opponent " + std::to_string(k) + ": ");
  }
  std::vector<sk::battle_result_t> results(n);
  for (std::size_t k = 0; k < n; ++k) results[k] = std::move(outcome.battles[k].result);

  score_py s;
  s.candidate = candidate.image->name;
  s.rounds = p.settings.rounds;
  s.seed = p.options.seed;
  for (std::size_t k = 0; k < n; ++k) {
    const sk::battle_result_t& r = results[k];
    opponent_score_py o{rivals.names[k], r.wins(0), r.ties(0), r.losses(0), r.rounds, 0.0};
    o.score = sk::hill_score(r, 0);
    s.wins += o.wins;
    s.ties += o.ties;
    s.losses += o.losses;
    s.score += o.score;
    s.opponents.push_back(std::move(o));
  }
  return s;
}

}  // namespace

PYBIND11_MODULE(skirmond, m) {
  m.doc() =
      "Assemble Redcode warriors and play battles of them, with every number exactly as the skirmond\n"
      "program prints it.\n\n"
      "    s = skirmond.Settings()                       # the '94 hill's numbers\n"
      "    a = skirmond.Warrior.from_file('dwarf.red', s)\n"
      "    b = skirmond.assemble(open('paper.red').read(), s)\n"
      "    r = skirmond.battle([a, b], s, rounds=100, seed=7)\n"
      "    print(r.wins, r.ties, r.losses)\n";
  m.attr("__version__") = std::to_string(sk::version_major) + "." + std::to_string(sk::version_minor);

  py::exec(R"(
class AssemblyError(ValueError):
    """A source that did not assemble.

    diagnostics: the assembler's messages, exactly as the program prints them.
    status: the assembler's result (3 for errors, -2 when memory ran out).
    kind: 'failed', 'too_many_reports', 'out_of_memory' or 'internal_error'.
    """
    def __init__(self, message, diagnostics="", status=3, kind="failed"):
        super().__init__(message)
        self.diagnostics = diagnostics
        self.status = status
        self.kind = kind

    def __reduce__(self):
        return (type(self), (str(self), self.diagnostics, self.status, self.kind))
)",
           m.attr("__dict__"));
  m.attr("AssemblyError").attr("__module__") = "skirmond";

  py::class_<settings_py>(m, "Settings",
                          "The numbers a battle plays by. Immutable; make a changed copy with replace().\n"
                          "Values the program refuses raise ValueError with its text, e.g. 'core size must be > 0'.")
      .def(py::init(&make_settings), py::arg("coresize") = 8000, py::arg("cycles") = 80000,
           py::arg("maxprocs") = 8000, py::arg("maxlen") = 100, py::arg("minsep") = 100)
      .def_property_readonly("coresize", [](const settings_py& p) { return p.s.coresize; }, "Cells in the core, 1 .. 65536.")
      .def_property_readonly("cycles", [](const settings_py& p) { return p.s.cycles; }, "Cycles per warrior until a round is a tie.")
      .def_property_readonly("maxprocs", [](const settings_py& p) { return p.s.maxprocs; }, "Process limit per warrior.")
      .def_property_readonly("maxlen", [](const settings_py& p) { return p.s.maxlen; }, "Longest warrior, in instructions.")
      .def_property_readonly("minsep", [](const settings_py& p) { return p.s.minsep; }, "Least distance between two warriors' load addresses.")
      .def(
          "replace",
          [](const settings_py& p, const py::kwargs& changes) {
            py::dict values;
            values["coresize"] = p.s.coresize;
            values["cycles"] = p.s.cycles;
            values["maxprocs"] = p.s.maxprocs;
            values["maxlen"] = p.s.maxlen;
            values["minsep"] = p.s.minsep;
            for (const auto& [key, value] : changes) {
              if (!values.contains(key)) throw py::type_error("Settings has no field " + std::string(py::repr(key)));
              values[key] = value;
            }
            return make_settings(values["coresize"], values["cycles"], values["maxprocs"], values["maxlen"], values["minsep"]);
          },
          "A copy with the given fields changed.")
      .def_static(
          "hill",
          [](const std::string& name) {
            const sk::hill_settings_t* h = sk::find_hill(name);
            if (h == nullptr) {
              std::string names;
              for (const sk::hill_settings_t& k : sk::hill_table()) names += (names.empty() ? "" : ", ") + std::string(k.name);
              throw py::value_error("no hill named " + std::string(py::repr(py::str(name))) + " (there are " + names + ")");
            }
            return settings_py{h->settings};
          },
          py::arg("name"), "The usual settings of a hill: '94nop', '94', 'tiny', 'lp' or '94x'.")
      .def("__repr__", &settings_repr)
      .def("__eq__", [](const settings_py& a, const py::object& b) {
        return py::isinstance<settings_py>(b) && settings_state(a).equal(settings_state(b.cast<const settings_py&>()));
      })
      .def("__hash__", [](const settings_py& p) { return py::hash(settings_state(p)); })
      .def(py::pickle(&settings_state, [](const py::tuple& t) {
        if (t.size() != 5) throw py::value_error("a Settings' state has 5 fields");
        return make_settings(t[0], t[1], t[2], t[3], t[4]);
      }));

  py::dict hills;
  for (const sk::hill_settings_t& h : sk::hill_table()) hills[py::str(std::string(h.name))] = settings_py{h.settings};
  m.attr("HILLS") = hills;
  py::dict descriptions;
  for (const sk::hill_settings_t& h : sk::hill_table()) descriptions[py::str(std::string(h.name))] = std::string(h.description);
  m.attr("HILL_DESCRIPTIONS") = descriptions;

  py::class_<warrior_py>(m, "Warrior",
                         "An assembled warrior: immutable, picklable, and safe to share between threads.\n"
                         "Made by assemble() or Warrior.from_file().")
      .def_static("from_file", &assemble_path, py::arg("path"), py::arg("settings"), py::arg("name") = py::none(),
                  py::kw_only(), py::arg("warriors") = 2, py::arg("rounds") = 1,
                  "Assembles a warrior file, as the program reads it. A file that cannot be opened raises\n"
                  "OSError; one that does not assemble raises AssemblyError.")
      .def_property_readonly("name", [](const warrior_py& p) { return text_of(p.image->name); })
      .def_property_readonly("author", [](const warrior_py& p) { return text_of(p.image->author); })
      .def_property_readonly("version", [](const warrior_py& p) { return text_of(p.image->version); })
      .def_property_readonly("date", [](const warrior_py& p) { return text_of(p.image->date); })
      .def_property_readonly("pin", [](const warrior_py& p) { return pin_of(*p.image); }, "The PIN value, or None.")
      .def_property_readonly("length", [](const warrior_py& p) { return p.image->code.size(); }, "Cells of code.")
      .def_property_readonly("start", [](const warrior_py& p) { return p.image->start; }, "The first cell to execute.")
      .def_property_readonly("coresize", [](const warrior_py& p) { return p.image->coresize; },
                             "The core size the warrior was assembled for.")
      .def_property_readonly(
          "instructions",
          [](const warrior_py& p) {
            py::tuple t(p.image->code.size());
            for (std::size_t k = 0; k < p.image->code.size(); ++k) t[k] = sk::insn_text(p.image->code[k], p.image->coresize);
            return t;
          },
          "Each cell in the load-file notation, e.g. 'MOV.I $0, $1'.")
      .def_property_readonly("cells", [](const warrior_py& p) { return cells_of(*p.image); },
                             "Each cell as an (a, b, packed) triple.")
      .def_property_readonly("diagnostics", [](const warrior_py& p) { return text_of(p.diagnostics); },
                             "The assembler's warnings, as the program prints them.")
      .def("__repr__",
           [](const warrior_py& p) {
             return "Warrior(name=" + std::string(py::repr(text_of(p.image->name))) + ", author=" +
                    std::string(py::repr(text_of(p.image->author))) + ", length=" + std::to_string(p.image->code.size()) + ")";
           })
      .def("__eq__", [](const warrior_py& a, const py::object& b) {
        return py::isinstance<warrior_py>(b) && same_warrior(a, b.cast<const warrior_py&>());
      })
      .def("__hash__", [](const warrior_py& p) { return py::hash(py::make_tuple(text_of(p.image->name), cells_of(*p.image))); })
      .def(py::pickle(&warrior_state, &warrior_from_state));

  m.def("assemble", &assemble_source, py::arg("source"), py::arg("settings"), py::arg("name") = py::none(),
        py::kw_only(), py::arg("warriors") = 2, py::arg("rounds") = 1,
        "Assembles a source text (str or bytes) under the settings. `name`, when given, replaces the\n"
        "warrior's ;name. `warriors` and `rounds` are what the source sees as WARRIORS and ROUNDS.\n"
        "A source that does not assemble raises AssemblyError.");

  py::class_<result_py>(m, "Result", "The outcome of a battle.")
      .def_property_readonly("warriors", [](const result_py& p) { return p.r.warriors; })
      .def_property_readonly("names", [](const result_py& p) { return names_of(p.names); })
      .def_property_readonly("rounds", [](const result_py& p) { return p.r.rounds; })
      .def_property_readonly("seed", [](const result_py& p) { return p.seed; }, "The seed the battle was played with.")
      .def_property_readonly("wins", [](const result_py& p) { return per_warrior(p, &sk::battle_result_t::wins); },
                             "Rounds each warrior survived alone.")
      .def_property_readonly("ties", [](const result_py& p) { return per_warrior(p, &sk::battle_result_t::ties); },
                             "Rounds each warrior survived with others alive.")
      .def_property_readonly("losses", [](const result_py& p) { return per_warrior(p, &sk::battle_result_t::losses); },
                             "Rounds each warrior died.")
      .def_property_readonly("table", &printed_table,
                             "One row per warrior, as the program prints it with -m: the rounds it survived\n"
                             "with 1, 2, ..., N warriors alive, then the rounds it died.")
      .def_property_readonly("log", &log_of,
                             "With round_log=True, every round's (cycles, left, position, outcome).")
      .def(
          "text", [](const result_py& p, bool matrix) { return sk::format_results(p.r, matrix); },
          py::arg("matrix") = false, "The table as the program prints it (-m: matrix=True).")
      // print(result) shows what the program prints.
      .def("__str__", [](const result_py& p) { return without_line_end(sk::format_results(p.r)); })
      .def("__repr__", &result_repr)
      .def(py::pickle(&result_state, &result_from_state));

  m.def("battle", &run_battle, py::arg("warriors"), py::arg("settings"), py::arg("rounds") = 1,
        py::arg("seed") = py::none(), py::arg("fixed_position") = py::none(), py::arg("threads") = py::none(),
        py::arg("round_log") = false,
        "Plays `rounds` rounds of the warriors. seed=None takes the seed from the clock, as the program\n"
        "does; fixed_position is the program's -F (where warrior 1 goes in the first round, which makes\n"
        "the run repeatable); threads=None uses SKIRMOND_THREADS or every CPU. round_log=True keeps\n"
        "every round's record in Result.log and, like the program's -1, turns the early end off.\n"
        "Settings the warriors do not fit raise ValueError with the program's text. The GIL is released\n"
        "while the battle runs.");

  py::class_<opponent_score_py>(m, "OpponentScore", "The candidate's rounds against one opponent.")
      .def_property_readonly("name", [](const opponent_score_py& o) { return text_of(o.name); }, "The opponent's name.")
      .def_readonly("wins", &opponent_score_py::wins)
      .def_readonly("ties", &opponent_score_py::ties)
      .def_readonly("losses", &opponent_score_py::losses)
      .def_readonly("rounds", &opponent_score_py::rounds)
      .def_readonly("score", &opponent_score_py::score, "3 points a win, 1 a tie, per 100 rounds.")
      .def("__repr__", [](const opponent_score_py& o) {
        std::ostringstream s;
        s << "OpponentScore(name=" << std::string(py::repr(text_of(o.name))) << ", wins=" << o.wins
          << ", ties=" << o.ties << ", losses=" << o.losses << ", score=" << o.score << ")";
        return s.str();
      });

  py::class_<score_py>(m, "Score", "A candidate's hill score against a set of opponents.")
      .def_property_readonly("candidate", [](const score_py& s) { return text_of(s.candidate); }, "The candidate's name.")
      .def_property_readonly("opponents", [](const score_py& s) { return py::tuple(py::cast(s.opponents)); })
      .def_readonly("rounds", &score_py::rounds, "Rounds against each opponent.")
      .def_readonly("seed", &score_py::seed, "The seed every battle was played with.")
      .def_readonly("score", &score_py::score, "The sum of the per-opponent scores.")
      .def_readonly("wins", &score_py::wins)
      .def_readonly("ties", &score_py::ties)
      .def_readonly("losses", &score_py::losses)
      .def("__float__", [](const score_py& s) { return s.score; })
      .def("__repr__", [](const score_py& s) {
        std::ostringstream o;
        o << "Score(candidate=" << std::string(py::repr(text_of(s.candidate))) << ", score=" << s.score
          << ", wins=" << s.wins << ", ties=" << s.ties << ", losses=" << s.losses
          << ", opponents=" << s.opponents.size() << ")";
        return o.str();
      });

  m.def("score", &run_score, py::arg("candidate"), py::arg("opponents"), py::arg("settings"), py::arg("rounds") = 100,
        py::arg("seed") = py::none(), py::arg("fixed_position") = py::none(), py::arg("threads") = py::none(),
        "Plays the candidate (warrior 0) against each opponent for `rounds` rounds, every battle with the\n"
        "same seed, on a pool of threads (threads=None: every CPU) with the GIL released. Each\n"
        "opponent's numbers are those of battle([candidate, opponent], ...). The score is the hill's:\n"
        "3 points a win and 1 a tie, per 100 rounds, summed over the opponents.");

  m.def("default_threads", &sk::default_threads,
        "The threads a battle uses when none are given: SKIRMOND_THREADS, else the CPUs this process may use.");
}
