"""skirmond.distributed.score_many on a LocalCluster of two workers, threads
and processes: the numbers of the local call, and the module's functions and
results travelling as Dask tasks."""

import importlib.util
import sys
import time
import unittest

from support import example, skirmond

S = skirmond.Settings()
NAMES = ["dwarf.red", "paper.red", "imp.red", "scanner.red", "twominds.red"]


@unittest.skipIf(importlib.util.find_spec("distributed") is None,
                 f"dask.distributed is not installed for {sys.executable} (apt-get install python3-distributed)")
class DistributedTest(unittest.TestCase):
    def test_two_workers_give_the_local_numbers(self):
        import skirmond.distributed
        from dask.distributed import Client, LocalCluster

        warriors = [skirmond.Warrior.from_file(example(n), S) for n in NAMES]
        candidates = warriors * 2
        local = skirmond.score_many(candidates, warriors, S, rounds=30, seed=21)
        for processes in (False, True):
            with self.subTest(processes=processes), \
                    LocalCluster(n_workers=2, threads_per_worker=2, processes=processes,
                                 dashboard_address=None) as cluster, Client(cluster) as client:
                seen = []
                far = skirmond.distributed.score_many(client, candidates, warriors, S, rounds=30, seed=21,
                                                      progress=lambda done, total: seen.append((done, total)))
                self.assertEqual(far, local)
                self.assertEqual((far.results == local.results).all(), True)
                self.assertEqual(seen[-1], (30 * 10 * 5, 30 * 10 * 5))
                self.assertEqual(sorted(seen), seen)
                # Fewer blocks than candidates and more than candidates both fit.
                for blocks in (1, 3, 50):
                    self.assertEqual(skirmond.distributed.score_many(client, candidates, warriors, S, rounds=30,
                                                                     seed=21, blocks=blocks), local)
                # The module's own functions and results travel as tasks.
                score = client.submit(skirmond.score, warriors[0], warriors, S, rounds=30, seed=21).result()
                self.assertEqual(score, local.scores[0])
                table = client.submit(skirmond.score_many, warriors, warriors, S, rounds=10, seed=3).result()
                self.assertEqual(table, skirmond.score_many(warriors, warriors, S, rounds=10, seed=3))

    def test_timeout_cancels_the_blocks_left(self):
        import skirmond.distributed
        from dask.distributed import Client, LocalCluster

        # Two imps tie every round after the whole budget: about 30 ms a
        # battle of 20 rounds, 64 blocks of one battle each.
        imp = skirmond.assemble(";assert 1\nmov.i $0, $1\n", S)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            timeout = 0.2
            start = time.monotonic()
            with self.assertRaises(TimeoutError):
                skirmond.distributed.score_many(client, [imp] * 8, [imp] * 8, S, rounds=20, seed=1, timeout=timeout,
                                                blocks=64)
            # The call gives up within a second of its timeout.
            self.assertLess(time.monotonic() - start, timeout + 1.0)
            # The cluster still serves the next call.
            dwarf = skirmond.Warrior.from_file(example("dwarf.red"), S)
            self.assertEqual(skirmond.distributed.score_many(client, [dwarf], [imp, dwarf], S, rounds=10, seed=2),
                             skirmond.score_many([dwarf], [imp, dwarf], S, rounds=10, seed=2))

    def test_a_timeout_leaves_the_cluster_idle_at_once(self):
        import skirmond.distributed
        from dask.distributed import Client, LocalCluster

        # Blocks of imps that tie every round play for seconds each; once
        # the call has timed out, no worker may go on playing them.
        imp = skirmond.assemble(";assert 1\nmov.i $0, $1\n", S)
        dwarf = skirmond.Warrior.from_file(example("dwarf.red"), S)
        with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            def executing():
                return sum(client.run(lambda dask_worker: len(dask_worker.state.executing)).values())

            def small_call():
                start = time.monotonic()
                skirmond.distributed.score_many(client, [dwarf] * 4, [imp, dwarf], S, rounds=10, seed=2)
                return time.monotonic() - start

            before = small_call()
            with self.assertRaises(TimeoutError):
                skirmond.distributed.score_many(client, [imp] * 8, [imp] * 4, S, rounds=400, seed=1, timeout=0.5)
            timed_out = time.monotonic()
            while executing():
                self.assertLess(time.monotonic() - timed_out, 1.0, "blocks still playing after the timeout")
                time.sleep(0.02)
            self.assertLess(small_call(), max(1.0, 3 * before))


if __name__ == "__main__":
    unittest.main()
