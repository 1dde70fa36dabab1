/*
 * Turns the JSON text of a release manifest into a Manifest in one pass, without building a
 * document tree. parse_manifest() feeds the text through TrackedIterator to the nlohmann SAX
 * parser, which calls ManifestReader for each key, value and bracket. Iterator and reader share
 * one offset that advances as characters are consumed, so a failure found midway can be given a
 * line and column. The reader follows the nesting depth and the current field, stores accepted
 * values, and returns false to stop the parser at the first failure.
 */
#include "updater/manifest.hpp"

#include <array>
#include <iterator>
#include <nlohmann/json.hpp>

namespace updater {

namespace {

using json = nlohmann::json;

// Walks the text for the JSON reader and records how far it has read, so that failures found
// while the document is being read can name their place.
class TrackedIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedIterator(const char* at, std::size_t* offset, const char* begin)
        : at_(at), offset_(offset), begin_(begin) {}
    reference operator*() const { return *at_; }
    TrackedIterator& operator++() {
        // Copies of the iterator share one counter, so the offset follows whichever copy moved
        // last.
        ++at_;
        *offset_ = static_cast<std::size_t>(at_ - begin_);
        return *this;
    }
    TrackedIterator operator++(int) {
        TrackedIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const TrackedIterator& other) const { return at_ == other.at_; }
    bool operator!=(const TrackedIterator& other) const { return at_ != other.at_; }

  private:
    const char* at_;
    // Points at a local of parse_manifest(), which must outlive the parse.
    std::size_t* offset_;
    const char* begin_;
};

std::string position(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const std::size_t column = offset - line_start == 0 ? 1 : offset - line_start;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The first four values serve as indices into kFieldNames and seen_ and as positions in the array
// form, so these orders must change together. The value unknown must stay behind them.
enum class FieldSlot { client_version, min_supported, release_notes, platforms, unknown };
constexpr std::array<const char*, 4> kFieldNames = {"client_version", "min_supported",
                                                    "release_notes", "platforms"};

// What the reader found where a value was expected, for "invalid type" failures.
struct Found {
    enum class Kind { null, boolean, number, string, map, sequence } kind;
    std::string shown;
};

class ManifestReader {
  public:
    ManifestReader(std::string_view text, const std::size_t* offset)
        : text_(text), offset_(offset) {}

    // Holds the first failure met by fail(); later ones do not replace it.
    std::optional<std::string> failure;
    Manifest manifest;

    bool null() { return scalar({Found::Kind::null, "null"}, nullptr); }
    bool boolean(bool v) {
        return scalar(
            {Found::Kind::boolean, std::string("boolean `") + (v ? "true" : "false") + "`"},
            nullptr);
    }
    bool number_integer(json::number_integer_t v) {
        return scalar({Found::Kind::number, "integer `" + std::to_string(v) + "`"}, nullptr);
    }
    bool number_unsigned(json::number_unsigned_t v) {
        return scalar({Found::Kind::number, "integer `" + std::to_string(v) + "`"}, nullptr);
    }
    // The number is shown as it was written in the text, not as the converted double would print.
    bool number_float(json::number_float_t, const json::string_t& raw) {
        return scalar({Found::Kind::number, "floating point `" + raw + "`"}, nullptr);
    }
    bool string(json::string_t& v) {
        // Strings alone pass a text pointer; scalar() tells them from other values by its being
        // non-null.
        return scalar({Found::Kind::string, "string \"" + v + "\""}, &v);
    }
    bool binary(json::binary_t&) { return fail("unexpected binary value"); }

    bool start_object(std::size_t) { return open(Found{Found::Kind::map, "map"}); }
    bool start_array(std::size_t) { return open(Found{Found::Kind::sequence, "sequence"}); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& k) {
        // Keys inside a skipped value must not touch slot_ or seen_: in {"x": {"platforms": 1}}
        // the inner name is no manifest field.
        if (skipping()) return true;
        if (depth_ == 2 && in_platforms_) {
            platform_key_ = k;
            return true;
        }
        // depth 1 of the top object
        slot_ = FieldSlot::unknown;
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (k == kFieldNames[i]) {
                // Refused at the key, before its value is read, so the reported place is that of
                // the second key.
                if (seen_[i]) return fail(std::string("duplicate field `") + kFieldNames[i] + "`");
                seen_[i] = true;
                slot_ = static_cast<FieldSlot>(i);
            }
        }
        return true;
    }

    bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception& ex) {
        // The reader's text reads "[json.exception...] parse error at line L, column C: what";
        // keep the "what" and put the place at the end like every other failure.
        std::string what = ex.what();
        if (const auto colon = what.find(": "); colon != std::string::npos)
            what.erase(0, colon + 2);
        // The place is the byte count given by the parser, not the shared offset.
        failure = what + position(text_, at);
        return false;
    }

  private:
    bool skipping() const { return skip_depth_ >= 0; }

    bool fail(const std::string& message) {
        if (!failure) failure = message + position(text_, *offset_);
        return false;
    }
    bool invalid_type(const Found& found, const char* expected) {
        return fail("invalid type: " + found.shown + ", expected " + expected);
    }

