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
#include <cmath>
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

// Gives the name of the value's Python class for use in error messages, such as "float" for 1.5.
std::string type_name(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// A whole number from Python (int or anything with __index__, never bool),
// at most hi; one below the range of long long comes back as LLONG_MIN. The
// number as Python has it in `index`, for a message.
long long at_most(py::handle value, const char* what, std::int64_t hi, py::object& index) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string(what) + " must be an int, not " + type_name(value));
  }
  index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow > 0 || (overflow == 0 && v > hi)) {
    throw py::value_error(std::string(what) + " must be <= " + std::to_string(hi) + ", not " +
                          std::string(py::str(index)));
  }
  return overflow < 0 ? LLONG_MIN : v;
}

// A whole number from Python in lo .. hi.
std::int64_t whole(py::handle value, const char* what, std::int64_t lo, std::int64_t hi) {
  py::object index;
  const long long v = at_most(value, what, hi, index);
  if (v < lo) {
    throw py::value_error(std::string(what) + " must be >= " + std::to_string(lo) + ", not " +
                          std::string(py::str(index)));
  }
  return v;
}

// Takes the text by value and strips every newline at its end, so "x\n\n" becomes "x" and text of
// newlines alone becomes empty. Newlines inside the text stay.
std::string without_line_end(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Text from the assembler or a source as Python str: UTF-8, with any other
// byte kept as a lone surrogate (as os.fsdecode does), so that random bytes
// still come back exactly.
py::str text_of(const std::string& bytes, const char* errors = "surrogateescape") {
  // The length is passed explicitly, so a zero byte inside the text does not cut it short. With
  // the default handler a byte that is not valid UTF-8, say 0xFF, becomes the lone surrogate
  // U+DCFF.
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), errors);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// The bytes of a str made by text_of, or of bytes.
std::string bytes_of(py::handle value, const char* what) {
  // A bytes object is taken as it is, with no decoding, so a source in another encoding reaches
  // the assembler unchanged.
  if (PyBytes_Check(value.ptr())) return py::reinterpret_borrow<py::bytes>(value);
  if (!PyUnicode_Check(value.ptr())) throw py::type_error(std::string(what) + " must be a str, not " + type_name(value));
  // The handler must be the one text_of uses by default, because it undoes that mapping: U+DCFF
  // turns back into the byte 0xFF. Surrogates outside the range it covers make the encoding fail
  // with a Python exception.
  const auto b = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape"));
  if (!b) throw py::error_already_set();
  return py::reinterpret_borrow<py::bytes>(b);
}

// ---- Settings ----------------------------------------------------------------

// The numbers a battle plays by and whether its warriors may hold LDP and
// STP, checked when made: whole numbers up to 2**31-1 (0 and below are
// refused with the text the program prints for 0), which the library's
// check_settings accepts.
struct settings_py {
  sk::settings_t settings;
};

// A setting's value: a whole number, at most max_value; 0 for one below 1.
std::uint32_t setting_value(py::handle value, const char* what) {
  py::object index;
  const long long v = at_most(value, what, max_value, index);
  return v < 0 ? 0u : static_cast<std::uint32_t>(v);
}

settings_py make_settings(py::handle coresize, py::handle cycles, py::handle maxprocs, py::handle maxlen,
                          py::handle minsep, py::handle pspace_allowed) {
  if (!PyBool_Check(pspace_allowed.ptr())) {
    throw py::type_error("pspace_allowed must be a bool, not " + type_name(pspace_allowed));
  }
  sk::settings_t s;
  s.pspace_allowed = pspace_allowed.ptr() == Py_True;
  s.coresize = setting_value(coresize, "coresize");
  s.cycles = static_cast<std::int32_t>(setting_value(cycles, "cycles"));
  s.maxprocs = setting_value(maxprocs, "maxprocs");
  s.maxlen = static_cast<std::int32_t>(setting_value(maxlen, "maxlen"));
  s.minsep = setting_value(minsep, "minsep");
  s.warriors = 1;
  if (const sk::refusal_t r = sk::check_settings(s); r.refused()) throw py::value_error(without_line_end(r.message));
  s.warriors = 2;
  return {s};
}

