// One collected error: its code, message and optional detail.
#ifndef PELM_CERRORENTRY_H
#define PELM_CERRORENTRY_H

#include "CListItem.h"

class CErrorEntry : public CListItem {
public:
    // Copies message and detail; either may be null. A copy that fails leaves
    // the field absent, which IsComplete reports.
    CErrorEntry(int code, const char* message, const char* detail);
    ~CErrorEntry() override;

    bool IsComplete() const;
    int Code() const { return code_; }
    const char* Message() const { return message_; }
    const char* Detail() const { return detail_; }

private:
    int code_;
    char* message_;
    char* detail_;
    bool complete_;
};

#endif
