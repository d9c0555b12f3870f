#include "ScreenCorrection.h"

#include <QTest>

#include <limits>

namespace {

QList<double> tritan_like() {
    return {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, -0.3, 0.7, 0.6};
}

} // namespace

class tst_ScreenCorrection : public QObject {
    Q_OBJECT

private slots:
    void refuses_what_cannot_be_shown_data() {
        QTest::addColumn<QList<double>>("entries");
        QTest::addColumn<bool>("refused");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("sound, with negative entries") << tritan_like() << false;
        QTest::newRow("empty") << QList<double>{} << true;
        QTest::newRow("eight entries") << tritan_like().mid(0, 8) << true;
        QTest::newRow("ten entries") << (tritan_like() << 0.0) << true;
        QList<double> with_nan = tritan_like();
        with_nan[4] = nan;
        QTest::newRow("NaN") << with_nan << true;
        QList<double> with_infinity = tritan_like();
        with_infinity[8] = -infinity;
        QTest::newRow("infinity") << with_infinity << true;
        QList<double> too_large = tritan_like();
        too_large[0] = 1e300;
        QTest::newRow("beyond a float") << too_large << true;
    }

    void refuses_what_cannot_be_shown() {
        QFETCH(QList<double>, entries);
        QFETCH(bool, refused);
        QCOMPARE(!ScreenCorrection::fault_of(entries).isEmpty(), refused);
    }

    void corrects_only_monitors_not_ignored() {
        ScreenCorrection correction;
        QVERIFY(correction.is_identity());
        QVERIFY(!correction.corrects_any_of(2));

        correction.set(tritan_like(), {2});
        QVERIFY(correction.corrects_monitor(0));
        QVERIFY(!correction.corrects_monitor(1));
        QVERIFY(correction.corrects_monitor(2));
        QCOMPARE(correction.matrix()[6], -0.3f);

        correction.set(tritan_like(), {1});
        QVERIFY(!correction.corrects_any_of(1));
        QVERIFY(correction.corrects_any_of(2));

        correction.set({1, 0, 0, 0, 1, 0, 0, 0, 1}, {});
        QVERIFY(!correction.corrects_any_of(3));

        correction.set(tritan_like(), {});
        correction.clear();
        QVERIFY(correction.is_identity());
        QVERIFY(!correction.corrects_monitor(0));
    }
};

QTEST_GUILESS_MAIN(tst_ScreenCorrection)
#include "tst_ScreenCorrection.moc"