    // Which field the value at depth 1 belongs to; the array form goes by index.
    FieldSlot slot_for_value() {
        if (top_ == Found::Kind::sequence) {
            // Each call uses up one array position, so scalar() and open() call this no more than
            // once per value. The count runs on past 3: a fifth element is treated as unknown, and
            // close() then reports the wrong length.
            const int index = array_count_++;
            return index < 4 ? static_cast<FieldSlot>(index) : FieldSlot::unknown;
        }
        return slot_;
    }

    bool scalar(const Found& found, json::string_t* text) {
        if (skipping()) return true;
        if (depth_ == 0) return invalid_type(found, "struct Manifest");
        if (depth_ == 2 && in_platforms_) {
            if (!text) return invalid_type(found, "a string");
            // A repeated platform key is not refused; the last path wins.
            manifest.platforms[platform_key_] = *text;
            return true;
        }
        const FieldSlot slot = slot_for_value();
        switch (slot) {
            case FieldSlot::client_version:
                if (!text) return invalid_type(found, "a string");
                manifest.client_version = *text;
                return true;
            case FieldSlot::min_supported:
            case FieldSlot::release_notes: {
                auto& field = slot == FieldSlot::min_supported ? manifest.min_supported
                                                               : manifest.release_notes;
                // An explicit null is accepted and leaves the optional empty, just as an absent
                // key does.
                if (found.kind == Found::Kind::null) return true;
                if (!text) return invalid_type(found, "a string");
                field = *text;
                return true;
            }
            case FieldSlot::platforms:
                return invalid_type(found, "a map");
            case FieldSlot::unknown:
                return true;
        }
        return true;
    }

    bool open(const Found& found) {
        if (skipping()) {
            ++depth_;
            return true;
        }
        if (depth_ == 0) {
            top_ = found.kind;
            depth_ = 1;
            return true;
        }
        if (depth_ == 2 && in_platforms_) return invalid_type(found, "a string");
        const FieldSlot slot = slot_for_value();
        if (slot == FieldSlot::platforms && found.kind == Found::Kind::map) {
            in_platforms_ = true;
            depth_ = 2;
            return true;
        }
        if (slot == FieldSlot::unknown) {
            // Remembers the depth outside the skipped value. An unknown object at depth 1 sets
            // this to 1 and depth_ to 2; an array inside it goes to 3 and back to 2, and the
            // closing bracket that returns to 1 ends the skipping.
            skip_depth_ = depth_;
            ++depth_;
            return true;
        }
        return invalid_type(found, slot == FieldSlot::platforms ? "a map" : "a string");
    }

    bool close() {
        // Lowered first, so the tests below see the depth outside the bracket that has just
        // closed.
        --depth_;
        if (skipping()) {
            if (depth_ == skip_depth_) skip_depth_ = -1;
            return true;
        }
        if (depth_ == 1 && in_platforms_) {
            in_platforms_ = false;
            return true;
        }
        if (depth_ != 0) return true;
        if (top_ == Found::Kind::sequence) {
            // The array form needs all four places, with null for an absent optional: ["1.2",
            // null, null, {}] passes, while leaving out one null fails with length 3.
            if (array_count_ != 4) {
                return fail("invalid length " + std::to_string(array_count_) +
                            ", expected struct Manifest with 4 elements");
            }
            return true;
        }
        // Indices 0 and 3 are client_version and platforms in FieldSlot; the other two fields may
        // be missing.
        if (!seen_[0]) return fail("missing field `client_version`");
        if (!seen_[3]) return fail("missing field `platforms`");
        return true;
    }

    std::string_view text_;
    const std::size_t* offset_;
    // 0 is outside the document, 1 inside the top object or array, 2 inside platforms. Skipped
    // values also raise it, so a depth of 2 means platforms only together with in_platforms_.
    int depth_ = 0;
    Found::Kind top_ = Found::Kind::null;
    FieldSlot slot_ = FieldSlot::unknown;
    std::array<bool, 4> seen_{};
    int array_count_ = 0;
    bool in_platforms_ = false;
    std::string platform_key_;
    // -1 means that nothing is being skipped; no real depth has that value.
    int skip_depth_ = -1;
};

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
    // The reader would quietly skip a byte-order mark, which is not JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return Error("expected value at line 1 column 1");
    std::size_t offset = 0;
    ManifestReader reader(text, &offset);
    const TrackedIterator first(text.data(), &offset, text.data());
    const TrackedIterator last(text.data() + text.size(), &offset, text.data());
    // The last two arguments make the parser refuse anything but white space after the document,
    // and refuse comments.
    const bool ok = json::sax_parse(first, last, &reader, json::input_format_t::json, true, false);
    if (!ok || reader.failure) {
        // The fallback text serves a parse that stopped without the reader having recorded a
        // reason.
        return Error(reader.failure.value_or("invalid JSON document" + position(text, offset)));
    }
    return std::move(reader.manifest);
}

}  // namespace updater
