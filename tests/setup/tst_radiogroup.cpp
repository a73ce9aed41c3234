#include "mainformfixture.h"

#include "radiogroup.h"

#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

class TestRadioGroup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuietenPlatformWarnings(); }
    void itemsInsideTheFrame_data();
    void itemsInsideTheFrame();
    void pullRadiosInTheirPopup();
    void selection();
};

// Checks that the items stand inside the frame below the caption, one under
// the other without overlap, evenly spread, wide enough for their captions
// and high enough for the style's indicator.
static void CheckLayout(const TRadioGroup *group)
{
    const QRect inside = group->contentsRect();
    QVERIFY2(inside.top() > group->fontMetrics().height() / 2, "the contents begin below the caption");
    const QStringList items = group->Items();
    const int indicator = group->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, group);
    int previousBottom = inside.top();
    for (int i = 0; i < items.size(); ++i) {
        const QRect box = group->Button(i)->geometry();
        QVERIFY2(inside.contains(box), qPrintable(items[i]));
        QCOMPARE(box.top(), previousBottom);  // the next row, no gap, no overlap
        previousBottom = box.bottom() + 1;
        QVERIFY(qAbs(box.height() - inside.height() / int(items.size())) <= 1);
        QVERIFY2(box.height() >= indicator, qPrintable(items[i]));
        QVERIFY2(box.width() >= group->Button(i)->sizeHint().width(), qPrintable(items[i]));
        QCOMPARE(box.left(), group->ItemArea().left());
    }
    QCOMPARE(previousBottom, inside.bottom() + 1);  // the rows fill the height
    QVERIFY(group->ItemArea().left() > inside.left());  // the style's margin where there is room
}

void TestRadioGroup::itemsInsideTheFrame_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("pixelHeight");
    const QStringList pull{"All Up", "Out Up, In Down", "In Up, Out Down", "All Down"};
    QTest::newRow("Pull Up/Down, 128 x 80") << QSize(128, 80) << pull << 11;
    QTest::newRow("larger font") << QSize(128, 80) << pull << 12;
    QTest::newRow("tall box, three items") << QSize(200, 150) << QStringList{"One", "Two", "Three"} << 11;
    QTest::newRow("one item") << QSize(120, 50) << QStringList{"Only"} << 11;
}

void TestRadioGroup::itemsInsideTheFrame()
{
    QFETCH(QSize, size);
    QFETCH(QStringList, items);
    QFETCH(int, pixelHeight);
    QWidget holder;
    QFont font;
    font.setFamilies({"MS Sans Serif", "DejaVu Sans Condensed"});
    font.setPixelSize(pixelHeight);
    holder.setFont(font);
    TRadioGroup group(&holder);
    group.setTitle("Pull Up/Down");
    group.setGeometry(QRect(QPoint(112, 4), size));
    group.SetItems(items);
    CheckLayout(&group);
    // A change of font moves the caption and the items with it.
    font.setPixelSize(pixelHeight + 2);
    holder.setFont(font);
    QVERIFY(group.Button(0)->geometry().top() >= group.contentsRect().top());
}

void TestRadioGroup::pullRadiosInTheirPopup()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    fixture.Highlight("BoardHighlight3")->MenuEntryClick(nullptr);
    TRadioGroup *pull = fixture.form->PullRadios();
    QVERIFY(pull->isVisible());
    QCOMPARE(pull->geometry(), QRect(112, 4, 128, 80));
    CheckLayout(pull);
    // The first item no longer reaches up into the caption and frame line.
    QVERIFY(pull->Button(0)->y() >= pull->contentsRect().top());
}

void TestRadioGroup::selection()
{
    TRadioGroup group;
    group.SetItems({"a", "b", "c"});
    int clicks = 0;
    connect(&group, &TRadioGroup::clicked, this, [&] { ++clicks; });
    QCOMPARE(group.ItemIndex(), -1);
    group.SetItemIndex(2);
    QCOMPARE(group.ItemIndex(), 2);
    QCOMPARE(clicks, 1);
    group.SetItemIndex(2);  // already selected: nothing happens
    group.SetItemIndex(7);  // no such item
    QCOMPARE(clicks, 1);
    group.Button(0)->click();  // as the user does
    QCOMPARE(group.ItemIndex(), 0);
    QCOMPARE(clicks, 2);
}

QTEST_MAIN(TestRadioGroup)
#include "tst_radiogroup.moc"
