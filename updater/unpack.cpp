#include "updater/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "updater/log.hpp"
#include "updater/platform.hpp"
#include "updater/text.hpp"
#include "updater/zip_directory.hpp"

namespace updater {

namespace fs = std::filesystem;

namespace {

// stage_file, temp_rank and remove_leftover_temp_files must agree on this ending; after a change,
// files left under the former ending are no longer swept.
constexpr std::string_view kTempSuffix = ".update_tmp";
constexpr std::string_view kArrow = " \u2192 ";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Looks only at the part before the first dot, without trailing spaces and in upper case: "nul
// .txt" becomes "NUL" and matches, "com1.log" matches as "COM1", while "COM10" and "COM0" do not.
bool is_device_name(std::string_view component) {
    std::string base(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

// A component that cannot name a plain file on every platform the installation may live on.
bool is_unsafe_component(std::string_view c) {
    // back() needs a non-empty component, which split_components guarantees. The colon rules out
    // drive letters and alternate data streams.
    return c.find(':') != std::string_view::npos || is_device_name(c) || c.back() == '.' ||
           c.back() == ' ';
}

// Empty runs are dropped, so "a//b\c/" gives a, b and c. The parts are views into name and must
// not outlive it.
std::vector<std::string_view> split_components(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that a last component without a separator after it is still
    // added.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || is_separator(name[i])) {
            if (i > start) parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Compares whole path components, not characters, so /opt/app2 is not inside /opt/app. The root
// counts as inside itself. Nothing is resolved here, so both paths must already be canonical.
bool is_inside(const fs::path& candidate, const fs::path& root) {
    const auto [r, c] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return r == root.end();
}

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// A zip without entries is only its end record, which the zip reader does not recognise.
bool is_empty_zip(const AnonymousFile& file) {
    const std::uint64_t size = file.size();
    // The record has 22 fixed bytes and a comment whose length is a 16-bit number, which bounds
    // the possible size on both sides.
    if (size < 22 || size > 22 + 0xFFFF) return false;
    std::array<char, 22> bytes{};
    if (file.read_at(0, bytes.data(), bytes.size()) != bytes.size()) return false;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(byte(at) | (byte(at + 1) << 8));
    };
    // Both entry counts must be zero and the comment must fill the rest exactly: a file of 30
    // bytes needs a comment length of 8.
    return bytes[0] == 'P' && bytes[1] == 'K' && byte(2) == 5 && byte(3) == 6 && u16(8) == 0 &&
           u16(10) == 0 && u16(20) == size - 22;
}

// The reader may have no message to give, and a std::string must not be built from a null pointer.
std::string archive_message(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "archive error";
}

// One temporary file waiting for its rename. A superseded record stays in the list, because
// staged_index_ refers to records by position, and commit passes over it.
struct Staged {
    fs::path target;
    fs::path temp;
    bool is_self = false;
    bool superseded = false;  // a later entry names the same file
};

// Where the entries' names come from: the zip central directory as stored, or the tar reader.
struct NameSource {
    NameRules rules = NameRules::tar;
    const std::vector<ZipDirectoryEntry>* zip_names = nullptr;  // zip only, in reader order
};

// Two names are the same entry when they differ at most in the kind of separator.
bool same_name(std::string_view reader_name, std::string_view stored) {
    if (reader_name.size() != stored.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (reader_name[i] != stored[i] &&
            !(is_separator(reader_name[i]) && is_separator(stored[i])))
            return false;
    }
    return true;
}

Error conflict(std::string_view entry, const fs::path& path, std::string_view what) {
    return Error("conflicting archive entry " + in_quotes(entry) + ": " + in_quotes(path) + " is " +
                 std::string(what));
}

class Unpacker {
  public:
    Unpacker(fs::path root, const UnpackOptions& options)
        : root_(std::move(root)), options_(options) {}

    Result<void> run(archive* a, const NameSource& names) {
        auto staged = stage_all(a, names);
        if (!staged) {
            discard();
            return staged;
        }
        // No rename has happened yet, so this is the last moment at which every staged file still
        // has its temporary name.
        if (options_.before_commit) options_.before_commit();
        return commit();
    }

  private:
    Result<void> stage_all(archive* a, const NameSource& names) {
        std::uint64_t count = 0;
        for (;;) {
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(a, &entry);
            if (r == ARCHIVE_EOF) break;
            // Warnings still leave a usable entry; only the more severe codes, which are lower
            // numbers, end the unpacking.
            if (r < ARCHIVE_WARN) return Error(archive_message(a));
            // Counting before the test lets exactly max_entries through. The same count, less one,
            // is the entry's position in zip_names.
            if (++count > options_.max_entries) return too_many_entries(options_.max_entries);
            std::optional<std::string_view> stored;
            if (names.zip_names) {
                if (count > names.zip_names->size()) return zip_mismatch();
                const std::string& name = (*names.zip_names)[count - 1].name;
                const char* seen = archive_entry_pathname(entry);
                // The reader gives a C string, so the stored name is compared only up to its first
                // NUL: "a\0b" is compared as "a". The full stored name is what goes on to
                // stage_entry, where check_entry_name refuses the NUL. A null name from the reader
                // cannot be compared and is let through to the same checks.
                if (seen != nullptr &&
                    !same_name(seen, std::string_view(name).substr(0, name.find('\0')))) {
                    return zip_mismatch();
                }
                stored = name;
            }
            if (auto done = stage_entry(a, entry, names.rules, stored); !done) return done;
        }
        // The loop catches a reader that yields more entries than the directory lists; this
        // catches one that yields fewer.
        if (names.zip_names && count != names.zip_names->size()) return zip_mismatch();
        return {};
    }

    static Error zip_mismatch() {
        return Error("zip entries do not match the archive's central directory");
    }

    // Skipping is not a failure: after the warning the callers return success and the rest of the
    // archive goes on. For zip the verdict does not affect the message.
    void warn_skipped(NameRules rules, EntryName::Verdict verdict, std::string_view name) {
        if (rules == NameRules::zip) {
            log::updater().warn("{}", log::with_fields("skipping zip entry with unsafe name",
                                                       {{"name", in_quotes(name)}}));
        } else if (verdict == EntryName::Verdict::dot_dot) {
            log::updater().warn("{}", log::with_fields("skipping path with '..' component",
                                                       {{"path", in_quotes(name)}}));
        } else {
            log::updater().warn("{}", log::with_fields("skipping tar entry with unsafe path",
                                                       {{"path", in_quotes(name)}}));
        }
    }

    Result<void> stage_entry(archive* a, archive_entry* entry, NameRules rules,
                             std::optional<std::string_view> stored) {
        std::string shown;
        bool readable = false;
        if (stored) {
            shown = std::string(*stored);
            readable = is_valid_utf8(shown);
        } else {
            const char* utf8 = archive_entry_pathname_utf8(entry);
            const char* raw = archive_entry_pathname(entry);
            shown = utf8 ? std::string(utf8)
                         : (raw ? decode_utf8_lossy(raw) : std::string("(unreadable name)"));
            readable = utf8 != nullptr && is_valid_utf8(utf8);
        }
        if (!readable) {
            if (rules == NameRules::tar)
                return Error("tar entry path is not valid UTF-8: " + in_quotes(shown));
            warn_skipped(rules, EntryName::Verdict::unsafe, shown);
            return {};
        }
        const bool is_dir_type = archive_entry_filetype(entry) == AE_IFDIR;
        if (rules == NameRules::tar && is_dir_type) return {};

        const EntryName name = check_entry_name(shown, rules);
        if (name.verdict != EntryName::Verdict::ok) {
            warn_skipped(rules, name.verdict, shown);
            return {};
        }
        if (name.directory || is_dir_type) {
            auto folder = make_folders(shown, name.components, name.components.size());
            if (!folder) return folder.error();
            if (!*folder) warn_skipped(rules, EntryName::Verdict::unsafe, shown);
            return {};
        }
        if (name.components.empty()) return Error("dest path has no file name");

        auto parent = make_folders(shown, name.components, name.components.size() - 1);
        if (!parent) return parent.error();
        if (!*parent) {
            warn_skipped(rules, EntryName::Verdict::unsafe, shown);
            return {};
        }
        const fs::path target = **parent / utf8_path(name.components.back());
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(target, ec)))
            return conflict(shown, target, "a folder, not a file");
        // Executable bits mean something only where the system has them; NewFile ignores the
        // bits elsewhere.
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        return stage_file(a, target, executable);
    }

    // Creates the first `count` components below the root one by one, refusing any that resolves
    // outside it. Nothing (an empty optional) when the entry must be skipped.
    Result<std::optional<fs::path>> make_folders(std::string_view entry,
                                                 const std::vector<std::string>& components,
                                                 std::size_t count) {
        fs::path at = root_;
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path next = at / utf8_path(components[i]);
            if (staged_index_.contains(next.native()))
                return conflict(entry, next, "a file, not a folder");
            std::error_code ec;
            const fs::file_status status = fs::symlink_status(next, ec);
            if (fs::exists(status)) {
                const fs::path resolved = fs::canonical(next, ec);
                if (ec || !is_inside(resolved, root_)) return std::optional<fs::path>{};
                if (!fs::is_directory(resolved, ec))
                    return conflict(entry, next, "a file, not a folder");
                at = resolved;
            } else if (status.type() == fs::file_type::not_found) {
                if (!fs::create_directory(next, ec) || ec) {
                    return os_error(ec ? ec : std::make_error_code(std::errc::file_exists));
                }
                created_folders_.push_back(next);
                at = next;
            } else {
                return os_error(ec);
            }
        }
        return std::optional<fs::path>{at};
    }

