"""Forms as browsers and HTTP clients send them: fields of any size up to
the field limit (413 in a body, 414 in the query string), multipart bodies
as curl and Chromium write them, and the encodings a form may name."""

from harness import Case, error_page, run_table
from pages import HTML, header, template

MB = 1024 * 1024
URLENCODED = {"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": ""}
SHOW = template(header("X-A", '[<p:param-of name="a" default="-"/>]') + header("X-B", '[<p:param-of name="b" default="-"/>]')
                + "body")
FIELD_REFUSED = "A request field is larger than the server accepts.(%s)"


def shown(a="-", b="-"):
    return HTML + "X-A: [%s]\nX-B: [%s]\n\nbody" % (a, b)


def form_case(name, stdin, stdout, env=None, content_type=None):
    environment = dict(URLENCODED, CONTENT_LENGTH=str(len(stdin)))
    if content_type is not None:
        environment["CONTENT_TYPE"] = content_type
    environment.update(env or {})
    return Case(name, files={"page.xml": SHOW}, env=environment, stdin=stdin, stdout=stdout)


def multipart(boundary, *parts, close=True):
    """A multipart body: each part a (headers, content) pair."""
    out = b""
    for headers, content in parts:
        out += b"--" + boundary + b"\r\n" + headers + b"\r\n\r\n" + content + b"\r\n"
    return out + (b"--" + boundary + b"--\r\n" if close else b"")


def text_part(name, content):
    return b'Content-Disposition: form-data; name="' + name + b'"', content


CURL = b"------------------------deff174e6b4c743a"
CHROMIUM = b"----WebKitFormBoundaryq3b7LTm0f5yGJCx2"
CURL_TYPE = "multipart/form-data; boundary=" + CURL.decode()
CHROMIUM_TYPE = "multipart/form-data; boundary=" + CHROMIUM.decode()
# Taken from curl 7.88 (-F 'a=...' -F 'file=@...'): the file holds a line
# that looks like a delimiter.
CURL_BODY = multipart(CURL, text_part(b"a", b"a+b%41 \xc3\xa9"),
                      (b'Content-Disposition: form-data; name="file"; filename="notes.txt"\r\nContent-Type: text/plain',
                       b"file body\r\n--x\r\nnot a delimiter\n"),
                      text_part(b"b", b"line 1\r\nline 2"))
LONG = "\u3042" * 5000
# A name with a quotation mark and a line break as HTML writes them; any
# other percent sign stays.
ESCAPED_NAME = multipart(CHROMIUM, text_part(b"x%22y%0Az%41", b"v"))