const sk::settings_t& settings_of(py::handle settings) {
  if (!py::isinstance<settings_py>(settings)) {
    throw py::type_error("settings must be a Settings, not " + type_name(settings));
  }
  return settings.cast<const settings_py&>().settings;
}

py::tuple numbers_of(const settings_py& p) {
  const sk::settings_t& s = p.settings;
  return py::make_tuple(s.coresize, s.cycles, s.maxprocs, s.maxlen, s.minsep, s.pspace_allowed);
}

// ---- Warrior images ----------------------------------------------------------

struct image_py {
  std::shared_ptr<const sk::warrior_t> image;
};

py::object pin_of(const sk::warrior_t& w) {
  return w.pin ? py::object(py::int_(*w.pin)) : py::object(py::none());
}

// Builds a new tuple of (a, b, packed) triples. warrior_from_state reads the fields back in this
// order, and the Warrior hash is taken over the same tuple.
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

// One assembly as the package reads it: what failed (none for a warrior that
// can play), the image when there is one, and what the assembler printed.
struct assembly_py {
  sk::failure_kind kind = sk::failure_kind::none;
  py::object image;    // an Image, or None
  py::str name;        // the warrior's ;name, even when it did not assemble
  py::str text;        // every diagnostic as the program prints it
  py::list reports;    // (is_error, line, message) in the order printed
  py::str internal_error;
  int os_error = 0;    // with cannot_open: the system's error number
};

sk::settings_t assembly_settings(py::handle settings, py::handle warriors, py::handle rounds) {
  sk::settings_t s = settings_of(settings);
  s.warriors = static_cast<std::uint32_t>(whole(warriors, "warriors", 1, max_battle_warriors));
  s.rounds = static_cast<std::uint32_t>(whole(rounds, "rounds", 0, max_value));
  return s;
}

// The Image alone for a warrior that assembled without a word printed (the
// common case, kept cheap), else the whole Assembly.
py::object assembly_of(sk::assembly_t&& a, const std::string& diagnostics) {
  if (a.kind == sk::failure_kind::none && a.reports.empty() && diagnostics.empty()) {
    return py::cast(image_py{std::make_shared<const sk::warrior_t>(std::move(a.warrior))});
  }
  assembly_py out;
  out.kind = a.kind;
  for (const sk::assembly_report_t& r : a.reports) out.reports.append(py::make_tuple(r.is_error, r.line, text_of(r.message)));
  out.name = text_of(a.warrior.name);
  out.image = a.kind == sk::failure_kind::none
                  ? py::cast(image_py{std::make_shared<const sk::warrior_t>(std::move(a.warrior))})
                  : py::object(py::none());
  out.text = text_of(diagnostics);
  out.internal_error = text_of(a.internal_error);
  out.os_error = a.os_error;
  return py::cast(std::move(out));
}

// One assembly with the GIL released, as its Image or its Assembly
// (assembly_of), whatever it reads its source from.
template <typename Assemble>
py::object assembled(Assemble assemble) {
  std::ostringstream diagnostics;
  sk::assembly_t a;
  {
    py::gil_scoped_release unlocked;
    a = assemble(diagnostics);
  }
  return assembly_of(std::move(a), diagnostics.str());
}

// A source text (str or bytes) under the settings, with WARRIORS and ROUNDS
// as given.
py::object assemble_text(py::handle source, py::handle settings, py::handle warriors, py::handle rounds) {
  const std::string text = bytes_of(source, "source");
  const sk::settings_t s = assembly_settings(settings, warriors, rounds);
  return assembled([&](std::ostream& diagnostics) { return sk::assemble(text, s, &diagnostics); });
}

// A file by its name in the file system's bytes, as the program reads it; a
// file that cannot be opened or read comes back as cannot_open with its
// errno.
py::object assemble_file(const py::bytes& path, py::handle settings, py::handle warriors, py::handle rounds) {
  const std::string name(path);
  const sk::settings_t s = assembly_settings(settings, warriors, rounds);
  return assembled([&](std::ostream& diagnostics) { return sk::assemble_file(name, s, &diagnostics); });
}

// ---- Battles ------------------------------------------------------------------

