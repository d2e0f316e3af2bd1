/*
 * Keeps the list's cells in two growing byte stores, one for the texts and one for fixed-size rows
 * of offsets into them. A row has to be inserted before its cells can be set. Offsets stay valid
 * when a store moves, but a view from Cell does not outlast growth or clearing.
 */
#include "services/room_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace rivano {

char* RoomRows::Store::Take(size_t bytes) {
    const size_t need = used_ + bytes;
    if (need > block_.Size()) {
        // At least doubling keeps growth rare: a full block of 65,536 bytes asked for 32 more
        // becomes 131,072.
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

void RoomRows::Store::Clear(size_t keepUpTo) {
    used_ = 0;
    if (block_.Size() > keepUpTo) block_ = PageBuffer();
}

int RoomRows::InsertRow() {
    if (rowCount_ == std::numeric_limits<int>::max()) return -1;
    char* to = rows_.Take(sizeof(Row));
    if (!to) return -1;
    // Take does not clear its bytes, so the row is built here with zero lengths, which Cell reads
    // as empty.
    new (to) Row{};
    return rowCount_++;
}

void RoomRows::SetCell(int row, int column, std::string_view gbk) {
    // The -1 of a failed InsertRow ends here too.
    if (row < 0 || row >= rowCount_ || column < 0 || column >= kColumns) return;
    // A cell written again leaves its old text in the buffer until the
    // rows are cleared; a load writes each cell once.
    if (texts_.Size() + gbk.size() > std::numeric_limits<std::uint32_t>::max()) return;
    const size_t offset = texts_.Size();
    if (!gbk.empty()) {
        char* to = texts_.Take(gbk.size());
        if (!to) return;
        std::memcpy(to, gbk.data(), gbk.size());
    }
    // Set last, so a failed Take leaves the cell's former text in place.
    RowAt(row)[static_cast<size_t>(column)] = {static_cast<std::uint32_t>(offset),
                                               static_cast<std::uint32_t>(gbk.size())};
}

std::string_view RoomRows::Cell(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0 || column >= kColumns) return {};
    const Span span = RowAt(row)[static_cast<size_t>(column)];
    return span.length ? std::string_view(texts_.Data() + span.offset, span.length)
                       : std::string_view();
}

void RoomRows::Clear() {
    rows_.Clear((size_t(1) << 17) * sizeof(Row));
    texts_.Clear(size_t(4) << 20);
    rowCount_ = 0;
}

}  // namespace rivano
