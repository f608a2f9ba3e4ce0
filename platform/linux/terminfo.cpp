// platform/linux/terminfo.cpp: the facts that terminfo knows about the terminal, read
// straight from its compiled description. The file is looked for where the terminfo library
// looks, read whole into one buffer and its capabilities are looked up in place; the few
// dozen that the backend asks for once need none of the library's tables, allocations or
// checks of the user's ids, which cost more than everything else the console does at start.
//
// The compiled format (term(5)): a header of six 16-bit little-endian numbers (magic, the size
// of the names, the counts of flags, numbers and strings, the size of the string table), the
// names, a byte per flag, an even boundary, the numbers (16 bits, or 32 bits under the newer
// magic), a 16-bit offset per string into the string table, the table. After another even
// boundary the extended capabilities may follow: a header of five numbers (the counts of
// flags, numbers and strings, the count of the table's items and its size), their values as
// above (an offset for each string and then one for each name), and a table that holds the
// string values and then the names of all of them.
#include "platform/linux/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/auxv.h>)
#include <sys/auxv.h>
#endif

namespace {

// The largest description the library reads, what the string table's 16-bit offsets reach,
// in either format: term(5) holds the legacy format to 4096 bytes, but the library compiles
// and reads longer ones of it too. A longer file is no description and is not read.
constexpr size_t MaxEntryBytes = 32768;
constexpr int LegacyMagic = 0432; // numbers of 16 bits
constexpr int WideMagic = 01036;  // numbers of 32 bits
constexpr size_t HeaderBytes = 12;
constexpr size_t ExtendedHeaderBytes = 10;
constexpr size_t PathBytes = 4096;

// The standard capabilities the backend asks for, at their places in the standard order.
enum Capability_Kind : uint8_t { CapabilityFlag, CapabilityNumber, CapabilityString };
struct Standard_Capability {
    const char *Name;
    Capability_Kind Kind;
    int Index;
};
constexpr Standard_Capability StandardCapabilities[] = {
    {"gn", CapabilityFlag, 6},        {"hc", CapabilityFlag, 7},
    {"bce", CapabilityFlag, 28},      {"cols", CapabilityNumber, 0},
    {"it", CapabilityNumber, 1},      {"lines", CapabilityNumber, 2},
    {"colors", CapabilityNumber, 13}, {"cr", CapabilityString, 2},
    {"el", CapabilityString, 6},      {"hpa", CapabilityString, 8},
    {"cup", CapabilityString, 10},    {"cud1", CapabilityString, 11},
    {"cub1", CapabilityString, 14},   {"ech", CapabilityString, 37},
    {"kdch1", CapabilityString, 59},  {"kcud1", CapabilityString, 61},
    {"kf1", CapabilityString, 66},    {"kf10", CapabilityString, 67},
    {"kf2", CapabilityString, 68},    {"kf3", CapabilityString, 69},
    {"kf4", CapabilityString, 70},    {"kf5", CapabilityString, 71},
    {"kf6", CapabilityString, 72},    {"kf7", CapabilityString, 73},
    {"kf8", CapabilityString, 74},    {"kf9", CapabilityString, 75},
    {"khome", CapabilityString, 76},  {"kich1", CapabilityString, 77},
    {"kcub1", CapabilityString, 79},  {"knp", CapabilityString, 81},
    {"kpp", CapabilityString, 82},    {"kcuf1", CapabilityString, 83},
    {"kcuu1", CapabilityString, 87},  {"rmkx", CapabilityString, 88},
    {"smkx", CapabilityString, 89},   {"cud", CapabilityString, 107},
    {"cub", CapabilityString, 111},   {"cuf", CapabilityString, 112},
    {"cuu", CapabilityString, 114},   {"rep", CapabilityString, 121},
    {"vpa", CapabilityString, 127},   {"ht", CapabilityString, 134},
    {"kcbt", CapabilityString, 148},  {"kend", CapabilityString, 164},
    {"kf11", CapabilityString, 216},  {"kf12", CapabilityString, 217},
    {"kmous", CapabilityString, 355},
};

// One set of capabilities, the standard or the extended, as places in the entry's buffer.
struct Capability_Table {
    const uint8_t *Flags;
    int Flag_Count;
    const uint8_t *Numbers;
    int Number_Count;
    const uint8_t *Offsets; // the strings' offsets into Strings
    int String_Count;
    const char *Strings;
    int String_Bytes;
    // The extended set only: the names of its flags, numbers and strings, in that order.
    const uint8_t *Name_Offsets;
    const char *Names;
    int Name_Bytes;
};

uint8_t Entry[MaxEntryBytes];
bool Entry_Loaded = false;
int Number_Bytes = 2;
Capability_Table Standard{};
Capability_Table Extended{};

int Short_At(const uint8_t *at) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
}

