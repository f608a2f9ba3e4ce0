// platform/platform.h: the PC services the system runs on: BIOS video and its memory, the
// console and keyboard, the mouse driver, DOS files and the heap. Everything above this
// interface speaks PC. A host makes these services real: platform/linux/ (a terminal and the
// Linux file system) or platform/windows/ (the Windows console and file system), both over the
// console code they share in platform/shared/; the unit tests' backend (tests/support/) stands
// in for the console over the host's files. The PC model (pc_machine.cpp, glyphs.cpp, heap.cpp)
// is linked by all of them.
#pragma once
#include <cstddef>
#include <cstdint>

// Video memory segments and the modes that select them.
constexpr uint16_t ColorSegment = 0xB800;
constexpr uint16_t MonoSegment = 0xB000;
constexpr uint8_t MonoTextMode = 7;
constexpr uint8_t ColorTextMode = 3;
constexpr uint32_t VideoMemorySize = 0x10000;

// The text screen the program draws on, whatever the size of the terminal or window showing it.
constexpr int PcScreenColumns = 80;
constexpr int PcScreenRows = 25;

// The adapter that answers the BIOS probes.
enum Pc_Adapter : uint8_t { AdapterMda = 0, AdapterCga = 1, AdapterEga = 2, AdapterVga = 3 };

// --- pc_machine.cpp: the emulated PC's display state, the same for every host ---

// The 64 KiB behind a video segment (B800h or B000h; any other segment gives B800h's). Any
// 16-bit offset lies inside, so no write can land outside the array.
uint8_t *Bios_Video_Memory(uint16_t segment);
uint8_t Bios_Video_Mode();  // interrupt 10h, AH = 0Fh: AL
uint8_t Bios_Active_Page(); // interrupt 10h, AH = 0Fh: BH
// Interrupt 10h, AH = 03h for a page: row DH and column DL (0-based) and the raw scan lines
// CH, CL of the cursor shape.
void Bios_Get_Cursor(uint8_t page, uint8_t &row, uint8_t &column, uint8_t &start_line,
                     uint8_t &end_line);
void Bios_Set_Cursor_Shape(uint8_t start_line, uint8_t end_line); // AH = 01h, CH and CL as given
uint8_t Bios_Probe_1C00();              // AX = 1C00h, CX = 0007h: AL (1Ch on a VGA)
uint8_t Bios_Probe_1200_32();           // AX = 1200h, BL = 32h: AL (12h on a VGA)
uint16_t Bios_Probe_12_10(uint16_t cx); // AH = 12h, BL = 10h: CX (changed on EGA/VGA)
void Cpu_Disable_Interrupts();
void Cpu_Enable_Interrupts();

void Console_Clear_Screen(); // every cell blank in the clearing attribute; cursor (1,1)
void Console_Place_Cursor(uint8_t column, uint8_t row); // 1-based; off the screen is ignored
uint8_t Console_Bottom_Row();                           // 0-based number of the last row
// Writes text at the cursor like a teletype in the clearing attribute: CR to column 1, LF to
// the next row (scrolling at the bottom), other bytes as glyphs. Used by the run-time error
// stop and the Ctrl-Break "^C".
void Console_Write_Text(const char *text, size_t length);

// --- the backend: console, keyboard, speaker, timing ---

// Run-time support: heap, exit handling, DOS critical-error and break handling. First of all.
void Dos_Start_Runtime();
// Takes the display: a mode other than 0-3 and 7 becomes mode 3; the attribute under the cursor,
// blink bit cleared, becomes the clearing attribute. Without a usable terminal the program ends
// here with a one-line message and exit code 1.
void Console_Start();
// True while a keystroke waits; it stays. Acts on a pending Ctrl-Break first.
bool Console_Key_Available();
// One character of the next keystroke: for an extended key 0, then its scan code on the next
// call; a keystroke with character and scan code both 0 reads as 3. Blocks. Acts on Ctrl-Break.
uint8_t Console_Read_Char();
void Console_Tone_On(uint16_t hertz);
void Console_Tone_Off();
void Console_Wait(uint32_t milliseconds);
uint8_t Port_Read_Cga_Status(); // port 3DAh: bit 0 display disabled, bit 3 retrace

