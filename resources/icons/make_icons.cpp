// Writes the standard annotation icons, "icons.pdf", from their drawings in icons.txt. Its first page shows every
// icon and holds each in its XObject resources, under the annotation kind, "-" and the icon name.
//
// The source has four kinds of line; "#" starts a comment:
//   glyph LETTER X Y X Y ... / X Y ...     a letter of the stamp lettering, as polylines on a grid 4 wide, 6 high
//   icon KEY WIDTH HEIGHT                  the content of a form XObject follows, up to a line "end"; in it,
//                                          "X Y R circle" stands for a closed circle
//   stamp KEY RED GREEN BLUE TEXT          a stamp: the text in capitals, in the stroke letters, inside a rounded frame
//
// The icons are copied into other documents with their dictionaries as they stand, so a stream dictionary holds
// direct values only, and the drawings use paths alone: no fonts, images or other resources. Whatever takes the
// annotation colour is painted with "rg" or "RG" and three operands, not all 0; fixed parts use gray.
//
// usage: make_icons icons.txt icons.pdf

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Icon {
    std::string key;
    double width = 0;
    double height = 0;
    std::string content;
};

using Polyline = std::vector<std::pair<double, double>>;

constexpr double kCapHeight = 16;
constexpr double kUnit = kCapHeight / 6;
constexpr double kAdvance = 6 * kUnit;
constexpr double kSpace = 4 * kUnit;
constexpr double kMarginX = 10;
constexpr double kMarginY = 9;

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string number = text;
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number == "-0" ? "0" : number;
}

/// A circle of four cubics, counter-clockwise from its right.
std::string Circle(double x, double y, double r)
{
    const double k = 0.5523 * r;
    std::ostringstream out;
    out << Number(x + r) << ' ' << Number(y) << " m\n";
    const double points[4][6] = {{x + r, y + k, x + k, y + r, x, y + r},
                                 {x - k, y + r, x - r, y + k, x - r, y},
                                 {x - r, y - k, x - k, y - r, x, y - r},
                                 {x + k, y - r, x + r, y - k, x + r, y}};
    for (const auto& curve : points) {
        for (const double value : curve)
            out << Number(value) << ' ';
        out << "c\n";
    }
    return out.str() + "h\n";
}

std::string ExpandLine(const std::string& line)
{
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;)
        tokens.push_back(word);
    if (tokens.size() == 4 && tokens[3] == "circle")
        return Circle(std::stod(tokens[0]), std::stod(tokens[1]), std::stod(tokens[2]));
    return line + "\n";
}

Icon Stamp(const std::string& key, const std::string& color, const std::string& text,
           const std::map<char, std::vector<Polyline>>& glyphs)
{
    Icon icon{key, 0, 0, {}};
    double textWidth = 0;
    for (const char letter : text)
        textWidth += letter == ' ' ? kSpace : kAdvance;
    textWidth -= 2 * kUnit;  // No gap after the last letter.
    icon.width = textWidth + 2 * kMarginX;
    icon.height = kCapHeight + 2 * kMarginY;

    std::ostringstream out;
    out << color << " RG\n1 J 1 j 2 w\n";
    const double inset = 2;
    const double radius = 6;
    const double left = inset, bottom = inset, right = icon.width - inset, top = icon.height - inset;
    out << Number(left + radius) << ' ' << Number(bottom) << " m\n"
        << Number(right - radius) << ' ' << Number(bottom) << " l\n"
        << Number(right) << ' ' << Number(bottom) << ' ' << Number(right) << ' ' << Number(bottom) << ' '
        << Number(right) << ' ' << Number(bottom + radius) << " c\n"
        << Number(right) << ' ' << Number(top - radius) << " l\n"
        << Number(right) << ' ' << Number(top) << ' ' << Number(right) << ' ' << Number(top) << ' '
        << Number(right - radius) << ' ' << Number(top) << " c\n"
        << Number(left + radius) << ' ' << Number(top) << " l\n"
        << Number(left) << ' ' << Number(top) << ' ' << Number(left) << ' ' << Number(top) << ' ' << Number(left) << ' '
        << Number(top - radius) << " c\n"
        << Number(left) << ' ' << Number(bottom + radius) << " l\n"
        << Number(left) << ' ' << Number(bottom) << ' ' << Number(left) << ' ' << Number(bottom) << ' '
        << Number(left + radius) << ' ' << Number(bottom) << " c\nh S\n";

    out << Number(kUnit * 0.9) << " w\n";
    double x = kMarginX;
    for (const char letter : text) {
        if (letter == ' ') {
            x += kSpace;
            continue;
        }
        const auto found = glyphs.find(letter);
        if (found == glyphs.end())
            throw std::runtime_error("no glyph for '" + std::string(1, letter) + "' in " + key);
        for (const Polyline& line : found->second) {
            for (size_t i = 0; i < line.size(); ++i)
                out << Number(x + line[i].first * kUnit) << ' ' << Number(kMarginY + line[i].second * kUnit)
                    << (i == 0 ? " m\n" : " l\n");
        }
        out << "S\n";
        x += kAdvance;
    }
    icon.content = out.str();
    return icon;
}

