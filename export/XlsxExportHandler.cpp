#include "XlsxExportHandler.h"

#include "model/OcrImgItem.h"
#include "xml_text.h"

#include <xlsxwriter.h>

XlsxExportHandler::~XlsxExportHandler()
{
    // Not closed (an earlier page failed): the partial workbook is still written.
    if (m_workbook)
        workbook_close(m_workbook);
}

void XlsxExportHandler::init(const QString &path)
{
    m_workbook = workbook_new(path.toUtf8().constData());
    if (!m_workbook) {
        fail(QStringLiteral("workbook_new failed."));
        return;
    }
    m_worksheet = workbook_add_worksheet(m_workbook, nullptr);
    if (!m_worksheet)
        fail(QStringLiteral("workbook_add_worksheet failed."));
}

void XlsxExportHandler::handle(const OcrImgItem *item, int index)
{
    if (!m_worksheet)
        return;
    const QList<OcrImgItemField> &fields = item->fields();
    for (int i = 0; i < fields.size(); ++i) {
        // Valid UTF-8 of characters XML allows, within the cell limit.
        const QByteArray text =
            exportutil::cutToCodePoints(exportutil::xmlSafe(fields.at(i).text), kMaxCellChars).toUtf8();
        worksheet_write_string(m_worksheet, lxw_row_t(index), lxw_col_t(i), text.constData(), nullptr);
    }
}

void XlsxExportHandler::close()
{
    if (!m_workbook)
        return;
    const lxw_error rc = workbook_close(m_workbook);
    m_workbook = nullptr;
    m_worksheet = nullptr;
    if (rc != LXW_NO_ERROR)
        fail(QStringLiteral("Write xlsx file failed. %1").arg(QString::fromUtf8(lxw_strerror(rc))));
}

AbsExportHandler *CreateXlsxHandler(const QString &)
{
    return new XlsxExportHandler;
}
