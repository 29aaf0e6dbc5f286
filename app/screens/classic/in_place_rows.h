#pragma once

#include <QAbstractListModel>

#include <functional>

namespace lumivo {

// A list model whose whole list can change without a reset: the rows both lists have
// keep their delegates and show their new contents, the rest are added or taken at the
// end. A reset makes a view throw away and rebuild every delegate it shows, which a
// search typed over a grid of tiles cannot afford at each keystroke.
class InPlaceRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // The model had `before` rows; `assign` puts the new list of `after` rows in place.
    // True when the number of rows changed.
    bool replaceInPlace(int before, int after, const std::function<void()>& assign);
};

} // namespace lumivo
