// The placeholder task: sets up, executes and writes nothing.
#include "views/CNullTask.h"

bool CNullTask::Setup(CDocument* document, xmlNodePtr element)
{
    (void)document;
    (void)element;
    return true;
}

bool CNullTask::Execute()
{
    return true;
}

void CNullTask::Output(COutputStream* stream)
{
    (void)stream;
}
