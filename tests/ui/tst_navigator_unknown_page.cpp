#include "quick_view.h"
#include "test_main.h"
#include "ui/navigator.h"

using namespace lumivo;
using namespace lumivo::test;

// A page name the module does not have (a screen not built yet, a mistyped name) is
// refused with a logged error instead of crashing the frame that asked for it.
class TestNavigatorUnknownPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unknownFirstPageIsRefused() {
        QuickView view(R"(
            import QtQuick
            import Lumivo
            AppFrame { firstPage: "NoSuchPage" }
        )");
        QVERIFY(view.root());
        QVERIFY(view.show());
        QCOMPARE(Navigator::instance().depth(), 0);
        Navigator::instance().setHost(nullptr);
    }
};

LUMIVO_TEST_MAIN(TestNavigatorUnknownPage)
#include "tst_navigator_unknown_page.moc"
