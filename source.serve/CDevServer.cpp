/*
 * Serves a folder over HTTP with libmicrohttpd, running pages through the CGI program and sending
 * other files as they are. Begin makes a state for each request, Handle gathers the body in it
 * over several calls and then calls Answer, and Completed deletes it. Answer checks the URL's
 * path, AnswerFile maps it to a file inside the root, and AnswerPage or AnswerStatic queues the
 * response. The status is passed back up so that Handle can log it. Connections run on threads of
 * their own and share the options, the port text and the semaphore that limits page runs.
 */
#include "CDevServer.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <netdb.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "CCgiAnswer.h"
#include "CCgiEnvironment.h"
#include "CPageRun.h"
#include "CRequestState.h"
#include "CUrlPath.h"
#include "ContentTypes.h"
#include "PathRules.h"

extern char** environ;

namespace {

const char kPageSuffix[] = ".pelm";
// What a folder's URL answers with, in this order.
const char* const kIndexNames[] = {"index.pelm", "index.html"};

long long NowMilliseconds()
{
    struct timespec now;
    // The monotonic clock keeps a change of the system's time out of the logged durations.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool EndsWith(const char* text, const char* suffix)
{
    size_t length = strlen(text), size = strlen(suffix);
    return length >= size && strcmp(text + length - size, suffix) == 0;
}

// Queues response with status and releases it; the status, for the log.
unsigned int Queue(struct MHD_Connection* connection, unsigned int status, struct MHD_Response* response)
{
    // Nothing is queued here; the 500 is only what the log shows.
    if (response == nullptr)
        return 500;
    MHD_queue_response(connection, status, response);
    // This drops the caller's reference; the library keeps its own until the response is sent.
    MHD_destroy_response(response);
    return status;
}

unsigned int SendText(struct MHD_Connection* connection, unsigned int status, const char* text)
{
    // Copied because callers may pass a local buffer, as Answer does with its 403 text.
    struct MHD_Response* response =
        MHD_create_response_from_buffer(strlen(text), const_cast<char*>(text), MHD_RESPMEM_MUST_COPY);
    if (response != nullptr)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    return Queue(connection, status, response);
}

// A path joined to the root, in a new buffer of PATH_MAX bytes; false when
// it does not fit.
bool Join(char* out, const char* root, const char* path, const char* name)
{
    return snprintf(out, PATH_MAX, "%s%s%s", root, path, name) < PATH_MAX;
}

struct HeaderCopy {
    CCgiEnvironment* environment;
};

// Request headers become HTTP_NAME variables. The body's type and length
// have variables of their own, and a "Proxy" header must never reach a
// program as HTTP_PROXY, which libraries take for their proxy setting.
enum MHD_Result CopyHeader(void* copy, enum MHD_ValueKind, const char* key, const char* value)
{
    // MHD_YES goes on to the next header; MHD_NO would end the walk and lose the rest.
    if (strcasecmp(key, "Content-Type") == 0 || strcasecmp(key, "Content-Length") == 0 ||
        strcasecmp(key, "Proxy") == 0)
        return MHD_YES;
    char name[256] = "HTTP_";
    // Starts behind the prefix: Accept-Language becomes HTTP_ACCEPT_LANGUAGE. A header's name is
    // cut to 250 characters, leaving the last byte for the NUL.
    size_t at = 5;
    for (const char* p = key; *p != '\0' && at + 1 < sizeof name; p++)
        name[at++] = *p == '-' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    name[at] = '\0';
    static_cast<HeaderCopy*>(copy)->environment->Set(name, value != nullptr ? value : "");
    return MHD_YES;
}

// The numeric address and port of a socket address.
bool NumericAddress(const struct sockaddr* address, char* host, size_t hostSize, char* port, size_t portSize)
{
    // The size must match the family; whatever is not IPv6 is taken for IPv4. The numeric flags
    // avoid a name lookup per request.
    socklen_t size = address->sa_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
    return getnameinfo(address, size, host, static_cast<socklen_t>(hostSize), port, static_cast<socklen_t>(portSize),
                       NI_NUMERICHOST | NI_NUMERICSERV) == 0;
}

const char kNotFoundPage[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Not found</title></head>"
    "<body><h1>Not found</h1><p>Nothing is served at this address.</p></body></html>\n";

}  // namespace

CDevServer::CDevServer(const CServeOptions& options) : options_(options), daemon_(nullptr)
{
    // Counts the page runs that may still start; a thread takes one in AnswerPage and waits at
    // zero.
    sem_init(&children_, 0, kChildren);
    port_[0] = '\0';
}

CDevServer::~CDevServer()
{
    // Stopping ends the connection threads first, as one could still be using the semaphore.
    Stop();
    sem_destroy(&children_);
}

bool CDevServer::Start(int listener, bool ipv6, const char*, unsigned int port)
{
    // Written before the daemon starts, because connection threads read it without a lock.
    snprintf(port_, sizeof port_, "%u", port);
    // A thread per connection lets Handle block on a page's run without holding up other requests.
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    // The port argument is 0 since the listener is already open. The limit and the timeout, in
    // seconds, are read as unsigned int from the variable arguments, hence the cast and the
    // suffix.
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &CDevServer::Handle, this,
                               MHD_OPTION_LISTEN_SOCKET, listener,
                               MHD_OPTION_URI_LOG_CALLBACK, &CDevServer::Begin, this,
                               MHD_OPTION_NOTIFY_COMPLETED, &CDevServer::Completed, this,
                               MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(kConnections),
                               MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_END);
    // The caller gives up the listener either way: it is closed here on failure, otherwise by the
    // library when the daemon stops.
    if (daemon_ == nullptr)
        close(listener);
    return daemon_ != nullptr;
}

void CDevServer::Stop()
{
    if (daemon_ != nullptr)
        MHD_stop_daemon(daemon_);
    // Makes a second Stop, such as the destructor's, do nothing.
    daemon_ = nullptr;
}

// The library hands over the target as the client sent it, before it is
// decoded; the state made here comes back to every later call.
void* CDevServer::Begin(void*, const char* uri, struct MHD_Connection*)
{
    // A failed allocation gives null, which Handle turns into a closed connection.
    return new (std::nothrow) CRequestState(uri != nullptr ? uri : "", NowMilliseconds());
}

void CDevServer::Completed(void*, struct MHD_Connection*, void** state, enum MHD_RequestTerminationCode)
{
    delete static_cast<CRequestState*>(*state);
    *state = nullptr;
}

enum MHD_Result CDevServer::Handle(void* self, struct MHD_Connection* connection, const char*, const char* method,
                                   const char* version, const char* upload, size_t* uploadSize, void** opaque)
{
    CRequestState* state = static_cast<CRequestState*>(*opaque);
    if (state == nullptr || state->Target() == nullptr)
        return MHD_NO;
    // The library's first call brings the headers only; a response queued then would cut off the
    // body, so the work waits for later calls.
    if (state->Begin())
        return MHD_YES;
    // A body arrives in pieces, and setting the size to 0 reports a piece as taken. Past the limit
    // the pieces are still accepted, and the 413 follows once the upload is over. A failed Append
    // ends the same way.
    if (*uploadSize > 0) {
        if (state->Body().Length() + *uploadSize > kLongestBody || !state->Body().Append(upload, *uploadSize))
            state->SetTooLarge();
        *uploadSize = 0;
        return MHD_YES;
    }
    // Reached with no upload data left, which is the library's sign that the request is complete.
    unsigned int status = static_cast<CDevServer*>(self)->Answer(connection, method, version, state);
    printf("%s %s %u %lld ms\n", method, state->Target(), status, NowMilliseconds() - state->Started());
    fflush(stdout);
    return MHD_YES;
}

unsigned int CDevServer::Answer(struct MHD_Connection* connection, const char* method, const char* version,
                                CRequestState* state)
{
    if (state->TooLarge())
        return SendText(connection, 413, "The request body is too large.\n");
    CUrlPath url;
    if (!url.Setup(state->Target()))
        return SendText(connection, 400, "The request's path is not valid.\n");
    EPathRule rule = CheckPath(url.Path(), options_.ShowSources());
    if (rule != kPathAllowed) {
        char text[256];
        snprintf(text, sizeof text, "%s\n", PathRuleText(rule));
        return SendText(connection, 403, text);
    }
    return AnswerFile(connection, method, version, state, url.Path(), url.Query());
}

// Whether a path with every link resolved lies in the served folder.
bool CDevServer::IsInside(const char* resolved) const
{
    size_t length = strlen(options_.Root());
    if (strncmp(resolved, options_.Root(), length) != 0)
        return false;
    // With root /srv/site, /srv/site2/a passes the comparison above but has '2' where the folder's
    // name must end. Root / needs its own case, as its slash is already counted in length.
    return resolved[length] == '\0' || resolved[length] == '/' || strcmp(options_.Root(), "/") == 0;
}

unsigned int CDevServer::AnswerFile(struct MHD_Connection* connection, const char* method, const char* version,
                                    CRequestState* state, const char* urlPath, const char* query)
{
    // file is the path on disk and page the matching URL path; both gain the index name when a
    // folder is asked for. The checks on the resolved path come after that, so they cover index
    // files too.
    char file[PATH_MAX], page[PATH_MAX];
    if (!Join(file, options_.Root(), urlPath, "") || snprintf(page, sizeof page, "%s", urlPath) >= PATH_MAX)
        return SendText(connection, 414, "The request's path is too long.\n");
    struct stat status;
    if (stat(file, &status) == 0 && S_ISDIR(status.st_mode)) {
        if (!EndsWith(urlPath, "/")) {
            // Relative links of the folder's page resolve against its URL.
            char location[PATH_MAX];
            const char* target = state->Target();
            // Built from the target as sent, so its escapes stay: /docs?x=1 becomes /docs/?x=1.
            size_t pathLength = strcspn(target, "?");
            snprintf(location, sizeof location, "%.*s/%s", static_cast<int>(pathLength), target,
                     target + pathLength);
            struct MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
            if (response != nullptr)
                MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, location);
            return Queue(connection, 301, response);
        }
        bool found = false;
        for (const char* name : kIndexNames) {
            if (Join(file, options_.Root(), urlPath, name) && stat(file, &status) == 0 && S_ISREG(status.st_mode)) {
                snprintf(page, sizeof page, "%s%s", urlPath, name);
                found = true;
                break;
            }
        }
        // A folder without an index file is not listed; it counts as not found.
        if (!found)
            return AnswerNotFound(connection);
    }
    char resolved[PATH_MAX];
    // Missing files give 404; other failures, such as a folder that may not be searched or a loop
    // of links, give 403.
    if (realpath(file, resolved) == nullptr)
        return errno == ENOENT || errno == ENOTDIR ? AnswerNotFound(connection)
                                                   : SendText(connection, 403, "This file cannot be read.\n");
    // A link may lead out of the folder, or to a name that is refused.
    if (!IsInside(resolved) ||
        CheckPath(resolved + strlen(options_.Root()), options_.ShowSources()) != kPathAllowed)
        return SendText(connection, 403, "This file is not served.\n");
    // Leaves out FIFOs, sockets and devices; opening a FIFO could block the thread.
    if (stat(resolved, &status) != 0 || !S_ISREG(status.st_mode))
        return SendText(connection, 403, "This file is not served.\n");
    // The name in page decides, index name included. A page gets the joined path, while a static
    // file is read by its resolved one.
    if (EndsWith(page, kPageSuffix))
        return AnswerPage(connection, method, version, state, page, file, query);
    return AnswerStatic(connection, method, resolved);
}

