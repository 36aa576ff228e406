#pragma once

// Small form documents for the widget tests.

#include <string>
#include <string_view>

/// A form XObject that no widget of ours wrote, which the fields can name as "4 0 R".
constexpr std::string_view kForeignStream = "0 0 1 rg 0 0 200 30 re f";

/// One widget, and its field, for each line of `fields`, on one page of 400 by 300 points. The form's default look is
/// Helvetica of 12 points, and "NeedAppearances" is off.
std::string WidgetPage(const std::string& fields, const std::string& pageEntries = "");
