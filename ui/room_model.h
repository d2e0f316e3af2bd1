#pragma once

// The rows of the room list, held compactly: each cell's GBK text in one
// buffer of the whole list, turned into Qt's text only for the rows drawn.
// Rows taken in are shown together, with one notification for all of them,
// when the window next turns (or when asked), not one signal a cell.

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rivano::ui {

class RoomModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RoomModel(QStringList headers, QObject* parent);

    // All rows, shown or still to be shown.
    int Rows() const { return static_cast<int>(rows_.size()); }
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

    QStringList headers_;
    std::string texts_;  // every cell's text, one after the other
    std::vector<Row> rows_;
    int shown_ = 0;
    bool publishing_ = false;  // a Publish is queued for the next turn
};

}  // namespace rivano::ui
