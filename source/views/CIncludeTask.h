// The include task: copies a file's bytes into the response unchanged.
#ifndef PELM_CINCLUDETASK_H
#define PELM_CINCLUDETASK_H

#include "io/CInputStream.h"
#include "page/CTaskBase.h"

class CIncludeTask : public CTaskBase {
public:
    CIncludeTask();
    ~CIncludeTask() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute() override;
    void Output(COutputStream* stream) override;

private:
    CInputStream* file_;
};

#endif
