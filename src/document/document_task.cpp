/*
 * Passes the document's environment to the base class's ExecuteAsync, which takes the environment
 * as an argument.
 */
#include "document/document_task.h"

#include "core/environment/document_environment.h"

TPdfError CPdfDocumentTask::ExecuteAsync(CPdfTaskHandlePtr* taskHandle)
{
    CPdfDocumentEnvironment* const environment = m_document->Environment();
    return environment ? ExecuteAsync(*environment, taskHandle) : TPdfError::AccessDenied;
}
