/*
 * Keeps two counts of the same rows: those stored in rows_ and the first shown_ of them, which the
 * view has been told of. AppendRow raises only the first; PublishSoon then queues one Publish on a
 * zero timer, which raises the second by a lot and queues itself again while rows remain. Clear
 * and SwapRows set both inside a model reset.
 */
#include "ui/room_model.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include "ui/qt_text.h"

namespace rivano::ui {

RoomModel::RoomModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

int RoomModel::AppendRow() {
    const int row = rows_.InsertRow();
    if (row < 0) return -1;
    PublishSoon();
    return row;
}

// A row not yet published gets no signal: the view reads its cells once Publish inserts it.
void RoomModel::SetCell(int row, int column, std::string_view gbk) {
    rows_.SetCell(row, column, gbk);
    if (row >= 0 && row < shown_ && column >= 0 && column < kColumns) {
        const QModelIndex at = index(row, column);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
}

std::string_view RoomModel::Cell(int row, int column) const {
    return rows_.Cell(row, column);
}

void RoomModel::Clear() {
    beginResetModel();
    rows_.Clear();
    shown_ = 0;
    endResetModel();
}

void RoomModel::SwapRows(RoomRows& rows) {
    beginResetModel();
    std::swap(rows_, rows);
    // Rows() already counts the new rows here: of 250000, 100000 show now and the rest in two
    // Publish turns.
    shown_ = std::min(Rows(), kShownAtOnce);
    endResetModel();
    if (shown_ < Rows()) PublishSoon();
}

void RoomModel::PublishSoon() {
    if (publishing_) return;
    publishing_ = true;
    QTimer::singleShot(0, this, &RoomModel::Publish);
}

void RoomModel::Publish() {
    // Cleared first, or the PublishSoon at the end would return without queuing the next lot.
    publishing_ = false;
    // A Clear since the timer was set leaves nothing to insert.
    if (Rows() <= shown_) return;
    // Inclusive, as beginInsertRows wants: with 100000 shown of 250000, last is 199999.
    const int last = std::min(Rows(), shown_ + kShownAtOnce) - 1;
    beginInsertRows(QModelIndex(), shown_, last);
    shown_ = last + 1;
    endInsertRows();
    if (shown_ < Rows()) PublishSoon();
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
