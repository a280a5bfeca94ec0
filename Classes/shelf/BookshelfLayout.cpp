/*
 * Reads a shelf layout XML file into one set of values per orientation and answers how many shelf
 * pages a count of entries needs and which page holds an entry. Loading walks the root's children:
 * each `layout` is parsed whole into an Orientation that replaces the earlier one for its mode, so
 * a later element with the same mode wins. Pages nest templates, templates nest slots, and slots
 * nest rectangles, parsed by the static helpers in that order. Counting cycles through an
 * orientation's templates, skipping whole cycles with arithmetic, and clamps results to the int32
 * range.
 */
#include "shelf/BookshelfLayout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>

#include "XmlModel/XmlDocument.h"
#include "XmlModel/XmlElement.h"
#include "core/PathUtils.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// A node without a name never matches.
bool isNamed(const XmlNode& node, std::string_view name) {
    const auto own = node.name();
    return own && fnd::equalsIgnoringCase(*own, name);
}

// The child elements of an element, in document order.
std::vector<std::shared_ptr<XmlElement>> childElements(const XmlElement& element) {
    // Children of any other kind, such as text, and null children are left out.
    std::vector<std::shared_ptr<XmlElement>> out;
    const auto children = element.children();
    if (!children) return out;
    for (const auto& child : *children) {
        if (child && child->kind() == kXmlElementKind) out.push_back(std::static_pointer_cast<XmlElement>(child));
    }
    return out;
}

std::optional<std::string> attribute(const XmlElement& element, const char* name) {
    const auto node = element.attributeForName(name);
    // A missing attribute gives nullopt; a present one gives its string value.
    if (!node) return std::nullopt;
    return node->stringValue();
}

// The leading decimal number of a text (white space before it skipped); 0 when there is none.
// Only plain decimal forms count (no "inf", "nan" or hex), and a number beyond the float range
// gives 0, so a slot never gets a non-finite side.
float leadingFloat(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    text.remove_prefix(i);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The digit test keeps from_chars from taking "inf", "nan" or forms with no digits. Examples:
    // "  -12.5px" gives -12.5, ".5" gives 0.5, "." and "x1" give 0.
    if (text.empty() || !(digit(text[0]) || (text[0] == '.' && text.size() > 1 && digit(text[1])))) return 0;
    float value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // An out-of-range value such as "1e999" reports an error here, so the result is 0.
    if (result.ec != std::errc()) return 0;
    return negative ? -value : value;
}

// The text split at single blanks when it has exactly `count` parts.
std::optional<std::vector<std::string>> splitExactly(const std::string& text, std::size_t count) {
    auto parts = fnd::split(text, " ");
    if (parts.size() != count) return std::nullopt;
    return parts;
}

}  // namespace

bool BookshelfLayout::loadXml(const std::string& path) {
    // The read is bounded by the same limit that loadXmlData checks, so direct callers of either
    // stay within it.
    if (auto data = fnd::readFile(path, nullptr, kMaxFileLength)) loadXmlData(*data);
    return true;
}

void BookshelfLayout::loadXmlData(const fnd::Data& data) {
    // Checked again for callers that pass bytes directly.
    if (data.size() > kMaxFileLength) return;
    const auto document = XmlDocument::initWithData(data);
    if (!document) return;
    const auto root = document->rootElement();
    if (!root) return;
    for (const auto& element : childElements(*root)) {
        if (!isNamed(*element, "layout")) continue;
        const auto mode = attribute(*element, "mode");
        // Parsed before the mode check, so an unknown mode parses the element and then drops it.
        Orientation values = parseLayout(*element);
        if (!mode || fnd::equalsIgnoringCase(*mode, "portrait")) {
            // The whole Orientation is replaced, so a value missing from this `layout` ends up
            // empty even if an earlier element set it.
            portrait_ = std::move(values);
        } else if (fnd::equalsIgnoringCase(*mode, "landscape")) {
            landscape_ = std::move(values);
        }
    }
}

BookshelfLayout::Orientation BookshelfLayout::parseLayout(const XmlElement& element) {
    Orientation values;
    for (const auto& child : childElements(element)) {
        if (isNamed(*child, "pages")) {
            // With several `pages` elements, the last one wins.
            values.pages = parsePages(*child);
        } else if (isNamed(*child, "navigationbarimage")) {
            values.navigationbarImageFilePath = attribute(*child, "src");
            values.navigationbarImage = values.navigationbarImageFilePath
                                            ? loadImageNamed(*values.navigationbarImageFilePath)
                                            : nullptr;
            values.navigationbarColor = parseColor(attribute(*child, "color"));
        } else if (isNamed(*child, "toolbarimage")) {
            values.toolbarImageFilePath = attribute(*child, "src");
            values.toolbarImage = values.toolbarImageFilePath ? loadImageNamed(*values.toolbarImageFilePath) : nullptr;
            values.toolbarColor = parseColor(attribute(*child, "color"));
        }
    }
    return values;
}

BookshelfLayoutPageList BookshelfLayout::parsePages(const XmlElement& element) {
    BookshelfLayoutPageList pages;
    for (const auto& child : childElements(element)) {
        if (!isNamed(*child, "page")) continue;
        if (auto page = parsePage(*child)) pages.push_back(std::move(page));
    }
    return pages;
}

