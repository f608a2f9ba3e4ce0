/* bench/frame_floor.c: the floor of the benchmark's start-up, memory and save figures. A C
 * program that does the least a full-screen editor must: takes the terminal (raw mode, as the
 * editor does), writes the editor's first frame (its bytes, read from a file) and waits for a
 * key; any key gives the terminal back and ends it. Given a second file, the key first saves
 * that file's bytes as dorvance.cfg in the current directory the durable way the editor saves:
 * a temporary file beside it, written and flushed to the disk, renamed over the name, and the
 * directory flushed.
 *
 * Usage: frame_floor FRAME-FILE [SAVE-FILE]
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

static ssize_t Read_File(const char *name, char *bytes, size_t size) {
    int file = open(name, O_RDONLY);
    if (file < 0) return -1;
    ssize_t length = read(file, bytes, size);
    close(file);
    return length;
}

static int Save(const char *bytes, size_t length) {
    char temp[] = ".dorvance.cfg.XXXXXX";
    int file = mkstemp(temp);
    if (file < 0) return 1;
    if (write(file, bytes, length) != (ssize_t)length || fsync(file) != 0) return 1;
    if (close(file) != 0 || rename(temp, "dorvance.cfg") != 0) return 1;
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    if (directory < 0) return 1;
    fsync(directory);
    close(directory);
    return 0;
}

int main(int argc, char **argv) {
    static char frame[65536];
    static char contents[65536];
    if (argc != 2 && argc != 3) return 2;
    ssize_t length = Read_File(argv[1], frame, sizeof frame);
    if (length < 0) return 2;
    ssize_t save_length = argc == 3 ? Read_File(argv[2], contents, sizeof contents) : 0;
    if (save_length < 0) return 2;
    int tty = open("/dev/tty", O_RDWR);
    if (tty < 0) return 1;
    struct termios original;
    struct termios raw;
    tcgetattr(tty, &original);
    raw = original;
    cfmakeraw(&raw);
    tcsetattr(tty, TCSAFLUSH, &raw);
    if (write(tty, frame, (size_t)length) != length) return 1;
    char key;
    if (read(tty, &key, 1) < 0) return 1;
    int code = argc == 3 ? Save(contents, (size_t)save_length) : 0;
    tcsetattr(tty, TCSAFLUSH, &original);
    return code;
}
