#include "tesseract_result.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

bool endsWith(const std::string &s, const char *tail)
{
    const size_t n = std::char_traits<char>::length(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

std::string TesseractField::text() const
{
    std::string out;
    for (const TesseractWord &w : words) {
        if (!out.empty())
            out += ' ';
        out += w.text;
    }
    return out;
}

// Field forming walks the words once. A word starts a new line when the engine put it on
// another line than the previous word, or, for words stored without their line, when its
// vertical centre lies more than the running height H below the previous word's. On the same
// line a word starts a new field when the gap to the previous word is at least H * spacing. H is
// averaged with each word's height, favouring recent words, and restarts on every line.
void parseFields(const std::vector<TesseractWord> &words, std::vector<TesseractField> &out,
                 int spacing)
{
    TesseractField cur;
    int line = 0;
    long long prevRight = 0;
    long long prevY = 0;
    long long h = 0;
    int prevLine = -1;

    auto emit = [&]() {
        if (!cur.words.empty()) {
            cur.line = line;
            out.push_back(std::move(cur));
            cur = TesseractField();
        }
    };

    for (const TesseractWord &w : words) {
        if (w.text.empty())
            continue;
        const long long y = w.centerY();
        const bool known = w.line >= 0 && prevLine >= 0;
        if (!known && (prevRight == 0 || prevY == 0)) {
            cur.words.push_back(w); // the first word
        } else if (known ? w.line != prevLine : y - prevY > h) {
            emit();
            cur.words.push_back(w);
            ++line;
            h = 0;
        } else if (w.left - prevRight < h * spacing) { // 64-bit: no overflow
            cur.words.push_back(w);
        } else {
            emit();
            cur.words.push_back(w);
        }
        prevRight = w.right;
        prevY = y;
        prevLine = w.line;
        h = h == 0 ? w.height() : (w.height() + h) / 2;
    }
    emit();
}

std::string defTesseractField2Html(const TesseractField &field)
{
    std::string out;
    for (const TesseractWord &w : field.words) {
        if (!out.empty())
            out += ' ';
        if (w.conf < 90.0f)
            out += "<span style=\"background-color:#FFFFAB\">" + text2html(w.text) + "</span>";
        else
            out += text2html(w.text);
    }
    return out;
}

std::string text2html(const std::string &text)
{
    auto isBlank = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;

    std::string out;
    out.reserve(end - begin + 16);
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\n':
            out += "<br/>\n";
            break;
        case '\r':
            if (i + 1 < end && text[i + 1] == '\n') {
                out += "<br/>\n";
                ++i;
            } else {
                out += c;
            }
            break;
        default:
            out += c;
        }
    }
    return out;
}

void TesseractBlockResult::fields(std::vector<TesseractField> &out, int spacing) const
{
    parseFields(words, out, spacing);
}

std::string TesseractBlockResult::html(TesseractField2Html fieldToHtml, int spacing) const
{
    if (!fieldToHtml)
        fieldToHtml = defTesseractField2Html;
    std::vector<TesseractField> fs;
    parseFields(words, fs, spacing);

    std::string out;
    int line = 0;
    for (const TesseractField &f : fs) {
        if (f.line != line && !out.empty()) {
            out += "<br/>";
            line = f.line;
        }
        const std::string s = fieldToHtml(f);
        // A field that starts a line follows the line break directly.
        if (!out.empty() && !s.empty() && !endsWith(out, "<br/>"))
            out += ' ';
        out += s;
    }
    return out;
}

void TesseractTableResult::fields(std::vector<TesseractField> &out, int spacing) const
{
    for (const auto &row : rows)
        for (const TesseractTableTd &td : row)
            parseFields(td.block.words, out, spacing);
}

std::vector<int> TesseractTableResult::tdWidthPcts() const
{
    std::vector<int> pcts;
    if (colXs.size() < 2)
        return pcts;
    const long long total = static_cast<long long>(colXs.back()) - colXs.front();
    if (total == 0)
        return pcts;
    for (size_t i = 0; i + 1 < colXs.size(); ++i)
        pcts.push_back(
            static_cast<int>((static_cast<long long>(colXs[i + 1]) - colXs[i]) * 100 / total));
    return pcts;
}

std::string TesseractTableResult::html(TesseractField2Html fieldToHtml, int spacing) const
{
    const std::vector<int> pcts = tdWidthPcts();
    // Positions (row -> column -> span) covered by row spans from the rows above.
    std::map<int, std::map<long long, int>> occupied;
    auto skipOccupied = [&occupied](int r, long long col) {
        const auto row = occupied.find(r);
        if (row == occupied.end())
            return col;
        for (auto it = row->second.find(col); it != row->second.end(); it = row->second.find(col))
            col += it->second > 0 ? it->second : 1; // a span below 1 would never advance
        return col;
    };

    std::string out = "<table border=\"1\" cellspacing=\"0\" style=\"width:100%\">\n";
    char buf[96];
    for (size_t ri = 0; ri < rows.size(); ++ri) {
        const int r = static_cast<int>(ri);
        out += "<tr>\n";
        long long col = skipOccupied(r, 0);
        for (const TesseractTableTd &td : rows[ri]) {
            int w = 0;
            const long long npcts = static_cast<long long>(pcts.size());
            for (long long idx = std::max(col, 0LL); idx < col + td.colspan && idx < npcts; ++idx)
                w += pcts[static_cast<size_t>(idx)];
            std::snprintf(buf, sizeof buf, "<td colspan=\"%d\" rowspan=\"%d\" width=\"%d%%\">",
                          td.colspan, td.rowspan, w);
            out += buf;
            out += td.block.html(fieldToHtml, spacing);
            out += "</td>\n";
            // Rows past the last one are never looked up, so a huge span costs nothing.
            for (int j = 1; j < td.rowspan && ri + static_cast<size_t>(j) < rows.size(); ++j)
                occupied[r + j][col] = td.colspan;
            col = skipOccupied(r, col + td.colspan);
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
    return out;
}

std::string tesseract_resultset_html(const TesseractResultSet &results, int spacing,
                                     TesseractField2Html fieldToHtml)
{
    std::string out;
    for (const AbsTesseractResult *r : results) {
        if (!r)
            continue;
        out += "<div>";
        out += r->html(fieldToHtml, spacing);
        out += "</div>";
    }
    return out;
}

void tesseract_resultset_fields(const TesseractResultSet &results, std::vector<TesseractField> &out,
                                int spacing)
{
    for (const AbsTesseractResult *r : results)
        if (r)
            r->fields(out, spacing);
}

void tesseract_resultset_del(TesseractResultSet &results)
{
    results.clear();
}

std::string page_html_upgrade(const std::string &html)
{
    static const char nbsp[] = "&nbsp;";
    static const char br[] = "<br/>";
    std::string out;
    out.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        if (html.compare(i, sizeof nbsp - 1, nbsp) == 0) {
            // Old mark-up started every later line with a separator: the line break is enough.
            if (!endsWith(out, br))
                out += ' ';
            i += sizeof nbsp - 1;
        } else {
            out += html[i++];
        }
    }
    return out;
}
