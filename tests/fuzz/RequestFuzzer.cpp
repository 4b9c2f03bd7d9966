// Fuzzes request parsing. The input is a query string, and after its first
// NUL byte a form body that standard input delivers. A body is also parsed
// a second time as the query string: reading it in pieces must give the
// same fields. The same body is then parsed as a multipart body, which must
// end in fields or a refusal, and whose fields never hold more bytes than
// the body once converted to UTF-8 could.
#include <libxml/xmlstring.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "errors/CErrorReporter.h"
#include "errors/CHtmlErrorReporter.h"
#include "request/CRequest.h"
#include "FuzzSandbox.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Fields;

const char kMultipartType[] = "multipart/form-data; boundary=x";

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

Fields Parse(const std::string* query, const std::string* body, bool* parsed,
             const char* type = "application/x-www-form-urlencoded")
{
    std::vector<std::string> settings;
    if (query != nullptr)
        settings.push_back("QUERY_STRING=" + *query);
    if (body != nullptr) {
        settings.push_back(std::string("CONTENT_TYPE=") + type);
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
    Fields asParts = Parse(nullptr, &body, &parsed, kMultipartType);
    size_t partBytes = 0;
    for (const auto& field : asParts)
        partBytes += field.first.size() + field.second.size();
    // Conversion to UTF-8 at most triples a byte (a half-width kana of
    // Shift_JIS, a byte of a single-byte code page).
    if (partBytes > 3 * body.size())
        abort();
    // Far below every limit: a url-encoded body always parses.
    Fields inPasses = Parse(&query, &body, &parsed);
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
