#pragma once

#include "core/containers/map.h"
#include "layout/layout_block_container.h"
#include "layout/variable_text_block.h"

class CPdfDocumentEnvironment;
class CPdfFontCache;
class CPdfFontDescriptor;
class CPdfImageLayout;
class CPdfRichTextStyle;

/// The top of a layout tree: a container over the whole content of a page or a form XObject, which stands for the
/// content's owner. A subclass says where content and resources go (SetContents, SetResource and the like).
///
/// The root keeps the fonts that text in the tree uses, with the character codes that loaded text showed for each
/// character, and finds names for new fonts ("F" and a number; a font already in the table keeps its name), images
/// ("Im") and ExtGStates ("Gs"), never reusing a name the resources hold. The block being edited, the foreground
/// element, is left out of the main content, which holds only the state and transformation it leaves behind, and
/// goes to the owner apart, drawn over the rest. Observers hear of blocks that enter and leave the tree.
///
/// Used by one thread at a time, like the tree. Failures of the owner pass through unchanged.
class CPdfLayoutRoot : public CPdfLayoutBlockContainer {
public:
    /// Follows the blocks of a tree: the logical structure does. The root does not own its observers.
    class IObserver {
    public:
        virtual void OnElementInserted(CPdfLayoutRoot& root, CPdfLayoutElement& element) = 0;
        virtual void OnElementRemoved(CPdfLayoutRoot& root, CPdfLayoutElement& element) = 0;

    protected:
        ~IObserver() = default;
    };

    /// A font of the content: its resource name, the font, and the code bytes that loaded text showed for each code
    /// point. A pending font has a name but no object yet; its dictionary stands directly in the resources.
    static constexpr char32_t kFirstUnmappedCharacter = 0xE000;
    static constexpr char32_t kLastUnmappedCharacter = 0xF8FF;

    struct TFontEntry {
        CPdfLayoutFontPtr font;
        CPdfAutoReleasePtr<CPdfRefObject<CPdfMap<char32_t, CPdfByteVector>>> codes;
        bool isPending = false;
        bool isShown = false;  ///< Whether the content selects it, rather than only trying it for characters.
        CPdfMap<uint16_t, char32_t> unmapped;  ///< The characters that stand for codes without text
        char32_t nextUnmapped = kFirstUnmappedCharacter;
    };

    CPdfLayoutRoot* AsLayoutRoot() override { return this; }
    bool IsTransparent() const override { return true; }
    CPdfObjectIdentifier GetObjectId() const override { return {}; }

    // What the owner does

    virtual TPdfError SetResource(std::string_view category, std::string_view name, CPdfObject& value) = 0;
    virtual TPdfError GetResources(CPdfDictionaryPtr& resources) const = 0;
    virtual TPdfError SetContents(TPdfBytes content) = 0;
    virtual TPdfError SetForegroundContents(TPdfBytes content) = 0;
    virtual void ResetForegroundContents() = 0;

    /// The rotation in degrees under which the content is shown.
    virtual int32_t GetRotation() const = 0;

    /// A new font stays a direct dictionary in the resources until CommitFonts.
    virtual bool DefersFontCommit() const = 0;

    /// False for a page's content.
    virtual bool IsXObjectContent() const { return true; }
    /// The boxes, in the root's space, of what the owner draws over the content that shows text: the appearances of
    /// form fields and free text on a page. None for a form's content.
    virtual TPdfError GetAnnotationTextBoxes(CPdfVector<CPdfRect>& boxes) const
    {
        boxes.Clear();
        return TPdfError::None;
    }

    /// Writes the whole tree and hands it to SetContents.
    virtual TPdfError UpdateContents();
    TPdfError Serialize(CPdfAsciiStringBuffer& out) const override;
    /// The same, with where the content of each top-level child ends in `out`, what lies before it included.
    TPdfError Serialize(CPdfAsciiStringBuffer& out, CPdfVector<size_t>& childEnds) const;
    /// For the writer of the children: the top-level child written last ends at `end`.
    TPdfError NoteChildEnd(size_t end) const { return m_childEnds ? m_childEnds->Add(end) : TPdfError::None; }

