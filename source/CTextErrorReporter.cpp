/*
 * Writes errors and warnings straight to a stdio stream and keeps nothing of them but a count.
 */
#include "CTextErrorReporter.h"

CTextErrorReporter::CTextErrorReporter(FILE* out) : out_(out), count_(0) {}

void CTextErrorReporter::Add(EError code, const char* message, const char* detail)
{
    // Counts calls, so a library message arriving in three pieces adds three.
    count_++;
    if (code == kErrLibraryMessage) {
        fputs(message != nullptr ? message : "", out_);
        return;
    }
    fputs(message != nullptr ? message : "", out_);
    if (detail != nullptr)
        fprintf(out_, " (%s)", detail);
    fputc('\n', out_);
}

void CTextErrorReporter::Report() {}

void CTextErrorReporter::Warn(const char* text)
{
    count_++;
    fprintf(out_, "%s\n", text);
}