    // Writes one entry to its temporary file and records it. Any error returned here ends the
    // staging, so an index entry that already points at a record not yet added is never used.
    Result<void> stage_file(archive* a, const fs::path& target, bool executable) {
        // Lies in the target's own folder, so the later rename stays within one file system.
        fs::path temp = target;
        temp += kTempSuffix;
        // A later entry for the same file replaces the earlier one, whose temporary file it reuses.
        const auto [earlier, first] = staged_index_.try_emplace(target.native(), staged_.size());
        if (!first) {
            staged_[earlier->second].superseded = true;
            earlier->second = staged_.size();
        }

        // A replaced file keeps its permission bits; nothing special (setuid and the like) passes.
        unsigned mode = executable ? 0755 : 0644;
        std::error_code ec;
        const fs::file_status existing = fs::symlink_status(target, ec);
        // A missing target or a link takes 0755 or 0644 from the entry. An existing file with mode
        // 04755 ends up as 0755, and one with 0600 stays 0600 even when the entry is executable.
        if (fs::is_regular_file(existing))
            mode = static_cast<unsigned>(existing.permissions()) & 0777;

        // Clears an old leftover or the copy written by an earlier entry for the same target. A
        // missing file is not an error for remove, so ec reports only real failures.
        fs::remove(temp, ec);
        if (ec) return Error("create tmp file " + in_quotes(temp), os_error(ec));
        auto file = platform::NewFile::create(temp, mode);
        if (!file) return Error("create tmp file " + in_quotes(temp), file.error());
        // Recorded once the file exists but before its data is copied, so that discard also finds
        // a half-written file.
        staged_.push_back({target, temp, is_running_executable(target)});

        if (auto copied = copy_data(a, *file); !copied) return copied;
        // Runs during staging so that its failure still leads to discard, before any target has
        // been replaced.
        if (auto done = file->finish(); !done)
            return Error("flush " + in_quotes(temp), done.error());
        return {};
    }

