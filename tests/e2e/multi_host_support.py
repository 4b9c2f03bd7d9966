"""The scenario of the multi-host tests: three web hosts, each in its own
UTS and pid namespace (its own host name, its own process ids) with its own
run directory, share one data directory.

- Kills at random moments: writers of a counter kept in two files and of an
  append log run on all of them at once, one host kills some of its writers
  in the middle of their runs, and readers on another host read both
  counter files meanwhile.
- Silent crashes: while writers run on two hosts and readers on one of
  them, the third host's writer of both counter files is killed between
  the renames of its commit, and that host does nothing more. Its locks are
  broken once their lease ran out; until then readers read the old content.

Afterwards: every write answered as done is stored exactly once, nothing
answered as failed is stored, the counter equals the number of numbered
entries, every file parses, no reader saw the two counter files from
different commits, every read was answered with both files (or, after
being served again as often as the program tries, with 503 and
Retry-After, which is counted), and once the leases ran out
(and one more write of each file ran), nothing is left beside the files.
The figures (writes, their outcomes, reads, the recovery after each kill,
the reads during a crashed commit's lease) are printed; timings are never
asserted.

Where the data directory is a mount of a shared file system, each host
mounts it itself: mount and umount are shell commands run inside each
host's namespaces."""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

import multi_host_driver as driver
import writers_support as site
from pages import include, output, viewer

HOSTS = ("web1", "web2", "web3")
WRITERS, REQUESTS = 3, 16
# web1 kills every fourth of its writers' requests.
KILL_EVERY = 4
# Silent crashes, one after the other, each once the writes of the other
# hosts resumed after the one before.
CRASHES = 2
CRASHED, OTHERS = HOSTS[0], HOSTS[1:]
LEASE_SECONDS = float(driver.LEASE)
WAIT_SECONDS = float(driver.WAIT)
# How long the test follows a run for something to happen before it gives
# up: far beyond any lease or wait, it only ends a run that hangs.
FOLLOW_SECONDS = 300
BOTH = viewer(output(include(site.COUNTED) + include(site.NUMBERED)))
DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "multi_host_driver.py")
NAMESPACES = ["unshare", "--uts", "--pid", "--fork", "--mount-proc"]
# The names a crash between the renames leaves: both locks, both records.
BETWEEN_THE_RENAMES = {name + suffix for name in driver.COUNTER_FILES for suffix in (".d", ".commit")}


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


def fenced(write):
    """A writer whose lease ran out while it held its lock (stopped or
    starved past it) and whose commit the breaker's fence refused."""
    answer = write["outcome"].replace("&nbsp;", " ")
    return answer.startswith("error: Status: 500 ") and "the lock was broken" in answer


def busy_read(read):
    """A read served again each time a commit changed a file it read, as
    often as the program tries, then answered 503 with Retry-After: the
    bounded answer to a storm of commits, not a wrong one."""
    return read["answer"].startswith("Status: 503 Service Unavailable\nRetry-After: ")


def load(path):
    """The whole lines of a records file (one still being written may end
    in a partial line)."""
    if not os.path.exists(path):
        return []
    with open(path) as handle:
        return [json.loads(line) for line in handle.read().splitlines(keepends=True) if line.endswith("\n")]


def resumed(kill, records):
    """Seconds from the kill until the first write of the same page by
    another host that began after the kill was done; None when none was."""
    done = [r["ended"] for r in records if r["kind"] == "write" and r["outcome"] == "ok" and
            r["page"] == kill["page"] and r["host"] != kill["host"] and r["began"] >= kill["killed"]]
    return min(done) - kill["killed"] if done else None


def timings(values):
    return "median %.3f s, longest %.3f s" % (statistics.median(values), max(values)) if values else "none"


def seconds(value):
    return "none" if value is None else "%.2f s" % value


