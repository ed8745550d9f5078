#pragma once

// Recognition results of one page: words, fields (runs of words on one line), text bands and
// tables, and the page HTML made from them.
//
// Coordinates are pixels of the page image that was recognised, y growing downwards; right and
// bottom edges are exclusive. All arithmetic on them is integer, division truncating toward zero.

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// One recognised word.
struct TesseractWord
{
    int left = 0;
    int top = 0;
    int right = 0;    // exclusive
    int bottom = 0;   // exclusive
    float conf = 0;   // engine confidence, 0..100
    std::string text; // UTF-8
    // The engine's text line the word lies on: an index into its block's `lines`. -1 for words
    // without that knowledge (results stored by earlier versions), whose lines are told by their
    // positions (see parseFields).
    int line = -1;

    // In 64 bits: coordinates read back from a damaged project may be anything.
    long long centerX() const { return (static_cast<long long>(left) + right) / 2; }
    long long centerY() const { return (static_cast<long long>(top) + bottom) / 2; }
    long long height() const { return static_cast<long long>(bottom) - top; }
};

// One text line as the engine found it.
struct TesseractLine
{
    int left = 0; // the line's box, right and bottom exclusive
    int top = 0;
    int right = 0;
    int bottom = 0;
    int para = 0; // the paragraph it belongs to: an index into its block's `paras`
    // The baseline, a straight line through (baseX0, baseY0) and (baseX1, baseY1).
    int baseX0 = 0;
    int baseY0 = 0;
    int baseX1 = 0;
    int baseY1 = 0;
    float rowHeight = 0;  // x-height plus ascenders minus descenders, pixels
    float ascenders = 0;  // rise of tall letters above the x-height (0 or more)
    float descenders = 0; // depth of letters below the baseline (0 or less)
};

// One paragraph as the engine found it.
struct TesseractParagraph
{
    bool listItem = false; // the engine took it for an item of a list
};

// A run of words on one line.
struct TesseractField
{
    int line = 0; // 0-based line number inside the block or table cell it came from
    std::vector<TesseractWord> words;

    // The words' texts joined with single blanks.
    std::string text() const;
};

// Renders one field as HTML; null stands for defTesseractField2Html.
using TesseractField2Html = std::string (*)(const TesseractField &);

// Base of the results of a page; a result set holds them by pointer, in page order.
class AbsTesseractResult
{
public:
    virtual ~AbsTesseractResult() = default;
    // Appends this result's fields to out; words are split into fields where the gap to the
    // previous word on the line is at least `spacing` times the running line height.
    virtual void fields(std::vector<TesseractField> &out, int spacing) const = 0;
    virtual std::string html(TesseractField2Html fieldToHtml, int spacing) const = 0;
};

// The words of one text band, in reading order: the engine's lines top to bottom, each line's
// words in the engine's order. Blocks read by earlier versions have no `lines` and words sorted
// by position.
class TesseractBlockResult : public AbsTesseractResult
{
public:
    std::vector<TesseractWord> words;
    std::vector<TesseractLine> lines;
    std::vector<TesseractParagraph> paras;

    void fields(std::vector<TesseractField> &out, int spacing) const override;
    // Fields of a line separated by one blank, lines by "<br/>" (a line starts right after its
    // break); no line-break characters of its own. Ordinary blanks let an editor wrap between
    // words and give exports lines without leading blanks.
    std::string html(TesseractField2Html fieldToHtml, int spacing) const override;
};

// One table cell.
struct TesseractTableTd
{
    int colspan = 1; // column intervals covered
    int rowspan = 1; // rows covered
    int width = 0;   // pixels
    TesseractBlockResult block;
};

// One table recognised cell by cell. Cells covered by a row span from above are absent from
// the lower rows.
class TesseractTableResult : public AbsTesseractResult
{
public:
    std::vector<int> rowYs; // row boundaries, ascending
    std::vector<int> colXs; // column boundaries, ascending
    std::vector<std::vector<TesseractTableTd>> rows;

