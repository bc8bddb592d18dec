"""Assemble Redcode warriors and play battles of them, with every number
exactly as the skirmond program prints it.

    s = skirmond.Settings()                          # the '94 hill's settings
    a = skirmond.Warrior.from_file("dwarf.red", s)
    b = skirmond.assemble(open("paper.red").read(), s)
    r = skirmond.battle([a, b], s, rounds=100, seed=7)
    print(r.wins, r.ties, r.losses)

A population at once, every core busy:

    table = skirmond.score_many(candidates, opponents, s, rounds=100)
    table.scores[0].score, table.results[0, 3]      # (wins, ties, losses)

Warriors can be built from data (Instruction, Warrior.from_instructions) as
well as from Redcode text. Every call that plays can be stopped with Ctrl-C
(KeyboardInterrupt), given a timeout (TimeoutError) and a progress callable.
Every class and function pickles, results compare by value, and the module
releases the GIL while it assembles or plays.
"""

from __future__ import annotations

import math
import os
import secrets
import time
from dataclasses import dataclass
from typing import (TYPE_CHECKING, Any, Callable, Iterable, NamedTuple, Optional, Sequence, Tuple, Union)

from . import _skirmond

if TYPE_CHECKING:  # pragma: no cover
    import numpy

__all__ = [
    "AssemblyError", "AssemblyMemoryError", "Diagnostic", "Diagnostics", "HILLS", "HILL_DESCRIPTIONS", "Instruction", "MODES",
    "MODIFIERS", "OPCODES", "OpponentScore", "PopulationScores", "Result", "RoundRecord", "Score", "Settings",
    "Warrior", "assemble", "battle", "default_threads", "score", "score_many", "Match", "play_battles",
    "FailureKind",
]

__version__: str = _skirmond.version

OPCODES: Tuple[str, ...] = _skirmond.opcodes
"""The opcodes of the instruction set by name, in its own numbering (the first is DAT)."""
MODIFIERS: Tuple[str, ...] = _skirmond.modifiers
"""The modifiers by name, in the instruction set's numbering."""
MODES: Tuple[str, ...] = _skirmond.modes
"""The addressing modes by their characters, in the instruction set's numbering ('$' first)."""

_MAX_VALUE = 2**31 - 1
_MAX_SEED = 2**32 - 1
# How long a distributed call waits for its tasks between looks at Ctrl-C and
# the timeout.
_TICK = 0.05

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Progress = Callable[[int, int], Any]


def _whole(value: Any, what: str) -> int:
    """A whole number (an int or anything with __index__, never a bool)."""
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    return value.__index__()


def _in_range(value: Any, what: str, lo: int, hi: int) -> int:
    v = _whole(value, what)
    if v > hi:
        raise ValueError(f"{what} must be <= {hi}, not {v}")
    if v < lo:
        raise ValueError(f"{what} must be >= {lo}, not {v}")
    return v


# ---- Settings ------------------------------------------------------------------

class Settings(_skirmond.Settings):
    """The numbers a battle plays by, and whether its warriors may hold the
    p-space instructions LDP and STP. Immutable; make a changed copy with
    replace().

    Settings() are skirmond's defaults, the '94 hill's, with p-space;
    Settings.hill('94nop') has the same numbers without it. Values the
    program refuses raise ValueError with its text, e.g. 'core size must be
    > 0'.
    """

    __slots__ = ()
    _FIELDS = ("coresize", "cycles", "maxprocs", "maxlen", "minsep")

    def replace(self, **changes: Any) -> "Settings":
        """A copy with the given fields changed."""
        values = dict(zip(self._FIELDS + ("pspace_allowed",), self.numbers))
        for key, value in changes.items():
            if key not in values:
                raise TypeError(f"Settings has no field {key!r}")
            values[key] = value
        return Settings(**values)

    @staticmethod
    def hill(name: str) -> "Settings":
        """The usual settings of a hill: '94nop' (the '94 draft without p-space), '94', 'tiny', 'lp' or
        '94x'."""
        try:
            return HILLS[name]
        except (KeyError, TypeError):
            raise ValueError(f"no hill named {name!r} (there are {', '.join(HILLS)})") from None

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"Settings is immutable; use replace({name}=...)")

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Settings) and self.numbers == other.numbers

    def __hash__(self) -> int:
        return hash(self.numbers)

    def __repr__(self) -> str:
        return "Settings(" + ", ".join(f"{k}={v}" for k, v in zip(self._FIELDS + ("pspace_allowed",),
                                                                   self.numbers)) + ")"

    def __reduce__(self):
        return (_settings_of_fields, self.numbers)


