"""Plays the pairs a skirmond-hill store lacks over a dask.distributed cluster.

    python3 -m skirmond.hill --db FILE --seed N [--hill NAME] [-s -c -p -l -d N] [-r ROUNDS]
                             [--scheduler ADDRESS | --workers N] [--check] WARRIOR...

The warriors, settings, rounds and seed are those of the `skirmond-hill --db
FILE` run whose pairs are wanted: every pair of the round robin that the
store does not hold yet is played on the cluster (each pair one battle with
the position skirmond-hill gives it), and each finished block of pairs is
written into the store in its own transaction, under the same key as
skirmond-hill writes it. The run of skirmond-hill that follows then plays
nothing and prints its ranking. --check plays every pair of the round robin
again on this machine and compares it with the store.

--scheduler connects to a running cluster (tcp://host:8786); --workers
starts a LocalCluster of that many worker processes here (default: one per
CPU). The workers need the skirmond package importable.

Exit status: 0; 1 when a warrior was left out or --check found a difference;
2 for a usage error; 3 when the store cannot be opened, read or written.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import sqlite3
import sys
from typing import List, Optional, Sequence, Tuple

import skirmond
from skirmond import _skirmond

# The store's marks, as skirmond-hill writes them; a store of a newer schema
# is refused.
APPLICATION_ID = 0x534B484C
SCHEMA_VERSION = 3
# The version of the results, the library's: a pair's row is keyed by it.
RESULTS_VERSION: int = _skirmond.results_version

# The statements that make a new store, as skirmond-hill makes it (the
# tables of schema 2, then what schema 3 adds); a test compares the stores
# both make.
_SCHEMA = """CREATE TABLE pair_result (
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
"""
_TABLES = {1: ["challenge", "kept_hill", "pair_result", "standing", "warrior"],
           2: ["challenge", "kept_hill", "pair_result", "standing", "warrior"],
           3: ["author", "challenge", "kept_hill", "pair_claim", "pair_result", "standing", "submission",
               "warrior"]}


def content_hash(source: bytes) -> int:
    """The library's 64-bit hash of a source, from which pair positions come."""
    return _skirmond.content_hash(bytes(source))


def pair_position(seed: int, first: bytes, second: bytes, settings: skirmond.Settings) -> int:
    """Where warrior 1 goes in the pair's first round, as skirmond-hill places it."""
    return _skirmond.pair_position(seed, content_hash(first), content_hash(second), settings)


class StoreError(Exception):
    """The store cannot be opened, is not ours, or cannot be read or written."""


def open_store(path: str) -> sqlite3.Connection:
    """The store at `path`, checked as skirmond-hill checks it, never changed when refused; an absent or
    empty file becomes a new store, as skirmond-hill makes one."""
    try:
        db = sqlite3.connect(path, timeout=60, isolation_level=None)
        # The check and the creation are one write transaction, before WAL
        # mode is set, so that a file refused is left as it was.
        db.execute("BEGIN IMMEDIATE")
        tables = [n for (n,) in db.execute("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                                           "'sqlite%' ORDER BY name")]
        objects = db.execute("SELECT count(*) FROM sqlite_schema").fetchone()[0]
        application_id = db.execute("PRAGMA application_id").fetchone()[0]
        version = db.execute("PRAGMA user_version").fetchone()[0]
    except sqlite3.DatabaseError as e:
        raise StoreError(f"{path}: not a skirmond-hill store ({e}); left untouched") from None
    refusal = None
    if objects == 0 and application_id == 0 and version == 0:
        try:
            for statement in _SCHEMA.split(";"):
                if statement.strip():
                    db.execute(statement)
            db.execute(f"PRAGMA application_id = {APPLICATION_ID}")
            db.execute(f"PRAGMA user_version = {SCHEMA_VERSION}")
        except sqlite3.Error as e:
            db.execute("ROLLBACK")
            db.close()
            raise StoreError(f"{path}: cannot create the store: {e}") from None
    elif application_id != APPLICATION_ID:
        refusal = f"{path}: not a skirmond-hill store; left untouched"
    elif version > SCHEMA_VERSION:
        refusal = (f"{path}: a store of a newer skirmond-hill (schema {version}, this one reads "
                   f"{SCHEMA_VERSION}); left untouched")
    elif tables != _TABLES.get(version):
        refusal = (f"{path}: not a skirmond-hill store (its tables are not those of schema {version}); "
                   "left untouched")
    if refusal:
        db.execute("ROLLBACK")
        db.close()
        raise StoreError(refusal)
    db.execute("COMMIT")
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = NORMAL")
    return db


def _key(settings: skirmond.Settings, rounds: int, seed: int, first: bytes, second: bytes) -> tuple:
    return (RESULTS_VERSION, settings.coresize, settings.cycles, settings.maxprocs, settings.maxlen,
            settings.minsep, rounds, seed, hashlib.sha256(first).digest(), hashlib.sha256(second).digest())


_KEY_COLUMNS = ("results_version = ? AND coresize = ? AND cycles = ? AND processes = ? AND length = ? AND "
                "distance = ? AND rounds = ? AND seed = ? AND first_source = ? AND second_source = ?")


def stored(db: sqlite3.Connection, key: tuple) -> Optional[Tuple[int, int, int, int]]:
    """The pair's (position, wins_first, wins_second, ties), or None."""
    return db.execute("SELECT position, wins_first, wins_second, ties FROM pair_result WHERE " + _KEY_COLUMNS,
                      key).fetchone()


def keep(db: sqlite3.Connection, rows: Sequence[tuple]) -> None:
    """Writes finished pairs (key + (position, wins_first, wins_second, ties)) in one transaction."""
    db.execute("BEGIN IMMEDIATE")
    try:
        db.executemany("INSERT OR IGNORE INTO pair_result (results_version, coresize, cycles, processes, length, "
                       "distance, rounds, seed, first_source, second_source, position, wins_first, wins_second, "
                       "ties) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
        db.execute("COMMIT")
    except BaseException:
        db.execute("ROLLBACK")
        raise


def play_pairs(pairs: Sequence[Tuple[skirmond.Warrior, skirmond.Warrior, int]], settings: skirmond.Settings,
               rounds: int) -> List[Tuple[int, int, int]]:
    """One task: each pair's (wins_first, wins_second, ties), its position its seed as in skirmond-hill."""
    results = skirmond.play_battles([skirmond.Match((first, second), position, position)
                                     for first, second, position in pairs], settings, rounds=rounds)
    return [(r.wins[0], r.wins[1], r.ties[0]) for r in results]


def _files(arguments: Sequence[str]) -> List[str]:
    files = []
    for a in arguments:
        if os.path.isdir(a):
            found = sorted(os.path.join(a, f) for f in os.listdir(a)
                           if f.endswith(".red") and not os.path.isdir(os.path.join(a, f)))
            if not found:
                print(f"skirmond.hill: {a}: no .red files", file=sys.stderr)
            files += found
        else:
            files.append(a)
    return files


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m skirmond.hill", description=__doc__.split("\n\n")[0])
    parser.add_argument("--db", required=True, help="the skirmond-hill store")
    parser.add_argument("--hill", default="94nop", help="the settings of a hill (default 94nop)")
    for flag, long, field in (("-s", "--coresize", "coresize"), ("-c", "--cycles", "cycles"),
                              ("-p", "--processes", "maxprocs"), ("-l", "--length", "maxlen"),
                              ("-d", "--distance", "minsep")):
        parser.add_argument(flag, long, type=int, dest=field)
    parser.add_argument("-r", "--rounds", type=int, default=100, help="rounds a pair (default 100)")
    parser.add_argument("--seed", type=int, required=True, help="the run's seed")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="the address of a running dask.distributed scheduler")
    where.add_argument("--workers", type=int, help="worker processes of a LocalCluster started here")
    parser.add_argument("--check", action="store_true", help="play every pair here too and compare")
    parser.add_argument("warriors", nargs="+", metavar="WARRIOR")
    args = parser.parse_args(argv)
    if args.rounds < 1 or not 0 <= args.seed < 2 ** 32 or (args.workers is not None and args.workers < 1):
        parser.error("--rounds and --workers must be at least 1, --seed from 0 to 4294967295")
    try:
        settings = skirmond.Settings.hill(args.hill).replace(
            **{f: getattr(args, f) for f in skirmond.Settings._FIELDS if getattr(args, f) is not None})
    except (ValueError, TypeError) as e:
        parser.error(str(e))

    status = 0
    sources, warriors, files = [], [], []
    for path in _files(args.warriors):
        try:
            with open(path, "rb") as f:
                source = f.read()
            warriors.append(skirmond.assemble(source, settings, warriors=2, rounds=args.rounds))
            sources.append(source)
            files.append(path)
        except (OSError, skirmond.AssemblyError) as e:
            print(f"skirmond.hill: {path} left out: {e}", file=sys.stderr)
            status = 1
    if len(warriors) < 2:
        print("skirmond.hill: a round robin needs at least two warriors", file=sys.stderr)
        return 1

    try:
        db = open_store(args.db)
        pairs = [(a, b) for a in range(len(warriors)) for b in range(a + 1, len(warriors))]
        keys = {p: _key(settings, args.rounds, args.seed, sources[p[0]], sources[p[1]]) for p in pairs}
        missing = [p for p in pairs if stored(db, keys[p]) is None]
        position = {p: pair_position(args.seed, sources[p[0]], sources[p[1]], settings) for p in pairs}
        if missing:
            played = _play_on_cluster(db, missing, warriors, position, keys, settings, args)
        else:
            played = 0
        print(f"{played} of {len(pairs)} pairs played on the cluster, {len(pairs) - len(missing)} were stored")
        if args.check:
            here = play_pairs([(warriors[a], warriors[b], position[(a, b)]) for a, b in pairs], settings,
                              args.rounds)
            differ = 0
            for (a, b), numbers in zip(pairs, here):
                row = stored(db, keys[(a, b)])
                if row is None or tuple(row) != (position[(a, b)],) + numbers:
                    differ += 1
                    print(f"check: {files[a]} against {files[b]}: the store has {row}, this machine "
                          f"{(position[(a, b)],) + numbers}", file=sys.stderr)
            print(f"check: {len(pairs) - differ} of {len(pairs)} pairs as on this machine")
            if differ:
                status = 1
    except (StoreError, sqlite3.Error) as e:
        print(f"skirmond.hill: {e}", file=sys.stderr)
        return 3
    return status


def _play_on_cluster(db, missing, warriors, position, keys, settings, args) -> int:
    from dask.distributed import Client, LocalCluster, as_completed

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers or os.cpu_count() or 1, threads_per_worker=1,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        threads = sum(client.nthreads().values()) or 1
        # A few blocks for every thread, so that all keep busy while blocks of
        # different lengths end; each block is written as it comes back.
        count = min(len(missing), 4 * threads)
        blocks = [missing[len(missing) * k // count:len(missing) * (k + 1) // count] for k in range(count)]
        remote = client.scatter(warriors, broadcast=True)
        futures = {client.submit(play_pairs, [(remote[a], remote[b], position[(a, b)]) for a, b in block],
                                 settings, args.rounds, pure=False): block for block in blocks}
        played = 0
        for future in as_completed(futures):
            block = futures[future]
            keep(db, [keys[p] + (position[p],) + numbers for p, numbers in zip(block, future.result())])
            played += len(block)
        return played
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    sys.exit(main())