// --- the backend: mouse driver (interrupt 33h) ---
uint16_t Mouse_Vector_Offset(); // the word at 000CCh: non-zero when a driver is there
uint16_t Mouse_Reset();         // function 0: AX, non-zero when installed
void Mouse_State(uint16_t &buttons, uint16_t &x, uint16_t &y); // function 3
void Mouse_Set_Position(uint16_t x, uint16_t y);               // function 4
uint16_t Mouse_Press_Count(uint16_t button); // function 5: presses since last call

// --- the backend: DOS ---
void Dos_Version(uint8_t &major, uint8_t &minor); // interrupt 21h, AH = 30h
uint8_t Dos_Share_Check();                     // interrupt 2Fh, AX = 1000h: AL (FFh when installed)
[[noreturn]] void Dos_Exit(uint8_t exit_code); // brings the terminal up to date and gives it back
// DOS with BREAK ON: every file call looks for a pending Ctrl-Break (a break key or signal)
// and acts on it as the keyboard calls do: "^C", exit code 255, the temporary file of a save
// under way removed, nothing saved. So no stage of a load or a save outlives a break.
void Dos_Check_Break();

// --- each host's files.cpp and replace.cpp: DOS files over the host's file system ---

// DOS error codes the system meets.
constexpr uint16_t DosInvalidFunction = 1;
constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosTooManyOpenFiles = 4;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosInvalidHandle = 6;
constexpr uint16_t DosInsufficientMemory = 8;
constexpr uint16_t DosInvalidData = 13;
constexpr uint16_t DosNotSameDevice = 17;
constexpr uint16_t DosNoMoreFiles = 18;
constexpr uint16_t DosSharingViolation = 32;
constexpr uint16_t DosFileExists = 80;
constexpr uint16_t DosDiskFull = 101;
constexpr uint16_t DosCriticalBase = 150; // plus the critical-error number
constexpr uint16_t DosWriteProtected = 150;
constexpr uint16_t DosDriveNotReady = 152;
constexpr uint16_t DosGeneralFailure = 162;

constexpr uint8_t FindAnyEntry = 0x3F; // read-only, hidden, system, label, directory, archive

// Interrupt 21h, AX = 440Bh: the pause and the retries used when an open or create meets a
// lock that another process holds on the file. Returns 0 or an error code.
uint16_t Dos_Set_Sharing_Retries(uint16_t pause, uint16_t retries);
// Function 4Eh: 0 when an entry matches the name (its first 79 characters; DOS wildcards * and
// ? in the last part) with the mask; dot files are hidden entries. 18 when nothing matches,
// 3 when the directory is not there.
uint16_t Dos_Find_First(const char *name, uint8_t attributes);
uint16_t Dos_Open_Read(const char *name, int &handle);                      // 0 or a DOS error code
uint16_t Dos_Read(int handle, void *bytes, uint16_t count, uint16_t &done); // done 0 at the end
uint16_t Dos_Write(int handle, const void *bytes, uint16_t count);          // short write: 101
uint16_t Dos_Close(int handle);
// True when the name (a symbolic link followed) is a directory: the run-time error's words.
bool Dos_Is_Directory(const char *name);