    // The byte count is a member and runs across all entries, superseded ones included, so the
    // limit applies to the archive as a whole.
    Result<void> copy_data(archive* a, platform::NewFile& file) {
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
            if (n == 0) return {};
            if (n < 0) return Error(archive_message(a));
            unpacked_bytes_ += static_cast<std::uint64_t>(n);
            // Tested before the write: with a limit of 100 and two blocks of 60 bytes, the second
            // raises the count to 120 and is refused with 60 bytes on disk.
            if (unpacked_bytes_ > options_.max_unpacked_bytes) {
                return Error("archive unpacks to more than " +
                             std::to_string(options_.max_unpacked_bytes) + " bytes");
            }
            if (auto written = file.write_all({buffer.data(), static_cast<std::size_t>(n)});
                !written) {
                return written;
            }
        }
    }

    // A failure while writing: nothing of this archive may stay behind.
    void discard() {
        // Errors are ignored so that one stubborn file does not stop the rest. Folders go in
        // reverse order of creation, "a/b" before "a", since remove fails on a folder that is not
        // empty.
        std::error_code ec;
        for (const Staged& s : staged_) fs::remove(s.temp, ec);
        // Only folders left empty go, so nothing that was there before is lost.
        for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it)
            fs::remove(*it, ec);
    }

    // How many temporary-file endings the target's name carries: 1 for "x.update_tmp".
    static std::size_t temp_rank(const fs::path& target) {
        const std::string file_name = path_utf8(target.filename());
        std::string_view name = file_name;
        std::size_t rank = 0;
        for (; name.ends_with(kTempSuffix); ++rank) name.remove_suffix(kTempSuffix.size());
        return rank;
    }

    Result<void> commit() {
        // Archive order with the running launcher last, except that an entry named like another
        // one's temporary file ("x.update_tmp" beside "x") waits until that file has been moved
        // away: its rename would otherwise land on a temporary file that is still to be renamed.
        std::vector<const Staged*> order;
        // The pointers stay valid because staged_ does not grow any more during commit.
        for (const Staged& s : staged_) {
            if (!s.is_self && !s.superseded) order.push_back(&s);
        }
        // Being stable, the sort keeps archive order within one rank. "x" has rank 0 and its
        // temporary file is "x.update_tmp"; moving it first frees that name for the entry of rank
        // 1.
        std::stable_sort(order.begin(), order.end(), [](const Staged* a, const Staged* b) {
            return temp_rank(a->target) < temp_rank(b->target);
        });
        const auto self = std::find_if(staged_.begin(), staged_.end(),
                                       [](const Staged& s) { return s.is_self && !s.superseded; });
        if (self != staged_.end()) {
            // The launcher goes behind all files of rank 0 but before the higher ranks: a,
            // launcher, b, a.update_tmp is renamed as a, b, launcher, a.update_tmp. With no higher
            // rank it goes to the end.
            const auto later = std::find_if(order.begin(), order.end(), [](const Staged* s) {
                return temp_rank(s->target) > 0;
            });
            order.insert(later, &*self);
        }

        std::set<fs::path> folders;
        Result<void> outcome;
        // Declared outside the loop because the cleanup below starts just behind the entry that
        // failed. Entries before it are already in place and stay there.
        std::size_t i = 0;
        for (; i < order.size(); ++i) {
            const Staged& s = *order[i];
            folders.insert(s.target.parent_path());
            outcome = s.is_self ? replace_running_self(s.temp, s.target, options_.rename_waits)
                                : rename_with_retry(s.temp, s.target, options_.rename_waits);
            if (!outcome) break;
        }
        if (!outcome) {
            // The failing file's temporary copy stays; the ones never tried go, the launcher's too.
            std::error_code ec;
            for (std::size_t j = i + 1; j < order.size(); ++j) fs::remove(order[j]->temp, ec);
        }
        // A new folder is itself an entry in its parent, so the parent is synced too. The set
        // keeps a folder shared by many files from being synced repeatedly.
        for (const fs::path& created : created_folders_) folders.insert(created.parent_path());
        for (const fs::path& folder : folders) platform::sync_folder(folder);
        return outcome;
    }

    // Must be canonical, since is_inside compares resolved paths with it.
    fs::path root_;
    const UnpackOptions& options_;
    std::vector<Staged> staged_;
    std::unordered_map<fs::path::string_type, std::size_t> staged_index_;  // target -> latest
    std::vector<fs::path> created_folders_;
    std::uint64_t unpacked_bytes_ = 0;
};

}  // namespace

