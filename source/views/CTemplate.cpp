// The template view. Set-up walks the page content and hangs every task on
// its node (the node's _private field); output writes the content back as
// markup, letting each attached task write in place of its node.
#include "CTemplate.h"

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <new>

#include "../CErrorReporter.h"
#include "../Namespaces.h"
#include "../xupdate/CXUpdate.h"
#include "CNullTask.h"
#include "../CTaskBase.h"
#include "CreateTask.h"

CTemplate::CTemplate() : content_(nullptr) {}

CTemplate::~CTemplate()
{
    bodyTasks_.Clear();
    headerTasks_.Clear();
}

bool CTemplate::Setup(CDocument* document, xmlNodePtr root)
{
    content_ = root->children;
    return Walk(document, content_, FindPageNamespace(root));
}

bool CTemplate::Walk(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (IsPageElement(node, pageNs)) {
            if (!AddTask(document, node))
                return false;
            continue;
        }
        if (FindXUpdateNamespace(node) != nullptr) {
            if (!AddModifications(document, node))
                return false;
            continue;
        }
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr &&
            !Walk(document, node->children, pageNs))
            return false;
    }
    return true;
}

// A header task writes in the header block; its node gets a placeholder so
// that nothing is written where it stands.
bool CTemplate::AddTask(CDocument* document, xmlNodePtr node)
{
    bool isBody = true;
    CTaskBase* task;
    if (!CreateTask(node, &task, &isBody))
        return false;
    if (task == nullptr)
        return true;
    if (!task->Setup(document, node)) {
        delete task;
        return false;
    }
    if (isBody) {
        bodyTasks_.Append(task);
        node->_private = task;
        return true;
    }
    headerTasks_.Append(task);
    CTaskBase* placeholder = new (std::nothrow) CNullTask();
    if (placeholder == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    bodyTasks_.Append(placeholder);
    node->_private = placeholder;
    return true;
}

bool CTemplate::AddModifications(CDocument* document, xmlNodePtr node)
{
    CTaskBase* command = CreateModifications(document, node);
    if (command == nullptr)
        return false;
    bodyTasks_.Append(command);
    node->_private = command;
    return true;
}

bool CTemplate::Prepare()
{
    return ExecuteTasks(headerTasks_) && ExecuteTasks(bodyTasks_);
}

void CTemplate::Output(COutputStream* stream)
{
    OutputTasks(headerTasks_, stream);
    stream->WriteString("\n");
    OutputNodes(stream, content_);
}

void CTemplate::OutputNodes(COutputStream* stream, xmlNodePtr node)
{
    for (; node != nullptr; node = node->next) {
        if (node->_private != nullptr) {
            static_cast<CTaskBase*>(node->_private)->Output(stream);
            continue;
        }
        if (node->type == XML_ELEMENT_NODE) {
            OutputElement(stream, node);
            continue;
        }
        if (node->content == nullptr)
            continue;
        xmlChar* text = xmlEncodeEntitiesReentrant(node->doc, node->content);
        stream->WriteText(text);
        xmlFree(text);
    }
}

static void WritePrefix(COutputStream* stream, xmlNsPtr ns)
{
    if (ns == nullptr || ns->prefix == nullptr)
        return;
    stream->WriteText(ns->prefix);
    stream->WriteString(":");
}

void CTemplate::OutputElement(COutputStream* stream, xmlNodePtr element)
{
    stream->WriteString("<");
    WritePrefix(stream, element->ns);
    stream->WriteText(element->name);
    if (element->nsDef != nullptr)
        OutputNamespaces(stream, element->nsDef);
    if (element->properties != nullptr)
        OutputAttributes(stream, element->properties);
    if (element->children == nullptr) {
        stream->WriteString(" />");
        return;
    }
    stream->WriteString(">");
    OutputNodes(stream, element->children);
    stream->WriteString("</");
    WritePrefix(stream, element->ns);
    stream->WriteText(element->name);
    stream->WriteString(">");
}

void CTemplate::OutputNamespaces(COutputStream* stream, xmlNsPtr declaration)
{
    for (; declaration != nullptr; declaration = declaration->next) {
        if (declaration->type != XML_NAMESPACE_DECL || declaration->href == nullptr)
            continue;
        // The xml prefix is bound by definition and must never be declared.
        if (xmlStrEqual(declaration->prefix, reinterpret_cast<const xmlChar*>("xml")))
            return;
        stream->WriteString(" xmlns");
        if (declaration->prefix != nullptr) {
            stream->WriteString(":");
            stream->WriteText(declaration->prefix);
        }
        stream->WriteString("=");
        stream->WriteQuotedValue(declaration->href);
    }
}

// The value is the attribute's first value node, written as parsed: the
// page's own escapes are not restored.
void CTemplate::OutputAttributes(COutputStream* stream, xmlAttrPtr attribute)
{
    static const xmlChar kEmpty[] = "";
    for (; attribute != nullptr; attribute = attribute->next) {
        stream->WriteString(" ");
        WritePrefix(stream, attribute->ns);
        stream->WriteText(attribute->name);
        stream->WriteString("=");
        xmlNodePtr value = attribute->children;
        stream->WriteQuotedValue(value != nullptr && value->content != nullptr ? value->content : kEmpty);
    }
}
