// The operators that paint XObjects and shadings, and those of marked content.

#include "content/marked_content_collector.h"
#include "content/operators/operator_table.h"
#include "content/shading/shading.h"
#include "content/xobject/xobject_stream.h"

namespace {

using CExecutor = CPdfGraphicsOperatorExecutor;

/// A missing name ends the content; an XObject that is damaged does not.
TPdfError PaintXObject(CExecutor& executor, TPdfOperands operands)
{
    // Asked before the operands are checked, so while only clipping even a malformed Do passes
    // without an error.
    if (executor.Graphics().IsClipOnly())
        return TPdfError::None;
    if (operands.size() != 1 || !operands[0].Name())
        return TPdfError::Unexpected;

    CPdfConstObjectPtr entry;
    PDF_TRY(executor.LoadResource("XObject", *operands[0].Name(), entry));
    CPdfObjectIdentifier id;
    // An XObject is a stream and so has to be an indirect object. An entry that is stored
    // directly, or whose reference is null, is skipped.
    if (Failed(entry->GetValueEx(id)) || id.IsNull())
        return TPdfError::None;
    return OnlyFatal(CPdfXObjectStream(executor, executor.Graphics(), TPdfXObjectUse::Paint).Draw(id));
}

// Without a name or a target it does nothing, but a name that the resources lack ends the content.
// Errors from loading and filling are passed on whole, while PaintXObject lets only fatal ones
// through.
TPdfError PaintShading(CExecutor& executor, TPdfOperands operands)
{
    const auto name = PdfOperandAt(operands, 0).Name();
    if (!name || !executor.Graphics().HasTarget())
        return TPdfError::None;

    CPdfConstObjectPtr entry;
    PDF_TRY(executor.LoadResource("Shading", *name, entry));
    CPdfShadingPtr shading;
    PDF_TRY(executor.ResourceCache().LoadShading(*entry, shading));
    return shading ? shading->Fill(executor.Graphics()) : TPdfError::None;
}

/// A name that the resources do not have stands for no properties.
TPdfError ResolveProperties(CExecutor& executor, const CPdfOperand& operand, CPdfConstObjectPtr& properties)
{
    const auto name = operand.Name();
    if (!name) {
        // An operand that is not a name has to be an object written in place, such as the
        // dictionary in `/Span <<...>> BDC`.
        properties = PdfRetain(operand.Object());
        return properties ? TPdfError::None : TPdfError::Unexpected;
    }
    PDF_TRY(OnlyFatal(executor.LoadResource("Properties", *name, properties)));
    if (!properties || properties->Dictionary())
        return TPdfError::None;
    // The resolved object may still be something other than a dictionary; BeginSequence then hands
    // the collector null.
    return properties->IsReference() ? executor.ResourceCache().Resolve(properties) : TPdfError::Unexpected;
}

// Shared by BMC, which passes null for the properties, and BDC. The tag has to be a name.
TPdfError BeginSequence(CExecutor& executor, const CPdfOperand& tagOperand, const CPdfOperand* propertiesOperand)
{
    const auto tag = tagOperand.Name();
    if (!tag)
        return TPdfError::Unexpected;
    // The section is opened before the collector is looked for, because EndMarkedContent closes
    // one whether or not there is a collector. Opening it only for a collector would unbalance the
    // two.
    PDF_TRY(executor.BeginSection(*tag, propertiesOperand));

    IPdfMarkedContentCollector* const collector = executor.MarkedContentCollector();
    if (!collector)
        return TPdfError::None;
    CPdfConstObjectPtr properties;
    if (propertiesOperand)
        PDF_TRY(ResolveProperties(executor, *propertiesOperand, properties));
    return collector->BeginMarkedContent(*tag, properties ? properties->Dictionary() : nullptr, executor.Document());
}

TPdfError BeginMarkedContent(CExecutor& executor, TPdfOperands operands)
{
    return BeginSequence(executor, PdfOperandAt(operands, 0), nullptr);
}

TPdfError BeginMarkedContentWithProperties(CExecutor& executor, TPdfOperands operands)
{
    // The size is checked first because the address of operands[1] is taken. Whether the second
    // operand can serve as properties is left to the calls that receive it.
    return operands.size() >= 2 ? BeginSequence(executor, operands[0], &operands[1]) : TPdfError::Unexpected;
}

// Closes the executor's section first and then tells the collector, if there is one. Operands are
// ignored.
TPdfError EndMarkedContent(CExecutor& executor, TPdfOperands)
{
    executor.EndSection();
    IPdfMarkedContentCollector* const collector = executor.MarkedContentCollector();
    return collector ? collector->EndMarkedContent() : TPdfError::None;
}

// MP and DP only mark a point and draw nothing. Listing them still gives them a handler, so
// PdfFindOperator does not answer null as it does for an unknown name.
constexpr TPdfOperator kOperators[] = {
    {"Do", PaintXObject},        {"sh", PaintShading},
    {"BMC", BeginMarkedContent}, {"BDC", BeginMarkedContentWithProperties},
    {"EMC", EndMarkedContent},   {"MP", PdfIgnoreOperator},
    {"DP", PdfIgnoreOperator},
};

}  // namespace

std::span<const TPdfOperator> PdfObjectOperators()
{
    return kOperators;
}