int Number_At(const uint8_t *at) {
    if (Number_Bytes == 2) return Short_At(at);
    return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                static_cast<uint32_t>(at[2]) << 16 |
                                static_cast<uint32_t>(at[3]) << 24);
}

// The string at offset in a table, or nullptr when the offset says absent (-1) or cancelled
// (-2), or leads outside the table or to no terminating NUL inside it.
const char *String_In(const char *table, int table_bytes, int offset) {
    if (offset < 0 || offset >= table_bytes) return nullptr;
    const void *end = std::memchr(table + offset, '\0', static_cast<size_t>(table_bytes - offset));
    return end == nullptr ? nullptr : table + offset;
}

bool Counts_Valid(std::initializer_list<int> counts) {
    for (int count : counts)
        if (count < 0) return false;
    return true;
}

// Places a table's flags, numbers and string offsets (offsets of them) from position on, as
// both sets lay them out; returns where the string table begins.
size_t Lay_Out(Capability_Table &table, size_t position, int flags, int numbers, int strings,
               int offsets) {
    table.Flags = Entry + position;
    table.Flag_Count = flags;
    position += static_cast<size_t>(flags);
    if (position % 2 != 0) ++position; // the numbers begin on an even boundary
    table.Numbers = Entry + position;
    table.Number_Count = numbers;
    position += static_cast<size_t>(numbers) * static_cast<size_t>(Number_Bytes);
    table.Offsets = Entry + position;
    table.String_Count = strings;
    return position + static_cast<size_t>(offsets) * 2;
}

// Reads the extended capabilities from at on; leaves them empty when they are not there or
// do not add up.
void Parse_Extended(size_t at, size_t length) {
    Extended = Capability_Table{};
    if (at % 2 != 0) ++at;
    if (at + ExtendedHeaderBytes > length) return;
    const uint8_t *header = Entry + at;
    int flags = Short_At(header);
    int numbers = Short_At(header + 2);
    int strings = Short_At(header + 4);
    int items = Short_At(header + 6);
    int table_bytes = Short_At(header + 8);
    if (!Counts_Valid({flags, numbers, strings, items, table_bytes})) return;
    // An offset for each string's value, then one for each name; the items are the strings
    // the table holds (the values present and the names).
    int offsets = strings + flags + numbers + strings;
    Capability_Table table{};
    size_t position = Lay_Out(table, at + ExtendedHeaderBytes, flags, numbers, strings, offsets);
    table.Name_Offsets = table.Offsets + static_cast<size_t>(strings) * 2;
    if (position + static_cast<size_t>(table_bytes) > length) return;
    table.Strings = reinterpret_cast<const char *>(Entry + position);
    // The names follow the last of the values.
    int names_from = 0;
    for (int i = 0; i < strings; ++i) {
        const char *value = String_In(table.Strings, table_bytes, Short_At(table.Offsets + 2 * i));
        if (value == nullptr) continue;
        int end =
            static_cast<int>(value - table.Strings) + static_cast<int>(std::strlen(value)) + 1;
        if (end > names_from) names_from = end;
    }
    table.String_Bytes = table_bytes;
    table.Names = table.Strings + names_from;
    table.Name_Bytes = table_bytes - names_from;
    Extended = table;
}

bool Parse_Entry(size_t length) {
    Standard = Capability_Table{};
    Extended = Capability_Table{};
    if (length < HeaderBytes) return false;
    int magic = Short_At(Entry);
    if (magic != LegacyMagic && magic != WideMagic) return false;
    Number_Bytes = magic == WideMagic ? 4 : 2;
    int name_bytes = Short_At(Entry + 2);
    int flags = Short_At(Entry + 4);
    int numbers = Short_At(Entry + 6);
    int strings = Short_At(Entry + 8);
    int table_bytes = Short_At(Entry + 10);
    if (!Counts_Valid({name_bytes, flags, numbers, strings, table_bytes})) return false;
    Capability_Table table{};
    size_t position = Lay_Out(table, HeaderBytes + static_cast<size_t>(name_bytes), flags, numbers,
                              strings, strings);
    if (position + static_cast<size_t>(table_bytes) > length) return false;
    table.Strings = reinterpret_cast<const char *>(Entry + position);
    table.String_Bytes = table_bytes;
    Standard = table;
    Parse_Extended(position + static_cast<size_t>(table_bytes), length);
    return true;
}

