#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Writes small PDF files from source text, without using the engine.
/// Object 1 is the catalog and object 2 the page tree; both are written by Build unless a test sets them itself.
class CPdfBuilder {
public:
    static constexpr int kCatalog = 1;
    static constexpr int kPageTree = 2;

    /// Each answers the new object's number. `entries` is what stands between the brackets of a dictionary.
    int Add(std::string_view source);
    int AddStream(std::string_view entries, std::string_view data);
    int AddPage(std::string_view content, std::string_view resources = "",
                std::string_view entries = "/MediaBox [0 0 100 100]");

    /// A page that shows one line of text in Helvetica.
    int AddTextPage(std::string_view text);

    /// For objects that refer to each other: take a number first, and give it its source later.
    int Reserve() { return Add("null"); }
    void Set(int number, std::string_view source);

    void AddCatalogEntries(std::string_view entries);
    void AddTrailerEntries(std::string_view entries);

    std::string Build() const;

    /// The source of a stream object, with its Length.
    static std::string Stream(std::string_view entries, std::string_view data);

private:
    std::vector<std::string> m_objects{2};
    std::vector<int> m_pages;
    std::string m_catalogEntries;
    std::string m_trailerEntries;
};

/// "7 0 R"
std::string Ref(int number);

/// The text with its last `from` in place of `to`, for damaging a file that a builder wrote.
std::string Replaced(std::string text, std::string_view from, std::string_view to);

/// The text `count` times over.
std::string Repeated(std::string_view text, size_t count);

/// 250 elements named `name`, nested, each declaring 990 namespaces of its own and holding `inner` 400 times before
/// the next: scopes under which looking up each name goes through a quarter of a million declarations.
std::string NestedNamespaceScopes(std::string_view name, std::string_view inner);