    void fields(std::vector<TesseractField> &out, int spacing) const override;
    std::string html(TesseractField2Html fieldToHtml, int spacing) const override;
    // Each column interval's share of the table width in whole percent (truncated, so the sum
    // may be below 100); empty with fewer than two boundaries or a zero total width.
    std::vector<int> tdWidthPcts() const;
};

// A page's results, in page order. The set owns its results through unique pointers and hands
// out only borrowed ones: nothing can be put into it, taken out or replaced without going
// through add() or clear(), so no result is owned twice and none is lost on any path. A set
// moves but never copies; a page shares its set read-only (std::shared_ptr<const ...>).
class TesseractResultSet
{
    using Store = std::vector<std::unique_ptr<AbsTesseractResult>>;

public:
    // Iterates over borrowed pointers: `for (const AbsTesseractResult *r : set)`.
    template <typename T, typename It> class Iter
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T *;
        using difference_type = std::ptrdiff_t;
        using pointer = T **;
        using reference = T *;
        explicit Iter(It it)
            : m_it(it)
        {
        }
        T *operator*() const { return m_it->get(); }
        Iter &operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const Iter &o) const { return m_it == o.m_it; }
        bool operator!=(const Iter &o) const { return m_it != o.m_it; }

    private:
        It m_it;
    };
    using iterator = Iter<AbsTesseractResult, Store::iterator>;
    using const_iterator = Iter<const AbsTesseractResult, Store::const_iterator>;

    TesseractResultSet() = default;
    TesseractResultSet(TesseractResultSet &&) noexcept = default;
    TesseractResultSet &operator=(TesseractResultSet &&) noexcept = default;
    TesseractResultSet(const TesseractResultSet &) = delete;
    TesseractResultSet &operator=(const TesseractResultSet &) = delete;

    // Appends a result, taking it over; a null one is not added.
    void add(std::unique_ptr<AbsTesseractResult> r)
    {
        if (r)
            m_results.push_back(std::move(r));
    }
    // Deletes every result and empties the set.
    void clear() { m_results.clear(); }

    size_t size() const { return m_results.size(); }
    bool empty() const { return m_results.empty(); }
    const AbsTesseractResult *at(size_t i) const { return m_results.at(i).get(); }
    iterator begin() { return iterator(m_results.begin()); }
    iterator end() { return iterator(m_results.end()); }
    const_iterator begin() const { return const_iterator(m_results.begin()); }
    const_iterator end() const { return const_iterator(m_results.end()); }

private:
    Store m_results;
};

// Appends the fields of `words` (in reading order) to `out`. Words with empty text are skipped.
// A word starts a new line when its `line` differs from the previous word's; words without a
// line (-1) start one when their centre lies lower than the line's running height.
void parseFields(const std::vector<TesseractWord> &words, std::vector<TesseractField> &out,
                 int spacing);

// Words joined by single blanks; words of confidence below 90 highlighted with a yellow background.
std::string defTesseractField2Html(const TesseractField &field);

// Trims leading and trailing blanks, tabs and line breaks, escapes & < >, and turns each line
// break (LF or CR LF) into "<br/>" plus LF. Quotation marks are left as they are.
std::string text2html(const std::string &text);

// Page mark-up of an earlier version, where words, fields and the start of every later line
// were joined by "&nbsp;", in the current form: each "&nbsp;" becomes one blank, and one
// right after "<br/>" is dropped. Current mark-up comes back unchanged.
std::string page_html_upgrade(const std::string &html);

// "<div>" + html + "</div>" for every result in order.
std::string tesseract_resultset_html(const TesseractResultSet &results, int spacing,
                                     TesseractField2Html fieldToHtml);

// Appends the fields of every result in order to out (out is not cleared).
void tesseract_resultset_fields(const TesseractResultSet &results, std::vector<TesseractField> &out,
                                int spacing);

// Deletes every result and empties the set.
void tesseract_resultset_del(TesseractResultSet &results);