CASES = [
    # Field sizes: the 1024-byte pair is gone; the field limit counts
    # decoded bytes.
    form_case("a field of 5,000 Japanese characters", ("a=" + LONG).encode(), shown(LONG)),
    form_case("a field at the limit", b"a=" + b"x" * 1000 + b"&b=%41%42", shown("x" * 1000, "AB"),
              env={"PELM_MAX_FIELD_SIZE": "1000"}),
    form_case("escapes count decoded", b"a=" + b"%41" * 1000, shown("A" * 1000), env={"PELM_MAX_FIELD_SIZE": "1000"}),
    form_case("a body field over the limit", b"b=1&a=" + b"x" * 1001,
              error_page(FIELD_REFUSED % "a", status="413 Payload Too Large"), env={"PELM_MAX_FIELD_SIZE": "1000"}),
    form_case("a name over the limit", b"a=1&" + b"n" * 11 + b"=1",
              error_page(FIELD_REFUSED % ("n" * 11), status="413 Payload Too Large"), env={"PELM_MAX_FIELD_SIZE": "10"}),
    form_case("a query field over the limit", b"", error_page(FIELD_REFUSED % "a", status="414 URI Too Long"),
              env={"PELM_MAX_FIELD_SIZE": "1K", "QUERY_STRING": "a=" + "q" * 1025}),
    form_case("the default limit is 1M", b"a=" + b"x" * (MB + 1),
              error_page(FIELD_REFUSED % "a", status="413 Payload Too Large")),
    form_case("a field of 1M", b"a=" + b"x" * MB, lambda out: None if out.startswith(
        (HTML + "X-A: [xxx").encode()) and len(out) > MB else "expected the field of 1M"),
    # A limit that is no size fails the request naming it, rather than
    # leaving the default in force.
    form_case("a limit that is no size", b"a=" + b"x" * 2000,
              error_page("A setting has a value that cannot be used.(PELM_MAX_FIELD_SIZE)"),
              env={"PELM_MAX_FIELD_SIZE": "10 bytes"}),

    # Multipart bodies: text parts are fields, a file part's value is its
    # name, part bodies are not url-decoded.
    form_case("multipart as curl sends it", CURL_BODY, shown("a+b%41 \u00e9", "line 1\r\nline 2".replace("\r\n", "")),
              content_type=CURL_TYPE),
    form_case("the file part's value is its name", multipart(
        CHROMIUM, (b'Content-Disposition: form-data; name="a"; filename="photo of me.jpg"\r\n'
                   b'Content-Type: image/jpeg', bytes(range(256)) * 40)), shown("photo of me.jpg"),
              content_type=CHROMIUM_TYPE),
    form_case("an empty file input", multipart(
        CHROMIUM, (b'Content-Disposition: form-data; name="a"; filename=""\r\nContent-Type: application/octet-stream',
                   b""), text_part(b"b", b"2")), shown("", "2"), content_type=CHROMIUM_TYPE),
    Case("names with HTML's escapes", files={"page.xml": template(header("X-N", '[<p:param-of name="x&quot;y&#10;z%41"/>]'))},
         env={"CONTENT_TYPE": CHROMIUM_TYPE, "CONTENT_LENGTH": str(len(ESCAPED_NAME))}, stdin=ESCAPED_NAME,
         stdout=HTML + "X-N: [v]\n\n"),
    form_case("a file counts against the body limit", multipart(
        CHROMIUM, (b'Content-Disposition: form-data; name="a"; filename="big.bin"', b"z" * 3000)),
              error_page("The request body is larger than the server accepts.(PELM_MAX_BODY_SIZE=2048)",
                         status="413 Payload Too Large"), env={"PELM_MAX_BODY_SIZE": "2K"}, content_type=CHROMIUM_TYPE),
    form_case("a file larger than the field limit", multipart(
        CHROMIUM, (b'Content-Disposition: form-data; name="a"; filename="big.bin"', b"z" * 3000)),
              shown("big.bin"), env={"PELM_MAX_FIELD_SIZE": "1K"}, content_type=CHROMIUM_TYPE),
    form_case("a text part over the field limit", multipart(CHROMIUM, text_part(b"a", b"z" * 1025)),
              error_page(FIELD_REFUSED % "a", status="413 Payload Too Large"), env={"PELM_MAX_FIELD_SIZE": "1K"},
              content_type=CHROMIUM_TYPE),
    form_case("a malformed multipart body", multipart(CHROMIUM, text_part(b"a", b"1"), close=False),
              error_page("POSTED DATA is invalid.(malformed&nbsp;multipart/form-data)", status="400 Bad Request"),
              content_type=CHROMIUM_TYPE),
    form_case("multipart without a boundary", b"--x\r\n",
              error_page("POSTED DATA is invalid.(multipart/form-data&nbsp;without&nbsp;a&nbsp;boundary)",
                         status="400 Bad Request"), content_type="multipart/form-data"),
    form_case("multipart in Shift_JIS named by _charset_",
              multipart(CHROMIUM, text_part(b"a", b"\x93\xfa\x96\x7b"), text_part(b"_charset_", b"Shift_JIS")),
              shown("\u65e5\u672c"), content_type=CHROMIUM_TYPE),

    # Encodings by the web's labels, decoded as browsers do.
    form_case("windows-1252", b"a=caf%E9+%80+%81&_charset_=windows-1252", shown("caf\u00e9 \u20ac \u0081")),
    form_case("ISO-8859-1 means windows-1252", b"a=%93q%94", shown("\u201cq\u201d"),
              content_type="application/x-www-form-urlencoded; charset=ISO-8859-1"),
    form_case("US-ASCII means windows-1252", b"a=%E9", shown("\u00e9"),
              content_type="application/x-www-form-urlencoded; charset=us-ascii"),
    form_case("EUC-KR means windows-949", b"a=%C7%D1%B1%DB%81%41&_charset_=EUC-KR", shown("\ud55c\uae00\uac02")),
    form_case("gb18030 as the web reads it", b"a=%C4%E3%80%A3%A0&_charset_=gb18030", shown("\u4f60\u20ac\u3000")),
    form_case("GBK decoded as gb18030", b"a=%C4%E3%BA%C3&_charset_=GBK", shown("\u4f60\u597d")),
    form_case("Big5", b"a=%A4%A4%A4%E5&_charset_=Big5", shown("\u4e2d\u6587")),
    form_case("KOI8-U with the web's short U", b"a=%AE%BE&_charset_=koi8-u", shown("\u045e\u040e")),
    form_case("UTF-16 label: the bytes are guessed", b"a=%93%fa%96%7b&_charset_=utf-16", shown("\u65e5\u672c")),
    form_case("unknown label: the bytes are guessed", b"a=%93%fa%96%7b&_charset_=x-nothing", shown("\u65e5\u672c")),
    form_case("bytes the named encoding lacks stay as sent", b"a=%AA&_charset_=windows-1253",
              (HTML + "X-A: [").encode() + b"\xaa]\nX-B: [-]\n\nbody"),
]

if __name__ == "__main__":
    run_table(CASES)
