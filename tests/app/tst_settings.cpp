/*
 * Checks each settings getter against its environment variable: unset it must give the default,
 * set it must give the override, with a closing slash added to an address that lacks one. Each row
 * changes the variable, calls the getter that belongs to it and puts the old value back.
 */
#include "app/settings.h"

#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAndOverrides_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("expected");
        // A null QString stands for "unset" in this column. An empty but non-null string would set
        // the variable to an empty value instead.
        QTest::addRow("key_default")
            << QByteArray("LEXIRO_PROJECT_KEY") << QString() << "Wb7hKu3NpXe9RmTd5LqVc2GzSa8YfJw4";
        QTest::addRow("key_override")
            << QByteArray("LEXIRO_PROJECT_KEY") << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
            << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        QTest::addRow("update_default")
            << QByteArray("LEXIRO_UPDATE_URL") << QString() << "https://update.lexiro.app/";
        QTest::addRow("update_gets_slash")
            << QByteArray("LEXIRO_UPDATE_URL") << "http://127.0.0.1:8080/svc"
            << "http://127.0.0.1:8080/svc/";
        QTest::addRow("langdata_default")
            << QByteArray("LEXIRO_LANGDATA_URL") << QString() << "https://www.lexiro.app/";
        QTest::addRow("web_override") << QByteArray("LEXIRO_WEB_URL") << "http://127.0.0.1/"
                                      << "http://127.0.0.1/";
    }

    void defaultsAndOverrides()
    {
        QFETCH(QByteArray, env);
        QFETCH(QString, override);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv(env.constData());
        if (override.isNull())
            qunsetenv(env.constData());
        else
            qputenv(env.constData(), override.toUtf8());

        QString got;
        if (env == "LEXIRO_PROJECT_KEY")
            got = settings::projectKey();
        else if (env == "LEXIRO_UPDATE_URL")
            got = settings::updateUrl();
        else if (env == "LEXIRO_LANGDATA_URL")
            got = settings::langDataUrl();
        else
            got = settings::webUrl();

        // Restored before the comparison, because a failing QCOMPARE leaves the slot at once. A
        // null saved value means the variable was not set, so it is removed again and not left
        // empty.
        qputenv(env.constData(), saved);
        if (saved.isNull())
            qunsetenv(env.constData());
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
