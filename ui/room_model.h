#pragma once

// The rows of the room list, held compactly: each cell's GBK text in one
// buffer of the whole list, turned into Qt's text only for the rows drawn.
// Rows taken in are shown together, with one notification for all of them,
// when the window next turns (or when asked), not one signal a cell.

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string_view>

#include "web/page_buffer.h"

namespace rivano::ui {

class RoomModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RoomModel(QStringList headers, QObject* parent);

    // All rows, shown or still to be shown.
    int Rows() const { return rowCount_; }
    // The new row's number, or -1 when there is no memory for it.
    int AppendRow();
    void SetCell(int row, int column, std::string_view gbk);
    std::string_view Cell(int row, int column) const;
    void Clear();
    // Shows the rows taken in since the last time.
    void Publish();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static constexpr int kColumns = 4;
    struct Span {
        std::uint32_t offset = 0, length = 0;
    };
    using Row = std::array<Span, kColumns>;

    // Bytes taken in at the end. Once some megabytes large, the block grows
    // where it is or is moved by the system's page tables, never copied:
    // a list of a million rooms never holds its texts twice while it grows.
    class Store {
    public:
        char* Data() const { return block_.Data(); }
        size_t Size() const { return used_; }
        // `bytes` more at the end, not cleared; null when there is no memory.
        char* Take(size_t bytes);
        // Emptied; a block up to `keepUpTo` keeps its memory for the next.
        void Clear(size_t keepUpTo);

    private:
        PageBuffer block_;
        size_t used_ = 0;
    };

    Row& RowAt(int row) const { return reinterpret_cast<Row*>(rows_.Data())[row]; }

    QStringList headers_;
    Store texts_;  // every cell's text, one after the other
    Store rows_;   // one Row after another
    int rowCount_ = 0;
    int shown_ = 0;
    bool publishing_ = false;  // a Publish is queued for the next turn
};

}  // namespace rivano::ui