def _settings_of_fields(coresize: int, cycles: int, maxprocs: int, maxlen: int, minsep: int,
                        pspace_allowed: bool = True) -> Settings:
    """A Settings from its fields in order, as a pickle keeps them."""
    return Settings(coresize, cycles, maxprocs, maxlen, minsep, pspace_allowed=pspace_allowed)


HILLS: dict = {name: _settings_of_fields(*fields) for name, _, fields in _skirmond.hills}
"""The usual hills' settings by name."""
HILL_DESCRIPTIONS: dict = {name: description for name, description, _ in _skirmond.hills}


# ---- Instructions ----------------------------------------------------------------

class Instruction(NamedTuple):
    """One instruction as data: Instruction('MOV', 'I', '$', 0, '$', 1).

    The names are those of OPCODES, MODIFIERS and MODES. str() gives the
    load-file text, 'MOV.I $0, $1'. Values are whole numbers; a warrior's own
    instructions show a field above half the core as its negative
    counterpart, as the load file does.
    """

    opcode: str
    modifier: str
    a_mode: str
    a_value: int
    b_mode: str
    b_value: int

    def __str__(self) -> str:
        return f"{self.opcode}.{self.modifier} {self.a_mode}{self.a_value}, {self.b_mode}{self.b_value}"


# ---- Diagnostics and assembly errors ---------------------------------------------

@dataclass(frozen=True)
class Diagnostic:
    """One error or warning of an assembly.

    line: the source line it names, counted from 1 (0 when it names none).
    severity: 'error' or 'warning'.
    message: what is wrong, e.g. 'Syntax error'.
    text: the text of that source line ('' when it names none).
    """

    line: int
    severity: str
    message: str
    text: str


class Diagnostics(tuple):
    """The Diagnostic entries of an assembly, in the order they were printed;
    .text is the whole report exactly as the program prints it."""

    text: str

    def __new__(cls, items: Iterable[Diagnostic] = (), text: str = "") -> "Diagnostics":
        self = super().__new__(cls, items)
        self.text = text
        return self

    def __reduce__(self):
        return (Diagnostics, (tuple(self), self.text))

    def __repr__(self) -> str:
        return f"Diagnostics({list(self)!r})"


class AssemblyError(ValueError):
    """A source that did not assemble, or assembled to no instruction.

    diagnostics: the Diagnostic entries (with .text, the report as the program prints it).
    text: the report as the program prints it.
    status: the assembler's result (3 for errors, -2 when memory ran out, 0 for no instruction).
    kind: 'failed', 'too_many_reports', 'out_of_memory', 'internal_error' or 'no_code'.
    """

    def __init__(self, message: str, diagnostics: Diagnostics = Diagnostics(), status: int = 3,
                 kind: str = "failed") -> None:
        super().__init__(message)
        self.diagnostics = diagnostics
        self.text = diagnostics.text
        self.status = status
        self.kind = kind

    def __reduce__(self):
        return (type(self), (str(self), self.diagnostics, self.status, self.kind))


class AssemblyMemoryError(AssemblyError, MemoryError):
    """An assembly that ran out of memory: an AssemblyError (kind
    'out_of_memory', status -2) that is also a MemoryError, as every other
    failure of memory is."""


FailureKind = _skirmond.FailureKind