    /// Content that no block holds may open a text object that it ends only after blocks that follow, or never: text
    /// that failed to load, and blocks added behind it. A text block written there would begin a text object inside
    /// another, so the open one ends before it, and its own "ET" is left out; so does one that such content begins
    /// inside it. Followed while the root writes.
    ///
    /// Text that failed to load after blocks of its text object lies in that object without a "BT" of its own. The
    /// blocks before it end the object where they are written, and then it is begun again at the matrix where that
    /// text was read, whether or not the content still holds the object open; only text that a change of sign parted
    /// from the block before goes on in that block's object as it stands.
    class CLooseTextObject {
    public:
        /// What the elements of a continuation do where a text object is open before them.
        enum class TWhereOpen {
            BeginAgain,  ///< Begin the object again after a block that the root began again.
            GoOn,        ///< Go on in it: they lie in the object of the block before, which a change of sign parted.
        };
        /// The elements from `first` on continue a text object at `matrix`, which a "TJ" of the number `move` moves
        /// along the line to where their text goes on (0 at its start), in the text state in force there. Where that
        /// state's size is 0, which moves nothing, the "TJ" is written in size 1 of the font `moveFont`, and the size 0
        /// set again after it.
        TPdfError AddContinuation(CPdfContentStreamElement& first, const CPdfMatrix& matrix, double move = 0,
                                  TWhereOpen whereOpen = TWhereOpen::BeginAgain, CPdfSharedNamePtr moveFont = {});
        /// Whether a continuation begins at the element.
        bool HasContinuation(const CPdfContentStreamElement& first) const { return m_continuations.Find(&first); }
        /// Whether a block that begins at the element goes on in the text object open before it.
        bool GoesOn(const CPdfContentStreamElement& first) const
        {
            const TContinuation* continuation = m_isOpen ? m_continuations.Find(&first) : nullptr;
            return continuation && continuation->whereOpen == TWhereOpen::GoOn;
        }
        /// A "BT" followed `at`: a text object left open before it ends there, wherever the blocks after it go.
        TPdfError AddEnd(CPdfContentStreamElement& at);
        /// Writes an element that no block holds, unless it is to be left out.
        TPdfError Write(const CPdfContentStreamElement& element, CPdfAsciiStringBuffer& out);
        /// Ends the open text object, if any, before a text block's own.
        TPdfError EndBefore(CPdfAsciiStringBuffer& out);
        /// Writes "BT" and, unless it is the identity, a "Tm" of the matrix, as the element would be written.
        static TPdfError Begin(const CPdfMatrix& matrix, CPdfAsciiStringBuffer& out);
        /// Begins, at the matrix, a text object that the elements written after it go on in.
        TPdfError Open(const CPdfMatrix& matrix, CPdfAsciiStringBuffer& out)
        {
            PDF_TRY(Begin(matrix, out));
            m_isOpen = m_isBegunAgain = true;
            m_isEndedEarly = false;
            return TPdfError::None;
        }
        /// At the end of the content: a text object that a block or text that failed to load began again, or that
        /// such text went on in after a change of sign, and that the content leaves open, ends there. Loaded again,
        /// it is an object of its own, or the text part of a block, whose block writes its "ET".
        TPdfError EndBegunAgain(CPdfAsciiStringBuffer& out)
        {
            return m_isBegunAgain || m_hasGoneOn ? EndBefore(out) : TPdfError::None;
        }
        /// Before the root writes: no text object is open.
        void Restart() { m_isOpen = m_isEndedEarly = m_isBegunAgain = m_hasGoneOn = false; }

    private:
        struct TContinuation {
            CPdfContentElementPtr first;  ///< Kept, so that no other element takes its place.
            CPdfMatrix matrix;
            double move = 0;
            TWhereOpen whereOpen = TWhereOpen::BeginAgain;
            CPdfSharedNamePtr moveFont;
        };
        /// Writes "BT" and a "Tm" of the continuation's matrix, and the "TJ" of its move.
        static TPdfError Begin(const TContinuation& continuation, CPdfAsciiStringBuffer& out);

