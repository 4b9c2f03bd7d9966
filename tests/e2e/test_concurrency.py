"""Many writers of one stored file at once, while readers list it: the
writers are serialised by the lock, none of them waits in vain, and the
readers always see a complete file.

32 writer processes are released at the same moment, each appending its own
numbered entry; 8 readers translate the file in a loop meanwhile. Writers
wait about 2 seconds for the lock. A writer that gives up must have waited
that long, wherever the test runs. Every one of them must commit only where
a writer alone is quick enough for 32 to pass in that time with a wide
margin; on a slower or busier machine, or under a slow wrapper (valgrind),
the all-or-nothing rules are checked all the same."""

import shutil
import statistics
import tempfile
import threading
import time
import unittest

import writers_support as site

WRITERS = 32
READERS = 8
# A lone writer quicker than this leaves 32 of them time to pass even when
# contention makes each one five times slower (3.4 times was seen on a busy
# machine).
QUICK_WRITER_SECONDS = 0.012
# How long a writer waits for the lock, less the randomness of its pauses.
LOCK_WAIT_SECONDS = 1.9
# A writer that cannot take the lock cannot open the stored file.
LOCK_FAILURE = b"The file did not exist."


def lone_writer_seconds():
    """The median time of a writer that has the stored file to itself."""
    root = tempfile.mkdtemp(prefix="pelm-e2e-")
    try:
        site.lay_out_site(root)
        durations = []
        for number in range(3):
            began = time.monotonic()
            writer = site.start_writer(root, number)
            site.release(writer)
            site.finish(writer)
            durations.append(time.monotonic() - began)
        return statistics.median(durations)
    finally:
        shutil.rmtree(root, ignore_errors=True)


class Reader(threading.Thread):
    def __init__(self, root, stop):
        super().__init__()
        self.root, self.stop = root, stop
        self.runs, self.failures, self.shrank = 0, [], []

    def run(self):
        last = []
        # At least one run after the writers finished.
        while True:
            finished = self.stop.is_set()
            status, answer, entries = site.read_list(self.root)
            self.runs += 1
            if status != 0 or entries is None or len(entries) != len(set(entries)):
                self.failures.append((status, answer[:500]))
            elif not set(last) <= set(entries):
                # Commits replace the file whole and in order: what one
                # reader saw can never disappear again.
                self.shrank.append((last, entries))
            else:
                last = entries
            if finished:
                return


class Writer(threading.Thread):
    """Collects one released writer's answer and when it ended."""

    def __init__(self, process):
        super().__init__()
        self.process = process
        self.result, self.seconds = None, None

    def run(self):
        began = time.monotonic()
        site.release(self.process)
        self.result = site.finish(self.process)
        self.seconds = time.monotonic() - began


