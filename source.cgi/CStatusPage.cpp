/*
 * Answers the ping and status paths, the latter from the counters that the server's processes
 * share. Answer() asks Requested() whether the request is for one of them; if not, it returns
 * false and writes nothing, so the caller can go on. The status goes out as text or JSON, both
 * built from Take(), which copies the totals into a snapshot, and then from a second walk over the
 * slots for the list of workers. That walk reads live values, so the list can differ slightly from
 * the totals above it.
 */
#include "CStatusPage.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

namespace {

// The counters read once, so that the lines of one answer agree.
struct SSnapshot {
    // startTime and now are wall-clock seconds, unlike the milliseconds of CServerStatus::Now()
    // used for a request's age.
    long long startTime;
    long long now;
    unsigned long long values[15];
    long long slowest;
    char slowestPage[kSlowestPageBytes];
    int workers;
    int busy;
    int idle;
};

// Names of values[], in their order, as the text and the JSON show them.
const char* const kTextNames[] = {"requests", "answers 1xx", "answers 2xx", "answers 3xx", "answers 4xx",
                                  "answers 5xx", "deadlines reached", "lock waits", "lock timeouts",
                                  "locks broken", "commits recovered", "workers started", "workers killed",
                                  "workers recycled", "reloads"};
// A new counter needs the same place in both name lists and in sources[] in Take(), and a larger
// values[]; a name at the wrong index would label another counter's number.
const char* const kJsonNames[] = {"requests", "answers_1xx", "answers_2xx", "answers_3xx", "answers_4xx",
                                  "answers_5xx", "deadlines_reached", "lock_waits", "lock_timeouts",
                                  "locks_broken", "commits_recovered", "workers_started", "workers_killed",
                                  "workers_recycled", "reloads"};

unsigned long long Load(const unsigned long long& value)
{
    // Workers may write while this reads. Relaxed order gives a whole value for one counter but no
    // order between counters, so the answers need not add up to the requests at a given moment.
    return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

int LoadInt(const int& value)
{
    return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

SSnapshot Take(const SServerCounters& counters)
{
    SSnapshot snapshot = {};
    snapshot.startTime = counters.startTime;
    snapshot.now = static_cast<long long>(time(nullptr));
    const unsigned long long* sources[] = {
        &counters.requests,      &counters.answers[0],       &counters.answers[1],      &counters.answers[2],
        &counters.answers[3],    &counters.answers[4],       &counters.deadlinesReached, &counters.lockWaits,
        &counters.lockTimeouts,  &counters.locksBroken,      &counters.commitsRecovered, &counters.workersStarted,
        &counters.workersKilled, &counters.workersRecycled,  &counters.reloads};
    for (size_t i = 0; i < sizeof sources / sizeof sources[0]; i++)
        snapshot.values[i] = Load(*sources[i]);
    snapshot.slowest = __atomic_load_n(&counters.slowestMilliseconds, __ATOMIC_RELAXED);
    snprintf(snapshot.slowestPage, sizeof snapshot.slowestPage, "%s", counters.slowestPage);
    for (const SWorkerSlot& slot : counters.slots) {
        int state = LoadInt(slot.state);
        // Retiring workers are left out of the totals but stay in the worker list. After a reload
        // with 4 workers, the page can say "workers: 4" and list 8 until the old ones exit.
        if (state == kSlotFree || LoadInt(slot.retiring) != 0)
            continue;
        // A starting worker counts here but is neither busy nor idle, so those two can add up to
        // less.
        snapshot.workers++;
        snapshot.busy += state == kSlotBusy;
        snapshot.idle += state == kSlotIdle;
    }
    return snapshot;
}

void Print(COutputStream* response, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Print(COutputStream* response, const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length <= 0)
        return;
    // vsnprintf() returns the length the whole text would have: for 600 the buffer holds 511
    // characters, and just those are written. The page name in the JSON goes through
    // WriteJsonString() instead, where no cut can drop the closing quote.
    size_t size = static_cast<size_t>(length);
    response->Write(line, size < sizeof line ? size : sizeof line - 1);
}

const char* StateName(int state)
{
    switch (state) {
    case kSlotStarting:
        return "starting";
    case kSlotIdle:
        return "idle";
    case kSlotBusy:
        return "busy";
    default:
        return "free";
    }
}

// The page as a JSON string's content: quotes, backslashes and control
// characters escaped.
void WriteJsonString(const char* text, COutputStream* response)
{
    for (const char* at = text; *at != '\0'; at++) {
        unsigned char byte = static_cast<unsigned char>(*at);
        if (byte == '"' || byte == '\\')
            Print(response, "\\%c", byte);
        else if (byte < 0x20)
            Print(response, "\\u%04x", byte);
        else
            response->Write(at, 1);
    }
}

const char kHeaders[] = "Cache-Control: no-store\n";

}  // namespace

// Returns one of the object's own pointers, so that Answer() can compare addresses. The match is
// exact, SCRIPT_NAME is tried before PATH_INFO, and the ping wins if both paths have the same
// text.
const char* CStatusPage::Requested(const CCgiVariables& variables) const
{
    const char* names[] = {"SCRIPT_NAME", "PATH_INFO"};
    for (const char* name : names) {
        const char* value = variables.Get(name);
        if (value == nullptr || value[0] == '\0')
            continue;
        if (pingPath_ != nullptr && strcmp(value, pingPath_) == 0)
            return pingPath_;
        if (statusPath_ != nullptr && strcmp(value, statusPath_) == 0)
            return statusPath_;
    }
    return nullptr;
}

// A field named "json", with or without a value.
static bool AsksForJson(const char* query)
{
    if (query == nullptr)
        return false;
    // For "a=1&json=0" the first field has a name of 1 character and is passed over; the second
    // has 4 and matches, whatever its value. "jsonp" has 5 and does not match. The "&" is stepped
    // over only if there, so the loop ends on the final null.
    for (const char* field = query; *field != '\0';) {
        size_t length = strcspn(field, "&");
        size_t name = strcspn(field, "=&");
        if (name == 4 && strncmp(field, "json", 4) == 0)
            return true;
        field += length;
        if (*field == '&')
            field++;
    }
    return false;
}

bool CStatusPage::Answer(const CCgiVariables& variables, const SServerCounters* counters,
                         COutputStream* response) const
{
    const char* path = Requested(variables);
    if (path == nullptr)
        return false;
    // The ping does not touch counters, while the status page needs them not to be null.
    if (path == pingPath_) {
        response->WriteString("Content-type: text/plain\n");
        response->WriteString(kHeaders);
        response->WriteString("\npong\n");
        return true;
    }
    if (AsksForJson(variables.Get("QUERY_STRING")))
        WriteJson(*counters, response);
    else
        WriteText(*counters, response);
    return true;
}

void CStatusPage::WriteText(const SServerCounters& counters, COutputStream* response)
{
    SSnapshot snapshot = Take(counters);
    response->WriteString("Content-type: text/plain; charset=UTF-8\n");
    response->WriteString(kHeaders);
    response->WriteString("\n");
    char started[64];
    time_t start = static_cast<time_t>(snapshot.startTime);
    struct tm utc;
    strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&start, &utc));
    Print(response, "start time: %s\n", started);
    Print(response, "start since: %lld\n", snapshot.now - snapshot.startTime);
    Print(response, "workers: %d\n", snapshot.workers);
    Print(response, "busy workers: %d\n", snapshot.busy);
    Print(response, "idle workers: %d\n", snapshot.idle);
    for (size_t i = 0; i < sizeof kTextNames / sizeof kTextNames[0]; i++)
        Print(response, "%s: %llu\n", kTextNames[i], snapshot.values[i]);
    Print(response, "slowest request: %lld ms %s\n", snapshot.slowest, snapshot.slowestPage);
    long long now = CServerStatus::Now();
    for (const SWorkerSlot& slot : counters.slots) {
        int state = LoadInt(slot.state);
        if (state == kSlotFree)
            continue;
        // Both times are on the clock of CServerStatus::Now(). state is read once for each slot,
        // so an age is shown only beside "busy".
        long long busyFor = state == kSlotBusy ? now - __atomic_load_n(&slot.busySince, __ATOMIC_RELAXED) : 0;
        Print(response, "worker %d: %s%s, %llu requests, %lld ms in request\n", LoadInt(slot.pid),
              StateName(state), LoadInt(slot.retiring) != 0 ? " (finishing)" : "", Load(slot.requests), busyFor);
    }
}