        CPdfMap<const CPdfContentStreamElement*, TContinuation> m_continuations;
        CPdfMap<const CPdfContentStreamElement*, CPdfContentElementPtr> m_ends;
        bool m_isOpen = false;
        bool m_isEndedEarly = false;
        bool m_isBegunAgain = false;  ///< The open object is one that the root began again.
        bool m_hasGoneOn = false;     ///< Text parted from its block by a change of sign went on in the open object.
    };
    CLooseTextObject& LooseTextObject() const { return m_looseText; }

    // Resources

    /// The entry, resolved; NotFound without resources or entry.
    TPdfError GetResource(std::string_view category, std::string_view name, CPdfObjectPtr& value);

    /// The XObject's dictionary; NotFound without one, Unexpected for an entry that is none.
    TPdfError GetXObjectDictionary(std::string_view name, CPdfDictionaryPtr& dictionary);

    /// Registers an image under a new name. NotFound without Subtype, InvalidArgument for an object that is no image.
    TPdfError AddXObject(CPdfObjectIdentifier id, CPdfAsciiStringBuffer& name);

    /// Registers an ExtGState under a new name. Dictionaries are not shared.
    TPdfError AddExtGState(CPdfDictionary& state, CPdfAsciiStringBuffer& name);

    /// Registers a copy of the pattern under a new name, laid out through its matrix and then `matrix`: what it paints
    /// then moves with content that `matrix` moves. NotFound without such a pattern, Unexpected for an entry that is no
    /// pattern.
    TPdfError AddTransformedPattern(std::string_view pattern, const CPdfMatrix& matrix, CPdfAsciiStringBuffer& name);

    // Fonts

    /// The font under that resource name in the table; null when none.
    CPdfLayoutFont* FindFont(std::string_view name) const;

    /// Puts a font of the content's resources into the table, once.
    TPdfError LoadFontResource(std::string_view name);

    /// The resource name for the system font that suits the style at the fallback level, writing in the mode: the
    /// name it has in the table, or a new one. Unsupported without an environment, Unexpected without an editable
    /// font set.
    TPdfError AddFontResource(const CPdfFontDescriptor& font, size_t fallbackLevel, const CPdfRichTextStyle* style,
                              std::string_view& name, CPdfCMap::TWritingMode mode = CPdfCMap::TWritingMode::Horizontal);
    /// The same for the font that the locator found.
    TPdfError AddLocatedFont(CPdfSystemFontLocator& locator, std::string_view& name, CPdfCMap::TWritingMode mode);

    /// The font resource for text of the style at the fallback level, writing in the mode: the one made before for
    /// that style while it is still editable, else a new one. InvalidArgument when a font must be made and the style
    /// names no family.
    TPdfError GetStyleFont(const CPdfRichTextStyle& style, size_t level, CPdfCMap::TWritingMode mode,
                           std::string_view& name);
    /// The font resource for a character that the fonts of every fallback level lack, from the installed face that
    /// the environment finds for it, in the style's weight and slant where it can. NotFound when no face has it.
    TPdfError GetCharacterFont(const CPdfRichTextStyle& style, char32_t codePoint, CPdfCMap::TWritingMode mode,
                               std::string_view& name);
    /// Whether some font can show the character: a font of the content or one that the environment finds for it.
    TPdfError CanShowCharacter(char32_t codePoint, bool& canShow);

    /// The one made before for text along a line; NotFound when none was.
    TPdfError FindStyleFont(const CPdfRichTextStyle& style, size_t level, std::string_view& name) const;

    /// Puts a reference to the font's object into the resources.
    TPdfError AddFontReference(std::string_view name, CPdfObjectIdentifier id);

    /// Stores an entry without codes, replacing one of that name.
    TPdfError SetFontEntry(std::string_view name, CPdfLayoutFont& font, bool isPending);

    /// Writes the dictionary of each pending font that shows text into the resources, with the glyphs used so far, and
    /// the objects of each committed font that has grown into the document.
    TPdfError UpdateFontResources();

    /// Gives each pending font that shows text an object and a reference in the resources, before the content is
    /// saved. A font that was only tried for characters it lacks stays out of the resources and the file.
    TPdfError CommitFonts();

    /// Records that the content selects the font under the name.
    void MarkFontShown(std::string_view name);

