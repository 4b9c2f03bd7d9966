"""The scenario of the multi-host tests: three web hosts, each in its own
UTS and pid namespace (its own host name, its own process ids) with its own
run directory, share one data directory. Writers of a counter kept in two
files and of an append log run on all of them at once, one host kills some
of its writers in the middle of their commits, and readers on another host
read both counter files meanwhile. Afterwards: every write answered as done
is stored exactly once, the counter equals the number of numbered entries,
every file parses, no reader saw the two counter files from different
commits, and once the leases of the killed writers ran out (and one more
write of each file ran), nothing is left beside the files.

Where the data directory is a mount of a shared file system, each host
mounts it itself: mount and umount are shell commands run inside each
host's namespaces."""

import json
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

import writers_support as site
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


class Scenario:
    def __init__(self, test, work, root, mount="", umount=""):
        self.test, self.work, self.root = test, work, root
        self.env = dict(os.environ, PELM_HOST_MOUNT=mount, PELM_HOST_UMOUNT=umount)

    def start(self, *arguments):
        return subprocess.Popen(NAMESPACES + [sys.executable, DRIVER] + [str(a) for a in arguments],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=os.path.dirname(DRIVER),
                                env=self.env)

    def finish(self, process, timeout=600):
        out, err = process.communicate(timeout=timeout)
        self.test.assertEqual(process.returncode, 0, err.decode(errors="replace")[-3000:])
        return out.decode()

    def run_dir(self, host):
        path = os.path.join(self.work, "run-" + host)
        os.makedirs(path, exist_ok=True)
        return path

    def hosts(self, hosts, writers, requests, kill_every_first, readers_second):
        processes = [self.start("run", host, self.root, self.run_dir(host), writers, requests,
                                kill_every_first if number == 0 else 0, readers_second if number == 1 else 0)
                     for number, host in enumerate(hosts)]
        return [json.loads(line) for process in processes for line in self.finish(process).splitlines()]

    def run(self):
        self.finish(self.start("layout", "web0", self.root, json.dumps({"both.pelm": BOTH})))
        began = time.monotonic()
        records = self.hosts(HOSTS, WRITERS, REQUESTS, KILL_EVERY, 2)
        seconds = time.monotonic() - began
        writes = [r for r in records if r["kind"] == "write"]
        reads = [r for r in records if r["kind"] == "read"]
        outcomes = {}
        for r in writes:
            outcomes[r["outcome"]] = outcomes.get(r["outcome"], 0) + 1
        self.test.assertEqual([o for o in outcomes if o not in ("ok", "503", "killed")], [], outcomes)
        # The killed writers' leases run out; one more write of each file
        # then finds and clears whatever they left.
        time.sleep(LEASE_SECONDS + 0.5)
        final = self.hosts(("web4",), 1, 2, 0, 0)
        self.test.assertEqual([r["outcome"] for r in final], ["ok", "ok"], final)
        state = json.loads(self.finish(self.start("dump", "web0", self.root)))
        self.check(writes + final, reads, state)
        killed_writes = outcomes.get("killed", 0)
        print("hosts %d; %.1f s; writes %d: %s; reads %d, longest read %.3f s, median %.3f s; longest write %.3f s"
              % (len(HOSTS), seconds, len(writes), outcomes, len(reads), max(r["seconds"] for r in reads),
                 sorted(r["seconds"] for r in reads)[len(reads) // 2], max(r["seconds"] for r in writes)))
        return outcomes, killed_writes

    def check(self, writes, reads, state):
        files = state["files"]
        counter = ElementTree.fromstring(files[site.COUNTED])
        book = [(e.get("n"), e.get("by")) for e in ElementTree.fromstring(files[site.NUMBERED])]
        logged = [e.get("n") for e in ElementTree.fromstring(files[site.STORED])][1:]
        by = [b for _, b in book]
        stored = by + logged
        test = self.test
        test.assertEqual(len(stored), len(set(stored)), "a write stored twice")
        ok = {r["tag"] for r in writes if r["outcome"] == "ok"}
        killed = {r["tag"] for r in writes if r["outcome"] == "killed"}
        counter_ok = {r["tag"] for r in writes if r["outcome"] == "ok" and r["page"] == site.COUNTER}
        log_ok = {r["tag"] for r in writes if r["outcome"] == "ok" and r["page"] == site.WRITER}
        test.assertEqual(counter_ok - set(by), set(), "answered as done but not stored")
        test.assertEqual(log_ok - set(logged), set(), "answered as done but not stored")
        test.assertEqual(set(stored) - ok - killed, set(), "stored but answered as failed")
        test.assertEqual(int(counter.get("hits")), len(book))
        test.assertEqual([n for n, _ in book], [str(i) for i in range(1, len(book) + 1)])
        bad = [r["answer"][:300] for r in reads if not r["answer"].startswith("Content-type: text/html\n\n")]
        test.assertEqual(bad, [], "reads that failed")
        test.assertEqual([r["answer"][:300] for r in reads if mixed(r["answer"])], [], "mixed reads")
        test.assertEqual(sorted(set(state["names"]) - set(site.SITE) - {"both.pelm"}), [], "left beside the files")
