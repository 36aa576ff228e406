#pragma once

#include "fonts/font.h"

/// Makes a new font of the class that the dictionary's Subtype names; an unknown subtype counts as Type 1.
/// Users of fonts call CPdfFont::Create.
TPdfError PdfLoadFont(CPdfDocument& document, const CPdfDictionary& dictionary, CPdfFontPtr& result);
