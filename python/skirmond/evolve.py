"""Breeds warriors against a benchmark set, on every core or a Dask cluster.

    import skirmond
    from skirmond import evolve

    settings = skirmond.Settings.hill("94nop")
    bench = evolve.load_warriors("warriors/", settings)
    config = evolve.Config(settings=settings, benchmark=bench, seed=1, generations=20)
    run = evolve.evolve(config, on_generation=lambda g: print(g.number, g.best, g.median))
    print(run.hall[0].score, run.hall[0].warrior(settings).instructions)

The population lives on islands that breed apart and swap their best now and
then, so that one family cannot take every place. Each generation every
island breeds as many children as it holds (tournament selection, segment
crossover, then the mutations of Operators); the children race: a few rounds
against every benchmark warrior for all, more for the best share of them,
more again for the best of those, and each score keeps its number of rounds.
An island keeps the best of its parents and children, twins left out. A hall
of fame keeps the best warriors that ran the whole race.

Everything random comes from the seed and the generation's number, and
scoring gives the same numbers on any number of threads or machines, so a
seed gives one run wherever it plays, and a run resumed from its store
(`db=`) continues exactly as if it had never stopped.

As a program:

    python3 -m skirmond.evolve --against FOLDER [--hill NAME] [--minutes M | --generations G]
        [--out DIR] [--db FILE [--resume]] [--seed S] [--html FILE] [--scheduler ADDRESS | --workers N]
"""

from __future__ import annotations

import argparse
import datetime
import hashlib
import html
import json
import math
import os
import sqlite3
import sys
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import skirmond
from skirmond import Settings, Warrior

try:
    import numpy as np
except ImportError:  # pragma: no cover
    sys.exit("skirmond.evolve needs NumPy: apt-get install python3-numpy")

__all__ = ["Config", "Genome", "Member", "Operators", "Generation", "Run", "LocalScorer", "DaskScorer", "evolve",
           "load_warriors", "load_file_text", "html_page", "parser", "search_config", "main"]

# The opcodes a random instruction is drawn from: the p-space ones are left
# out so that a warrior's rounds stay independent of each other.
_PLAIN_OPCODES = [k for k, op in enumerate(skirmond.OPCODES) if op not in ("LDP", "STP")]
_STATE_VERSION = 1


# ---- Warriors as genomes ----------------------------------------------------------

