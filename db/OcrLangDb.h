#pragma once

#include <QDir>
#include <QObject>

// The recognition-language catalogue and the installed language-data files.
class OcrLangDb : public QObject
{
    Q_OBJECT
public:
    explicit OcrLangDb(QObject *parent = nullptr);

    // The folder holding the language-data files ("<app data>/tdata"); created, with its
    // parents, on every call.
    static QDir tdataDir();
};