// The text after the last dot counts even when it belongs to a query: "a.zip?x=1" is an unknown
// format.
Result<ArchiveKind> archive_kind(std::string_view url) {
    if (url.ends_with(".tar.gz") || url.ends_with(".tgz")) return ArchiveKind::tar_gz;
    if (url.ends_with(".zip")) return ArchiveKind::zip;
    return Error("unknown archive format in URL: " + std::string(url));
}

// The verdict starts as unsafe, so each plain return of result is a refusal, and components may
// then hold a partial list.
EntryName check_entry_name(std::string_view name, NameRules rules) {
    EntryName result;
    result.directory = !name.empty() && is_separator(name.back());
    // The system's path calls stop at a NUL, so the name on disk would differ from the one checked
    // here.
    if (name.find('\0') != std::string_view::npos) return result;
    const bool rooted = !name.empty() && is_separator(name.front());
    const auto parts = split_components(name);

    if (rules == NameRules::tar) {
        // Comes before the rooted test, so "/../x" is reported as dot_dot.
        if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
            result.verdict = EntryName::Verdict::dot_dot;
            return result;
        }
        // The colon test catches drive names: "C:\x" has no leading separator but is still rooted.
        if (rooted || (!parts.empty() && parts.front().find(':') != std::string_view::npos)) {
            result.verdict = EntryName::Verdict::rooted;
            return result;
        }
    } else if (rooted) {
        return result;
    }
    for (const std::string_view part : parts) {
        if (part == ".") continue;
        // Only zip names get here with "..". "a/../b" becomes b, while "a/../../b" finds nothing
        // left to remove and is refused.
        if (part == "..") {
            if (result.components.empty()) return result;
            result.components.pop_back();
            continue;
        }
        if (is_unsafe_component(part)) return result;
        result.components.emplace_back(part);
    }
    result.verdict = EntryName::Verdict::ok;
    return result;
}

