#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

// What a document holds, for its extended properties.
struct DocxStatistics
{
    int pages = 0; // source pages
    int words = 0;
    int characters = 0; // without blanks
    int charactersWithSpaces = 0;
    int paragraphs = 0;
    int lines = 0;
};

// The document part of a DOCX package under construction, and the package writer.
class DocxDocument
{
public:
    DocxDocument();

    // The w:body element, where top-level content goes.
    pugi::xml_node body() const { return m_body; }
    // Appends well-formed WordprocessingML (paragraphs, tables) to the body.
    void appendBodyXml(const QByteArray &xml);
    // Appends the section properties (A4 portrait, 2.54 cm margins) to the body.
    void appendDefSection();
    // The title, counts and language (a BCP 47 tag, may be empty) written into the document
    // properties; the creator is this program.
    void setProperties(const QString &title, const DocxStatistics &stats,
                       const QString &language = QString());
    // Writes the package (a ZIP archive without ZIP64 records) to `path`, replacing any file
    // there: the generated properties, the template parts and the document part.
    bool save(const QString &path);

    // The property parts as written into the package.
    QByteArray coreXml() const;
    QByteArray appXml() const;

    // The document part as written into the package.
    QByteArray documentXml() const;

private:
    pugi::xml_document m_doc;
    pugi::xml_node m_body;
    QString m_title;
    QString m_language;
    DocxStatistics m_stats;
};
