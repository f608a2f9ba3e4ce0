// console_dump.exe: the test's eye on a console window. It attaches to the console of the
// newest process of the name given (the batch file that runs the editor there, so that the
// screen it leaves can be read after it ends) and writes what that console holds to a file:
// the screen buffer's and the window's sizes, the cursor's place (in the window) and its size
// and visibility, the input mode, and every cell of the window, its character and attribute.
//
// Usage: console_dump <process name> <output file>
//        console_dump --mouse <output file>
// Exit status 0 when the file is written, 1 when there is no such process or console.
// With --mouse it reads its own console's input until Esc and writes the cell of each mouse
// movement, one "column row" a line, as it comes: the test finds out so where the cells of a
// console window lie on the X screen.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

DWORD Newest_Process(const wchar_t *name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, name) == 0 && entry.th32ProcessID > found)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

void Put_Utf8(std::string &out, wchar_t unit) {
    char bytes[8];
    int length = WideCharToMultiByte(CP_UTF8, 0, &unit, 1, bytes, sizeof bytes, nullptr, nullptr);
    if (length <= 0 || unit == 0) {
        out += ' ';
    } else {
        out.append(bytes, static_cast<size_t>(length));
    }
}

int Log_Mouse(const wchar_t *name) {
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE ||
        !SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS))
        return 1;
    FILE *file = _wfopen(name, L"wb");
    if (file == nullptr) return 1;
    INPUT_RECORD record;
    DWORD count = 0;
    while (ReadConsoleInputW(input, &record, 1, &count) && count == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE)
            break;
        if (record.EventType != MOUSE_EVENT) continue;
        const COORD at = record.Event.MouseEvent.dwMousePosition;
        std::fprintf(file, "%d %d\n", at.X, at.Y);
        std::fflush(file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: console_dump <process name> | --mouse <output file>\n");
        return 2;
    }
    if (std::wcscmp(argv[1], L"--mouse") == 0) return Log_Mouse(argv[2]);
    DWORD process = Newest_Process(argv[1]);
    if (process == 0) return 1;
    FreeConsole();
    if (!AttachConsole(process)) return 1;
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    CONSOLE_CURSOR_INFO cursor;
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &info) ||
        !GetConsoleCursorInfo(output, &cursor) || !GetConsoleMode(input, &mode))
        return 1;
    const SMALL_RECT window = info.srWindow;
    const int columns = window.Right - window.Left + 1;
    const int rows = window.Bottom - window.Top + 1;
    std::vector<CHAR_INFO> cells(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    COORD size = {static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
    COORD from = {0, 0};
    SMALL_RECT region = window;
    if (!ReadConsoleOutputW(output, cells.data(), size, from, &region)) return 1;

    std::string text;
    char line[128];
    std::snprintf(line, sizeof line, "buffer %d %d\nwindow %d %d %d %d\n", info.dwSize.X,
                  info.dwSize.Y, window.Left, window.Top, columns, rows);
    text += line;
    std::snprintf(line, sizeof line, "cursor %d %d %lu %d\nmode %lu\n",
                  info.dwCursorPosition.X - window.Left, info.dwCursorPosition.Y - window.Top,
                  static_cast<unsigned long>(cursor.dwSize), cursor.bVisible ? 1 : 0,
                  static_cast<unsigned long>(mode));
    text += line;
    for (int row = 0; row < rows; ++row) {
        std::string characters = "t|";
        std::string attributes = "a ";
        for (int column = 0; column < columns; ++column) {
            const CHAR_INFO &cell = cells[static_cast<size_t>(row * columns + column)];
            Put_Utf8(characters, cell.Char.UnicodeChar);
            std::snprintf(line, sizeof line, "%02x", cell.Attributes & 0xFF);
            attributes += line;
        }
        text += characters + "|\n" + attributes + "\n";
    }
    FILE *file = _wfopen(argv[2], L"wb");
    if (file == nullptr) return 1;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
    return written ? 0 : 1;
}
