#pragma once

// The standard icons of text notes, file attachments, sounds and stamps, which are drawn with them when they have no
// appearance of their own. The icons are form XObjects in the resources of the first page of "icons.pdf", each under
// its annotation kind, "-" and its name ("Text-Note", "Stamp-Draft"); the application environment owns one set and
// opens that file once. An icon is handed out as its stream dictionary and its plain content, with the parts that
// take the annotation colour painted in it.
//
// Not locked itself: the environment serialises every call.

#include "core/objects/object.h"
#include "document/document.h"

class CPdfColorSpace;

class CPdfSystemIcons {
public:
    /// Opens the icon document, without an environment. Unexpected when one is already held.
    TPdfError Init(const CPdfFile& file);

    /// The icon of a kind and name, or the kind's default icon, or "MissingIcon"; NotFound when none of them is there.
    /// Every "rg" and "RG" that is not black takes the colour. The header is the icon's own stream dictionary without
    /// "Filter", since the content is handed out decoded. Unexpected without a document, InvalidArgument for a
    /// document without pages, NotFound when its first page has no XObject resources.
    TPdfError Get(std::string_view kind, std::string_view name, const CPdfColorSpace& color, CPdfDictionaryPtr& header,
                  CPdfAsciiStringBuffer& content) const;

    /// Appends the names of a kind's icons, in the byte order of their keys.
    TPdfError GetNames(std::string_view kind, CPdfStringArray<char>& names) const;

private:
    TPdfError GetXObjects(CPdfDictionaryPtr& resources, const CPdfDictionary*& xobjects) const;

    CPdfDocumentPtr m_document;
};
