"""Assemble Redcode warriors and play battles of them, with every number
exactly as the skirmond program prints it."""

import os
from typing import Iterable, Optional, Sequence, Tuple, Union

__version__: str

class AssemblyError(ValueError):
    """A source that did not assemble."""

    diagnostics: str
    """The assembler's messages, exactly as the program prints them."""
    status: int
    """The assembler's result: 3 for errors, -2 when memory ran out."""
    kind: str
    """'failed', 'too_many_reports', 'out_of_memory' or 'internal_error'."""
    def __init__(self, message: str, diagnostics: str = ..., status: int = ..., kind: str = ...) -> None: ...

class Settings:
    """The numbers a battle plays by; immutable. Values the program refuses
    raise ValueError with its text, e.g. 'core size must be > 0'."""

    def __init__(
        self,
        coresize: int = 8000,
        cycles: int = 80000,
        maxprocs: int = 8000,
        maxlen: int = 100,
        minsep: int = 100,
    ) -> None: ...
    @property
    def coresize(self) -> int: ...
    @property
    def cycles(self) -> int: ...
    @property
    def maxprocs(self) -> int: ...
    @property
    def maxlen(self) -> int: ...
    @property
    def minsep(self) -> int: ...
    def replace(
        self,
        *,
        coresize: int = ...,
        cycles: int = ...,
        maxprocs: int = ...,
        maxlen: int = ...,
        minsep: int = ...,
    ) -> "Settings":
        """A copy with the given fields changed."""
    @staticmethod
    def hill(name: str) -> "Settings":
        """The usual settings of a hill: '94nop', '94', 'tiny', 'lp' or '94x'."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

HILLS: dict[str, Settings]
"""The usual hills' settings by name."""
HILL_DESCRIPTIONS: dict[str, str]

class Warrior:
    """An assembled warrior: immutable, picklable, safe to share between threads."""

    @staticmethod
    def from_file(
        path: Union[str, "os.PathLike[str]"],
        settings: Settings,
        name: Optional[str] = None,
        *,
        warriors: int = 2,
        rounds: int = 1,
    ) -> "Warrior":
        """Assembles a warrior file. OSError when it cannot be opened,
        AssemblyError when it does not assemble."""
    @property
    def name(self) -> str: ...
    @property
    def author(self) -> str: ...
    @property
    def version(self) -> str: ...
    @property
    def date(self) -> str: ...
    @property
    def pin(self) -> Optional[int]: ...
    @property
    def length(self) -> int: ...
    @property
    def start(self) -> int: ...
    @property
    def coresize(self) -> int:
        """The core size the warrior was assembled for."""
    @property
    def instructions(self) -> Tuple[str, ...]:
        """Each cell in the load-file notation, e.g. 'MOV.I $0, $1'."""
    @property
    def cells(self) -> Tuple[Tuple[int, int, int], ...]:
        """Each cell as an (a, b, packed) triple."""
    @property
    def diagnostics(self) -> str:
        """The assembler's warnings, as the program prints them."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

def assemble(
    source: Union[str, bytes],
    settings: Settings,
    name: Optional[str] = None,
    *,
    warriors: int = 2,
    rounds: int = 1,
) -> Warrior:
    """Assembles a source text. `name` replaces the warrior's ;name; `warriors`
    and `rounds` are what the source sees as WARRIORS and ROUNDS. Raises
    AssemblyError when the source does not assemble."""

class Result:
    """The outcome of a battle."""

    @property
    def warriors(self) -> int: ...
    @property
    def names(self) -> Tuple[str, ...]: ...
    @property
    def rounds(self) -> int: ...
    @property
    def seed(self) -> int:
        """The seed the battle was played with."""
    @property
    def wins(self) -> Tuple[int, ...]: ...
    @property
    def ties(self) -> Tuple[int, ...]: ...
    @property
    def losses(self) -> Tuple[int, ...]: ...
    @property
    def table(self) -> Tuple[Tuple[int, ...], ...]:
        """Per warrior, as printed with -m: rounds survived with 1 .. N alive, then rounds died."""
    @property
    def log(self) -> list[Tuple[int, int, int, int]]:
        """With round_log=True: every round's (cycles, left, position, outcome)."""
    def text(self, matrix: bool = False) -> str:
        """The table as the program prints it."""

def battle(
    warriors: Iterable[Warrior],
    settings: Settings,
    rounds: int = 1,
    seed: Optional[int] = None,
    fixed_position: Optional[int] = None,
    threads: Optional[int] = None,
    round_log: bool = False,
) -> Result:
    """Plays `rounds` rounds; seed=None takes the clock's seed, fixed_position is
    the program's -F, round_log=True is its -1. Releases the GIL."""

class OpponentScore:
    name: str
    wins: int
    ties: int
    losses: int
    rounds: int
    score: float
    """3 points a win, 1 a tie, per 100 rounds."""

class Score:
    candidate: str
    opponents: Tuple[OpponentScore, ...]
    rounds: int
    seed: int
    score: float
    """The sum of the per-opponent scores."""
    wins: int
    ties: int
    losses: int
    def __float__(self) -> float: ...

def score(
    candidate: Warrior,
    opponents: Sequence[Warrior],
    settings: Settings,
    rounds: int = 100,
    seed: Optional[int] = None,
    fixed_position: Optional[int] = None,
    threads: Optional[int] = None,
) -> Score:
    """The candidate against each opponent, in parallel on every CPU, with
    the hill score (3 a win, 1 a tie, per 100 rounds, summed)."""

def default_threads() -> int:
    """SKIRMOND_THREADS, else the CPUs this process may use."""
