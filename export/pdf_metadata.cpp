// The searchable PDF's metadata: its Info dictionary, XMP packet and output intent.
#include "pdf_parts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace pdfexport {

namespace {

// A date as the Info dictionary writes it: "D:20240102030405+01'00'".
std::string pdfDate(const QDateTime &t)
{
    // Seconds east of UTC. The sign is written apart and the digits come from the absolute value:
    // -12600 gives 3 hours and a remainder of 1800 seconds, thus "-03'30'".
    const int offset = t.offsetFromUtc();
    QString text = QStringLiteral("D:") + t.toString(QStringLiteral("yyyyMMddHHmmss"));
    if (offset == 0)
        text += QLatin1Char('Z');
    else
        text += QStringLiteral("%1%2'%3'")
                    .arg(offset > 0 ? QLatin1Char('+') : QLatin1Char('-'))
                    .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                    .arg((std::abs(offset) % 3600) / 60, 2, 10, QLatin1Char('0'));
    return text.toStdString();
}

// The same date as XMP writes it: "2024-01-02T03:04:05+01:00" ("Z" for UTC). A local time
// would be written without its offset, which names no instant.
QString xmpDate(const QDateTime &t)
{
    // Fixes the offset that holds at that instant, so the time of day stays the same and only the
    // way it is written changes.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

// Needed for each value that comes from outside the template: a title such as "Salt & Pepper"
// would otherwise make the packet malformed XML.
QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped(); // & < > and "
}

// The document's XMP metadata: the same title, tool, producer and dates as its Info
// dictionary, its language, and with `pdfa` the PDF/A-2B identification.
std::string xmpPacket(const PdfExportHandler::Meta &m)
{
    QString x =
        QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                       " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "  <rdf:Description rdf:about=\"\"\n"
                       "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                       "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                       "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
                       "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
                       "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
                       "   <dc:format>application/pdf</dc:format>\n");
    // An empty title or language is left out altogether, just as setMetadata() leaves it out of
    // the Info dictionary and the catalog.
    if (!m.title.isEmpty())
        x += QStringLiteral("   <dc:title><rdf:Alt><rdf:li "
                            "xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n")
                 .arg(xmlEscaped(m.title));
    if (!m.lang.isEmpty())
        x +=
            QStringLiteral("   <dc:language><rdf:Bag><rdf:li>%1</rdf:li></rdf:Bag></dc:language>\n")
                .arg(xmlEscaped(m.lang));
    // One text serves all three dates, and the Info dictionary's two are made from the same
    // `m.created`, so the two records agree.
    const QString date = xmpDate(m.created);
    x +=
        QStringLiteral("   <xmp:CreatorTool>%1</xmp:CreatorTool>\n"
                       "   <xmp:CreateDate>%2</xmp:CreateDate>\n"
                       "   <xmp:ModifyDate>%2</xmp:ModifyDate>\n"
                       "   <xmp:MetadataDate>%2</xmp:MetadataDate>\n"
                       "   <pdf:Producer>%3</pdf:Producer>\n"
                       "   <xmpMM:DocumentID>uuid:%4</xmpMM:DocumentID>\n"
                       "   <xmpMM:InstanceID>uuid:%4</xmpMM:InstanceID>\n")
            .arg(xmlEscaped(m.tool), date, xmlEscaped(m.tool), m.id.toString(QUuid::WithoutBraces));
    // Declares the conformance only; the output intent that goes with it is added separately by
    // addOutputIntent().
    if (m.pdfa)
        x += QStringLiteral(
            "   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>\n");
    x += QStringLiteral("  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n");
    // Room for editors to change it in place, as the packet format suggests.
    for (int i = 0; i < 20; ++i)
        x += QString(99, QLatin1Char(' ')) + QLatin1Char('\n');
    x += QStringLiteral("<?xpacket end=\"w\"?>");
    const QByteArray bytes = x.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

// Writes the same facts twice, to the Info dictionary and to the XMP packet. PDF/A wants the two
// to match, so a field changed in one has to be changed in the other.
void setMetadata(QPDF &pdf, const PdfExportHandler::Meta &m)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        // The trailer must refer to the Info dictionary as an indirect object, so a new one is
        // registered with the document first.
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    // Whatever was there before goes, since an entry left over would have no counterpart in the
    // XMP packet. getKeys() returns a set of its own, so removing keys inside the loop does not
    // disturb it.
    for (const std::string &key : info.getKeys())
        info.removeKey(key);
    if (!m.title.isEmpty())
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(m.title.toStdString()));
    info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(m.tool.toStdString()));
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(m.tool.toStdString()));
    // Dates are plain ASCII and need no Unicode string, unlike the title and the tool's name.
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(pdfDate(m.created)));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(pdfDate(m.created)));

    QPDFObjectHandle root = pdf.getRoot();
    // Without a language, a /Lang already in the catalog stays as it is.
    if (!m.lang.isEmpty())
        root.replaceKey("/Lang", QPDFObjectHandle::newString(m.lang.toStdString()));
    QPDFObjectHandle xmp = QPDFObjectHandle::newStream(&pdf, xmpPacket(m));
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    // Takes the place of any metadata stream the catalog had, so calling this again does not pile
    // up packets.
    root.replaceKey("/Metadata", xmp);
}

// `profile` holds the bytes of the ICC file itself and must be an RGB profile, as the component
// count and the sRGB names below are fixed.
void addOutputIntent(QPDF &pdf, const QByteArray &profile)
{
    QPDFObjectHandle icc =
        QPDFObjectHandle::newStream(&pdf, std::string(profile.constData(), size_t(profile.size())));
    // The number of colour components, which has to agree with the profile: three for RGB.
    icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
    intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
    intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier",
                      QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/RegistryName", QPDFObjectHandle::newString("http://www.color.org"));
    intent.replaceKey("/DestOutputProfile", icc);
    QPDFObjectHandle intents = QPDFObjectHandle::newArray();
    intents.appendItem(pdf.makeIndirectObject(intent));
    // Sets a new array with this one intent; intents the catalog already had are dropped, not
    // added to.
    pdf.getRoot().replaceKey("/OutputIntents", intents);
}

} // namespace pdfexport

// The first path that exists wins, so the order of the list is the order of preference. Only
// existence is checked, not whether the file can be read or holds a valid profile.
QString PdfExportHandler::srgbProfilePath()
{
    for (const char *p : {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/colord/sRGB.icc",
                          "/usr/share/color/icc/ghostscript/srgb.icc",
                          "/System/Library/ColorSync/Profiles/sRGB Profile.icc"}) {
        if (QFileInfo::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    }
    // Empty when none of the places has the file; callers must test for that before loading it.
    return QString();
}
