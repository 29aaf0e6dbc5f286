#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace lumivo::test {

// A real window with the application frame (focus root, page stack, snack message) and
// no first page: a page test pushes the page it tests and drives it with real key
// presses and releases, then looks at the page's state object and the focused item.
// One harness at a time; it takes over the process-wide navigator.
class PageHarness {
public:
    explicit PageHarness(int width = 1280, int height = 720);
    ~PageHarness();

    [[nodiscard]] QQuickView& view() { return *m_view; }
    [[nodiscard]] QQuickWindow* window() { return m_view.get(); }
    [[nodiscard]] QQuickItem* frame() const;

    // Pushes a page of the Lumivo module; fails the test's expectations when it cannot
    // be built (the QML errors are printed).
    QQuickItem* push(const QString& page, const QVariantMap& properties = {});
    // The state object of the current page.
    template <typename T> T* state() const { return qobject_cast<T*>(currentState()); }
    [[nodiscard]] QObject* currentState() const;

    // Key press and release, as a keyboard or remote sends them.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void keyDown(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void keyUp(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A key-repeat event of a held key.
    void keyRepeat(int key);
    void typeText(const QString& text);

    [[nodiscard]] QQuickItem* focused() const;
    // The objectName of the focused item or of its nearest named ancestor.
    [[nodiscard]] QString focusedName() const;
    // Finds an item of the window by objectName, also among the items that views and
    // repeaters made.
    [[nodiscard]] QQuickItem* find(const QString& objectName) const;

    // Spins the event loop until `condition` holds or `timeoutMs` passes.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
    // The item once it is there (a view makes its delegates after it shows), or null.
    [[nodiscard]] QQuickItem* waitForItem(const QString& objectName, int timeoutMs = 5000);
    // Lets pending animations and layout run.
    void settle(int ms = 50);

    void resize(int width, int height);
    // Saves a PNG of the window under <build>/screenshots/<name>.png and answers the path.
    QString screenshot(const QString& name);
    // Pictures of the page as it stands for a person to look at: <name>-<language>-<width>
    // in Spanish and English, 1280 and 1100 px wide; then Spanish at 1280 again.
    void shots(const QString& name);
    // The data rows of a picture test: Spanish and English, each at 1280 × 720 and at
    // 1100 × 620 (columns "language", a QString, and "size", a QSize).
    static void addPictureRows();
    // The same rows for both kinds of one page (a movie's and a series'): a bool column
    // `column` first, its rows named `off` or `on`.
    static void addPictureRows(const char* column, const char* off, const char* on);

    // Finds an item below `root` (one card among several alike) by objectName, views'
    // and repeaters' items included.
    [[nodiscard]] static QQuickItem* findIn(QQuickItem* root, const QString& objectName);
    // The texts of the item named `textName` in each delegate of the view named `view`,
    // row by row, as far as the view has made delegates: what its rows show.
    [[nodiscard]] QStringList shownTexts(const QString& view, const QString& textName) const;

private:
    std::unique_ptr<QQuickView> m_view;
};

} // namespace lumivo::test
