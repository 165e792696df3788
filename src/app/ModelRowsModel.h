#pragma once
// The menu's model rows as a list model for its Repeater. setRows() pairs each new row with the
// shown row of the same source: a row whose status changed is updated in place (dataChanged), and
// only rows that come or go are inserted or removed, so a download's progress never rebuilds the
// rows' items. Main thread.

#include <QAbstractListModel>
#include <vector>

#include "ui/MenuBarView.h"

namespace vantel {

class ModelRowsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { kindRole = Qt::UserRole + 1, titleRole, progressRole, percentRole, messageRole };

    using QAbstractListModel::QAbstractListModel;

    // `rows` in the order of their sources, as MenuBarView::modelSection() gives them.
    void setRows(const std::vector<ModelRow>& rows);
    const std::vector<ModelRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<ModelRow> rows_;
};

}  // namespace vantel
