/*
 * Finds a message's row by its enum value, prints the text with the values filled in, and leaves
 * acting on the returned status to the caller.
 */
#include "common/messages.hpp"

#include <cstdio>

namespace costgen {

namespace {

void print_message(std::string_view text, std::initializer_list<std::string_view> values) {
    const std::string_view* value = values.begin();
    for (;;) {
        std::size_t open = text.find('{');
        std::size_t close = text.find('}', open);
        // Without another '{', open is npos, so this search fails too and the remaining text goes
        // out unchanged.
        if (close == std::string_view::npos) break;
        (void)std::fwrite(text.data(), 1, open, stdout);
        // A placeholder left without a value prints as nothing.
        if (value != values.end()) {
            (void)std::fwrite(value->data(), 1, value->size(), stdout);
            ++value;
        }
        text.remove_prefix(close + 1);
    }
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
    (void)std::fputc('\n', stdout);
}

} // namespace

exit_status report(message m, std::initializer_list<std::string_view> values) {
    const message_text& declared = messages[static_cast<std::size_t>(m)];
    print_message(declared.text, values);
    return declared.status;
}

} // namespace costgen
