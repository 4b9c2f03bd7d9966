// Whether a request came from another site: the origins compared as the
// browser and the server write them, and the decision from the headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/CRequestOrigin.h"

namespace {

// Drives CRequestOrigin through tables of rows, from the plain comparison up to the whole
// decision. IsSameOrigin gets one origin with a scheme and a host, IsListed gets one origin with a
// list, and IsCrossSite gets a table of CGI variables and answers with a bool and a detail text
// naming the header that decided. The expected answers stand in the rows, and the loops print the
// row's inputs or label when a check fails. The last test also calls SetProcessTrusted, whose
// setting outlives the call, so it is put back to null there before other tests run.
TEST(RequestOrigin, ComparesSchemeHostAndPort)
{
    // The port 65616 is 65536 + 80: kept in 16 bits it would wrap to 80 and match
    // "shop.example:80", so a port out of range has to be refused. In the "8o" row both sides hold
    // the same text, so comparing strings alone would wrongly pass it.
    struct Row {
        const char* origin;
        const char* scheme;
        // The request's host, with its port if it names one; null stands for a request without a
        // host and matches nothing, as does "".
        const char* host;
        bool same;
    } rows[] = {
        {"http://shop.example", "http", "shop.example", true},
        {"https://shop.example", "https", "shop.example", true},
        // Default ports, on either side.
        {"http://shop.example:80", "http", "shop.example", true},
        {"http://shop.example", "http", "shop.example:80", true},
        {"https://shop.example", "https", "shop.example:443", true},
        {"https://shop.example:443", "https", "shop.example", true},
        {"http://127.0.0.1:8080", "http", "127.0.0.1:8080", true},
        {"http://[::1]:8080", "http", "[::1]:8080", true},
        // Host and scheme in any case.
        {"HTTP://Shop.Example", "http", "shop.EXAMPLE", true},
        // Another scheme, host or port.
        {"http://shop.example", "https", "shop.example", false},
        {"https://shop.example", "http", "shop.example", false},
        {"http://shop.example:443", "https", "shop.example", false},
        {"http://shop.example:8080", "http", "shop.example", false},
        {"http://shop.example", "http", "shop.example:8080", false},
        {"http://evil.example", "http", "shop.example", false},
        {"http://shop.example.evil.example", "http", "shop.example", false},
        {"http://shop.exampl", "http", "shop.example", false},
        {"http://[::1]:8080", "http", "[::2]:8080", false},
        // What is no origin names no site of ours.
        {"null", "http", "shop.example", false},
        {"", "http", "shop.example", false},
        {"shop.example", "http", "shop.example", false},
        {"http://", "http", "shop.example", false},
        {"http://shop.example/path", "http", "shop.example", false},
        {"http://user@shop.example", "http", "shop.example", false},
        {"http://shop.example:", "http", "shop.example", false},
        {"http://shop.example:8o", "http", "shop.example:8o", false},
        {"http://shop.example:65616", "http", "shop.example:80", false},
        {"http://shop.example", "http", nullptr, false},
        {"http://shop.example", "http", "", false},
    };
    // The rows have no label, so the three inputs make up the message, with a null host written as
    // "(none)".
    for (const Row& row : rows)
        EXPECT_EQ(CRequestOrigin::IsSameOrigin(row.origin, row.scheme, row.host), row.same)
            << row.origin << " from " << row.scheme << "://" << (row.host ? row.host : "(none)");
}

TEST(RequestOrigin, TrustsOnlyListedOrigins)
{
    const char* list = " https://sister.example, http://localhost:8080\thttps://proxy.example/ junk";
    struct Row {
        const char* origin;
        bool listed;
    } rows[] = {
        {"https://sister.example", true},
        {"https://SISTER.example:443", true},
        {"http://localhost:8080", true},
        {"https://proxy.example", true},
        {"http://sister.example", false},
        {"https://sister.example:8443", false},
        {"http://localhost", false},
        {"junk", false},
        {"null", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CRequestOrigin::IsListed(row.origin, list), row.listed) << row.origin;
    // With no list, or an empty one, no origin is trusted.
    EXPECT_FALSE(CRequestOrigin::IsListed("https://sister.example", nullptr));
    EXPECT_FALSE(CRequestOrigin::IsListed("https://sister.example", ""));
}

// One request and its expected decision. The bool has no field of its own: it follows from whether
// detail is empty.
struct DecisionRow {
    const char* label;
    // Entries in the form "NAME=value". The row owns the strings, and the loop below only borrows
    // pointers to them.
    std::vector<std::string> variables;
    // Empty: not from another site.
    const char* detail;
};

// The rows fix an order of precedence: GET, HEAD and OPTIONS pass first, then a listed origin,
// then a known Sec-Fetch-Site value, and Origin decides last. So "trusted sister site" passes
// although its same-site value alone is refused, and an unknown value such as "elsewhere" leaves
// the decision to Origin.
TEST(RequestOrigin, DecidesFromTheHeaders)
{
    const std::string post = "REQUEST_METHOD=POST";
    // Left out or replaced in the rows about the host itself. Without it an Origin has nothing to
    // be equal to and counts as another site.
    const std::string host = "HTTP_HOST=shop.example";
    // Where neither HTTPS nor REQUEST_SCHEME is given, the request counts as http, which is why
    // "our origin" passes with an http origin. HTTPS=off means http too.
    const DecisionRow rows[] = {
        {"no header", {post, host}, ""},
        {"fetch site cross-site", {post, host, "HTTP_SEC_FETCH_SITE=cross-site"}, "Sec-Fetch-Site: cross-site"},
        {"fetch site same-site", {post, host, "HTTP_SEC_FETCH_SITE=same-site"}, "Sec-Fetch-Site: same-site"},
        {"fetch site same-origin", {post, host, "HTTP_SEC_FETCH_SITE=same-origin"}, ""},
        {"fetch site none", {post, host, "HTTP_SEC_FETCH_SITE=none"}, ""},
        // The browser's judgement is taken over Origin's.
        {"fetch site same-origin beside another origin",
         {post, host, "HTTP_SEC_FETCH_SITE=same-origin", "HTTP_ORIGIN=http://evil.example"}, ""},
        {"fetch site cross-site beside our origin",
         {post, host, "HTTP_SEC_FETCH_SITE=cross-site", "HTTP_ORIGIN=http://shop.example"},
         "Sec-Fetch-Site: cross-site"},
        {"unknown fetch site value, another origin",
         {post, host, "HTTP_SEC_FETCH_SITE=elsewhere", "HTTP_ORIGIN=http://evil.example"},
         "Origin: http://evil.example"},
        {"unknown fetch site value, no origin", {post, host, "HTTP_SEC_FETCH_SITE=elsewhere"}, ""},
        {"our origin", {post, host, "HTTP_ORIGIN=http://shop.example"}, ""},
        {"another origin", {post, host, "HTTP_ORIGIN=https://evil.example"}, "Origin: https://evil.example"},
        {"origin null", {post, host, "HTTP_ORIGIN=null"}, "Origin: null"},
        {"origin without a host to compare", {post, "HTTP_ORIGIN=http://shop.example"},
         "Origin: http://shop.example"},
        // The request's scheme as servers tell it.
        {"https origin over HTTPS on", {post, host, "HTTPS=on", "HTTP_ORIGIN=https://shop.example"}, ""},
        {"https origin over REQUEST_SCHEME", {post, host, "REQUEST_SCHEME=https", "HTTP_ORIGIN=https://shop.example"},
         ""},
        {"http origin to an https request", {post, host, "HTTPS=on", "HTTP_ORIGIN=http://shop.example"},
         "Origin: http://shop.example"},
        {"https origin to an http request", {post, host, "HTTPS=off", "HTTP_ORIGIN=https://shop.example"},
         "Origin: https://shop.example"},
        // Trusted origins pass whatever the headers say; null never does.
        {"trusted sister site",
         {post, host, "HTTP_SEC_FETCH_SITE=same-site", "HTTP_ORIGIN=https://sister.example",
          "PELM_TRUSTED_ORIGINS=https://sister.example"},
         ""},
        {"trusted outside origin of a proxy",
         {post, "HTTP_HOST=backend:8080", "HTTP_ORIGIN=https://shop.example",
          "PELM_TRUSTED_ORIGINS=https://shop.example"},
         ""},
        {"another origin than the trusted one",
         {post, host, "HTTP_ORIGIN=https://evil.example", "PELM_TRUSTED_ORIGINS=https://sister.example"},
         "Origin: https://evil.example"},
        {"null listed as trusted", {post, host, "HTTP_ORIGIN=null", "PELM_TRUSTED_ORIGINS=null"}, "Origin: null"},
        // Methods that change nothing, and only those, are never refused.
        {"get from another site", {"REQUEST_METHOD=GET", host, "HTTP_SEC_FETCH_SITE=cross-site"}, ""},
        {"head from another site", {"REQUEST_METHOD=HEAD", host, "HTTP_ORIGIN=null"}, ""},
        {"options from another site", {"REQUEST_METHOD=OPTIONS", host, "HTTP_SEC_FETCH_SITE=cross-site"}, ""},
        {"put from another site", {"REQUEST_METHOD=PUT", host, "HTTP_SEC_FETCH_SITE=cross-site"},
         "Sec-Fetch-Site: cross-site"},
        {"lower-case get is another method", {"REQUEST_METHOD=get", host, "HTTP_SEC_FETCH_SITE=cross-site"},
         "Sec-Fetch-Site: cross-site"},
        {"no method", {host, "HTTP_SEC_FETCH_SITE=cross-site"}, "Sec-Fetch-Site: cross-site"},
    };
    for (const DecisionRow& row : rows) {
        // Built afresh for each row from strings that stay in place while the call runs.
        std::vector<const char*> pointers;
        for (const std::string& variable : row.variables)
            pointers.push_back(variable.c_str());
        // The table ends with a null pointer, as a process's environment does.
        pointers.push_back(nullptr);
        // Starts empty, so a row that expects "" holds even if the call writes nothing.
        char detail[256] = "";
        bool cross = CRequestOrigin::IsCrossSite(CCgiVariables(pointers.data()), detail, sizeof detail);
        // For "origin null" the detail "Origin: null" is not empty, so true is expected; for "no
        // header" it is "", so false.
        EXPECT_EQ(cross, row.detail[0] != '\0') << row.label;
        EXPECT_STREQ(detail, row.detail) << row.label;
    }
}

// The process's setting stands when the request brings none, and a
// request's own replaces it.
TEST(RequestOrigin, ProcessSettingUnlessTheRequestHasOne)
{
    const char* cross[] = {"REQUEST_METHOD=POST", "HTTP_HOST=shop.example", "HTTP_ORIGIN=https://sister.example",
                           nullptr};
    // The same request as above with a list of its own that does not name the sister site.
    const char* replaced[] = {"REQUEST_METHOD=POST", "HTTP_HOST=shop.example", "HTTP_ORIGIN=https://sister.example",
                              "PELM_TRUSTED_ORIGINS=https://other.example", nullptr};
    char detail[256];
    // From here on the setting holds for calls whose variables bring no list.
    CRequestOrigin::SetProcessTrusted("https://sister.example");
    EXPECT_FALSE(CRequestOrigin::IsCrossSite(CCgiVariables(cross), detail, sizeof detail));
    // The request's list is not added to the process's: if it were, the sister site would still
    // pass.
    EXPECT_TRUE(CRequestOrigin::IsCrossSite(CCgiVariables(replaced), detail, sizeof detail));
    // Clearing the setting lets the next check show that the setting alone had let the request
    // pass, and it keeps the sister site from being trusted in later tests of the same process.
    CRequestOrigin::SetProcessTrusted(nullptr);
    EXPECT_TRUE(CRequestOrigin::IsCrossSite(CCgiVariables(cross), detail, sizeof detail));
}

}  // namespace
