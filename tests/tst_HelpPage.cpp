// The help page written out for the browser: it lands in the user's data folder and never
// through a link at its path onto someone else's file.
#include "app/HelpPage.h"
#include "support/FileText.h"
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

using file_text::contents;
using file_text::write_file;

} // namespace

class TestHelpPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void a_link_at_the_page_is_never_written_through_data();
    void a_link_at_the_page_is_never_written_through();
};

void TestHelpPage::initTestCase() {
    Q_INIT_RESOURCE(resources);
    QCoreApplication::setApplicationName(QStringLiteral("Tintara"));
    QCoreApplication::setOrganizationName(QStringLiteral("TintaraTechnology"));
    QVERIFY(!HelpPage::content().isEmpty());
}

void TestHelpPage::a_link_at_the_page_is_never_written_through_data() {
    QTest::addColumn<bool>("target_exists");
    QTest::newRow("dangling") << false;
    QTest::newRow("to a file elsewhere") << true;
}

void TestHelpPage::a_link_at_the_page_is_never_written_through() {
    QFETCH(bool, target_exists);
    TemporaryHome home;
    // Where the page goes in this home, found by writing it once.
    const QString page = HelpPage::local_url().toLocalFile();
    QVERIFY(page.startsWith(home.path() + "/.local/share/"));
    QVERIFY(QFile::remove(page));
    const QString target = home.path() + "/notes.html";
    if (target_exists) {
        QVERIFY(write_file(target, "someone else's file"));
    }
    QVERIFY(QFile::link(target, page));

    QCOMPARE(HelpPage::local_url(), QUrl::fromLocalFile(page));

    QVERIFY(!QFileInfo(page).isSymLink());
    QCOMPARE(contents(page), HelpPage::content());
    QCOMPARE(QFileInfo::exists(target), target_exists);
    if (target_exists) {
        QCOMPARE(contents(target), QByteArray("someone else's file"));
    }
}

QTEST_GUILESS_MAIN(TestHelpPage)
#include "tst_HelpPage.moc"