Result<void> rename_with_retry(const fs::path& from, const fs::path& to, const Waits& waits) {
    for (std::size_t attempt = 0;; ++attempt) {
        auto renamed = platform::rename_replacing(from, to);
        if (renamed) return {};
        if (attempt >= waits.size()) {
            return Error("rename " + in_quotes(from) + std::string(kArrow) + in_quotes(to),
                         renamed.error());
        }
        std::this_thread::sleep_for(waits[attempt]);
    }
}

Result<void> replace_running_self(const fs::path& temp, const fs::path& target,
                                  const Waits& waits) {
    if (!target.has_filename()) return Error("dest path has no file name");
    fs::path backup = target;
    backup += ".old";
    std::error_code ec;
    fs::remove(backup, ec);
    // Where a running program's file can be renamed onto, a second name for it keeps the
    // launcher's own name filled at every moment: the rename below then swaps the new file in
    // atomically. Elsewhere the running file must leave its name first.
    if (platform::kRunningProgramReplaceable) {
        fs::create_hard_link(target, backup, ec);
        if (!ec) {
            auto moved = rename_with_retry(temp, target, waits);
            if (!moved) fs::remove(backup, ec);
            return moved;
        }
    }
    if (auto freed = platform::rename_replacing(target, backup); !freed) {
        return Error("rename running exe " + in_quotes(target) + std::string(kArrow) +
                         in_quotes(backup) + " to free up its name",
                     freed.error());
    }
    auto moved = rename_with_retry(temp, target, waits);
    if (!moved) [[maybe_unused]]
        auto back = platform::rename_replacing(backup, target);
    return moved;
}

Result<fs::path> current_exe() { return platform::current_exe(); }

// Both sides are resolved, so a link to the launcher counts as the launcher. A path that does not
// exist yet gives false.
bool is_running_executable(const fs::path& path) {
    const auto exe = current_exe();
    if (!exe) return false;
    std::error_code ec;
    const fs::path a = fs::canonical(*exe, ec);
    if (ec) return false;
    const fs::path b = fs::canonical(path, ec);
    if (ec) return false;
    return a == b;
}

void cleanup_stale_self_backup(const fs::path& install_dir) {
    const auto exe = current_exe();
    if (!exe || !exe->has_filename()) return;
    fs::path backup = install_dir / exe->filename();
    backup += ".old";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(backup, ec))) fs::remove(backup, ec);
}

void remove_leftover_temp_files(const fs::path& install_dir) {
    auto lock = platform::FolderLock::try_acquire(install_dir);
    if (!lock || !*lock) return;
    std::error_code ec;
    fs::recursive_directory_iterator it(install_dir, fs::directory_options::skip_permission_denied,
                                        ec);
    std::vector<fs::path> leftovers;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!path_utf8(it->path().filename()).ends_with(kTempSuffix)) continue;
        std::error_code type_ec;
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) leftovers.push_back(it->path());
    }
    for (const fs::path& path : leftovers) fs::remove(path, ec);
}

