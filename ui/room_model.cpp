#include "ui/room_model.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "ui/widgets.h"

namespace rivano::ui {

RoomModel::RoomModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

char* RoomModel::Store::Take(size_t bytes) {
    const size_t need = used_ + bytes;
    if (need > block_.Size()) {
        const size_t grown = std::max({need, 2 * block_.Size(), size_t(64) << 10});
        if (!block_.Grow(grown)) {
            PageBuffer bigger(grown);
            if (!bigger.Data()) return nullptr;
            if (used_ > 0) std::memcpy(bigger.Data(), block_.Data(), used_);
            block_ = std::move(bigger);
        }
    }
    char* at = block_.Data() + used_;
    used_ = need;
    return at;
}

void RoomModel::Store::Clear(size_t keepUpTo) {
    used_ = 0;
    if (block_.Size() > keepUpTo) block_ = PageBuffer();
}

int RoomModel::AppendRow() {
    if (rowCount_ == std::numeric_limits<int>::max()) return -1;
    char* to = rows_.Take(sizeof(Row));
    if (!to) return -1;
    new (to) Row{};
    ++rowCount_;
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
    if (texts_.Size() + gbk.size() > std::numeric_limits<std::uint32_t>::max()) return;
    const size_t offset = texts_.Size();
    if (!gbk.empty()) {
        char* to = texts_.Take(gbk.size());
        if (!to) return;
        std::memcpy(to, gbk.data(), gbk.size());
    }
    RowAt(row)[static_cast<size_t>(column)] = {static_cast<std::uint32_t>(offset),
                                               static_cast<std::uint32_t>(gbk.size())};
    if (row < shown_) {
        const QModelIndex at = index(row, column);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
}

std::string_view RoomModel::Cell(int row, int column) const {
    if (row < 0 || row >= Rows() || column < 0 || column >= kColumns) return {};
    const Span span = RowAt(row)[static_cast<size_t>(column)];
    return span.length ? std::string_view(texts_.Data() + span.offset, span.length)
                       : std::string_view();
}

void RoomModel::Clear() {
    beginResetModel();
    // A large list's memory goes with it, not with the next fill; a list of
    // some thousands keeps its own for the next, which fills it at once.
    rows_.Clear((size_t(1) << 17) * sizeof(Row));
    texts_.Clear(size_t(4) << 20);
    rowCount_ = 0;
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
