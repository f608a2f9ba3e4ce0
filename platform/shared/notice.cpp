// platform/shared/notice.cpp: the notice shown instead of the screen while the terminal (or
// the Windows console window) is smaller than the form needs, and what typed input does then.
// Its layout and its reading of input are pure (sizes in, the lines and places out; input in,
// what it asks for out), and both hosts draw it with them; the answers to that input (the
// beep, the way out on Esc) come last.
#include "platform/shared/shared.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t EscKeystroke = 0x011B;
constexpr uint16_t NoticeBeepHertz = 750; // the form's own beep

} // namespace

bool Notice_Needed(int columns, int rows) {
    return columns < NeededColumns || rows < NeededRows;
}

int Notice_Layout(int columns, int rows, Notice_Line (&lines)[NoticeLineCount],
                  const char *screen_name) {
    char first_line[NoticeLineBytes];
    std::snprintf(first_line, sizeof first_line, "The %s is too small for the form.", screen_name);
    char size_line[NoticeLineBytes];
    std::snprintf(size_line, sizeof size_line, "It needs %d x %d and has %d x %d.", NeededColumns,
                  NeededRows, columns, rows);
    const char *const texts[NoticeLineCount] = {first_line, size_line,
                                                "Enlarge it to go on editing,",
                                                "or press Esc to quit without saving."};
    int top = rows > NoticeLineCount ? (rows - NoticeLineCount) / 2 : 0;
    int count = 0;
    for (; count < NoticeLineCount && top + count < rows; ++count) {
        Notice_Line &line = lines[count];
        std::snprintf(line.Text, sizeof line.Text, "%s", texts[count]);
        int length = static_cast<int>(std::strlen(line.Text));
        if (length > columns) length = columns;
        line.Text[length] = '\0';
        line.Length = length;
        line.Column = (columns - length) / 2;
        line.Row = top + count;
    }
    return count;
}

Notice_Input Notice_Take_Input(std::vector<Shared_Input> &inputs) {
    Notice_Input asked = {false, false};
    size_t kept = 0;
    for (const Shared_Input &input : inputs) {
        if (input.Kind == InputBreak) {
            inputs[kept++] = input;
        } else if (input.Kind == InputKeystroke && input.Keystroke == EscKeystroke) {
            asked.Escape = true;
        } else if (input.Kind == InputKeystroke) {
            asked.Beep = true;
        }
    }
    inputs.resize(kept);
    return asked;
}

void Answer_Notice_Input(std::vector<Shared_Input> &inputs) {
    Notice_Input asked = Notice_Take_Input(inputs);
    if (asked.Escape) Notice_Escape = true;
    if (asked.Beep) {
        // A burst of keys rings the bell once (see Console_Tone_On).
        Console_Tone_On(NoticeBeepHertz);
        Console_Tone_Off();
    }
}

void Check_Notice_Escape() {
    if (!Notice_Escape) return;
    Notice_Escape = false;
    Keyboard_Buffer.clear();
    Pending_Scan = -1;
    Console_Clear_Screen();
    Dos_Exit(0);
}
