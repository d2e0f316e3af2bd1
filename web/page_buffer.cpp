/*
 * Hands out one block of memory at a time, from the heap below kMapFrom bytes and from mmap at or
 * above it. A nonzero mapped_ marks the mapped kind, and Release picks munmap or free by it. Reuse
 * serves heap blocks and Grow serves mapped ones; each returns false for the other kind. After a
 * failed allocation data_ stays null, and Shrink, Reuse, Grow and Release then leave the object as
 * it is.
 */
#include "web/page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace rivano {
namespace {

// Below this the heap serves better: it reuses what it has.
constexpr size_t kMapFrom = 4u << 20;
constexpr size_t kHugePage = 2u << 20;

size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

}  // namespace

PageBuffer::PageBuffer(size_t bytes) {
    if (bytes < kMapFrom) {
        // Zero bytes still allocate one, so that a null Data() means failure and not an empty
        // block.
        data_ = static_cast<char*>(std::malloc(bytes == 0 ? 1 : bytes));
        if (data_) size_ = capacity_ = bytes;
        return;
    }
    // Mapped a huge page larger, so that the block can start on one.
    const size_t length = RoundUp(bytes, kHugePage) + kHugePage;
    // For 5 MB, length is 6 + 2 = 8 MB. If the system's address lies 1 MB past a huge page
    // boundary, 1 MB goes back before the start and 1 MB after the 6 MB kept.
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = RoundUp(base, kHugePage);
    // The slack before and after goes straight back.
    if (start > base) munmap(p, start - base);
    const size_t kept = RoundUp(bytes, kHugePage);
    const size_t after = length - (start - base) - kept;
    if (after > 0) munmap(reinterpret_cast<void*>(start + kept), after);
    data_ = reinterpret_cast<char*>(start);
    mapped_ = kept;
    size_ = bytes;
    // Advice only: without transparent huge pages the block has small ones.
    (void)madvise(data_, mapped_, MADV_HUGEPAGE);
}

PageBuffer::~PageBuffer() {
    Release();
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    // Without this check, assigning a buffer to itself would release the block it is about to
    // take.
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void PageBuffer::Shrink(size_t bytes) {
    if (!data_ || bytes >= size_) return;
    size_ = bytes;
    if (mapped_ == 0) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // munmap works on whole pages: with 4096-byte pages, 5000 bytes keep 8192. At zero bytes one
    // page stays, so mapped_ remains nonzero and still marks the block as mapped.
    const size_t kept = RoundUp(bytes == 0 ? 1 : bytes, page);
    if (kept >= mapped_) return;
    // If the system refuses, mapped_ keeps the old length, so that Release still unmaps the whole.
    if (munmap(data_ + kept, mapped_ - kept) == 0) mapped_ = kept;
}

bool PageBuffer::Reuse(size_t bytes) {
    // A block of 1000 bytes takes 250 but refuses 249.
    if (!data_ || mapped_ != 0 || bytes > capacity_ || capacity_ / 4 > bytes) return false;
    size_ = bytes;
    return true;
}

void AdviseHugePages(const void* block, size_t bytes) {
    if (bytes < kMapFrom) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = RoundUp(begin, kHugePage);
    // The start rounds up and the end down: 5 MB starting 1 MB past a boundary get advice for the
    // 4 MB of whole huge pages inside.
    const std::uintptr_t end = (begin + bytes) / kHugePage * kHugePage;
    if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

bool PageBuffer::Grow(size_t bytes) {
    if (!data_ || mapped_ == 0 || bytes < kMapFrom || mapped_ / 4 > bytes) return false;
    const size_t wanted = RoundUp(bytes, kHugePage);
    if (wanted > mapped_) {
        // A refusal leaves the old mapping in place. On success the block may have moved, so
        // pointers taken from Data() before are no longer valid.
        void* p = mremap(data_, mapped_, wanted, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<char*>(p);
        mapped_ = wanted;
        (void)madvise(data_, mapped_, MADV_HUGEPAGE);
    }
    size_ = bytes;
    return true;
}

void PageBuffer::Release() {
    if (!data_) return;
    if (mapped_ != 0)
        munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
}

}  // namespace rivano
