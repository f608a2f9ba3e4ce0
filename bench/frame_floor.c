/* bench/frame_floor.c: the floor of the benchmark's start-up and memory figures. A C program
 * that does the least a full-screen editor must: takes the terminal (raw mode, as the editor
 * does), writes the editor's first frame (its bytes, read from a file) and waits for a key;
 * any key gives the terminal back and ends it.
 *
 * Usage: frame_floor FRAME-FILE
 */
#include <fcntl.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv) {
    static char frame[65536];
    if (argc != 2) return 2;
    int file = open(argv[1], O_RDONLY);
    if (file < 0) return 2;
    ssize_t length = read(file, frame, sizeof frame);
    close(file);
    if (length < 0) return 2;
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
    tcsetattr(tty, TCSAFLUSH, &original);
    return 0;
}