// Reads the file into the buffer and takes it when it is a description. Only a regular file
// is read: the open waits for nothing (a FIFO's writer, a terminal's carrier) and takes no
// controlling terminal, and anything else (a FIFO, a device, a link to /dev/tty) is passed
// over unread, as is a file longer than any description.
bool Load_File(const char *path) {
    int file = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        if ((errno == EMFILE || errno == ENFILE || errno == ENOMEM) && Terminfo_Error == 0)
            Terminfo_Error = errno;
        return false;
    }
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > static_cast<off_t>(MaxEntryBytes)) {
        close(file);
        return false;
    }
    size_t length = 0;
    bool too_long = false;
    for (;;) {
        if (length == MaxEntryBytes) { // the file grew since fstat
            char probe;
            too_long = read(file, &probe, 1) > 0;
            break;
        }
        ssize_t got = read(file, Entry + length, MaxEntryBytes - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<size_t>(got);
    }
    close(file);
    return !too_long && Parse_Entry(length);
}

// Joins the parts into path; false when they do not fit.
bool Join_Path(char (&path)[PathBytes], std::initializer_list<const char *> parts) {
    size_t length = 0;
    for (const char *part : parts) {
        size_t part_length = std::strlen(part);
        if (length + part_length >= PathBytes) return false;
        std::memcpy(path + length, part, part_length);
        length += part_length;
    }
    path[length] = '\0';
    return true;
}

// The description in one directory of the database: under the name's first character, or,
// where the file system ignores case (and the terminfo library files it so), under that
// character's code in hex.
bool Load_From(const char *directory, const char *term) {
    if (directory == nullptr || directory[0] == '\0') return false;
    char path[PathBytes];
#if defined(__APPLE__) || defined(__CYGWIN__)
    static const char HexDigits[] = "0123456789abcdef";
    unsigned char code = static_cast<unsigned char>(term[0]);
    const char hex[] = {HexDigits[code >> 4], HexDigits[code & 0xF], '\0'};
    if (Join_Path(path, {directory, "/", hex, "/", term}) && Load_File(path)) return true;
#endif
    const char letter[] = {term[0], '\0'};
    return Join_Path(path, {directory, "/", letter, "/", term}) && Load_File(path);
}

// Whether the environment may say where to look: not in a program running with more rights
// than its user's (set-user-ID or set-group-ID).
bool Environment_Trusted() {
#if __has_include(<sys/auxv.h>) && defined(AT_SECURE)
    return getauxval(AT_SECURE) == 0;
#else
    return getuid() == geteuid() && getgid() == getegid();
#endif
}

// The places the terminfo library looks, in its order: $TERMINFO, ~/.terminfo, the list in
// $TERMINFO_DIRS (an empty element is the system's database), then the system's own places.
bool Load_Description(const char *term) {
    static const char *const SystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                                    "/usr/share/terminfo", "/usr/lib/terminfo"};
    if (Environment_Trusted()) {
        if (Load_From(std::getenv("TERMINFO"), term)) return true;
        const char *home = std::getenv("HOME");
        char directory[PathBytes];
        if (home != nullptr && home[0] != '\0' && Join_Path(directory, {home, "/.terminfo"}) &&
            Load_From(directory, term))
            return true;
        const char *list = std::getenv("TERMINFO_DIRS");
        while (list != nullptr) {
            const char *colon = std::strchr(list, ':');
            size_t length =
                colon == nullptr ? std::strlen(list) : static_cast<size_t>(colon - list);
            if (length == 0) {
                if (Load_From("/usr/share/terminfo", term)) return true;
            } else if (length < sizeof directory) {
                std::memcpy(directory, list, length);
                directory[length] = '\0';
                if (Load_From(directory, term)) return true;
            }
            list = colon == nullptr ? nullptr : colon + 1;
        }
    }
    for (const char *directory : SystemDirectories)
        if (Load_From(directory, term)) return true;
    return false;
}

