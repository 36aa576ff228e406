#pragma once

#include "content/graphics_operator_executor.h"
#include "content/xobject/data_handler.h"

/// One drawing of a form: Load, then its content, then Finish whether or not the content succeeded.
/// However it ends, the state stack of the graphics is afterwards as it was before.
class CPdfXObjectForm : public CPdfXObjectDataHandler {
public:
    /// `invoker` runs the content that draws the form, and lends its resources to a form without any.
    CPdfXObjectForm(CPdfOperatorExecutor& invoker, CPdfGraphics& graphics);

    TPdfError Load(const CPdfDictionary& dictionary);

    TPdfError AppendData(TPdfBytes data, bool last) override { return m_executor->Exec(data, last); }
    virtual TPdfError Finish();

protected:
    ~CPdfXObjectForm() override;

    CPdfOperatorExecutor& Invoker() const { return m_invoker; }
    CPdfGraphics& Graphics() const { return m_graphics; }

    /// With the form's matrix and clip in force: may point `target` at other graphics for the content to draw on.
    virtual TPdfError BeginTarget(const CPdfDictionary&, CPdfGraphics*& /*target*/) { return TPdfError::None; }

    /// Whoever owns the target calls this before the target ends.
    void EndContent() { m_executor.reset(); }

private:
    TPdfError ClipToBox(const CPdfDictionary& dictionary);
    TPdfError OpenStructParents(const CPdfDictionary& dictionary);
    void CloseStructParents();

    CPdfOperatorExecutor& m_invoker;
    CPdfGraphics& m_graphics;
    CPdfGraphics::CNestedFloor m_floor;
    std::optional<CPdfGraphicsOperatorExecutor> m_executor;
    IPdfMarkedContentCollector* m_structParentsCollector = nullptr;  ///< While it holds the form's key.
};
