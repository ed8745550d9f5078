// The page object: a thin view of its record and document, whose properties follow them and
// whose edits, in either view, change the document.
#include "model/OcrImgItem.h"

#include "document/page_text.h"
#include "tests/common/docgen.h"

#include <QSignalSpy>
#include <QtTest>

class TestOcrImgItem : public QObject
{
    Q_OBJECT

private slots:
    void settersEmitOnlyOnChange()
    {
        OcrImgItem item;
        const QMetaObject *mo = item.metaObject();
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            // Derived properties follow the record; the text is an edit (tested below).
            if (!p.isWritable() || QByteArray(p.name()) == "htmlResult")
                continue;
            QSignalSpy spy(&item, QByteArray("2") + p.notifySignal().methodSignature());
            QVERIFY(p.write(&item, p.read(&item)));
            QCOMPARE(spy.count(), 0);
            QVariant other;
            switch (p.userType()) {
            case QMetaType::Bool:
                other = !p.read(&item).toBool();
                break;
            case QMetaType::QString:
                other = QStringLiteral("changed");
                break;
            default:
                other = QVariantList{QStringLiteral("deu")};
                break;
            }
            QVERIFY(p.write(&item, other));
            QCOMPARE(spy.count(), 1);
            QVERIFY(p.write(&item, other));
            QCOMPARE(spy.count(), 1);
        }
    }

    // What QML reads of a page, by its state and whether it holds a text.
    void propertiesFollowTheRecord_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("suc");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("err");
        using S = doc::PageState;
        QTest::addRow("new_page_waits") << int(S::Waiting) << false << true << false << false << "";
        QTest::addRow("running_again_keeps_its_text")
            << int(S::Running) << true << true << true << false << "";
        QTest::addRow("done") << int(S::Done) << true << false << true << false << "";
        QTest::addRow("failed") << int(S::Failed) << false << false << false << false << "gone";
        QTest::addRow("stopped_before_read")
            << int(S::Stopped) << false << false << false << true << "";
    }
    void propertiesFollowTheRecord()
    {
        QFETCH(int, state);
        QFETCH(bool, hasText);
        QFETCH(bool, running);
        QFETCH(bool, suc);
        QFETCH(bool, waiting);
        QFETCH(QString, err);
        OcrImgItem item;
        doc::PageRecord r;
        r.src = "file:///a.png";
        r.state = doc::PageState(state);
        if (!err.isEmpty())
            r.error = platform::Error::of(platform::ErrorCode::FileGone, err);
        QSignalSpy stateSpy(&item, &OcrImgItem::stateChanged);
        item.setRecord(r);
        if (hasText)
            item.setDocument(docgen::document({"one two"}));
        QCOMPARE(item.isRunning(), running);
        QCOMPARE(item.isSuc(), suc);
        QCOMPARE(item.isWaiting(), waiting);
        QCOMPARE(item.errStr(), err);
        QCOMPARE(item.errCode(),
                 err.isEmpty() ? platform::ErrorCode::None : platform::ErrorCode::FileGone);
        QCOMPARE(stateSpy.count(), state == int(doc::PageState::Waiting) ? 0 : 1);
        QCOMPARE(item.stateName(), QString(doc::pageStateName(doc::PageState(state))));
        QCOMPARE(item.htmlResult().isEmpty(), !hasText);
    }

    // Notes are told apart by their code, never by their words.
    void notesByCode()
    {
        OcrImgItem item;
        doc::PageRecord r;
        r.state = doc::PageState::Done;
        r.options.flatten = true;
        r.notes = {{ocr::NoteCode::PictureIncomplete, "Cut short."},
                   {ocr::NoteCode::NotFlattened, "Not flattened: no page."}};
        QSignalSpy notes(&item, &OcrImgItem::notesChanged);
        item.setRecord(r);
        QCOMPARE(notes.count(), 1);
        QCOMPARE(item.notFlattenedNote(), QString("Not flattened: no page."));
        QCOMPARE(item.warningText(), QString("Cut short. Not flattened: no page."));
        QCOMPARE(item.notesList().size(), 2);
        QCOMPARE(item.notesList().at(1).toMap().value("code").toString(), QString("not_flattened"));
        r.options.flatten = false; // Page Dewarp off: nothing to say about flattening
        item.setRecord(r);
        QCOMPARE(item.notFlattenedNote(), QString());
    }

    // A correction in either view is in the other at once, with its signals.
    void editsReachBothViews()
    {
        OcrImgItem item;
        doc::PageRecord r;
        r.state = doc::PageState::Done;
        item.setRecord(r);
        item.setDocument(docgen::document({"ANOUNI 12.50", "DEDAF DUE"}));
        QCOMPARE(item.fieldCount(), 2);
        QVERIFY(!item.hasCorrections());
        QSignalSpy text(&item, &OcrImgItem::htmlResultChanged);
        QSignalSpy fields(&item, &OcrImgItem::fieldsChanged);
        QVERIFY(item.setFieldText(1, "DEDAP DUE"));
        QCOMPARE(text.count(), 1);
        QVERIFY(item.htmlResult().contains("DEDAP DUE"));
        QVERIFY(item.hasCorrections());
        item.setHtmlResult(QString(item.htmlResult()).replace("ANOUNI", "AMOUNT"));
        QCOMPARE(fields.count(), 2);
        QCOMPARE(item.fields().at(0).text, QString("AMOUNT 12.50"));
        QCOMPARE(item.field(1).value<OcrImgItemField>().text, QString("DEDAP DUE"));
        // The same text again changes nothing.
        QVERIFY(!item.applyText(item.htmlResult()));
        QCOMPARE(text.count(), 2);
        // No edit of a page being read again: its run will replace the text.
        item.setState(doc::PageState::Running);
        QVERIFY(!item.setFieldText(0, "lost"));
        QCOMPARE(item.fields().at(0).text, QString("AMOUNT 12.50"));
    }

    // An export snapshot shares the document as it was: later edits do not reach it.
    void snapshotKeepsItsDocument()
    {
        OcrImgItem item;
        doc::PageRecord r;
        r.state = doc::PageState::Done;
        item.setRecord(r);
        item.setDocument(docgen::document({"before"}));
        const ExportPage snapshot = item.exportPage();
        QVERIFY(item.setFieldText(0, "after"));
        QCOMPARE(doc::plainText(*snapshot.document), QString("before"));
        QCOMPARE(doc::plainText(*item.exportPage().document), QString("after"));
        QVERIFY(snapshot.recognised());
    }

    void startWithoutModelDoesNothing()
    {
        // The item is built on its own and not added to an OcrImgModel, so start must return
        // without leaving a run pending.
        OcrImgItem item;
        item.start();
        QVERIFY(!item.runPending());
        QVERIFY(item.isRunning()); // a new page counts as running until its first run ends
    }
};

QTEST_GUILESS_MAIN(TestOcrImgItem)
#include "tst_ocrimgitem.moc"
