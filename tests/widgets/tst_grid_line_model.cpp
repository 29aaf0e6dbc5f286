/*
 * Checks GridLineModel, which shows a flat list of items as lines of a fixed number of columns.
 * One test runs a table of changes on a QStringListModel while a LineMirror follows the lines
 * through their signals; afterwards the mirror must hold the same items in the same order. A
 * signal that is missing, wrong or out of order leaves the mirror different from the items. The
 * other test covers role names, the number of columns and a change or loss of the source.
 */
#include "widgets/grid_line_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <functional>

using namespace lumivo;

namespace {

// Numbers start at 1, so row n holds "canal n+1": row 4 is "canal 5".
QStringList numbered(int count, const QString& prefix = QStringLiteral("canal ")) {
    QStringList names;
    for (int n = 1; n <= count; ++n)
        names.append(prefix + QString::number(n));
    return names;
}

// What a view over the lines shows, kept up to date only through the lines' signals:
// when the lines report their changes right, it matches the items after every change.
class LineMirror : public QObject {
public:
    // Copies the lines already there, then connects. It listens to resets, insertions, removals
    // and data changes; lines moved with rowsMoved or layoutChanged would leave the mirror out of
    // date. No Q_OBJECT is needed, as the class has no signals or slots of its own.
    LineMirror(GridLineModel* lines, int displayRole)
        : m_lines(lines)
        , m_role(displayRole) {
        reload();
        connect(lines, &QAbstractItemModel::modelReset, this, &LineMirror::reload);
        connect(lines, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    // Goes upwards, so that each line is inserted at its final place, after the
                    // new ones before it.
                    for (int line = first; line <= last; ++line)
                        m_shown.insert(line, read(line));
                });
        connect(lines, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    m_shown.remove(first, last - first + 1);
                });
        connect(lines, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) {
                    // Rereads whole lines whatever roles the signal names. A line must have been
                    // inserted before its data is reported as changed, or this index is out of
                    // range.
                    for (int line = from.row(); line <= to.row(); ++line)
                        m_shown[line] = read(line);
                });
    }
    // Joins the lines into one list, which hides where they break; the test checks their lengths
    // apart, through lines().
    [[nodiscard]] QStringList shown() const {
        QStringList all;
        for (const QStringList& line : m_shown)
            all += line;
        return all;
    }
    [[nodiscard]] const QList<QStringList>& lines() const { return m_shown; }

private:
    void reload() {
        m_shown.clear();
        for (int line = 0; line < m_lines->rowCount(); ++line)
            m_shown.append(read(line));
    }
    [[nodiscard]] QStringList read(int line) const {
        const QModelIndex at = m_lines->index(line);
        QStringList names;
        for (const QVariant& value : m_lines->data(at, m_role).toList())
            names.append(value.toString());
        // Every line says how many cells it holds and where its first one stands.
        [&] {
            QCOMPARE(m_lines->data(at, GridLineModel::CellsRole).toInt(), names.size());
            QCOMPARE(m_lines->data(at, GridLineModel::FirstRole).toInt(),
                     line * m_lines->columns());
        }();
        return names;
    }

    GridLineModel* m_lines;
    int m_role;
    QList<QStringList> m_shown;
};

using Change = std::function<void(QStringListModel&)>;

} // namespace

class TestGridLineModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsItsItemsInPlace_data();
    void followsItsItemsInPlace();
    void rolesAndColumns();
};

void TestGridLineModel::followsItsItemsInPlace_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("count");
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("startsOver");

    // insertRows() adds empty strings and setData() then names them one by one, so the lines see
    // one insertion followed by a data change for each item.
    const auto insert = [](int at, int count) {
        return Change([at, count](QStringListModel& items) {
            items.insertRows(at, count);
            for (int row = at; row < at + count; ++row)
                items.setData(items.index(row), QStringLiteral("nuevo %1").arg(row));
        });
    };
    const auto remove = [](int at, int count) {
        return Change([at, count](QStringListModel& items) { items.removeRows(at, count); });
    };
    // The target is counted before the move: with 10 items, 10 means the end, and moving 5 to 7
    // leaves the item at row 6.
    const auto move = [](int from, int to) {
        return Change([from, to](QStringListModel& items) { items.moveRows({}, from, 1, {}, to); });
    };
    // The lines go from 4, 4, 2 to 4, 4, 4, 3: the short one fills up and a new one follows.
    QTest::newRow("appended, filling the short line") << 4 << 10 << insert(10, 5) << false;
    QTest::newRow("appended after a full line") << 4 << 8 << insert(8, 3) << false;
    QTest::newRow("appended to nothing") << 3 << 0 << insert(0, 7) << false;
    QTest::newRow("inserted in the middle") << 4 << 10 << insert(5, 1) << false;
    QTest::newRow("inserted at the start") << 5 << 12 << insert(0, 2) << false;
    QTest::newRow("one taken from the middle") << 4 << 10 << remove(6, 1) << false;
    QTest::newRow("taken, a line fewer") << 4 << 9 << remove(0, 1) << false;
    // 20 items in 7 lines become 8 items in 3.
    QTest::newRow("many taken, lines fewer") << 3 << 20 << remove(2, 12) << false;
    QTest::newRow("all taken") << 3 << 7 << remove(0, 7) << false;
    QTest::newRow("moved to the end") << 4 << 10 << move(0, 10) << false;
    QTest::newRow("moved up across lines") << 4 << 10 << move(9, 1) << false;
    QTest::newRow("moved within its line") << 4 << 10 << move(5, 7) << false;
    QTest::newRow("one item changed") << 4 << 10 << Change([](QStringListModel& items) {
        items.setData(items.index(6), QStringLiteral("otro"));
    }) << false;
    // setStringList() resets the items, which is why this row expects the lines to start over.
    QTest::newRow("items replaced") << 4 << 10 << Change([](QStringListModel& items) {
        items.setStringList(numbered(3, QStringLiteral("lista ")));
    }) << true;
    QTest::newRow("one column") << 1 << 5 << remove(1, 2) << false;
}

