#!/usr/bin/python3
"""skirmond-hill serve on loopback: real stores in temporary folders, the real
server started and killed by the tests, and headless Chromium driven through
Selenium for the pages.

    hill_serve_test.py SKIRMOND_HILL SOURCE_DIR [unittest arguments]

The load test prints its figures (submissions, wall time, the standings
page's latency under the load). The browser test is skipped when Selenium or
chromium-driver is missing."""
import concurrent.futures
import http.client
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HILL = SOURCE = None


def example(name):
    with open(os.path.join(SOURCE, "examples", name + ".red"), "rb") as f:
        return f.read().decode()


def dwarf(step, name=None):
    """A dwarf of its own: its step (and so its source and name) differ."""
    text = example("dwarf").replace("equ     4", "equ     %d" % step)
    return re.sub(r";name [^\n]*", ";name " + (name or "Dwarf %d" % step), text)


def challenge(db, *args, cwd=None):
    return subprocess.run([HILL, "challenge", "--db", db] + list(args), capture_output=True, text=True, cwd=cwd,
                          check=True)


def show(db):
    return json.loads(subprocess.run([HILL, "show", "--db", db, "--format", "json"], capture_output=True, text=True,
                                     check=True).stdout)


class Server:
    """skirmond-hill serve on a free port of loopback."""

    def __init__(self, hills, *options):
        self.process = subprocess.Popen([HILL, "serve", "--hills", hills, "--listen", "127.0.0.1:0"] + list(options),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        m = re.match(r"serving \d+ hills? on http://127\.0\.0\.1:(\d+)/$", line.strip())
        if not m:
            self.process.kill()
            raise AssertionError("the server did not start: %r %s" % (line, self.process.stderr.read()))
        self.port = int(m.group(1))
        self.url = "http://127.0.0.1:%d" % self.port

    def request(self, method, path, body=None, headers=None, raw=None):
        """(status, reply as JSON or text) of one request on its own connection."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        h = {"Content-Type": "application/json"} if data is not None else {}
        h.update(headers or {})
        c.request(method, path, body=data, headers=h)
        r = c.getresponse()
        text = r.read().decode("utf-8", "replace")
        c.close()
        if r.getheader("Content-Type", "").startswith("application/json"):
            return r.status, json.loads(text)
        return r.status, text

    def submit(self, hill, source, author="alice", secret="alice's secret", **more):
        return self.request("POST", "/api/hills/%s/submissions" % hill,
                            dict(source=source, author=author, secret=secret, **more))

    def wait(self, ids, timeout=60):
        """Each submission's final state, waiting until none is waiting or playing."""
        end = time.time() + timeout
        final = {}
        while len(final) < len(ids):
            for i in ids:
                if i in final:
                    continue
                status, s = self.request("GET", "/api/submissions/" + i)
                if status == 200 and s["state"] in ("done", "refused"):
                    final[i] = s
            if time.time() > end:
                raise AssertionError("submissions still waiting: %s" % sorted(set(ids) - set(final)))
            time.sleep(0.05)
        return final

    def kill(self):
        self.process.kill()
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=30)
        self.process.stdout.close()
        self.process.stderr.close()


