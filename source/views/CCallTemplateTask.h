// The call-template task: embeds the complete output of another page.
#ifndef PELM_CCALLTEMPLATETASK_H
#define PELM_CCALLTEMPLATETASK_H

#include "page/CTaskBase.h"
#include "views/CView.h"

class CCallTemplateTask : public CTaskBase {
public:
    CCallTemplateTask();
    ~CCallTemplateTask() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute() override;
    void Output(COutputStream* stream) override;

    // How many pages deep calls may nest below the requested page.
    enum { kMaxNesting = 32 };

private:
    CDocument* document_;
    CView* view_;
};

#endif