// The package's exception for a refusal of the library: the one table of
// kinds and exceptions lives in the package (skirmond._exception), which
// this asks for the exception to raise.
[[noreturn]] void raise_refusal(const sk::refusal_t& r, const std::string& prefix = "") {
  const py::object error =
      py::module_::import("skirmond").attr("_exception")(r.kind, prefix + without_line_end(r.message));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// One battle's result, table rows oriented as the program prints them: per
// warrior the rounds it survived with 1, 2, ..., N alive, then those it died.
struct result_py {
  sk::battle_result_t result;
  std::uint32_t seed = 0;
};

py::tuple rows_of(const sk::battle_result_t& r) {
  const std::uint32_t width = r.warriors + 1;
  py::tuple rows(r.warriors);
  for (std::uint32_t k = 0; k < r.warriors; ++k) {
    py::tuple row(width);
    for (std::uint32_t c = 0; c < width; ++c) row[c] = r.table[k * width + c];
    rows[k] = row;
  }
  return rows;
}

py::tuple log_of(const sk::battle_result_t& r) {
  py::tuple log(r.log.size());
  for (std::size_t k = 0; k < r.log.size(); ++k) {
    const sk::round_record_t& x = r.log[k];
    log[k] = py::make_tuple(x.cycles, x.left, x.position, x.outcome);
  }
  return log;
}

// What a play call asks for, each argument checked here once.
struct play_t {
  sk::settings_t settings;
  sk::battle_options_t options;
  std::vector<const sk::warrior_t*> warriors;  // every match's, one after another
  std::vector<sk::battle_request_t> battles;   // by match, indices into warriors
  std::vector<std::uint32_t> seeds;
  std::uint64_t most = 1;                      // warriors of the largest battle
};

void check_watch(py::handle round_log, py::handle timeout, py::handle progress) {
  if (!PyBool_Check(round_log.ptr())) throw py::type_error("round_log must be a bool, not " + type_name(round_log));
  if (!timeout.is_none()) {
    if (PyBool_Check(timeout.ptr()) || !(PyLong_Check(timeout.ptr()) || PyFloat_Check(timeout.ptr()))) {
      throw py::type_error("timeout must be a number of seconds or None, not " + type_name(timeout));
    }
    const double t = timeout.cast<double>();
    if (std::isnan(t) || t < 0) throw py::value_error("timeout must be >= 0 seconds, not " + std::string(py::str(timeout)));
  }
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be callable, not " + type_name(progress));
  }
}

