#pragma once

#include "content/color/color_space.h"
#include "content/operand.h"
#include "content/resource_cache.h"
#include "core/containers/map.h"
#include "core/parsing/object_loader.h"
#include "fonts/font.h"

class CPdfInlineImageLoader;
class IPdfCancellationSignal;

/// The core of every content-stream interpreter: gathers operands, reads inline images, and looks up resources.
/// A subclass gives the operators their meaning. The first error ends the content. It belongs to one thread.
class CPdfOperatorExecutor : public CPdfParser::IDataHandler, private CPdfObjectLoader::IDelegate {
public:
    enum class TDeviceSpace { Gray, RGB, CMYK };

    CPdfOperatorExecutor(const CPdfOperatorExecutor&) = delete;
    CPdfOperatorExecutor& operator=(const CPdfOperatorExecutor&) = delete;
    virtual ~CPdfOperatorExecutor();

    /// Runs the next piece of content, which may end inside a token. After a `final` piece that succeeded, further
    /// content may follow; after a failure every call answers the same error.
    TPdfError Exec(TPdfBytes content, bool final);
    /// Ends a stream of the content with a line end, which belongs to neither that stream nor the next: no token goes
    /// on across it.
    TPdfError EndStream(bool final);
    /// Whether what the parser has now is that line end.
    bool IsAtStreamEnd() const { return m_isAtStreamEnd; }

    CPdfDocument& Document() const { return m_document; }
    const IPdfCancellationSignal* CancellationSignal() const { return m_signal; }

    /// Shares the dictionary, which may be null and must not change meanwhile, and forgets what its names stood for.
    void SetResources(const CPdfDictionary* resources);
    const CPdfDictionary* Resources() const { return m_resources; }

    /// From the content's default space to the device. Patterns are placed by it.
    const CPdfMatrix& DefaultMatrix() const { return m_defaultMatrix; }
    void SetDefaultMatrix(const CPdfMatrix& matrix) { m_defaultMatrix = matrix; }

    /// The entry as it is stored, which is often a reference. NotFound without resources, category or entry.
    TPdfError LoadResource(std::string_view category, std::string_view name, CPdfConstObjectPtr& result);

    /// A space of the resources, or else a family name, with its initial colour. It is lent until the resources change.
    TPdfError FindColorSpace(std::string_view name, const CPdfColorSpace*& result);
    TPdfError FindColorSpace(TDeviceSpace space, const CPdfColorSpace*& result);

    /// The same as a clone.
    TPdfError LoadColorSpace(std::string_view name, CPdfColorSpacePtr& result);

    CPdfFontCache& FontCache() { return m_fonts; }

    /// What has been loaded by object number.
    CPdfResourceCache& ResourceCache() { return *m_cache; }

    /// Whether the value of an OC entry, which may be null, hides what it is attached to.
    bool IsHiddenOptionalContent(const CPdfObject* optionalContent) const;

    /// The StructParents key of the content that follows. Popping answers whether a key was removed.
    virtual TPdfError PushStructParents(int32_t /*key*/) { return TPdfError::None; }
    virtual bool PopStructParents() { return false; }

    /// Marks the state in force; ReturnToMark goes back to it, whatever the content in between left behind, so that
    /// content drawn over other content starts as if alone. Executors that keep no state do nothing.
    virtual TPdfError MarkState() { return TPdfError::None; }
    virtual void ReturnToMark() {}

protected:
    /// The set and the signal are borrowed and may be null.
    CPdfOperatorExecutor(CPdfDocument& document, const CPdfSet<CPdfObjectIdentifier>* hiddenGroups,
                         const IPdfCancellationSignal* signal);

    virtual TPdfError ExecOperator(std::string_view name, TPdfOperands operands) = 0;
    virtual TPdfError OnEndImage(const CPdfInlineImageLoader& imageLoader) = 0;

    /// Before the dictionary of an inline image: `at` is where its BI stands among the bytes given to Exec, when it
    /// stands there rather than across two blocks.
    virtual void OnBeginImage(const uint8_t* /*at*/, CPdfInlineImageLoader& /*imageLoader*/) {}

    /// To leave out some operators, override ExecOperator; an override of this must call ClearOperands.
    void OnKeyword(CPdfParser& parser, std::string_view keyword) override;
    void ClearOperands() { m_operands.Truncate(0); }
    /// The operands read since the last operator, which no operator has taken yet.
    TPdfOperands PendingOperands() const { return m_operands.View(); }

    /// Inline images then also keep their data as written (CPdfInlineImageLoader::EncodedData).
    void KeepInlineImageData() { m_keepsInlineImageData = true; }

    /// Uses the cache of an executor that outlives this one, in place of one of its own.
    void ShareResourceCache(CPdfResourceCache& cache) { m_cache = &cache; }

private:
    void OnName(CPdfParser& parser, std::string_view name) final;
    void OnInteger(CPdfParser& parser, int32_t value) final;
    void OnReal(CPdfParser& parser, double value) final;
    void OnBoolean(CPdfParser& parser, bool value) final;
    void OnNull(CPdfParser& parser) final;
    void OnString(CPdfParser& parser, std::string_view bytes) final;
    void OnArrayOpen(CPdfParser& parser) final;
    void OnArrayClose(CPdfParser& parser) final;
    void OnDictionaryOpen(CPdfParser& parser) final;
    void OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser) final;

    CPdfOperand* NewOperand();
    TPdfError SkipReference(std::string_view keyword);
    TPdfError BeginInlineImage(std::string_view keyword);

    CPdfDocument& m_document;
    const CPdfSet<CPdfObjectIdentifier>* m_hiddenGroups;
    const IPdfCancellationSignal* m_signal;
    CPdfMatrix m_defaultMatrix;

    CPdfParser m_parser{this};
    bool m_isAtStreamEnd = false;
    CPdfOperandList m_operands;
    CPdfOperandList* m_openList = &m_operands;  ///< Or the elements of the array that is being read.
    std::unique_ptr<CPdfObjectLoader> m_childLoader;
    std::unique_ptr<CPdfInlineImageLoader> m_imageLoader;

    CPdfAutoReleasePtr<const CPdfDictionary> m_resources;
    CPdfMap<CPdfAsciiStringBuffer, CPdfColorSpacePtr> m_colorSpaces;
    std::array<const CPdfColorSpace*, 3> m_deviceSpaces{};  ///< Entries of m_colorSpaces.
    CPdfFontCache m_fonts;
    CPdfResourceCache m_ownCache;
    CPdfResourceCache* m_cache = &m_ownCache;
    bool m_keepsInlineImageData = false;
};
