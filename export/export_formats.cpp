/*
 * Keeps one static table that ties each format's key and label to a suffix, a mode and a factory
 * function. The lookups scan it in order, so a row added there reaches find(), labels() and keys()
 * without further changes.
 */
#include "export_formats.h"

#include "AbsExportHandler.h"

namespace exportformats {

const std::vector<Format> &all()
{
    // Built on the first call and kept until exit, so the pointers find() returns stay valid.
    static const std::vector<Format> formats{
        {"txt", "Text Files(*.txt)", "txt", Mode::Files, CreateTxtHandler},
        {"docx", "Doc Files(*.docx)", "docx", Mode::Files, CreateDocxHandler},
        {"html", "HTML Files(*.html)", "html", Mode::Files, CreateHtmlHandler},
        {"pdf", "PDF (searchable)(*.pdf)", "pdf", Mode::Files, CreatePdfHandler},
        {"hocr", "hOCR Files(*.hocr)", "hocr", Mode::Files, CreateHocrHandler},
        {"xlsx", "Excel Files(*.xlsx)", "xlsx", Mode::List, CreateXlsxHandler},
        {"csv", "CSV UTF-8 Files(*.csv)", "csv", Mode::List, CreateCsvUtf8Handler},
        {"csv-ansi", "CSV Windows-1252 \"ANSI\" Files(*.csv)", "csv", Mode::List,
         CreateCsvAnsiHandler},
    };
    return formats;
}

const Format *find(const QString &keyOrLabel)
{
    // Whole strings are compared, case included: "csv" gives the UTF-8 row, "csv-ansi" the
    // Windows-1252 one.
    for (const Format &f : all())
        if (keyOrLabel == QLatin1String(f.key) || keyOrLabel == QLatin1String(f.label))
            return &f;
    return nullptr;
}

QStringList labels(Mode mode)
{
    QStringList out;
    for (const Format &f : all())
        if (f.mode == mode)
            out << QString::fromLatin1(f.label);
    return out;
}

QStringList keys()
{
    QStringList out;
    for (const Format &f : all())
        out << QString::fromLatin1(f.key);
    return out;
}

} // namespace exportformats
