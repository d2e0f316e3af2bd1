#include "ui/room_model.h"

#include <QTimer>

#include <limits>

#include "ui/widgets.h"

namespace rivano::ui {

RoomModel::RoomModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

int RoomModel::AppendRow() {
    rows_.emplace_back();
    if (!publishing_) {
        publishing_ = true;
        QTimer::singleShot(0, this, &RoomModel::Publish);
    }
    return Rows() - 1;
}

void RoomModel::SetCell(int row, int column, std::string_view gbk) {
    if (row < 0 || row >= Rows() || column < 0 || column >= kColumns) return;
    // A cell written again leaves its old text in the buffer until the
    // list is cleared; a fill writes each cell once.
    if (texts_.size() + gbk.size() > std::numeric_limits<std::uint32_t>::max()) return;
    Span& span = rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
    span = {static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(gbk.size())};
    texts_.append(gbk);
    if (row < shown_) {
        const QModelIndex at = index(row, column);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
}

std::string_view RoomModel::Cell(int row, int column) const {
    if (row < 0 || row >= Rows() || column < 0 || column >= kColumns) return {};
    const Span span = rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
    return std::string_view(texts_).substr(span.offset, span.length);
}

void RoomModel::Clear() {
    beginResetModel();
    rows_.clear();
    texts_.clear();
    // A large list's memory goes with it, not with the next fill; a list of
    // some thousands keeps its own for the next, which fills it at once.
    if (rows_.capacity() > (1u << 17)) std::vector<Row>().swap(rows_);
    if (texts_.capacity() > (4u << 20)) std::string().swap(texts_);
    shown_ = 0;
    endResetModel();
}

void RoomModel::Publish() {
    publishing_ = false;
    if (Rows() <= shown_) return;
    beginInsertRows(QModelIndex(), shown_, Rows() - 1);
    shown_ = Rows();
    endInsertRows();
}

int RoomModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int RoomModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant RoomModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    return ToQt(Cell(index.row(), index.column()));
}

QVariant RoomModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= headers_.size())
        return {};
    return headers_[section];
}

Qt::ItemFlags RoomModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace rivano::ui
