"""Request bytes that are not UTF-8, or not characters that XML allows, at
every place where request text can reach a stored file: the request fails
with error 16 before anything is written, or the text was converted
correctly from a Japanese encoding (a rename may then refuse it as no XML
name, error 29). Either way the stored file parses."""

import urllib.parse
import xml.etree.ElementTree as ElementTree

from harness import run_table
from xupdate_support import LIST, action, command_page, xcase

# Each class: url-encoded bytes, as a form or query string carries them.
BYTE_CLASSES = {
    "two continuation bytes": "%80%80",
    "Shift_JIS pair of continuation bytes": "%87%8A",
    "continuation byte after a letter": "a%BF",
    "overlong slash": "%C0%AF",
    "overlong three-byte NUL": "%E0%80%80",
    "surrogate": "%ED%A0%80",
    "beyond U+10FFFF": "%F4%90%80%80",
    "lead byte never used": "%F8%88%80%80%80",
    "truncated at the end": "x%E3%81",
    "truncated before a letter": "%E3%81x",
    "noncharacter U+FFFE": "%EF%BF%BE",
    "noncharacter U+FFFF": "%EF%BF%BF",
    "control character": "a%01b",
    "escape without a shift": "%1Bx",
}

VALUE = '<p:param-of name="v"/>'
ENTRY_POINTS = {
    "text": action("append", "/list", "<item>%s</item>" % VALUE),
    "attribute": action("append", "/list", '<item><xu:attribute name="a">%s</xu:attribute></item>' % VALUE),
    "update": action("update", "/list/item[1]", VALUE),
    "rename": action("rename", "/list/item[1]", VALUE),
    "variable": '<xu:variable name="x">%s</xu:variable>' % VALUE +
                action("append", "/list", '<item><xu:value-of select="$x"/></item>'),
}


def decodings(encoded):
    """What a correct conversion of the bytes to UTF-8 can give."""
    raw = urllib.parse.unquote_to_bytes(encoded)
    found = []
    for encoding in ("shift_jis", "cp932", "euc_jp", "iso2022_jp"):
        try:
            found.append(raw.decode(encoding))
        except UnicodeDecodeError:
            pass
    return found


def refused_or_converted(entry_point):
    def check(output):
        if output == b"\n":
            return None
        if output.startswith(b"Status: 400 Bad Request\n") and b"POSTED DATA is invalid.(v)" in output:
            return None
        # A correct conversion need not give an XML name.
        if entry_point == "rename" and b"The name to rename is not specified." in output:
            return None
        return "neither error 16 nor a normal answer"
    return check


def parses_and_holds_a_conversion(encoded):
    def check(content):
        try:
            root = ElementTree.fromstring(content)
        except ElementTree.ParseError as error:
            return "the stored file does not parse: %s" % error
        if content == LIST.encode():
            return None
        # Names, attribute values and text of every element.
        stored = "".join(node.tag + "".join(node.attrib.values()) + (node.text or "") for node in root.iter())
        if not any(text in stored for text in decodings(encoded) if text):
            return "changed without a correct conversion"
        return None
    return check


CASES = [
    xcase("%s at %s" % (byte_class, entry_point), command_page(body), refused_or_converted(entry_point),
          query="v=" + encoded, after={"data.xml": parses_and_holds_a_conversion(encoded)})
    for byte_class, encoded in BYTE_CLASSES.items()
    for entry_point, body in ENTRY_POINTS.items()
]

if __name__ == "__main__":
    run_table(CASES)
