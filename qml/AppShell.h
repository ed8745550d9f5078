#pragma once

#include <QString>

class QObject;
class QQmlContext;

namespace appshell {

// Registers the compiled-in resource set "qml" (QML files, images, catalogues). Static
// libraries drop resource initialisers the linker sees no use of, so the entry point and the
// QML tests call this first. Idempotent.
void initResources();

// Chooses the scene graph the window is drawn with, before the first window exists: Qt Quick's
// software renderer when no OpenGL context can be made here (no GPU, no GL driver, a remote
// display, the offscreen platform), so that the window still opens instead of ending the
// process. QT_QUICK_BACKEND, when set, decides instead. Returns the backend chosen ("" is Qt's
// default, OpenGL). Needs the application object.
QString chooseSceneGraph();

// Registers the native classes as creatable QML types, each under its class name as import URI,
// version 1.0, in the product's fixed order, and then the singleton Theme (Theme.qml) the same
// way.
void registerQmlTypes();

// Publishes the product texts and style constants on the root context, in this order:
// PROD_NAME (translated, context "QObject"), PROD_VER, PROD_VERID, PROD_UID, FONTSIZE_TITLE1,
// FONTSIZE_TITLE, FONTSIZE_DEF, FONTSIZE_SUB, TEXTCOLOR_MAIN, FONTFAMILY_MAIN, and then the page
// model as `imgmodel` when one is given (the caller keeps ownership), the picture types the
// window takes in (PICTURE_EXTENSIONS, a list without dots; PICTURE_GLOBS, "*.jpg *.jpeg ..."),
// the web addresses WEB_URL and UPDATE_URL from the settings, and `uiSupport` (a UiSupport
// owned by ctx).
void publishProductContext(QQmlContext *ctx, QObject *imgmodel = nullptr);

} // namespace appshell
