#pragma once

#include "AbsExportHandler.h"

#include <QFile>

// Plain text in UTF-8: every page's lines (doc::plainText), table rows as tab-separated cells,
// pages separated by an empty line.
class TxtExportHandler : public AbsExportHandler
{
protected:
    void doInit(const QString &path) override;
    void doHandle(const ExportPage &page, int index) override;
    void doClose() override;

private:
    QFile m_file;
};

// HTML: one complete UTF-8 document titled with `title`, in the language of its first page
// (a page in another one says so), naming this program as its generator and dated. Every page
// is a div of its document's paragraphs, which reflow (page_flow.h: h2 for blocks of clearly
// larger letters; a line break the page or the person made is kept), or for results without
// paragraphs one paragraph keeping its lines; tables with their spans and the page's column
// proportions. Each later page starts on a new printed page.
class HtmlExportHandler : public AbsExportHandler
{
protected:
    void doInit(const QString &path) override;
    void doHandle(const ExportPage &page, int index) override;
    void doClose() override;

private:
    bool write(const QByteArray &bytes);
    bool start(const QString &lang);

    QFile m_file;
    bool m_started = false;
    QString m_lang; // the document's language (BCP 47), that of its first page
};

// CSV: one line per page with the page's list-mode fields. UTF-8 with a byte-order mark (so
// spreadsheet programs do not guess another code page), or Windows-1252, the code page
// spreadsheet programs mean by "ANSI", where every character it lacks is written as "?" and
// counted in `notes`.
class CsvExportHandler : public AbsExportHandler
{
public:
    explicit CsvExportHandler(bool utf8);

protected:
    void doInit(const QString &path) override;
    void doHandle(const ExportPage &page, int index) override;
    void doClose() override;

public:
    // One value as written: quoted (quotes doubled) when it holds a line feed, comma or quote.
    static QString csvValue(const QString &text);
    // `text` in Windows-1252; characters it lacks become "?", counted in `replaced`.
    static QByteArray toWindows1252(const QString &text, int &replaced);

private:
    bool m_utf8;
    int m_replaced = 0;
    QFile m_file;
};
