// startup/environment.cpp: the file-sharing retries set at start-up and the test whether a
// file (or any entry matching a pattern) exists.
#include "startup/startup.h"

#include "platform/platform.h"

bool Share_Installed = false;

// SHARE exists from DOS 3.0 on; before that there is nothing to ask or set.
constexpr uint8_t FirstSharingDos = 3;
constexpr uint8_t ShareAnswersInstalled = 0xFF;
constexpr uint16_t StartSharingPause = 10;
constexpr uint16_t StartSharingRetries = 8;
constexpr uint8_t FindNameLimit = 79;

void Startup_Environment_Start() {
    Share_Installed = false;
    uint8_t major = 0;
    uint8_t minor = 0;
    Dos_Version(major, minor);
    if (major < FirstSharingDos) return;
    Share_Installed = Is_Share_Installed();
    Set_Sharing_Retries(StartSharingPause, StartSharingRetries);
}

bool Is_Share_Installed() {
    return Dos_Share_Check() == ShareAnswersInstalled;
}

void Set_Sharing_Retries(uint16_t pause, uint16_t retries) {
    if (!Share_Installed) return;
    // A refused call leaves DOS's own retry count, which is fine.
    (void)Dos_Set_Sharing_Retries(pause, retries);
}

bool File_Exists(const String255 &name) {
    char text[FindNameLimit + 1];
    uint8_t length = name.Length < FindNameLimit ? name.Length : FindNameLimit;
    for (uint8_t index = 0; index < length; ++index) text[index] = name.Text[index];
    text[length] = '\0';
    // Only an answer that there is no such entry (or no such directory) means "missing". Any
    // other failure of the search (access denied, an I/O error) may hide the file: it counts
    // as there, and opening it then reports the failure instead of an empty form that a save
    // would write over the real file.
    uint16_t code = Dos_Find_First(text, FindAnyEntry);
    return code != DosNoMoreFiles && code != DosFileNotFound && code != DosPathNotFound;
}
