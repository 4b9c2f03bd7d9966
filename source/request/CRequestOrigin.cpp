/*
 * Decides whether a request that may change something was sent from another site's page.
 * IsCrossSite runs its tests in a fixed order, and the first that settles the matter ends it: the
 * method, the listed origins, Sec-Fetch-Site, then Origin against the request's own scheme and
 * host. Origins are compared as parsed parts rather than as text, so letter case, a final slash or
 * a written default port makes no difference. Parsing copies nothing; the parts point into the
 * caller's strings.
 */
#include "request/CRequestOrigin.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// The process's PELM_TRUSTED_ORIGINS; borrowed from its environment.
const char* g_processTrusted = nullptr;

// An origin's parts, pointing into the text it was read from; the port is
// the scheme's default when the text gives none.
struct Origin {
    // Neither scheme nor host is terminated where it ends, so each use must go by its length.
    const char* scheme;
    size_t schemeLength;
    const char* host;
    size_t hostLength;
    unsigned long port;
};

bool IsSchemeByte(char c)
{
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
    return isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Bytes a host name, an IPv4 address or a bracketed IPv6 address never
// holds outside its brackets.
bool EndsHost(char c)
{
    return c == ':' || c == '/' || c == '?' || c == '#' || c == '@' || c == '[' || c == ']' ||
           isspace(static_cast<unsigned char>(c));
}

unsigned long DefaultPort(const Origin& origin)
{
    if (origin.schemeLength == 4 && strncasecmp(origin.scheme, "http", 4) == 0)
        return 80;
    if (origin.schemeLength == 5 && strncasecmp(origin.scheme, "https", 5) == 0)
        return 443;
    // No known default; two origins of the same other scheme still agree on 0 when neither gives a
    // port.
    return 0;
}

// "host[:port]" from cursor to end, after the scheme is known.
bool ReadAuthority(const char* cursor, const char* end, Origin* origin)
{
    // The scheme must be set in origin before this call, because DefaultPort reads it below.
    origin->host = cursor;
    if (cursor < end && *cursor == '[') {
        // Colons within the brackets belong to the address: "[::1]:8080" gives host "[::1]",
        // brackets kept, and port 8080.
        const void* close = memchr(cursor, ']', static_cast<size_t>(end - cursor));
        if (close == nullptr)
            return false;
        cursor = static_cast<const char*>(close) + 1;
    } else {
        while (cursor < end && !EndsHost(*cursor))
            cursor++;
    }
    origin->hostLength = static_cast<size_t>(cursor - origin->host);
    if (origin->hostLength == 0)
        return false;
    origin->port = DefaultPort(*origin);
    if (cursor == end)
        return true;
    // A colon needs one to five digits after it. The length cap holds port to 99999 at most, so
    // the sum cannot overflow before the range check at the end.
    if (*cursor++ != ':' || cursor == end || end - cursor > 5)
        return false;
    unsigned long port = 0;
    for (; cursor < end; cursor++) {
        if (!isdigit(static_cast<unsigned char>(*cursor)))
            return false;
        port = port * 10 + static_cast<unsigned long>(*cursor - '0');
    }
    origin->port = port;
    return port <= 65535;
}

// "scheme://host[:port]" in the length bytes of text, a final "/" allowed
// (as an administrator may write it); false for anything else.
bool ReadOrigin(const char* text, size_t length, Origin* origin)
{
    const char* end = text + length;
    if (length > 0 && end[-1] == '/')
        end--;
    const char* cursor = text;
    while (cursor < end && IsSchemeByte(*cursor))
        cursor++;
    // The scheme must begin with a letter, though digits and signs may follow. The distance to end
    // is checked first so that the separator is matched only inside the given length, as a word of
    // a list has more text after it.
    if (cursor == text || !isalpha(static_cast<unsigned char>(text[0])) || end - cursor < 3 ||
        strncmp(cursor, "://", 3) != 0)
        return false;
    origin->scheme = text;
    origin->schemeLength = static_cast<size_t>(cursor - text);
    return ReadAuthority(cursor + 3, end, origin);
}

bool SameOrigin(const Origin& a, const Origin& b)
{
    // Equal lengths are required before the text is compared, so that one host being the start of
    // a longer one is no match. Ports compare as numbers: an https origin without a port equals
    // one ending in ":443".
    return a.schemeLength == b.schemeLength && strncasecmp(a.scheme, b.scheme, a.schemeLength) == 0 &&
           a.hostLength == b.hostLength && strncasecmp(a.host, b.host, a.hostLength) == 0 && a.port == b.port;
}

// As servers set them: HTTPS "on" (Apache, nginx, lighttpd) or "1", or
// REQUEST_SCHEME "https".
const char* RequestScheme(const CCgiVariables& variables)
{
    const char* https = variables.Get("HTTPS");
    if (https != nullptr && (strcasecmp(https, "on") == 0 || strcmp(https, "1") == 0))
        return "https";
    const char* scheme = variables.Get("REQUEST_SCHEME");
    // Every other value, or none, counts as "http", which also makes 80 the port implied for the
    // host.
    return scheme != nullptr && strcasecmp(scheme, "https") == 0 ? "https" : "http";
}

bool ChangesNothing(const char* method)
{
    // The comparison is case-sensitive, and a missing method counts as one that may change
    // something, so the checks go on.
    return method != nullptr &&
           (strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0 || strcmp(method, "OPTIONS") == 0);
}

}  // namespace

