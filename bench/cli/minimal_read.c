/* The least a program can do for the exchanges of one `vestrima-cli read`: open the port raw at
 * 38400 baud, send each request and wait for its reply, nothing else (no toolkit, no model, no
 * history). cli_read_bench records the requests vestrima-cli made and replays them with this on
 * the same simulated wire, so the two times differ by what vestrima-cli adds.
 *
 * Usage: cli_read_minimal DEVICE REQUESTS
 * REQUESTS holds one record an exchange: a byte n, the n request bytes, a byte with the length
 * of the reply. Exit status 0, or 1 when the port or the file fails or a reply does not come. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

static int readReply(int fd, int length) {
    unsigned char reply[256];
    int got = 0;
    while (got < length) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            return -1;
        const ssize_t n = read(fd, reply + got, (size_t)(length - got));
        if (n <= 0)
            return -1;
        got += (int)n;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: cli_read_minimal DEVICE REQUESTS\n", stderr);
        return 1;
    }
    FILE* requests = fopen(argv[2], "rb");
    if (!requests) {
        perror(argv[2]);
        return 1;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    struct termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
        perror(argv[1]);
        return 1;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        perror(argv[1]);
        return 1;
    }
    int n;
    while ((n = fgetc(requests)) != EOF) {
        unsigned char request[256];
        if (fread(request, 1, (size_t)n, requests) != (size_t)n)
            return 1;
        const int length = fgetc(requests);
        if (length == EOF || write(fd, request, (size_t)n) != n || readReply(fd, length) != 0) {
            fprintf(stderr, "cli_read_minimal: an exchange failed\n");
            return 1;
        }
    }
    fclose(requests);
    close(fd);
    return 0;
}
