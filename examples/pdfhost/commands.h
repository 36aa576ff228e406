#pragma once

// The host's commands. Each throws when it fails.

#include "workspace.h"

#include <climits>
#include <functional>

struct RenderOptions {
    std::string pattern;
    double dpi = 150;
    int firstPage = 1;
    int lastPage = INT_MAX;
};

struct SaveOptions {
    std::string target;
    int rotation = 0;
    bool optimize = false;
    bool rewriteContent = false;
    bool flatten = false;
    std::optional<double> maxDpi;
    std::optional<std::string> newPassword;
};

struct XpsOptions {
    std::string target;
    int firstPage = 1;
    int lastPage = INT_MAX;
};

struct OcrOptions {
    std::string target;
    int firstPage = 1;
    int lastPage = INT_MAX;
};

struct PageOptions {
    int firstPage = 1;
    int lastPage = INT_MAX;
};

/// The columns and rows of the page's picture at so many pixels to the inch across and down. Throws when the host
/// draws no picture that large, with the remedy after the reason.
std::pair<double, double> PictureSize(const PDF::Page& page, double dpiX, double dpiY, std::string_view remedy = "");

/// Opens each page of the range in turn, stopping at Ctrl-C, and flushes standard output after the last.
void ForEachPage(const Source& source, const PageOptions& options,
                 const std::function<void(int, const std::shared_ptr<PDF::Page>&)>& visit);

struct AnnotateOptions {
    /// One annotation: its kind, its corners or points as text, and its contents.
    struct Addition {
        std::string kind;
        std::string numbers;
        std::string text;
    };

    std::string target;
    int page = 1;
    std::vector<Addition> additions;
};

struct FillOptions {
    std::string target;
    std::vector<std::string> assignments;  ///< NAME=VALUE, by full name.
};

struct SignOptions {
    std::string target;
    std::string key;
    std::string certificate;
    std::string chain;
    std::string field;               ///< Empty: a new invisible field on the first page.
    std::optional<int> certify;      ///< What a certification allows: 1, 2 or 3.
    std::optional<std::string> tsa;  ///< The time-stamp authority's address.
};

struct EditOptions {
    std::string target;
    int page = 1;
    std::optional<std::string> typed;  ///< Text to type; none deletes the block.
};

struct VerifyOptions {
    std::optional<std::string> trust;  ///< A root to trust in place of the user's stores.
};

void Info(const Source& source);
void ListFields(const Source& source);
void Fill(const Source& source, const FillOptions& options);
void Annotate(const Source& source, const AnnotateOptions& options);
void Edit(const Source& source, const EditOptions& options);
void ListAnnotations(const Source& source, const PageOptions& options);
/// Where the text verb reads a page's text: as it is drawn, in reading order, or as the editable layout holds it.
enum class TextSource { Drawn, Layout };

void PrintText(const Source& source, const PageOptions& options, TextSource from);
void Render(const Source& source, const RenderOptions& options);
void Save(const Source& source, const SaveOptions& options);
void Sign(const Source& source, const SignOptions& options);
void Verify(const Source& source, const VerifyOptions& options);
void ExportXps(const Source& source, const XpsOptions& options);
void RecognizeText(const Source& source, const OcrOptions& options);
/// Runs the document's open scripts, then `script` as console text, and prints what reaches the console and the
/// alerts.
/// The language of the text that the script verb runs. FormCalc runs in XFA forms only.
enum class ScriptLanguage { JavaScript, FormCalc };

void RunScripts(const Source& source, const std::optional<std::string>& script, ScriptLanguage language);