void CRequestOrigin::SetProcessTrusted(const char* origins)
{
    g_processTrusted = origins;
}

bool CRequestOrigin::IsSameOrigin(const char* origin, const char* scheme, const char* host)
{
    Origin told;
    Origin own;
    own.scheme = scheme;
    // Only the scheme is filled in here; ReadAuthority adds the host and port from the host text.
    // A missing or unreadable host makes the answer false.
    own.schemeLength = strlen(scheme);
    return host != nullptr && ReadOrigin(origin, strlen(origin), &told) &&
           ReadAuthority(host, host + strlen(host), &own) && SameOrigin(told, own);
}

bool CRequestOrigin::IsListed(const char* origin, const char* list)
{
    Origin told;
    if (list == nullptr || !ReadOrigin(origin, strlen(origin), &told))
        return false;
    static const char kSeparators[] = " \t,";
    // The loop body steps over the word and the loop's own step over the separators after it, so
    // repeated or trailing separators yield no empty words.
    for (const char* word = list + strspn(list, kSeparators); *word != '\0'; word += strspn(word, kSeparators)) {
        size_t length = strcspn(word, kSeparators);
        Origin listed;
        // An entry that cannot be read as an origin is skipped, and the ones after it still count.
        if (ReadOrigin(word, length, &listed) && SameOrigin(told, listed))
            return true;
        word += length;
    }
    return false;
}

bool CRequestOrigin::IsCrossSite(const CCgiVariables& variables, char* detail, size_t size)
{
    if (ChangesNothing(variables.Get("REQUEST_METHOD")))
        return false;
    const char* origin = variables.Get("HTTP_ORIGIN");
    const char* trusted = variables.Get("PELM_TRUSTED_ORIGINS");
    // This comes before Sec-Fetch-Site because a listed sister site is reported there as
    // "same-site" and would be refused. The request's own list replaces the process's; the two are
    // not merged.
    if (origin != nullptr && IsListed(origin, trusted != nullptr ? trusted : g_processTrusted))
        return false;
    const char* site = variables.Get("HTTP_SEC_FETCH_SITE");
    if (site != nullptr && (strcasecmp(site, "cross-site") == 0 || strcasecmp(site, "same-site") == 0)) {
        // detail is written only on the paths that return true, so the caller should read it only
        // then.
        snprintf(detail, size, "Sec-Fetch-Site: %s", site);
        return true;
    }
    // A value this program does not know leaves the decision to Origin.
    if (site != nullptr && (strcasecmp(site, "same-origin") == 0 || strcasecmp(site, "none") == 0))
        return false;
    if (origin == nullptr)
        return false;
    if (strcmp(origin, "null") != 0 && IsSameOrigin(origin, RequestScheme(variables), variables.Get("HTTP_HOST")))
        return false;
    snprintf(detail, size, "Origin: %s", origin);
    return true;
}
