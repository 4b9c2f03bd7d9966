"""Paired, alternating measurement of two commands with the spawn helper.

A sample is a batch of consecutive runs of one command; its time is the
batch's mean wall time and its memory the batch's largest peak resident
size. Pairs alternate which command goes first, so that drift in the
machine's speed falls on both sides alike."""

import os
import statistics
import subprocess
from dataclasses import dataclass, field
from typing import Dict, List, Optional


class BenchError(Exception):
    """A benchmark could not be measured; the message says why."""


@dataclass
class Command:
    label: str
    argv: List[str]
    env: Dict[str, str] = field(default_factory=dict)
    stdin: str = "/dev/null"
    setup: Optional[object] = None  # callable run before each sample, untimed


@dataclass
class Sample:
    seconds: float
    peak_kb: int
    out_bytes: int
    cpu_seconds: float


@dataclass
class Paired:
    a: List[Sample]
    b: List[Sample]

    def time_a(self) -> float:
        return statistics.median(s.seconds for s in self.a)

    def time_b(self) -> float:
        return statistics.median(s.seconds for s in self.b)

    def cpu_a(self) -> float:
        return statistics.median(s.cpu_seconds for s in self.a)

    def cpu_b(self) -> float:
        return statistics.median(s.cpu_seconds for s in self.b)

    def peak_a(self) -> int:
        return int(statistics.median(s.peak_kb for s in self.a))

    def peak_b(self) -> int:
        return int(statistics.median(s.peak_kb for s in self.b))

    def time_ratios(self) -> List[float]:
        return [x.seconds / y.seconds for x, y in zip(self.a, self.b)]

    def time_ratio(self) -> float:
        """Median of the paired ratios a / b."""
        return statistics.median(self.time_ratios())

    def peak_ratio(self) -> float:
        return statistics.median(x.peak_kb / y.peak_kb for x, y in zip(self.a, self.b))


def quartiles(values: List[float]) -> str:
    """The spread of paired ratios: first and third quartile."""
    if len(values) < 4:
        return f"{min(values):.2f}–{max(values):.2f}"
    q = statistics.quantiles(values, n=4)
    return f"{q[0]:.2f}–{q[2]:.2f}"


class Spawner:
    def __init__(self, helper: str, log_dir: str):
        self.helper = helper
        self.log_dir = log_dir

    def run(self, command: Command, count: int, copy: Optional[str] = None) -> List[List[int]]:
        errors = os.path.join(self.log_dir, command.label.replace(" ", "_") + ".stderr")
        argv = [self.helper, "-n", str(count), "-i", command.stdin, "-e", errors]
        if copy is not None:
            argv += ["-o", copy]
        argv += ["--"] + command.argv
        done = subprocess.run(argv, env=command.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise BenchError(f"{command.label}: spawn failed: {done.stderr.decode().strip()}")
        rows = [[int(x) for x in line.split()] for line in done.stdout.decode().splitlines()]
        failed = [r for r in rows if r[3] != 0]
        if failed:
            raise BenchError(f"{command.label}: exit status {failed[0][3]} (see {errors})")
        return rows

    def sample(self, command: Command, batch: int) -> Sample:
        if command.setup is not None:
            command.setup()
        rows = self.run(command, batch)
        return Sample(sum(r[0] for r in rows) / len(rows) / 1e9, max(r[1] for r in rows), rows[-1][2],
                      sum(r[4] for r in rows) / len(rows) / 1e9)

    def output(self, command: Command, path: str) -> bytes:
        """Runs the command once and returns what it wrote."""
        if command.setup is not None:
            command.setup()
        self.run(command, 1, copy=path)
        with open(path, "rb") as f:
            return f.read()

    def paired(self, a: Command, b: Command, pairs: int, batch: int, batch_b: int = 0,
               warmup: int = 1) -> Paired:
        """batch_b, when given, is the peer's batch: a slower peer gets
        fewer runs a sample, so that both samples of a pair take about as
        long and meet the same state of the machine."""
        batch_b = batch_b or batch
        for _ in range(warmup):
            self.sample(a, batch)
            self.sample(b, batch_b)
        result = Paired([], [])
        for i in range(pairs):
            if i % 2 == 0:
                result.a.append(self.sample(a, batch))
                result.b.append(self.sample(b, batch_b))
            else:
                result.b.append(self.sample(b, batch_b))
                result.a.append(self.sample(a, batch))
        return result
