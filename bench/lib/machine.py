"""What the benchmark ran on: processor, cores, memory, kernel, system,
compiler, the versions of the packages compared, and the program's commit."""

import os
import platform
import subprocess
from typing import List, Tuple

PACKAGES = ["libxml2", "libxslt1.1", "xsltproc", "php8.2-cgi", "php8.2-fpm", "php8.2-xml",
            "python3-lxml", "python3", "xmlstarlet", "lighttpd", "wrk", "coreutils"]


def read(path: str) -> str:
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def field(text: str, key: str) -> str:
    for line in text.splitlines():
        name, _, value = line.partition(":")
        if name.strip() == key:
            return value.strip()
    for line in text.splitlines():
        name, _, value = line.partition("=")
        if name.strip() == key:
            return value.strip().strip('"')
    return "unknown"


def command(argv: List[str]) -> str:
    try:
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"
    lines = done.stdout.decode(errors="replace").strip().splitlines()
    return lines[0] if lines else "unknown"


def package_versions() -> List[Tuple[str, str]]:
    versions = []
    for package in PACKAGES:
        version = command(["dpkg-query", "-W", "-f", "${Version}", package])
        versions.append((package, version))
    return versions


def describe(repo: str) -> List[Tuple[str, str]]:
    memory_kb = field(read("/proc/meminfo"), "MemTotal").split()[0]
    memory = f"{int(memory_kb) / (1 << 20):.1f} GiB" if memory_kb.isdigit() else "unknown"
    return [
        ("CPU", field(read("/proc/cpuinfo"), "model name")),
        ("cores", f"{os.cpu_count()} (usable here: {len(os.sched_getaffinity(0))})"),
        ("memory", memory),
        ("kernel", platform.release()),
        ("system", field(read("/etc/os-release"), "PRETTY_NAME")),
        ("compiler", command(["c++", "--version"])),
        ("pelm.cgi commit", command(["git", "-C", repo, "describe", "--always", "--dirty"])),
    ] + [(f"package {name}", version) for name, version in package_versions()]