# Each kind of failure the library reports, as the exception the package
# raises for it. An assembly that fails raises AssemblyError with the kind's
# name here and the status the program ends with (0 for a warrior without
# code, which the program only refuses later, at its battle); a file that
# cannot be opened the OSError of its errno.
_FAILURES = {
    FailureKind.bad_options: (ValueError, None, None),
    FailureKind.bad_settings: (ValueError, None, None),
    FailureKind.bad_warriors: (ValueError, None, None),
    FailureKind.bad_request: (ValueError, None, None),
    FailureKind.stopped: (ValueError, None, None),
    FailureKind.out_of_memory: (MemoryError, "out_of_memory", -2),  # AssemblyMemoryError in an assembly
    FailureKind.cannot_open: (OSError, None, None),
    FailureKind.no_code: (AssemblyError, "no_code", 0),
    FailureKind.assembly_failed: (AssemblyError, "failed", 3),
    FailureKind.too_many_reports: (AssemblyError, "too_many_reports", 3),
    FailureKind.internal_error: (AssemblyError, "internal_error", 3),
}


def _exception(kind: "FailureKind", message: str) -> BaseException:
    """The exception for a refusal of the library (the compiled module raises it)."""
    return _FAILURES[kind][0](message)


def _diagnostics(source: bytes, reports: list, text: str) -> Diagnostics:
    lines = None
    items = []
    for is_error, line, message in reports:
        if lines is None:
            lines = source.split(b"\n")
        line_text = lines[line - 1].rstrip(b"\r") if 0 < line <= len(lines) else b""
        items.append(Diagnostic(line, "error" if is_error else "warning", message,
                                line_text.decode("utf-8", "surrogateescape")))
    return Diagnostics(items, text)


def _source_bytes(source: Any) -> bytes:
    if isinstance(source, str):
        return source.encode("utf-8", "surrogateescape")
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    raise TypeError(f"source must be a str or bytes, not {type(source).__name__}")


def _warrior_of(assembly: Any, source: Optional[bytes], name: Optional[str], what: str,
                path: Optional[bytes] = None, shown_path: Any = None) -> "Warrior":
    """The warrior of an assembly (an Image alone when nothing was printed), or the exception of its kind."""
    if type(assembly) is _skirmond.Image:
        return Warrior._of(assembly if name is None else assembly.with_name(name), Diagnostics())
    image = assembly.image  # None unless the warrior can play
    kind = assembly.kind
    if kind == FailureKind.cannot_open:
        raise OSError(assembly.os_error, os.strerror(assembly.os_error), shown_path)
    if source is None and assembly.reports:
        # The source lines the reports name, for their Diagnostic.text.
        with open(path, "rb") as f:
            source = f.read()
    diagnostics = _diagnostics(source, assembly.reports, assembly.text + assembly.internal_error)
    if image is not None:
        if name is not None:
            image = image.with_name(name)
        return Warrior._of(image, diagnostics)
    _, kind_name, status = _FAILURES[kind]
    if kind == FailureKind.no_code:
        # A warrior without code would only be refused later, by the battle,
        # with the blame on whichever warrior it happened to be in the list.
        shown = assembly.name if name is None else name
        message = f"{what} did not assemble: warrior {shown!r} holds no instruction"
    else:
        message = f"{what} did not assemble"
        if kind_name != "failed":
            message += f" ({kind_name})"
        if diagnostics.text:
            message += ":\n" + diagnostics.text.rstrip("\n")
    error = AssemblyMemoryError if kind == FailureKind.out_of_memory else AssemblyError
    raise error(message.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace"),
                diagnostics, status, kind_name)


def _check_name(name: Optional[str]) -> None:
    if name is not None and not isinstance(name, str):
        raise TypeError(f"name must be a str or None, not {type(name).__name__}")