std::vector<Icon> ReadIcons(std::istream& source)
{
    std::map<char, std::vector<Polyline>> glyphs;
    std::vector<Icon> icons;
    Icon* open = nullptr;
    for (std::string line; std::getline(source, line);) {
        if (open) {
            if (line == "end")
                open = nullptr;
            else
                open->content += ExpandLine(line);
            continue;
        }
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#')
            continue;
        if (command == "glyph") {
            char letter;
            words >> letter;
            std::vector<Polyline>& lines = glyphs[letter];
            lines.emplace_back();
            for (std::string word; words >> word;) {
                if (word == "/") {
                    lines.emplace_back();
                    continue;
                }
                double y;
                words >> y;
                lines.back().emplace_back(std::stod(word), y);
            }
        } else if (command == "icon") {
            icons.push_back({});
            open = &icons.back();
            words >> open->key >> open->width >> open->height;
        } else if (command == "stamp") {
            std::string key, red, green, blue, text;
            words >> key >> red >> green >> blue;
            std::getline(words >> std::ws, text);
            icons.push_back(Stamp(key, red + ' ' + green + ' ' + blue, text, glyphs));
        } else {
            throw std::runtime_error("unknown line: " + line);
        }
    }
    if (open)
        throw std::runtime_error("no end to icon " + open->key);
    return icons;
}

/// The first page shows the icons in rows, left to right and top to bottom.
std::string PageContent(const std::vector<Icon>& icons, double& width, double& height)
{
    constexpr double kGap = 10;
    constexpr double kRowWidth = 400;
    std::vector<std::pair<double, double>> places;  // Left and top of each, from the page's top.
    double x = kGap, top = kGap, rowHeight = 0;
    width = 0;
    for (const Icon& icon : icons) {
        if (x > kGap && x + icon.width > kRowWidth) {
            x = kGap;
            top += rowHeight + kGap;
            rowHeight = 0;
        }
        places.emplace_back(x, top);
        x += icon.width + kGap;
        width = std::max(width, x);
        rowHeight = std::max(rowHeight, icon.height);
    }
    height = top + rowHeight + kGap;
    std::ostringstream out;
    for (size_t i = 0; i < icons.size(); ++i)
        out << "q 1 0 0 1 " << Number(places[i].first) << ' ' << Number(height - places[i].second - icons[i].height)
            << " cm /" << icons[i].key << " Do Q\n";
    return out.str();
}

std::string Build(const std::vector<Icon>& icons)
{
    std::vector<std::string> objects;
    double width, height;
    const std::string content = PageContent(icons, width, height);
    const size_t firstIcon = 5;
    std::string xobjects;
    for (size_t i = 0; i < icons.size(); ++i)
        xobjects += " /" + icons[i].key + ' ' + std::to_string(firstIcon + i) + " 0 R";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(width) + ' ' + Number(height) +
                      "] /Resources << /XObject <<" + xobjects + " >> >> /Contents 4 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    for (const Icon& icon : icons)
        objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 " + Number(icon.width) + ' ' +
                          Number(icon.height) + "] /Length " + std::to_string(icon.content.size()) + " >>\nstream\n" +
                          icon.content + "endstream");

    std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file += entry;
    }
    file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_icons icons.txt icons.pdf\n";
        return 2;
    }
    try {
        std::ifstream source(argv[1]);
        if (!source)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::string file = Build(ReadIcons(source));
        std::ofstream(argv[2], std::ios::binary) << file;
    } catch (const std::exception& error) {
        std::cerr << "make_icons: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
