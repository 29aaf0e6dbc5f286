#include "page_backdrop_check.h"
#include "test_main.h"

using namespace lumivo::test;

// The backdrop with OpenGL, as the program draws it: one picture.
class TestGpuPageBackdrop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawnAsTheGradients_data() { addBackdropSizes(); }
    void drawnAsTheGradients() { checkBackdrop(); }
};

LUMIVO_GL_TEST_MAIN(TestGpuPageBackdrop)
#include "tst_gpu_page_backdrop.moc"
