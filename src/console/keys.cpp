// Turns the bytes a terminal sends into key codes. Every byte sequence it knows:
//
//   CR, LF, CR LF                Enter (13); an LF right after a CR is part of the same Enter
//   BS (8), DEL (127)            Backspace (8)
//   ESC alone                    Esc (27): nothing follows within 50 ms, or the source ends
//   ESC then a control byte      Esc, and that byte is the next key (ESC CR: Esc, then Enter)
//   ESC ESC                      Esc, and the second ESC starts the next key
//   ESC [ D, ESC O D             Left (331)
//   ESC [ C, ESC O C             Right (333)
//   ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~    Home (327)
//   ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~    End (335)
//   ESC [ 3 ~                    Del (339)
//   ESC O p to ESC O y, ESC O M  the keypad in application mode: 0 to 9, Enter; and
//   ESC O k, m, j, o, n          its + - * / .
//   ESC [ 200 ~, ESC [ 201 ~     no key: the markers around a paste (bracketed paste), whose
//                                bytes are keys as if typed
//   ESC [ M and three bytes, ESC [ < ... M or m, ESC [ ... M
//                                no key: a mouse report, read whole and ignored
//   ESC [ or ESC O, parameter bytes (0x20-0x3F), a final byte (0x40-0x7E): any other such
//                                sequence (Up, Down, Page Up, function keys, modified keys),
//                                of any length, read whole, is key_other, which rings the
//                                bell; so is one cut short by the end of the source, a pause
//                                or another byte (that byte is the next key)
//   ESC [ [ A to E               key_other (the Linux console's F1 to F5)
//   ESC then a printable byte    key_other (an Alt combination)
//   NUL (0)                      key_other: on a terminal it is Ctrl-Space, no DOS scan code
//   any other byte, 1 to 255     itself: printable 32 to 126, control keys such as Ctrl-C
//                                (3) and Ctrl-R (18), and bytes above 127
#include "console/internal.hpp"
#include "messages/exit_status.hpp"
#include "messages/messages.hpp"
#include "platform/process.hpp"
#include "text/text.hpp"

#include <cstdio>

