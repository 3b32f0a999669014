#include "platform/console_keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace costgen {
namespace {

// Every press of the event, as the editor reads them.
std::string typed(const console_key_event& e) {
    terminal_key key = terminal_key_of(e);
    std::string bytes;
    for (unsigned i = 0; i < key.presses; ++i)
        bytes += key.view();
    return bytes;
}

console_key_event press(char16_t unit, std::uint16_t key = 0) {
    console_key_event e;
    e.unit = unit;
    e.key = key;
    return e;
}

TEST(ConsoleKeys, CharactersAreCodePage437AndOthersAKeyThatRingsTheBell) {
    struct {
        char16_t unit;
        const char* bytes;
    } cases[] = {
        {u'k', "k"},
        {u'\r', "\r"},
        {u'\u00FC', "\x81"},    // ü
        {u'\u00DF', "\xE1"},    // ß
        {u'\u2592', "\xB1"},    // ▒
        {u'\u00A0', "\xFF"},    // the last of the code page
        {u'\u20AC', "\x1b[0~"}, // €: no character of code page 437
        {u'\u4E2D', "\x1b[0~"}, // 中
        {u'\xD83D', "\x1b[0~"}, // a character outside the BMP: its first half says it
        {u'\xDE00', ""},        // and its second half is nothing more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        EXPECT_EQ(typed(press(c.unit)), c.bytes);
    }
}

TEST(ConsoleKeys, SpecialKeysAreATerminalsSequences) {
    struct {
        std::uint16_t key;
        const char* bytes;
    } cases[] = {
        {virtual_key::left, "\x1b[D"}, {virtual_key::home, "\x1b[H"}, {virtual_key::del, "\x1b[3~"},
        {virtual_key::escape, "\x1b"}, {0x70 /* F1 */, "\x1b[0~"},    {virtual_key::shift, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(typed(press(c.key == virtual_key::escape ? u'\x1b' : 0, c.key)), c.bytes);
    }
}

// The console merges the presses of a held key into one event: each is a key.
TEST(ConsoleKeys, EveryPressOfAHeldKeyIsAKey) {
    console_key_event left = press(0, virtual_key::left);
    left.repeat = 300;
    EXPECT_EQ(terminal_key_of(left).presses, 300);
    console_key_event x = press(u'x');
    x.repeat = 3;
    EXPECT_EQ(typed(x), "xxx");
}

TEST(ConsoleKeys, AltCombinationsAltGrAndCharactersComposedOnTheKeypad) {
    console_key_event alt = press(u'x');
    alt.alt = true;
    EXPECT_EQ(typed(alt), "\x1b"
                          "x")
        << "an Alt combination, as a terminal sends it";
    alt.ctrl = true;
    EXPECT_EQ(typed(alt), "x") << "AltGr types the key's character";
    // Alt+0252 on the keypad: the character comes with Alt's key-up.
    console_key_event composed = press(u'\u00FC', virtual_key::alt);
    composed.down = false;
    composed.alt = true;
    EXPECT_EQ(typed(composed), "\x81");
    console_key_event up = press(u'x');
    up.down = false;
    EXPECT_EQ(typed(up), "") << "any other key-up is no key";
}

} // namespace
} // namespace costgen
