#include "page_layout.h"

#include "db/ExportPage.h"
#include "ocr/tesseract_result.h"

namespace exportutil {

namespace {

QRect boxOf(const TesseractWord &w)
{
    return QRect(QPoint(w.left, w.top), QPoint(w.right - 1, w.bottom - 1));
}

// The engine's line a field lies on, or null when the results do not know it.
const TesseractLine *engineLine(const TesseractBlockResult &block, const TesseractField &f)
{
    const int l = f.words.empty() ? -1 : f.words.front().line;
    if (l < 0 || l >= int(block.lines.size()))
        return nullptr;
    const TesseractLine &line = block.lines[size_t(l)];
    return line.para >= 0 && line.para < int(block.paras.size()) ? &line : nullptr;
}

// The lines of one block as the page mark-up has them (same field forming and spacing).
// `paraBase` numbers the block's paragraphs within its area.
void addLines(const TesseractBlockResult &block, LayoutArea &area, int paraBase = 0)
{
    std::vector<TesseractField> fields;
    parseFields(block.words, fields, 5);
    int lastLine = -1;
    for (const TesseractField &f : fields) {
        if (area.lines.empty() || f.line != lastLine) {
            area.lines.emplace_back();
            if (const TesseractLine *el = engineLine(block, f)) {
                LayoutLine &line = area.lines.back();
                line.para = paraBase + el->para;
                line.listItem = block.paras[size_t(el->para)].listItem;
                line.measured = true;
                line.baseline = QLine(el->baseX0, el->baseY0, el->baseX1, el->baseY1);
                line.rowHeight = el->rowHeight;
                line.ascenders = el->ascenders;
                line.descenders = el->descenders;
            }
        }
        lastLine = f.line;
        LayoutLine &line = area.lines.back();
        for (const TesseractWord &w : f.words) {
            LayoutWord lw;
            lw.text = QString::fromStdString(w.text).simplified();
            lw.box = boxOf(w);
            lw.conf = qBound(0, int(w.conf), 100);
            if (lw.text.isEmpty())
                continue;
            line.box = line.box.isNull() ? lw.box : line.box.united(lw.box);
            line.words.push_back(lw);
        }
    }
}

QString lineText(const LayoutLine &line)
{
    QStringList words;
    for (const LayoutWord &w : line.words)
        words << w.text;
    return words.join(QLatin1Char(' '));
}

// `text` as words spread over `box` in proportion to their lengths (a blank counts as one).
std::vector<LayoutWord> spread(const QString &text, const QRect &box)
{
    std::vector<LayoutWord> out;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int chars = 0;
    for (const QString &w : words)
        chars += w.size();
    chars += std::max(0, int(words.size()) - 1);
    if (chars == 0)
        return out;
    const double perChar = double(box.width()) / chars;
    int pos = 0;
    for (const QString &w : words) {
        LayoutWord lw;
        lw.text = w;
        const int left = box.left() + int(pos * perChar);
        const int right = box.left() + int((pos + w.size()) * perChar);
        lw.box = QRect(QPoint(left, box.top()), QPoint(std::max(left, right - 1), box.bottom()));
        out.push_back(lw);
        pos += w.size() + 1;
    }
    return out;
}

} // namespace

PageLayout pageLayout(const ExportPage &page)
{
    PageLayout out;
    for (const AbsTesseractResult *r : *page.results) {
        LayoutArea area;
        if (const auto *block = dynamic_cast<const TesseractBlockResult *>(r)) {
            addLines(*block, area);
        } else if (const auto *table = dynamic_cast<const TesseractTableResult *>(r)) {
            area.table = true;
            int paraBase = 0;
            for (const auto &row : table->rows)
                for (const TesseractTableTd &td : row) {
                    addLines(td.block, area, paraBase);
                    paraBase += int(td.block.paras.size());
                }
        }
        area.lines.erase(std::remove_if(area.lines.begin(), area.lines.end(),
                                        [](const LayoutLine &l) { return l.words.empty(); }),
                         area.lines.end());
        for (const LayoutLine &l : area.lines)
            area.box = area.box.isNull() ? l.box : area.box.united(l.box);
        if (!area.lines.empty())
            out.areas.push_back(std::move(area));
    }

    const QStringList current = pageContent(page.htmlResult).allLines();
    std::vector<LayoutLine *> lines;
    for (LayoutArea &a : out.areas)
        for (LayoutLine &l : a.lines)
            lines.push_back(&l);
    if (int(lines.size()) == current.size()) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lineText(*lines[i]) == current.at(int(i)))
                continue;
            lines[i]->words = spread(current.at(int(i)), lines[i]->box);
            ++out.correctedLines;
        }
        return out;
    }

    // The text has lines of its own now: they go over the text area, top to bottom.
    out.linesMatch = false;
    out.correctedLines = current.size();
    QRect textArea;
    for (const LayoutArea &a : out.areas)
        textArea = textArea.isNull() ? a.box : textArea.united(a.box);
    out.areas.clear();
    if (current.isEmpty())
        return out;
    if (textArea.isNull())
        textArea = QRect(0, 0, 1000, 40 * current.size());
    LayoutArea area;
    area.box = textArea;
    const int n = current.size();
    const int lineHeight = std::max(1, textArea.height() / n);
    for (int i = 0; i < n; ++i) {
        LayoutLine line;
        // About half a line height per character, never wider than the area.
        const int width =
            std::min(textArea.width(), int(current.at(i).size()) * lineHeight / 2 + 1);
        line.box = QRect(textArea.left(), textArea.top() + i * lineHeight, width, lineHeight);
        line.words = spread(current.at(i), line.box);
        if (!line.words.empty())
            area.lines.push_back(std::move(line));
    }
    out.areas.push_back(std::move(area));
    return out;
}

} // namespace exportutil
