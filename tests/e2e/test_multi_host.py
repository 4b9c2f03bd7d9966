"""Several web hosts on one shared data directory, each host in its own
UTS and pid namespace (its own host name, its own process ids) with its own
run directory: writers of a counter kept in two files and of an append log
run on all of them at once, one host kills some of its writers in the middle
of their commits, and readers on another host read both counter files
meanwhile. Afterwards: every write answered as done is stored exactly once,
the counter equals the number of numbered entries, every file parses, no
reader saw the two counter files from different commits, and once the
leases of the killed writers ran out, nothing is left beside the files.

Needs root and unshare; skipped where namespaces cannot be made."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import writers_support as site
from harness import program
from pages import include, output, viewer

HOSTS = ("web1", "web2", "web3")
WRITERS, REQUESTS = 3, 16
# web1 kills every fourth of its writers' requests.
KILL_EVERY = 4
LEASE_SECONDS = 2
BOTH = viewer(output(include(site.COUNTED) + include(site.NUMBERED)))
DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "multi_host_driver.py")
NAMESPACES = ["unshare", "--uts", "--pid", "--fork", "--mount-proc"]


def namespaces_refused():
    try:
        result = subprocess.run(NAMESPACES + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return str(error)
    return result.stderr.decode(errors="replace").strip() if result.returncode != 0 else ""


def mixed(answer):
    """True when a read of both counter files saw them from two commits:
    the counter and the number of numbered entries differ."""
    body = answer.split("\n\n", 1)[1]
    hits = re.search(r'<counter hits="(\d+)"', body)
    return hits is None or int(hits.group(1)) != body.count("<entry ")


@unittest.skipIf(os.environ.get("PELM_WRAPPER"), "the hosts run many writers: too slow under the wrapper")
@unittest.skipIf(namespaces_refused(), "namespaces cannot be made here: %s" % namespaces_refused())
class SharedDirectory(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="pelm-hosts-")
        self.root = os.path.join(self.work, "data")
        os.mkdir(self.root)
        site.lay_out_site(self.root)
        with open(os.path.join(self.root, "both.pelm"), "w") as handle:
            handle.write(BOTH)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_hosts(self):
        processes = []
        for number, host in enumerate(HOSTS):
            run_dir = os.path.join(self.work, "run-" + host)
            os.mkdir(run_dir)
            argv = NAMESPACES + [sys.executable, DRIVER, host, self.root, run_dir, str(WRITERS), str(REQUESTS),
                                 str(KILL_EVERY if number == 0 else 0), "2" if number == 1 else "0"]
            processes.append(subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              cwd=os.path.dirname(DRIVER), env=dict(os.environ)))
        records = []
        for process in processes:
            out, err = process.communicate(timeout=600)
            self.assertEqual(process.returncode, 0, err.decode(errors="replace")[-3000:])
            records += [json.loads(line) for line in out.decode().splitlines()]
        return records

    def test_hosts_share_one_directory(self):
        records = self.run_hosts()
        writes = [r for r in records if r["kind"] == "write"]
        reads = [r for r in records if r["kind"] == "read"]
        outcomes = {}
        for r in writes:
            outcomes[r["outcome"]] = outcomes.get(r["outcome"], 0) + 1
        self.assertEqual([o for o in outcomes if o not in ("ok", "503", "killed")], [], outcomes)
        # The killed writers' leases run out; one more write of each file
        # then finds and clears whatever they left.
        time.sleep(LEASE_SECONDS + 0.5)
        for page_name, tag in ((site.COUNTER, "final-c"), (site.WRITER, "final-w")):
            body = b"n=" + tag.encode()
            done = subprocess.run(program(), env=site.environment(self.root, page_name, body), cwd=self.root,
                                  input=body, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(done.stdout, site.WRITTEN, done.stdout[:500])
        ok = {r["tag"] for r in writes if r["outcome"] == "ok"}
        killed = {r["tag"] for r in writes if r["outcome"] == "killed"}
        hits, book = site.counted(self.root)
        logged = site.stored_entries(self.root)[1:]
        by = [b for _, b in book]
        stored = by + logged
        self.assertEqual(len(stored), len(set(stored)), "a write stored twice")
        counter_ok = {r["tag"] for r in writes if r["outcome"] == "ok" and r["page"] == site.COUNTER} | {"final-c"}
        log_ok = {r["tag"] for r in writes if r["outcome"] == "ok" and r["page"] == site.WRITER} | {"final-w"}
        self.assertEqual(counter_ok - set(by), set(), "answered as done but not stored")
        self.assertEqual(log_ok - set(logged), set(), "answered as done but not stored")
        self.assertEqual(set(stored) - ok - killed - {"final-c", "final-w"}, set(), "stored but answered as failed")
        self.assertEqual(hits, len(book))
        self.assertEqual([n for n, _ in book], [str(i) for i in range(1, len(book) + 1)])
        bad = [r["answer"][:300] for r in reads if not r["answer"].startswith("Content-type: text/html\n\n")]
        self.assertEqual(bad, [], "reads that failed")
        self.assertEqual([r["answer"][:300] for r in reads if mixed(r["answer"])], [], "mixed reads")
        self.assertEqual(site.leftovers(self.root), ["both.pelm"])
        longest_write = max(r["seconds"] for r in writes)
        print("hosts %d; writes %d: %s; reads %d, longest read %.3f s; longest write %.3f s"
              % (len(HOSTS), len(writes), outcomes, len(reads), max(r["seconds"] for r in reads), longest_write))


if __name__ == "__main__":
    unittest.main(verbosity=2)
