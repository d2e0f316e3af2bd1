#pragma once

// The rows of the room list, held compactly: each cell's GBK text in one
// buffer of the whole list, a row a few offsets into it. A load builds its
// rows here off the window's thread, with the list's own operations, and
// the list takes them in one step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "web/page_buffer.h"

namespace rivano {

class RoomRows {
public:
    static constexpr int kColumns = 4;

    RoomRows() = default;
    RoomRows(RoomRows&& other) noexcept
        : texts_(std::move(other.texts_)),
          rows_(std::move(other.rows_)),
          rowCount_(std::exchange(other.rowCount_, 0)) {}
    RoomRows& operator=(RoomRows&& other) noexcept {
        texts_ = std::move(other.texts_);
        rows_ = std::move(other.rows_);
        rowCount_ = std::exchange(other.rowCount_, 0);
        return *this;
    }

    // One row with empty texts after the last; its number, or -1 when there
    // is no memory for it.
    int InsertRow();
    int RowCount() const { return rowCount_; }
    // Outside the rows and columns nothing changes.
    void SetCell(int row, int column, std::string_view gbk);
    // The empty text outside the rows and columns.
    std::string_view Cell(int row, int column) const;
    // A large list's memory goes with its rows; a list of some thousands
    // keeps its own for the next, which fills it at once.
    void Clear();

private:
    struct Span {
        std::uint32_t offset = 0, length = 0;
    };
    using Row = std::array<Span, kColumns>;

    // Bytes taken in at the end. Once some megabytes large, the block grows
    // where it is or is moved by the system's page tables, never copied:
    // a list of a million rooms never holds its texts twice while it grows.
    class Store {
    public:
        Store() = default;
        Store(Store&& other) noexcept
            : block_(std::move(other.block_)), used_(std::exchange(other.used_, 0)) {}
        Store& operator=(Store&& other) noexcept {
            block_ = std::move(other.block_);
            used_ = std::exchange(other.used_, 0);
            return *this;
        }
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

    Store texts_;  // every cell's text, one after the other
    Store rows_;   // one Row after another
    int rowCount_ = 0;
};

}  // namespace rivano
