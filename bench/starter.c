/* bench/starter.c: starts a program at the moment the benchmark says, so that its start-up
 * time holds the program's own start and nothing of the harness. Made a session leader with
 * the pseudo-terminal on standard input as its controlling terminal, it writes one byte to
 * descriptor READY when it is ready, waits for one byte on descriptor GO and then runs the
 * program (a path) in its place.
 *
 * Usage: starter GO READY PROGRAM [ARGUMENT...]
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    char byte = 'r';
    if (argc < 4) return 2;
    int go = atoi(argv[1]);
    int ready = atoi(argv[2]);
    if (setsid() < 0 || ioctl(0, TIOCSCTTY, 0) != 0) return 126;
    if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) return 126;
    close(go);
    close(ready);
    execv(argv[3], argv + 3);
    perror(argv[3]);
    return 127;
}
