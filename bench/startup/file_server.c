/* A loopback HTTP server with one 4 KiB file, for curl and the transfer
 * driver alike: answers every request with the same 200 reply (length given,
 * connection closed). Prints its port, serves until killed.
 *   startup_file_server [SIZE] */
#define _GNU_SOURCE
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const size_t size = argc > 1 ? (size_t)atol(argv[1]) : 4096;
    char head[256];
    const int headSize = snprintf(head, sizeof head,
                                  "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Content-Length: %zu\r\nConnection: close\r\n\r\n",
                                  size);
    char* reply = malloc(headSize + size);
    memcpy(reply, head, headSize);
    for (size_t i = 0; i < size; ++i)
        reply[headSize + i] = (char)('a' + i % 26);
    signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr = {0};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 64) != 0
        || getsockname(listener, (struct sockaddr*)&addr, &len) != 0) {
        perror("listen");
        return 1;
    }
    printf("%d\n", ntohs(addr.sin_port));
    fflush(stdout);
    for (;;) {
        const int c = accept(listener, NULL, NULL);
        if (c < 0)
            continue;
        /* Read the request head, then send the reply. */
        char buf[4096];
        size_t have = 0;
        while (have < sizeof buf - 1) {
            const ssize_t n = read(c, buf + have, sizeof buf - 1 - have);
            if (n <= 0)
                break;
            have += (size_t)n;
            buf[have] = 0;
            if (strstr(buf, "\r\n\r\n"))
                break;
        }
        size_t sent = 0;
        while (sent < headSize + size) {
            const ssize_t n = write(c, reply + sent, headSize + size - sent);
            if (n <= 0)
                break;
            sent += (size_t)n;
        }
        shutdown(c, SHUT_WR);
        close(c);
    }
}
