/*
 * Lists the entries of a zip archive from its central directory, without touching the local
 * headers or the compressed data. It first finds the end record near the end of the file, follows
 * it to the zip64 record when a field overflows, and checks that the directory lies inside the
 * file. It then walks the headers one after another, reading each name and local header offset.
 * The first failure ends the walk with an error, so no partial list is returned.
 */
#include "updater/zip_directory.hpp"

#include <algorithm>
#include <array>

namespace updater {

namespace {

constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kMaxCommentSize = 0xFFFF;
constexpr std::uint64_t kDirectoryHeaderSize = 46;

// Starts at the highest byte and shifts the lower ones in: 0x34 0x12 gives 0x1234. The caller must
// provide `bytes` readable bytes, at most 8 for the result to fit.
std::uint64_t little_endian(const unsigned char* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

bool has_signature(const unsigned char* at, unsigned char third, unsigned char fourth) {
    return at[0] == 'P' && at[1] == 'K' && at[2] == third && at[3] == fourth;
}

Error damaged(const std::string& what) { return Error("damaged zip central directory: " + what); }

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The end record and, where its fields overflow, the zip64 record it points to.
Result<Directory> find_directory(const AnonymousFile& file) {
    const std::uint64_t size = file.size();
    if (size < kEndRecordSize) return damaged("no end record");
    // The record is followed only by a comment of at most 65535 bytes, so it must start within the
    // last 65557 bytes.
    const std::uint64_t tail_size = std::min(size, kEndRecordSize + kMaxCommentSize);
    std::vector<unsigned char> tail(tail_size);
    const std::uint64_t tail_start = size - tail_size;
    if (file.read_at(tail_start, reinterpret_cast<char*>(tail.data()), tail.size()) != tail.size())
        return damaged("cannot read the end record");

    // One past the last possible start, because the loop decrements before its body runs. A
    // 22-byte file starts at 1 and tests only position 0.
    std::uint64_t at = tail_size - kEndRecordSize + 1;
    const unsigned char* end = nullptr;
    while (at-- > 0) {
        const unsigned char* candidate = tail.data() + at;
        // The scan runs backwards, and the signature bytes may also occur inside the comment, so a
        // match counts only if its own comment length fits in the remaining bytes.
        if (has_signature(candidate, 5, 6) &&
            at + kEndRecordSize + little_endian(candidate + 20, 2) <= tail_size) {
            end = candidate;
            break;
        }
    }
    if (end == nullptr) return damaged("no end record");
    const std::uint64_t end_offset = tail_start + at;

    // The record stores the size before the offset, while Directory declares the offset first,
    // hence the swapped positions.
    Directory dir{little_endian(end + 10, 2), little_endian(end + 16, 4),
                  little_endian(end + 12, 4)};
    if (dir.entries == 0xFFFF || dir.offset == 0xFFFFFFFF || dir.size == 0xFFFFFFFF) {
        // The locator sits directly before the end record and holds the zip64 record's file offset
        // at byte 8.
        std::array<unsigned char, 20> locator{};
        if (end_offset < locator.size() ||
            file.read_at(end_offset - locator.size(), reinterpret_cast<char*>(locator.data()),
                         locator.size()) != locator.size() ||
            !has_signature(locator.data(), 6, 7)) {
            return damaged("no zip64 end record locator");
        }
        std::array<unsigned char, 56> record{};
        const std::uint64_t record_offset = little_endian(locator.data() + 8, 8);
        if (file.read_at(record_offset, reinterpret_cast<char*>(record.data()), record.size()) !=
                record.size() ||
            !has_signature(record.data(), 6, 6)) {
            return damaged("no zip64 end record");
        }
        // All three values are replaced, even if only one had overflowed.
        dir = {little_endian(record.data() + 32, 8), little_endian(record.data() + 48, 8),
               little_endian(record.data() + 40, 8)};
    }
    // Subtracting after the first test avoids a sum that could wrap around. It also keeps offset +
    // size within the file for the caller.
    if (dir.offset > size || dir.size > size - dir.offset) return damaged("out of bounds");
    return dir;
}

// The local header offset of a directory header, taken from the zip64 extra field when the
// header's own field overflows.
Result<std::uint64_t> local_offset(const unsigned char* header, const std::string& extra) {
    std::uint64_t offset = little_endian(header + 42, 4);
    if (offset != 0xFFFFFFFF) return offset;
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const auto* field = reinterpret_cast<const unsigned char*>(extra.data()) + at;
        const std::uint64_t id = little_endian(field, 2);
        const std::uint64_t length = little_endian(field + 2, 2);
        if (at + 4 + length > extra.size()) break;
        if (id == 0x0001) {
            // Only the fields whose header value overflowed are present, in this order.
            std::size_t skip = 0;
            // The 8-byte sizes come before the offset. If both overflowed, skip is 16, the field
            // needs at least 24 bytes, and the offset is read 20 bytes past the field's start.
            if (little_endian(header + 24, 4) == 0xFFFFFFFF) skip += 8;
            if (little_endian(header + 20, 4) == 0xFFFFFFFF) skip += 8;
            if (skip + 8 > length) break;
            return little_endian(field + 4 + skip, 8);
        }
        at += 4 + length;
    }
    return damaged("missing zip64 offset");
}

}  // namespace

Error too_many_entries(std::uint64_t max_entries) {
    return Error("archive has more than " + std::to_string(max_entries) + " entries");
}

Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const AnonymousFile& file,
                                                          std::uint64_t max_entries) {
    auto dir = find_directory(file);
    if (!dir) return dir.error();
    // Must come before the reserve below, which would otherwise allocate for whatever count the
    // archive declares.
    if (dir->entries > max_entries) return too_many_entries(max_entries);

    std::vector<ZipDirectoryEntry> entries;
    entries.reserve(static_cast<std::size_t>(dir->entries));
    std::uint64_t at = dir->offset;
    const std::uint64_t end = dir->offset + dir->size;
    for (std::uint64_t i = 0; i < dir->entries; ++i) {
        std::array<unsigned char, kDirectoryHeaderSize> header{};
        // `at` never passes `end`, since it advances only by a record size already checked against
        // the remainder, so this unsigned subtraction cannot wrap.
        if (end - at < header.size() ||
            file.read_at(at, reinterpret_cast<char*>(header.data()), header.size()) !=
                header.size() ||
            !has_signature(header.data(), 1, 2)) {
            return damaged("entry " + std::to_string(i) + " has no header");
        }
        const std::uint64_t name_size = little_endian(header.data() + 28, 2);
        const std::uint64_t extra_size = little_endian(header.data() + 30, 2);
        const std::uint64_t comment_size = little_endian(header.data() + 32, 2);
        // Name, extra field and comment follow the fixed header in this order. With lengths 5, 0
        // and 0 the record takes 51 bytes.
        const std::uint64_t record_size = header.size() + name_size + extra_size + comment_size;
        if (end - at < record_size) return damaged("entry " + std::to_string(i) + " is cut off");

        ZipDirectoryEntry entry;
        entry.name.resize(static_cast<std::size_t>(name_size));
        std::string extra(static_cast<std::size_t>(extra_size), '\0');
        if (file.read_at(at + header.size(), entry.name.data(), entry.name.size()) !=
                entry.name.size() ||
            file.read_at(at + header.size() + name_size, extra.data(), extra.size()) !=
                extra.size()) {
            return damaged("entry " + std::to_string(i) + " is cut off");
        }
        auto offset = local_offset(header.data(), extra);
        if (!offset) return offset.error();
        entry.local_offset = *offset;
        entries.push_back(std::move(entry));
        // The comment is never read, but its length counts here so that the next header is found.
        at += record_size;
    }
    return entries;
}

}  // namespace updater
