/*
 * Checks the QML side of the product from C++: compiled-in resources, root-context constants,
 * registered types, the theme, error explanations, dialog folders and the main window. The first
 * slot sets up resources and types for the whole process, and the later slots depend on it. Slots
 * that evaluate QML build an engine of their own, create an object in it and read its properties
 * back. Two slots scan the product's source text instead and need LEXIRO_SOURCE_DIR to name the
 * source tree. The dialog-folder slot writes to the interface settings, which outlive the
 * UiSupport object that wrote them.
 */
#include "qml/AppShell.h"
#include "qml/UiSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

class TestAppShell : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this slot once before all the others, so the `:/` paths and the QML imports
    // used below are ready whichever test is run, even a single one picked on the command line.
    void initTestCase()
    {
        appshell::initResources();
        appshell::registerQmlTypes();
    }

    void resourcesCompiledIn()
    {
        QVERIFY(QFile::exists(":/main.qml"));
        QVERIFY(QFile::exists(":/lexiro_en_US.qm"));
    }

    // Reads the constants as QML sees them. `typeof` gives "undefined" for a name that was not
    // published, so a missing constant shows up in the first string instead of stopping the
    // evaluation there. The second string pins the values, in the order in which the array lists
    // them.
    void rootContextTypes()
    {
        QQmlEngine engine;
        appshell::publishProductContext(engine.rootContext());
        QQmlComponent c(&engine);
        c.setData("import QtQml 2.15\nQtObject {\n"
                  "property string types: [typeof PROD_NAME, typeof PROD_VER, typeof PROD_VERID,\n"
                  "  typeof PROD_UID, typeof FONTSIZE_TITLE1, typeof FONTFAMILY_MAIN].join(',')\n"
                  "property string values: [PROD_VER, PROD_VERID, PROD_UID, FONTSIZE_TITLE1,\n"
                  "  FONTSIZE_TITLE, FONTSIZE_DEF, FONTSIZE_SUB, TEXTCOLOR_MAIN, "
                  "FONTFAMILY_MAIN].join(',')\n"
                  "}\n",
                  QUrl());
        // Declared after the engine and the component, so it is destroyed before them. create()
        // returns null when the QML does not compile, and errorString() then says why.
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
        // The translator has to be in place before the context is published, because the name is
        // expected to be translated at that moment.
        QCoreApplication::installTranslator(&tr);
        QQmlEngine engine;
        appshell::publishProductContext(engine.rootContext());
        const QString name = engine.rootContext()->contextProperty("PROD_NAME").toString();
        // Removed before the comparison: a failing QCOMPARE returns from the slot at once, and the
        // slots after this one expect untranslated texts.
        QCoreApplication::removeTranslator(&tr);
        QCOMPARE(name, QString("Lexiro Image To Text Converter"));
    }

    // Creating both types from QML proves that their modules import under version 1.0. The two
    // results also show that the types have their data: 'fra' is looked up as French, and the
    // language model has 123 rows, a number to update when the list of languages changes.
    void typesRegistered()
    {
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

    // The interface asks for its texts in English (qsTr("Export Settings")), never by a key
    // such as "IDS_TITLE_READY_TO_EXPORT" that only the catalogue turns into words; and every
    // entry of the catalogue is a text the product still asks for, under that text.
    void interfaceTextsInEnglish()
    {
        // Without the variable the paths would begin at the file system's root, and the open()
        // checks below would fail the test.
        const QString source = QString(qgetenv("LEXIRO_SOURCE_DIR"));
        const QDir qml(source + "/qml");
        // Matches a whole literal made of capitals and digits with at least one underscore.
        // "IDS_TITLE_READY_TO_EXPORT" matches; "Export Settings" fails at its first small letter,
        // and "PDF" has no underscore.
        const QRegularExpression key("qsTr\\(\"([A-Z][A-Z0-9]*_[A-Z0-9_.:?]*)\"\\)");
        QString all;
        for (const QString &name : qml.entryList({"*.qml", "*.js"}, QDir::Files)) {
            QFile f(qml.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            const QRegularExpressionMatch m = key.match(text);
            QVERIFY2(!m.hasMatch(), qPrintable(name + ": " + m.captured(1)));
            // Collects the text of all the files, because a catalogue entry may be asked for in
            // any of them. The product header is added below for the texts that C++ asks for.
            all += text;
        }
        QFile prodinfo(source + "/app/prodinfo.h");
        QVERIFY(prodinfo.open(QIODevice::ReadOnly));
        all += QString::fromUtf8(prodinfo.readAll());

        QFile ts(source + "/qml/i18n/lexiro_en_US.ts");
        QVERIFY(ts.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&ts);
        int entries = 0;
        while (!xml.atEnd()) {
            // Looks at the source elements alone; translations and contexts are passed over.
            if (xml.readNext() != QXmlStreamReader::StartElement ||
                xml.name() != QLatin1String("source"))
                continue;
            const QString text = xml.readElementText();
            // The quotes on both sides demand the complete literal, so "Export" is not found
            // inside "Export Settings". A text must therefore stand in the code as one
            // double-quoted string, not as pieces joined together.
            QVERIFY2(all.contains("\"" + text + "\""), qPrintable("not asked for: " + text));
            ++entries;
        }
        // A parse error also ends the loop, since atEnd() is then true, so a broken catalogue
        // would otherwise pass with the entries read so far. The count below keeps an empty
        // catalogue from passing.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(entries >= 1);
    }

    // The look lives in the theme: no QML file but Theme.qml writes out a colour or a font of
    // its own, and every file that draws takes Theme.
    void lookFromTheTheme()
    {
        const QDir qml(QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/qml");
        // Finds quoted hex colours, six colour names, the context constants for fonts and text
        // colour, and a quoted font family. "#417FF9" is caught, while "transparent" is not,
        // because it is not among the names.
        const QRegularExpression literal(
            "\"#[0-9A-Fa-f]{3,8}\"|\"(white|black|gray|grey|red|blue)\"|FONTSIZE_|FONTFAMILY_|"
            "TEXTCOLOR_|family: \"");
        int themed = 0;
        for (const QString &name : qml.entryList({"*.qml"}, QDir::Files)) {
            // The theme is the one place where these literals belong.
            if (name == "Theme.qml")
                continue;
            QFile f(qml.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            const QRegularExpressionMatch m = literal.match(text);
            QVERIFY2(!m.hasMatch(), qPrintable(name + ": " + m.captured(0)));
            themed += text.contains("import Theme 1.0") ? 1 : 0;
        }
        // A lower bound, so that an empty or wrong folder, where no file could break the rule,
        // does not pass. It has to come down if files that import Theme are merged or removed.
        QVERIFY(themed >= 20);
        // The theme's fonts are the product's constants.
        QQmlEngine engine;
        // Published before the object is created, because the theme is expected to take its fonts
        // from these constants: 12 and Arial are the values of FONTSIZE_DEF and FONTFAMILY_MAIN
        // checked in rootContextTypes.
        appshell::publishProductContext(engine.rootContext());
        QQmlComponent c(&engine);
        c.setData("import QtQuick 2.15\nimport Theme 1.0\n"
                  "QtObject { property int size: Theme.fontSizeDef; "
                  "property string family: Theme.fontFamily }",
                  QUrl());
        QScopedPointer<QObject> o(c.create());
        QVERIFY2(o, qPrintable(c.errorString()));
        QCOMPARE(o->property("size").toInt(), 12);
        QCOMPARE(o->property("family").toString(), QString("Arial"));
    }

    // Each kind of failure told in plain words, the technical text kept as details; an error
    // of no known kind is shown as it is.
    void errorsExplained_data()
    {
        using platform::ErrorCode;
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("technical");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("hasDetails");
        QTest::addRow("disk_full") << int(ErrorCode::DiskFull) << "The disk holding /out is full."
                                   << "The disk is full" << true;
        QTest::addRow("not_a_file")
            << int(ErrorCode::NotAFile)
            << "The file cannot be read: it is a named pipe (FIFO), not a file."
            << "not an ordinary file" << true;
        QTest::addRow("pdf_damaged") << int(ErrorCode::PdfDamaged)
                                     << "pdf2img failed. The PDF tool reported errors on this file"
                                     << "damaged or cut off" << true;
        QTest::addRow("language_set_aside")
            << int(ErrorCode::LanguageSetAside)
            << "The language data of 'fra' is damaged and was set aside"
            << "was set aside" << true;
        QTest::addRow("file_out_of_reach") << int(ErrorCode::NoReadRight)
                                           << "tesseract_transimg failed.image file cannot be "
                                              "reached (Permission denied): /s/a.png"
                                           << "You may not read this file" << true;
        QTest::addRow("file_gone") << int(ErrorCode::FileGone)
                                   << "tesseract_transimg failed.image file not found: /s/a.png"
                                   << "no longer where it was added" << true;
        QTest::addRow("too_small")
            << int(ErrorCode::ImageTooSmall)
            << "tesseract_transimg failed.image too small (20x20 pixels; at least 50x50 needed)"
            << "too small to read text" << true;
        QTest::addRow("unreadable_image") << int(ErrorCode::ImageUnreadable)
                                          << "tesseract_transimg failed.cannot read image: /s/a.png"
                                          << "could not be read as a picture" << true;
        QTest::addRow("pdf_too_long")
            << int(ErrorCode::PdfTooLong)
            << "pdf2img failed. The conversion took too long and was stopped."
            << "took too long" << true;
        QTest::addRow("pdf_tool_failed")
            << int(ErrorCode::PdfFailed) << "pdf2img failed. Process failed to start"
            << "pages of this PDF could not be read" << true;
        QTest::addRow("engine_languages")
            << int(ErrorCode::EngineStart) << "tesseract_img2html failed. TessBaseAPI init failed."
            << "Language Settings" << true;
        QTest::addRow("no_private_temp") << int(ErrorCode::NoPrivateTemp)
                                         << "tesseract_transimg failed.no private temporary folder"
                                         << "temporary folder" << true;
        QTest::addRow("work_copy")
            << int(ErrorCode::WorkCopyNotWritten) << "tesseract_transimg failed.imwrite failed."
            << "working copy" << true;
        QTest::addRow("no_host") << int(ErrorCode::NetworkUnreachable)
                                 << "CURL: Couldn't resolve host name"
                                 << "could not be reached" << true;
        QTest::addRow("http_error")
            << int(ErrorCode::DownloadFailed) << "error: CURL: HTTP response code said error"
            << "download did not succeed" << true;
        QTest::addRow("download_checksum")
            << int(ErrorCode::ChecksumMismatch) << "error: invalid md5sum."
            << "arrived damaged" << true;
        QTest::addRow("download_not_language_data")
            << int(ErrorCode::LanguageFileUnusable)
            << "error: the downloaded language file is not usable: the recognition engine cannot "
               "load it."
            << "not language data" << true;
        QTest::addRow("download_cut_off")
            << int(ErrorCode::DownloadCutOff) << "error: incomplete download (10 of 20 bytes)."
            << "cut off" << true;
        QTest::addRow("download_too_large") << int(ErrorCode::DownloadTooLarge)
                                            << "error: the file is larger than the limit of 200 MB."
                                            << "far larger" << true;
        QTest::addRow("download_save")
            << int(ErrorCode::DownloadNotSaved) << "copy file failed. Destination file exists"
            << "could not be saved" << true;
        QTest::addRow("export_write") << int(ErrorCode::ExportNotWritten)
                                      << "Create file /out/a.docx failed.\nWrite docx file failed."
                                      << "export could not write" << true;
        // The leading "error: " goes and the first letter becomes a capital, so the message
        // differs from the technical text, and the untouched text is kept as details.
        QTest::addRow("unknown_error_prefix_dropped")
            << int(ErrorCode::Unknown) << "error: something new went wrong."
            << "Something new went wrong." << true;
        QTest::addRow("kind_without_explanation_shown_as_is")
            << int(ErrorCode::ImageTooLarge) << "image too large (40000x20 pixels)"
            << "image too large (40000x20 pixels)" << false;
        // The same code without the "error: " prefix: nothing is taken off, so there is nothing to
        // keep as details.
        QTest::addRow("stored_before_codes_shown_as_is")
            << int(ErrorCode::Unknown) << "tesseract_img2html failed. TessBaseAPI init failed."
            << "TessBaseAPI init failed" << false;
        QTest::addRow("plain_text_kept")
            << int(ErrorCode::None) << "Recognition is still running. Please wait."
            << "Recognition is still running. Please wait." << false;
        // The code arrives as a plain int, so a number outside the enum must be handled too; its
        // text is shown unchanged.
        QTest::addRow("code_out_of_range") << 9999 << "a later version's error"
                                           << "a later version's error" << false;
        QTest::addRow("empty") << int(ErrorCode::None) << ""
                               << "" << false;
    }
    void errorsExplained()
    {
        QFETCH(int, code);
        QFETCH(QString, technical);
        QFETCH(QString, says);
        QFETCH(bool, hasDetails);
        UiSupport ui;
        const QVariantMap e = ui.explainError(code, technical);
        QVERIFY2(e.value("message").toString().contains(says),
                 qPrintable(e.value("message").toString()));
        // Details must be present exactly when the row asks for them.
        QCOMPARE(e.value("details").toString().isEmpty(), !hasDetails);
        if (hasDetails) {
            QCOMPARE(e.value("details").toString(), technical);
            // A message with details must not repeat the technical text in full, or the user would
            // read it twice.
            QVERIFY(!e.value("message").toString().contains(technical));
        }
        // Shown after the interface's own "Error: ", a message never starts with another.
        QVERIFY(!e.value("message").toString().startsWith("error", Qt::CaseInsensitive));
    }

    // The explanation depends on the kind of failure alone: a message reworded, or a text that
    // reads like another kind, changes the details and nothing else; every kind told in plain
    // words has an explanation of its own.
    void explanationFollowsTheCode()
    {
        using platform::ErrorCode;
        const QStringList texts{"cannot read image: /s/a.png", "No space left on device",
                                "TessBaseAPI init failed.", "a message reworded since", ""};
        // The kinds in the tested range that have no explanation of their own. A new code needs
        // either an explanation or a place in this list, and kLastErrorCode has to cover it, or
        // the loop does not reach it.
        const QList<ErrorCode> plain{ErrorCode::Cancelled, ErrorCode::RecognitionFailed,
                                     ErrorCode::ImageTooLarge};
        QSet<QString> messages;
        // Relies on the codes being consecutive numbers from Cancelled to kLastErrorCode.
        for (int c = int(ErrorCode::Cancelled); c <= int(platform::kLastErrorCode); ++c) {
            const ErrorCode code = ErrorCode(c);
            const QString first = UiSupport::explain(code, texts.first()).message;
            for (const QString &text : texts) {
                const UiSupport::Explained e = UiSupport::explain(code, text);
                // A kind with no explanation of its own is shown as its text.
                QCOMPARE(e.message, plain.contains(code) ? text : first);
                QCOMPARE(e.details, plain.contains(code) ? QString() : text);
            }
            if (!plain.contains(code))
                messages.insert(first);
        }
        // The set drops duplicates, so two kinds sharing one explanation make it too small. With
        // ten codes in the range, for example, 10 - 3 = 7 different messages would be needed.
        QCOMPARE(messages.size(),
                 int(platform::kLastErrorCode) - int(ErrorCode::Cancelled) + 1 - plain.size());
    }

    // Dialog folders: a folder that exists, the one last chosen while it exists, never a
    // missing Documents or Desktop; the folder a folder dialog reports is the chosen one.
    void dialogFolders()
    {
        UiSupport ui;
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QUrl start = ui.startFolder("export");
        QVERIFY2(QFileInfo(start.toLocalFile()).isDir(), qPrintable(start.toString()));
        // Where the system has no Documents folder, its path must not be offered even though
        // QStandardPaths still names it.
        if (!QFileInfo(docs).isDir())
            QVERIFY(start.toLocalFile() != docs);

        const QString chosen = tmp.filePath("exports");
        QVERIFY(QDir().mkpath(chosen));
        QVERIFY(ui.rememberFolder("export", QUrl::fromLocalFile(chosen)));
        QCOMPARE(ui.startFolder("export"), QUrl::fromLocalFile(chosen));
        // A fresh object holds nothing in memory from the call above, so this reads what was
        // stored.
        QCOMPARE(UiSupport().startFolder("export"), QUrl::fromLocalFile(chosen)); // kept
        // A file's folder is remembered for the file dialog.
        QFile f(tmp.filePath("scan.png"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Here a file is handed over, and its parent folder is what gets stored. "images" and
        // "export" are separate entries, so this leaves the export folder as it was.
        QVERIFY(ui.rememberFolder("images", QUrl::fromLocalFile(f.fileName())));
        QCOMPARE(ui.startFolder("images"), QUrl::fromLocalFile(tmp.path()));
        // Gone again: back to a folder that exists.
        QVERIFY(QDir(chosen).removeRecursively());
        QVERIFY(QFileInfo(ui.startFolder("export").toLocalFile()).isDir());
        QVERIFY(ui.startFolder("export") != QUrl::fromLocalFile(chosen));

        // A remembered choice is read back by the next dialog; none remembered reads empty.
        QCOMPARE(ui.lastChoice("exportTypeFiles"), QString());
        QVERIFY(ui.rememberChoice("exportTypeFiles", "Doc Files(*.docx)"));
        QCOMPARE(UiSupport().lastChoice("exportTypeFiles"), QString("Doc Files(*.docx)"));
        QCOMPARE(ui.lastChoice("exportTypeList"), QString());
        // Settings that cannot be written (the settings folder is a file): false, and the log
        // says where.
        {
            const QByteArray home = qgetenv("HOME");
            QVERIFY(QDir().mkpath(tmp.filePath("home/.config")));
            // A plain file takes the name of the settings folder, so the folder cannot be created.
            // Unlike removed permissions, this also stops a test run as root.
            QFile blocker(tmp.filePath("home/.config/lexiro"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            // `ui` was built before this change and is expected to follow it, so the settings path
            // must be worked out when a choice is stored.
            qputenv("HOME", QFile::encodeName(tmp.filePath("home")));
            // Must come before the call that logs. Each ignoreMessage covers one message, and
            // QtTest fails the test if that message never arrives, so this checks the warning as
            // well as silencing it.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("interface settings could not be written to "
                                                    ".*home/.config/lexiro/interface.ini"));
            const bool choiceSaved = ui.rememberChoice("exportTypeFiles", "Doc Files(*.docx)");
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("interface settings could not be written"));
            const bool folderSaved = ui.rememberFolder("export", QUrl::fromLocalFile(tmp.path()));
            // HOME is put back before the results are checked, because a failing QVERIFY would
            // leave the slot with the changed value still set.
            qputenv("HOME", home);
            QVERIFY(!choiceSaved);
            QVERIFY(!folderSaved);
        }

        // The chosen folder, not the one the dialog shows (its parent); a typed existing
        // folder wins; a typed missing one does not count.
        const QString sub = tmp.filePath("sub");
        QVERIFY(QDir().mkpath(sub));
        // The arguments are the selected folder, the folder the dialog shows and the typed text.
        // With nothing selected or typed the shown folder counts; a missing typed folder with no
        // other candidate gives an empty URL.
        QCOMPARE(ui.chosenFolder(QUrl::fromLocalFile(sub), QUrl::fromLocalFile(tmp.path()), ""),
                 QUrl::fromLocalFile(sub));
        QCOMPARE(ui.chosenFolder(QUrl(), QUrl::fromLocalFile(tmp.path()), ""),
                 QUrl::fromLocalFile(tmp.path()));
        QCOMPARE(ui.chosenFolder(QUrl(), QUrl(), sub), QUrl::fromLocalFile(sub));
        QCOMPARE(ui.chosenFolder(QUrl(), QUrl(), tmp.filePath("missing")), QUrl());
        // toString() leaves the space as it is, while the next line passes it as %20, so the two
        // calls cover both spellings of a file URL.
        QCOMPARE(ui.fileName(QUrl::fromLocalFile("/scans/a b.png").toString()), QString("a b.png"));
        QCOMPARE(ui.displayPath("file:///scans/a%20b.png"), QString("/scans/a b.png"));
    }

    // Loads the real window from the resources, so an error in the QML it needs at creation fails
    // here with the engine's own message. No translator is installed, and the title is the one
    // shown without a catalogue.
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