def assemble(source: Union[str, bytes], settings: Settings, *, name: Optional[str] = None, warriors: int = 2,
             rounds: int = 1) -> "Warrior":
    """Assembles a source text (str or bytes) under the settings.

    `name`, when given, replaces the warrior's ;name. `warriors` and `rounds`
    are what the source sees as WARRIORS and ROUNDS. A source that does not
    assemble, or holds no instruction, raises AssemblyError; so does one that
    holds LDP or STP under settings without p-space (Settings.hill('94nop')),
    its diagnostic naming the line and the hill. Every argument after the
    settings is given by name.
    """
    data = _source_bytes(source)
    _check_name(name)
    return _warrior_of(_skirmond.assemble(data, settings, warriors, rounds), data, name, "the source")


# ---- Warriors ------------------------------------------------------------------

class Warrior:
    """An assembled warrior: immutable, picklable, and safe to share between threads.

    Made by assemble(), Warrior.from_file() or Warrior.from_instructions().
    Two warriors are equal when they hold the same cells, start, PIN, core
    size and texts (name, author, version, date).
    """

    __slots__ = ("_image", "_diagnostics", "_instructions")

    def __init__(self) -> None:
        raise TypeError("make a Warrior with skirmond.assemble, Warrior.from_file or Warrior.from_instructions")

    @classmethod
    def _of(cls, image: Any, diagnostics: Diagnostics) -> "Warrior":
        w = cls.__new__(cls)
        w._image = image
        w._diagnostics = diagnostics
        w._instructions = None
        return w

    @classmethod
    def from_file(cls, path: Path, settings: Settings, *, name: Optional[str] = None, warriors: int = 2,
                  rounds: int = 1) -> "Warrior":
        """Assembles a warrior file, as the program reads it.

        `path` is a str, bytes or os.PathLike. A file that cannot be opened
        raises the OSError the system reports (FileNotFoundError,
        IsADirectoryError, PermissionError, ...); one that does not assemble
        or holds no instruction raises AssemblyError, naming the file.
        """
        if isinstance(path, int) or not isinstance(path, (str, bytes, os.PathLike)):
            raise TypeError(f"path must be a str, bytes or os.PathLike, not {type(path).__name__}")
        fs_path = os.fsencode(path)
        if len(fs_path) == 0:
            raise ValueError("path must not be empty")
        if b"\0" in fs_path:
            raise ValueError("embedded null byte")
        _check_name(name)
        shown = os.fsdecode(fs_path).encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
        return _warrior_of(_skirmond.assemble_file(fs_path, settings, warriors, rounds), None, name,
                           f"the warrior file '{shown}'", fs_path, os.fspath(path))

    @classmethod
    def from_instructions(cls, instructions: Iterable[Union[Instruction, Tuple[str, str, str, int, str, int]]],
                          settings: Settings, *, start: int = 0, name: str = "Unknown",
                          author: str = "Anonymous", pin: Optional[int] = None) -> "Warrior":
        """A warrior from Instruction values (or 6-tuples of the same), for the settings' core.

        Names must be those of OPCODES, MODIFIERS and MODES; each value lies
        in -(coresize - 1) .. coresize - 1 and is reduced into the core as
        the assembler reduces it. `start` is the first instruction to
        execute, `pin` the PIN (None for none). A warrior has at least one
        instruction; a battle refuses one longer than its settings' maxlen,
        and one that holds LDP or STP under settings without p-space.
        """
        if not isinstance(settings, Settings):
            raise TypeError(f"settings must be a Settings, not {type(settings).__name__}")
        for what, text in (("name", name), ("author", author)):
            if not isinstance(text, str):
                raise TypeError(f"{what} must be a str, not {type(text).__name__}")
        if isinstance(instructions, (str, bytes)) or not hasattr(instructions, "__iter__"):
            raise TypeError(f"instructions must be a sequence of Instruction, not {type(instructions).__name__}")
        if not isinstance(instructions, (list, tuple)):
            instructions = list(instructions)
        image = _skirmond.Image.from_instructions(instructions, settings.coresize, start, name, author, pin)
        return cls._of(image, Diagnostics())

    @classmethod
    def from_array(cls, code: Any, settings: Settings, *, start: int = 0, name: str = "Unknown",
                   author: str = "Anonymous", pin: Optional[int] = None) -> "Warrior":
        """A warrior from a NumPy array of shape (length, 6): rows of opcode,
        modifier, A-mode, A-field, B-mode, B-field, numbered as in OPCODES,
        MODIFIERS and MODES; fields of any size are reduced into the core as
        the assembler reduces them (see skirmond.arrays)."""
        from .arrays import from_array
        return from_array(code, settings, start=start, name=name, author=author, pin=pin)

    def to_array(self) -> "numpy.ndarray":
        """The code as an int64 array of shape (length, 6), as from_array takes it."""
        from .arrays import to_array
        return to_array(self)

    name = property(lambda self: self._image.name, doc="The ;name, or 'Unknown'.")
    author = property(lambda self: self._image.author, doc="The ;author, or 'Anonymous'.")
    version = property(lambda self: self._image.version, doc="The ;version, or ''.")
    date = property(lambda self: self._image.date, doc="The ;date, or ''.")
    pin = property(lambda self: self._image.pin, doc="The PIN value, or None.")
    length = property(lambda self: self._image.length, doc="Cells of code.")
    start = property(lambda self: self._image.start, doc="The first cell to execute.")
    coresize = property(lambda self: self._image.coresize, doc="The core size the warrior was assembled for.")

    @property
    def instructions(self) -> Tuple[Instruction, ...]:
        """Each cell as an Instruction; str() of each is its load-file line, 'MOV.I $0, $1'."""
        if self._instructions is None:
            self._instructions = tuple(
                Instruction(OPCODES[op], MODIFIERS[mod], MODES[am], a, MODES[bm], b)
                for op, mod, am, a, bm, b in self._image.instructions)
        return self._instructions

    @property
    def cells(self) -> Tuple[Tuple[int, int, int], ...]:
        """Each cell as the engine holds it: (A-field, B-field, packed operation word)."""
        return self._image.cells

    @property
    def diagnostics(self) -> Diagnostics:
        """The assembler's warnings as Diagnostic entries; .text as the program prints them."""
        return self._diagnostics

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Warrior) and self._image.same(other._image)

    def __hash__(self) -> int:
        return hash((self._image.name, self._image.start, self._image.cells))

    def __repr__(self) -> str:
        return f"Warrior(name={self.name!r}, author={self.author!r}, length={self.length})"

    def __getstate__(self) -> tuple:
        d = self._diagnostics
        return self._image.state() + (d.text, tuple((x.line, x.severity, x.message, x.text) for x in d))

    def __setstate__(self, state: tuple) -> None:
        if not isinstance(state, tuple) or len(state) != 10:
            raise ValueError("a Warrior's state is a tuple of 10 fields")
        image = _skirmond.Image.from_state(state[:8])
        text, items = state[8], state[9]
        if not isinstance(text, str):
            raise TypeError("a Warrior's diagnostics text must be a str")
        diagnostics = Diagnostics([Diagnostic(_whole(line, "line"), str(sev), str(msg), str(txt))
                                   for line, sev, msg, txt in items], text)
        self._image = image
        self._diagnostics = diagnostics
        self._instructions = None


