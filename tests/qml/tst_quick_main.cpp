// Runs the Qt Quick Test files of this folder with the product's resources and root-context
// properties, as the application has them.

#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "model/OcrImgModel.h"
#include "qml/AppShell.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QQmlContext>
#include <QTranslator>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT
    QProcess m_server;
    QTranslator m_translator;
    QTemporaryDir m_folder; // what the file dialog tests browse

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
        // The language-data service: a local test server (its k=deu download is slow). It serves
        // real language data, since a download is installed only once the engine loads it.
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       {QString::fromLocal8Bit(qgetenv("LEXIRO_SOURCE_DIR")) + QStringLiteral("/tests/net/testserver.py"),
                        QStringLiteral("--tdata"), OcrLangDb::tdataDir().absoluteFilePath(QStringLiteral("eng.traineddata"))});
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
    }
};

QUICK_TEST_MAIN_WITH_SETUP(lexiro_qml, Setup)

#include "tst_quick_main.moc"
