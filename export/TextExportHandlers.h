#pragma once

#include "AbsExportHandler.h"

#include <QDomNode>
#include <QFile>
#include <QTextStream>

#include <memory>

// Plain text: every page's HTML converted to text, pages separated by an empty line.
class TxtExportHandler : public AbsExportHandler
{
public:
    void init(const QString &path) override;
    void handle(const OcrImgItem *item, int index) override;
    void close() override;

private:
    QFile m_file;
};

// HTML: every page's mark-up reduced to structure (div, span, p, br and tables with their
// attributes), pages separated by a page break.
class HtmlExportHandler : public AbsExportHandler
{
public:
    void init(const QString &path) override;
    void handle(const OcrImgItem *item, int index) override;
    void close() override;

private:
    bool write(const QByteArray &bytes);
    void walk(QDomNode node);

    QFile m_file;
};

// CSV: one line per page with the page's list-mode fields, in UTF-8 or the locale encoding.
class CsvExportHandler : public AbsExportHandler
{
public:
    explicit CsvExportHandler(bool utf8);
    void init(const QString &path) override;
    void handle(const OcrImgItem *item, int index) override;
    void close() override;

    // One value as written: quoted (quotes doubled) when it holds a line feed, comma or quote.
    static QString csvValue(const QString &text);

private:
    bool m_utf8;
    QFile m_file;
    std::unique_ptr<QTextStream> m_stream;
};

namespace exportutil {
// Parses a page's HTML with the XML parser, wrapped in <html> when it is not a whole
// document. A null document when it cannot be parsed.
QDomDocument parsePageHtml(const QString &html);
} // namespace exportutil
