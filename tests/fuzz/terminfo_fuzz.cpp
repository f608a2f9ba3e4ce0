// The Linux host's reading of a terminfo description and its judging of capabilities (padding
// stripped, cursor addressing checked), on arbitrary bytes: never a crash or a read outside
// the description; numbers are -1 or more; a string without its padding is never longer.
//
// Input: one byte of set-up (bit 0 clear: the rest is a compiled description, read from a
// database folder of the target's own as $TERMINFO; set: the rest is a capability's form).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/host.h"

namespace {

constexpr uint8_t FlagForm = 0x01;

std::string Folder;

const char *const Flags[] = {"bce", "gn", "hc", "AX", "XT", "RGB"};
const char *const Numbers[] = {"cols", "lines", "colors", "it", "U8"};
const char *const Strings[] = {"cup", "cr", "cuf",   "hpa",   "vpa",  "ech", "rep",
                               "el",  "ht", "kmous", "kcuu1", "kf10", "Ss",  "Se"};

void Judge_Checked(const char *form) {
    if (Terminfo_Without_Padding(form).size() > std::strlen(form)) std::abort();
    Terminfo_Ansi_Cursor_Address(form);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char folder[] = "/tmp/terminfo-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    Folder = folder;
    if (mkdir((Folder + "/f").c_str(), 0700) != 0) std::abort();
    setenv("TERMINFO", folder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t setup = data[0];
    if ((setup & FlagForm) != 0) {
        std::string form(reinterpret_cast<const char *>(data + 1), size - 1);
        Judge_Checked(form.c_str());
        return 0;
    }
    std::string path = Folder + "/f/fuzz";
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) std::abort();
    if (write(file, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
    close(file);
    if (!Terminfo_Setup("fuzz")) return 0;
    for (const char *flag : Flags) Terminfo_Flag(flag);
    for (const char *number : Numbers)
        if (Terminfo_Number(number) < -1) std::abort();
    for (const char *string : Strings) {
        const char *value = Terminfo_String(string);
        if (value != nullptr) Judge_Checked(value);
    }
    return 0;
}
