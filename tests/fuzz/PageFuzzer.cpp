// Fuzzes a whole page request: the input is the page document, loaded, given
// its view (every task set up), prepared and output, beside small fixture
// files it can translate, include, embed and change. Whatever the page does
// to them, the XML fixtures parse afterwards, and no lock or temporary file
// is left beside them.
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>
#include <string>

#include "FuzzSandbox.h"

namespace {

const char kSource[] = "<list><item n=\"1\">a</item><item n=\"2\">b &amp; c</item></list>\n";
const char kStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:param name=\"who\" select=\"'nobody'\"/><xsl:output method=\"html\"/>"
    "<xsl:template match=\"/\"><ul><xsl:for-each select=\"//item\"><li><xsl:value-of select=\".\"/>"
    "</li></xsl:for-each></ul><p><xsl:value-of select=\"$who\"/></p></xsl:template></xsl:stylesheet>\n";
const char kInclude[] = "<b>included</b>\n";
const char kPart[] =
    "<p:template xmlns:p=\"urn:norvane:pelm\"><div><p:header name=\"X-Part\">1</p:header>"
    "<p:param-of name=\"who\"/></div></p:template>\n";

const char* const kXmlFixtures[] = {"data.xml", "style.xsl", "part.pelm"};

void CheckFixtures()
{
    for (const char* name : kXmlFixtures) {
        std::string beside = name;
        if (!CFuzzSandbox::Parses(name) || CFuzzSandbox::Exists((beside + ".temp").c_str()) ||
            CFuzzSandbox::Exists((beside + ".d").c_str()))
            abort();
    }
}

void LayOutFixtures()
{
    CFuzzSandbox::WriteFile("data.xml", kSource);
    CFuzzSandbox::WriteFile("style.xsl", kStylesheet);
    CFuzzSandbox::WriteFile("inc.html", kInclude);
    CFuzzSandbox::WriteFile("part.pelm", kPart);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    (void)argv;
    CFuzzSandbox::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LayOutFixtures();
    CFuzzSandbox::WriteFile("page.pelm", data, size);
    if (!CFuzzSandbox::StaysInside("page.pelm"))
        return 0;
    CFuzzSandbox::Serve("page.pelm", "who=fuzz&n=2&bad=%87%8A&ctl=%01");
    CheckFixtures();
    return 0;
}
