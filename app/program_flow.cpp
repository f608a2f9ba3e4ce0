// app/program_flow.cpp: one run of the editor, from the start-up of every subsystem to the
// two ways out, and the run-time error stop that file failures end in.
#include "app/app.h"

#include <cstdio>
#include <cstring>

#include "form/form.h"
#include "keyboard/keyboard.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "startup/startup.h"

// The segment half of every location that the run-time error stop prints: the editor's code.
constexpr uint16_t CodeSegment = 0x0001;
// The words' line fits a row of the screen with the cursor after it.
constexpr size_t WordsLimit = 79;

Error_Context_Record Error_Context{nullptr, 0, {}, 0, false};

// What a DOS code means for the file, in words; nullptr for a code without words of its own.
static const char *Error_Cause(uint16_t code) {
    switch (code) {
    case DosInvalidFunction:
        return "operation not supported by the file system";
    case DosFileNotFound:
        return "file not found";
    case DosPathNotFound:
        return "path not found (is the current directory still there?)";
    case DosTooManyOpenFiles:
        return "too many open files";
    case DosAccessDenied:
        return "permission denied";
    case DosInsufficientMemory:
        return "not enough memory";
    case DosSharingViolation:
        return "locked by another program";
    case DosDiskFull:
        return "disk full (or the file size limit reached)";
    case DosWriteProtected:
        return "read-only file system";
    case DosDriveNotReady:
        return "device not ready";
    case DosGeneralFailure:
        return "I/O error";
    default:
        return nullptr;
    }
}

struct Words_Buffer {
    char *Text;
    size_t Size;
    size_t Length;
};

static void Put_Words(Words_Buffer &out, const char *text) {
    for (; *text != '\0' && out.Length + 1 < out.Size; ++text) out.Text[out.Length++] = *text;
    out.Text[out.Length] = '\0';
}

// The text read, quoted, its bytes shown as Shown_Byte shows them, cut with "..." so that the
// suffix after it still fits the line.
static void Put_Quoted_Text(Words_Buffer &out, size_t suffix_length) {
    size_t budget = WordsLimit > out.Length + suffix_length + 5
                        ? WordsLimit - out.Length - suffix_length - 5 // the quotes and "..."
                        : 0;
    Put_Words(out, "\"");
    size_t used = 0;
    bool cut = Error_Context.Text_Cut;
    for (uint8_t index = 0; index < Error_Context.Text_Length; ++index) {
        char piece[ShownByteMost + 1];
        size_t length = Shown_Byte(static_cast<unsigned char>(Error_Context.Text[index]), piece);
        if (used + length > budget) {
            cut = true;
            break;
        }
        Put_Words(out, piece);
        used += length;
    }
    if (cut) Put_Words(out, "...");
    Put_Words(out, "\"");
}

size_t Runtime_Error_Words(uint16_t code, char *words, size_t size) {
    if (size == 0) return 0;
    Words_Buffer out{words, size < WordsLimit + 1 ? size : WordsLimit + 1, 0};
    words[0] = '\0';
    Put_Words(out, "dorvcfg: ");
    const char *file = Error_Context.File_Name;
    if (file != nullptr && Error_Context.Temp_Removed) {
        Put_Words(out, "the temporary file beside ");
        Put_Words(out, file);
        Put_Words(out, " was removed by another program");
        return out.Length;
    }
    if (file != nullptr) Put_Words(out, file);
    if (code == DosAccessDenied && file != nullptr && Dos_Is_Directory(file)) {
        Put_Words(out, " is a directory");
        return out.Length;
    }
    if (file != nullptr && Error_Context.Line != 0) {
        char line[24];
        std::snprintf(line, sizeof line, ", line %lu",
                      static_cast<unsigned long>(Error_Context.Line));
        Put_Words(out, line);
    }
    if (file != nullptr) Put_Words(out, ": ");
    if (code == InvalidNumericFormat) {
        static const char suffix[] = " is not a number";
        Put_Quoted_Text(out, sizeof suffix - 1);
        Put_Words(out, suffix);
        return out.Length;
    }
    const char *cause = Error_Cause(code);
    if (cause != nullptr) {
        Put_Words(out, cause);
    } else {
        char other[40];
        std::snprintf(other, sizeof other, "file operation failed (DOS error %u)",
                      static_cast<unsigned>(code));
        Put_Words(out, other);
    }
    return out.Length;
}