@dataclass(frozen=True)
class Genome:
    """A warrior's code as an array of rows (opcode, modifier, A-mode,
    A-field, B-mode, B-field; see skirmond.arrays) and its start."""

    code: np.ndarray
    start: int

    def key(self) -> str:
        """A checksum of code and start: twins share it."""
        h = hashlib.blake2b(np.ascontiguousarray(self.code, dtype=np.int64).tobytes(), digest_size=12)
        h.update(self.start.to_bytes(4, "little"))
        return h.hexdigest()

    def warrior(self, settings: Settings, name: str = "Unknown", author: str = "skirmond.evolve") -> Warrior:
        return Warrior.from_array(self.code, settings, start=self.start, name=name, author=author)

    def normal(self, coresize: int) -> "Genome":
        """Fields reduced into -(coresize/2) .. coresize/2, as a load file shows them."""
        code = self.code.copy()
        for c in (3, 5):
            f = code[:, c] % coresize
            code[:, c] = np.where(f > coresize // 2, f - coresize, f)
        return Genome(code, int(self.start))


class Operators:
    """The operators that make and change warriors. Replace any method (a
    subclass, or Config(operators=...)) to search differently; each takes a
    numpy.random.Generator and must return a new Genome.

    mutate() applies one to three of the point changes, chosen with the
    weights of `weights`: an opcode, a modifier, a mode, a field (a small
    step far more often than a jump anywhere), an inserted, deleted or
    duplicated line, or a moved start. Opcodes, modifiers and modes are drawn
    with the proportions of `hints` (rows of the benchmark's warriors, say),
    else evenly, and half of the far fields are drawn from the hints' own.
    With `whole` hints, a new instruction's opcode, modifier and modes are
    drawn together, as one of the hints' rows (most of the time), so that
    what works together in real warriors comes up together as often.
    """

    # The share of new instructions (and of changed opcodes) drawn whole
    # when the hints are whole.
    WHOLE_SHARE = 0.8

    weights: Dict[str, float] = {"opcode": 0.14, "modifier": 0.10, "mode": 0.14, "field": 0.36, "insert": 0.07,
                                 "delete": 0.07, "duplicate": 0.06, "start": 0.06}

    def __init__(self, settings: Settings, min_length: int = 4, max_length: int = 20,
                 hints: Optional[np.ndarray] = None, whole: bool = False) -> None:
        self.settings = settings
        self.coresize = settings.coresize
        self.min_length = max(1, min_length)
        self.max_length = max(self.min_length, min(max_length, settings.maxlen))
        self.p_opcode = self._proportions(hints, 0, len(skirmond.OPCODES), _PLAIN_OPCODES)
        self.p_modifier = self._proportions(hints, 1, len(skirmond.MODIFIERS))
        self.p_mode = self._proportions(hints, (2, 4), len(skirmond.MODES))
        # Far fields: half of them the benchmark's own (its steps and
        # distances), the rest anywhere in the core.
        self.far_fields = np.zeros(0, dtype=np.int64)
        if hints is not None and len(hints):
            f = np.asarray(hints)[:, (3, 5)].ravel() % self.coresize
            f = np.where(f > self.coresize // 2, f - self.coresize, f)
            self.far_fields = f[np.abs(f) > 16]
        # Whole instructions: the hints' (opcode, modifier, A-mode, B-mode)
        # tuples, each as often as the hints hold it.
        self.tuples = np.zeros((0, 4), dtype=np.int64)
        if whole and hints is not None and len(hints):
            rows = np.asarray(hints, dtype=np.int64)[:, (0, 1, 2, 4)]
            rows = rows[np.isin(rows[:, 0], _PLAIN_OPCODES)]
            self.tuples = rows
        names = list(self.weights)
        self._kinds = names
        total = sum(self.weights.values())
        self._kind_p = np.array([self.weights[n] / total for n in names])

    @staticmethod
    def _proportions(hints: Optional[np.ndarray], columns: Any, count: int,
                     allowed: Optional[List[int]] = None) -> np.ndarray:
        mask = np.zeros(count)
        mask[allowed if allowed is not None else slice(None)] = 1.0
        if hints is None or len(hints) == 0:
            p = mask
        else:
            values = np.asarray(hints)[:, columns].ravel()
            # Every allowed choice keeps a little weight, so none is lost.
            p = (np.bincount(values, minlength=count)[:count] + 0.5 * len(values) / count) * mask
        return p / p.sum()

    # Fields: mostly near, as most of a warrior's references are.
    def field(self, rng: np.random.Generator, size: Any = None) -> Any:
        near = rng.integers(-16, 17, size=size)
        far = rng.integers(-(self.coresize // 2), self.coresize // 2 + 1, size=size)
        if len(self.far_fields):
            known = self.far_fields[rng.integers(0, len(self.far_fields), size=size)]
            far = np.where(rng.random(size=size) < 0.5, known, far)
        return np.where(rng.random(size=size) < 0.75, near, far)

    def instructions(self, rng: np.random.Generator, n: int) -> np.ndarray:
        code = np.empty((n, 6), dtype=np.int64)
        code[:, 0] = rng.choice(len(self.p_opcode), size=n, p=self.p_opcode)
        code[:, 1] = rng.choice(len(self.p_modifier), size=n, p=self.p_modifier)
        code[:, 2] = rng.choice(len(self.p_mode), size=n, p=self.p_mode)
        code[:, 4] = rng.choice(len(self.p_mode), size=n, p=self.p_mode)
        code[:, 3] = self.field(rng, n)
        code[:, 5] = self.field(rng, n)
        if len(self.tuples):
            # Most new instructions whole from the hints; the others keep the
            # separate draws, so that every combination can still come up.
            picked = self.tuples[rng.integers(0, len(self.tuples), size=n)]
            whole = rng.random(size=n) < self.WHOLE_SHARE
            for k, column in enumerate((0, 1, 2, 4)):
                code[:, column] = np.where(whole, picked[:, k], code[:, column])
        return code

    def random_warrior(self, rng: np.random.Generator) -> Genome:
        n = int(rng.integers(self.min_length, self.max_length + 1))
        return Genome(self.instructions(rng, n), int(rng.integers(0, n)))

    def step(self, rng: np.random.Generator) -> int:
        """A field's change: ±1 half the time, rarely more than ±10."""
        s = int(rng.geometric(0.5))
        return s if rng.random() < 0.5 else -s

    def mutate(self, rng: np.random.Generator, genome: Genome) -> Genome:
        code, start = genome.code.copy(), genome.start
        for _ in range(1 + int(rng.binomial(2, 0.3))):
            n = len(code)
            kind = self._kinds[int(rng.choice(len(self._kinds), p=self._kind_p))]
            row = int(rng.integers(0, n))
            if kind == "opcode" and len(self.tuples) and rng.random() < self.WHOLE_SHARE:
                # A new opcode with the modifier and modes that go with it.
                code[row, (0, 1, 2, 4)] = self.tuples[int(rng.integers(0, len(self.tuples)))]
            elif kind == "opcode":
                code[row, 0] = rng.choice(len(self.p_opcode), p=self.p_opcode)
            elif kind == "modifier":
                code[row, 1] = rng.choice(len(self.p_modifier), p=self.p_modifier)
            elif kind == "mode":
                code[row, 2 if rng.random() < 0.5 else 4] = rng.choice(len(self.p_mode), p=self.p_mode)
            elif kind == "field":
                column = 3 if rng.random() < 0.5 else 5
                if rng.random() < 0.85:
                    code[row, column] += self.step(rng)
                else:
                    code[row, column] = self.field(rng)
            elif kind == "insert" and n < self.max_length:
                at = int(rng.integers(0, n + 1))
                code = np.insert(code, at, self.instructions(rng, 1), axis=0)
                start += at <= start
            elif kind == "duplicate" and n < self.max_length:
                at = int(rng.integers(0, n + 1))
                code = np.insert(code, at, code[row], axis=0)
                start += at <= start
            elif kind == "delete" and n > self.min_length:
                code = np.delete(code, row, axis=0)
                start -= row < start
            elif kind == "start":
                start = int(rng.integers(0, n))
            start = min(max(start, 0), len(code) - 1)
        return Genome(code, int(start))

    def crossover(self, rng: np.random.Generator, a: Genome, b: Genome) -> Genome:
        """A segment of `b` in place of one of `a`, about as long; a's start."""
        i = int(rng.integers(0, len(a.code)))
        j = int(rng.integers(i + 1, len(a.code) + 1))
        k = int(rng.integers(0, len(b.code)))
        length = max(1, min(len(b.code) - k, j - i + int(rng.integers(-1, 2))))
        code = np.concatenate([a.code[:i], b.code[k:k + length], a.code[j:]])[:self.max_length]
        if len(code) < self.min_length:
            code = np.concatenate([code, a.code[len(code):self.min_length]])
        return Genome(code, int(min(a.start, len(code) - 1)))


# ---- The run's configuration and its members ---------------------------------------

@dataclass
class Config:
    """One run. `benchmark` is the set every child is scored against (see
    load_warriors); `generations` or `minutes` ends the run (with neither, it
    goes on until stopped). `race` is the rounds a child plays against each
    benchmark warrior at each stage, and `race_share` the best part of a
    stage that goes on to the next; a warrior's score is over all the rounds
    it played. `hall_weight` > 0 adds that much of the score against the hall
    of fame to the fitness. `tie_points` is what a tie counts in the fitness
    (a win counts 3, as on a hill). `weak_mutations` gives a child of an
    island's weakest parent that many more mutations (a child of its best
    none more, those between in proportion). `reseed_after` > 0 refills an
    island whose best has not improved for that many generations with
    random warriors, its best `migrants` kept. `share_wins` > 0 places a
    warrior on its island by its score plus a bonus for wins against the
    benchmark warriors few of the population beat (see rarity()); the hall
    of fame and the figures keep the plain score. `doubt` > 0 lowers a
    warrior's place by that many standard errors of its score, so that a
    score of few rounds must be clearly higher than one of many to take a
    place from it. `measure_entrants` makes a child an island would
    keep play the rest of its race first (see enter()). `whole_hints` draws
    a new instruction's opcode, modifier and modes together, as the
    benchmark's instructions have them. `screen` > 0 first plays every child
    `race[0]` rounds against that many benchmark warriors, drawn afresh each
    generation, and only the best `screen_keep` of them run the race (see
    screen_children())."""

    settings: Settings = field(default_factory=Settings)
    benchmark: Sequence[Warrior] = ()
    seed: int = 1
    generations: Optional[int] = None
    minutes: Optional[float] = None
    islands: int = 4
    island_size: int = 30
    migrate_every: int = 4
    migrants: int = 2
    hall_size: int = 10
    hall_weight: float = 0.0
    race: Tuple[int, ...] = (10, 40, 150)
    race_share: float = 0.25
    crossover_rate: float = 0.3
    tournament: int = 3
    min_length: int = 4
    max_length: int = 8
    hints: bool = True
    measure_entrants: bool = False
    tie_points: float = 1.0
    weak_mutations: float = 0.0
    reseed_after: int = 0
    share_wins: float = 1.0
    doubt: float = 0.0
    whole_hints: bool = True
    screen: int = 16
    screen_keep: float = 0.5
    operators: Optional[Operators] = None

    def search(self) -> dict:
        """The numbers that shape the search (kept with a stored run)."""
        keys = ("seed", "islands", "island_size", "migrate_every", "migrants", "hall_size", "hall_weight", "race",
                "race_share", "crossover_rate", "tournament", "min_length", "max_length", "hints", "measure_entrants")
        out = {k: getattr(self, k) for k in keys}
        # Numbers added since the first stores were written count only when
        # they differ from what those stores ran with.
        for k, before in (("tie_points", 1.0), ("weak_mutations", 0.0), ("reseed_after", 0), ("share_wins", 0.0),
                          ("doubt", 0.0), ("whole_hints", False), ("screen", 0), ("screen_keep", 0.5)):
            if getattr(self, k) != before:
                out[k] = getattr(self, k)
        out["race"] = list(self.race)
        out["settings"] = [self.settings.coresize, self.settings.cycles, self.settings.maxprocs,
                           self.settings.maxlen, self.settings.minsep]
        return out


@dataclass
class Member:
    """A warrior of the population with its record: wins, ties and losses
    against each benchmark warrior (`counts`, shape (benchmark, 3)) over
    `rounds` rounds each, and its score against the hall of fame."""

    id: int
    genome: Genome
    counts: np.ndarray
    rounds: int
    born: int
    origin: str
    hall_score: float = 0.0
    hall_weight: float = 0.0
    tie_points: float = 1.0

    @property
    def bench_score(self) -> float:
        """The hill score against the benchmark: 3 points a win, 1 a tie, per
        100 rounds, summed over the benchmark."""
        if self.rounds == 0:
            return 0.0
        return float(((3 * self.counts[:, 0] + self.counts[:, 1]) * 100.0 / self.rounds).sum())

    @property
    def score(self) -> float:
        """The fitness: the bench score with a tie worth `tie_points`, plus
        the weighted score against the hall of fame."""
        bench = self.bench_score
        if self.tie_points != 1.0 and self.rounds:
            bench -= (1.0 - self.tie_points) * float(self.counts[:, 1].sum()) * 100.0 / self.rounds
        return bench + self.hall_weight * self.hall_score

    def name(self) -> str:
        return f"evolved g{self.born} w{self.id}"

    def warrior(self, settings: Settings) -> Warrior:
        return self.genome.warrior(settings, name=self.name())

    def state(self) -> dict:
        return {"id": self.id, "code": self.genome.code.tolist(), "start": self.genome.start,
                "counts": self.counts.tolist(), "rounds": self.rounds, "born": self.born, "origin": self.origin,
                "hall_score": self.hall_score}

    @classmethod
    def of_state(cls, d: dict, hall_weight: float, tie_points: float = 1.0) -> "Member":
        return cls(d["id"], Genome(np.array(d["code"], dtype=np.int64).reshape(-1, 6), d["start"]),
                   np.array(d["counts"], dtype=np.int64).reshape(-1, 3), d["rounds"], d["born"], d["origin"],
                   d["hall_score"], hall_weight, tie_points)


@dataclass
class Generation:
    """What a generation's callback receives."""

    number: int
    best: float
    median: float
    rounds: int
    seconds: float
    islands: List[List[Member]]
    hall: List[Member]
    deadline: Optional[float] = None

    @property
    def rounds_per_second(self) -> float:
        return self.rounds / self.seconds if self.seconds > 0 else 0.0


@dataclass
class Run:
    """A run's end: the hall of fame (best first), every generation's figures,
    and why it stopped ('done', 'time', 'interrupted')."""

    hall: List[Member]
    islands: List[List[Member]]
    history: List[dict]
    stopped: str
    generations: int


# ---- Scoring --------------------------------------------------------------------

class LocalScorer:
    """Scores through skirmond.score_many on this machine's threads."""

    def __init__(self, threads: Optional[int] = None) -> None:
        self.threads = threads

    def __call__(self, candidates: List[Warrior], opponents: List[Warrior], settings: Settings, rounds: int,
                 seed: int, timeout: Optional[float]) -> np.ndarray:
        table = skirmond.score_many(candidates, opponents, settings, rounds=rounds, seed=seed, threads=self.threads,
                                    timeout=timeout)
        return np.array(table.counts, dtype=np.int64).reshape(len(candidates), len(opponents), 3)


class DaskScorer:
    """Scores through skirmond.distributed.score_many on a Dask client."""

    def __init__(self, client: Any) -> None:
        self.client = client

    def __call__(self, candidates: List[Warrior], opponents: List[Warrior], settings: Settings, rounds: int,
                 seed: int, timeout: Optional[float]) -> np.ndarray:
        import skirmond.distributed
        table = skirmond.distributed.score_many(self.client, candidates, opponents, settings, rounds=rounds,
                                                seed=seed, timeout=timeout)
        return np.array(table.counts, dtype=np.int64).reshape(len(candidates), len(opponents), 3)


def standard_error(m: Member, tie_points: float = 1.0) -> float:
    """The standard error of a member's bench score: the spread of the points
    of its rounds (300 a win, 100 x tie_points a tie) against each benchmark
    warrior, over the rounds it played."""
    if not m.rounds:
        return 0.0
    wins, ties = m.counts[:, 0].astype(float), m.counts[:, 1].astype(float)
    tie = 100.0 * tie_points
    mean = (300.0 * wins + tie * ties) / m.rounds
    square = (300.0 ** 2 * wins + tie ** 2 * ties) / m.rounds
    return math.sqrt(float(np.maximum(square - mean ** 2, 0.0).sum()) / m.rounds)


def _seed(seed: int, *path: int) -> int:
    return int(np.random.SeedSequence([seed, *path]).generate_state(1)[0])


# ---- The store ---------------------------------------------------------------------

class Store:
    """A run in SQLite: its configuration, and every generation's population,
    scores and hall of fame, each generation committed whole."""

    def __init__(self, path: str) -> None:
        self.db = sqlite3.connect(path)
        self.db.executescript("""
            PRAGMA journal_mode=WAL;
            PRAGMA synchronous=FULL;
            CREATE TABLE IF NOT EXISTS run (key TEXT PRIMARY KEY, value TEXT NOT NULL);
            CREATE TABLE IF NOT EXISTS generation (
                number INTEGER PRIMARY KEY, finished TEXT NOT NULL, best REAL NOT NULL, median REAL NOT NULL,
                rounds INTEGER NOT NULL, seconds REAL NOT NULL, state TEXT NOT NULL);
            CREATE TABLE IF NOT EXISTS member (
                generation INTEGER NOT NULL, island INTEGER NOT NULL, place INTEGER NOT NULL, id INTEGER NOT NULL,
                score REAL NOT NULL, rounds INTEGER NOT NULL, origin TEXT NOT NULL, code TEXT NOT NULL,
                PRIMARY KEY (generation, island, place));
            CREATE TABLE IF NOT EXISTS hall (
                generation INTEGER NOT NULL, place INTEGER NOT NULL, id INTEGER NOT NULL, score REAL NOT NULL,
                rounds INTEGER NOT NULL, PRIMARY KEY (generation, place));
        """)

    def config(self) -> Optional[dict]:
        row = self.db.execute("SELECT value FROM run WHERE key = 'config'").fetchone()
        return json.loads(row[0]) if row else None

    def start(self, config: dict) -> None:
        with self.db:
            self.db.execute("INSERT OR REPLACE INTO run VALUES ('config', ?)", (json.dumps(config),))

    def last(self) -> Optional[Tuple[int, dict]]:
        row = self.db.execute("SELECT number, state FROM generation ORDER BY number DESC LIMIT 1").fetchone()
        return (row[0], json.loads(row[1])) if row else None

    def history(self) -> List[dict]:
        return [{"generation": g, "best": b, "median": m, "rounds": r, "seconds": s}
                for g, b, m, r, s in self.db.execute(
                    "SELECT number, best, median, rounds, seconds FROM generation ORDER BY number")]

    def save(self, g: Generation, state: dict) -> None:
        with self.db:
            self.db.execute("INSERT INTO generation VALUES (?, ?, ?, ?, ?, ?, ?)",
                            (g.number, datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
                             g.best, g.median, g.rounds, g.seconds, json.dumps(state)))
            self.db.executemany("INSERT INTO member VALUES (?, ?, ?, ?, ?, ?, ?, ?)", [
                (g.number, i, p, m.id, m.score, m.rounds, m.origin,
                 json.dumps({"code": m.genome.code.tolist(), "start": m.genome.start}))
                for i, island in enumerate(g.islands) for p, m in enumerate(island)])
            self.db.executemany("INSERT INTO hall VALUES (?, ?, ?, ?, ?)",
                                [(g.number, p, m.id, m.score, m.rounds) for p, m in enumerate(g.hall)])

    def close(self) -> None:
        self.db.close()


# ---- The run ----------------------------------------------------------------------

def _hints(benchmark: Sequence[Warrior]) -> Optional[np.ndarray]:
    rows = [w.to_array() for w in benchmark]
    return np.concatenate(rows) if rows else None


def _benchmark_key(benchmark: Sequence[Warrior]) -> str:
    h = hashlib.sha256()
    for w in benchmark:
        h.update(repr((w.start, w.cells)).encode())
    return h.hexdigest()


class _Evolution:
    def __init__(self, config: Config, scorer: Callable, on_generation: Optional[Callable]) -> None:
        if not config.benchmark:
            raise ValueError("the run needs a benchmark: at least one warrior to score against")
        if not config.race or any(r < 1 for r in config.race):
            raise ValueError("race must be one or more stages of at least one round")
        if config.islands < 1 or config.island_size < 2:
            raise ValueError("a run needs at least one island of at least two warriors")
        self.c = config
        self.s = config.settings
        self.bench = list(config.benchmark)
        self.ops = config.operators or Operators(self.s, config.min_length, config.max_length,
                                                 _hints(self.bench) if config.hints else None,
                                                 whole=config.whole_hints)
        self.scorer = scorer
        self.on_generation = on_generation
        self.islands: List[List[Member]] = []
        self.hall: List[Member] = []
        self.next_id = 0
        self.generation = -1
        self.deadline: Optional[float] = None
        # Each island's best score and the generation it was reached in.
        self.records: List[Tuple[float, int]] = []
        # What a win against each benchmark warrior adds to a member's place
        # this generation (see rarity()).
        self.win_bonus = np.zeros(len(self.bench))

    # State: everything the next generation depends on.
    def state(self) -> dict:
        return {"version": _STATE_VERSION, "generation": self.generation, "next_id": self.next_id,
                "islands": [[m.state() for m in island] for island in self.islands],
                "hall": [m.state() for m in self.hall], "records": [list(r) for r in self.records]}

    def restore(self, state: dict) -> None:
        if state.get("version") != _STATE_VERSION:
            raise ValueError("the store holds a run of another version of skirmond.evolve")
        w, t = self.c.hall_weight, self.c.tie_points
        self.generation = state["generation"]
        self.next_id = state["next_id"]
        self.islands = [[Member.of_state(d, w, t) for d in island] for island in state["islands"]]
        self.hall = [Member.of_state(d, w, t) for d in state["hall"]]
        self.records = [(float(b), int(g)) for b, g in state.get("records", [])]

    def timeout(self) -> Optional[float]:
        if self.deadline is None:
            return None
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the run's time is up")
        return left

    def _born(self, genome: Genome, origin: str) -> Member:
        m = Member(self.next_id, genome, np.zeros((len(self.bench), 3), dtype=np.int64), 0, self.generation,
                   origin, 0.0, self.c.hall_weight, self.c.tie_points)
        self.next_id += 1
        return m

    def stages_run(self, m: Member) -> int:
        """How many stages of the race the member has played."""
        total, k = 0, 0
        while k < len(self.c.race) and total < m.rounds:
            total += self.c.race[k]
            k += 1
        return k

    def play_stage(self, members: List[Member], stage: int) -> int:
        """Plays stage `stage` of this generation's race for the members;
        gives the rounds played."""
        if not members:
            return 0
        hall_opponents = [m.warrior(self.s) for m in self.hall] if self.c.hall_weight > 0 else []
        rounds = self.c.race[stage]
        opponents = self.bench + hall_opponents
        counts = self.scorer([m.warrior(self.s) for m in members], opponents, self.s, rounds,
                             _seed(self.c.seed, self.generation, stage), self.timeout())
        for m, row in zip(members, counts):
            m.counts = m.counts + row[:len(self.bench)]
            m.rounds += rounds
            if hall_opponents:
                h = row[len(self.bench):]
                m.hall_score = float(((3 * h[:, 0] + h[:, 1]) * 100.0 / rounds).sum())
        return rounds * len(members) * len(opponents)

    def screen_children(self, broods: List[List[Member]]) -> Tuple[List[List[Member]], int]:
        """With `screen` > 0, every child plays `race[0]` rounds against a
        sample of `screen` benchmark warriors (the same sample for all the
        generation's children, drawn from the seed), and only the best
        `screen_keep` of each island's brood go on to the race; the others
        are dropped. Those rounds stay out of the children's records: a
        score is always over the whole benchmark. Gives the broods kept and
        the rounds played."""
        n = self.c.screen
        children = [m for brood in broods for m in brood]
        if n <= 0 or n >= len(self.bench) or not children:
            return broods, 0
        rng = np.random.default_rng([self.c.seed, self.generation, 1000])
        sample = np.sort(rng.choice(len(self.bench), size=n, replace=False))
        rounds = self.c.race[0]
        counts = self.scorer([m.warrior(self.s) for m in children], [self.bench[i] for i in sample], self.s,
                             rounds, _seed(self.c.seed, self.generation, 1001), self.timeout())
        bonus = self.win_bonus[sample] if self.c.share_wins > 0 else np.zeros(n)
        tie = self.c.tie_points
        place = {m.id: float(((3 + bonus) * row[:, 0] + tie * row[:, 1]).sum()) for m, row in zip(children, counts)}
        kept = []
        for brood in broods:
            ranked = sorted(brood, key=lambda m: (-place[m.id], m.id))
            keep = {m.id for m in ranked[:max(1, math.ceil(len(brood) * self.c.screen_keep))]}
            kept.append([m for m in brood if m.id in keep])
        return kept, rounds * len(children) * n

    def race(self, children: List[Member]) -> int:
        """Scores the children in stages, the best share of each stage going
        on to the next; gives the rounds played."""
        played = 0
        entrants = children
        for stage in range(len(self.c.race)):
            played += self.play_stage(entrants, stage)
            if stage + 1 < len(self.c.race):
                ranked = sorted(entrants, key=self.order)
                entrants = ranked[:max(1, math.ceil(len(ranked) * self.c.race_share))]
        return played

    def keep(self, pools: List[List[Member]]) -> List[List[Member]]:
        """Each island's best `island_size` of its pool, twins left out."""
        islands = []
        for pool in pools:
            kept, keys = [], set()
            for m in sorted(pool, key=self.order):
                key = m.genome.key()
                if key not in keys:
                    keys.add(key)
                    kept.append(m)
                if len(kept) == self.c.island_size:
                    break
            islands.append(kept)
        return islands

    def enter(self, pools: List[List[Member]]) -> int:
        """Fills the islands from their pools (parents and children): a child
        that would be kept plays its next stage of the race, and the choice is
        made again, until every warrior kept has run the whole race. A child
        that looked good on few rounds by luck thus falls out after a few
        more, and never breeds on a score too high; gives the rounds played."""
        played = 0
        while True:
            self.islands = self.keep(pools)
            behind: Dict[int, List[Member]] = {}
            for m in (m for island in self.islands for m in island):
                stage = self.stages_run(m)
                if stage < len(self.c.race):
                    behind.setdefault(stage, []).append(m)
            if not behind:
                return played
            for stage in sorted(behind):
                played += self.play_stage(behind[stage], stage)

    def rarity(self) -> np.ndarray:
        """The bonus of a win against each benchmark warrior: `share_wins`
        times 3 points for the share of the population (the parents of every
        island) that does not beat it, so that a win few can get counts more
        than one all have."""
        members = [m for island in self.islands for m in island if m.rounds]
        if self.c.share_wins <= 0:
            return np.zeros(len(self.bench))
        if not members:
            beaten = np.zeros(len(self.bench))
        else:
            beaten = np.mean([m.counts[:, 0] / m.rounds for m in members], axis=0)
        return self.c.share_wins * 3.0 * (1.0 - beaten)

    def fitness(self, m: Member) -> float:
        """A member's place on its island and in the race: its score, the
        bonus of its rare wins, less `doubt` standard errors of its score."""
        if not m.rounds:
            return m.score
        place = m.score
        if self.c.share_wins > 0:
            place += float(self.win_bonus @ m.counts[:, 0]) * 100.0 / m.rounds
        if self.c.doubt > 0:
            place -= self.c.doubt * standard_error(m, self.c.tie_points)
        return place

    def order(self, m: Member) -> Tuple[float, int]:
        return (-self.fitness(m), m.id)

    def select(self, rng: np.random.Generator, island: List[Member]) -> int:
        picks = rng.integers(0, len(island), size=min(self.c.tournament, len(island)))
        return int(min(picks))  # islands are kept best first: the place of the best drawn

    def stale(self, k: int) -> bool:
        """Whether island k's best has stood still for reseed_after generations."""
        return (self.c.reseed_after > 0 and k < len(self.records)
                and self.generation - self.records[k][1] > self.c.reseed_after)

    def breed(self, rng: np.random.Generator) -> List[List[Member]]:
        broods = []
        for k, island in enumerate(self.islands):
            if self.stale(k):
                broods.append([self._born(self.ops.random_warrior(rng), f"random, reseeding island {k + 1}")
                               for _ in range(self.c.island_size)])
                continue
            seen = {m.genome.key() for m in island}
            brood = []
            for _ in range(self.c.island_size):
                for _attempt in range(8):
                    place = self.select(rng, island)
                    a = island[place]
                    if rng.random() < self.c.crossover_rate:
                        b = island[self.select(rng, island)]
                        genome = self.ops.mutate(rng, self.ops.crossover(rng, a.genome, b.genome))
                        origin = f"crossover of w{a.id} and w{b.id}, mutated, on island {k + 1}"
                    else:
                        genome = self.ops.mutate(rng, a.genome)
                        origin = f"mutation of w{a.id} on island {k + 1}"
                    # The weaker the parent, the further its child goes.
                    if self.c.weak_mutations > 0 and len(island) > 1:
                        for _more in range(int(round(self.c.weak_mutations * place / (len(island) - 1)))):
                            genome = self.ops.mutate(rng, genome)
                    key = genome.key()
                    if key not in seen:
                        break
                seen.add(key)
                brood.append(self._born(genome, origin))
            broods.append(brood)
        return broods

    def first(self, rng: np.random.Generator) -> List[List[Member]]:
        broods = []
        for k in range(self.c.islands):
            broods.append([self._born(self.ops.random_warrior(rng), f"random, on island {k + 1}")
                           for _ in range(self.c.island_size)])
        return broods

    def settle(self, rng: np.random.Generator, broods: List[List[Member]]) -> int:
        """The islands keep their best, migrants move, the hall of fame
        takes the best; gives the rounds played to finish races."""
        full = sum(self.c.race)
        old = self.islands or [[] for _ in broods]
        # A stale island keeps only its best few beside its new random brood.
        old = [parents[:self.c.migrants] if self.stale(k) else parents for k, parents in enumerate(old)]
        pools = [parents + brood for parents, brood in zip(old, broods)]
        if self.c.measure_entrants:
            played = self.enter(pools)
        else:
            self.islands, played = self.keep(pools), 0
        # Migration: each island's best copies go to the next island round
        # the ring, in place of its worst.
        n = len(self.islands)
        if n > 1 and self.c.migrants > 0 and self.generation > 0 and self.generation % self.c.migrate_every == 0:
            moving = [island[:self.c.migrants] for island in self.islands]
            for k in range(n):
                target = self.islands[(k + 1) % n]
                keys = {m.genome.key() for m in target}
                arrivals = [m for m in moving[k] if m.genome.key() not in keys]
                if arrivals:
                    kept = target[:len(target) - len(arrivals)]
                    self.islands[(k + 1) % n] = sorted(kept + arrivals, key=self.order)
        # The hall of fame: the best that ran the whole race.
        pool, keys = [], set()
        candidates = self.hall + [m for island in self.islands for m in island if m.rounds >= full]
        for m in sorted(candidates, key=lambda m: (-m.score, m.id)):
            key = m.genome.key()
            if key not in keys:
                keys.add(key)
                pool.append(m)
        self.hall = pool[:self.c.hall_size]
        # Each island's record, from which a stale island is told; a reseeded
        # island starts its count again.
        records = []
        for k, island in enumerate(self.islands):
            best = island[0].score if island else 0.0
            if k >= len(self.records) or best > self.records[k][0] or self.stale(k):
                records.append((best, self.generation))
            else:
                records.append(self.records[k])
        self.records = records
        return played

    def step(self) -> Generation:
        started = time.monotonic()
        self.generation += 1
        rng = np.random.default_rng([self.c.seed, self.generation])
        self.win_bonus = self.rarity()
        broods = self.first(rng) if not self.islands else self.breed(rng)
        broods, played = self.screen_children(broods)
        played += self.race([m for brood in broods for m in brood])
        played += self.settle(rng, broods)
        scores = [m.score for island in self.islands for m in island]
        # The best is the hall of fame's first, a score over the whole race:
        # the islands also hold scores of a stage or two, which can stand
        # higher than the warrior is worth.
        best = self.hall[0].score if self.hall else max(scores)
        return Generation(self.generation, best, float(np.median(scores)), played,
                          time.monotonic() - started, self.islands, self.hall, self.deadline)


def evolve(config: Config, *, scorer: Optional[Callable] = None, db: Optional[str] = None, resume: bool = False,
           on_generation: Optional[Callable[[Generation], Any]] = None) -> Run:
    """Runs the search; see the module's text. `scorer` plays candidates
    against opponents (LocalScorer by default, DaskScorer for a cluster).
    With `db`, each generation is committed to that SQLite file; `resume`
    continues the run it holds from its last whole generation (the stored
    search numbers hold; `generations` counts from the run's start). A
    timeout (`minutes`) or Ctrl-C abandons the generation under way and ends
    the run with the last whole one (`Run.stopped` says which); the callback
    runs after each generation is stored."""
    e = _Evolution(config, scorer or LocalScorer(), on_generation)
    store = Store(db) if db else None
    history: List[dict] = []
    try:
        if store:
            stored = store.config()
            wanted = {"search": config.search(), "benchmark": _benchmark_key(e.bench)}
            last = store.last()
            if last and not resume:
                raise ValueError(f"{db} already holds a run (to generation {last[0]}); resume it, or name another")
            if stored and resume and stored != wanted:
                raise ValueError(f"{db} holds a run of other settings or another benchmark than these")
            if last and resume:
                e.restore(last[1])
                history = store.history()
            if not stored or not resume:
                store.start(wanted)
        if config.minutes is not None:
            e.deadline = time.monotonic() + 60.0 * config.minutes
        stopped = "done"
        while config.generations is None or e.generation + 1 < config.generations:
            snapshot = e.state()
            try:
                g = e.step()
            except (TimeoutError, KeyboardInterrupt) as why:
                e.restore(snapshot)
                stopped = "time" if isinstance(why, TimeoutError) else "interrupted"
                break
            if store:
                store.save(g, e.state())
            history.append({"generation": g.number, "best": g.best, "median": g.median, "rounds": g.rounds,
                            "seconds": g.seconds})
            if on_generation:
                on_generation(g)
        return Run(e.hall, e.islands, history, stopped, e.generation + 1)
    finally:
        if store:
            store.close()


# ---- Input and output --------------------------------------------------------------

def load_warriors(paths: Any, settings: Settings) -> List[Warrior]:
    """The warriors of a folder (its .red files in name order) or of a list of
    files; a file that does not assemble is skipped with a line on stderr."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    files = []
    for p in paths:
        p = os.fspath(p)
        if os.path.isdir(p):
            files += [os.path.join(p, n) for n in sorted(os.listdir(p)) if n.endswith(".red")]
        else:
            files.append(p)
    warriors = []
    for f in files:
        try:
            warriors.append(Warrior.from_file(f, settings))
        except skirmond.AssemblyError as e:
            print(f"skipped {f}: {str(e).splitlines()[0]}", file=sys.stderr)
    return warriors


def load_file_text(member: Member, settings: Settings, seed: int, benchmark: int, when: str = "") -> str:
    """The member as a load file that skirmond-asm reassembles silently."""
    g = member.genome.normal(settings.coresize)
    lines = [f";name {member.name()}", ";author skirmond.evolve",
             f";strategy bred by skirmond.evolve with seed {seed} in generation {member.born}{when}",
             f";strategy {member.origin}",
             f";strategy {member.bench_score:.1f} against {benchmark} benchmark warriors over {member.rounds} rounds",
             f";assert CORESIZE == {settings.coresize} && MAXLENGTH >= {len(g.code)}",
             f"ORG {g.start}"]
    for op, mod, am, a, bm, b in g.code.tolist():
        lines.append(f"{skirmond.OPCODES[op]}.{skirmond.MODIFIERS[mod]} {skirmond.MODES[am]}{a}, "
                     f"{skirmond.MODES[bm]}{b}")
    return "\n".join(lines) + "\n"


def write_best(run: Run, settings: Settings, out: str, seed: int, benchmark: int) -> List[str]:
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):  # an earlier run's files, which this one replaces
        if name.startswith("best-") and name.endswith(".red"):
            os.remove(os.path.join(out, name))
    today = datetime.date.today().isoformat()
    written = []
    for k, m in enumerate(run.hall):
        path = os.path.join(out, f"best-{k + 1}.red")
        with open(path, "w") as f:
            f.write(load_file_text(m, settings, seed, benchmark, f", {today}"))
        written.append(path)
    return written


def _chart(history: List[dict]) -> str:
    if not history:
        return "<p>No generation yet.</p>"
    w, h, pad = 720, 260, 40
    top = max(max(x["best"] for x in history), 1.0)
    n = max(len(history) - 1, 1)
    xy = lambda i, v: (pad + (w - 2 * pad) * i / n, h - pad - (h - 2 * pad) * v / top)  # noqa: E731
    lines = []
    for key, colour in (("best", "#c0392b"), ("median", "#2471a3")):
        points = " ".join("%.1f,%.1f" % xy(i, x[key]) for i, x in enumerate(history))
        lines.append(f'<polyline id="{key}-line" fill="none" stroke="{colour}" stroke-width="2" points="{points}"/>')
    ticks = "".join(f'<text x="{pad - 6}" y="{xy(0, v)[1] + 4:.1f}" text-anchor="end">{v:.0f}</text>'
                    f'<line x1="{pad}" x2="{w - pad}" y1="{xy(0, v)[1]:.1f}" y2="{xy(0, v)[1]:.1f}" stroke="#ddd"/>'
                    for v in np.linspace(0, top, 5))
    return (f'<svg id="fitness" width="{w}" height="{h}" viewBox="0 0 {w} {h}" font-size="11">{ticks}'
            f'{"".join(lines)}<text x="{w / 2}" y="{h - 8}" text-anchor="middle">generation (0 to {len(history) - 1})'
            f'</text><text x="{w - pad}" y="14" text-anchor="end" fill="#c0392b">best</text>'
            f'<text x="{w - pad}" y="28" text-anchor="end" fill="#2471a3">median</text></svg>')


def html_page(run: Run, settings: Settings, benchmark: Sequence[Warrior], seed: int) -> str:
    """One self-contained page: fitness over the generations, the islands,
    and the hall of fame with each listing and a heat map of its score
    against every benchmark warrior."""
    e = html.escape
    islands = "".join(
        f"<tr><td>{k + 1}</td><td>{len(i)}</td><td>{top.score:.1f}</td>"
        f"<td>{float(np.median([m.score for m in i])):.1f}</td><td>w{top.id}</td>"
        f"<td>{len({m.genome.key() for m in i})}</td></tr>"
        # An island is kept in the order of its places, which rare wins
        # change: its best is the one of the highest score.
        for k, i in enumerate(run.islands) if i for top in [max(i, key=lambda m: (m.score, -m.id))])
    heads = "".join(f'<th title="{e(w.name)}" class="v">{e(w.name[:14])}</th>' for w in benchmark)
    rows, listings = [], []
    for k, m in enumerate(run.hall):
        per = (3 * m.counts[:, 0] + m.counts[:, 1]) * 100.0 / max(m.rounds, 1)
        cells = "".join(f'<td class="h" style="background:hsl({120 * v / 300:.0f},70%,{85 - 30 * v / 300:.0f}%)" '
                        f'title="{e(w.name)}: {v:.0f}">{v:.0f}</td>' for w, v in zip(benchmark, per))
        rows.append(f"<tr><th>{k + 1}</th><td>{m.score:.1f}</td>{cells}</tr>")
        listing = e(load_file_text(m, settings, seed, len(benchmark)))
        listings.append(f'<details class="listing"{" open" if k == 0 else ""}><summary>{k + 1}. {e(m.name())} '
                        f'({m.score:.1f}, {m.rounds} rounds)</summary><pre>{listing}</pre></details>')
    last = run.history[-1] if run.history else None
    summary = (f"{len(run.history)} generations; best {last['best']:.1f}, median {last['median']:.1f}" if last
               else "no generation yet")
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>skirmond.evolve: seed {seed}</title>
<style>
body {{ font: 14px sans-serif; margin: 1.5em; color: #222; }}
table {{ border-collapse: collapse; }} td, th {{ padding: 2px 6px; border: 1px solid #ccc; text-align: right; }}
th.v {{ writing-mode: vertical-rl; transform: rotate(180deg); font-weight: normal; font-size: 11px; }}
td.h {{ font-size: 10px; padding: 2px 3px; }}
pre {{ background: #f6f6f6; padding: 6px; margin: 4px 0 10px; }}
</style></head><body>
<h1>skirmond.evolve</h1>
<p id="summary">Seed {seed}, core size {settings.coresize}, {len(benchmark)} benchmark warriors: {summary}.</p>
<h2>Fitness over the generations</h2>
{_chart(run.history)}
<h2>Islands</h2>
<table id="islands"><tr><th>island</th><th>warriors</th><th>best</th><th>median</th><th>its best</th>
<th>distinct</th></tr>{islands}</table>
<h2>Hall of fame against each benchmark warrior</h2>
<table id="heatmap"><tr><th>place</th><th>score</th>{heads}</tr>{"".join(rows)}</table>
<h2>Listings</h2>
{"".join(listings)}
</body></html>
"""


# ---- The program --------------------------------------------------------------------

class _Progress:
    """One line that rewrites itself on a terminal; plain lines elsewhere."""

    def __init__(self, stream: Any, total: Optional[int]) -> None:
        self.stream = stream
        self.tty = stream.isatty()
        self.total = total

    def __call__(self, g: Generation) -> None:
        left = ""
        if g.deadline is not None:
            s = max(0, int(g.deadline - time.monotonic()))
            left = f", {s // 60}:{s % 60:02d} left"
        elif self.total is not None:
            left = f", {self.total - g.number - 1} generations left"
        line = (f"generation {g.number}: best {g.best:.1f}, median {g.median:.1f}, "
                f"{g.rounds_per_second:,.0f} rounds/s{left}")
        if self.tty:
            self.stream.write("\r\x1b[K" + line)
        else:
            self.stream.write(line + "\n")
        self.stream.flush()

    def end(self) -> None:
        if self.tty:
            self.stream.write("\n")
            self.stream.flush()


def parser() -> argparse.ArgumentParser:
    """The program's options."""
    p = argparse.ArgumentParser(prog="python3 -m skirmond.evolve",
                                description="Breeds warriors against a benchmark set and writes the best as "
                                            "load files, best first.")
    p.add_argument("--against", required=True, nargs="+", metavar="FOLDER",
                   help="the benchmark: a folder of .red files, or files")
    p.add_argument("--hill", default="94nop", choices=sorted(skirmond.HILLS), help="the hill's settings")
    stop = p.add_mutually_exclusive_group()
    stop.add_argument("--minutes", type=float, help="stop after this long")
    stop.add_argument("--generations", type=int, help="stop after this many generations")
    p.add_argument("--out", default="evolved", help="where best-1.red, best-2.red, ... go (default: evolved)")
    p.add_argument("--db", help="an SQLite file that keeps the run, a generation at a time")
    p.add_argument("--resume", action="store_true", help="continue the run kept in --db")
    p.add_argument("--seed", type=int, default=1, help="the run's seed (default 1)")
    p.add_argument("--html", help="write a page of the run here")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="score on the Dask cluster of this scheduler")
    where.add_argument("--workers", type=int, help="score on a LocalCluster of this many worker processes")
    p.add_argument("--islands", type=int, default=Config.islands, help="islands (default %(default)s)")
    p.add_argument("--island-size", type=int, default=Config.island_size,
                   help="warriors on each island (default %(default)s)")
    p.add_argument("--max-length", type=int, default=Config.max_length,
                   help="the longest warrior bred (default %(default)s)")
    p.add_argument("--hall-weight", type=float, default=Config.hall_weight,
                   help="weight of the score against the hall of fame in the fitness (default %(default)s)")
    p.add_argument("--tie-points", type=float, default=Config.tie_points,
                   help="what a tie counts in the fitness, a win counting 3 (default %(default)s)")
    p.add_argument("--weak-mutations", type=float, default=Config.weak_mutations,
                   help="more mutations for a child of an island's weakest parent (default %(default)s)")
    p.add_argument("--reseed-after", type=int, default=Config.reseed_after,
                   help="refill an island whose best stood still this many generations (default %(default)s: "
                        "never)")
    p.add_argument("--share-wins", type=float, default=Config.share_wins,
                   help="bonus for wins against benchmark warriors few of the population beat (default "
                        "%(default)s)")
    p.add_argument("--doubt", type=float, default=Config.doubt,
                   help="standard errors taken off a warrior's score for its place (default %(default)s)")
    p.add_argument("--race", default=",".join(map(str, Config.race)),
                   help="rounds of each stage of a child's race, with commas (default %(default)s)")
    p.add_argument("--measure-entrants", action="store_true",
                   help="a child enters an island only once it has run the whole race")
    p.add_argument("--whole-hints", action=argparse.BooleanOptionalAction, default=Config.whole_hints,
                   help="draw a new instruction's opcode, modifier and modes together, as the benchmark's "
                        "instructions have them (the default; --no-whole-hints draws them apart)")
    p.add_argument("--screen", type=int, default=Config.screen,
                   help="play every child first against this many benchmark warriors, drawn each generation, "
                        "and race only the best of them (default %(default)s; 0: no screen)")
    p.add_argument("--screen-keep", type=float, default=Config.screen_keep,
                   help="the share of the screened children that runs the race (default %(default)s)")
    p.add_argument("--no-hints", action="store_true",
                   help="draw opcodes, modifiers and modes evenly, not as the benchmark's warriors use them")
    return p


def search_config(args: argparse.Namespace) -> dict:
    """The Config numbers the program's search options give."""
    try:
        race = tuple(int(x) for x in args.race.split(","))
    except ValueError:
        raise ValueError(f"--race must be whole numbers with commas, not {args.race!r}") from None
    return dict(islands=args.islands, island_size=args.island_size, max_length=args.max_length,
                hall_weight=args.hall_weight, tie_points=args.tie_points, weak_mutations=args.weak_mutations,
                reseed_after=args.reseed_after, share_wins=args.share_wins, doubt=args.doubt, race=race, hints=not args.no_hints,
                measure_entrants=args.measure_entrants, whole_hints=args.whole_hints, screen=args.screen,
                screen_keep=args.screen_keep)


def main(argv: Optional[Sequence[str]] = None) -> int:
    p = parser()
    args = p.parse_args(argv)
    if args.resume and not args.db:
        p.error("--resume needs --db")
    if not 0 <= args.seed < 2**32:
        p.error("--seed must lie in 0 .. 4294967295")
    try:
        search = search_config(args)
    except ValueError as e:
        p.error(str(e))
    settings = skirmond.Settings.hill(args.hill)
    bench = load_warriors(args.against, settings)
    if not bench:
        print(f"no warrior to score against in {' '.join(args.against)}", file=sys.stderr)
        return 2
    config = Config(settings=settings, benchmark=bench, seed=args.seed, generations=args.generations,
                    minutes=args.minutes, **search)
    client = cluster = None
    scorer: Callable = LocalScorer()
    if args.scheduler or args.workers:
        from dask.distributed import Client, LocalCluster
        if args.scheduler:
            client = Client(args.scheduler)
        else:
            # The workers start with Ctrl-C ignored: a terminal's Ctrl-C
            # reaches every process of the group, and this process, which
            # cancels their blocks and closes the cluster, is the one to
            # answer it.
            import signal
            previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
            try:
                cluster = LocalCluster(n_workers=args.workers, processes=True, dashboard_address=None,
                                       threads_per_worker=max(1, (os.cpu_count() or 2) // args.workers))
            finally:
                signal.signal(signal.SIGINT, previous)
            client = Client(cluster)
        scorer = DaskScorer(client)
    progress = _Progress(sys.stderr, args.generations)
    try:
        run = evolve(config, scorer=scorer, db=args.db, resume=args.resume, on_generation=progress)
    except ValueError as e:
        progress.end()
        print(f"skirmond.evolve: {e}", file=sys.stderr)
        return 2
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    progress.end()
    written = write_best(run, settings, args.out, args.seed, len(bench))
    if args.html:
        with open(args.html, "w") as f:
            f.write(html_page(run, settings, bench, args.seed))
    why = {"done": "", "time": " (time up)", "interrupted": " (stopped by Ctrl-C)"}[run.stopped]
    best = f", best {run.hall[0].score:.1f}" if run.hall else ""
    print(f"{run.generations} generations{why}{best}; {len(written)} warriors in {args.out}", file=sys.stderr)
    return 130 if run.stopped == "interrupted" else 0


if __name__ == "__main__":
    sys.exit(main())
