#include "errors/CTextErrorReporter.h"

// Warnings come in their final form; an error reads "DETAIL: error:
// MESSAGE", since its detail names the file or place it is about.
void CTextErrorReporter::Report(const CErrorList& errors)
{
    for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry()) {
        const char* message = entry->Message() != nullptr ? entry->Message() : "";
        if (entry->Code() == kErrLibraryMessage) {
            fputs(message, out_);
            continue;
        }
        if (entry->Code() == kNoteWarning)
            fprintf(out_, "%s\n", message);
        else if (entry->Detail() != nullptr)
            fprintf(out_, "%s: error: %s\n", entry->Detail(), message);
        else
            fprintf(out_, "error: %s\n", message);
    }
}
