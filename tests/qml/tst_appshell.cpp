#include "qml/AppShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTranslator>
#include <QtTest>

class TestAppShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { appshell::initResources(); }

    void resourcesCompiledIn()
    {
        QVERIFY(QFile::exists(":/main.qml"));
        QVERIFY(QFile::exists(":/lexiro_en_US.qm"));
    }

    void rootContextTypes()
    {
        QQmlEngine engine;
        appshell::publishProductContext(engine.rootContext());
        QQmlComponent c(&engine);
        c.setData("import QtQml 2.15\nQtObject {\n"
                  "property string types: [typeof PROD_NAME, typeof PROD_VER, typeof PROD_VERID,\n"
                  "  typeof PROD_UID, typeof FONTSIZE_TITLE1, typeof FONTFAMILY_MAIN].join(',')\n"
                  "property string values: [PROD_VER, PROD_VERID, PROD_UID, FONTSIZE_TITLE1,\n"
                  "  FONTSIZE_TITLE, FONTSIZE_DEF, FONTSIZE_SUB, TEXTCOLOR_MAIN, FONTFAMILY_MAIN].join(',')\n"
                  "}\n",
                  QUrl());
        QScopedPointer<QObject> obj(c.create());
        QVERIFY2(obj, qPrintable(c.errorString()));
        QCOMPARE(obj->property("types").toString(),
                 QString("string,string,number,string,number,string"));
        QCOMPARE(obj->property("values").toString(),
                 QString("3.1.3,3,lexiro_img2text_mac,16,14,12,11,black,Arial"));
    }

    void productNameTranslated()
    {
        QTranslator tr;
        QVERIFY(tr.load(":/lexiro_en_US.qm"));
        QCoreApplication::installTranslator(&tr);
        QQmlEngine engine;
        appshell::publishProductContext(engine.rootContext());
        const QString name = engine.rootContext()->contextProperty("PROD_NAME").toString();
        QCoreApplication::removeTranslator(&tr);
        QCOMPARE(name, QString("Lexiro Image To Text Converter"));
    }

    void typesRegistered()
    {
        appshell::registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent c(&engine);
        c.setData("import QtQml 2.15\nimport OcrLangDb 1.0\nimport OcrLangsModel 1.0\n"
                  "QtObject { property var db: OcrLangDb {} property var langs: OcrLangsModel {}\n"
                  "property string name: db.engName('fra')\n"
                  "property int count: langs.rowCount() }\n",
                  QUrl());
        QScopedPointer<QObject> obj(c.create());
        QVERIFY2(obj, qPrintable(c.errorString()));
        QCOMPARE(obj->property("name").toString(), QString("French"));
        QCOMPARE(obj->property("count").toInt(), 123);
    }

    void everyKeyTranslated()
    {
        // Every text key the interface asks for (qsTr("IDS_..."), "MENU_...", "PAGE_...") has an
        // English text in the catalogue, under the context of the file that asks: the interface
        // never shows a raw key.
        QTranslator tr;
        QVERIFY(tr.load(":/lexiro_en_US.qm"));
        const QDir dir(QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/qml");
        const QRegularExpression rx("qsTr\\(\"((?:IDS|MENU|PAGE)_[^\"]*)\"\\)");
        int keys = 0;
        for (const QString &name : dir.entryList({"*.qml"}, QDir::Files)) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString context = QFileInfo(name).baseName();
            auto it = rx.globalMatch(QString::fromUtf8(f.readAll()));
            while (it.hasNext()) {
                const QString key = it.next().captured(1);
                const QString text = tr.translate(context.toUtf8(), key.toUtf8());
                QVERIFY2(!text.isEmpty() && text != key, qPrintable(context + ": " + key));
                ++keys;
            }
        }
        QVERIFY(keys >= 7);
        // Keys kept for the window's other screens read as English too.
        QCOMPARE(tr.translate("ExportSetting", "IDS_MERGE_PDF:"), QString("Split PDF File:"));
        QCOMPARE(tr.translate("main", "IDS_CONFIRM_TO_DEL_IMAGE"), QString("Confirm to delete image?"));
    }

    void mainWindowLoads()
    {
        QQmlEngine engine;
        appshell::publishProductContext(engine.rootContext());
        QQmlComponent c(&engine, QUrl("qrc:/main.qml"));
        QScopedPointer<QObject> win(c.create());
        QVERIFY2(win, qPrintable(c.errorString()));
        QCOMPARE(win->property("title").toString(),
                 QString("Lexiro Image To Text Converter for Mac"));
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_appshell.moc"
