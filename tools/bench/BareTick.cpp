// The least a process that serves meters can cost: it wakes every 50 ms and sends one message of
// BYTES (775, the table of four Chorale units) over a Unix socket, and does nothing else; plain C
// calls, no run loop, no allocation a tick. Its reader is a child process that only reads.
// server-tick.sh measures it beside zelmar-emulator.
//   bare-tick SECONDS [BYTES]
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    char* end = NULL;
    const double seconds = argc >= 2 ? strtod(argv[1], &end) : 0;
    if (argc < 2 || argc > 3 || *end != 0 || !(seconds > 0 && seconds <= 86400)) {
        fprintf(stderr, "usage: bare-tick SECONDS [BYTES]\n");
        return 2;
    }
    long bytes = 775;
    if (argc == 3) {
        bytes = strtol(argv[2], &end, 10);
        if (*end != 0 || bytes < 1 || bytes > 65536) {
            fprintf(stderr, "bare-tick: BYTES from 1 to 65536\n");
            return 2;
        }
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        perror("bare-tick: socketpair");
        return 1;
    }
    const pid_t reader = fork();
    if (reader < 0) {
        perror("bare-tick: fork");
        return 1;
    }
    if (reader == 0) {
        char buffer[65536];
        close(pair[0]);
        while (read(pair[1], buffer, sizeof buffer) > 0) {
        }
        _exit(0);
    }
    close(pair[1]);
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    const struct itimerspec every = {{0, 50000000}, {0, 50000000}};
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev = {};
    ev.events = EPOLLIN;
    if (timer < 0 || epoll < 0 || timerfd_settime(timer, 0, &every, NULL) != 0 ||
        epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &ev) != 0) {
        perror("bare-tick: timer");
        return 1;
    }
    char* message = static_cast<char*>(calloc(1, static_cast<size_t>(bytes)));
    const long ticks = static_cast<long>(seconds * 20);
    for (long n = 0; n < ticks;) {
        struct epoll_event ready;
        if (epoll_wait(epoll, &ready, 1, -1) != 1) {
            if (errno == EINTR) continue;
            perror("bare-tick: epoll_wait");
            return 1;
        }
        unsigned long long expired = 0;
        if (read(timer, &expired, sizeof expired) != static_cast<ssize_t>(sizeof expired)) continue;
        n += static_cast<long>(expired);
        if (send(pair[0], message, static_cast<size_t>(bytes), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) {
            perror("bare-tick: send");
            return 1;
        }
    }
    close(pair[0]);
    waitpid(reader, NULL, 0);
    free(message);
    return 0;
}