# ---- Results -------------------------------------------------------------------

class RoundRecord(NamedTuple):
    """One round as the round log shows it, 'cycles:left:position:outcome'."""

    cycles: int
    left: int
    position: int
    outcome: int


@dataclass(frozen=True)
class Result:
    """The outcome of a battle. Compares and pickles by value.

    names: the warriors' names, in battle order.
    rounds, seed: what was played (seed as drawn when none was given).
    table: per warrior, as the program prints it with -m: the rounds it
        survived with 1, 2, ..., N warriors alive, then the rounds it died.
    log: with round_log=True, every round's RoundRecord.
    """

    names: Tuple[str, ...]
    rounds: int
    seed: int
    table: Tuple[Tuple[int, ...], ...]
    log: Tuple[RoundRecord, ...] = ()

    @property
    def warriors(self) -> int:
        return len(self.names)

    @property
    def wins(self) -> Tuple[int, ...]:
        """Rounds each warrior survived alone."""
        return tuple(row[0] for row in self.table)

    @property
    def ties(self) -> Tuple[int, ...]:
        """Rounds each warrior survived with others alive."""
        return tuple(sum(row[1:-1]) for row in self.table)

    @property
    def losses(self) -> Tuple[int, ...]:
        """Rounds each warrior died."""
        return tuple(row[-1] for row in self.table)

    def text(self, matrix: bool = False) -> str:
        """The table as the program prints it (-m: matrix=True)."""
        return _skirmond.format_table(self.table, self.rounds, bool(matrix))

    def __str__(self) -> str:
        # print(result) shows what the program prints.
        return self.text().rstrip("\n")