unsigned int CDevServer::AnswerStatic(struct MHD_Connection* connection, const char* method, const char* file)
{
    if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0) {
        struct MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        if (response != nullptr)
            MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        return Queue(connection, 405, response);
    }
    // Close-on-exec keeps the descriptor out of page programs that other threads start meanwhile.
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0)
        return SendText(connection, 403, "This file cannot be read.\n");
    // Taken from the open descriptor, so the size belongs to the very file being sent even if its
    // name now leads elsewhere.
    if (fstat(fd, &status) != 0) {
        close(fd);
        return SendText(connection, 403, "This file cannot be read.\n");
    }
    // The response owns the descriptor from here on, also on failure.
    struct MHD_Response* response = MHD_create_response_from_fd(static_cast<uint64_t>(status.st_size), fd);
    if (response == nullptr) {
        close(fd);
        return 500;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, ContentTypeOf(file));
    // Every edit shows on the next request.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    return Queue(connection, 200, response);
}

// The site's own 404.html where it has one.
unsigned int CDevServer::AnswerNotFound(struct MHD_Connection* connection)
{
    char file[PATH_MAX];
    struct stat status;
    int fd = -1;
    // fd stays -1 unless open succeeds, so the close below covers a 404.html that opened but is no
    // regular file.
    if (Join(file, options_.Root(), "/404.html", "") && (fd = open(file, O_RDONLY | O_CLOEXEC)) >= 0 &&
        fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        struct MHD_Response* response = MHD_create_response_from_fd(static_cast<uint64_t>(status.st_size), fd);
        if (response != nullptr)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
        else
            close(fd);
        return Queue(connection, 404, response);
    }
    if (fd >= 0)
        close(fd);
    struct MHD_Response* response = MHD_create_response_from_buffer(
        sizeof kNotFoundPage - 1, const_cast<char*>(kNotFoundPage), MHD_RESPMEM_PERSISTENT);
    if (response != nullptr)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
    return Queue(connection, 404, response);
}

