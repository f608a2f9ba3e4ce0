// app/config_file.cpp: the configuration record, the level table and the text file
// dorvance.cfg that holds them: fourteen CR LF lines, read as three kinds of line (text,
// number, level) and written back in one step, so that a failed save never costs the old file.
#include "app/app.h"

#include "platform/platform.h"
#include "startup/startup.h"

Config_Record Config;
Level_Table_Record Level_Table;
Dos_File_Identity Loaded_Config_File;
const char *const ConfigFileName = "dorvance.cfg";

constexpr uint8_t CharLf = 10;
constexpr uint8_t CharCr = 13;
constexpr uint8_t CharCtrlZ = 26; // ends a text file
constexpr uint8_t CharSpace = 32;
constexpr char LineEnd[] = "\r\n";

// Of a number token only this many characters count; the rest is read and dropped.
constexpr uint8_t NumberTokenLimit = 32;
static_assert(NumberTokenLimit <= ErrorTextLimit, "the run-time error's words show the token");

// The locations the run-time error stop reports: one per operation, plus the line number for
// the operations that happen line by line.
constexpr uint16_t LocationOpen = 0x0100;
constexpr uint16_t LocationRead = 0x0110;   // + line
constexpr uint16_t LocationNumber = 0x0130; // + line
constexpr uint16_t LocationClose = 0x0150;
constexpr uint16_t LocationCreate = 0x0200;
constexpr uint16_t LocationWrite = 0x0210; // + line whose output filled the buffer
constexpr uint16_t LocationFlush = 0x0230;
constexpr uint16_t LocationCommit = 0x0240;
constexpr uint16_t LocationCheck = 0x0300; // the look at the file at F10
// A load that finds no file while another editor saves beside it looks again this often at most.
constexpr int ConfigLooks = 5;

// Reading goes through a small buffer, so that a line of any length costs no more memory
// than the characters a field keeps.
constexpr uint16_t ReadBufferSize = 128;
constexpr int EndOfText = -1;

struct Config_Reader {
    int Handle;
    uint8_t Line; // the line being read (1-14), for the error location
    bool Ended;   // the end of the file or a Ctrl-Z has been met
    // The line of the file the next byte stands on, as a text editor counts them (CR LF, LF
    // alone and CR alone each end one), for the run-time error's words; blank lines before a
    // number make it differ from Line.
    uint32_t Text_Line;
    bool After_Cr;
    uint16_t Count;
    uint16_t Next;
    uint8_t Buffer[ReadBufferSize];
    bool Nul_Read = false; // a NUL byte came: see Load_Once
};
static Config_Reader Reader{-1, 0, false, 1, false, 0, 0, {}};

// Output goes through a buffer of the same size, written when full and at the end.
constexpr uint16_t WriteBufferSize = 128;

struct Config_Writer {
    Dos_Replacement Replacement;
    uint8_t Line;
    uint16_t Count;
    uint8_t Buffer[WriteBufferSize];
};
static Config_Writer Writer;

void Empty_Config() {
    Config = Config_Record{};
    Level_Table = Level_Table_Record{};
}

// --- Loading ---

[[noreturn]] static void Fail_Load(uint16_t code, uint16_t location) {
    // Given back before the stop, so that nothing of ours holds the file afterwards.
    if (Reader.Handle >= 0) Dos_Close(Reader.Handle);
    Reader.Handle = -1;
    Runtime_Error(code, location);
}

// The next byte without taking it; EndOfText at the end of the file or at a Ctrl-Z, and for
// ever after that.
static int Peek_Byte() {
    if (Reader.Ended) return EndOfText;
    if (Reader.Next == Reader.Count) {
        uint16_t done = 0;
        uint16_t code = Dos_Read(Reader.Handle, Reader.Buffer, ReadBufferSize, done);
        if (code != 0) {
            Error_Context.Line = Reader.Text_Line;
            Fail_Load(code, LocationRead + Reader.Line);
        }
        Reader.Count = done;
        Reader.Next = 0;
        if (done == 0) {
            Reader.Ended = true;
            return EndOfText;
        }
        for (uint16_t index = 0; index < done; ++index) {
            if (Reader.Buffer[index] == 0) Reader.Nul_Read = true;
        }
    }
    uint8_t byte = Reader.Buffer[Reader.Next];
    if (byte == CharCtrlZ) {
        Reader.Ended = true;
        return EndOfText;
    }
    return byte;
}

