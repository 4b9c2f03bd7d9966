"""The program's error log lines as the tests read them.

Every line begins with the UTC time, the level, the client's address and the
request's id, then "pelm.cgi: PAGE: " and the text. `cut_heads` cuts each
well-formed head to its level, which is all of it that does not change from
run to run, so that tests can look for "warning pelm.cgi: /page: text".
"""

import re

HEAD = re.compile(rb"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) (error|warning|notice) (\S+) ([0-9a-f]{16}) (?=pelm\.cgi: )",
                  re.M)


def cut_heads(log: bytes) -> bytes:
    return HEAD.sub(rb"\2 ", log)


def heads(log: bytes):
    """(time, level, client, id) of every well-formed line."""
    return [match.groups() for match in HEAD.finditer(log)]