void CStatusPage::WriteJson(const SServerCounters& counters, COutputStream* response)
{
    SSnapshot snapshot = Take(counters);
    response->WriteString("Content-type: application/json\n");
    response->WriteString(kHeaders);
    response->WriteString("\n");
    Print(response, "{\"start_time\":%lld,\"start_since\":%lld,\"workers\":%d,\"busy_workers\":%d,"
                    "\"idle_workers\":%d",
          snapshot.startTime, snapshot.now - snapshot.startTime, snapshot.workers, snapshot.busy, snapshot.idle);
    for (size_t i = 0; i < sizeof kJsonNames / sizeof kJsonNames[0]; i++)
        Print(response, ",\"%s\":%llu", kJsonNames[i], snapshot.values[i]);
    Print(response, ",\"slowest_request\":{\"milliseconds\":%lld,\"page\":\"", snapshot.slowest);
    WriteJsonString(snapshot.slowestPage, response);
    response->WriteString("\"},\"worker_list\":[");
    long long now = CServerStatus::Now();
    // Stays empty until the first worker is listed, not just for the first slot, as free slots
    // print nothing; without any worker the list is [].
    const char* separator = "";
    for (const SWorkerSlot& slot : counters.slots) {
        int state = LoadInt(slot.state);
        if (state == kSlotFree)
            continue;
        long long busyFor = state == kSlotBusy ? now - __atomic_load_n(&slot.busySince, __ATOMIC_RELAXED) : 0;
        Print(response,
              "%s{\"pid\":%d,\"state\":\"%s\",\"finishing\":%s,\"requests\":%llu,"
              "\"request_milliseconds\":%lld}",
              separator, LoadInt(slot.pid), StateName(state), LoadInt(slot.retiring) != 0 ? "true" : "false",
              Load(slot.requests), busyFor);
        separator = ",";
    }
    response->WriteString("]}\n");
}
