// A view serves one loaded page: prepared once, then output once.
#ifndef PELM_CVIEW_H
#define PELM_CVIEW_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "io/COutputStream.h"

class CDocument;
class CTaskBase;

class CView {
public:
    virtual ~CView() = default;
    virtual bool Prepare() = 0;
    virtual void Output(COutputStream* stream) = 0;

protected:
    // True when node is an element whose namespace is the page declaration.
    static bool IsPageElement(xmlNodePtr node, xmlNsPtr pageNs);
    // True for whitespace-only text: page layout where a view reads
    // structure.
    static bool IsBlankText(xmlNodePtr node);
    // Executes each task of the list in order; false at the first failure.
    static bool ExecuteTasks(const CList& tasks);
    // Executes the header tasks, leaves one Status line among them, then
    // executes the body tasks; false at the first failure.
    static bool ExecuteHeadersThenBody(const CList& headerTasks, const CList& bodyTasks);
    // Passes the element's etag attribute, when it has one, to the answer
    // record; only the page the request names decides, not a nested one.
    static void NoteEtagChoice(CDocument* document, xmlNodePtr element);
    // Lets each task of the list write its output, in order.
    static void OutputTasks(const CList& tasks, COutputStream* stream);
    // Sets up the XUpdate command that node is and appends it to tasks,
    // which own it; *command is that command. Any other node of the XUpdate
    // namespace has no place where a view reads one: an error.
    static bool AddModifications(CDocument* document, xmlNodePtr node, CList* tasks, CTaskBase** command);
};

#endif