class ConcurrentWriters(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        site.lay_out_site(self.root)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_writers_and_readers_of_one_file(self):
        lone = lone_writer_seconds()
        stop = threading.Event()
        readers = [Reader(self.root, stop) for _ in range(READERS)]
        writers = []
        try:
            writers = [site.start_writer(self.root, number) for number in range(WRITERS)]
            for reader in readers:
                reader.start()
            waiters = [Writer(writer) for writer in writers]
            for waiter in waiters:
                waiter.start()
            for waiter in waiters:
                waiter.join()
        finally:
            for writer in writers:
                if writer.poll() is None:
                    writer.kill()
                    writer.wait()
            stop.set()
            for reader in readers:
                if reader.is_alive():
                    reader.join()

        committed = set()
        for number, waiter in enumerate(waiters):
            status, answer = waiter.result
            self.assertEqual(status, 0, "writer %d exit status" % number)
            if answer == site.WRITTEN:
                committed.add(str(number))
                continue
            self.assertTrue(site.is_error_page(answer) and LOCK_FAILURE in answer,
                            "writer %d answered %r" % (number, answer[:500]))
            self.assertGreaterEqual(waiter.seconds, LOCK_WAIT_SECONDS,
                                    "writer %d gave up on the lock before its waiting time" % number)
        entries = site.stored_entries(self.root)
        self.assertEqual(entries[0], "seed")
        appended = entries[1:]
        lost = committed - set(appended)
        reader_runs = sum(reader.runs for reader in readers)
        failures = [failure for reader in readers for failure in reader.failures]
        shrank = [seen for reader in readers for seen in reader.shrank]
        print("lone writer %.3f s; writers committed: %d of %d; entries lost: %d; doubled: %d; reader runs: %d; "
              "reader failures: %d" % (lone, len(committed), WRITERS, len(lost), len(appended) - len(set(appended)),
                                       reader_runs, len(failures)))
        self.assertEqual(len(appended), len(set(appended)), "an entry was written twice")
        self.assertEqual(set(appended), committed, "entries of the writers that answered normally")
        self.assertEqual(site.leftovers(self.root), [])
        self.assertEqual(failures, [])
        self.assertEqual(shrank, [])
        if lone <= QUICK_WRITER_SECONDS:
            self.assertEqual(len(committed), WRITERS, "every writer commits within its waiting time")


class ReadModifyWrite(unittest.TestCase):
    """Writers that compute what they write from what the files hold (a hit
    counter, and entries numbered by their count) lose no update: a value
    read while the command is set up stays valid until its commit."""

    WRITERS = 24
    # Retry-After is the wait, or the holder's remaining lease when longer.
    BUSY = b"Status: 503 Service Unavailable\nRetry-After: "

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        site.lay_out_site(self.root)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_counter_and_numbered_entries(self):
        writers = []
        try:
            writers = [site.start_writer(self.root, number, site.COUNTER) for number in range(self.WRITERS)]
            waiters = [Writer(writer) for writer in writers]
            for waiter in waiters:
                waiter.start()
            for waiter in waiters:
                waiter.join()
        finally:
            for writer in writers:
                if writer.poll() is None:
                    writer.kill()
                    writer.wait()
        committed = set()
        for number, waiter in enumerate(waiters):
            status, answer = waiter.result
            self.assertEqual(status, 0, "writer %d exit status" % number)
            if answer == site.WRITTEN:
                committed.add(str(number))
                continue
            self.assertTrue(answer.startswith(self.BUSY) and site.is_error_page(answer) and LOCK_FAILURE in answer,
                            "writer %d answered %r" % (number, answer[:500]))
        hits, entries = site.counted(self.root)
        numbers = [n for n, _ in entries]
        print("writers: %d; answered normally: %d; counter: %d; entries: %d; distinct numbers: %d"
              % (self.WRITERS, len(committed), hits, len(entries), len(set(numbers))))
        self.assertEqual(hits, len(committed))
        self.assertEqual(sorted(int(n) for n in numbers), list(range(1, len(committed) + 1)))
        self.assertEqual(set(by for _, by in entries), committed)
        self.assertEqual(site.leftovers(self.root), [])


class OppositeOrders(unittest.TestCase):
    """Requests that change two files in opposite orders never wait for each
    other for good, and each commits both files or neither."""

    ROUNDS = 8
    EACH = 2

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        site.lay_out_site(self.root)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_two_files_in_opposite_orders(self):
        committed, failed, longest = set(), 0, 0.0
        for round_number in range(self.ROUNDS):
            writers = []
            try:
                for index in range(2 * self.EACH):
                    number = round_number * 2 * self.EACH + index
                    writers.append(site.start_writer(self.root, number,
                                                     site.FORWARD if index % 2 == 0 else site.BACKWARD))
                waiters = [Writer(writer) for writer in writers]
                for waiter in waiters:
                    waiter.start()
                for waiter in waiters:
                    waiter.join()
            finally:
                for writer in writers:
                    if writer.poll() is None:
                        writer.kill()
                        writer.wait()
            for waiter, writer in zip(waiters, writers):
                status, answer = waiter.result
                self.assertEqual(status, 0)
                longest = max(longest, waiter.seconds)
                if answer == site.WRITTEN:
                    committed.add(writer.body.decode().split("=")[1])
                    continue
                failed += 1
                self.assertTrue(site.is_error_page(answer) and LOCK_FAILURE in answer, answer[:500])
        in_a, in_b = site.writers_in(self.root, "a.xml"), site.writers_in(self.root, "b.xml")
        print("opposite orders: %d requests in %d rounds; committed: %d; failed whole: %d; longest %.2f s"
              % (self.ROUNDS * 2 * self.EACH, self.ROUNDS, len(committed), failed, longest))
        self.assertEqual(sorted(in_a), sorted(committed))
        self.assertEqual(sorted(in_b), sorted(committed))
        self.assertGreater(len(committed), 0)
        self.assertEqual(site.leftovers(self.root), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
