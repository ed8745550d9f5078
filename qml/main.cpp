// Entry point of the desktop application: start-up, event loop, shut-down.

#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "model/OcrImgModel.h"
#include "net/CheckUpdateThread.h"
#include "platform/file_names.h"
#include "platform/private_temp.h"
#include "qml/AppShell.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // File names are bytes: a file whose name is not valid UTF-8 is still listed and opened.
    platform::useByteSafeFileNames();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication app(argc, argv);
    // Qt's own QML parts (the file dialogs) keep their settings under the organisation's name:
    // beside ours in ~/.config/lexiro, not in "Unknown Organization".
    QCoreApplication::setOrganizationName(QStringLiteral("lexiro"));
    appshell::initResources();
    appshell::chooseSceneGraph();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qrc/main-icon.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("lexiro"));
    appshell::registerQmlTypes();

    QTranslator translator;
    translator.load(QStringLiteral(":/lexiro_en_US.qm"), QString(), QString(), QString());
    app.installTranslator(&translator);

    // What runs cut short by a crash or a kill left: working files, part files of exports,
    // projects that never got a page.
    platform::removeStaleWorkFiles();
    OcrProjectDb::removeLeftovers();
    for (const QString &problem : startup::installRequiredLangData(OcrLangDb::tdataDir()))
        qWarning("%s", qPrintable(problem));

    QQmlApplicationEngine engine;
    const QString importPath =
        startup::prepareQmlImportTree(QCoreApplication::applicationDirPath());
    if (!importPath.isEmpty())
        engine.addImportPath(importPath);

    const QUrl url(QStringLiteral("qrc:/main.qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [url](QObject *obj, const QUrl &objUrl) {
            if (!obj && objUrl == url)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);

    // The one page model, published to QML; it reads the saved language choice and sizes its
    // worker pool.
    auto *imgmodel = new OcrImgModel;
    QQmlEngine::setObjectOwnership(imgmodel, QQmlEngine::CppOwnership);
    appshell::publishProductContext(engine.rootContext(), imgmodel);
    engine.load(url);

    // For the end-to-end test only: LEXIRO_TEST_HOOK names a QML file that drives the window
    // (it gets the window as `window`). Nothing is loaded without it.
    const QString hook = qEnvironmentVariable("LEXIRO_TEST_HOOK");
    QScopedPointer<QObject> hookObject;
    if (!hook.isEmpty() && !engine.rootObjects().isEmpty()) {
        QQmlComponent component(&engine, QUrl::fromLocalFile(hook));
        QQmlContext *context = new QQmlContext(engine.rootContext(), &engine);
        context->setContextProperty(QStringLiteral("window"), engine.rootObjects().first());
        hookObject.reset(component.create(context));
        if (!hookObject) {
            qWarning("test hook: %s", qPrintable(component.errorString()));
            return 2;
        }
    }

    const int rc = app.exec();

    // Close the project for good: a run that ends late is never applied, and its page stays
    // stored as running, to be recognised again when the project is next loaded.
    imgmodel->closeProject(true);
    // Ends this process at once, without waiting for recognition runs still executing.
    CheckUpdateThread::exitProcess(rc);
}
