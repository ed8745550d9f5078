#include "OcrImgItem.h"

#include "OcrImgModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace {

// The blob is written in one of two forms. Form 1 (results without line structure, as earlier
// versions stored them) is the result count followed by the results. Form 2 starts with the
// mark -2, which readers of form 1 take for "no results", then the count and the results, whose
// blocks also carry the engine's lines and paragraphs, and each word the line it lies on.
constexpr qint32 kForm2Mark = -2;

// Least number of bytes each entry takes in the blob, used to bound counts by the data left:
// a damaged count never makes the reader loop or allocate past what the blob can hold.
constexpr qint64 kWordBytes = 4 * 4 + 8 + 4;   // box, confidence, text length
constexpr qint64 kWordBytes2 = kWordBytes + 4; // and the line
constexpr qint64 kLineBytes = 9 * 4 + 3 * 8;   // box, paragraph, baseline, three heights
constexpr qint64 kCellBytes = 3 * 4 + 4;       // spans and width, word count
constexpr qint64 kIntBytes = 4;

int readCount(QDataStream &in, qint64 bytesEach)
{
    qint32 n = 0;
    in >> n;
    if (n <= 0)
        return 0;
    const qint64 fit = in.device()->bytesAvailable() / bytesEach;
    return int(std::min<qint64>(n, fit));
}

void writeWords(QDataStream &out, const std::vector<TesseractWord> &words, int form)
{
    out << qint32(words.size());
    for (const TesseractWord &w : words) {
        out << qint32(w.left) << qint32(w.top) << qint32(w.right) << qint32(w.bottom);
        out << double(w.conf);
        out << QString::fromStdString(w.text);
        if (form == 2)
            out << qint32(w.line);
    }
}

void readWords(QDataStream &in, std::vector<TesseractWord> &words, int form)
{
    const int n = readCount(in, form == 2 ? kWordBytes2 : kWordBytes);
    for (int i = 0; i < n; ++i) {
        TesseractWord w;
        qint32 l = 0, t = 0, r = 0, b = 0, line = -1;
        double conf = 0;
        QString text;
        in >> l >> t >> r >> b >> conf >> text;
        if (form == 2)
            in >> line;
        w.left = l;
        w.top = t;
        w.right = r;
        w.bottom = b;
        w.conf = float(conf);
        w.text = text.toStdString();
        w.line = line;
        words.push_back(std::move(w));
    }
}

void writeBlock(QDataStream &out, const TesseractBlockResult &block, int form)
{
    writeWords(out, block.words, form);
    if (form != 2)
        return;
    out << qint32(block.lines.size());
    for (const TesseractLine &l : block.lines) {
        out << qint32(l.left) << qint32(l.top) << qint32(l.right) << qint32(l.bottom)
            << qint32(l.para);
        out << qint32(l.baseX0) << qint32(l.baseY0) << qint32(l.baseX1) << qint32(l.baseY1);
        out << double(l.rowHeight) << double(l.ascenders) << double(l.descenders);
    }
    out << qint32(block.paras.size());
    for (const TesseractParagraph &p : block.paras)
        out << qint32(p.listItem ? 1 : 0);
}

void readBlock(QDataStream &in, TesseractBlockResult &block, int form)
{
    readWords(in, block.words, form);
    if (form != 2)
        return;
    const int lines = readCount(in, kLineBytes);
    for (int i = 0; i < lines; ++i) {
        TesseractLine l;
        qint32 v[9] = {};
        double h[3] = {};
        for (qint32 &x : v)
            in >> x;
        for (double &x : h)
            in >> x;
        l.left = v[0];
        l.top = v[1];
        l.right = v[2];
        l.bottom = v[3];
        l.para = v[4];
        l.baseX0 = v[5];
        l.baseY0 = v[6];
        l.baseX1 = v[7];
        l.baseY1 = v[8];
        l.rowHeight = float(h[0]);
        l.ascenders = float(h[1]);
        l.descenders = float(h[2]);
        block.lines.push_back(l);
    }
    const int paras = readCount(in, kIntBytes);
    for (int i = 0; i < paras; ++i) {
        qint32 flags = 0;
        in >> flags;
        TesseractParagraph p;
        p.listItem = (flags & 1) != 0;
        block.paras.push_back(p);
    }
    // Indexes from a damaged blob never point outside their lists.
    for (TesseractLine &l : block.lines)
        if (l.para < 0 || l.para >= int(block.paras.size()))
            l.para = 0;
    if (block.paras.empty() && !block.lines.empty())
        block.paras.emplace_back();
    for (TesseractWord &w : block.words)
        if (w.line >= int(block.lines.size()) || w.line < -1)
            w.line = -1;
}

bool hasLines(const TesseractBlockResult &block)
{
    return !block.lines.empty();
}

