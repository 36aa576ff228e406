#pragma once

// Rich text: a tree of XHTML elements whose "style" attributes hold CSS.

#include "core/strings/short_text.h"
#include "richtext/dom.h"
#include "richtext/shared_style.h"

class CPdfRichTextElementExtension;
using CPdfRichTextNode = CPdfDOMNode<CPdfRichTextElementExtension>;
using CPdfRichTextElement = CPdfDOMElement<CPdfRichTextElementExtension>;
using CPdfRichTextElementPtr = CPdfAutoReleasePtr<CPdfRichTextElement>;
using CPdfRichTextText = CPdfDOMText<CPdfRichTextElementExtension>;

/// The style of an element, which it keeps in step with the element's "style" attribute, or of which, shared, it writes
/// that attribute.
class CPdfRichTextElementExtension {
public:
    explicit CPdfRichTextElementExtension(CPdfRichTextElement& element) : m_element(element) {}

    /// Null until one of the next three has made it. Elements that say nothing of their style share one empty style.
    const CPdfRichTextStyle* Style() const
    {
        return !m_isStyleKnown ? nullptr : m_ownStyle ? m_ownStyle.Ptr() : &PdfEmptyRichTextStyle();
    }

    /// Parses the attribute, once, over what "b", "strong", "i" and "em" imply.
    TPdfError EnsureStyle();

    /// These rewrite the attribute, and change nothing when they fail. Merging keeps the properties that `style` lacks.
    TPdfError SetStyle(const CPdfRichTextStyle& style);
    TPdfError MergeStyle(const CPdfRichTextStyle& style);
    /// Holds the shared style itself, which must not be null, and drops the attribute: the element is written and
    /// copied with the attribute that the style makes. The runs of a loaded page thus keep no text of their styles.
    TPdfError ShareStyle(CPdfSharedRichTextStylePtr style);

    /// The attribute that writing the element gives it: the style's own when it was shared, else the element's.
    TPdfError GetStyleAttribute(CPdfAsciiStringBuffer& css) const;
    bool IsStyleShared() const { return m_isStyleShared; }
    /// The element's own style as it is kept; null for the empty style, or while the style is not known.
    const CPdfSharedRichTextStylePtr& SharedStyle() const { return m_ownStyle; }

    /// "p", "div" and "body" begin paragraphs and carry their styles.
    bool IsParagraphElement() const
    {
        const std::string_view name = m_element.LocalName();
        return name == "p" || name == "div" || name == "body";
    }

    /// The font resource under which loaded text of this element was shown; empty for text typed or set anew.
    std::string_view FontResourceName() const { return m_fontResourceName ? m_fontResourceName->View() : ""; }
    TPdfError SetFontResourceName(std::string_view name) { return PdfShareName(name, m_fontResourceName); }
    /// Holds the shared name itself, as loading does and copies of elements do; null for none.
    void ShareFontResourceName(CPdfSharedNamePtr name) { m_fontResourceName = std::move(name); }
    const CPdfSharedNamePtr& SharedFontResourceName() const { return m_fontResourceName; }
    /// The text rendering mode ("Tr") in which loaded text of this element was shown; kNoRenderingMode for text
    /// typed or set anew, which is shown in the mode in force where its paragraph begins.
    static constexpr int32_t kNoRenderingMode = -1;
    int32_t RenderingMode() const { return m_renderingMode; }
    void SetRenderingMode(int32_t mode) { m_renderingMode = mode; }

    /// A copy of the element and everything under it, as a root: attributes, styles and font resource names alike.
    TPdfError Clone(CPdfRichTextElementPtr& clone) const;

    /// Appends the element as XHTML. A root replaces the buffer's text by a whole document. A namespace declaration
    /// that an element above, within what is written, makes for the same namespace is left out.
    TPdfError Serialize(CPdfAsciiStringBuffer& out) const;

    static TPdfError SerializeText(std::u16string_view text, CPdfAsciiStringBuffer& out)
    {
        return PdfSerializeXmlText(text, out);
    }

private:
    /// Points at the style, or at the empty one when it has no properties.
    void KeepStyle(CPdfSharedRichTextStylePtr style);

    CPdfRichTextElement& m_element;
    CPdfSharedRichTextStylePtr m_ownStyle;  ///< Null for the empty style.
    CPdfSharedNamePtr m_fontResourceName;   ///< Shared: a page's text has a run at each place, mostly in one font.
    int32_t m_renderingMode = kNoRenderingMode;
    bool m_isStyleKnown = false;   ///< The style was made, from the attribute or given: a page holds many elements.
    bool m_isStyleShared = false;  ///< The attribute is written from the shared style.
};

/// A copy of a node and everything under it, as a root; see CPdfRichTextElementExtension::Clone.
TPdfError PdfCloneRichTextNode(const CPdfRichTextNode& node, CPdfAutoReleasePtr<CPdfRichTextNode>& clone);

/// Reads an XHTML document; elements lose their prefixes. Unexpected when it is not well-formed, holds a name that is
/// not a qualified name (more than one colon, or one without a name on each side), or refers to an entity other than
/// the predefined ones. A prefix that no namespace is declared for is kept, on an attribute, as it stands. Unsupported
/// for an element that would be written with more attributes than the reader takes: more than 1000, with the namespace
/// declarations that its attributes need.
TPdfError PdfParseRichText(TPdfBytes xhtml, CPdfRichTextElementPtr& root);