// A view over the lines, told only what the lines' signals tell it, shows the items as
// they are after each change, in lines of `columns`; only a reset of the items resets
// the lines.
void TestGridLineModel::followsItsItemsInPlace() {
    QFETCH(int, columns);
    QFETCH(int, count);
    QFETCH(Change, change);
    QFETCH(bool, startsOver);
    QStringListModel items(numbered(count));
    GridLineModel lines;
    // Checks the general rules of item models alongside the mirror and reports breaches as test
    // failures. As a child of the lines it is destroyed with them.
    new QAbstractItemModelTester(&lines, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 &lines);
    lines.setColumns(columns);
    lines.setSource(&items);
    const int display = lines.lineRole(Qt::DisplayRole);
    QVERIFY(display >= 0);
    LineMirror mirror(&lines, display);
    QCOMPARE(mirror.shown(), items.stringList());
    // Created after the setup, so that resets from setColumns() and setSource() are not counted.
    QSignalSpy resets(&lines, &QAbstractItemModel::modelReset);

    change(items);

    QCOMPARE(resets.count(), startsOver ? 1 : 0);
    QCOMPARE(mirror.shown(), items.stringList());
    // Rounds up: 15 items in 4 columns give (15 + 3) / 4 = 4 lines.
    QCOMPARE(lines.rowCount(), (items.rowCount() + columns - 1) / columns);
    // Leaves out the last line, which may be short; with no lines at all the loop does not run.
    for (int line = 0; line + 1 < mirror.lines().size(); ++line)
        QCOMPARE(mirror.lines().at(line).size(), columns);
}

// A line carries the items' roles under their own names; another number of columns, or
// other items, start the lines over; items that go away leave no lines.
void TestGridLineModel::rolesAndColumns() {
    QStringListModel items(numbered(10));
    GridLineModel lines;
    // A number of columns below one is raised to one, so 10 items give 10 lines.
    lines.setColumns(0);
    QCOMPARE(lines.columns(), 1);
    QCOMPARE(lines.rowCount(), 0);
    lines.setSource(&items);
    QCOMPARE(lines.rowCount(), 10);
    const QHash<int, QByteArray> names = lines.roleNames();
    QCOMPARE(names.value(GridLineModel::FirstRole), QByteArray("first"));
    QCOMPARE(names.value(GridLineModel::CellsRole), QByteArray("cells"));
    QCOMPARE(names.value(lines.lineRole(Qt::DisplayRole)), QByteArray("display"));
    QCOMPARE(lines.lineRole(Qt::UserRole + 99), -1);

    QSignalSpy resets(&lines, &QAbstractItemModel::modelReset);
    lines.setColumns(4);
    QCOMPARE(resets.count(), 1);
    // 10 items in 4 columns: two full lines and a last one with 2.
    QCOMPARE(lines.rowCount(), 3);
    QCOMPARE(lines.data(lines.index(2), GridLineModel::CellsRole).toInt(), 2);
    QCOMPARE(lines.data(lines.index(1), lines.lineRole(Qt::DisplayRole)).toStringList(),
             (QStringList{QStringLiteral("canal 5"), QStringLiteral("canal 6"),
                          QStringLiteral("canal 7"), QStringLiteral("canal 8")}));
    {
        // Destroyed at the end of this block while still the source. The lines must then drop to
        // none and not go back to the earlier items, which are still alive.
        QStringListModel other(numbered(2));
        lines.setSource(&other);
        QCOMPARE(lines.rowCount(), 1);
    }
    QCOMPARE(lines.rowCount(), 0);
    // With no lines, index(0) is an invalid index, and data() has to answer it with an invalid
    // value.
    QVERIFY(!lines.data(lines.index(0), GridLineModel::CellsRole).isValid());
}

// Needs no window system: a core application is enough for the models.
QTEST_GUILESS_MAIN(TestGridLineModel)
#include "tst_grid_line_model.moc"
