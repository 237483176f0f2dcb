/*
 * Tests the keyboard side of the terminal tool. CommandKeys splits typed bytes into bytes for the
 * line and menu commands introduced by a command key, keeping the menu open across reads.
 * LineEditor collects the answer to a prompt. Each Take consumes from the string it is given and
 * leaves there the bytes after a command or a finished answer, for the next consumer.
 * CommandKeyByName maps a letter to its control code.
 */
#include <gtest/gtest.h>

#include "tools/zorvterm/CommandKeys.h"

namespace zorv::term {
namespace {

// Each row uses a fresh CommandKeys with Ctrl-A (0x01) as the command key. After it, a letter in
// either case or held with Ctrl selects a command. A second command key sends one literal command
// key, and any other key closes the menu and is discarded.
TEST(CommandKeys, SplitsTypedKeysIntoLineBytesAndMenuCommands) {
    const struct {
        const char* what;
        std::string typed;
        std::string toLine;
        Command command;
        std::string left;  // kept for what the command asks
    } cases[] = {
        {"plain keys go to the line", "abc\r", "abc\r", Command::None, ""},
        {"Ctrl-A q quits", "x\x01q", "x", Command::Quit, ""},
        {"the command letter held with Ctrl means the same", "\x01\x11", "", Command::Quit, ""},
        {"upper case letters too",
         "\x01"
         "D555\r",
         "", Command::Dial, "555\r"},
        {"Ctrl-A twice sends Ctrl-A", "\x01\x01z", "\x01z", Command::None, ""},
        {"a key that is no command closes the menu and is dropped",
         "\x01"
         "9ab",
         "ab", Command::None, ""},
        {"Ctrl-C is a key for the line", "\x03", "\x03", Command::None, ""},
    };
    for (const auto& c : cases) {
        CommandKeys keys(0x01);
        std::string typed = c.typed;
        // Take returns at the command, so in the Dial row "555\r" stays in typed. Line bytes
        // before the command key come back in toLine.
        const CommandKeys::Result result = keys.Take(typed);
        EXPECT_EQ(result.toLine, c.toLine) << c.what;
        EXPECT_EQ(result.command, c.command) << c.what;
        EXPECT_EQ(typed, c.left) << c.what;
    }
}

// The command key ends the first read with menuOpened set and the menu still open. The letter in
// the next read then selects HangUp and closes the menu.
TEST(CommandKeys, TheMenuStaysOpenBetweenTwoReads) {
    CommandKeys keys(0x02);  // --command-key b
    std::string first = "hi\x02";
    const CommandKeys::Result opened = keys.Take(first);
    EXPECT_EQ(opened.toLine, "hi");
    EXPECT_TRUE(opened.menuOpened);
    EXPECT_TRUE(keys.MenuOpen());
    std::string second = "h";
    EXPECT_EQ(keys.Take(second).command, Command::HangUp);
    EXPECT_FALSE(keys.MenuOpen());
}

// Take returns Done at Enter and leaves later bytes in typed. It returns Cancelled on a lone
// Escape or on Ctrl-C, and Typing otherwise; Active() is true only while Typing. Backspace (0x7f)
// removes both bytes of 'é', Ctrl-U clears, and ESC [ D is skipped whole. A cancelled question
// still reports what was typed.
TEST(LineEditor, EditsTheAnswerAndTellsDoneFromCancelled) {
    const struct {
        const char* what;
        std::string typed;
        LineEditor::Outcome outcome;
        std::string answer;
        std::string left;
    } cases[] = {
        {"Enter takes the answer; the rest stays", "555-9678\rxyz", LineEditor::Outcome::Done, "555-9678", "xyz"},
        {"backspace takes back a whole UTF-8 character",
         "a\u00E9\x7f"
         "b\r",
         LineEditor::Outcome::Done, "ab", ""},
        {"Ctrl-U clears",
         "abc\x15"
         "d\r",
         LineEditor::Outcome::Done, "d", ""},
        {"arrow keys are skipped, not typed", "a\x1b[Db\r", LineEditor::Outcome::Done, "ab", ""},
        {"Escape alone drops the question", "abc\x1b", LineEditor::Outcome::Cancelled, "abc", ""},
        {"Ctrl-C drops the question",
         "ab\x03"
         "c",
         LineEditor::Outcome::Cancelled, "ab", "c"},
        {"without Enter it goes on", "ab", LineEditor::Outcome::Typing, "ab", ""},
    };
    for (const auto& c : cases) {
        LineEditor editor;
        // The prompt does not appear in Answer().
        editor.Start("Q: ");
        std::string typed = c.typed;
        EXPECT_EQ(editor.Take(typed), c.outcome) << c.what;
        EXPECT_EQ(editor.Answer(), c.answer) << c.what;
        EXPECT_EQ(typed, c.left) << c.what;
        EXPECT_EQ(editor.Active(), c.outcome == LineEditor::Outcome::Typing) << c.what;
    }
}

// Letters map to control codes in either case: 't' (0x74) gives 0x14 and 'A' (0x41) gives 0x01. A
// digit or a two-letter string is refused.
TEST(CommandKeyByName, TakesALetter) {
    char key = 0;
    EXPECT_TRUE(CommandKeyByName("t", key));
    EXPECT_EQ(key, 0x14);
    EXPECT_TRUE(CommandKeyByName("A", key));
    EXPECT_EQ(key, 0x01);
    EXPECT_FALSE(CommandKeyByName("1", key));
    EXPECT_FALSE(CommandKeyByName("ab", key));
}

}  // namespace
}  // namespace zorv::term
