// Fuzzes request parsing. The input is a query string, and after its first
// NUL byte a form body that standard input delivers. A body is also parsed
// a second time as the query string: as long as no pair of it reaches the
// buffer's size, reading it in passes must give the same fields.
#include <libxml/xmlstring.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "CErrorReporter.h"
#include "CHtmlErrorReporter.h"
#include "CParameter.h"
#include "CRequest.h"
#include "FuzzSandbox.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Fields;

const size_t kLongestPair = 1023;

// Standard input replaced by a pipe that holds the body, whole.
void FeedStandardInput(const std::string& body)
{
    int ends[2];
    if (pipe(ends) != 0)
        abort();
    if (!body.empty() && write(ends[1], body.data(), body.size()) != static_cast<ssize_t>(body.size()))
        abort();
    close(ends[1]);
    if (dup2(ends[0], STDIN_FILENO) < 0)
        abort();
    close(ends[0]);
}

Fields Parse(const std::string* query, const std::string* body, bool* parsed)
{
    std::vector<std::string> settings;
    if (query != nullptr)
        settings.push_back("QUERY_STRING=" + *query);
    if (body != nullptr) {
        settings.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
        settings.push_back("CONTENT_LENGTH=" + std::to_string(body->size()));
        FeedStandardInput(*body);
    }
    std::vector<const char*> variables;
    for (const std::string& setting : settings)
        variables.push_back(setting.c_str());
    variables.push_back(nullptr);
    CNullOutputStream page;
    CErrorList errors;
    InstallErrorList(&errors);
    CEncodingHandlers kept;
    CRequest request(CCgiVariables(variables.data()), nullptr, CRequestLimits(), &kept);
    *parsed = request.Parse();
    Fields fields;
    const xmlChar* name;
    const xmlChar* value;
    for (size_t at = 0; request.Fields().Next(&at, &name, &value);)
        fields.emplace_back(reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(value));
    CHtmlErrorReporter(&page, nullptr).Report(errors);
    InstallErrorList(nullptr);
    ResetLibraryErrorHandlers();
    return fields;
}

// The longest run of body text that has to fit in the buffer at once: a pair
// from its start to the ampersand after its value, or the text after the
// last pair.
size_t LongestPair(const std::string& body)
{
    size_t longest = 0;
    size_t start = 0;
    while (start < body.size()) {
        size_t equals = body.find('=', start);
        size_t end = equals == std::string::npos ? std::string::npos : body.find('&', equals);
        size_t stop = end == std::string::npos ? body.size() : end;
        if (stop - start > longest)
            longest = stop - start;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return longest;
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
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string query = input.substr(0, split);
    bool parsed;
    if (split == std::string::npos) {
        Parse(&query, nullptr, &parsed);
        return 0;
    }
    std::string body = input.substr(split + 1);
    Fields inPasses = Parse(&query, &body, &parsed);
    // A pair too long for the buffer fails the request wherever it stands.
    if (LongestPair(body) > kLongestPair) {
        if (parsed)
            abort();
        return 0;
    }
    if (!parsed)
        abort();
    // A NUL byte cannot stand in a query string.
    if (body.find('\0') != std::string::npos)
        return 0;
    Fields whole = Parse(&query, nullptr, &parsed);
    Fields bodyAsQuery = Parse(&body, nullptr, &parsed);
    whole.insert(whole.end(), bodyAsQuery.begin(), bodyAsQuery.end());
    if (whole != inPasses)
        abort();
    return 0;
}
