// The view of a viewer page: one output branch, chosen by the user agent,
// gives the header lines and the body tasks.
#ifndef PELM_CVIEWER_H
#define PELM_CVIEWER_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "views/CView.h"

class CDocument;
class CRequestContext;

class CViewer : public CView {
public:
    CViewer();
    ~CViewer() override;

    // Builds the task lists from the page; on false the caller destroys the view.
    bool Setup(CDocument* document, xmlNodePtr root);
    bool Prepare() override;
    void Output(COutputStream* stream) override;

private:
    bool IsChosen(CDocument* document, xmlNodePtr child) const;
    bool Matches(CDocument* document, xmlNodePtr output) const;
    bool ProcessOutput(CDocument* document, xmlNodePtr output, xmlNsPtr pageNs);
    // Whether any output of the root has a ua attribute.
    static bool ChoosesByUserAgent(xmlNodePtr root, xmlNsPtr pageNs);

    CList headerTasks_;
    CList bodyTasks_;
    // The content type of the first output chosen; null before one is.
    xmlChar* contentType_;
    bool choosesByUserAgent_;
    // The page is the answer; the request's context says whether a page it
    // embeds chose by the user agent. Borrowed; null for an embedded page.
    CRequestContext* answerContext_;
};

#endif
