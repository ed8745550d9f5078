/*
 * Prepares Qt Quick before the interface is loaded: resources, drawing backend, native types and
 * context properties. The steps share no data of their own but set state inside Qt, so their place
 * in start-up matters. Resources come before anything read from qrc:/, the backend before the
 * first window, and types and properties before the QML that names them.
 */
#include "AppShell.h"
#include "UiSupport.h"

#include "app/picture_types.h"
#include "app/prodinfo.h"
#include "app/settings.h"
#include "db/OcrLangDb.h"
#include "export/ExportThread.h"
#include "model/HandleImgUrlsThread.h"
#include "model/ListModeEditFieldsModel.h"
#include "model/OcrImgItem.h"
#include "model/OcrImgModel.h"
#include "model/OcrLangsModel.h"
#include "model/RecentProjectsModel.h"
#include "net/CheckUpdateThread.h"
#include "net/DownloadFileThread.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml>

// Stands outside the namespace because Q_INIT_RESOURCE declares the initialiser it calls, and
// inside appshell that name would not link.
static void initQmlResourceSet()
{
    Q_INIT_RESOURCE(qml);
}

namespace appshell {

void initResources()
{
    // The comma expression runs the initialiser while the static is being set up, so a second call
    // skips it and a concurrent first call waits.
    static const bool done = (initQmlResourceSet(), true);
    Q_UNUSED(done);
}

namespace {

// Whether an OpenGL context can be made and used here.
bool openGlWorks()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    // An offscreen surface lets the context be made current without a window. It takes the format
    // the context really got, since the two must be compatible.
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    // Creating a context can succeed where using it fails, so the test goes as far as making it
    // current.
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    // Released before the surface and the context are destroyed at the end of the scope.
    context.doneCurrent();
    return true;
}

} // namespace

QString chooseSceneGraph()
{
    // An empty QT_QUICK_BACKEND counts as unset. When it has a value, the OpenGL test is not run
    // at all.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !openGlWorks())
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    return QQuickWindow::sceneGraphBackend();
}

// QML reaches a type by "import OcrImgModel 1.0". These strings are matched when QML is loaded, so
// a mistaken rename here still compiles and fails only at run time.
void registerQmlTypes()
{
    qmlRegisterType<OcrImgItem>("OcrImgItem", 1, 0, "OcrImgItem");
    qmlRegisterType<OcrImgModel>("OcrImgModel", 1, 0, "OcrImgModel");
    qmlRegisterType<ListModeEditFieldsModel>("ListModeEditFieldsModel", 1, 0,
                                             "ListModeEditFieldsModel");
    qmlRegisterType<HandleImgUrlsThread>("HandleImgUrlsThread", 1, 0, "HandleImgUrlsThread");
    qmlRegisterType<OcrLangDb>("OcrLangDb", 1, 0, "OcrLangDb");
    qmlRegisterType<OcrLangsModel>("OcrLangsModel", 1, 0, "OcrLangsModel");
    qmlRegisterType<DownloadFileThread>("DownloadFileThread", 1, 0, "DownloadFileThread");
    qmlRegisterType<ExportThread>("ExportThread", 1, 0, "ExportThread");
    qmlRegisterType<RecentProjectsModel>("RecentProjectsModel", 1, 0, "RecentProjectsModel");
    qmlRegisterType<CheckUpdateThread>("CheckUpdateThread", 1, 0, "CheckUpdateThread");
    // The interface's fonts, colours and spacing (Theme.qml), one object for the engine.
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Theme.qml")), "Theme", 1, 0, "Theme");
}

void publishProductContext(QQmlContext *ctx, QObject *imgmodel)
{
    // Translated once, at this call, so the translator must be installed before it; a later change
    // of language does not update the property.
    ctx->setContextProperty(QStringLiteral("PROD_NAME"),
                            QCoreApplication::translate("QObject", prodinfo::PROD_NAME));
    ctx->setContextProperty(QStringLiteral("PROD_VER"), QString::fromLatin1(prodinfo::PROD_VER));
    ctx->setContextProperty(QStringLiteral("PROD_VERID"), prodinfo::PROD_VERID);
    ctx->setContextProperty(QStringLiteral("PROD_UID"), QString::fromLatin1(prodinfo::PROD_UID));
    ctx->setContextProperty(QStringLiteral("FONTSIZE_TITLE1"), 16);
    ctx->setContextProperty(QStringLiteral("FONTSIZE_TITLE"), 14);
    ctx->setContextProperty(QStringLiteral("FONTSIZE_DEF"), 12);
    ctx->setContextProperty(QStringLiteral("FONTSIZE_SUB"), 11);
    ctx->setContextProperty(QStringLiteral("TEXTCOLOR_MAIN"), QStringLiteral("black"));
    ctx->setContextProperty(QStringLiteral("FONTFAMILY_MAIN"), QStringLiteral("Arial"));
    // Without a model the name stays undefined in QML rather than null.
    if (imgmodel)
        ctx->setContextProperty(QStringLiteral("imgmodel"), imgmodel);
    // The file types the drop area and the file dialog take (app/picture_types.h).
    ctx->setContextProperty(QStringLiteral("PICTURE_EXTENSIONS"), picturetypes::extensions());
    ctx->setContextProperty(QStringLiteral("PICTURE_GLOBS"), picturetypes::globs());
    // The web addresses the interface opens (settings LEXIRO_WEB_URL and LEXIRO_UPDATE_URL).
    ctx->setContextProperty(QStringLiteral("WEB_URL"), settings::webUrl());
    ctx->setContextProperty(QStringLiteral("UPDATE_URL"), settings::updateUrl());
    // Dialog folders, file names and plain error messages for the interface.
    ctx->setContextProperty(QStringLiteral("uiSupport"), new UiSupport(ctx));
}

} // namespace appshell
