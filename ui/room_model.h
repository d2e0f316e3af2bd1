#pragma once

// The rows of the room list, held compactly (RoomRows), turned into Qt's
// text only for the rows drawn. Rows appended one by one are shown
// together, with one notification for all of them, when the window next
// turns (or when asked), not one signal a cell; rows built elsewhere are
// swapped in whole, in one reset. The view learns of rows at most
// kShownAtOnce at a time, one lot a turn: its row header costs it for
// every row, and millions at once held the window for tens of
// milliseconds (bench/README.md, "The window's longest pause during a
// load"). Every row is the model's at once all the same: Rows() and
// Cell() answer for all.

#include <QAbstractTableModel>
#include <QStringList>

#include <string_view>

#include "services/room_rows.h"

namespace rivano::ui {

class RoomModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RoomModel(QStringList headers, QObject* parent);

    // All rows, shown or still to be shown.
    int Rows() const { return rows_.RowCount(); }
    // The new row's number, or -1 when there is no memory for it.
    int AppendRow();
    void SetCell(int row, int column, std::string_view gbk);
    std::string_view Cell(int row, int column) const;
    void Clear();
    // Shows `rows` in place of the rows it had, in one step (one reset), and
    // hands those back in `rows`.
    void SwapRows(RoomRows& rows);
    // Shows the rows taken in since the last time (kShownAtOnce more; the
    // rest on the next turns).
    void Publish();
    static constexpr int kShownAtOnce = 100000;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static constexpr int kColumns = RoomRows::kColumns;
    void PublishSoon();

    QStringList headers_;
    RoomRows rows_;
    int shown_ = 0;
    bool publishing_ = false;  // a Publish is queued for the next turn
};

}  // namespace rivano::ui