std::shared_ptr<BookshelfLayoutPage> BookshelfLayout::parsePage(const XmlElement& element) {
    auto page = std::make_shared<BookshelfLayoutPage>();
    for (const auto& child : childElements(element)) {
        if (isNamed(*child, "backgroundimage")) {
            auto src = attribute(*child, "src");
            page->setBackgroundImage(src ? loadImageNamed(*src) : nullptr);
            // The path is moved only after `src` has served for loading the image.
            page->setBackgroundImageFilePath(std::move(src));
        } else if (isNamed(*child, "cells")) {
            page->setCells(parseCells(*child));
        }
    }
    return page;
}

std::optional<BookshelfLayoutCellList> BookshelfLayout::parseCells(const XmlElement& element) {
    BookshelfLayoutCellList cells;
    for (const auto& cellElement : childElements(element)) {
        if (!isNamed(*cellElement, "cell")) continue;
        auto cell = std::make_shared<BookshelfLayoutCell>();
        for (const auto& rectElement : childElements(*cellElement)) {
            if (!isNamed(*rectElement, "rect")) continue;
            // A `rect` whose text is not exactly four parts makes the whole cell list nullopt.
            const auto parts = splitExactly(rectElement->stringValue().value_or(""), 4);
            // One malformed rectangle makes the whole slot list unusable.
            if (!parts) return std::nullopt;
            // A cell with several `rect` children keeps the last; a cell with none keeps its
            // default rectangle.
            cell->setRect(gfx::Rect(leadingFloat((*parts)[0]), leadingFloat((*parts)[1]), leadingFloat((*parts)[2]),
                                    leadingFloat((*parts)[3])));
        }
        cells.push_back(std::move(cell));
    }
    return cells;
}

gfx::Color BookshelfLayout::parseColor(const std::optional<std::string>& text) {
    const auto parts = text ? splitExactly(*text, 3) : std::nullopt;
    if (!parts) return gfx::Color::rgba(0, 0, 0, 1);
    // Example: "255 128 0" gives red 1.0, green about 0.502, blue 0 and alpha 1; no range clamping
    // is done.
    return gfx::Color::rgba(leadingFloat((*parts)[0]) / 255.0f, leadingFloat((*parts)[1]) / 255.0f,
                            leadingFloat((*parts)[2]) / 255.0f, 1);
}

bool BookshelfLayout::isUsable(bool portrait) const {
    const auto& pages = (portrait ? portrait_ : landscape_).pages;
    if (!pages) return false;
    // One template with a slot is enough, even if the others are empty or null.
    return std::any_of(pages->begin(), pages->end(), [](const auto& p) { return p && p->numberOfCells() > 0; });
}

std::int64_t BookshelfLayout::pagesFor(const Orientation& o, std::int64_t remaining) {
    // No templates, or templates with no slots at all, count as a single page.
    if (!o.pages || o.pages->empty()) return 1;
    const auto& templates = *o.pages;
    const auto slots = [&](std::size_t t) -> std::int64_t {
        return templates[t] ? static_cast<std::int64_t>(templates[t]->numberOfCells()) : 0;
    };
    std::int64_t perCycle = 0;
    for (std::size_t t = 0; t < templates.size(); ++t) perCycle += slots(t);
    if (perCycle == 0) return 1;

    // Whole cycles through the templates that leave entries over cannot end the count, so they
    // are skipped at once; what is left ends within one more cycle.
    std::int64_t pages = 0;
    // Example with slots 3, 0, 5 and 20 entries: perCycle is 8 and cycles is 19 / 8 = 2, so 6
    // pages and 4 entries remain. The loop then adds pages 7 (3 slots), 8 (0 slots) and 9 (5
    // slots) and returns 9.
    if (remaining > perCycle) {
        // Subtracting 1 leaves a remainder in 1..perCycle, so an exact multiple such as 16 still
        // ends inside the loop, at the cycle's last page.
        const std::int64_t cycles = (remaining - 1) / perCycle;
        pages = cycles * static_cast<std::int64_t>(templates.size());
        remaining -= cycles * perCycle;
    }
    std::size_t t = 0;
    // A do-while so that at least one page is counted. Counting stops at the page that uses up the
    // entries, so later zero-slot pages are not counted.
    do {
        ++pages;
        remaining -= slots(t);
        t = (t + 1) % templates.size();
    } while (remaining > 0);
    return pages;
}

std::int32_t BookshelfLayout::countNumberOfPages(std::int32_t numberOfContents, int inPortrait) const {
    if (numberOfContents < 1) return 1;
    const std::int64_t pages = pagesFor(orientation(inPortrait), numberOfContents);
    // Clamped because the int64 count can exceed int32 for large entry counts with few slots per
    // cycle.
    return static_cast<std::int32_t>(std::min<std::int64_t>(pages, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t BookshelfLayout::pageIndexOfContent(std::int32_t index, int inPortrait) const {
    // Any other negative index gives 0 too: index + 1 is at most 0 there, and the loop still
    // counts one page.
    if (index == -1) return 0;
    // The page of entry i is the last of the pages that i + 1 entries fill.
    const std::int64_t pages = pagesFor(orientation(inPortrait), static_cast<std::int64_t>(index) + 1);
    // Example with slots 3, 0, 5: index 3 needs 4 entries. That ends on the third page, so the
    // answer is page 2, and the empty page 1 is skipped.
    return static_cast<std::int32_t>(std::min<std::int64_t>(pages - 1, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace korvane