namespace {

// The archive reader takes its bytes through these callbacks, on every platform alike.
struct Source {
    const AnonymousFile* file = nullptr;
    std::uint64_t offset = 0;
    std::array<char, 32 * 1024> buffer{};
};

la_ssize_t read_source(archive*, void* user, const void** block) {
    auto& source = *static_cast<Source*>(user);
    const std::size_t n =
        source.file->read_at(source.offset, source.buffer.data(), source.buffer.size());
    source.offset += n;
    *block = source.buffer.data();
    return static_cast<la_ssize_t>(n);
}

la_int64_t seek_source(archive*, void* user, la_int64_t offset, int whence) {
    auto& source = *static_cast<Source*>(user);
    const auto size = static_cast<la_int64_t>(source.file->size());
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(source.offset);
    if (whence == SEEK_END) base = size;
    const la_int64_t to = base + offset;
    if (to < 0) return ARCHIVE_FATAL;
    source.offset = static_cast<std::uint64_t>(std::min(to, size));
    return static_cast<la_int64_t>(source.offset);
}

la_int64_t skip_source(archive* a, void* user, la_int64_t request) {
    const auto& source = *static_cast<Source*>(user);
    const la_int64_t from = static_cast<la_int64_t>(source.offset);
    return seek_source(a, user, request, SEEK_CUR) - from;
}

struct Reader {
    std::unique_ptr<Source> source;  // declared first, so it outlives the handle
    std::unique_ptr<archive, ArchiveDeleter> handle;
    [[nodiscard]] archive* get() const { return handle.get(); }
};

Result<Reader> open_reader(const AnonymousFile& file, ArchiveKind kind) {
    Reader reader{std::make_unique<Source>(),
                  std::unique_ptr<archive, ArchiveDeleter>(archive_read_new())};
    if (!reader.handle) return Error("cannot create the archive reader");
    reader.source->file = &file;
    archive* a = reader.get();
    if (kind == ArchiveKind::zip) {
        archive_read_support_format_zip_seekable(a);
    } else {
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
    }
    archive_read_set_callback_data(a, reader.source.get());
    archive_read_set_read_callback(a, read_source);
    archive_read_set_seek_callback(a, seek_source);
    archive_read_set_skip_callback(a, skip_source);
    if (archive_read_open1(a) != ARCHIVE_OK) return Error(archive_message(a));
    if (kind == ArchiveKind::tar_gz && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
        return Error("archive is not gzip-compressed");
    }
    return reader;
}

// A tar stream tells its length only at its end: one pass over the headers alone refuses an
// archive over the cap before anything is written.
Result<void> count_tar_entries(const AnonymousFile& file, std::uint64_t max_entries) {
    auto reader = open_reader(file, ArchiveKind::tar_gz);
    if (!reader) return reader.error();
    std::uint64_t count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader->get(), &entry);
        if (r == ARCHIVE_EOF) return {};
        if (r < ARCHIVE_WARN) return Error(archive_message(reader->get()));
        if (++count > max_entries) return too_many_entries(max_entries);
    }
}

}  // namespace

Result<void> unpack(const AnonymousFile& archive_file, std::string_view url,
                    const fs::path& install_dir, const UnpackOptions& options) {
    auto kind = archive_kind(url);
    if (!kind) return kind.error();

    std::error_code ec;
    const fs::path root = fs::canonical(install_dir, ec);
    if (ec) return Error("installation folder " + in_quotes(install_dir), os_error(ec.value()));
    // Held until unpack returns, so it covers staging, commit and any cleanup.
    auto lock = platform::FolderLock::acquire(root);
    if (!lock) return lock.error();

    if (*kind == ArchiveKind::zip && is_empty_zip(archive_file)) return {};
    NameSource names;
    std::vector<ZipDirectoryEntry> zip_names;
    if (*kind == ArchiveKind::zip) {
        auto directory = read_zip_directory(archive_file, options.max_entries);
        if (!directory) return directory.error();
        // The reader takes the entries in the order of their data in the file.
        zip_names = std::move(*directory);
        // Matching entries by position requires the reader's order: a directory listing b at
        // offset 500 before a at offset 0 is turned into a, b.
        std::stable_sort(zip_names.begin(), zip_names.end(), [](const auto& a, const auto& b) {
            return a.local_offset < b.local_offset;
        });
        // Keeps a pointer to the local vector, which must stay unchanged until run has returned.
        names = {NameRules::zip, &zip_names};
    } else if (auto counted = count_tar_entries(archive_file, options.max_entries); !counted) {
        return counted;
    }

    // Entry names are UTF-8 (or must be); the reader converts them through the thread's locale,
    // which for the launcher is plain ASCII.
    const platform::Utf8Text utf8_names;
    auto reader = open_reader(archive_file, *kind);
    if (!reader) return reader.error();
    Unpacker unpacker(root, options);
    return unpacker.run(reader->get(), names);
}

}  // namespace updater
