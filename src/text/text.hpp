// Fixed-size texts and the few character and number rules every subsystem shares.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace costgen {

// The one bounded copy of a text: at most storage.size() - 1 characters of s, stopping early
// at a zero byte (which would end the text anyway), then the ending zero byte. Returns the
// length the text got.
inline std::size_t assign_text(std::span<char> storage, std::string_view s) {
    if (storage.empty()) return 0;
    std::size_t limit = std::min(s.size(), storage.size() - 1);
    std::size_t n = 0;
    for (; n < limit && s[n] != '\0'; ++n)
        storage[n] = s[n];
    storage[n] = '\0';
    return n;
}

// The parts one after another, each copied as assign_text copies it, as much as the storage
// holds: the view of what it holds.
inline std::string_view joined(std::span<char> storage,
                               std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (std::string_view part : parts)
        n += assign_text(storage.subspan(std::min(n, storage.size())), part);
    return std::string_view(storage.data(), n);
}

// A zero-ended character array of storage N: it holds at most N - 1 characters and
// no operation on it can write past its end.
template <std::size_t N> struct fixed_text {
    static_assert(N >= 1);
    std::array<char, N> bytes{};

    fixed_text() = default;
    fixed_text(std::string_view s) { assign(s); }

    static constexpr std::size_t capacity() { return N - 1; }

    std::size_t assign(std::string_view s) { return assign_text(bytes, s); }
    void clear() { bytes[0] = '\0'; }

    // Short texts are counted here rather than by a library call, which costs more than the
    // count itself for the few bytes of an entry's field.
    std::size_t size() const {
        if constexpr (N <= 16) {
            std::size_t n = 0;
            while (n < N - 1 && bytes[n] != '\0')
                ++n;
            return n;
        } else {
            return std::string_view(bytes.data()).size();
        }
    }
    bool empty() const { return bytes[0] == '\0'; }
    const char* c_str() const { return bytes.data(); }
    std::string_view view() const { return std::string_view(bytes.data(), size()); }
    constexpr std::span<char> storage() { return std::span<char>(bytes); }
    operator std::string_view() const { return view(); }
};

// The line end of every file the system writes: DOS's CR LF.
constexpr std::string_view line_end = "\r\n";

// The text and the line end, into anything that takes text (a file being written).
template <class Out> void write_line(Out& out, std::string_view text) {
    write_text(out, text);
    write_text(out, line_end);
}

// Room for any path the program makes.
using path_text = fixed_text<4096>;

// Sets `path` to the folder, the separator and the name; false, leaving it as it was, when that
// does not fit. The folder may be a view of `path` itself. (The platform knows the separator.)
bool join_path(path_text& path, std::string_view folder, char separator, std::string_view name);

// The text held in a caller's storage of any size: up to its zero byte.
std::string_view text_view(std::span<const char> storage);

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper-cases the text held in the storage from index `from` on.
inline void upper_case(std::span<char> text, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size() && text[i] != '\0'; ++i)
        text[i] = to_upper(text[i]);
}

// Leading white space, an optional sign, then digits up to the first other character;
// wraps modulo 65536 like every number of the system.
std::int16_t decimal_value(std::string_view s);

// What decimal_value reads of a text: whether a "-" stands before the number, and its digits.
struct decimal_parts {
    bool negative;
    std::string_view digits;
};
decimal_parts decimal_parts_of(std::string_view s);

// Text read from a file, made safe to show on a terminal: control bytes (0 to 31 and 127)
// in caret notation (ESC as ^[, BEL as ^G, DEL as ^?); every other byte as it is, those above
// 127 (128 to 159 too, unlike cat -v) being the code page's letters. Up to storage.size() - 1
// bytes, never a control byte cut in two; returns the view of what was written.
std::string_view shown_text(std::span<char> storage, std::string_view s);

// One field of every row of a table, in the rows' order: what a table declares, for those
// who must list it too.
template <class Row, class Field, std::size_t N>
constexpr std::array<Field, N> column_of(const Row (&rows)[N], Field Row::*field) {
    std::array<Field, N> column{};
    for (std::size_t i = 0; i < N; ++i)
        column[i] = rows[i].*field;
    return column;
}

// A table declared once, a row for each value of an enum ending with `count`: every value has
// its row, in the enum's order (each row's `id` is its own value).
template <class Row, std::size_t N> constexpr bool one_row_each(const Row (&rows)[N]) {
    using id = decltype(Row::id);
    if (N != static_cast<std::size_t>(id::count)) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].id != static_cast<id>(i)) return false;
    return true;
}

// Why a DOS program could not open a file of that name (its last part, without the folders
// before it): not 8.3 (a name of 1 to 8 characters, then a dot and 1 to 3), a space, a
// character DOS refuses in a name; empty when it could. `why` is where the reason is made.
std::string_view dos_name_fault(std::string_view name, std::span<char> why);

// "-" and digits without leading zeros: at most 6 characters.
fixed_text<7> decimal_text(std::int16_t value);

} // namespace costgen
