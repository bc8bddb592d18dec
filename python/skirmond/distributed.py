"""skirmond.score_many spread over a dask.distributed cluster.

    from dask.distributed import Client
    import skirmond, skirmond.distributed
    client = Client("tcp://scheduler:8786")
    table = skirmond.distributed.score_many(client, candidates, opponents, settings, rounds=100, seed=7)

The grid of candidates against opponents is cut into blocks, a few for every
thread of the cluster so that all keep busy while blocks of different
lengths end; each block is one task, which plays its battles with
skirmond.score_many on the worker. Every battle takes the same seed, so the
numbers are those of the local call whichever worker plays which block. The
workers need the skirmond package importable.
"""

from __future__ import annotations

import math
import time
from typing import Any, Optional, Sequence, Tuple

import skirmond
from skirmond import PopulationScores, Progress, Settings, Warrior

__all__ = ["score_many", "play_block"]

# Blocks per thread of the cluster: enough that the last blocks to end are
# short beside the whole, few enough that each task is worth sending.
_BLOCKS_PER_THREAD = 4


class TaskCancelled(Exception):
    """Raised inside a task whose result nobody wants any more."""


def _cancel_watch() -> Optional[Any]:
    """A progress callable that stops play once the worker running this task
    has been told to drop it (its caller cancelled it, timed out or was
    interrupted), so that a cancelled block frees its thread at once instead
    of playing on; None outside a worker."""
    try:
        from distributed import get_worker
        from distributed.worker import thread_state
        worker, key = get_worker(), thread_state.key
    except (ImportError, ValueError, AttributeError):
        return None
    tasks = worker.state.tasks

    def watch(done: int, total: int) -> None:
        task = tasks.get(key)
        if task is None or task.state not in ("executing", "long-running"):
            raise TaskCancelled(f"task {key} was cancelled")

    return watch


def play_block(candidates: Sequence[Warrior], opponents: Sequence[Warrior], settings: Settings, *, rounds: int,
               seed: int, fixed_position: Optional[int], threads: int) -> Optional[Tuple[int, ...]]:
    """One task: the block's (wins, ties, losses) by candidate, then opponent.
    On a worker it stops within a fraction of a second of being cancelled,
    and gives None, which nobody reads."""
    try:
        table = skirmond.score_many(candidates, opponents, settings, rounds=rounds, seed=seed, threads=threads,
                                    fixed_position=fixed_position, progress=_cancel_watch())
    except TaskCancelled:
        return None
    return table.counts


def _blocks(candidates: int, opponents: int, wanted: int) -> list:
    """Rectangles (c0, c1, o0, o1) covering the grid, about `wanted` of them."""
    if candidates == 0 or opponents == 0:
        return []
    rows = min(candidates, wanted)
    columns = min(opponents, max(1, math.ceil(wanted / rows)))
    cuts = lambda n, parts: [n * k // parts for k in range(parts + 1)]  # noqa: E731
    rc, cc = cuts(candidates, rows), cuts(opponents, columns)
    return [(rc[i], rc[i + 1], cc[j], cc[j + 1]) for i in range(rows) for j in range(columns)]


def score_many(client: Any, candidates: Sequence[Warrior], opponents: Sequence[Warrior], settings: Settings, *,
               rounds: int = 100, seed: Optional[int] = None, fixed_position: Optional[int] = None,
               timeout: Optional[float] = None, progress: Optional[Progress] = None,
               blocks: Optional[int] = None) -> PopulationScores:
    """skirmond.score_many on the client's cluster, with the same numbers.

    Every argument after the settings is given by name.
    client: a dask.distributed Client. seed=None draws one seed here for the
    whole call. blocks: how many tasks the grid is cut into (default: four
    for each thread of the cluster). timeout (seconds, TimeoutError) and
    progress (progress(rounds_done, rounds_total) as blocks end) as for
    skirmond.score_many; on any exception, Ctrl-C included, the tasks not yet
    done are cancelled.
    """
    from dask.distributed import as_completed

    candidates = list(candidates)
    opponents = list(opponents)
    # The arguments are checked here, where a mistake is cheap to report.
    skirmond._warriors_of(candidates, "candidates")
    skirmond._warriors_of(opponents, "opponents")
    skirmond._settings_of(settings)
    rounds = skirmond._in_range(rounds, "rounds", 0, skirmond._MAX_VALUE)
    seed = skirmond._in_range(skirmond._seed_of(seed), "seed", 0, skirmond._MAX_SEED)
    timeout = skirmond._timeout_of(timeout)
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable, not {type(progress).__name__}")
    if blocks is None:
        threads = sum(client.nthreads().values()) or 1
        blocks = _BLOCKS_PER_THREAD * threads
    blocks = skirmond._in_range(blocks, "blocks", 1, 2**31 - 1)

    grid = _blocks(len(candidates), len(opponents), blocks)
    total = rounds * len(candidates) * len(opponents)
    counts = [0] * (3 * len(candidates) * len(opponents))
    futures = {}
    try:
        remote_opponents = client.scatter(opponents, broadcast=True) if grid else []
        for c0, c1, o0, o1 in grid:
            f = client.submit(play_block, candidates[c0:c1], remote_opponents[o0:o1], settings, rounds=rounds,
                              seed=seed, fixed_position=fixed_position, threads=1, pure=False)
            futures[f] = (c0, c1, o0, o1)
        done = 0
        deadline = None if timeout is None else time.monotonic() + timeout
        pending = as_completed(list(futures))
        while not pending.is_empty():
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                raise TimeoutError(f"not done after {timeout} seconds")
            batch = pending.next_batch(block=False)
            if not batch:
                time.sleep(skirmond._TICK if left is None else min(skirmond._TICK, left))
                continue
            for f in batch:
                c0, c1, o0, o1 = futures[f]
                block = f.result()
                width = o1 - o0
                for c in range(c0, c1):
                    for o in range(o0, o1):
                        k = 3 * ((c - c0) * width + (o - o0))
                        counts[3 * (c * len(opponents) + o):3 * (c * len(opponents) + o) + 3] = block[k:k + 3]
                done += rounds * (c1 - c0) * width
            if progress is not None:
                progress(done, total)
    except BaseException:
        client.cancel(list(futures))
        raise
    if progress is not None and not grid:
        progress(0, 0)
    counts = tuple(counts)
    images = [w._image for w in candidates], [w._image for w in opponents]
    return PopulationScores(skirmond._population(*images, counts, rounds, seed), counts,
                            (len(candidates), len(opponents)))
