// The form body of a CGI run: the process's standard input.
#ifndef PELM_CSTANDARDINPUT_H
#define PELM_CSTANDARDINPUT_H

#include "request/CRequestInput.h"

class CStandardInput : public CRequestInput {
public:
    size_t Read(char* buffer, size_t size) override;
    int Descriptor() const override { return 0; }
    bool Broken() const override { return broken_; }

private:
    bool broken_ = false;
};

#endif
