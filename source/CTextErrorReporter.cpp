#include "CTextErrorReporter.h"

void CTextErrorReporter::Report(const CErrorList& errors)
{
    for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry()) {
        const char* message = entry->Message() != nullptr ? entry->Message() : "";
        if (entry->Code() == kErrLibraryMessage) {
            fputs(message, out_);
            continue;
        }
        fputs(message, out_);
        if (entry->Detail() != nullptr)
            fprintf(out_, " (%s)", entry->Detail());
        fputc('\n', out_);
    }
}