namespace costgen {

namespace {

struct decoder_state {
    int pushed_back = -1;      // a byte read ahead that belongs to the next key
    bool after_cr = false;     // an LF right after a CR is the same Enter
    bool source_ended = false; // stays ended: the backend is not asked again
    // The bytes of the key last read, as typed: a refusal shows them, as many as it shows of
    // an answer; `raw_cut`: the key had more.
    char raw[answer_shown_max];
    std::size_t raw_length = 0;
    bool raw_cut = false;
};
decoder_state dec;

// How long the rest of an escape sequence may take before ESC counts as the Esc key alone.
constexpr int esc_wait_ms = 50;

int next_byte(int timeout_ms) {
    int b;
    if (dec.pushed_back >= 0) {
        b = dec.pushed_back;
        dec.pushed_back = -1;
    } else if (dec.source_ended) {
        return read_ended;
    } else {
        b = current_backend().read_byte(timeout_ms);
        if (b == read_ended) dec.source_ended = true;
    }
    if (b >= 0 && dec.raw_length < sizeof dec.raw)
        dec.raw[dec.raw_length++] = static_cast<char>(b);
    else if (b >= 0)
        dec.raw_cut = true;
    return b;
}

// A byte read ahead that starts the next key: it is read again, and is no part of this one.
void put_back(int b) {
    dec.pushed_back = b;
    if (dec.raw_length > 0) --dec.raw_length;
}

// What a sequence that is no key decodes to; read_key goes on to the next.
constexpr key_code not_a_key = 256 + 254;

// The keypad in application mode, after ESC O: the keys printed on it.
key_code keypad_key(int final_byte) {
    if (final_byte >= 'p' && final_byte <= 'y')
        return static_cast<key_code>('0' + final_byte - 'p');
    switch (final_byte) {
    case 'M': return key_enter;
    case 'k': return '+';
    case 'm': return '-';
    case 'j': return '*';
    case 'o': return '/';
    case 'n': return '.';
    default: return key_other;
    }
}

// After ESC [ or ESC O: parameter and intermediate bytes, then one final byte.
key_code decode_sequence(bool csi) {
    char params[16]; // enough for any sequence a key sends; the bytes after these are dropped
    std::size_t count = 0;
    int b = next_byte(esc_wait_ms);
    if (csi && b == '[') { // Linux console F1 to F5: ESC [ [ A to E
        b = next_byte(esc_wait_ms);
        if (b >= 0 && (b < 0x40 || b > 0x7E)) put_back(b);
        return key_other;
    }
    while (b >= 0x20 && b <= 0x3F) {
        if (count < sizeof params) params[count++] = static_cast<char>(b);
        b = next_byte(esc_wait_ms);
    }
    if (b < 0x40 || b > 0x7E) { // cut short, or broken by a byte that starts another key
        if (b >= 0) put_back(b);
        return key_other;
    }
    std::string_view p(params, count);
    if (csi && (b == 'M' || (b == 'm' && p.starts_with('<')))) { // a mouse report
        // The oldest form has three bytes of button and position after it, of any value.
        for (int i = 0; p.empty() && i < 3; ++i)
            (void)next_byte(esc_wait_ms);
        return not_a_key;
    }
    if (p.empty()) {
        switch (b) {
        case 'D': return key_left;
        case 'C': return key_right;
        case 'H': return key_home;
        case 'F': return key_end;
        default: return csi ? key_other : keypad_key(b);
        }
    }
    if (csi && b == '~') {
        if (p == "1" || p == "7") return key_home;
        if (p == "4" || p == "8") return key_end;
        if (p == "3") return key_del;
        if (p == "200" || p == "201") return not_a_key;
    }
    return key_other;
}

key_code decode_escape() {
    int b = next_byte(esc_wait_ms);
    if (b < 0) return key_esc; // nothing followed in time, or the source ended
    if (b == '[') return decode_sequence(true);
    if (b == 'O') return decode_sequence(false);
    if (b < 0x20 || b == 0x7F) { // Esc followed by another control key: two keys
        put_back(b);
        return key_esc;
    }
    return key_other; // Alt combination
}

[[noreturn]] void input_ended() {
    end_field_line();
    end_question_line();
    end_process(report(message::console_input_ended));
}

} // namespace

void reset_key_decoding() { dec = decoder_state{}; }

key_code read_key() {
    (void)std::fflush(stdout); // whatever the user is asked is out before the wait
    for (;;) {
        dec.raw_length = 0;
        dec.raw_cut = false;
        int b = next_byte(-1);
        if (b == read_ended) input_ended();
        if (b < 0) continue;
        bool was_cr = dec.after_cr;
        dec.after_cr = false;
        switch (b) {
        case '\n':
            if (was_cr) continue;
            return key_enter;
        case '\r': dec.after_cr = true; return key_enter;
        case 8:
        case 127: return key_backspace;
        case 0: return key_other; // not a key a terminal means anything by
        case 27:
            if (key_code key = decode_escape(); key != not_a_key) return key;
            continue;
        default: return static_cast<key_code>(b);
        }
    }
}

bool take_line_end() {
    if (!current_backend().transcript) return true;
    int b = next_byte(-1);
    if (b == '\r')
        dec.after_cr = true; // and an LF after it goes with it
    else if (b >= 0 && b != '\n')
        put_back(b);
    return b < 0 || b == '\r' || b == '\n';
}

void refuse_answer(std::string_view question, std::string_view answer, std::string_view wanted,
                   bool cut) {
    char shown[2 * answer_shown_max + 1];
    std::string_view a = shown_text(shown, answer);
    if (!current_backend().transcript) {
        // On the terminal the bell alone would leave the user guessing: the reason, in the
        // words of the error a keystroke file gets, on a line of its own below the field.
        char line[sizeof shown + 64];
        console_write(joined(line, {"\"", a, "\" is not ", wanted, ".\r\n"}));
        return;
    }
    // Named as the question reads, without a prompt's colon and the spaces after it.
    question = question.substr(0, question.find_last_not_of(' ') + 1);
    if (question.ends_with(':')) question.remove_suffix(1);
    end_question_line();
    end_process(
        report(cut ? message::answer_refused_cut : message::answer_refused, {question, a, wanted}));
}

void refuse_key(std::string_view question, key_code key, std::string_view wanted,
                std::string_view typed) {
    if (!current_backend().transcript) return;
    // The line as typed: what the answer held, the key's own bytes (an escape sequence too)
    // and the rest of its line, as much of it as is shown, and whether there was more; Enter
    // ends it.
    char line[answer_shown_max];
    std::size_t n = typed.copy(line, sizeof line);
    bool cut = typed.size() > n;
    if (key != key_enter) {
        std::string_view raw(dec.raw, dec.raw_length);
        std::size_t taken = raw.copy(line + n, sizeof line - n);
        cut = cut || dec.raw_cut || taken < raw.size();
        n += taken;
        for (int b; !cut && (b = next_byte(-1)) >= 0 && b != '\r' && b != '\n';) {
            if (n == sizeof line)
                cut = true;
            else
                line[n++] = static_cast<char>(b);
        }
    }
    refuse_answer(question, std::string_view(line, n), wanted, cut);
}

} // namespace costgen
