/*
 * Collects notes about the running answer in one record, reached through a static pointer. Install
 * comes first: until then, and after the current record is destroyed, the notes do nothing.
 */
#include "answer/CAnswerRecord.h"

#include <stdlib.h>
#include <string.h>

static CAnswerRecord* g_current = nullptr;

CAnswerRecord::CAnswerRecord()
    : files_(), varies_(false), modifications_(false), choice_(kEtagUnset), committed_(nullptr),
      committedCount_(0)
{
}

CAnswerRecord::~CAnswerRecord()
{
    // A newer record may have been installed meanwhile; it stays current.
    if (g_current == this)
        g_current = nullptr;
    files_.End();
    for (int i = 0; i < committedCount_; i++)
        free(committed_[i]);
    free(committed_);
}

void CAnswerRecord::Install()
{
    g_current = this;
    files_.Begin();
}

void CAnswerRecord::NoteVaries()
{
    if (g_current != nullptr)
        g_current->varies_ = true;
}

void CAnswerRecord::NoteModifications()
{
    if (g_current != nullptr)
        g_current->modifications_ = true;
}

void CAnswerRecord::NoteCommitted(const char* path)
{
    if (g_current == nullptr || path == nullptr)
        return;
    CAnswerRecord* record = g_current;
    size_t size = sizeof(char*) * static_cast<size_t>(record->committedCount_ + 1);
    char** grown = static_cast<char**>(realloc(record->committed_, size));
    if (grown == nullptr)
        return;
    // Stored before the copy is tried, because realloc may have freed the old array. The count
    // rises only with a copy in place, so no counted entry is null.
    record->committed_ = grown;
    char* copy = strdup(path);
    if (copy != nullptr)
        record->committed_[record->committedCount_++] = copy;
}

void CAnswerRecord::NoteEtagChoice(bool wanted)
{
    if (g_current != nullptr)
        g_current->choice_ = wanted ? kEtagYes : kEtagNo;
}