class Scenario:
    def __init__(self, test, work, root, mount="", umount=""):
        self.test, self.work, self.root = test, work, root
        self.env = dict(os.environ, PELM_HOST_MOUNT=mount, PELM_HOST_UMOUNT=umount)
        self.started = []

    def start(self, mode, host, *arguments):
        """A host's driver, its output into a file of the work directory:
        it never waits for the test to read it."""
        output_file = open(os.path.join(self.work, "output-%d-%s-%s" % (len(self.started), mode, host)), "w+b")
        process = subprocess.Popen(NAMESPACES + [sys.executable, DRIVER, mode, host, self.root] +
                                   [str(a) for a in arguments], stdout=output_file, stderr=subprocess.STDOUT,
                                   cwd=os.path.dirname(DRIVER), env=self.env)
        process.output_file = output_file
        self.started.append(process)
        return process

    def finish(self, process, timeout=600):
        process.wait(timeout=timeout)
        process.output_file.seek(0)
        output_text = process.output_file.read().decode(errors="replace")
        process.output_file.close()
        self.test.assertEqual(process.returncode, 0, output_text[-3000:])

    def end_all(self):
        """Whatever a failed step left running ends by itself once told to
        stop; the test waits for it."""
        for number in range(CRASHES):
            open(self.stop_file(number), "w").close()
        for process in self.started:
            if process.poll() is None:
                try:
                    process.wait(timeout=600)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if not process.output_file.closed:
                process.output_file.close()

    def run_dir(self, host):
        path = os.path.join(self.work, "run-" + host)
        os.makedirs(path, exist_ok=True)
        return path

    def stop_file(self, number):
        return os.path.join(self.work, "stop-crash%d" % number)

    def records(self, phase, host):
        return os.path.join(self.work, "records-%s-%s" % (phase, host))

    def follow(self, happened, what):
        deadline = time.monotonic() + FOLLOW_SECONDS
        while not happened():
            self.test.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.05)

    def kills(self):
        """Every fourth request of web1's writers killed at a random moment."""
        processes = [self.start("run", host, self.run_dir(host), self.records("kills", host), WRITERS, REQUESTS,
                                KILL_EVERY if host == CRASHED else 0, 2 if host == OTHERS[0] else 0)
                     for host in HOSTS]
        for process in processes:
            self.finish(process)
        return [r for host in HOSTS for r in load(self.records("kills", host))]

    def crash(self, number):
        """A silent crash between the renames while the other hosts write
        and read; ends once a write of the crashed files by another host,
        begun after the crash, succeeded."""
        phase = "crash%d" % number
        stop = self.stop_file(number)
        others = [self.start("until", host, self.run_dir(host), self.records(phase, host), 2,
                             2 if host == OTHERS[0] else 0, stop) for host in OTHERS]
        seen = lambda: [r for host in OTHERS for r in load(self.records(phase, host))]  # noqa: E731
        try:
            self.follow(lambda: {r["host"] for r in seen()} == set(OTHERS), "the other hosts did not start")
            self.finish(self.start("crash", CRASHED, self.run_dir(CRASHED), self.records(phase, CRASHED)))
            crashed = load(self.records(phase, CRASHED))[0]
            self.test.assertEqual(crashed["outcome"], "killed", crashed)
            self.test.assertEqual(BETWEEN_THE_RENAMES - set(crashed["left"]), set(),
                                  "the crash did not leave a commit between its renames: %s" % crashed)
            self.follow(lambda: resumed(crashed, seen()) is not None,
                        "the other hosts' writes did not resume after the crash")
        finally:
            open(stop, "w").close()
            for process in others:
                self.finish(process)
        return crashed, seen()

    def run(self):
        try:
            return self.run_phases()
        finally:
            self.end_all()

    def run_phases(self):
        self.finish(self.start("layout", "web0", json.dumps({"both.pelm": BOTH})))
        began = time.monotonic()
        killing = self.kills()
        crashes = [self.crash(number) for number in range(CRASHES)] if shutil.which("strace") else []
        took = time.monotonic() - began
        # The killed writers' leases run out; one more write of each file
        # then finds and clears whatever they left.
        time.sleep(LEASE_SECONDS + 0.5)
        self.finish(self.start("run", "web4", self.run_dir("web4"), self.records("final", "web4"), 1, 2, 0, 0))
        final = load(self.records("final", "web4"))
        self.finish(self.start("dump", "web0", self.records("dump", "web0")))
        state = load(self.records("dump", "web0"))[0]
        records = killing + [r for crashed, seen in crashes for r in [crashed] + seen]
        writes = [r for r in records if r["kind"] == "write"]
        reads = [r for r in records if r["kind"] == "read"]
        figures = self.figures(writes + final, reads, state)
        writes += final
        print("\nhosts %d, %.1f s; %s" % (len(HOSTS), took, figures.pop("line")))
        print(self.report_kills(killing))
        for number, (crashed, seen) in enumerate(crashes):
            print(self.report_crash(number, crashed, seen))
        if not crashes:
            print("silent crashes: left out, strace is not installed")
        self.check(writes, final, state, figures)
        return figures

    def figures(self, writes, reads, state):
        files = state["files"]
        parsed = {}
        for name, text in files.items():
            try:
                parsed[name] = ElementTree.fromstring(text)
            except ElementTree.ParseError:
                pass
        book = [(e.get("n"), e.get("by")) for e in parsed.get(site.NUMBERED, [])]
        logged = [e.get("n") for e in parsed.get(site.STORED, [])][1:]
        stored = [b for _, b in book] + logged
        ok_counter = {w["tag"] for w in writes if w["outcome"] == "ok" and w["page"] == site.COUNTER}
        ok_log = {w["tag"] for w in writes if w["outcome"] == "ok" and w["page"] == site.WRITER}
        answered = {w["tag"] for w in writes if w["outcome"] in ("ok", "killed")}
        outcomes = {}
        for w in writes:
            outcome = "fenced" if fenced(w) else w["outcome"] if w["outcome"] in ("ok", "503", "killed") else "other"
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
        figures = {
            "failed read answers": [r["answer"][:600] for r in reads
                                    if not r["answer"].startswith(site.LISTED.decode()) and not busy_read(r)],
            "busy reads": [r["answer"][:600] for r in reads if busy_read(r)],
            "outcomes": outcomes,
            "lost": len(ok_counter - {b for _, b in book}) + len(ok_log - set(logged)),
            "duplicated": len(stored) - len(set(stored)),
            "stored though failed": len(set(stored) - answered),
            "unparsable": len(files) - len(parsed),
            "mixed": len([r for r in reads if r["answer"].startswith(site.LISTED.decode()) and mixed(r["answer"])]),
            "failed reads": len([r for r in reads if not r["answer"].startswith(site.LISTED.decode())
                                 and not busy_read(r)]),
        }
        figures["line"] = ("writes %d (%s); lost %d, duplicated %d, unparsable %d, mixed %d; reads %d (503 %d, "
                           "failed %d): %s; longest write %.3f s" % (
                               len(writes), ", ".join("%s %d" % (o, outcomes.get(o, 0))
                                                     for o in ("ok", "503", "killed", "fenced", "other")),
                               figures["lost"], figures["duplicated"], figures["unparsable"], figures["mixed"],
                               len(reads), len(figures["busy reads"]), figures["failed reads"],
                               timings([r["seconds"] for r in reads]),
                               max(w["seconds"] for w in writes)))
        return figures

    @staticmethod
    def report_kills(records):
        writes = [r for r in records if r["kind"] == "write"]
        kills = sorted((w for w in writes if w["outcome"] == "killed"), key=lambda w: w["killed"])
        lines = ["kills at random moments %d (lease %g s, wait %g s); per kill: recovery of the other hosts' "
                 "writes; its locks and the commit records found right after it" % (
                     len(kills), LEASE_SECONDS, WAIT_SECONDS)]
        for kill in kills:
            lines.append("  %s (%s): %s; %s" % (kill["tag"], kill["page"], seconds(resumed(kill, writes)),
                                                " ".join(kill["left"]) or "nothing"))
        return "\n".join(lines)

    @staticmethod
    def report_crash(number, crashed, seen):
        writes = [r for r in seen if r["kind"] == "write"]
        reads = [r for r in seen if r["kind"] == "read"]
        # The lease ran from the crashed writer's last renewal.
        lease_end = (crashed["renewed"] or crashed["killed"]) + LEASE_SECONDS
        live = [r["seconds"] for r in reads if crashed["killed"] <= r["began"] < lease_end]
        after = [r["seconds"] for r in reads if r["began"] >= lease_end]
        return ("silent crash %d between the renames: recovery of the other hosts' writes %s (lease %g s + wait %g s);"
                " reads while its lease ran %d: %s; reads after %d: %s; writes of the other hosts %d (%s)" % (
                    number + 1, seconds(resumed(crashed, writes)), LEASE_SECONDS, WAIT_SECONDS, len(live),
                    timings(live), len(after), timings(after), len(writes),
                    ", ".join("%s %d" % (o, len([w for w in writes if w["outcome"] == o])) for o in ("ok", "503"))))

    def check(self, writes, final, state, figures):
        test = self.test
        test.assertEqual([w["outcome"] for w in final], ["ok", "ok"], final)
        failed = [(w["tag"], w["seconds"], w["outcome"][:1000], w.get("log")) for w in writes
                  if w["outcome"] not in ("ok", "503", "killed") and not fenced(w)]
        test.assertEqual(failed, [], "writes that failed otherwise:\n%s" % json.dumps(failed, indent=1))
        test.assertEqual(figures["failed read answers"], [], "reads that failed")
        for figure in ("lost", "duplicated", "stored though failed", "unparsable", "mixed"):
            test.assertEqual(figures[figure], 0, figure)
        counter = ElementTree.fromstring(state["files"][site.COUNTED])
        book = [e.get("n") for e in ElementTree.fromstring(state["files"][site.NUMBERED])]
        test.assertEqual(int(counter.get("hits")), len(book))
        test.assertEqual(book, [str(i) for i in range(1, len(book) + 1)])
        test.assertEqual(sorted(set(state["names"]) - set(site.SITE) - {"both.pelm"}), [], "left beside the files")
