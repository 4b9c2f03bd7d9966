// The view of a viewer page: one output branch, chosen by the user agent,
// gives the header lines and the body tasks.
#ifndef PELM_CVIEWER_H
#define PELM_CVIEWER_H

#include <libxml/tree.h>

#include "../CList.h"
#include "CView.h"

class CDocument;

class CViewer : public CView {
public:
    CViewer() = default;
    ~CViewer() override;

    // Builds the task lists from the page; on false the caller destroys the view.
    bool Setup(CDocument* document, xmlNodePtr root);
    bool Prepare() override;
    void Output(COutputStream* stream) override;

private:
    bool IsChosen(CDocument* document, xmlNodePtr child) const;
    bool Matches(CDocument* document, xmlNodePtr output) const;
    bool ProcessOutput(CDocument* document, xmlNodePtr output, xmlNsPtr pageNs);
    bool AddModifications(CDocument* document, xmlNodePtr node);

    CList headerTasks_;
    CList bodyTasks_;
};

#endif
