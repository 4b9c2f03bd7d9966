"""One web host of the multi-host tests, run inside its own UTS and pid
namespaces: sets its host name, mounts the shared file system when
PELM_HOST_MOUNT holds a command for it (and runs PELM_HOST_UMOUNT at the
end), then runs writers and readers of the shared data directory as CGI
processes and appends one JSON line per request to RECORDS, a file outside
the data directory. Each line is written whole and flushed at once, so that
the test can follow a run while it goes on, and no host ever waits for the
test to read its output. Killed writers are killed by this driver.

    multi_host_driver.py run HOST ROOT RUN_DIR RECORDS WRITERS REQUESTS KILL_EVERY READERS
        WRITERS writers of REQUESTS requests each, every KILL_EVERY-th killed
        at a random moment of its run; READERS readers meanwhile
    multi_host_driver.py until HOST ROOT RUN_DIR RECORDS WRITERS READERS STOP
        writers and readers that go on until the file STOP exists
    multi_host_driver.py crash HOST ROOT RUN_DIR RECORDS
        one writer of both counter files, killed between the renames of its
        commit; the host is silent after that
    multi_host_driver.py layout HOST ROOT PAGES           lay out the site in ROOT
    multi_host_driver.py dump HOST ROOT RECORDS           ROOT's names and files as JSON"""

import itertools
import json
import os
import random
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

import writers_support as site
from harness import program

LEASE = "2"
WAIT = "6"
# The stored files that a counter write commits together, the first first.
COUNTER_FILES = (site.COUNTED, site.NUMBERED)
# The sixth rename of a counter write puts its second file's new content in
# place: the old contents and the records of both files are in place (the
# first four), the first file holds its new content, the second its old one.
# The test checks what the kill left.
BETWEEN_THE_RENAMES = ["-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=6"]


def environment(root, run_dir, page_name, body=b""):
    env = site.environment(root, page_name, body)
    env.update(PELM_LOCK_LEASE=LEASE, PELM_LOCK_WAIT=WAIT, PELM_RUN_DIR=run_dir)
    return env


class Records:
    def __init__(self, path):
        self.file = open(path, "a")
        self.lock = threading.Lock()
        # Its name starts the tags of its writes: unique across the run.
        self.name = os.path.basename(path)

    def add(self, **entry):
        with self.lock:
            self.file.write(json.dumps(entry) + "\n")
            self.file.flush()


def left_by(root, pid):
    """The locks in root whose owner record names pid, and the commit
    records beside the files: what a writer killed just now left."""
    left = []
    for name in sorted(os.listdir(root)):
        if name.endswith(".commit"):
            left.append(name)
        elif name.endswith(".d"):
            try:
                with open(os.path.join(root, name, "owner")) as handle:
                    fields = handle.read().split()
            except OSError:
                continue
            if len(fields) > 1 and fields[1] == str(pid):
                left.append(name)
    return left


def outcome_of(returncode, answer, killed):
    if returncode != 0:
        return "killed" if killed else "error: exit status %d" % returncode
    if answer == site.WRITTEN:
        return "ok"
    if answer.startswith(b"Status: 503 "):
        return "503"
    return "error: " + answer[:300].decode(errors="replace")


def kill_moment(rng, durations):
    """A random moment within this writer's usual run time so far: kills
    fall before the lock, while it is held and during the commit, on a
    fast local directory as on a slow shared file system."""
    return rng.uniform(0.002, max(0.005, statistics.median(durations) if durations else 0.03))


