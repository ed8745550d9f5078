// Runs the Qt Quick Test files of this folder with the product's resources and root-context
// properties, as the application has them.

#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "model/OcrImgModel.h"
#include "qml/AppShell.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT
    QProcess m_server;
    QTranslator m_translator;
    QTemporaryDir m_folder; // what the file dialog tests browse
    QTemporaryDir m_photos; // pictures the page view shows

public slots:
    void applicationAvailable()
    {
        appshell::initResources();
        appshell::registerQmlTypes();
        m_translator.load(QStringLiteral(":/lexiro_en_US.qm"));
        QCoreApplication::installTranslator(&m_translator);
        startup::installRequiredLangData(OcrLangDb::tdataDir());
        QDir(m_folder.path()).mkpath(QStringLiteral("sub"));
        for (const char *name : {"a.png", "b.jpg", "c.TIF", "notes.txt", "sub/inner.png"}) {
            QFile f(m_folder.filePath(QLatin1String(name)));
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
        }
        // A phone photo stored 240x120 whose EXIF says it is shown turned a quarter clockwise
        // (orientation 6): 120x240 as shown.
        QImage photo(240, 120, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPG");
        QByteArray exif(
            "Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32);
        QByteArray segment("\xFF\xE1", 2);
        segment += char((exif.size() + 2) >> 8);
        segment += char((exif.size() + 2) & 0xFF);
        QFile turned(m_photos.filePath(QStringLiteral("turned-photo.jpg")));
        if (turned.open(QIODevice::WriteOnly))
            turned.write(jpeg.left(2) + segment + exif + jpeg.mid(2));
        // The language-data service: a local test server (its k=deu download is slow). It serves
        // real language data, since a download is installed only once the engine loads it.
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       {QString::fromLocal8Bit(qgetenv("LEXIRO_SOURCE_DIR")) +
                            QStringLiteral("/tests/net/testserver.py"),
                        QStringLiteral("--tdata"),
                        OcrLangDb::tdataDir().absoluteFilePath(QStringLiteral("eng.traineddata"))});
        if (m_server.waitForReadyRead(15000))
            qputenv("LEXIRO_LANGDATA_URL",
                    "http://127.0.0.1:" + m_server.readLine().trimmed() + "/");
    }
    void cleanupTestCase()
    {
        m_server.kill();
        m_server.waitForFinished();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The one page model, as the application publishes it (empty: the tests fill it).
        appshell::publishProductContext(engine->rootContext(), new OcrImgModel(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("testFolder"), m_folder.path());
        engine->rootContext()->setContextProperty(
            QStringLiteral("turnedPhoto"), m_photos.filePath(QStringLiteral("turned-photo.jpg")));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(lexiro_qml, Setup)

#include "tst_quick_main.moc"
