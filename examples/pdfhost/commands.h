#pragma once

// The host's commands. Each throws when it fails.

#include "workspace.h"

#include <climits>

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

void Info(const Source& source);
void ListAnnotations(const Source& source, const PageOptions& options);
void PrintText(const Source& source, const PageOptions& options);
void Render(const Source& source, const RenderOptions& options);
void Save(const Source& source, const SaveOptions& options);
void ExportXps(const Source& source, const XpsOptions& options);
void RecognizeText(const Source& source, const OcrOptions& options);