// Form 2 only where some block carries the engine's lines: results without them keep the bytes
// earlier versions wrote.
int formOf(const TesseractResultSet &results)
{
    for (const AbsTesseractResult *r : results) {
        if (const auto *block = dynamic_cast<const TesseractBlockResult *>(r)) {
            if (hasLines(*block))
                return 2;
        } else if (const auto *table = dynamic_cast<const TesseractTableResult *>(r)) {
            for (const auto &row : table->rows)
                for (const TesseractTableTd &td : row)
                    if (hasLines(td.block))
                        return 2;
        }
    }
    return 1;
}

} // namespace

OcrImgItem::OcrImgItem(QObject *parent)
    : QObject(parent)
{
}

OcrImgItem::~OcrImgItem() = default;

void OcrImgItem::setSrc(const QString &v)
{
    if (m_src == v)
        return;
    m_src = v;
    emit srcChanged();
}

void OcrImgItem::setIsRunning(bool v)
{
    if (m_isRunning == v)
        return;
    m_isRunning = v;
    emit isRunningChanged();
}

void OcrImgItem::setIsSuc(bool v)
{
    if (m_isSuc == v)
        return;
    m_isSuc = v;
    emit isSucChanged();
}

void OcrImgItem::setErrStr(const QString &v)
{
    if (m_errStr == v)
        return;
    m_errStr = v;
    emit errStrChanged();
}

void OcrImgItem::setErrCode(platform::ErrorCode v)
{
    if (m_errCode == v)
        return;
    m_errCode = v;
    emit errCodeChanged();
}

void OcrImgItem::setPageDewarp(bool v)
{
    if (m_pageDewarp == v)
        return;
    m_pageDewarp = v;
    emit pageDewarpChanged();
}

void OcrImgItem::setDetectTables(bool v)
{
    if (m_detectTables == v)
        return;
    m_detectTables = v;
    emit detectTablesChanged();
}

void OcrImgItem::setHtmlResult(const QString &v)
{
    // Pages stored by earlier versions joined words with "&nbsp;": shown that way the editor
    // could not wrap between words and every later line started with a blank.
    const QString html = v.contains(QLatin1String("&nbsp;"))
                             ? QString::fromStdString(page_html_upgrade(v.toStdString()))
                             : v;
    if (m_htmlResult == html)
        return;
    m_htmlResult = html;
    emit htmlResultChanged();
}

void OcrImgItem::setMainlang(const QString &v)
{
    if (m_mainlang == v)
        return;
    m_mainlang = v;
    emit mainlangChanged();
}

void OcrImgItem::setOtherlangs(const QVariantList &v)
{
    if (m_otherlangs == v)
        return;
    m_otherlangs = v;
    emit otherlangsChanged();
}

void OcrImgItem::setOrgSrc(const QString &v)
{
    if (m_orgSrc == v)
        return;
    m_orgSrc = v;
    emit orgSrcChanged();
}

void OcrImgItem::setIsWaiting(bool v)
{
    if (m_isWaiting == v)
        return;
    m_isWaiting = v;
    emit isWaitingChanged();
}

void OcrImgItem::cancelRun()
{
    m_runCancel->store(true);
    m_runCancel = std::make_shared<std::atomic_bool>(false);
    m_runPending = false;
}

void OcrImgItem::setTurnedSrc(const QString &v)
{
    if (m_viewSrc == v)
        return;
    m_viewSrc = v;
    emit viewSrcChanged();
}

void OcrImgItem::setOcrResults(TesseractResultSet results)
{
    m_ocrResults = std::make_shared<const TesseractResultSet>(std::move(results));
}

void OcrImgItem::start()
{
    if (auto *model = qobject_cast<OcrImgModel *>(parent()))
        model->startItem(this);
}

bool OcrImgItem::updateHtml2ProjectDb(const QString &html)
{
    auto *model = qobject_cast<OcrImgModel *>(parent());
    return model && model->saveItemHtml(this, html);
}

QList<OcrImgItemField> OcrImgItem::fieldsOf(const TesseractResultSet &results, int cspan)
{
    std::vector<TesseractField> out;
    tesseract_resultset_fields(results, out, cspan);
    QList<OcrImgItemField> fields;
    for (const TesseractField &f : out) {
        OcrImgItemField field;
        field.text = QString::fromStdString(f.text());
        int conf = 100;
        for (const TesseractWord &w : f.words)
            if (float(conf) > w.conf)
                conf = int(w.conf);
        field.conf = conf;
        fields << field;
    }
    return fields;
}

bool OcrImgItem::hasCorrections() const
{
    if (!m_isSuc)
        return false;
    if (m_htmlResult != QString::fromStdString(tesseract_resultset_html(*m_ocrResults, 5, nullptr)))
        return true;
    const auto *model = qobject_cast<const OcrImgModel *>(parent());
    return !m_fields.isEmpty() && model && m_fields != fieldsOf(*m_ocrResults, model->fieldCspan());
}

void OcrImgItem::refreshFields(int cspan)
{
    m_fields = fieldsOf(*m_ocrResults, cspan);
}

