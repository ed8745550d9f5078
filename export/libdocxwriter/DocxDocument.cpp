/*
 * Builds a .docx package: a pugixml tree holds the document body, XML fragments are appended to
 * it, and save() zips that tree together with generated property parts and fixed parts from the Qt
 * resources. Body content goes in first, then the default section, then save() is called.
 * setProperties() only stores its values, so it must run before save(), which builds the property
 * parts from them. Failures to open, write or close the archive all end in the bool that save()
 * returns.
 */
#include "DocxDocument.h"

#include "app/prodinfo.h"

#include <QDateTime>
#include <QFile>

#include <minizip/zip.h>
#include <zlib.h>

// Q_INIT_RESOURCE has to be used outside any namespace, hence a global function. It registers the
// resources explicitly, which is needed when they are linked in from a static library.
static void initTemplateResources()
{
    Q_INIT_RESOURCE(libdocxwriter);
}

namespace {

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The prefixes are declared once on the root, so appended fragments can use w:, r:, wp: and the
// others without declaring them again.
const char kDocumentTemplate[] =
    "<w:document xmlns:ve=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\"><w:body/></w:document>";

// Sizes are in twentieths of a point: 11906 by 16838 is A4 portrait, and 1440 is a margin of one
// inch.
const char kSection[] =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" "
    "w:footer=\"708\" w:gutter=\"0\"/><w:cols w:space=\"708\"/></w:sectPr>";

// Gathers the serialised tree in memory; pugixml may call write() several times for one save, so
// each chunk is appended.
struct MyXmlWriter : pugi::xml_writer
{
    QByteArray out;
    void write(const void *data, size_t size) override
    {
        out.append(static_cast<const char *>(data), int(size));
    }
};

// Adds one complete entry to the open archive. The entry date is a constant, 1 January 1980, the
// earliest a ZIP entry can hold; tm_mon counts from 0. The negative window bits ask for raw
// deflate data without a zlib header, as the ZIP format requires.
bool appendZip(zipFile zip, const QByteArray &data, const char *name)
{
    zip_fileinfo info{};
    info.tmz_date.tm_year = 1980;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    if (zipOpenNewFileInZip3(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                             0) != ZIP_OK)
        return false;
    // The result is held back so that the entry is closed even after a failed write.
    const bool written =
        zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK;
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

// The name serves both as the path below the template folder and as the entry's name in the
// package, so the resource layout must mirror the package layout.
bool zipWriteQrcFile(zipFile zip, const char *name)
{
    QFile f(QStringLiteral(":/libdocxwriter/template/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return appendZip(zip, f.readAll(), name);
}

} // namespace

// The resources are registered here, before save() reads the template parts. m_body is a handle
// into m_doc, not a copy: what is appended to it shows up when m_doc is saved.
DocxDocument::DocxDocument()
{
    initTemplateResources();
    m_doc.load_string(kDocumentTemplate);
    m_body = m_doc.child("w:document").child("w:body");
}

// The bytes are parsed as a fragment, so one call may bring several sibling elements; they land
// after whatever the body already holds.
void DocxDocument::appendBodyXml(const QByteArray &xml)
{
    m_body.append_buffer(xml.constData(), size_t(xml.size()));
}

void DocxDocument::setProperties(const QString &title, const DocxStatistics &stats,
                                 const QString &language)
{
    m_title = title;
    m_language = language;
    m_stats = stats;
}

QByteArray DocxDocument::coreXml() const
{
    // W3CDTF: the time in UTC, marked with Z.
    const QByteArray now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ")).toUtf8();
    QByteArray xml =
        QByteArray(kXmlDeclaration) +
        "<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    if (!m_title.isEmpty())
        xml += "<dc:title>" + m_title.toHtmlEscaped().toUtf8() + "</dc:title>";
    // The program that made the document: who the person is, it does not know.
    const QByteArray writer = QString::fromUtf8(prodinfo::PROD_WRITER).toHtmlEscaped().toUtf8();
    xml += "<dc:creator>" + writer + "</dc:creator><cp:lastModifiedBy>" + writer +
           "</cp:lastModifiedBy>";
    if (!m_language.isEmpty())
        xml += "<dc:language>" + m_language.toHtmlEscaped().toUtf8() + "</dc:language>";
    xml += "<cp:revision>1</cp:revision>"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
           now +
           "</dcterms:created>"
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" +
           now +
           "</dcterms:modified>"
           "</cp:coreProperties>";
    return xml;
}

QByteArray DocxDocument::appXml() const
{
    // Names go in unescaped, so they must be valid element names.
    auto num = [](const char *name, int v) {
        return QByteArray("<") + name + ">" + QByteArray::number(v) + "</" + name + ">";
    };
    return QByteArray(kXmlDeclaration) +
           "<Properties "
           "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>" +
           QString::fromUtf8(prodinfo::PROD_WRITER).toHtmlEscaped().toUtf8() + "</Application>" +
           num("Pages", m_stats.pages) + num("Words", m_stats.words) +
           num("Characters", m_stats.characters) + num("Lines", m_stats.lines) +
           num("Paragraphs", m_stats.paragraphs) +
           num("CharactersWithSpaces", m_stats.charactersWithSpaces) +
           "<DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop><LinksUpToDate>false</"
           "LinksUpToDate>"
           "<SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged></Properties>";
}

// WordprocessingML wants the body's section properties as its last child, so call this once, after
// all content. The size leaves out the array's closing null byte.
void DocxDocument::appendDefSection()
{
    m_body.append_buffer(kSection, sizeof kSection - 1);
}

QByteArray DocxDocument::documentXml() const
{
    // Raw format adds no indentation or line breaks between elements. pugixml's own declaration is
    // switched off because kXmlDeclaration is put in front, and a second one would make the part
    // malformed.
    MyXmlWriter writer;
    m_doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QByteArray(kXmlDeclaration) + writer.out;
}

bool DocxDocument::save(const QString &path)
{
    // An existing file is removed before the new one is created, so a failed save does not bring
    // the old one back.
    QFile::remove(path);
    zipFile zip = zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = appendZip(zip, coreXml(), "docProps/core.xml") &&
              appendZip(zip, appXml(), "docProps/app.xml");
    // These parts are copied unchanged. A further part also needs its content type covered in
    // [Content_Types].xml, or the package is invalid.
    for (const char *part : {"_rels/.rels", "word/_rels/document.xml.rels", "word/theme/theme1.xml",
                             "word/fontTable.xml", "word/settings.xml", "word/styles.xml",
                             "word/webSettings.xml", "[Content_Types].xml"}) {
        if (!ok)
            break;
        ok = zipWriteQrcFile(zip, part);
    }
    // The body is serialised only if every earlier part was written. In the return below, zipClose
    // stands left of ok so that the archive is closed after a failure too.
    ok = ok && appendZip(zip, documentXml(), "word/document.xml");
    // Closing writes the central directory: a full disk shows here.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}