class HillFolder(unittest.TestCase):
    """A folder of hills, started by challenges of the examples."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="skirmond-serve-")
        self.hills = os.path.join(self.dir, "hills")
        os.mkdir(self.hills)
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            if s.process.poll() is None:
                s.kill()
            s.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def hill(self, name, *args, warriors=("dwarf", "imp")):
        db = os.path.join(self.hills, name + ".db")
        challenge(db, *args, *[os.path.join(SOURCE, "examples", w + ".red") for w in warriors])
        return db

    def serve(self, *options):
        s = Server(self.hills, *options)
        self.servers.append(s)
        return s


class Api(HillFolder):
    def test_submission_is_played_and_followed(self):
        db = self.hill("94nop", "--seed", "3", "-r", "20", "--size", "3")
        self.hill("tiny", "--hill", "tiny", "--seed", "3", "-r", "20", warriors=("imp",))
        s = self.serve()
        status, hills = s.request("GET", "/api/hills")
        self.assertEqual((status, [h["name"] for h in hills]), (200, ["94nop", "tiny"]))
        status, reply = s.submit("94nop", example("paper"))
        self.assertEqual(status, 202, reply)
        self.assertEqual(reply["state"], "waiting")
        # The hill from the warrior's ;redcode line, through the hill-less address.
        tiny_source = "\n".join(["; redcode-tiny".replace(" ", ""), ";name Tiny Paper", ";author bob",
                                 "spl 0", "mov 0, 1"])
        status, tiny = s.request("POST", "/api/submissions", dict(source=tiny_source, author="bob",
                                                                   secret="bob's secret"))
        self.assertEqual((status, tiny["hill"]), (202, "tiny"), tiny)
        status, trial = s.submit("94nop", example("scanner"), trial=True)
        self.assertEqual(status, 202, trial)
        final = s.wait([reply["id"], tiny["id"], trial["id"]])
        done = final[reply["id"]]
        self.assertEqual(done["state"], "done", done)
        self.assertEqual((done["result"]["challenge"], done["result"]["rank"], done["result"]["entered"]),
                         (3, 1, True))
        self.assertEqual([a["name"] for a in done["result"]["against"]], ["Pebble Thrower", "Treadmill"])
        self.assertEqual(final[tiny["id"]]["state"], "done", final[tiny["id"]])
        # The trial plays against the hill as it stands and enters nothing.
        self.assertEqual(final[trial["id"]]["result"]["challenge"], None)
        self.assertEqual(final[trial["id"]]["result"]["of"], 4)
        # The standings are show --format json's, with the hill's name and
        # each member's digest.
        status, standings = s.request("GET", "/api/hills/94nop")
        s.stop()
        kept = show(db)
        self.assertEqual(status, 200)
        for k in ("settings", "rounds", "seed", "size", "ranking", "challenges"):
            self.assertEqual([{f: v for f, v in r.items() if f != "digest"} for r in standings[k]]
                             if k == "ranking" else standings[k], kept[k], k)
        self.assertEqual(len(kept["challenges"]), 3)
        self.assertRegex(kept["challenges"][2]["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_authors_withdraw_only_their_own(self):
        self.hill("94nop", "--seed", "3", "-r", "20")
        s = self.serve()
        _, reply = s.submit("94nop", example("paper"))
        digest = s.wait([reply["id"]])[reply["id"]]["warrior"].rsplit("/", 1)[1]
        path = "/api/hills/94nop/warriors/" + digest
        cases = [
            (dict(author="mallory", secret="mallory's secret"), 403),   # not the author
            (dict(author="alice", secret="not her secret"), 403),       # not the secret
            (dict(author="alice"), 400),
        ]
        for body, want in cases:
            self.assertEqual(s.request("DELETE", path, body)[0], want, body)
        # A name registered with one secret cannot be used with another.
        self.assertEqual(s.submit("94nop", dwarf(6), author="alice", secret="guessing it")[0], 403)
        self.assertEqual(s.request("POST", path + "/source", dict(author="mallory", secret="mallory's secret"))[0],
                         403)
        status, source = s.request("POST", path + "/source", dict(author="alice", secret="alice's secret"))
        self.assertEqual((status, source["source"]), (200, example("paper")))
        self.assertEqual(s.request("DELETE", path, dict(author="alice", secret="alice's secret"))[0], 200)
        self.assertEqual(s.request("DELETE", path, dict(author="alice", secret="alice's secret"))[0], 404)
        _, standings = s.request("GET", "/api/hills/94nop")
        self.assertEqual([r["name"] for r in standings["ranking"]], ["Pebble Thrower", "Treadmill"])
        self.assertEqual(standings["challenges"][-1]["kind"], "withdrawn")
        # The author limit: one warrior each, kept in the store.
        subprocess.run([HILL, "limit", "--db", os.path.join(self.hills, "94nop.db"), "--per-author", "1"], check=True)
        s.stop()
        s = self.serve()
        _, first = s.submit("94nop", dwarf(6))
        s.wait([first["id"]])
        status, second = s.submit("94nop", dwarf(7))
        self.assertEqual(status, 409, second)

    def test_bad_requests_are_refused_and_nothing_is_stored(self):
        db = self.hill("94nop", "--seed", "3", "-r", "10")
        s = self.serve("--max-upload", "4096", "--submissions-per-minute", "3")
        good = dict(source=example("paper"), author="alice", secret="alice's secret")
        post = "/api/hills/94nop/submissions"
        cases = [
            ("source past the bound", "POST", post, dict(good, source="; a comment\n" * 400), None, 400),
            ("far oversized", "POST", post, None, b"{" + b" " * 200000 + b"}", 413),
            ("binary", "POST", post, dict(good, source="mov 0, 1\n\x00\x01\x02"), None, 400),
            ("not UTF-8", "POST", post, None, b'{"source": "\xff\xfe", "author": "a", "secret": "12345678"}', 400),
            ("not JSON", "POST", post, None, b"source=mov+0%2C+1&author=a", 400),
            ("JSON not an object", "POST", post, None, b"[1, 2]", 400),
            ("a form's encoding", "POST", post, None, b"source=x", 415),
            ("no source", "POST", post, dict(author="a", secret="12345678"), None, 400),
            ("source not a string", "POST", post, dict(good, source=7), None, 400),
            ("short secret", "POST", post, dict(good, secret="1234"), None, 400),
            ("trial not a boolean", "POST", post, dict(good, trial="yes"), None, 400),
            ("does not assemble", "POST", post, dict(good, source="this is not redcode\n"), None, 422),
            ("a script as an author", "POST", post, dict(good, author="<script>alert(1)</script>"), None, 400),
            ("a control character in an author", "POST", post, dict(good, author="a\nb"), None, 400),
            ("path-like hill", "POST", "/api/hills/..%2f..%2fetc%2fpasswd/submissions", good, None, 404),
            ("dotted hill", "POST", "/api/hills/../submissions", good, None, 404),
            ("hill as a path", "GET", "/hills/..%2F94nop", None, None, 404),
            ("script as a hill", "GET", "/api/hills/%3Cscript%3E", None, None, 404),
            ("hill from a path-like field", "POST", "/api/submissions", dict(good, hill="../94nop"), None, 404),
            ("no hill at all", "POST", "/api/submissions", dict(good, source="mov 0, 1\n"), None, 400),
            ("bad submission id", "GET", "/api/submissions/94nop-x", None, None, 400),
            ("unknown submission", "GET", "/api/submissions/94nop-99", None, None, 404),
            ("bad digest", "DELETE", "/api/hills/94nop/warriors/../../x", good, None, 404),
            ("unknown page", "GET", "/etc/passwd", None, None, 404),
        ]
        for what, method, path, body, raw, want in cases:
            headers = {"Content-Type": "application/x-www-form-urlencoded"} if what == "a form's encoding" else None
            status, reply = s.request(method, path, body, headers=headers, raw=raw)
            self.assertEqual(status, want, "%s: %s" % (what, reply))
            self.assertTrue(reply["error"] if isinstance(reply, dict) else "<p>" in reply, what)
        store = sqlite3.connect(db)
        self.assertEqual(store.execute("SELECT count(*) FROM submission").fetchone()[0], 0)
        self.assertEqual(store.execute("SELECT count(*) FROM author").fetchone()[0], 0)
        # A page never shows a script in a name as markup: the warrior's own
        # name is escaped where it is shown.
        hostile = example("paper").replace(";name Paper Lanterns", ";name <script>alert('x')</script>")
        status, reply = s.request("POST", post, dict(good, source=hostile))
        self.assertEqual(status, 202, reply)
        s.wait([reply["id"]])
        status, page = s.request("GET", "/hills/94nop")
        self.assertEqual(status, 200)
        self.assertNotIn("<script>alert", page)
        self.assertIn("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;", page)
        # Three submissions a minute from one address: the fourth waits.
        for k in range(2):
            self.assertEqual(s.submit("94nop", dwarf(5 + k))[0], 202)
        status, reply = s.submit("94nop", dwarf(9))
        self.assertEqual(status, 429, reply)
        # Still serving.
        self.assertEqual(s.request("GET", "/api/hills")[0], 200)
        self.assertIsNone(s.process.poll())


class Killed(HillFolder):
    def test_killed_mid_challenge_replays_it_once(self):
        db = self.hill("94", "--hill", "94", "--seed", "5", "-r", "2000",
                       warriors=("dwarf", "imp", "scanner", "twominds"))
        s = self.serve("-j", "2")
        ids = [s.submit("94", source)[1]["id"] for source in (example("paper"), dwarf(6), dwarf(7))]
        end = time.time() + 60
        while s.request("GET", "/api/submissions/" + ids[0])[1]["state"] != "playing":
            self.assertLess(time.time(), end)
            time.sleep(0.01)
        time.sleep(0.1)
        s.kill()
        store = sqlite3.connect(db)
        self.assertEqual(store.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        self.assertEqual(store.execute("SELECT count(*) FROM submission WHERE state = 'waiting'").fetchone()[0], 3,
                         "the first challenge ended before the kill")
        s = self.serve()
        # Generous: a build with sanitizers plays many times slower.
        final = s.wait(ids, timeout=300)
        s.stop()
        self.assertEqual([final[i]["state"] for i in ids], ["done"] * 3)
        self.assertEqual(store.execute("SELECT count(*), count(DISTINCT submission) FROM challenge WHERE submission "
                                       "IS NOT NULL").fetchone(), (3, 3))
        self.assertEqual([c["challenge"] for c in show(db)["challenges"]], [1, 2, 3, 4, 5, 6, 7])
        self.assertEqual(store.execute("PRAGMA integrity_check").fetchone()[0], "ok")


class Load(HillFolder):
    def test_many_clients_at_once(self):
        """200 submissions from 20 clients at once to two hills: each played once, the hills as the same
        challenges made one by one, and the standings page's latency under the load."""
        settings = ["--hill", "tiny", "-c", "2000", "-r", "6", "--size", "8"]
        dbs = {name: self.hill(name, "--seed", str(seed), *settings) for name, seed in (("alpha", 1), ("beta", 2))}
        before = os.path.join(self.dir, "before")
        os.mkdir(before)
        for name, db in dbs.items():
            shutil.copy(db, os.path.join(before, name + ".db"))
        s = self.serve("--submissions-per-minute", "1000")
        jobs = [(("alpha", "beta")[k % 2], dwarf(3 + k, "Dwarf %d" % (3 + k)).replace("equ     ", "equ ")
                 .replace(";author the skirmond developers", ";author client %d" % (k % 20)))
                for k in range(200)]
        latencies, stop = [], threading.Event()

        def read_standings():
            while not stop.is_set():
                t = time.perf_counter()
                status, _ = s.request("GET", "/hills/alpha")
                latencies.append(time.perf_counter() - t)
                assert status == 200

        reader = threading.Thread(target=read_standings)
        reader.start()
        start = time.perf_counter()

        def client(c):
            return [(hill, s.submit(hill, source, author="client%d" % c, secret="secret of %d" % c))
                    for hill, source in jobs[c::20]]

        with concurrent.futures.ThreadPoolExecutor(20) as pool:
            replies = [r for rs in pool.map(client, range(20)) for r in rs]
        self.assertEqual([status for _, (status, _) in replies], [202] * 200)
        final = s.wait([reply["id"] for _, (_, reply) in replies], timeout=80)
        wall = time.perf_counter() - start
        stop.set()
        reader.join()
        s.stop()
        self.assertEqual(sorted({f["state"] for f in final.values()}), ["done"])
        latencies.sort()
        p99 = latencies[max(0, int(len(latencies) * 0.99) - 1)]
        print("load: 200 submissions from 20 clients to 2 hills played in %.1f s; standings page under load: "
              "%d requests, median %.1f ms, p99 %.1f ms" % (wall, len(latencies),
                                                            1000 * latencies[len(latencies) // 2], 1000 * p99),
              file=sys.stderr)
        for name, db in dbs.items():
            store = sqlite3.connect(db)
            self.assertEqual(store.execute("SELECT count(*), count(DISTINCT submission) FROM challenge WHERE "
                                           "submission IS NOT NULL").fetchone(), (100, 100))
            # The same challenges one by one, in the order the queue played
            # them, on a copy of the hill as it was.
            order = store.execute("SELECT s.source FROM challenge c JOIN submission s ON s.id = c.submission "
                                  "ORDER BY c.id").fetchall()
            reference = os.path.join(before, name + ".db")
            for k, (source,) in enumerate(order):
                path = os.path.join(before, "%s-%d.red" % (name, k))
                with open(path, "wb") as f:
                    f.write(source)
                challenge(reference, path)
            served, alone = show(db), show(reference)
            key = lambda r: (r["rank"], r["score"], r["age"], r["name"])
            self.assertEqual([key(r) for r in served["ranking"]], [key(r) for r in alone["ranking"]])
            self.assertEqual([(c["challenger"], c["rank"]) for c in served["challenges"]],
                             [(c["challenger"], c["rank"]) for c in alone["challenges"]])


class Browser(HillFolder):
    def setUp(self):
        super().setUp()
        if browser_missing():
            self.skipTest(browser_missing())
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        self.profile = tempfile.mkdtemp(prefix="skirmond-chromium-")
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + self.profile, "--window-size=1200,900"]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        self.browser.implicitly_wait(0)

    def tearDown(self):
        if hasattr(self, "browser"):
            self.browser.quit()
            shutil.rmtree(self.profile, ignore_errors=True)
        super().tearDown()

    def until(self, condition, timeout=30):
        end = time.time() + timeout
        while True:
            try:
                value = condition()
                if value:
                    return value
            except Exception:  # the page is loading: look again
                if time.time() > end:
                    raise
            if time.time() > end:
                raise AssertionError("timed out on the page: " + self.browser.page_source[-3000:])
            time.sleep(0.05)

    def fill(self, form, **fields):
        from selenium.webdriver.common.by import By
        for name, value in fields.items():
            e = form.find_element(By.NAME, name)
            e.clear()
            e.send_keys(value)
        form.find_element(By.CSS_SELECTOR, "button").click()

    def test_submit_see_it_ranked_and_withdraw(self):
        from selenium.webdriver.common.by import By
        self.hill("94nop", "--seed", "3", "-r", "20")
        s = self.serve()
        b = self.browser
        b.get(s.url + "/submit")
        source = example("paper").replace(";name Paper Lanterns", ";name Lanterns <b>bold</b>")
        form = b.find_element(By.ID, "submit")
        # The source goes in through the page's script: typing it would
        # take as long as a player does.
        b.execute_script("arguments[0].value = arguments[1]", form.find_element(By.NAME, "source"), source)
        # Its ;redcode line names the '94 hill, which this folder lacks: the
        # player picks the hill.
        from selenium.webdriver.support.select import Select
        Select(form.find_element(By.NAME, "hill")).select_by_value("94nop")
        self.fill(form, author="alice", secret="alice's secret")
        status = b.find_element(By.ID, "status")
        self.until(lambda: "it is on the hill" in status.text)
        self.assertIn("ranks 1 of 3", status.text)
        b.find_element(By.LINK_TEXT, "The standings of 94nop").click()
        ranking = self.until(lambda: b.find_element(By.ID, "ranking"))
        first = ranking.find_elements(By.TAG_NAME, "tr")[1].find_elements(By.TAG_NAME, "td")
        self.assertEqual((first[0].text, first[6].text), ("1", "Lanterns <b>bold</b>"))
        self.assertEqual(b.execute_script("return document.querySelectorAll('b').length"), 0)
        self.assertEqual(b.title, "skirmond-hill: 94nop")
        b.save_screenshot(os.path.join(self.dir, "standings.png"))
        if os.environ.get("SKIRMOND_SCREENSHOT"):
            shutil.copy(os.path.join(self.dir, "standings.png"), os.environ["SKIRMOND_SCREENSHOT"])
        first[6].find_element(By.TAG_NAME, "a").click()
        self.until(lambda: b.find_element(By.ID, "rank").text.startswith("Rank 1 of 3"))
        # Another author cannot withdraw it.
        self.fill(b.find_element(By.ID, "withdraw"), author="mallory", secret="mallory's secret")
        self.until(lambda: "Not withdrawn" in b.find_element(By.ID, "status").text)
        self.assertIn("only the warrior's author", b.find_element(By.ID, "status").text)
        # Its author can.
        self.fill(b.find_element(By.ID, "withdraw"), author="alice", secret="alice's secret")
        self.until(lambda: "Withdrawn from the hill." in b.find_element(By.ID, "status").text)
        b.get(s.url + "/hills/94nop")
        names = [row.find_elements(By.TAG_NAME, "td")[6].text
                 for row in b.find_element(By.ID, "ranking").find_elements(By.TAG_NAME, "tr")[1:]]
        self.assertEqual(names, ["Pebble Thrower", "Treadmill"])
        # The standings refresh themselves when a challenge ends.
        _, reply = s.submit("94nop", example("scanner"), author="bob", secret="bob's secret")
        self.until(lambda: "Lookout" in b.find_element(By.ID, "ranking").text, timeout=30)


def browser_missing():
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "Selenium is not installed (apt-get install -y python3-selenium)"
    if shutil.which("chromedriver") is None or shutil.which("chromium") is None:
        return "chromium-driver is not installed (apt-get install -y chromium-driver)"
    return None


if __name__ == "__main__":
    HILL, SOURCE = sys.argv[1], sys.argv[2]
    if sys.argv[3:] == ["Browser"] and browser_missing():
        print("SKIPPED: %s; the server's pages were not tested in a browser" % browser_missing())
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
