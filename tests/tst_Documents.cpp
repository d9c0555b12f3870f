// What the documents tell users about the program: every spell it knows and no crude joke, the
// page view and how to stop it, and every file it writes in the user's home.
#include "spells/HiddenFeatures.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString source_dir = QStringLiteral(TINTARA_SOURCE_DIR);

QString text_of(const QString& relative_path) {
    QFile file(source_dir + QLatin1Char('/') + relative_path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The manual page as words: roff's escaped hyphens plain, its quotes gone.
QString manual_page_words() {
    return text_of(QStringLiteral("resources/tintara.1"))
        .replace(QStringLiteral("\\-"), QStringLiteral("-"))
        .remove(QLatin1Char('"'));
}

// The fixed words of a spell pattern: "%b monitor %d" is "monitor".
QString fixed_words(const QString& pattern) {
    return pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts)
        .filter(QRegularExpression(QStringLiteral("^[^%]")))
        .join(QLatin1Char(' '));
}

const QStringList crude_spells = {QStringLiteral("boobs"), QStringLiteral("fuck you")};

const QStringList user_documents = {
    QStringLiteral("README.md"), QStringLiteral("resources/tintara.1"),
    QStringLiteral("resources/help/spells.html"),
    QStringLiteral("resources/example.tintara.Tintara.metainfo.xml")};

} // namespace

class TestDocuments : public QObject {
    Q_OBJECT

private slots:
    void manual_page_describes_every_spell_but_the_crude_ones();
    void every_document_tells_of_the_page_view_data();
    void every_document_tells_of_the_page_view();
    void every_file_in_the_home_is_named_data();
    void every_file_in_the_home_is_named();
};

void TestDocuments::manual_page_describes_every_spell_but_the_crude_ones() {
    const QString page = manual_page_words();
    QVERIFY(!page.isEmpty());
    for (const QString& pattern : HiddenFeatures::spell_patterns()) {
        const QString words = fixed_words(pattern);
        QVERIFY2(page.contains(words) != crude_spells.contains(words), qPrintable(words));
    }
    // What the spells do, said as it is: neither of these changes the screen or the icon.
    QVERIFY(page.contains(QStringLiteral("this version never turns its icon")));
    QVERIFY(page.contains(QStringLiteral("the screen's colours stay as they are")));
}

void TestDocuments::every_document_tells_of_the_page_view_data() {
    QTest::addColumn<QString>("document");
    for (const QString& document : user_documents) {
        QTest::newRow(qPrintable(document)) << document;
    }
}

void TestDocuments::every_document_tells_of_the_page_view() {
    QFETCH(QString, document);
    const QString text = text_of(document);
    QVERIFY(text.contains(QStringLiteral("www.tintara.example")));
    QVERIFY2(text.contains(QStringLiteral("disable page views")), qPrintable(document));
}

void TestDocuments::every_file_in_the_home_is_named_data() {
    QTest::addColumn<QString>("document");
    QTest::newRow("README") << QStringLiteral("README.md");
    QTest::newRow("manual page") << QStringLiteral("resources/tintara.1");
    QTest::newRow("uninstall script") << QStringLiteral("tools/uninstall");
}

void TestDocuments::every_file_in_the_home_is_named() {
    QFETCH(QString, document);
    const QString text = text_of(document);
    for (const char* written :
         {"QuellonTech", "Tintara.conf.damaged", "TintaraTechnology", "autostart/Tintara.desktop",
          "applications/Pellix", "Pellix.desktop", "gnome-shell/extensions"}) {
        QVERIFY2(text.contains(QLatin1String(written)), written);
    }
}

QTEST_GUILESS_MAIN(TestDocuments)
#include "tst_Documents.moc"