@dataclass(frozen=True)
class OpponentScore:
    """The candidate's rounds against one opponent, and their hill score
    (3 points a win, 1 a tie, per 100 rounds)."""

    name: str
    wins: int
    ties: int
    losses: int
    rounds: int
    score: float


@dataclass(frozen=True)
class Score:
    """A candidate's hill score against a set of opponents: the sum of the
    per-opponent scores. Compares and pickles by value; float(s) is s.score."""

    candidate: str
    opponents: Tuple[OpponentScore, ...]
    rounds: int
    seed: int
    score: float
    wins: int
    ties: int
    losses: int

    def __float__(self) -> float:
        return self.score


@dataclass(frozen=True, eq=False)
class PopulationScores:
    """Every candidate against every opponent.

    scores: one Score per candidate, in the candidates' order.
    results: a NumPy array of shape (candidates, opponents, 3) of
        (wins, ties, losses), made on first use (needs NumPy).
    counts: the same numbers as one flat tuple, candidate by candidate,
        opponent by opponent; shape: (candidates, opponents).
    """

    scores: Tuple[Score, ...]
    counts: Tuple[int, ...]
    shape: Tuple[int, int]

    @property
    def results(self) -> "numpy.ndarray":
        import numpy
        return numpy.array(self.counts, dtype=numpy.int32).reshape(self.shape + (3,))

    def __eq__(self, other: object) -> bool:
        return isinstance(other, PopulationScores) and (self.scores, self.counts, self.shape) == (
            other.scores, other.counts, other.shape)

    def __hash__(self) -> int:
        return hash((self.scores, self.counts, self.shape))

    def __repr__(self) -> str:
        return f"PopulationScores(candidates={self.shape[0]}, opponents={self.shape[1]})"


# ---- Playing -------------------------------------------------------------------

def _seed_of(seed: Optional[int]) -> int:
    """The seed a call plays with: the one given, or a fresh one from the operating system."""
    return secrets.randbits(32) if seed is None else seed


def _timeout_of(timeout: Optional[float]) -> Optional[float]:
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError(f"timeout must be a number of seconds or None, not {type(timeout).__name__}")
    if math.isnan(timeout) or timeout < 0:
        raise ValueError(f"timeout must be >= 0 seconds, not {timeout}")
    return float(timeout)


def _warriors_of(warriors: Any, what: str) -> list:
    if isinstance(warriors, (str, bytes, Warrior)) or not hasattr(warriors, "__iter__"):
        raise TypeError(f"{what} must be a sequence of Warrior, not {type(warriors).__name__}")
    images = []
    for k, w in enumerate(warriors):
        if not isinstance(w, Warrior):
            raise TypeError(f"{what}[{k}] must be a Warrior, not {type(w).__name__}")
        images.append(w._image)
    return images


def _settings_of(settings: Any) -> Settings:
    if not isinstance(settings, Settings):
        raise TypeError(f"settings must be a Settings, not {type(settings).__name__}")
    return settings


def _play(matches: list, settings: Settings, rounds: int, threads: Optional[int], round_log: bool,
          timeout: Optional[float], progress: Optional[Progress], label: Optional[Callable[[int], str]]) -> list:
    """The one way the package plays: each match (images, seed, fixed position) one battle, all of them on
    the library's pool of threads; every argument is checked there."""
    return _skirmond.play(matches, _settings_of(settings), rounds, threads, round_log, timeout, progress, label)