QByteArray OcrImgItem::serializeResults(const TesseractResultSet &results)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    const int form = formOf(results);
    if (form == 2)
        out << kForm2Mark;
    out << qint32(results.size());
    for (const AbsTesseractResult *r : results) {
        if (const auto *table = dynamic_cast<const TesseractTableResult *>(r)) {
            out << qint32(2);
            out << qint32(table->rowYs.size());
            for (int y : table->rowYs)
                out << qint32(y);
            out << qint32(table->colXs.size());
            for (int x : table->colXs)
                out << qint32(x);
            out << qint32(table->rows.size());
            for (const auto &row : table->rows) {
                out << qint32(row.size());
                for (const TesseractTableTd &td : row) {
                    out << qint32(td.colspan) << qint32(td.rowspan) << qint32(td.width);
                    writeBlock(out, td.block, form);
                }
            }
        } else if (const auto *block = dynamic_cast<const TesseractBlockResult *>(r)) {
            out << qint32(1);
            writeBlock(out, *block, form);
        } else {
            out << qint32(0); // unknown kinds read back as nothing
        }
    }
    return data;
}

TesseractResultSet OcrImgItem::unserializeResults(const QByteArray &data)
{
    TesseractResultSet results;
    QDataStream in(data);
    int form = 1;
    if (data.size() >= 4 && qint32(qFromBigEndian<quint32>(data.constData())) == kForm2Mark) {
        qint32 mark = 0;
        in >> mark;
        form = 2;
    }
    const int count = readCount(in, kIntBytes);
    for (int i = 0; i < count && !in.atEnd(); ++i) {
        qint32 kind = 0;
        in >> kind;
        if (kind == 1) {
            auto block = std::make_unique<TesseractBlockResult>();
            readBlock(in, *block, form);
            results.add(std::move(block));
        } else if (kind == 2) {
            auto table = std::make_unique<TesseractTableResult>();
            for (auto *bounds : {&table->rowYs, &table->colXs}) {
                const int n = readCount(in, kIntBytes);
                for (int k = 0; k < n; ++k) {
                    qint32 v = 0;
                    in >> v;
                    bounds->push_back(v);
                }
            }
            const int rows = readCount(in, kIntBytes);
            for (int r = 0; r < rows; ++r) {
                std::vector<TesseractTableTd> row;
                const int cells = readCount(in, kCellBytes);
                for (int c = 0; c < cells; ++c) {
                    TesseractTableTd td;
                    qint32 colspan = 0, rowspan = 0, width = 0;
                    in >> colspan >> rowspan >> width;
                    td.colspan = colspan;
                    td.rowspan = rowspan;
                    td.width = width;
                    readBlock(in, td.block, form);
                    row.push_back(std::move(td));
                }
                table->rows.push_back(std::move(row));
            }
            results.add(std::move(table));
        }
    }
    return results;
}

QByteArray OcrImgItem::serializeOcrResults() const
{
    return serializeResults(*m_ocrResults);
}

void OcrImgItem::unserializeOcrResults(const QByteArray &data)
{
    setOcrResults(unserializeResults(data));
}

ExportPage OcrImgItem::exportPage() const
{
    ExportPage p;
    p.src = m_src;
    p.orgSrc = m_orgSrc;
    p.viewSrc = viewSrc();
    p.recognised = m_isSuc && !m_isRunning;
    p.htmlResult = m_htmlResult;
    p.fields = m_fields;
    p.recognisedSize = m_recognisedSize;
    p.mainlang = m_mainlang;
    for (const QVariant &l : m_otherlangs)
        p.otherlangs << l.toString();
    p.results = m_ocrResults;
    return p;
}

OcrImgItemRecord OcrImgItem::record() const
{
    OcrImgItemRecord r;
    r.src = m_src;
    r.orgSrc = m_orgSrc;
    // A page waiting after a stop is stored as not done yet, as one whose run is under way.
    r.isRunning = m_isRunning || m_isWaiting;
    r.isSuc = m_isSuc;
    r.errStr = m_errStr;
    r.errCode = m_errCode;
    r.pageDewarp = m_pageDewarp;
    r.detectTables = m_detectTables;
    r.htmlResult = m_htmlResult;
    r.mainlang = m_mainlang;
    r.otherlangs = m_otherlangs;
    r.ocrres = serializeOcrResults();
    r.viewSrc = m_viewSrc;
    r.recWidth = m_recognisedSize.width();
    r.recHeight = m_recognisedSize.height();
    return r;
}

void OcrImgItem::markRunStarted()
{
    setIsRunning(true);
    emit statusUpdated(this);
}

void OcrImgItem::applyRunState(const OcrImgItemRecord &after,
                               const std::shared_ptr<const TesseractResultSet> &results)
{
    if (results) {
        m_ocrResults = results;
        m_fields.clear();
    }
    m_recognisedSize = after.recWidth > 0 && after.recHeight > 0
                           ? QSize(after.recWidth, after.recHeight)
                           : QSize();
    setTurnedSrc(after.viewSrc);
    setErrStr(after.errStr);
    setErrCode(after.errCode);
    setHtmlResult(after.htmlResult);
    setIsSuc(after.isSuc);
    setIsRunning(false);
    setIsWaiting(false);
    m_runPending = false;
    emit statusUpdated(this);
}
