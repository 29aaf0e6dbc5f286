// Making and drawing the classic screens' elements, 300 at a time, on Qt Quick's software
// renderer: the content tile, the poster card, the round icon button and the watch-later
// mark of a category tile, none focused, as a grid shows them while it fills. In every
// round each kind is made once, in an order that turns from round to round (--rounds N,
// 12 by default): the time to make the 300 (their delegates created and laid out) and
// from then to the frame that shows them. Prints per kind the median and the worst of the
// rounds, and the objects one element is made of (itself and its QObject descendants:
// the same under any load).
#include "bench_measure.h"
#include "page_bench_app.h"

#include "ui/app_settings.h"
#include "ui/qml_setup.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace lumivo;
using lumivo::bench::loadAverage;
using lumivo::bench::median;
using lumivo::bench::percentile;
using lumivo::bench::spinUntil;

namespace {

constexpr int kCount = 300;

// 300 of one kind in 25 columns, all on screen; `kind` picks which, `count` makes them.
const QByteArray kScene = R"(
import QtQuick
import Lumivo
FocusRoot {
    id: scene
    property string kind: ""
    property int count: 0
    function cellX(index) { return 10 + (index % 25) * 50 }
    function cellY(index) { return 10 + Math.floor(index / 25) * 56 }
    anchors.fill: parent
    Rectangle { anchors.fill: parent; color: "#000000" }
    Repeater {
        model: scene.kind === "tile" ? scene.count : 0
        delegate: ClassicContentTile {
            required property int index
            objectName: "element"
            x: scene.cellX(index)
            y: scene.cellY(index)
            width: 46
            height: 52
            name: "Canal " + index
            icon: "tv"
        }
    }
    Repeater {
        model: scene.kind === "poster" ? scene.count : 0
        delegate: ClassicPosterCard {
            required property int index
            objectName: "element"
            x: scene.cellX(index)
            y: scene.cellY(index)
            width: 46
            height: 52
            name: "Película " + index
        }
    }
    Repeater {
        model: scene.kind === "button" ? scene.count : 0
        delegate: ClassicIconButton {
            required property int index
            objectName: "element"
            x: scene.cellX(index)
            y: scene.cellY(index)
            iconName: index % 2 ? "favorite_outline" : "more"
            tip: "Favorito"
        }
    }
    Repeater {
        model: scene.kind === "mark" ? scene.count : 0
        delegate: ClassicWatchLaterMark {
            required property int index
            objectName: "element"
            x: scene.cellX(index)
            y: scene.cellY(index)
            marked: index % 3 === 0
        }
    }
}
)";

struct Kind {
    const char* name;
    const char* label;
    std::vector<double> make;
    std::vector<double> draw;
    double objects = 0;
};

// The objects of the elements shown, per element: each one and its QObject descendants.
double objectsPerElement(QQuickItem* scene) {
    qsizetype elements = 0, objects = 0;
    for (QQuickItem* child : scene->childItems()) {
        if (child->objectName() != QLatin1String("element"))
            continue;
        ++elements;
        objects += 1 + child->findChildren<QObject*>().size();
    }
    return elements ? double(objects) / double(elements) : 0;
}

} // namespace

int main(int argc, char** argv) {
    const bench::PageBenchApp app(argc, argv);
    int rounds = 12;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }

    QQuickView view;
    AppSettings* settings = QCoro::waitFor(AppSettings::load());
    prepareQmlEngine(*view.engine(), *settings);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    QQmlComponent component(view.engine());
    component.setData(kScene, QUrl(QStringLiteral("qrc:/Lumivo/bench/ClassicElements.qml")));
    auto* scene = qobject_cast<QQuickItem*>(component.create());
    if (!scene) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(component.url(), &component, scene);
    view.show();
    spinUntil([&] { return view.isExposed(); }, 5000);
    bool painted = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { painted = true; });

    std::vector<Kind> kinds{{"tile", "content tiles", {}, {}},
                            {"poster", "poster cards", {}, {}},
                            {"button", "icon buttons", {}, {}},
                            {"mark", "watch-later marks", {}, {}}};
    // One round of each kind first, unmeasured: the types compile and the shared pictures
    // are made once for the process.
    for (int round = -1; round < rounds; ++round) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            Kind& kind = kinds[(k + size_t(std::max(round, 0))) % kinds.size()];
            scene->setProperty("kind", QString::fromLatin1(kind.name));
            painted = false;
            spinUntil([&] { return painted; }, 500);
            painted = false;
            QElapsedTimer t;
            t.start();
            scene->setProperty("count", kCount);
            const double made = double(t.nsecsElapsed()) / 1e6;
            spinUntil([&] { return painted; }, 5000);
            const double drawn = double(t.nsecsElapsed()) / 1e6 - made;
            if (round >= 0) {
                kind.make.push_back(made);
                kind.draw.push_back(drawn);
            }
            kind.objects = objectsPerElement(scene);
            scene->setProperty("count", 0);
            bench::deleteDropped();
            spinUntil([] { return false; }, 50);
        }
    }
    for (const Kind& kind : kinds) {
        std::printf("%d %s, %d rounds: made median %.1f ms, worst %.1f ms; drawn after "
                    "median %.1f ms, worst %.1f ms; %.1f objects each\n",
                    kCount, kind.label, rounds, median(kind.make), percentile(kind.make, 1.0),
                    median(kind.draw), percentile(kind.draw, 1.0), kind.objects);
    }
    std::printf("load average after: %s\n", loadAverage().constData());
    return 0;
}