def battle(warriors: Sequence[Warrior], settings: Settings, *, rounds: int = 1, seed: Optional[int] = None,
           fixed_position: Optional[int] = None, threads: Optional[int] = None, round_log: bool = False,
           timeout: Optional[float] = None, progress: Optional[Progress] = None) -> Result:
    """Plays `rounds` rounds of the warriors.

    Every argument after the settings is given by name.
    seed: 0 .. 2**32-1; None draws a fresh one from the operating system
        (Result.seed tells which).
    fixed_position: the program's -F, where warrior 1 goes in the first
        round; the rounds after it follow from it alone, so that the seed
        then plays no part. None for no fixed position.
    threads: the threads that play, 1 .. 1024; None or 0 uses
        SKIRMOND_THREADS when it is set, else every CPU this process may
        use. The numbers are the same at any count.
    round_log: keep every round's record in Result.log; like the program's -1
        it turns the early end off.
    timeout: seconds, after which the battle stops and TimeoutError is raised.
    progress: called as progress(rounds_done, rounds_total) a few times a
        second from the calling thread, and once at the end; an exception it
        raises stops the battle.

    Settings the warriors do not fit raise ValueError with the program's
    text. Ctrl-C stops the battle with KeyboardInterrupt.
    """
    images = _warriors_of(warriors, "warriors")
    r, = _play([(images, _seed_of(seed), fixed_position)], settings, rounds, threads, round_log, timeout, progress,
               None)
    return Result(tuple(image.name for image in images), r.rounds, r.seed, r.table,
                  tuple(RoundRecord(*x) for x in r.log))


class Match(NamedTuple):
    """One battle of a set for play_battles(): its warriors in battle order,
    its seed (0 .. 2**32-1; None draws one) and where warrior 1 goes in the
    first round (the program's -F; None for no fixed position)."""

    warriors: Tuple["Warrior", ...]
    seed: Optional[int] = None
    fixed_position: Optional[int] = None


def play_battles(matches: Sequence[Match], settings: Settings, *, rounds: int = 1, threads: Optional[int] = None,
                 timeout: Optional[float] = None, progress: Optional[Progress] = None) -> Tuple[Result, ...]:
    """Plays many battles, each with its own warriors, seed and fixed position,
    on one pool of threads that keeps every core busy to the end.

    Returns one Result per match, in order, each equal to what battle() gives
    that match alone with the same seed and fixed position, at any `threads`.
    Every argument after the settings is given by name; threads, timeout,
    progress and Ctrl-C as for battle().
    """
    plays = []
    for m in matches:
        if not isinstance(m, tuple):
            raise TypeError(f"each match must be a Match, not {type(m).__name__}")
        m = Match(*m)
        plays.append((_warriors_of(m.warriors, "a match's warriors"), _seed_of(m.seed), m.fixed_position))
    results = _play(plays, settings, rounds, threads, False, timeout, progress, lambda b: f"battle {b}: ")
    return tuple(Result(tuple(image.name for image in images), r.rounds, r.seed, r.table)
                 for (images, _, _), r in zip(plays, results))


def _population(candidates: list, opponents: list, counts: Sequence[int], rounds: int, seed: int) -> tuple:
    names = [image.name for image in opponents]
    scores = []
    n = len(opponents)
    for c, candidate in enumerate(candidates):
        each = []
        total = 0.0
        wins = ties = losses = 0
        for k in range(n):
            w, t, lost = counts[3 * (c * n + k):3 * (c * n + k) + 3]
            points = _skirmond.hill_score(w, t, rounds)
            each.append(OpponentScore(names[k], w, t, lost, rounds, points))
            total += points
            wins += w
            ties += t
            losses += lost
        scores.append(Score(candidate.name, tuple(each), rounds, seed, total, wins, ties, losses))
    return tuple(scores)


