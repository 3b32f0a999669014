/*
 * Prints the program's messages on standard output and returns the status declared for each,
 * leaving it to the caller to end the run. An error about a file takes the same path, then gets an
 * indented line with its cause. The wording of system errors depends on the functions held here,
 * which stay null until they are set.
 */
#include "messages/messages.hpp"

#include <cstdio>
#include <cstring>

namespace costgen {

namespace {

system_questions system;

void print_message(std::string_view text, std::initializer_list<std::string_view> values) {
    const std::string_view* value = values.begin();
    for (;;) {
        std::size_t open = text.find('{');
        // Without a "{" left, open is npos, so this search fails too and the loop ends.
        std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) break;
        (void)std::fwrite(text.data(), 1, open, stdout);
        // Values go by position, not by the word in braces: "{NAME}: {WHY}" takes the path, then
        // the fault. A placeholder without a value prints as nothing.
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
    // The enum value serves as index, which holds because the table's rows are asserted to be in
    // enum order.
    const message_text& declared = messages[static_cast<std::size_t>(m)];
    print_message(declared.text, values);
    return declared.status;
}

void set_system_questions(system_questions asked) { system = asked; }

void warn_if_dos_cannot_open(std::string_view path, std::size_t name_start) {
    char why[64];
    std::string_view fault = dos_name_fault(path.substr(name_start), why);
    if (!fault.empty()) report(message::dos_name, {path, fault});
}

exit_status report(message m, std::initializer_list<std::string_view> values, cause c) {
    exit_status status = report(m, values);
    // A name that begins with "~/" names a folder "~", which a shell, not the program, would
    // take for the home folder: said where that folder is missing, not where something else
    // went wrong further on.
    if (c.why == reason::system && c.kind == fault::not_found && values.size() > 0 &&
        values.begin()->starts_with("~/") && system.nothing_named && system.nothing_named("~"))
        c.why = reason::home_folder;
    std::string_view text = c.why != reason::system ? reasons[static_cast<std::size_t>(c.why)].text
                            : system.words          ? system.words(c.error)
                                                    : std::string_view(std::strerror(c.error));
    // A string_view need not end in a zero byte, so its length is given as the precision.
    std::printf("    %.*s\n", static_cast<int>(text.size()), text.data());
    return status;
}

} // namespace costgen