const Standard_Capability *Find_Standard(const char *name) {
    for (const Standard_Capability &capability : StandardCapabilities)
        if (std::strcmp(capability.Name, name) == 0) return &capability;
    return nullptr;
}

// The place among the extended capabilities of the given kind, or -1.
int Find_Extended(const char *name, Capability_Kind kind) {
    const Capability_Table &table = Extended;
    if (table.Names == nullptr) return -1;
    int first = kind == CapabilityFlag     ? 0
                : kind == CapabilityNumber ? table.Flag_Count
                                           : table.Flag_Count + table.Number_Count;
    int count = kind == CapabilityFlag     ? table.Flag_Count
                : kind == CapabilityNumber ? table.Number_Count
                                           : table.String_Count;
    for (int i = 0; i < count; ++i) {
        const char *entry_name = String_In(table.Names, table.Name_Bytes,
                                           Short_At(table.Name_Offsets + 2 * (first + i)));
        if (entry_name != nullptr && std::strcmp(entry_name, name) == 0) return i;
    }
    return -1;
}

// Where a capability of the kind is, in which table; false when the entry has none.
bool Locate(const char *name, Capability_Kind kind, const Capability_Table *&table, int &index) {
    if (!Entry_Loaded) return false;
    const Standard_Capability *standard = Find_Standard(name);
    if (standard != nullptr) {
        table = &Standard;
        index = standard->Kind == kind ? standard->Index : -1;
    } else {
        table = &Extended;
        index = Find_Extended(name, kind);
    }
    if (index < 0) return false;
    int count = kind == CapabilityFlag     ? table->Flag_Count
                : kind == CapabilityNumber ? table->Number_Count
                                           : table->String_Count;
    return index < count;
}

} // namespace

int Terminfo_Error = 0;

bool Terminfo_Setup(const char *term) {
    // As the terminfo library: no empty name, no "." or "..", nothing that leads elsewhere.
    Entry_Loaded = false;
    Terminfo_Error = 0;
    if (term == nullptr || term[0] == '\0' || std::strcmp(term, ".") == 0 ||
        std::strcmp(term, "..") == 0 || std::strchr(term, '/') != nullptr ||
        std::strlen(term) >= PathBytes / 2)
        return false;
    Entry_Loaded = Load_Description(term);
    // As the library, a generic type ("I need something more specific") and a hard-copy
    // terminal are no terminal to run on.
    if (Entry_Loaded && (Terminfo_Flag("gn") || Terminfo_Flag("hc"))) Entry_Loaded = false;
    return Entry_Loaded;
}

const char *Terminfo_String(const char *capability) {
    const Capability_Table *table = nullptr;
    int index = -1;
    if (!Locate(capability, CapabilityString, table, index)) return nullptr;
    return String_In(table->Strings, table->String_Bytes, Short_At(table->Offsets + 2 * index));
}

int Terminfo_Number(const char *capability) {
    const Capability_Table *table = nullptr;
    int index = -1;
    if (!Locate(capability, CapabilityNumber, table, index)) return -1;
    int value = Number_At(table->Numbers + static_cast<size_t>(index) * Number_Bytes);
    return value >= 0 ? value : -1; // -1 absent, -2 cancelled
}

bool Terminfo_Flag(const char *capability) {
    const Capability_Table *table = nullptr;
    int index = -1;
    if (!Locate(capability, CapabilityFlag, table, index)) return false;
    return table->Flags[index] == 1;
}

std::string Terminfo_Without_Padding(const char *value) {
    std::string bare;
    for (const char *at = value; at != nullptr && *at != '\0'; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            const char *end = std::strchr(at, '>');
            if (end != nullptr) {
                at = end;
                continue;
            }
        }
        bare += *at;
    }
    return bare;
}

bool Terminfo_Ansi_Cursor_Address(const char *cup) {
    if (cup == nullptr) return false;
    std::string form = Terminfo_Without_Padding(cup);
    // Both parameters counted from 1 (%i), before the control sequence or right after its
    // introducer, then row and column as plain decimal numbers.
    for (const char *introducer : {"\x1b[", "\x9b"}) {
        for (const char *final : {"H", "f"}) {
            std::string parameters = std::string("%p1%d;%p2%d") + final;
            if (form == std::string("%i") + introducer + parameters ||
                form == std::string(introducer) + "%i" + parameters)
                return true;
        }
    }
    return false;
}