    /// For drawing the content before CommitFonts and UpdateFontResources: each pending font, and each font that the
    /// next write gives a new object, as that write would build it, with the text of its glyphs, which the dictionary
    /// cannot name. A font that cannot be read is left out, to fail where the content selects it.
    TPdfError AddPendingFonts(CPdfFontCache& cache) const;

    /// Learns which code of the font showed which code point: the first code met for a code point stays. `count` is
    /// the number of codes. InvalidArgument for a font that is not in the table.
    TPdfError RecordFontCodes(std::string_view name, std::string_view bytes, size_t* count = nullptr);

    /// The code bytes learned for the code point, else those of a code that the font shows it by; empty when it has
    /// none.
    TPdfBytes FindCharacterCode(std::string_view name, char32_t codePoint) const;
    /// Whether the code that FindCharacterCode gives the character has a glyph that draws it, as the font's program
    /// says; true when there is no such code, for then another font shows the character.
    TPdfError DrawsCharacter(std::string_view name, char32_t codePoint, bool& draws) const;
    /// The resource name of a font of the content that a former edit embedded from the program of the editable font,
    /// and that shows the character; empty when none does.
    std::string_view FindEarlierSubset(const CPdfLayoutFont& font, char32_t codePoint) const;
    /// The character that loaded text holds for a code of the font that has no text: one of the private use area
    /// that RecordFontCodes gave it, so that the code is shown again where no edit touched it; U+FFFD once the area
    /// is used up.
    char32_t UnmappedCharacter(std::string_view name, uint16_t code) const;

    /// Loading shares the styles of runs and blocks through it.
    CPdfRichTextStyleCache& LoadedStyles() { return m_loadedStyles; }

    // Foreground

    CPdfLayoutBlock* ForegroundElement() const { return m_foreground; }

    /// Moves the block, which must lie in this tree, from the main content into the foreground content; null puts
    /// it back. InvalidArgument for an element of another tree or one that is no block.
    TPdfError SetForegroundElement(CPdfLayoutElement* element);

    /// Hands the foreground element's content to the owner, or drops the foreground content without one.
    TPdfError UpdateForegroundContents();

    // Observers

    /// An observer added twice must be removed twice.
    TPdfError AddObserver(IObserver& observer);
    void RemoveObserver(IObserver& observer);

    void NotifyElementInserted(CPdfLayoutElement& element);

    /// Tells of the deepest blocks first, the root's observers and then those of a text block; an observer may remove
    /// itself meanwhile.
    TPdfError NotifyElementRemoved(CPdfLayoutBlock& block);

    // Restructuring. These edit the element list in place; the caller writes the content again.

    /// Maps the element's own space into the root's content space. Unsupported for an element that is no block.
    static TPdfError CalcCTM(CPdfLayoutElement& element, CPdfMatrix& matrix);

    /// Makes the block's group a direct child of the root whose drawing depends on nothing before it.
    /// Unexpected for a block of another tree.
    TPdfError LiftToTopLevel(CPdfLayoutBlock& block);

    /// Unsupported where the groups that lift the block would take in a "Q" that restores nothing inside a text
    /// object, asked before an edit changes anything. Unexpected for a block of another tree.
    TPdfError RefuseToIsolate(const CPdfLayoutBlock& block);

    /// Combines the "cm" operators directly in front of the block into one.
    TPdfError MergeMatrices(CPdfLayoutBlock& block);

    /// Transforms the element, its clips and its state by `matrix`, applied after the transformation that it has in
    /// the root's space. InvalidArgument for an element that is no block.
    TPdfError Transform(CPdfLayoutElement& element, const CPdfMatrix& matrix);
    TPdfError TransformContent(const CPdfMatrix& matrix);

    /// Takes the element out from under every clip, keeping its transformation and state.
    TPdfError RemoveClip(CPdfLayoutElement& element);

    /// Takes the block and its content out, keeping the state that it set for what follows. InvalidArgument for a
    /// block of another tree.
    TPdfError Delete(CPdfLayoutBlock& block);

    // Z-order

    size_t ZOrderCount();

    /// NotFound for an element that is no drawing leaf of this tree.
    TPdfError FindChildIndexInZOrder(const CPdfLayoutElement& element, size_t& index);

