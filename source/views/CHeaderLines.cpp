#include "views/CHeaderLines.h"

#include <string.h>
#include <strings.h>

#include "base/XmlText.h"
#include "base/CByteBuffer.h"

#include "views/CHeaderTask.h"

static bool HasContentType(const CList& headerTasks)
{
    for (CListItem* item = headerTasks.First(); item != nullptr; item = item->Next()) {
        CHeaderTask* task = static_cast<CHeaderTask*>(item);
        if (task->IsContentType() && task->WritesLine())
            return true;
    }
    return false;
}

void CHeaderLines::Write(const CList& headerTasks, COutputStream* stream) const
{
    bool typeWritten = false;
    if (automaticType_ != nullptr && !HasContentType(headerTasks)) {
        stream->WriteString("Content-type: ");
        CHeaderTask::WriteField(stream, AsText(automaticType_),
                                static_cast<size_t>(xmlStrlen(automaticType_)));
        stream->WriteString("\n");
        typeWritten = true;
    }
    bool varyWritten = false;
    for (CListItem* item = headerTasks.First(); item != nullptr; item = item->Next()) {
        CHeaderTask* task = static_cast<CHeaderTask*>(item);
        if (task->IsContentType()) {
            // A computed value that came out empty writes no line.
            if (!typeWritten && task->WritesLine()) {
                task->Output(stream);
                typeWritten = true;
            }
        } else if (task->IsVary() && task->WritesLine()) {
            if (!varyWritten)
                WriteVary(headerTasks, stream);
            varyWritten = true;
        } else {
            task->Output(stream);
        }
    }
    if (!varyWritten && variesByUserAgent_)
        WriteVary(headerTasks, stream);
}

static bool IsListBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the comma-separated list holds the name, in any letter case.
static bool ListHolds(const char* list, const char* name, size_t length)
{
    while (*list != '\0') {
        size_t itemLength = strcspn(list, ",");
        if (itemLength == length && strncasecmp(list, name, length) == 0)
            return true;
        list += itemLength + (list[itemLength] == ',');
    }
    return false;
}

// Adds the comma-separated names of value to list ("a,b"), each once;
// false when out of memory.
static bool AddNames(const char* value, CByteBuffer* list)
{
    while (*value != '\0') {
        size_t length = strcspn(value, ",");
        const char* start = value;
        const char* end = value + length;
        while (start < end && IsListBlank(*start))
            start++;
        while (end > start && IsListBlank(end[-1]))
            end--;
        size_t nameLength = static_cast<size_t>(end - start);
        if (nameLength > 0 && !ListHolds(list->Text(), start, nameLength)) {
            if ((list->Length() > 0 && !list->Append(",", 1)) || !list->Append(start, nameLength))
                return false;
        }
        value += length + (value[length] == ',');
    }
    return true;
}

// One line for every Vary of the page and the automatic User-Agent; a "*"
// among them says all that can be said.
void CHeaderLines::WriteVary(const CList& headerTasks, COutputStream* stream) const
{
    CByteBuffer names;
    bool complete = true;
    for (CListItem* item = headerTasks.First(); item != nullptr; item = item->Next()) {
        CHeaderTask* task = static_cast<CHeaderTask*>(item);
        if (task->IsVary() && task->WritesLine() && task->Value() != nullptr)
            complete = complete && AddNames(AsText(task->Value()), &names);
    }
    if (variesByUserAgent_)
        complete = complete && AddNames("User-Agent", &names);
    stream->WriteString("Vary: ");
    if (ListHolds(names.Text(), "*", 1)) {
        stream->WriteString("*\n");
        return;
    }
    // What could not be joined for want of memory is better left out than
    // sent in part.
    const char* list = complete ? names.Text() : variesByUserAgent_ ? "User-Agent" : "";
    while (*list != '\0') {
        size_t length = strcspn(list, ",");
        CHeaderTask::WriteField(stream, list, length);
        list += length;
        if (*list == ',') {
            stream->WriteString(", ");
            list++;
        }
    }
    stream->WriteString("\n");
}
