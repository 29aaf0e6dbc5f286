#include "page_backdrop_check.h"
#include "test_main.h"

#include <QQuickWindow>

using namespace lumivo::test;

// The backdrop with Qt Quick's software renderer, which draws it as colour bands.
class TestPageBackdrop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void drawnAsTheGradients_data() { addBackdropSizes(); }
    void drawnAsTheGradients() { checkBackdrop(); }
};

LUMIVO_TEST_MAIN(TestPageBackdrop)
#include "tst_page_backdrop.moc"
