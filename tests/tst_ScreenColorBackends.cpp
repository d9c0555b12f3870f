#include "platform/x11/ScreenColorBackends.h"

#include <QTest>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using Readiness = ScreenColorBackends::Readiness;

// What the table did to each of its backends, by name.
struct Record {
    std::vector<std::string> probed;
    std::vector<std::string> restored;
    std::vector<std::string> announced;
    std::vector<std::string> applied;
    Matrix3 last_matrix = Matrix3::identity();
    std::vector<int> last_ignored;
};

ScreenColorBackends::Backend recording_backend(const std::string& name, Readiness readiness,
                                               Record& record, bool stands_by = false) {
    return {name,
            [name, readiness, &record] {
                record.probed.push_back(name);
                return readiness;
            },
            [name, &record](const Matrix3& matrix, const std::vector<int>& ignored) {
                record.applied.push_back(name);
                record.last_matrix = matrix;
                record.last_ignored = ignored;
                return true;
            },
            [name, &record] { record.restored.push_back(name); },
            [name, &record] { record.announced.push_back(name); },
            stands_by};
}

using Names = std::vector<std::string>;

Matrix3 sample_matrix() {
    Matrix3 matrix = Matrix3::identity();
    matrix(0, 1) = -0.25f;
    matrix(2, 0) = 0.5f;
    return matrix;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Readiness>)
Q_DECLARE_METATYPE(Names)
Q_DECLARE_METATYPE(std::string)

class tst_ScreenColorBackends : public QObject {
    Q_OBJECT

private slots:
    void chooses_in_order_and_restores_the_others_data() {
        QTest::addColumn<std::vector<Readiness>>("readiness");
        QTest::addColumn<std::string>("chosen");
        QTest::addColumn<Names>("restored");
        QTest::addColumn<Names>("announced");
        QTest::addColumn<Names>("probed");
        const Readiness no = Readiness::unavailable;
        const Readiness later = Readiness::after_login;
        const Readiness yes = Readiness::ready;
        QTest::newRow("the first ready one, later ones unasked")
            << std::vector<Readiness>{yes, yes, yes} << std::string("a") << Names{"b", "c"}
            << Names{} << Names{"a"};
        QTest::newRow("unavailable ones skipped")
            << std::vector<Readiness>{no, no, yes} << std::string("c") << Names{"a", "b"} << Names{}
            << Names{"a", "b", "c"};
        QTest::newRow("ready now beats an earlier one after login")
            << std::vector<Readiness>{later, yes, no} << std::string("b") << Names{"a", "c"}
            << Names{} << Names{"a", "b"};
        QTest::newRow("the first after login, when none is ready")
            << std::vector<Readiness>{no, later, later} << std::string("b") << Names{"a", "c"}
            << Names{"b"} << Names{"a", "b", "c"};
        QTest::newRow("none: every one restored")
            << std::vector<Readiness>{no, no, no} << std::string() << Names{"a", "b", "c"}
            << Names{} << Names{"a", "b", "c"};
    }

    void chooses_in_order_and_restores_the_others() {
        QFETCH(std::vector<Readiness>, readiness);
        QFETCH(std::string, chosen);
        QFETCH(Names, restored);
        QFETCH(Names, announced);
        QFETCH(Names, probed);
        Record record;
        const Names names{"a", "b", "c"};
        std::vector<ScreenColorBackends::Backend> table;
        for (size_t i = 0; i < names.size(); ++i) {
            table.push_back(recording_backend(names[i], readiness[i], record));
        }
        ScreenColorBackends backends(table);

        QCOMPARE(backends.start(), !chosen.empty());

        QCOMPARE(backends.in_use(), chosen);
        QCOMPARE(record.restored, restored);
        QCOMPARE(record.announced, announced);
        QCOMPARE(record.probed, probed);
    }

    void only_the_backend_in_use_shows_the_matrix_and_monitors() {
        Record record;
        ScreenColorBackends backends({recording_backend("off", Readiness::unavailable, record),
                                      recording_backend("on", Readiness::ready, record)});
        backends.set_ignored_monitors({2});
        QVERIFY(!backends.apply(sample_matrix()));
        QVERIFY(record.applied.empty());

        QVERIFY(backends.start());
        QCOMPARE(record.applied, Names{"on"});
        QCOMPARE(record.last_matrix.m, sample_matrix().m);
        QCOMPARE(record.last_ignored, std::vector<int>{2});

        backends.set_ignored_monitors({1, 3});
        QCOMPARE(record.applied, (Names{"on", "on"}));
        QCOMPARE(record.last_ignored, (std::vector<int>{1, 3}));

        Matrix3 broken = sample_matrix();
        broken(1, 1) = std::numeric_limits<float>::quiet_NaN();
        QVERIFY(!backends.apply(broken));
        QCOMPARE(record.applied.size(), size_t(2));
        QCOMPARE(backends.current_matrix().m, sample_matrix().m);

        record.restored.clear();
        backends.stop();
        QCOMPARE(record.restored, Names{"on"});
        QCOMPARE(backends.current_matrix().m, Matrix3::identity().m);
        QVERIFY(!backends.apply(sample_matrix()));
        QCOMPARE(record.applied.size(), size_t(2));
    }

    void with_none_ready_the_one_standing_by_gets_the_matrix() {
        Record record;
        ScreenColorBackends backends({recording_backend("a", Readiness::unavailable, record),
                                      recording_backend("b", Readiness::unavailable, record, true),
                                      recording_backend("c", Readiness::unavailable, record)});
        QTest::ignoreMessage(QtWarningMsg, "No way to correct the screen colours was found here");
        QVERIFY(!backends.start());
        QCOMPARE(record.restored, (Names{"a", "c"}));

        QVERIFY(backends.apply(sample_matrix()));
        QCOMPARE(record.applied, Names{"b"});
    }

    void stop_without_a_choice_restores_every_backend() {
        Record record;
        ScreenColorBackends backends({recording_backend("a", Readiness::ready, record),
                                      recording_backend("b", Readiness::ready, record)});
        backends.stop();
        QCOMPARE(record.restored, (Names{"a", "b"}));
    }
};

QTEST_GUILESS_MAIN(tst_ScreenColorBackends)
#include "tst_ScreenColorBackends.moc"