play_t play_of(py::handle matches, py::handle settings, py::handle rounds, py::handle threads, bool round_log) {
  play_t p;
  p.settings = settings_of(settings);
  p.settings.rounds = static_cast<std::uint32_t>(whole(rounds, "rounds", 0, max_value));
  if (round_log && p.settings.rounds > max_logged_rounds) {
    throw py::value_error("a round log keeps at most " + std::to_string(max_logged_rounds) + " rounds");
  }
  p.options.threads = threads.is_none() ? 0u : static_cast<unsigned>(whole(threads, "threads", 0, 1024));
  // As on the command line, a round log turns the early end off.
  p.options.early_end = !round_log;
  p.options.keep_log = round_log;
  for (py::handle item : matches) {
    const auto match = py::reinterpret_borrow<py::tuple>(item);
    sk::battle_request_t b;
    for (py::handle image : match[0]) {
      if (static_cast<std::int64_t>(b.warriors.size()) == max_battle_warriors) {
        throw py::value_error("a battle holds at most " + std::to_string(max_battle_warriors) + " warriors");
      }
      b.warriors.push_back(static_cast<std::uint32_t>(p.warriors.size()));
      p.warriors.push_back(image.cast<const image_py&>().image.get());
    }
    const auto seed = static_cast<std::uint32_t>(whole(match[1], "seed", 0, UINT32_MAX));
    b.seed = static_cast<std::int32_t>(seed);
    b.fixed_position =
        match[2].is_none() ? 0 : static_cast<std::int32_t>(whole(match[2], "fixed_position", 0, max_value));
    p.most = std::max<std::uint64_t>(p.most, b.warriors.size());
    p.seeds.push_back(seed);
    p.battles.push_back(std::move(b));
  }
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

// The one play call under battle, play_battles, score and score_many: each
// match (images, seed, fixed position or None) one battle, all of them on the
// library's pool of threads, each battle's numbers those play_battle gives it
// alone at any thread count. A lone match plays through play_battle, whose
// rounds share out over the threads and which keeps a round log. Every
// match is checked before any plays; a refusal raises the package's
// exception for its kind, after label(match)'s text when label is given.
py::list play(py::handle matches, py::handle settings, py::handle rounds, py::handle threads, py::handle round_log,
              py::handle timeout, py::handle progress, py::handle label) {
  check_watch(round_log, timeout, progress);
  const bool keep_log = round_log.cast<bool>();
  play_t p = play_of(matches, settings, rounds, threads, keep_log);
  const auto prefix = [&](std::size_t b) { return label.is_none() ? std::string() : label(b).cast<std::string>(); };
  sk::settings_t one = p.settings;
  one.warriors = 1;
  if (const sk::refusal_t r = sk::check_settings(one); r.refused()) raise_refusal(r);
  for (std::size_t b = 0; b < p.battles.size(); ++b) {
    sk::settings_t s = p.settings;
    s.warriors = static_cast<std::uint32_t>(p.battles[b].warriors.size());
    sk::refusal_t r = sk::check_settings(s);
    if (!r.refused()) {
      std::vector<const sk::warrior_t*> lineup;
      for (const std::uint32_t k : p.battles[b].warriors) lineup.push_back(p.warriors[k]);
      r = sk::check_warriors(s, lineup);
    }
    if (r.refused()) raise_refusal(r, prefix(b));
  }
  py::list results;
  if (p.battles.empty()) return results;
  std::vector<sk::battle_outcome_t> outcomes;
  if (p.battles.size() == 1) {
    const sk::battle_request_t& only = p.battles[0];
    p.options.seed = only.seed;
    p.options.fixed_position = only.fixed_position;
    const auto one_battle = [&] { return sk::play_battle(p.warriors, p.settings, p.options); };
    outcomes.push_back(play_released(timeout, progress, 1, p.warriors.size(), p, one_battle));
  } else {
    const auto set = [&] { return sk::play_battles(p.warriors, p.battles, p.settings, p.options); };
    sk::battles_outcome_t outcome = play_released(timeout, progress, p.battles.size(), p.most, p, set);
    if (outcome.refusal.refused()) raise_refusal(outcome.refusal);
    outcomes = std::move(outcome.battles);
  }
  for (std::size_t b = 0; b < outcomes.size(); ++b) {
    if (outcomes[b].refusal.refused()) raise_refusal(outcomes[b].refusal, prefix(b));
    results.append(result_py{std::move(outcomes[b].result), p.seeds[b]});
  }
  return results;
}

// The table as the program prints it, from a result's rows.
std::string format_table(const py::sequence& rows, std::uint32_t rounds, bool matrix) {
  sk::battle_result_t r;
  r.warriors = static_cast<std::uint32_t>(py::len(rows));
  r.rounds = rounds;
  for (py::handle row : rows) {
    if (py::len(row) != r.warriors + 1) throw py::value_error("the table does not fit its warriors");
    for (py::handle n : row) r.table.push_back(n.cast<std::int32_t>());
  }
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

  py::enum_<sk::failure_kind>(m, "FailureKind", "What kind of failure the library reports.")
      .value("none", sk::failure_kind::none)
      .value("bad_options", sk::failure_kind::bad_options)
      .value("bad_settings", sk::failure_kind::bad_settings)
      .value("bad_warriors", sk::failure_kind::bad_warriors)
      .value("bad_request", sk::failure_kind::bad_request)
      .value("cannot_open", sk::failure_kind::cannot_open)
      .value("no_code", sk::failure_kind::no_code)
      .value("assembly_failed", sk::failure_kind::assembly_failed)
      .value("too_many_reports", sk::failure_kind::too_many_reports)
      .value("out_of_memory", sk::failure_kind::out_of_memory)
      .value("internal_error", sk::failure_kind::internal_error)
      .value("stopped", sk::failure_kind::stopped);

  py::class_<settings_py>(m, "Settings")
      .def(py::init(&make_settings), py::arg("coresize") = 8000, py::arg("cycles") = 80000,
           py::arg("maxprocs") = 8000, py::arg("maxlen") = 100, py::arg("minsep") = 100, py::kw_only(),
           py::arg("pspace_allowed") = true)
      .def_property_readonly("coresize", [](const settings_py& p) { return p.settings.coresize; },
                             "Cells in the core, 1 .. 65536.")
      .def_property_readonly("cycles", [](const settings_py& p) { return p.settings.cycles; },
                             "Cycles per warrior until a round is a tie.")
      .def_property_readonly("maxprocs", [](const settings_py& p) { return p.settings.maxprocs; },
                             "Process limit per warrior.")
      .def_property_readonly("maxlen", [](const settings_py& p) { return p.settings.maxlen; },
                             "Longest warrior, in instructions.")
      .def_property_readonly("minsep", [](const settings_py& p) { return p.settings.minsep; },
                             "Least distance between two warriors' load addresses.")
      .def_property_readonly("pspace_allowed", [](const settings_py& p) { return p.settings.pspace_allowed; },
                             "Whether warriors may hold LDP and STP: under settings without p-space a source "
                             "that does raises AssemblyError naming its line, and a battle refuses a warrior "
                             "built with them.")
      .def_property_readonly("numbers", &numbers_of, "The fields in the order of the constructor.");

  py::list hills;
  for (const sk::hill_settings_t& h : sk::hill_table()) {
    hills.append(py::make_tuple(std::string(h.name), std::string(h.description),
                                py::make_tuple(h.settings.coresize, h.settings.cycles, h.settings.maxprocs,
                                               h.settings.maxlen, h.settings.minsep, h.settings.pspace_allowed)));
  }
  m.attr("hills") = py::tuple(hills);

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

  py::class_<assembly_py>(m, "Assembly")
      .def_readonly("kind", &assembly_py::kind)
      .def_readonly("image", &assembly_py::image)
      .def_readonly("name", &assembly_py::name)
      .def_readonly("text", &assembly_py::text)
      .def_readonly("reports", &assembly_py::reports)
      .def_readonly("internal_error", &assembly_py::internal_error)
      .def_readonly("os_error", &assembly_py::os_error);
  m.def("assemble", &assemble_text);
  m.def("assemble_file", &assemble_file);

  py::class_<result_py>(m, "BattleResult")
      .def_property_readonly("warriors", [](const result_py& r) { return r.result.warriors; })
      .def_property_readonly("rounds", [](const result_py& r) { return r.result.rounds; })
      .def_property_readonly("seed", [](const result_py& r) { return r.seed; })
      .def_property_readonly("table", [](const result_py& r) { return rows_of(r.result); })
      .def_property_readonly("log", [](const result_py& r) { return log_of(r.result); });
  // Warrior 0's (wins, ties, losses) of every result, one after another: a
  // population's numbers in one call.
  m.def("first_counts", [](const py::list& results) {
    py::tuple counts(3 * py::len(results));
    std::size_t k = 0;
    for (py::handle item : results) {
      const sk::battle_result_t& r = item.cast<const result_py&>().result;
      counts[k++] = py::int_(r.wins(0));
      counts[k++] = py::int_(r.ties(0));
      counts[k++] = py::int_(r.losses(0));
    }
    return counts;
  });
  m.def("play", &play, py::arg("matches"), py::arg("settings"), py::arg("rounds"), py::arg("threads"),
        py::arg("round_log"), py::arg("timeout"), py::arg("progress"), py::arg("label"));
  m.def("hill_score", [](std::int64_t wins, std::int64_t ties, std::uint64_t rounds) { return sk::hill_score(wins, ties, rounds); });
  m.attr("results_version") = sk::results_version;
  m.def("content_hash", [](const py::bytes& source) { return sk::content_hash(std::string_view(source)); });
  m.def("pair_position", [](std::uint32_t seed, std::uint64_t first_hash, std::uint64_t second_hash, py::handle settings) {
    return sk::pair_position(seed, first_hash, second_hash, settings_of(settings));
  });
  m.def("format_table", &format_table);
}
