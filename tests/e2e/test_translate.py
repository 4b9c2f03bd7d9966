"""Translate tasks: the transform and its output settings, where files are
found, stylesheet parameters from the page, the request and the
environment, the parameter limit, and every way the files can be wrong."""

from urllib.parse import quote_plus

from harness import Case, error_page, run_table
from pages import (LIBRARY, XSL_NS, at, error_page_like, header, output, show_params, stylesheet, template,
                   translate, viewer, with_param)

TEXT = "Content-type: text/html\n\n"
SOURCE = "<doc><item>one</item><item>two</item></doc>"
ITEMS = stylesheet('<xsl:for-each select="doc/item"><xsl:value-of select="."/>,</xsl:for-each>')
NEED_BOTH = "It is necessary to set and specify XML source and XSLT source.(%s)" % at("translate")
ENVIRONMENT = ("HTTP_ACCEPT_LANGUAGE", "HTTP_REFERER", "HTTP_USER_AGENT", "REMOTE_ADDR", "REMOTE_HOST",
               "REMOTE_USER")
ENV_YES = ' environment="yes"'
MANY = ["p%d" % number for number in range(1, 33)]
BIG_FORM = ["f%d" % number for number in range(1, 301)]
# 100 kB of text with both quote characters throughout; url-encoded it
# still fits into one environment variable.
LONG = ("it's \"quoted\" " + "x" * 85) * 1000


def case(name, translate_element, stdout, style=ITEMS, files=None, env=None, query=None, stdin="",
         page="page.xml"):
    environment = dict(env or {})
    if query is not None:
        environment["QUERY_STRING"] = query
    fixture = {page: viewer(output(translate_element)), "in.xml": SOURCE, "style.xsl": style}
    fixture.update(files or {})
    return Case(name, files=fixture, env=environment, stdout=stdout, stdin=stdin, page=page)


def params_case(name, params, names, stdout, attrs="", **options):
    return case(name, translate(params=params, attrs=attrs), TEXT + stdout, style=show_params(*names), **options)


def library_failure(*contains):
    check = error_page_like(LIBRARY)

    def run(output_bytes):
        problem = check(output_bytes)
        if problem is not None:
            return problem
        for piece in contains:
            if piece.encode() not in output_bytes:
                return "expected %r on the error page" % piece
        return None
    return run


# Japanese output, as pages answer Japanese forms: what cannot be written in
# it must never cut the answer short.
SJIS = 'method="text" encoding="Shift_JIS"'
SHOW_Q = stylesheet('[<xsl:value-of select="$q"/>]', output_attrs=SJIS, params=["q"])
INVALID = "POSTED DATA is invalid.(%s)"
STR = ' xmlns:str="http://exslt.org/strings"'
# 12 kB of text, then a string that an extension function makes of bytes
# that are no UTF-8 (an overlong NUL).
CUT = ('<xsl:stylesheet version="1.0" %s%s><xsl:output %s/><xsl:param name="q" select="\'%%C0%%80\'"/>'
       '<xsl:template match="/">%s[<xsl:value-of select="str:decode-uri($q)"/>]</xsl:template></xsl:stylesheet>'
       % (XSL_NS, STR, SJIS, "x" * 12000))
NOT_WRITTEN = error_page_like(LIBRARY, "Processing of XSLT went wrong.(output&nbsp;encoding&nbsp;Shift_JIS)")


def invalid(field):
    return error_page(INVALID % field, NEED_BOTH, status="400 Bad Request")


