// The viewer: picks the output branches that match the user agent until one
// of them has given a body task, and answers with their header lines, an
// empty line and the body tasks' output.
#include "views/CViewer.h"

#include <libxml/globals.h>
#include <memory>
#include <new>

#include "base/CXmlString.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "xml/Namespaces.h"
#include "page/PageVocabulary.h"
#include "views/CHeaderLines.h"
#include "views/CHeaderTask.h"
#include "views/CreateTask.h"

CViewer::CViewer() : contentType_(nullptr), choosesByUserAgent_(false), answerContext_(nullptr) {}

CViewer::~CViewer()
{
    bodyTasks_.Clear();
    headerTasks_.Clear();
    xmlFree(contentType_);
}

bool CViewer::ChoosesByUserAgent(xmlNodePtr root, xmlNsPtr pageNs)
{
    for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
        if (IsPageElement(child, pageNs) && HasName(child, "output") &&
            xmlHasProp(child, AsXml("ua")) != nullptr)
            return true;
    }
    return false;
}

// Whichever output is chosen, another user agent could get another: every
// answer of a page that chooses by it says so, and so does the answer of a
// page that embeds one.
bool CViewer::Setup(CDocument* document, xmlNodePtr root)
{
    xmlNsPtr pageNs = FindPageNamespace(root);
    CRequestContext* context = document->GetContext();
    choosesByUserAgent_ = ChoosesByUserAgent(root, pageNs);
    if (choosesByUserAgent_ && context != nullptr)
        context->NoteUserAgentChoice();
    if (document->IsDirect())
        answerContext_ = context;
    for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
        if (IsPageElement(child, pageNs)) {
            if (IsChosen(document, child) && !ProcessOutput(document, child, pageNs))
                return false;
            continue;
        }
        CTaskBase* command = nullptr;
        if (!IsBlankText(child) && FindXUpdateNamespace(child) != nullptr &&
            !AddModifications(document, child, &bodyTasks_, &command))
            return false;
    }
    return true;
}

// Only the first branches are chosen, up to the one that gives a body task.
bool CViewer::IsChosen(CDocument* document, xmlNodePtr child) const
{
    return PageElementOf(child) == kPageOutput && bodyTasks_.IsEmpty() && Matches(document, child);
}

// An output without ua matches every request; one with ua only a user agent
// that holds it, in any ASCII letter case.
bool CViewer::Matches(CDocument* document, xmlNodePtr output) const
{
    CXmlString ua(xmlGetProp(output, AsXml("ua")));
    if (ua.IsNull())
        return true;
    CAnswerRecord::NoteVaries();
    CRequest* request = document->GetRequest();
    const xmlChar* userAgent = request != nullptr ? request->UserAgent() : nullptr;
    // A request without a user agent matches only outputs without ua, also
    // when ua is empty (which would otherwise occur in any text).
    return userAgent != nullptr && userAgent[0] != '\0' && xmlStrcasestr(userAgent, ua.Get()) != nullptr;
}

bool CViewer::ProcessOutput(CDocument* document, xmlNodePtr output, xmlNsPtr pageNs)
{
    NoteEtagChoice(document, output);
    // Of the automatic lines the first stands: one answer, one type.
    if (contentType_ == nullptr) {
        contentType_ = xmlGetProp(output, AsXml("content-type"));
        if (contentType_ == nullptr)
            contentType_ = xmlStrdup(AsXml("text/html"));
        if (contentType_ == nullptr) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
    }
    for (xmlNodePtr child = output->children; child != nullptr; child = child->next) {
        if (!IsPageElement(child, pageNs))
            continue;
        bool isBody = true;
        CTaskBase* created;
        if (!CreateTask(child, &created, &isBody))
            return false;
        std::unique_ptr<CTaskBase> task(created);
        if (task == nullptr)
            continue;
        if (!task->Setup(document, child))
            return false;
        (isBody ? bodyTasks_ : headerTasks_).Append(task.release());
    }
    return true;
}

bool CViewer::Prepare()
{
    return ExecuteHeadersThenBody(headerTasks_, bodyTasks_);
}

void CViewer::Output(COutputStream* stream)
{
    bool varies = choosesByUserAgent_ || (answerContext_ != nullptr && answerContext_->ChoosesByUserAgent());
    CHeaderLines(contentType_, varies).Write(headerTasks_, stream);
    stream->WriteString("\n");
    OutputTasks(bodyTasks_, stream);
}
