#pragma once

#include "OcrImgModel.h"

#include <QPointer>
#include <QThread>
#include <QVariant>

#include <functional>

// Turns the files the user chose or dropped into page inputs for the page model: an image
// becomes one input, a PDF is rendered page by page with `mutool` into a folder of the private
// temporary folder and each page becomes one input; a TIFF of several pages is split into one
// image per page the same way, within the same limits on page count and page size. Create, set the
// properties, start; the inputs reach the model through queued addItems calls, in intake order,
// all made before the thread finishes.
//
// Pages are streamed: a PDF is rendered by several `mutool draw` processes side by side (each
// takes every n-th page), and each page goes to the model as soon as it and every page before it
// are rendered, so recognition starts with the first page instead of after the last. The thread
// holds no page pictures: what it keeps grows only by one small record per page.
class HandleImgUrlsThread : public QThread
{
    Q_OBJECT
    // The file URLs (a list; each entry convertible to URL text).
    Q_PROPERTY(QVariant vfileurls READ vfileurls WRITE setVfileurls NOTIFY vfileurlsChanged)
    Q_PROPERTY(bool pageDewarp READ pageDewarp WRITE setPageDewarp NOTIFY pageDewarpChanged)
    Q_PROPERTY(bool detectTables READ detectTables WRITE setDetectTables NOTIFY detectTablesChanged)
    Q_PROPERTY(QObject *imgmodel READ imgmodel WRITE setImgmodel NOTIFY imgmodelChanged)

public:
    explicit HandleImgUrlsThread(QObject *parent = nullptr);
    ~HandleImgUrlsThread() override;

    QVariant vfileurls() const { return m_vfileurls; }
    bool pageDewarp() const { return m_pageDewarp; }
    bool detectTables() const { return m_detectTables; }
    QObject *imgmodel() const { return m_imgmodel; }
    void setVfileurls(const QVariant &v);
    void setPageDewarp(bool v);
    void setDetectTables(bool v);
    void setImgmodel(QObject *v);

    // The URL texts of a list as QML or a file dialog hands it over: a QList<QUrl>, a list of
    // URLs or texts, a script array, or a single URL or text. Empty entries are dropped.
    static QStringList urlTexts(const QVariant &v);
    // Receives inputs as they become ready, in intake order; called on the intake's thread.
    using InputSink = std::function<void(const QList<ImgUrlInputItem> &)>;
    // The inputs for a list of URL texts, in intake order (the work of run(), without posting).
    QList<ImgUrlInputItem> makeInputs(const QStringList &urls) const;
    // The same, handed to `sink` in groups as pages are rendered.
    void makeInputs(const QStringList &urls, const InputSink &sink) const;

    // The number of PDF renderers run side by side; 0 (the default) chooses from the model's
    // worker count (one renderer keeps up with about four workers), at most kMaxRenderers.
    void setRenderers(int n) { m_renderers = n; }
    static constexpr int kMaxRenderers = 4;
    static int renderersFor(int workers, int pages);

    // Rendering settings. Pages are rendered at this resolution (the engine wants text lines
    // of about 30 pixels; mutool's default of 72 dpi gives far less).
    static constexpr int kRenderDpi = 300;
    // The tool is ended when it writes no new page for this long...
    static constexpr int kStallSeconds = 90;
    // ...or when the whole conversion takes longer than this.
    static constexpr int kMaxSeconds = 1800;
    // Limits set on the tool's process: address space and size of any file it writes. A page
    // too large to render within them fails instead of exhausting the machine.
    static constexpr qint64 kMaxToolMemory = qint64(2) << 30;
    static constexpr qint64 kMaxToolFileSize = qint64(1) << 30;
    // At most this many pages are taken from one PDF or TIFF; the rest is reported as a failed
    // input. Each page must be within the engine's size bounds (ocr::kMaxImageSide,
    // ocr::kMaxImagePixels).
    static constexpr int kMaxPages = 2000;

    // The tool: "../bin/mutool" beside the executable when it exists, else mutool on the PATH.
    static QString pdfToolPath();

    // The number of pages of a PDF as the tool reports it; 0 when it cannot tell.
    static int pdfPageCount(const QString &localPath);

signals:
    // While a PDF is rendered: `page` pages of `pages` (0 when not known) of the file named
    // `fileName` are done. Delivered on the thread that owns this object.
    void renderProgress(const QString &fileName, int page, int pages);
    void vfileurlsChanged();
    void pageDewarpChanged();
    void detectTablesChanged();
    void imgmodelChanged();

protected:
    void run() override;

private:
    void pdfInputs(const QString &url, const InputSink &sink) const;
    void tiffInputs(const QString &url, const InputSink &sink) const;

    // The URLs as given, already converted to plain values on the thread that set them: a list
    // from QML may hold script values that only the engine's own thread may read.
    QVariant m_vfileurls;
    QStringList m_urls;
    bool m_pageDewarp = false;
    bool m_detectTables = false;
    QPointer<QObject> m_imgmodel;
    QString m_pagesDir; // the open project's folder for rendered pages; empty: temporary folder
    int m_renderers = 0;
    int m_workers = 0; // the model's worker count, read when it is set; 0: not known
};