CASES = [
    # The stylesheet's output settings decide the bytes.
    case("text output", translate(), TEXT + "one,two,"),
    case("transfer works like stylesheet", translate(tag="transfer"), TEXT + "one,two,"),
    case("xml output with its declaration", translate(), TEXT + '<?xml version="1.0"?>\n<out n="2"/>\n',
         style=stylesheet('<out n="{count(doc/item)}"/>', output_attrs='method="xml"')),
    case("xml output in another encoding", translate(),
         TEXT.encode() + b'<?xml version="1.0" encoding="ISO-8859-1"?>\n<out>caf\xe9</out>\n',
         style=stylesheet("<out>caf\u00e9</out>", output_attrs='method="xml" encoding="ISO-8859-1"')),
    case("xml output indented without declaration", translate(), TEXT + "<out>\n  <a/>\n  <b>x</b>\n</out>\n",
         style=stylesheet("<out><a/><b>x</b></out>", output_attrs='omit-xml-declaration="yes" indent="yes"')),
    case("html output", translate(), TEXT + "<p>a<br>b</p>\n",
         style=stylesheet("<p>a<br/>b</p>", output_attrs='method="html"')),
    case("empty result", translate(), TEXT, style=stylesheet("")),
    case("several translates in order", translate() + translate(stylesheet="other.xsl"),
         TEXT + "one,two,[doc]", files={"other.xsl": stylesheet('[<xsl:value-of select="name(*)"/>]')}),
    Case("translate in a template is written in its place",
         files={"page.xml": template("<div>%s</div>" % translate()), "in.xml": SOURCE, "style.xsl": ITEMS},
         stdout="Content-type: text/html\n\n<div>one,two,</div>"),

    # Where the files are found.
    case("files beside a page in a subdirectory", translate(), TEXT + "sub:one,two,", page="sub/page.xml",
         files={"sub/in.xml": SOURCE,
                "sub/style.xsl": stylesheet('sub:<xsl:for-each select="doc/item"><xsl:value-of select="."/>,'
                                            '</xsl:for-each>')}),
    case("slash uris resolve against the document root", translate("/data/in.xml", "/xsl/style.xsl"),
         TEXT + "one,two,", files={"data/in.xml": SOURCE, "xsl/style.xsl": ITEMS}),
    case("stylesheet imports resolve beside the stylesheet", translate(stylesheet="xsl/main.xsl"), TEXT + "[one]",
         files={"xsl/main.xsl": '<xsl:stylesheet version="1.0" %s><xsl:import href="common.xsl"/>'
                                '<xsl:output method="text"/></xsl:stylesheet>' % XSL_NS,
                "xsl/common.xsl": stylesheet('[<xsl:value-of select="doc/item"/>]')}),
    case("the last of two sources is used", '<p:translate><p:source uri="other.xml"/><p:source uri="in.xml"/>'
                                            '<p:stylesheet uri="style.xsl"/></p:translate>', TEXT + "one,two,"),
    case("the last of two stylesheets is used",
         '<p:translate><p:source uri="in.xml"/><p:stylesheet uri="other.xsl"/><p:transfer uri="style.xsl"/>'
         '</p:translate>', TEXT + "one,two,"),

    # Parameters from the page.
    params_case("value attribute", with_param("a", "1"), ["a"], "a=1;"),
    params_case("content of text and a request field", with_param("a", content='x-<p:param-of name="f"/>-y'),
                ["a"], "a=x-F-y;", query="f=F"),
    params_case("empty value attribute passes the empty string", with_param("a", ""), ["a"], "a=;"),
    params_case("neither value nor content passes nothing", with_param("a"), ["a"], "a=[a];"),
    params_case("value attribute wins over content", with_param("a", "attr", content="content"), ["a"], "a=attr;"),
    params_case("values are strings, not expressions", with_param("a", "1+1") + with_param("b", "/doc"),
                ["a", "b"], "a=1+1;b=/doc;"),
    params_case("value with quotation marks", with_param("a", "say &quot;hi&quot;"), ["a"], 'a=say "hi";'),
    params_case("value with apostrophes", with_param("a", "it's"), ["a"], "a=it's;"),
    params_case("value with both quote characters", with_param("a", "it's &quot;x&quot;") +
                with_param("b", "2"), ["a", "b"], "a=it's \"x\";b=2;"),
    params_case("value of 100 kB", with_param("a", LONG.replace('"', "&quot;")), ["a"], "a=%s;" % LONG),
    params_case("non-ASCII value", with_param("a", "caf\u00e9 \u65e5\u672c \U0001F600"), ["a"],
                "a=caf\u00e9 \u65e5\u672c \U0001F600;"),
    params_case("value with tab, line feed and character references",
                with_param("a", "1&#9;2&#10;3&#13;4 &amp;&lt;"), ["a"], "a=1\t2\n3\r4 &<;"),
    params_case("with-param outside a stylesheet element is ignored",
                '<p:translate><p:source uri="in.xml"/>%s<p:stylesheet uri="style.xsl"/></p:translate>'
                % with_param("a", "1"), ["a"], "a=[a];"),
    params_case("with-param of another namespace is ignored", '<with-param name="a" value="1"/>', ["a"], "a=[a];"),

    # Overrides by the request.
    params_case("request field replaces a page value", with_param("a", "page"), ["a"], "a=request;",
                query="a=request"),
    params_case("request field replaces content", with_param("a", content="page"), ["a"], "a=request;",
                query="a=request"),
    params_case("request field replaces an absent value", with_param("a"), ["a"], "a=request;", query="a=request"),
    params_case("first of a repeated request field", with_param("a", "page"), ["a"], "a=one;", query="a=one&a=two"),
    params_case("fixed keeps the page value", with_param("a", "page", attrs=' fixed="yes"'), ["a"], "a=page;",
                query="a=request"),
    params_case("fixed no is overridden", with_param("a", "page", attrs=' fixed="No"'), ["a"], "a=request;",
                query="a=request"),
    params_case("request fields without a with-param are not passed", with_param("a", "1"), ["a", "b"],
                "a=1;b=[b];", query="b=request"),
    params_case("request field empty", with_param("a", "page"), ["a"], "a=;", query="a="),
    params_case("request field with both quote characters", with_param("a", "page"), ["a"],
                "a=it's \"x\";", query="a=it%27s+%22x%22"),
    params_case("request field with control characters", with_param("a", "page"), ["a"],
                "a=\x01-\x1f-\x7f-\t\r\n;", query="a=%01-%1F-%7F-%09%0D%0A"),
    params_case("request field of 100 kB", with_param("a", "page"), ["a"], "a=%s;" % LONG,
                query="a=" + quote_plus(LONG, safe="'")),
    params_case("request field in UTF-8", with_param("a", "page"), ["a"], "a=\u65e5\u672c\u8a9e;",
                query="a=%E6%97%A5%E6%9C%AC%E8%AA%9E"),
    params_case("request field in Shift_JIS arrives converted", with_param("a", "page"), ["a"],
                "a=\u65e5\u672c\u8a9e;", query="a=%93%FA%96%7B%8C%EA"),
    params_case("request field with a quotation mark", with_param("a", "page"), ["a"], 'a=say "hi";',
                query="a=say+%22hi%22"),
    params_case("request field from a form body", with_param("a", "page"), ["a"], "a=posted;",
                env={"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": "8"}, stdin="a=posted"),

    # Request text reaches a stylesheet only as UTF-8 (after a Japanese
    # encoding is converted); other bytes are refused, naming the field.
    case("request field in Shift_JIS written in Shift_JIS", translate(params=with_param("q", "page")),
         TEXT.encode() + b"[\x93\xfa\x96\x7b]", style=SHOW_Q, query="q=%93%FA%96%7B"),
    case("request field that is no text in any encoding", translate(params=with_param("q", "page")),
         invalid("q"), style=SHOW_Q, query="q=ab%82"),
    case("form field that is no text", translate(params=with_param("q", "page")), invalid("q"), style=SHOW_Q,
         env={"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": "9"}, stdin="q=abcd%82"),
    case("request field given to a parameter's content", translate(params=with_param("q", content='<p:param-of name="w"/>')),
         invalid("w"), style=SHOW_Q, query="w=%ED%A0%80"),
    case("cookie given to a parameter's content",
         translate(params=with_param("q", content='<p:system environment="HTTP_COOKIE"/>')), invalid("HTTP_COOKIE"),
         style=SHOW_Q, env={"HTTP_COOKIE": "id=a\udc82"}),
    # Only text that reaches a stylesheet is read.
    case("field that no parameter takes", translate(params=with_param("q", "page")), TEXT + "[page]",
         style=SHOW_Q, query="q2=ab%82"),
    case("field of a fixed parameter's name", translate(params=with_param("q", "page", attrs=' fixed="yes"')),
         TEXT + "[page]", style=SHOW_Q, query="q=ab%82"),
    case("field url-encoded for a parameter",
         translate(params=with_param("q", content='<p:param-of name="w" encode="url"/>')), TEXT + "[ab%82]",
         style=SHOW_Q, query="w=ab%82"),
    # The browser's own headers are never refused: their ill-formed bytes
    # arrive as U+FFFD.
    params_case("environment values that are no UTF-8", "", ["HTTP_REFERER", "HTTP_USER_AGENT"],
                "HTTP_REFERER=http://example.org/\ufffd;HTTP_USER_AGENT=Agent\ufffd\ufffd/1;",
                attrs=ENV_YES, env={"HTTP_REFERER": "http://example.org/\udc82", "HTTP_USER_AGENT": "Agent\udcc0\udc80/1"}),
    # A result the output encoding cannot take answers the error page,
    # never a part of the page.
    case("result that cannot be written in its encoding", translate(), NOT_WRITTEN, style=CUT),
    case("request text made into such a result", translate(params=with_param("q", "page")), NOT_WRITTEN,
         style=CUT, query="q=%25C0%2580"),
    case("the same result in UTF-8 is written", translate(), TEXT.encode() + b"x" * 12000 + b"[\xc0\x80]",
         style=CUT.replace(SJIS, 'method="text"')),

    # The environment parameters.
    params_case("environment parameters", with_param("a", "1"), ["a"] + list(ENVIRONMENT),
                "a=1;HTTP_ACCEPT_LANGUAGE=ja;HTTP_REFERER=http://example.org/?a=%22;HTTP_USER_AGENT=Agent/1;"
                "REMOTE_ADDR=192.0.2.7;REMOTE_HOST=[REMOTE_HOST];REMOTE_USER=[REMOTE_USER];",
                env={"HTTP_ACCEPT_LANGUAGE": "ja", "HTTP_REFERER": "http://example.org/?a=%22",
                     "HTTP_USER_AGENT": "Agent/1", "REMOTE_ADDR": "192.0.2.7"}, attrs=ENV_YES),
    params_case("environment parameters are fixed", "", ["REMOTE_ADDR"], "REMOTE_ADDR=192.0.2.7;",
                env={"REMOTE_ADDR": "192.0.2.7"}, query="REMOTE_ADDR=203.0.113.9", attrs=ENV_YES),
    # Every pair is passed, and the XSLT library refuses a name given twice.
    case("environment parameter of a with-param's name fails the transform",
         translate(params=with_param("REMOTE_ADDR", "page"), attrs=ENV_YES), library_failure("REMOTE_ADDR"),
         style=show_params("REMOTE_ADDR"), env={"REMOTE_ADDR": "192.0.2.7"}),
    case("repeated with-param name fails the transform", translate(params=with_param("a", "1") + with_param("a", "2")),
         library_failure("a already defined"), style=show_params("a")),
    case("repeated name without a value is not passed", translate(params=with_param("a", "1") + with_param("a")),
         TEXT + "a=1;", style=show_params("a")),
    # A later stylesheet element's override runs over the earlier parameters.
    case("environment parameters stay fixed for later overrides",
         '<p:translate><p:source uri="in.xml"/><p:stylesheet uri="style.xsl" environment="yes"/>'
         '<p:stylesheet uri="style.xsl">%s</p:stylesheet></p:translate>' % with_param("a", "page"),
         TEXT + "a=request;REMOTE_ADDR=192.0.2.7;", style=show_params("a", "REMOTE_ADDR"),
         env={"REMOTE_ADDR": "192.0.2.7"}, query="REMOTE_ADDR=203.0.113.9&a=request"),
    params_case("environment parameters only when asked", "", ["REMOTE_ADDR"], "REMOTE_ADDR=[REMOTE_ADDR];",
                env={"REMOTE_ADDR": "192.0.2.7"}),
    params_case("environment no", "", ["REMOTE_ADDR"], "REMOTE_ADDR=[REMOTE_ADDR];",
                env={"REMOTE_ADDR": "192.0.2.7"}, attrs=' environment="no"'),

    # Any number of pairs: past the 32 that once made the transform run
    # without any, up to a form's worth of fields.
    params_case("32 parameters are passed", "".join(with_param(name, "v") for name in MANY), MANY,
                "".join("%s=v;" % name for name in MANY)),
    params_case("300 parameters from the request are passed",
                "".join(with_param(name) for name in BIG_FORM), BIG_FORM,
                "".join("%s=%s;" % (name, name.upper()) for name in BIG_FORM),
                query="&".join("%s=%s" % (name, name.upper()) for name in BIG_FORM)),
    params_case("environment parameters among many",
                "".join(with_param(name, "v") for name in MANY), MANY + ["REMOTE_ADDR"],
                "".join("%s=v;" % name for name in MANY) + "REMOTE_ADDR=192.0.2.7;",
                env={"REMOTE_ADDR": "192.0.2.7"}, attrs=ENV_YES),

    # Parameters of several stylesheet elements add up.
    case("parameters of earlier stylesheet elements are passed too",
         '<p:translate><p:source uri="in.xml"/><p:stylesheet uri="none.xsl">%s</p:stylesheet>'
         '<p:stylesheet uri="style.xsl">%s</p:stylesheet></p:translate>' % (with_param("a", "1"), with_param("b", "2")),
         TEXT + "a=REQ;b=2;", style=show_params("a", "b"), query="a=REQ"),
    case("later stylesheet element makes up for one that failed",
         '<p:translate><p:source uri="in.xml"/><p:stylesheet uri="style.xsl"><p:with-param/></p:stylesheet>'
         '<p:stylesheet uri="style.xsl">%s</p:stylesheet></p:translate>' % with_param("a", "1"),
         TEXT + "a=1;", style=show_params("a")),

    # Set-up failures.
    case("translate without children", "<p:translate/>", error_page_like(NEED_BOTH)),
    case("source missing", '<p:translate><p:stylesheet uri="style.xsl"/></p:translate>', error_page_like(NEED_BOTH)),
    case("stylesheet missing", '<p:translate><p:source uri="in.xml"/></p:translate>', error_page_like(NEED_BOTH)),
    case("source without uri", '<p:translate><p:source/><p:stylesheet uri="style.xsl"/></p:translate>',
         error_page_like(NEED_BOTH)),
    case("stylesheet without uri", '<p:translate><p:source uri="in.xml"/><p:stylesheet/></p:translate>',
         error_page_like(NEED_BOTH)),
    case("a later source without uri undoes an earlier one",
         '<p:translate><p:source uri="in.xml"/><p:source/><p:stylesheet uri="style.xsl"/></p:translate>',
         error_page_like(NEED_BOTH)),
    case("source and stylesheet of another namespace",
         '<p:translate><source uri="in.xml"/><stylesheet uri="style.xsl"/></p:translate>', error_page_like(NEED_BOTH)),
    case("with-param without name", translate(params='<p:with-param value="1"/>'),
         error_page_like("The unjust attribute was detected.(%s)" % at("with-param::name"), NEED_BOTH)),
    case("with-param content naming a missing field", translate(params=with_param("a", content='<p:param-of name="f"/>')),
         error_page_like("The specified parameter was not found.(f)", NEED_BOTH, status="400 Bad Request")),

    # Failures while executing: the files are read only then.
    case("source file missing", translate(source="gone.xml"), error_page("The file did not exist.({root}/gone.xml)")),
    case("stylesheet read before the source", translate(source="gone.xml", stylesheet="gone.xsl"),
         error_page("The file did not exist.({root}/gone.xsl)")),
    case("source file empty", translate(), error_page(), files={"in.xml": ""}),
    case("source not well-formed", translate(), library_failure("in.xml"), files={"in.xml": "<doc><item></doc>"}),
    case("stylesheet not well-formed", translate(), library_failure("style.xsl"),
         files={"style.xsl": '<xsl:stylesheet version="1.0" %s>' % XSL_NS}),
    case("document that is not a stylesheet", translate(), library_failure(), files={"style.xsl": "<doc/>"}),
    case("stylesheet that does not compile", translate(), library_failure("value-of"),
         style=stylesheet("<xsl:value-of/>")),
    case("stylesheet with an undefined variable", translate(), library_failure("nowhere"),
         style=stylesheet('<xsl:value-of select="$nowhere"/>')),
    case("transform that terminates", translate(), library_failure("stopped here"),
         style=stylesheet('<xsl:message terminate="yes">stopped here</xsl:message>')),
    case("message without terminate does not fail", translate(), TEXT + "done",
         style=stylesheet('<xsl:message>note</xsl:message>done')),
    case("library message text is escaped", translate(), library_failure("&lt;b&gt; &amp; &quot;q&quot;"),
         style=stylesheet('<xsl:message terminate="yes">&lt;b&gt; &amp; "q"</xsl:message>')),
    Case("failed translate after a header leaves only the error page",
         files={"page.xml": viewer(output(header("X-A", "a") + translate() + translate(source="gone.xml"))),
                "in.xml": SOURCE, "style.xsl": ITEMS},
         stdout=error_page("The file did not exist.({root}/gone.xml)")),
]

if __name__ == "__main__":
    run_table(CASES)