    /// The nearest leaf above (or below) leaf `index` whose box overlaps its box; NotFound when none does.
    TPdfError FindNextChildIndexInZOrder(size_t index, size_t& next);
    TPdfError FindPrevChildIndexInZOrder(size_t index, size_t& previous);

    /// Draws leaf `from` directly above leaf `to` when it moves up, directly below it otherwise, with its clips,
    /// state and transformation. A tagged section around it that still holds other drawing where it was is begun
    /// again around it with a new MCID, which MarkedContentCopies then pairs with the section's.
    TPdfError MoveChildInZOrder(size_t from, size_t to);

    /// The MCIDs that copies of sections were given since the last ForgetMarkedContentCopies, each beside the MCID of
    /// the section that it copies. The owner links them to that section's structure element when it writes the
    /// content.
    struct TMarkedContentCopy {
        int32_t mcid = 0;
        int32_t copy = 0;
    };
    const CPdfVector<TMarkedContentCopy>& MarkedContentCopies() const { return m_markedContentCopies; }
    void ForgetMarkedContentCopies() { m_markedContentCopies.Clear(); }

    // Hit testing and style

    /// Kinds that a hit test accepts; other blocks only when every higher bit is set, as in kAnyElement.
    enum TElementTypeMask : uint32_t { kTextElement = 0x1, kImageElement = 0x2, kPathElement = 0x4 };
    static constexpr uint32_t kAnyElement = 0xFFFFFFFF;

    /// The topmost drawing element under the point, in the root's content space; null outside the root's box.
    CPdfLayoutElement* ElementAtPoint(CPdfPoint point, double tolerance, uint32_t mask);

    /// A "gs" of a new ExtGState with that opacity, placed as the block style operators are.
    TPdfError SetStrokeOpacity(double alpha, CPdfLayoutElement* before = nullptr);
    TPdfError SetFillOpacity(double alpha, CPdfLayoutElement* before = nullptr);

    /// A "gs" of a new ExtGState that multiplies, at the end of the content.
    TPdfError SetMultiplyBlendMode();

    // Text geometry of a text block of this tree, in the root's content space. InvalidArgument for a block of
    // another tree, Unexpected when the block's transformation cannot be inverted.

    /// The offset under the point, as the block finds it with the match; or on the line at the point's x.
    TPdfError GetContentOffest(CPdfVariableTextBlock& block, CPdfPoint point, CPdfVariableTextBlock::TPointMatch match,
                               size_t& offset, bool* atLineEnd = nullptr);
    TPdfError GetContentOffest(CPdfVariableTextBlock& block, CPdfPoint point, size_t line, size_t& offset,
                               bool* atLineEnd = nullptr);
    TPdfError CaretPosition(CPdfVariableTextBlock& block, size_t offset, bool atLineEnd, CPdfPoint& top,
                            CPdfPoint& bottom);
    TPdfError TextBoxes(CPdfVariableTextBlock& block, size_t offset, size_t count,
                        CPdfVector<CPdfQuadrilateral>& boxes);

    // Appending. Each tells the observers, and marks the content changed. On failure nothing is left behind.

    /// Links the detached run after the root's content and loads it, which must make exactly one child (else
    /// Unexpected).
    TPdfError LoadAppended(CPdfContentStreamElement& first, CPdfContentStreamElement& last, CPdfLayoutElement*& child);

    /// A new path "0 0 m n" after the last content, for the building operations of CPdfPathLayout.
    TPdfError AddPath(CPdfAutoReleasePtr<CPdfPathLayout>& path);

    /// A "Do" of the image XObject that the resources hold under the name. NotFound without Subtype,
    /// InvalidArgument for an XObject that is no image.
    TPdfError AddImage(std::string_view name, CPdfAutoReleasePtr<CPdfImageLayout>& image);
    /// Registers the image under a new name first.
    TPdfError AddImage(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfImageLayout>& image);
    /// An inline image of the dictionary (short keys or full ones) and its encoded data.
    TPdfError AddInlineImage(const CPdfDictionary& dictionary, TPdfBytes data,
                             CPdfAutoReleasePtr<CPdfImageLayout>& image);

