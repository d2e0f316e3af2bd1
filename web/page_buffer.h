#pragma once

// Memory for a whole page's worth of text that lives for one load, such as
// a page's UTF-16 form: large blocks come straight from the system, in huge
// pages where it gives them. Fresh memory is paid for a page fault at a
// time, and in small pages a large page's faults cost more than the match
// over it (bench/README.md, "What the code's comments stand on").

#include <cstddef>

namespace rivano {

class PageBuffer {
public:
    PageBuffer() = default;
    // Data() is null when the memory cannot be had. Its contents are not
    // cleared.
    explicit PageBuffer(size_t bytes);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    char* Data() const { return data_; }
    size_t Size() const { return size_; }
    // Keeps the first `bytes`. A small block keeps the memory past them, for
    // Reuse; a large one gives it back to the system at once.
    void Shrink(size_t bytes);
    // Takes `bytes` in the block it has when that is small, has room and is
    // not more than four times as large; false otherwise (nothing changes).
    // The heap hands a block of the size just freed out as fresh mapped
    // memory again, page fault by page fault.
    bool Reuse(size_t bytes);
    // Takes `bytes` in a large block grown where it is, or moved by the
    // system's page tables, never copied: the pages it has are used again
    // and only the rest is fresh. False for a small block or one more than
    // four times as large (nothing changes), or when the system refuses.
    bool Grow(size_t bytes);

private:
    void Release();

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;  // of a block from the heap
    size_t mapped_ = 0;    // bytes mapped from the system; 0 for the heap's
};

// Asks for huge pages for the part of a block not yet touched, such as a
// container's reserved memory of some megabytes: advice that the system may
// ignore, for the whole 2 MB pages inside the block.
void AdviseHugePages(const void* block, size_t bytes);

}  // namespace rivano
