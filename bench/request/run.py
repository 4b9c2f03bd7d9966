#!/usr/bin/env python3
"""Form-body parse benchmark: runs a program that parses the CGI request
(bench/pelm_bench_request, or pelm.cgi itself) over url-encoded bodies of
10,000, 100,000 and 1,000,000 fields, and reports wall time and peak memory
of each run and the 1,000,000 / 100,000 time ratio, which must stay within
12 for the parse to count as linear.

The child runs with a 1 MiB stack limit, so recursion anywhere in parsing or
in releasing the fields would crash it.

    bench/request/run.py PROGRAM [--repeat N] [--kind ascii|sjis]

The driver is the target pelm_bench_request of bench/CMakeLists.txt, built
when the top-level CMakeLists.txt has add_subdirectory(bench). Times are the
best of N runs; peak memory is the largest of them. "sjis" bodies carry
Shift_JIS values, which go through detection and iconv conversion.
"""

import argparse
import os
import resource
import sys
import tempfile
import time

SIZES = (10_000, 100_000, 1_000_000)
STACK_LIMIT = 1 << 20
RATIO_LIMIT = 12.0


def body(fields: int, kind: str) -> bytes:
    if kind == "sjis":
        pattern = "f%d=%%93%%fa%%96%%7b+%d"
    else:
        pattern = "field%d=value+%d%%21"
    return "&".join(pattern % (i, i) for i in range(fields)).encode()


def limit_stack() -> None:
    resource.setrlimit(resource.RLIMIT_STACK, (STACK_LIMIT, STACK_LIMIT))


def measure(program: str, path: str, length: int, root: str):
    """Wall time and peak resident memory (KiB) of one run of the child."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "DOCUMENT_ROOT": root,
        "CONTENT_TYPE": "application/x-www-form-urlencoded",
        "CONTENT_LENGTH": str(length),
        "HTTP_USER_AGENT": "bench",
        # The largest bodies are far over the default limits.
        "PELM_MAX_BODY_SIZE": "1G",
        "PELM_MAX_FIELDS": "100000000",
    }
    with open(path, "rb") as stdin, tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            try:
                limit_stack()
                os.dup2(stdin.fileno(), 0)
                os.dup2(out.fileno(), 1)
                os.dup2(out.fileno(), 2)
                os.execve(program, [program], env)
            finally:
                os._exit(127)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
        out.seek(0)
        text = out.read().decode(errors="replace")
    if os.WIFSIGNALED(status):
        raise SystemExit("%s died of signal %d" % (program, os.WTERMSIG(status)))
    return wall, usage.ru_maxrss, text


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--kind", choices=("ascii", "sjis"), default="ascii")
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    times = {}
    with tempfile.TemporaryDirectory() as work:
        print("%-10s %10s %10s %11s  %s" % ("fields", "bytes", "best_s", "peak_mib", "program says"))
        for fields in SIZES:
            path = os.path.join(work, "body-%d" % fields)
            data = body(fields, args.kind)
            with open(path, "wb") as f:
                f.write(data)
            runs = [measure(program, path, len(data), work) for _ in range(args.repeat)]
            best, _, text = min(runs)
            peak = max(rss for _, rss, _ in runs)
            said = text.strip().splitlines()
            times[fields] = best
            print("%-10d %10d %10.4f %11.1f  %s" % (fields, len(data), best, peak / 1024,
                                                    said[0] if said else ""))
    ratio = times[1_000_000] / times[100_000]
    print("ratio 1,000,000 / 100,000 fields: %.2f (limit %.0f)" % (ratio, RATIO_LIMIT))
    return 0 if ratio <= RATIO_LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