def writer(host, root, run_dir, number, requests, kill_every, records):
    rng = random.Random("%s-%d" % (host, number))
    durations = []
    for request in requests:
        tag = "%s-%d-%d" % (records.name, number, request)
        page_name = site.COUNTER if request % 2 == 0 else site.WRITER
        body = b"n=" + tag.encode()
        began, wall = time.monotonic(), time.time()
        process = subprocess.Popen(program(), env=environment(root, run_dir, page_name, body), cwd=root,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        killed = []
        # Writers of both pages are killed: the page follows the request's
        # number, and each writer's kills are one request apart from the
        # next writer's.
        if kill_every > 0 and (request + number) % kill_every == kill_every - 1:
            def kill(process=process):
                killed.append(time.time())
                process.send_signal(signal.SIGKILL)
            threading.Timer(kill_moment(rng, durations), kill).start()
        answer, log = process.communicate(body, timeout=120)
        seconds = time.monotonic() - began
        outcome = outcome_of(process.returncode, answer, killed)
        entry = dict(kind="write", host=host, page=page_name, tag=tag, outcome=outcome, began=wall,
                     ended=wall + seconds, seconds=seconds)
        if outcome == "ok":
            durations.append(seconds)
        elif outcome == "killed":
            entry.update(killed=killed[0], left=left_by(root, process.pid))
        elif outcome.startswith("error"):
            entry.update(log=log[-3000:].decode(errors="replace"))
        records.add(**entry)


def reader(host, root, run_dir, stop, records):
    while not stop():
        began, wall = time.monotonic(), time.time()
        result = subprocess.run(program(), env=environment(root, run_dir, "both.pelm"), cwd=root,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        seconds = time.monotonic() - began
        entry = dict(kind="read", host=host, answer=result.stdout.decode(errors="replace"), began=wall,
                     ended=wall + seconds, seconds=seconds)
        # The log of a read not answered with both files says why.
        if not result.stdout.startswith(site.LISTED):
            entry.update(log=result.stderr[-3000:].decode(errors="replace"))
        records.add(**entry)


def hosts_run(host, root, run_dir, records, writers, requests, readers, kill_every=0, stop_file=None):
    done = threading.Event()
    if stop_file is None:
        stopped = done.is_set
        requests_of = lambda: range(requests)  # noqa: E731
    else:
        stopped = lambda: os.path.exists(stop_file)  # noqa: E731
        requests_of = lambda: itertools.takewhile(lambda _: not stopped(), itertools.count())  # noqa: E731
    reading = [threading.Thread(target=reader, args=(host, root, run_dir, stopped, records)) for _ in range(readers)]
    writing = [threading.Thread(target=writer, args=(host, root, run_dir, n, requests_of(), kill_every, records))
               for n in range(writers)]
    for thread in reading + writing:
        thread.start()
    for thread in writing:
        thread.join()
    done.set()
    for thread in reading:
        thread.join()


def crash(host, root, run_dir, records):
    """A counter write killed between its renames, by strace's fault
    injection: both locks stay, with the commit records beside both
    files, the first file new and the second old."""
    trace = os.path.join(run_dir, "crash.trace")
    tag = records.name
    body = b"n=" + tag.encode()
    began = time.time()
    process = subprocess.Popen(["strace", "-f", "-ttt", "-o", trace] + BETWEEN_THE_RENAMES + program(),
                               env=environment(root, run_dir, site.COUNTER, body), cwd=root, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    answer, _ = process.communicate(body, timeout=120)
    with open(trace) as handle:
        lines = [line.split() for line in handle.read().splitlines()]
    # "TID 1797886637.253012 +++ killed by SIGKILL +++", for each thread:
    # when it died, by this host's clock.
    deaths = [float(fields[1]) for fields in lines if fields[2:] == ["+++", "killed", "by", "SIGKILL", "+++"]]
    killed = min(deaths) if deaths else None
    # The first line is the program's own start: its pid is the process's.
    pid = int(lines[0][0]) if lines and lines[0][0].isdigit() else process.pid
    left = left_by(root, pid)
    renewed = None
    try:
        renewed = os.stat(os.path.join(root, COUNTER_FILES[0] + ".d", "owner")).st_mtime
    except OSError:
        pass
    ended = killed or time.time()
    records.add(kind="write", host=host, page=site.COUNTER, tag=tag,
                outcome=outcome_of(process.returncode, answer, killed is not None),
                began=began, ended=ended, seconds=ended - began, killed=killed, left=left, renewed=renewed, crash=True)


def dump(root, records):
    names = sorted(os.listdir(root))
    files = {}
    for name in names:
        if os.path.isfile(os.path.join(root, name)) and name.endswith(".xml"):
            with open(os.path.join(root, name)) as handle:
                files[name] = handle.read()
    records.add(kind="dump", names=names, files=files)


def layout(root, extra):
    site.lay_out_site(root)
    for name, text in extra.items():
        with open(os.path.join(root, name), "w") as handle:
            handle.write(text)


def main():
    mode, host, root = sys.argv[1], sys.argv[2], sys.argv[3]
    socket.sethostname(host)
    if os.environ.get("PELM_HOST_MOUNT"):
        subprocess.run(os.environ["PELM_HOST_MOUNT"], shell=True, check=True)
    try:
        if mode == "layout":
            layout(root, json.loads(sys.argv[4]))
        elif mode == "dump":
            dump(root, Records(sys.argv[4]))
        elif mode == "crash":
            crash(host, root, sys.argv[4], Records(sys.argv[5]))
        elif mode == "until":
            writers, readers = int(sys.argv[6]), int(sys.argv[7])
            hosts_run(host, root, sys.argv[4], Records(sys.argv[5]), writers, 0, readers, stop_file=sys.argv[8])
        else:
            writers, requests, kill_every, readers = (int(value) for value in sys.argv[6:10])
            hosts_run(host, root, sys.argv[4], Records(sys.argv[5]), writers, requests, readers, kill_every)
    finally:
        if os.environ.get("PELM_HOST_UMOUNT"):
            subprocess.run(os.environ["PELM_HOST_UMOUNT"], shell=True)


if __name__ == "__main__":
    main()
