// One collected error: its error, message and optional detail.
#ifndef PELM_CERRORENTRY_H
#define PELM_CERRORENTRY_H

#include "base/CListItem.h"
#include "errors/ErrorTable.h"

class CErrorEntry : public CListItem {
public:
    // Copies message and detail; either may be null. A copy that fails leaves
    // the field absent, which IsComplete reports.
    CErrorEntry(EError code, const char* message, const char* detail);
    ~CErrorEntry() override;

    bool IsComplete() const;
    EError Code() const { return code_; }
    const char* Message() const { return message_; }
    const char* Detail() const { return detail_; }
    // The refusal of a method names the allowed ones in its text; its detail
    // is the bare list, for the Allow line.
    bool DetailInText() const { return code_ == kErrMethodNotAllowed; }
    // The text holds request data (a library message, the method's name).
    bool TextNeedsEscaping() const { return code_ == kErrLibraryMessage || code_ == kErrMethodNotAllowed; }
    const CErrorEntry* NextEntry() const { return static_cast<const CErrorEntry*>(Next()); }

private:
    EError code_;
    char* message_;
    char* detail_;
    bool complete_;
};

#endif
