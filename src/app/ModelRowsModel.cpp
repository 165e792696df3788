#include "app/ModelRowsModel.h"

namespace vantel {

namespace {

QString kindName(ModelRow::Kind kind) {
    switch (kind) {
        case ModelRow::Kind::download: return "download";
        case ModelRow::Kind::error: return "error";
        case ModelRow::Kind::preparing: return "preparing";
    }
    return "download";
}

}  // namespace

void ModelRowsModel::setRows(const std::vector<ModelRow>& rows) {
    // Both lists follow the order of the sources, so one pass pairs them.
    std::size_t shown = 0;
    std::size_t next = 0;
    while (shown < rows_.size() || next < rows.size()) {
        const int at = static_cast<int>(shown);
        if (next == rows.size() || (shown < rows_.size() && rows_[shown].source < rows[next].source)) {
            beginRemoveRows({}, at, at);
            rows_.erase(rows_.begin() + at);
            endRemoveRows();
            continue;
        }
        if (shown == rows_.size() || rows[next].source < rows_[shown].source) {
            beginInsertRows({}, at, at);
            rows_.insert(rows_.begin() + at, rows[next]);
            endInsertRows();
        } else if (!(rows_[shown] == rows[next])) {
            rows_[shown] = rows[next];
            emit dataChanged(index(at), index(at));
        }
        ++shown;
        ++next;
    }
}

int ModelRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ModelRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const ModelRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case kindRole: return kindName(row.kind);
        case titleRole: return QString::fromStdString(row.title);
        case progressRole: return row.progress;
        case percentRole: return QString::fromStdString(row.percent);
        case messageRole: return QString::fromStdString(row.message);
        default: return {};
    }
}

QHash<int, QByteArray> ModelRowsModel::roleNames() const {
    return {{kindRole, "kind"}, {titleRole, "title"}, {progressRole, "progress"}, {percentRole, "percent"},
            {messageRole, "message"}};
}

}  // namespace vantel
