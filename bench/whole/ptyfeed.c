/* Plays the serial device: writes a pattern into a pty master, either as fast
 * as the reader on the other side takes it (a flood) or as one write every
 * 10 ms (a fixed rate, as a board sends).
 *
 *   ptyfeed --fd N --bytes B [--pattern lines|bytes] [--rate BYTES_PER_S] [--chunk 4096] [--stall 10]
 *
 * The fd is inherited, opened blocking: in a flood each write of a chunk waits
 * until the pty has taken all of it, so the reader sets the pace. Prints on
 * stdout, one line each, times in seconds of CLOCK_MONOTONIC:
 *   start T        just before the first write
 *   end T BYTES    after the last write
 *   stalled T BYTES  when nothing was taken for --stall seconds (exit 3)
 * Patterns: "lines" are 64-byte numbered lines ("00000001 ABC...xyz0\r\n"),
 * "bytes" is 00 01 .. FF repeated. Both are made as they are written, so any
 * size works; making them costs far less than the write itself. */

#define _GNU_SOURCE
#include <errno.h>
#include <getopt.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kLine = 64, kTick_ns = 10 * 1000 * 1000 };

static const char kLineText[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0\r\n";

static atomic_llong g_written;
static atomic_int g_finished;

static double now_s(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The line being written and its number, kept so that the next line costs a
 * digit increment rather than a formatting call. */
static char g_line[kLine + 1];
static long long g_line_number = -1;
/* 00..FF twice, so that any 256 bytes of the byte pattern are one copy. */
static char g_ramp[512];

static const char* line_text(long long number) {
    if (number == g_line_number + 1 && g_line_number >= 0) {
        for (int i = 7; i >= 0; --i) {
            if (g_line[i] != '9') {
                ++g_line[i];
                break;
            }
            g_line[i] = '0';
        }
    } else if (number != g_line_number) {
        snprintf(g_line, sizeof g_line, "%08u%s", (unsigned)(number % 100000000), kLineText);
    }
    g_line_number = number;
    return g_line;
}

/* The pattern's bytes from offset `at` on. */
static void fill(char* out, size_t n, long long at, int lines) {
    while (n > 0) {
        size_t col, take;
        if (lines) {
            col = (size_t)(at % kLine);
            take = kLine - col;
            memcpy(out, line_text(at / kLine + 1) + col, take < n ? take : n);
        } else {
            col = (size_t)(at & 0xff);
            take = 256;
            memcpy(out, g_ramp + col, take < n ? take : n);
        }
        if (take > n)
            take = n;
        out += take;
        n -= take;
        at += (long long)take;
    }
}

static int write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += w;
        n -= (size_t)w;
        atomic_fetch_add(&g_written, (long long)w);
    }
    return 0;
}

/* A reader that stops taking bytes must not hang the run: after `stall`
 * seconds without progress the run is reported as stalled and ends. */
static void* watchdog(void* arg) {
    double stall = *(double*)arg;
    long long last = -1;
    double since = now_s();
    while (!atomic_load(&g_finished)) {
        usleep(100 * 1000);
        long long w = atomic_load(&g_written);
        if (w != last) {
            last = w;
            since = now_s();
        } else if (now_s() - since >= stall) {
            printf("stalled %.6f %lld\n", now_s(), w);
            fflush(stdout);
            _exit(3);
        }
    }
    return NULL;
}

static int flood(int fd, long long total, size_t chunk, int lines) {
    char* buf = malloc(chunk);
    if (!buf)
        return -1;
    printf("start %.6f\n", now_s());
    fflush(stdout);
    for (long long at = 0; at < total;) {
        size_t n = total - at < (long long)chunk ? (size_t)(total - at) : chunk;
        fill(buf, n, at, lines);
        if (write_all(fd, buf, n) < 0)
            return -1;
        at += (long long)n;
    }
    free(buf);
    return 0;
}

/* At the end of each 10 ms tick, what is due by then is written: the total
 * follows the rate exactly, also when a tick's share is not a whole number of
 * bytes, and the last byte goes out when the run's time is up. */
static int paced(int fd, long long total, double rate, int lines) {
    char* buf = malloc((size_t)(rate / 100.0) + kLine + 1);
    if (!buf)
        return -1;
    struct timespec tick_end;
    clock_gettime(CLOCK_MONOTONIC, &tick_end);
    printf("start %.6f\n", (double)tick_end.tv_sec + (double)tick_end.tv_nsec / 1e9);
    fflush(stdout);
    long long at = 0;
    for (long long tick = 1; at < total; ++tick) {
        tick_end.tv_nsec += kTick_ns;
        if (tick_end.tv_nsec >= 1000000000L) {
            tick_end.tv_nsec -= 1000000000L;
            ++tick_end.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick_end, NULL);
        long long due = (long long)(rate * (double)tick / 100.0);
        if (due > total)
            due = total;
        if (due > at) {
            fill(buf, (size_t)(due - at), at, lines);
            if (write_all(fd, buf, (size_t)(due - at)) < 0)
                return -1;
            at = due;
        }
    }
    free(buf);
    return 0;
}

static long long parse_size(const char* s) {
    char* end;
    double v = strtod(s, &end);
    switch (*end) {
    case 'K':
    case 'k':
        v *= 1024;
        break;
    case 'M':
    case 'm':
        v *= 1024 * 1024;
        break;
    case 'G':
    case 'g':
        v *= 1024.0 * 1024 * 1024;
        break;
    default:
        break;
    }
    return (long long)v;
}

int main(int argc, char** argv) {
    int fd = -1, lines = 1;
    long long total = 0;
    double rate = 0, stall = 10;
    size_t chunk = 4096;
    static const struct option opts[] = {{"fd", required_argument, 0, 'f'},
                                         {"bytes", required_argument, 0, 'b'},
                                         {"pattern", required_argument, 0, 'p'},
                                         {"rate", required_argument, 0, 'r'},
                                         {"chunk", required_argument, 0, 'c'},
                                         {"stall", required_argument, 0, 's'},
                                         {0, 0, 0, 0}};
    for (int c; (c = getopt_long(argc, argv, "", opts, NULL)) != -1;) {
        switch (c) {
        case 'f':
            fd = atoi(optarg);
            break;
        case 'b':
            total = parse_size(optarg);
            break;
        case 'p':
            lines = strcmp(optarg, "bytes") != 0;
            break;
        case 'r':
            rate = atof(optarg);
            break;
        case 'c':
            chunk = (size_t)parse_size(optarg);
            break;
        case 's':
            stall = atof(optarg);
            break;
        default:
            return 2;
        }
    }
    if (fd < 0 || total <= 0 || chunk == 0) {
        fprintf(stderr, "usage: ptyfeed --fd N --bytes B [--pattern lines|bytes] [--rate B/s] "
                        "[--chunk 4096] [--stall 10]\n");
        return 2;
    }
    for (int i = 0; i < 512; ++i)
        g_ramp[i] = (char)i;
    pthread_t dog;
    pthread_create(&dog, NULL, watchdog, &stall);
    int rc = rate > 0 ? paced(fd, total, rate, lines) : flood(fd, total, chunk, lines);
    atomic_store(&g_finished, 1);
    if (rc < 0) {
        fprintf(stderr, "ptyfeed: write: %s\n", strerror(errno));
        return 1;
    }
    printf("end %.6f %lld\n", now_s(), atomic_load(&g_written));
    fflush(stdout);
    pthread_join(dog, NULL);
    return 0;
}
