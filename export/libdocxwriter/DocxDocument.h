#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

// The document part of a DOCX package under construction, and the package writer.
class DocxDocument
{
public:
    DocxDocument();

    // The w:body element, where top-level content goes.
    pugi::xml_node body() const { return m_body; }
    // Appends the section properties (A4 portrait, the template's margins) to the body.
    void appendDefSection();
    // Writes the package (a ZIP archive without ZIP64 records) to `path`, replacing any file
    // there: the generated core properties, the template parts and the document part.
    bool save(const QString &path);

    // The document part as written into the package.
    QByteArray documentXml() const;

private:
    pugi::xml_document m_doc;
    pugi::xml_node m_body;
};