static void Take_Byte() {
    uint8_t byte = Reader.Buffer[Reader.Next++];
    bool line_end = byte == CharCr || (byte == CharLf && !Reader.After_Cr);
    if (line_end && Reader.Text_Line != UINT32_MAX) ++Reader.Text_Line;
    Reader.After_Cr = byte == CharCr;
}

// A text line: the characters up to the CR, the first Capacity of them kept; the line's end is
// the CR and one LF right after it. An LF alone is an ordinary character.
static void Read_String_Line(String_Ref field) {
    *field.Length = 0;
    for (;;) {
        int byte = Peek_Byte();
        if (byte == EndOfText) return;
        Take_Byte();
        if (byte == CharCr) break;
        if (*field.Length < field.Capacity) field.Text[(*field.Length)++] = static_cast<char>(byte);
    }
    if (Peek_Byte() == CharLf) Take_Byte();
}

// One text line of the file.
static void Load_String_Line(String_Ref field) {
    ++Reader.Line;
    Read_String_Line(field);
}

static void Skip_Line_Rest() {
    Short_String<0> nothing;
    Read_String_Line(Ref_Of(nothing));
}

// A number line: every byte up to 32 is passed over, across lines; then one token of bytes
// above 32, of which the first 32 count. Its low 16 bits are the value; no token before the
// end is 0. The rest of the line is passed over as a text line's.
static int16_t Load_Number_Line() {
    ++Reader.Line;
    int byte = Peek_Byte();
    while (byte != EndOfText && byte <= CharSpace) {
        Take_Byte();
        byte = Peek_Byte();
    }
    if (byte == EndOfText) return 0;
    uint32_t token_line = Reader.Text_Line;
    char token[NumberTokenLimit];
    uint8_t length = 0;
    bool cut = false;
    while (byte != EndOfText && byte > CharSpace) {
        if (length < NumberTokenLimit) {
            token[length++] = static_cast<char>(byte);
        } else {
            cut = true;
        }
        Take_Byte();
        byte = Peek_Byte();
    }
    // The token holds no blanks, so the number form is the one the form's fields are read in.
    String255 text;
    text.Assign(token, length);
    int32_t value = 0;
    if (!Parse_Integer_Text(text, value)) {
        Error_Context.Line = token_line;
        for (uint8_t index = 0; index < length; ++index) Error_Context.Text[index] = token[index];
        Error_Context.Text_Length = length;
        Error_Context.Text_Cut = cut;
        Fail_Load(InvalidNumericFormat, LocationNumber + Reader.Line);
    }
    Skip_Line_Rest();
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// A level line: a text line (up to 255 characters) split at spaces into the row's three
// values.
static void Load_Level_Line(Level_Entry &row) {
    ++Reader.Line;
    String255 line;
    Read_String_Line(Ref_Of(line));
    row.Old_Level = Extract_Word(1, 1, line);
    row.New_Level = Extract_Word(2, 1, line);
    row.New_Time = Extract_Word(3, 1, line);
}

bool Config_File_Found() {
    Loaded_Config_File = Dos_File_Identity{};
    // A miss is looked at twice: the other editor's rename may have ended, its temporary file
    // gone, between the look and the search for the save under way.
    bool second_look = false;
    for (int look = 1; look <= ConfigLooks; ++look) {
        if (File_Exists(ConfigFileName)) return true;
        if (!Dos_Wait_For_Save(ConfigFileName)) {
            if (second_look) return false;
            second_look = true;
        }
    }
    return false;
}

// One reading of the file; true when it is to be read again: the file under the name is no
// longer the one read, as it was when the reading began (changed or replaced meanwhile), or it
// held NUL bytes, which no typing in the form makes and which a FUSE file system (fusefat)
// gives for a file that another program renames at that moment.
static bool Load_Once() {
    int handle = -1;
    uint16_t code = Dos_Open_Read(ConfigFileName, handle);
    // Gone since it was found: another editor's rename, seen half-way on a share, is waited for.
    for (int look = 1;
         code == DosFileNotFound && look < ConfigLooks && Dos_Wait_For_Save(ConfigFileName);
         ++look) {
        code = Dos_Open_Read(ConfigFileName, handle);
    }
    if (code != 0) Runtime_Error(code, LocationOpen);
    Reader.Handle = handle;
    // The file as it is when the reading starts: a change while it is read shows at F10.
    code = Dos_Handle_Identity(handle, Loaded_Config_File);
    if (code != 0) Fail_Load(code, LocationOpen);
    Reader.Ended = false;
    Reader.Count = 0;
    Reader.Next = 0;
    Reader.Line = 0;
    Reader.Text_Line = 1;
    Reader.After_Cr = false;
    Reader.Nul_Read = false;

    Load_String_Line(Ref_Of(Config.Sysop_First_Name));
    Load_String_Line(Ref_Of(Config.Sysop_Last_Name));
    Load_String_Line(Ref_Of(Config.BBS_Name));
    Config.Call_Tries = Load_Number_Line();
    Config.Carrier_Wait_Secs = Load_Number_Line();
    Load_String_Line(Ref_Of(Config.Allow_LD_Callback));
    Load_String_Line(Ref_Of(Config.Auto_LD_Upgrade));
    Load_String_Line(Ref_Of(Config.Auto_LD_Level));
    for (uint8_t row = 1; row <= LevelRows; ++row) Level_Table.Rows[row] = Level_Entry{};
    for (uint8_t row = 1; row <= LevelRows; ++row) Load_Level_Line(Level_Table.Rows[row]);
    Load_String_Line(Ref_Of(Config.Let_User_Change));

    Reader.Handle = -1;
    code = Dos_Close(handle);
    if (code != 0) Runtime_Error(code, LocationClose);
    Dos_File_Identity now;
    code = Dos_Name_Identity(ConfigFileName, now);
    if (code != 0) Runtime_Error(code, LocationCheck);
    return Reader.Nul_Read || !Dos_Same_Identity(now, Loaded_Config_File);
}

void Load_Config() {
    Error_Context = Error_Context_Record{ConfigFileName, 0, {}, 0, false};
    // A file that changed while it was read is read again, after any save under way beside it;
    // one that keeps changing is left to the question at F10, and a file that really holds NUL
    // bytes is taken as it reads.
    for (int look = 1; Load_Once() && look < ConfigLooks; ++look) Dos_Wait_For_Save(ConfigFileName);
}

// --- Words of a level line ---

uint8_t Word_Start(uint8_t start, uint8_t n, const String255 &text) {
    if (text.Length == 0 || n == 0 || start > text.Length) return 0;
    uint8_t count = 0;
    bool between_words = true; // as if a space stood just before start
    // start 0 reads as position 1: there is no character before the first.
    for (uint16_t position = start == 0 ? 1 : start; position <= text.Length; ++position) {
        bool space = text.At(static_cast<uint8_t>(position)) == CharSpace;
        if (between_words && !space) {
            ++count;
            between_words = false;
            if (count == n) return static_cast<uint8_t>(position);
        } else if (!between_words && space) {
            between_words = true;
        }
    }
    return 0;
}

String255 Extract_Word(uint8_t n, uint8_t k, const String255 &text) {
    String255 result;
    if (text.Length == 0) return result;
    uint8_t first = Word_Start(1, n, text);
    if (first == 0) return result;
    // k + 1 beyond 255 cannot be reached by any text: no further word, as with 0.
    uint8_t next = k == UINT8_MAX ? 0 : Word_Start(first, static_cast<uint8_t>(k + 1), text);
    uint8_t last = text.Length;
    if (next != 0) {
        last = static_cast<uint8_t>(next - 1);
        while (last > first && text.At(last) == CharSpace) --last;
    }
    result.Assign(text.Text + first - 1, static_cast<size_t>(last - first + 1));
    return result;
}

// --- Saving ---

[[noreturn]] static void Fail_Save(uint16_t code, uint16_t location) {
    // The temporary file goes; dorvance.cfg keeps what it held, or stays absent.
    Dos_Abandon_Replace(Writer.Replacement);
    Runtime_Error(code, location);
}

static void Flush_Output(uint16_t location) {
    if (Writer.Count == 0) return;
    uint16_t code = Dos_Write(Writer.Replacement.Handle, Writer.Buffer, Writer.Count);
    Writer.Count = 0;
    if (code != 0) Fail_Save(code, location);
}

static void Put_Bytes(const char *text, size_t length) {
    for (size_t index = 0; index < length; ++index) {
        if (Writer.Count == WriteBufferSize) Flush_Output(LocationWrite + Writer.Line);
        Writer.Buffer[Writer.Count++] = static_cast<uint8_t>(text[index]);
    }
}

template <uint8_t Max> static void Put_String(const Short_String<Max> &text) {
    Put_Bytes(text.Text, text.Length);
}

static void End_Line() {
    Put_Bytes(LineEnd, sizeof LineEnd - 1);
    ++Writer.Line;
}

static void Put_Number_Line(int16_t value) {
    Put_String(Int_To_Text(value));
    End_Line();
}

template <uint8_t Max> static void Put_String_Line(const Short_String<Max> &text) {
    Put_String(text);
    End_Line();
}

bool Config_File_Unchanged(Dos_File_Identity &now) {
    Error_Context = Error_Context_Record{ConfigFileName, 0, {}, 0, false};
    uint16_t code = Dos_Name_Identity(ConfigFileName, now);
    if (code != 0) Runtime_Error(code, LocationCheck);
    return Dos_Same_Identity(now, Loaded_Config_File);
}

bool Save_Config(const Dos_File_Identity *expected) {
    Error_Context = Error_Context_Record{ConfigFileName, 0, {}, 0, false};
    Writer.Count = 0;
    Writer.Line = 1;
    uint16_t code = Dos_Begin_Replace(ConfigFileName, Writer.Replacement);
    if (code != 0) Fail_Save(code, LocationCreate);
    if (expected != nullptr) {
        Writer.Replacement.Check_Expected = true;
        Writer.Replacement.Expected = *expected;
    }

    Put_String_Line(Config.Sysop_First_Name);
    Put_String_Line(Config.Sysop_Last_Name);
    Put_String_Line(Config.BBS_Name);
    Put_Number_Line(Config.Call_Tries);
    Put_Number_Line(Config.Carrier_Wait_Secs);
    Put_String_Line(Config.Allow_LD_Callback);
    Put_String_Line(Config.Auto_LD_Upgrade);
    Put_String_Line(Config.Auto_LD_Level);
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        const Level_Entry &entry = Level_Table.Rows[row];
        Put_String(entry.Old_Level);
        Put_Bytes(" ", 1);
        Put_String(entry.New_Level);
        Put_Bytes(" ", 1);
        Put_String(entry.New_Time);
        End_Line();
    }
    Put_String_Line(Config.Let_User_Change);

    Flush_Output(LocationFlush);
    code = Dos_Commit_Replace(Writer.Replacement);
    if (code != 0 && Writer.Replacement.Changed) {
        Dos_Abandon_Replace(Writer.Replacement);
        return false;
    }
    Error_Context.Temp_Removed = Writer.Replacement.Temp_Removed;
    if (code != 0) Fail_Save(code, LocationCommit);
    return true;
}
