#include "qml/AppShell.h"

#include <QFile>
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
