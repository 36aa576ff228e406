/*
 * Carries one drawing of a form from its dictionary to the restored state. Load enters a state of
 * its own, narrows it by matrix and box, opens the structure key, and last builds the executor
 * that the content is fed to. Finish takes these down again, the executor first.
 */
#include "content/xobject/xobject_form.h"

#include "content/marked_content_collector.h"
#include "document/document.h"
#include "raster/text_loader.h"

CPdfXObjectForm::CPdfXObjectForm(CPdfOperatorExecutor& invoker, CPdfGraphics& graphics)
    : m_invoker(invoker), m_graphics(graphics), m_floor(graphics)
{}

CPdfXObjectForm::~CPdfXObjectForm()
{
    CloseStructParents();
}

TPdfError CPdfXObjectForm::Load(const CPdfDictionary& dictionary)
{
    // Comes before the matrix and the clip, so that both change the form's own state and go when
    // it is left.
    PDF_TRY(m_floor.Enter());
    CPdfMatrix matrix;
    PDF_TRY(m_invoker.ResourceCache().ReadMatrix(dictionary, matrix));
    m_graphics.State().ModifyCTM(matrix);
    PDF_TRY(ClipToBox(dictionary));
    PDF_TRY(OpenStructParents(dictionary));

    CPdfConstObjectPtr resources;
    // A failure that is not fatal leaves this null, and the form then draws with the invoker's
    // resources.
    PDF_TRY(OnlyFatal(m_invoker.ResourceCache().Resolve(dictionary, "Resources", resources)));
    CPdfGraphics* target = &m_graphics;
    PDF_TRY(BeginTarget(dictionary, target));
    // The executor is bound to its target for good, so BeginTarget must have chosen it by now.
    m_executor.emplace(m_invoker.Document(), *target);
    m_executor->SetResources(resources && resources->Dictionary() ? resources->Dictionary() : m_invoker.Resources());
    return TPdfError::None;
}

TPdfError CPdfXObjectForm::ClipToBox(const CPdfDictionary& dictionary)
{
    CPdfConstObjectPtr entry;
    PDF_TRY(AllowMissing(m_invoker.ResourceCache().Resolve(dictionary, "BBox", entry)));
    if (!entry)
        return TPdfError::None;
    if (!entry->Array())
        return entry->Dictionary() ? TPdfError::Unexpected : TPdfError::InvalidArgument;

    CPdfResolver resolver(m_invoker.Document());
    CPdfRect box;
    PDF_TRY(entry->Array()->GetRect(box, resolver));
    return m_graphics.ClipRectangle(box);
}

TPdfError CPdfXObjectForm::OpenStructParents(const CPdfDictionary& dictionary)
{
    IPdfTextLoader* const loader = m_graphics.TextLoader();
    IPdfMarkedContentCollector* const collector = loader ? loader->MarkedContentCollector() : nullptr;
    CPdfResolver resolver(m_invoker.Document());
    int32_t key = 0;
    if (!collector || Failed(dictionary.GetValueEx("StructParents", key, resolver)))
        return TPdfError::None;
    PDF_TRY(collector->PushStructParents(key));
    // Set only after the push has succeeded, so that a pop never comes without its push.
    m_structParentsCollector = collector;
    return TPdfError::None;
}

void CPdfXObjectForm::CloseStructParents()
{
    // The exchange empties the member: the destructor after Finish finds null and does not pop a
    // second time.
    if (IPdfMarkedContentCollector* collector = std::exchange(m_structParentsCollector, nullptr))
        collector->PopStructParents();
}

TPdfError CPdfXObjectForm::Finish()
{
    EndContent();
    CloseStructParents();

    // A path that the content left unfinished must not reach the content that goes on. A clip that it left pending
    // does: the next paint after the form clips with its own path.
    m_graphics.ClearPath();
    m_floor.Leave();
    // Cancellation is reported last, when everything is closed already.
    return m_graphics.CheckCancelled();
}