    /// An empty text object, as an editable text block of the style, or of its defaults without one. Unexpected for
    /// a style without font size, NotImplemented for a size that is not in points.
    TPdfError AddTextBlock(const CPdfRichTextStyle* style, CPdfAutoReleasePtr<CPdfVariableTextBlock>& block);
    /// Puts the content into a group, but for the groups that lead it, so that what is added after it starts from the
    /// root's content space and state, whatever matrix, clip or state the content leaves in force.
    TPdfError EndContentState();
    /// How many of the first children are groups that end what they begin, one after the other from the start of the
    /// content: what they set ends with them.
    size_t LeadingGroups();

protected:
    CPdfLayoutRoot() = default;
    ~CPdfLayoutRoot() override;

    /// Registers the object under a new name of the prefix.
    TPdfError AddReference(std::string_view prefix, std::string_view category, CPdfObjectIdentifier id,
                           CPdfAsciiStringBuffer& name);

    /// What the root covered before an append, to return to when the append fails.
    struct TAppendPoint {
        CPdfContentElementPtr first;
        CPdfContentElementPtr last;
        size_t children = 0;
    };
    TAppendPoint AppendPoint() const;
    void DropAppended(const TAppendPoint& point, CPdfContentStreamElement& first, CPdfContentStreamElement& last);

    /// Makes `block` of the detached run first..last and links it after the root's content, as the last child. On
    /// failure nothing is linked.
    TPdfError AppendBlock(CPdfContentStreamElement& first, CPdfContentStreamElement& last, CPdfLayoutBlock& block);

    /// Tells the observers and the root's change notification of a new last child.
    void OnAppended(CPdfLayoutElement& child);

    /// The cached resources are asked again after the root changes one.
    void DropCachedResources() { m_resources = nullptr; }

private:
    /// Loads the drawing of an image, which the caller made (null for a failed allocation).
    TPdfError AppendImage(const CPdfContentElementPtr& draw, CPdfAutoReleasePtr<CPdfImageLayout>& image);
    CPdfLayoutElement* HitTestTree(CPdfLayoutBlock& block, CPdfPoint point, double tolerance, uint32_t mask);
    TPdfError FindOverlappingLeaf(size_t index, bool upwards, size_t& found);
    /// Whether the element begins a marked-content sequence with an MCID, in place or in a named property list.
    bool HasMcid(const CPdfContentStreamElement& element);
    /// Leaves an empty copy of each sequence with an MCID that the block holds behind the block.
    TPdfError KeepEmptiedSections(CPdfLayoutBlock& block);
    TPdfError AddExtGStateOperator(std::string_view key, CPdfObjectPtr value, CPdfLayoutElement* before);
    TPdfError CachedResources(CPdfDictionary*& resources);
    TPdfError FindFreeName(std::string_view prefix, std::string_view category, CPdfAsciiStringBuffer& name);
    TPdfError IsFontNameTaken(std::string_view name, bool& isTaken);
    /// The style, with the families that the names of the table's fonts of its families say after them.
    TPdfError AddFontNameFamilies(const CPdfRichTextStyle& style, CPdfRichTextStyle& asked) const;
    /// The document's environment; Unsupported without one.
    TPdfError GetEnvironment(CPdfDocument*& document, CPdfDocumentEnvironment*& environment) const;
    /// The font made before under the key, while it is still editable.
    bool FindEditableStyleFont(const CPdfAsciiStringBuffer& key, std::string_view& name) const;
    TPdfError RememberStyleFont(CPdfAsciiStringBuffer key, std::string_view added, std::string_view& name);

    CPdfMap<CPdfAsciiStringBuffer, TFontEntry> m_fonts;
    CPdfMap<CPdfAsciiStringBuffer, CPdfAsciiStringBuffer> m_styleFonts;  ///< From style and level to the resource
    CPdfLayoutBlockPtr m_foreground;
    CPdfAsciiStringBuffer m_foregroundPrefix;
    CPdfDictionaryPtr m_resources;
    CPdfMap<IObserver*, uint64_t> m_observers;
    mutable CLooseTextObject m_looseText;
    mutable CPdfVector<size_t>* m_childEnds = nullptr;  ///< Where Serialize notes the ends of the children.
    CPdfRichTextStyleCache m_loadedStyles;
    CPdfVector<TMarkedContentCopy> m_markedContentCopies;
};