def _play_population(candidates: list, opponents: list, settings: Settings, rounds: int, seed: Optional[int],
                     fixed_position: Optional[int], threads: Optional[int], timeout: Optional[float],
                     progress: Optional[Progress]) -> PopulationScores:
    seed = _seed_of(seed)
    n = len(opponents)
    label = (lambda b: f"opponent {b}: ") if len(candidates) == 1 else (
        lambda b: f"candidate {b // n}, opponent {b % n}: ")
    results = _play([((c, o), seed, fixed_position) for c in candidates for o in opponents], settings, rounds,
                    threads, False, timeout, progress, label)
    counts = _skirmond.first_counts(results)
    rounds = results[0].rounds if results else _in_range(rounds, "rounds", 0, _MAX_VALUE)
    seed = results[0].seed if results else _in_range(seed, "seed", 0, _MAX_SEED)
    return PopulationScores(_population(candidates, opponents, counts, rounds, seed), counts,
                            (len(candidates), len(opponents)))


def score(candidate: Warrior, opponents: Sequence[Warrior], settings: Settings, *, rounds: int = 100,
          seed: Optional[int] = None, fixed_position: Optional[int] = None, threads: Optional[int] = None,
          timeout: Optional[float] = None, progress: Optional[Progress] = None) -> Score:
    """Plays the candidate (warrior 0) against each opponent for `rounds` rounds.

    Every argument after the settings is given by name. Every battle takes
    the same seed (None: a fresh one from the operating system) and the same
    fixed position, and the battles share a pool of threads. Each opponent's
    numbers are those of battle([candidate, opponent], ...). The score is the
    hill's: 3 points a win and 1 a tie, per 100 rounds, summed over the
    opponents. fixed_position, threads, timeout, progress and Ctrl-C as for
    battle().
    """
    if not isinstance(candidate, Warrior):
        raise TypeError(f"candidate must be a Warrior, not {type(candidate).__name__}")
    table = _play_population([candidate._image], _warriors_of(opponents, "opponents"), settings, rounds, seed,
                             fixed_position, threads, timeout, progress)
    return table.scores[0]


def score_many(candidates: Sequence[Warrior], opponents: Sequence[Warrior], settings: Settings, *,
               rounds: int = 100, seed: Optional[int] = None, fixed_position: Optional[int] = None,
               threads: Optional[int] = None, timeout: Optional[float] = None,
               progress: Optional[Progress] = None) -> PopulationScores:
    """Plays every candidate against every opponent, keeping every core busy.

    Returns .scores, one Score per candidate, and .results, a NumPy array of
    shape (candidates, opponents, 3) of wins, ties and losses. The numbers
    are those of score() called candidate by candidate with the same seed
    and fixed position, at any `threads`. Every argument after the settings
    is given by name; seed, fixed_position, threads, timeout, progress and
    Ctrl-C as for battle().
    """
    return _play_population(_warriors_of(candidates, "candidates"), _warriors_of(opponents, "opponents"), settings,
                            rounds, seed, fixed_position, threads, timeout, progress)


def default_threads() -> int:
    """The threads a battle uses when none are given: SKIRMOND_THREADS, else
    the CPUs this process may use."""
    return _skirmond.default_threads()


def _resolve_annotations() -> None:
    """Turns the annotations written as text into the types they name, so that
    help() and inspect.signature() show `rounds: int` rather than a string."""
    import typing

    def resolve(fn: Any) -> None:
        fn = getattr(fn, "__func__", fn)
        try:
            fn.__annotations__ = typing.get_type_hints(fn, globals())
        except Exception:  # a name only a type checker sees (numpy) stays text
            pass

    for name in __all__:
        obj = globals()[name]
        if callable(obj) and not isinstance(obj, type):
            resolve(obj)
        elif isinstance(obj, type) and obj.__module__ == __name__:
            for member in vars(obj).values():
                if isinstance(member, (classmethod, staticmethod)) or callable(member):
                    resolve(member)


_resolve_annotations()