// The variables a web server sets for a CGI program, over what the program
// needs of this process's own environment.
bool CDevServer::SetPageEnvironment(CCgiEnvironment* environment, struct MHD_Connection* connection,
                                    const char* method, const char* version, CRequestState* state,
                                    const char* urlPath, const char* file, const char* query) const
{
    // Set joins the values of a repeated name instead of replacing them, so nothing set below may
    // be a name that Inherit lets through.
    environment->Inherit(environ);
    environment->Set("GATEWAY_INTERFACE", "CGI/1.1");
    environment->Set("SERVER_SOFTWARE", "pelm-serve");
    environment->Set("SERVER_PROTOCOL", version);
    // Plain HTTP only: pages that compare a form's Origin with the request
    // need the scheme.
    environment->Set("REQUEST_SCHEME", "http");
    environment->Set("REQUEST_METHOD", method);
    environment->Set("REQUEST_URI", state->Target());
    environment->Set("SCRIPT_NAME", urlPath);
    environment->Set("SCRIPT_FILENAME", file);
    environment->Set("PATH_INFO", urlPath);
    // The program finds its document by this path and answers with the error page when it is
    // missing.
    environment->Set("PATH_TRANSLATED", file);
    environment->Set("DOCUMENT_ROOT", options_.Root());
    environment->Set("QUERY_STRING", query);
    environment->Set("REDIRECT_STATUS", "200");
    environment->Set("SERVER_PORT", port_);
    const union MHD_ConnectionInfo* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (client != nullptr && client->client_addr != nullptr &&
        NumericAddress(client->client_addr, host, sizeof host, port, sizeof port)) {
        environment->Set("REMOTE_ADDR", host);
        environment->Set("REMOTE_PORT", port);
    }
    const char* hostHeader = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    char serverName[256];
    snprintf(serverName, sizeof serverName, "%s", hostHeader != nullptr ? hostHeader : "localhost");
    // "name:port" and "[v6]:port" lose their port.
    char* colon = strrchr(serverName, ':');
    // A bracket after the last colon means that the colon belongs to an IPv6 address without a
    // port, so nothing is cut.
    if (colon != nullptr && strchr(colon, ']') == nullptr)
        *colon = '\0';
    environment->Set("SERVER_NAME", serverName);
    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // The count is of the bytes received, so a chunked body without the header gets a length too,
    // and a declared empty body gets 0.
    if (length != nullptr || state->Body().Length() > 0) {
        char count[32];
        snprintf(count, sizeof count, "%zu", state->Body().Length());
        environment->Set("CONTENT_LENGTH", count);
    }
    if (type != nullptr)
        environment->Set("CONTENT_TYPE", type);
    HeaderCopy copy = {environment};
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CopyHeader, &copy);
    return environment->IsComplete();
}

