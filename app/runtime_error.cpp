// app/runtime_error.cpp: the run-time error stop that file failures end in, and its words:
// the code, the file in hand, the line and the text read there.
#include "app/app.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "text/text.h"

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