void Runtime_Error(uint16_t code, uint16_t location) {
    // The message gets a screen of its own, whether the stop came while loading (the form is
    // drawn) or while saving (the screen is already clear): its own top row, the words on the
    // row below, and the cursor on the row below them, where the shell's prompt follows.
    Console_Clear_Screen();
    char message[48];
    int length = std::snprintf(message, sizeof message, "Runtime error %03u at %04X:%04X.\r\n",
                               static_cast<unsigned>(code), static_cast<unsigned>(CodeSegment),
                               static_cast<unsigned>(location));
    Console_Write_Text(message, static_cast<size_t>(length));
    char words[WordsLimit + 3];
    size_t words_length = Runtime_Error_Words(code, words, WordsLimit + 1);
    words[words_length++] = '\r';
    words[words_length++] = '\n';
    Console_Write_Text(words, words_length);
    Dos_Exit(static_cast<uint8_t>(code));
}

void Start_Subsystems() {
    Dos_Start_Runtime();
    Console_Start();
    Detect_Video();
    Startup_Environment_Start();
    Init_Key_Reader();
    Window_Start();
    Form_Engine_Start();
}

// The question on row 24 when dorvance.cfg is no longer what the editor loaded.
static const char *const ChangedQuestion =
    "dorvance.cfg was changed by another program. Replace it? (Y/N)";

// Whether the save may go on: at once when the file is the one loaded (or still none); else the
// answer to the question, Y (or y) being yes. always_ask: the file was seen changed under the
// save's lock, so that the question is put whatever the look finds.
static bool Replace_Confirmed(bool always_ask) {
    Dos_File_Identity now;
    if (Config_File_Unchanged(now) && !always_ask) return true;
    Form_Beep();
    uint8_t key = Show_Prompt(ChangedQuestion);
    if (key != 'Y' && key != 'y') return false;
    Loaded_Config_File = now; // what the sysop agreed to replace
    return true;
}

// The whole screen, kept while a save runs on the cleared screen, for the form to come back to
// when the save finds the file changed.
static uint8_t Form_Screen[PcScreenColumns * PcScreenRows * 2];

void Run_Program() {
    Start_Subsystems();

    Console_Clear_Screen();
    Draw_Config_Screen();

    Empty_Config();
    if (Config_File_Found()) Load_Config();

    uint8_t key = Edit_Config();
    bool changed_at_save = false;
    for (;;) {
        if (key == KeyEsc) {
            // Abandoned: the file is neither opened nor changed.
            Console_Clear_Screen();
            Dos_Exit(0);
        }
        // Every other ending key saves, the mouse's right button included; N or Esc to the
        // question goes back to the form, nothing written.
        if (!Replace_Confirmed(changed_at_save)) {
            changed_at_save = false;
            key = Resume_Config_Form();
            continue;
        }
        uint8_t rows = Screen_Rows < PcScreenRows ? Screen_Rows : PcScreenRows;
        uint8_t column, row, start_line, end_line;
        Get_Cursor(column, row, start_line, end_line);
        Save_Rect(1, 1, PcScreenColumns, rows, Form_Screen);
        Console_Clear_Screen();
        if (Save_Config(&Loaded_Config_File)) break;
        // Changed again between the question and the save's lock: asked again.
        Restore_Rect(1, 1, PcScreenColumns, rows, Form_Screen);
        Place_Cursor(column, row);
        changed_at_save = true;
    }
    Release_Config_Form();
    Console_Clear_Screen();
    Console_Place_Cursor(1, 5);
    Dos_Exit(0);
}