// What tells one state of a file from another: the file a name leads to (its device and file
// number, symbolic links followed), its size, the time its contents last changed and, where the
// host keeps it, the time its attributes last changed; or no file at all. Two looks at a file
// that nobody has touched in between give the same identity.
struct Dos_File_Identity {
    bool Exists = false;
    uint64_t Device = 0; // Windows: the volume's serial number
    uint64_t File = 0;   // the inode, or Windows' file index
    uint64_t Size = 0;
    int64_t Modified = 0; // nanoseconds; Windows: the last-write time
    int64_t Changed = 0;  // nanoseconds; 0 where the host keeps no such time (Windows)
};
bool Dos_Same_Identity(const Dos_File_Identity &one, const Dos_File_Identity &other);
// The identity of the file open on a handle of Dos_Open_Read.
uint16_t Dos_Handle_Identity(int handle, Dos_File_Identity &identity);
// The identity of the file the name leads to now, found as Dos_Open_Read finds it. A name that
// leads to no file (also a link to a file not made yet) gives 0 with Exists false; any other
// failure to look is its code, never taken for an absent file.
uint16_t Dos_Name_Identity(const char *name, Dos_File_Identity &identity);
// Whether a save of this program is under way beside the name: one of its temporary files there,
// held by a running editor. Waits, a bounded time, for that save to end (so that a name missed
// while another editor renames over it is looked up again) and returns true; false at once
// when there is none.
bool Dos_Wait_For_Save(const char *name);

// Replacing a file in one step: the new contents go to a temporary file created exclusively
// beside the target (a name of this program's own, with six random letters and digits: for
// dorvance.cfg, .dorvance.cfg.dorvcfg-XXXXXX.tmp), made as any program makes a file where there
// is none (mode 0666 under the umask or the directory's default access list, the group of a
// setgid directory), and given an existing target's permission bits, extended attributes,
// access list, owner and group; committing
// flushes it to the disk and renames it over the target, provided the name still holds the
// file that was opened (or, for a new file, still holds none; else 32). A symbolic link is
// followed where the system follows it for the process (else 5): the file it points to is
// replaced. A target without write permission bits is refused with 5 before anything is
// created, and one that another program has locked in any way with 32.
// Three targets are rewritten in place instead, as DOS always did: one with more than one hard
// link (a rename would leave the other names with the old contents), one in a directory
// where no temporary file may be made, and one whose owner, group or other attributes a new
// file cannot be given (nobody's file changes hands). Then
// the new contents are held in memory until the commit, which reads the old bytes, writes and
// flushes the new ones over them, and puts the old bytes back when any step fails.
// Attributes that a write takes away (a file capability) are given after the last write, before
// the flush. With Check_Expected set, the commit checks under the exclusive lock, just before
// the rename or the rewrite, that the target is still Expected (the same file unchanged, or
// still none); if not, nothing is written, Changed is set and the code is 32. A temporary file
// that another program removed before the rename sets Temp_Removed (the code is 2).
// Dos_Abandon_Replace may be called after any Dos_Begin_Replace, whether it or the commit
// failed or not; it does nothing twice.
struct Dos_Replacement {
    int Handle = -1; // the temporary file (or the in-memory one when in place), for Dos_Write
    int Target_Handle = -1; // the old file, held with an exclusive lock until the rename (or -1)
    bool In_Place = false;  // the target is rewritten through Target_Handle at the commit
    bool Check_Expected = false;
    Dos_File_Identity Expected;
    bool Changed = false;
    bool Temp_Removed = false;
    char Temp_Name[4096] = {};
    char Target_Name[4096] = {};
};
uint16_t Dos_Begin_Replace(const char *name, Dos_Replacement &replacement);
uint16_t Dos_Commit_Replace(Dos_Replacement &replacement); // on failure the temporary is removed
void Dos_Abandon_Replace(Dos_Replacement &replacement);    // close and remove the temporary

// --- heap.cpp: the program's heap, with the budget of a DOS program's free memory ---
constexpr uint32_t DefaultHeapBudget = 400000;
void Heap_Set_Budget(uint32_t bytes); // also frees every block still allocated
uint32_t Heap_Max_Avail();            // the largest block that can be allocated now
void *Heap_Alloc(uint32_t size);      // zero-filled; nullptr when it does not fit
void Heap_Free(void *block, uint32_t size);