unsigned int CDevServer::AnswerPage(struct MHD_Connection* connection, const char* method, const char* version,
                                    CRequestState* state, const char* urlPath, const char* file, const char* query)
{
    CCgiEnvironment environment;
    if (!SetPageEnvironment(&environment, connection, method, version, state, urlPath, file, query))
        return SendText(connection, 500, "Out of memory.\n");
    CPageRun run(options_.Program());
    // Waits for a free slot. It is given back right after the run, before any return, so an early
    // answer cannot lose it.
    sem_wait(&children_);
    EPageRunResult result = run.Execute(environment.Entries(), state->Body().Data(), state->Body().Length());
    sem_post(&children_);
    if (result == kRunNotStarted)
        return SendText(connection, 500, "pelm.cgi could not be started.\n");
    if (result == kRunTimedOut)
        return SendText(connection, 504, "The page did not answer in time.\n");
    // On the heap because its lines take 128 * 8192 bytes, 1 MiB, which is much for a connection
    // thread's stack.
    std::unique_ptr<CCgiAnswer> answer(new (std::nothrow) CCgiAnswer);
    if (answer == nullptr)
        return SendText(connection, 500, "Out of memory.\n");
    if (!answer->Parse(run.Output().Data(), run.Output().Length()))
        return SendText(connection, 502, "pelm.cgi wrote no valid CGI answer (see its lines above).\n");
    // Copied because the body points into run's output, which ends with this call while the
    // response may still be on its way.
    struct MHD_Response* response = MHD_create_response_from_buffer(
        answer->BodyLength(), const_cast<char*>(answer->Body()), MHD_RESPMEM_MUST_COPY);
    bool valid = response != nullptr;
    // The library sends no header line with an empty value; such a line
    // says nothing and is left out.
    for (size_t i = 0; valid && i < answer->HeaderCount(); i++) {
        if (answer->HeaderValue(i)[0] != '\0')
            valid = MHD_add_response_header(response, answer->HeaderName(i), answer->HeaderValue(i)) == MHD_YES;
    }
    unsigned int status = answer->Status();
    // A response that was not queued is still this method's to release.
    if (!valid) {
        if (response != nullptr)
            MHD_destroy_response(response);
        return SendText(connection, 502, "pelm.cgi wrote a header line that cannot be sent.\n");
    }
    return Queue(connection, status, response);
}
