#pragma once

#include "OcrImgModel.h"

#include <QPointer>
#include <QThread>
#include <QVariant>

// Turns the files the user chose or dropped into page inputs for the page model: an image
// becomes one input, a PDF is rendered page by page with `mutool` into a folder of the private
// temporary folder and each page becomes one input; a TIFF of several pages is split into one
// image per page the same way, within the same limits on page count and page size. Create, set the
// properties, start; the inputs reach the model through a queued addItems call made before the
// thread finishes.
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
    // The inputs for a list of URL texts, in intake order (the work of run(), without posting).
    QList<ImgUrlInputItem> makeInputs(const QStringList &urls) const;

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
    QList<ImgUrlInputItem> pdfInputs(const QString &url) const;
    QList<ImgUrlInputItem> tiffInputs(const QString &url) const;

    // The URLs as given, already converted to plain values on the thread that set them: a list
    // from QML may hold script values that only the engine's own thread may read.
    QVariant m_vfileurls;
    QStringList m_urls;
    bool m_pageDewarp = false;
    bool m_detectTables = false;
    QPointer<QObject> m_imgmodel;
    QString m_pagesDir; // the open project's folder for rendered pages; empty: temporary folder
};
